// Shared pieces of the mods tests: a manifest writer, packages placed under a temp mods root, and a
// fixture that puts the process-wide mods state back to rest around each test.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "mods/mods.h"
#include "mods/mods_runtime.h"
#include "runtime/bridge/program_module.h"
#include "runtime/runtime_hooks.h"
#include "tests/support/test_support.h"

namespace mods_test {

constexpr const char* kGame = "thornwakesaga-esp";
// The catalog's ROM hash in these tests (any 64 lower-case hex digits will do).
inline const std::string kRomSha(64, 'a');

// A valid manifest: the package fields, one target for kGame/kRomSha, one feature "main", and
// `extra` appended (its first line is line 13).
inline std::string manifest(const std::string& id = "demo.pack", const std::string& version = "1.0.0",
                            const std::string& extra = "", const std::string& rom_sha = kRomSha) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version +
         "\"\nname = \"Demo\"\n\n[[target]]\ngame_id = \"" + kGame + "\"\nrom_sha256 = \"" + rom_sha +
         "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n" + extra;
}

inline void write_package(const std::filesystem::path& root, const std::string& id, const std::string& version,
                          const std::string& text) {
  std::filesystem::path dir = root / "packages" / id / version;
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(tw_test::write_text((dir / "manifest.toml").string(), text));
}

class ModsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::path(tw_test::make_temp_dir("mods")) / "preloaded";
    Rest();
  }
  void TearDown() override { Rest(); }
  static void Rest() {
    mods_catalog_construct(mods_catalog());
    mods_trusted_plugins().clear();
    mods_frame_tick_callbacks().clear();
    mods_apu_write_filters().clear();
    mods_activation_callbacks().clear();
    mods_rom_check_cache_clear();
    mods_set_state_rename_for_tests(nullptr);
    variant_registry_clear();
    msu1_handoff_reset();
    g_coverage_mods_ops = CoverageModsOps{};
    snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
  }
  bool Init(const std::string& rom_sha = kRomSha) {
    return snes_mod_runtime_initialize_c(root_.c_str(), kGame, rom_sha.c_str()) == 1;
  }
  std::string LastError() { return snes_mod_runtime_last_error_c(); }
  ModCatalog& Catalog() { return mods_catalog(); }
  std::filesystem::path root_;
};

}  // namespace mods_test
