// The binding table of the controller screen: the general layout with Auto Map All, and the
// PlayStation pad and keyboard layouts with the guided "Map All Bindings" sequence.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>  // ImGui::ScrollToItem

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/bindings/binds.h"
#include "launcher/bindings/rebind_filter.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/pages/settings/binding_table.h"
#include "launcher/pages/settings/controller_internal.h"
#include "launcher/widgets/widgets.h"

using namespace qel_ctrl;

namespace {

// Reading order of the 12-cell SNES grid from qel_profile_bind_grid. general_table places order[i]
// at grid index i, and fills the grid column by column.
constexpr int32_t kSnesOrder[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Uses the registry's at_rest hook when one is set, otherwise binds_gamepad_at_rest; automap_step
// and wait_if_held both ask through here.
bool pad_at_rest(uint32_t id) {
  return g_binds_pad_registry.at_rest ? g_binds_pad_registry.at_rest(id) : binds_gamepad_at_rest(id);
}

// Pixel width, in the current font, of the longest name among actions 0..count-1; 0 when count is
// 0.
float widest_action(const LauncherModel* m, int32_t count) {
  float widest = 0.0f;
  for (int32_t a = 0; a < count; ++a) widest = std::max(widest, ImGui::CalcTextSize(action_name(m, a)).x);
  return widest;
}

// The muted action name of a cell; the cell's control follows at label_w from the cell's start.
void action_label(const LauncherModel* m, const QelTheme* theme, int32_t action, float label_w) {
  // SameLine with no spacing, then a fixed cursor X, lines every cell's control up at label_w
  // whatever the name's length.
  float start = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  colored_text(theme, kMuted, action_name(m, action));
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorPosX(start + label_w);
}

// A binding button of the full cell, in the accent colours while `capturing`.
bool bind_button(const QelTheme* theme, const char* label, const char* capture_text, bool capturing, float width,
                 const char* key) {
  // Each push_accent_button is paired with pop_button_colors in the same call, so the accent never
  // spills into the next cell.
  if (capturing) push_accent_button(theme);
  bool clicked = ImGui::Button(capturing ? capture_text : label, ImVec2(width, 0.0f));
  observe(key);
  if (capturing) pop_button_colors();
  return clicked;
}

// -1 in both globals is the idle state. general_table treats Auto Map as running only while the
// step is 0 or more and the player matches.
void stop_automap() {
  g_qel_automap_step = -1;
  g_qel_automap_player = -1;
}

// ---- General layout ----

struct GeneralTable {
  int32_t player;
  // 1 or 2, the number of key buttons per cell; always 1 when bindings are edited in the settings.
  int32_t slots;
  bool pad_table;  // a seat on a gamepad edits its pad bindings here
  int32_t actions;
  // True when the profile's grid has exactly as many cells as there are actions; cells then follow
  // layout.order.
  bool grid;
  QelBindGrid layout;
  float button_w;  // each binding button's width
};

// Draws one action's cell in one of three forms: a single pad button, a single key button with its
// warning text, or two key buttons for the primary and secondary slot. With bindings_in_settings
// the single-slot labels come from the settings arrays instead of the label tables.
void general_cell(LauncherModel* m, const QelTheme* theme, const GeneralTable& t, int32_t a, float label_w) {
  ImGui::PushID(a);
  action_label(m, theme, a, label_w);
  int32_t p = t.player;
  const BindingCapture& c = m->capture;
  char key[32];
  // The pad form is used only for a single-slot table whose seat is on a gamepad.
  if (t.slots == 1 && t.pad_table) {
    ImGui::PushID("pad");
    char label[96];
    if (m->bindings_in_settings)
      qel_pad_binding_label(m->settings.pad_binds[p][a], label, sizeof label);
    else
      std::snprintf(label, sizeof label, "%s", m->labels.pad[p][a][0] ? m->labels.pad[p][a] : "(unbound)");
    std::snprintf(key, sizeof key, "bind:%d", a);
    if (bind_button(theme, label, "[ press a button... ]", c.active && c.on_pad && c.row == a, t.button_w, key))
      launcher_pad_capture_begin(m, a);
    ImGui::PopID();
  } else if (t.slots == 1) {
    const char* label = m->labels.key[p][a][0] ? m->labels.key[p][a] : "(unbound)";
    if (m->bindings_in_settings) {
      int32_t code = m->settings.key_binds[p][a];
      // Codes below 1 mean unbound, and a scancode SDL gives no name for also shows "(unbound)".
      const char* name = code >= 1 ? SDL_GetScancodeName((SDL_Scancode)code) : "";
      label = name && name[0] ? name : "(unbound)";
    }
    std::snprintf(key, sizeof key, "bind:%d", a);
    bool capturing = c.active && !c.on_pad && c.row == a;
    if (bind_button(theme, label, "[ press a key... ]", capturing, t.button_w, key)) launcher_key_capture_begin(m, a);
    // A refused key: the capture still listens, and under the control being edited the page says
    // which command holds the key. A key the control already shares with a command (after Reset
    // to Defaults, a move to the keyboard, a file edited by hand) is told the same way, until
    // either side is rebound.
    bool refused = capturing && c.control_refusal[0];
    // A refusal during this cell's capture takes priority over the stored clash text.
    const char* warning = refused ? c.control_refusal : m->labels.key_clash[p][a];
    if (warning[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, color(theme, kWarning));
      ImGui::TextWrapped("%s", warning);
      ImGui::PopStyleColor();
      if (refused) ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);  // kept in view in a short window
      observe(warning);
    }
  } else {
    // Two slots side by side with a 6 pixel gap; each slot's own ID scope keeps the two buttons of
    // one action apart.
    for (int32_t slot = 0; slot < 2; ++slot) {
      if (slot == 1) ImGui::SameLine(0.0f, 6.0f);
      ImGui::PushID(slot);
      const char* text = slot == 0 ? m->labels.key[p][a] : m->labels.key_secondary[p][a];
      std::snprintf(key, sizeof key, "bind:%d:%d", a, slot);
      if (bind_button(theme, text[0] ? text : "(unbound)", "[ press a key... ]",
                      c.active && !c.on_pad && c.row == a && c.slot == slot, t.button_w, key))
        launcher_binding_capture_begin_slot(m, a, slot);
      ImGui::PopID();
    }
  }
  ImGui::PopID();
}

// Auto Map All: one action per frame at most, only while no capture runs; Escape (seen by the
// page, or reported by the capture filter that took it) ends the whole sequence.
void automap_step(LauncherModel* m, const GeneralTable& t) {
  // Escape is tested before anything else, so it ends the sequence even while a capture is
  // listening.
  int32_t p = t.player;
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || m->capture.escape_cancelled) {
    m->capture.escape_cancelled = 0;
    launcher_binding_capture_cancel(m);
    stop_automap();
    return;
  }
  // Each step starts only when no capture runs, that is after the previous action was bound or
  // cancelled.
  if (any_capture(m)) return;
  uint32_t pad = (uint32_t)m->pad_instance[p];
  // On a pad table the step also waits for the seat's pad to be at rest, so a button still held is
  // not taken as the next action's input.
  if (t.pad_table && pad != 0 && !pad_at_rest(pad)) return;
  // Past the last action, the sequence stops by itself.
  if (g_qel_automap_step >= t.actions) {
    stop_automap();
    return;
  }
  // Example: on the SNES grid, step 5 binds order[5]; other profiles bind actions in id order.
  int32_t a = t.grid ? t.layout.order[g_qel_automap_step] : g_qel_automap_step;
  // Advanced before the capture starts, so during a capture the step counts the actions begun; the
  // status shows "Auto Map 1/12" for the first.
  ++g_qel_automap_step;
  m->capture.escape_cancelled = 0;
  if (t.pad_table)
    launcher_pad_capture_begin(m, a);
  else
    launcher_key_capture_begin(m, a);
}

void general_table(LauncherModel* m, const QelTheme* theme, int32_t p) {
  GeneralTable t{};
  t.player = p;
  // keys_per_action below 1 counts as 1, and more than 2 is shown as 2 on the next line.
  int32_t profile_slots = m->profile ? std::max(1, m->profile->keys_per_action) : 1;
  t.slots = m->bindings_in_settings ? 1 : std::min(profile_slots, 2);
  bool pad_listing = m->bindings_in_settings || qel_profile_pad_bindings_on_table(m->profile);
  // Pad buttons appear only in a single-slot table, when the profile lists pad bindings or
  // settings are edited, and when the seat is on a pad.
  t.pad_table = t.slots == 1 && pad_listing && on_pad(m, p);
  // Labels are refreshed each frame before any cell reads them.
  binds_refresh_all_labels(m);

  char title[64];
  std::snprintf(title, sizeof title, pad_listing ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d",
                p + 1);
  colored_text(theme, kHeading, title);
  ImGui::Spacing();

  // Clamped to kLauncherBindingRows, the row count of the label tables indexed by action.
  t.actions = std::clamp<int32_t>(launcher_player_action_count(m, p), 0, kLauncherBindingRows);
  // At least 70 pixels, with a 20 pixel gap after the widest name.
  float label_w = std::max(70.0f, widest_action(m, t.actions) + 20.0f);
  t.button_w = t.slots == 1 ? 160.0f : 118.0f;
  float buttons_w = t.slots == 2 ? 2.0f * t.button_w + 6.0f : t.button_w;
  float column_w = label_w + buttons_w + 16.0f;
  t.layout = qel_profile_bind_grid(m->profile);
  t.grid = t.layout.order && t.layout.columns * t.layout.rows == t.actions;
  // As many columns as fit the width (a grid keeps its reading order, column by column, in fewer
  // columns); one column narrower than a cell gives its buttons what the label leaves.
  float avail = ImGui::GetContentRegionAvail().x;
  float cell_padding = 2.0f * ImGui::GetStyle().CellPadding.x;
  // Between 1 and 4 columns. Example: label_w 100 with two slots gives column_w 100 + 242 + 16 =
  // 358; with 800 pixels and cell padding 8, fit is 800 / 366 = 2.
  int32_t fit = std::clamp((int32_t)(avail / (column_w + cell_padding)), 1, 4);
  // A grid never gets more columns than it was laid out with.
  int32_t columns = t.grid ? std::min(t.layout.columns, fit) : fit;
  // If even one column is too wide, it takes all the width and its buttons share what the label
  // leaves. Example: avail 300, padding 8, label 100, two slots: column 292, room 292 - 100 - 6 =
  // 186, each button 93.
  if (column_w + cell_padding > avail) {
    column_w = std::max(1.0f, avail - cell_padding);
    float room = column_w - label_w - (t.slots == 2 ? 6.0f : 0.0f);
    t.button_w = std::max(1.0f, t.slots == 2 ? room * 0.5f : room);
  }
  // Rows round up, so 13 actions in 4 columns take 4 rows.
  int32_t rows = (t.actions + columns - 1) / columns;
  if (t.actions > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int32_t c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
    for (int32_t r = 0; r < rows; ++r) {
      ImGui::TableNextRow();
      for (int32_t c = 0; c < columns; ++c) {
        // A grid fills column by column: with 12 actions in 2 columns there are 6 rows, and the
        // cell at r=1, c=1 is index 7. Otherwise cells fill row by row, and indices past the last
        // action leave their cell empty.
        int32_t i = t.grid ? r + c * rows : r * columns + c;
        // Grid indices past the end map to t.actions, which the check below skips.
        int32_t a = t.grid ? (i < t.actions ? t.layout.order[i] : t.actions) : i;
        ImGui::TableSetColumnIndex(c);
        if (a < t.actions) general_cell(m, theme, t, a, label_w);
      }
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();

  bool active = g_qel_automap_step >= 0 && g_qel_automap_player == p;
  if (active) {
    automap_step(m, t);
    // automap_step may have ended the sequence this frame, so the button shown is chosen afresh.
    active = g_qel_automap_step >= 0;
  }
  if (active) {
    float width = std::min(qel_button_width("Cancel Auto Map"), ImGui::GetContentRegionAvail().x);
    if (ImGui::Button("Cancel Auto Map", ImVec2(width, 0.0f))) {
      launcher_binding_capture_cancel(m);
      stop_automap();
    }
    observe("Cancel Auto Map");
  } else {
    float width = std::min(qel_button_width("Auto Map All"), ImGui::GetContentRegionAvail().x);
    if (ImGui::Button("Auto Map All", ImVec2(width, 0.0f))) {
      // An earlier escape is cleared, so the first step is not cancelled at once.
      m->capture.escape_cancelled = 0;
      g_qel_automap_step = 0;
      g_qel_automap_player = p;
    }
    observe("Auto Map All");
  }
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  if (ImGui::Button("Reset to Defaults", ImVec2(qel_row_next(qel_button_width("Reset to Defaults"), spacing), 0.0f))) {
    // Settings bindings are reset by the 0-based seat, the other store by the 1-based player
    // number.
    if (m->bindings_in_settings)
      launcher_player_bindings_reset(m, p);
    else
      binds_reset_player(m, p + 1);
  }
  observe("Reset to Defaults");

  active = g_qel_automap_step >= 0 && g_qel_automap_player == p;
  // One of three status lines: the current Auto Map prompt, a wait while Auto Map runs with no
  // capture, or the listening hint for a capture started by hand.
  if (active && m->capture.active) {
    char status[160];
    std::snprintf(status, sizeof status, "Auto Map %d/%d - press %s%s", g_qel_automap_step, t.actions,
                  action_name(m, m->capture.row), t.pad_table ? " on the controller" : "");
    colored_text(theme, kAccent, status);
  } else if (active && !any_capture(m)) {
    colored_text(theme, kWarning, "Auto Map - release the controller to continue");
  } else if (any_capture(m)) {
    colored_text(theme, kWarning, "Listening... (Esc cancels, Backspace unbinds)");
  }
}

// ---- PlayStation layouts ----

constexpr int32_t kPsxColumns[3][8] = {
    {0, 1, 2, 3, 16, 17, 18, 19}, {6, 5, 7, 4, 20, 21, 22, 23}, {8, 9, 10, 11, 14, 15, 12, 13}};

// The PlayStation grid: 3 columns of 8 actions, each cell the muted action name and then its
// controls at label_w, drawn by `cell` in the action's id scope.
template <typename Cell>
void psx_grid(LauncherModel* m, const QelTheme* theme, const char* id, float column_w, float label_w, Cell cell) {
  // A table of 3 fixed-width columns. cell(a) runs inside the action's ID scope, so buttons of
  // different actions never share an ID.
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
  for (int32_t col = 0; col < 3; ++col) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
  for (int32_t r = 0; r < 8; ++r) {
    ImGui::TableNextRow();
    for (int32_t col = 0; col < 3; ++col) {
      // kPsxColumns lists each column's actions from top to bottom.
      int32_t a = kPsxColumns[col][r];
      ImGui::TableSetColumnIndex(col);
      ImGui::PushID(a);
      action_label(m, theme, a, label_w);
      cell(a);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

// Appended to the capture prompts while the capture belongs to a Map All sequence.
const char* guided_suffix(const LauncherModel* m) { return m->capture.guided ? " \xE2\x80\x94 Map All" : ""; }

// After starting a pad capture: wait for release while the pad still holds something.
void wait_if_held(LauncherModel* m, int32_t p) {
  uint32_t pad = (uint32_t)m->pad_instance[p];
  // Only for an active pad capture with a known pad; the flag switches the prompt to "[ release
  // button... ]".
  if (m->capture.active && m->capture.on_pad && pad != 0 && !pad_at_rest(pad)) m->capture.wait_pad_release = 1;
}

void save_note(const QelTheme* theme, int32_t which) {
  const char* note = qel_save_note_text(which);
  // Only the success note uses the heading colour; any other note is drawn as a warning.
  if (note) colored_text(theme, std::strcmp(note, "Input Profile Saved!") == 0 ? kHeading : kWarning, note);
}

void psx_pad_table(LauncherModel* m, const QelTheme* theme, int32_t p, float label_w) {
  char title[64];
  std::snprintf(title, sizeof title, "GAMEPAD BINDINGS - PLAYER %d", p + 1);
  colored_text(theme, kHeading, title);
  ImGui::Spacing();
  const BindingCapture& c = m->capture;
  // Columns of label_w plus one 140 pixel button and a 16 pixel gap.
  psx_grid(m, theme, "psx_pad_binds", label_w + 140.0f + 16.0f, label_w, [&](int32_t a) {
    bool capturing = c.active && c.on_pad && c.row == a;
    const char* label = m->labels.pad[p][a][0] ? m->labels.pad[p][a] : "(unbound)";
    char key[32];
    std::snprintf(key, sizeof key, "bind:%d", a);
    if (bind_button(theme, label, c.wait_pad_release ? "[ release button... ]" : "[ press a button... ]", capturing,
                    140.0f, key)) {
      // A single click clears guided and any pending release wait first, so this capture is not
      // part of a Map All sequence.
      m->capture.guided = 0;
      m->capture.wait_pad_release = 0;
      launcher_pad_capture_begin(m, a);
      wait_if_held(m, p);
    }
  });
  if (ImGui::Button("Map All Bindings")) {
    launcher_map_all_bindings_begin(m);
    // Map All also waits for release if the pad is held when it starts.
    wait_if_held(m, p);
  }
  observe("Map All Bindings");
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) binds_reset_player(m, p + 1);
  observe("Reset to Defaults");
  ImGui::SameLine();
  // Right-aligns the 120 pixel Save Profile button; the max keeps it from moving left of the
  // previous button when the row is short.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 120.0f));
  if (ImGui::Button("Save Profile", ImVec2(120.0f, 0.0f)))
    qel_save_note_set(kQelSaveNotePsxPad, binds_psx_save_pad(m, p + 1));
  observe("Save Profile");
  save_note(theme, kQelSaveNotePsxPad);
  if (c.active && c.on_pad) {
    char status[200];
    if (c.wait_pad_release)
      std::snprintf(status, sizeof status, "Release Button (Esc cancels, Backspace unbinds)%s", guided_suffix(m));
    else
      std::snprintf(status, sizeof status, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                    c.row <= 23 ? action_name(m, c.row) : "?", guided_suffix(m));
    colored_text(theme, kWarning, status);
  }
}

// How often a key label occurs among the player's 48 key slots, and the other actions holding it.
int32_t label_uses(const LauncherModel* m, int32_t p, const char* label, int32_t self, std::string* others) {
  // Counts every slot holding the label, the action's own slots included, so more than one use
  // means a duplicate. Other actions are named once each, skipping any name already in the text,
  // and the list is cut to 160 characters.
  int32_t uses = 0;
  for (int32_t a = 0; a < kLauncherBindingRows; ++a)
    for (int32_t slot = 0; slot < 2; ++slot) {
      const char* text = slot == 0 ? m->labels.key[p][a] : m->labels.key_secondary[p][a];
      if (!text[0] || std::strcmp(text, label) != 0) continue;
      ++uses;
      if (a != self && others && others->find(action_name(m, a)) == std::string::npos) {
        if (!others->empty()) *others += ", ";
        *others += action_name(m, a);
      }
    }
  if (others && others->size() > 160) others->resize(160);
  return uses;
}

void psx_key_slot(LauncherModel* m, const QelTheme* theme, int32_t p, int32_t a, int32_t slot) {
  const BindingCapture& c = m->capture;
  const char* text = slot == 0 ? m->labels.key[p][a] : m->labels.key_secondary[p][a];
  bool bound = text[0] != '\0';
  bool capturing = c.active && !c.on_pad && c.row == a && c.slot == slot;
  std::string others;
  // Only bound slots are checked; an action whose two slots hold the same key counts as a
  // duplicate too.
  bool duplicate = bound && label_uses(m, p, text, a, &others) > 1;
  // An empty alternate shows "-" and an empty primary "(unbound)".
  const char* label = bound ? text : slot == 1 ? "-" : "(unbound)";
  int32_t pushed = 0;
  // Colour is pushed only when not capturing, since the accent colours apply then: a warning for a
  // duplicate, muted for an empty alternate.
  if (!capturing && (duplicate || (!bound && slot == 1))) {
    ImGui::PushStyleColor(ImGuiCol_Text, color(theme, duplicate ? kWarning : kMuted));
    pushed = 1;
  }
  char key[32];
  std::snprintf(key, sizeof key, "bind:%d:%d", a, slot);
  if (bind_button(theme, label, "[ press... ]", capturing, 112.0f, key)) {
    m->capture.guided = 0;
    launcher_binding_capture_begin_slot(m, a, slot);
  }
  // Pops exactly what was pushed; a count of 0 pops nothing.
  ImGui::PopStyleColor(pushed);
  // Right-click clears the slot only while no capture runs, passing 0 with the 1-based player.
  if (bound && !any_capture(m) && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
    binds_set_key_slot(m, p + 1, a, slot, 0);
  if (!any_capture(m) && ImGui::IsItemHovered()) {
    const char* which = slot == 0 ? "Primary" : "Alternate";
    if (duplicate)
      ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                        which, label, others.c_str());
    else
      ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which, label);
  }
}

void psx_key_table(LauncherModel* m, const QelTheme* theme, int32_t p, float label_w) {
  char title[64];
  std::snprintf(title, sizeof title, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  colored_text(theme, kHeading, title);
  ImGui::SameLine();
  colored_text(theme, kMuted, "  (click to rebind, right-click to clear; yellow = bound more than once)");
  ImGui::Spacing();
  // Columns of label_w plus two 112 pixel buttons, their 6 pixel gap, and 16 pixels between
  // columns.
  psx_grid(m, theme, "psx_key_binds", label_w + 224.0f + 6.0f + 16.0f, label_w, [&](int32_t a) {
    for (int32_t slot = 0; slot < 2; ++slot) {
      if (slot == 1) ImGui::SameLine(0.0f, 6.0f);
      ImGui::PushID(slot);
      psx_key_slot(m, theme, p, a, slot);
      ImGui::PopID();
    }
  });
  if (ImGui::Button("Map All Bindings")) launcher_map_all_bindings_begin(m);
  observe("Map All Bindings");
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) binds_reset_player(m, p + 1);
  observe("Reset to Defaults");
  ImGui::SameLine();
  if (ImGui::Button("Save Profile")) qel_save_note_set(kQelSaveNotePsxKeyboard, binds_psx_save_keyboard(m, p + 1));
  observe("Save Profile");
  save_note(theme, kQelSaveNotePsxKeyboard);
  const BindingCapture& c = m->capture;
  if (c.active && !c.on_pad) {
    char status[220];
    std::snprintf(status, sizeof status, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                  c.slot == 1 ? "an alternate key / mouse button" : "a key", action_name(m, c.row), guided_suffix(m));
    colored_text(theme, kWarning, status);
  }
}

}  // namespace

// Only SNES has a grid; the empty grid makes general_table lay actions out row by row.
QelBindGrid qel_profile_bind_grid(const ConsoleProfile* profile) {
  if (launcher_profile_is(profile, "snes")) return QelBindGrid{3, 4, kSnesOrder};
  return QelBindGrid{0, 0, nullptr};
}

// The families whose binding store keeps a pad binding per action: the SNES [GamepadMap], the
// Genesis settings.ini pad lines and the N64 pad layouts.
bool qel_profile_pad_bindings_on_table(const ConsoleProfile* profile) {
  return launcher_profile_is(profile, "snes") || launcher_profile_is(profile, "genesis") ||
         launcher_profile_is(profile, "n64");
}

void qel_binding_table(LauncherModel* m, const QelTheme* theme, int32_t p) {
  if (!m) return;
  // The seat index is clamped before any table indexes the per-player arrays.
  p = clamp_player(p);
  if (!launcher_profile_is(m->profile, "psx")) {
    general_table(m, theme, p);
    return;
  }
  // Both PlayStation tables share one label width over all binding rows, at least 90 pixels.
  float label_w = std::max(90.0f, widest_action(m, kLauncherBindingRows) + 20.0f);
  // The pad table appears only when on_pad_with_guid holds for the seat; otherwise the keyboard
  // table is drawn.
  if (on_pad_with_guid(m, p))
    psx_pad_table(m, theme, p, label_w);
  else
    psx_key_table(m, theme, p, label_w);
}
