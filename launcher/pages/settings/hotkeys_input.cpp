/*
 * Draws the Hotkeys, Input and Assist Tools settings pages with Dear ImGui, reading and writing a
 * LauncherModel. Each frame the page functions draw widgets from m->settings, m->labels and
 * m->capture, and report each control's visible text through qel_observe_item. A binding button
 * press only starts a capture in the model. On later frames the button shows the listening look
 * and text for as long as m->capture points at it. The fast-forward helpers keep the speed as an
 * integer scaled by fast_forward_scale and convert to and from a float for the widgets. Every
 * pushed style colour is popped in the same function.
 */
#include "launcher/pages/settings/hotkeys_input.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>  // ImGui::ScrollToItem

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/bindings/binds.h"
#include "launcher/bindings/rebind_filter.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/widgets/widgets.h"

namespace {

// Width of one hotkey column. qel_hotkey_columns divides the available width by it.
constexpr float kHotkeyColumnWidth = 280.0f;
// Fixed width of every hotkey binding button, so the buttons in a column line up.
constexpr float kHotkeyButtonWidth = 130.0f;
// Bits 11, 12 and 13 of the hotkey mask, which qel_hotkey_mask adds only when solar_offered is
// set.
constexpr uint32_t kSolarHotkeys = (1u << 11) | (1u << 12) | (1u << 13);
// Bit 16 of the hotkey mask, which qel_hotkey_mask adds only when ingame_launcher is set.
constexpr uint32_t kOpenLauncherHotkey = 1u << 16;

// Pushes theme text colour 12, the one used across these pages for secondary text, and pops it
// after the line.
void muted(const QelTheme* theme, const char* text) {
  qel_page_text_color(theme, 12);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// The text goes through "%s", so a percent sign in it is printed as-is rather than read as a
// format.
void muted_wrapped(const QelTheme* theme, const char* text) {
  qel_page_text_color(theme, 12);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void heading(const QelTheme* theme, const char* text) {
  qel_page_text_color(theme, 10);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Applies to the item drawn just before the call and shows with no hover delay.
void tooltip_now(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone)) ImGui::SetTooltip("%s", text);
}

// Waits for the normal hover delay and wraps the tooltip at 320 pixels.
void tooltip_wrapped(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(320.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The accent button colours of a control that is waiting for its input.
void push_listening(const QelTheme* theme) {
  // Colour 7 fills both the idle and the hovered button, so hovering a listening button does not
  // change its look. With the text colour that makes three pushes, which pop_listening undoes.
  const QelTheme& t = qel_page_theme(theme);
  const float* a = t.colors[7];
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(a[0], a[1], a[2], a[3]));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(a[0], a[1], a[2], a[3]));
  qel_page_text_color(theme, 9);
}

// Pops exactly the three colours push_listening pushed, so each call must be paired with one.
void pop_listening() { ImGui::PopStyleColor(3); }

// A check box whose change goes through the model's toggle, only when the value really changed.
void toggle_checkbox(LauncherModel* m, const char* label, bool value, void (*toggle)(LauncherModel*)) {
  bool checked = value;
  bool changed = ImGui::Checkbox(label, &checked);
  qel_observe_item(label, true);
  // The toggle takes no value and only flips the setting. It is called only when the box's new
  // state differs from the model's value, because a call on a spurious change would invert the
  // setting.
  if (changed && checked != value) toggle(m);
}

bool is_psx(const LauncherModel* m) { return m && launcher_profile_is(m->profile, "psx"); }

int32_t assist_count(const LauncherModel* m) {
  // Zero when the names array is absent. Otherwise the count is clamped to 0..8, so callers index
  // at most eight entries of the names and the assist key and pad arrays.
  return m && m->assist_action_names ? std::clamp(m->assist_count, 0, 8) : 0;
}

const char* key_label(int32_t scancode) {
  // Codes of zero or less, and codes SDL gives no name or an empty name, all read "(unbound)".
  if (scancode < 1) return "(unbound)";
  const char* name = SDL_GetScancodeName((SDL_Scancode)scancode);
  return name && name[0] ? name : "(unbound)";
}

// "select + <button>" for the PlayStation's single-button shortcuts, else the code's own label.
void pad_label(const LauncherModel* m, int32_t code, char* out, size_t size) {
  char label[64];
  qel_pad_binding_label(code, label, sizeof label);
  // On the psx profile, codes 1 to 999 are the single-button shortcuts that qel_assist_help_text
  // explains. Any other code keeps its own label, and snprintf truncates to size.
  if (is_psx(m) && code >= 1 && code <= 999)
    std::snprintf(out, size, "select + %s", label);
  else
    std::snprintf(out, size, "%s", label);
}

bool assist_capturing(const LauncherModel* m, int32_t action, int32_t on_pad) {
  const BindingCapture& c = m->capture;
  // True only for this row and this column: on_pad 0 is the Keyboard button and 1 the Controller
  // button.
  return c.active && c.assist_target && c.row == action && c.on_pad == on_pad;
}

// One binding button of an assist row: the label, or the capture text while it listens.
void assist_button(LauncherModel* m, const QelTheme* theme, int32_t action, int32_t on_pad, const char* label,
                   const char* listening, float width) {
  bool capturing = assist_capturing(m, action, on_pad);
  if (capturing) push_listening(theme);
  char text[96];
  // "###bind" keeps the ImGui ID fixed while the visible text swaps between the label and the
  // listening text. That ID is unique only because assist_rows pushes the row and column IDs
  // around it.
  std::snprintf(text, sizeof text, "%s###bind", capturing ? listening : label);
  bool pressed = ImGui::Button(text, ImVec2(width, 0.0f));
  if (capturing) pop_listening();
  qel_observe_item(capturing ? listening : label, true);
  // Only starts the capture. The listening look appears on the following frame, once m->capture
  // reflects it.
  if (pressed) launcher_assist_capture_begin(m, action, on_pad);
}

// The rows of an assist table. Buttons 0 wide fill their column.
void assist_rows(LauncherModel* m, const QelTheme* theme, int32_t rows, bool pad, float width,
                 const char* key_listening, const char* pad_listening) {
  // rows must not exceed assist_count, because i indexes the names and the assist key and pad
  // arrays.
  for (int32_t i = 0; i < rows; ++i) {
    // The row index here, plus "key" or "pad" below, keeps every button's "###bind" ID distinct.
    ImGui::PushID(i);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qel_text(m->assist_action_names[i]));
    ImGui::TableNextColumn();
    ImGui::PushID("key");
    assist_button(m, theme, i, 0, key_label(m->settings.assist_keys[i]), key_listening,
                  width > 0.0f ? width : -FLT_MIN);
    ImGui::PopID();
    if (pad) {
      ImGui::TableNextColumn();
      ImGui::PushID("pad");
      char label[96];
      pad_label(m, m->settings.assist_pads[i], label, sizeof label);
      assist_button(m, theme, i, 1, label, pad_listening, width > 0.0f ? width : -FLT_MIN);
      ImGui::PopID();
    }
    ImGui::PopID();
  }
}

// Below an assist table: the chord hint with a pad, else why the Controller column is missing.
void assist_footer(LauncherModel* m, const QelTheme* theme, bool pad) {
  if (pad) {
    qel_assist_help_text(m, theme);
  } else if (m->settings.source[0] == 2) {
    muted(theme, "Controller shortcuts hidden: Player 1's gamepad is not connected.");
  } else {
    muted(theme, "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
  }
}

}  // namespace

// ---- Hotkeys ----

uint32_t qel_hotkey_mask(const LauncherModel* m) {
  // Without a model or a profile, bits 0 to 10 are offered.
  uint32_t mask = (m && m->profile) ? m->profile->hotkey_mask : 0x7FFu;
  if (m && m->solar_offered) mask |= kSolarHotkeys;
  if (m && m->ingame_launcher) mask |= kOpenLauncherHotkey;
  // Bits at or above kLauncherHotkeys are dropped, so the page loops never see a hotkey index they
  // cannot name.
  return mask & ((1u << kLauncherHotkeys) - 1u);
}

int32_t qel_hotkey_columns(float width) {
  // For example, 900 px gives 3.2, truncated to 3; 200 px gives 0, raised to 1; 2000 px gives 7,
  // capped at 3.
  return std::clamp((int32_t)(width / kHotkeyColumnWidth), 1, 3);
}

void qel_hotkeys_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  qel_section_header("HOTKEYS");
  // Read afresh each frame: a player moved to the keyboard on another page can bring a clash.
  binds_refresh_key_clashes(m);
  uint32_t mask = qel_hotkey_mask(m);
  // Width of the longest visible hotkey name, so every button in a cell starts at the same x.
  float name_column = 0.0f;
  for (int32_t i = 0; i < kLauncherHotkeys; ++i)
    if (mask & (1u << i)) name_column = std::max(name_column, ImGui::CalcTextSize(launcher_hotkey_display_name(i)).x);
  // When BeginTable returns false, EndTable must not be called, so the function returns early.
  if (!ImGui::BeginTable("hk", qel_hotkey_columns(ImGui::GetContentRegionAvail().x), ImGuiTableFlags_None)) return;
  for (int32_t i = 0; i < kLauncherHotkeys; ++i) {
    if (!(mask & (1u << i))) continue;
    ImGui::TableNextColumn();
    ImGui::PushID(i);
    const char* name = launcher_hotkey_display_name(i);
    float cell_x = ImGui::GetCursorPosX();
    qel_page_text_color(theme, 12);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(name);
    ImGui::PopStyleColor();
    ImGui::SameLine(0.0f, 0.0f);
    // The button sits 16 px past the longest name, which aligns the buttons across rows.
    ImGui::SetCursorPosX(cell_x + name_column + 16.0f);
    bool capturing = m->capture.hotkey_active && m->capture.hotkey_index == i;
    const char* label = m->labels.hotkey[i][0] ? m->labels.hotkey[i] : "(unbound)";
    char text[64];
    // "###hk" keeps the button's ID fixed while its text switches to "[ press... ]". The ID is
    // unique per row through PushID(i).
    std::snprintf(text, sizeof text, "%s###hk", capturing ? "[ press... ]" : label);
    if (capturing) push_listening(theme);
    bool pressed = ImGui::Button(text, ImVec2(kHotkeyButtonWidth, 0.0f));
    if (capturing) pop_listening();
    // Told as "Hotkey: <name>": the display page has rows of the same names.
    char observed[64];
    std::snprintf(observed, sizeof observed, "Hotkey: %s", name);
    qel_observe_item(observed, true);
    if (pressed) launcher_hotkey_capture_begin(m, i);
    // A refused key: the capture is still armed, and right under the button the player is looking
    // at, the page says who holds the key. A key the hotkey already shares with a keyboard
    // player's control is told there the same way, until either side is rebound.
    bool refused = capturing && m->capture.hotkey_refusal[0];
    // While this hotkey is capturing, a refusal takes priority. Otherwise the hotkey's clash label
    // is shown, which may be empty, and then nothing is drawn.
    const char* warning = refused ? m->capture.hotkey_refusal : m->labels.hotkey_clash[i];
    if (warning[0]) {
      qel_page_text_color(theme, 14);  // the warning colour
      ImGui::TextWrapped("%s", warning);
      ImGui::PopStyleColor();
      if (refused) ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);  // a bottom row's refusal is scrolled into view
      qel_observe_item(warning, true);
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void qel_section_hotkeys_draw(LauncherModel* m, const QelTheme* theme) {
  // Height 0 with AutoResizeY makes the bordered child exactly as tall as its content.
  ImGui::BeginChild("hotkeys", ImVec2(ImGui::GetContentRegionAvail().x, 0.0f),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_hotkeys_page(m, theme);
  ImGui::EndChild();
}

// ---- Input ----

void qel_input_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  // Theme metric 1 is the vertical gap placed before each toggle. Each toggle appears only on its
  // own model check, independent of the others.
  float gap = qel_page_theme(theme).metrics[1];
  qel_section_header("INPUT");
  if (launcher_multitap_visible(m)) {
    ImGui::Dummy(ImVec2(0.0f, gap));
    toggle_checkbox(m, "Multitap", launcher_multitap_enabled(m), launcher_multitap_toggle);
    tooltip_wrapped("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                    "ports. Netplay lobbies with 3 or more players always use multitap.");
  }
  if (launcher_multitap_allowed(m)) {
    ImGui::Dummy(ImVec2(0.0f, gap));
    toggle_checkbox(m, "Multitap analog (hack)", launcher_multitap_analog_enabled(m), launcher_multitap_analog_toggle);
    tooltip_wrapped("Allow DualShock sticks on multitap tap seats (not faithful — many titles expect digital taps). "
                    "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
  }
  if (launcher_virtual_stylus_available(m)) {
    ImGui::Dummy(ImVec2(0.0f, gap));
    toggle_checkbox(m, "Virtual Stylus", launcher_virtual_stylus_enabled(m), launcher_virtual_stylus_toggle);
  }
}

void qel_section_input_draw(LauncherModel* m, const QelTheme* theme) {
  ImGui::BeginChild("input", ImVec2(ImGui::GetContentRegionAvail().x, 0.0f),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_input_page(m, theme);
  ImGui::EndChild();
}

// ---- Assist tools ----

bool qel_assist_pad_connected(const LauncherModel* m) {
  // Outside the psx profile, or without a profile, the Controller column is always shown.
  if (!m || !m->profile || !is_psx(m)) return true;
  // Player 1 must use the gamepad source, 2, before any connected pad is looked for.
  if (m->settings.source[0] != 2) return false;
  const char* guid = m->settings.pad_guid[0];
  // The loop bound is the smaller of the gamepad count and kQelGamepadSlots, so a count above the
  // slot capacity never reads past g_qel_gamepads.
  for (int32_t i = 0; i < std::min(g_qel_gamepad_count, (int32_t)kQelGamepadSlots); ++i) {
    const QelGamepadItem& pad = g_qel_gamepads[i];
    // A pad matches by its live instance id, or by the saved GUID when that GUID is non-empty. An
    // empty saved GUID never matches.
    if ((int64_t)pad.id == (int64_t)m->pad_instance[0]) return true;
    if (guid[0] && std::strcmp(pad.guid, guid) == 0) return true;
  }
  return false;
}

void qel_assist_help_text(LauncherModel* m, const QelTheme* theme) {
  if (!is_psx(m)) return;
  // The hint is drawn once, at the first single-button code (1 to 999), and nothing is drawn when
  // no binding is in that range.
  for (int32_t i = 0; i < assist_count(m); ++i) {
    int32_t code = m->settings.assist_pads[i];
    if (code >= 1 && code <= 999) {
      muted(theme, "Single-button shortcuts fire with Select held; capture two buttons together for a chord without "
                   "Select.");
      return;
    }
  }
}

void qel_assist_controls(LauncherModel* m, const QelTheme* theme, const char* table_id, int32_t row_limit,
                         bool show_reset) {
  int32_t count = assist_count(m);
  if (count <= 0) return;
  bool assist = m->assist_tools_offered != 0;
  heading(theme, assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
  muted(theme, assist ? "Global controls; they only operate while Assist Tools is enabled."
                      : "Press a controller button or chord.");
  bool pad = qel_assist_pad_connected(m);
  if (ImGui::BeginTable(table_id, pad ? 3 : 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150.0f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180.0f);
    if (pad) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180.0f);
    ImGui::TableHeadersRow();
    // A row_limit of zero or less, or one not below count, shows every row. For example, a limit
    // of 3 with 5 actions shows 3 rows.
    int32_t rows = (row_limit > 0 && row_limit < count) ? row_limit : count;
    // The 170 px buttons fit inside the 180 px fixed columns.
    assist_rows(m, theme, rows, pad, 170.0f, "[ press a key... ]", "[ press a button... ]");
    ImGui::EndTable();
  }
  assist_footer(m, theme, pad);
  if (show_reset) {
    const char* reset = assist ? "Reset Assist Controls" : "Reset Host Shortcuts";
    bool pressed = ImGui::Button(reset);
    qel_observe_item(reset, true);
    if (pressed) launcher_assist_bindings_reset(m);
  }
  // Shown while any assist capture is active, whichever row it belongs to.
  if (m->capture.active && m->capture.assist_target) {
    qel_page_text_color(theme, 14);
    ImGui::TextUnformatted("Listening... (Esc cancels, Backspace unbinds)");
    ImGui::PopStyleColor();
  }
}

void qel_controller_assist_shortcuts(LauncherModel* m, const QelTheme* theme) {
  int32_t count = assist_count(m);
  if (count <= 0) return;
  bool assist = m->assist_tools_offered != 0;
  heading(theme, assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
  ImGui::SameLine();
  muted(theme, assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
  // The fast-forward controls sit between the heading and the shortcut table.
  qel_fast_forward_section(m, theme);
  bool pad = qel_assist_pad_connected(m);
  if (ImGui::BeginTable("controller_assist_binds", pad ? 3 : 2,
                        ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    // The stretch weights of 1.1 : 1 : 1 share the row. Button width 0 makes each button fill its
    // column.
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    assist_rows(m, theme, count, pad, 0.0f, "[ key... ]", "[ button... ]");
    ImGui::EndTable();
  }
  assist_footer(m, theme, pad);
  if (m->capture.active && m->capture.assist_target) {
    qel_page_text_color(theme, 14);
    ImGui::TextUnformatted("Listening... (Esc cancels, Backspace unbinds)");
    ImGui::PopStyleColor();
  }
}

void qel_fast_forward_speed_set(LauncherModel* m, float speed) {
  // Ignored when the scale is below 1 or the speed is NaN or infinite. For example, with scale 10,
  // min 10 and max 50, a speed of 2.34 stays within 1.0..5.0 and is stored as lround(23.4) = 23,
  // shown as 2.3x.
  if (!m || m->fast_forward_scale < 1 || !std::isfinite(speed)) return;
  float scale = (float)m->fast_forward_scale;
  float low = (float)m->fast_forward_min / scale;
  float high = (float)m->fast_forward_max / scale;
  speed = std::max(std::min(speed, high), low);
  m->settings.fast_forward_speed = (int32_t)std::lround(scale * speed);
}

void qel_fast_forward_section(LauncherModel* m, const QelTheme* theme) {
  (void)theme;
  // Needs a scale of at least 2. With a scale of 1 or less, qel_assist_tools_page draws an integer
  // slider instead.
  if (!m || m->fast_forward_scale < 2) return;
  float scale = (float)m->fast_forward_scale;
  ImGui::SeparatorText("FAST FORWARD");
  float v = (float)m->settings.fast_forward_speed / scale;
  ImGui::SetNextItemWidth(220.0f);
  bool changed = ImGui::SliderFloat("##ff_slider", &v, (float)m->fast_forward_min / scale,
                                    (float)m->fast_forward_max / scale, "%.1fx");
  qel_observe_item("##ff_slider", true);
  tooltip_now("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
              "original speed.");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  // The slider and the input box edit the same v. Either change is stored through
  // qel_fast_forward_speed_set, which clamps and rounds it.
  changed |= ImGui::InputFloat("Speed", &v, 0.1f, 1.0f, "%.1f");
  qel_observe_item("Speed", true);
  tooltip_now("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
  if (changed) qel_fast_forward_speed_set(m, v);
  static const char* const kPresets[] = {"2x", "3x", "4x", "5x"};
  for (int32_t n = 2; n <= 5; ++n) {
    if (n > 2) ImGui::SameLine();
    bool pressed = ImGui::Button(kPresets[n - 2]);
    qel_observe_item(kPresets[n - 2], true);
    if (n == 5) tooltip_now("Select this fast-forward speed preset.");
    // A preset is the speed itself, above the slider's range or not.
    if (pressed) m->settings.fast_forward_speed = m->fast_forward_scale * n;
  }
  static const char* const kModes[] = {"Hold", "Toggle"};
  // Clamped so the combo always gets a valid index, even when the stored mode is out of range.
  int32_t mode = std::clamp(m->settings.fast_forward_mode, 0, 1);
  if (ImGui::Combo("Shortcut mode", &mode, kModes, 2)) m->settings.fast_forward_mode = mode;
  qel_observe_item("Shortcut mode", true);
  tooltip_now("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
  ImGui::TextWrapped("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward "
                     "Toggle always switches on/off independently.");
}

void qel_assist_tools_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  ImGui::BeginChild("assist_tools_page", ImVec2(ImGui::GetContentRegionAvail().x, 0.0f),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_section_header("ASSIST TOOLS / CHEATS");
  bool enabled = m->settings.assist_enabled != 0;
  // The checkbox writes 0 or 1, whatever nonzero value was stored before.
  if (ImGui::Checkbox("Enable Assist Tools / Cheats", &enabled)) m->settings.assist_enabled = enabled ? 1 : 0;
  qel_observe_item("Enable Assist Tools / Cheats", true);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // The built-in text is used when the model's description is null or empty.
  const char* about = m->assist_description && m->assist_description[0]
                          ? m->assist_description
                          : "This optional host mode enables game-specific convenience features. The game window "
                            "should disclose when it is active.";
  muted_wrapped(theme, about);
  // The integer slider appears only for a scale of 1 or less and a non-empty range, and SliderInt
  // writes straight into the stored speed.
  if (m->fast_forward_scale <= 1 && m->fast_forward_min < m->fast_forward_max) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    heading(theme, "FAST-FORWARD SPEED");
    muted(theme, "Target emulation speed while Fast-forward is held or latched.");
    ImGui::SetNextItemWidth(360.0f);
    ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed, m->fast_forward_min,
                     m->fast_forward_max, "%dx");
    qel_observe_item("##assist_fast_forward_speed", true);
  }
  if (m->bindings_in_settings) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // Row limit 0 shows every assist row, and the reset button is included.
    qel_assist_controls(m, theme, "assist_binds", 0, true);
  }
  ImGui::EndChild();
}
