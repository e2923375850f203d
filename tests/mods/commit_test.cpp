// The commit (every check before anything is written, the MSU-1 hand-off record, the variants) and
// the plain entry points (barrier, callback lists, plugin activation).
#include <cstdlib>
#include <stdexcept>

#include "machine/snes/seams.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/startup/rom_identity.h"
#include "tests/mods/mods_test_support.h"

namespace {

using mods_test::manifest;
using mods_test::ModsTest;
using mods_test::write_package;

namespace fs = std::filesystem;

// Manifest text for a default-enabled feature with one folder resource of identity
// "snes.msu1.pack".
std::string msu_feature(const std::string& id, const std::string& resource_id) {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"F\"\ndefault_enabled = true\n[[resource]]\nfeature = \"" + id +
         "\"\nid = \"" + resource_id + "\"\nlabel = \"Pack\"\nformat = \"folder\"\nidentity = \"snes.msu1.pack\"\n";
}

// Writes a 0x8000-byte ROM of 0x5A bytes, and each placed package targets that ROM's SHA-256, so
// commits can check a real file against the catalog.
class Commit : public ModsTest {
 protected:
  void SetUp() override {
    ModsTest::SetUp();
    rom_body_.assign(0x8000, 0x5A);
    rom_sha_ = tw_test::sha256_hex(rom_body_);
    rom_path_ = (root_.parent_path() / "game.sfc").string();
    ASSERT_TRUE(tw_test::write_file(rom_path_, rom_body_));
  }
  void Place(const std::string& id, const std::string& extra) {
    write_package(root_, id, "1.0.0", manifest(id, "1.0.0", extra, rom_sha_));
  }
  bool InitForRom() { return Init(rom_sha_); }
  bool StateWritten() { return fs::exists(root_ / "state.toml"); }
  // Turns the MSU-1 hand-off record into text: "pack:<folder>", "none", or "undecided" for any
  // other kind.
  std::string Handoff() {
    char path[256];
    Msu1HandoffKind kind = msu1_handoff_get(path, sizeof path);
    return kind == kMsu1HandoffPack ? std::string("pack:") + path : kind == kMsu1HandoffNone ? "none" : "undecided";
  }
  std::vector<uint8_t> rom_body_;
  std::string rom_sha_, rom_path_;
};

// The ROM is checked against the catalog target only once a package feature is enabled. Before
// that, a different cartridge commits and the hand-off becomes "none".
TEST_F(Commit, RomCheckAppliesOnlyWhileAPackageFeatureIsEnabled) {
  Place("pkg", "[[feature]]\nid = \"opt\"\nname = \"O\"\n");
  ASSERT_TRUE(InitForRom()) << LastError();
  std::string other = (root_.parent_path() / "other.sfc").string();
  ASSERT_TRUE(tw_test::write_file(other, std::vector<uint8_t>(0x8000, 1)));
  // Nothing enabled: another cartridge runs unverified.
  EXPECT_EQ(snes_mod_runtime_commit_c(other.c_str()), 1) << LastError();
  EXPECT_EQ(Handoff(), "none");
  // Enables "opt" directly in the selection, so the next commit must verify the ROM.
  Catalog().selection["pkg"].features["opt"] = {true, true, {}, {}};
  // Removes the state the first commit wrote, so StateWritten() can show that a refused commit
  // writes nothing.
  fs::remove(root_ / "state.toml");
  EXPECT_EQ(snes_mod_runtime_commit_c(other.c_str()), 0);
  EXPECT_EQ(LastError(), "The selected ROM does not match this mod catalog target.");
  EXPECT_FALSE(StateWritten());
  std::string missing = (root_.parent_path() / "missing.sfc").string();
  EXPECT_EQ(snes_mod_runtime_commit_c(missing.c_str()), 0);
  EXPECT_EQ(LastError(), "cannot open " + missing);
  // No path skips the check; a headered copy of the right ROM passes it.
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << LastError();
  // Prepends 0x200 bytes of 0xEE to the body; once that header is left out, the digest equals
  // rom_sha_ and the commit passes.
  std::vector<uint8_t> headered(0x200 + rom_body_.size(), 0xEE);
  std::copy(rom_body_.begin(), rom_body_.end(), headered.begin() + 0x200);
  std::string copy = (root_.parent_path() / "headered.smc").string();
  ASSERT_TRUE(tw_test::write_file(copy, headered));
  EXPECT_EQ(snes_mod_runtime_commit_c(copy.c_str()), 1) << LastError();
  EXPECT_EQ(LastError(), "");
  EXPECT_NE(tw_test::read_text((root_ / "state.toml").string()).find("id = \"opt\"\nenabled = true"), std::string::npos);
}

// Resource "r" is enabled by default with nothing chosen for it. The commit refuses with the
// conflict message, writes no state, and leaves the hand-off undecided.
TEST_F(Commit, ConflictsRefuseBeforeAnythingIsWritten) {
  Place("pkg", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[resource]]\nfeature = \"f\"\n"
               "id = \"r\"\nlabel = \"R\"\n");
  ASSERT_TRUE(InitForRom());
  EXPECT_EQ(snes_mod_runtime_commit_c(rom_path_.c_str()), 0);
  EXPECT_EQ(LastError(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_FALSE(StateWritten());
  EXPECT_EQ(Handoff(), "undecided");
}

// Both packages supply an MSU-1 pack. The hand-off names a.pkg's folder, yet every selected pack,
// including optional ones, must exist before anything is applied.
TEST_F(Commit, FirstUsableMsuPackIsHandedOverAndEveryPackIsChecked) {
  Place("a.pkg", msu_feature("one", "pack") + "[[resource]]\nfeature = \"one\"\nid = \"second\"\nlabel = \"P\"\n"
                 "format = \"folder\"\nidentity = \"snes.msu1.pack\"\nrequired = false\n");
  Place("b.pkg", msu_feature("two", "pack"));
  ASSERT_TRUE(InitForRom());
  fs::create_directories(root_.parent_path() / "msu-a");
  fs::create_directories(root_.parent_path() / "msu-b");
  Catalog().selection["a.pkg"].features["one"].resource_paths["pack"] = (root_.parent_path() / "msu-a").string();
  Catalog().selection["b.pkg"].features["two"].resource_paths["pack"] = (root_.parent_path() / "msu-b").string();
  // The optional second pack of a.pkg names a folder that is gone: the commit is refused whole.
  Catalog().selection["a.pkg"].features["one"].resource_paths["second"] = (root_.parent_path() / "gone").string();
  // A user value is set beforehand to show that the commit records the hand-off without touching
  // the environment.
  setenv("KORVANE_MSU1", "/user/pack", 1);
  EXPECT_EQ(snes_mod_runtime_commit_c(rom_path_.c_str()), 0);
  EXPECT_EQ(LastError(), "Folder not found");
  EXPECT_FALSE(StateWritten());
  EXPECT_TRUE(Catalog().applied.plugins.empty());
  EXPECT_EQ(Handoff(), "undecided");
  // An empty path leaves the optional pack unset, so only existing folders remain and the commit
  // goes through.
  Catalog().selection["a.pkg"].features["one"].resource_paths["second"] = "";
  EXPECT_EQ(snes_mod_runtime_commit_c(rom_path_.c_str()), 1) << LastError();
  EXPECT_EQ(Handoff(), "pack:" + (root_.parent_path() / "msu-a").string());
  EXPECT_TRUE(StateWritten());
  // The hand-off is a record: the user's environment is left alone.
  EXPECT_STREQ(std::getenv("KORVANE_MSU1"), "/user/pack");
  unsetenv("KORVANE_MSU1");
}

// Stands in for rename and fails with EROFS, so the message carries its system text "Read-only
// file system".
int FailRename(const char*, const char*) {
  errno = EROFS;
  return -1;
}

// When state.toml cannot be published, the commit fails and the applied plan keeps its earlier,
// empty plugin list. Once the real rename is restored, the same commit applies the one plugin.
TEST_F(Commit, UnpublishableStateKeepsTheAppliedPlan) {
  ASSERT_TRUE(mods_register_trusted_plugin("engine.fx", [] {}));
  Place("pkg", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[plugin]]\nfeature = \"f\"\n"
               "id = \"engine.fx\"\n");
  ASSERT_TRUE(InitForRom());
  mods_set_state_rename_for_tests(FailRename);
  EXPECT_EQ(snes_mod_runtime_commit_c(rom_path_.c_str()), 0);
  EXPECT_EQ(LastError(), "cannot publish mod state: Read-only file system");
  EXPECT_TRUE(Catalog().applied.plugins.empty());
  mods_set_state_rename_for_tests(nullptr);
  EXPECT_EQ(snes_mod_runtime_commit_c(rom_path_.c_str()), 1);
  EXPECT_EQ(Catalog().applied.plugins.size(), 1u);
}

// A variant is registered at initialisation from any installed package. The id serves as display
// name, and the group defaults to "default". 4294967297 is 2^32 + 1 and reads back as 1. Hex text
// of 'f's and 'e's becomes bytes 0xFF and 0xEE. The patch file resolves under the package version
// folder.
TEST_F(Commit, VariantsOfEveryInstalledPackageAreRegistered) {
  std::string sha_mixed = "0123456789ABCDEFabcdef" + std::string(42, '0');
  Place("pkg", "[[resource]]\nfeature = \"main\"\nid = \"src\"\nlabel = \"S\"\nrequired = false\nsha256 = \"" +
                   std::string(64, 'f') + "\"\n"
                   "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"fix/a.ips\"\ntarget_sha256 = \"" +
                   std::string(64, 'e') + "\"\n"
                   "[[variant]]\nfeature = \"main\"\nid = \"hard\"\nmodule = \"main\"\nselector_order = 4294967297\n"
                   "selector_wram = \"0x100=7\"\nsource_rom = \"src\"\npatch = \"p\"\nboot_pokes = \"0x7E0010=1,0x7E0011=2\"\n"
                   "boot_entry = 0x8000\n");
  // Stderr is captured only to keep initialisation output out of the test log; its text is not
  // checked.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(InitForRom());
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(variant_count(), 1);
  const VariantDescription& d = variant_at(0)->description;
  EXPECT_STREQ(d.id, "hard");
  EXPECT_STREQ(d.display_name, "hard");
  EXPECT_STREQ(d.selector_group, "default");
  EXPECT_EQ(d.selector_order, 1);
  EXPECT_EQ(d.has_selector_wram, 1u);
  EXPECT_EQ(d.selector_wram_address, 0x100u);
  EXPECT_EQ(d.selector_wram_value, 7);
  EXPECT_STREQ(d.package_id, "pkg");
  EXPECT_STREQ(d.feature_id, "main");
  EXPECT_STREQ(d.source_rom, "src");
  EXPECT_EQ(d.has_source_rom_sha256, 1u);
  EXPECT_EQ(d.source_rom_sha256[31], 0xFF);
  EXPECT_EQ(std::string(d.patch_path), (root_ / "packages/pkg/1.0.0/fix/a.ips").string());
  EXPECT_EQ(d.has_patch_target_sha256, 1u);
  EXPECT_EQ(d.patch_target_sha256[0], 0xEE);
  EXPECT_EQ(d.boot_poke_count, 2u);
  EXPECT_EQ(d.boot_pokes[1].address, 0x7E0011u);
  EXPECT_EQ(d.boot_entry, 0x8000u);
  EXPECT_STREQ(variant_at(0)->status, "not yet checked");
}

// The registry holds 32 variants. The 33rd, "v32", is dropped with a single stderr line. A later
// commit clears and re-registers them, so the count stays 32 and v0 is first again.
TEST_F(Commit, TheThirtyThirdVariantIsDropped) {
  std::string variants;
  for (int i = 0; i < 33; ++i)
    variants += "[[variant]]\nfeature = \"main\"\nid = \"v" + std::to_string(i) + "\"\nmodule = \"m\"\n";
  Place("pkg", variants);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(InitForRom());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'v32' dropped\n");
  EXPECT_EQ(variant_count(), 32);
  // A commit registers them again from scratch, in place.
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(variant_count(), 32);
  EXPECT_STREQ(variant_at(0)->description.id, "v0");
}

// ---- Entry points ----

int g_ticks_a = 0, g_ticks_b = 0;
// Makes TickA throw only on its first call, so the second frame shows that ticking recovers.
bool g_throw_once = false;
void TickA() {
  ++g_ticks_a;
  if (g_throw_once) {
    g_throw_once = false;
    throw std::runtime_error("tick broke");
  }
}
void TickB() { ++g_ticks_b; }

// A throwing tick is printed once to stderr and stored as "Mods are unavailable: ...". TickB does
// not run that frame. On the next frame the null entry is passed over and both run: a = 2, b = 1.
TEST_F(ModsTest, ThrowingTickIsReportedOnceAndSkipsTheRestOfThatFrame) {
  g_ticks_a = g_ticks_b = 0;
  mods_frame_tick_callbacks() = {TickA, nullptr, TickB};
  g_throw_once = true;
  testing::internal::CaptureStderr();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_frame_tick_c failed: tick broke\n");
  EXPECT_EQ(LastError(), "Mods are unavailable: tick broke");
  EXPECT_EQ(g_ticks_b, 0);
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_ticks_a, 2);
  EXPECT_EQ(g_ticks_b, 1);
}

// With no filters, every APU port from 0x2140 to 0x217F passes (0). Port 0x2141 gets 1 from the
// second filter even though the first returned 0. A non-standard exception yields 0 and "unknown
// exception".
TEST_F(ModsTest, ApuWriteFilters) {
  for (uint16_t port = 0x2140; port < 0x2180; ++port) EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(port, 0xFF), 0);
  mods_apu_write_filters() = {[](uint16_t, uint8_t) { return 0; },
                              [](uint16_t port, uint8_t) { return port == 0x2141 ? 1 : 0; }};
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 0);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 1), 1);
  mods_apu_write_filters() = {[](uint16_t, uint8_t) -> int32_t { throw 7; }};
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mods: snes_mod_runtime_filter_apu_write_c failed: unknown exception\n");
}

// A zero count or a null array both publish no catalog and a count of 0. Each call raises the
// generation by one, so three calls add 3.
TEST_F(ModsTest, RomCatalogArguments) {
  RomIdentity rows[3] = {};
  uint32_t generation = mods_accepted_roms_generation();
  snes_mod_runtime_set_rom_catalog_c(rows, 0);
  int32_t count = -1;
  EXPECT_EQ(mods_accepted_roms(&count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(mods_accepted_roms_generation(), generation + 1);
  snes_mod_runtime_set_rom_catalog_c(nullptr, 3);
  EXPECT_EQ(mods_accepted_roms(&count), nullptr);
  EXPECT_EQ(count, 0);
  snes_mod_runtime_set_rom_catalog_c(rows, 3);
  EXPECT_EQ(mods_accepted_roms(&count), rows);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(mods_accepted_roms_generation(), generation + 3);
}

std::vector<std::string> g_calls;

// Before initialisation, activation does nothing and leaves the lists alone. After it, activation
// runs the activation callbacks and empties the tick and filter lists. Plugin entries come only
// from a committed plan. The plugin then sets the SRAM size and adds TickA, leaving exactly
// {TickA}.
TEST_F(ModsTest, ActivationRunsCallbacksThenPluginEntriesOfTheAppliedPlan) {
  g_calls.clear();
  mods_activation_callbacks() = {[] { g_calls.push_back("activation"); }};
  mods_frame_tick_callbacks() = {TickB};
  mods_apu_write_filters() = {[](uint16_t, uint8_t) { return 1; }};
  snes_mod_runtime_activate_plugins_c();  // not initialised: nothing happens
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(mods_frame_tick_callbacks().size(), 1u);

  ASSERT_TRUE(mods_register_trusted_plugin("engine.fx", [] {
    g_calls.push_back("plugin");
    mods_set_synthetic_sram_size(0x2000);
    mods_frame_tick_callbacks().push_back(TickA);
  }));
  write_package(root_, "pkg", "1.0.0",
                mods_test::manifest("pkg", "1.0.0",
                                    "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[plugin]]\n"
                                    "feature = \"f\"\nid = \"engine.fx\"\n"));
  ASSERT_TRUE(Init());
  snes_mod_runtime_activate_plugins_c();  // nothing committed yet: no plugin entry
  EXPECT_EQ(g_calls, std::vector<std::string>{"activation"});
  EXPECT_TRUE(mods_frame_tick_callbacks().empty());
  EXPECT_TRUE(mods_apu_write_filters().empty());
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << LastError();
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0);
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"activation", "activation", "plugin"}));
  EXPECT_EQ(mods_frame_tick_callbacks(), std::vector<ModsFrameTick>{TickA});
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0x2000);
}

// Installing the seams points the engine's tick, APU filter and SRAM-size hooks at the mod entry
// points. The saved values are put back afterwards so other tests see the original seams.
TEST_F(ModsTest, RuntimeSeamsReachTheEntryPoints) {
  SnesRuntimeSeams seams = g_snes_runtime_seams;
  auto filter = g_mods_apu_write_filter;
  mods_install_runtime_seams();
  EXPECT_EQ(g_snes_runtime_seams.mods_frame_tick, &snes_mod_runtime_frame_tick_c);
  EXPECT_EQ(g_mods_apu_write_filter, &snes_mod_runtime_filter_apu_write_c);
  EXPECT_EQ(snes_runtime_hooks()->synthetic_sram_size, &snes_mod_runtime_synthetic_sram_size_c);
  g_snes_runtime_seams = seams;
  g_mods_apu_write_filter = filter;
  snes_set_runtime_hooks(nullptr);
}

}  // namespace
