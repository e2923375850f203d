// The launcher's frame loop on Dear ImGui (SDL3 platform backend, OpenGL 3 renderer): textures,
// the font atlas and style from the theme, one iteration per frame until the model has an action
// or the window closes; and the process-wide state the pages read while it runs.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "launcher/shell/platform.h"
#include "launcher/shell/theme.h"

struct LauncherModel;
struct PrepareWorker;

// Returns the model action: 1 PLAY, 2 QUIT, 3 RESTART.
int32_t qel_backend_run(QelPlatform* platform, LauncherModel* model, const QelTheme* theme);
void qel_apply_font_atlas(const QelTheme* theme, float ui_scale, const char* main_font, const char* japanese_font,
                          const char* symbols_font, const char* emoji_font);
// Adds the font file at `path` to the current ImGui atlas (`config` and `ranges` as for ImGui's
// AddFontFromFileTTF). The file is read through the bounded reader, so a FIFO, a device link, a
// folder, an empty or an oversized file in its place adds nothing, like a missing one: null then,
// and the caller falls back as it does for a missing font. So does a file cut short inside its
// tables, and a main (not merged) font without glyphs for the basic Latin letters and digits.
ImFont* qel_font_add_file(const char* path, float size, const ImFontConfig* config, const ImWchar* ranges);
// A path relative to the executable's folder (absolute paths pass with '\' turned into '/').
// The result is valid until the next call.
const char* qel_asset_path(const char* relative);

// Textures the loop loads at start and releases at the end.
extern QelTexture g_qel_cover_texture;
extern QelTexture g_qel_pad_texture;
extern QelTexture g_qel_pad_texture_a;
extern QelTexture g_qel_pad_texture_b;
extern QelTexture g_qel_brand_texture;
extern QelTexture g_qel_banner_texture;
extern QelTexture g_qel_memcard_texture;
extern QelTexture g_qel_cart_textures[5];
extern QelTexture g_qel_tpak_empty_texture;
extern QelTexture g_qel_verdict_textures[4];

extern uint8_t g_qel_pad_used;  // a gamepad button went to the UI: gamepad navigation on
extern uint8_t g_qel_font_atlas_dirty;
extern int32_t g_qel_automap_step;  // negative while no guided mapping runs
extern QelGamepadItem g_qel_gamepads[kQelGamepadSlots];
extern int32_t g_qel_gamepad_count;
// The loop's preparation worker while it runs, else null.
extern PrepareWorker* g_qel_prepare_worker;
