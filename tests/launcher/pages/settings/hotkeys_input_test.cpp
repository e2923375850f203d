// The hotkeys page with this build's thirteen SNES hotkeys, its columns and its captures through
// the binding ops; the input page; the assist tools screen and the fast-forward controls.
#include "launcher/pages/settings/hotkeys_input.h"

#include <SDL3/SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/pages/settings/controller.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/widgets/widgets.h"
#include "tests/launcher/pages/settings/page_body_fixture.h"
#include "tests/launcher/support/key_events.h"
#include "tests/support/test_support.h"

namespace {

class HotkeyPages : public PageBody {
 protected:
  void SetUp() override {
    PageBody::SetUp();
    ASSERT_TRUE(scratch_.enter("hotkey_pages"));
    dir_ = scratch_.path();
  }
  void TearDown() override {
    ASSERT_TRUE(scratch_.leave());
    PageBody::TearDown();
  }
  static std::string Button(int32_t i) { return std::string("Hotkey: ") + launcher_hotkey_display_name(i); }
  // The hotkey rows drawn in the last frame, by display name, in index order.
  std::vector<int32_t> ShownHotkeys() const {
    std::vector<int32_t> shown;
    for (int32_t i = 0; i < kLauncherHotkeys; ++i)
      if (Drawn(Button(i))) shown.push_back(i);
    return shown;
  }

  tw_test::ScratchWorkingDir scratch_;
  std::string dir_;
};

TEST_F(HotkeyPages, SnesListsItsThirteenHotkeysInOneTwoTwoThreeColumns) {
  LauncherModel& m = Use("SUPER NINTENDO");
  ASSERT_STREQ(m.profile->console_id, "snes");
  body_ = [&] { qel_hotkeys_page(&m, &theme_); };
  const struct {
    float width;
    size_t columns;
  } cases[] = {{559.0f, 1}, {560.0f, 2}, {839.0f, 2}, {840.0f, 3}};
  for (const auto& c : cases) {
    width_ = c.width;
    Frames(2);
    EXPECT_EQ(ShownHotkeys(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15})) << c.width;
    std::set<float> columns;
    for (int32_t i : ShownHotkeys()) columns.insert(Item(Button(i)).min.x);
    EXPECT_EQ(columns.size(), c.columns) << c.width;
    for (int32_t i : ShownHotkeys()) EXPECT_LE(Item(Button(i)).max.x, c.width + 0.5f);
  }
}

// A hotkey the profile does not list stays hidden even with a binding; the solar sensor and the
// in-game launcher add their own.
TEST_F(HotkeyPages, TheMaskDecidesWhichHotkeysShow) {
  LauncherModel& m = Use("SUPER NINTENDO");
  std::snprintf(m.labels.hotkey[11], kLauncherLabelSize, "F5");
  std::snprintf(m.labels.hotkey[17], kLauncherLabelSize, "F9");
  EXPECT_EQ(qel_hotkey_mask(&m), 0xC7FFu);
  m.solar_offered = 1;
  m.ingame_launcher = 1;
  EXPECT_EQ(qel_hotkey_mask(&m), 0xC7FFu | 0x3800u | 0x10000u);
  m.solar_offered = 0;
  m.ingame_launcher = 0;
  body_ = [&] { qel_hotkeys_page(&m, &theme_); };
  Frames(1);
  EXPECT_FALSE(Drawn("Hotkey: Solar level up"));
  EXPECT_FALSE(Drawn("Hotkey: Fast-forward toggle"));
  LauncherModel bare{};
  EXPECT_EQ(qel_hotkey_mask(&bare), 0x7FFu);
}

// A click arms the capture; the key goes through the binding ops' event filter into [KeyMap] and
// the button shows it.
TEST_F(HotkeyPages, ACapturedKeyIsWrittenAndShown) {
  LauncherModel& m = Use("SUPER NINTENDO");
  ASSERT_TRUE(tw_test::write_text("config.ini", "[KeyMap]\nReset = Ctrl+R\n"));
  ASSERT_NE(g_qel_binding_ops.load, nullptr);
  g_qel_binding_ops.load(&m, "config.ini", nullptr);
  body_ = [&] { qel_hotkeys_page(&m, &theme_); };
  Frames(1);
  EXPECT_TRUE(Shows("Alt+Return"));
  Click("Hotkey: Fullscreen");
  EXPECT_TRUE(m.capture.hotkey_active);
  EXPECT_EQ(m.capture.hotkey_index, 0);
  Frames(1);
  EXPECT_TRUE(Shows("[ press... ]"));

  SDL_Event e = KeyPress(SDL_SCANCODE_F2, SDL_KMOD_LCTRL);
  ASSERT_NE(g_qel_binding_ops.event_filter, nullptr);
  EXPECT_TRUE(g_qel_binding_ops.event_filter(&m, &e));
  EXPECT_FALSE(m.capture.hotkey_active);
  EXPECT_NE(tw_test::read_text("config.ini").find("Fullscreen = Ctrl+F2\n"), std::string::npos);
  Frames(1);
  EXPECT_TRUE(Shows("Ctrl+F2"));
  EXPECT_FALSE(Shows("[ press... ]"));
  EXPECT_FALSE(Shows("Alt+Return"));
}

// A key another command holds is refused: the capture stays armed and the page names the holder
// in the warning colour; the next free key is taken.
TEST_F(HotkeyPages, AKeyAnotherCommandHoldsIsRefusedAndTheCaptureWaits) {
  LauncherModel& m = Use("SUPER NINTENDO");
  ASSERT_TRUE(tw_test::write_text("config.ini", "[KeyMap]\nReset = Ctrl+R\n"));
  g_qel_binding_ops.load(&m, "config.ini", nullptr);
  body_ = [&] { qel_hotkeys_page(&m, &theme_); };
  Frames(1);
  Click("Hotkey: Reset");
  SDL_Event e = KeyPress(SDL_SCANCODE_RETURN, SDL_KMOD_LALT);
  EXPECT_TRUE(g_qel_binding_ops.event_filter(&m, &e));
  EXPECT_TRUE(m.capture.hotkey_active);
  EXPECT_EQ(tw_test::read_text("config.ini"), "[KeyMap]\nReset = Ctrl+R\n");
  Frames(2);
  EXPECT_TRUE(Shows("[ press... ]"));
  EXPECT_TRUE(Shows("Alt+Return is taken by Fullscreen"));
  // Drawn in the Reset cell right under its button, where the player looks, not below the table.
  ASSERT_TRUE(Drawn("Alt+Return is taken by Fullscreen"));
  const ObservedItem& text = Item("Alt+Return is taken by Fullscreen");
  const ObservedItem& button = Item(Button(1));
  ExpectRightUnder(text, button);
  EXPECT_LT(text.max.y, Item(Button(15)).min.y) << "above the table's last row";

  e.key.key = SDLK_F2;
  e.key.scancode = SDL_SCANCODE_F2;
  e.key.mod = SDL_KMOD_LCTRL;
  EXPECT_TRUE(g_qel_binding_ops.event_filter(&m, &e));
  EXPECT_FALSE(m.capture.hotkey_active);
  EXPECT_NE(tw_test::read_text("config.ini").find("Reset = Ctrl+F2\n"), std::string::npos);
  Frames(1);
  EXPECT_FALSE(Shows("is taken by"));
}

// Reset took X while player 2 played on nothing; player 2 moved to the keyboard (on another page)
// still has X as A. The Reset row tells it under its button, inside the hotkeys card, until Reset
// moves; a combination on X is no clash (the game presses A with it, as Ctrl+Up presses Up).
TEST_F(HotkeyPages, AKeyAPlayerMovedToTheKeyboardAlsoHoldsIsToldUnderTheHotkey) {
  LauncherModel& m = Use("SUPER NINTENDO");
  ASSERT_TRUE(tw_test::write_text("config.ini", "[KeyMap]\nReset = X\n"));
  g_qel_binding_ops.load(&m, "config.ini", nullptr);
  body_ = [&] { qel_section_hotkeys_draw(&m, &theme_); };
  const std::string clash = "X is taken by Player 2 A";
  Frames(2);
  EXPECT_FALSE(Shows("is taken by"));
  launcher_player_input_source_set(&m, 1, 1, 0, nullptr, nullptr);
  Frames(2);
  ASSERT_TRUE(Drawn(clash));
  const ObservedItem& text = Item(clash);
  const ObservedItem& button = Item(Button(1));
  ExpectRightUnder(text, button);
  const ImRect card = CardRect("hotkeys");
  EXPECT_TRUE(card.Contains(ImRect(text.min, text.max))) << "the clash stays inside the hotkeys card";
  EXPECT_EQ(tw_test::read_text("config.ini"), "[KeyMap]\nReset = X\n");

  Click("Hotkey: Reset");
  SDL_Event e = KeyPress(SDL_SCANCODE_X, SDL_KMOD_LCTRL);
  EXPECT_TRUE(g_qel_binding_ops.event_filter(&m, &e));
  EXPECT_FALSE(m.capture.hotkey_active);
  Frames(1);
  EXPECT_TRUE(Shows("Ctrl+X"));
  EXPECT_FALSE(Shows("is taken by"));
}

TEST_F(HotkeyPages, HotkeysRowDrawsTheSectionInItsRegion) {
  LauncherModel& m = Use("SUPER NINTENDO");
  const LauncherPageRow* row = qel_find_page(m.profile->settings_pages, "hotkeys", &m);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->draw, qel_section_hotkeys_draw);
  body_ = [&] { row->draw(&m, &theme_); };
  Frames(2);
  EXPECT_TRUE(Drawn("Hotkey: Fullscreen"));
}

TEST_F(HotkeyPages, InputPageSwitchesGoThroughTheModel) {
  LauncherModel& m = Use("PLAYSTATION");
  m.players = 4;
  m.virtual_stylus_offered = 1;
  body_ = [&] { qel_input_page(&m, &theme_); };
  Frames(1);
  ASSERT_TRUE(Drawn("Multitap"));
  ASSERT_TRUE(Drawn("Virtual Stylus"));
  bool multitap = launcher_multitap_enabled(&m);
  Click("Multitap");
  EXPECT_NE(launcher_multitap_enabled(&m), multitap);
  bool stylus = launcher_virtual_stylus_enabled(&m);
  Click("Virtual Stylus");
  EXPECT_NE(launcher_virtual_stylus_enabled(&m), stylus);
  const LauncherPageRow* row = qel_find_page(m.profile->settings_pages, "input", &m);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->draw, qel_section_input_draw);
}

// ---- Fast-forward ----

class FastForward : public HotkeyPages {
 protected:
  LauncherModel& Ready() {
    LauncherModel& m = Use("PLAYSTATION");
    m.fast_forward_min = 10;
    m.fast_forward_max = 50;
    m.fast_forward_scale = 10;
    m.settings.fast_forward_speed = 30;
    body_ = [&] { qel_fast_forward_section(model_.get(), &theme_); };
    return m;
  }
  // Types into the "Speed" field and confirms with Enter.
  void Type(const char* text) {
    ClickAt("Speed", 0.1f);  // the text field, left of the step buttons
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_A, true);
    Frames(1);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_A, false);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    ImGui::GetIO().AddInputCharactersUTF8(text);
    Frames(1);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    Frames(1);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    Frames(1);
  }
};

TEST_F(FastForward, NonFiniteSpeedsLeaveTheSpeedAndFiniteOnesAreClamped) {
  LauncherModel& m = Ready();
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    qel_fast_forward_speed_set(&m, bad);
    EXPECT_EQ(m.settings.fast_forward_speed, 30) << bad;
  }
  qel_fast_forward_speed_set(&m, 9.9f);
  EXPECT_EQ(m.settings.fast_forward_speed, 50);
  qel_fast_forward_speed_set(&m, 0.2f);
  EXPECT_EQ(m.settings.fast_forward_speed, 10);
  qel_fast_forward_speed_set(&m, 2.5f);
  EXPECT_EQ(m.settings.fast_forward_speed, 25);
}

TEST_F(FastForward, TheSpeedFieldIgnoresNanAndClampsTypedSpeeds) {
  LauncherModel& m = Ready();
  Frames(1);
  ASSERT_TRUE(Drawn("Speed"));
  Type("nan");
  EXPECT_EQ(m.settings.fast_forward_speed, 30);
  Type("9.9");
  EXPECT_EQ(m.settings.fast_forward_speed, 50);
}

TEST_F(FastForward, PresetsStoreTheirSpeedEvenAboveTheMaximum) {
  LauncherModel& m = Ready();
  m.fast_forward_max = 40;
  Frames(1);
  Click("2x");
  EXPECT_EQ(m.settings.fast_forward_speed, 20);
  Click("5x");
  EXPECT_EQ(m.settings.fast_forward_speed, 50);
}

TEST_F(FastForward, NotShownBelowScaleTwo) {
  LauncherModel& m = Ready();
  m.fast_forward_scale = 1;
  Frames(1);
  EXPECT_FALSE(Drawn("Speed"));
}

// ---- Assist tools ----

const char* const kActions[] = {"Infinite health", "Max gold"};

TEST_F(HotkeyPages, AssistToolsScreenIsTheMainWindowsPage) {
  LauncherModel& m = Use("PLAYSTATION");
  m.assist_tools_offered = 1;
  m.bindings_in_settings = 1;
  m.assist_action_names = kActions;
  m.assist_count = 2;
  ASSERT_EQ(g_qel_page_ops.assist_tools_page, qel_assist_tools_page);
  EXPECT_EQ(g_qel_controller_assist_shortcuts, qel_controller_assist_shortcuts);  // the controller page's block
  body_ = [&] { g_qel_page_ops.assist_tools_page(&m, &theme_); };
  Frames(2);
  EXPECT_TRUE(Shows("ASSIST CONTROLS"));
  Click("Enable Assist Tools / Cheats");
  EXPECT_EQ(m.settings.assist_enabled, 1);
  // Player 1 on the keyboard: no Controller column, and the line says why.
  m.settings.source[0] = 1;
  Frames(1);
  EXPECT_TRUE(Shows("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
  // A key capture of the second action.
  m.settings.assist_keys[1] = SDL_SCANCODE_G;
  Frames(1);
  Click("G");
  EXPECT_TRUE(m.capture.active && m.capture.assist_target);
  EXPECT_EQ(m.capture.row, 1);
  EXPECT_EQ(m.capture.on_pad, 0);
  Frames(1);
  EXPECT_TRUE(Shows("[ press a key... ]"));
  EXPECT_TRUE(Shows("Listening... (Esc cancels, Backspace unbinds)"));
}

TEST_F(HotkeyPages, PlayStationSingleButtonShortcutsNameSelect) {
  LauncherModel& m = Use("PLAYSTATION");
  m.assist_action_names = kActions;
  m.assist_count = 2;
  m.settings.source[0] = 2;
  m.pad_instance[0] = 7;
  g_qel_gamepad_count = 1;
  g_qel_gamepads[0] = QelGamepadItem{7, "Pad", "", 0, 0.0f};
  m.settings.assist_pads[0] = 1;
  EXPECT_TRUE(qel_assist_pad_connected(&m));
  body_ = [&] { qel_assist_controls(&m, &theme_, "assist_binds", 0, true); };
  Frames(1);
  EXPECT_TRUE(Shows("HOST SHORTCUTS"));
  EXPECT_TRUE(Shows("select + "));
  EXPECT_TRUE(Shows("Single-button shortcuts fire with Select held"));
  Click("Reset Host Shortcuts");
  EXPECT_EQ(m.settings.assist_pads[0], m.assist_default_pads[0]);
  g_qel_gamepad_count = 0;
  EXPECT_FALSE(qel_assist_pad_connected(&m));
  LauncherModel snes = Use("SUPER NINTENDO");
  EXPECT_TRUE(qel_assist_pad_connected(&snes));
}

}  // namespace
