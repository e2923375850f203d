// "state.toml": the writer's layout, a round trip, the lenient reader, and a publish that fails.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/mods/mods_test_support.h"

namespace {

using mods_test::ModsTest;

class StateFile : public ModsTest {
 protected:
  void SetUp() override {
    ModsTest::SetUp();
    // The writer and reader both work under this root, so state.toml lands in the test's own
    // folder.
    Catalog().root = root_;
  }
  std::string Written() { return tw_test::read_text((root_ / "state.toml").string()); }
};

// The Windows-style path holds backslashes, a space and quotes to test escaping. "soft" is kept
// although disabled, so disabled features are written too.
void FillSample(ModCatalog& catalog) {
  catalog.shared_paths["msu.pack"] = "/music/pack";
  ModSelection& alpha = catalog.selection["alpha"];
  alpha.version = "1.10.0";
  ModFeatureSelection& hard = alpha.features["hard"];
  hard.enabled = true;
  hard.values["mode"] = "fast";
  hard.values["level"] = "3";
  hard.resource_paths["rom"] = "C:\\roms\\a \"b\".sfc";
  hard.resource_paths["unused"] = "";  // empty paths are not written
  alpha.features["soft"].enabled = false;
  ModSelection& beta = catalog.selection["beta"];
  beta.version = "2.0";
  beta.features["music"].enabled = true;
}

TEST_F(StateFile, WriterMatchesTheGoldenFile) {
  FillSample(Catalog());
  std::string error;
  ASSERT_TRUE(mods_write_state(Catalog(), &error)) << error;
  EXPECT_EQ(Written(), tw_test::read_text(TW_MODS_GOLDEN_DIR "/state.toml"));
  // The write goes through state.toml.tmp, which must be gone after the publish.
  EXPECT_FALSE(std::filesystem::exists(root_ / "state.toml.tmp"));
}

TEST_F(StateFile, EmptySelectionWritesOnlyTheFormatLine) {
  ASSERT_TRUE(mods_write_state(Catalog()));
  EXPECT_EQ(Written(), "format_version = 1\n");
}

// Every feature read back is marked explicitly set. Empty paths are not written, so they are
// dropped from the expected map before comparing. The path adds a tab and a '#' to the quoting
// cases.
TEST_F(StateFile, RoundTripKeepsEveryChoiceAndAwkwardPaths) {
  FillSample(Catalog());
  const std::string awkward = "/tmp/a \"quoted\"\\back\tslash # not a comment";
  Catalog().selection["beta"].features["music"].resource_paths["pack"] = awkward;
  ASSERT_TRUE(mods_write_state(Catalog()));
  std::map<std::string, ModSelection> before = Catalog().selection;
  std::map<std::string, std::string> shared = Catalog().shared_paths;
  ASSERT_TRUE(mods_read_state(Catalog()));
  EXPECT_EQ(Catalog().shared_paths, shared);
  ASSERT_EQ(Catalog().selection.size(), before.size());
  for (auto& [id, selection] : before) {
    const ModSelection& read = Catalog().selection.at(id);
    EXPECT_EQ(read.version, selection.version);
    ASSERT_EQ(read.features.size(), selection.features.size());
    for (auto& [feature_id, feature] : selection.features) {
      const ModFeatureSelection& got = read.features.at(feature_id);
      EXPECT_EQ(got.enabled, feature.enabled);
      EXPECT_TRUE(got.explicitly_set);
      EXPECT_EQ(got.values, feature.values);
      std::map<std::string, std::string> paths;
      for (auto& [rid, path] : feature.resource_paths)
        if (!path.empty()) paths[rid] = path;
      EXPECT_EQ(got.resource_paths, paths);
    }
  }
  EXPECT_EQ(Catalog().selection["beta"].features["music"].resource_paths["pack"], awkward);
}

TEST_F(StateFile, MissingFileIsAnEmptySelection) {
  Catalog().selection["stale"].version = "1";
  // A missing file counts as success and clears the stale selection, so nothing from before the
  // read survives.
  EXPECT_TRUE(mods_read_state(Catalog()));
  EXPECT_TRUE(Catalog().selection.empty());
}

// A FIFO or a device in place of state.toml is refused at once with the path named; a plain read
// would wait for a writer (or never end on /dev/zero) and block start-up.
TEST_F(StateFile, AFileThatIsNotRegularIsRefusedWithoutWaiting) {
  std::filesystem::create_directories(root_);
  const std::string path = (root_ / "state.toml").string();
  // The FIFO comes first, then a link to /dev/zero; the name is removed before each.
  for (bool fifo : {true, false}) {
    std::filesystem::remove(path);
    ASSERT_EQ(fifo ? mkfifo(path.c_str(), 0644) : symlink("/dev/zero", path.c_str()), 0);
    std::string error;
    EXPECT_FALSE(mods_read_state(Catalog(), &error));
    EXPECT_EQ(error, "cannot read mod state: " + path + " is not a regular file (a folder, pipe or device)");
  }
}

TEST_F(StateFile, LenientReaderSkipsWhatItDoesNotUnderstand) {
  ModManifest manifest;
  ASSERT_TRUE(mods_parse_manifest_text(
      mods_test::manifest("pkg", "1.0.0",
                          "[[feature]]\nid = \"second\"\nname = \"S\"\n[[resource]]\nfeature = \"second\"\nid = \"rom\"\n"
                          "label = \"ROM\"\n"),
      manifest));
  // The reader needs the manifest to work out which feature declares the resource "rom".
  Catalog().packages["pkg"]["1.0.0"] = manifest;
  // Keys outside a section are dropped and the unquoted 5 is not kept. An unknown table header
  // does not close [feature.values], so "also" joins main. The resource for an undeclared id goes
  // nowhere, and "enabled = yes" is not a boolean.
  mods_read_state_text(Catalog(),
                       "format_version = 1\n"
                       "id = \"outside any section\"\n"
                       "[[feature]]\npackage_id = \"pkg\"\nid = \"main\"\nenabled = true\n"
                       "[feature.values]\nbare = 5\nquoted = \"5\"\n"
                       "[[unknown]]\n"
                       "also = \"still the values of main\"\n"
                       "[[resource]]\npackage_id = \"pkg\"\nid = \"rom\"\npath = \"/r.sfc\"\n"
                       "[[resource]]\npackage_id = \"pkg\"\nid = \"nobody\"\npath = \"/x\"\n"
                       "[[feature]]\npackage_id = \"pkg\"\nid = \"third\"\nenabled = yes\n");
  ASSERT_EQ(Catalog().selection.size(), 1u);
  const ModSelection& pkg = Catalog().selection.at("pkg");
  // There is no version key, so the version stays empty.
  EXPECT_EQ(pkg.version, "");
  const ModFeatureSelection& main = pkg.features.at("main");
  EXPECT_TRUE(main.enabled);
  EXPECT_TRUE(main.explicitly_set);
  EXPECT_EQ(main.values, (std::map<std::string, std::string>{{"also", "still the values of main"}, {"quoted", "5"}}));
  // A [[resource]] without feature_id joins the first feature that declares its id.
  EXPECT_EQ(pkg.features.at("second").resource_paths, (std::map<std::string, std::string>{{"rom", "/r.sfc"}}));
  EXPECT_FALSE(pkg.features.at("third").explicitly_set);
  // main, second (made by its resource path) and third (made although its enabled value was
  // refused).
  EXPECT_EQ(pkg.features.size(), 3u);
}

// Stands in for rename: it fails every time with EBUSY, whose strerror text ends the expected
// message.
int FailingRename(const char*, const char*) {
  errno = EBUSY;
  return -1;
}

TEST_F(StateFile, FailedPublishKeepsTheOldFile) {
  FillSample(Catalog());
  ASSERT_TRUE(mods_write_state(Catalog()));
  std::string old_text = Written();
  Catalog().selection.clear();
  // Only the second write goes through the failing rename; the first has already published the
  // file this test keeps.
  mods_set_state_rename_for_tests(FailingRename);
  std::string error;
  EXPECT_FALSE(mods_write_state(Catalog(), &error));
  EXPECT_EQ(error, "cannot publish mod state: Device or resource busy");
  EXPECT_EQ(Written(), old_text);
}

TEST_F(StateFile, UnwritableRootGivesTheWriteMessage) {
  ASSERT_TRUE(tw_test::write_text(root_.parent_path().string() + "/file", "x"));
  // The root lies under a regular file, so its folder cannot be made; this message carries no
  // reason.
  Catalog().root = root_.parent_path() / "file" / "below";
  std::string error;
  EXPECT_FALSE(mods_write_state(Catalog(), &error));
  EXPECT_EQ(error, "cannot write mod state");
}

}  // namespace
