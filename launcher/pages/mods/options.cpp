/*
 * Draws and applies the editors for one mod option (checkbox, combo, text field, integer spinner),
 * the Files section of a feature with its file and folder pickers, package installation from a
 * file picker, and opening a chosen folder through a file URL. An option edit goes to the
 * provider's set-option slot in the frame the editor commits, and BiosRefresh follows it. Picker
 * results arrive later through callbacks. These callbacks store the path with the provider and
 * then read the resource back to learn whether it is ready. The text and integer editors keep
 * per-widget state in file-level globals across frames, which qel_mod_editors_reset clears.
 * Required files are asked for one at a time, and each verified pick continues the chain from the
 * next index.
 */
#include "launcher/pages/mods/options.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_misc.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "launcher/model/bios.h"
#include "launcher/model/launcher_model.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/mods/draw.h"
#include "launcher/pages/mods/mods_screen.h"
#include "launcher/pages/settings/settings_screen.h"

namespace fs = std::filesystem;

namespace {

using namespace qel_mods_draw;

// Every editor row draws its label at the left and starts the field at this x offset, so the
// fields line up in one column.
constexpr float kFieldX = 260.0f;
constexpr float kFieldWidth = 230.0f;

// The default behind g_qel_mods_pick_folder; it forwards the title and the callback to the shared
// folder picker.
void PickFolderThroughPicker(const char* title, std::function<void(const char*)> done) {
  qel_pick_folder(nullptr, title, std::move(done));
}

// Per-widget state of an integer editor. value is what the spinner shows, synced is the provider
// text it was last loaded from or committed as, and known marks an entry that has been
// initialised.
struct IntegerEdit {
  int64_t value = 0;
  std::string synced;
  bool known = false;
};
// Keyed by the ImGui ID of each "##integer" field. Each option's editor sits inside its own
// PushID(option->id) scope, so it keeps its own in-progress value between frames until
// qel_mod_editors_reset.
std::unordered_map<ImGuiID, IntegerEdit> g_integer_edits;
// The shared edit buffer for whichever text option field is active. g_text_owner holds that
// field's ImGui ID, or 0 when no field owns the buffer.
char g_text_buffer[128];
ImGuiID g_text_owner = 0;

// Call this immediately before the field widget, because SetNextItemWidth applies only to the next
// item drawn.
void LabelThenField(const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::SameLine(kFieldX);
  ImGui::SetNextItemWidth(kFieldWidth);
}

// Accepts only a complete base-10 number. Empty text, trailing characters as in "12a", and
// out-of-range values (strtoll sets ERANGE) all return false and leave *out unchanged. errno is
// cleared first because strtoll sets it only on failure.
bool ParseInteger(const char* text, int64_t* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  *out = value;
  return true;
}

// The editors of one option: boolean, choice, text and integer. `choice` reads choice i; returns
// true with the new value in `out` when the player changed it.
bool DrawOption(const ModsProviderOption* option, const std::function<bool(int32_t, ModsProviderChoice*)>& choice,
                char* out, size_t out_size) {
  // Kind 0 is a boolean, 1 a choice and 3 text; any other kind is drawn as an integer.
  switch (option->kind) {
    case 0: {
      // The value is stored as text, and only exactly "true" counts as on, so "True" or "1" show
      // unchecked. A click writes back "true" or "false".
      bool on = std::strcmp(option->value, "true") == 0;
      bool clicked = ImGui::Checkbox(option->label, &on);
      qel_observe_item(option->label, true);
      if (clicked) launcher_copy_text(out, out_size, on ? "true" : "false");
      return clicked;
    }
    case 1: {
      LabelThenField(option->label);
      // When no choice matches, the preview shows the raw value, for example a value the provider
      // no longer lists. A choice with an empty label shows its value instead.
      std::string preview = option->value;
      for (int32_t i = 0; i < option->choice_count; ++i) {
        ModsProviderChoice c{};
        if (choice(i, &c) && std::strcmp(c.value, option->value) == 0) {
          preview = c.label[0] ? c.label : c.value;
          break;
        }
      }
      bool changed = false;
      if (ImGui::BeginCombo("##choice", preview.c_str())) {
        for (int32_t i = 0; i < option->choice_count; ++i) {
          ModsProviderChoice c{};
          if (!choice(i, &c)) continue;
          // Labels may repeat, so each Selectable gets its index as an ID scope.
          ImGui::PushID(i);
          bool current = std::strcmp(c.value, option->value) == 0;
          if (ImGui::Selectable(c.label[0] ? c.label : c.value, current)) {
            launcher_copy_text(out, out_size, c.value);
            changed = true;
          }
          qel_observe_item(("choice:" + std::string(c.value)).c_str(), true);
          if (current) ImGui::SetItemDefaultFocus();
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      qel_observe_item(("combo:" + std::string(option->id)).c_str(), true);
      return changed;
    }
    case 3:
      return qel_mod_text_option(option, out, out_size);
    default:
      return qel_mod_integer_option(option, out, out_size);
  }
}

void DescriptionTooltip(const ModsProviderOption* option) {
  // Skips the tooltip when the description is empty. AllowWhenDisabled keeps the tooltip working
  // on read-only options drawn inside BeginDisabled.
  if (!option->description[0] || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(420.0f);
  ImGui::TextUnformatted(option->description);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Takes the text after whichever of '/' and '\\' comes last, so mixed separators work:
// "C:\\mods/pack\\tex" gives "tex". A path with no separator is returned whole.
std::string LastComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  const char* last = slash > back ? slash : back;
  return last ? last + 1 : path;
}

// Compares only the prefix's length, so an empty prefix matches any text.
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The resource's record as the provider holds it now; false when it is gone.
bool ReadResource(const ModsProvider* p, const std::string& package_id, const std::string& feature_id,
                  const std::string& resource_id, ModsProviderResource* out) {
  // Matches on id, so the lookup does not depend on the resource's position in the list at the
  // time of the call.
  if (!p->provider_feature_resource_count || !p->provider_feature_resource_get) return false;
  int32_t count = p->provider_feature_resource_count(p->context, package_id.c_str(), feature_id.c_str());
  for (int32_t i = 0; i < count; ++i)
    if (p->provider_feature_resource_get(p->context, package_id.c_str(), feature_id.c_str(), i, out) &&
        resource_id == out->id)
      return true;
  return false;
}

// Clearing is offered only for optional resources that have a path; a required resource can only
// be replaced by picking again.
void ResourceRow(LauncherModel* m, const QelTheme* theme, const ModsProviderFeature* f, const ModsProviderResource& r) {
  const ModsProvider* p = m->mods_provider;
  // A texture pack is recognised only by this exact file description. It gets its own button text
  // and a green status when ready.
  bool texture_pack = std::strcmp(r.file_description, "HD texture pack") == 0;
  bool folder = qel_resource_is_folder(&r);
  char line[300];
  if (r.required)
    ImGui::TextUnformatted(r.label);
  else {
    std::snprintf(line, sizeof line, "%s %s", r.label, "(optional)");
    ImGui::TextUnformatted(line);
  }
  if (r.description[0]) ColoredWrapped(theme, kQelModsText, r.description);
  const char* status = r.status[0] ? r.status : "Not selected";
  if (r.ready && texture_pack) {
    ImGui::TextColored(ImVec4(0.25f, 0.8f, 0.35f, 1.0f), "%s", status);
  } else {
    // A ready resource uses the title colour. The two "nothing installed" statuses stay muted. Any
    // other not-ready status is a warning when the resource is required or already has a chosen
    // path; otherwise it stays muted.
    int32_t role = kQelModsMuted;
    if (r.ready)
      role = kQelModsTitle;
    else if (StartsWith(status, "Not installed") || StartsWith(status, "No texture pack installed"))
      role = kQelModsMuted;
    else if (r.required || r.path[0])
      role = kQelModsWarning;
    Colored(theme, role, status);
  }
  if (r.path[0]) {
    Colored(theme, kQelModsMuted, LastComponent(r.path).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
  }
  const char* button = texture_pack ? "Select Texture Pack Folder"
                       : r.path[0]  ? (folder ? "Change folder" : "Change file")
                                    : (folder ? "Select folder" : "Select file");
  bool pick = ImGui::Button(button);
  qel_observe_item(button, true);
  if (pick) qel_mod_pick_resource(m, f->package_id, f->id, &r, nullptr);
  if (!r.required && r.path[0]) {
    ImGui::SameLine();
    bool clear = ImGui::Button("Clear selection");
    qel_observe_item("Clear selection", true);
    if (clear) {
      // Clearing stores an empty path through the same setter the pickers use.
      // qel_mod_files_section returns early when that slot is null, so it is present here.
      if (p->provider_feature_resource_set_path(p->context, f->package_id, f->id, r.id, "")) {
        std::snprintf(line, sizeof line, "%s selection cleared. Changes apply on PLAY.", r.label);
        Status(m, line);
      } else {
        qel_mod_error_text(m);
      }
    }
  }
  if (folder && r.path[0]) {
    ImGui::SameLine();
    bool open = ImGui::Button("Open folder");
    qel_observe_item("Open folder", true);
    if (open) qel_mod_open_folder(m, r.label, r.path);
  }
}

// Characters copied into a file URL as they are. '/' is kept so separators stay separators; every
// other byte is percent-encoded.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// A null path is a cancelled picker and leaves the status line alone. A missing install slot or a
// refused install is reported through qel_mod_error_text.
void InstallChosen(LauncherModel* m, const char* path) {
  if (!path || !m) return;
  const ModsProvider* p = m->mods_provider;
  if (p && p->provider_install && p->provider_install(p->context, path))
    Status(m, "Package installed. Changes apply when you press PLAY.");
  else
    qel_mod_error_text(m);
}

}  // namespace

// A replaceable hook that folder resources are picked through.
void (*g_qel_mods_pick_folder)(const char* title, std::function<void(const char*)> done) = PickFolderThroughPicker;

// Clamps the value into [min, max], then rounds down to the step grid anchored at min. With min 5,
// max 50, step 10 and value 37, the offset is 32, minus 32 % 10 = 2, giving 35. A step of zero or
// less counts as 1, and an inverted range returns min.
int64_t qel_mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step) {
  if (max < min) return min;
  if (value < min) value = min;
  if (value > max) value = max;
  uint64_t unit = step > 0 ? (uint64_t)step : 1u;
  // The distance from min fits in 64 unsigned bits even for the full signed range.
  uint64_t offset = (uint64_t)value - (uint64_t)min;
  offset -= offset % unit;
  return (int64_t)((uint64_t)min + offset);
}

bool qel_mod_integer_option(const ModsProviderOption* option, char* out, size_t out_size) {
  LabelThenField(option->label);
  // hi is never below lo, so an inverted range collapses to min. A value that does not parse shows
  // as min.
  int64_t lo = option->min, hi = option->max < option->min ? option->min : option->max;
  int64_t parsed = lo;
  if (!ParseInteger(option->value, &parsed)) parsed = lo;
  if (parsed > hi) parsed = hi;
  ImGuiID id = ImGui::GetID("##integer");
  IntegerEdit& edit = g_integer_edits[id];
  // The editor reloads only when the provider's text differs from what it last synced. A value
  // stepped but not yet committed therefore survives between frames, while a change made elsewhere
  // replaces it.
  if (!edit.known || edit.synced != option->value) {
    edit.value = parsed < lo ? lo : parsed;
    edit.synced = option->value;
    edit.known = true;
  }
  int64_t step = option->step > 0 ? option->step : 1;
  // step is passed as both the step and the fast step, so the +/- buttons move by the same amount
  // with or without Ctrl.
  bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value, &step, &step, "%lld");
  qel_observe_item(("integer:" + std::string(option->id)).c_str(), true);
  // Commits when editing ends after a change, or when the value changed while the field was not
  // active, as with a +/- click. Typing alone waits for deactivation.
  bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
  if (!commit) return false;
  // Snaps with the option's own bounds. The committed text becomes synced, so the next frame does
  // not reload over it.
  edit.value = qel_mod_integer_snap(edit.value, option->min, option->max, option->step);
  std::snprintf(out, out_size, "%lld", (long long)edit.value);
  edit.synced = out;
  return true;
}

bool qel_mod_text_option(const ModsProviderOption* option, char* out, size_t out_size) {
  LabelThenField(option->label);
  ImGuiID id = ImGui::GetID("##text");
  bool owner = g_text_owner == id;
  // Only the owning field edits the shared buffer; the others show their value from a copy so
  // that drawing them never overwrites the text being typed.
  char shown[sizeof g_text_buffer];
  char* buffer = owner ? g_text_buffer : shown;
  if (!owner) launcher_copy_text(shown, sizeof shown, option->value);
  ImGui::InputText("##text", buffer, sizeof g_text_buffer);
  qel_observe_item(("text:" + std::string(option->id)).c_str(), true);
  // On activation the clicked field takes the buffer, seeded from the copy it just drew. From the
  // next frame on, InputText edits g_text_buffer directly.
  if (ImGui::IsItemActivated() && !owner) {
    std::memcpy(g_text_buffer, shown, sizeof g_text_buffer);
    g_text_owner = id;
  }
  bool committed = false;
  // Only a deactivation after an edit commits. Clicking away without a change returns false.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    launcher_copy_text(out, out_size, buffer);
    committed = true;
  }
  // Ownership is released on any deactivation, so the next field activated can take the buffer.
  if (ImGui::IsItemDeactivated() && g_text_owner == id) g_text_owner = 0;
  return committed;
}

// Drops every in-progress integer value and any text ownership, so each editor reloads from its
// option's value on the next frame.
void qel_mod_editors_reset(void) {
  g_integer_edits.clear();
  g_text_owner = 0;
  g_text_buffer[0] = '\0';
}

// A read-only option is drawn disabled, and a reported change is still not sent when read_only is
// set. BiosRefresh runs after every set attempt, successful or not. The editor overwrites the
// 128-byte value copy only on a change.
void qel_mod_feature_option(LauncherModel* m, const ModsProviderFeature* f, const ModsProviderOption* option) {
  if (!m || !f || !option) return;
  const ModsProvider* p = m->mods_provider;
  if (!p) return;
  ImGui::PushID(option->id);
  ImGui::BeginDisabled(option->read_only != 0);
  char value[128];
  launcher_copy_text(value, sizeof value, option->value);
  // Reads choices through the feature-level slot. Without that slot no choice is readable, so the
  // combo lists nothing and previews the raw value.
  auto choice = [&](int32_t i, ModsProviderChoice* out) {
    return p->provider_feature_choice_get &&
           p->provider_feature_choice_get(p->context, f->package_id, f->id, option->id, i, out) != 0;
  };
  ImGui::BeginGroup();
  bool changed = DrawOption(option, choice, value, sizeof value);
  ImGui::EndGroup();
  ImGui::EndDisabled();
  DescriptionTooltip(option);
  if (changed && !option->read_only && p->provider_feature_set_option) {
    if (!p->provider_feature_set_option(p->context, f->package_id, f->id, option->id, value)) qel_mod_error_text(m);
    BiosRefresh(m);
  }
  ImGui::PopID();
}

// Works like the feature form but through the package-level choice and option slots, with no
// read-only handling.
void qel_mod_package_option(LauncherModel* m, const ModsProviderPackage* package, const ModsProviderOption* option) {
  if (!m || !package || !option) return;
  const ModsProvider* p = m->mods_provider;
  if (!p) return;
  ImGui::PushID(option->id);
  char value[128];
  launcher_copy_text(value, sizeof value, option->value);
  auto choice = [&](int32_t i, ModsProviderChoice* out) {
    return p->provider_choice_get && p->provider_choice_get(p->context, package->id, option, i, out) != 0;
  };
  ImGui::BeginGroup();
  bool changed = DrawOption(option, choice, value, sizeof value);
  ImGui::EndGroup();
  DescriptionTooltip(option);
  if (changed && p->provider_set_option) {
    if (!p->provider_set_option(p->context, package->id, option, value)) qel_mod_error_text(m);
    BiosRefresh(m);
  }
  ImGui::PopID();
}

void qel_mod_install_picker(LauncherModel* m) {
  const ModsProvider* p = m ? m->mods_provider : nullptr;
  if (!p || !p->provider_install || !g_qel_pick_open_file) return;
  // The filter is "*" followed by the provider's package extension. The description falls back to
  // fixed text when the provider gives none.
  std::string pattern = std::string("*") + Extension(p);
  const char* patterns[] = {pattern.c_str()};
  const char* description = p->package_description && *p->package_description ? p->package_description
                                                                                : "Pellmoor mod package (.harlpak)";
  // The view is captured when the picker opens, because the callback runs later; features is true
  // when mods_view is 0. Both handlers run InstallChosen.
  bool features = m->mods_view == 0;
  g_qel_pick_open_file("Install Mod Package", patterns, 1, description, [m, features](const char* path) {
    if (features)
      qel_mod_details_install_chosen(m, path);
    else
      qel_mod_list_install_chosen(m, path);
  });
}

void qel_mod_list_install_chosen(LauncherModel* m, const char* path) { InstallChosen(m, path); }
void qel_mod_details_install_chosen(LauncherModel* m, const char* path) { InstallChosen(m, path); }

bool qel_resource_is_folder(const ModsProviderResource* r) {
  return r && (std::strcmp(r->format, "directory") == 0 || std::strcmp(r->format, "folder") == 0);
}

// Splits a comma-separated list and drops empty pieces: "*.bin,,*.img," gives two patterns. Spaces
// stay part of a pattern, and null gives none.
std::vector<std::string> qel_mod_resource_patterns(const char* patterns) {
  std::vector<std::string> out;
  std::string piece;
  for (const char* c = patterns ? patterns : "";; ++c) {
    if (*c == ',' || *c == '\0') {
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
      if (*c == '\0') break;
    } else {
      piece += *c;
    }
  }
  return out;
}

// Returns unless the count, get and set-path slots all exist, which lets ResourceRow call the
// setter directly. A resource that fails to read is skipped.
void qel_mod_files_section(LauncherModel* m, const QelTheme* theme, const ModsProviderFeature* f) {
  const ModsProvider* p = m ? m->mods_provider : nullptr;
  if (!p || !f || !p->provider_feature_resource_count || !p->provider_feature_resource_get ||
      !p->provider_feature_resource_set_path)
    return;
  ImGui::Spacing();
  ImGui::Separator();
  Colored(theme, kQelModsHeading, "Files");
  int32_t count = p->provider_feature_resource_count(p->context, f->package_id, f->id);
  for (int32_t i = 0; i < count; ++i) {
    ModsProviderResource r{};
    if (!p->provider_feature_resource_get(p->context, f->package_id, f->id, i, &r)) continue;
    ImGui::PushID(r.id);
    ResourceRow(m, theme, f, r);
    ImGui::PopID();
  }
}

void qel_mod_pick_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                           const ModsProviderResource* resource, QelModPickContinuation continuation) {
  const ModsProvider* p = m ? m->mods_provider : nullptr;
  if (!p || !p->provider_feature_resource_set_path || !resource || !package_id || !feature_id) return;
  // The ids and label are copied into owned strings because the callback can outlive this call and
  // the caller's record.
  std::string package = package_id, feature = feature_id, id = resource->id, label = resource->label;
  auto done = [m, p, package, feature, id, label, continuation](const char* path) {
    if (!path) {
      if (continuation) continuation(false, nullptr);
      return;
    }
    bool ready = false;
    if (p->provider_feature_resource_set_path(p->context, package.c_str(), feature.c_str(), id.c_str(), path)) {
      // The provider stores any path; only its record tells whether the file is the right one.
      ModsProviderResource stored{};
      if (ReadResource(p, package, feature, id, &stored) && stored.ready) {
        ready = true;
        char line[300];
        std::snprintf(line, sizeof line, "%s verified. Changes apply on PLAY.", label.c_str());
        Status(m, line);
      } else {
        // On rejection the provider's status for the stored path is shown. ready stays false even
        // though the setter accepted the path.
        Status(m, stored.status[0] ? stored.status : "Not selected");
      }
    } else {
      qel_mod_error_text(m);
    }
    // The continuation gets ready and the path. A null path means cancelled; a non-null path with
    // ready false means stored but not verified, or refused.
    if (continuation) continuation(ready, path);
  };
  // Folder resources go to the folder hook and the rest to the file picker. When the needed picker
  // is null, nothing opens and the continuation is never called.
  if (qel_resource_is_folder(resource)) {
    if (g_qel_mods_pick_folder) g_qel_mods_pick_folder(resource->label, std::move(done));
    return;
  }
  if (!g_qel_pick_open_file) return;
  std::vector<std::string> patterns = qel_mod_resource_patterns(resource->file_patterns);
  std::vector<const char*> pointers;
  for (const std::string& pattern : patterns) pointers.push_back(pattern.c_str());
  g_qel_pick_open_file(resource->label, pointers.data(), (int32_t)pointers.size(),
                       resource->file_description[0] ? resource->file_description : nullptr, std::move(done));
}

// Opens the picker for the first required resource with no path, from first_index on. A verified
// pick continues from i + 1, and a cancel reports the file under Files. A stored but unverified
// pick ends the chain with the provider's status already shown. Returning after one picker keeps a
// single dialog open at a time.
void qel_mod_required_files_next(LauncherModel* m, const char* package_id, const char* feature_id,
                                 int32_t first_index) {
  const ModsProvider* p = m ? m->mods_provider : nullptr;
  if (!p || !package_id || !feature_id || !p->provider_feature_resource_count || !p->provider_feature_resource_get ||
      !p->provider_feature_resource_set_path)
    return;
  int32_t count = p->provider_feature_resource_count(p->context, package_id, feature_id);
  for (int32_t i = std::max(first_index, 0); i < count; ++i) {
    ModsProviderResource r{};
    if (!p->provider_feature_resource_get(p->context, package_id, feature_id, i, &r) || !r.required || r.path[0])
      continue;
    std::string package = package_id, feature = feature_id, label = r.label;
    qel_mod_pick_resource(m, package_id, feature_id, &r, [m, package, feature, label, i](bool ok, const char* path) {
      if (ok) {
        qel_mod_required_files_next(m, package.c_str(), feature.c_str(), i + 1);
      } else if (!path) {
        char line[300];
        std::snprintf(line, sizeof line, "%s not selected. Select it under Files before PLAY.", label.c_str());
        Status(m, line);
      }
    });
    return;
  }
}

std::string qel_file_url_from_path(const std::string& path) {
  std::string text = fs::path(path).lexically_normal().generic_string();
  for (char& c : text)
    if (c == '\\') c = '/';
  // A path starting with two separators is a network share. If normalising collapsed the doubled
  // lead, it is restored so the URL keeps its host.
  bool network = path.size() >= 2 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\');
  if (network && text.compare(0, 2, "//") != 0) text = (text.size() >= 1 && text[0] == '/' ? "/" : "//") + text;
  std::string url = text.compare(0, 2, "//") == 0 ? "file:" : (!text.empty() && text[0] == '/') ? "file://" : "file:///";
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = (unsigned char)text[i];
    // The only ':' kept literal is a drive colon at index 1 followed by '/'. Every other byte
    // outside the unreserved set becomes %XX with uppercase hex, so UTF-8 names are encoded byte
    // by byte.
    if (Unreserved(c) || (c == ':' && i == 1 && text.size() >= 3 && text[2] == '/')) {
      url += (char)c;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// Fills either url or error and returns which one. The error text goes straight to the status
// line. A relative path resolves against the current working directory through fs::absolute.
bool qel_folder_url(const char* path, std::string* url, std::string* error) {
  url->clear();
  error->clear();
  if (!path || !*path) {
    *error = "No folder selected.";
    return false;
  }
  try {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) {
      *error = ec.message();
      return false;
    }
    bool folder = fs::is_directory(absolute, ec);
    if (folder) {
      *url = qel_file_url_from_path(absolute.string());
      return true;
    }
    // A false result with no error, or a not-found style error, counts as a missing folder; other
    // errors keep their system message.
    bool missing = !ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
    *error = missing ? "The selected folder does not exist." : ec.message();
  } catch (const std::exception& e) {
    *error = std::string("Invalid folder path: ") + e.what();
  }
  return false;
}

// Hands the file URL to SDL_OpenURL. Every outcome ends on the status line: a failed path check,
// an SDL error (or fixed text when SDL gives none), or success.
void qel_mod_open_folder(LauncherModel* m, const char* label, const char* path) {
  if (!m) return;
  std::string url, error;
  char line[400];
  if (!qel_folder_url(path, &url, &error)) {
    std::snprintf(line, sizeof line, "Could not open folder: %s", error.c_str());
  } else if (SDL_OpenURL(url.c_str())) {
    std::snprintf(line, sizeof line, "%s opened.", label ? label : "");
  } else {
    const char* reason = SDL_GetError();
    std::snprintf(line, sizeof line, "Could not open folder: %s",
                  reason && *reason ? reason : "The system folder opener failed.");
  }
  Status(m, line);
}
