/*
 * Turns the launcher model's player count, console profile and settings into seats, controller
 * types and bindings, and runs the capture of a key or pad button into a binding. A capture is
 * armed by one of the `_begin` functions, which set flags in `model->capture`. A later store call
 * writes the code to whichever target those flags name, and a cancel, or the guided sequence's
 * step, disarms it. Row, extra-key and hotkey captures have separate flags, so beginning one does
 * not always clear the others. Most functions ignore a null model, and counts fall back to 12 rows
 * without a profile.
 */
#include "launcher/model/players.h"

#include <algorithm>
#include <cstring>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"

namespace {

constexpr int32_t kPlayers = kLauncherPlayers;
constexpr int32_t kRows = kLauncherBindingRows;

// "Map All Bindings" order: the d-pad, the left stick, the face buttons, the right stick, the
// shoulders, then Start, Select and the stick clicks (on the PlayStation rows).
constexpr int32_t kGuidedOrder[kLauncherBindingRows] = {0, 1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                                        20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

bool IsPsx(const LauncherModel* m) { return launcher_profile_is(m->profile, "psx"); }

// True only when the profile lists controller types. Types then come from that list instead of the
// built-in scheme of 1 (gamepad) and 2 (keyboard layout).
bool ProfileHasTypeList(const LauncherModel* m) {
  return m->profile && m->profile->controller_types && m->profile->controller_type_count > 0;
}

bool PerPlayerTypes(const LauncherModel* m) { return m->controller_type_offered && m->controller_type_per_player; }

// Keeps the seat math in range even for a zero or oversized player count: 0 becomes 1.
int32_t ClampedPlayers(const LauncherModel* m) { return std::clamp(m->players, 1, kPlayers); }

// Arms a key capture of an action row (the pad variant raises on_pad afterwards); returns the count.
int32_t BeginRowCapture(LauncherModel* m, int32_t row, int32_t slot) {
  // The count is returned even when the row is out of range, so callers can tell a refusal by
  // comparing the row against it. A refused row leaves the previous capture untouched.
  int32_t count = launcher_profile_action_count(m);
  if (row < 0 || row >= count) return count;
  BindingCapture& c = m->capture;
  // Clearing the assist and hotkey flags sends the stored code to the selected player's action row
  // rather than to an assist slot.
  c.assist_target = 0;
  c.hotkey_active = 0;
  c.mouse_allowed = 1;
  c.active = 1;
  c.row = row;
  c.slot = slot;
  c.on_pad = 0;
  c.control_refusal[0] = '\0';
  return count;
}

}  // namespace

int32_t launcher_profile_action_count(const LauncherModel* m) {
  // Without a profile, 12 rows are assumed; a profile's count is clamped to the binding table.
  if (!m || !m->profile) return 12;
  return std::clamp(m->profile->action_count, 0, kRows);
}

int32_t launcher_guided_row(int32_t step) {
  // Steps outside the guided order give -1 rather than reading past the table.
  return step >= 0 && step < kLauncherBindingRows ? kGuidedOrder[step] : -1;
}

// ---- Seats and players. ----

int32_t launcher_seat_count(const LauncherModel* m) {
  if (!m) return 1;
  int32_t seats = ClampedPlayers(m);
  // A PlayStation has only two ports without the multitap. With 4 players and multitap off this
  // gives 2 seats; with it on, 4.
  if (IsPsx(m) && seats >= 3 && !m->settings.multitap) return 2;
  return seats;
}

int32_t launcher_pak_seat_count(const LauncherModel* m) {
  if (!m) return 0;
  int32_t seats = launcher_seat_count(m);
  // Unless the profile caps seats at four by itself, seats are limited to controllers with a pak
  // port. For example, 4 seats with a tpak_count of 2 gives 2.
  if (!(m->profile && m->profile->seats_limited_to_four)) seats = std::min(seats, m->tpak_count);
  return std::clamp(seats, 0, 4);
}

void launcher_set_selected_player(LauncherModel* m, int32_t player) {
  if (!m) return;
  // Selecting a player also opens the controller page.
  m->selected_player = std::clamp(player, 0, kPlayers - 1);
  m->screen = kScreenController;
}

bool launcher_multitap_visible(const LauncherModel* m) { return m && IsPsx(m) && m->players > 2; }

bool launcher_multitap_allowed(const LauncherModel* m) {
  // The multitap is refused when controller types are global and fixed at type 2.
  return launcher_multitap_visible(m) && !(!m->controller_type_per_player && m->controller_type_fixed == 2);
}

bool launcher_multitap_enabled(const LauncherModel* m) {
  return launcher_multitap_visible(m) && m->settings.multitap;
}

bool launcher_multitap_analog_enabled(const LauncherModel* m) {
  return launcher_multitap_allowed(m) && m->settings.multitap_analog;
}

void launcher_multitap_toggle(LauncherModel* m) {
  if (!m || !IsPsx(m) || m->players < 3) return;
  m->settings.multitap = m->settings.multitap ? 0 : 1;
  // After the flip, the selected player is pulled back inside the new seat count. For example, 4
  // players with player index 3 selected: turning the multitap off leaves 2 seats, so index 1 is
  // selected.
  int32_t seats = std::min(m->players, kPlayers);
  if (!m->settings.multitap && m->players > 2) seats = 2;
  if (m->selected_player >= seats) m->selected_player = seats > 0 ? seats - 1 : 0;
}

void launcher_multitap_analog_toggle(LauncherModel* m) {
  if (launcher_multitap_allowed(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

// ---- Input sources and controller types. ----

void launcher_player_input_source_set(LauncherModel* m, int32_t player, int32_t source, int32_t pad_instance,
                                      const char* pad_name, const char* pad_guid) {
  if (!m) return;
  player = std::clamp(player, 0, kPlayers - 1);
  // Source 2 is a gamepad and 1 the keyboard, as the type-follow rules below show; out-of-range
  // values are clamped.
  source = std::clamp(source, 0, 2);
  LauncherSettings& s = m->settings;
  s.source[player] = source;
  if (source == 2) {
    m->pad_instance[player] = pad_instance;
    launcher_copy_text(m->pad_name[player], sizeof m->pad_name[player], pad_name ? pad_name : "Gamepad");
    // Stored one above the instance so that 0 means no chosen pad; instance 0 is kept as 1.
    s.chosen_gamepad[player] = pad_instance + 1;
    launcher_copy_text(s.pad_guid[player], sizeof s.pad_guid[player], pad_guid);
  } else {
    // Any non-gamepad source drops every trace of the previous pad.
    m->pad_instance[player] = 0;
    m->pad_name[player][0] = '\0';
    s.chosen_gamepad[player] = 0;
    s.pad_guid[player][0] = '\0';
  }
  launcher_player_pad_type_follow_source(m, player);
}

void launcher_player_pad_type_follow_source(LauncherModel* m, int32_t player) {
  // Applies only to per-player types without a profile list. A keyboard player gets type 2, a
  // gamepad player type 1, and source 0 leaves the type as it is.
  if (!m || !PerPlayerTypes(m) || ProfileHasTypeList(m)) return;
  player = std::clamp(player, 0, kPlayers - 1);
  int32_t source = m->settings.source[player];
  if (source == 1) m->settings.controller_type[player] = 2;
  if (source == 2) m->settings.controller_type[player] = 1;
}

void launcher_player_pad_type_set(LauncherModel* m, int32_t player, int32_t type) {
  if (!m || !PerPlayerTypes(m)) return;
  // Only the first two players carry a settable type here.
  player = std::clamp(player, 0, 1);
  if (ProfileHasTypeList(m)) {
    // A type id absent from the profile's list is ignored, leaving the current type.
    for (int32_t i = 0; i < m->profile->controller_type_count; ++i)
      if (m->profile->controller_types[i].id == type) {
        m->settings.controller_type[player] = type;
        return;
      }
    return;
  }
  // Without a list: 1 is a gamepad, 2 the keyboard layout, which a keyboard player keeps.
  if (m->settings.source[player] == 1 && type != 2) return;
  m->settings.controller_type[player] = std::clamp(type, 1, 2);
}

void launcher_player1_keyboard_select(LauncherModel* m, int32_t with_mouse) {
  // Does nothing unless the descriptor offers keyboard and mouse.
  if (!m || !m->keyboard_mouse_offered) return;
  LauncherSettings& s = m->settings;
  s.source[0] = 1;
  m->pad_instance[0] = 0;
  m->pad_name[0][0] = '\0';
  s.chosen_gamepad[0] = 0;
  s.pad_guid[0][0] = '\0';
  if (PerPlayerTypes(m) && !ProfileHasTypeList(m)) s.controller_type[0] = 2;
  s.mouse_player1 = with_mouse ? 1 : 0;
}

int32_t launcher_player_action_count(const LauncherModel* m, int32_t player) {
  if (!m || !m->profile) return 12;
  // The matching controller type's own action count wins over the profile's. Only players 0 and 1
  // are looked up; others clamp to 1.
  player = std::clamp(player, 0, 1);
  int32_t count = m->profile->action_count;
  if (ProfileHasTypeList(m))
    for (int32_t i = 0; i < m->profile->controller_type_count; ++i)
      if (m->profile->controller_types[i].id == m->settings.controller_type[player]) {
        count = m->profile->controller_types[i].action_count;
        break;
      }
  return std::clamp(count, 0, kRows);
}

bool launcher_gamepad_in_use(const LauncherModel* m) {
  if (!m) return false;
  int32_t player = std::clamp(m->selected_player, 0, kPlayers - 1);
  // A gamepad source without a recorded GUID does not count as in use.
  return m->settings.source[player] == 2 && m->settings.pad_guid[player][0] != '\0';
}

// ---- Binding capture. ----

int32_t launcher_key_capture_begin(LauncherModel* m, int32_t row) {
  return m ? BeginRowCapture(m, row, 0) : 12;
}

int32_t launcher_pad_capture_begin(LauncherModel* m, int32_t row) {
  if (!m) return 12;
  int32_t count = BeginRowCapture(m, row, 0);
  // on_pad is raised only once the row capture is armed.
  if (m->capture.active) m->capture.on_pad = 1;
  return count;
}

int32_t launcher_binding_capture_begin_slot(LauncherModel* m, int32_t row, int32_t slot) {
  if (!m) return 12;
  // Any slot other than 1 means the primary slot. Row 3 with slot 5 therefore returns 0, while an
  // invalid row returns the action count.
  int32_t slot_flag = slot == 1 ? 1 : 0;
  int32_t count = BeginRowCapture(m, row, slot_flag);
  return row >= 0 && row < count ? slot_flag : count;
}

void launcher_assist_capture_begin(LauncherModel* m, int32_t slot, int32_t on_pad) {
  // The assist slot reuses `row`, and assist_target routes the stored code to the assist arrays.
  if (!m || slot < 0 || slot >= m->assist_count) return;
  BindingCapture& c = m->capture;
  c.assist_target = 1;
  c.hotkey_active = 0;
  c.active = 1;
  c.row = slot;
  c.slot = 0;
  c.on_pad = on_pad ? 1 : 0;
}

void launcher_extra_key_capture_begin(LauncherModel* m, int32_t index) {
  if (!m || index < 0 || index >= kLauncherExtraKeys) return;
  BindingCapture& c = m->capture;
  // An extra-key capture has its own flag and disarms a row or hotkey capture first.
  c.active = 0;
  c.on_pad = 0;
  c.hotkey_active = 0;
  c.extra_key_active = 1;
  c.extra_key_index = index;
}

void launcher_hotkey_capture_begin(LauncherModel* m, int32_t index) {
  if (!m || index < 0 || index >= kLauncherHotkeys) return;
  BindingCapture& c = m->capture;
  c.active = 0;
  c.extra_key_active = 0;
  c.hotkey_active = 1;
  c.hotkey_index = index;
  // The refusal text from an earlier hotkey attempt is cleared for the new capture.
  c.hotkey_refusal[0] = '\0';
}

void launcher_map_all_bindings_begin(LauncherModel* m) {
  // Runs only on the PlayStation profile, starting from the first entry of the guided order.
  if (!m || !IsPsx(m)) return;
  m->capture.guided = 1;
  m->capture.guided_step = 0;
  m->capture.wait_pad_release = 0;
  // A gamepad in use captures pad buttons; otherwise keys, provided the profile has any action.
  if (launcher_gamepad_in_use(m))
    launcher_pad_capture_begin(m, kGuidedOrder[0]);
  else if (launcher_profile_action_count(m) >= 1)
    launcher_key_capture_begin(m, kGuidedOrder[0]);
}

void launcher_map_all_bindings_step(LauncherModel* m) {
  if (!m || !m->capture.guided) return;
  BindingCapture& c = m->capture;
  ++c.guided_step;
  if (c.guided_step < kLauncherBindingRows) {
    int32_t row = kGuidedOrder[c.guided_step];
    if (launcher_gamepad_in_use(m)) {
      // The pad still holds the button that finished the last row: wait until it is let go.
      c.wait_pad_release = 1;
      launcher_pad_capture_begin(m, row);
    } else {
      c.wait_pad_release = 0;
      launcher_key_capture_begin(m, row);
      c.on_pad = 0;
    }
    return;
  }
  // Past the last step the whole sequence is disarmed.
  c.guided = 0;
  c.wait_pad_release = 0;
  c.guided_step = 0;
  c.active = 0;
  c.on_pad = 0;
}

void launcher_binding_capture_cancel(LauncherModel* m) {
  if (!m) return;
  BindingCapture& c = m->capture;
  // Leaves extra-key and hotkey captures and escape_cancelled as they are.
  c.active = 0;
  c.on_pad = 0;
  c.guided = 0;
  c.wait_pad_release = 0;
  c.assist_target = 0;
  c.guided_step = 0;
  c.control_refusal[0] = '\0';
}

void launcher_extra_key_capture_cancel(LauncherModel* m) {
  if (m) m->capture.extra_key_active = 0;
}

void launcher_hotkey_capture_cancel(LauncherModel* m) {
  if (!m) return;
  m->capture.hotkey_active = 0;
  m->capture.hotkey_refusal[0] = '\0';
}

namespace {

void StoreCaptured(LauncherModel* m, bool pad, int32_t code) {
  const BindingCapture& c = m->capture;
  // Drops a code from the wrong device, such as a key pressed during a pad capture. The capture
  // stays armed after storing; only a cancel or a guided step disarms it.
  if (!c.active || (c.on_pad != 0) != pad || c.row < 0) return;
  if (c.assist_target) {
    if (c.row < m->assist_count) (pad ? m->settings.assist_pads : m->settings.assist_keys)[c.row] = code;
    return;
  }
  int32_t player = std::clamp(m->selected_player, 0, kPlayers - 1);
  // Rows beyond the selected player's controller type are not written.
  if (c.row < launcher_player_action_count(m, player))
    (pad ? m->settings.pad_binds : m->settings.key_binds)[player][c.row] = code;
}

}  // namespace

void launcher_capture_store_key(LauncherModel* m, int32_t code) {
  if (m) StoreCaptured(m, false, code);
}

void launcher_capture_store_pad_button(LauncherModel* m, int32_t code) {
  if (m) StoreCaptured(m, true, code);
}

int32_t launcher_pad_button_binding_code(const LauncherModel* m, int32_t assist_slot, int32_t button) {
  // Buttons outside 0..31 give 0, which no stored button code uses.
  if (button < 0 || button > 31) return 0;
  if (m && assist_slot >= 0 && assist_slot == m->assist_mask_slot) {
    // Button 31's mask does not fit beside the 1000 offset in a code.
    int64_t code = 1000 + ((int64_t)1 << button);
    return code > INT32_MAX ? 0 : (int32_t)code;
  }
  // Other slots store the button plus one, so button 0 becomes 1.
  return button + 1;
}

// ---- Resets. ----

void launcher_assist_bindings_reset(LauncherModel* m) {
  if (!m) return;
  // Restored from the descriptor's assist defaults copied into the model, so no settings snapshot
  // is needed.
  std::memcpy(m->settings.assist_keys, m->assist_default_keys, sizeof m->settings.assist_keys);
  std::memcpy(m->settings.assist_pads, m->assist_default_pads, sizeof m->settings.assist_pads);
}

void launcher_player_bindings_reset(LauncherModel* m, int32_t player) {
  // Needs bindings kept in the settings block and a defaults snapshot; it resets only the given
  // player's key and pad rows.
  if (!m || !m->bindings_in_settings || !m->has_defaults) return;
  player = std::clamp(player, 0, kPlayers - 1);
  std::memcpy(m->settings.key_binds[player], m->defaults.key_binds[player], sizeof m->settings.key_binds[player]);
  std::memcpy(m->settings.pad_binds[player], m->defaults.pad_binds[player], sizeof m->settings.pad_binds[player]);
}
