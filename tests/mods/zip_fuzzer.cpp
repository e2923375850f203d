// Feeds arbitrary archives to the ZIP reader and extracts what it accepts into a sandbox: every
// accepted name passes the name check, and nothing ever appears in the sandbox beside the
// destination folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mods.h"

namespace fs = std::filesystem;

static const fs::path& sandbox() {
  static fs::path dir = [] {
    std::string templ = (fs::temp_directory_path() / "tw_fuzz_zip_XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    return fs::path(templ);
  }();
  return dir;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> archive(data, data + size);
  std::vector<ZipEntry> entries;
  std::string error;
  bool ok = zip_read_central_directory(archive, entries, &error);
  if (!ok && error.empty()) std::abort();
  if (!ok) return 0;
  uint64_t total = 0;
  for (const ZipEntry& entry : entries) {
    std::string name = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    if (!zip_check_entry_name(name)) std::abort();
    total += entry.uncompressed_size;
  }
  // Large declared sizes are allowed by the reader; extract only what stays small here.
  if (total > (1 << 22)) return 0;
  fs::path out = sandbox() / "out";
  if (!zip_extract_archive(archive, entries, out, &error) && error.empty()) std::abort();
  for (const fs::directory_entry& entry : fs::directory_iterator(sandbox()))
    if (entry.path().filename() != "out") std::abort();
  fs::remove_all(out);
  return 0;
}
