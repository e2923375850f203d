/*
 * Turns SDL's render driver names into a fixed list of renderer choices and maps between a list
 * index, the Renderer setting and the output method. BuildRendererList asks SDL once and keeps the
 * result in a function-local static, so every later call sees the same indices. SelectRenderer
 * goes from an index to the settings and the SDL_RENDER_DRIVER hint; CurrentRendererIndex goes
 * from the settings back to an index.
 */
#include "host/core/renderer_list.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_render.h>

#include <cstdio>
#include <cstring>

#include "services/host_report.h"

static void add_entry(RendererList* list, const char* name, const char* label) {
  // Precondition: count is below kRendererListMax; RendererListBuild's loop checks this before
  // each call after the two fixed entries.
  RendererEntry* entry = &list->entries[list->count];
  std::snprintf(entry->request_name, sizeof entry->request_name, "%s", name);
  std::snprintf(entry->label, sizeof entry->label, "%s", label);
  // The label pointers point into this same RendererList, so a copy of the struct would still
  // point at the original's labels.
  list->labels[list->count] = entry->label;
  list->count++;
}

const char* RendererLabelFor(const char* driver_name) {
  static const struct {
    const char* name;
    const char* label;
  } kLabels[] = {
      {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
      {"vulkan", "Vulkan"},       {"metal", "Metal"},            {"gpu", "SDL3_GPU"},
      {"software", "Software"},
  };
  for (const auto& known : kLabels)
    if (!std::strcmp(driver_name, known.name)) return known.label;
  // An unknown driver is shown under its own SDL name.
  return driver_name;
}

void RendererListBuild(RendererList* list, const char* const* driver_names, int32_t driver_count) {
  std::memset(list, 0, sizeof *list);
  add_entry(list, "auto", "Auto");
  add_entry(list, "opengl", "OpenGL");
  for (int32_t i = 0; i < driver_count && list->count < kRendererListMax; ++i) {
    const char* name = driver_names[i];
    if (!name || !*name || std::strlen(name) >= kRendererNameSize) continue;
    // The OpenGL drivers are dropped because the fixed "opengl" entry already stands for them, as
    // its own output method rather than an SDL renderer.
    if (!std::strcmp(name, "opengl") || !std::strcmp(name, "opengles2") || !std::strcmp(name, "opengles")) continue;
    add_entry(list, name, RendererLabelFor(name));
  }
}

RendererChoice RendererChoiceFor(const RendererList* list, int32_t index) {
  if (index < 0 || index >= list->count) index = 0;
  const char* name = list->entries[index].request_name;
  if (!std::strcmp(name, "opengl")) return {name, kOutputOpenGl, false};
  if (!std::strcmp(name, "software")) return {name, kOutputSdlSoftware, false};
  // "auto" leaves the driver to SDL, so only a named SDL renderer sets request_driver; for
  // example, "vulkan" gives {"vulkan", kOutputSdlRenderer, true}.
  return {name, kOutputSdlRenderer, std::strcmp(name, "auto") != 0};
}

const char* RendererWantedName(const char* renderer, int32_t output_method) {
  if (renderer && *renderer) return renderer;
  return output_method == kOutputOpenGl ? "opengl" : output_method == kOutputSdlSoftware ? "software" : "auto";
}

int32_t RendererIndexFor(const RendererList* list, const char* renderer, int32_t output_method,
                         bool* unavailable) {
  if (unavailable) *unavailable = false;
  const char* wanted = RendererWantedName(renderer, output_method);
  for (int32_t i = 0; i < list->count; ++i)
    if (!std::strcmp(list->entries[i].request_name, wanted)) return i;
  // The fallback is index 0, which RendererListBuild fills with "auto"; only a named renderer
  // missing from this build counts as unavailable.
  if (unavailable) *unavailable = std::strcmp(wanted, "auto") != 0;
  return 0;
}

const RendererList* BuildRendererList(void) {
  static RendererList list;
  static bool built = false;
  if (!built) {
    const char* names[64];
    int32_t count = SDL_GetNumRenderDrivers();
    // The names array holds 64; a negative count from SDL becomes an empty driver list below.
    if (count > 64) count = 64;
    for (int32_t i = 0; i < count; ++i) names[i] = SDL_GetRenderDriver(i);
    RendererListBuild(&list, names, count < 0 ? 0 : count);
    built = true;
  }
  return &list;
}

void SelectRenderer(int32_t index, char* renderer, size_t renderer_size, int32_t* output_method) {
  RendererChoice choice = RendererChoiceFor(BuildRendererList(), index);
  if (renderer && renderer_size) std::snprintf(renderer, renderer_size, "%s", choice.request_name);
  if (output_method) *output_method = choice.output_method;
  if (choice.request_driver) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, choice.request_name);
    host_breadcrumb("renderer request: %s ([Graphics] Renderer)", choice.request_name);
  }
}

int32_t CurrentRendererIndex(const char* renderer, int32_t output_method) {
  bool unavailable = false;
  int32_t index = RendererIndexFor(BuildRendererList(), renderer, output_method, &unavailable);
  if (unavailable)
    std::fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n",
                 RendererWantedName(renderer, output_method));
  return index;
}
