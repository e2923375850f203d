// Seats and the multitap, input sources and controller types, and the binding capture with the
// guided "Map All Bindings" sequence.
#include "launcher/model/players.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"

namespace {

// Builds a model with only the profile, looked up from the platform name, and the player count
// set; every other field is zero.
std::unique_ptr<LauncherModel> ModelFor(const char* platform_name, int32_t players) {
  auto m = std::make_unique<LauncherModel>();
  LauncherDescriptor d{};
  d.platform_name = platform_name;
  m->profile = launcher_find_console_profile(&d);
  m->players = players;
  return m;
}

// One row gives the platform, player count, multitap flag and pak count, then the seat count and
// pak seat count expected.
struct SeatCase {
  const char* platform;
  int32_t players;
  int32_t multitap;
  int32_t pak_count;
  int32_t seats;
  int32_t pak_seats;
};

// Traced rows: PlayStation 6 players gives 2 seats without the multitap and 6 with it. Pak seats
// are the lesser of seats and pak count there (2, 4, 3), as for NES (1). SNES with 0 players still
// has 1 seat.
TEST(Players, SeatsAndPakSeats) {
  const SeatCase cases[] = {
      {"SUPER NINTENDO", 2, 0, 0, 2, 0},
      {"NINTENDO 64", 4, 0, 0, 4, 4},  // seats limited to four: the pak count does not lower them
      {"PLAYSTATION", 6, 0, 4, 2, 2},
      {"PLAYSTATION", 6, 1, 4, 6, 4},
      {"PLAYSTATION", 6, 1, 3, 6, 3},
      {"NINTENDO ENTERTAINMENT SYSTEM", 4, 0, 1, 4, 1},
      {"SUPER NINTENDO", 0, 0, 4, 1, 1},
  };
  for (const SeatCase& c : cases) {
    auto m = ModelFor(c.platform, c.players);
    m->settings.multitap = c.multitap;
    m->tpak_count = c.pak_count;
    EXPECT_EQ(launcher_seat_count(m.get()), c.seats) << c.platform << " " << c.players;
    EXPECT_EQ(launcher_pak_seat_count(m.get()), c.pak_seats) << c.platform << " " << c.players;
  }
  // A null model has no pak seats.
  EXPECT_EQ(launcher_pak_seat_count(nullptr), 0);
}

// The multitap raises PlayStation from 2 seats to 6. Selecting player 5 opens the controller
// screen. Turning the multitap off pulls the selection back to 1, the last remaining seat.
TEST(Players, MultitapTogglesSeatsAndMovesTheTab) {
  auto m = ModelFor("PLAYSTATION", 6);
  EXPECT_TRUE(launcher_multitap_visible(m.get()));
  EXPECT_EQ(launcher_seat_count(m.get()), 2);
  launcher_multitap_toggle(m.get());
  EXPECT_TRUE(launcher_multitap_enabled(m.get()));
  EXPECT_EQ(launcher_seat_count(m.get()), 6);
  launcher_set_selected_player(m.get(), 5);
  EXPECT_EQ(m->screen, kScreenController);
  launcher_multitap_toggle(m.get());
  EXPECT_EQ(launcher_seat_count(m.get()), 2);
  EXPECT_EQ(m->selected_player, 1);

  // Fixed controller type 2 forbids the multitap's analog option.
  m->controller_type_fixed = 2;
  EXPECT_FALSE(launcher_multitap_allowed(m.get()));
  launcher_multitap_analog_toggle(m.get());
  EXPECT_EQ(m->settings.multitap_analog, 0);

  // SNES has no multitap: it is not shown, and toggling leaves it off.
  auto snes = ModelFor("SUPER NINTENDO", 2);
  launcher_multitap_toggle(snes.get());
  EXPECT_EQ(snes->settings.multitap, 0);
  EXPECT_FALSE(launcher_multitap_visible(snes.get()));
}

// A source of 7 is stored as 2, the pad source. The pad instance 4 is kept, and the gamepad choice
// is stored as 5. A null name becomes "Gamepad", and the type is set to 1.
TEST(Players, InputSourceSetKeepsThePadOrClearsIt) {
  auto m = ModelFor("SUPER NINTENDO", 2);
  m->controller_type_offered = 1;
  m->controller_type_per_player = 1;
  launcher_player_input_source_set(m.get(), 1, 7, 4, nullptr, "03000000abcd");
  EXPECT_EQ(m->settings.source[1], 2);
  EXPECT_EQ(m->pad_instance[1], 4);
  EXPECT_STREQ(m->pad_name[1], "Gamepad");
  EXPECT_EQ(m->settings.chosen_gamepad[1], 5);
  EXPECT_STREQ(m->settings.pad_guid[1], "03000000abcd");
  EXPECT_EQ(m->settings.controller_type[1], 1);
  // Switching to source 1 clears the pad instance, name, choice and GUID, and sets type 2 even
  // though a name and GUID were passed.
  launcher_player_input_source_set(m.get(), 1, 1, 4, "Pad", "guid");
  EXPECT_EQ(m->pad_instance[1], 0);
  EXPECT_STREQ(m->pad_name[1], "");
  EXPECT_EQ(m->settings.chosen_gamepad[1], 0);
  EXPECT_STREQ(m->settings.pad_guid[1], "");
  EXPECT_EQ(m->settings.controller_type[1], 2);

  // A keyboard player keeps the keyboard layout.
  launcher_player_pad_type_set(m.get(), 1, 1);
  EXPECT_EQ(m->settings.controller_type[1], 2);
  launcher_player_input_source_set(m.get(), 0, 0, 0, nullptr, nullptr);
  // For a non-keyboard player an out-of-range type -3 comes out as 1.
  launcher_player_pad_type_set(m.get(), 0, -3);
  EXPECT_EQ(m->settings.controller_type[0], 1);
}

// On Genesis a type outside the profile's list becomes 0, with 8 actions, while type 1 has 12
// actions.
TEST(Players, ControllerTypeListDecidesTypesAndActionCounts) {
  auto m = ModelFor("SEGA GENESIS", 2);
  m->controller_type_offered = 1;
  m->controller_type_per_player = 1;
  m->settings.source[0] = 1;
  launcher_player_pad_type_set(m.get(), 0, 2);  // not a type of the list
  EXPECT_EQ(m->settings.controller_type[0], 0);
  EXPECT_EQ(launcher_player_action_count(m.get(), 0), 8);
  launcher_player_pad_type_set(m.get(), 0, 1);
  EXPECT_EQ(launcher_player_action_count(m.get(), 0), 12);
  launcher_player_input_source_set(m.get(), 0, 1, 0, nullptr, nullptr);  // a list: the type stays
  EXPECT_EQ(m->settings.controller_type[0], 1);
  // A null model reports 12 actions.
  EXPECT_EQ(launcher_player_action_count(nullptr, 0), 12);
}

TEST(Players, KeyboardAndMouseSelection) {
  auto m = ModelFor("SUPER NINTENDO", 2);
  launcher_player_input_source_set(m.get(), 0, 2, 3, "Pad", "guid");
  // Keyboard selection is refused while keyboard and mouse are not offered, so the pad source
  // stays.
  launcher_player1_keyboard_select(m.get(), 1);  // not offered
  EXPECT_EQ(m->settings.source[0], 2);
  m->keyboard_mouse_offered = 1;
  m->controller_type_offered = 1;
  m->controller_type_per_player = 1;
  // Once offered, selecting the keyboard for player 1 switches on the mouse, forgets the pad and
  // gives the keyboard type 2.
  launcher_player1_keyboard_select(m.get(), 1);
  EXPECT_EQ(m->settings.source[0], 1);
  EXPECT_EQ(m->settings.mouse_player1, 1);
  EXPECT_EQ(m->settings.chosen_gamepad[0], 0);
  EXPECT_STREQ(m->settings.pad_guid[0], "");
  EXPECT_EQ(m->settings.controller_type[0], 2);
}

// Each begin call returns the profile's row count, 12 for SNES. Rows 12 and -1 start nothing. A
// valid key capture clears the hotkey capture and allows the mouse. Begin_slot returns 1 for an
// accepted slot, 0 for slot 7, and 12 for row 30.
TEST(Players, CaptureBeginsOnlyForRowsTheProfileHas) {
  auto m = ModelFor("SUPER NINTENDO", 2);
  EXPECT_EQ(launcher_key_capture_begin(m.get(), 12), 12);
  EXPECT_EQ(m->capture.active, 0);
  EXPECT_EQ(launcher_key_capture_begin(m.get(), -1), 12);
  EXPECT_EQ(m->capture.active, 0);
  m->capture.hotkey_active = 1;
  EXPECT_EQ(launcher_key_capture_begin(m.get(), 5), 12);
  EXPECT_EQ(m->capture.active, 1);
  EXPECT_EQ(m->capture.row, 5);
  EXPECT_EQ(m->capture.on_pad, 0);
  EXPECT_EQ(m->capture.mouse_allowed, 1);
  EXPECT_EQ(m->capture.hotkey_active, 0);
  EXPECT_EQ(launcher_pad_capture_begin(m.get(), 2), 12);
  EXPECT_EQ(m->capture.on_pad, 1);
  EXPECT_EQ(launcher_binding_capture_begin_slot(m.get(), 3, 1), 1);
  EXPECT_EQ(m->capture.slot, 1);
  EXPECT_EQ(m->capture.on_pad, 0);
  EXPECT_EQ(launcher_binding_capture_begin_slot(m.get(), 3, 7), 0);
  EXPECT_EQ(launcher_binding_capture_begin_slot(m.get(), 30, 1), 12);
}

// Player 2 is selected, so captured codes go into row set 1.
TEST(Players, CapturedCodesLandInTheRowOrAssistSlot) {
  auto m = ModelFor("SUPER NINTENDO", 2);
  m->assist_count = 2;
  m->selected_player = 1;
  launcher_key_capture_begin(m.get(), 4);
  launcher_capture_store_pad_button(m.get(), 9);  // a key capture takes no pad button
  EXPECT_EQ(m->settings.pad_binds[1][4], 0);
  launcher_capture_store_key(m.get(), 29);
  EXPECT_EQ(m->settings.key_binds[1][4], 29);

  // The assist capture stores the pad code in the assist slot, not in the pad row of the same
  // number.
  launcher_assist_capture_begin(m.get(), 1, 1);
  EXPECT_EQ(m->capture.assist_target, 1);
  launcher_capture_store_pad_button(m.get(), 1008);
  EXPECT_EQ(m->settings.assist_pads[1], 1008);
  EXPECT_EQ(m->settings.pad_binds[1][1], 0);
  launcher_assist_capture_begin(m.get(), 2, 0);  // beyond the assist count: the old capture stays
  EXPECT_EQ(m->capture.row, 1);

  // Cancelling clears the capture and its assist target, so a later key is dropped.
  launcher_binding_capture_cancel(m.get());
  EXPECT_EQ(m->capture.active, 0);
  EXPECT_EQ(m->capture.assist_target, 0);
  launcher_capture_store_key(m.get(), 44);
  EXPECT_EQ(m->settings.assist_keys[1], 0);

  // Hotkey and extra-key captures exclude each other. A second extra-key begin with 12 leaves the
  // index at 11.
  launcher_hotkey_capture_begin(m.get(), 17);
  EXPECT_EQ(m->capture.hotkey_active, 1);
  launcher_extra_key_capture_begin(m.get(), 11);
  EXPECT_EQ(m->capture.hotkey_active, 0);
  EXPECT_EQ(m->capture.extra_key_active, 1);
  launcher_extra_key_capture_begin(m.get(), 12);
  EXPECT_EQ(m->capture.extra_key_index, 11);
}

// Rows are first argument, button, expected code. With 1, button 0 gives 1001 and 3 gives 1008,
// while 31 and 32 give 0. With 0, the code is the button plus one (3 gives 4, 31 gives 32), and -1
// gives 0.
TEST(Players, PadButtonCodes) {
  auto m = ModelFor("SUPER NINTENDO", 2);
  m->assist_mask_slot = 1;
  const int32_t cases[][3] = {{1, 3, 1008}, {1, 0, 1001}, {1, 32, 0}, {0, 3, 4}, {0, 31, 32}, {1, 31, 0}, {0, -1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(launcher_pad_button_binding_code(m.get(), c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

// Answers each step of the guided sequence with code 100 + row, so every row's binding can be
// checked afterwards. It returns the rows in the order visited; the guard stops it after 100
// steps.
std::vector<int32_t> RunGuidedSequence(LauncherModel* m, bool* waited_for_release) {
  std::vector<int32_t> rows;
  launcher_map_all_bindings_begin(m);
  for (int guard = 0; m->capture.guided && guard < 100; ++guard) {
    rows.push_back(m->capture.row);
    if (m->capture.on_pad)
      launcher_capture_store_pad_button(m, 100 + m->capture.row);
    else
      launcher_capture_store_key(m, 100 + m->capture.row);
    launcher_map_all_bindings_step(m);
    // Only a step that is still guided and waiting for a pad release marks the flag.
    if (m->capture.guided && m->capture.wait_pad_release) *waited_for_release = true;
  }
  return rows;
}

TEST(Players, GuidedSequenceVisitsEveryRowAndEndsIdle) {
  // PlayStation's 24 rows are visited in this fixed order, not in row order.
  const std::vector<int32_t> order = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
  // The sequence runs once on the keyboard and once on a pad. Only the pad run waits for a
  // release, and each run fills its own binding table.
  for (bool pad : {false, true}) {
    auto m = ModelFor("PLAYSTATION", 2);
    if (pad) launcher_player_input_source_set(m.get(), 0, 2, 0, "Pad", "guid");
    bool waited = false;
    EXPECT_EQ(RunGuidedSequence(m.get(), &waited), order) << pad;
    EXPECT_EQ(waited, pad);
    EXPECT_EQ(m->capture.active, 0);
    EXPECT_EQ(m->capture.on_pad, 0);
    EXPECT_EQ(m->capture.guided_step, 0);
    for (int32_t row = 0; row < 24; ++row)
      EXPECT_EQ((pad ? m->settings.pad_binds : m->settings.key_binds)[0][row], 100 + row);
  }
  // SNES offers no guided sequence, so beginning it leaves guided at 0.
  auto snes = ModelFor("SUPER NINTENDO", 2);
  launcher_map_all_bindings_begin(snes.get());
  EXPECT_EQ(snes->capture.guided, 0);
}

// The assist reset copies both default tables.
TEST(Players, ResetsCopyTheDefaults) {
  auto m = ModelFor("SUPER NINTENDO", 2);
  m->assist_default_keys[0] = 20;
  m->assist_default_pads[7] = 1002;
  m->settings.assist_keys[0] = 5;
  launcher_assist_bindings_reset(m.get());
  EXPECT_EQ(m->settings.assist_keys[0], 20);
  EXPECT_EQ(m->settings.assist_pads[7], 1002);

  m->defaults.key_binds[3][23] = 77;
  m->defaults.pad_binds[3][0] = 9;
  m->has_defaults = 1;
  // Without bindings kept in the settings, a player reset copies nothing, even with defaults
  // present.
  launcher_player_bindings_reset(m.get(), 3);  // bindings not kept in the settings
  EXPECT_EQ(m->settings.key_binds[3][23], 0);
  m->bindings_in_settings = 1;
  launcher_player_bindings_reset(m.get(), 3);
  EXPECT_EQ(m->settings.key_binds[3][23], 77);
  EXPECT_EQ(m->settings.pad_binds[3][0], 9);
}

}  // namespace
