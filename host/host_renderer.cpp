// The Renderer setting through the renderer list. Kept apart from the start-up because the list's
// output-method names and the video code's are two enums with the same values.
#include "host/host_renderer.h"

#include "host/config/host_config.h"
#include "host/core/renderer_list.h"

int32_t HostApplyRendererSetting(void) {
  int32_t output_method = g_config.output_method;
  SelectRenderer(CurrentRendererIndex(g_config.renderer, output_method), g_config.renderer, sizeof g_config.renderer,
                 &output_method);
  g_config.output_method = (uint8_t)output_method;
  return output_method;
}
