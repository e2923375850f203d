// The desktop's own file dialogs through SDL's dialog drivers (the desktop portal or zenity), the
// extension check of a chosen file, the picker self-test, and the runtime's open-ROM dialog and
// warning box. SDL answers a dialog on a thread of its own: the asynchronous form hands the answer
// over to be collected on the UI thread; the blocking forms pump events until it arrives. The
// dialog's own processes (SDL runs zenity) end with a blocking wait that a termination request
// ends, and with the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Results of a native dialog.
constexpr int32_t kQelNativeUnavailable = -1;  // the dialog cannot run (or a bad output buffer)
constexpr int32_t kQelNativeCancelled = 0;     // cancelled, nothing chosen, or a rejected file
constexpr int32_t kQelNativeChosen = 1;

// Each returns -1 for a null output or size 0 and when no dialog can be shown, 0 for a cancel (or
// a file of the wrong type), 1 with the chosen UTF-8 path copied into out.
int32_t qel_native_open_file(const char* title, const char* const* patterns, int32_t pattern_count,
                             const char* description, char* out, size_t size);
int32_t qel_native_save_file(const char* title, const char* const* patterns, int32_t pattern_count,
                             const char* description, char* out, size_t size);
int32_t qel_native_select_folder(const char* title, const char* start_folder, char* out, size_t size);

// 0 when the file's extension is one the patterns allow, 1 when it was rejected: the path is then
// emptied and the complaint is left in g_qel_picker_warning for the window to show.
int32_t qel_picker_check_extension(const char* title, const char* const* patterns, int32_t pattern_count,
                                   char* path);
extern char g_qel_picker_warning[256];

// Whether the desktop can show a file dialog at all: a desktop portal may answer on the session
// bus, or a dialog program (zenity, kdialog) is on PATH. False means no dialog will run.
bool qel_native_picker_available(void);

// With TREVANT_UI_PICKER_SELFTEST set (not "0" or "false"): opens the open-file dialog once,
// prints its three lines and returns true.
bool qel_picker_selftest(void);

// The asynchronous form: starts a dialog of kind 0 (open), 1 (save) or 2 (folder); false when one
// is still open. The answer waits until qel_native_dialog_take collects it.
struct QelNativeAnswer {
  int32_t result;  // as above
  std::string path;
};
bool qel_native_dialog_start(int32_t kind, const char* title, const char* const* patterns, int32_t pattern_count,
                             const char* description, const char* start_path);
bool qel_native_dialog_pending(void);
// True once with the answer of the dialog that was started, after SDL delivered it.
bool qel_native_dialog_take(QelNativeAnswer* answer);

// Fills the runtime's open-ROM dialog and warning box: SDL's open-file dialog and message box,
// neither tried under the dummy video driver.
void qel_rom_dialog_install(void);
