/*
 * Exercises HandleCommand, which turns a key command and its press state into bits in the shared
 * player input words, counters the main loop reads, or calls through the HostCommandActions table
 * installed by SetHostCommandActions. SetUp clears those globals and installs no table, so actions
 * with no table fall back to the stderr notices checked below. The last test goes through
 * KeyEventCommand with the default key map, checking that a release carrying different modifiers
 * still ends turbo.
 */
#include <SDL3/SDL_keycode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/key_map.h"

namespace {

// Records every action callback in call order so a test can compare the whole sequence at once;
// SetUp empties it.
std::vector<std::string> g_calls;

struct CommandsTest : ::testing::Test {
  // Clears what the dispatcher writes, so one test's held bits or pending requests cannot leak
  // into the next.
  void SetUp() override {
    g_calls.clear();
    g_key_buttons = 0;
    for (uint16_t& w : g_key_buttons_more) w = 0;
    g_state_menu_request = g_rewind_request = g_launcher_request = 0;
    SetHostCommandActions(nullptr);
  }
};

// Players 1 and 2 share g_key_buttons, with player 2's bits shifted up by 12 (R is 0x800 << 12),
// while player 4 lands in g_key_buttons_more[3]; each release clears only its own bit.
TEST_F(CommandsTest, PlayerButtonsSetAndClearTheirBits) {
  HandleCommand(kKeyCmd_Controls + 7, 1);      // B
  HandleCommand(kKeyCmd_ControlsP2 + 11, 1);   // player 2 R
  HandleCommand(kKeyCmd_ControlsP3 + 12 + 0, 1);  // player 4 Up
  EXPECT_EQ(g_key_buttons, 0x1u | (0x800u << 12));
  EXPECT_EQ(g_key_buttons_more[3], 0x10);
  HandleCommand(kKeyCmd_Controls + 7, 0);
  HandleCommand(kKeyCmd_ControlsP3 + 12 + 0, 0);
  EXPECT_EQ(g_key_buttons, 0x800u << 12);
  EXPECT_EQ(g_key_buttons_more[3], 0);
}

// Load acts on press only and passes its slot (Load + 19 gives 19), Turbo reports both edges,
// WindowSmaller resizes by -1 and PauseDimmed passes 1.
TEST_F(CommandsTest, RequestsAndActions) {
  HostCommandActions actions = {};
  actions.load_state = [](int slot) { g_calls.push_back("load " + std::to_string(slot)); };
  actions.set_fast_forward = [](int on) { g_calls.push_back("turbo " + std::to_string(on)); };
  actions.resize_window = [](int step) { g_calls.push_back("resize " + std::to_string(step)); };
  actions.toggle_pause = [](int dimmed) { g_calls.push_back("pause " + std::to_string(dimmed)); };
  SetHostCommandActions(&actions);
  HandleCommand(kKeyCmd_Load + 19, 1);
  HandleCommand(kKeyCmd_Load + 19, 0);  // acts on press only
  HandleCommand(kKeyCmd_Turbo, 1);
  HandleCommand(kKeyCmd_Turbo, 0);
  HandleCommand(kKeyCmd_WindowSmaller, 1);
  HandleCommand(kKeyCmd_PauseDimmed, 1);
  std::vector<std::string> expected = {"load 19", "turbo 1", "turbo 0", "resize -1", "pause 1"};
  EXPECT_EQ(g_calls, expected);
  // SaveStateMenu and Rewind call no action; they only raise the request counters checked below.
  HandleCommand(kKeyCmd_SaveStateMenu, 1);
  HandleCommand(kKeyCmd_Rewind, 1);
  actions.show_toast = [](const char* text) { g_calls.push_back(std::string("toast ") + text); };
  SetHostCommandActions(&actions);
  g_calls.clear();
  // launcher_supported is still 0 here, so the press only shows the toast.
  HandleCommand(kKeyCmd_OpenLauncher, 1);
  EXPECT_EQ(g_state_menu_request, 1u);
  EXPECT_EQ(g_rewind_request, 1u);
  // The title does not support the in-game launcher: no request, and the player is told so.
  EXPECT_EQ(g_launcher_request, 0u);
  EXPECT_EQ(g_calls, std::vector<std::string>{"toast This game has no in-game launcher"});
  actions.launcher_supported = 1;
  SetHostCommandActions(&actions);
  g_calls.clear();
  HandleCommand(kKeyCmd_OpenLauncher, 1);
  EXPECT_EQ(g_launcher_request, 1u);
  EXPECT_TRUE(g_calls.empty());
}

// With no table, each missing action prints its notice once however often it is pressed (Save + 2
// prints as "Save 3"), Widescreen prints a hint instead, and kKeyCmd_None prints nothing.
TEST_F(CommandsTest, MissingActionSaysSoOnce) {
  testing::internal::CaptureStderr();
  HandleCommand(kKeyCmd_Save + 2, 1);
  HandleCommand(kKeyCmd_Save + 2, 1);
  HandleCommand(kKeyCmd_Screenshot, 1);
  HandleCommand(kKeyCmd_Screenshot, 1);
  HandleCommand(kKeyCmd_ToggleWidescreen, 1);
  HandleCommand(kKeyCmd_None, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Save 3: not available in this build\n"
            "Screenshot: not available in this build\n"
            "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
}

// A modifier pressed while Turbo is held must not leave turbo on after the key is released.
TEST_F(CommandsTest, TurboReleasedAfterModifierChange) {
  // Static so the captureless lambda can write to it.
  static int fast_forward = 0;
  HostCommandActions actions = {};
  actions.set_fast_forward = [](int on) { fast_forward = on; };
  SetHostCommandActions(&actions);
  KeyMapClear();
  KeyMapApplyDefaults();
  // Under the defaults Tab with no modifier is turbo; the release arrives with left Ctrl held, and
  // fast_forward must still drop to 0.
  HandleCommand(KeyEventCommand(SDLK_TAB, 0, true), 1);
  EXPECT_EQ(fast_forward, 1);
  HandleCommand(KeyEventCommand(SDLK_TAB, SDL_KMOD_LCTRL, false), 0);
  EXPECT_EQ(fast_forward, 0);
}

}  // namespace
