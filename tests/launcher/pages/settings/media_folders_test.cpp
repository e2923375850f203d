// The audio page's MSU-1 folder row: "Browse" at the row's right edge opens the folder picker, and
// the chosen folder (or a cancel) reaches the settings.
#include <string>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/settings/settings_screen.h"
#include "tests/launcher/support/headless_imgui.h"

namespace {

// Fixture that draws the audio page alone and stands in for the folder picker, so a test can
// answer it later with a folder or with a cancel.
class MediaFolders : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    saved_ = g_qel_pick_folder;
    // A lambda without captures converts to the picker's function-pointer type, so what it records
    // goes into static members; the kept callback is how the test answers.
    g_qel_pick_folder = [](const char* title, std::function<void(const char*)> done) {
      titles_.push_back(title);
      done_ = std::move(done);
    };
    titles_.clear();
    done_ = nullptr;
    // The MSU-1 row is drawn only while this is set; the second test clears it to hide Browse.
    m_.msu1_capable = 1;
  }
  void TearDown() override {
    g_qel_pick_folder = saved_;
    done_ = nullptr;
    HeadlessImGui::TearDown();
  }
  void Draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // A 520-wide window at the origin puts the row's right edge at 520 minus the style's window
    // padding.
    ImGui::SetNextWindowSize(ImVec2(520, 400));
    ImGui::Begin("audio", nullptr, ImGuiWindowFlags_NoTitleBar);
    qel_audio_page(&m_, &theme_);
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { Draw(); };
  }

  LauncherModel m_{};
  // Holds the picker that SetUp replaced, so TearDown can put it back.
  void (*saved_)(const char*, std::function<void(const char*)>) = nullptr;
  static inline std::vector<std::string> titles_;
  static inline std::function<void(const char*)> done_;
};

TEST_F(MediaFolders, Msu1BrowsePicksTheMusicFolder) {
  Frame(drawer());
  ASSERT_TRUE(Drawn("Browse##msu1"));
  const ObservedItem& browse = Item("Browse##msu1");
  EXPECT_TRUE(browse.enabled);
  EXPECT_NEAR(browse.max.x - browse.min.x, 78.0f, 0.01f);
  EXPECT_NEAR(browse.max.x, 520.0f - ImGui::GetStyle().WindowPadding.x, 0.5f);  // at the right edge
  EXPECT_NEAR(browse.min.y, Item("Enable MSU-1 music").min.y, 0.5f);           // on the check box's line

  Click("Browse##msu1", drawer());
  ASSERT_EQ(titles_, (std::vector<std::string>{"Select MSU-1 music folder"}));
  // A null path is a cancel, so msu1_folder stays "".
  done_(nullptr);  // cancelled: nothing changes
  EXPECT_STREQ(m_.settings.msu1_folder, "");
  done_("/music/thornwake");
  EXPECT_STREQ(m_.settings.msu1_folder, "/music/thornwake");

  // The HD texture pack's callback is called directly and follows the same null-as-cancel rule.
  qel_hd_pack_folder_chosen(&m_, nullptr);
  EXPECT_STREQ(m_.settings.hd_texture_pack, "");
  qel_hd_pack_folder_chosen(&m_, "/packs/hd");
  EXPECT_STREQ(m_.settings.hd_texture_pack, "/packs/hd");
}

TEST_F(MediaFolders, BrowseIsDisabledWithoutAFolderPicker) {
  // With no picker installed, Browse is still drawn but disabled.
  g_qel_pick_folder = nullptr;
  Frame(drawer());
  ASSERT_TRUE(Drawn("Browse##msu1"));
  EXPECT_FALSE(Item("Browse##msu1").enabled);
  m_.msu1_capable = 0;
  Frame(drawer());
  EXPECT_FALSE(Drawn("Browse##msu1"));
}

}  // namespace
