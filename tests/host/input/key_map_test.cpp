/*
 * Checks the keyboard map: how [KeyMap] lines turn key names into packed codes bound to commands,
 * how lookups match modifiers, and which defaults fill keys and slots left free. Most tests apply
 * lines and then call KeyMapApplyDefaults, because defaults only take keys and slots the lines
 * left alone. Layout options and the player count are process-wide, so the tests that set them run
 * late or restore them.
 */
#include <SDL3/SDL_keycode.h>
#include <gtest/gtest.h>

#include <string>

#include "host/config/host_config.h"
#include "host/input/key_map.h"

namespace {

struct KeyMapTest : ::testing::Test {
  void SetUp() override { KeyMapClear(); }
};

// The packed code a [KeyMap] value produces: once bound, binding that code again is refused.
TEST_F(KeyMapTest, PackedCodesOfKeyNames) {
  struct Case {
    const char* text;
    uint16_t code;
  } cases[] = {{"Alt+Return", 0x40D}, {"Ctrl+r", 0x1072}, {"Shift+F1", 0xA3A},
               {"F11", 0x244},        {"Keypad +", 0x257}, {"ctrl+SHIFT+x", 0x1878}};
  // Clearing for each case keeps exactly one entry, so the refused AddKeyBinding shows the text
  // landed on the expected code. Modifier names match in any case, as ctrl+SHIFT+x shows.
  for (const Case& c : cases) {
    KeyMapClear();
    ASSERT_TRUE(KeyMapApplyLine("DisplayPerf", c.text)) << c.text;
    EXPECT_EQ(KeyMapEntryCount(), 1u) << c.text;
    EXPECT_FALSE(AddKeyBinding(c.code, kKeyCmd_Reset)) << c.text;
  }
  // Alt+Return's code is the same one PackKeyCode builds from SDLK_RETURN and the Alt flag.
  EXPECT_EQ(PackKeyCode(SDLK_RETURN, kKeyModAlt), 0x40D);
  EXPECT_EQ(PackKeyCode(SDLK_KP_PLUS, 0), 0x257);
  EXPECT_EQ(PackKeyCode(0x1234, 0), 0);  // a keycode with bits a packed code cannot hold
}

// Left and right modifiers count as one, NumLock and CapsLock are ignored, and the key's own
// modifier bit (Left Shift held while pressing Left Shift) is discounted. Otherwise the held
// modifiers must match exactly, so Ctrl alone misses Ctrl+Shift+x.
TEST_F(KeyMapTest, LookupAppliesModifiersExceptTheKeysOwn) {
  KeyMapApplyLine("Turbo", "Left Shift");
  KeyMapApplyLine("DisplayPerf", "Ctrl+Shift+x");
  KeyMapApplyLine("Reset", "Alt+Return");
  EXPECT_EQ(FindKeyCommand(SDLK_LSHIFT, SDL_KMOD_LSHIFT), kKeyCmd_Turbo);
  EXPECT_EQ(FindKeyCommand(SDLK_X, SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT), kKeyCmd_DisplayPerf);
  EXPECT_EQ(FindKeyCommand(SDLK_X, SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT | SDL_KMOD_NUM | SDL_KMOD_CAPS),
            kKeyCmd_DisplayPerf);
  EXPECT_EQ(FindKeyCommand(SDLK_X, SDL_KMOD_LCTRL), 0);
  EXPECT_EQ(FindKeyCommand(SDLK_RETURN, SDL_KMOD_RALT), kKeyCmd_Reset);
  EXPECT_EQ(FindKeyCommand(0x12345, 0), 0);
}

// Shift+P pauses while plain P pauses dimmed. Ctrl+L stays unbound here because only the later
// layout test enables the launcher hotkey.
TEST_F(KeyMapTest, DefaultKeys) {
  KeyMapApplyDefaults();
  struct Case {
    uint32_t key;
    uint16_t mods;
    KeyCommand command;
  } cases[] = {
      {SDLK_UP, 0, kKeyCmd_Controls + 0},       {SDLK_RSHIFT, 0, kKeyCmd_Controls + 4},
      {SDLK_RETURN, 0, kKeyCmd_Controls + 5},   {SDLK_Z, 0, kKeyCmd_Controls + 7},
      {SDLK_V, 0, kKeyCmd_Controls + 11},       {SDLK_F1, 0, kKeyCmd_Load},
      {SDLK_F10, 0, kKeyCmd_Load + 9},          {SDLK_F1, SDL_KMOD_LSHIFT, kKeyCmd_Save},
      {SDLK_RETURN, SDL_KMOD_LALT, kKeyCmd_Fullscreen}, {SDLK_R, SDL_KMOD_LCTRL, kKeyCmd_Reset},
      {SDLK_P, SDL_KMOD_LSHIFT, kKeyCmd_Pause}, {SDLK_P, 0, kKeyCmd_PauseDimmed},
      {SDLK_TAB, 0, kKeyCmd_Turbo},             {SDLK_KP_MINUS, 0, kKeyCmd_VolumeDown},
      {SDLK_F11, 0, kKeyCmd_SaveStateMenu},     {SDLK_F12, 0, kKeyCmd_Rewind},
      {SDLK_W, SDL_KMOD_LALT, kKeyCmd_ToggleWidescreen}, {SDLK_L, SDL_KMOD_LCTRL, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindKeyCommand(c.key, c.mods), c.command) << c.key;
}

// An empty item skips its slot, None binds nothing and blocks that row's defaults, the Null row
// binds keys to no command, and an unknown row name returns false.
TEST_F(KeyMapTest, ListItemsAndRows) {
  KeyMapApplyLine("Fullscreen", "F11, Alt+Return");
  KeyMapApplyLine("Load", "F1, , F3");
  KeyMapApplyLine("Reset", "None");
  KeyMapApplyLine("Null", "q, w");
  EXPECT_FALSE(KeyMapApplyLine("NoSuchRow", "a"));
  KeyMapApplyDefaults();
  EXPECT_EQ(FindKeyCommand(SDLK_F11, 0), kKeyCmd_Fullscreen);
  EXPECT_EQ(FindKeyCommand(SDLK_RETURN, SDL_KMOD_LALT), kKeyCmd_Fullscreen);
  EXPECT_EQ(FindKeyCommand(SDLK_F1, 0), kKeyCmd_Load);
  EXPECT_EQ(FindKeyCommand(SDLK_F2, 0), 0);  // slot 2 has no key and no default (the row was named)
  EXPECT_EQ(FindKeyCommand(SDLK_F3, 0), kKeyCmd_Load + 2);
  EXPECT_EQ(FindKeyCommand(SDLK_R, SDL_KMOD_LCTRL), 0);  // None: no default either
  // The Null row reserves keys: a later binding of q is a duplicate.
  EXPECT_FALSE(AddKeyBinding(PackKeyCode(SDLK_Q, 0), kKeyCmd_Pause));
  // SaveStateMenu's default F11 was taken by the Fullscreen line and stays with it.
  EXPECT_EQ(FindKeyCommand(SDLK_F12, 0), kKeyCmd_Rewind);
}

// In either order F11 goes to SaveStateMenu with no duplicate message. A clash between other rows
// is reported, and the first binding keeps the key.
TEST_F(KeyMapTest, StateMenusTakePrecedenceOverSlots) {
  testing::internal::CaptureStderr();
  KeyMapApplyLine("SaveStateMenu", "F11");
  KeyMapApplyLine("Load", "F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(FindKeyCommand(SDLK_F11, 0), kKeyCmd_SaveStateMenu);

  KeyMapClear();
  testing::internal::CaptureStderr();
  KeyMapApplyLine("Load", "F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11");
  KeyMapApplyLine("SaveStateMenu", "F11");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(FindKeyCommand(SDLK_F11, 0), kKeyCmd_SaveStateMenu);

  testing::internal::CaptureStderr();
  KeyMapApplyLine("Reset", "F1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Duplicate key: 'F1'\n");
  EXPECT_EQ(FindKeyCommand(SDLK_F1, 0), kKeyCmd_Load);
}

// The unknown item still uses the first slot, so F2 lands on the second (Load + 1).
TEST_F(KeyMapTest, UnknownKeyIsReportedAndTheRestStillRead) {
  testing::internal::CaptureStderr();
  KeyMapApplyLine("Load", "Shift+NoSuchKey, F2");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown key: 'NoSuchKey'\n");
  EXPECT_EQ(FindKeyCommand(SDLK_F2, 0), kKeyCmd_Load + 1);
}

// The old Shift+= and Shift+- volume keys are rebound to keypad plus and minus and the migration
// flag is raised.
TEST_F(KeyMapTest, FormerVolumeKeysMoveToTheKeypad) {
  EXPECT_FALSE(KeyMapVolumeKeysMigrated());
  KeyMapApplyLine("VolumeUp", "Shift+=");
  KeyMapApplyLine("VolumeDown", "Shift+-");
  EXPECT_TRUE(KeyMapVolumeKeysMigrated());
  EXPECT_EQ(FindKeyCommand(SDLK_KP_PLUS, 0), kKeyCmd_VolumeUp);
  EXPECT_EQ(FindKeyCommand(SDLK_KP_MINUS, 0), kKeyCmd_VolumeDown);
  EXPECT_EQ(FindKeyCommand(SDLK_EQUALS, SDL_KMOD_LSHIFT), 0);
}

// The layout options are process-wide and cannot be undone, so this test comes after the tests
// that check the plain defaults.
TEST_F(KeyMapTest, AltStateLayoutAndLauncherHotkey) {
  // With the alternate layout, F7 and F8 go to the state menu and rewind even though the Load line
  // lists them. Load slots 7 and 8 move to F11 and F12. The hotkey answers to either Ctrl with L.
  UseAltStateKeys();
  EnableLauncherHotkey();
  KeyMapApplyLine("Load", "F1,F2,F3,F4,F5,F6,F7,F8,F9,F10");
  KeyMapApplyDefaults();
  EXPECT_EQ(FindKeyCommand(SDLK_F11, 0), kKeyCmd_Load + 6);
  EXPECT_EQ(FindKeyCommand(SDLK_F12, 0), kKeyCmd_Load + 7);
  EXPECT_EQ(FindKeyCommand(SDLK_F7, 0), kKeyCmd_SaveStateMenu);
  EXPECT_EQ(FindKeyCommand(SDLK_F8, 0), kKeyCmd_Rewind);
  EXPECT_EQ(FindKeyCommand(SDLK_L, SDL_KMOD_RCTRL), kKeyCmd_OpenLauncher);
}

// The release of a key runs the command of its press even when a modifier changed in between.
TEST_F(KeyMapTest, ReleaseRunsTheCommandOfThePress) {
  // Shift+Tab has no binding and plain P is PauseDimmed, yet both releases return the command
  // recorded at the press.
  KeyMapApplyDefaults();
  EXPECT_EQ(KeyEventCommand(SDLK_TAB, 0, true), kKeyCmd_Turbo);
  EXPECT_EQ(KeyEventCommand(SDLK_TAB, SDL_KMOD_LSHIFT, false), kKeyCmd_Turbo);
  EXPECT_EQ(KeyEventCommand(SDLK_P, SDL_KMOD_LSHIFT, true), kKeyCmd_Pause);
  EXPECT_EQ(KeyEventCommand(SDLK_P, 0, false), kKeyCmd_Pause);
  // A release without a seen press falls back to the lookup.
  EXPECT_EQ(KeyEventCommand(SDLK_Z, 0, false), kKeyCmd_Controls + 7);
}

// Row 8's first command 141 starts player 8's twelve, 141 to 152. The count is clamped to 2..8, so
// 1 and -3 give 2 and 12 gives 8.
TEST(KeyMapRows, RowTableAndPlayerCount) {
  EXPECT_EQ(FindKeyCommandRow("controlsp8"), 8);
  EXPECT_EQ(kKeyCommandRows[8].first, 141);
  EXPECT_EQ(kKeyCommandRows[29].first, kKeyCmd_ToggleRunAhead);
  struct Case {
    int in, out;
  } counts[] = {{1, 2}, {2, 2}, {5, 5}, {8, 8}, {12, 8}, {-3, 2}};
  for (const Case& c : counts) {
    SetPlayerCount(c.in);
    EXPECT_EQ(GetPlayerCount(), c.out);
  }
  SetPlayerCount(2);
}

// With no reader set, the reload still binds the defaults, so Tab is Turbo.
TEST(KeyMapReload, WithoutAReaderOnlyDefaultsAreBound) {
  testing::internal::CaptureStderr();
  ReloadKeyMap(nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no configuration reader"), std::string::npos);
  EXPECT_EQ(FindKeyCommand(SDLK_TAB, 0), kKeyCmd_Turbo);
}

void FakeReader_Visit(ConfigLineVisitor visit) { visit("Turbo", "t"); }
// Answers only config.ini, the path the reloads use when given nullptr, and returns true for any
// path.
bool FakeReader(const char* path, const char* section, ConfigLineVisitor visit) {
  if (std::string(path) == "config.ini" && std::string(section) == "KeyMap") FakeReader_Visit(visit);
  if (std::string(path) == "config.ini" && std::string(section) == "GamepadMap") visit("Reset", "Guide");
  return true;
}

// Turbo's line moves it to T, so its default Tab is not bound, while F1 keeps its Load default.
// Guide (chain 5) takes Reset and Start (chain 6) keeps its default. The reader is unset so later
// reloads do not use it.
TEST(KeyMapReload, LinesFromTheReaderThenDefaults) {
  SetConfigSectionReader(FakeReader);
  ReloadKeyMap(nullptr);
  ReloadGamepadMap(nullptr);
  SetConfigSectionReader(nullptr);
  EXPECT_EQ(FindKeyCommand(SDLK_T, 0), kKeyCmd_Turbo);
  EXPECT_EQ(FindKeyCommand(SDLK_TAB, 0), 0);
  EXPECT_EQ(FindKeyCommand(SDLK_F1, 0), kKeyCmd_Load);
  EXPECT_EQ(FindPadCommand(5, 0), kKeyCmd_Reset);
  EXPECT_EQ(FindPadCommand(6, 0), kKeyCmd_Controls + 5);
}

}  // namespace
