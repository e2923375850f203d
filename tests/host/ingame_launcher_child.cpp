// The game's program with the in-game launcher turned on and a stand-in for the launcher window,
// for the restart tests. The stand-in resumes the game with the choices named in the environment:
// TW_STANDIN_AUDIO_FREQ (the audio rate) and TW_STANDIN_ROM (the ROM it returns). Every start
// appends its argument vector to TW_ARGV_LOG: each argument ends with a NUL byte, each start with
// a newline.
#include <cstdio>
#include <cstdlib>

#include "game/game_descriptor.h"
#include "host/desktop_host.h"
#include "host/host_seams.h"
#include "host/launcher_records.h"

namespace {

int32_t StandInWindow(const char*, LauncherSettings* settings, LauncherDescriptor*, const char*, const char*,
                      char* rom_out, size_t rom_out_size) {
  if (const char* rate = std::getenv("TW_STANDIN_AUDIO_FREQ")) settings->audio_freq = std::atoi(rate);
  const char* rom = std::getenv("TW_STANDIN_ROM");
  std::snprintf(rom_out, rom_out_size, "%s", rom ? rom : "");
  return kLauncherActionLaunch;
}

void LogArguments(int argc, char** argv) {
  const char* path = std::getenv("TW_ARGV_LOG");
  std::FILE* log = path ? std::fopen(path, "ab") : nullptr;
  if (!log) return;
  for (int i = 0; i < argc; ++i) {
    std::fputs(argv[i], log);
    std::fputc('\0', log);
  }
  std::fputc('\n', log);
  std::fclose(log);
}

}  // namespace

int main(int argc, char** argv) {
  LogArguments(argc, argv);
  static GameDescriptor descriptor = g_thornwake_descriptor;
  descriptor.ingame_launcher_supported = 1;
  g_host_launcher.run_window = StandInWindow;
  return korvane_desktop_main(&descriptor, argc, argv);
}
