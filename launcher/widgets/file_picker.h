// Every file or folder the launcher asks for goes through one request and one runner: the
// desktop's dialog first, answered in a later frame, and the built-in browser drawn with ImGui when
// no desktop dialog can serve. Either way the completion runs on the UI thread with the chosen path
// or with nothing for a cancel. Used only on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/shell/theme.h"

struct LauncherModel;

// The pickers the pages call, filled by qel_file_picker_install.

// Opens a file picker for the toolchain zip; null until the file picker is part of the program
// (the "Browse zip…" button is then disabled). The completion stores the path in the model.
extern void (*g_qel_pick_toolchain_zip)(LauncherModel* model);
// Opens a file picker for the game file; null likewise.
extern void (*g_qel_pick_game_file)(LauncherModel* model, const char* title);
// Draws the built-in file browser in place of the wizard's content while it is open inside the
// wizard; false (nothing drawn) otherwise. Null until the file picker is part of the program.
extern bool (*g_qel_wizard_embedded_browser)(LauncherModel* model, const QelTheme* theme);
// Opens a file picker for a BIOS image (embedded in the wizard, else a window of its own); the
// completion selects it with launcher_select_bios. Null likewise ("Browse" disabled).
extern void (*g_qel_pick_bios_file)(LauncherModel* model, const char* title, bool embedded);
// Opens a file picker for disc `index` of a multi-disc game with these patterns; the completion
// stores the disc's path. Null likewise.
extern void (*g_qel_pick_disc_file)(LauncherModel* model, int32_t index, const char* title, const char* const* patterns,
                                    int32_t pattern_count, const char* description);
// The open-file picker; null until the file picker is part of the program (Browse is then disabled).
// It calls done with the chosen path, or null when the user cancelled.
extern void (*g_qel_pick_open_file)(const char* title, const char* const* patterns, int32_t pattern_count,
                                    const char* description, std::function<void(const char*)> done);
// The folder picker; null until the file picker is part of the program (Browse is then disabled).
extern void (*g_qel_pick_folder)(const char* title, std::function<void(const char*)> done);

using QelPickerCompletion = std::function<void(const char* path)>;  // path null: nothing chosen

struct FilePickerRequest {
  int32_t kind = 0;  // 0 open an existing file, 1 save a file, 2 choose a folder
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
  std::string start_path;
  bool embedded = false;  // drawn inside the setup wizard instead of a popup of its own
  QelPickerCompletion completion;
};

struct QelBuiltinBrowser {
  uint8_t open = 0;
  uint8_t embedded = 0;
  uint8_t focus_name = 0;
  int32_t kind = 0;
  char title[96] = "Select file";
  char folder[1024] = "";
  char name[1024] = "";
  char message[256] = "";
  uint8_t overwrite_armed = 0;
  std::vector<std::string> patterns;
  std::string description;
  QelPickerCompletion completion;
};
extern QelBuiltinBrowser g_qel_builtin_browser;
// Set when a desktop dialog could not serve a request; the game page then offers the browser.
extern uint8_t g_qel_native_picker_failed;

void qel_pick_open_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                        const char* description, QelPickerCompletion completion);
void qel_pick_save_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                        const char* description, QelPickerCompletion completion);
void qel_pick_folder(LauncherModel* model, const char* title, QelPickerCompletion completion);

FilePickerRequest qel_game_file_request(const LauncherModel* model, const char* title, const char* const* patterns,
                                        int32_t pattern_count, const char* description, bool embedded);
void qel_select_game_file(LauncherModel* model, const char* title, const char* const* patterns,
                          int32_t pattern_count, const char* description, bool embedded);
void qel_select_bios_file(LauncherModel* model, const char* title, bool embedded);

// Runs a request: starts the desktop dialog, or opens the built-in browser when none can run.
void qel_picker_run(LauncherModel* model, FilePickerRequest request);
// Collects a desktop dialog's answer and runs its completion (or falls back to the browser);
// called once a frame on the UI thread.
void qel_picker_poll(LauncherModel* model);
void qel_picker_open_builtin(LauncherModel* model, FilePickerRequest request);
void qel_builtin_browser_modal(LauncherModel* model, const QelTheme* theme, bool own_popup);
void qel_browser_reset(const char* path);
std::string qel_browser_start_dir(const LauncherModel* model, const std::string& start_path);
bool qel_browser_type_matches(const std::string& path);
struct QelBrowserEntry {
  std::string name;
  std::string path;
  bool folder;
};
bool qel_browser_entry_less(const QelBrowserEntry& a, const QelBrowserEntry& b);

// The completions of the launcher's pickers; each ignores a call without a path.
void qel_game_file_chosen(LauncherModel* model, const char* path);
void qel_bios_file_chosen(LauncherModel* model, const char* path);
void qel_setup_disc_chosen(LauncherModel* model, int32_t disc_index, const char* path);
void qel_setup_dump_chosen(LauncherModel* model, const char* path);
void qel_toolchain_zip_chosen(LauncherModel* model, const char* path);
void qel_tpak_cart_chosen(LauncherModel* model, int32_t controller, const char* path);
void qel_tpak_save_chosen(LauncherModel* model, int32_t controller, const char* path);

// Points the main window's browser slots and the setup wizard's picker slots here.
void qel_file_picker_install(void);
