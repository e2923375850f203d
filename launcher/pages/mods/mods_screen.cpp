/*
 * Draws the mods page: an optional ROM patch section, any package load errors, then a feature view
 * or a package view. The view is picked with radio buttons when the provider is feature-based and
 * is otherwise forced to packages. Every query and change goes through the ModsProvider's function
 * pointers with its context, and optional pointers are checked before they are called. Selection
 * lives in the model as selected_feature and selected_package, which are indices into the
 * provider's lists, and each view moves them off unusable entries on every frame. A failed change
 * writes the provider's error text, or a default message, into mods_status. Changes that may alter
 * the required BIOS end with BiosRefresh.
 */
#include "launcher/pages/mods/mods_screen.h"

#include <SDL3/SDL_misc.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/bios.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/pages/mods/draw.h"
#include "launcher/pages/mods/options.h"
#include "launcher/pages/mods/quick_mods.h"
#include "launcher/pages/settings/settings_screen.h"

namespace {

using namespace qel_mods_draw;

constexpr const char* kExperimentalText =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
constexpr const char* kDeveloperText =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// Both the count and the getter are needed to walk the feature list.
bool HasFeatureList(const ModsProvider* p) { return p && p->provider_feature_count && p->provider_feature_get; }

// An empty error string counts as no error, so callers fall back to their default message.
const char* ProviderError(const ModsProvider* p) {
  const char* text = p && p->provider_error ? p->provider_error(p->context) : nullptr;
  return text && *text ? text : nullptr;
}

// Only ASCII letters are lowered; all other bytes pass through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return text;
}

// A null or empty search matches everything. Otherwise this is a case-insensitive substring test.
bool Contains(const char* search, const std::string& haystack) {
  if (!search || !*search) return true;
  return Lower(haystack).find(Lower(search)) != std::string::npos;
}

// Only maturities 1 and 2 have a badge; any other value gives null, and callers show nothing.
const char* MaturityWord(int32_t maturity) {
  return maturity == 1 ? "EXPERIMENTAL" : maturity == 2 ? "DEVELOPER" : nullptr;
}

int32_t MaturityRole(int32_t maturity) { return maturity == 1 ? kQelModsWarning : kQelModsTitle; }

void MaturityTooltip(int32_t maturity) {
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s\n%s", MaturityWord(maturity), maturity == 1 ? kExperimentalText : kDeveloperText);
}

void WebLink(const char* label, const char* url) {
  if (ImGui::TextLink(label)) SDL_OpenURL(url);
  qel_observe_item(label, true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

void SourceLink(const QelTheme* theme, const char* label, const char* url) {
  if (!url || !*url) return;
  Colored(theme, kQelModsMuted, "Source: ");
  ImGui::SameLine(0.0f, 0.0f);
  WebLink(label && *label ? label : "Project page", url);
}

// The search text is stored in the model and shared by both views.
void SearchField(LauncherModel* m, const char* hint) {
  ImGui::SetNextItemWidth(300.0f);
  ImGui::InputTextWithHint("##mod_search", hint, m->mods_search, sizeof m->mods_search);
}

// Called only after qel_mods_page has checked that the provider is not null.
void LoadErrors(LauncherModel* m, const QelTheme* theme) {
  const ModsProvider* p = m->mods_provider;
  if (!p->load_error_count || !p->load_error_get) return;
  int32_t count = p->load_error_count(p->context);
  if (count <= 0) return;
  char title[96];
  // The text after "###" fixes the header's ID, so its open state survives when the count in the
  // label changes.
  std::snprintf(title, sizeof title, count == 1 ? "%d mod package could not be loaded###mod_load_errors"
                                                : "%d mod packages could not be loaded###mod_load_errors",
                count);
  if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
    Colored(theme, kQelModsMuted,
            "These are not installed. Fix the manifest and restart, or run: harlpak validate <path>");
    for (int32_t i = 0; i < count; ++i) {
      ModsProviderDiagnostic error{};
      // An error that cannot be fetched is skipped, not shown as blank.
      if (!p->load_error_get(p->context, i, &error)) continue;
      // The index keeps rows with identical messages apart.
      ImGui::PushID(i);
      ColoredWrapped(theme, kQelModsWarning, error.message);
      if (error.key[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(error.key);
        ImGui::PopTextWrapPos();
      }
      ImGui::PopID();
    }
  }
  qel_observe_item(title, true);
  ImGui::Separator();
}

void FeatureRow(LauncherModel* m, const QelTheme* theme, const QelModFeatureEntry& entry) {
  const ModsProviderFeature& f = entry.record;
  // Scoping by package and feature ID makes each row's "##enabled" checkbox unique.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  bool enabled = f.enabled != 0;
  std::string key = std::string(f.package_id) + "/" + f.id;
  // The checkbox edits a local copy. The real change goes through qel_change_mod_feature, and the
  // next frame redraws from the provider's record.
  if (ImGui::Checkbox("##enabled", &enabled)) qel_change_mod_feature(m, &f, enabled);
  qel_observe_item(("enabled:" + key).c_str(), true);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s %s\n%s%s%s", f.enabled ? "Disable" : "Enable", f.name, f.description,
                      f.status[0] ? "\n" : "", f.status);
  if (f.needs_attention) {
    ImGui::SameLine();
    Colored(theme, kQelModsWarning, "!");
    if (ImGui::IsItemHovered() && f.status[0]) ImGui::SetTooltip("%s", f.status);
  }
  if (f.maturity == 1 || f.maturity == 2) {
    ImGui::SameLine();
    Colored(theme, MaturityRole(f.maturity), f.maturity == 1 ? "EXP" : "DEV");
    MaturityTooltip(f.maturity);
  }
  ImGui::SameLine();
  char label[400];
  // Two lines: the feature name, then the package name (or its ID when the name is empty), plus
  // the version after two spaces when there is one.
  std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                f.package_version[0] ? "  " : "", f.package_version);
  // selected_feature holds the provider's index, not the row's position in the sorted list.
  if (ImGui::Selectable(label, m->selected_feature == entry.index, 0, ImVec2(0.0f, 44.0f)))
    m->selected_feature = entry.index;
  qel_observe_item(("feature:" + key).c_str(), true);
  ImGui::PopID();
  ImGui::PopID();
}

// listed arrives sorted by group first, so features of one group are adjacent. Each pass takes one
// run; for example, groups A, A, B give the runs 0 to 2 and 2 to 3.
void FeatureList(LauncherModel* m, const QelTheme* theme, const std::vector<const QelModFeatureEntry*>& listed,
                 int32_t usable) {
  ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), ImGuiChildFlags_Borders);
  if (listed.empty())
    Colored(theme, kQelModsMuted, usable > 0 ? "No matching features." : "No mod features installed.");
  size_t i = 0;
  while (i < listed.size()) {
    const char* group = listed[i]->record.group;
    size_t end = i;
    while (end < listed.size() && std::strcmp(listed[end]->record.group, group) == 0) ++end;
    // While a search is active, every group header is forced open so matches are not hidden.
    if (m->mods_search[0]) ImGui::SetNextItemOpen(true);
    // An empty group shows as "General", and its ID differs from a group literally named
    // "General".
    std::string title = group[0] ? std::string(group) : std::string("General##general");
    bool open = ImGui::CollapsingHeader(title.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
    qel_observe_item(("group:" + std::string(group[0] ? group : "General")).c_str(), true);
    if (open)
      for (size_t k = i; k < end; ++k) FeatureRow(m, theme, *listed[k]);
    i = end;
  }
  ImGui::EndChild();
}

// A heading whenever an option's group differs from the one before it.
void GroupHeading(const QelTheme* theme, std::string* previous, const char* group, const char* empty_title) {
  // previous starts empty, so options with an empty group that come first get no heading.
  // empty_title appears only when an empty group follows a named one.
  if (*previous == group) return;
  ImGui::Spacing();
  Colored(theme, kQelModsHeading, group[0] ? group : empty_title);
  ImGui::Separator();
  *previous = group;
}

void CameraSection(LauncherModel* m, const QelTheme* theme, const ModsProviderFeature& f) {
  ImGui::Separator();
  Colored(theme, kQelModsHeading, "3D camera controls");
  ColoredWrapped(theme, kQelModsText,
                 f.enabled ? "This mod adds live camera input. Review the current right-stick and keyboard "
                             "bindings before playing."
                           : "Enable this feature to expose its camera bindings on the Controller page.");
  if (f.enabled) {
    bool pressed = ImGui::Button("Review Camera Bindings");
    qel_observe_item("Review Camera Bindings", true);
    // Only selects player 0 through the launcher; the button appears only while the feature is
    // enabled.
    if (pressed) launcher_set_selected_player(m, 0);
  }
}

// The feature is fetched again by selected_feature, which the features view has already clamped
// and moved to a usable entry. With no usable features, the provider is never asked.
void FeatureDetail(LauncherModel* m, const QelTheme* theme, bool any_usable) {
  const ModsProvider* p = m->mods_provider;
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders);
  ModsProviderFeature f{};
  bool shown = any_usable && p->provider_feature_get(p->context, m->selected_feature, &f) &&
               qel_mod_feature_usable(p, &f);
  if (!shown) {
    Colored(theme, kQelModsMuted, "Install or select a feature to configure it.");
    ImGui::EndChild();
    return;
  }
  Colored(theme, kQelModsTitle, f.name);
  // line_open records whether something already sits on the current line, so the next badge joins
  // it with SameLine.
  bool line_open = false;
  // The Quick Mods toggle needs both the model's quick mods card and the provider's setter. A
  // rejected change is reported through mods_status.
  if (m->quick_mods_card && p->set_quick_mod) {
    bool quick = f.quick != 0;
    if (ImGui::Checkbox("Show in Quick Mods", &quick) &&
        !p->set_quick_mod(p->context, f.package_id, f.id, quick ? 1 : 0))
      qel_mod_error_text(m);
    qel_observe_item("Show in Quick Mods", true);
    line_open = true;
  }
  if (f.maturity == 1 || f.maturity == 2) {
    if (line_open) ImGui::SameLine();
    Colored(theme, MaturityRole(f.maturity), MaturityWord(f.maturity));
    MaturityTooltip(f.maturity);
    line_open = true;
  }
  if (f.group[0]) {
    if (line_open) ImGui::SameLine();
    Colored(theme, kQelModsMuted, f.group);
  }
  char from[300];
  std::snprintf(from, sizeof from, "From %s%s%s", f.package_name[0] ? f.package_name : f.package_id,
                f.package_version[0] ? " " : "", f.package_version);
  Colored(theme, kQelModsMuted, from);
  qel_mod_author_line(f.package_author, f.links, f.link_count, theme);
  SourceLink(theme, f.source_label, f.source_url);
  if (f.maturity == 1 || f.maturity == 2)
    ColoredWrapped(theme, MaturityRole(f.maturity), f.maturity == 1 ? kExperimentalText : kDeveloperText);
  ColoredWrapped(theme, kQelModsText, f.description);
  if (f.camera_controls) CameraSection(m, theme, f);
  // The files section needs all three resource calls and at least one resource.
  if (p->provider_feature_resource_count && p->provider_feature_resource_get &&
      p->provider_feature_resource_set_path &&
      p->provider_feature_resource_count(p->context, f.package_id, f.id) > 0)
    qel_mod_files_section(m, theme, &f);
  qel_mod_check_report(m, theme, &f);
  if (f.option_count > 0) {
    ImGui::Separator();
    std::string previous_group;
    for (int32_t i = 0; i < f.option_count; ++i) {
      ModsProviderOption option{};
      // Options that cannot be fetched are skipped; the rest keep their provider order for the
      // group headings.
      if (!p->provider_feature_option_get(p->context, f.package_id, f.id, i, &option)) continue;
      GroupHeading(theme, &previous_group, option.group, "Configuration");
      qel_mod_feature_option(m, &f, &option);
    }
  }
  ImGui::EndChild();
}

void PackageRow(LauncherModel* m, const QelTheme* theme, int32_t index, const ModsProviderPackage& package,
                bool feature_based) {
  ImGui::PushID(index);
  char label[300];
  // On feature-based providers, the enabled tag is left out, since enabling happens per feature.
  if (feature_based)
    std::snprintf(label, sizeof label, "%s\n%s", package.name, package.version);
  else
    std::snprintf(label, sizeof label, "%s\n%s  %s", package.name, package.version,
                  package.any_feature_enabled ? "[enabled]" : "[disabled]");
  if (ImGui::Selectable(label, m->selected_package == index, 0, ImVec2(0.0f, 52.0f))) m->selected_package = index;
  qel_observe_item(("package:" + std::string(package.id)).c_str(), true);
  if (package.needs_attention) ColoredWrapped(theme, kQelModsWarning, package.status);
  ImGui::PopID();
}

void VersionCombo(LauncherModel* m, const ModsProviderPackage& package, bool* line_open) {
  const ModsProvider* p = m->mods_provider;
  // The picker is shown only when the provider can list and select versions and more than one
  // version is installed.
  if (!p->provider_version_count || !p->provider_version_get || !p->provider_select) return;
  int32_t count = p->provider_version_count(p->context, package.id);
  if (count <= 1) return;
  if (*line_open) ImGui::SameLine();
  *line_open = true;
  ImGui::SetNextItemWidth(170.0f);
  if (ImGui::BeginCombo("##mod_version", package.version)) {
    for (int32_t i = 0; i < count; ++i) {
      ModsProviderVersion version{};
      if (!p->provider_version_get(p->context, package.id, i, &version)) continue;
      ImGui::PushID(i);
      bool chosen = ImGui::Selectable(version.version, version.selected != 0);
      qel_observe_item(("version:" + std::string(version.version)).c_str(), true);
      if (version.selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
      // A rejected selection writes the provider's error into mods_status.
      if (chosen && !p->provider_select(p->context, package.id, version.version))
        qel_mod_error_text(m);
    }
    ImGui::EndCombo();
  }
  qel_observe_item("##mod_version", true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
}

void RemoveButton(LauncherModel* m, const ModsProviderPackage& package, bool* line_open) {
  const ModsProvider* p = m->mods_provider;
  if (!package.removable || !p->provider_remove) return;
  if (*line_open) ImGui::SameLine();
  *line_open = true;
  bool pressed = ImGui::Button("Remove");
  qel_observe_item("Remove", true);
  if (pressed) ImGui::OpenPopup("Remove mod package?");
  // BeginPopupModal runs every frame and returns false until the popup has been opened by the
  // button.
  if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(420.0f);
  ImGui::Text("Remove %s %s from this installation?", package.name, package.version);
  ImGui::PopTextWrapPos();
  bool cancel = ImGui::Button("Cancel", ImVec2(110.0f, 0.0f));
  qel_observe_item("Cancel##remove", true);
  ImGui::SameLine();
  bool remove = ImGui::Button("Remove##confirm", ImVec2(110.0f, 0.0f));
  qel_observe_item("Remove##confirm", true);
  if (remove) {
    if (p->provider_remove(p->context, package.id, package.version)) {
      // On success, the selection moves back one (for example, from 3 to 2) so it stays inside the
      // shorter list. The packages view then moves it again if it lands on an unusable package.
      if (m->selected_package > 0) --m->selected_package;
    } else {
      qel_mod_error_text(m);
    }
  }
  if (cancel || remove) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Options are fetched by index up to option_count; any that fail to fetch are skipped.
void PackageOptions(LauncherModel* m, const QelTheme* theme, const ModsProviderPackage& package) {
  const ModsProvider* p = m->mods_provider;
  if (!p->provider_option_get) return;
  std::string previous_group;
  for (int32_t i = 0; i < package.option_count; ++i) {
    ModsProviderOption option{};
    if (!p->provider_option_get(p->context, package.id, i, &option)) continue;
    // To filter options, the package record is copied with its name replaced by the option label
    // and its description by the option's description and group. Its ID and author remain the
    // package's, so a search on those keeps every option.
    if (m->mods_search[0]) {
      ModsProviderPackage copy = package;
      launcher_copy_text(copy.name, sizeof copy.name, option.label);
      std::string text = std::string(option.description) + " " + option.group;
      launcher_copy_text(copy.description, sizeof copy.description, text.c_str());
      if (!qel_mod_matches_filter(m->mods_search, &copy)) continue;
    }
    GroupHeading(theme, &previous_group, option.group, "General");
    qel_mod_package_option(m, &package, &option);
  }
}

void PackageDetail(LauncherModel* m, const QelTheme* theme, bool feature_based) {
  const ModsProvider* p = m->mods_provider;
  ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders);
  ModsProviderPackage package{};
  // A failed fetch or an unusable package gives the placeholder instead of details.
  if (!p->provider_package_get(p->context, m->selected_package, &package) ||
      !qel_mod_package_usable(p, package.id)) {
    Colored(theme, kQelModsMuted, "Install or select a package to configure it.");
    ImGui::EndChild();
    return;
  }
  Colored(theme, kQelModsTitle, package.name);
  ImGui::SameLine();
  Colored(theme, kQelModsMuted, package.version);
  qel_mod_author_line(package.author, package.links, package.link_count, theme);
  ColoredWrapped(theme, kQelModsText, package.description);
  SourceLink(theme, package.source_label, package.source_url);
  if (package.license[0]) {
    char license[96];
    std::snprintf(license, sizeof license, "License: %s", package.license);
    Colored(theme, kQelModsMuted, license);
  }
  ImGui::Spacing();
  bool line_open = false;
  // The package-wide toggle exists only for providers that are not feature-based. BiosRefresh runs
  // after the attempt whether it succeeded or not.
  if (!feature_based && p->provider_enable) {
    bool enabled = package.any_feature_enabled != 0;
    if (ImGui::Checkbox("Enabled", &enabled)) {
      if (!p->provider_enable(p->context, package.id, enabled ? 1 : 0)) qel_mod_error_text(m);
      BiosRefresh(m);
    }
    qel_observe_item("Enabled", true);
    line_open = true;
  }
  VersionCombo(m, package, &line_open);
  RemoveButton(m, package, &line_open);
  ImGui::Separator();
  // Feature-based packages are configured per feature in the features view.
  if (!feature_based) PackageOptions(m, theme, package);
  ImGui::EndChild();
}

}  // namespace

// A feature counts as locked only while the provider itself is locking.
bool qel_mod_feature_locked(const ModsProvider* provider, const ModsProviderFeature* feature) {
  return provider && feature && feature->locked && provider->locking;
}

// Unlocked features are always usable. A locked feature is usable only when the provider is not
// locking and the feature is enabled; under a locking provider it is never usable.
bool qel_mod_feature_usable(const ModsProvider* provider, const ModsProviderFeature* feature) {
  if (!feature) return false;
  if (!feature->locked) return true;
  return provider && !provider->locking && feature->enabled;
}

// Features that fail to fetch are not counted.
int32_t qel_mod_usable_feature_count(const ModsProvider* provider) {
  if (!HasFeatureList(provider)) return 0;
  int32_t count = provider->provider_feature_count(provider->context), usable = 0;
  for (int32_t i = 0; i < count; ++i) {
    ModsProviderFeature feature{};
    if (provider->provider_feature_get(provider->context, i, &feature) && qel_mod_feature_usable(provider, &feature))
      ++usable;
  }
  return usable;
}

// True when there is no feature list, no ID or no locking. Otherwise a package is usable if any of
// its features is unlocked or it has no features at all. For example, two features that are both
// locked give false.
bool qel_mod_package_usable(const ModsProvider* provider, const char* package_id) {
  if (!HasFeatureList(provider) || !package_id || !provider->locking) return true;
  int32_t count = provider->provider_feature_count(provider->context);
  bool has_feature = false;
  for (int32_t i = 0; i < count; ++i) {
    ModsProviderFeature feature{};
    if (!provider->provider_feature_get(provider->context, i, &feature) ||
        std::strcmp(feature.package_id, package_id) != 0)
      continue;
    has_feature = true;
    if (!qel_mod_feature_locked(provider, &feature)) return true;
  }
  return !has_feature;
}

// The feature view needs the list plus per-feature option reads, enabling and option writes.
bool qel_mod_provider_feature_based(const ModsProvider* p) {
  return HasFeatureList(p) && p->provider_feature_option_get && p->provider_feature_enable &&
         p->provider_feature_set_option;
}

// The feature arrives untyped and is read as a ModsProviderFeature.
bool qel_mod_feature_usable_in_model(const LauncherModel* model, const void* feature) {
  return model && qel_mod_feature_usable(model->mods_provider, static_cast<const ModsProviderFeature*>(feature));
}

void qel_mod_error_text(LauncherModel* model) {
  if (!model) return;
  const char* text = ProviderError(model->mods_provider);
  Status(model, text ? text : kOperationFailed);
}

void qel_change_mod_feature(LauncherModel* m, const ModsProviderFeature* feature, bool enabled) {
  if (!m || !feature) return;
  const ModsProvider* p = m->mods_provider;
  // The checks short-circuit, so the provider's enable call is made only when the page is allowed
  // and the feature is usable.
  bool changed = p && p->provider_feature_enable && launcher_mods_page_allowed(m) &&
                 qel_mod_feature_usable(p, feature) &&
                 p->provider_feature_enable(p->context, feature->package_id, feature->id, enabled ? 1 : 0);
  if (!changed) {
    qel_mod_error_text(m);
  } else if (enabled) {
    qel_mod_required_files_next(m, feature->package_id, feature->id, 0);
  }
  // Runs after failures too, like the package toggle.
  BiosRefresh(m);
}

bool qel_disable_all_mods(LauncherModel* m) {
  if (!m) return false;
  const ModsProvider* p = m->mods_provider;
  if (!HasFeatureList(p) || !p->provider_feature_enable) return false;
  int32_t count = p->provider_feature_count(p->context);
  // Every record is fetched before any change, and one failed fetch aborts with nothing changed. A
  // negative count gives an empty snapshot.
  std::vector<ModsProviderFeature> snapshot(count > 0 ? (size_t)count : 0);
  for (int32_t i = 0; i < count; ++i) {
    if (!p->provider_feature_get(p->context, i, &snapshot[(size_t)i])) {
      qel_mod_error_text(m);
      return false;
    }
  }
  std::vector<size_t> disabled;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    const ModsProviderFeature& f = snapshot[i];
    // Features that are already off, or locked, are left alone.
    if (!f.enabled || qel_mod_feature_locked(p, &f)) continue;
    if (p->provider_feature_enable(p->context, f.package_id, f.id, 0)) {
      disabled.push_back(i);
      continue;
    }
    // On the first failure, the error text is copied before the rollback, which makes further
    // calls to the same provider.
    const char* failure = ProviderError(p);
    std::string kept = failure ? failure : "";
    // Features disabled so far are turned back on, newest first, so the mods end up as they were
    // before the attempt.
    for (auto it = disabled.rbegin(); it != disabled.rend(); ++it)
      p->provider_feature_enable(p->context, snapshot[*it].package_id, snapshot[*it].id, 1);
    if (kept.empty()) {
      qel_mod_error_text(m);
    } else {
      Status(m, kept.c_str());
    }
    return false;
  }
  BiosRefresh(m);
  Status(m, "All mod features disabled. Changes apply on PLAY.");
  return true;
}

bool qel_mod_feature_matches_filter(const char* search, const ModsProviderFeature* f) {
  if (!search || !*search) return true;
  if (!f) return false;
  // All searchable fields are joined with spaces, so a term can match any of them,
  // case-insensitively.
  std::string text = std::string(f->name) + " " + f->id + " " + f->group + " " + f->package_author + " " +
                     f->description + " " + f->package_name + " " + f->package_id + " " + f->status;
  // The maturity word lets a search for "experimental" or "developer" find those features.
  if (const char* word = MaturityWord(f->maturity)) text += std::string(" ") + word;
  return Contains(search, text);
}

bool qel_mod_matches_filter(const char* search, const ModsProviderPackage* p) {
  if (!search || !*search) return true;
  if (!p) return false;
  return Contains(search, std::string(p->name) + " " + p->id + " " + p->author + " " + p->description);
}

// Orders by group, then name, then package ID, then feature ID, so features of one group stay
// together for the list's run splitting.
bool qel_mod_sort_less(const QelModFeatureEntry& a, const QelModFeatureEntry& b) {
  // strcmp compares as unsigned bytes.
  if (int c = std::strcmp(a.record.group, b.record.group)) return c < 0;
  if (int c = std::strcmp(a.record.name, b.record.name)) return c < 0;
  if (int c = std::strcmp(a.record.package_id, b.record.package_id)) return c < 0;
  return std::strcmp(a.record.id, b.record.id) < 0;
}

void qel_mod_author_line(const char* author, const ModsProviderLink* links, int32_t link_count, const QelTheme* theme) {
  if (!author || !*author) return;
  Colored(theme, kQelModsMuted, "by: ");
  std::string rest = author;
  // At most 8 links are considered, and links with an empty name or URL are ignored.
  int32_t count = std::min(link_count, 8);
  // Each pass finds the earliest place any link name appears in the rest of the text, draws the
  // plain text before it and then the link, and continues after the name. For example, "A and B"
  // with links A and B draws link A, then " and ", then link B. When two names start at the same
  // place, the earlier link wins.
  for (;;) {
    size_t best_at = std::string::npos;
    const ModsProviderLink* best = nullptr;
    for (int32_t i = 0; links && i < count; ++i) {
      if (!links[i].name[0] || !links[i].url[0]) continue;
      size_t at = rest.find(links[i].name);
      if (at != std::string::npos && (best == nullptr || at < best_at)) {
        best_at = at;
        best = &links[i];
      }
    }
    if (!best) break;
    if (best_at > 0) {
      ImGui::SameLine(0.0f, 0.0f);
      Colored(theme, kQelModsMuted, rest.substr(0, best_at).c_str());
    }
    ImGui::SameLine(0.0f, 0.0f);
    WebLink(best->name, best->url);
    rest = rest.substr(best_at + std::strlen(best->name));
  }
  if (!rest.empty()) {
    ImGui::SameLine(0.0f, 0.0f);
    Colored(theme, kQelModsMuted, rest.c_str());
  }
}

void qel_mod_check_report(LauncherModel* m, const QelTheme* theme, const ModsProviderFeature* f) {
  if (!m || !f) return;
  // The status line is a warning only when the feature needs attention; otherwise it is muted.
  if (f->status[0]) {
    ImGui::Spacing();
    ColoredWrapped(theme, f->needs_attention ? kQelModsWarning : kQelModsMuted, f->status);
  }
  const ModsProvider* p = m->mods_provider;
  if (!p || !p->provider_diagnostic_count || !p->provider_diagnostic_get) return;
  int32_t count = p->provider_diagnostic_count(p->context, f->package_id, f->id);
  if (count <= 0) return;
  Colored(theme, kQelModsHeading, "Validation");
  ImGui::Separator();
  for (int32_t i = 0; i < count; ++i) {
    ModsProviderDiagnostic d{};
    if (!p->provider_diagnostic_get(p->context, f->package_id, f->id, i, &d)) continue;
    ImGui::PushID(i);
    // Severity 2 is shown as a warning; every other severity is muted.
    ColoredWrapped(theme, d.severity == 2 ? kQelModsWarning : kQelModsMuted, d.message);
    char line[400];
    if (d.key[0]) {
      std::snprintf(line, sizeof line, "Resource: %s", d.key);
      ColoredWrapped(theme, kQelModsMuted, line);
    }
    if (d.other_feature_id[0]) {
      // The other package ID and its separator appear only when it is non-empty.
      std::snprintf(line, sizeof line, "Also involved: %s%s%s", d.other_package_id,
                    d.other_package_id[0] ? " / " : "", d.other_feature_id);
      ColoredWrapped(theme, kQelModsMuted, line);
    }
    ImGui::PopID();
  }
}

void qel_mod_features_view(LauncherModel* m, const QelTheme* theme) {
  const ModsProvider* p = m->mods_provider;
  // Returns without drawing anything unless the provider is feature-based.
  if (!qel_mod_provider_feature_based(p)) return;
  char install[64];
  std::snprintf(install, sizeof install, "Install %s", Extension(p));
  bool can_install = p->provider_install != nullptr;
  if (can_install) {
    bool pressed = ImGui::Button(install);
    qel_observe_item(install, true);
    if (pressed) qel_mod_install_picker(m);
    ImGui::SameLine();
  }
  bool disable_all = ImGui::Button("Disable all");
  qel_observe_item("Disable all", true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Disable every installed mod feature");
  // The outcome of the call shows up through mods_status, which is drawn next.
  if (disable_all) qel_disable_all_mods(m);
  ImGui::SameLine();
  SearchField(m, "Search features, groups, packages...");
  if (m->mods_status[0]) ColoredWrapped(theme, kQelModsWarning, m->mods_status);

  // A negative count is treated as an empty list.
  int32_t count = std::max(0, p->provider_feature_count(p->context));
  // Clamps to the list, for example from 7 to 2 when there are 3 features, and to 0 when there are
  // none.
  m->selected_feature = count > 0 ? std::clamp(m->selected_feature, 0, count - 1) : 0;
  std::vector<QelModFeatureEntry> entries;
  entries.reserve((size_t)count);
  int32_t usable = 0, first_usable = -1;
  bool selected_usable = false;
  for (int32_t i = 0; i < count; ++i) {
    entries.push_back(QelModFeatureEntry{i, {}});
    ModsProviderFeature& record = entries.back().record;
    // Features that fail to fetch or are unusable are dropped straight away.
    if (!p->provider_feature_get(p->context, i, &record) || !qel_mod_feature_usable(p, &record)) {
      entries.pop_back();
      continue;
    }
    if (first_usable < 0) first_usable = i;
    // usable and selected_usable are decided before the search filter, so a selection hidden by
    // the search is kept.
    if (i == m->selected_feature) selected_usable = true;
    ++usable;
    if (!qel_mod_feature_matches_filter(m->mods_search, &record)) entries.pop_back();
  }
  std::vector<const QelModFeatureEntry*> listed;
  listed.reserve(entries.size());
  // entries is not changed after this point, so these pointers stay valid until the end of the
  // function.
  for (const QelModFeatureEntry& entry : entries) listed.push_back(&entry);
  std::sort(listed.begin(), listed.end(),
            [](const QelModFeatureEntry* a, const QelModFeatureEntry* b) { return qel_mod_sort_less(*a, *b); });
  // An unusable selection moves to the first sorted match, or to the first usable index when the
  // search hides everything. For example, with selection 4 locked and the first listed index 2, it
  // becomes 2.
  if (!selected_usable && usable > 0) m->selected_feature = listed.empty() ? first_usable : listed.front()->index;

  FeatureList(m, theme, listed, usable);
  ImGui::SameLine();
  FeatureDetail(m, theme, usable > 0);
}

void qel_mod_packages_view(LauncherModel* m, const QelTheme* theme) {
  const ModsProvider* p = m->mods_provider;
  if (!p->provider_package_count || !p->provider_package_get) return;
  bool feature_based = qel_mod_provider_feature_based(p);
  if (p->provider_install) {
    char install[64];
    std::snprintf(install, sizeof install, "%s %s", "Install", Extension(p));
    bool pressed = ImGui::Button(install);
    qel_observe_item(install, true);
    if (pressed) qel_mod_install_picker(m);
    ImGui::SameLine();
  }
  SearchField(m, "Search mods and options...");
  if (m->mods_status[0]) {
    ImGui::SameLine();
    Colored(theme, kQelModsWarning, m->mods_status);
  }

  ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), ImGuiChildFlags_Borders);
  // Rows are drawn as the list is scanned, in provider order and without sorting.
  int32_t count = p->provider_package_count(p->context), first_usable = -1, shown = 0;
  bool selected_usable = false;
  for (int32_t i = 0; i < count; ++i) {
    ModsProviderPackage package{};
    if (!p->provider_package_get(p->context, i, &package) || !qel_mod_package_usable(p, package.id)) continue;
    if (first_usable < 0) first_usable = i;
    if (i == m->selected_package) selected_usable = true;
    if (!qel_mod_matches_filter(m->mods_search, &package)) continue;
    PackageRow(m, theme, i, package, feature_based);
    ++shown;
  }
  if (count <= 0 || shown == 0) Colored(theme, kQelModsMuted, "No matching packages.");
  // The fallback is the first usable package in provider order, even if the search hides it. Rows
  // already drawn this frame show the old highlight.
  if (!selected_usable && first_usable >= 0) m->selected_package = first_usable;
  ImGui::EndChild();
  ImGui::SameLine();
  PackageDetail(m, theme, feature_based);
}

void qel_mods_page(LauncherModel* model, const QelTheme* theme) {
  if (!model) return;
  const ModsProvider* p = model->mods_provider;
  // Without a provider, only the ROM patch section can appear.
  if (!p) {
    if (model->rom_patches_offered) qel_rom_patch_section(model, theme);
    return;
  }
  if (model->rom_patches_offered) {
    qel_rom_patch_section(model, theme);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  }
  LoadErrors(model, theme);
  if (qel_mod_provider_feature_based(p)) {
    if (ImGui::RadioButton("Features", model->mods_view == 0)) model->mods_view = 0;
    qel_observe_item("Features", true);
    ImGui::SameLine();
    if (ImGui::RadioButton("Installed packages", model->mods_view == 1)) model->mods_view = 1;
    qel_observe_item("Installed packages", true);
  } else {
    // Providers that are not feature-based always show the package view.
    model->mods_view = 1;
  }
  if (model->mods_view == 0)
    qel_mod_features_view(model, theme);
  else
    qel_mod_packages_view(model, theme);
}
