// The run window: the host's one way into the launcher, before the game and over a running game.
#include "launcher/shell/run_window.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "host/launcher_records.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/native_picker.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/run_window_internal.h"
#include "launcher/shell/settings_bridge.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/shell/theme.h"

namespace {

bool WindowSizeInRange(int32_t value) { return value >= 200 && value <= 16384; }

// QVT_DEBUG_ITEMS: each button's rectangle in window points and whether it is enabled on stderr,
// whenever either changes, so that UI automation (QVT_SCRIPT's click:) can aim at a control by its
// label and wait for it to become usable.
struct SeenItem {
  std::array<int, 4> rect;
  bool enabled;
  bool operator==(const SeenItem&) const = default;
};
const QelPlatform* g_items_platform = nullptr;
std::map<std::string, SeenItem>* g_items_seen = nullptr;

void PrintItem(const char* label, ImVec2 min, ImVec2 max, bool enabled) {
  if (!g_items_platform || !g_items_seen || !label) return;
  float scale = g_items_platform->point_scale > 0.0f ? g_items_platform->point_scale : 1.0f;
  std::array<int, 4> rect = {(int)(min.x * scale), (int)(min.y * scale), (int)(max.x * scale), (int)(max.y * scale)};
  const SeenItem item = {rect, enabled};
  auto seen = g_items_seen->find(label);
  if (seen != g_items_seen->end() && seen->second == item) return;
  (*g_items_seen)[label] = item;
  // The host buffers stdout and stderr fully into one log, where a flush of the other stream can
  // land inside a half-written line: the scripts that read these lines get each one whole.
  fflush(stdout);
  fflush(stderr);
  fprintf(stderr, "[dbg] item %s: %d,%d %d,%d %s\n", label, rect[0], rect[1], rect[2], rect[3],
          enabled ? "enabled" : "disabled");
  fflush(stderr);
}

// Installs the printer for one run of the frame loop.
class ItemPrinter {
 public:
  explicit ItemPrinter(const QelPlatform* platform) {
    const char* value = getenv("QVT_DEBUG_ITEMS");
    if (!value || !*value || *value == '0') return;
    g_items_platform = platform;
    g_items_seen = &seen_;
    previous_ = g_qel_item_observer;
    g_qel_item_observer = PrintItem;
    installed_ = true;
  }
  ~ItemPrinter() {
    if (!installed_) return;
    g_qel_item_observer = previous_;
    g_items_platform = nullptr;
    g_items_seen = nullptr;
  }
  ItemPrinter(const ItemPrinter&) = delete;
  ItemPrinter& operator=(const ItemPrinter&) = delete;

 private:
  std::map<std::string, SeenItem> seen_;
  void (*previous_)(const char*, ImVec2, ImVec2, bool) = nullptr;
  bool installed_ = false;
};

}  // namespace

void qel_set_hosted(bool hosted) { qel_set_sdl_owned(!hosted); }

int32_t qel_run_window(const char* title, LauncherSettings* settings, const LauncherDescriptor* descriptor,
                       const char* /*ignored*/, const char* incoming_rom, char* rom_out, size_t rom_out_size) {
  qel_rebuild_argument_set(nullptr);
  if (qel_picker_selftest()) return kQelActionNoUi;

  int32_t handoff_result = kQelActionQuit;
  if (qel_netplay_handoff(settings, descriptor, incoming_rom, rom_out, rom_out_size, &handoff_result))
    return handoff_result;

  qel_boot_mark("qel:run_window:enter");
  int32_t width = 1100, height = 880;
  char size_path[1100];
  bool size_path_known = qel_window_size_path(descriptor, size_path, sizeof size_path);
  if (size_path_known) qel_window_size_read(size_path, &width, &height);

  // Over a running game its GL context is current: the launcher's own context replaces it, and the
  // game's output needs it back when the launcher closes.
  SDL_GLContext game_context = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GL_GetCurrentContext() : nullptr;
  SDL_Window* game_window = game_context ? SDL_GL_GetCurrentWindow() : nullptr;
  auto give_game_its_context = [&] {
    if (game_context && game_window && SDL_WasInit(SDL_INIT_VIDEO)) SDL_GL_MakeCurrent(game_window, game_context);
  };

  QelPlatform platform;
  memset(&platform, 0, sizeof platform);
  if (!qel_platform_open(&platform, title ? title : "Launcher", width, height)) {
    give_game_its_context();
    return kQelActionNoUi;
  }
  if (descriptor && descriptor->icon_path) qel_platform_set_icon(&platform, descriptor->icon_path);

  if (!descriptor || !descriptor->hosted) qel_import_config_ini(settings, descriptor);

  // The model is large: kept off the stack.
  std::unique_ptr<LauncherModel> model(new LauncherModel());
  launcher_model_init(model.get(), settings, descriptor, incoming_rom);
  if (g_qel_binding_ops.load) {
    g_qel_binding_ops.load(model.get(), descriptor ? descriptor->config_path : nullptr,
                           descriptor ? descriptor->bindings_path : nullptr);
  }
  std::unique_ptr<LauncherSettings> snapshot(new LauncherSettings(model->settings));
  qel_boot_mark("qel:model+binds_ready");

  QelTheme theme = qel_theme_for_console(descriptor ? descriptor->console_id : nullptr);
  int32_t action;
  {
    ItemPrinter printer(&platform);
    action = qel_backend_run(&platform, model.get(), &theme);
  }

  if (size_path_known && WindowSizeInRange(platform.logical_width) && WindowSizeInRange(platform.logical_height))
    qel_window_size_write(size_path, platform.logical_width, platform.logical_height);
  qel_platform_close(&platform);
  give_game_its_context();
  qel_boot_mark("qel:platform_closed");

  if (model->exit_requested) return kQelActionExitAfterDiscId;

  if (settings) launcher_model_store_settings(model.get(), settings);
  qel_export_config_ini(&model->settings, snapshot.get(), descriptor);

  if (action != kModelActionPlay && action != kModelActionRestart) {
    if (settings) memset(&settings->netplay_match, 0, sizeof settings->netplay_match);
    return kQelActionQuit;
  }
  if (rom_out && rom_out_size > 0) {
    const char* chosen = launcher_chosen_rom_path(model.get());
    const char* path = chosen && *chosen ? chosen : incoming_rom ? incoming_rom : "";
    snprintf(rom_out, rom_out_size, "%s", path);
  }
  if (action == kModelActionRestart) {
    if (model->last_build_path[0]) qel_rebuild_argument_set(model->last_build_path);
    return kQelActionRebuild;
  }
  return kQelActionLaunch;
}
