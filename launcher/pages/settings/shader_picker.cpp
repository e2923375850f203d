// The shader-preset picker of the display page: the preset folder scan, display names and the
// stored-path matching.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/widgets/widgets.h"
#include "launcher/pages/settings/settings_screen.h"

namespace fs = std::filesystem;

std::vector<QelShaderPreset> g_qel_shader_presets;
void (*g_qel_pick_open_file)(const char* title, const char* const* patterns, int32_t pattern_count,
                             const char* description, std::function<void(const char*)> done) = nullptr;

namespace {

// The folder that holds "assets/shaders" when a test or benchmark chose one; empty: the program's.
std::string g_shader_root;

void observe(const char* label, bool enabled = true) { qel_observe_item(label, enabled); }

bool is_preset_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = (char)std::tolower((unsigned char)c);
  return ext == ".glsl" || ext == ".glslp";
}

// The path to store for a chosen preset: relative to the shader folder on the SNES profile
// (written under "assets/shaders"), else relative to the current folder; as listed when either
// side has no canonical form.
std::string stored_preset_path(const LauncherModel* m, const std::string& preset) {
  bool snes = m->platform_name && std::string(m->platform_name) == "SUPER NINTENDO";
  std::error_code ec;
  fs::path base = snes ? fs::path(qel_shader_folder()) : fs::current_path(ec);
  if (ec) return preset;
  fs::path canonical_preset = fs::canonical(preset, ec);
  if (ec) return preset;
  fs::path canonical_base = fs::canonical(base, ec);
  if (ec) return preset;
  fs::path rel = canonical_preset.lexically_relative(canonical_base);
  if (snes) rel = fs::path("assets/shaders") / rel;
  return rel.generic_string();
}

// A stored path read as an asset path: absolute as written, relative beside the program.
std::string stored_asset_path(const char* stored) {
  if (g_shader_root.empty()) return qel_asset_path(stored);
  std::string path = stored;
  for (char& c : path)
    if (c == '\\') c = '/';
  return fs::path(path).is_absolute() ? path : g_shader_root + "/" + path;
}

// "file://" and the absolute path with every byte but letters, digits, "-._~" and '/' escaped, so
// that blanks, '#', '%' and non-ASCII names reach the file manager as the folder's own name.
std::string file_url(const std::string& absolute) {
  std::string url = "file://";
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += (char)c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

// Creates the shader folder when missing and shows it in the desktop's file manager.
void open_shader_folder() {
  std::error_code ec;
  fs::create_directories(qel_shader_folder(), ec);
  if (ec) fprintf(stderr, "[launcher] cannot create %s: %s\n", qel_shader_folder(), ec.message().c_str());
  fs::path folder = fs::absolute(qel_shader_folder(), ec);
  std::string url = file_url(folder.lexically_normal().generic_string());
  if (!SDL_OpenURL(url.c_str())) fprintf(stderr, "[launcher] cannot open %s: %s\n", url.c_str(), SDL_GetError());
}

// The file a stored shader path names, as written and read as an asset path, looked up once so
// that matching it against every listed preset costs one status query per preset. Same device and
// inode is what filesystem equivalence means here.
class StoredFile {
 public:
  explicit StoredFile(const char* stored) {
    if (!stored || !stored[0]) return;
    found_[0] = ::stat(stored, &id_[0]) == 0;
    found_[1] = ::stat(stored_asset_path(stored).c_str(), &id_[1]) == 0;
  }
  bool NamedBy(const char* preset_path) const {
    struct stat preset;
    if (!(found_[0] || found_[1]) || !preset_path || ::stat(preset_path, &preset) != 0) return false;
    for (int i = 0; i < 2; ++i)
      if (found_[i] && id_[i].st_dev == preset.st_dev && id_[i].st_ino == preset.st_ino) return true;
    return false;
  }

 private:
  bool found_[2] = {false, false};
  struct stat id_[2] = {};
};

}  // namespace

void qel_shader_root_set(const char* folder) { g_shader_root = folder ? folder : ""; }

const char* qel_shader_folder(void) {
  static const std::string folder = qel_asset_path("assets/shaders");
  static std::string chosen;
  if (g_shader_root.empty()) return folder.c_str();
  chosen = g_shader_root + "/assets/shaders";
  return chosen.c_str();
}

bool qel_path_is_hidden(const std::string& relative) {
  for (const fs::path& part : fs::path(relative)) {
    std::string name = part.string();
    if (!name.empty() && (name[0] == '.' || name[0] == '_') && name != "." && name != "..") return true;
  }
  return false;
}

std::string qel_path_file_name(const std::string& relative) {
  fs::path rel(relative);
  std::string stem = rel.filename().string();
  std::string name = stem;
  if (stem != "." && stem != "..") {
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot != 0) name = stem.substr(0, dot);
  }
  fs::path parent = rel.parent_path();
  std::string text = parent.empty() ? name : (parent / name).generic_string();
  bool word_start = true;
  for (char& c : text) {
    if (c == '-' || c == '_' || c == '/') c = ' ';
    if (c == ' ') {
      word_start = true;
    } else {
      if (word_start) c = (char)std::toupper((unsigned char)c);
      word_start = false;
    }
  }
  return text;
}

bool qel_path_same_file(const char* preset_path, const char* stored_path) {
  return StoredFile(stored_path).NamedBy(preset_path);
}

void qel_shader_scan(void) {
  g_qel_shader_presets.clear();
  std::error_code ec;
  fs::path folder(qel_shader_folder());
  if (!fs::is_directory(folder, ec) || ec) return;
  fs::path canonical_folder = fs::canonical(folder, ec);
  if (ec) return;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code entry_ec;
    if (!is_preset_extension(entry.path()) || !entry.is_regular_file(entry_ec) || entry_ec) continue;
    // The walk never enters a linked folder, so only a file that is itself a link can resolve
    // elsewhere; any other file's canonical form is the folder's with the same relative path, and
    // resolving it again would cost a system call per path component on every frame.
    fs::path rel;
    if (entry.is_symlink(entry_ec)) {
      fs::path file = fs::canonical(entry.path(), entry_ec);
      if (entry_ec) continue;
      rel = file.lexically_relative(canonical_folder);
    } else {
      rel = entry.path().lexically_relative(folder);
    }
    // A link that leads outside the folder has no relative form inside it.
    if (rel.empty() || *rel.begin() == "..") continue;
    std::string relative = rel.generic_string();
    if (qel_path_is_hidden(relative)) continue;
    g_qel_shader_presets.push_back({qel_path_file_name(relative), it->path().generic_string()});
  }
  std::sort(g_qel_shader_presets.begin(), g_qel_shader_presets.end(),
            [](const QelShaderPreset& a, const QelShaderPreset& b) { return a.display_name < b.display_name; });
}

void qel_shader_file_chosen(LauncherModel* model, const char* path) {
  if (path) launcher_shader_set(model, path);
}

void qel_shader_section(LauncherModel* m, const QelTheme* theme, float label_x) {
  if (!m || !m->shader_offered) return;
  constexpr float kSmallGap = 8.0f;
  qel_row_label("Shader", theme, label_x);
  float width = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * kSmallGap);
  qel_shader_scan();
  const char* stored = m->settings.shader;
  const StoredFile stored_file(stored);
  std::string preview = stored[0] ? "Custom" : "None";
  for (const QelShaderPreset& preset : g_qel_shader_presets) {
    if (stored_file.NamedBy(preset.path.c_str())) {
      preview = preset.display_name;
      break;
    }
  }
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    qel_shader_scan();
    if (ImGui::Selectable("None", stored[0] == 0)) launcher_shader_clear(m);
    observe("Shader: None");
    for (size_t i = 0; i < g_qel_shader_presets.size(); ++i) {
      const QelShaderPreset& preset = g_qel_shader_presets[i];
      ImGui::PushID((int)i);
      if (ImGui::Selectable(preset.display_name.c_str(), stored_file.NamedBy(preset.path.c_str())))
        launcher_shader_set(m, stored_preset_path(m, preset.path).c_str());
      observe(("Shader: " + preset.display_name).c_str());
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", preset.path.c_str());
      ImGui::PopID();
    }
    if (stored[0] && preview == "Custom") {
      ImGui::BeginDisabled(true);
      ImGui::Selectable("Custom", true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  observe("Shader");
  if (stored[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", stored);

  ImGui::SameLine(0.0f, kSmallGap);
  bool can_browse = g_qel_pick_open_file != nullptr;
  ImGui::BeginDisabled(!can_browse);
  bool browse = ImGui::Button("Browse##shader", ImVec2(78.0f, 30.0f));
  ImGui::EndDisabled();
  observe("Browse##shader", can_browse);
  if (browse && can_browse) {
    static const char* const kPatterns[] = {"*.glsl", "*.glslp"};
    g_qel_pick_open_file("Select GLSL shader", kPatterns, 2, "GLSL shader (.glsl .glslp)",
                         [m](const char* path) { qel_shader_file_chosen(m, path); });
  }

  ImGui::SameLine(0.0f, kSmallGap);
  if (ImGui::Button("Folder##shader", ImVec2(72.0f, 30.0f))) open_shader_folder();
  observe("Folder##shader");
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("Open assets/shaders to add presets.");

  ImGui::SameLine(0.0f, kSmallGap);
  ImGui::BeginDisabled(stored[0] == 0);
  bool clear = ImGui::Button("Clear##shader", ImVec2(64.0f, 30.0f));
  ImGui::EndDisabled();
  observe("Clear##shader", stored[0] != 0);
  if (clear) launcher_shader_clear(m);
}
