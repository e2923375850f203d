// One launcher start in a fresh process: opens the launcher window over a model for the SNES, draws
// one frame and closes. bench/launcher_start.sh runs it with the boot-timing marks on and reads the
// time from "qel:platform_open:begin" (the first mark) to "qel:first_swap".
//   launcher_start [rom]
#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_records.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/theme.h"

int main(int argc, char** argv) {
  setenv("QVT_SMOKE_FRAMES", "1", 1);
  static LauncherDescriptor descriptor{};
  static LauncherSettings settings{};
  static LauncherModel model{};
  launcher_descriptor_set_console("snes", &descriptor);
  launcher_model_init(&model, &settings, &descriptor, argc > 1 ? argv[1] : nullptr);
  QelPlatform platform{};
  if (!qel_platform_open(&platform, "Launcher start", 1100, 880)) return 1;
  QelTheme theme = qel_theme_for_console("snes");
  int32_t action = qel_backend_run(&platform, &model, &theme);
  qel_platform_close(&platform);
  return action == kModelActionQuit ? 0 : 2;
}
