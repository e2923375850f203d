// The renderers the player can choose (config.ini's [Graphics] Renderer and the launcher): "auto",
// "opengl", then the SDL render drivers of this build; and the choice between them.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t { kRendererListMax = 12, kRendererNameSize = 32 };

// output_method values of the settings.
enum : int32_t { kOutputSdlRenderer = 0, kOutputSdlSoftware = 1, kOutputOpenGl = 2 };

struct RendererEntry {
  char request_name[kRendererNameSize];
  char label[kRendererNameSize];
};

struct RendererList {
  RendererEntry entries[kRendererListMax];
  const char* labels[kRendererListMax];  // parallel to entries, for the launcher
  int32_t count;
};

// Fills the list from SDL render driver names: "auto" and "opengl" first, then every other
// non-empty driver except the OpenGL ones, up to 12 entries. Names that do not fit an entry are
// left out rather than cut (a cut name would ask SDL for a driver that does not exist).
void RendererListBuild(RendererList* list, const char* const* driver_names, int32_t driver_count);

// The display label of an SDL render driver.
const char* RendererLabelFor(const char* driver_name);

// What choosing an entry means: the request name, the output method, and whether SDL must be
// asked for that driver by name.
struct RendererChoice {
  const char* request_name;
  int32_t output_method;
  bool request_driver;
};
// Out-of-range indices choose entry 0.
RendererChoice RendererChoiceFor(const RendererList* list, int32_t index);

// The name the settings ask for: the Renderer setting, or when that is empty the one that fits
// the output method ("opengl", "software", else "auto").
const char* RendererWantedName(const char* renderer, int32_t output_method);

// The entry named by the Renderer setting, or, when that is empty, the one that fits the output
// method ("opengl", "software", else "auto"). A name not in the list gives 0 and, unless it is
// "auto", sets `unavailable` (when given).
int32_t RendererIndexFor(const RendererList* list, const char* renderer, int32_t output_method,
                         bool* unavailable);

// The process's list, built from SDL's render drivers on first use.
const RendererList* BuildRendererList(void);

// Applies entry `index`: copies its request name into the Renderer setting (`renderer`,
// `renderer_size`) and sets `output_method`; an SDL renderer other than "auto" is requested
// through the SDL_RENDER_DRIVER hint and logged.
void SelectRenderer(int32_t index, char* renderer, size_t renderer_size, int32_t* output_method);

// The index of the current setting; prints a notice when the named renderer is not available.
int32_t CurrentRendererIndex(const char* renderer, int32_t output_method);
