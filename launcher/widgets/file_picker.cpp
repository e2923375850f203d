/*
 * Routes file, save and folder requests, where kind 0 opens a file, 1 saves one and 2 picks a
 * folder. qel_picker_run hands each request to the desktop dialog and parks it in
 * g_native_request. qel_picker_poll, run once a frame through the main window's browser-open slot,
 * takes the answer and calls the request's completion. If the kind is unknown, the dialog cannot
 * start or the native layer reports itself unavailable, the request moves into
 * g_qel_builtin_browser instead. qel_builtin_browser_modal then draws it every frame until Confirm
 * or Cancel ends it through qel_browser_reset. qel_file_picker_install fills the window's slots
 * with these entry points.
 */
#include "launcher/widgets/file_picker.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "launcher/jobs/jobs.h"
#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/save_media.h"
#include "launcher/shell/native_picker.h"
#include "launcher/shell/shell_seams.h"

namespace fs = std::filesystem;

// The built-in browser's whole state; qel_picker_open_builtin fills it and qel_browser_reset
// clears it.
QelBuiltinBrowser g_qel_builtin_browser;
// Set to 1 on every fallback to the built-in browser; nothing in this file clears it.
uint8_t g_qel_native_picker_failed = 0;

namespace {

// The request whose desktop dialog is open; its completion runs when the answer is collected.
std::optional<FilePickerRequest> g_native_request;

const char* DefaultTitle(int32_t kind) {
  return kind == 1 ? "Save file" : kind == 2 ? "Select folder" : "Select file";
}

std::string Lower(std::string text) {
  for (char& c : text) c = (char)std::tolower((unsigned char)c);
  return text;
}

// The error_code overloads make missing or unreadable paths give false instead of throwing.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(fs::path(path), ec);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(fs::path(path), ec);
}

std::string CurrentFolder(void) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// "/a/b.iso" gives "/a"; a bare "b.iso" gives an empty string.
std::string ParentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// The file-name part: the text after the last separator.
std::string NamePart(const std::string& path) {
  // Both separators count, so "C:\\g\\x.bin" gives "x.bin", and a trailing separator gives an
  // empty name.
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

template <size_t N>
void CopyText(char (&out)[N], const std::string& text) {
  // Cuts text to N - 1 bytes, always terminated.
  snprintf(out, N, "%s", text.c_str());
}

void Say(const char* text) { CopyText(g_qel_builtin_browser.message, text); }

// A relative name is taken inside the folder being browsed.
std::string InBrowsedFolder(const std::string& name) {
  // For example, "x.sav" while browsing "/home/u" becomes "/home/u/x.sav".
  fs::path typed(name);
  if (typed.is_absolute()) return name;
  return (fs::path(g_qel_builtin_browser.folder) / typed).string();
}

FilePickerRequest MakeRequest(int32_t kind, const char* title, std::vector<std::string> patterns,
                              const char* description, QelPickerCompletion completion) {
  FilePickerRequest request;
  request.kind = kind;
  request.title = title ? title : "";
  request.patterns = std::move(patterns);
  request.description = description ? description : "";
  request.completion = std::move(completion);
  return request;
}

// The patterns of a C list that are not null.
std::vector<std::string> PatternList(const char* const* patterns, int32_t count) {
  std::vector<std::string> list;
  // A null list or a count of zero or less gives an empty list.
  for (int32_t i = 0; patterns && i < count; ++i)
    if (patterns[i]) list.emplace_back(patterns[i]);
  return list;
}

// The C view of a pattern list the native layer takes.
std::vector<const char*> PatternPointers(const std::vector<std::string>& patterns) {
  // The pointers borrow from patterns and are valid only while that vector lives unchanged.
  std::vector<const char*> pointers;
  for (const std::string& p : patterns) pointers.push_back(p.c_str());
  return pointers;
}

void Finish(const char* path, bool own_popup) {
  // Only a browser in a popup of its own closes it; inside the wizard, the wizard's popup must
  // stay open.
  if (own_popup) ImGui::CloseCurrentPopup();
  qel_browser_reset(path);
}

void Observe(const char* label) {
  if (g_qel_item_observer) g_qel_item_observer(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
}

bool ObservedButton(const char* label, ImVec2 size) {
  bool pressed = ImGui::Button(label, size);
  Observe(label);
  return pressed;
}

// Called on every frame the modal is drawn, so the folder is read again each frame. An open
// failure sets a message only when none is already shown. An iteration error keeps the entries
// found so far. Entries whose type cannot be read are skipped. Folder requests list only folders,
// and files must match the patterns.
std::vector<QelBrowserEntry> ListFolder(void) {
  std::vector<QelBrowserEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(fs::path(g_qel_builtin_browser.folder), ec);
  if (ec) {
    if (!g_qel_builtin_browser.message[0]) Say("Unable to open this folder.");
    return entries;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code status_error;
    bool folder = it->is_directory(status_error);
    if (status_error) continue;
    std::string path = it->path().string();
    if (g_qel_builtin_browser.kind == 2 && !folder) continue;
    if (!folder && !qel_browser_type_matches(path)) continue;
    entries.push_back(QelBrowserEntry{it->path().filename().string(), path, folder});
  }
  std::sort(entries.begin(), entries.end(), qel_browser_entry_less);
  return entries;
}

void SetFolder(const std::string& folder) {
  // The typed name, message and overwrite confirmation are cleared, so a pending overwrite never
  // carries into another folder.
  CopyText(g_qel_builtin_browser.folder, folder);
  g_qel_builtin_browser.name[0] = '\0';
  g_qel_builtin_browser.message[0] = '\0';
  g_qel_builtin_browser.overwrite_armed = 0;
}

void Confirm(bool own_popup) {
  QelBuiltinBrowser& b = g_qel_builtin_browser;
  // Folder requests return the browsed folder itself.
  if (b.kind == 2) {
    if (IsFolder(b.folder))
      Finish(std::string(b.folder).c_str(), own_popup);
    else
      Say("Open an existing folder first.");
    return;
  }
  std::string name = b.name;
  // A save needs a file name. Its parent must exist, and a name with no folder part checks the
  // browsed folder. An existing target needs a second press: the first press arms the overwrite
  // and turns the button into "Overwrite".
  if (b.kind == 1) {
    if (NamePart(name).empty()) {
      Say("Type a file name to save as.");
      return;
    }
    std::string target = InBrowsedFolder(name);
    std::string parent = ParentOf(target);
    if (!IsFolder(parent.empty() ? std::string(b.folder) : parent)) {
      Say("That folder does not exist.");
      return;
    }
    std::error_code ec;
    if (!fs::exists(fs::path(target), ec) || b.overwrite_armed) {
      Finish(target.c_str(), own_popup);
      return;
    }
    b.overwrite_armed = 1;
    Say("That file already exists. Press Overwrite to replace it.");
    return;
  }
  // An empty name stays empty, so IsFile fails and the message below is shown.
  std::string target = name.empty() ? name : InBrowsedFolder(name);
  if (IsFile(target) && qel_browser_type_matches(target)) {
    Finish(target.c_str(), own_popup);
    return;
  }
  if (!b.description.empty())
    snprintf(b.message, sizeof b.message, "Select an existing file matching: %s", b.description.c_str());
  else
    Say("Select an existing file of the right type.");
}

// The main window asks this once a frame, which is also when a desktop dialog's answer is taken:
// its completion may change the model, hence the cast.
bool BrowserOpenOutsideWizard(const LauncherModel* model) {
  qel_picker_poll(const_cast<LauncherModel*>(model));
  return g_qel_builtin_browser.open && !g_qel_builtin_browser.embedded;
}

// Draws only while the browser is open and embedded, passing own_popup false so Finish leaves the
// wizard's popup open.
bool WizardBrowser(LauncherModel* model, const QelTheme* theme) {
  if (!g_qel_builtin_browser.open || !g_qel_builtin_browser.embedded) return false;
  qel_builtin_browser_modal(model, theme, false);
  return true;
}

// Drawn inside the wizard when it falls back to the built-in browser: a popup of its own and the
// wizard's would close each other.
void PickToolchainZip(LauncherModel* model) {
  // Embedded, so a fallback browser is drawn inside the wizard; the dialog starts at the zip path
  // chosen before.
  FilePickerRequest request =
      MakeRequest(0, "Select cmake-clang-v1 toolchain zip", {"*.zip"}, "Toolchain zip archives",
                  [model](const char* path) { qel_toolchain_zip_chosen(model, path); });
  request.start_path = model->offline_zip;
  request.embedded = true;
  qel_picker_run(model, std::move(request));
}

// The model's content patterns when it lists any, else the console profile's.
void PickGameFile(LauncherModel* model, const char* title) {
  // All three branches ask for an embedded browser.
  if (model->content_patterns && model->content_pattern_count > 0)
    qel_select_game_file(model, title, model->content_patterns, model->content_pattern_count,
                         model->content_description, true);
  else if (model->profile)
    qel_select_game_file(model, title, model->profile->file_patterns, model->profile->file_pattern_count,
                         model->profile->file_description, true);
  else
    qel_select_game_file(model, title, nullptr, 0, nullptr, true);
}

void PickBiosFile(LauncherModel* model, const char* title, bool embedded) {
  qel_select_bios_file(model, title, embedded);
}

void PickDiscFile(LauncherModel* model, int32_t index, const char* title, const char* const* patterns,
                  int32_t pattern_count, const char* description) {
  // Uses the game request's title and start path but replaces its completion so the chosen path is
  // stored for this disc index.
  FilePickerRequest request = qel_game_file_request(model, title, patterns, pattern_count, description, true);
  request.completion = [model, index](const char* path) { qel_setup_disc_chosen(model, index, path); };
  qel_picker_run(model, std::move(request));
}

// The settings pages' picker, which has no model at hand: no ROM to start beside and no error line.
void PickOpenFileForPage(const char* title, const char* const* patterns, int32_t pattern_count,
                         const char* description, std::function<void(const char*)> done) {
  // With no model, the start folder cannot come from the ROM and a rejected extension gives a null
  // path without any message.
  qel_pick_open_file(nullptr, title, PatternList(patterns, pattern_count), description, std::move(done));
}

}  // namespace

// The three public pickers differ only in kind: 0 open, 1 save, 2 folder.
void qel_pick_open_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                        const char* description, QelPickerCompletion completion) {
  qel_picker_run(model, MakeRequest(0, title, std::move(patterns), description, std::move(completion)));
}

void qel_pick_save_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                        const char* description, QelPickerCompletion completion) {
  qel_picker_run(model, MakeRequest(1, title, std::move(patterns), description, std::move(completion)));
}

void qel_pick_folder(LauncherModel* model, const char* title, QelPickerCompletion completion) {
  qel_picker_run(model, MakeRequest(2, title, {}, nullptr, std::move(completion)));
}

FilePickerRequest qel_game_file_request(const LauncherModel* model, const char* title, const char* const* patterns,
                                        int32_t pattern_count, const char* description, bool embedded) {
  FilePickerRequest request;
  // A null or empty title becomes "Select game file".
  request.title = title && *title ? title : "Select game file";
  request.patterns = PatternList(patterns, pattern_count);
  if (description) request.description = description;
  // The start path is the current ROM when it is an existing file, else TREVANT_DISC_HINT when
  // that names an existing file, else none.
  if (model && IsFile(model->rom_path)) {
    request.start_path = model->rom_path;
  } else {
    const char* hint = getenv("TREVANT_DISC_HINT");
    if (hint && IsFile(hint)) request.start_path = hint;
  }
  request.embedded = embedded;
  return request;
}

void qel_select_game_file(LauncherModel* model, const char* title, const char* const* patterns,
                          int32_t pattern_count, const char* description, bool embedded) {
  FilePickerRequest request = qel_game_file_request(model, title, patterns, pattern_count, description, embedded);
  request.completion = [model](const char* path) { qel_game_file_chosen(model, path); };
  qel_picker_run(model, std::move(request));
}

void qel_select_bios_file(LauncherModel* model, const char* title, bool embedded) {
  FilePickerRequest request;
  request.title = title && *title ? title : "Select BIOS file";
  request.patterns = {"*.bin", "*.rom"};
  request.description = "BIOS image (.bin .rom)";
  // Starts at the BIOS path already set, when there is one.
  if (model && model->settings.bios_path[0]) request.start_path = model->settings.bios_path;
  request.embedded = embedded;
  request.completion = [model](const char* path) { qel_bios_file_chosen(model, path); };
  qel_picker_run(model, std::move(request));
}

void qel_picker_run(LauncherModel* model, FilePickerRequest request) {
  // An unknown kind goes straight to the built-in browser.
  if (request.kind < 0 || request.kind > 2) {
    g_qel_native_picker_failed = 1;
    qel_picker_open_builtin(model, std::move(request));
    return;
  }
  // One desktop dialog at a time: a request made while one is open is dropped.
  if (g_native_request || qel_native_dialog_pending()) return;
  // Stored before the start call: the title, description and pattern strings passed below live in
  // it, and qel_picker_poll finds the request there.
  g_native_request = std::move(request);
  const FilePickerRequest& r = *g_native_request;
  std::vector<const char*> patterns = PatternPointers(r.patterns);
  // When the dialog cannot start, the same request, completion included, moves to the built-in
  // browser.
  if (!qel_native_dialog_start(r.kind, r.title.c_str(), patterns.data(), (int32_t)patterns.size(),
                               r.description.c_str(), r.start_path.c_str())) {
    FilePickerRequest fallback = std::move(*g_native_request);
    g_native_request.reset();
    g_qel_native_picker_failed = 1;
    qel_picker_open_builtin(model, std::move(fallback));
  }
}

// Does nothing until a request is pending and its answer is ready. The request is cleared before
// its completion runs, so the completion may start another picker. Cancel or an empty path passes
// null.
void qel_picker_poll(LauncherModel* model) {
  if (!g_native_request) return;
  QelNativeAnswer answer;
  if (!qel_native_dialog_take(&answer)) return;
  FilePickerRequest request = std::move(*g_native_request);
  g_native_request.reset();
  if (answer.result == kQelNativeUnavailable) {
    g_qel_native_picker_failed = 1;
    qel_picker_open_builtin(model, std::move(request));
    return;
  }
  const char* path = answer.result == kQelNativeChosen && !answer.path.empty() ? answer.path.c_str() : nullptr;
  // Only open-file answers are checked against the patterns; a non-zero result rejects the path
  // and the completion gets null.
  if (path && request.kind == 0) {
    std::vector<const char*> patterns = PatternPointers(request.patterns);
    // The check gets its own writable, terminated copy of the path.
    std::vector<char> checked(answer.path.begin(), answer.path.end());
    checked.push_back('\0');
    if (qel_picker_check_extension(request.title.c_str(), patterns.data(), (int32_t)patterns.size(), checked.data())) {
      // The complaint goes on the window's error line rather than into a blocking box.
      if (model) snprintf(model->error, sizeof model->error, "%s", g_qel_picker_warning);
      path = nullptr;
    }
  }
  if (request.completion) request.completion(path);
}

void qel_picker_open_builtin(LauncherModel* model, FilePickerRequest request) {
  QelBuiltinBrowser& b = g_qel_builtin_browser;
  // Any earlier browser state is discarded, including a completion that never ran.
  b = QelBuiltinBrowser();
  b.open = 1;
  b.kind = request.kind;
  b.embedded = request.embedded ? 1 : 0;
  b.patterns = std::move(request.patterns);
  b.description = std::move(request.description);
  b.completion = std::move(request.completion);
  CopyText(b.title, request.title.empty() ? std::string(DefaultTitle(request.kind)) : request.title);
  std::string start = qel_browser_start_dir(model, request.start_path);
  std::string folder = start;
  // When the start is a file, open and save requests pre-fill its full path as the name and browse
  // its folder; a folder request browses that file's folder too.
  if (IsFile(start)) {
    if (b.kind == 0 || b.kind == 1) CopyText(b.name, start);
    folder = ParentOf(start);
  }
  // A missing folder falls back to the working directory, which is empty if that cannot be read.
  if (!IsFolder(folder)) folder = CurrentFolder();
  CopyText(b.folder, folder);
  // Asks the modal to focus the name field on its first frame.
  b.focus_name = 1;
}

// Tries the request's path when it exists, then the current ROM file. Next comes the folder of
// TREVANT_APPIMAGE_PATH, e.g. "/opt/x/app.AppImage" gives "/opt/x" if that exists. Then HOME,
// unchecked, and last the working directory.
std::string qel_browser_start_dir(const LauncherModel* model, const std::string& start_path) {
  if (IsFile(start_path) || IsFolder(start_path)) return start_path;
  if (model && IsFile(model->rom_path)) return model->rom_path;
  const char* appimage = getenv("TREVANT_APPIMAGE_PATH");
  if (appimage && *appimage) {
    std::string parent = ParentOf(appimage);
    if (IsFolder(parent)) return parent;
  }
  const char* home = getenv("HOME");
  if (home) return home;
  return CurrentFolder();
}

// Reads the built-in browser's patterns, so it serves both the listing and Confirm. Matching
// ignores case. An empty list, an empty pattern, "*" or "*.*" accept everything. A pattern "*tail"
// matches by suffix, e.g. "*.bin" matches "BIOS.BIN". Any other pattern must equal the whole file
// name.
bool qel_browser_type_matches(const std::string& path) {
  const std::vector<std::string>& patterns = g_qel_builtin_browser.patterns;
  if (patterns.empty()) return true;
  std::string name = Lower(NamePart(path));
  for (const std::string& raw : patterns) {
    std::string p = Lower(raw);
    if (p.empty() || p == "*" || p == "*.*") return true;
    if (p.size() >= 2 && p[0] == '*') {
      std::string tail = p.substr(1);
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
    } else if (name == p) {
      return true;
    }
  }
  return false;
}

bool qel_browser_entry_less(const QelBrowserEntry& a, const QelBrowserEntry& b) {
  // Folders sort before files, then names compare case-insensitively.
  if (a.folder != b.folder) return a.folder;
  return Lower(a.name) < Lower(b.name);
}

void qel_browser_reset(const char* path) {
  // Cancel passes null, so completions must accept a null path.
  QelPickerCompletion completion = std::move(g_qel_builtin_browser.completion);
  g_qel_builtin_browser = QelBuiltinBrowser();
  // The browser is empty first, so a completion may open a new picker.
  if (completion) completion(path);
}

void qel_builtin_browser_modal(LauncherModel* /*model*/, const QelTheme* theme, bool own_popup) {
  QelBuiltinBrowser& b = g_qel_builtin_browser;
  if (!b.open) return;
  // An explicit theme comes first, then the running frame loop's theme, then the default.
  QelTheme fallback;
  if (!theme) theme = g_qel_theme;
  if (!theme) {
    qel_theme_default(&fallback);
    theme = &fallback;
  }
  auto color = [theme](int32_t role) {
    const float* c = theme->colors[role];
    return ImVec4(c[0], c[1], c[2], c[3]);
  };
  // Theme roles: accent, muted text, warning.
  ImVec4 accent = color(7), muted = color(12), warning = color(14);

  ImGui::TextColored(accent, "%s", b.title);
  ImGui::TextColored(muted, "Built-in browser (no desktop file-picker service required)");
  if (!b.description.empty()) ImGui::TextColored(muted, "Showing: %s", b.description.c_str());
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  ImGui::TextUnformatted("Folder");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500.0f);
  bool entered =
      ImGui::InputText("##builtin_picker_directory", b.folder, sizeof b.folder, ImGuiInputTextFlags_EnterReturnsTrue);
  Observe("##builtin_picker_directory");
  if (entered) {
    if (IsFolder(b.folder))
      b.message[0] = '\0';
    else
      Say("That folder does not exist or cannot be opened.");
  }
  if (ObservedButton("Up", ImVec2(82.0f, 30.0f))) {
    std::string parent = ParentOf(b.folder);
    if (!parent.empty()) SetFolder(parent);
  }
  ImGui::SameLine();
  if (ObservedButton("Home", ImVec2(82.0f, 30.0f))) {
    const char* home = getenv("HOME");
    if (home) SetFolder(home);
  }

  std::vector<QelBrowserEntry> entries = ListFolder();
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, 300.0f), ImGuiChildFlags_Borders);
  for (const QelBrowserEntry& entry : entries) {
    // The "##" + path suffix gives each row a distinct ImGui ID even when two names match.
    std::string label = (entry.folder ? "[Folder] " + entry.name : entry.name) + "##" + entry.path;
    // A file row is highlighted when its full path equals the name field, which holds the full
    // path after a click.
    bool selected = !entry.folder && entry.path == b.name;
    if (ImGui::Selectable(label.c_str(), selected)) {
      if (entry.folder) {
        SetFolder(entry.path);
      } else {
        CopyText(b.name, entry.path);
        b.overwrite_armed = 0;
        b.message[0] = '\0';
      }
    }
    Observe(label.c_str());
  }
  ImGui::EndChild();

  if (b.kind == 0 || b.kind == 1) {
    ImGui::TextUnformatted(b.kind == 0 ? "File" : "Save as");
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (b.focus_name) {
      ImGui::SetKeyboardFocusHere();
      b.focus_name = 0;
    }
    // Any edit of the name disarms a pending overwrite.
    if (ImGui::InputText("##builtin_picker_selected", b.name, sizeof b.name)) b.overwrite_armed = 0;
    Observe("##builtin_picker_selected");
  }
  if (b.message[0]) ImGui::TextColored(warning, "%s", b.message);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  // The confirm label follows kind and overwrite state, e.g. a save with an existing target shows
  // "Overwrite" once armed.
  const char* confirm = b.kind == 2                            ? "Use this folder"
                        : b.kind == 1 && b.overwrite_armed     ? "Overwrite"
                        : b.kind == 1                          ? "Save here"
                                                               : "Use selected file";
  // At least 180 wide, wider when the font needs it for the label.
  float confirm_width = std::max(180.0f, ImGui::CalcTextSize(confirm).x + 2.0f * ImGui::GetStyle().FramePadding.x);
  bool confirmed = ObservedButton(confirm, ImVec2(confirm_width, 34.0f));
  ImGui::SameLine();
  bool cancelled = ObservedButton("Cancel", ImVec2(110.0f, 34.0f));
  if (confirmed)
    Confirm(own_popup);
  else if (cancelled)
    Finish(nullptr, own_popup);
}

// Each completion ignores a null path, which comes from a cancel or a rejected file.
void qel_game_file_chosen(LauncherModel* model, const char* path) {
  if (path) launcher_select_rom(model, path);
}
void qel_bios_file_chosen(LauncherModel* model, const char* path) {
  if (path) launcher_select_bios(model, path);
}
void qel_setup_disc_chosen(LauncherModel* model, int32_t disc_index, const char* path) {
  if (path) launcher_disc_sbi_set(model, disc_index, path);
}
void qel_setup_dump_chosen(LauncherModel* model, const char* path) {
  if (path) launcher_start_disc_prepare_job(model, path);
}
void qel_toolchain_zip_chosen(LauncherModel* model, const char* path) {
  if (!path || !model) return;
  // Stores at most 511 characters and clears the window's error line.
  snprintf(model->offline_zip, sizeof model->offline_zip, "%.511s", path);
  model->error[0] = '\0';
}
void qel_tpak_cart_chosen(LauncherModel* model, int32_t controller, const char* path) {
  if (path) launcher_tpak_rom_set(model, controller, path);
}
void qel_tpak_save_chosen(LauncherModel* model, int32_t controller, const char* path) {
  if (path) launcher_tpak_save_set(model, controller, path);
}

// Fills the page slots and picker hooks; until this runs, the slots stay null and callers leave
// the browser and pickers out.
void qel_file_picker_install(void) {
  g_qel_page_ops.builtin_browser_open = BrowserOpenOutsideWizard;
  g_qel_page_ops.builtin_browser_modal = qel_builtin_browser_modal;
  g_qel_pick_toolchain_zip = PickToolchainZip;
  g_qel_pick_game_file = PickGameFile;
  g_qel_pick_bios_file = PickBiosFile;
  g_qel_pick_open_file = PickOpenFileForPage;
  g_qel_pick_folder = [](const char* title, std::function<void(const char*)> done) {
    qel_pick_folder(nullptr, title, std::move(done));
  };
  g_qel_pick_disc_file = PickDiscFile;
  g_qel_wizard_embedded_browser = WizardBrowser;
}
