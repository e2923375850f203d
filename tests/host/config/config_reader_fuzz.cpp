// Feeds arbitrary bytes to the config.ini reader and then to the rewriter, from a scratch folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/config/host_config.h"

static std::string g_path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/tw_fuzz_config_XXXXXX";
  if (!mkdtemp(templ) || chdir(templ) != 0) std::abort();
  g_path = std::string(templ) + "/config.ini";
  g_config_messages = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  ConfigReset();
  SetRewindSupported(size & 1);
  SetPlayerCount(size % 9);
  LoadConfig(g_path.c_str());
  WriteConfigFile(g_path.c_str());
  LoadConfig(g_path.c_str());
  ConfigReset();
  return 0;
}
