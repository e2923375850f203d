// The SNES bindings in config.ini: [GamepadMap] layouts, pad profiles, the hotkeys and the pad
// assignment of players 1 and 2.
#include <SDL3/SDL.h>

#include <string>

#include "host/input/key_map.h"
#include "launcher/bindings/binds.h"
#include "launcher/bindings/rebind_filter.h"
#include "launcher/model/players.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/platform.h"
#include "tests/launcher/bindings/binds_fixture.h"
#include "tests/launcher/bindings/binds_model.h"
#include "tests/launcher/support/key_events.h"

namespace {

const char kGuid[] = "030000005e0400008e02000000007801";

class SnesConfigTest : public BindsTest {
 protected:
  LauncherModel& Load(const char* config_text, const char* guid = nullptr) {
    Write("config.ini", config_text);
    LauncherModel& m = model_.Init("snes", guid);
    binds_load(&m, "config.ini", nullptr);
    return m;
  }
  BindsModel model_;
};

TEST_F(SnesConfigTest, ShortLayoutKeepsTheRestAtDefaults) {
  Load("[GamepadMap]\nControls = A\nControlsP2 = Y, X, , B, A # five items\nControlsP2 = Lb\n");
  char names[12][48];
  ASSERT_TRUE(binds_snes_read_gamepad_map(1, names));
  const char* expected[12] = {"Y", "X", "", "B", "A", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(names[i], expected[i]) << i;
  char rows[12][48];
  binds_snes_pad_map_names(1, rows);
  EXPECT_STREQ(rows[11], "A");  // Select is config entry 4
  EXPECT_STREQ(rows[10], "Start");
}

TEST_F(SnesConfigTest, PadButtonsAndTriggersStoreTheirNamesSticksAreRefused) {
  LauncherModel& m = Load("[GamepadMap]\nControls = DpadUp\n");
  const std::string before = Read("config.ini");
  EXPECT_FALSE(binds_snes_set_pad_button(&m, 0, 4, 2, SDL_GAMEPAD_AXIS_LEFTX, -1));
  EXPECT_FALSE(binds_snes_set_pad_button(&m, 0, 4, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -1));
  EXPECT_FALSE(binds_snes_set_pad_button(&m, 0, 4, 1, 15, 0));
  EXPECT_EQ(Read("config.ini"), before);
  EXPECT_TRUE(binds_snes_set_pad_button(&m, 0, 4, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1));
  EXPECT_STREQ(m.labels.pad[0][4], "R2");
  EXPECT_TRUE(binds_snes_set_pad_button(&m, 0, 9, 1, 9, 0));
  EXPECT_STREQ(m.labels.pad[0][9], "L1");
  EXPECT_TRUE(binds_snes_set_pad_button(&m, 0, 11, 0, 0, 0));
  EXPECT_STREQ(m.labels.pad[0][11], "(unbound)");
  EXPECT_NE(Read("config.ini").find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, , Start, R2, A, Y, X, Lb, Lb\n"),
            std::string::npos)
      << Read("config.ini");
}

TEST_F(SnesConfigTest, ProfileDeadzoneIsClampedOrDefaulted) {
  struct Case {
    const char* deadzone;
    int32_t loaded;
  } cases[] = {{"250", 100}, {"", 10}, {"35", 35}, {"-4", 0}};
  for (const Case& c : cases) {
    LauncherModel& m = Load((std::string("[Controller.") + kGuid + "]\nDeadzone = " + c.deadzone + "\n").c_str(), kGuid);
    binds_snes_load_pad_profile(&m, 1);
    EXPECT_EQ(m.settings.deadzone_percent[0], c.loaded) << c.deadzone;
  }
}

TEST_F(SnesConfigTest, ProfilesCarryLayoutNameAndDeadzoneBothWays) {
  LauncherModel& m = Load("[GamepadMap]\nControls = A, B\n", kGuid);
  m.settings.deadzone_percent[0] = 25;
  binds_snes_rename_pad(&m, 1, "Couch\nPad");
  EXPECT_STREQ(m.pad_name[0], "CouchPad");
  binds_snes_save_pad_profile(&m, 1);
  std::string text = Read("config.ini");
  const std::string section = std::string("[Controller.") + kGuid + "]\n";
  EXPECT_NE(text.find(section + "Name = CouchPad\nNameCustom = 1\nControls = A, B, DpadLeft, DpadRight, Back, Start, B, "
                                "A, Y, X, Lb, Rb\nDeadzone = 25\n"),
            std::string::npos)
      << text;
  // Another layout now, then the profile loads back over it.
  binds_snes_reset_gamepad_map(0);
  m.settings.deadzone_percent[0] = 0;
  binds_snes_load_pad_profile(&m, 1);
  EXPECT_EQ(m.settings.deadzone_percent[0], 25);
  EXPECT_STREQ(m.labels.pad[0][0], "A");
  binds_snes_forget_pad(&m, 1);
  EXPECT_NE(Read("config.ini").find(section + "Name = \nNameCustom = 0\nControls = \nDeadzone = \n"), std::string::npos)
      << Read("config.ini");
  char value[64];
  EXPECT_FALSE(binds_snes_read_pad_profile_key(kGuid, "Name", value, sizeof value));
}

TEST_F(SnesConfigTest, HotkeyLabelsReadTheLastLineCutAtHashOrShowTheHostDefault) {
  LauncherModel& m = Load("[KeyMap]\nReset = Ctrl+R\nReset = Ctrl+F12 # mine\nPause = None\nTurbo =\n"
                          "[Other]\nFullscreen = F1\n");
  EXPECT_STREQ(m.labels.hotkey[1], "Ctrl+F12");
  EXPECT_STREQ(m.labels.hotkey[2], "(unbound)");
  EXPECT_STREQ(m.labels.hotkey[4], "(unbound)");
  EXPECT_STREQ(m.labels.hotkey[0], "Alt+Return");
  EXPECT_STREQ(m.labels.hotkey[7], "Keypad +");
  // The keys this build's host really uses for these two (F8 would load slot 8).
  EXPECT_STREQ(m.labels.hotkey[14], "F12");
  EXPECT_STREQ(m.labels.hotkey[15], "F11");
  EXPECT_STREQ(m.labels.hotkey[5], "");
}

TEST_F(SnesConfigTest, HotkeysTheHostCanReadAreStoredOthersAreNot) {
  LauncherModel& m = Load("[KeyMap]\nReset = Ctrl+R\n");
  EXPECT_TRUE(binds_set_hotkey(&m, 1, SDLK_X, SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT));
  EXPECT_NE(Read("config.ini").find("Reset = Ctrl+Shift+X\n"), std::string::npos);
  EXPECT_STREQ(m.labels.hotkey[1], "Ctrl+Shift+X");
  EXPECT_TRUE(binds_set_hotkey(&m, 1, 0, 0));
  EXPECT_NE(Read("config.ini").find("Reset = None\n"), std::string::npos);
  EXPECT_STREQ(m.labels.hotkey[1], "(unbound)");
  const std::string before = Read("config.ini");
  for (SDL_Keycode key : {SDLK_COMMA, (SDL_Keycode)SDLK_HASH}) {
    EXPECT_FALSE(binds_set_hotkey(&m, 1, key, SDL_KMOD_LCTRL)) << key;
    EXPECT_EQ(Read("config.ini"), before);
    EXPECT_STREQ(m.labels.hotkey[1], "(unbound)");
  }
  EXPECT_FALSE(binds_set_hotkey(&m, 18, SDLK_X, 0));
}

TEST_F(SnesConfigTest, EveryStoredHotkeyIsOneTheHostReadsBack) {
  LauncherModel& m = Load("[KeyMap]\n");
  int stored = 0;
  for (int code = SDL_SCANCODE_A; code < SDL_SCANCODE_COUNT; ++code) {
    if (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) continue;  // the capture waits past these
    SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)code, SDL_KMOD_NONE, false);
    if (!key || !binds_set_hotkey(&m, 1, key, SDL_KMOD_LCTRL)) continue;
    ++stored;
    // The host's [KeyMap] line for it, cut at '#' and trimmed as its config reader does.
    std::string line = m.labels.hotkey[1];
    ASSERT_EQ(line.find('#'), std::string::npos) << line;
    KeyMapClear();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(KeyMapApplyLine("Reset", line.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << line;
    EXPECT_EQ(FindKeyCommand(key, SDL_KMOD_LCTRL), kKeyCmd_Reset) << line;
  }
  EXPECT_GT(stored, 100);
}

// Whatever the launcher stores for a hotkey, the host reads without a "Duplicate key": a key
// another command holds (a hotkey, or a state slot's default) is refused and the refusal names it.
TEST_F(SnesConfigTest, AStoredHotkeyNeverCollidesInTheHostsKeyMap) {
  LauncherModel& m = Load("[KeyMap]\nReset = Ctrl+R\n");
  int stored = 0, refused = 0;
  for (int code = SDL_SCANCODE_A; code < SDL_SCANCODE_COUNT; ++code) {
    if (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) continue;
    SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)code, SDL_KMOD_NONE, false);
    if (!key) continue;
    for (SDL_Keymod mod : {SDL_KMOD_NONE, SDL_KMOD_LCTRL, SDL_KMOD_LSHIFT, SDL_KMOD_LALT}) {
      m.capture.hotkey_refusal[0] = '\0';
      if (!binds_set_hotkey(&m, 1, key, mod)) {
        refused += m.capture.hotkey_refusal[0] != '\0';
        continue;
      }
      ++stored;
      KeyMapClear();
      testing::internal::CaptureStderr();
      ASSERT_TRUE(KeyMapApplyLine("Reset", m.labels.hotkey[1]));
      KeyMapApplyDefaults();
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err.find("Duplicate key"), std::string::npos) << m.labels.hotkey[1] << ": " << err;
    }
  }
  EXPECT_GT(stored, 300);
  EXPECT_GT(refused, 10);
  struct Case {
    SDL_Keycode key;
    SDL_Keymod mod;
    const char* refusal;
  } cases[] = {{SDLK_RETURN, SDL_KMOD_LALT, "Alt+Return is taken by Fullscreen"},
               {SDLK_F3, SDL_KMOD_NONE, "F3 is taken by Load 3"},
               {SDLK_F11, SDL_KMOD_NONE, "F11 is taken by Save states menu"}};
  const std::string before = Read("config.ini");
  for (const Case& c : cases) {
    EXPECT_FALSE(binds_set_hotkey(&m, 1, c.key, c.mod)) << c.refusal;
    EXPECT_STREQ(m.capture.hotkey_refusal, c.refusal);
    EXPECT_EQ(Read("config.ini"), before);
  }
  KeyMapClear();
}

// In the game a key does everything it is bound to: a player's keyboard control from keybinds.ini
// (read for players whose input source is Keyboard) and a [KeyMap] command both fire. So a hotkey
// capture is refused a key a player's control holds now, and a control capture one a command
// holds; players 1 and 2's [KeyMap] rows are not theirs in the game and hold nothing. Each step
// goes through the capture filter as the pages' captures do: a refused key leaves the capture
// armed with the holder named, a taken one is written and ends it.
// Every clash the model tells, in index order: "<hotkey>: <text>", then "Player <n> <action>: <text>".
std::string Clashes(const LauncherModel& m) {
  std::string all;
  auto add = [&all](const std::string& where, const char* text) {
    if (text[0]) all += (all.empty() ? "" : " | ") + where + ": " + text;
  };
  for (int32_t i = 0; i < kLauncherHotkeys; ++i) add(launcher_hotkey_display_name(i), m.labels.hotkey_clash[i]);
  for (int32_t p = 0; p < kLauncherPlayers; ++p)
    for (int32_t row = 0; row < kLauncherBindingRows; ++row)
      add("Player " + std::to_string(p + 1) + " " + (row < m.profile->action_count ? m.profile->actions[row].name : "?"),
          m.labels.key_clash[p][row]);
  return all;
}

// The [KeyMap] lines of config.ini's text.
std::string KeyMapSection(const std::string& text) {
  size_t start = text.find("[KeyMap]");
  if (start == std::string::npos) return "";
  size_t end = text.find("\n[", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST_F(SnesConfigTest, CapturesAreRefusedTheKeysTheGameAlreadyGivesToSomethingElse) {
  model_.s.source[0] = 1;  // player 1 on the keyboard, player 2 on nothing
  Write("keybinds.ini", "[player1]\nleft    = J\nright   = F\na       = K\n\n[player2]\nb       = G\n");
  LauncherModel& m = Load("[KeyMap]\nReset = Ctrl+R\nControlsP3 = , , , , , , N\n");
  ASSERT_EQ(m.settings.source[0], 1);
  enum Target { kHotkey, kControl, kPlayer2Source, kResetToDefaults, kHandWrittenLine };
  struct Case {
    const char* what;
    Target target;
    int32_t index;  // hotkey index, player 1's label row, player 2's input source, or the player reset
    SDL_Scancode key;
    SDL_Keymod mod;
    const char* refusal;  // null: taken
    // Every clash shown after the row (the rows keep listening to a key the game gives to two
    // things, however that came about); null: as after the row before.
    const char* clashes = nullptr;
    const char* line = nullptr;  // a [KeyMap] line written into config.ini by hand
  } cases[] = {
      // keybinds.ini, written by hand, put player 1's Right on FPS readout's default key.
      {"Reset on player 1's Left", kHotkey, 1, SDL_SCANCODE_J, SDL_KMOD_NONE, "J is taken by Player 1 Left",
       "FPS readout: F is taken by Player 1 Right | Player 1 Right: F is taken by FPS readout"},
      {"Reset on player 1's A, moved there from X", kHotkey, 1, SDL_SCANCODE_K, SDL_KMOD_NONE,
       "K is taken by Player 1 A"},
      {"Pause on player 1's Right", kHotkey, 2, SDL_SCANCODE_F, SDL_KMOD_NONE, "F is taken by Player 1 Right"},
      {"Reset on player 1's default Up", kHotkey, 1, SDL_SCANCODE_UP, SDL_KMOD_NONE, "Up is taken by Player 1 Up"},
      {"Reset on another hotkey", kHotkey, 1, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, "Alt+Return is taken by Fullscreen"},
      {"Reset on a state slot", kHotkey, 1, SDL_SCANCODE_F3, SDL_KMOD_NONE, "F3 is taken by Load 3"},
      {"Reset on player 2's B, player 2 on nothing", kHotkey, 1, SDL_SCANCODE_G, SDL_KMOD_NONE, nullptr},
      {"Reset back on Ctrl+R", kHotkey, 1, SDL_SCANCODE_R, SDL_KMOD_LCTRL, nullptr},
      {"player 1's Right on FPS readout", kControl, 3, SDL_SCANCODE_F, SDL_KMOD_NONE, "F is taken by FPS readout"},
      {"player 1's Right on Toggle renderer", kControl, 3, SDL_SCANCODE_R, SDL_KMOD_NONE,
       "R is taken by Toggle renderer"},
      {"player 1's Right on a state slot", kControl, 3, SDL_SCANCODE_F1, SDL_KMOD_NONE, "F1 is taken by Load 1"},
      {"player 1's B on Pause (dimmed)", kControl, 5, SDL_SCANCODE_P, SDL_KMOD_NONE,
       "P is taken by Pause (dimmed)"},
      // X was player 1's A by default, and is still player 1's A in [KeyMap]'s defaults.
      {"Reset on X, freed by player 1's A", kHotkey, 1, SDL_SCANCODE_X, SDL_KMOD_NONE, nullptr},
      {"player 1's Y on Reset's X", kControl, 7, SDL_SCANCODE_X, SDL_KMOD_NONE, "X is taken by Reset"},
      {"player 1's Left moves from J to H", kControl, 2, SDL_SCANCODE_H, SDL_KMOD_NONE, nullptr},
      {"Pause on J, freed", kHotkey, 2, SDL_SCANCODE_J, SDL_KMOD_NONE, nullptr},
      {"FPS readout moves from F to Ctrl+F", kHotkey, 9, SDL_SCANCODE_F, SDL_KMOD_LCTRL, nullptr, ""},
      {"player 1's Up on F, freed", kControl, 0, SDL_SCANCODE_F, SDL_KMOD_NONE, nullptr},
      // Player 2's A is still its default X, which Reset took while player 2 played on nothing.
      {"player 2 on the keyboard", kPlayer2Source, 1, SDL_SCANCODE_UNKNOWN, SDL_KMOD_NONE, nullptr,
       "Reset: X is taken by Player 2 A | Player 2 A: X is taken by Reset"},
      {"Turbo on player 2's B", kHotkey, 4, SDL_SCANCODE_G, SDL_KMOD_NONE, "G is taken by Player 2 B"},
      {"Turbo on Ctrl+G: a combination is not the control's key", kHotkey, 4, SDL_SCANCODE_G, SDL_KMOD_LCTRL,
       nullptr},
      // A [KeyMap] row of player 3 is named as player 3's.
      {"Reset on player 3's A", kHotkey, 1, SDL_SCANCODE_N, SDL_KMOD_NONE, "N is taken by Player 3 A"},
      {"player 1's Up on player 3's A", kControl, 0, SDL_SCANCODE_N, SDL_KMOD_NONE, "N is taken by Player 3 A"},
      {"player 1's B moves from Z to Q", kControl, 5, SDL_SCANCODE_Q, SDL_KMOD_NONE, nullptr},
      {"Turbo on Z, player 2's default B", kHotkey, 4, SDL_SCANCODE_Z, SDL_KMOD_NONE, nullptr},
      {"player 2's Reset to Defaults brings B back to Z", kResetToDefaults, 2, SDL_SCANCODE_UNKNOWN, SDL_KMOD_NONE,
       nullptr,
       "Reset: X is taken by Player 2 A | Fast-forward: Z is taken by Player 2 B | Player 2 A: X is taken by Reset | "
       "Player 2 B: Z is taken by Fast-forward"},
      {"Turbo moves from Z to Ctrl+Z, the clash's way out", kHotkey, 4, SDL_SCANCODE_Z, SDL_KMOD_LCTRL, nullptr,
       "Reset: X is taken by Player 2 A | Player 2 A: X is taken by Reset"},
      // A hotkey holds every key of its comma-separated line: the second one clashes too.
      {"Volume up's second key on player 1's Left, by hand", kHandWrittenLine, 0, SDL_SCANCODE_UNKNOWN, SDL_KMOD_NONE,
       nullptr,
       "Reset: X is taken by Player 2 A | Volume up: H is taken by Player 1 Left | Player 1 Left: H is taken by "
       "Volume up | Player 2 A: X is taken by Reset",
       "VolumeUp = Ctrl+U, H"},
      // Player 1's Up and Right are both on F; Up, the first control, is named first.
      {"Volume down on player 1's Up and Right, by hand", kHandWrittenLine, 0, SDL_SCANCODE_UNKNOWN, SDL_KMOD_NONE,
       nullptr,
       "Reset: X is taken by Player 2 A | Volume up: H is taken by Player 1 Left | Volume down: F is taken by "
       "Player 1 Up | Player 1 Up: F is taken by Volume down | Player 1 Left: H is taken by Volume up | "
       "Player 1 Right: F is taken by Volume down | Player 2 A: X is taken by Reset",
       "VolumeDown = F"},
  };
  std::string expected_clashes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = Read("config.ini"), keys = Read("keybinds.ini");
    if (c.target == kHandWrittenLine) {
      std::string text = config;
      ASSERT_NE(text.find("[KeyMap]\n"), std::string::npos) << text;
      Write("config.ini", text.insert(text.find("[KeyMap]\n") + 9, c.line + std::string("\n")));
    } else if (c.target == kPlayer2Source) {
      launcher_player_input_source_set(&m, 1, c.index, 0, nullptr, nullptr);
    } else if (c.target == kResetToDefaults) {
      // The player's keys go back to their defaults; no hotkey is moved out of their way.
      binds_reset_player(&m, c.index);
      EXPECT_NE(Read("keybinds.ini"), keys);
      EXPECT_EQ(KeyMapSection(Read("config.ini")), KeyMapSection(config));
    } else {
      m.selected_player = 0;
      if (c.target == kHotkey)
        launcher_hotkey_capture_begin(&m, c.index);
      else
        launcher_key_capture_begin(&m, c.index);
      SDL_Event e = KeyPress(c.key, c.mod);
      EXPECT_TRUE(qel_rebind_event_filter(&m, &e));
      const char* refusal = c.target == kHotkey ? m.capture.hotkey_refusal : m.capture.control_refusal;
      bool armed = c.target == kHotkey ? m.capture.hotkey_active : m.capture.active;
      if (c.refusal) {
        EXPECT_STREQ(refusal, c.refusal);
        EXPECT_TRUE(armed);
        EXPECT_EQ(Read("config.ini"), config);
        EXPECT_EQ(Read("keybinds.ini"), keys);
      } else {
        EXPECT_STREQ(refusal, "");
        EXPECT_FALSE(armed);
        EXPECT_NE(Read(c.target == kHotkey ? "config.ini" : "keybinds.ini"), c.target == kHotkey ? config : keys);
      }
      SDL_Event escape = KeyPress(SDL_SCANCODE_ESCAPE);
      qel_rebind_event_filter(&m, &escape);
    }
    // As the binding pages read them each frame.
    binds_refresh_key_clashes(&m);
    if (c.clashes) expected_clashes = c.clashes;
    EXPECT_EQ(Clashes(m), expected_clashes);
  }
  EXPECT_STREQ(m.labels.hotkey[1], "X");
  EXPECT_STREQ(m.labels.hotkey[2], "J");
  EXPECT_STREQ(m.labels.key[0][2], "H");
  EXPECT_STREQ(m.labels.key[0][0], "F");
}

TEST_F(SnesConfigTest, AssignTakesAFreePadAndFollowsItsNewIdAfterAReplug) {
  const std::string profile = std::string("[Controller.") + kGuid + "]\nName = Couch Pad\nControls = X, Y\n";
  BindsModel& model = model_;
  model.s.source[0] = 2;
  model.s.source[1] = 2;
  LauncherModel& m = Load(profile.c_str());
  QelGamepadItem pads[2] = {};
  pads[0].id = 11;
  std::snprintf(pads[0].name, sizeof pads[0].name, "SDL Pad");
  std::snprintf(pads[0].guid, sizeof pads[0].guid, "%s", kGuid);
  binds_snes_assign_pads(&m, pads, 1);
  EXPECT_STREQ(m.settings.pad_guid[0], kGuid);
  EXPECT_STREQ(m.settings.pad_guid[1], "");  // the only pad is player 1's
  EXPECT_STREQ(m.pad_name[0], "Couch Pad");
  EXPECT_EQ(m.pad_instance[0], 11);
  EXPECT_NE(Read("config.ini").find("[GamepadMap]\nControls = X, Y\n"), std::string::npos);
  // Plugged in again: SDL gives it a new id, which the player follows though the profile names it.
  pads[0].id = 12;
  binds_snes_assign_pads(&m, pads, 1);
  EXPECT_EQ(m.pad_instance[0], 12);
  EXPECT_EQ(m.settings.chosen_gamepad[0], 13);
  EXPECT_STREQ(m.pad_name[0], "Couch Pad");
  // Other consoles are not touched.
  BindsModel psx;
  LauncherModel& other = psx.Init("psx", nullptr);
  other.settings.source[0] = 2;
  binds_snes_assign_pads(&other, pads, 1);
  EXPECT_STREQ(other.settings.pad_guid[0], "");
}

TEST_F(SnesConfigTest, DisplayNamesOfPadSources) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {{"dpadup", "D-Pad Up"}, {"BACK", "Back"}, {"Lb", "L1"}, {"r1", "R1"}, {"L2", "L2"},
               {"Whatever", "Whatever"}, {"", "(unbound)"}, {nullptr, "(unbound)"}};
  for (const Case& c : cases) {
    char out[32];
    binds_pad_button_display_name(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << (c.name ? c.name : "null");
  }
}

}  // namespace
