// The catalog: the scan of the packages folder, the active version, the queries, the ROM hash and
// the start-up through the entry point.
#include <sys/stat.h>

#include <cstdio>

#include "services/digests.h"
#include "tests/mods/mods_test_support.h"

namespace {

using mods_test::manifest;
using mods_test::ModsTest;
using mods_test::write_package;

namespace fs = std::filesystem;

// Sets the catalog's root, game id and ROM hash before each test, because the scan copies that
// identity into the builtin package's target (checked below against kGame and kRomSha).
class Scan : public ModsTest {
 protected:
  void SetUp() override {
    ModsTest::SetUp();
    Catalog().root = root_;
    Catalog().game_id = mods_test::kGame;
    Catalog().rom_sha256 = mods_test::kRomSha;
  }
  // Clears the message first, so a failing assertion shows only what this scan reported and not
  // text left over from an earlier call.
  bool ScanOk() {
    error_.clear();
    return mods_scan_packages(Catalog(), &error_);
  }
  std::string error_;
};

// With nothing installed, the scan still creates the packages folder and lists exactly one
// package: the builtin one, whose first target repeats the catalog's identity.
TEST_F(Scan, EmptyRootHoldsOnlyTheBuiltinPackage) {
  ASSERT_TRUE(ScanOk()) << error_;
  EXPECT_TRUE(fs::is_directory(root_ / "packages"));
  ASSERT_EQ(Catalog().packages.size(), 1u);
  const ModManifest* builtin = mods_active_manifest(Catalog(), "korvane.diagnostics.coverage");
  ASSERT_NE(builtin, nullptr);
  EXPECT_TRUE(builtin->builtin);
  EXPECT_EQ(builtin->version, "1.0.0");
  EXPECT_EQ(builtin->targets.at(0).game_id, mods_test::kGame);
  EXPECT_EQ(builtin->targets.at(0).rom_sha256, mods_test::kRomSha);
  EXPECT_EQ(builtin->features.at(0).id, "capture");
  EXPECT_EQ(builtin->features.at(0).group, "Developer");
}

// Versions compare as text, so "1.10.0" sorts before "1.9.0" ('1' < '9' at the third character)
// and 1.9.0 is active by default. A selected version wins only while it is installed; "2.0.0"
// falls back to 1.9.0.
TEST_F(Scan, VersionsSortAsTextUnlessOneIsSelected) {
  write_package(root_, "demo.pack", "1.9.0", manifest("demo.pack", "1.9.0"));
  write_package(root_, "demo.pack", "1.10.0", manifest("demo.pack", "1.10.0"));
  ASSERT_TRUE(ScanOk()) << error_;
  EXPECT_EQ(mods_active_manifest(Catalog(), "demo.pack")->version, "1.9.0");
  EXPECT_EQ(mods_active_manifest(Catalog(), "demo.pack")->directory, root_ / "packages/demo.pack/1.9.0");
  Catalog().selection["demo.pack"].version = "1.10.0";
  EXPECT_EQ(mods_active_manifest(Catalog(), "demo.pack")->version, "1.10.0");
  Catalog().selection["demo.pack"].version = "2.0.0";  // no longer installed
  EXPECT_EQ(mods_active_manifest(Catalog(), "demo.pack")->version, "1.9.0");
  EXPECT_EQ(mods_active_manifest(Catalog(), "missing"), nullptr);
  EXPECT_EQ(mods_feature_list(Catalog()).size(), 2u);
}

// None of these entries counts as a package version: an empty version folder, loose files, a
// folder named manifest.toml, and a symlinked manifest. The scan still succeeds with only the
// builtin package.
TEST_F(Scan, SkipsWhatIsNotAPackageVersion) {
  fs::create_directories(root_ / "packages/demo.pack/empty-version");
  ASSERT_TRUE(tw_test::write_text((root_ / "packages/loose-file").string(), "x"));
  ASSERT_TRUE(tw_test::write_text((root_ / "packages/demo.pack/loose").string(), "x"));
  fs::create_directories(root_ / "packages/demo.pack/folder/manifest.toml");
  // A linked manifest is not followed, even to a valid one.
  fs::create_directories(root_ / "packages/demo.pack/1.0.0");
  ASSERT_TRUE(tw_test::write_text((root_.parent_path() / "elsewhere.toml").string(), manifest()));
  fs::create_symlink(root_.parent_path() / "elsewhere.toml", root_ / "packages/demo.pack/1.0.0/manifest.toml");
  ASSERT_TRUE(ScanOk()) << error_;
  EXPECT_EQ(Catalog().packages.size(), 1u);
}

// Each case starts from a fresh root that holds a valid "good" package plus one bad package. The
// error must start with the case's text.
TEST_F(Scan, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::string package, version, text, error;
  } cases[] = {
      {"package folder named apart", "other", "1.0.0", manifest(), "package directory does not match manifest: "},
      {"version folder named apart", "demo.pack", "1.0", manifest(), "package directory does not match manifest: "},
      {"engine-owned id", "korvane.diagnostics.coverage", "1.0.0", manifest("korvane.diagnostics.coverage"),
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"broken manifest", "demo.pack", "1.0.0", "nonsense\n", "invalid manifest line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's bad package, which would otherwise fail this scan with the wrong
    // message.
    fs::remove_all(root_);
    write_package(root_, "good", "1.0.0", manifest("good"));
    write_package(root_, c.package, c.version, c.text);
    EXPECT_FALSE(ScanOk());
    EXPECT_EQ(error_.substr(0, c.error.size()), c.error);
    // A trailing space marks a message that is followed by the full path of the offending
    // manifest.
    if (c.error.back() == ' ') {
      EXPECT_EQ(error_, c.error + (root_ / "packages" / c.package / c.version / "manifest.toml").string());
    }
  }
}

// A failed scan leaves the catalog as it was: still two packages (the builtin one and "good"),
// both resolvable, and "zz.broken" is not added.
TEST_F(Scan, FailedRescanKeepsThePackagesItHad) {
  write_package(root_, "good", "1.0.0", manifest("good"));
  ASSERT_TRUE(ScanOk());
  ASSERT_EQ(Catalog().packages.size(), 2u);
  write_package(root_, "zz.broken", "1.0.0", "nonsense\n");
  EXPECT_FALSE(ScanOk());
  EXPECT_EQ(Catalog().packages.size(), 2u);
  EXPECT_NE(mods_active_manifest(Catalog(), "good"), nullptr);
  EXPECT_NE(mods_active_manifest(Catalog(), "korvane.diagnostics.coverage"), nullptr);
}

// "packages" is a plain file, so creating the folder fails. rfind(..., 0) == 0 checks only that
// the message starts with the given text.
TEST_F(Scan, UnlistablePackagesFolderGivesTheScanMessage) {
  fs::create_directories(root_);
  ASSERT_TRUE(tw_test::write_text((root_ / "packages").string(), "a file"));
  EXPECT_FALSE(ScanOk());
  EXPECT_EQ(error_.rfind("cannot create mods directory: ", 0), 0u) << error_;
}

// With no stored value, the option reads its manifest default "true". The scan also records the
// active version and an entry for feature "main" in the selection. A stored value then takes
// precedence.
TEST_F(Scan, OptionValueFallsBackToTheDefaultAndLeavesAFeatureEntry) {
  write_package(root_, "demo.pack", "1.0.0",
                manifest("demo.pack", "1.0.0", "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"O\"\ndefault = true\n"));
  ASSERT_TRUE(ScanOk());
  const ModManifest& m = *mods_active_manifest(Catalog(), "demo.pack");
  EXPECT_EQ(mods_option_value(Catalog(), m, m.features[0], m.options[0]), "true");
  EXPECT_EQ(Catalog().selection.at("demo.pack").version, "1.0.0");
  EXPECT_EQ(Catalog().selection.at("demo.pack").features.count("main"), 1u);
  Catalog().selection["demo.pack"].features["main"].values["o"] = "false";
  EXPECT_EQ(mods_option_value(Catalog(), m, m.features[0], m.options[0]), "false");
}

// Oracle digest from the system sha256sum tool: the first 64 characters of its output are the hex
// hash. If the pipe cannot open or the read is short, it returns an empty string, which matches no
// real hash.
std::string Sha256sum(const std::string& path) {
  std::string command = "sha256sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char out[65] = "";
  if (pipe) {
    if (fread(out, 1, 64, pipe) != 64) out[0] = 0;
    pclose(pipe);
  }
  return out;
}

// The cases pin which sizes count as headered: 0x80200 and 0x200 lose their first 0x200 bytes
// (0x200 leaves an empty body), while 0x80000 and 0x1FF are hashed whole.
TEST_F(Scan, RomHashLeavesOutACopierHeader) {
  struct Case {
    size_t size;
    size_t skip;
  } cases[] = {{0x80200, 0x200}, {0x80000, 0}, {0x200, 0x200}, {0x1FF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> bytes(c.size);
    // Adding i >> 9 shifts the pattern in each 512-byte block, so hashing with the wrong skip
    // yields a different digest.
    for (size_t i = 0; i < c.size; ++i) bytes[i] = (uint8_t)(i * 7 + (i >> 9));
    std::string path = (root_.parent_path() / "rom.sfc").string();
    std::string body = (root_.parent_path() / "body.bin").string();
    ASSERT_TRUE(tw_test::write_file(path, bytes));
    // The expected body is written separately, so the external tool hashes exactly the bytes the
    // runtime should hash.
    ASSERT_TRUE(tw_test::write_file(body, std::vector<uint8_t>(bytes.begin() + (long)c.skip, bytes.end())));
    std::string hash, error;
    ASSERT_TRUE(mods_rom_sha256(path, hash, &error)) << error;
    EXPECT_EQ(hash, Sha256sum(body));
  }
  std::string hash, error;
  // A missing ROM fails with "cannot open " followed by its path.
  EXPECT_FALSE(mods_rom_sha256(root_ / "absent.sfc", hash, &error));
  EXPECT_EQ(error, "cannot open " + (root_ / "absent.sfc").string());
}

// A 64-character hash of 'A's is refused, and no launcher provider is published. A null game id is
// refused with the same message.
TEST_F(ModsTest, InitializeNeedsAValidIdentity) {
  EXPECT_FALSE(Init(std::string(64, 'A')));
  EXPECT_EQ(LastError(), "invalid SNES mod target identity");
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
  EXPECT_EQ(snes_mod_runtime_initialize_c(root_.c_str(), nullptr, mods_test::kRomSha.c_str()), 0);
  EXPECT_EQ(LastError(), "invalid SNES mod target identity");
}

// A null root resolves to the relative folder "mods" under the working directory. The old
// directory is restored before any assertion, so a failing check cannot leave later tests in the
// temp folder.
TEST_F(ModsTest, InitializeWithANullRootUsesMods) {
  std::string dir = tw_test::make_temp_dir("mods_cwd");
  fs::path before = fs::current_path();
  fs::current_path(dir);
  int32_t ok = snes_mod_runtime_initialize_c(nullptr, mods_test::kGame, mods_test::kRomSha.c_str());
  fs::current_path(before);
  EXPECT_EQ(ok, 1) << LastError();
  EXPECT_TRUE(fs::is_directory(fs::path(dir) / "mods/packages"));
  EXPECT_EQ(Catalog().root, fs::path("mods"));
}

// state.toml selects 1.10.0, overriding text order, and enables "main". Initialisation reads it,
// marks the catalog initialised, and both the current and the applied plans come out ok.
TEST_F(ModsTest, InitializeReadsTheSelectionAndResolves) {
  write_package(root_, "demo.pack", "1.9.0", manifest("demo.pack", "1.9.0"));
  write_package(root_, "demo.pack", "1.10.0", manifest("demo.pack", "1.10.0"));
  ASSERT_TRUE(tw_test::write_text((root_ / "state.toml").string(),
                                  "[[package]]\nid = \"demo.pack\"\nversion = \"1.10.0\"\n[[feature]]\n"
                                  "package_id = \"demo.pack\"\nid = \"main\"\nenabled = true\n"));
  ASSERT_TRUE(Init()) << LastError();
  EXPECT_EQ(LastError(), "");
  EXPECT_TRUE(Catalog().initialised);
  EXPECT_EQ(mods_active_manifest(Catalog(), "demo.pack")->version, "1.10.0");
  EXPECT_TRUE(Catalog().current.ok);
  EXPECT_TRUE(Catalog().applied.ok);
  EXPECT_TRUE(Catalog().selection.at("demo.pack").features.at("main").enabled);
}

// A manifest without the package fields fails initialisation and leaves the catalog uninitialised.
// The commit then returns 1 as a no-op and writes no state.toml.
TEST_F(ModsTest, BrokenPackageMakesModsUnavailable) {
  write_package(root_, "demo.pack", "1.0.0", "format_version = 1\n");
  EXPECT_FALSE(Init());
  EXPECT_EQ(LastError(), "manifest is missing required package fields");
  EXPECT_FALSE(Catalog().initialised);
  // Neither activation nor the commit does anything while uninitialised.
  EXPECT_EQ(snes_mod_runtime_commit_c("/nonexistent.sfc"), 1);
  EXPECT_FALSE(fs::exists(root_ / "state.toml"));
}

}  // namespace
