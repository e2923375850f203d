// Feeds arbitrary keybinds.ini files to the host's and the launcher's readers, and now and then
// lets the launcher rewrite such a file (it keeps the sections of players 3 to 8 it finds there).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL3/SDL.h>

#include "host/input/keybinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path, out;
  if (path.empty()) {
    std::freopen("/dev/null", "w", stdout);  // the readers announce every file they read
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/tw_keybinds_fuzz_" + std::to_string(getpid());
    path = base + ".ini";
    out = base + "_out.ini";
    std::atexit([] {
      std::remove(path.c_str());
      std::remove(out.c_str());
    });
  }
  if (size > 64 * 1024) return 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  keybinds_parse(path.c_str());
  launcher_keybinds_parse(path.c_str());
  bool state[SDL_SCANCODE_COUNT];
  for (size_t i = 0; i < SDL_SCANCODE_COUNT; ++i) state[i] = (i + size) % 3 == 0;
  for (int32_t player = 0; player <= 9; ++player) keybinds_read_pad(state, player);
  if (size % 16 == 0) {
    std::rename(path.c_str(), out.c_str());
    launcher_keybinds_write(out.c_str());
    keybinds_parse(out.c_str());
  }
  return 0;
}
