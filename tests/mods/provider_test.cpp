// The provider table over a temp catalog, driven from C (provider_calls.c) as the launcher will.
#include <stdexcept>

#include "mods/mods_provider.h"
#include "tests/mods/archive_test_support.h"
#include "tests/mods/mods_test_support.h"
#include "tests/mods/provider_calls.h"

namespace fs = std::filesystem;
using namespace mods_archive_test;

namespace {

// Appended after the manifest's main feature: turbo, which declares plugin shared.plugin; on main,
// the untyped fast option and the choice option mode with default a and choices a and b; and a
// directory resource, music.
const char* const kPackA =
    "[[feature]]\nid = \"turbo\"\nname = \"Turbo\"\n"
    "[[plugin]]\nfeature = \"turbo\"\nid = \"shared.plugin\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
    "[[option.choice]]\nvalue = \"a\"\nlabel = \"Ay\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"Bee\"\n"
    "[[resource]]\nfeature = \"main\"\nid = \"music\"\nlabel = \"Music\"\nformat = \"directory\"\n";

// Archives are written into base_, the temp folder that also holds root_, so installing copies
// them into the mods root and the removal test can check what lies around it.
class ProviderTest : public mods_test::ModsTest {
 protected:
  void SetUp() override {
    ModsTest::SetUp();
    base_ = root_.parent_path();
  }
  // Writes a deflated zip with the manifest and a data file; the tests that build archives first
  // skip without python3, and the ones that write package folders directly do not need it.
  std::string Archive(const std::string& file, const std::string& id, const std::string& version,
                      const std::string& extra, const std::string& rom_sha = mods_test::kRomSha) {
    std::string path = (base_ / file).string();
    EXPECT_TRUE(make_zip(path, {"--deflate", text_entry("manifest.toml", mods_test::manifest(id, version, extra, rom_sha)),
                                "data/readme.txt=hello"}));
    return path;
  }
  // Initialises the runtime on root_ before asking for the table, which is null until then;
  // failures are reported without stopping the test.
  const ModsProvider* Table() {
    EXPECT_TRUE(Init()) << LastError();
    const ModsProvider* table = snes_mod_runtime_launcher_provider_c();
    EXPECT_NE(table, nullptr);
    return table;
  }
  // The order of paths_ follows the fields of ProviderArchives, and archives_ keeps c_str pointers
  // into paths_, music_ and state_, so these must not change after this call.
  void MakeArchives() {
    paths_.push_back(Archive("a1.wendpak", "pack.a", "1.0.0", kPackA));
    paths_.push_back(Archive("a2.wendpak", "pack.a", "1.1.0", kPackA));
    paths_.push_back(Archive("b.wendpak", "pack.b", "1.0.0", "[[plugin]]\nfeature = \"main\"\nid = \"shared.plugin\"\n"));
    // A target hash of 64 'b' differs from the catalog's.
    paths_.push_back(Archive("other.wendpak", "other.rom", "1.0.0", "", std::string(64, 'b')));
    paths_.push_back(Archive("long.wendpak", "long.pack", "1.0.0",
                             "[[feature]]\nid = \"long\"\nname = \"" + std::string(200, 'n') + "\"\ndescription = \"" +
                                 std::string(600, 'd') + "\"\n"));
    music_ = (base_ / "music").string();
    fs::create_directories(music_);
    state_ = (root_ / "state.toml").string();
    archives_ = {paths_[0].c_str(), paths_[1].c_str(), paths_[2].c_str(), paths_[3].c_str(),
                 paths_[4].c_str(), music_.c_str(),    state_.c_str()};
  }
  fs::path base_;
  std::vector<std::string> paths_;
  std::string music_, state_;
  ProviderArchives archives_{};
};

// Used as the coverage enable_source hook, it makes any operation that reads the source throw.
const char* LostSource() { throw std::runtime_error("source lost"); }

}  // namespace

TEST_F(ProviderTest, NoTableBeforeTheCatalogIsInitialised) {
  // Null before Init; afterwards the same pointer on each call.
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
  const ModsProvider* table = Table();
  EXPECT_EQ(table, snes_mod_runtime_launcher_provider_c());
  EXPECT_EQ(provider_c_table(table), nullptr);
}

TEST_F(ProviderTest, InstallSelectEnableOptionsResourcesDiagnosticsAndCommit) {
  TW_REQUIRE_PYTHON3();
  MakeArchives();
  const ModsProvider* table = Table();
  const char* failure = provider_c_flow(table, &archives_);
  EXPECT_EQ(failure, nullptr) << failure;
  // The 1.1.0 archive was unpacked under its version folder, data file included.
  EXPECT_TRUE(fs::is_regular_file(root_ / "packages" / "pack.a" / "1.1.0" / "data" / "readme.txt"));
}

TEST_F(ProviderTest, RecordsAreZeroFilledAndTextsCut) {
  TW_REQUIRE_PYTHON3();
  MakeArchives();
  const char* failure = provider_c_records(Table(), &archives_);
  EXPECT_EQ(failure, nullptr) << failure;
}

TEST_F(ProviderTest, RemoveTakesOnlyInstalledVersions) {
  TW_REQUIRE_PYTHON3();
  MakeArchives();
  // Folders a text like "../.." would reach if it were joined to the mods root.
  fs::create_directories(base_ / "keep" / "x");
  fs::create_directories(root_ / "packages" / "x" / "1.0.0");
  const ModsProvider* table = Table();
  std::vector<std::string> before = tree_listing(base_);
  const char* failure = provider_c_remove(table, &archives_);
  EXPECT_EQ(failure, nullptr) << failure;
  EXPECT_TRUE(fs::is_directory(base_ / "keep" / "x"));
  EXPECT_TRUE(fs::is_directory(root_ / "packages" / "x" / "1.0.0"));
  EXPECT_TRUE(fs::is_directory(root_));
  // pack.a is skipped because the scenario removes both of its versions.
  for (const std::string& path : before) {
    if (path.find("pack.a") != std::string::npos) continue;
    EXPECT_TRUE(fs::exists(base_ / path)) << path;
  }
}

// The scan follows a linked package folder; removing a version through it would delete the link's
// target outside the mods root. Only a folder that resolves inside the root is removed.
TEST_F(ProviderTest, RemoveLeavesAFolderReachedThroughALinkAlone) {
  const fs::path outside = base_ / "elsewhere";
  fs::create_directories(outside / "1.0.0");
  ASSERT_TRUE(tw_test::write_text((outside / "1.0.0" / "manifest.toml").string(), mods_test::manifest("linked.pack")));
  fs::create_directories(root_ / "packages");
  fs::create_directory_symlink(outside, root_ / "packages" / "linked.pack");
  mods_test::write_package(root_, "plain.pack", "1.0.0", mods_test::manifest("plain.pack"));
  const ModsProvider* table = Table();
  ASSERT_NE(mods_active_manifest(Catalog(), "linked.pack"), nullptr);

  // The table's context is null, so nullptr is passed for it directly.
  EXPECT_EQ(table->provider_remove(nullptr, "linked.pack", "1.0.0"), 0);
  EXPECT_STREQ(table->provider_error(nullptr), "Cannot remove package version.");
  EXPECT_TRUE(fs::is_regular_file(outside / "1.0.0" / "manifest.toml"));

  EXPECT_EQ(table->provider_remove(nullptr, "plain.pack", "1.0.0"), 1) << table->provider_error(nullptr);
  EXPECT_FALSE(fs::exists(root_ / "packages" / "plain.pack" / "1.0.0"));
}

// Ids may be 96 characters; a record holds 95 of them. The cut text the launcher hands back still
// names the package and feature it came from.
TEST_F(ProviderTest, IdsCutToFitARecordStillNameTheirPackageAndFeature) {
  // Ids of 96 characters come back cut to 95 in the records, yet the cut texts still reach the
  // full package, feature and option ids in the catalog's selection.
  const std::string package(96, 'p'), feature(96, 'f');
  mods_test::write_package(root_, package, "1.0.0",
                           mods_test::manifest(package, "1.0.0",
                                               "[[feature]]\nid = \"" + feature + "\"\nname = \"Long\"\n"
                                               "[[option]]\nfeature = \"" + feature + "\"\nid = \"" +
                                                   std::string(96, 'o') + "\"\nlabel = \"O\"\n"));
  const ModsProvider* table = Table();
  ModsProviderFeature record;
  int32_t found = -1;
  // The feature is found by its cut id, since the C side gets only what fits in the record.
  for (int32_t i = 0; i < table->provider_feature_count(nullptr); ++i) {
    ASSERT_EQ(table->provider_feature_get(nullptr, i, &record), 1);
    if (std::string(record.id) == feature.substr(0, 95)) found = i;
  }
  ASSERT_GE(found, 0);
  ASSERT_EQ(table->provider_feature_get(nullptr, found, &record), 1);
  EXPECT_EQ(std::string(record.package_id), package.substr(0, 95));
  EXPECT_EQ(table->provider_feature_enable(nullptr, record.package_id, record.id, 1), 1) << table->provider_error(nullptr);
  EXPECT_TRUE(Catalog().selection[package].features[feature].enabled);
  ModsProviderOption option;
  ASSERT_EQ(table->provider_feature_option_get(nullptr, record.package_id, record.id, 0, &option), 1);
  EXPECT_EQ(table->provider_feature_set_option(nullptr, record.package_id, record.id, option.id, "true"), 1)
      << table->provider_error(nullptr);
  EXPECT_EQ(Catalog().selection[package].features[feature].values[std::string(96, 'o')], "true");
  EXPECT_EQ(table->provider_version_count(nullptr, record.package_id), 1);
}

TEST_F(ProviderTest, AnExceptionInsideAnOperationIsReportedOnce) {
  const ModsProvider* table = Table();
  // Only the first write is lost: stderr must hold exactly one line naming the operation and the
  // exception's text.
  g_coverage_mods_ops.enable_source = LostSource;
  testing::internal::CaptureStderr();
  const char* failure = provider_c_failing_feature_get(table);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failure, nullptr) << failure;
  EXPECT_EQ(err, "mods: provider_feature_get failed: source lost\n");
}

TEST_F(ProviderTest, TheBuiltInPackageShowsWhileExposedOrCapturing) {
  const ModsProvider* table = Table();
  EXPECT_EQ(table->provider_package_count(nullptr), 0);
  // The built-in package is counted once expose_as_mod returns 1; exposed that way it is not
  // removable and its feature is unlocked.
  g_coverage_mods_ops.expose_as_mod = [] { return 1; };
  ASSERT_EQ(table->provider_package_count(nullptr), 1);
  ModsProviderPackage package;
  ASSERT_EQ(table->provider_package_get(nullptr, 0, &package), 1);
  EXPECT_STREQ(package.id, "korvane.diagnostics.coverage");
  EXPECT_EQ(package.removable, 0);
  ModsProviderFeature feature;
  ASSERT_EQ(table->provider_feature_get(nullptr, 0, &feature), 1);
  EXPECT_EQ(feature.locked, 0);
  g_coverage_mods_ops.expose_as_mod = nullptr;
  // With capture enabled from a source, the package still shows, and its feature is locked with
  // the source in its status.
  g_coverage_mods_ops.enabled = [] { return 1; };
  g_coverage_mods_ops.enable_source = [] { return "config"; };
  EXPECT_EQ(table->provider_package_count(nullptr), 1);
  ASSERT_EQ(table->provider_feature_get(nullptr, 0, &feature), 1);
  EXPECT_STREQ(feature.status, "Capturing (config)");
  EXPECT_EQ(feature.locked, 1);
}

TEST_F(ProviderTest, AnEmptyPathClearsASharedResourceToo) {
  mods_test::write_package(root_, "shared.pack", "1.0.0",
                           mods_test::manifest("shared.pack", "1.0.0",
                                               "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"P\"\n"
                                               "format = \"folder\"\nshared_key = \"music\"\n"));
  const ModsProvider* table = Table();
  std::string folder = (base_ / "tracks").string();
  fs::create_directories(folder);
  // The resource's shared_key stores the folder under "music" in the catalog's shared paths.
  ASSERT_EQ(table->provider_feature_resource_set_path(nullptr, "shared.pack", "main", "pack", folder.c_str()), 1);
  EXPECT_EQ(Catalog().shared_paths["music"], folder);
  ModsProviderResource resource;
  ASSERT_EQ(table->provider_feature_resource_get(nullptr, "shared.pack", "main", 0, &resource), 1);
  EXPECT_EQ(resource.path, folder);
  EXPECT_EQ(resource.ready, 1);
  // The empty path clears the shared entry as well, so the resource reads back empty and not
  // ready.
  ASSERT_EQ(table->provider_feature_resource_set_path(nullptr, "shared.pack", "main", "pack", ""), 1);
  ASSERT_EQ(table->provider_feature_resource_get(nullptr, "shared.pack", "main", 0, &resource), 1);
  EXPECT_STREQ(resource.path, "");
  EXPECT_EQ(resource.ready, 0);
}

TEST_F(ProviderTest, EnablingTheCoverageFeatureReachesCapture) {
  // Static, so the captureless lambda, which has to convert to a function pointer, can write to
  // it; reset after Init so only the enable calls below are seen.
  static int requested = -1;
  g_coverage_mods_ops.set_mod_enabled = [](int flag) { requested = flag; };
  const ModsProvider* table = Table();
  requested = -1;
  ASSERT_EQ(table->provider_feature_enable(nullptr, "korvane.diagnostics.coverage", "capture", 1), 1);
  EXPECT_EQ(requested, 1);
  ASSERT_EQ(table->provider_feature_enable(nullptr, "korvane.diagnostics.coverage", "capture", 0), 1);
  EXPECT_EQ(requested, 0);
  // A feature id the built-in package lacks is refused.
  EXPECT_EQ(table->provider_feature_enable(nullptr, "korvane.diagnostics.coverage", "nope", 1), 0);
}
