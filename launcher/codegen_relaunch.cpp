/*
 * Relaunches through codegen_relaunch_with, passing the rebuild argument only when
 * qel_rebuild_argument succeeds.
 */
#include "launcher/jobs/codegen.h"
#include "launcher/launcher_install.h"
#include "launcher/shell/run_window.h"

void codegen_relaunch(const char* rom_path) {
  char argument[512];
  codegen_relaunch_with(rom_path, qel_rebuild_argument(argument, sizeof argument) ? argument : nullptr);
}
