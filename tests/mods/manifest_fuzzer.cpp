// Feeds arbitrary text to the manifest parser; an accepted manifest must hold its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mods/mods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  ModManifest manifest;
  std::string error;
  bool ok = mods_parse_manifest_text(std::string(reinterpret_cast<const char*>(data), size), manifest, &error);
  if (!ok && error.empty()) std::abort();
  if (ok && (!mods_valid_package_id(manifest.id) || !mods_valid_version(manifest.version) || manifest.targets.empty() ||
             manifest.features.empty()))
    std::abort();
  return 0;
}
