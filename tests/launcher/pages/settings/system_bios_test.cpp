// The system page, the BIOS row, the wizard's BIOS step, the disc verdict panel and the disc list
// in a headless ImGui context, with PlayStation and Game Boy Advance profiles (the SNES build shows
// none of them). Texts are read back through ImGui's text log; controls by their item rectangles.
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/pages/setup/wizard.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/support/test_support.h"

namespace {

// Records the last call made to either stub picker. calls counts both kinds. index and
// pattern_count are written only by PickDisc, so the defaults of -1 and 0 show that the disc
// picker was not reached.
struct PickerCall {
  int calls = 0;
  std::string title;
  bool embedded = false;
  int32_t index = -1;
  int32_t pattern_count = 0;
};
// The picker hooks are plain function pointers with no user data, so the stubs can report only
// through this global. It is reset in SetUp and between wizard cases.
PickerCall g_picker;

// Installed as g_qel_pick_bios_file. It opens no dialog and only keeps the title and the embedded
// flag, so a test can check what the page would ask the picker for.
void PickBios(LauncherModel*, const char* title, bool embedded) {
  ++g_picker.calls;
  g_picker.title = title;
  g_picker.embedded = embedded;
}

// Installed as g_qel_pick_disc_file. It keeps the row index, the title and the pattern count, and
// ignores the pattern array and the trailing string.
void PickDisc(LauncherModel*, int32_t index, const char* title, const char* const*, int32_t count, const char*) {
  ++g_picker.calls;
  g_picker.title = title;
  g_picker.index = index;
  g_picker.pattern_count = count;
}

class SystemPageTest : public HeadlessImGui {
 protected:
  // A PlayStation model that needs a BIOS is the starting point. Only psx_ is marked as a disc
  // console; gba_ carries nothing but its id. selected_disc starts at -1 and size_text starts at
  // "--".
  void SetUp() override {
    HeadlessImGui::SetUp();
    model_ = new LauncherModel{};
    psx_.console_id = "psx";
    psx_.disc_console = 1;
    gba_.console_id = "gba";
    m().profile = &psx_;
    m().needs_bios = 1;
    m().title = "Thornwake";
    m().platform_name = "PLAYSTATION";
    m().media_noun = "Disc";
    m().selected_disc = -1;
    launcher_copy_text(m().size_text, sizeof m().size_text, "--");
    // Clearing the record before the hooks are installed keeps calls from an earlier test out of
    // this test's expectations.
    g_picker = PickerCall{};
    g_qel_pick_bios_file = PickBios;
    g_qel_pick_disc_file = PickDisc;
  }
  // The hooks are cleared so that no later test reaches stubs tied to this fixture. The scratch
  // folder is removed only when a test created one.
  void TearDown() override {
    g_qel_pick_bios_file = nullptr;
    g_qel_pick_disc_file = nullptr;
    delete model_;
    HeadlessImGui::TearDown();
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
  }
  LauncherModel& m() { return *model_; }

  // One frame of `body` inside a window; the text it showed.
  std::string Draw(const std::function<void()>& body) {
    // The body is kept in draw_ so that ClickItem can replay the same frame. Only text logged
    // between LogToBuffer and LogFinish in this one frame is returned.
    std::string text;
    draw_ = [body] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 800));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoSavedSettings);
      body();
      ImGui::End();
    };
    Frame([&] {
      ImGui::LogToBuffer();
      draw_();
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
    });
    return text;
  }
  // Replays the body from the last Draw. A Draw must come first, because calling an empty
  // std::function throws.
  void ClickItem(const std::string& label) { Click(label, draw_); }

  LauncherModel* model_ = nullptr;
  ConsoleProfile psx_{};
  ConsoleProfile gba_{};
  std::function<void()> draw_;
  std::string scratch_;
};

// A plain substring test. The page texts are checked for fragments, not for exact lines.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// With no BIOS path the switch is drawn but disabled. Browse reaches the picker as a standalone
// dialog, not an embedded one.
TEST_F(SystemPageTest, PlayStationWithoutABiosShowsOpenBiosAndADisabledSwitch) {
  std::string text = Draw([&] { qel_system_page(model_, &theme_); });
  EXPECT_TRUE(Has(text, "BIOS")) << text;
  EXPECT_TRUE(Has(text, "OpenBIOS")) << text;
  ASSERT_TRUE(Drawn("Use OpenBIOS"));
  EXPECT_FALSE(Item("Use OpenBIOS").enabled);
  ASSERT_TRUE(Drawn("Browse"));
  ClickItem("Browse");
  EXPECT_EQ(g_picker.calls, 1);
  EXPECT_EQ(g_picker.title, "Select BIOS file");
  EXPECT_FALSE(g_picker.embedded);
  // With a path the switch is offered and takes the BIOS back to the built-in one.
  launcher_copy_text(m().settings.bios_path, sizeof m().settings.bios_path, "/bios/SCPH1001.BIN");
  text = Draw([&] { qel_system_page(model_, &theme_); });
  EXPECT_TRUE(Has(text, "SCPH1001.BIN")) << text;
  ASSERT_TRUE(Item("Use OpenBIOS").enabled);
  ClickItem("Use OpenBIOS");
  EXPECT_STREQ(m().settings.bios_path, "");
}

// The settings screen's "system" row shows this page.
TEST_F(SystemPageTest, TheSystemRowOfThePageTableDrawsThisPage) {
  // Walks the page table up to the null-id sentinel or the "system" row. If it stops on the
  // sentinel, the ASSERT_NE below fails.
  const LauncherPageRow* row = g_qel_page_rows;
  while (row->id && std::string(row->id) != "system") ++row;
  ASSERT_NE(row->id, nullptr);
  ASSERT_NE(row->draw, nullptr);
  std::string text = Draw([&] { row->draw(model_, &theme_); });
  EXPECT_TRUE(Has(text, "OpenBIOS")) << text;
}

// The GBA profile offers no OpenBIOS switch. Clear appears only once a path is stored, and
// clicking it empties bios_path.
TEST_F(SystemPageTest, GameBoyAdvanceAsksForARetailBiosAndCanClearIt) {
  m().profile = &gba_;
  std::string text = Draw([&] { qel_system_page(model_, &theme_); });
  EXPECT_TRUE(Has(text, "Retail GBA BIOS required")) << text;
  EXPECT_FALSE(Drawn("Clear"));
  EXPECT_FALSE(Drawn("Use OpenBIOS"));
  ClickItem("Browse");
  EXPECT_EQ(g_picker.title, "Select Game Boy Advance BIOS (gba_bios.bin)");
  launcher_copy_text(m().settings.bios_path, sizeof m().settings.bios_path, "/bios/gba_bios.bin");
  Draw([&] { qel_system_page(model_, &theme_); });
  ASSERT_TRUE(Drawn("Clear"));
  ClickItem("Clear");
  EXPECT_STREQ(m().settings.bios_path, "");
}

// Once a system file noun is set, "Select BIOS..." replaces Browse and the texts name that file.
// Traced over the cases: an empty path shows "Not selected" with usable 0 and "Found
// automatically" with usable 1. A stored path shows itself as the value and bios_status as the
// line. Clear is drawn exactly when the path is non-empty.
TEST_F(SystemPageTest, NamedSystemFileUsesTheBiosRow) {
  m().profile = &gba_;
  m().system_file_noun = "scph5501.bin";
  struct Case {
    const char* path;
    uint8_t usable;
    const char* status;
    const char* value;
    const char* line;
  } cases[] = {
      {"", 0, "", "Not selected", "scph5501.bin required"},
      {"", 1, "", "Found automatically", "scph5501.bin OK"},
      {"/bios/scph5501.bin", 0, "Wrong BIOS image.", "/bios/scph5501.bin", "Wrong BIOS image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    launcher_copy_text(m().settings.bios_path, sizeof m().settings.bios_path, c.path);
    launcher_copy_text(m().bios_status, sizeof m().bios_status, c.status);
    m().bios_usable = c.usable;
    std::string text = Draw([&] { qel_system_page(model_, &theme_); });
    EXPECT_TRUE(Has(text, c.value)) << text;
    EXPECT_TRUE(Has(text, c.line)) << text;
    EXPECT_FALSE(Drawn("Browse"));
    ASSERT_TRUE(Drawn("Select BIOS..."));
    EXPECT_EQ(Drawn("Clear"), c.path[0] != '\0');
  }
  ClickItem("Select BIOS...");
  EXPECT_EQ(g_picker.title, "Select scph5501.bin");
  EXPECT_FALSE(g_picker.embedded);
  // Without a picker in the program the button says so instead of doing nothing.
  g_qel_pick_bios_file = nullptr;
  Draw([&] { qel_system_page(model_, &theme_); });
  EXPECT_FALSE(Item("Select BIOS...").enabled);
}

// The cases give the titles: verdict 1 is verified, 2 has warnings and 3 failed. Both 0 and the
// unlisted 9 fall to "not recognized". rom_selected 0 gives "No disc selected" whatever the
// verdict is.
TEST_F(SystemPageTest, VerdictPanelTitlesAndChecklist) {
  struct Case {
    uint8_t selected;
    int32_t verdict;
    const char* title;
  } cases[] = {{0, 1, "No disc selected"},        {1, 1, "Disc verified"},
               {1, 2, "Disc verified (warnings)"}, {1, 3, "Disc verification failed"},
               {1, 0, "Disc not recognized"},      {1, 9, "Disc not recognized"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    m().rom_selected = c.selected;
    m().disc_verdict = c.verdict;
    std::string text = Draw([&] { qel_verdict_panel(model_, &theme_, 400.0f); });
    EXPECT_TRUE(Has(text, c.title)) << text;
    EXPECT_TRUE(Has(text, "Serial")) << text;
    EXPECT_TRUE(Has(text, "SBI File")) << text;
    EXPECT_FALSE(Has(text, "Tracks")) << text;  // netplay is not offered
  }
  // A rejected track layout under netplay: the Tracks row and the message below the table.
  m().rom_selected = 1;
  m().netplay_available = 1;
  m().disc_verdict2 = 3;
  // While the digest is not valid, disc_message is printed under the table.
  m().disc_digest_valid = 0;
  launcher_copy_text(m().disc_serial, sizeof m().disc_serial, "SLUS-01234");
  m().disc_identified = 1;
  m().disc_further = 1;
  launcher_copy_text(m().disc_message, sizeof m().disc_message, "Track 2 is missing.");
  std::string text = Draw([&] { qel_verdict_panel(model_, &theme_, 400.0f); });
  EXPECT_TRUE(Has(text, "SLUS-01234")) << text;
  EXPECT_TRUE(Has(text, "Missing")) << text;
  EXPECT_TRUE(Has(text, "Tracks")) << text;
  EXPECT_TRUE(Has(text, "Track 2 is missing.")) << text;
  // Once the digest is valid the message is gone, but the Tracks row stays.
  m().disc_digest_valid = 1;
  text = Draw([&] { qel_verdict_panel(model_, &theme_, 400.0f); });
  EXPECT_TRUE(Has(text, "Tracks")) << text;
  EXPECT_FALSE(Has(text, "Track 2 is missing.")) << text;
}

// The count line tracks how many rows have a path. "Find other discs" is enabled only with some
// but not all discs located.
TEST_F(SystemPageTest, DiscListFindsTheOtherDiscs) {
  scratch_ = tw_test::make_temp_dir("discs");
  std::string one = scratch_ + "/Game (Disc 1).cue";
  std::string two = scratch_ + "/Game (Disc 2).cue";
  // The model keeps only a pointer to these rows, so they need storage that outlives every Draw.
  // Static storage gives that.
  static const LauncherDiscRow rows[] = {{1, nullptr, "Game (Disc 1).cue"}, {2, nullptr, "Game (Disc 2).cue"}};
  m().discs = rows;
  m().disc_count = 2;
  static const char* const kPatterns[] = {"*.cue", "*.bin"};
  auto body = [&] { qel_setup_discs(model_, &theme_, kPatterns, 2, "Disc image", "Dump note"); };
  std::string text = Draw(body);
  EXPECT_TRUE(Has(text, "0 of 2 located")) << text;
  EXPECT_TRUE(Has(text, "Game (Disc 2).cue")) << text;  // the expected name
  ASSERT_TRUE(Drawn("Find other discs"));
  // With 0 of 2 located the search button is disabled.
  EXPECT_FALSE(Item("Find other discs").enabled);
  // The ##disc1 suffix marks row index 1, so the title names Disc 2 and the picker gets both
  // patterns.
  ClickItem("Browse##disc1");
  EXPECT_EQ(g_picker.index, 1);
  EXPECT_EQ(g_picker.title, "Select Disc 2 (.cue/.bin/.car/.chd)");
  EXPECT_EQ(g_picker.pattern_count, 2);
  // One of two located: the search runs and reports what it found.
  ASSERT_TRUE(tw_test::write_text(one, "FILE"));
  ASSERT_TRUE(tw_test::write_text(two, "FILE"));
  launcher_copy_text(m().disc_paths[0], sizeof m().disc_paths[0], one.c_str());
  text = Draw(body);
  EXPECT_TRUE(Has(text, "1 of 2 located")) << text;
  ASSERT_TRUE(Item("Find other discs").enabled);
  ClickItem("Find other discs");
  EXPECT_STREQ(m().disc_paths[1], two.c_str());
  EXPECT_STREQ(m().status, "Located 1 more disc image(s).");
  text = Draw(body);
  EXPECT_TRUE(Has(text, "2 of 2 located")) << text;
  EXPECT_FALSE(Item("Find other discs").enabled);
}

// jobs_offered and setup_wizard_open are set so that the wizard draws its steps.
class WizardBiosStepTest : public SystemPageTest {
 protected:
  void SetUp() override {
    SystemPageTest::SetUp();
    m().jobs_offered = 1;
    m().setup_wizard_open = 1;
  }
  // The wizard is drawn once without logging. Only the text of the second frame is returned.
  std::string Wizard() {
    Frame([&] { qel_setup_wizard(model_, &theme_); });
    std::string text;
    Frame([&] {
      ImGui::LogToBuffer();
      qel_setup_wizard(model_, &theme_);
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
    });
    return text;
  }
};

// The BIOS step is always number 1 and the disc step number 2. The heading and the picker title
// follow platform_name: NINTENDO DS with the GBA profile gets the generic wording. Only the
// PlayStation case offers the OpenBIOS switch. In the wizard the picker is always embedded, unlike
// on the system page.
TEST_F(WizardBiosStepTest, StepsAreNumberedAfterTheBios) {
  struct Case {
    const char* platform;
    ConsoleProfile* profile;
    const char* heading;
    const char* empty;
    const char* title;
    bool open_bios;
  } cases[] = {
      {"PLAYSTATION", &psx_, "1. PlayStation BIOS (optional)", "OpenBIOS", "Select PlayStation BIOS (SCPH1001.BIN)", true},
      {"GAME BOY ADVANCE", &gba_, "1. GBA BIOS (required)", "(none selected)", "Select GBA BIOS (gba_bios.bin)", false},
      {"NINTENDO DS", &gba_, "1. BIOS", "(none selected)", "Select BIOS file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform);
    m().platform_name = c.platform;
    m().profile = c.profile;
    std::string text = Wizard();
    EXPECT_TRUE(Has(text, c.heading)) << text;
    EXPECT_TRUE(Has(text, c.empty)) << text;
    EXPECT_TRUE(Has(text, "2. Disc image")) << text;
    EXPECT_EQ(Drawn("Use OpenBIOS##setup"), c.open_bios);
    // Reset per case so that the title check reads this case's click alone.
    g_picker = PickerCall{};
    Click("Browse BIOS##setup", [&] { qel_setup_wizard(model_, &theme_); });
    EXPECT_EQ(g_picker.title, c.title);
    EXPECT_TRUE(g_picker.embedded);
  }
}

// A selected ROM path not ending in a cue file shows the track warning. Every case shows the disc
// console's verdict panel.
TEST_F(WizardBiosStepTest, TrackImagesGetAWarning) {
  m().rom_selected = 1;
  for (const char* path : {"/discs/Game (Track 1).BIN", "/discs/Game.img", "/discs/Game.cue"}) {
    SCOPED_TRACE(path);
    launcher_copy_text(m().rom_path, sizeof m().rom_path, path);
    std::string text = Wizard();
    // The expected warning is worked out the same way the cases differ: any path without ".cue" is
    // a track image.
    bool track = std::string(path).find(".cue") == std::string::npos;
    EXPECT_EQ(Has(text, "You picked a track image"), track) << text;
    EXPECT_TRUE(Has(text, "Disc not recognized")) << text;  // the verdict panel of a disc console
  }
  // The path left from the loop is the .cue one, so no warning appears.
  std::string text = Wizard();
  EXPECT_FALSE(Has(text, "You picked a track image (.cue)"));
  // The warning quotes the extension as written: ".BIN" stays upper case.
  launcher_copy_text(m().rom_path, sizeof m().rom_path, "/discs/Game (Track 1).BIN");
  EXPECT_TRUE(Has(Wizard(), "You picked a track image (.BIN)."));
}

}  // namespace
