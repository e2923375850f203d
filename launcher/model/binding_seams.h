// What the model's accessors need of the binding stores: the process-wide binding-file path and
// the NES binding file's Zapper switches. The binding stores fill these when they load.
#pragma once

#include <cstdint>

// The binding file the stores loaded ("keybinds.ini" is used while it is null or empty).
extern const char* g_launcher_binding_file_path;

// Writes the two Zapper switches into the NES binding file; null until that store is part of the
// program, and then the switches stay in the model for this run only.
extern bool (*g_nes_keybinds_set_zapper)(const char* path, int32_t mouse_aim, int32_t crosshair);

// Calls the writer above, or says on stderr that the switches were not written.
void launcher_nes_zapper_write(const char* path, int32_t mouse_aim, int32_t crosshair);
