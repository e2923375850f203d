// keybinds.ini: the default file byte for byte, the readers' exact section names and row names,
// unknown key names, one file for the host and the launcher copy, and a launcher save that keeps
// the players it does not own.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "host/input/keybinds.h"
#include "host/input/key_names.h"
#include "tests/support/test_support.h"

namespace {

// The default rows, the same for both players.
const char kDefaultRows[] =
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "\n";
const std::string kDefaultHostFile = std::string(
                                         "# SNES Controller Keybinds\n"
                                         "# Edit values to customize. Restart the game to apply.\n"
                                         "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
                                         "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
                                         "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
                                         "#\n"
                                         "# Both players default to the same keys. Only a player whose Input\n"
                                         "# source is Keyboard reads them, so this is not a conflict unless you\n"
                                         "# put BOTH players on the keyboard -- rebind one if you do.\n"
                                         "\n"
                                         "[player1]\n") +
                                     kDefaultRows + "[player2]\n" + kDefaultRows;

struct Keybinds : ::testing::Test {
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("keybinds");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    for (int p = 1; p <= 2; ++p) launcher_keybinds_reset_player(p);
  }
  // A keyboard state with only these scancodes down.
  static uint16_t Word(std::initializer_list<int> down, int player) {
    bool state[SDL_SCANCODE_COUNT] = {};
    for (int code : down) state[code] = true;
    return keybinds_read_pad(state, player);
  }
  std::string dir_;
};

TEST_F(Keybinds, MissingFileIsWrittenWithTheDefaultsByteForByte) {
  std::string config = dir_ + "/cfg/config.ini";
  ASSERT_EQ(mkdir((dir_ + "/cfg").c_str(), 0755), 0);
  ASSERT_TRUE(tw_test::write_text(config, ""));
  testing::internal::CaptureStdout();
  keybinds_load(config.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  std::string path = dir_ + "/cfg/keybinds.ini";
  EXPECT_EQ(keybinds_path(), path);
  EXPECT_EQ(tw_test::read_text(path), kDefaultHostFile);
  EXPECT_EQ(out, "[Keybinds] Wrote " + path + "\n");
  // The defaults are in force: X is A, Return is Start, the arrows are the d-pad.
  EXPECT_EQ(Word({SDL_SCANCODE_X, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP}, 1), 0x100 | 0x8 | 0x10);
  EXPECT_EQ(Word({SDL_SCANCODE_Z}, 2), 0x1);
  EXPECT_EQ(Word({SDL_SCANCODE_Z}, 3), 0);  // players 3 to 8 start unbound
}

TEST_F(Keybinds, ReaderTakesExactSectionsAndRowsAndUnbindsUnknownKeys) {
  ASSERT_TRUE(tw_test::write_text(dir_ + "/keybinds.ini",
                                  "a = Q\n"                          // before any section: ignored
                                  "[Player1]\nb = W\n"               // not an exact name: ignored
                                  "[player1]\n  UP =  Kp 8  \n; comment\nno equals sign\n"
                                  "Start = Space\nl2 = T\nbogus = Y\n"
                                  "[player5]\nselect = enter\n"
                                  "[player9]\na = P\n"));
  testing::internal::CaptureStdout();
  keybinds_load(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded keybinds.ini\n");
  const KeybindsPlayer* p1 = keybinds_player(1);
  EXPECT_EQ(p1->scancode[0], SDL_SCANCODE_X);      // [Player1]'s and the early line's keys did not land
  EXPECT_EQ(p1->scancode[1], SDL_SCANCODE_Z);
  EXPECT_EQ(p1->scancode[8], 0);                   // Kp 8 is no SDL name: up is unbound
  EXPECT_EQ(p1->scancode[6], SDL_SCANCODE_SPACE);  // row names in any case
  EXPECT_EQ(Word({SDL_SCANCODE_UP, SDL_SCANCODE_SPACE, SDL_SCANCODE_T}, 1), 0x8);  // l2 is the launcher's
  EXPECT_EQ(Word({SDL_SCANCODE_RETURN}, 5), 0x4);  // [player5] for the host, through the "enter" alias
  EXPECT_EQ(Word({SDL_SCANCODE_P}, 9), 0);         // any other player number reads player 1
  EXPECT_EQ(Word({SDL_SCANCODE_X}, 0), 0x100);

  // The launcher's reader owns players 1 and 2 only, and takes l2.
  launcher_keybinds_load(nullptr);
  EXPECT_EQ(launcher_keybinds_get(1, 12), SDL_SCANCODE_T);
  EXPECT_EQ(launcher_keybinds_get(1, 7), SDL_SCANCODE_RSHIFT);
  EXPECT_EQ(launcher_keybinds_get(2, 16), 0);
}

TEST_F(Keybinds, ScancodeNamesAndAliases) {
  struct Case {
    const char* name;
    int32_t code;
  } cases[] = {{"Return", 40}, {"enter", 40}, {"ESC", 41}, {"lshift", 225}, {"rctrl", 228}, {"Backslash", 49},
               {"None", 0},    {"", 0},       {nullptr, 0}, {"Mouse1", 0},   {"F12", SDL_SCANCODE_F12}};
  for (const Case& c : cases) EXPECT_EQ(keybinds_scancode_from_name(c.name), c.code) << (c.name ? c.name : "null");
}

TEST_F(Keybinds, HostAndLauncherShareTheFileBesideTheConfigInForce) {
  std::string config = dir_ + "/elsewhere/config.ini";
  ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0755), 0);
  ASSERT_TRUE(tw_test::write_text(config, ""));
  ASSERT_TRUE(tw_test::write_text(dir_ + "/elsewhere/keybinds.ini",
                                  "[player2]\nb = K\n[player5]\na = J\nb = None\n\n# player 5's note\n"
                                  "[player1]\nup = W\n"));
  keybinds_use_config(config.c_str());
  testing::internal::CaptureStdout();
  launcher_keybinds_load(nullptr);  // no path: the host's file, not the working folder's
  EXPECT_EQ(launcher_keybinds_path(), dir_ + "/elsewhere/keybinds.ini");
  EXPECT_EQ(launcher_keybinds_get(2, 1), SDL_SCANCODE_K);
  launcher_keybinds_set(1, 3, SDL_SCANCODE_G);
  launcher_keybinds_set(1, 99, SDL_SCANCODE_G);  // ignored
  launcher_keybinds_save();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(tw_test::read_text(dir_ + "/keybinds.ini").size());  // nothing in the working folder

  std::string saved = tw_test::read_text(dir_ + "/elsewhere/keybinds.ini");
  EXPECT_EQ(saved.rfind("# Controller Keybinds\n", 0), 0u);
  EXPECT_NE(saved.find("r3      = None\n"), std::string::npos);
  EXPECT_NE(saved.find("[player5]\na = J\nb = None\n\n# player 5's note\n"), std::string::npos);
  EXPECT_EQ(saved.find("[player1]", saved.find("[player5]")), std::string::npos);  // owned sections once

  // The host reads the launcher's rebinding, keeps player 5 and ignores the launcher-only rows.
  testing::internal::CaptureStdout();
  keybinds_load(config.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keybinds_player(1)->scancode[3], SDL_SCANCODE_G);
  EXPECT_EQ(keybinds_player(1)->scancode[8], SDL_SCANCODE_W);
  EXPECT_EQ(keybinds_player(5)->scancode[0], SDL_SCANCODE_J);
  EXPECT_EQ(Word({SDL_SCANCODE_Q, SDL_SCANCODE_E}, 1), 0);  // l2 = Q and r2 = E are not SNES buttons

  launcher_keybinds_reset_player(1);
  EXPECT_EQ(launcher_keybinds_get(1, 3), SDL_SCANCODE_A);
  EXPECT_EQ(launcher_keybinds_get(1, 13), SDL_SCANCODE_E);
}

TEST_F(Keybinds, PathBesideTheConfigOnlyWhenItFits) {
  char out[600];
  keybinds_path_for("dir\\sub\\config.ini", out, sizeof out);
  EXPECT_STREQ(out, "dir\\sub\\keybinds.ini");
  keybinds_path_for("config.ini", out, sizeof out);
  EXPECT_STREQ(out, "keybinds.ini");
  std::string long_dir(505, 'd');
  keybinds_path_for((long_dir + "/config.ini").c_str(), out, sizeof out);
  EXPECT_STREQ(out, "keybinds.ini");
}

TEST_F(Keybinds, HostWriterAddsOnlyPlayersWithKeys) {
  ASSERT_TRUE(tw_test::write_text(dir_ + "/keybinds.ini", "[player7]\nright = L\n"));
  testing::internal::CaptureStdout();
  keybinds_load(nullptr);
  keybinds_write("out.ini");
  testing::internal::GetCapturedStdout();
  std::string text = tw_test::read_text(dir_ + "/out.ini");
  EXPECT_NE(text.find("\n[player7]\na       = None\n"), std::string::npos);
  EXPECT_NE(text.find("right   = L\n\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
}

}  // namespace
