#include "launcher/shell/shell_seams.h"

#include "launcher/bindings/binds.h"
#include "launcher/bindings/rebind_filter.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/ui/page_table.h"
#include "launcher/ui/settings_pages.h"

QelBindingOps g_qel_binding_ops = {binds_load,          qel_rebind_event_filter, binds_psx_assign_pads,
                                   binds_snes_assign_pads, binds_set_pad_input,  binds_psx_commit_pads};
QelEmojiOps g_qel_emoji_ops = {};
QelPageOps g_qel_page_ops = [] {
  QelPageOps ops{};
  ops.settings_page = qel_settings_page;
  return ops;
}();
const LauncherPageRow* g_qel_page_table = g_qel_page_rows;

// The filter reads the window's gamepad registry. Until the platform layer's registry queries are
// in the program, the filter asks SDL about the open pad itself.
static const bool g_binds_registry_bound = [] {
  g_binds_pad_registry.items = g_qel_gamepads;
  g_binds_pad_registry.count = &g_qel_gamepad_count;
  return true;
}();
