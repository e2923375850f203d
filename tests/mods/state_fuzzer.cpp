// Feeds arbitrary text to the lenient "state.toml" reader, then lays the selection out again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mods/mods.h"

// Inputs over 8192 bytes are skipped. Every run reuses one catalog, built once with a single
// package whose feature declares a resource, so that resource entries can be matched to a
// declaring feature.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  static ModCatalog catalog = [] {
    ModCatalog c;
    ModManifest m;
    mods_parse_manifest_text(
        "format_version = 1\nid = \"pkg\"\nversion = \"1\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" +
            std::string(64, 'a') +
            "\"\n[[feature]]\nid = \"main\"\nname = \"M\"\n[[resource]]\nfeature = \"main\"\nid = \"rom\"\nlabel = \"R\"\n",
        m);
    c.packages["pkg"]["1"] = m;
    return c;
  }();
  mods_read_state_text(catalog, std::string(reinterpret_cast<const char*>(data), size));
  std::string text = mods_state_text(catalog);
  (void)text;
  return 0;
}
