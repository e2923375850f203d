// The entry layer: which store each console's requests reach (by the files that change), the
// labels it fills, and the PlayStation and N64 pad rules.
#include "launcher/bindings/binds.h"

#include <unistd.h>

#include <functional>
#include <string>

#include "host/input/keybinds.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/model/binding_seams.h"
#include "launcher/model/players.h"
#include "launcher/shell/platform.h"
#include "tests/launcher/bindings/binds_fixture.h"
#include "tests/launcher/bindings/binds_model.h"

namespace {

using BindsEntryTest = BindsTest;

// Its last eight characters, 00007801, are what the shortened default pad name shows.
const char kGuid[] = "030000005e0400008e02000000007801";

// Builds a connected-pad record; snprintf truncates the name and GUID to fit their fields.
QelGamepadItem Pad(uint32_t id, const char* name, const char* guid) {
  QelGamepadItem pad{};
  pad.id = id;
  std::snprintf(pad.name, sizeof pad.name, "%s", name);
  std::snprintf(pad.guid, sizeof pad.guid, "%s", guid);
  return pad;
}

// Each case runs in a fresh folder with every store forgotten, so the snapshot diff names only the
// files that one request wrote. Names come in map order, comma-separated, and an empty string
// means the request reached no file, as for SNES player 3, GBA row 10 and an NES pad input.
TEST_F(BindsEntryTest, EachConsoleReachesOnlyItsOwnStore) {
  struct Case {
    const char* console;
    const char* what;
    bool on_pad;
    std::function<void(LauncherModel*)> change;
    const char* changed;
  } cases[] = {
      {"psx", "key", false, [](LauncherModel* m) { binds_set_key(m, 1, 6, 4); }, "keybinds.ini"},
      {"psx", "pad", true, [](LauncherModel* m) { binds_set_pad_input(m, 1, 6, 1, 3, 0); }, "input.ini"},
      {"n64", "key", false, [](LauncherModel* m) { binds_set_key(m, 1, 0, 4); }, "input.cfg"},
      {"n64", "pad", true, [](LauncherModel* m) { binds_set_pad_input(m, 1, 0, 2, 4, 1); }, "input.cfg,input.ini"},
      {"nes", "key", false, [](LauncherModel* m) { binds_set_key(m, 1, 4, 4); }, "keybinds.ini"},
      {"genesis", "key", false, [](LauncherModel* m) { binds_set_key(m, 1, 4, 4); }, "settings.ini"},
      {"genesis", "pad", false, [](LauncherModel* m) { binds_set_pad_input(m, 2, 4, 1, 3, 0); }, "settings.ini"},
      {"gb", "key", false, [](LauncherModel* m) { binds_set_key(m, 1, 4, 4); }, "runtime_prefs.ini"},
      {"gbc", "slot", false, [](LauncherModel* m) { binds_set_key_slot(m, 1, 4, 1, 5); }, "runtime_prefs.ini"},
      {"snes", "key", false, [](LauncherModel* m) { binds_set_key(m, 1, 4, 4); }, "keybinds.ini"},
      {"snes", "pad", false, [](LauncherModel* m) { binds_set_pad_input(m, 2, 4, 1, 3, 0); }, "config.ini"},
      {"snes", "player 3", false, [](LauncherModel* m) { binds_set_key(m, 3, 4, 4); }, ""},
      {"gba", "key", false, [](LauncherModel* m) { binds_set_key(m, 1, 9, 4); }, "keybinds.ini"},
      {"gba", "row 10", false, [](LauncherModel* m) { binds_set_key(m, 1, 10, 4); }, ""},
      {"psx", "snes pad entry", false, [](LauncherModel* m) { binds_snes_set_pad_button(m, 0, 4, 1, 0, 0); },
       "config.ini"},
      {"nes", "pad", false, [](LauncherModel* m) { binds_set_pad_input(m, 1, 4, 1, 3, 0); }, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = EnterFolder("case" + std::to_string(n++));
    BindsModel model;
    LauncherModel& m = model.Init(c.console, c.on_pad ? kGuid : nullptr);
    // config.ini is written into the case folder before the load, so it is in both snapshots and
    // is listed only when a request rewrites it, as the SNES pad entry does even for a PlayStation
    // model.
    ASSERT_TRUE(tw_test::write_text("config.ini", "[General]\nVolume = 50\n"));
    binds_load(&m, "config.ini", nullptr);
    const auto before = Snapshot(folder);
    c.change(&m);
    const auto after = Snapshot(folder);
    EXPECT_EQ(Changed(before, after), c.changed) << c.console << " " << c.what;
    // Leaves the case folder, returning to the test's folder before the next case enters its own.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
}

TEST_F(BindsEntryTest, KeyAndPadNames) {
  struct Case {
    int32_t code;
    const char* name;
  } keys[] = {{0, "(unbound)"}, {515, "Mouse3"}, {517, "Mouse5"}, {4, "A"}, {500, "(unbound)"}, {518, "(unbound)"}};
  // Codes 515 and 517 name mouse buttons, while 500 and 518 lie outside the named codes and read
  // as unbound, like 0.
  for (const auto& c : keys) {
    char out[32];
    binds_key_name(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.name) << c.code;
  }
  char out[32];
  // Button 0 and negative axis 1 have their own names; axis 40 has none and falls back to the
  // plain axis+ form.
  binds_pad_input_label(1, 0, 0, out, sizeof out);
  EXPECT_STREQ(out, "a");
  binds_pad_input_label(2, 1, -1, out, sizeof out);
  EXPECT_STREQ(out, "lefty-");
  binds_pad_input_label(2, 40, 1, out, sizeof out);
  EXPECT_STREQ(out, "axis+");
  // A full GUID is shortened to a marker plus its last eight characters; a short one is kept
  // whole, and an empty one leaves just the word.
  binds_default_pad_name(kGuid, out, sizeof out);
  EXPECT_STREQ(out, "Controller \xE2\x80\xA6" "00007801");
  binds_default_pad_name("abc", out, sizeof out);
  EXPECT_STREQ(out, "Controller abc");
  binds_default_pad_name("", out, sizeof out);
  EXPECT_STREQ(out, "Controller");
}

TEST_F(BindsEntryTest, SnesLoadFillsKeyPadAndHotkeyLabels) {
  Write("config.ini", "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, R2, A\n"
                      "[KeyMap]\nReset = Ctrl+F12\n");
  BindsModel model;
  LauncherModel& m = model.Init("snes");
  binds_load(&m, "config.ini", nullptr);
  char expected[32];
  binds_key_name(launcher_keybinds_get(1, 0), expected, sizeof expected);  // row A: keybinds row a
  EXPECT_STREQ(m.labels.key[0][4], expected);
  // Controls is read by position: pad row 4 shows entry 6 (R2), row 5 entry 7 (A) and row 11 entry
  // 4 (Back).
  EXPECT_STREQ(m.labels.pad[0][4], "R2");
  EXPECT_STREQ(m.labels.pad[0][5], "A");
  EXPECT_STREQ(m.labels.pad[0][11], "Back");
  EXPECT_STREQ(m.labels.pad[1][0], "D-Pad Up");
  EXPECT_STREQ(m.labels.hotkey[1], "Ctrl+F12");
  // Binding and resetting go through the launcher keybinds.ini the host reads too.
  binds_set_key(&m, 2, 0, 26);
  // Model row 0 of player 2 lands in keybinds row 8, and code 26 is labelled W.
  EXPECT_EQ(launcher_keybinds_get(2, 8), 26);
  EXPECT_STREQ(m.labels.key[1][0], "W");
  binds_reset_player(&m, 1);
  // Resetting player 1 rewrites Controls with the full twelve default entries, replacing the R2
  // the file held.
  EXPECT_NE(Read("config.ini").find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"),
            std::string::npos)
      << Read("config.ini");
}

TEST_F(BindsEntryTest, PsxGamepadPlayerWithoutPadsKeepsNoGuidAndShowsTheDefaults) {
  BindsModel model;
  model.s.source[1] = 2;
  LauncherModel& m = model.Init("psx");
  binds_load(&m, "config.ini", nullptr);
  // Player 2 is set to a gamepad (source 2) but no pad is connected: the GUID stays empty and the
  // labels show the default bindings.
  binds_psx_assign_pads(&m, nullptr, 0);
  EXPECT_STREQ(m.settings.pad_guid[1], "");
  EXPECT_STREQ(m.labels.pad[1][0], "dpup");
  EXPECT_STREQ(m.labels.pad[1][6], "a");
  // A known device in input.ini is taken when no pad is connected.
  psx_pad_note_device(binds_psx_pad_store_path(), kGuid, "Gamepad", -1);
  // The noted device is assigned even with no pad connected, at instance 0, and its name is the
  // default one built from the GUID rather than the noted Gamepad.
  binds_psx_assign_pads(&m, nullptr, 0);
  EXPECT_STREQ(m.settings.pad_guid[1], kGuid);
  EXPECT_STREQ(m.pad_name[1], "Controller \xE2\x80\xA6" "00007801");
  EXPECT_EQ(m.pad_instance[1], 0);
}

TEST_F(BindsEntryTest, PsxOnePadTwoPlayersBothGetItAndForgettingReleasesBoth) {
  BindsModel model;
  model.s.source[0] = 2;
  model.s.source[1] = 2;
  LauncherModel& m = model.Init("psx");
  binds_load(&m, "config.ini", nullptr);
  QelGamepadItem pads[] = {Pad(7, "Pad Seven", kGuid)};
  // With one pad and two gamepad players, both players get its GUID, and player 2 gets its id 7 as
  // the instance.
  binds_psx_assign_pads(&m, pads, 1);
  EXPECT_STREQ(m.settings.pad_guid[0], kGuid);
  EXPECT_STREQ(m.settings.pad_guid[1], kGuid);
  EXPECT_EQ(m.pad_instance[1], 7);
  EXPECT_STREQ(m.pad_name[0], "Pad Seven");
  binds_psx_save_pad(&m, 1);
  EXPECT_NE(Read("input.ini").find(std::string(kGuid) + " = Pad Seven\n"), std::string::npos);
  // Forgetting the pad through player 2 moves both players back to source 1 and removes the GUID
  // from input.ini.
  binds_psx_forget_pad(&m, 2);
  EXPECT_EQ(m.settings.source[0], 1);
  EXPECT_EQ(m.settings.source[1], 1);
  EXPECT_EQ(Read("input.ini").find(kGuid), std::string::npos);
}

TEST_F(BindsEntryTest, PsxCommitRecordsEveryPadPlayer) {
  BindsModel model;
  model.s.source[0] = 2;
  LauncherModel& m = model.Init("psx");
  m.settings.deadzone_percent[0] = 130;
  binds_load(&m, "config.ini", nullptr);
  QelGamepadItem pads[] = {Pad(3, "Pad Three", kGuid)};
  binds_psx_commit_pads(&m, pads, 1);
  EXPECT_STREQ(m.settings.pad_guid[0], kGuid);
  // The 130 percent deadzone is stored as 100 once the pad is committed.
  EXPECT_EQ(psx_pad_deadzone(binds_psx_pad_store_path(), kGuid), 100);
  binds_psx_rename_pad(&m, 1, "Couch\r\nPad");
  // The CR and LF are stripped from the new name.
  EXPECT_STREQ(m.pad_name[0], "CouchPad");
  binds_psx_commit_pads(&m, pads, 1);  // a user's name wins over SDL's
  char name[64];
  psx_pad_device_name(binds_psx_pad_store_path(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "CouchPad");
  EXPECT_TRUE(binds_psx_pad_name_is_custom(kGuid));
}

TEST_F(BindsEntryTest, N64PadInputReachesBothFiles) {
  BindsModel model;
  LauncherModel& m = model.Init("n64", kGuid);
  binds_load(&m, "config.ini", nullptr);
  binds_set_pad_input(&m, 1, 2, 2, 5, 1);  // Z on the right trigger
  // Kind 2, index 5, direction +1 is written as axis+:5, and the model label names the right
  // trigger.
  EXPECT_NE(Read("input.cfg").find("pad.Z.0=axis+:5\n"), std::string::npos) << Read("input.cfg");
  EXPECT_STREQ(m.labels.pad[0][2], "righttrigger+");
  // Kind 0 clears the binding to none.
  binds_set_pad_input(&m, 1, 2, 0, 0, 0);
  EXPECT_NE(Read("input.cfg").find("pad.Z.0=none\n"), std::string::npos);
  // Reset restores Z to axis+:4, which the N64 pad store labels lefttrigger+.
  binds_reset_player(&m, 1);
  EXPECT_NE(Read("input.cfg").find("pad.Z.0=axis+:4\n"), std::string::npos);
  char label[32];
  n64_pad_binding_label(binds_n64_pad_store_path(), kGuid, 2, label, sizeof label);
  EXPECT_STREQ(label, "lefttrigger+");
}

TEST_F(BindsEntryTest, NesExtraKeysAndZapperThroughTheSeam) {
  BindsModel model;
  LauncherModel& m = model.Init("nes");
  binds_load(&m, "config.ini", nullptr);
  // After the load, extra key 0 shows its default Keypad 8 and mouse aim is on.
  EXPECT_STREQ(m.labels.extra_key[0], "Keypad 8");
  EXPECT_EQ(m.zapper_mouse_aim, 1);
  binds_nes_set_extra_key(&m, 0, 4);
  EXPECT_STREQ(m.labels.extra_key[0], "A");
  EXPECT_NE(Read("keybinds.ini").find("look_up = A\n"), std::string::npos);
  // Resetting the keys puts the label back to its default.
  binds_nes_reset_keys(&m);
  EXPECT_STREQ(m.labels.extra_key[0], "Keypad 8");
  // Writing through g_launcher_binding_file_path changes keybinds.ini, here to mouse = false.
  launcher_nes_zapper_write(g_launcher_binding_file_path, 0, 1);
  EXPECT_NE(Read("keybinds.ini").find("mouse = false\n"), std::string::npos);
}

}  // namespace
