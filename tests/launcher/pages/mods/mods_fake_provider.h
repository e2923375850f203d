// A mods provider table of plain functions over a fake catalog, for the branches the real provider
// does not take: load errors, locking, quick mods, package-level options and refusals on demand.
// Every call that changes something is written to the call log.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mods_provider.h"

namespace mods_fake {

// One feature of the fake catalog. FeatureGet hands out `record`, and the lookups by package id
// and feature id reach the rest. `choices` runs parallel to `options`: choices[k] lists the
// choices of options[k], and an option whose index is past the end of `choices` has none.
struct Feature {
  ModsProviderFeature record{};
  std::vector<ModsProviderOption> options;
  std::vector<std::vector<ModsProviderChoice>> choices;  // per option
  std::vector<ModsProviderResource> resources;
  std::vector<ModsProviderDiagnostic> diagnostics;
};

// One package: the record PackageGet copies out, its versions for VersionCount/VersionGet/Select,
// and the package-level options that OptionGet and SetOption work on.
struct Package {
  ModsProviderPackage record{};
  std::vector<ModsProviderVersion> versions;
  std::vector<ModsProviderOption> options;
};

// The state behind every table function, reached through the provider's context. `error` is what
// Error returns. FeatureGet, FeatureEnable and ResourceSetPath set it on their failures, and
// Install empties it. `log` gains one line per changing call, in call order, before any lookup, so
// refused and unmatched calls are logged too.
struct Catalog {
  std::vector<Feature> features;
  std::vector<Package> packages;
  std::vector<ModsProviderDiagnostic> load_errors;
  std::string error;
  std::vector<std::string> log;
  // Refusals on demand: the enable call of this feature id, every set-option, feature reads.
  std::string fail_enable_of;
  // The message FeatureEnable leaves in `error` when it refuses the feature named by
  // fail_enable_of.
  std::string fail_error = "Feature refused";
  // Makes SetOption and FeatureSetOption return 0 after logging, leaving every stored value as it
  // was.
  bool fail_set_option = false;
  // Makes every FeatureGet fail whatever the index, setting `error`; FeatureCount still reports
  // the real count.
  bool fail_feature_get = false;
};

// Copies text into a fixed char array, truncating to N-1 characters and always terminating. With N
// = 8, "1.0.0-beta" is stored as "1.0.0-b".
template <size_t N>
inline void Put(char (&out)[N], const std::string& text) {
  std::snprintf(out, N, "%s", text.c_str());
}

// The context is taken to be the Catalog that Table stored in it.
inline Catalog* Of(void* context) { return static_cast<Catalog*>(context); }

// Linear search matching both ids; the first match wins, so a later duplicate is never reached.
// Returns null when nothing matches.
inline Feature* FindFeature(Catalog* c, const char* package_id, const char* feature_id) {
  for (Feature& f : c->features)
    if (std::strcmp(f.record.package_id, package_id) == 0 && std::strcmp(f.record.id, feature_id) == 0) return &f;
  return nullptr;
}

// Linear search by package id; the first match wins, null when none.
inline Package* FindPackage(Catalog* c, const char* package_id) {
  for (Package& p : c->packages)
    if (std::strcmp(p.record.id, package_id) == 0) return &p;
  return nullptr;
}

inline int32_t PackageCount(void* c) { return (int32_t)Of(c)->packages.size(); }
inline int32_t PackageGet(void* c, int32_t i, ModsProviderPackage* out) {
  // An index out of range returns 0 and leaves `out` untouched.
  if (i < 0 || i >= PackageCount(c)) return 0;
  *out = Of(c)->packages[(size_t)i].record;
  return 1;
}
inline int32_t OptionGet(void* c, const char* package_id, int32_t i, ModsProviderOption* out) {
  Package* p = FindPackage(Of(c), package_id);
  if (!p || i < 0 || i >= (int32_t)p->options.size()) return 0;
  *out = p->options[(size_t)i];
  return 1;
}
// Writes the value into every package option carrying that id. It still returns 1 when no option
// has that id, and returns 0 only for an unknown package or the refusal flag.
inline int32_t SetOption(void* c, const char* package_id, const ModsProviderOption* option, const char* value) {
  Catalog* cat = Of(c);
  cat->log.push_back(std::string("set-option ") + package_id + " " + option->id + " " + value);
  Package* p = FindPackage(cat, package_id);
  if (!p || cat->fail_set_option) return 0;
  for (ModsProviderOption& o : p->options)
    if (std::strcmp(o.id, option->id) == 0) Put(o.value, value);
  return 1;
}
inline int32_t VersionCount(void* c, const char* package_id) {
  Package* p = FindPackage(Of(c), package_id);
  return p ? (int32_t)p->versions.size() : 0;
}
inline int32_t VersionGet(void* c, const char* package_id, int32_t i, ModsProviderVersion* out) {
  Package* p = FindPackage(Of(c), package_id);
  if (!p || i < 0 || i >= (int32_t)p->versions.size()) return 0;
  *out = p->versions[(size_t)i];
  return 1;
}
// Adds no package to the catalog: it only logs, clears `error` and refuses any path containing
// "bad". For example, "/tmp/bad.testpak" returns 0 with `error` left empty.
inline int32_t Install(void* c, const char* path) {
  Of(c)->log.push_back(std::string("install ") + path);
  Of(c)->error = "";
  return std::strstr(path, "bad") ? 0 : 1;
}
// Logs only and always reports success; the package and its versions stay in the catalog.
inline int32_t Remove(void* c, const char* package_id, const char* version) {
  Of(c)->log.push_back(std::string("remove ") + package_id + " " + version);
  return 1;
}
// Changes only the package record's any_feature_enabled; the enabled flags of its features are
// left as they are.
inline int32_t Enable(void* c, const char* package_id, int32_t enabled) {
  Of(c)->log.push_back(std::string("package-enable ") + package_id + " " + std::to_string(enabled));
  Package* p = FindPackage(Of(c), package_id);
  if (!p) return 0;
  p->record.any_feature_enabled = enabled;
  return 1;
}
// Marks selected just the versions whose string equals `version`. A version not in the list leaves
// none selected, yet record.version is still rewritten to it.
inline int32_t Select(void* c, const char* package_id, const char* version) {
  Of(c)->log.push_back(std::string("select ") + package_id + " " + version);
  Package* p = FindPackage(Of(c), package_id);
  if (!p) return 0;
  for (ModsProviderVersion& v : p->versions) v.selected = std::strcmp(v.version, version) == 0;
  Put(p->record.version, version);
  return 1;
}
// The pointer stays valid only until the catalog's error string is next assigned.
inline const char* Error(void* c) { return Of(c)->error.c_str(); }
inline int32_t FeatureCount(void* c) { return (int32_t)Of(c)->features.size(); }
inline int32_t FeatureGet(void* c, int32_t i, ModsProviderFeature* out) {
  Catalog* cat = Of(c);
  // Checked before the range, so even a valid index fails while the flag is set.
  if (cat->fail_feature_get) {
    cat->error = "Catalog unreadable";
    return 0;
  }
  if (i < 0 || i >= FeatureCount(c)) return 0;
  *out = cat->features[(size_t)i].record;
  return 1;
}
inline int32_t FeatureOptionGet(void* c, const char* package_id, const char* feature_id, int32_t i,
                                ModsProviderOption* out) {
  Feature* f = FindFeature(Of(c), package_id, feature_id);
  if (!f || i < 0 || i >= (int32_t)f->options.size()) return 0;
  *out = f->options[(size_t)i];
  return 1;
}
inline int32_t FeatureChoiceGet(void* c, const char* package_id, const char* feature_id, const char* option_id,
                                int32_t i, ModsProviderChoice* out) {
  Feature* f = FindFeature(Of(c), package_id, feature_id);
  if (!f) return 0;
  // Finds the option by id. An option without a choices list is skipped, so a later option with
  // the same id can still answer. An index out of range on the first option that has choices ends
  // the search with 0.
  for (size_t k = 0; k < f->options.size(); ++k) {
    if (std::strcmp(f->options[k].id, option_id) != 0 || k >= f->choices.size()) continue;
    if (i < 0 || i >= (int32_t)f->choices[k].size()) return 0;
    *out = f->choices[k][(size_t)i];
    return 1;
  }
  return 0;
}
// Logs as "enable package/feature 0|1".
inline int32_t FeatureEnable(void* c, const char* package_id, const char* feature_id, int32_t enabled) {
  Catalog* cat = Of(c);
  cat->log.push_back(std::string("enable ") + package_id + "/" + feature_id + " " + std::to_string(enabled));
  Feature* f = FindFeature(cat, package_id, feature_id);
  // An unknown feature returns 0 without setting `error`.
  if (!f) return 0;
  // Compared with the feature id alone, so the refusal applies to a matching feature in any
  // package, and only once the lookup has found it.
  if (cat->fail_enable_of == feature_id) {
    cat->error = cat->fail_error;
    return 0;
  }
  f->record.enabled = enabled;
  return 1;
}
inline int32_t FeatureSetOption(void* c, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value) {
  Catalog* cat = Of(c);
  // The log line leaves out the package id, unlike the package-level "set-option" line.
  cat->log.push_back(std::string("set ") + feature_id + " " + option_id + " " + value);
  Feature* f = FindFeature(cat, package_id, feature_id);
  if (!f || cat->fail_set_option) return 0;
  for (ModsProviderOption& o : f->options)
    if (std::strcmp(o.id, option_id) == 0) Put(o.value, value);
  return 1;
}
// An unknown feature counts as having no diagnostics.
inline int32_t DiagnosticCount(void* c, const char* package_id, const char* feature_id) {
  Feature* f = FindFeature(Of(c), package_id, feature_id);
  return f ? (int32_t)f->diagnostics.size() : 0;
}
inline int32_t DiagnosticGet(void* c, const char* package_id, const char* feature_id, int32_t i,
                             ModsProviderDiagnostic* out) {
  Feature* f = FindFeature(Of(c), package_id, feature_id);
  if (!f || i < 0 || i >= (int32_t)f->diagnostics.size()) return 0;
  *out = f->diagnostics[(size_t)i];
  return 1;
}
// An unknown feature counts as having no resources.
inline int32_t ResourceCount(void* c, const char* package_id, const char* feature_id) {
  Feature* f = FindFeature(Of(c), package_id, feature_id);
  return f ? (int32_t)f->resources.size() : 0;
}
inline int32_t ResourceGet(void* c, const char* package_id, const char* feature_id, int32_t i,
                           ModsProviderResource* out) {
  Feature* f = FindFeature(Of(c), package_id, feature_id);
  if (!f || i < 0 || i >= (int32_t)f->resources.size()) return 0;
  *out = f->resources[(size_t)i];
  return 1;
}
// Stores any path, as the real provider does; the record is ready only for an existing file or folder.
inline int32_t ResourceSetPath(void* c, const char* package_id, const char* feature_id, const char* resource_id,
                               const char* path) {
  Catalog* cat = Of(c);
  cat->log.push_back(std::string("set-path ") + resource_id + " " + path);
  Feature* f = FindFeature(cat, package_id, feature_id);
  if (!f) return 0;
  for (ModsProviderResource& r : f->resources) {
    if (std::strcmp(r.id, resource_id) != 0) continue;
    Put(r.path, path);
    std::error_code ec;
    // The error_code overload keeps exists from throwing, and a failed check counts as not ready.
    r.ready = *path && std::filesystem::exists(path, ec);
    // The status is blank for an empty path, "Selected" for an existing path and "File not found"
    // otherwise.
    Put(r.status, !*path ? "" : r.ready ? "Selected" : "File not found");
    return 1;
  }
  // Reached only when the feature exists but no resource has this id; an unknown feature returns 0
  // without an error.
  cat->error = "Unknown resource.";
  return 0;
}
inline int32_t LoadErrorCount(void* c) { return (int32_t)Of(c)->load_errors.size(); }
inline int32_t LoadErrorGet(void* c, int32_t i, ModsProviderDiagnostic* out) {
  if (i < 0 || i >= LoadErrorCount(c)) return 0;
  *out = Of(c)->load_errors[(size_t)i];
  return 1;
}
inline int32_t SetQuick(void* c, const char* package_id, const char* feature_id, int32_t show) {
  Catalog* cat = Of(c);
  // The log line carries the feature id and 0 or 1, without the package id.
  cat->log.push_back(std::string("quick ") + feature_id + " " + std::to_string(show));
  Feature* f = FindFeature(cat, package_id, feature_id);
  if (!f) return 0;
  f->record.quick = show;
  return 1;
}

// Every slot filled; tests clear the ones they do without.
inline ModsProvider Table(Catalog* catalog) {
  // Value-initialising the table leaves any slot not assigned below null.
  ModsProvider p{};
  // The table keeps only this pointer; the catalog must outlive every call made through the table.
  p.context = catalog;
  p.provider_package_count = PackageCount;
  p.provider_package_get = PackageGet;
  p.provider_option_get = OptionGet;
  p.provider_set_option = SetOption;
  p.provider_version_count = VersionCount;
  p.provider_version_get = VersionGet;
  p.provider_install = Install;
  p.provider_remove = Remove;
  p.provider_enable = Enable;
  p.provider_select = Select;
  p.provider_error = Error;
  p.provider_feature_count = FeatureCount;
  p.provider_feature_get = FeatureGet;
  p.provider_feature_option_get = FeatureOptionGet;
  p.provider_feature_choice_get = FeatureChoiceGet;
  p.provider_feature_enable = FeatureEnable;
  p.provider_feature_set_option = FeatureSetOption;
  p.provider_diagnostic_count = DiagnosticCount;
  p.provider_diagnostic_get = DiagnosticGet;
  p.package_extension = ".testpak";
  p.package_description = "Test package (.testpak)";
  p.provider_feature_resource_count = ResourceCount;
  p.provider_feature_resource_get = ResourceGet;
  p.provider_feature_resource_set_path = ResourceSetPath;
  p.load_error_count = LoadErrorCount;
  p.load_error_get = LoadErrorGet;
  p.set_quick_mod = SetQuick;
  return p;
}

inline Feature MakeFeature(const std::string& package_id, const std::string& id, const std::string& name,
                           const std::string& group = "", int32_t enabled = 0) {
  Feature f;
  // package_name is the package id and package_version is fixed at "1.0.0", whatever the matching
  // Package holds.
  Put(f.record.package_id, package_id);
  Put(f.record.id, id);
  Put(f.record.name, name);
  Put(f.record.group, group);
  Put(f.record.package_name, package_id);
  Put(f.record.package_version, "1.0.0");
  f.record.enabled = enabled;
  return f;
}

inline Package MakePackage(const std::string& id, const std::string& name, const std::string& version = "1.0.0") {
  Package p;
  Put(p.record.id, id);
  Put(p.record.name, name);
  Put(p.record.version, version);
  // Removable, with one selected version equal to record.version, so VersionCount starts at 1.
  p.record.removable = 1;
  ModsProviderVersion v{};
  Put(v.version, version);
  v.selected = 1;
  p.versions.push_back(v);
  return p;
}

inline ModsProviderOption MakeOption(const std::string& id, int32_t kind, const std::string& value,
                                     int64_t min = 0, int64_t max = 0, int64_t step = 1) {
  ModsProviderOption o{};
  Put(o.id, id);
  // The label is the id itself, so a test finds the option on screen by its id.
  Put(o.label, id);
  Put(o.value, value);
  o.kind = kind;
  o.min = min;
  o.max = max;
  o.step = step;
  return o;
}

inline ModsProviderResource MakeResource(const std::string& id, const std::string& label, bool required,
                                         const std::string& format = "file", const std::string& patterns = "*.bin") {
  // ready, path and status start empty; ResourceSetPath fills them.
  ModsProviderResource r{};
  Put(r.id, id);
  Put(r.label, label);
  Put(r.format, format);
  Put(r.file_patterns, patterns);
  r.required = required;
  return r;
}

}  // namespace mods_fake
