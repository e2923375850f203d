// The BIOS choice: the verification answer for the chosen image (or the built-in one) kept in the
// model, for consoles that need firmware.
#pragma once

struct LauncherModel;

// Re-evaluates the current BIOS through the descriptor's verification.
void launcher_bios_refresh(LauncherModel* model);
