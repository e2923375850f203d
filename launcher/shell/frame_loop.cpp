// The launcher's frame loop on Dear ImGui: start-up (ImGui, its SDL3 and OpenGL 3 backends, the
// launcher's textures, fonts and style), one iteration per frame until the model has an action or
// the window closes, and the tidy end. While the preparation worker runs, the loop shows its modal
// in place of the pages and a close waits for the worker.
#include "launcher/shell/frame_loop.h"

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/shell/font_check.h"
#include "launcher/shell/frame_loop_internal.h"
#include "launcher/shell/platform_gl.h"
#include "launcher/shell/prepare_worker.h"
#include "launcher/shell/run_window.h"
#include "launcher/shell/shell_seams.h"
#include "platform/platform_fs.h"

// ---------------------------------------------------------------- asset paths

const char* qel_asset_path(const char* relative) {
  // The result lives in one static string, so each call overwrites the text an earlier returned
  // pointer shows. Callers keep a copy when they need more than one path at a time.
  static std::string result;
  std::string path = relative ? relative : "";
  for (char& c : path)
    if (c == '\\') c = '/';
  // After backslashes become slashes, a path is absolute when it starts with '/' or with a letter,
  // ':' and '/'. `| 0x20` folds a capital to a small letter for the letter test. Example:
  // "C:\fonts\a.ttf" comes back as "C:/fonts/a.ttf".
  bool absolute = (!path.empty() && path[0] == '/') ||
                  (path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                   path[2] == '/');
  if (absolute) {
    result = path;
    return result.c_str();
  }
  // Relative paths resolve against SDL's base path. With no base path, the result stays relative
  // to the working directory.
  const char* base = SDL_GetBasePath();
  std::string folder = base ? base : "";
  for (char& c : folder)
    if (c == '\\') c = '/';
  // An empty relative path returns the base folder itself, without a slash added.
  if (!path.empty() && !folder.empty() && folder.back() != '/') folder += '/';
  result = folder + path;
  return result.c_str();
}

// ---------------------------------------------------------------- fonts and style

namespace {

// Latin, Latin-1 and general punctuation (dashes, quotes, the ellipsis).
const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// Pairs of inclusive bounds ending in 0, in ImGui's glyph-range form. They are handed to the
// window ops' font loader for the symbol and emoji fonts.
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};

// The largest font file taken: a whole CJK font is some 20 MiB.
constexpr size_t kFontFileLimit = (size_t)32 << 20;
// ImGui refuses font data of 100 bytes or less as a wrong size; no real font is that small.
constexpr size_t kFontFileMinimum = 101;

// A theme colour is four floats (RGBA) at slot `index`.
ImVec4 Color(const QelTheme* theme, int index) {
  const float* c = theme->colors[index];
  return ImVec4(c[0], c[1], c[2], c[3]);
}

// Starts from ImGui's dark style, overrides spacing, rounding, font size and colours from the
// theme, then replaces the live style wholesale. Any earlier change made directly to the live
// style is lost on each call.
void ApplyStyle(const QelTheme* theme) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  const float* m = theme->metrics;  // metric n is m[n - 1]
  style.WindowPadding = ImVec2(m[3], m[3]);
  style.WindowRounding = style.ChildRounding = m[5];
  style.ChildBorderSize = style.FrameBorderSize = 1.0f;
  style.FramePadding = ImVec2(m[2], m[1]);
  style.ItemSpacing = ImVec2(m[2], m[1]);
  style.FrameRounding = style.GrabRounding = m[4];
  style.FontSizeBase = m[7];
  ImVec4* colors = style.Colors;
  colors[ImGuiCol_WindowBg] = Color(theme, 0);
  colors[ImGuiCol_ChildBg] = colors[ImGuiCol_PopupBg] = colors[ImGuiCol_ScrollbarBg] = Color(theme, 2);
  colors[ImGuiCol_FrameBg] = colors[ImGuiCol_Button] = Color(theme, 4);
  for (ImGuiCol col : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                       ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
    colors[col] = Color(theme, 5);
  colors[ImGuiCol_Border] = colors[ImGuiCol_Separator] = colors[ImGuiCol_ScrollbarGrab] = Color(theme, 6);
  colors[ImGuiCol_CheckMark] = colors[ImGuiCol_ButtonActive] = colors[ImGuiCol_HeaderActive] = Color(theme, 7);
  colors[ImGuiCol_TextLink] = Color(theme, 10);
  colors[ImGuiCol_Text] = Color(theme, 11);
  colors[ImGuiCol_TextDisabled] = Color(theme, 12);
  colors[ImGuiCol_NavCursor] = Color(theme, 15);
  ImGui::GetStyle() = style;
}

}  // namespace

// Reads the file itself, up to kFontFileLimit, and hands ImGui the bytes, so they can be checked
// first. Returns null for an empty path, a missing ImGui context, a file that cannot be read or a
// refused font.
ImFont* qel_font_add_file(const char* path, float size, const ImFontConfig* config, const ImWchar* ranges) {
  if (!path || !*path || !ImGui::GetCurrentContext()) return nullptr;
  uint8_t* data = nullptr;
  size_t length = 0;
  if (platform_read_regular_file(path, kFontFileLimit, &data, &length) != kPlatformReadOk) return nullptr;
  ImFontConfig from_memory = config ? *config : ImFontConfig();
  ImFont* font = nullptr;
  // A font cut short inside its tables would load and then draw blanks: refuse it here, so the
  // caller falls back as for a missing font. The main font must draw the labels' letters itself.
  const bool merged = from_memory.MergeMode;
  // A merged font passes a count of 0, so only its structure is checked; the labels' letters come
  // from the main font.
  const char* refused = length < kFontFileMinimum ? "it is too short to be a font"
                                                  : qel_font_check(data, length, from_memory.FontNo, kQelFontBasicLatin,
                                                                   merged ? 0 : std::size(kQelFontBasicLatin));
  if (refused) {
    fprintf(stderr, "[qel] font %s refused: %s; %s\n", path, refused,
            merged ? "its characters are left out" : "the built-in font stands in");
  } else {
    from_memory.FontDataOwnedByAtlas = false;  // the atlas copies the bytes; ours are freed below
    if (from_memory.Name[0] == '\0') {
      // The file name, as ImGui names a font it loads from a file.
      std::snprintf(from_memory.Name, sizeof from_memory.Name, "%s", launcher_file_name_part(path));
    }
    // The read is capped at 32 MiB, so the length fits the int ImGui takes.
    font = ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, (int)length, size, &from_memory, ranges);
  }
  std::free(data);
  return font;
}

// Rebuilds the atlas from scratch. It clears every font and loads the main font, or ImGui's
// built-in one if that fails. It merges the Japanese subset into the main font, passes the symbol
// and emoji fonts to the window ops and registers the emoji atlas. Last it reapplies the style.
// Clearing g_qel_font_atlas_dirty stops the loop rebuilding again next frame.
void qel_apply_font_atlas(const QelTheme* theme, float ui_scale, const char* main_font, const char* japanese_font,
                          const char* symbols_font, const char* emoji_font) {
  if (!theme || !ImGui::GetCurrentContext()) return;
  (void)ui_scale;  // the atlas bakes at the framebuffer scale the loop sets (see below)
  ImGuiIO& io = ImGui::GetIO();
  // metrics[7] is the same font size ApplyStyle sets as FontSizeBase.
  float size = theme->metrics[7];
  io.Fonts->Clear();
  // ImGui 1.92 bakes glyphs on demand at the display's framebuffer scale, which the loop sets to the
  // UI scale; a density of 1 per font keeps the text sharp without scaling it twice.
  const float density = 1.0f;
  ImFontConfig config;
  config.OversampleH = config.OversampleV = 2;
  config.RasterizerDensity = density;
  config.GlyphRanges = kMainRanges;
  ImFont* main = qel_font_add_file(main_font, size, &config, nullptr);
  if (!main) {
    ImFontConfig fallback;
    fallback.SizePixels = size;
    main = io.Fonts->AddFontDefault(&fallback);
  }
  // The copy keeps the main font's oversampling and density. MergeMode adds these glyphs into the
  // main font instead of making a new one.
  ImFontConfig merged = config;
  merged.MergeMode = true;
  merged.GlyphRanges = io.Fonts->GetGlyphRangesJapanese();
  qel_font_add_file(japanese_font, size, &merged, nullptr);
  if (g_qel_window_ops.add_font_file) {
    g_qel_window_ops.add_font_file(symbols_font, size, density, kSymbolRanges);
    g_qel_window_ops.add_font_file(emoji_font, size, density, kEmojiRanges);
  }
  if (g_qel_emoji_ops.register_atlas) g_qel_emoji_ops.register_atlas(io.Fonts, main, size);
  g_qel_font_atlas_dirty = 0;
  // Reports the emoji backend once per process, not on each atlas rebuild.
  static bool reported = false;
  if (!reported) {
    reported = true;
    fprintf(stderr, "[qel] color emoji backend: %s; flags: %s\n",
            g_qel_emoji_ops.backend_name ? g_qel_emoji_ops.backend_name() : "none",
            g_qel_flag_sheet_loaded ? "bundled sheet" : "provider");
  }
  // The OpenGL backend follows the atlas's texture requests itself (create, update, destroy).
  ApplyStyle(theme);
}

// ---------------------------------------------------------------- the loop

uint8_t g_qel_flag_sheet_loaded = 0;

// close_requested is set when a close arrives while the worker runs. The text then tells the
// player that the window will close after preparation.
const char* qel_prepare_modal_message(const PrepareWorker* worker) {
  return (worker && worker->close_requested) ? "Closing when preparation finishes."
                                             : "Checking and preparing your selected content. Please wait.";
}

namespace {

struct LoopFonts {
  std::string main, japanese, symbols, emoji;
};

QelTexture AssetTexture(const std::string& relative) { return qel_texture_load(qel_asset_path(relative.c_str())); }

// A 32-bit TGA carries its own alpha; anything else has its first pixel's colour keyed out.
QelTexture PadPicture(const std::string& relative) {
  std::string path = qel_asset_path(relative.c_str());
  uint8_t header[18] = {};
  // Read without blocking: a FIFO in place of the picture is skipped like a missing one.
  bool has_alpha = platform_read_file_head(path.c_str(), header, sizeof header) == (long)sizeof header && header[16] == 32;
  return has_alpha ? qel_texture_load(path.c_str()) : qel_texture_load_keyed(path.c_str(), 24);
}

// Fills the texture globals the pages draw. Profile-named pictures load only when the profile
// names them, and cartridge pictures load only when the model has pak seats. Whether the flag
// sheet loaded is kept for the atlas report.
void LoadTextures(const LauncherModel* model) {
  const ConsoleProfile* profile = model->profile;
  const std::string img = "assets/img/";
  g_qel_cover_texture = AssetTexture("assets/img/boxart.tga");
  // A null or empty pad image falls back to pad.tga. The brand image falls back only when null, so
  // an empty name loads no brand mark.
  const char* pad = (profile && profile->pad_image && *profile->pad_image) ? profile->pad_image : "pad.tga";
  g_qel_pad_texture = PadPicture(img + pad);
  if (profile && profile->pad_analog_image && *profile->pad_analog_image)
    g_qel_pad_texture_a = AssetTexture(img + profile->pad_analog_image);
  if (profile && profile->pad_digital_image && *profile->pad_digital_image)
    g_qel_pad_texture_b = AssetTexture(img + profile->pad_digital_image);
  const char* brand = (profile && profile->brand_image) ? profile->brand_image : "brand_mark.tga";
  if (*brand) g_qel_brand_texture = AssetTexture(img + brand);
  if (profile && profile->wordmark_image && *profile->wordmark_image)
    g_qel_banner_texture = AssetTexture(img + profile->wordmark_image);
  if (launcher_pak_seat_count(model) > 0) {
    static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                          "cart_green.tga"};
    for (int i = 0; i < 5; ++i) g_qel_cart_textures[i] = AssetTexture(img + kCarts[i]);
    g_qel_tpak_empty_texture = AssetTexture(img + "tpak_empty.tga");
  }
  static const char* const kVerdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                           "verdict_none.tga"};
  for (int i = 0; i < 4; ++i) g_qel_verdict_textures[i] = AssetTexture(img + kVerdicts[i]);
  g_qel_memcard_texture = AssetTexture(img + "memcard.tga");
  g_qel_flag_sheet_loaded =
      g_qel_emoji_ops.flag_sheet_load && g_qel_emoji_ops.flag_sheet_load(qel_asset_path("assets/img/flags.png"));
  if (!g_qel_flag_sheet_loaded)
    fprintf(stderr, "[qel] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

// Releases every global LoadTextures can fill, including the arrays of cartridge and verdict
// pictures.
void ReleaseTextures() {
  QelTexture* singles[] = {&g_qel_cover_texture,  &g_qel_pad_texture,      &g_qel_pad_texture_a,
                           &g_qel_pad_texture_b,  &g_qel_brand_texture,    &g_qel_banner_texture,
                           &g_qel_memcard_texture, &g_qel_tpak_empty_texture};
  for (QelTexture* texture : singles) qel_texture_release(texture);
  for (QelTexture& texture : g_qel_cart_textures) qel_texture_release(&texture);
  for (QelTexture& texture : g_qel_verdict_textures) qel_texture_release(&texture);
}

// Events arrive in window points; the pages lay out in logical units.
void ScaleMouse(SDL_Event* event, float p) {
  // Only positions and motion deltas are divided. Example: with a point scale of 2, a click at
  // (400, 300) reaches the pages at (200, 150).
  switch (event->type) {
    case SDL_EVENT_MOUSE_MOTION:
      event->motion.x /= p;
      event->motion.y /= p;
      event->motion.xrel /= p;
      event->motion.yrel /= p;
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      event->button.x /= p;
      event->button.y /= p;
      break;
    case SDL_EVENT_MOUSE_WHEEL:
      event->wheel.mouse_x /= p;
      event->wheel.mouse_y /= p;
      break;
    default:
      break;
  }
}

// Scales mouse events into logical units and routes window closes. Outside the modal it lets the
// binding filter take events and notes pad use. Every event the filter does not take goes on to
// ImGui.
void HandleEvent(QelPlatform* platform, LauncherModel* model, PrepareWorker& worker, SDL_Event* event) {
  bool modal = worker.running != 0;
  if (platform->point_scale != 1.0f && platform->point_scale > 0.0f) ScaleMouse(event, platform->point_scale);
  if (event->type == SDL_EVENT_QUIT || event->type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
    // While preparation runs, a close only asks the worker to stop; the loop exits after the
    // worker finishes.
    if (modal)
      worker.close_requested = 1;
    else
      platform->close_requested = 1;
  }
  if (!modal) {
    // An event the binding filter consumes never reaches ImGui.
    if (g_qel_binding_ops.event_filter && g_qel_binding_ops.event_filter(model, event)) return;
    // The first pad button press enables gamepad navigation from then on (see gamepad_nav in the
    // loop).
    if (event->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN || event->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN)
      g_qel_pad_used = 1;
  }
  ImGui_ImplSDL3_ProcessEvent(event);
}

bool SelectedPlayerPad(const LauncherModel* model, uint32_t* id) {
  int32_t player = model->selected_player;
  // Succeeds only for a player index in range whose source setting equals 2, and only then writes
  // the pad instance.
  if (player < 0 || player >= kLauncherPlayers || model->settings.source[player] != 2) return false;
  *id = (uint32_t)model->pad_instance[player];
  return true;
}

// PlayStation d-pad rows are captured by polling: the pad's d-pad is not a button event on every
// driver.
void PadCapture(LauncherModel* model) {
  BindingCapture& capture = model->capture;
  if (!capture.active || !capture.on_pad) return;
  uint32_t pad = 0;
  bool has_pad = SelectedPlayerPad(model, &pad);
  // Capture stays blocked until the selected pad reports itself at rest.
  if (capture.wait_pad_release && has_pad && qel_gamepad_at_rest(pad)) capture.wait_pad_release = 0;
  if (capture.wait_pad_release || capture.row < 0 || capture.row > 3 || !has_pad) return;
  if (!launcher_profile_is(model->profile, "psx")) return;
  // Rows 0–3 test button bits 11–14. Example: row 2 tests bit 13.
  int32_t button = 11 + capture.row;  // d-pad up, down, left, right
  if (!(qel_gamepad_buttons(pad) & (1u << button))) return;
  if (g_qel_binding_ops.set_pad_input)
    g_qel_binding_ops.set_pad_input(model, model->selected_player + 1, capture.row, 1, button, 0);
  // A guided capture moves on to the next binding; otherwise capture ends here.
  if (capture.guided)
    launcher_map_all_bindings_step(model);
  else
    launcher_binding_capture_cancel(model);
}

// A provider that prepares in the background gets the chosen content prepared while the player is
// still on the pages, so PLAY need not wait; the worker checks the rest of the conditions.
void AutomaticPreparation(const QelPlatform* platform, LauncherModel* model, PrepareWorker& worker) {
  // Starts only when everything is idle: no worker running, no pending action, no close, no active
  // ImGui item and no popup open at any level.
  if (worker.running || model->action != kModelActionNone || platform->close_requested) return;
  if (ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
    return;
  qel_prepare_auto(&worker, model);
}

void DrawPrepareModal(const QelTheme* theme, const PrepareWorker& worker) {
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  if (g_qel_window_ops.backdrop) g_qel_window_ops.backdrop(viewport->Pos, viewport->Size);
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, Color(theme, 0));
  if (ImGui::Begin("Preparing game##launch_commit", nullptr,
                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted("Preparing your game...");
    // A negative fraction makes ImGui draw an indeterminate bar animated by the time passed.
    ImGui::ProgressBar(-(float)ImGui::GetTime(), ImVec2(-1.0f, 12.0f), "");
    ImGui::TextWrapped("%s", qel_prepare_modal_message(&worker));
  }
  ImGui::End();
  ImGui::PopStyleColor();
}

// ImGui's OpenGL loader opens the GL library itself and closes it at shutdown while keeping its
// entry points, so a second launcher run in the same process (the in-game launcher) would call into
// an unloaded library. Pinning what it opened keeps those entry points valid.
void PinGlLibraries() {
  // RTLD_NOLOAD only finds libraries already loaded and loads none. RTLD_NODELETE marks them to
  // stay mapped, and the dlclose here only drops the reference just taken.
  for (const char* name : {"libOpenGL.so.0", "libGL.so", "libGL.so.1", "libGL.so.3", "libEGL.so.1", "libGLX.so.0"}) {
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
  }
}

bool StartsWith(const char* text, const char* prefix) {
  return text && strncmp(text, prefix, strlen(prefix)) == 0;
}

// On the listed video drivers, while the window has input focus, feeds ImGui the global mouse
// position relative to the window, divided by the point scale. The loop calls this only when the
// point scale is not 1.
void FollowGlobalMouse(const QelPlatform* platform) {
  const char* driver = SDL_GetCurrentVideoDriver();
  bool global = StartsWith(driver, "windows") || StartsWith(driver, "cocoa") || StartsWith(driver, "x11") ||
                StartsWith(driver, "DIVE") || StartsWith(driver, "VMAN");
  if (!global || !(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_INPUT_FOCUS)) return;
  float mx = 0, my = 0;
  int wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  SDL_GetWindowPosition(platform->window, &wx, &wy);
  ImGui::GetIO().AddMousePosEvent((mx - (float)wx) / platform->point_scale, (my - (float)wy) / platform->point_scale);
}

}  // namespace

// Runs ImGui from context creation to shutdown and returns the model's action.
// g_qel_prepare_worker points at the stack worker only for the length of this call. A close with
// no action is resolved at the end.
int32_t qel_backend_run(QelPlatform* platform, LauncherModel* model, const QelTheme* theme) {
  if (!platform || !model || !theme) return kModelActionQuit;
  PrepareWorker worker;
  g_qel_prepare_worker = &worker;
  qel_boot_mark("qel:backend_run:begin");

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  g_qel_pad_used = 0;
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  const char* nav_always = getenv("QVT_NAV_ALWAYS");
  if (nav_always && nav_always[0] == '1') io.ConfigNavCursorVisibleAlways = true;
  QelTheme loop_theme = *theme;
  // g_qel_theme points at this local copy, and is reset to null before return.
  g_qel_theme = &loop_theme;
  ImGui_ImplSDL3_InitForOpenGL(platform->window, platform->gl);
  ImGui_ImplOpenGL3_Init("#version 330");
  // Runs after the OpenGL backend's init, so the libraries its loader opened are already loaded
  // and can be pinned.
  PinGlLibraries();
  qel_gl_load();
  qel_boot_mark("qel:imgui_gl_ready");

  LoadTextures(model);
  qel_boot_mark("qel:textures_loaded");
  // Copied into strings because qel_asset_path reuses one buffer.
  LoopFonts fonts{qel_asset_path("assets/fonts/LatoLatin-Regular.ttf"),
                  qel_asset_path("assets/fonts/NotoSansJP-Subset.ttf"),
                  qel_asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                  qel_asset_path("assets/fonts/OpenMoji-black-glyf.ttf")};
  qel_script_load();
  if (g_qel_page_ops.moderation_load) g_qel_page_ops.moderation_load(qel_asset_path(""));
  const char* smoke = getenv("QVT_SMOKE_FRAMES");
  // A positive QVT_SMOKE_FRAMES caps the frame count. Past it the loop closes, or, during
  // preparation, asks the worker to close.
  int32_t smoke_limit = smoke ? SDL_atoi(smoke) : 0;
  int32_t smoke_count = 0;
  // No real scale is 0, so the first frame always builds the atlas.
  float atlas_scale = 0.0f;
  bool swapped = false;

  for (;;) {
    bool modal = worker.running != 0;
    // Outside the modal, any pending action or close ends the loop.
    if (!modal && (model->action != kModelActionNone || platform->close_requested)) break;
    // A true result from polling ends the loop as a close.
    if (modal && qel_prepare_worker_poll(&worker, model, platform->close_requested != 0)) {
      platform->close_requested = 1;
      break;
    }
    // The worker finished during this poll and left an action, so the loop leaves without drawing
    // another frame.
    if (modal && !worker.running && model->action != kModelActionNone) break;
    // Recomputed because polling may have stopped the worker, so this frame draws the pages.
    modal = worker.running != 0;
    if (smoke_limit > 0 && ++smoke_count > smoke_limit) {
      if (!modal) {
        platform->close_requested = 1;
        break;
      }
      worker.close_requested = 1;
    }

    SDL_Event event;
    // Waits up to 16 ms for an event, which limits idle frames to about 60 per second, then drains
    // the rest of the queue.
    if (SDL_WaitEventTimeout(&event, 16)) {
      HandleEvent(platform, model, worker, &event);
      while (SDL_PollEvent(&event)) HandleEvent(platform, model, worker, &event);
    }

    qel_platform_rescale(platform);
    // Rebuilds on a change of UI scale or when something marked the atlas dirty.
    if (platform->ui_scale != atlas_scale || g_qel_font_atlas_dirty) {
      qel_apply_font_atlas(&loop_theme, platform->ui_scale, fonts.main.c_str(), fonts.japanese.c_str(),
                           fonts.symbols.c_str(), fonts.emoji.c_str());
      atlas_scale = platform->ui_scale;
      if (!swapped) qel_boot_mark("qel:fonts_built");
    }

    // Pads are refreshed, assigned and polled for capture only outside the modal.
    if (!modal) {
      g_qel_gamepad_count = qel_gamepads_refresh(g_qel_gamepads, kQelGamepadSlots, model->motion_offered != 0);
      if (g_qel_binding_ops.psx_assign_pads) g_qel_binding_ops.psx_assign_pads(model, g_qel_gamepads, g_qel_gamepad_count);
      if (g_qel_binding_ops.snes_assign_pads)
        g_qel_binding_ops.snes_assign_pads(model, g_qel_gamepads, g_qel_gamepad_count);
      PadCapture(model);
    }

    ImGui_ImplOpenGL3_NewFrame();
    const BindingCapture& capture = model->capture;
    // Gamepad navigation stays off during the modal, any binding, extra-key or hotkey capture, and
    // while an automap step runs. It turns on only after a pad button has been seen.
    bool gamepad_nav = !modal && !capture.active && !capture.extra_key_active && !capture.hotkey_active &&
                       g_qel_automap_step < 0 && g_qel_pad_used;
    if (gamepad_nav)
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL3_NewFrame();
    // With a point scale other than 1, the display size is set in logical units and the
    // framebuffer scale to ui_scale; while minimised, the size is zero.
    if (platform->window && platform->point_scale != 1.0f && platform->logical_width > 0) {
      bool minimised = (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) != 0;
      io.DisplaySize = minimised ? ImVec2(0, 0) : ImVec2((float)platform->logical_width, (float)platform->logical_height);
      io.DisplayFramebufferScale = ImVec2(platform->ui_scale, platform->ui_scale);
      FollowGlobalMouse(platform);
    }

    ImGui::NewFrame();
    if (modal)
      DrawPrepareModal(&loop_theme, worker);
    else if (g_qel_window_ops.main_window)
      g_qel_window_ops.main_window(model, &loop_theme, (float)platform->logical_width);
    ImGui::Render();

    // Runs after Render, on the state this frame built. A start requested during a close is
    // flagged to close before it starts.
    if (!modal) AutomaticPreparation(platform, model, worker);
    if (worker.start_pending) {
      if (platform->close_requested) worker.close_requested = 1;
      qel_prepare_worker_start(&worker);
    }

    // The clear is skipped when the GL entry points did not load; ImGui's draw data is still
    // rendered.
    if (g_qel_gl.loaded) {
      g_qel_gl.glViewport(0, 0, platform->pixel_width, platform->pixel_height);
      const float* clear = loop_theme.colors[0];
      g_qel_gl.glClearColor(clear[0], clear[1], clear[2], clear[3]);
      g_qel_gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    // Outside the modal, the script steps with the model. During the modal only the unbound step
    // runs, and a true result asks the worker to close.
    if (!modal)
      qel_script_step(platform, model);
    else if (qel_script_step_unbound(platform))
      worker.close_requested = 1;

    qel_platform_swap(platform);
    if (!swapped) {
      swapped = true;
      qel_boot_mark("qel:first_swap");
    }
  }

  qel_boot_mark("qel:action_requested");
  qel_gamepads_close_all();
  qel_boot_mark("qel:input_closed");
  if (g_qel_page_ops.clear_cover_gallery) g_qel_page_ops.clear_cover_gallery();
  ReleaseTextures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  g_qel_theme = nullptr;
  qel_boot_mark("qel:backend_closed");

  // A close with no action becomes quit. When hosted, it instead calls qel_close_allowed and
  // becomes play.
  if (platform->close_requested && model->action == kModelActionNone) {
    // Over a running game closing the window goes back to the game, with the mods committed.
    if (model->hosted) {
      qel_close_allowed(model);
      model->action = kModelActionPlay;
    }
    if (model->action == kModelActionNone) model->action = kModelActionQuit;
  }
  // Pad assignments are committed only when the action is play or restart.
  if ((model->action == kModelActionPlay || model->action == kModelActionRestart) &&
      g_qel_binding_ops.psx_commit_pads)
    g_qel_binding_ops.psx_commit_pads(model, g_qel_gamepads, g_qel_gamepad_count);
  g_qel_prepare_worker = nullptr;
  return model->action;
}
