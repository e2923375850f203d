// Feeds arbitrary bytes to the config.ini reader, with the key and gamepad maps installed, and
// then to the rewriter. The files live in a scratch folder named by absolute paths; the process
// keeps the folder it was started in, so relative corpus paths on the command line work.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/config/host_config.h"
#include "host/input/key_map.h"

static std::string g_path;
static std::string g_dir;

static void RemoveScratch(void) {
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

static int KeyRow(const char* key, const char* value) { return KeyMapApplyLine(key, value) ? 1 : 0; }
static int PadRow(const char* key, const char* value) { return PadMapApplyLine(key, value) ? 1 : 0; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/tw_fuzz_config_XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  g_dir = templ;
  std::atexit(RemoveScratch);
  g_path = std::string(templ) + "/config.ini";
  // An input may include a sibling; give it some to find.
  std::FILE* f = std::fopen((std::string(templ) + "/other.ini").c_str(), "wb");
  if (f) {
    std::fputs("[GamepadMap]\nControls = DpadUp,DpadDown\n!include config.ini\n", f);
    std::fclose(f);
  }
  g_config_messages = std::fopen("/dev/null", "w");
  g_config_input_hooks = {KeyRow, PadRow, KeyMapApplyDefaults, ApplyDefaultPadBindings};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  ConfigReset();
  KeyMapClear();
  PadMapClear();
  SetRewindSupported(size & 1);
  SetPlayerCount(size % 9);
  LoadConfig(g_path.c_str());
  WriteConfigFile(g_path.c_str());
  KeyMapClear();
  PadMapClear();
  LoadConfig(g_path.c_str());
  ConfigReset();
  return 0;
}
