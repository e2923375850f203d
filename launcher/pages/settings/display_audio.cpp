// The display and audio pages of the settings screen and the shader-preset picker.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/widgets/setting_row.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/widgets/widgets.h"

namespace fs = std::filesystem;

namespace {

// Height shared by the cycle buttons, the aspect button, the volume buttons and the MSU-1 Browse
// button, so these controls keep one height.
constexpr float kCycleHeight = 30.0f;
// Gap kept between the MSU-1 folder text and its Browse button when working out how much room the
// text may take.
constexpr float kSmallGap = 8.0f;

// Each table maps a stored setting value to the text shown for it, in menu order. table_combo
// takes the count separately, so the 6, 3, 5 and 3 passed by the callers must match these lengths.
constexpr QelComboItem kWindowScales[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr QelComboItem kFullscreenModes[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr QelComboItem kRunAhead[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The VSync values are not in menu order: 2 is Off, 1 On and 3 Adaptive. short_list's checkbox
// counts any value other than 2 as on, which matches this table.
constexpr QelComboItem kVsyncModes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

constexpr const char* kVsyncHelp =
    "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may tear.\n"
    "Adaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\n"
    "The runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
// The same help without the Adaptive paragraph, for the two-state checkbox that short_list draws
// instead of the combo.
constexpr const char* kVsyncCheckboxHelp =
    "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may tear.\n\n"
    "The runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
constexpr const char* kRunAheadHelp =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\n"
    "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\n"
    "where a peer's input cannot be predicted.";
constexpr const char* kFrameBlendHelp =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
    "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.";

// Reports the last drawn item to the item observer, passing false for rows drawn inside
// BeginDisabled so the observer sees them as disabled.
void observe(const char* label, bool enabled = true) { qel_observe_item(label, enabled); }

// Shows help over the last item. Null or empty text shows nothing, so callers can pass optional
// help such as a nullptr default or m->aspect_help. when_disabled adds AllowWhenDisabled so help
// still appears over disabled rows like the rewind and thread rows.
void tooltip(const char* text, bool delayed, bool when_disabled = false) {
  ImGuiHoveredFlags flags = delayed ? ImGuiHoveredFlags_DelayNormal : ImGuiHoveredFlags_DelayNone;
  if (when_disabled) flags |= ImGuiHoveredFlags_AllowWhenDisabled;
  if (text && text[0] && ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", text);
}

// Index 12 is the slot the controller helpers name kMuted. The PopStyleColor at the end pairs with
// the colour that qel_page_text_color pushes.
void muted_text(const QelTheme* theme, const char* text, bool wrapped) {
  qel_page_text_color(theme, 12);
  if (wrapped)
    ImGui::TextWrapped("%s", text);
  else
    ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Adapter with a void* target so it fits launcher_measure_choice_labels' callback. The target is
// really the float that collects the widest width.
void measure_label(const char* label, void* widest) { qel_max_text_width(label, (float*)widest); }

// A cycle button row: the label, then a 30-pixel button sized over every label the cycle reaches.
bool cycle_row(LauncherModel* m, const QelTheme* theme, const char* label, const char* scope, LauncherCycleLabel text,
               LauncherCycle cycle, bool enabled = true, const char* shown = nullptr) {
  // The width comes from the widest label the cycle can reach, not the current one, so the button
  // keeps its size while the user cycles through values.
  float widest = 0.0f;
  launcher_measure_choice_labels(m, cycle, text, measure_label, &widest);
  float width = qel_combo_width(label, theme, widest, false);
  qel_setting_label(label, theme, width);
  // Every cycle button ends in the same "##cycle" suffix. The pushed scope (or the label when
  // there is none) keeps their IDs apart.
  ImGui::PushID(scope ? scope : label);
  ImGui::BeginDisabled(!enabled);
  char button[160];
  // shown replaces the model's label, e.g. "Nearest" on the forced FMV row. Text is cut to fit the
  // 160-byte buffer.
  std::snprintf(button, sizeof button, "%s##cycle", shown ? shown : qel_text(text(m)));
  bool pressed = ImGui::Button(button, ImVec2(width, kCycleHeight));
  ImGui::EndDisabled();
  ImGui::PopID();
  observe(label, enabled);
  // The cycle runs only for an enabled row, and the return value reports whether it ran.
  if (pressed && enabled) cycle(m);
  return pressed && enabled;
}

// A check box row with the box at the right edge.
bool checkbox_row(LauncherModel* m, const QelTheme* theme, const char* label, const char* id, bool value,
                  void (*toggle)(LauncherModel*), const char* help = nullptr, bool delayed = true) {
  // The label is laid out for a control one frame-height wide, the square check box.
  qel_setting_label(label, theme, ImGui::GetFrameHeight());
  // Works on a copy: the model changes only through toggle. The result is the click, even when
  // toggle is null.
  bool checked = value;
  bool pressed = ImGui::Checkbox(id, &checked);
  observe(label);
  tooltip(help, delayed);
  if (pressed && toggle) toggle(m);
  return pressed;
}

// A check box row over a byte flag the page writes itself.
void flag_row(const QelTheme* theme, const char* label, const char* id, uint8_t* flag, const char* help,
              bool enabled = true) {
  // Any nonzero byte shows as checked, and a click writes back exactly 0 or 1. Help stays visible
  // when the row is disabled, so "Needs Render thread" can be read on a greyed row.
  qel_setting_label(label, theme, 150.0f);
  ImGui::BeginDisabled(!enabled);
  bool checked = *flag != 0;
  if (ImGui::Checkbox(id, &checked)) *flag = checked ? 1 : 0;
  ImGui::EndDisabled();
  observe(label, enabled);
  tooltip(help, true, true);
}

// A labelled combo over a choice table; the combo and each entry report themselves to the observer
// (entries as "<label>: <text>"). Returns the value picked this frame, or current.
int32_t table_combo(const char* label, const QelTheme* theme, const char* id, const QelComboItem* items, int32_t count,
                    int32_t current, const char* preview = nullptr) {
  // One pass finds the widest entry text and the text for current. If no entry matches current,
  // the preview stays empty unless preview is given.
  float widest = 0.0f;
  const char* current_text = "";
  for (int32_t i = 0; i < count; ++i) {
    qel_max_text_width(items[i].text, &widest);
    if (items[i].value == current) current_text = items[i].text;
  }
  float width = qel_combo_width(label, theme, widest, true);
  qel_setting_label(label, theme, width);
  ImGui::SetNextItemWidth(width);
  // Stays current unless an entry is clicked this frame, so callers compare against the old value
  // to see a change.
  int32_t chosen = current;
  bool open = ImGui::BeginCombo(id, preview ? preview : current_text);
  // Observed after BeginCombo so the report refers to the combo itself and not to any entry.
  observe(label);
  if (open) {
    for (int32_t i = 0; i < count; ++i) {
      if (ImGui::Selectable(items[i].text, items[i].value == current)) chosen = items[i].value;
      // Entries are reported after their Selectable as "<label>: <text>", e.g. "VSync: Adaptive",
      // cut to 95 characters.
      char entry[96];
      std::snprintf(entry, sizeof entry, "%s: %s", label, items[i].text);
      observe(entry);
    }
    ImGui::EndCombo();
  }
  return chosen;
}

void renderer_row(LauncherModel* m, const QelTheme* theme) {
  float widest = 0.0f;
  int32_t count = launcher_renderer_count(m);
  for (int32_t i = 0; i < count; ++i) qel_max_text_width(launcher_renderer_name(m, i), &widest);
  float width = qel_combo_width("Renderer", theme, widest, true);
  qel_setting_label("Renderer", theme, width);
  ImGui::SetNextItemWidth(width);
  const char* current = launcher_renderer_label(m);
  if (ImGui::BeginCombo("##renderer", qel_text(current))) {
    for (int32_t i = 0; i < count; ++i) {
      const char* name = launcher_renderer_name(m, i);
      // Null or empty names are skipped but still use up their index, so i keeps matching the
      // renderer's position for launcher_renderer_select and renderer_index.
      if (!name || !name[0]) continue;
      ImGui::PushID(i);
      // The highlight compares against settings.renderer_index directly, not a label lookup.
      if (ImGui::Selectable(name, i == m->settings.renderer_index)) launcher_renderer_select(m, i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  observe("Renderer");
  // Hovering the combo shows the full current renderer label, which may be wider than the combo.
  tooltip(current, true);
  const char* note = launcher_renderer_note(m);
  if (note && note[0]) muted_text(theme, note, true);
}

void internal_resolution_row(LauncherModel* m, const QelTheme* theme) {
  float widest = 0.0f;
  int32_t count = launcher_internal_resolution_count(m);
  for (int32_t i = 0; i < count; ++i) qel_max_text_width(launcher_internal_resolution_name(m, i), &widest);
  float width = qel_combo_width("Internal resolution", theme, widest, true);
  qel_setting_label("Internal resolution", theme, width);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##internal_resolution", qel_text(launcher_internal_resolution_label(m)))) {
    // Read only while the list is open, to highlight the current entry.
    int32_t selected = launcher_internal_resolution_index(m);
    for (int32_t i = 0; i < count; ++i) {
      ImGui::PushID(i);
      if (ImGui::Selectable(qel_text(launcher_internal_resolution_name(m, i)), i == selected))
        launcher_internal_resolution_select(m, i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  observe("Internal resolution");
  tooltip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\n"
          "Match display uses your monitor's full resolution.\nApplies when the game starts.\n"
          "Auto renders at your monitor's resolution and steps down\nwhen the game would miss frames, then back up.\n"
          "Netplay: your view only; other players are unaffected.",
          true);
  const char* note = launcher_internal_resolution_note(m);
  if (note && note[0]) muted_text(theme, note, true);
}

void vsync_combo_row(LauncherModel* m, const QelTheme* theme) {
  // The preview comes from the model's label, not the table, so it still shows text for a stored
  // value the table lacks.
  int32_t mode = table_combo("VSync", theme, "##vsync_mode", kVsyncModes, 3, m->settings.vsync,
                             launcher_vsync_mode_label(m));
  // Written only on change, because table_combo returns the current value on frames with no pick.
  if (mode != m->settings.vsync) launcher_vsync_mode_set(m, mode);
  tooltip(kVsyncHelp, true);
}

void window_scale_row(LauncherModel* m, const QelTheme* theme) {
  // Clamped so a stored 0 or negative scale shows and highlights "1x". The setter runs every frame
  // with the combo's result, so such a value is written back as 1.
  int32_t current = std::max(1, m->settings.window_scale);
  launcher_window_scale_set(m, table_combo("Window scale", theme, "##window_scale", kWindowScales, 6, current));
}

void linear_filtering_row(LauncherModel* m, const QelTheme* theme) {
  // At most one filter row is drawn, in this order: scaling filter, then texture filter, then the
  // plain checkbox unless it is hidden.
  if (m->scaling_filter_offered)
    cycle_row(m, theme, "Scaling filter", nullptr, launcher_scaling_filter_label, launcher_scaling_filter_cycle);
  else if (m->texture_filter_offered)
    cycle_row(m, theme, "Texture filtering", nullptr, launcher_texture_filter_label, launcher_texture_filter_cycle);
  else if (!m->hide_linear_filtering)
    checkbox_row(m, theme, "Linear filtering", "##filter", m->settings.linear_filtering != 0,
                 launcher_linear_filtering_toggle);
}

void frame_blend_row(LauncherModel* m, const QelTheme* theme) {
  if (m->frame_blend_offered)
    checkbox_row(m, theme, "Frame blending", "##frame_blend", m->settings.frame_blend != 0, launcher_frame_blend_toggle,
                 kFrameBlendHelp);
}

void hd_textures_row(LauncherModel* m, const QelTheme* theme) {
  if (!m->hd_textures_offered) return;
  bool on = m->settings.hd_textures != 0;
  if (ImGui::Checkbox("HD textures", &on)) launcher_hd_textures_toggle(m);
  observe("HD textures");
  ImGui::SameLine(0.0f, 14.0f);
  // Trailing slashes are stripped so filename() yields the last folder. For example "packs/hd/"
  // becomes "packs/hd", then "hd". One character is always kept so a lone "/" survives.
  std::string path = m->settings.hd_texture_pack;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  std::string last = path.empty() ? std::string() : fs::path(path).filename().string();
  char cut[512];
  // Cut from the front to the room left on the line. The full pack path appears as a tooltip over
  // this text.
  qel_ellipsize_front(last.empty() ? "(none selected)" : last.c_str(), ImGui::GetContentRegionAvail().x, cut,
                      sizeof cut);
  muted_text(theme, cut, false);
  if (m->settings.hd_texture_pack[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone))
    ImGui::SetTooltip("%s", m->settings.hd_texture_pack);
}

void full_list(LauncherModel* m, const QelTheme* theme) {
  // The non-capturing lambda converts to the plain function pointer that cycle_row takes.
  if (m->window_size_offered)
    cycle_row(m, theme, "Window size", nullptr, launcher_window_size_label,
              [](LauncherModel* model) { launcher_window_size_cycle(model); });
  else
    window_scale_row(m, theme);
  if (m->integer_scaling_offered)
    checkbox_row(m, theme, "Integer scaling", "##intscale", m->settings.integer_scaling != 0,
                 launcher_integer_scaling_toggle);
  if (launcher_renderer_choice_available(m)) renderer_row(m, theme);
  // Internal resolution takes precedence: supersampling appears only when the model offers no
  // internal resolution.
  if (launcher_has_internal_resolution(m)) {
    internal_resolution_row(m, theme);
  } else if (m->supersampling_offered) {
    cycle_row(m, theme, "Supersampling", "supersampling", launcher_supersampling_label, launcher_supersampling_cycle);
    tooltip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
            "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.",
            true);
  }
  qel_fullscreen_row(m, theme);
  if (m->screen_layout_count > 0)
    cycle_row(m, theme, "Screen layout", "screen_layout", launcher_screen_layout_label, launcher_screen_layout_cycle);
  qel_aspect_ratio_row(m, theme);
  linear_filtering_row(m, theme);
  frame_blend_row(m, theme);
  if (m->antialiasing_offered)
    cycle_row(m, theme, "Antialiasing", "antialiasing", launcher_antialiasing_label, launcher_antialiasing_cycle);
  if (m->fmv_filter_offered) {
    // With antialiasing offered but off, the FMV row is disabled and shows "Nearest" instead of
    // the model's label. The tooltip is allowed on the disabled button to say why.
    bool hard = m->antialiasing_offered && m->settings.antialiasing == 0;
    cycle_row(m, theme, "FMV filtering", "fmv_filter", launcher_fmv_filter_label, launcher_fmv_filter_cycle, !hard,
              hard ? "Nearest" : nullptr);
    if (hard) tooltip("Antialiasing is off, so video is presented with hard pixels.", false, true);
  }
  if (m->affine_smoothing_offered)
    checkbox_row(m, theme, "Affine background smoothing", "##affine_filter", m->settings.affine_smoothing != 0,
                 launcher_affine_smoothing_toggle);
  if (m->shader_offered) qel_shader_section(m, theme, 0.0f);
  if (m->screen_model_offered)
    cycle_row(m, theme, "Screen model", nullptr, launcher_screen_model_label, launcher_screen_model_cycle);
  if (m->scanlines_offered) {
    qel_row_label("Scanlines", theme, 0.0f);
    bool on = m->settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_scanlines_toggle(m);
    observe("Scanlines");
    tooltip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
            "cleanest when the\nwindow is at least twice the console's line count tall.",
            true);
    // The strength slider appears only while scanlines are on. It reads the model each frame and
    // writes only on change, over 1 to 100 shown as a percentage.
    if (m->settings.scanlines) {
      qel_setting_label("Scanline strength", theme, 150.0f);
      ImGui::PushID("scanline_strength");
      int32_t strength = launcher_scanline_strength(m);
      ImGui::SetNextItemWidth(150.0f);
      if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%")) launcher_scanline_strength_set(m, strength);
      ImGui::PopID();
    }
  }
  // Frame interpolation is not offered for renderer index 0, and its presentation target only
  // while interpolation is on.
  if (m->frame_interpolation_offered && m->settings.renderer_index != 0) {
    checkbox_row(m, theme, "Frame interpolation", "##fi", m->settings.frame_interpolation != 0,
                 launcher_frame_interpolation_toggle);
    if (m->settings.frame_interpolation)
      cycle_row(m, theme, "Presentation target", nullptr, launcher_presentation_target_label,
                launcher_presentation_target_cycle);
  }
  // qel_vsync_row returns true when it drew the mod-overridden row; only otherwise is the normal
  // combo drawn.
  if (m->vsync_offered && !qel_vsync_row(m, theme)) vsync_combo_row(m, theme);
  if (m->skip_fmv_offered)
    checkbox_row(m, theme, "Skip FMVs", "##skipfmv", m->settings.skip_fmvs != 0, launcher_skip_fmv_toggle);
  if (m->rewind_offered) {
    checkbox_row(m, theme, "Rewind", "##rewind_enabled", m->settings.rewind_enabled != 0, launcher_rewind_toggle,
                 "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the "
                 "stored history.");
    bool on = m->settings.rewind_enabled != 0;  // read after the click, so the same frame follows it
    // Buffer and interval rows are disabled while rewind is off. Their tooltips use when_disabled
    // so the help still shows.
    cycle_row(m, theme, "Rewind buffer", nullptr, launcher_rewind_buffer_label, launcher_rewind_buffer_cycle, on);
    tooltip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
            "memory.\nTakes effect on the next launch.",
            true, true);
    cycle_row(m, theme, "Rewind interval", nullptr, launcher_rewind_interval_label, launcher_rewind_interval_cycle, on);
    tooltip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control when "
            "choosing a moment.\nTakes effect on the next launch.",
            true, true);
  }
  if (m->run_ahead_offered) qel_run_ahead_row(m, theme);
  hd_textures_row(m, theme);
}

// The reduced list used when qel_any_display_option is false: window scale always, the thread
// flags, and no renderer, resolution or rewind rows.
void short_list(LauncherModel* m, const QelTheme* theme) {
  window_scale_row(m, theme);
  if (launcher_render_thread_available(m)) {
    flag_row(theme, "Render thread", "##render_thread", &m->settings.render_thread,
             "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
             "stutter or glitches. Applies at next launch.");
    // Present thread and Smooth motion are enabled only while launcher_render_thread_active
    // reports true.
    bool active = launcher_render_thread_active(m);
    flag_row(theme, "Present thread", "##present_thread", &m->settings.present_thread,
             "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds "
             "Render thread. Applies at next launch.",
             active);
    flag_row(theme, "Smooth motion", "##frame_generation", &m->settings.smooth_motion,
             "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one "
             "frame of delay. Needs Render thread. Applies at next launch.",
             active);
  }
  qel_fullscreen_row(m, theme);
  if (m->screen_layout_count > 0)
    cycle_row(m, theme, "Screen layout", "screen_layout", launcher_screen_layout_label, launcher_screen_layout_cycle);
  qel_aspect_ratio_row(m, theme);
  if (m->integer_scaling_offered)
    checkbox_row(m, theme, "Integer scaling", "##intscale", m->settings.integer_scaling != 0,
                 launcher_integer_scaling_toggle);
  // Unlike full_list, this list has no texture filter branch: scaling filter, else the checkbox
  // unless hidden.
  if (m->scaling_filter_offered)
    cycle_row(m, theme, "Scaling filter", nullptr, launcher_scaling_filter_label, launcher_scaling_filter_cycle);
  else if (!m->hide_linear_filtering)
    checkbox_row(m, theme, "Linear filtering", "##filter", m->settings.linear_filtering != 0,
                 launcher_linear_filtering_toggle);
  if (m->affine_smoothing_offered)
    checkbox_row(m, theme, "Affine background smoothing", "##affine_filter", m->settings.affine_smoothing != 0,
                 launcher_affine_smoothing_toggle);
  frame_blend_row(m, theme);
  if (m->run_ahead_offered) qel_run_ahead_row(m, theme);
  // The two-state checkbox replaces the three-way combo here, checked for any mode other than 2.
  if (m->vsync_offered && !qel_vsync_row(m, theme))
    checkbox_row(m, theme, "VSync", "##vsync", m->settings.vsync != 2, launcher_vsync_toggle, kVsyncCheckboxHelp);
  if (m->shader_offered) qel_shader_section(m, theme, 0.0f);
  hd_textures_row(m, theme);
}

}  // namespace

// ---- Shared rows ----

void qel_fullscreen_row(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  // Preview text comes from the model's label. The setter runs only when the pick differs from the
  // stored mode.
  int32_t mode = table_combo("Fullscreen", theme, "##fullscreen", kFullscreenModes, 3, m->settings.fullscreen,
                             launcher_fullscreen_mode_label(m));
  if (mode != m->settings.fullscreen) launcher_fullscreen_mode_set(m, mode);
}

void qel_run_ahead_row(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  // The current value is passed straight back to the setter every frame unless an entry is picked.
  launcher_run_ahead_set(m, table_combo("Run-ahead", theme, "##run_ahead", kRunAhead, 5, m->settings.run_ahead));
  tooltip(kRunAheadHelp, true);
}

void qel_aspect_ratio_row(LauncherModel* m, const QelTheme* theme) {
  // Skipped when the model offers neither aspect labels nor an aspect mask.
  if (!m || (m->aspect_label_count <= 0 && m->aspect_mask == 0)) return;
  const char* label = m->aspect_caption && m->aspect_caption[0] ? m->aspect_caption : "Aspect ratio";
  float widest = 0.0f;
  // Sized over every label the aspect cycle reaches, as in cycle_row, so the button does not
  // resize when clicked.
  launcher_measure_choice_labels(m, launcher_display_aspect_cycle, launcher_display_aspect_label, measure_label,
                                 &widest);
  float width = qel_combo_width(label, theme, widest, false);
  float control = width;
  // The label is laid out for the button plus the EXPERIMENTAL tag and its 8-pixel gap, while the
  // button itself keeps the measured width.
  if (m->aspect_experimental) control += ImGui::CalcTextSize("EXPERIMENTAL").x + 8.0f;
  qel_setting_label(label, theme, control);
  ImGui::PushID("aspect_ratio");
  char button[160];
  std::snprintf(button, sizeof button, "%s##aspect", qel_text(launcher_display_aspect_label(m)));
  bool pressed = ImGui::Button(button, ImVec2(width, kCycleHeight));
  observe(label);
  if (m->aspect_experimental) {
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::AlignTextToFramePadding();
    // Index 14 is the slot the controller helpers name kWarning.
    qel_page_text_color(theme, 14);
    ImGui::TextUnformatted("EXPERIMENTAL");
    ImGui::PopStyleColor();
  }
  tooltip(m->aspect_help, true);
  ImGui::PopID();
  // The cycle runs after the ID scope is popped, so this frame still shows the label from before
  // the click.
  if (pressed) launcher_display_aspect_cycle(m);
}

// Shared with qel_vsync_row so the overridden combo is exactly as wide as the live one.
float qel_vsync_combo_width(const QelTheme* theme) {
  float widest = 0.0f;
  for (const QelComboItem& item : kVsyncModes) qel_max_text_width(item.text, &widest);
  return qel_combo_width("VSync", theme, widest, true);
}

// Returns false without drawing when no mod override is named. Otherwise it draws a disabled combo
// fixed at "Off", reported as disabled, with a muted line naming the mod.
bool qel_vsync_row(LauncherModel* m, const QelTheme* theme) {
  const char* name = launcher_mod_override_name(m);
  if (!name) return false;
  float width = qel_vsync_combo_width(theme);
  qel_setting_label("VSync", theme, width);
  ImGui::SetNextItemWidth(width);
  ImGui::BeginDisabled(true);
  // EndCombo is called only when BeginCombo reports the list open.
  if (ImGui::BeginCombo("##vsync_overridden", "Off")) ImGui::EndCombo();
  ImGui::EndDisabled();
  observe("VSync", false);
  char line[200];
  std::snprintf(line, sizeof line, "%s %s", "Off while this mod is on:", name);
  muted_text(theme, line, true);
  return true;
}

// ---- Pages ----

void qel_display_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  qel_section_header("DISPLAY");
  // Any display option switches to the full list; with none, the shorter list is drawn.
  if (qel_any_display_option(m))
    full_list(m, theme);
  else
    short_list(m, theme);
}

// Host-provided folder chooser taking a title and a callback for the chosen path. While it is
// null, the MSU-1 Browse button stays disabled.
void (*g_qel_pick_folder)(const char* title, std::function<void(const char*)> done) = nullptr;

// A null path leaves the MSU-1 folder unchanged.
void qel_msu1_folder_chosen(LauncherModel* model, const char* path) {
  if (path) launcher_msu1_dir_set(model, path);
}

// A null path leaves the HD pack setting unchanged.
void qel_hd_pack_folder_chosen(LauncherModel* model, const char* path) {
  if (path) launcher_hd_texture_pack_set(model, path);
}

void qel_audio_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  qel_section_header("AUDIO");
  // The sample-rate row is hidden for the "psx", "nes" and "nds" profiles and shown when no
  // profile is loaded.
  bool hides_rate = m->profile && (launcher_profile_is(m->profile, "psx") || launcher_profile_is(m->profile, "nes") ||
                                   launcher_profile_is(m->profile, "nds"));
  if (!hides_rate) {
    cycle_row(m, theme, "Sample rate", nullptr, launcher_sample_rate_label, launcher_sample_rate_cycle);
    tooltip("Choose the host audio output sample rate. Game and music speed stay unchanged.", false);
  }
  // The volume control is a minus button, the value centred in a 74-pixel slot, then a plus
  // button.
  qel_setting_label("Volume", theme, 150.0f);
  ImGui::PushID("vol");
  bool minus = ImGui::Button("-", ImVec2(32.0f, kCycleHeight));
  observe("Volume -");
  ImGui::SameLine(0.0f, 6.0f);
  char value[16];
  std::snprintf(value, sizeof value, "%d%%", (int)m->settings.volume);
  ImVec2 at = ImGui::GetCursorPos();
  float text_width = ImGui::CalcTextSize(value).x;
  // Centres the value in the slot. A 30-pixel "80%" starts (74 - 30) / 2 = 22 pixels in, and text
  // wider than the slot starts at its left edge.
  ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (74.0f - text_width) * 0.5f), at.y));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(value);
  ImGui::SameLine(0.0f, 0.0f);
  // The plus button is placed from the slot's end, not the text's, so it does not move as the
  // digit count changes.
  ImGui::SetCursorPosX(at.x + 74.0f + 6.0f);
  bool plus = ImGui::Button("+", ImVec2(32.0f, kCycleHeight));
  observe("Volume +");
  tooltip("Adjust the game's output volume.", false);
  ImGui::PopID();
  // Applied after the ID scope is popped, in steps of 5; plus is checked first.
  if (plus)
    launcher_volume_adjust(m, 5);
  else if (minus)
    launcher_volume_adjust(m, -5);

  if (m->audio_device_count > 0 && m->audio_devices) {
    qel_row_label("Output device", theme, 0.0f);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginCombo("##audiodev", qel_text(launcher_audio_device_label(m)))) {
      // "(system default)" is selected while the stored device name is empty, and choosing it
      // passes nullptr to the setter.
      if (ImGui::Selectable("(system default)", m->settings.audio_device[0] == 0)) launcher_audio_device_set(m, nullptr);
      for (int32_t i = 0; i < m->audio_device_count; ++i) {
        const char* device = m->audio_devices[i];
        // Null or empty device names are skipped but keep their index for the ID.
        if (!device || !device[0]) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(device, std::strcmp(device, m->settings.audio_device) == 0))
          launcher_audio_device_set(m, device);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    observe("Output device");
  }
  if (m->hq_audio_offered)
    checkbox_row(m, theme, "High-quality SPU", "##spuhq", m->settings.hq_audio != 0, launcher_spu_hq_toggle,
                 "Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                 "original mix; other unsupported mixes fall back after verification. No extra delay is added.",
                 false);
  if (m->msu1_capable) {
    // The Browse position is taken before the checkbox, at the row's right edge minus the 78-pixel
    // button.
    float browse_x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78.0f;
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox("Enable MSU-1 music", &on)) launcher_msu1_music_toggle(m);
    observe("Enable MSU-1 music");
    ImGui::SameLine(0.0f, 14.0f);
    char cut[512];
    // Room for the folder text is what is left after the button and the gap, but never under 50
    // pixels.
    float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - kSmallGap);
    qel_ellipsize_front(m->settings.msu1_folder[0] ? m->settings.msu1_folder : "(not set)", room, cut, sizeof cut);
    muted_text(theme, cut, false);
    ImGui::SameLine();
    // The button moves right past the text if the text ends beyond the usual Browse position.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), browse_x));
    bool can_browse = g_qel_pick_folder != nullptr;
    ImGui::BeginDisabled(!can_browse);
    bool browse = ImGui::Button("Browse##msu1", ImVec2(78.0f, kCycleHeight));
    ImGui::EndDisabled();
    observe("Browse##msu1", can_browse);
    // The callback keeps the model pointer, so the model must still exist when the chooser reports
    // its path.
    if (browse && can_browse)
      g_qel_pick_folder("Select MSU-1 music folder", [m](const char* path) { qel_msu1_folder_chosen(m, path); });
  }
  // The localization block appears only when the model offers languages, with 6 pixels of space
  // before its header.
  if (m->language_count > 0) {
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    qel_section_header("LOCALIZATION");
    cycle_row(m, theme, "Language", nullptr, launcher_language_label, launcher_language_cycle);
  }
}
