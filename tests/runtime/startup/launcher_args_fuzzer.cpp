// Fuzzes the command line and rom.cfg: the input is split at NUL bytes into argv; the first
// argument also goes into rom.cfg (beside this program, in its own folder), which is then read
// back into buffers of several sizes and used to choose a ROM.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/startup/launcher.h"

static int accept_every_rom(const char*, int, void*) { return 1; }
static int refuse_every_rom(const char*, int, void*) { return 0; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The usage and the notes go to stderr; stdout only carries "[Launcher] ROM:" lines.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  std::vector<std::string> parts(1, "tw");
  std::string current;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      parts.push_back(current);
      current.clear();
    } else {
      current += (char)data[i];
    }
  }
  parts.push_back(current);
  if (parts.size() > 64) parts.resize(64);
  std::vector<char*> argv;
  for (std::string& part : parts) argv.push_back(part.data());
  if (!(control & 1)) argv.push_back(nullptr);  // a list that is (or is not) null-terminated
  argv.push_back(nullptr);
  int argc = (int)parts.size();
  char** args = argv.data();

  LaunchOptions options;
  if (launcher_parse_args(&argc, &args, &options) && !options.help)
    launcher_report_unknown_options(argc, args, args[0], (control & 2) ? "extra\n" : nullptr);

  // rom.cfg holds whatever the first argument was; reading it back never overruns.
  std::FILE* f = nullptr;
  char cfg[512];
  if (launcher_exe_dir_file("rom.cfg", cfg, sizeof cfg)) f = std::fopen(cfg, "wb");
  if (f) {
    std::fwrite(parts[1 % parts.size()].data(), 1, parts[1 % parts.size()].size(), f);
    std::fclose(f);
  }
  static const size_t kSizes[] = {1, 2, 16, 1024};
  char path[1024];
  rom_cfg_read(path, kSizes[control >> 2 & 3]);
  rom_cfg_write(path);
  int count = (int)parts.size();
  std::vector<char*> choose(argv.begin(), argv.begin() + count);
  launcher_choose_rom(count, choose.data(), path, kSizes[control >> 4 & 3],
                      (control & 64) ? accept_every_rom : refuse_every_rom, nullptr);
  return 0;
}
