// The dashboard's game card in a headless ImGui context: verdict and "Copy details", the browse
// buttons and their pickers, the cover's room, the MSU-1 offer and the save section's seam.
#include "launcher/pages/dashboard/game_card.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/settings/settings_screen.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/support/test_support.h"

namespace {

struct PickCall {
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
};
std::vector<PickCall> g_picks;

// Copies every argument into std::string, so a record stays valid after the frame that made it. A
// null title or description is stored as empty.
void RecordPick(LauncherModel*, const char* title, const char* const* patterns, int32_t count,
                const char* description) {
  PickCall call{title ? title : "", {}, description ? description : ""};
  for (int32_t i = 0; i < count; ++i) call.patterns.push_back(patterns[i]);
  g_picks.push_back(call);
}

int g_save_sections = 0;
// Counts how often the page calls the save-section seam.
void CountSaveSection(LauncherModel*, const QelTheme*) { ++g_save_sections; }

// Looks up the real console profile from a descriptor that holds only the platform name.
const ConsoleProfile* Profile(const char* platform) {
  LauncherDescriptor d{};
  d.platform_name = platform;
  return launcher_find_console_profile(&d);
}

class GamePage : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    // The pick hook and the save-section seam are swapped for recorders, and the dashboard height
    // matches the 880-pixel window drawn below.
    saved_pick_ = g_qel_game_page_pick;
    g_qel_game_page_pick = RecordPick;
    saved_save_ = g_qel_page_ops.save_data_section;
    g_qel_page_ops.save_data_section = CountSaveSection;
    g_picks.clear();
    g_save_sections = 0;
    g_qel_native_picker_failed = 0;
    g_qel_dashboard_avail_height = 880.0f;
    // The desktop has a dialog program (a stub) and no session bus, unless a test takes it away.
    bin_ = tw_test::make_temp_dir("game_page_bin");
    // The stub is made executable and exits with 1. Because PATH below is replaced by this folder
    // alone, zenity is the only dialog program the page can find.
    std::ofstream(bin_ + "/zenity") << "#!/bin/sh\nexit 1\n";
    std::filesystem::permissions(bin_ + "/zenity", std::filesystem::perms::owner_all);
    const char* path = getenv("PATH");
    old_path_ = path ? path : "";
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    had_bus_ = bus != nullptr;
    if (bus) old_bus_ = bus;
    // With no session bus address, the page cannot count on a desktop portal. The old value is
    // kept so TearDown can restore it.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("PATH", bin_.c_str(), 1);
    m_.profile = Profile("SUPER NINTENDO");
    m_.title = "Thornwake Saga";
    m_.selected_disc = -1;
  }
  void TearDown() override {
    g_qel_game_page_pick = saved_pick_;
    g_qel_page_ops.save_data_section = saved_save_;
    g_qel_native_picker_failed = 0;
    // A click in a test may have opened the built-in browser, which is global, so its state is
    // reset to a fresh QelBuiltinBrowser.
    g_qel_builtin_browser = QelBuiltinBrowser();
    setenv("PATH", old_path_.c_str(), 1);
    if (had_bus_) setenv("DBUS_SESSION_BUS_ADDRESS", old_bus_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(bin_, ec);
    HeadlessImGui::TearDown();
  }
  void Draw(bool column_mode = false) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 880));
    ImGui::Begin("dash_l", nullptr, ImGuiWindowFlags_NoTitleBar);
    qel_game_page(&m_, &theme_, column_mode);
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { Draw(); };
  }
  std::string bin_, old_path_, old_bus_;
  bool had_bus_ = false;
  // file_name is taken after the last '/', so the path must contain one; strrchr would return null
  // otherwise.
  void Select(const char* path, int32_t verdict) {
    m_.rom_selected = 1;
    std::snprintf(m_.rom_path, sizeof m_.rom_path, "%s", path);
    std::snprintf(m_.file_name, sizeof m_.file_name, "%s", std::strrchr(path, '/') + 1);
    m_.verdict = verdict;
  }

  LauncherModel m_{};
  void (*saved_pick_)(LauncherModel*, const char*, const char* const*, int32_t, const char*) = nullptr;
  QelPageFn saved_save_ = nullptr;
};

TEST_F(GamePage, TheGameRowDrawsThisPage) {
  // The first row of the real page-row table must be the game row, drawn by this page's function.
  const LauncherPageRow* row = &g_qel_page_rows[0];
  ASSERT_STREQ(row->id, "game");
  EXPECT_EQ(row->draw, qel_section_game_draw);
}

TEST_F(GamePage, CopyDetailsPutsTheFilesDetailsOnTheClipboard) {
  Select("/games/thornwake (hack).sfc", kRomVerdictUnknown);
  std::snprintf(m_.sha256, sizeof m_.sha256, "%s", std::string(64, 'a').c_str());
  std::snprintf(m_.sha1, sizeof m_.sha1, "%s", std::string(40, 'b').c_str());
  std::snprintf(m_.crc32, sizeof m_.crc32, "%s", "0BADF00D");
  m_.has_expected_crc32 = 1;
  m_.expected_crc32 = 0x1234ABCD;
  std::snprintf(m_.advice, sizeof m_.advice, "%s", "This file matches no known dump.");
  Frame(drawer());
  // The second frame gives the button a known rectangle. The clipboard is cleared so the check
  // sees only this click's text.
  Frame(drawer());
  ImGui::SetClipboardText("");
  Click("Copy details", drawer());
  // The unknown verdict reads "ROM not recognized". The expected CRC 0x1234ABCD is printed as
  // eight uppercase hex digits, and the advice is the last line.
  EXPECT_STREQ(ImGui::GetClipboardText(),
               "Thornwake Saga: ROM not recognized\n"
               "File: /games/thornwake (hack).sfc\n"
               "SHA-256: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
               "SHA-1: bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
               "CRC32: 0BADF00D\n"
               "Required: the ROM it was built from (CRC32 1234ABCD)\n"
               "This file matches no known dump.\n");
}

TEST_F(GamePage, NoAdviceNoCopyButton) {
  Select("/games/thornwake.sfc", kRomVerdictVerified);
  Frame(drawer());
  EXPECT_FALSE(Drawn("Copy details"));
  EXPECT_TRUE(Drawn("Browse For ROM"));
}

TEST_F(GamePage, BrowseOpensThePickerWithTheProfilesPatterns) {
  Frame(drawer());
  Click("Browse For ROM", drawer());
  ASSERT_EQ(g_picks.size(), 1u);
  EXPECT_EQ(g_picks[0].title, "Select ROM");
  EXPECT_EQ(g_picks[0].patterns, (std::vector<std::string>{"*.sfc", "*.smc", "*.fig", "*.swc"}));
  EXPECT_EQ(g_picks[0].description, "SNES ROM (.sfc .smc .fig .swc)");
  const ObservedItem& browse = Item("Browse For ROM");
  // A height of 34 pixels. The width is the 400-pixel window less the window's and the card's
  // padding on each side, that is four paddings.
  EXPECT_NEAR(browse.max.y - browse.min.y, 34.0f, 0.01f);
  // The card's full width: the window's and the card's padding on either side.
  EXPECT_NEAR(browse.max.x - browse.min.x, 400.0f - 4.0f * ImGui::GetStyle().WindowPadding.x, 1.0f);

  // The descriptor's own list wins over the profile's.
  const char* const own[] = {"*.sfc"};
  // own is a local that outlives every frame of this test; the model keeps only the pointer.
  m_.content_patterns = own;
  m_.content_pattern_count = 1;
  m_.content_description = "Thornwake ROM";
  Click("Browse For ROM", drawer());
  ASSERT_EQ(g_picks.size(), 2u);
  EXPECT_EQ(g_picks[1].patterns, (std::vector<std::string>{"*.sfc"}));
  EXPECT_EQ(g_picks[1].description, "Thornwake ROM");
}

TEST_F(GamePage, DiscNumbersSbiAndLockedContent) {
  static const LauncherDiscRow discs[] = {{1, nullptr, nullptr}, {2, nullptr, nullptr}};
  m_.profile = Profile("PLAYSTATION");
  m_.media_noun = "Disc";
  m_.sbi_offered = 1;
  Frame(drawer());
  // With no disc list, the button and title carry no disc number.
  Click("Browse For Disc / SBI", drawer());
  ASSERT_EQ(g_picks.size(), 1u);
  EXPECT_EQ(g_picks[0].title, "Select Disc / SBI");

  m_.discs = discs;
  m_.disc_count = 2;
  m_.selected_disc = 1;
  Frame(drawer());
  // Selected index 1 is the second disc row, so the label says Disc 2. The picker's title drops
  // the " / SBI".
  Click("Browse For Disc 2 / SBI", drawer());
  ASSERT_EQ(g_picks.size(), 2u);
  EXPECT_EQ(g_picks[1].title, "Select Disc 2");

  m_.rom_locked = 1;
  Frame(drawer());
  // A locked ROM hides the browse button.
  EXPECT_FALSE(Drawn("Browse For Disc 2 / SBI"));
}

TEST_F(GamePage, AFailedDesktopPickerOffersTheBuiltInBrowser) {
  Frame(drawer());
  EXPECT_FALSE(Drawn("Browse For ROM (built-in)"));
  g_qel_native_picker_failed = 1;
  Frame(drawer());
  Click("Browse For ROM (built-in)", drawer());
  EXPECT_TRUE(g_qel_builtin_browser.open);
  EXPECT_STREQ(g_qel_builtin_browser.title, "Select ROM");
  EXPECT_EQ(g_qel_builtin_browser.patterns, (std::vector<std::string>{"*.sfc", "*.smc", "*.fig", "*.swc"}));
  // The built-in browser receives the profile's patterns directly, so the desktop pick hook is
  // never called.
  EXPECT_TRUE(g_picks.empty());
}

TEST_F(GamePage, ADesktopWithoutADialogSaysSoAndOffersTheBuiltInBrowser) {
  const char* kNone = "No desktop file picker (zenity/kdialog) found.";
  Frame(drawer());
  EXPECT_FALSE(Drawn(kNone));
  std::filesystem::remove(bin_ + "/zenity");
  Frame(drawer());
  EXPECT_TRUE(Drawn(kNone));
  Click("Browse For ROM (built-in)", drawer());
  EXPECT_TRUE(g_qel_builtin_browser.open);
  // A dialog that failed to run is said first; a session bus may carry a desktop portal.
  g_qel_native_picker_failed = 1;
  Frame(drawer());
  // A failed run takes precedence over the missing-dialog message.
  EXPECT_TRUE(Drawn("The desktop file picker could not run."));
  EXPECT_FALSE(Drawn(kNone));
  g_qel_native_picker_failed = 0;
  // The address points nowhere, so the page goes only by the variable being set. The
  // missing-dialog message and the built-in browse button then both disappear.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  Frame(drawer());
  EXPECT_FALSE(Drawn(kNone));
  EXPECT_FALSE(Drawn("Browse For ROM (built-in)"));
}

// The cover takes what the dashboard leaves: up to 368 pixels, none below 96.
TEST_F(GamePage, CoverTakesTheRoomTheDashboardLeaves) {
  // Two frames let the layout settle. The browse button sits below the cover, so its top moves
  // with the cover's height.
  auto browse_top = [&](float dashboard) {
    g_qel_dashboard_avail_height = dashboard;
    Frame(drawer());
    Frame(drawer());
    return Item("Browse For ROM").min.y;
  };
  float padding = ImGui::GetStyle().WindowPadding.y;
  // 198 plus both paddings is the card without a cover. Room for 95 more shows no cover, and room
  // for 96 shows the smallest one.
  float none = browse_top(198.0f + 2.0f * padding + 95.0f);
  float smallest = browse_top(198.0f + 2.0f * padding + 96.0f);
  float tallest = browse_top(880.0f);
  // The cover and the 10-pixel spacer after it, each followed by the item spacing.
  float spacing = 2.0f * ImGui::GetStyle().ItemSpacing.y;
  // Each difference is the cover's height, plus the 10-pixel spacer, plus one item spacing after
  // each of the two.
  EXPECT_NEAR(smallest - none, 96.0f + 10.0f + spacing, 0.5f);
  EXPECT_NEAR(tallest - none, 368.0f + 10.0f + spacing, 0.5f);

  // A battery save takes 96 more from the cover (and shows the save section).
  m_.battery_save_path = "saves/save.srm";
  // The same smallest cover now needs 96 more pixels of room.
  EXPECT_NEAR(browse_top(198.0f + 2.0f * padding + 96.0f + 96.0f) - none, 96.0f + 10.0f + spacing, 0.5f);
  EXPECT_GT(g_save_sections, 0);
}

TEST_F(GamePage, SaveSectionOnlyWithASaveOrPassword) {
  Frame(drawer());
  EXPECT_EQ(g_save_sections, 0);
  m_.password_text_path = "saves/password.txt";
  Frame(drawer());
  EXPECT_EQ(g_save_sections, 1);
  // A null seam must be skipped without drawing anything.
  g_qel_page_ops.save_data_section = nullptr;  // not part of the program: nothing drawn, no crash
  Frame(drawer());
}

TEST_F(GamePage, MsuOfferSkips) {
  m_.msu1_offer_pending = 1;
  // The region's height settles only over two frames, so three frames pass before the offer is
  // looked for.
  for (int i = 0; i < 3; ++i) Frame(drawer());  // the offer's region takes its height over two frames
  EXPECT_TRUE(Drawn("Patch ROM"));
  Click("Skip (Play Unpatched)", drawer());
  EXPECT_EQ(m_.msu1_offer_pending, 0);
  Frame(drawer());
  EXPECT_FALSE(Drawn("Patch ROM"));
}

TEST_F(GamePage, ColumnModeFillsTheDashboardHeight) {
  g_qel_dashboard_avail_height = 700.0f;
  Frame([this] { Draw(true); });
  Frame([this] { Draw(true); });
  ImGuiWindow* game = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::strstr(w->Name, "/game_")) game = w;
  ASSERT_NE(game, nullptr);
  EXPECT_NEAR(game->Size.y, 700.0f, 0.5f);
}

}  // namespace
