#include "launcher/shell/native_picker.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/crash/error_box.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/termination.h"
#include "runtime/startup/launcher.h"

char g_qel_picker_warning[256] = "";

namespace {

// The one dialog in flight. SDL reads the filters until it answers, so they live here.
struct NativeDialog {
  std::mutex lock;
  bool pending = false;   // started, not yet collected
  bool answered = false;  // SDL called back
  bool ending = false;    // its processes were ended: whatever SDL reports then is a cancel
  QelNativeAnswer answer;
  std::string filter_name;
  std::string filter_pattern;
  SDL_DialogFileFilter filter{};
  // This process's children before the dialog: SDL starts the dialog program (zenity) as a child
  // of its own thread, and nothing else tells that child apart.
  PlatformChildren children_before{};
};
NativeDialog g_dialog;

// A dialog program that outlives a termination request would keep its window on screen: a short
// grace for SIGTERM, then SIGKILL. SDL's thread then reaps it and answers.
constexpr uint32_t kDialogGraceMs = 250;
constexpr uint32_t kAnswerAfterEndMs = 500;

// SDL's filter texts: extensions joined by ';', or "*" for anything. Patterns that are not
// "*.ext" (a whole file name) cannot be expressed and are left out.
bool BuildFilter(const char* const* patterns, int32_t count, const char* description) {
  std::string joined;
  bool any = false;
  for (int32_t i = 0; patterns && i < count; ++i) {
    const char* p = patterns[i];
    if (!p || !*p) continue;
    if (!strcmp(p, "*") || !strcmp(p, "*.*")) {
      any = true;
      continue;
    }
    if (strncmp(p, "*.", 2) != 0 || !p[2]) continue;
    if (!joined.empty()) joined += ';';
    joined += p + 2;
  }
  if (!any && joined.empty()) return false;
  g_dialog.filter_pattern = any ? std::string(1, '*') : joined;
  g_dialog.filter_name = description && *description ? std::string(description) : g_dialog.filter_pattern;
  g_dialog.filter.name = g_dialog.filter_name.c_str();
  g_dialog.filter.pattern = g_dialog.filter_pattern.c_str();
  return true;
}

void SDLCALL DialogAnswered(void*, const char* const* files, int) {
  std::lock_guard<std::mutex> guard(g_dialog.lock);
  g_dialog.answered = true;
  if (g_dialog.ending) {
    g_dialog.answer = QelNativeAnswer{kQelNativeCancelled, std::string()};
  } else if (!files) {
    // A dialog that cannot run (no portal, no dialog program) is not a cancel.
    fprintf(stderr, "[launcher] file dialog unavailable: %s\n", SDL_GetError());
    g_dialog.answer = QelNativeAnswer{kQelNativeUnavailable, std::string()};
  } else if (!files[0] || !files[0][0]) {
    g_dialog.answer = QelNativeAnswer{kQelNativeCancelled, std::string()};
  } else {
    g_dialog.answer = QelNativeAnswer{kQelNativeChosen, files[0]};
  }
}

// Ends the processes of a dialog still open (the dialog program and whatever it started) and
// gives SDL's thread a moment to reap it and answer, which frees the slot for collection.
void EndDialogProcesses(void) {
  {
    std::lock_guard<std::mutex> guard(g_dialog.lock);
    if (!g_dialog.pending || g_dialog.answered) return;
    g_dialog.ending = true;
  }
  if (platform_end_new_children(&g_dialog.children_before, kDialogGraceMs) == 0) return;
  for (uint64_t end = platform_monotonic_ms() + kAnswerAfterEndMs; platform_monotonic_ms() < end;) {
    {
      std::lock_guard<std::mutex> guard(g_dialog.lock);
      if (g_dialog.answered) return;
    }
    platform_sleep_ms(5);
  }
}

// The program ends with its dialog, however it ends: a dialog program left running keeps its
// window up with nobody to answer.
void EndDialogAtExit(void) { EndDialogProcesses(); }

// Marks the one dialog slot taken; false while another dialog is open.
bool Claim(void) {
  static bool ends_at_exit = false;
  if (!ends_at_exit) ends_at_exit = std::atexit(EndDialogAtExit) == 0;
  std::lock_guard<std::mutex> guard(g_dialog.lock);
  if (g_dialog.pending) return false;
  g_dialog.pending = true;
  g_dialog.answered = false;
  g_dialog.ending = false;
  g_dialog.answer = QelNativeAnswer{kQelNativeCancelled, std::string()};
  platform_list_children(&g_dialog.children_before);
  return true;
}

// SDL may answer before this returns (a driver that cannot run), so no lock is held here. Before
// it starts the dialog, SDL asks the dialog program for its version on this thread and waits for
// the answer; a program that never answers would hold a termination request here, so a watcher
// ends the dialog's processes on one, and the request goes on once SDL has returned.
void Show(SDL_FileDialogType type, const SDL_DialogFileFilter* filters, int count, const char* title,
          const char* location) {
  SDL_PropertiesID props = SDL_CreateProperties();
  if (filters && count > 0) {
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, (void*)filters);
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, count);
  }
  SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
  if (location && *location) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, location);
  SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);
  const bool watching = platform_termination_watch_begin();
  std::atomic<bool> returned{false};
  std::thread watcher;
  if (watching)
    watcher = std::thread([&returned] {
      // SDL may ask again once its first asking has ended, so every new one is ended too.
      bool requested = false;
      while (!returned.load()) {
        requested = requested || platform_termination_watch_signal() != 0;
        if (requested) EndDialogProcesses();
        platform_sleep_ms(10);
      }
    });
  SDL_ShowFileDialogWithProperties(type, DialogAnswered, nullptr, props);
  returned = true;
  if (watcher.joinable()) watcher.join();
  if (watching) platform_termination_watch_end();
  SDL_DestroyProperties(props);
}

const char* DefaultTitle(int32_t kind) {
  return kind == 1 ? "Save file" : kind == 2 ? "Select folder" : "Select file";
}

// A SIGTERM or SIGINT reaches SDL's handler as a quit event; the program is on its way out.
bool QuitRequested(void) {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
  SDL_PumpEvents();
  return SDL_HasEvent(SDL_EVENT_QUIT);
}

// Waits for the dialog's answer; the desktop portal's reply arrives through the event pump. A
// termination request ends the wait as a cancel, and the dialog with it, so the caller can end too.
// The request is noted here (SDL watches for none before its events start) and goes on to the
// handler that was in place once the dialog has been ended.
QelNativeAnswer WaitForAnswer(void) {
  const bool watching = platform_termination_watch_begin();
  QelNativeAnswer answer;
  bool answered;
  while (!(answered = qel_native_dialog_take(&answer))) {
    if (QuitRequested() || (watching && platform_termination_watch_signal())) break;
    SDL_Delay(10);
  }
  if (!answered) {
    EndDialogProcesses();
    qel_native_dialog_take(nullptr);
    answer = QelNativeAnswer{kQelNativeCancelled, std::string()};
  }
  if (watching) platform_termination_watch_end();
  return answer;
}

int32_t CopyAnswer(const QelNativeAnswer& answer, char* out, size_t size) {
  if (answer.result != kQelNativeChosen) return answer.result;
  if (answer.path.size() >= size) return kQelNativeCancelled;
  memcpy(out, answer.path.c_str(), answer.path.size() + 1);
  return kQelNativeChosen;
}

int32_t RunBlocking(int32_t kind, const char* title, const char* const* patterns, int32_t count,
                    const char* description, const char* start, char* out, size_t size) {
  if (!out || size == 0) return kQelNativeUnavailable;
  out[0] = '\0';
  if (!qel_native_dialog_start(kind, title, patterns, count, description, start)) return kQelNativeUnavailable;
  return CopyAnswer(WaitForAnswer(), out, size);
}

bool SelftestEnabled(void) {
  const char* value = getenv("TREVANT_UI_PICKER_SELFTEST");
  return value && *value && strcmp(value, "0") != 0 && strcmp(value, "false") != 0;
}

bool DummyVideo(void) {
  const char* driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
  if (!driver) driver = getenv("SDL_VIDEODRIVER");
  return driver && !strcmp(driver, "dummy");
}

// The runtime's open-ROM dialog. Start-up has not brought up SDL's video yet; the dialog drivers
// and the message box want it.
int OpenRomDialog(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (DummyVideo()) return 0;
  if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_InitSubSystem(SDL_INIT_VIDEO)) {
    fprintf(stderr, "[Launcher] no video for the open-file dialog: %s\n", SDL_GetError());
    return 0;
  }
  static const SDL_DialogFileFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "sfc;smc"}, {"All Files (*.*)", "*"}};
  if (QuitRequested() || !Claim()) return 0;
  Show(SDL_FILEDIALOG_OPENFILE, kFilters, 2, "Select SNES ROM", nullptr);
  if (CopyAnswer(WaitForAnswer(), out, size) != kQelNativeChosen) return 0;
  // The file must exist.
  FILE* f = fopen(out, "rb");
  if (!f) {
    out[0] = '\0';
    return 0;
  }
  fclose(f);
  return 1;
}

void ShowWarning(const char* caption, const char* text) {
  if (DummyVideo()) return;
  if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_InitSubSystem(SDL_INIT_VIDEO)) return;
  ShowMessageBoxUntilClosed(SDL_MESSAGEBOX_WARNING, caption, text);
}

}  // namespace

bool qel_native_dialog_start(int32_t kind, const char* title, const char* const* patterns, int32_t pattern_count,
                             const char* description, const char* start_path) {
  if (kind < 0 || kind > 2 || !Claim()) return false;
  bool filtered = kind != 2 && BuildFilter(patterns, pattern_count, description);
  SDL_FileDialogType type = kind == 0   ? SDL_FILEDIALOG_OPENFILE
                            : kind == 1 ? SDL_FILEDIALOG_SAVEFILE
                                        : SDL_FILEDIALOG_OPENFOLDER;
  Show(type, filtered ? &g_dialog.filter : nullptr, filtered ? 1 : 0, title && *title ? title : DefaultTitle(kind),
       kind == 2 ? start_path : nullptr);
  return true;
}

bool qel_native_dialog_pending(void) {
  std::lock_guard<std::mutex> guard(g_dialog.lock);
  return g_dialog.pending;
}

bool qel_native_dialog_take(QelNativeAnswer* answer) {
  std::lock_guard<std::mutex> guard(g_dialog.lock);
  if (!g_dialog.pending || !g_dialog.answered) return false;
  if (answer) *answer = g_dialog.answer;
  g_dialog.pending = false;
  g_dialog.answered = false;
  return true;
}

int32_t qel_native_open_file(const char* title, const char* const* patterns, int32_t pattern_count,
                             const char* description, char* out, size_t size) {
  int32_t result = RunBlocking(0, title, patterns, pattern_count, description, nullptr, out, size);
  if (result == kQelNativeChosen && qel_picker_check_extension(title, patterns, pattern_count, out) != 0)
    return kQelNativeCancelled;
  return result;
}

int32_t qel_native_save_file(const char* title, const char* const* patterns, int32_t pattern_count,
                             const char* description, char* out, size_t size) {
  return RunBlocking(1, title, patterns, pattern_count, description, nullptr, out, size);
}

int32_t qel_native_select_folder(const char* title, const char* start_folder, char* out, size_t size) {
  return RunBlocking(2, title, nullptr, 0, nullptr, start_folder, out, size);
}

int32_t qel_picker_check_extension(const char* /*title*/, const char* const* patterns, int32_t pattern_count,
                                   char* path) {
  if (pattern_count < 1 || !patterns) return 0;
  if (path && *path) {
    const char* name = path;
    for (const char* c = path; *c; ++c)
      if (*c == '/' || *c == '\\') name = c + 1;
    const char* extension = strrchr(name, '.');
    for (int32_t i = 0; i < pattern_count; ++i) {
      const char* p = patterns[i];
      if (!p || !*p) continue;
      if (!strcmp(p, "*") || !strcmp(p, "*.*")) return 0;
      if (p[0] == '*' && p[1] == '.' && p[2] && extension && !SDL_strcasecmp(p + 1, extension)) return 0;
    }
  }
  snprintf(g_qel_picker_warning, sizeof g_qel_picker_warning, "%s",
           "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
           "PlayStation discs, select the .cue sheet).");
  if (path) path[0] = '\0';
  return 1;
}

bool qel_native_picker_available(void) {
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus && *bus) return true;
  const char* path_list = getenv("PATH");
  char found[1024];
  for (const char* program : {"zenity", "kdialog"})
    if (path_list && platform_find_in_path(program, path_list, found, sizeof found)) return true;
  return false;
}

bool qel_picker_selftest(void) {
  if (!SelftestEnabled()) return false;
  printf("[picker-selftest] native_available=%d\n", 1);
  fflush(stdout);
  char path[512];
  int32_t result = RunBlocking(0, "Select game file", nullptr, 0, nullptr, nullptr, path, sizeof path);
  bool chosen = result == kQelNativeChosen && path[0];
  printf("[picker-selftest] result=%d path=[%s]\n", chosen ? 1 : 0, chosen ? path : "");
  printf("[picker-selftest] builtin_fallback=%s\n", "no");
  fflush(stdout);
  return true;
}

void qel_rom_dialog_install(void) {
  g_launcher_hooks.open_rom_dialog = OpenRomDialog;
  g_launcher_hooks.show_warning = ShowWarning;
}
