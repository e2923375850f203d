/*
 * Draws the two controller settings pages: a summary page with player tabs, a per-seat panel and
 * an optional pak card, and a configuration page for the selected player with source, pak, mouse,
 * motion, camera, binding, light-gun and assist blocks. The input-source list is shared by both
 * pages: `qel_source_selector` builds its entries from the registered gamepad list,
 * family-specific pad devices and the seat's own saved pad, then loads that family's pad profile
 * after a pick. Several globals are shared: the selected summary seat, Auto Map All state, the
 * timed save notes and three rename dialogs. `qel_controller_pages_reset` clears all of them.
 * Every widget is reported through `observe` right after it is drawn.
 */
#include "launcher/pages/settings/controller.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/bindings/binds.h"
#include "launcher/bindings/rebind_filter.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/model/save_media.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/pages/settings/controller_internal.h"
#include "launcher/pages/settings/hotkeys_input.h"
#include "launcher/pages/netplay/lobby_room.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/widgets/widgets.h"
#include "mods/mods_provider.h"

using namespace qel_ctrl;

// The seat shown on the summary page. `qel_controller_page` puts it back to 0 whenever it falls
// outside the current seat count.
int32_t g_qel_controller_seat = 0;
int32_t g_qel_automap_player = -1;
// The configuration page calls this only when it is non-null, so setting it to null hides the
// assist block.
void (*g_qel_controller_assist_shortcuts)(LauncherModel* model, const QelTheme* theme) = qel_controller_assist_shortcuts;

// ---- Shared helpers ----

namespace qel_ctrl {

// Builds an `ImVec4` from the RGBA floats at `index` in the page theme's colour table.
ImVec4 color(const QelTheme* theme, int32_t index) {
  const float* c = qel_page_theme(theme).colors[index];
  return ImVec4(c[0], c[1], c[2], c[3]);
}

// Both gaps are read from the page theme's metrics table: index 1 for small gaps and index 2 for
// column gaps.
float small_gap(const QelTheme* theme) { return qel_page_theme(theme).metrics[1]; }
float column_gap(const QelTheme* theme) { return qel_page_theme(theme).metrics[2]; }

// Wrapped at the content region's edge: a title or note never runs under the card's border.
void colored_text(const QelTheme* theme, int32_t index, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, color(theme, index));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Pushes exactly four colours, which `pop_button_colors` must pop. Normal, hovered and pressed all
// use the accent colour, so a highlighted button does not change when pointed at.
void push_accent_button(const QelTheme* theme) {
  ImVec4 accent = color(theme, kAccent);
  ImGui::PushStyleColor(ImGuiCol_Button, accent);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, accent);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, accent);
  ImGui::PushStyleColor(ImGuiCol_Text, color(theme, kOnAccent));
}

void pop_button_colors() { ImGui::PopStyleColor(4); }

// Must run right after the item it names, because it reads the last item's flags to report whether
// that item was disabled.
void observe(const char* label) { qel_observe_item(label, !(ImGui::GetItemFlags() & ImGuiItemFlags_Disabled)); }

// Out-of-range seats land on the nearest end. For example, -1 becomes 0, and kLauncherPlayers
// becomes kLauncherPlayers - 1.
int32_t clamp_player(int32_t p) { return std::clamp<int32_t>(p, 0, kLauncherPlayers - 1); }
// Source 2 is the value the selector stores when a gamepad is picked (0 is None, 1 is Keyboard).
bool on_pad(const LauncherModel* m, int32_t p) { return m->settings.source[clamp_player(p)] == 2; }
// A gamepad seat counts only when it has a stored GUID. The save, rename and delete buttons depend
// on this.
bool on_pad_with_guid(const LauncherModel* m, int32_t p) {
  return on_pad(m, p) && m->settings.pad_guid[clamp_player(p)][0] != '\0';
}
bool any_capture(const LauncherModel* m) {
  return m->capture.active || m->capture.extra_key_active || m->capture.hotkey_active;
}
// Returns "?" rather than failing when the profile, its action table or the index is missing or
// out of range.
const char* action_name(const LauncherModel* m, int32_t action) {
  if (!m->profile || !m->profile->actions || action < 0 || action >= m->profile->action_count) return "?";
  return m->profile->actions[action].name;
}

}  // namespace qel_ctrl

namespace {

bool is(const LauncherModel* m, const char* id) { return launcher_profile_is(m->profile, id); }

// True only when the profile lists at least one controller type. Otherwise the built-in
// "Analog"/"D-Pad" pair is used.
bool has_type_list(const LauncherModel* m) {
  return m->profile && m->profile->controller_types && m->profile->controller_type_count > 0;
}

// ---- Save notes ----

struct SaveNote {
  // `ImGui::GetTime()` value at which the note stops showing. A zeroed note has already expired.
  double until;
  bool failed;
};
// One note per kQelSaveNote* value, 0 to 3.
SaveNote g_save_notes[4];

// ---- Rename dialogs: SNES "Rename Controller", N64 and PlayStation "Rename Gamepad". ----

struct RenameDialog {
  const char* title;
  const char* prompt;
  const char* field;
  void (*rename)(LauncherModel* model, int32_t player, const char* name);
  // Edit buffer filled from the pad's current name when the dialog opens. The 64-byte limit also
  // caps the name passed to `rename`.
  char text[64];
  // Lets the modal code skip `BeginPopupModal` for dialogs that were never opened.
  bool open;
};
// Index 0 is the "snes" dialog, 1 the "n64" dialog and 2 the "psx" dialog; `source_block` picks
// one by family.
RenameDialog g_rename[3] = {
    {"Rename Controller", "Display name for this controller:", "##snes_rename_pad", binds_snes_rename_pad, {}, false},
    {"Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", binds_n64_rename_pad, {}, false},
    {"Rename Gamepad", "Display name for this gamepad:", "##rename_pad", binds_psx_rename_pad, {}, false},
};

// `rename_open` and `rename_modal` are both called inside the "cfg_src" child. This keeps the
// popup ID from `OpenPopup` matching the one `BeginPopupModal` looks up.
void rename_open(LauncherModel* m, RenameDialog& dialog, int32_t p) {
  launcher_copy_text(dialog.text, sizeof dialog.text, m->pad_name[p]);
  dialog.open = true;
  ImGui::OpenPopup(dialog.title);
}

void rename_modal(LauncherModel* m, RenameDialog& dialog, int32_t p) {
  if (!dialog.open) return;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // The modal can be dismissed without our buttons. When `BeginPopupModal` returns false, the flag
  // is cleared so later frames stop trying to draw it.
  if (!ImGui::BeginPopupModal(dialog.title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    dialog.open = false;
    return;
  }
  ImGui::TextUnformatted(dialog.prompt);
  ImGui::SetNextItemWidth(320.0f);
  // With EnterReturnsTrue, `enter` is true only on the frame Enter confirms the field.
  bool enter = ImGui::InputText(dialog.field, dialog.text, sizeof dialog.text, ImGuiInputTextFlags_EnterReturnsTrue);
  observe(dialog.field);
  ImGui::Spacing();
  bool close = false;
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) close = true;
  observe("Cancel");
  ImGui::SameLine();
  // An empty name both disables OK and makes Enter do nothing, so a pad can never be renamed to
  // "".
  bool empty = dialog.text[0] == '\0';
  ImGui::BeginDisabled(empty);
  bool ok = ImGui::Button("OK", ImVec2(120.0f, 0.0f));
  observe("OK");
  ImGui::EndDisabled();
  if ((ok || enter) && !empty) {
    // The dialog works with 0-based seats, but the rename functions take the 1-based player
    // number, so seat 0 is passed as 1.
    dialog.rename(m, p + 1, dialog.text);
    close = true;
  }
  if (close) {
    dialog.open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// ---- Summary page pieces ----

int32_t pad_style(const LauncherModel* m, int32_t seat) { return m->settings.controller_type[clamp_player(seat)]; }

// Picks the seat's picture. When the profile offers an analog image, texture B is used for a
// keyboard seat without a type list, or for style 2, and texture A otherwise. Without that image,
// the single default texture is used.
const QelTexture* pad_picture(const LauncherModel* m, int32_t seat) {
  bool alternatives = m->profile && m->profile->pad_analog_image;
  bool keyboard_no_list = m->settings.source[seat] == 1 && !has_type_list(m);
  if (alternatives && (keyboard_no_list || pad_style(m, seat) == 2)) return &g_qel_pad_texture_b;
  if (alternatives) return &g_qel_pad_texture_a;
  return &g_qel_pad_texture;
}

// The local netplay slot of the player on seat 0: the settled match's; before a match settles, the
// slot of the lobby member with this player's name; else slot 0.
int32_t netplay_local_slot(const LauncherModel* m) {
  const NetplayService* s = m->netplay;
  if (!s) return 0;
  if (s->settle_match) {
    // The settled match wins only when the call returns non-zero, the record is ready and its slot
    // is not negative.
    NetplayMatchRecord record{};
    if (s->settle_match(s->handle, &record) != 0 && record.ready && record.local_slot >= 0) return record.local_slot;
  }
  const char* name = m->settings.player_name;
  // An empty name in the settings falls back to the name saved by the netplay service.
  if (!name[0] && s->saved_player_name) name = s->saved_player_name(s->handle);
  if (!name || !name[0] || !s->member_count || !s->get_member) return 0;
  const int32_t count = s->member_count(s->handle);
  for (int32_t i = 0; i < count; ++i) {
    LobbyMember member{};
    if (!s->get_member(s->handle, i, &member)) continue;
    // Terminates the copied name before comparing it, in case the service filled the whole buffer.
    member.name[sizeof member.name - 1] = '\0';
    // A member with a negative slot is identified by its position in the lobby list instead.
    if (std::strcmp(member.name, name) == 0) return member.slot >= 0 ? member.slot : i;
  }
  return 0;
}

}  // namespace

// ---- Save notes ----

void qel_save_note_set(int32_t which, bool written) {
  // Indices outside 0 to 3 are ignored. A note lasts 2.5 seconds: one set at time 10.0 shows until
  // 12.5.
  if (which < 0 || which > 3) return;
  g_save_notes[which].until = ImGui::GetTime() + 2.5;
  g_save_notes[which].failed = !written;
}

const char* qel_save_note_text(int32_t which) {
  if (which < 0 || which > 3 || ImGui::GetTime() >= g_save_notes[which].until) return nullptr;
  if (g_save_notes[which].failed) return "Could not save the input profile: the file was not written.";
  // A successful "snes" save shows nothing; only its failures produce text.
  return which == kQelSaveNoteSnes ? nullptr : "Input Profile Saved!";
}

// Restores every page global to idle. Clearing the rename buffers and flags also drops any
// half-typed name.
void qel_controller_pages_reset(void) {
  g_qel_controller_seat = 0;
  g_qel_automap_step = -1;
  g_qel_automap_player = -1;
  for (SaveNote& note : g_save_notes) note = SaveNote{};
  for (RenameDialog& dialog : g_rename) {
    dialog.text[0] = '\0';
    dialog.open = false;
  }
}

// ---- Section functions ----

void qel_section_controller_draw(LauncherModel* model, const QelTheme* theme) { qel_controller_page(model, theme); }

// Forwarder from the settings section table to the configuration page.
void qel_section_controller_config_draw(LauncherModel* model, const QelTheme* theme) {
  qel_controller_config_page(model, theme);
}

// ---- Input-source entries ----

namespace {

// One entry of the gamepad source list. `connected` is true only when the GUID is in the
// registered gamepad list, and `id` is 0 for an unregistered device.
struct Candidate {
  char guid[40];
  char name[64];
  uint32_t id;
  bool connected;
};

// Linear search bounded by both the live count and the slot capacity. Entries with an empty GUID
// never match.
const QelGamepadItem* registered_pad(const char* guid) {
  for (int32_t i = 0; i < g_qel_gamepad_count && i < kQelGamepadSlots; ++i)
    if (g_qel_gamepads[i].guid[0] && std::strcmp(g_qel_gamepads[i].guid, guid) == 0) return &g_qel_gamepads[i];
  return nullptr;
}

// Caps the list at 32 and skips empty GUIDs. Duplicates are dropped by GUID, so the first add wins
// and the calling order sets which name and id a pad gets.
void add_candidate(Candidate* list, int32_t* count, const char* guid, const char* name, uint32_t id, bool connected) {
  if (*count >= 32 || !guid[0]) return;
  for (int32_t i = 0; i < *count; ++i)
    if (std::strcmp(list[i].guid, guid) == 0) return;
  Candidate& c = list[(*count)++];
  launcher_copy_text(c.guid, sizeof c.guid, guid);
  // A name that `binds_pad_name_usable` rejects is replaced with "Controller".
  launcher_copy_text(c.name, sizeof c.name, binds_pad_name_usable(name) ? name : "Controller");
  c.id = id;
  c.connected = connected;
}

// Items are observed as "src:" plus their label. A click counts only when the item was enabled.
bool source_item(const char* label, bool selected, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  bool clicked = ImGui::Selectable(label, selected);
  char key[96];
  std::snprintf(key, sizeof key, "src:%s", label);
  observe(key);
  ImGui::EndDisabled();
  return clicked && enabled;
}

// Whether another seat below the seat count uses a gamepad with this GUID.
bool guid_taken_by_other_seat(const LauncherModel* m, int32_t seat, const char* guid) {
  // The seat count is clamped to 1 to kLauncherPlayers before scanning, so seats beyond the active
  // count never block a pad.
  int32_t seats = std::clamp<int32_t>(launcher_seat_count(m), 1, kLauncherPlayers);
  for (int32_t other = 0; other < seats; ++other)
    if (other != seat && on_pad(m, other) && std::strcmp(m->settings.pad_guid[other], guid) == 0) return true;
  return false;
}

// Whether a pad is there to serve a gamepad seat: the seat's own pad when it names one, else any.
bool seat_pad_present(const LauncherModel* m, int32_t seat) {
  // First matches the seat's live instance id, then its stored GUID. With neither set, any
  // registered pad counts. A seat whose instance is set but unmatched, and that has no GUID,
  // reports absent.
  for (int32_t i = 0; i < g_qel_gamepad_count && i < kQelGamepadSlots; ++i)
    if (m->pad_instance[seat] && g_qel_gamepads[i].id == (uint32_t)m->pad_instance[seat]) return true;
  if (m->settings.pad_guid[seat][0]) return registered_pad(m->settings.pad_guid[seat]) != nullptr;
  return !m->pad_instance[seat] && g_qel_gamepad_count > 0;
}

}  // namespace

// Draws entries only; both callers wrap it in `BeginCombo`/`EndCombo`. On "psx", labels are
// refreshed after any source change.
void qel_source_selector(LauncherModel* m, int32_t seat) {
  if (!m) return;
  seat = clamp_player(seat);
  const LauncherSettings& s = m->settings;
  bool psx = is(m, "psx");
  if (source_item("None", s.source[seat] == 0)) {
    launcher_player_input_source_set(m, seat, 0, 0, nullptr, nullptr);
    if (psx) binds_refresh_all_labels(m);
  }
  // Seat 0 with keyboard and mouse offered gets two keyboard entries. Both use source 1 and differ
  // only in `mouse_player1`.
  if (seat == 0 && m->keyboard_mouse_offered) {
    if (source_item("Keyboard + Mouse", s.source[0] == 1 && s.mouse_player1)) launcher_player1_keyboard_select(m, 1);
    if (source_item("Keyboard", s.source[0] == 1 && !s.mouse_player1)) launcher_player1_keyboard_select(m, 0);
  } else if (source_item("Keyboard", s.source[seat] == 1)) {
    launcher_player_input_source_set(m, seat, 1, 0, nullptr, nullptr);
    if (psx) binds_refresh_all_labels(m);
  }

  // For "nes", only registered pads are listed and the function returns early. There are no
  // disconnected entries and no check for pads used by other seats.
  if (is(m, "nes")) {
    for (int32_t i = 0; i < g_qel_gamepad_count && i < kQelGamepadSlots; ++i) {
      const QelGamepadItem& pad = g_qel_gamepads[i];
      ImGui::PushID(i);
      // `chosen_gamepad` stores the pad id plus one, so 0 means none chosen; in that case the
      // stored GUID is compared instead.
      bool selected = s.source[seat] == 2 && (s.chosen_gamepad[seat] ? s.chosen_gamepad[seat] == (int32_t)pad.id + 1
                                                                      : std::strcmp(s.pad_guid[seat], pad.guid) == 0);
      if (source_item(pad.name, selected))
        launcher_player_input_source_set(m, seat, 2, (int32_t)pad.id, pad.name, pad.guid);
      ImGui::PopID();
    }
    if (g_qel_gamepad_count <= 0) source_item("(no gamepad connected)", false, false);
    return;
  }

  Candidate list[32];
  int32_t count = 0;
  // "psx" lists its own pad devices first. A registered pad's name replaces the device name unless
  // the user renamed it or the registered name is just "Gamepad".
  if (psx) {
    int32_t devices = binds_psx_pad_device_count();
    for (int32_t i = 0; i < devices; ++i) {
      char guid[40], name[64];
      if (!binds_psx_pad_device_at(i, guid, sizeof guid, name, sizeof name) || !guid[0]) continue;
      const QelGamepadItem* pad = registered_pad(guid);
      const char* shown = name;
      if (!binds_psx_pad_name_is_custom(guid) && pad && std::strcmp(pad->name, "Gamepad") != 0) shown = pad->name;
      add_candidate(list, &count, guid, shown, pad ? pad->id : 0, pad != nullptr);
    }
  }
  // Keeps the seat's current pad in the list even when unplugged, so it shows with
  // "(disconnected)" instead of vanishing.
  if (on_pad_with_guid(m, seat)) {
    const QelGamepadItem* pad = registered_pad(s.pad_guid[seat]);
    add_candidate(list, &count, s.pad_guid[seat], m->pad_name[seat], pad ? pad->id : (uint32_t)m->pad_instance[seat],
                  pad != nullptr);
  }
  for (int32_t i = 0; i < g_qel_gamepad_count && i < kQelGamepadSlots; ++i)
    add_candidate(list, &count, g_qel_gamepads[i].guid, g_qel_gamepads[i].name, g_qel_gamepads[i].id, true);

  for (int32_t i = 0; i < count; ++i) {
    const Candidate& c = list[i];
    char label[96];
    if (c.connected)
      std::snprintf(label, sizeof label, "%s", c.name);
    else
      std::snprintf(label, sizeof label, "%s %s", c.name, "(disconnected)");
    ImGui::PushID(i);
    bool selected = on_pad(m, seat) && std::strcmp(s.pad_guid[seat], c.guid) == 0;
    // A pad already used by another active seat is shown disabled.
    if (source_item(label, selected, !guid_taken_by_other_seat(m, seat, c.guid))) {
      launcher_player_input_source_set(m, seat, 2, (int32_t)c.id, c.name, c.guid);
      // After a pick, each family reloads its stored pad profile. "psx" takes the 0-based seat,
      // "snes" the 1-based player number, and "n64" only refreshes labels.
      if (psx) {
        binds_psx_load_pad_profile(m, seat);
        binds_refresh_all_labels(m);
      } else if (is(m, "snes")) {
        binds_snes_load_pad_profile(m, seat + 1);
        binds_refresh_all_labels(m);
      } else if (is(m, "n64")) {
        binds_refresh_all_labels(m);
      }
    }
    ImGui::PopID();
  }
  if (count == 0) source_item("(no gamepad connected)", false, false);
}

// ---- Summary page ----

void qel_player_tabs(LauncherModel* m, const QelTheme* theme, int32_t seats) {
  if (!m || seats < 1) return;
  float avail = ImGui::GetContentRegionAvail().x;
  float width = std::min(120.0f, (avail - (float)(seats - 1) * 4.0f) / (float)seats);
  for (int32_t seat = 0; seat < seats; ++seat) {
    if (seat > 0) ImGui::SameLine(0.0f, 4.0f);
    bool selected = seat == g_qel_controller_seat;
    if (selected) {
      push_accent_button(theme);
    } else {
      ImGui::PushStyleColor(ImGuiCol_Button, color(theme, kPanel));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, color(theme, kPanelHover));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, color(theme, kAccent));
      // An unselected tab is muted when its seat has no source (0).
      ImGui::PushStyleColor(ImGuiCol_Text, color(theme, m->settings.source[seat] ? kPrimary : kMuted));
    }
    char label[48];
    // The ### part keeps the tab's ID as "ptab<n>" regardless of the visible text.
    std::snprintf(label, sizeof label, "%s %d###ptab%d", "PLAYER", seat + 1, seat);
    if (ImGui::Button(label, ImVec2(width, 30.0f))) g_qel_controller_seat = seat;
    std::snprintf(label, sizeof label, "ptab%d", seat);
    observe(label);
    pop_button_colors();
  }
}

// Uses the profile's controller types, capped at 8, or the two built-in ones. Buttons share the
// width with 4-pixel gaps: width 300 and two styles give (300 - 4) / 2 = 148 each.
void qel_pad_style_row(LauncherModel* m, const QelTheme* theme, int32_t seat, float width) {
  if (!m) return;
  static const ControllerType kBuiltIn[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
  const ControllerType* styles = kBuiltIn;
  int32_t n = 2;
  if (has_type_list(m)) {
    styles = m->profile->controller_types;
    n = std::min(m->profile->controller_type_count, 8);
  }
  bool keyboard_no_list = m->settings.source[seat] == 1 && !has_type_list(m);
  float each = (width - (float)(n - 1) * 4.0f) / (float)n;
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) ImGui::SameLine(0.0f, 4.0f);
    ImGui::PushID(i);
    bool current = pad_style(m, seat) == styles[i].id;
    if (current) {
      push_accent_button(theme);
    } else {
      ImGui::PushStyleColor(ImGuiCol_Button, color(theme, kPanel));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, color(theme, kPanelHover));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, color(theme, kPanelHover));
      ImGui::PushStyleColor(ImGuiCol_Text, color(theme, kPrimary));
    }
    // Style 1 is disabled for a keyboard seat whose profile has no type list.
    bool disabled = keyboard_no_list && styles[i].id == 1;
    ImGui::BeginDisabled(disabled);
    if (ImGui::Button(styles[i].name, ImVec2(each, 28.0f))) launcher_player_pad_type_set(m, seat, styles[i].id);
    char key[64];
    std::snprintf(key, sizeof key, "style:%s", styles[i].name);
    observe(key);
    ImGui::EndDisabled();
    pop_button_colors();
    ImGui::PopID();
  }
}

// Only entries 0 and 1 are offered. Picking the one not in use calls `launcher_pak_toggle`, and
// picking the current one does nothing.
void qel_pak_kind_combo(LauncherModel* m, int32_t seat, float width) {
  if (!m) return;
  ImGui::PushID("pak");
  int32_t kind = qel_pak_kind(m, seat);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", g_qel_pak_kinds[kind].name)) {
    if (ImGui::Selectable(g_qel_pak_kinds[0].name, kind == 0) && kind != 0) launcher_pak_toggle(m, seat);
    if (ImGui::Selectable(g_qel_pak_kinds[1].name, kind == 1) && kind != 1) launcher_pak_toggle(m, seat);
    ImGui::EndCombo();
  }
  observe("##pakkind");
  ImGui::PopID();
}

// Upper-cases ASCII letters and draws the header one character at a time with 2.2 extra pixels
// between glyphs, after a 3-pixel bar in the heading colour. It uses the default page theme,
// because it is passed null.
void qel_player_header(int32_t seat, const char* kind_name) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %d - %s", "PLAYER", seat + 1, kind_name ? kind_name : "");
  for (char* c = text; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
  const QelTheme& theme = qel_page_theme(nullptr);
  ImU32 heading = ImGui::GetColorU32(color(&theme, kHeading));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 at = ImGui::GetCursorScreenPos();
  float font = ImGui::GetFontSize();
  draw->AddRectFilled(ImVec2(at.x, at.y + font * 0.12f), ImVec2(at.x + 3.0f, at.y + font * 0.9f), heading, 1.5f);
  float x = at.x + 3.0f + 10.0f;
  for (const char* c = text; *c; ++c) {
    char one[2] = {*c, 0};
    draw->AddText(ImVec2(x, at.y), heading, one);
    x += ImGui::CalcTextSize(one).x + 2.2f;
  }
  // The drawing above does not move the cursor, so this `Dummy` reserves the line that the text
  // occupies.
  ImGui::Dummy(ImVec2(ImGui::CalcTextSize(text).x, font));
  ImGui::Spacing();
}

// An outer transparent child fixes the card's width, and a bordered inner child grows with its
// content. Both IDs include the seat so each seat's card keeps its own state.
void qel_pak_card_frame(LauncherModel* m, const QelTheme* theme, int32_t seat, float width) {
  if (!m) return;
  const LauncherPakKindRow& kind = g_qel_pak_kinds[qel_pak_kind(m, seat)];
  char id[16];
  std::snprintf(id, sizeof id, "pk%d", seat);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(id, ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY);
  std::snprintf(id, sizeof id, "pak%d", seat);
  ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  ImGui::PushID(seat);
  qel_player_header(seat, kind.name);
  if (kind.card_drawer) kind.card_drawer(m, theme, seat);
  ImGui::PopID();
  ImGui::EndChild();
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

void qel_player_panel(LauncherModel* m, const QelTheme* theme, int32_t seat, float width) {
  if (!m) return;
  char header[64];
  // Seat 0 in a netplay session is labelled with its local netplay slot plus one instead of its
  // seat number.
  if (seat == 0 && m->netplay_available && m->netplay)
    std::snprintf(header, sizeof header, "%s %d / %s", "PLAYER", netplay_local_slot(m) + 1, "NETPLAY");
  else
    std::snprintf(header, sizeof header, "%s %d", "PLAYER", seat + 1);
  char id[16];
  std::snprintf(id, sizeof id, "player%d", seat);
  ImGui::BeginChild(id, ImVec2(width, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  ImGui::PushID(seat);
  qel_section_header(header);
  observe(header);

  const QelTexture* picture = pad_picture(m, seat);
  // At most 120 x 78, and never wider than the panel.
  float box = std::min(120.0f, ImGui::GetContentRegionAvail().x);
  if (picture->name && picture->width > 0 && picture->height > 0) {
    // Fits the picture into box by 78 and centres it. For example, a 240 by 120 picture with box
    // 120 scales by min(0.5, 0.65) = 0.5 to 120 by 60.
    float scale = std::min(box / (float)picture->width, 78.0f / (float)picture->height);
    float w = (float)picture->width * scale;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - w) * 0.5f));
    qel_draw_image_fit(picture, box, 78.0f);
  } else {
    // Without a usable picture, the same 78-high space is kept so the controls below do not shift.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - box) * 0.5f));
    ImGui::Dummy(ImVec2(box, 78.0f));
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  float inner = ImGui::GetContentRegionAvail().x;
  if (m->controller_type_offered) {
    qel_pad_style_row(m, theme, seat, inner);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
  }
  ImGui::SetNextItemWidth(inner);
  if (ImGui::BeginCombo("##src", launcher_player_input_source_label(m, seat))) {
    qel_source_selector(m, seat);
    ImGui::EndCombo();
  }
  observe("##src");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));

  float gap = small_gap(theme);
  float half = (inner - gap) * 0.5f;
  // "Configure" selects the seat for the configuration page and takes the left half; the status
  // indicator fills the right half.
  if (ImGui::Button("Configure", ImVec2(half, 32.0f))) launcher_set_selected_player(m, seat);
  observe("Configure");
  ImGui::SameLine(0.0f, gap);
  // "connected" only for a source that is really there: a gamepad seat without a pad says so.
  int32_t source = m->settings.source[seat];
  // Keyboard always counts as connected. A gamepad seat needs `seat_pad_present`, and source 0
  // reads "not assigned".
  bool connected = source == 1 || (source == 2 && seat_pad_present(m, seat));
  const char* word = connected ? "connected" : source == 2 ? "no gamepad" : "not assigned";
  ImVec4 tone = color(theme, connected ? kSuccess : source == 2 ? kWarning : kMuted);
  ImVec2 at = ImGui::GetCursorScreenPos();
  float word_w = ImGui::CalcTextSize(word).x;
  // Width of the indicator: a 10-pixel dot, an 8-pixel gap and the word. This width is centred
  // inside the half-width slot.
  float total = 10.0f + 8.0f + word_w;
  float x = at.x + std::max(0.0f, (half - total) * 0.5f);
  ImVec2 centre(x + 5.0f, at.y + 16.0f);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (connected)
    draw->AddCircleFilled(centre, 5.0f, ImGui::GetColorU32(tone));
  else
    draw->AddCircle(centre, 5.0f, ImGui::GetColorU32(tone), 0, 1.5f);
  draw->AddText(ImVec2(x + 10.0f + 8.0f, at.y + 16.0f - ImGui::GetFontSize() * 0.5f), ImGui::GetColorU32(tone), word);
  ImGui::Dummy(ImVec2(half, 32.0f));
  char status[32];
  std::snprintf(status, sizeof status, "status:%s", word);
  observe(status);

  // The pak selector appears only for seats below the pak seat count.
  if (seat < launcher_pak_seat_count(m)) {
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    qel_pak_kind_combo(m, seat, inner);
  }
  ImGui::PopID();
  ImGui::EndChild();
}

void qel_controller_page(LauncherModel* m, const QelTheme* theme) {
  // The page draws nothing when the controller pak is offered.
  if (!m || m->controller_pak_offered) return;
  int32_t seats = std::clamp<int32_t>(launcher_seat_count(m), 1, kLauncherPlayers);
  // If the seat count drops, for example from 4 to 2 while seat 3 is selected, the page falls back
  // to seat 0.
  if (g_qel_controller_seat < 0 || g_qel_controller_seat >= seats) g_qel_controller_seat = 0;
  int32_t seat = g_qel_controller_seat;
  if (seats > 1) {
    qel_player_tabs(m, theme, seats);
    ImGui::Dummy(ImVec2(0.0f, small_gap(theme)));
  }
  float gap = column_gap(theme);
  float w = ImGui::GetContentRegionAvail().x;
  bool side_by_side = false;
  bool card = false;
  if (seat < launcher_pak_seat_count(m)) {
    // Panel and pak card sit side by side only when at least 600 pixels plus the gap fit. For
    // example, with 800 wide and a 16 gap, each column gets 392.
    if (w >= gap + 600.0f) {
      w = (w - gap) * 0.5f;
      side_by_side = true;
    }
    card = g_qel_pak_kinds[qel_pak_kind(m, seat)].card_drawer != nullptr;
  }
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("pc", ImVec2(w, 0.0f), ImGuiChildFlags_AutoResizeY);
  // Popping right after `BeginChild` makes the transparent background apply only to this wrapper
  // window.
  ImGui::PopStyleColor();
  qel_player_panel(m, theme, seat, ImGui::GetContentRegionAvail().x);
  ImGui::EndChild();
  // The card is drawn only when the seat's pak kind has a card drawer, either beside the panel or
  // below it after a gap.
  if (card) {
    if (side_by_side)
      ImGui::SameLine(0.0f, gap);
    else
      ImGui::Dummy(ImVec2(0.0f, gap));
    qel_pak_card_frame(m, theme, seat, w);
  }
}

// ---- Configuration page ----

namespace {

// Mouse block: sensitivity, inversion and the three button mappings.
void mouse_block(LauncherModel* m) {
  ImGui::BeginChild("cfg_mouse", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_section_header("MOUSE");
  LauncherSettings& s = m->settings;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Sensitivity");
  float sensitivity = s.mouse_sensitivity;
  // `qel_row_next` gives the 200-wide slider room on this row or moves it to the next line.
  ImGui::SetNextItemWidth(qel_row_next(200.0f, ImGui::GetStyle().ItemSpacing.x));
  if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f")) launcher_mouse_sensitivity_set(m, sensitivity);
  observe("##msens");
  bool invert_x = s.mouse_invert_x != 0, invert_y = s.mouse_invert_y != 0;
  if (ImGui::Checkbox("Invert X", &invert_x)) launcher_mouse_invert_x_toggle(m);
  observe("Invert X");
  if (ImGui::Checkbox("Invert Y", &invert_y)) launcher_mouse_invert_y_toggle(m);
  observe("Invert Y");
  static const char* const kButtons[3] = {"Left click", "Right click", "Middle click"};
  int32_t actions = m->profile ? m->profile->action_count : 0;
  for (int32_t b = 0; b < 3; ++b) {
    ImGui::PushID(b);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(kButtons[b]);
    // The combos line up at 110 when they fit there.
    float combo = qel_row_next(200.0f, ImGui::GetStyle().ItemSpacing.x);
    float x = ImGui::GetCursorPosX(), right = x + ImGui::GetContentRegionAvail().x;
    // Combos line up at x = 110 only when they keep their full 200 width and the row reaches at
    // least 310.
    if (combo == 200.0f && x < 110.0f && right >= 310.0f) ImGui::SetCursorPosX(110.0f);
    int32_t mapped = s.mouse_buttons[b];
    // A mapping of -1, or any value not below the action count, shows as "None".
    bool valid = mapped >= 0 && mapped < actions;
    ImGui::SetNextItemWidth(combo);
    if (ImGui::BeginCombo("##mbtn", valid ? action_name(m, mapped) : "None")) {
      if (ImGui::Selectable("None", !valid)) launcher_mouse_button_set(m, b, -1);
      for (int32_t j = 0; j < actions; ++j) {
        ImGui::PushID(j);
        if (ImGui::Selectable(action_name(m, j), mapped == j)) launcher_mouse_button_set(m, b, j);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    char key[32];
    std::snprintf(key, sizeof key, "##mbtn%d", b);
    observe(key);
    ImGui::PopID();
  }
  ImGui::EndChild();
}

// The pad player 1's gyro comes from: matched by id, else by GUID.
const QelGamepadItem* player_pad(const LauncherModel* m, int32_t p) {
  if (!on_pad(m, p)) return nullptr;
  for (int32_t i = 0; i < g_qel_gamepad_count && i < kQelGamepadSlots; ++i)
    if (m->pad_instance[p] && g_qel_gamepads[i].id == (uint32_t)m->pad_instance[p]) return &g_qel_gamepads[i];
  if (m->settings.pad_guid[p][0]) return registered_pad(m->settings.pad_guid[p]);
  return nullptr;
}

void motion_block(LauncherModel* m, const QelTheme* theme) {
  ImGui::BeginChild("cfg_motion", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_section_header("MOTION");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Gyro sensitivity");
  float sensitivity = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(qel_row_next(200.0f, ImGui::GetStyle().ItemSpacing.x));
  if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx")) launcher_gyro_sensitivity_set(m, sensitivity);
  observe("##gyrosens");
  ImGui::Spacing();
  const QelGamepadItem* pad = player_pad(m, 0);
  bool gyro = pad && pad->gyro_valid;
  if (gyro)
    ImGui::TextUnformatted(pad->name);
  else
    ImGui::TextUnformatted(pad ? "Selected controller has no gyro sensor" : "No gyro controller detected");

  float rate = gyro ? pad->gyro_z : 0.0f;
  // The rate is negated, scaled by 128 and by the sensitivity, then clamped to ±1536. For example,
  // 2 rad/s at sensitivity 1 gives -256.
  float output = std::clamp(-rate * 128.0f * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
  float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26.0f;
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImVec2 b(a.x + w, a.y + h);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  float rounding = qel_page_theme(theme).metrics[4];
  ImU32 border = ImGui::GetColorU32(color(theme, kBorder));
  draw->AddRectFilled(a, b, ImGui::GetColorU32(color(theme, kPanel)), rounding);
  draw->AddRect(a, b, border, rounding, 0, 1.0f);
  float mid = a.x + w * 0.5f;
  // Tick marks sit at 20% and 40% of the width on each side of a thicker centre line.
  for (float f : {-0.4f, -0.2f, 0.0f, 0.2f, 0.4f}) {
    float x = mid + f * w;
    bool centre = f == 0.0f;
    draw->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f),
                  centre ? ImGui::GetColorU32(color(theme, kMuted)) : border, centre ? 2.0f : 1.0f);
  }
  // Maps output onto half the width. With w = 360, an output of -256 lands 30 pixels left of the
  // centre.
  float x_out = mid + output / 1536.0f * (w * 0.5f);
  if (output != 0.0f)
    draw->AddRectFilled(ImVec2(std::min(mid, x_out), a.y + 9.0f), ImVec2(std::max(mid, x_out), b.y - 9.0f),
                        ImGui::GetColorU32(color(theme, kAccent)), 3.0f);
  draw->AddLine(ImVec2(x_out, a.y + 3.0f), ImVec2(x_out, b.y - 3.0f),
                ImGui::GetColorU32(color(theme, gyro ? kSuccess : kWarning)), 3.0f);
  // Everything above was drawn directly with no layout. This button reserves the meter's space and
  // gives it an ID to observe.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
  observe("##gyro_meter");
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
  ImGui::PushStyleColor(ImGuiCol_Text, color(theme, kMuted));
  ImGui::TextWrapped("A compatible controller motion sensor is used automatically. Mouse drag remains available as a "
                     "fallback.");
  ImGui::PopStyleColor();
  ImGui::EndChild();
}

// The first enabled mod feature that declares camera controls.
bool camera_feature_enabled(const LauncherModel* m) {
  // Returns true as soon as any enabled feature reports camera controls. Features the provider
  // cannot fetch are skipped.
  const ModsProvider* mods = m->mods_provider;
  if (!mods || !mods->provider_feature_count || !mods->provider_feature_get) return false;
  int32_t count = mods->provider_feature_count(mods->context);
  for (int32_t i = 0; i < count; ++i) {
    ModsProviderFeature feature{};
    if (mods->provider_feature_get(mods->context, i, &feature) == 0) continue;
    if (feature.enabled && feature.camera_controls) return true;
  }
  return false;
}

void camera_block(LauncherModel* m, const QelTheme* theme) {
  // Key labels are refreshed on every frame the block is drawn, so each row shows the current
  // binding.
  binds_nes_refresh_key_labels(m);
  ImGui::BeginChild("cfg_camera", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_section_header("3D CAMERA");
  ImGui::PushStyleColor(ImGuiCol_Text, color(theme, kMuted));
  ImGui::TextWrapped("Active while the enabled Zuzed mod is running. Right-stick look is the gamepad default; keyboard "
                     "actions use the numpad.");
  ImGui::PopStyleColor();
  ImGui::Spacing();
  static const char* const kRows[kLauncherExtraKeys] = {
      "Look up",  "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
      "Zoom in",  "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Zuzed 3D"};
  // Only the first four rows have a gamepad default; the rest show "-".
  static const char* const kPad[4] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right"};
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int32_t row = 0; row < kLauncherExtraKeys; ++row) {
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(kRows[row]);
      ImGui::TableSetColumnIndex(1);
      // The row waiting for a key is highlighted and shows a prompt instead of its label.
      bool capturing = m->capture.extra_key_active && m->capture.extra_key_index == row;
      if (capturing) push_accent_button(theme);
      const char* label = m->labels.extra_key[row][0] ? m->labels.extra_key[row] : "(unbound)";
      if (ImGui::Button(capturing ? "[ press a key... ]" : label, ImVec2(-FLT_MIN, 0.0f)))
        launcher_extra_key_capture_begin(m, row);
      char key[32];
      std::snprintf(key, sizeof key, "cam:%d", row);
      observe(key);
      if (capturing) pop_button_colors();
      ImGui::TableSetColumnIndex(2);
      ImGui::AlignTextToFramePadding();
      colored_text(theme, kMuted, row < 4 ? kPad[row] : "-");
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (ImGui::Button("Reset Camera Bindings")) binds_nes_reset_keys(m);
  observe("Reset Camera Bindings");
  // The hint shows during any capture, including binding and hotkey captures started elsewhere on
  // the page.
  if (any_capture(m)) colored_text(theme, kWarning, "Listening... (Esc cancels, Backspace unbinds)");
  ImGui::EndChild();
}

void zapper_block(LauncherModel* m, const QelTheme* theme) {
  ImGui::BeginChild("cfg_zapper", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  colored_text(theme, kAccent, "ZAPPER (LIGHT GUN)");
  ImGui::Spacing();
  colored_text(theme, kMuted, "The mouse is the Zapper: move to aim, left-click to fire.");
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  bool mouse = m->zapper_mouse_aim != 0, crosshair = m->zapper_crosshair != 0;
  if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) launcher_zapper_mouse_toggle(m);
  observe("Mouse acts as the Zapper");
  if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair)) launcher_zapper_crosshair_toggle(m);
  observe("Show crosshair (hides the OS cursor)");
  ImGui::EndChild();
}

// One pad-profile button of the source row, as wide as its label; the last, 130 wide (wider when its
// label needs it), sits at the right edge. A button that does not fit beside the one before starts
// the next line.
bool profile_button(const char* label, bool last, const char* tooltip) {
  // The width comes from the label, with the last button at least 130. `qel_row_next` and
  // `qel_row_next_right` decide the placement on the row.
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  float natural = qel_button_width(label);
  float width = last ? qel_row_next_right(std::max(130.0f, natural), spacing) : qel_row_next(natural, spacing);
  bool clicked = ImGui::Button(label, ImVec2(width, 0.0f));
  observe(label);
  if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

constexpr const char* kStoreTip =
    "Store this controller's mapping, name and deadzone so it comes back next time it is selected";

void save_note_line(const QelTheme* theme, int32_t which) {
  const char* note = qel_save_note_text(which);
  if (!note) return;
  // A failure is recognised by its text differing from the success message.
  bool failed = std::strcmp(note, "Input Profile Saved!") != 0;
  colored_text(theme, failed ? kWarning : kHeading, note);
}

void source_block(LauncherModel* m, const QelTheme* theme, int32_t p) {
  ImGui::BeginChild("cfg_src", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  char title[48];
  std::snprintf(title, sizeof title, "%s %d", "CONTROLLER - PLAYER", p + 1);
  colored_text(theme, kHeading, title);
  ImGui::Spacing();
  float gap = small_gap(theme);
  ImGui::AlignTextToFramePadding();
  colored_text(theme, kMuted, "Input source");
  ImGui::SetNextItemWidth(qel_row_next(200.0f, gap));
  if (ImGui::BeginCombo("##csrc", launcher_player_input_source_label(m, p))) {
    qel_source_selector(m, p);
    ImGui::EndCombo();
  }
  observe("##csrc");

  // The profile buttons work only for a gamepad seat with a stored GUID. Their tooltips are
  // dropped while disabled.
  bool enabled = on_pad_with_guid(m, p);
  int32_t note = -1;
  ImGui::BeginDisabled(!enabled);
  if (is(m, "snes")) {
    if (profile_button("Save Profile", false, enabled ? kStoreTip : nullptr))
      qel_save_note_set(kQelSaveNoteSnes, binds_snes_save_pad_profile(m, p + 1));
    if (profile_button("Rename", false, nullptr)) rename_open(m, g_rename[0], p);
    if (profile_button("Delete Profile", true,
                       enabled ? "Forget this controller's saved profile. The mapping in use is not changed." : nullptr))
      binds_snes_forget_pad(m, p + 1);
    note = kQelSaveNoteSnes;
  } else if (is(m, "n64")) {
    if (profile_button("Save Profile", false, enabled ? kStoreTip : nullptr))
      qel_save_note_set(kQelSaveNoteN64Pad, binds_n64_save_pad(m, p + 1));
    if (profile_button("Rename Gamepad", false, nullptr)) rename_open(m, g_rename[1], p);
    if (profile_button("Delete Gamepad", true,
                       enabled ? "Forget this controller's saved mapping, name and deadzone." : nullptr))
      binds_n64_forget_pad(m, p + 1);
    note = kQelSaveNoteN64Pad;
  } else if (is(m, "psx")) {
    if (profile_button("Rename Gamepad", false, nullptr)) rename_open(m, g_rename[2], p);
    if (profile_button("Delete Gamepad", true, nullptr)) binds_psx_forget_pad(m, p + 1);
  }
  ImGui::EndDisabled();
  if (note >= 0) save_note_line(theme, note);
  // All three dialogs are visited each frame, but only an opened one draws.
  for (RenameDialog& dialog : g_rename) rename_modal(m, dialog, p);

  ImGui::AlignTextToFramePadding();
  colored_text(theme, kMuted, "Deadzone");
  int32_t deadzone = m->settings.deadzone_percent[p];
  ImGui::SetNextItemWidth(qel_row_next(240.0f, gap));
  // The slider spans 0 to 50%, widening to 100% only while the stored value is above 50.
  // AlwaysClamp keeps typed values within range.
  if (ImGui::SliderInt("##dz", &deadzone, 0, deadzone > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_player_deadzone_set(m, p, deadzone);
  observe("##dz");
  ImGui::EndChild();
}

}  // namespace

void qel_controller_config_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  // Works on the player chosen by "Configure", clamped to a valid seat.
  int32_t p = clamp_player(m->selected_player);
  // A "psx" gamepad seat without a display name gets its pads named before the blocks are drawn.
  if (is(m, "psx") && on_pad_with_guid(m, p) && m->pad_name[p][0] == '\0') binds_psx_name_pads(m);

  source_block(m, theme, p);

  if (p < launcher_pak_seat_count(m)) {
    ImGui::BeginChild("cfg_pak", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    qel_section_header("CONTROLLER PAK");
    ImGui::PushID(p);
    qel_pak_kind_combo(m, p, ImGui::GetContentRegionAvail().x);
    const LauncherPakKindRow& kind = g_qel_pak_kinds[qel_pak_kind(m, p)];
    if (kind.card_drawer) {
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
      kind.card_drawer(m, theme, p);
    }
    ImGui::PopID();
    ImGui::EndChild();
  }
  // The mouse block appears only for a keyboard seat when the mouse is offered. Motion and camera
  // blocks appear only for player 1.
  if (m->mouse_offered && m->settings.source[p] == 1) mouse_block(m);
  if (p == 0) {
    if (m->motion_offered) motion_block(m, theme);
    if (camera_feature_enabled(m)) camera_block(m, theme);
  }
  // Hiding the binding table also ends the page before the light-gun and assist blocks.
  if (m->hide_binding_table) return;
  ImGui::BeginChild("cfg_binds", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_binding_table(m, theme, p);
  ImGui::EndChild();
  if (m->light_gun_offered) zapper_block(m, theme);
  // The assist block needs a positive count, the action names and a non-null draw hook.
  if (m->assist_count > 0 && m->assist_action_names && g_qel_controller_assist_shortcuts) {
    ImGui::BeginChild("cfg_assist_binds", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    g_qel_controller_assist_shortcuts(m, theme);
    ImGui::EndChild();
  }
}
