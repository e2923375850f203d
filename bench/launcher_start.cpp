// One launcher start in a fresh process, as the program starts it: qel_run_window over a SNES
// descriptor and a config.ini in the working folder, one frame drawn, then closed.
// bench/launcher_start.sh runs it with the boot-timing marks on and reads the time from
// "qel:platform_open:begin" to "qel:first_swap".
//   launcher_start [rom]
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/launcher_records.h"
#include "launcher/shell/run_window.h"

int main(int argc, char** argv) {
  setenv("QVT_SMOKE_FRAMES", "1", 1);
  LauncherDescriptor descriptor{};
  descriptor.platform_name = "SUPER NINTENDO";
  descriptor.console_id = "snes";
  descriptor.config_path = "config.ini";
  auto settings = std::make_unique<LauncherSettings>();
  char rom[512] = {};
  int32_t action = qel_run_window("Launcher start", settings.get(), &descriptor, ".", argc > 1 ? argv[1] : "", rom,
                                  sizeof rom);
  return action == kQelActionQuit ? 0 : 2;
}
