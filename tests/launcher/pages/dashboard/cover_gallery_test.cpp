// The artwork folder scan and the cover gallery's texture cache, with a counting texture loader.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/pages/dashboard/game_card.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder removed again by the test.
class ScratchTree {
 public:
  ScratchTree() : root_(tw_test::make_temp_dir("cover_gallery")) {}
  // Removes the whole tree with the error_code overload, so a removal that fails is ignored rather
  // than thrown from a destructor.
  ~ScratchTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Creates any missing parent folders, writes the content (one byte by default), records a
  // non-fatal failure if the write fails, and returns the full path so a test can resize or link
  // the file afterwards.
  std::string File(const std::string& relative, const std::string& content = "x") {
    fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(tw_test::write_text(path.string(), content));
    return path.string();
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// Reduces absolute paths to bare file names, so expectations do not depend on where the temporary
// root was made.
std::vector<std::string> names(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) out.push_back(fs::path(p).filename().string());
  return out;
}

// notes.txt is not an image, sub/ is not entered, folder.png is a directory, big.png is over the
// size limit and link_front.png is a symlink; none of these may appear in the result.
TEST(CoverScan, FrontBackDiscThenTheRestAndOnlyPlainImages) {
  ScratchTree tree;
  const std::string key = "SLUS-01234";
  for (const char* name : {"zz.tga", "disc.jpg", "front.png", "back.png", "notes.txt", "Cover.JPEG"})
    tree.File(key + "/" + name);
  tree.File(key + "/sub/front2.png");           // not recursive
  tree.File(key + "/folder.png/inner.txt");     // a folder named like an image
  std::string big = tree.File(key + "/big.png");
  fs::resize_file(big, 40u * 1024u * 1024u);    // 40 MB: over the file-size limit
  std::string at_limit = tree.File(key + "/limit.png");
  // A file of exactly kQelCoverMaxFileBytes is still listed, so the size limit is inclusive.
  fs::resize_file(at_limit, kQelCoverMaxFileBytes);
  // The link points at front.png, which is listed itself, so the link is left out for being a
  // symlink and not for its target.
  fs::create_symlink(fs::path(tree.root()) / key / "front.png", fs::path(tree.root()) / key / "link_front.png");

  std::vector<std::string> found = qel_cover_scan(tree.root(), key);
  // front, back and disc come first by kind; the remaining three follow in byte order, where
  // "Cover.JPEG" leads because uppercase 'C' (0x43) sorts below lowercase 'l' and 'z'.
  EXPECT_EQ(names(found), (std::vector<std::string>{"front.png", "back.png", "disc.jpg", "Cover.JPEG", "limit.png",
                                                    "zz.tga"}));
  for (const std::string& path : found) EXPECT_TRUE(fs::path(path).is_absolute()) << path;

  // The base is made absolute and normalised: a relative base with ".." finds the same files.
  std::string cwd = fs::current_path().string();
  // "x" does not exist under the root, so the scan must reduce "./x/.." to the base without the
  // middle folder existing.
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  std::vector<std::string> relative = qel_cover_scan("./x/..", key);
  // The working directory is restored before the comparison, so a failed expectation cannot leave
  // later tests inside a folder that the destructor removes.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(relative, found);
}

// Every key names a folder that really holds a front.png, so an empty result comes from rejecting
// the key and not from a missing folder. The front.png at the root catches keys such as "" or
// "x/.." that would otherwise scan the base itself.
TEST(CoverScan, KeysThatAreNotPlainNamesAndMissingFoldersGiveNothing) {
  ScratchTree tree;
  tree.File("a b/front.png");
  tree.File("x/front.png");
  tree.File(".hidden/front.png");
  tree.File("front.png");
  for (const char* key : {"a b", "x/..", "../x", "x/", "", ".hidden", "nothing_here"})
    EXPECT_TRUE(qel_cover_scan(tree.root(), key).empty()) << "'" << key << "'";
  // The control case: the plain key "x" finds its one file.
  EXPECT_EQ(qel_cover_scan(tree.root(), "x").size(), 1u);
}

TEST(CoverScan, PlainNamesAndKindRanks) {
  struct Case {
    std::string text;
    bool plain;
  };
  // The cases show the rule: at most 64 characters, ASCII letters, digits, '.', '_' and '-', no
  // leading dot, and no slash, space or non-ASCII byte.
  const Case cases[] = {{"SLUS-00001", true},        {"a.b_c-d", true}, {std::string(64, 'a'), true},
                        {std::string(65, 'a'), false}, {"", false},      {".a", false},
                        {"a/b", false},                {"a b", false},   {"caf\xc3\xa9", false}};
  for (const Case& c : cases) EXPECT_EQ(qel_is_plain_name(c.text), c.plain) << c.text;

  // The kind is found case-insensitively anywhere in the file name. "BackDisc" holds both "back"
  // and "disc" and gets 1, so the lower rank wins.
  EXPECT_EQ(qel_cover_kind_rank("/x/My_FRONT_cover.png"), 0);
  EXPECT_EQ(qel_cover_kind_rank("/front/back.png"), 1);  // the file name counts, not the folder
  EXPECT_EQ(qel_cover_kind_rank("/x/BackDisc.png"), 1);
  EXPECT_EQ(qel_cover_kind_rank("/x/disc2.jpg"), 2);
  EXPECT_EQ(qel_cover_kind_rank("/x/spine.jpg"), 3);
  // The rank is compared before the bytes, so z_front sorts before a_back. Equal paths are not
  // less, which keeps the ordering strict for sorting.
  EXPECT_TRUE(qel_cover_path_less("/x/z_front.png", "/x/a_back.png"));
  EXPECT_TRUE(qel_cover_path_less("/x/A.png", "/x/a.png"));  // byte order within a kind
  EXPECT_FALSE(qel_cover_path_less("/x/a.png", "/x/a.png"));
}

// ---- The gallery ----

struct FakeTextures {
  // The hooks are plain function pointers with no context argument, so the fake keeps its counters
  // in statics that SetUp resets.
  static inline int loads = 0;
  static inline std::vector<uint32_t> released;
  static inline uint32_t next_name = 1;
  static inline int32_t size = 64;
  static inline std::string unloadable;  // a file name that fails to load

  // Every call counts as a load, even one that fails. A failure returns name 0; otherwise names
  // run 1, 2, 3 and so on, in load order, and each texture is square.
  static QelTexture Load(const char* path) {
    ++loads;
    if (!unloadable.empty() && fs::path(path).filename() == unloadable) return QelTexture{0, 0, 0};
    return QelTexture{next_name++, size, size};
  }
  // Only non-zero names are recorded, so a failed load never shows up as released.
  static void Release(QelTexture* texture) {
    if (texture->name) released.push_back(texture->name);
    texture->name = 0;
  }
};

class CoverGallery : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    FakeTextures::loads = 0;
    FakeTextures::released.clear();
    FakeTextures::next_name = 1;
    FakeTextures::size = 64;
    FakeTextures::unloadable.clear();
    // The fakes go in before the gallery is cleared, so any textures left over from an earlier
    // test are released through them. The released list is emptied again afterwards, so it starts
    // empty for this test.
    saved_load_ = g_qel_cover_texture_load;
    saved_release_ = g_qel_cover_texture_release;
    g_qel_cover_texture_load = FakeTextures::Load;
    g_qel_cover_texture_release = FakeTextures::Release;
    qel_clear_cover_gallery();
    FakeTextures::released.clear();
    model_.artwork_folder = nullptr;
    path_ = tree_.root();
    // The model keeps only a pointer, so it points at the member path_, which lives as long as the
    // fixture.
    model_.artwork_folder = path_.c_str();
  }
  void TearDown() override {
    // The gallery is cleared while the fakes are still installed, so its textures are released
    // through them before the real hooks return.
    qel_clear_cover_gallery();
    g_qel_cover_texture_load = saved_load_;
    g_qel_cover_texture_release = saved_release_;
    HeadlessImGui::TearDown();
  }
  void Serial(const char* serial) { std::snprintf(model_.disc_serial, sizeof model_.disc_serial, "%s", serial); }
  void Draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 500));
    ImGui::Begin("dash");
    qel_artwork_gallery(&model_, 300.0f, 380.0f);
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { Draw(); };
  }

  ScratchTree tree_;
  std::string path_;
  LauncherModel model_{};
  QelTexture (*saved_load_)(const char*) = nullptr;
  void (*saved_release_)(QelTexture*) = nullptr;
};

// Three frames under one serial load the four images only once. Switching serials releases all
// four names 1 to 4 and loads the single SLUS-2 image. Returning to SLUS-1 loads its four again (5
// + 4 = 9), so only the current serial is kept.
TEST_F(CoverGallery, LoadsOncePerSerialAndRebuildsForAnother) {
  for (const char* name : {"back.png", "disc.jpg", "front.png", "zz.tga"}) tree_.File(std::string("SLUS-1/") + name);
  tree_.File("SLUS-2/front.png");
  Serial("SLUS-1");
  for (int i = 0; i < 3; ++i) Frame(drawer());
  EXPECT_EQ(FakeTextures::loads, 4);
  EXPECT_EQ(names(qel_cover_gallery_state().paths),
            (std::vector<std::string>{"front.png", "back.png", "disc.jpg", "zz.tga"}));
  EXPECT_TRUE(Drawn("##cover_previous"));
  EXPECT_TRUE(Drawn("##cover_next"));

  Serial("SLUS-2");
  Frame(drawer());
  EXPECT_EQ(FakeTextures::loads, 5);
  EXPECT_EQ(FakeTextures::released, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_FALSE(Drawn("##cover_next"));  // a single image: no arrows
  EXPECT_TRUE(Drawn("##enlarge_cover"));

  Serial("SLUS-1");
  Frame(drawer());
  EXPECT_EQ(FakeTextures::loads, 9);

  g_qel_page_ops.clear_cover_gallery();  // the frame loop's end
  EXPECT_TRUE(qel_cover_gallery_state().textures.empty());
  EXPECT_TRUE(qel_cover_gallery_state().key.empty());
  // 4 + 1 + 4 = 9 textures loaded, and every one has been released by the end.
  EXPECT_EQ(FakeTextures::released.size(), 9u);
}

TEST_F(CoverGallery, ArrowsStepRoundTheImages) {
  for (const char* name : {"a.png", "b.png", "c.png"}) tree_.File(std::string("K/") + name);
  Serial("K");
  Frame(drawer());
  // The second frame gives the arrow buttons known rectangles to click.
  Frame(drawer());
  Click("##cover_next", drawer());
  EXPECT_EQ(qel_cover_gallery_state().index, 1u);
  Click("##cover_previous", drawer());
  Click("##cover_previous", drawer());
  // Index 0 goes to 1, back to 0, then back once more to the last of the three images, index 2.
  EXPECT_EQ(qel_cover_gallery_state().index, 2u);  // wraps round from the first

  Click("##enlarge_cover", drawer());
  Frame(drawer());
  EXPECT_TRUE(qel_cover_gallery_state().popup_open);
  EXPECT_TRUE(Drawn("##large_cover"));
  Click("Close##cover_gallery", drawer());
  EXPECT_FALSE(qel_cover_gallery_state().popup_open);
}

TEST_F(CoverGallery, PixelBudgetAndUnloadableImagesLeaveImagesOut) {
  for (const char* name : {"a_front.png", "b.png", "c.png", "d.png"}) tree_.File(std::string("K/") + name);
  // Each image is 4096 × 4096 pixels, so a_front.png and c.png use the whole budget. b.png fails
  // to load, with name 0 and nothing to release. d.png gets name 3, goes over the budget and is
  // released, yet all four count as loads.
  FakeTextures::size = 4096;  // two of these fill the budget exactly
  FakeTextures::unloadable = "b.png";
  Serial("K");
  Frame(drawer());
  EXPECT_EQ(FakeTextures::loads, 4);
  EXPECT_EQ(names(qel_cover_gallery_state().paths), (std::vector<std::string>{"a_front.png", "c.png"}));
  EXPECT_EQ(FakeTextures::released, (std::vector<uint32_t>{3}));  // d.png went over and was released
}

TEST_F(CoverGallery, SerialsThatAreNotNamesShowTheBoxArtOrThePlaceholder) {
  tree_.File("a b/front.png");
  tree_.File("x/front.png");
  // The loop leaves the serial at "", so the box-art frame below also runs with no usable serial.
  for (const char* serial : {"a b", "x/..", ""}) {
    Serial(serial);
    Frame(drawer());
    EXPECT_EQ(FakeTextures::loads, 0) << serial;
    EXPECT_FALSE(Drawn("##enlarge_cover")) << serial;  // the placeholder, no image button
  }
  QelTexture saved = g_qel_cover_texture;
  // With a 100 × 140 box art, the button is 300 high (the first size passed to the gallery) and
  // 300 × 100 / 140 ≈ 214.3 wide.
  g_qel_cover_texture = QelTexture{77, 100, 140};
  Frame(drawer());
  EXPECT_TRUE(Drawn("##enlarge_cover"));  // the game's box art stands in
  const ObservedItem& button = Item("##enlarge_cover");
  EXPECT_NEAR(button.max.y - button.min.y, 300.0f, 0.5f);
  EXPECT_NEAR(button.max.x - button.min.x, 300.0f * 100.0f / 140.0f, 0.5f);
  g_qel_cover_texture = saved;
}

}  // namespace
