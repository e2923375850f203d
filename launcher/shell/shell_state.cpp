// The launcher's process-wide drawing state, in one place so that every page and the frame loop
// link against the same definitions.
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/theme.h"
#include "launcher/shell/shell_seams.h"

const QelTheme* g_qel_theme = nullptr;

QelTexture g_qel_cover_texture;
QelTexture g_qel_pad_texture;
QelTexture g_qel_pad_texture_a;
QelTexture g_qel_pad_texture_b;
QelTexture g_qel_brand_texture;
QelTexture g_qel_banner_texture;
QelTexture g_qel_memcard_texture;
QelTexture g_qel_cart_textures[5];
QelTexture g_qel_tpak_empty_texture;
QelTexture g_qel_verdict_textures[4];

uint8_t g_qel_pad_used = 0;
uint8_t g_qel_font_atlas_dirty = 0;
int32_t g_qel_automap_step = -1;
QelGamepadItem g_qel_gamepads[kQelGamepadSlots];
int32_t g_qel_gamepad_count = 0;
PrepareWorker* g_qel_prepare_worker = nullptr;
void (*g_qel_item_observer)(const char* label, ImVec2 min, ImVec2 max, bool enabled) = nullptr;
