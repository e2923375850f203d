// The other consoles' keyboard stores in their runtimes' own formats: foreign files, slot order,
// line-preserving edits, conflict resolution, round trips and failed writes.
#include "launcher/bindings/console_stores.h"

#include <functional>
#include <string>

#include "tests/launcher/bindings/binds_fixture.h"

namespace {

using ConsoleStoresTest = BindsTest;

// ---- PlayStation keybinds.ini ----

TEST_F(ConsoleStoresTest, PsxTakesAnSnesKeybindsAsForeignAndRewritesIt) {
  // The face-button names a, b, x, y, l and r are not among the PlayStation action names listed in
  // the next test, and the store takes the whole file as foreign rather than mapping any of these
  // lines.
  Write("keybinds.ini",
        "[player1]\na = X\nb = Z\nx = S\ny = A\nl = Q\nr = W\nstart = Return\nselect = Right Shift\nup = Up\n"
        "down = Down\nleft = Left\nright = Right\nl2 = E\nr2 = R\nl3 = T\nr3 = Y\n");
  const std::string path = Path("keybinds.ini");
  // Loading a foreign file replaces it with the store's own layout on disk. The asserts below
  // check the header, the player sections and the alignment.
  psx_keybinds_load(path.c_str());
  // Arguments are player 0, action 4 (triangle in the action order of the next test) and slot 0.
  // Getting 4 shows the foreign "y = A" line was not carried over and the default came back.
  EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 4, 0), 4);  // triangle: A, the default
  std::string text = Read("keybinds.ini");
  // rfind with a start of 0 can only match at the very beginning, so this is a prefix check.
  EXPECT_EQ(text.rfind("# Pellmoor Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u) << text;
  // The rewrite covers players beyond those in the foreign file. Action names are padded so the
  // "=" falls in the eleventh column: "up" plus eight spaces.
  EXPECT_NE(text.find("[player5]\nup        = Up\n"), std::string::npos) << text;
  // Key names with a space inside, such as Right Shift, are written unquoted.
  EXPECT_NE(text.find("select    = Right Shift\n"), std::string::npos);
}

TEST_F(ConsoleStoresTest, PsxPlayerWithNothingBoundGetsTheDefaultPrimaries) {
  // [player2] binds only cross, while [player1] gets every action set to None in the loop below.
  std::string text = "[player2]\ncross = X\n[player1]\n";
  // The twenty PlayStation actions in index order, which fixes the numbers used in these tests: up
  // 0, triangle 4, cross 6, square 7, ls_left 18.
  for (const char* action : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1",
                             "r2", "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right"})
    text += std::string(action) + " = None\n";
  Write("keybinds.ini", text);
  const std::string path = Path("keybinds.ini");
  psx_keybinds_load(path.c_str());
  // Player 0 has every action at None, which counts as nothing bound, so the store falls back to
  // the default primaries. 82 is up's default primary.
  EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 0, 0), 82);
  // Player index 1 is [player2], whose one named action, cross, reads back as X, code 27.
  EXPECT_EQ(psx_keybinds_get(path.c_str(), 1, 6, 0), 27);
  // Actions a player does not name get the defaults, even when another of its actions is bound.
  EXPECT_EQ(psx_keybinds_get(path.c_str(), 1, 0, 0), 82);  // not named: defaults
}

TEST_F(ConsoleStoresTest, PsxSecondaryEqualToThePrimaryMovesTheKeyAndRoundTrips) {
  const std::string path = Path("keybinds.ini");
  // No file exists yet, so load writes the defaults file before any get or set.
  psx_keybinds_load(path.c_str());  // missing: the defaults file is written
  ASSERT_FALSE(Read("keybinds.ini").empty());
  // X is already cross's primary, so the key moves into slot 1 and the primary becomes 0. The file
  // then reads "None, X", as checked below.
  psx_keybinds_set(path.c_str(), 0, 6, 1, 27);  // cross's secondary := X, its primary
  EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 6, 0), 0);
  EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 6, 1), 27);
  // Mouse codes here are 512 plus the button number (Mouse3 is 515, mouse5 is 517), and the file
  // names them Mouse3 and so on.
  psx_keybinds_set(path.c_str(), 0, 7, 1, 515);  // square's secondary: the right mouse button
  EXPECT_NE(Read("keybinds.ini").find("square    = Z, Mouse3\n"), std::string::npos) << Read("keybinds.ini");
  EXPECT_NE(Read("keybinds.ini").find("cross     = None, X\n"), std::string::npos);
  // forget drops the memory copy, so the gets below read back what was written to disk.
  psx_keybinds_forget();
  EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 7, 1), 515);
  EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 6, 1), 27);
  EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 6, 0), 0);
}

TEST_F(ConsoleStoresTest, PsxKeyNamesTakeSdlNamesAndTheAliases) {
  struct Case {
    const char* name;
    int32_t code;
  } cases[] = {{"Return", 40}, {"enter", 40}, {"LShift", 225}, {"esc", 41}, {"mouse5", 517}, {"RMB", 515},
               {"mouse6", 0},  {"none", 0},   {"", 0},         {"nonsense", 0}};
  // Lookup accepts SDL names, lowercase spellings and short aliases. Unknown, empty, "none" and
  // out-of-range mouse names all give 0, the same value as unbound.
  for (const Case& c : cases) EXPECT_EQ(psx_keybinds_key_from_name(c.name), c.code) << c.name;
}

// ---- N64 input.cfg ----

TEST_F(ConsoleStoresTest, N64SlotOneCountsOnlyAfterItsSlotZeroLine) {
  // kb.A.1 comes before kb.A.0, while kb.B.1 comes after kb.B.0. pad.A.0 holds a kind the parser
  // does not know.
  Write("input.cfg", "kb.A.1=key:4\nkb.A.0=key:5\nkb.B.0=key:6\nkb.B.1=key:7\npad.A.0=bogus:1\nkb.X.0=key:1\n");
  const std::string path = Path("input.cfg");
  int32_t kind, value;
  // Arguments are device 0 (the kb lines), action 0 (A) and slot 1. The slot-1 line came before
  // A's slot-0 line, so it is dropped and None with value -1 is reported.
  n64_input_get(path.c_str(), 0, 0, 1, &kind, &value);
  EXPECT_EQ(kind, kN64KindNone);
  EXPECT_EQ(value, -1);
  // B's slot-1 line follows its slot-0 line, so it counts.
  n64_input_get(path.c_str(), 0, 1, 1, &kind, &value);
  EXPECT_EQ(kind, kN64KindKey);
  EXPECT_EQ(value, 7);
  // Device 1 reads the pad.* lines. The bogus value is ignored and A falls back to its default,
  // button 0.
  n64_input_get(path.c_str(), 1, 0, 0, &kind, &value);  // the bad field is ignored: default
  EXPECT_EQ(kind, kN64KindButton);
  EXPECT_EQ(value, 0);
}

TEST_F(ConsoleStoresTest, N64UnbindingABoundDefaultSurvivesAReload) {
  const std::string path = Path("input.cfg");
  // Unbinding a slot whose default is bound must be written out as "none", or a reload would bring
  // the default back.
  n64_input_set(path.c_str(), 0, 2, 1, kN64KindNone, -1);  // Z's second key (Space by default)
  // The pad's A slot 0 is stored as an axis-minus kind with axis 3, written "axis-:3".
  n64_input_set(path.c_str(), 1, 0, 0, kN64KindAxisMinus, 3);
  std::string text = Read("input.cfg");
  EXPECT_NE(text.find("kb.Z.1=none\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pad.A.0=axis-:3\n"), std::string::npos);
  // Slots that are unbound by default stay out of the file.
  EXPECT_EQ(text.find("kb.A.1="), std::string::npos);
  // After forget, the gets below parse the file that was just written.
  n64_input_forget();
  int32_t kind, value;
  n64_input_get(path.c_str(), 0, 2, 1, &kind, &value);
  EXPECT_EQ(kind, kN64KindNone);
  // Slot 0 was never touched and keeps its default, 225.
  n64_input_get(path.c_str(), 0, 2, 0, &kind, &value);
  EXPECT_EQ(value, 225);
  n64_input_get(path.c_str(), 1, 0, 0, &kind, &value);
  EXPECT_EQ(kind, kN64KindAxisMinus);
}

// Labels come from the kind first. Keys and buttons have names with generic fallbacks ("Key 0",
// "Button"), stick kinds name a direction or fall back to "Axis-", and kinds 5 to 7 print raw
// numbers. Kind 0 gives a fixed UTF-8 mark.
TEST_F(ConsoleStoresTest, N64LabelsByKind) {
  struct Case {
    int32_t kind, value;
    const char* label;
  } cases[] = {{1, 4, "A"},          {1, 0, "Key 0"},       {2, 9, "LB"},        {2, 40, "Button"},
               {3, 0, "L-Stick Right"}, {4, 1, "L-Stick Up"}, {4, 9, "Axis-"},     {5, 3, "Btn 3"},
               {6, 2, "Axis 2+"},    {7, 2, "Axis 2-"},     {0, -1, "\xE2\x80\x94"}};
  for (const Case& c : cases) {
    char out[32];
    // The buffer's size is passed, so the label is bounded to 32 bytes.
    n64_input_label(c.kind, c.value, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.kind << " " << c.value;
  }
}

// ---- NES keybinds.ini ----

TEST_F(ConsoleStoresTest, NesFileWithoutCameraGainsTheSectionAndKeepsTheRest) {
  // The file has player and gamepad sections but no [camera]. The comment and the blank line must
  // survive.
  const std::string before = "# mine\n[player1]\na = K\n\n[gamepad1]\na = a,b\n";
  Write("keybinds.ini", before);
  const std::string path = Path("keybinds.ini");
  // Load appends the missing [camera] section after the existing text and leaves that text byte
  // for byte as it was.
  nes_keybinds_load(path.c_str());
  // Player 0, action 4 reads "a = K" as code 14.
  EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 4), 14);
  std::string text = Read("keybinds.ini");
  EXPECT_EQ(text.rfind(before, 0), 0u) << text;
  EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos) << text;
  EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
  // An edit changes its own line only.
  nes_keybinds_set(path.c_str(), 0, 4, 29);
  EXPECT_EQ(Read("keybinds.ini").rfind("# mine\n[player1]\na = Z\n\n[gamepad1]\na = a,b\n", 0), 0u);
}

TEST_F(ConsoleStoresTest, NesMissingFileIsWrittenWholeAndRoundTrips) {
  const std::string path = Path("keybinds.ini");
  bool mouse = false, crosshair = false;
  // Asking for an option on a missing file writes the full defaults file first. Both zapper
  // options default to true.
  nes_keybinds_zapper_options(path.c_str(), &mouse, &crosshair);
  EXPECT_TRUE(mouse && crosshair);
  std::string text = Read("keybinds.ini");
  // The escaped "\\" in this literal is a single backslash, the key name stored for player 2's
  // start.
  EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);
  nes_keybinds_set_zapper(path.c_str(), false, true);
  nes_keybinds_set_extra(path.c_str(), 11, 4);
  // Player index 2 is [player3], and after a reset it has every key at None.
  nes_keybinds_reset_player(path.c_str(), 2);  // players 3 and 4 have no keys
  // Dropping the memory copy makes the gets below prove that the zapper options, extra key 11 and
  // the reset all reached the file.
  nes_keybinds_forget();
  nes_keybinds_zapper_options(path.c_str(), &mouse, &crosshair);
  EXPECT_FALSE(mouse);
  EXPECT_TRUE(crosshair);
  EXPECT_EQ(nes_keybinds_extra_key(path.c_str(), 11), 4);
  EXPECT_NE(Read("keybinds.ini").find("[player3]\nup = None\n"), std::string::npos);
}

// ---- Genesis settings.ini ----

TEST_F(ConsoleStoresTest, GenesisSectionIsCompletedThenEditedInPlace) {
  // [input.p2] exists but is empty and is followed by a blank line and [audio]. Both must keep
  // their places.
  Write("settings.ini", "[video]\nscale = 3\n[input.p2]\n\n[audio]\nrate = 48000\n");
  const std::string path = Path("settings.ini");
  // Player index 1 is [input.p2]. Setting one key fills the empty section with every key and pad
  // line before the blank line, with Up holding 26.
  genesis_settings_set_key(path.c_str(), 1, 0, 26);
  std::string text = Read("settings.ini");
  EXPECT_NE(text.find("[input.p2]\nkey.Up = 26\nkey.Down = 14\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pad.Mode = button:4\n\n[audio]\nrate = 48000\n"), std::string::npos) << text;
  // The pad binding is kind 2, index 1, sign -1, written as "axis:1:-". It replaces "button:11" in
  // place.
  genesis_settings_set_pad(path.c_str(), 1, 0, 2, 1, -1);
  std::string edited = Read("settings.ini");
  // The value shrinks from 9 characters ("button:11") to 8 ("axis:1:-"). The file must be exactly
  // one byte shorter, so nothing else may change.
  EXPECT_EQ(edited.size(), text.size() + std::string("axis:1:-").size() - std::string("button:11").size());
  EXPECT_NE(edited.find("pad.Up = axis:1:-\n"), std::string::npos);
  genesis_settings_forget();
  GenesisPadBinding pad = genesis_settings_get_pad(path.c_str(), 1, 0);
  EXPECT_EQ(pad.kind, 2);
  EXPECT_EQ(pad.index, 1);
  EXPECT_EQ(pad.sign, -1);
  EXPECT_EQ(genesis_settings_get_key(path.c_str(), 1, 0), 26);
  // A missing section is appended after an empty line.
  genesis_settings_set_key(path.c_str(), 2, 0, 5);
  EXPECT_NE(Read("settings.ini").find("rate = 48000\n\n[input.p3]\nkey.Up = 5\n"), std::string::npos);
}

// ---- Game Boy runtime_prefs.ini ----

TEST_F(ConsoleStoresTest, GameBoyConflictKeepsTheMovedKey) {
  // Both a.1 and b.0 hold key 27. The b.0 line is indented and has spaces around "=", yet it is
  // still parsed.
  Write("runtime_prefs.ini", "volume=3\nkeyboard.a.1=key:27\n  keyboard.b.0 = key:27\n");
  const std::string path = Path("runtime_prefs.ini");
  // Action 4 slot 1 is a.1, the first holder of key 27, and it keeps the key.
  EXPECT_EQ(gb_prefs_get(path.c_str(), 4, 1), 27);
  // b.0 also names 27 but reads 0, because a key bound twice goes to the line read first.
  EXPECT_EQ(gb_prefs_get(path.c_str(), 5, 0), 0);
  // Setting a key takes it from wherever it was; lines are replaced where they stand.
  gb_prefs_set(path.c_str(), 0, 0, 27);
  EXPECT_EQ(gb_prefs_get(path.c_str(), 4, 1), 0);
  std::string text = Read("runtime_prefs.ini");
  // Both old lines turn into "none" where they stood, and the indented one loses its padding. The
  // new up line can be anywhere, so it is only searched for.
  EXPECT_EQ(text.rfind("volume=3\nkeyboard.a.1=none\nkeyboard.b.0=none\n", 0), 0u) << text;
  EXPECT_NE(text.find("keyboard.up.0=key:27\n"), std::string::npos);
  gb_prefs_forget();
  EXPECT_EQ(gb_prefs_get(path.c_str(), 0, 0), 27);
}

// ---- Every store: a failed write keeps the old file and says so once. ----

TEST_F(ConsoleStoresTest, FailedWritesKeepEveryStoreFile) {
  struct Case {
    const char* file;
    const char* text;
    // Each case writes one store's file and then makes a change that must try to save it.
    std::function<void(const char*)> change;
  } cases[] = {
      {"keybinds.ini", "[player1]\ncross = X\n", [](const char* p) { psx_keybinds_set(p, 0, 6, 0, 4); }},
      {"input.cfg", "kb.A.0=key:27\n", [](const char* p) { n64_input_set(p, 0, 0, 0, kN64KindKey, 4); }},
      {"nes.ini", "[player1]\na = Z\n[camera]\n", [](const char* p) { nes_keybinds_set(p, 0, 4, 4); }},
      {"settings.ini", "[input.p1]\nkey.Up = 82\n", [](const char* p) { genesis_settings_set_key(p, 0, 0, 4); }},
      {"runtime_prefs.ini", "keyboard.up.0=key:82\n", [](const char* p) { gb_prefs_set(p, 0, 0, 4); }},
  };
  for (const Case& c : cases) {
    Write(c.file, c.text);
    const std::string path = Path(c.file);
    // Load completes the NES file's [camera] section before writes are blocked, so "before"
    // already holds that rewrite and only the blocked change is tested.
    if (std::string(c.file) == "nes.ini") nes_keybinds_load(path.c_str());  // gains [camera] first
    const std::string before = Read(c.file);
    // From here the fixture makes writes to this file fail.
    BlockWrites(c.file);
    testing::internal::CaptureStderr();
    c.change(path.c_str());
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Read(c.file), before) << c.file;
    EXPECT_NE(told.find("kept as it was"), std::string::npos) << c.file << ": " << told;
    // Exactly one newline in stderr means the store reports the failure in a single line.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << c.file << ": " << told;
  }
}

}  // namespace
