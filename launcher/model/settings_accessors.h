// The rules behind the settings pages: cycles, labels, clamping setters, toggles with their side
// effects and predicates, plus navigation and the main window's yes/no questions. Each takes the
// model first, accepts a null model with a neutral answer and does nothing for an option the
// descriptor does not offer. A label that formats a number returns a buffer of its own accessor,
// valid until that accessor runs again.
#pragma once

#include <cstdint>

struct LauncherModel;

// Cycles.
void launcher_antialiasing_cycle(LauncherModel* model);
void launcher_display_aspect_cycle(LauncherModel* model);
void launcher_screen_layout_cycle(LauncherModel* model);
void launcher_fmv_filter_cycle(LauncherModel* model);
void launcher_sample_rate_cycle(LauncherModel* model);
void launcher_presentation_target_cycle(LauncherModel* model);
void launcher_language_cycle(LauncherModel* model);
void launcher_rewind_buffer_cycle(LauncherModel* model);
void launcher_rewind_interval_cycle(LauncherModel* model);
void launcher_scaling_filter_cycle(LauncherModel* model);
void launcher_screen_model_cycle(LauncherModel* model);
void launcher_supersampling_cycle(LauncherModel* model);
int32_t launcher_window_size_cycle(LauncherModel* model);
void launcher_texture_filter_cycle(LauncherModel* model);
void launcher_vsync_toggle(LauncherModel* model);

// Labels.
const char* launcher_hotkey_display_name(int32_t index);
const char* launcher_antialiasing_label(const LauncherModel* model);
const char* launcher_display_aspect_label(const LauncherModel* model);
const char* launcher_audio_device_label(const LauncherModel* model);
const char* launcher_screen_layout_label(const LauncherModel* model);
const char* launcher_fmv_filter_label(const LauncherModel* model);
const char* launcher_sample_rate_label(const LauncherModel* model);
const char* launcher_fullscreen_mode_label(const LauncherModel* model);
const char* launcher_internal_resolution_label(const LauncherModel* model);
const char* launcher_internal_resolution_name(const LauncherModel* model, int32_t index);
const char* launcher_internal_resolution_note(const LauncherModel* model);
const char* launcher_presentation_target_label(const LauncherModel* model);
const char* launcher_language_label(const LauncherModel* model);
const char* launcher_player_input_source_label(const LauncherModel* model, int32_t player);
const char* launcher_rewind_buffer_label(const LauncherModel* model);
const char* launcher_rewind_interval_label(const LauncherModel* model);
const char* launcher_scaling_filter_label(const LauncherModel* model);
const char* launcher_screen_model_label(const LauncherModel* model);
const char* launcher_supersampling_label(const LauncherModel* model);
const char* launcher_texture_filter_label(const LauncherModel* model);
const char* launcher_vsync_mode_label(const LauncherModel* model);
const char* launcher_window_size_label(const LauncherModel* model);
const char* launcher_renderer_label(const LauncherModel* model);
const char* launcher_renderer_name(const LauncherModel* model, int32_t index);
const char* launcher_mod_override_name(const LauncherModel* model);
int32_t launcher_scanline_strength(const LauncherModel* model);

// Setters.
void launcher_audio_device_set(LauncherModel* model, const char* device);
void launcher_player_deadzone_set(LauncherModel* model, int32_t player, int32_t percent);
void launcher_fullscreen_mode_set(LauncherModel* model, int32_t mode);
void launcher_gyro_sensitivity_set(LauncherModel* model, float sensitivity);
void launcher_hd_texture_pack_set(LauncherModel* model, const char* folder);
void launcher_internal_resolution_select(LauncherModel* model, int32_t index);
void launcher_mouse_button_set(LauncherModel* model, int32_t button, int32_t action);
float launcher_mouse_sensitivity_set(LauncherModel* model, float sensitivity);
void launcher_msu1_dir_set(LauncherModel* model, const char* folder);
void launcher_renderer_select(LauncherModel* model, int32_t index);
void launcher_renderer_name_sync(LauncherModel* model);
void launcher_run_ahead_set(LauncherModel* model, int32_t frames);
void launcher_window_scale_set(LauncherModel* model, int32_t scale);
void launcher_scanline_strength_set(LauncherModel* model, int32_t percent);
void launcher_shader_set(LauncherModel* model, const char* path);
void launcher_shader_clear(LauncherModel* model);
void launcher_solar_cc_set(LauncherModel* model, const char* country);
void launcher_solar_zip_set(LauncherModel* model, const char* postal_code);
void launcher_solar_full_sun_set(LauncherModel* model, int32_t watts_per_m2);
void launcher_solar_level_set(LauncherModel* model, int32_t level);
void launcher_solar_fixed_set(LauncherModel* model, int32_t fixed);
void launcher_vsync_mode_set(LauncherModel* model, int32_t mode);
void launcher_volume_adjust(LauncherModel* model, int32_t step);

// Toggles.
void launcher_affine_smoothing_toggle(LauncherModel* model);
void launcher_linear_filtering_toggle(LauncherModel* model);
void launcher_frame_blend_toggle(LauncherModel* model);
void launcher_frame_interpolation_toggle(LauncherModel* model);
void launcher_hd_textures_toggle(LauncherModel* model);
void launcher_integer_scaling_toggle(LauncherModel* model);
void launcher_mouse_invert_x_toggle(LauncherModel* model);
void launcher_mouse_invert_y_toggle(LauncherModel* model);
void launcher_msu1_music_toggle(LauncherModel* model);
void launcher_rewind_toggle(LauncherModel* model);
void launcher_scanlines_toggle(LauncherModel* model);
void launcher_skip_fmv_toggle(LauncherModel* model);
void launcher_spu_hq_toggle(LauncherModel* model);
void launcher_virtual_stylus_toggle(LauncherModel* model);
void launcher_zapper_crosshair_toggle(LauncherModel* model);
void launcher_zapper_mouse_toggle(LauncherModel* model);

// Predicates.
bool launcher_has_internal_resolution(const LauncherModel* model);
int32_t launcher_internal_resolution_count(const LauncherModel* model);
int32_t launcher_internal_resolution_index(const LauncherModel* model);
int32_t launcher_renderer_count(const LauncherModel* model);
bool launcher_renderer_choice_available(const LauncherModel* model);
const char* launcher_renderer_note(const LauncherModel* model);
bool launcher_render_thread_available(const LauncherModel* model);
bool launcher_render_thread_active(const LauncherModel* model);
bool launcher_virtual_stylus_available(const LauncherModel* model);
bool launcher_virtual_stylus_enabled(const LauncherModel* model);
bool launcher_has_settings_defaults(const LauncherModel* model);

// Navigation and questions.
void launcher_set_screen(LauncherModel* model, int32_t screen);
void launcher_restore_defaults_ask(LauncherModel* model);
void launcher_restore_defaults_dismiss(LauncherModel* model);
void launcher_restore_defaults(LauncherModel* model);
void launcher_skip_launcher_toggle(LauncherModel* model);
void launcher_skip_launcher_confirm(LauncherModel* model);
void launcher_skip_launcher_dismiss(LauncherModel* model);
void launcher_fmv_optimize_ask(LauncherModel* model);
void launcher_fmv_optimize_dismiss(LauncherModel* model);
void launcher_fmv_timing_dismiss(LauncherModel* model);

// Sizes a choice widget: steps the cycle on a scratch copy of the model, calling measure with each
// label until one repeats (at most 64); returns how many labels were measured. The model itself
// never changes. UI thread only: the scratch copy is process-wide.
typedef void (*LauncherCycle)(LauncherModel* model);
typedef const char* (*LauncherCycleLabel)(const LauncherModel* model);
typedef void (*LauncherMeasure)(const char* label, void* user_data);
int32_t launcher_measure_choice_labels(const LauncherModel* model, LauncherCycle cycle, LauncherCycleLabel label,
                                       LauncherMeasure measure, void* user_data);

// Whether the window width and the presentation target are among the choices the cycles offer.
bool launcher_window_width_listed(int32_t width);
bool launcher_presentation_target_listed(int32_t target);
// The rewind snapshot count and interval the lists allow (anything else becomes 50 and 15).
int32_t launcher_normalize_rewind_depth(int32_t depth);
int32_t launcher_normalize_rewind_interval(int32_t interval);
