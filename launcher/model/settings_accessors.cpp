/*
 * Reads, steps, sets and toggles the launcher's settings in a LauncherModel, and turns them into
 * the text each row shows. Cycles move a setting to the next value of a fixed list or of the
 * model's own list, wrapping around, and a value not in the list lands on a fixed fallback. Most
 * setters and toggles clamp their input and do nothing unless the model offers the feature.
 * Several labels return a static buffer that the next call to the same function overwrites. Screen
 * changes start and stop the netplay hook. launcher_measure_choice_labels runs a cycle on a static
 * copy of the model to measure every label a row can show.
 */
#include "launcher/model/settings_accessors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/binding_seams.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "mods/mods_provider.h"

namespace {

// Cycled in this order and wrapping; an unlisted rate goes to 32000.
constexpr int32_t kSampleRates[] = {32040, 32000, 44100, 48000};
// An unlisted width goes to 1280; launcher_window_size_label derives the height from the width and
// the aspect.
constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
// 0 is shown as "Display refresh"; an unlisted target goes to 90.
constexpr int32_t kPresentationTargets[] = {0, 90, 120, 144, 165, 240};
// An unlisted depth counts as 50 and an unlisted interval as 15, both here and in the labels and
// restore.
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
// Index 0 is native and always reachable by the cycle; bits 1 and 2 of aspect_mask let the cycle
// also visit indexes 1 and 2.
constexpr const char* kBuiltInAspects[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// Used when the profile gives no screen models; ScreenModelCount's fallback of 4 matches this
// list's length.
constexpr const char* kBuiltInScreenModels[] = {"Raw", "CRT", "Composite", "Trinitron"};
// Indexed by settings.fullscreen clamped to 0..2, the range launcher_fullscreen_mode_set allows.
constexpr const char* kFullscreenModes[] = {"Off", "Borderless", "Exclusive"};
// Indexed by source clamped to 0..2; sources 1 and 2 can get more specific labels in
// launcher_player_input_source_label.
constexpr const char* kInputSources[] = {"None", "Keyboard", "Gamepad"};
// Indexed by hotkey number; launcher_hotkey_display_name returns "?" outside
// 0..kLauncherHotkeys-1.
constexpr const char* kHotkeyNames[kLauncherHotkeys] = {
    "Fullscreen",     "Reset",           "Pause",         "Pause (dimmed)",    "Fast-forward",   "Window bigger",
    "Window smaller", "Volume up",       "Volume down",   "FPS readout",       "Toggle renderer", "Solar level up",
    "Solar level down", "Resume live solar", "Rewind",    "Save states menu",  "Open launcher",  "Fast-forward toggle",
};

// Linear search, giving -1 when the value is absent.
template <size_t N>
int32_t IndexOf(const int32_t (&list)[N], int32_t value) {
  for (size_t i = 0; i < N; ++i)
    if (list[i] == value) return (int32_t)i;
  return -1;
}

// The value after `value` in the list (wrapping); a value not in the list counts as `stranger`.
template <size_t N>
int32_t NextInList(const int32_t (&list)[N], int32_t value, int32_t stranger) {
  // Example: 48000 in kSampleRates is index 3, so (3 + 1) % 4 = 0 gives 32040; 22050 is absent and
  // gives the stranger.
  int32_t index = IndexOf(list, value);
  if (index < 0) return stranger;
  return list[(index + 1) % N];
}

// Example: -2 gives 0 and 9 with count 3 gives 2.
int32_t ClampIndex(int32_t value, int32_t count) { return value < 0 ? 0 : value >= count ? count - 1 : value; }

// (value clamped into 0..n-1, plus 1) mod n, with a negative value giving 1 mod n.
int32_t NextIndex(int32_t value, int32_t count) {
  if (value < 0) return 1 % count;
  // Example: value 7 with count 3 clamps to 2 and wraps to 0; with count 1 every value gives 0.
  return (ClampIndex(value, count) + 1) % count;
}

// Any nonzero value counts as on and becomes 0.
void Flip01(int32_t* value) { *value = *value ? 0 : 1; }

// Uses the profile's list only when it has a positive count, so ScreenModels and ScreenModelCount
// always pick the same list.
int32_t ScreenModelCount(const LauncherModel* m) {
  return m->profile && m->profile->screen_model_count > 0 ? m->profile->screen_model_count : 4;
}
const char* const* ScreenModels(const LauncherModel* m) {
  return m->profile && m->profile->screen_model_count > 0 ? m->profile->screen_models : kBuiltInScreenModels;
}

// Copies text without blanks and tabs at either end.
void CopyTrimmed(char* out, size_t out_size, const char* text) {
  text = qel_text(text);
  while (*text == ' ' || *text == '\t') ++text;
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
  // Cuts the text to fit, keeping room for the terminator.
  if (length >= out_size) length = out_size - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// Entering one of these four screens is what starts the netplay hook in launcher_set_screen.
bool IsNetplayScreen(int32_t screen) {
  return screen == kScreenLobbyList || screen == kScreenLobbyRoom || screen == kScreenNetplayMode ||
         screen == kScreenSignIn;
}

}  // namespace

bool launcher_window_width_listed(int32_t width) { return IndexOf(kWindowWidths, width) >= 0; }
bool launcher_presentation_target_listed(int32_t target) { return IndexOf(kPresentationTargets, target) >= 0; }

// Unlisted values fall back to the same defaults the cycles use.
int32_t launcher_normalize_rewind_depth(int32_t depth) { return IndexOf(kRewindDepths, depth) < 0 ? 50 : depth; }
int32_t launcher_normalize_rewind_interval(int32_t interval) {
  return IndexOf(kRewindIntervals, interval) < 0 ? 15 : interval;
}

// ---- Cycles. ----

void launcher_antialiasing_cycle(LauncherModel* m) {
  if (!m) return;
  int32_t& value = m->settings.antialiasing;
  // Steps 0, 2, 4, 8 and back to 0; any other value goes to 0.
  value = value == 0 ? 2 : value == 2 ? 4 : value == 4 ? 8 : 0;
}

void launcher_display_aspect_cycle(LauncherModel* m) {
  if (!m) return;
  LauncherSettings& s = m->settings;
  // While the lock is offered and set, the aspect stays fixed in any fullscreen mode.
  if (m->display_aspect_lock_offered && s.display_aspect_lock && s.fullscreen != 0) return;
  // A model label list takes precedence over the built-in aspects, and every label in it is
  // visited.
  if (m->aspect_label_count > 0) {
    s.display_aspect = NextIndex(s.display_aspect, m->aspect_label_count);
    return;
  }
  // With no mask, native is the only built-in choice, so nothing changes.
  if (!m->aspect_mask) return;
  int32_t current = ClampIndex(s.display_aspect, 3);
  for (int32_t step = 1; step <= 3; ++step) {
    // Example: from 0 with only bit 2 set, step 1 gives 1, which is not allowed, and step 2 gives
    // 2; from 2, step 1 wraps to native 0.
    int32_t next = (current + step) % 3;
    if (next == 0 || (m->aspect_mask & (1u << next))) {
      s.display_aspect = next;
      return;
    }
  }
}

void launcher_screen_layout_cycle(LauncherModel* m) {
  // Without layouts the setting stays as it is.
  if (!m || m->screen_layout_count <= 0) return;
  m->settings.screen_layout = NextIndex(m->settings.screen_layout, m->screen_layout_count);
}

void launcher_fmv_filter_cycle(LauncherModel* m) {
  if (!m || !m->fmv_filter_offered) return;
  int32_t value = m->settings.fmv_filter;
  // A value outside 1..4 is treated as 4, so the cycle goes to 1; the order is 1, 2, 3, 4, 1.
  if (value < 1 || value > 4) value = 4;
  m->settings.fmv_filter = value % 4 + 1;
}

void launcher_sample_rate_cycle(LauncherModel* m) {
  if (m) m->settings.audio_freq = NextInList(kSampleRates, m->settings.audio_freq, 32000);
}

void launcher_presentation_target_cycle(LauncherModel* m) {
  if (m) m->settings.presentation_target = NextInList(kPresentationTargets, m->settings.presentation_target, 90);
}

void launcher_language_cycle(LauncherModel* m) {
  if (!m || m->language_count <= 0) return;
  // Widening to 64 bits keeps the + 1 from overflowing; a negative result is moved into range, so
  // -3 with 5 languages gives -2 % 5 = -2, then 3.
  int32_t next = (int32_t)(((int64_t)m->settings.language_index + 1) % m->language_count);
  m->settings.language_index = next < 0 ? next + m->language_count : next;
}

void launcher_rewind_buffer_cycle(LauncherModel* m) {
  if (!m || !m->rewind_offered) return;
  // Normalizing first makes a stray depth count as 50 and step on to 100, rather than stay at 50.
  m->settings.rewind_depth = NextInList(kRewindDepths, launcher_normalize_rewind_depth(m->settings.rewind_depth), 50);
}

void launcher_rewind_interval_cycle(LauncherModel* m) {
  if (!m || !m->rewind_offered) return;
  // As with depth: a stray interval counts as 15 and steps on to 30.
  m->settings.rewind_interval =
      NextInList(kRewindIntervals, launcher_normalize_rewind_interval(m->settings.rewind_interval), 15);
}

void launcher_scaling_filter_cycle(LauncherModel* m) {
  if (!m || !m->sharp_fractional_offered) return;
  LauncherSettings& s = m->settings;
  // Three states: Nearest (both flags 0), then Linear, then Sharp fractional, then back to
  // Nearest.
  if (s.sharp_fractional) {
    s.sharp_fractional = 0;
    s.linear_filtering = 0;
  } else if (s.linear_filtering) {
    s.sharp_fractional = 1;
    s.linear_filtering = 0;
  } else {
    s.linear_filtering = 1;
  }
}

void launcher_screen_model_cycle(LauncherModel* m) {
  if (m) m->settings.screen_model = NextIndex(m->settings.screen_model, ScreenModelCount(m));
}

void launcher_supersampling_cycle(LauncherModel* m) {
  if (!m) return;
  int32_t value = m->settings.supersampling;
  // Steps 1, 2, 3, 4 and back to 1; 0 or below goes to 2 and anything above 4 goes to 1.
  m->settings.supersampling = value <= 0 ? 2 : value >= 4 ? 1 : value + 1;
}

int32_t launcher_window_size_cycle(LauncherModel* m) {
  if (!m) return 0;
  // Returns the new width so the caller can resize at once.
  m->settings.window_width = NextInList(kWindowWidths, m->settings.window_width, 1280);
  return m->settings.window_width;
}

void launcher_texture_filter_cycle(LauncherModel* m) {
  if (!m) return;
  int32_t& value = m->settings.texture_filter;
  // Without a value list from the model, the filter is a plain 0/1 flag.
  if (m->texture_filter_count <= 0 || !m->texture_filter_values) {
    value = value ? 0 : 1;
    return;
  }
  // Steps to the next value in the model's list, wrapping; a value not in the list goes to the
  // first entry.
  for (int32_t i = 0; i < m->texture_filter_count; ++i)
    if (m->texture_filter_values[i] == value) {
      value = m->texture_filter_values[(i + 1) % m->texture_filter_count];
      return;
    }
  value = m->texture_filter_values[0];
}

void launcher_vsync_toggle(LauncherModel* m) {
  if (!m || !m->vsync_offered) return;
  // From 2 (off) the toggle goes to 1, and any other value goes to 2, so adaptive (3) is reached
  // only through launcher_vsync_mode_set.
  m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

// ---- Labels. ----

const char* launcher_hotkey_display_name(int32_t index) {
  return index >= 0 && index < kLauncherHotkeys ? kHotkeyNames[index] : "?";
}

const char* launcher_antialiasing_label(const LauncherModel* m) {
  int32_t value = m ? m->settings.antialiasing : 0;
  switch (value) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // Any other value shows "On".
    default: return "On";
  }
}

const char* launcher_display_aspect_label(const LauncherModel* m) {
  if (!m) return kBuiltInAspects[0];
  if (m->aspect_label_count > 0)
    return qel_text(m->aspect_labels[ClampIndex(m->settings.display_aspect, m->aspect_label_count)]);
  return kBuiltInAspects[ClampIndex(m->settings.display_aspect, 3)];
}

const char* launcher_audio_device_label(const LauncherModel* m) {
  // An empty device name means the system default.
  return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

const char* launcher_screen_layout_label(const LauncherModel* m) {
  if (!m || m->screen_layout_count <= 0) return "Default";
  return qel_text(m->screen_layouts[ClampIndex(m->settings.screen_layout, m->screen_layout_count)]);
}

const char* launcher_fmv_filter_label(const LauncherModel* m) {
  switch (m ? m->settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    // 0 and any value outside 1..3 show "Bicubic", as the cycle treats such values as 4.
    default: return "Bicubic";
  }
}

const char* launcher_sample_rate_label(const LauncherModel* m) {
  // The returned text is a static buffer, overwritten by the next call.
  static char text[16];
  std::snprintf(text, sizeof text, "%d Hz", m ? m->settings.audio_freq : 0);
  return text;
}

const char* launcher_fullscreen_mode_label(const LauncherModel* m) {
  return kFullscreenModes[ClampIndex(m ? m->settings.fullscreen : 0, 3)];
}

const char* launcher_internal_resolution_label(const LauncherModel* m) {
  int32_t index = launcher_internal_resolution_index(m);
  // -1 when the current value is not among the offered values, or nothing is offered; the row then
  // shows "".
  return index < 0 ? "" : qel_text(m->internal_resolution_labels[index]);
}

const char* launcher_internal_resolution_name(const LauncherModel* m, int32_t index) {
  if (index < 0 || index >= launcher_internal_resolution_count(m)) return "";
  return qel_text(m->internal_resolution_labels[index]);
}

const char* launcher_internal_resolution_note(const LauncherModel* m) {
  // Null when internal resolution is not offered.
  return launcher_has_internal_resolution(m) ? m->internal_resolution_note : nullptr;
}

const char* launcher_presentation_target_label(const LauncherModel* m) {
  static char text[24];
  int32_t target = m ? m->settings.presentation_target : 0;
  if (target == 0) return "Display refresh";
  std::snprintf(text, sizeof text, "%d fps", target);
  return text;
}

const char* launcher_language_label(const LauncherModel* m) {
  if (!m || m->language_count <= 0) return "";
  return qel_text(m->languages[ClampIndex(m->settings.language_index, m->language_count)]);
}

const char* launcher_player_input_source_label(const LauncherModel* m, int32_t player) {
  if (!m) return kInputSources[0];
  player = ClampIndex(player, kLauncherPlayers);
  int32_t source = m->settings.source[player];
  // A gamepad shows the device's name unless it is empty or the generic "Gamepad", then the stored
  // GUID, then "Gamepad".
  if (source == 2) {
    const char* name = m->pad_name[player];
    if (name[0] && std::strcmp(name, "Gamepad") != 0) return name;
    return m->settings.pad_guid[player][0] ? m->settings.pad_guid[player] : "Gamepad";
  }
  // "Keyboard + Mouse" and the plain keyboard label exist only for player 0 when keyboard and
  // mouse is offered; other players fall through to the list.
  if (source == 1 && player == 0 && m->keyboard_mouse_offered)
    return m->settings.mouse_player1 ? "Keyboard + Mouse" : "Keyboard";
  return kInputSources[ClampIndex(source, 3)];
}

const char* launcher_rewind_buffer_label(const LauncherModel* m) {
  static char text[16];
  // Shows the normalized depth, the value the cycle would step from.
  std::snprintf(text, sizeof text, "%d", launcher_normalize_rewind_depth(m ? m->settings.rewind_depth : 0));
  return text;
}

const char* launcher_rewind_interval_label(const LauncherModel* m) {
  static char text[16];
  std::snprintf(text, sizeof text, "%d", launcher_normalize_rewind_interval(m ? m->settings.rewind_interval : 0));
  return text;
}

const char* launcher_scaling_filter_label(const LauncherModel* m) {
  if (!m) return "Nearest";
  if (m->settings.sharp_fractional) return "Sharp fractional";
  return m->settings.linear_filtering ? "Linear" : "Nearest";
}

const char* launcher_screen_model_label(const LauncherModel* m) {
  if (!m) return kBuiltInScreenModels[0];
  return qel_text(ScreenModels(m)[ClampIndex(m->settings.screen_model, ScreenModelCount(m))]);
}

const char* launcher_supersampling_label(const LauncherModel* m) {
  static char text[24];
  int32_t value = m ? m->settings.supersampling : 1;
  // Values below 2 show "1x" and values above 4 show "4x".
  if (value < 2) return "1x";
  std::snprintf(text, sizeof text, "%dx", value > 4 ? 4 : value);
  return text;
}

const char* launcher_texture_filter_label(const LauncherModel* m) {
  // Without a model list the filter is a flag: nonzero shows "Bilinear".
  if (!m || m->texture_filter_count <= 0) return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
  if (m->texture_filter_values)
    for (int32_t i = 0; i < m->texture_filter_count; ++i)
      if (m->texture_filter_values[i] == m->settings.texture_filter) return qel_text(m->texture_filter_labels[i]);
  // A value missing from the list, or no value list at all, shows the first label.
  return qel_text(m->texture_filter_labels[0]);
}

const char* launcher_vsync_mode_label(const LauncherModel* m) {
  switch (m ? m->settings.vsync : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    default: return "On";
  }
}

const char* launcher_window_size_label(const LauncherModel* m) {
  static char text[32];
  int32_t width = m ? m->settings.window_width : 0;
  if (width < 1) width = 960;
  int32_t aspect = m ? m->settings.display_aspect : 0;
  // Example: 1280 at aspect 1 gives 1280 * 9 / 16 = 720; 1920 at aspect 2 gives 17280 / 21 = 822;
  // 960 at aspect 0 gives 720.
  int32_t height = aspect <= 0 ? width * 3 / 4 : aspect == 1 ? width * 9 / 16 : width * 9 / 21;
  std::snprintf(text, sizeof text, "%d \xC3\x97 %d", width, height);
  return text;
}

const char* launcher_renderer_name(const LauncherModel* m, int32_t index) {
  // Precedence: the model's name list (with a non-empty label overriding each name), then its
  // label list, then the profile's names, then the built-in pair.
  if (!m) return index == 0 ? "Software" : "OpenGL";
  if (m->renderer_names) {
    if (index < 0 || index >= m->renderer_count) return "";
    if (m->renderer_labels && m->renderer_labels[index] && m->renderer_labels[index][0])
      return m->renderer_labels[index];
    return qel_text(m->renderer_names[index]);
  }
  if (m->renderer_labels) {
    if (index < 0 || index >= m->renderer_count) return "";
    return qel_text(m->renderer_labels[index]);
  }
  // Only two profile names are read: index 0 takes the first and any other index takes the second.
  if (m->profile && m->profile->renderer_names) return m->profile->renderer_names[index == 0 ? 0 : 1];
  return index == 0 ? "Software" : "OpenGL";
}

const char* launcher_renderer_label(const LauncherModel* m) {
  if (!m) return launcher_renderer_name(m, 0);
  int32_t index = m->settings.renderer_index;
  // Only the label list clamps the current index; a name list shows nothing for a stray one.
  if (!m->renderer_names && m->renderer_labels) index = ClampIndex(index, m->renderer_count);
  return launcher_renderer_name(m, index);
}

const char* launcher_mod_override_name(const LauncherModel* m) {
  static char text[128];
  const ModsProvider* provider = m ? m->mods_provider : nullptr;
  // Returns the name, or the id when the name is empty, of the first enabled feature with reserved
  // set; null when there is none or the provider lacks the calls.
  if (!provider || !provider->provider_feature_count || !provider->provider_feature_get) return nullptr;
  int32_t count = provider->provider_feature_count(provider->context);
  for (int32_t i = 0; i < count; ++i) {
    ModsProviderFeature feature;
    // Zeroed so fields the provider does not fill read as empty.
    std::memset(&feature, 0, sizeof feature);
    if (!provider->provider_feature_get(provider->context, i, &feature)) continue;
    if (!feature.enabled || !feature.reserved) continue;
    std::snprintf(text, sizeof text, "%s", feature.name[0] ? feature.name : feature.id);
    return text;
  }
  return nullptr;
}

int32_t launcher_scanline_strength(const LauncherModel* m) {
  int32_t strength = m ? m->settings.scanline_strength : 0;
  // A strength outside 1..100, including the 0 of a fresh setting, reads as 50.
  return strength >= 1 && strength <= 100 ? strength : 50;
}

// ---- Setters. ----

void launcher_audio_device_set(LauncherModel* m, const char* device) {
  if (m) launcher_copy_text(m->settings.audio_device, sizeof m->settings.audio_device, device);
}

void launcher_player_deadzone_set(LauncherModel* m, int32_t player, int32_t percent) {
  // The player index is clamped, so an out-of-range player sets the first or last player.
  if (m) m->settings.deadzone_percent[ClampIndex(player, kLauncherPlayers)] = std::clamp(percent, 0, 100);
}

void launcher_fullscreen_mode_set(LauncherModel* m, int32_t mode) {
  if (m) m->settings.fullscreen = std::clamp(mode, 0, 2);
}

void launcher_gyro_sensitivity_set(LauncherModel* m, float sensitivity) {
  if (m && m->motion_offered) m->settings.gyro_sensitivity = std::clamp(sensitivity, 0.25f, 4.0f);
}

void launcher_hd_texture_pack_set(LauncherModel* m, const char* folder) {
  if (m) launcher_copy_text(m->settings.hd_texture_pack, sizeof m->settings.hd_texture_pack, folder);
}

void launcher_internal_resolution_select(LauncherModel* m, int32_t index) {
  // A null model gives count 0, so this check also covers it.
  if (index < 0 || index >= launcher_internal_resolution_count(m)) return;
  m->settings.internal_resolution = m->internal_resolution_values[index];
}

void launcher_mouse_button_set(LauncherModel* m, int32_t button, int32_t action) {
  if (!m || button < 0 || button > 2) return;
  // Every negative action is stored as -1.
  m->settings.mouse_buttons[button] = action < 0 ? -1 : action;
}

float launcher_mouse_sensitivity_set(LauncherModel* m, float sensitivity) {
  if (!m) return 0.0f;
  m->settings.mouse_sensitivity = std::clamp(sensitivity, 0.01f, 0.5f);
  // Returns the stored value, which may differ from the request after clamping.
  return m->settings.mouse_sensitivity;
}

void launcher_msu1_dir_set(LauncherModel* m, const char* folder) {
  if (m) launcher_copy_text(m->settings.msu1_folder, sizeof m->settings.msu1_folder, folder);
}

void launcher_renderer_name_sync(LauncherModel* m) {
  if (!m) return;
  int32_t index = m->settings.renderer_index;
  // Without a name list, or with an out-of-range index, the stored name is cleared.
  const char* name = m->renderer_names && index >= 0 && index < m->renderer_count ? m->renderer_names[index] : "";
  launcher_copy_text(m->settings.renderer_name, sizeof m->settings.renderer_name, name);
}

void launcher_renderer_select(LauncherModel* m, int32_t index) {
  if (!launcher_renderer_choice_available(m)) return;
  // The index is clamped to the current count and then the stored name is matched to it.
  m->settings.renderer_index = ClampIndex(index, launcher_renderer_count(m));
  launcher_renderer_name_sync(m);
}

void launcher_run_ahead_set(LauncherModel* m, int32_t frames) {
  if (m && m->run_ahead_offered) m->settings.run_ahead = std::clamp(frames, 0, 4);
}

void launcher_window_scale_set(LauncherModel* m, int32_t scale) {
  if (m) m->settings.window_scale = std::clamp(scale, 1, 6);
}

void launcher_scanline_strength_set(LauncherModel* m, int32_t percent) {
  if (m && m->scanlines_offered) m->settings.scanline_strength = std::clamp(percent, 1, 100);
}

void launcher_shader_set(LauncherModel* m, const char* path) {
  if (!m || !m->shader_offered) return;
  launcher_copy_text(m->settings.shader, sizeof m->settings.shader, path);
  // An empty path only clears the shader; the renderer stays as it was.
  if (!m->settings.shader[0]) return;
  // Shaders run only on the OpenGL output.
  m->settings.output_method = 2;
  // Renderer 1 is selected and its stored name re-synced to match.
  m->settings.renderer_index = 1;
  launcher_renderer_name_sync(m);
}

void launcher_shader_clear(LauncherModel* m) {
  if (m && m->shader_offered) m->settings.shader[0] = '\0';
}

void launcher_solar_cc_set(LauncherModel* m, const char* country) {
  if (m && m->solar_offered)
    CopyTrimmed(m->settings.solar_country_code, sizeof m->settings.solar_country_code, country);
}

void launcher_solar_zip_set(LauncherModel* m, const char* postal_code) {
  if (m && m->solar_offered)
    CopyTrimmed(m->settings.solar_postal_code, sizeof m->settings.solar_postal_code, postal_code);
}

void launcher_solar_full_sun_set(LauncherModel* m, int32_t watts) {
  if (m && m->solar_offered) m->settings.solar_irradiance = std::clamp(watts, 300, 1200);
}

void launcher_solar_level_set(LauncherModel* m, int32_t level) {
  if (m && m->solar_offered) m->settings.solar_level = std::clamp(level, 0, 8);
}

void launcher_solar_fixed_set(LauncherModel* m, int32_t fixed) {
  // The settings keep the live flag: a fixed level is live off.
  if (m && m->solar_offered) m->settings.solar_live = fixed ? 0 : 1;
}

void launcher_vsync_mode_set(LauncherModel* m, int32_t mode) {
  // Modes other than 1..3 are ignored.
  if (m && m->vsync_offered && mode >= 1 && mode <= 3) m->settings.vsync = mode;
}

void launcher_volume_adjust(LauncherModel* m, int32_t step) {
  // Done in 64 bits so a large step cannot overflow before the clamp to 0..100.
  if (m) m->settings.volume = (int32_t)std::clamp((int64_t)m->settings.volume + step, (int64_t)0, (int64_t)100);
}

// ---- Toggles. ----

void launcher_affine_smoothing_toggle(LauncherModel* m) {
  if (m && m->affine_smoothing_offered) Flip01(&m->settings.affine_smoothing);
}

void launcher_linear_filtering_toggle(LauncherModel* m) {
  if (!m) return;
  Flip01(&m->settings.linear_filtering);
  // Linear and sharp fractional are exclusive; turning linear on clears sharp fractional.
  if (m->settings.linear_filtering && m->sharp_fractional_offered) m->settings.sharp_fractional = 0;
}

void launcher_frame_blend_toggle(LauncherModel* m) {
  if (m && m->frame_blend_offered) Flip01(&m->settings.frame_blend);
}

void launcher_frame_interpolation_toggle(LauncherModel* m) {
  if (m) Flip01(&m->settings.frame_interpolation);
}

void launcher_hd_textures_toggle(LauncherModel* m) {
  if (m && m->hd_textures_offered) Flip01(&m->settings.hd_textures);
}

void launcher_integer_scaling_toggle(LauncherModel* m) {
  if (m && m->integer_scaling_offered) Flip01(&m->settings.integer_scaling);
}

void launcher_mouse_invert_x_toggle(LauncherModel* m) {
  if (m) Flip01(&m->settings.mouse_invert_x);
}

void launcher_mouse_invert_y_toggle(LauncherModel* m) {
  if (m) Flip01(&m->settings.mouse_invert_y);
}

void launcher_msu1_music_toggle(LauncherModel* m) {
  if (m && m->msu1_capable) Flip01(&m->settings.msu1_enabled);
}

void launcher_rewind_toggle(LauncherModel* m) {
  if (m && m->rewind_offered) Flip01(&m->settings.rewind_enabled);
}

void launcher_scanlines_toggle(LauncherModel* m) {
  if (!m || !m->scanlines_offered) return;
  Flip01(&m->settings.scanlines);
  // Turning scanlines on with strength 0 sets 50, the strength the label already shows.
  if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

void launcher_skip_fmv_toggle(LauncherModel* m) {
  if (m) Flip01(&m->settings.skip_fmvs);
}

void launcher_spu_hq_toggle(LauncherModel* m) {
  if (m) Flip01(&m->settings.hq_audio);
}

void launcher_virtual_stylus_toggle(LauncherModel* m) {
  // Negative means off and 0 or more means on; the toggle stores 1 or -1.
  if (m && m->virtual_stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

namespace {

// The Zapper switches live in the NES binding file unless the game keeps its bindings in the settings.
void StoreZapperSwitches(LauncherModel* m) {
  if (!m->bindings_in_settings) {
    // With no binding file path set, or an empty one, the switches go to "keybinds.ini".
    const char* path = g_launcher_binding_file_path && *g_launcher_binding_file_path ? g_launcher_binding_file_path
                                                                                      : "keybinds.ini";
    launcher_nes_zapper_write(path, m->zapper_mouse_aim, m->zapper_crosshair);
    return;
  }
  // In the settings the switches are stored as 1 for on and -1 for off.
  m->settings.zapper_mouse_aim = m->zapper_mouse_aim ? 1 : -1;
  m->settings.zapper_crosshair = m->zapper_crosshair ? 1 : -1;
}

}  // namespace

void launcher_zapper_crosshair_toggle(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  // The model's flag is the current state; StoreZapperSwitches then writes it where the game keeps
  // it.
  m->zapper_crosshair = m->zapper_crosshair ? 0 : 1;
  StoreZapperSwitches(m);
}

void launcher_zapper_mouse_toggle(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_mouse_aim = m->zapper_mouse_aim ? 0 : 1;
  StoreZapperSwitches(m);
}

// ---- Predicates. ----

bool launcher_has_internal_resolution(const LauncherModel* m) {
  // All four must hold before any internal resolution label or value is read.
  return m && m->internal_resolution_offered && m->internal_resolution_labels && m->internal_resolution_values &&
         m->internal_resolution_count > 0;
}

int32_t launcher_internal_resolution_count(const LauncherModel* m) {
  return launcher_has_internal_resolution(m) ? m->internal_resolution_count : 0;
}

int32_t launcher_internal_resolution_index(const LauncherModel* m) {
  int32_t count = launcher_internal_resolution_count(m);
  for (int32_t i = 0; i < count; ++i)
    if (m->internal_resolution_values[i] == m->settings.internal_resolution) return i;
  return -1;
}

int32_t launcher_renderer_count(const LauncherModel* m) {
  // A name list with no entries counts as 0 renderers, while a label list alone falls back to 2,
  // as does a model with neither.
  if (!m) return 2;
  if (m->renderer_names) return m->renderer_count > 0 ? m->renderer_count : 0;
  if (m->renderer_labels) return m->renderer_count > 0 ? m->renderer_count : 2;
  return 2;
}

bool launcher_renderer_choice_available(const LauncherModel* m) {
  // An offered renderer row is still unavailable when a name list is present but empty.
  return m && m->renderer_offered && !(m->renderer_names && m->renderer_count < 1);
}

const char* launcher_renderer_note(const LauncherModel* m) { return m ? m->renderer_note : nullptr; }

bool launcher_render_thread_available(const LauncherModel* m) {
  // The render thread is offered only while renderer 1 is selected; switching away also makes
  // launcher_render_thread_active false.
  return m && m->render_thread_offered && m->settings.renderer_index == 1;
}

bool launcher_render_thread_active(const LauncherModel* m) {
  return launcher_render_thread_available(m) && m->settings.render_thread;
}

bool launcher_virtual_stylus_available(const LauncherModel* m) { return m && m->virtual_stylus_offered; }

bool launcher_virtual_stylus_enabled(const LauncherModel* m) {
  return launcher_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

bool launcher_has_settings_defaults(const LauncherModel* m) { return m && m->has_defaults; }

// ---- Navigation and questions. ----

void launcher_set_screen(LauncherModel* m, int32_t screen) {
  // Screens outside 0..kScreenSignIn are ignored.
  if (!m || screen < 0 || screen > kScreenSignIn) return;
  // The hook is called with 1 only on first entry into a netplay screen; moving between netplay
  // screens does not call it again.
  if (IsNetplayScreen(screen) && m->netplay_available && !m->netplay_hook_active) {
    m->netplay_hook_active = 1;
    if (m->screen_hook) m->screen_hook(m->screen_hook_context, 1, screen);
  } else if (screen == kScreenDashboard && m->netplay_hook_active) {
    m->netplay_hook_active = 0;
    if (m->screen_hook) m->screen_hook(m->screen_hook_context, 0, 0);
  }
  // Leaving the lobby list clears the refresh flag, so the next visit starts a refresh again.
  if (m->screen == kScreenLobbyList && screen != kScreenLobbyList) m->lobby_refresh_started = 0;
  m->screen = screen;
}

void launcher_restore_defaults_ask(LauncherModel* m) {
  if (m && m->has_defaults) m->restore_defaults_open = 1;
}

void launcher_restore_defaults_dismiss(LauncherModel* m) {
  if (m) m->restore_defaults_open = 0;
}

void launcher_restore_defaults(LauncherModel* m) {
  if (!m || !m->has_defaults) return;
  // The defaults replace every setting, then get the same normalizing the cycles and setters
  // apply.
  m->settings = m->defaults;
  m->settings.rewind_depth = launcher_normalize_rewind_depth(m->settings.rewind_depth);
  m->settings.rewind_interval = launcher_normalize_rewind_interval(m->settings.rewind_interval);
  m->settings.run_ahead = std::clamp(m->settings.run_ahead, 0, 4);
  m->restore_defaults_open = 0;
}

void launcher_skip_launcher_toggle(LauncherModel* m) {
  if (!m) return;
  // Turning it off takes effect at once; turning it on only raises the question, and
  // launcher_skip_launcher_confirm sets it.
  if (m->settings.skip_launcher)
    m->settings.skip_launcher = 0;
  else
    m->skip_launcher_question = 1;
}

void launcher_skip_launcher_confirm(LauncherModel* m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->skip_launcher_question = 0;
}

void launcher_skip_launcher_dismiss(LauncherModel* m) {
  if (m) m->skip_launcher_question = 0;
}

void launcher_fmv_optimize_ask(LauncherModel* m) {
  // The question is raised only while no job is running and fmv_optimize is set.
  if (m && !m->job_running && m->fmv_optimize) m->fmv_optimize_question = 1;
}

void launcher_fmv_optimize_dismiss(LauncherModel* m) {
  if (m) m->fmv_optimize_question = 0;
}

void launcher_fmv_timing_dismiss(LauncherModel* m) {
  if (m) m->fmv_timing_question = 0;
}

// ---- Measuring a choice's labels. ----

int32_t launcher_measure_choice_labels(const LauncherModel* model, LauncherCycle cycle, LauncherCycleLabel label,
                                       LauncherMeasure measure, void* user_data) {
  // A static copy is cycled so the caller's model never changes; this makes the function
  // non-reentrant.
  static LauncherModel scratch;
  static char seen[64][64];
  if (!model || !cycle || !label || !measure) return 0;
  std::memcpy(&scratch, model, sizeof scratch);
  // Measures at most 64 labels and stops at the first one that repeats an earlier label (compared
  // over 63 characters), returning how many distinct labels it measured; the antialiasing cycle
  // gives Off, 2x, 4x, 8x and then Off again, so it returns 4.
  for (int32_t i = 0; i < 64; ++i) {
    const char* text = qel_text(label(&scratch));
    if (i > 0)
      for (int32_t j = 0; j < i; ++j)
        if (std::strncmp(seen[j], text, 63) == 0) return i;
    // Copied before the next cycle, as labels such as the sample rate's return a static buffer
    // that the next call overwrites.
    launcher_copy_text(seen[i], sizeof seen[i], text);
    measure(text, user_data);
    cycle(&scratch);
  }
  return 64;
}
