// The Renderer setting through the renderer list. Kept apart from the start-up because the list's
// output-method names and the video code's are two enums with the same values.
#include "host/host_renderer.h"

#include <cstdio>
#include <cstring>

#include "host/config/host_config.h"
#include "host/core/renderer_list.h"

int32_t HostApplyRendererSetting(void) {
  int32_t output_method = g_config.output_method;
  SelectRenderer(CurrentRendererIndex(g_config.renderer, output_method), g_config.renderer, sizeof g_config.renderer,
                 &output_method);
  g_config.output_method = (uint8_t)output_method;
  return output_method;
}

const char* HostRendererLabel(void) {
  const RendererList* list = BuildRendererList();
  for (int32_t i = 0; i < list->count; ++i)
    if (!std::strcmp(list->entries[i].request_name, g_config.renderer)) return list->entries[i].label;
  return *g_config.renderer ? g_config.renderer : "Auto";
}

void HostRendererFailureReason(const char* label, const char* system_error, bool skip_launcher,
                               const char* config_path, char* out, size_t size) {
  if (!out || size == 0) return;
  if (!label || !*label) label = "Auto";
  // Auto is the usual way out; when Auto itself failed, the software renderer needs no driver.
  const bool auto_failed = !std::strcmp(label, "Auto");
  const char* other_label = auto_failed ? "Software" : "Auto";
  const char* other_name = auto_failed ? "software" : "auto";
  char cause[320] = "";
  if (system_error && *system_error) std::snprintf(cause, sizeof cause, " (%s)", system_error);
  // The system's box does not wrap lines: one short sentence a line.
  const char* way_in = skip_launcher ? "\"Skip launcher on boot\" is on, so start the game with --launcher to see it."
                                     : "It opens when the game starts without a ROM on its command line, or with "
                                       "--launcher.";
  std::snprintf(out, size,
                "The renderer \"%s\" could not start on this computer%s.\n\n"
                "Choose another one, such as %s: in the launcher, click Settings and change Renderer.\n%s\n\n"
                "Or set \"Renderer = %s\" under [Graphics] in %s.",
                label, cause, other_label, way_in, other_name, config_path && *config_path ? config_path : "config.ini");
}
