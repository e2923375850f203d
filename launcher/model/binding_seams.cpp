/*
 * Holds the binding-file path and the optional Zapper writer, both null until the binding stores
 * set them; the write helper reports on stderr when the writer is absent or fails.
 */
#include "launcher/model/binding_seams.h"

#include <cstdio>

const char* g_launcher_binding_file_path = nullptr;
bool (*g_nes_keybinds_set_zapper)(const char* path, int32_t mouse_aim, int32_t crosshair) = nullptr;

void launcher_nes_zapper_write(const char* path, int32_t mouse_aim, int32_t crosshair) {
  if (g_nes_keybinds_set_zapper) {
    if (!g_nes_keybinds_set_zapper(path, mouse_aim, crosshair))
      std::fprintf(stderr, "[launcher] could not write the Zapper switches to %s\n", path);
    return;
  }
  std::fprintf(stderr, "[launcher] the NES binding file is not written by this build; the Zapper switches last for "
                       "this run only\n");
}
