/*
 * Builds the launcher's model from a game descriptor, saved settings and a ROM path.
 * launcher_model_init zeroes the whole model and then runs numbered steps in a fixed order: copy
 * the descriptor, normalise the settings, fill netplay defaults, pick the console profile, then
 * fix up controller, display and input options. After that come content, navigation, BIOS, netplay
 * start, toolchain and binding labels. Later steps read what earlier ones set: HostMaxPlayers
 * needs players already clamped to the profile, and Toolchain needs the setup-wizard decision.
 * launcher_model_store_settings hands the settings back and remembers the ROM path.
 */
#include "launcher/model/launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/players.h"
#include "launcher/model/save_media.h"
#include "launcher/model/settings_accessors.h"

namespace {

// Built-in key names of player 1's first twelve rows (the keybinds.ini defaults).
constexpr const char* kDefaultKeyNames[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                              "S",  "A",    "D",    "C",     "Enter", "RShift"};

// Collapses any nonzero value to 1, so every offered/flag field is exactly 0 or 1.
uint8_t Flag(int32_t value) { return value ? 1 : 0; }

template <typename List>
int32_t ListCount(List list, int32_t count) {
  // A list counts only when its pointer is non-null and its count is positive. Otherwise the count
  // is 0, and callers then null the pointer too.
  return list && count > 0 ? count : 0;
}

// Step 3: everything the descriptor offers, with its lists checked and its counts clamped.
void CopyDescriptor(LauncherModel* m, const LauncherDescriptor* d) {
  // The same fallbacks as launcher_model_init uses when there is no descriptor at all.
  m->title = d->title ? d->title : "Unknown Game";
  m->subtitle = d->subtitle ? d->subtitle : "";
  m->platform_name = d->platform_name;
  m->rom_path_file = d->rom_path_file;

  m->msu1_capable = Flag(d->msu1_supported);
  m->msu1_patch_path = d->msu1_patch_path;
  m->msu1_patch_prompt = d->msu1_patch_prompt;
  // A battery save needs a non-null, non-empty path.
  m->has_battery_save = Flag(d->battery_save_path && *d->battery_save_path);
  m->battery_save_path = d->battery_save_path;
  m->solar_offered = Flag(d->solar_sensor_capability);
  m->hosted = Flag(d->hosted);
  m->integer_scaling_offered = Flag(d->integer_scaling_capability);
  m->hd_textures_offered = Flag(d->hd_textures_capability);
  m->password_text_path = d->password_text_path;
  m->password_record_path = d->password_record_path;
  // A non-positive minimum size becomes 2048, and a negative offset becomes 0.
  m->password_record_min_size = d->password_record_min_size > 0 ? d->password_record_min_size : 2048;
  m->password_record_offset = d->password_record_offset > 0 ? d->password_record_offset : 0;
  m->password_label = d->password_label;
  m->password_label2 = d->password_label2;
  m->zapper_offered = Flag(d->zapper_capability);

  m->identify_disc = d->identify_disc;
  m->attach_sbi = d->attach_sbi;
  m->scan_memory_card = d->scan_memory_card;
  m->verify_bios = d->verify_bios;
  m->verify_bios_with_context = d->verify_bios_with_context;
  m->verify_bios_context = d->verify_bios_context;
  m->paths_chosen = d->paths_chosen;
  m->disc_paths_chosen = d->disc_paths_chosen;
  m->paths_context = d->paths_context;
  m->scan_transfer_pak = d->scan_transfer_pak;
  m->host_stores_paths = Flag(d->host_stores_paths);

  // Without jobs_offered, every job callback and job text keeps the zero set by the memset in
  // launcher_model_init.
  if (d->jobs_offered) {
    m->jobs_offered = 1;
    m->prepare = d->prepare;
    m->generate = d->generate;
    m->bios_prepare = d->bios_prepare;
    m->rebuild = d->rebuild;
    m->fmv_optimize = d->fmv_optimize;
    m->fmv_timing = d->fmv_timing;
    m->tools_check = d->tools_check;
    m->tools_describe = d->tools_describe;
    m->toolchain_ensure = d->toolchain_ensure;
    m->update_check = d->update_check;
    m->generate_title = d->generate_title;
    m->generate_explanation = d->generate_explanation;
    m->generate_button = d->generate_button;
    m->bios_prepare_button = d->bios_prepare_button;
    m->bios_prepare_note = d->bios_prepare_note;
    m->bios_prepare_title = d->bios_prepare_title;
    m->bios_prepare_status = d->bios_prepare_status;
    m->bios_ready_text = d->bios_ready_text;
    m->prepare_status = d->prepare_status;
    m->sources_ready_text = d->sources_ready_text;
    m->rebuild_status = d->rebuild_status;
    m->build_complete_text = d->build_complete_text;
    m->fmv_optimize_status = d->fmv_optimize_status;
    m->fmv_optimize_done = d->fmv_optimize_done;
    m->fmv_timing_status = d->fmv_timing_status;
    m->fmv_timing_done = d->fmv_timing_done;
    m->build_after_prepare = Flag(d->build_after_prepare);
    m->restart_after_build = Flag(d->restart_after_build);
    m->setup_required = Flag(d->setup_required);
    m->setup_forced = Flag(d->setup_forced);
    m->toolchain_needed = Flag(d->toolchain_needed);
    m->job_uses_content = Flag(d->job_uses_content);
    m->job_rebuilds = Flag(d->job_rebuilds);
    m->job_continues_after_prepare = Flag(d->job_continues_after_prepare);
    m->job_has_toolchain_step = Flag(d->job_has_toolchain_step);
  }
  // At most four pak ports, and a negative count becomes 0.
  m->tpak_count = std::clamp(d->pak_port_count, 0, 4);

  m->renderer_labels = d->renderer_count > 0 ? d->renderer_labels : nullptr;
  m->renderer_names = d->renderer_count > 0 ? d->renderer_names : nullptr;
  // Both renderer lists are dropped when the count is not positive, and the count is zeroed when
  // neither list is present.
  m->renderer_count = m->renderer_labels || m->renderer_names ? d->renderer_count : 0;
  m->renderer_note = d->renderer_note;
  m->internal_resolution_count = ListCount(d->internal_resolution_labels, d->internal_resolution_count);
  // Internal resolutions need both labels and values. Otherwise the count is 0 and both pointers
  // stay null.
  if (!d->internal_resolution_values) m->internal_resolution_count = 0;
  if (m->internal_resolution_count > 0) {
    m->internal_resolution_labels = d->internal_resolution_labels;
    m->internal_resolution_values = d->internal_resolution_values;
  }
  m->internal_resolution_note = d->internal_resolution_note;
  m->render_thread_offered = Flag(d->render_thread_capability);
  m->window_size_offered = Flag(d->window_size_capability);
  m->renderer_offered = Flag(d->renderer_capability);
  m->internal_resolution_offered = Flag(d->internal_resolution_capability);
  m->supersampling_offered = Flag(d->supersampling_capability);
  m->antialiasing_offered = Flag(d->antialiasing_capability);
  m->texture_filter_offered = Flag(d->texture_filter_capability);
  m->scaling_filter_offered = Flag(d->scaling_filter_capability);
  m->sharp_fractional_offered = Flag(d->sharp_fractional_capability);
  m->screen_model_offered = Flag(d->screen_model_capability);
  m->scanlines_offered = Flag(d->scanlines_capability);
  m->fmv_filter_offered = Flag(d->fmv_filter_capability);
  m->frame_interpolation_offered = Flag(d->frame_interpolation_capability);
  m->presentation_target_offered = Flag(d->presentation_target_capability);
  m->skip_fmv_offered = Flag(d->skip_fmv_capability);
  m->display_aspect_offered = Flag(d->display_aspect_capability);
  m->display_aspect_lock_offered = Flag(d->display_aspect_lock_capability);
  m->shader_offered = Flag(d->shader_capability);
  m->frame_blend_offered = Flag(d->frame_blend_capability);
  m->vsync_offered = Flag(d->vsync_capability);
  m->run_ahead_offered = Flag(d->run_ahead_capability);
  m->rewind_offered = Flag(d->rewind_capability);
  m->affine_smoothing_offered = Flag(d->affine_smoothing_capability);
  m->hide_linear_filtering = Flag(d->hide_linear_filtering);
  m->hq_audio_offered = Flag(d->hq_audio_capability);
  m->mouse_offered = Flag(d->mouse_capability);
  m->keyboard_mouse_offered = Flag(d->keyboard_mouse_capability);
  m->motion_offered = Flag(d->motion_capability);
  m->light_gun_offered = Flag(d->light_gun_capability);
  m->controller_pak_offered = Flag(d->controller_pak_capability);
  m->hide_binding_table = Flag(d->hide_binding_table);
  m->bindings_in_settings = Flag(d->bindings_in_settings);
  m->shared_deadzone_steps = Flag(d->shared_deadzone_steps);
  m->virtual_stylus_offered = Flag(d->virtual_stylus_capability);
  m->assist_tools_offered = Flag(d->assist_tools_capability);
  m->online_identity_offered = Flag(d->online_identity_capability);
  m->ingame_launcher = Flag(d->ingame_launcher);
  m->quick_mods_card = Flag(d->quick_mods_card);
  m->sbi_offered = Flag(d->sbi_capability);
  m->region_subtitle = d->region_subtitle;
  m->config_path = d->config_path;
  m->bindings_path = d->bindings_path;
  m->content_pattern_count = ListCount(d->content_patterns, d->content_pattern_count);
  m->content_patterns = m->content_pattern_count ? d->content_patterns : nullptr;
  m->content_description = d->content_description;
  m->system_file_noun = d->system_file_noun;
  m->artwork_folder = d->artwork_folder;
  m->online_identity_note = d->online_identity_note;
  m->aspect_caption = d->aspect_caption;
  m->aspect_help = d->aspect_help;
  m->aspect_experimental = Flag(d->aspect_experimental);
  m->audio_device_count = ListCount(d->audio_devices, d->audio_device_count);
  m->audio_devices = m->audio_device_count ? d->audio_devices : nullptr;
  m->assist_description = d->assist_description;
  m->fast_forward_min = d->fast_forward_min;
  m->fast_forward_max = d->fast_forward_max;
  m->fast_forward_scale = d->fast_forward_scale;

  m->screen_hook = d->screen_hook;
  m->screen_hook_context = d->screen_hook_context;
  m->netplay = d->netplay_service;
  m->mods_provider = d->mods_provider;
  // Netplay needs both the capability and a service. This is why later steps can call through
  // m->netplay once netplay_available is set.
  m->netplay_available = Flag(d->netplay_capability && d->netplay_service);
  if (m->netplay_available) {
    // At most 16 view options are used.
    m->netplay_view_option_count = std::min(ListCount(d->netplay_view_options, d->netplay_view_option_count), 16);
    m->netplay_view_options = m->netplay_view_option_count ? d->netplay_view_options : nullptr;
  }

  m->rom_patches_offered = Flag(d->rom_patches_capability);
  m->patched_rom_cache_dir = d->patched_rom_cache_dir;
  m->expected_patched_sha1 = d->patched_rom_sha1;

  m->aspect_label_count = ListCount(d->aspect_choices, d->aspect_choice_count);
  m->aspect_labels = m->aspect_label_count ? d->aspect_choices : nullptr;
  m->aspect_mask = d->aspect_mask;
  m->screen_layout_count = ListCount(d->screen_layouts, d->screen_layout_count);
  m->screen_layouts = m->screen_layout_count ? d->screen_layouts : nullptr;
  // The texture filter lists are taken only when both are present and the count is positive. The
  // count itself is not capped.
  if (d->texture_filter_labels && d->texture_filter_values && d->texture_filter_count > 0) {
    m->texture_filter_labels = d->texture_filter_labels;
    m->texture_filter_values = d->texture_filter_values;
    m->texture_filter_count = d->texture_filter_count;
  }
  m->language_count = ListCount(d->languages, d->language_count);
  m->languages = m->language_count ? d->languages : nullptr;
  // At most eight assist actions, matching the eight default key and pad slots.
  m->assist_count = std::clamp(d->assist_action_count, 0, 8);
  m->assist_action_names = m->assist_count ? d->assist_actions : nullptr;
  // The descriptor's slot counts from 1 and the model's from 0. For example, slot 3 with 4 actions
  // gives 2, while slot 0 or 5 gives -1, meaning no mask slot.
  m->assist_mask_slot = d->assist_mask_slot >= 1 && d->assist_mask_slot <= m->assist_count ? d->assist_mask_slot - 1
                                                                                          : -1;
  // All eight default slots are copied, whatever assist_count is.
  std::memcpy(m->assist_default_keys, d->assist_default_keys, sizeof m->assist_default_keys);
  std::memcpy(m->assist_default_pads, d->assist_default_pads, sizeof m->assist_default_pads);
  m->assist_value_min = d->assist_value_min > 0 ? d->assist_value_min : 2;
  m->assist_value_max = std::max(d->assist_value_max, m->assist_value_min);
  // The minimum defaults to 2 and the maximum is raised to at least the minimum; min 0 with max 1
  // gives 2..2. A step outside 1..1000 becomes 1.
  m->assist_value_step = d->assist_value_step >= 1 && d->assist_value_step <= 1000 ? d->assist_value_step : 1;

  m->controller_type_offered = Flag(d->controller_type_capability);
  m->controller_type_per_player = Flag(d->controller_type_per_player);
  m->controller_type_fixed = std::clamp(d->controller_type_fixed, 0, 2);
  // Zero players means 2, and other values are clamped to 1..8, so -3 gives 1 and 12 gives 8.
  m->players = d->max_players == 0 ? 2 : std::clamp(d->max_players, 1, 8);

  m->has_expected_crc32 = Flag(d->rom_identity_valid);
  m->expected_crc32 = d->rom_crc32_value;
  if (d->rom_sha256_bytes && d->has_rom_sha256 > 0) {
    m->expected_sha256 = d->rom_sha256_bytes;
    // has_rom_sha256 acts as the number of digests. It is compared as int64 so that a large count
    // is capped at INT32_MAX instead of wrapping.
    m->expected_sha256_count = (int32_t)std::min<int64_t>(d->has_rom_sha256, INT32_MAX);
  }
  if (d->accepted_sha1 && d->accepted_sha1_count > 0) {
    m->expected_sha1 = d->accepted_sha1;
    m->expected_sha1_count = (int32_t)std::min<int64_t>(d->accepted_sha1_count, INT32_MAX);
  }
  m->identity_count = ListCount(d->rom_catalog, d->rom_catalog_count);
  m->identities = m->identity_count ? d->rom_catalog : nullptr;
  m->hint = d->rom_hint;
  m->explain_dump = d->describe_rom_header;
  m->explain_dump_context = d->describe_rom_header_context;
  m->media_noun = d->media_noun ? d->media_noun : "ROM";
  m->needs_bios = Flag(d->needs_bios);

  // A disc set ends at the first disc without a default path.
  int32_t discs = 0;
  // Discs are counted up to the smaller of disc_count and kLauncherMaxDiscs, stopping at the first
  // null or empty default path. disc_count 3 with an empty second path gives 1 disc.
  if (d->discs)
    while (discs < std::min(d->disc_count, (int32_t)kLauncherMaxDiscs) && d->discs[discs].default_path &&
           d->discs[discs].default_path[0])
      ++discs;
  m->discs = discs ? d->discs : nullptr;
  m->disc_count = discs;
}

// Step 5.
void NormaliseSettings(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  // With no view options, the index is always 0.
  if (s.netplay_view_index < 0 || s.netplay_view_index >= m->netplay_view_option_count) s.netplay_view_index = 0;
  // disc_number counts from 1 and selected_disc from 0, clamped to the discs present. disc_number
  // 0 gives 0, 5 with two discs gives 1, and no discs gives -1.
  m->selected_disc = m->disc_count <= 0 ? -1 : std::clamp(s.disc_number - 1, 0, m->disc_count - 1);
  s.rewind_depth = launcher_normalize_rewind_depth(s.rewind_depth);
  s.rewind_interval = launcher_normalize_rewind_interval(s.rewind_interval);
  if (m->rom_patches_offered) {
    // A patch stays enabled only when a patch file is named.
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_file[0] ? 1 : 0;
  } else {
    s.rom_patch_enabled = 0;
    s.rom_patch_file[0] = '\0';
  }
  // These three are cleared at every init, whatever the saved settings held.
  s.rom_patch_source[0] = '\0';
  s.patched_rom_sha1[0] = '\0';
  s.patched_rom_crc32[0] = '\0';
  s.assist_enabled = Flag(s.assist_enabled);
  // A non-positive saved value starts at the minimum, and any value is then held within min..max.
  s.assist_value = std::clamp(s.assist_value > 0 ? s.assist_value : m->assist_value_min, m->assist_value_min,
                              m->assist_value_max);
  bool has_default_codes = false;
  // Checks all eight slots, not only the first assist_count.
  for (int i = 0; i < 8; ++i) has_default_codes |= m->assist_default_keys[i] != 0 || m->assist_default_pads[i] != 0;
  if (has_default_codes) {
    for (int32_t i = 0; i < m->assist_count; ++i) {
      // Only empty saved slots take the descriptor's defaults, so the user's own codes are kept.
      if (s.assist_keys[i] == 0) s.assist_keys[i] = m->assist_default_keys[i];
      if (s.assist_pads[i] == 0) s.assist_pads[i] = m->assist_default_pads[i];
    }
  } else {
    // With no descriptor defaults, the saved codes become the model's defaults.
    std::memcpy(m->assist_default_keys, s.assist_keys, sizeof m->assist_default_keys);
    std::memcpy(m->assist_default_pads, s.assist_pads, sizeof m->assist_default_pads);
  }
  if (m->sharp_fractional_offered) {
    s.linear_filtering = Flag(s.linear_filtering);
    // Linear filtering and sharp fractional scaling exclude each other: when both are set, linear
    // filtering wins.
    s.sharp_fractional = s.linear_filtering ? 0 : Flag(s.sharp_fractional);
  }
  if (m->frame_blend_offered) s.frame_blend = Flag(s.frame_blend);
  if (m->run_ahead_offered) s.run_ahead = std::clamp(s.run_ahead, 0, 4);
  // A netplay match is never carried over from saved settings.
  std::memset(&s.netplay_match, 0, sizeof s.netplay_match);
}

// Step 6.
void NetplayDefaults(LauncherModel* m) {
  const NetplayService* service = m->netplay;
  LauncherSettings& s = m->settings;
  // The service's saved name is used only when the settings hold none.
  if (!s.player_name[0] && service && service->saved_player_name)
    launcher_copy_text(s.player_name, sizeof s.player_name, service->saved_player_name(service->handle));
  launcher_copy_text(m->name_edit, sizeof m->name_edit, s.player_name);
  if (service && service->get_lobby_url)
    launcher_copy_text(m->lobby_url, sizeof m->lobby_url, service->get_lobby_url(service->handle));
  // Only written when a name exists, for example "P1" gives "P1's Lobby". snprintf cuts it to the
  // buffer.
  if (s.player_name[0]) std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", s.player_name);
  launcher_copy_text(m->host_port, sizeof m->host_port, "7777");
  launcher_copy_text(m->advertised_ip, sizeof m->advertised_ip, "Detecting...");
  launcher_copy_text(m->direct_host, sizeof m->direct_host, "127.0.0.1");
  launcher_copy_text(m->direct_port, sizeof m->direct_port, "7777");
  m->selected_lobby = -1;
  m->input_delay = 6;
  m->manual_input_delay = 0;
  m->input_prediction = 10;
  m->rollback_enabled = 1;
}

// Step 10.
void HostMaxPlayers(LauncherModel* m) {
  const NetplayService* service = m->netplay;
  // netplay_available already implies a non-null service, so only the callback needs checking
  // here. Both numeric arguments are passed as 0.
  int32_t answer = m->netplay_available && service->max_players ? service->max_players(service->handle, 0, 0) : 0;
  // A service answer above 1 is capped at 8. Otherwise players gives the count: 1 gives 2, and
  // others are clamped to 2..8.
  if (answer > 1)
    m->host_max_players = std::min(answer, 8);
  else
    m->host_max_players = m->players == 1 ? 2 : std::clamp(m->players, 2, 8);
  if (service && service->set_max_players) {
    int32_t rollback = service->set_max_players(service->handle, m->host_max_players);
    // A negative answer leaves rollback_enabled at the 1 set by NetplayDefaults.
    if (rollback >= 0) m->rollback_enabled = Flag(rollback);
  }
}

bool ProfileHasType(const ConsoleProfile* p, int32_t type) {
  for (int32_t i = 0; i < p->controller_type_count; ++i)
    if (p->controller_types[i].id == type) return true;
  return false;
}

// Step 11.
void ControllerTypes(LauncherModel* m) {
  // All kLauncherPlayers entries are fixed, not just m->players of them.
  if (!m->controller_type_offered) return;
  const ConsoleProfile* p = m->profile;
  bool has_list = p->controller_types && p->controller_type_count > 0;
  for (int i = 0; i < kLauncherPlayers; ++i) {
    int32_t& type = m->settings.controller_type[i];
    if (!m->controller_type_per_player) {
      type = m->controller_type_fixed;
      continue;
    }
    // With a profile list, any type that is not in the list becomes the list's first type.
    if (has_list && !ProfileHasType(p, type)) type = p->controller_types[0].id;
    if (!has_list && type == 0) type = 1;
    // Without a list, type 0 becomes 1, and source 1 always forces type 2, overriding the stored
    // type.
    if (!has_list && m->settings.source[i] == 1) type = 2;
  }
}

// Step 12: the Transfer Paks of the controllers that have a pak port.
void ScanTransferPaks(LauncherModel* m) {
  for (int32_t i = 0; i < launcher_pak_seat_count(m); ++i) launcher_tpak_scan(m, i);
}

// Step 13.
void DisplayOptions(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  if (m->aspect_label_count > 0) {
    s.display_aspect = std::clamp(s.display_aspect, 0, m->aspect_label_count - 1);
  } else if (m->aspect_mask) {
    int32_t aspect = std::clamp(s.display_aspect, 0, 2);
    while (aspect > 0 && !(m->aspect_mask & (1u << aspect))) --aspect;
    s.display_aspect = aspect;
  }
  // With no layouts, the layout is always 0.
  s.screen_layout = m->screen_layout_count > 0 ? std::clamp(s.screen_layout, 0, m->screen_layout_count - 1) : 0;
  // A width that is not in the window-size list falls back to 960.
  if (m->window_size_offered && !launcher_window_width_listed(s.window_width)) s.window_width = 960;
  if (m->supersampling_offered) {
    s.supersampling = std::clamp(s.supersampling, 1, 4);
    // Internal resolution is checked only when supersampling is offered. A value not in the list
    // becomes the first value.
    if (m->internal_resolution_count > 0) {
      bool known = false;
      for (int32_t i = 0; i < m->internal_resolution_count; ++i)
        known |= m->internal_resolution_values[i] == s.internal_resolution;
      if (!known) s.internal_resolution = m->internal_resolution_values[0];
    }
  }
  if (m->screen_model_offered) {
    // When the profile gives no count, four screen models are assumed.
    int32_t models = m->profile->screen_model_count > 0 ? m->profile->screen_model_count : 4;
    s.screen_model = std::clamp(s.screen_model, 0, models - 1);
  }
  if (m->texture_filter_offered) {
    // Without a filter list, the setting is reduced to 0 or 1. With a list, any unlisted value
    // becomes the first listed value.
    if (m->texture_filter_count <= 0) {
      s.texture_filter = Flag(s.texture_filter);
    } else {
      bool known = false;
      for (int32_t i = 0; i < m->texture_filter_count; ++i) known |= m->texture_filter_values[i] == s.texture_filter;
      if (!known) s.texture_filter = m->texture_filter_values[0];
    }
  }
  // A filter outside 1..4 becomes 4.
  if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
  if (m->renderer_offered) {
    if (m->renderer_names) {
      // With a name list, the saved name decides: the index of the first name that matches
      // exactly, or 0 when none does.
      s.renderer_index = 0;
      for (int32_t i = 0; i < m->renderer_count; ++i)
        if (m->renderer_names[i] && std::strcmp(m->renderer_names[i], s.renderer_name) == 0) {
          s.renderer_index = i;
          break;
        }
      launcher_renderer_name_sync(m);
    } else if (m->renderer_labels) {
      // With labels only, an index that is in range is kept. An out-of-range index becomes the
      // first label containing "OpenGL", or 0 when no label does.
      if (s.renderer_index < 0 || s.renderer_index >= m->renderer_count) {
        s.renderer_index = 0;
        for (int32_t i = 0; i < m->renderer_count; ++i)
          if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
            s.renderer_index = i;
            break;
          }
      }
    } else {
      // Without either list, the index is reduced to 0 or 1.
      s.renderer_index = Flag(s.renderer_index);
    }
  }
  if (m->presentation_target_offered && !launcher_presentation_target_listed(s.presentation_target))
    s.presentation_target = 0;
  // A vsync mode outside 1..3 becomes 1.
  if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
  if (m->language_count > 0) s.language_index = std::clamp(s.language_index, 0, m->language_count - 1);
}

// Step 14.
void InputOptions(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  if (m->shared_deadzone_steps) {
    int32_t deadzone = std::clamp(s.deadzone_percent[0], 0, 50);
    // The deadzone is clamped to 0..50, rounded down to a multiple of 5 and shared by both
    // entries. For example, 37 gives 35 for both.
    s.deadzone_percent[0] = deadzone - deadzone % 5;
    s.deadzone_percent[1] = s.deadzone_percent[0];
  }
  if (m->keyboard_mouse_offered) {
    if (s.mouse_sensitivity <= 0.0f) {
      // A block that never chose a mouse setup gets the keyboard-and-mouse one.
      s.source[0] = 1;
      s.mouse_player1 = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_y = 1;
      s.mouse_buttons[0] = 0;
      s.mouse_buttons[1] = 2;
      s.mouse_buttons[2] = -1;
    } else {
      s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
    }
  }
  if (m->motion_offered)
    s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
  // Zero becomes 8, and other values are clamped to 1..16.
  if (m->profile->level_option) s.level_option = s.level_option == 0 ? 8 : std::clamp(s.level_option, 1, 16);
}

// Step 15.
void SelectContent(LauncherModel* m, const LauncherDescriptor* d, const char* rom_path) {
  // Locked content always uses the path given. Otherwise a remembered path is preferred when
  // launcher_remembered_rom_path supplies one.
  if (d && d->content_locked) {
    launcher_select_rom(m, rom_path);
  } else {
    char remembered[1024];
    if (launcher_remembered_rom_path(d, rom_path, remembered, sizeof remembered))
      launcher_select_rom(m, remembered);
    else
      launcher_select_rom(m, rom_path);
  }
  m->rom_locked = d ? Flag(d->content_locked) : 0;
  // The raw capability values are kept here, not collapsed to 0 or 1 as the offered flags are.
  m->sbi_word = d ? d->sbi_capability : 0;
  m->online_identity_word = d ? d->online_identity_capability : 0;
}

// Step 17.
void NavigationAndJobs(LauncherModel* m) {
  m->screen = kScreenDashboard;
  m->action = kModelActionNone;
  m->selected_player = 0;
  m->setup_wizard_open = 0;
  // Most of these are already zero from the memset. The nonzero ones matter most: a satisfied
  // toolchain step, auto-download on and progress at -1. setup_wizard_open is reset before step 21
  // decides it.
  m->toolchain_step_satisfied = 1;
  m->auto_download = 1;
  m->tools_installed = 0;
  m->update_available = 0;
  m->update_declined = 0;
  m->toolchain_version[0] = '\0';
  m->toolchain_latest[0] = '\0';
  m->offline_zip[0] = '\0';
  m->bios_needs_prepare = 0;
  m->bios_switch_open = 0;
  m->bios_switch_pending = 0;
  m->bios_not_ready_open = 0;
  m->bios_previous[0] = '\0';
  m->sources_prepared = 0;
  m->spinner = 0.0f;
  m->progress = -1.0f;
  m->job_title[0] = '\0';
  m->status[0] = '\0';
  m->error[0] = '\0';
}

// Step 20.
void NetplayAtStart(LauncherModel* m, const LauncherDescriptor* d) {
  if (!d || !d->open_netplay_at_start || !m->netplay_available) return;
  const NetplayService* service = m->netplay;
  // A missing in_lobby callback counts as not in a lobby.
  bool in_lobby = service->in_lobby && service->in_lobby(service->handle);
  // The screen hook is told only once, when the netplay hook is first marked active.
  if (!m->netplay_hook_active) {
    m->netplay_hook_active = 1;
    if (m->screen_hook) m->screen_hook(m->screen_hook_context, 1, kScreenLobbyList);
  }
  m->screen = kScreenLobbyList;
  m->lobby_refresh_started = 1;
  // Outside a lobby, the room address and the LAN flag are both cleared, and the service's
  // rollback and delay are not read.
  if (!in_lobby) {
    m->room_address[0] = '\0';
    m->in_lan_lobby = 0;
    return;
  }
  launcher_copy_text(m->room_address, sizeof m->room_address, d->netplay_room_address);
  // Being in a LAN lobby is judged only by a non-empty room address.
  m->in_lan_lobby = Flag(m->room_address[0]);
  if (service->rollback_enabled) m->rollback_enabled = Flag(service->rollback_enabled(service->handle));
  if (service->input_delay) {
    int32_t delay = service->input_delay(service->handle);
    // A reported delay below 2 becomes 6.
    m->input_delay = delay < 2 ? 6 : delay;
  }
}

// Step 22.
void Toolchain(LauncherModel* m, const LauncherDescriptor* d) {
  // Without a toolchain, the step is satisfied and the tools count as installed, even if the setup
  // wizard is open.
  if (!m->toolchain_needed) {
    m->toolchain_step_satisfied = 1;
    m->tools_installed = 1;
    return;
  }
  m->tools_installed = Flag(m->tools_check && m->tools_check());
  const char* version = d && d->toolchain_version_text ? d->toolchain_version_text() : nullptr;
  // The version text goes into status, which NavigationAndJobs cleared before this.
  if (version && *version) launcher_copy_text(m->status, sizeof m->status, version);
  if (m->tools_installed && m->update_check) {
    char current[64] = "", latest[64] = "";
    if (m->update_check(current, sizeof current, latest, sizeof latest)) m->update_available = 1;
    // Both buffers are forced to end in a terminator whatever update_check wrote.
    current[sizeof current - 1] = latest[sizeof latest - 1] = '\0';
    if (current[0]) launcher_copy_text(m->toolchain_version, sizeof m->toolchain_version, current);
    if (latest[0]) launcher_copy_text(m->toolchain_latest, sizeof m->toolchain_latest, latest);
  }
  // The step is satisfied when the wizard is closed. When it is open, the tools must be installed
  // and there must be no update, or the user must have declined it. This needs setup_wizard_open
  // from step 21.
  m->toolchain_step_satisfied =
      Flag(!m->setup_wizard_open || (m->tools_installed && (!m->update_available || m->update_declined)));
}

// Step 23: the built-in labels until the binding stores load theirs.
void BindingLabelDefaults(LauncherModel* m) {
  int32_t rows = launcher_profile_action_count(m);
  for (int32_t row = 0; row < rows; ++row) {
    // Only player 1's primary key column gets names, and only for the first twelve rows. Every
    // other cell starts as "(unbound)".
    launcher_copy_text(m->labels.key[0][row], kLauncherLabelSize, row < 12 ? kDefaultKeyNames[row] : "(unbound)");
    launcher_copy_text(m->labels.key[1][row], kLauncherLabelSize, "(unbound)");
    launcher_copy_text(m->labels.pad[0][row], kLauncherLabelSize, "(unbound)");
    launcher_copy_text(m->labels.pad[1][row], kLauncherLabelSize, "(unbound)");
  }
  for (auto& hotkey : m->labels.hotkey) hotkey[0] = '\0';
}

}  // namespace

// Turns a null string into an empty one.
const char* qel_text(const char* text) { return text ? text : ""; }

// Copies at most out_size - 1 bytes and always terminates; copying "7777" into 3 bytes gives "77".
// memmove allows out and text to overlap. A null or zero-sized output is left untouched.
void launcher_copy_text(char* out, size_t out_size, const char* text) {
  if (!out || out_size == 0) return;
  text = qel_text(text);
  size_t length = strnlen(text, out_size - 1);
  std::memmove(out, text, length);
  out[length] = '\0';
}

void launcher_model_init(LauncherModel* m, const LauncherSettings* settings, const LauncherDescriptor* d,
                         const char* rom_path) {
  if (!m) return;
  // 1. File names are bytes on this system: no code page can keep a path from opening.
  std::memset(m, 0, sizeof *m);
  // 2-3.
  if (d) {
    // Without a descriptor, only these fallbacks are set; every other field stays zero.
    CopyDescriptor(m, d);
  } else {
    m->title = "Unknown Game";
    m->subtitle = "";
    m->media_noun = "ROM";
    m->players = 2;
    m->assist_mask_slot = -1;
  }
  // 4-5.
  if (settings) m->settings = *settings;
  NormaliseSettings(m);
  // 6-7.
  NetplayDefaults(m);
  if (d && d->defaults) {
    m->defaults = *d->defaults;
    m->has_defaults = 1;
  }
  // 8. The render thread stays on only where it is offered; a card is enabled unless switched off.
  if (!m->render_thread_offered) m->settings.render_thread = 0;
  // A negative value switches a card off, and any other value switches it on.
  for (int32_t& card : m->settings.memory_card_enabled) card = card >= 0 ? 1 : 0;
  m->zapper_mouse_aim = Flag(m->settings.zapper_mouse_aim >= 0);
  m->zapper_crosshair = Flag(m->settings.zapper_crosshair >= 0);
  // 9.
  m->profile = launcher_find_console_profile(d);
  // Players are held to the profile's maximum and kept at least 1, before HostMaxPlayers reads
  // them.
  if (m->profile->max_players > 0 && m->players > m->profile->max_players) m->players = m->profile->max_players;
  if (m->players <= 0) m->players = 1;
  // 10-14.
  HostMaxPlayers(m);
  ControllerTypes(m);
  ScanTransferPaks(m);
  DisplayOptions(m);
  InputOptions(m);
  // 15-16.
  SelectContent(m, d, rom_path);
  launcher_password_load(m);
  launcher_memcard_scan(m, 0);
  launcher_memcard_scan(m, 1);
  // 17-19.
  NavigationAndJobs(m);
  // The toolchain callbacks CopyDescriptor copied with the job hooks are dropped again unless the
  // descriptor asks for a toolchain.
  if (!(d && d->toolchain_needed)) {
    m->toolchain_needed = 0;
    m->tools_check = nullptr;
    m->tools_describe = nullptr;
    m->toolchain_ensure = nullptr;
    m->update_check = nullptr;
  }
  launcher_bios_refresh(m);
  // 20-21.
  NetplayAtStart(m, d);
  if (m->jobs_offered) {
    // A size text of "--" counts as no content, even when a ROM is selected.
    bool no_content = !m->rom_selected || std::strcmp(m->size_text, "--") == 0;
    // A missing BIOS opens the wizard only when it is neither usable nor waiting to be prepared.
    bool bios_missing = m->needs_bios && !m->bios_usable && !m->bios_needs_prepare;
    m->setup_wizard_open = Flag(m->setup_forced || no_content || bios_missing);
  }
  // 22-23.
  Toolchain(m, d);
  BindingLabelDefaults(m);
}

void launcher_model_store_settings(LauncherModel* m, LauncherSettings* settings) {
  if (!m) return;
  if (settings) *settings = m->settings;
  // The ROM path is remembered even when no settings target is given.
  launcher_remember_rom_path(m);
}
