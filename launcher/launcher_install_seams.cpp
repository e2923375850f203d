// The launcher window's seams filled from the layers around it: the binding stores and the
// rebinding filter, colour emoji, the page table, the page slots and what the frame loop draws.
#include "launcher/shell/shell_seams.h"

#include "launcher/bindings/binds.h"
#include "launcher/bindings/rebind_filter.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/page_table.h"
#include "launcher/pages/dashboard/game_card.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/pages/settings/hotkeys_input.h"
#include "launcher/pages/netplay/automatch.h"
#include "launcher/pages/netplay/lobby_room.h"
#include "launcher/pages/mods/mods_screen.h"
#include "launcher/pages/netplay/netplay_pages.h"
#include "launcher/pages/settings/saves.h"
#include "launcher/pages/settings/settings_screen.h"

QelBindingOps g_qel_binding_ops = {binds_load,          qel_rebind_event_filter, binds_psx_assign_pads,
                                   binds_snes_assign_pads, binds_set_pad_input,  binds_psx_commit_pads};
QelEmojiOps g_qel_emoji_ops = {qel_emoji_register_atlas, emoji_flag_sheet_load, emoji_backend_name,
                               qel_emoji_encode};
// Constant-initialised, so the slots that start-up installs later are never overwritten.
static constexpr QelPageOps DefaultPageOps() {
  QelPageOps ops{};
  ops.settings_page = qel_settings_page;
  ops.lobby_page = qel_lobby_page, ops.lobby_footer = qel_lobby_footer, ops.automatch_join = qel_automatch_join_model;
  ops.mods_page = qel_mods_page;
  ops.mod_feature_usable = qel_mod_feature_usable_in_model;
  qel_netplay_fill_page_ops(ops);
  ops.clear_cover_gallery = qel_clear_cover_gallery;
  ops.assist_tools_page = qel_assist_tools_page;
  ops.save_data_section = qel_save_data_section;
  return ops;
}
constinit QelPageOps g_qel_page_ops = DefaultPageOps();
const LauncherPageRow* g_qel_page_table = g_qel_page_rows;
constinit QelWindowOps g_qel_window_ops = {qel_main_window, qel_draw_backdrop, qel_add_font_file};

// The filter reads the window's gamepad registry and asks the platform layer whether a pad is at
// rest and which buttons it holds, so capture and frame loop judge a pad the same way.
static const bool g_binds_registry_bound = [] {
  g_binds_pad_registry.items = g_qel_gamepads;
  g_binds_pad_registry.count = &g_qel_gamepad_count;
  g_binds_pad_registry.at_rest = qel_gamepad_at_rest;
  g_binds_pad_registry.buttons = qel_gamepad_buttons;
  return true;
}();
