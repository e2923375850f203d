// The launcher's table of mod operations. Each one works on the process-wide catalog, fills a
// record the caller owns (zeroed first, texts cut and NUL-terminated), and reports failure as 0
// with the reason in the catalog's last error. Nothing is cached: the launcher lists every frame.
#include <cstring>
#include <system_error>

#include "mods/mods.h"
#include "mods/mods_provider.h"
#include "mods/mods_runtime.h"
#include "runtime/runtime_hooks.h"

namespace fs = std::filesystem;

namespace {

// Copies at most N-1 bytes and puts the terminator right after them. A 100-character text in a
// 96-byte array keeps 95 characters, with out[95] = 0. Bytes past the terminator are left as they
// were, which is why each record is zeroed first.
template <size_t N>
void put(char (&out)[N], const std::string& text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// Clears the whole record, so every field an operation does not fill, and every array tail, reads
// as zero or an empty text.
template <typename Record>
Record* zeroed(Record* record) {
  std::memset(record, 0, sizeof *record);
  return record;
}

// The manifest flag or the built-in id alone is enough. Either makes the package unremovable and
// routes its feature toggle through cov_set_mod_enabled.
bool is_builtin(const ModManifest& manifest) { return manifest.builtin || manifest.id == kModsBuiltinPackageId; }

// Refresh as the operations name it: resolve again and forget the last error.
int32_t refreshed(void) {
  mods_refresh_resolution();
  mods_catalog().last_error.clear();
  // Returns 1 so a successful operation can end with return refreshed().
  return 1;
}

// Stores the reason that provider_error hands out and returns the 0 that marks failure.
int32_t refuse(const std::string& message) {
  mods_catalog().last_error = message;
  return 0;
}

// Ids may have 96 characters, one more than a record's 96 bytes hold beside the terminator, so the
// launcher hands back such an id cut to 95. A text of that length names the one longer id it
// starts; an exact id always wins, and two longer ids that share the cut match neither.
constexpr size_t kRecordIdCut = sizeof(ModsProviderFeature::id) - 1;

// Traced: given the first 95 characters of a 96-character id X, where no id equals that text and X
// is the only longer id starting with it, X is returned. A second, different id with the same
// start makes the loop return the text unchanged, which then matches nothing. Seeing the same id
// twice is not a clash. Null is taken as empty, and a text of any other length passes through as
// given.
template <typename Items, typename IdOf>
std::string whole_id(const char* given, const Items& items, IdOf id_of) {
  const std::string text = given ? given : "";
  if (text.size() != kRecordIdCut) return text;
  const std::string* match = nullptr;
  for (const auto& item : items) {
    const std::string& id = id_of(item);
    if (id == text) return text;
    if (id.size() > text.size() && id.compare(0, text.size(), text) == 0) {
      if (match && *match != id) return text;
      match = &id;
    }
  }
  return match ? *match : text;
}

// Expands a cut package id against the keys of the catalog's package map.
std::string whole_package_id(const char* given) {
  return whole_id(given, mods_catalog().packages, [](const ModPackageMap::value_type& p) -> const std::string& {
    return p.first;
  });
}

// The manifest of the version in use for the package, or null for a null id. The id is expanded
// first, so a cut id from a record still finds it.
const ModManifest* active(const char* package_id) {
  return package_id ? mods_active_manifest(mods_catalog(), whole_package_id(package_id)) : nullptr;
}

bool names_package(const ModConflict& conflict, const std::string& package_id) {
  return conflict.package_id == package_id;
}

// Both ids must match exactly, so callers expand cut ids before comparing.
bool names_feature(const ModConflict& conflict, const std::string& package_id, const std::string& feature_id) {
  return conflict.package_id == package_id && conflict.feature_id == feature_id;
}

std::string whole_feature_id(const ModManifest& manifest, const char* given) {
  return whole_id(given, manifest.features, [](const ModFeature& f) -> const std::string& { return f.id; });
}

// Conflicts in the current resolution for one feature. feature_id must not be null. It is expanded
// only when the package is active; for an inactive package the text is compared as given.
std::vector<const ModConflict*> feature_conflicts(const char* package_id, const char* feature_id) {
  std::vector<const ModConflict*> out;
  std::string package = whole_package_id(package_id), feature = feature_id;
  if (const ModManifest* manifest = active(package_id)) feature = whole_feature_id(*manifest, feature_id);
  for (const ModConflict& conflict : mods_catalog().current.conflicts)
    if (names_feature(conflict, package, feature)) out.push_back(&conflict);
  return out;
}

// Pointers into manifest.options in manifest order, used within the same operation that built
// them.
std::vector<const ModOption*> feature_options(const ModManifest& manifest, const std::string& feature_id) {
  std::vector<const ModOption*> out;
  for (const ModOption& option : manifest.options)
    if (option.feature == feature_id) out.push_back(&option);
  return out;
}

std::vector<const ModResource*> feature_resources(const ModManifest& manifest, const std::string& feature_id) {
  std::vector<const ModResource*> out;
  for (const ModResource& resource : manifest.resources)
    if (resource.feature == feature_id) out.push_back(&resource);
  return out;
}

bool any_feature_enabled(const ModManifest& manifest) {
  bool any = false;
  for (const ModFeature& feature : manifest.features) any |= mods_feature_enabled(manifest, feature);
  return any;
}

// Fills an option record with the option's effective value from the catalog beside the manifest
// default. read_only stays 0 from the zeroing.
void fill_option(ModsProviderOption* out, const ModManifest& manifest, const ModFeature& feature,
                 const ModOption& option) {
  zeroed(out);
  put(out->id, option.id);
  put(out->label, option.label);
  put(out->description, option.description);
  put(out->group, option.group);
  put(out->value, mods_option_value(mods_catalog(), manifest, feature, option));
  put(out->default_value, option.default_value);
  out->kind = (int32_t)option.kind;
  out->min = option.min;
  out->max = option.max;
  out->step = option.step;
  out->choice_count = (int32_t)option.choices.size();
}

// ---- The operations ----

int32_t provider_package_count(void*) {
  // Counts the visible packages. provider_package_get indexes the same visible list, which is
  // rebuilt on each call.
  return mods_barrier("provider_package_count", 0,
                      [] { return (int32_t)mods_visible_manifests(mods_catalog()).size(); });
}

int32_t provider_package_get(void*, int32_t index, ModsProviderPackage* out) {
  return mods_barrier("provider_package_get", 0, [&]() -> int32_t {
    ModCatalog& catalog = mods_catalog();
    std::vector<const ModManifest*> list = mods_visible_manifests(catalog);
    // The index is checked against the list built in this call, so a stale index past the end
    // fails with 0 instead of reading out of range.
    if (index < 0 || !out || (size_t)index >= list.size()) return 0;
    const ModManifest& m = *list[(size_t)index];
    zeroed(out);
    put(out->id, m.id);
    put(out->version, m.version);
    put(out->name, m.name);
    put(out->author, m.author);
    put(out->description, m.description);
    put(out->license, m.license);
    bool attention = false;
    // Any current conflict naming the package marks it, whichever of its features is involved. The
    // attention status then outranks Enabled.
    for (const ModConflict& conflict : catalog.current.conflicts) attention |= names_package(conflict, m.id);
    bool enabled = any_feature_enabled(m);
    put(out->status, attention ? "Needs attention" : enabled ? "Enabled" : "Installed");
    out->any_feature_enabled = enabled;
    int32_t options = 0;
    // Counts only options whose feature exists in the manifest; an option pointing at an unknown
    // feature is left out.
    for (const ModOption& option : m.options) options += mods_find_feature(m, option.feature) != nullptr;
    out->option_count = options;
    out->removable = !is_builtin(m);
    out->needs_attention = attention;
    return 1;
  });
}

// Reports no package-level options; options are reached per feature through
// provider_feature_option_get.
int32_t provider_option_get(void*, const char*, int32_t, ModsProviderOption*) {
  return mods_barrier("provider_option_get", 0, [] { return 0; });
}

// Package-level choices likewise report none.
int32_t provider_choice_get(void*, const char*, const ModsProviderOption*, int32_t, ModsProviderChoice*) {
  return mods_barrier("provider_choice_get", 0, [] { return 0; });
}

// Every version held for the package, keyed by version text in std::map order, or null for a null
// or unknown id.
const std::map<std::string, ModManifest>* installed_versions(const char* package_id) {
  if (!package_id) return nullptr;
  const ModPackageMap& packages = mods_catalog().packages;
  auto package = packages.find(whole_package_id(package_id));
  return package == packages.end() ? nullptr : &package->second;
}

int32_t provider_version_count(void*, const char* package_id) {
  return mods_barrier("provider_version_count", 0, [&]() -> int32_t {
    const auto* versions = installed_versions(package_id);
    return versions ? (int32_t)versions->size() : 0;
  });
}

int32_t provider_version_get(void*, const char* package_id, int32_t index, ModsProviderVersion* out) {
  return mods_barrier("provider_version_get", 0, [&]() -> int32_t {
    const auto* versions = installed_versions(package_id);
    if (!versions || !out || index < 0 || (size_t)index >= versions->size()) return 0;
    // Indices follow the map's string order, so "1.10" comes before "1.9". Version n is found by
    // stepping n entries from the start.
    auto version = versions->begin();
    std::advance(version, index);
    const ModManifest* current = active(package_id);
    bool selected = current && current->version == version->first;
    zeroed(out);
    put(out->version, version->first);
    out->selected = selected;
    // Only the selected version with a feature switched on is held back; any other version may be
    // removed.
    out->removable = !selected || !any_feature_enabled(version->second);
    return 1;
  });
}

int32_t provider_install(void*, const char* archive_path) {
  return mods_barrier("provider_install", 0, [&]() -> int32_t {
    if (!archive_path) return 0;
    ModCatalog& catalog = mods_catalog();
    std::string id, version, message;
    // Install and rescan share one message, and a failure in either stops before the selection
    // changes.
    if (!mods_install_package(catalog.root, archive_path, &id, &version, &message) ||
        !mods_scan_packages(catalog, &message))
      return refuse(message);
    // The new version becomes the selected one for its package before the resolution is refreshed.
    catalog.selection[id].version = version;
    return refreshed();
  });
}

// Whether `path`, with every link resolved, lies strictly below `root` (also resolved).
bool resolves_inside(const fs::path& path, const fs::path& root) {
  std::error_code code;
  // A root or path that cannot be resolved, including one that does not exist, counts as outside.
  fs::path real_root = fs::canonical(root, code);
  if (code) return false;
  fs::path real_path = fs::canonical(path, code);
  if (code) return false;
  // Walks both paths component by component. Every root component must be matched and at least one
  // more must follow, so root /m accepts /m/a but refuses /m itself and /mx/a.
  auto r = real_root.begin(), p = real_path.begin();
  for (; r != real_root.end(); ++r, ++p)
    if (p == real_path.end() || *p != *r) return false;
  return p != real_path.end();
}

int32_t provider_remove(void*, const char* package_id, const char* version) {
  return mods_barrier("provider_remove", 0, [&]() -> int32_t {
    if (!package_id || !version) return 0;
    ModCatalog& catalog = mods_catalog();
    // Built-in packages, and the version in use while its features are enabled, are refused before
    // anything on disk is touched.
    if (const ModManifest* current = active(package_id)) {
      if (is_builtin(*current)) return 0;
      if (current->version == version && any_feature_enabled(*current))
        return refuse("Disable this package's features before removing it.");
    }
    // Only a version the catalog holds, and its folder as the scan found it: the caller's text
    // never becomes a path of its own.
    const auto* versions = installed_versions(package_id);
    // When no versions are held, the default iterator is never compared, because !versions is
    // tested first.
    auto held = versions ? versions->find(version) : std::map<std::string, ModManifest>::const_iterator();
    if (!versions || held == versions->end() || is_builtin(held->second) || held->second.directory.empty())
      return refuse("Cannot remove package version.");
    fs::path directory = held->second.directory;
    std::error_code code;
    (void)fs::symlink_status(directory, code);
    if (code == std::errc::no_such_file_or_directory) return refuse("Cannot remove package version.");
    if (code) throw fs::filesystem_error("cannot examine package version", directory, code);
    // The scan follows linked package folders, so the folder may lie elsewhere: only one that
    // resolves inside the mods root is removed, never the target of a link planted there.
    if (!resolves_inside(directory, catalog.root)) return refuse("Cannot remove package version.");
    uintmax_t removed = fs::remove_all(directory, code);
    // remove_all reports (uintmax_t)-1 on error and 0 when nothing was there; both cases are
    // refused.
    if (code || removed == 0 || removed == (uintmax_t)-1) return refuse("Cannot remove package version.");
    std::string message;
    // The folder is already gone if this rescan fails; the failure is then reported with the
    // scan's message.
    if (!mods_scan_packages(catalog, &message)) return refuse(message);
    return refreshed();
  });
}

int32_t provider_enable(void*, const char* package_id, int32_t enabled) {
  return mods_barrier("provider_enable", 0, [&]() -> int32_t {
    const ModManifest* manifest = active(package_id);
    if (!manifest) return 0;
    ModCatalog& catalog = mods_catalog();
    for (const ModFeature& feature : manifest->features) {
      // Every feature of the active version is set and marked as explicitly chosen. Enabling each
      // one also switches off its rivals.
      ModFeatureSelection& selection = mods_selection_entry(catalog, *manifest).features[feature.id];
      selection.enabled = enabled != 0;
      selection.explicitly_set = true;
      if (enabled) mods_disable_rival_features(*manifest, feature);
    }
    return refreshed();
  });
}

int32_t provider_select(void*, const char* package_id, const char* version) {
  return mods_barrier("provider_select", 0, [&]() -> int32_t {
    if (!package_id || !version) return 0;
    const auto* versions = installed_versions(package_id);
    // The version must be held exactly as given. The selection is keyed by the expanded package
    // id, so a cut id lands on the right package.
    if (!versions || !versions->count(version)) return refuse("Unknown package version.");
    mods_catalog().selection[whole_package_id(package_id)].version = version;
    return refreshed();
  });
}

int32_t provider_set_option(void*, const char*, const ModsProviderOption*, const char*) {
  // Always fails with a reason that points the launcher at the per-feature operation.
  return mods_barrier("provider_set_option", 0,
                      [] { return refuse("Package-level options are not used; edit the feature."); });
}

int32_t provider_commit(void*, const char* rom_path) {
  return mods_barrier("provider_commit", 0, [&]() -> int32_t {
    std::string message;
    // A null ROM path becomes an empty path. Success clears the last error without a fresh
    // resolution.
    if (!mods_commit(fs::path(rom_path ? rom_path : ""), &message)) return refuse(message);
    mods_catalog().last_error.clear();
    return 1;
  });
}

const char* provider_error(void*) {
  // Points into the catalog's last_error string, so the text is valid only until an operation
  // changes or clears it.
  return mods_barrier("provider_error", (const char*)nullptr, [] { return mods_catalog().last_error.c_str(); });
}

int32_t provider_feature_count(void*) {
  return mods_barrier("provider_feature_count", 0,
                      [] { return (int32_t)mods_feature_list(mods_catalog()).size(); });
}

int32_t provider_feature_get(void*, int32_t index, ModsProviderFeature* out) {
  return mods_barrier("provider_feature_get", 0, [&]() -> int32_t {
    if (!out || index < 0) return 0;
    // The index-th pair of the feature list, found without building the list.
    const ModManifest* owner = nullptr;
    // Example: with active manifests of 3 and 2 features and index 4, 4 is not below 3, so skip
    // becomes 1 and the second manifest's feature 1 is chosen. An index of 5 or more runs past
    // every manifest and fails.
    size_t skip = (size_t)index;
    for (const ModManifest* manifest : mods_active_manifests(mods_catalog())) {
      if (skip < manifest->features.size()) {
        owner = manifest;
        break;
      }
      skip -= manifest->features.size();
    }
    if (!owner) return 0;
    const ModManifest& m = *owner;
    const ModFeature& f = m.features[skip];
    bool enabled = mods_feature_enabled(m, f);
    bool attention = !feature_conflicts(m.id.c_str(), f.id.c_str()).empty();
    std::string status = attention ? "Needs attention" : enabled ? "Enabled" : "Disabled";
    // Built-in features replace the status with a capture state plus the text cov_enable_source
    // returns, overriding any attention state.
    if (is_builtin(m)) status = std::string(enabled ? "Capturing" : "Disabled") + " (" + cov_enable_source() + ")";
    zeroed(out);
    put(out->id, f.id);
    put(out->package_id, m.id);
    put(out->package_version, m.version);
    put(out->package_name, m.name);
    put(out->name, f.name);
    put(out->package_author, m.author);
    put(out->description, f.description);
    put(out->group, f.group);
    put(out->status, status);
    out->enabled = enabled;
    out->option_count = (int32_t)feature_options(m, f.id).size();
    out->needs_attention = attention;
    // Built-in features stay locked unless cov_expose_as_mod reports true.
    out->locked = is_builtin(m) && !cov_expose_as_mod();
    return 1;
  });
}

// Expands a cut option id only against this feature's options, so an option of another feature
// with the same opening cannot make it ambiguous.
std::string whole_option_id(const ModManifest& manifest, const ModFeature& feature, const char* given) {
  std::vector<std::string> ids;
  for (const ModOption& option : manifest.options)
    if (option.feature == feature.id) ids.push_back(option.id);
  return whole_id(given, ids, [](const std::string& id) -> const std::string& { return id; });
}

// The same expansion for resource ids, limited to the feature's resources.
std::string whole_resource_id(const ModManifest& manifest, const ModFeature& feature, const char* given) {
  std::vector<std::string> ids;
  for (const ModResource& resource : manifest.resources)
    if (resource.feature == feature.id) ids.push_back(resource.id);
  return whole_id(given, ids, [](const std::string& id) -> const std::string& { return id; });
}

// The active manifest and its feature, or null when either is missing or an argument is null.
const ModManifest* feature_owner(const char* package_id, const char* feature_id, const ModFeature** feature) {
  const ModManifest* manifest = active(package_id);
  if (!manifest || !feature_id) return nullptr;
  *feature = mods_find_feature(*manifest, whole_feature_id(*manifest, feature_id));
  return *feature ? manifest : nullptr;
}

int32_t provider_feature_option_get(void*, const char* package_id, const char* feature_id, int32_t index,
                                    ModsProviderOption* out) {
  return mods_barrier("provider_feature_option_get", 0, [&]() -> int32_t {
    const ModFeature* feature = nullptr;
    const ModManifest* manifest = feature_owner(package_id, feature_id, &feature);
    if (!manifest || !out || index < 0) return 0;
    auto options = feature_options(*manifest, feature->id);
    // The index runs over this feature's options only, in manifest order.
    if ((size_t)index >= options.size()) return 0;
    fill_option(out, *manifest, *feature, *options[(size_t)index]);
    return 1;
  });
}

int32_t provider_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id,
                                    int32_t index, ModsProviderChoice* out) {
  return mods_barrier("provider_feature_choice_get", 0, [&]() -> int32_t {
    const ModFeature* feature = nullptr;
    const ModManifest* manifest = feature_owner(package_id, feature_id, &feature);
    if (!manifest || !option_id || !out || index < 0) return 0;
    const ModOption* option =
        mods_find_option(*manifest, feature->id, whole_option_id(*manifest, *feature, option_id));
    if (!option || (size_t)index >= option->choices.size()) return 0;
    zeroed(out);
    put(out->value, option->choices[(size_t)index].value);
    put(out->label, option->choices[(size_t)index].label);
    return 1;
  });
}

int32_t provider_feature_enable(void*, const char* package_id, const char* feature_id, int32_t enabled) {
  return mods_barrier("provider_feature_enable", 0, [&]() -> int32_t {
    const ModFeature* feature = nullptr;
    const ModManifest* manifest = feature_owner(package_id, feature_id, &feature);
    if (!manifest) return 0;
    // The choice is stored under the full feature id and marked explicit. For the built-in package
    // the toggle also goes to cov_set_mod_enabled before rivals are switched off.
    ModFeatureSelection& selection = mods_selection_entry(mods_catalog(), *manifest).features[feature->id];
    selection.enabled = enabled != 0;
    selection.explicitly_set = true;
    if (is_builtin(*manifest)) cov_set_mod_enabled(enabled ? 1 : 0);
    if (enabled) mods_disable_rival_features(*manifest, *feature);
    return refreshed();
  });
}

int32_t provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                                    const char* value) {
  return mods_barrier("provider_feature_set_option", 0, [&]() -> int32_t {
    const ModFeature* feature = nullptr;
    const ModManifest* manifest = feature_owner(package_id, feature_id, &feature);
    if (!manifest || !option_id || !value) return 0;
    const ModOption* option =
        mods_find_option(*manifest, feature->id, whole_option_id(*manifest, *feature, option_id));
    if (!option) return 0;
    std::string message;
    // The value is checked against the option before it is stored, so a refused value leaves the
    // previous setting in place.
    if (!mods_validate_option_value(*option, value, &message)) return refuse(message);
    // Stored as the given text under the full option id.
    mods_selection_entry(mods_catalog(), *manifest).features[feature->id].values[option->id] = value;
    return refreshed();
  });
}

int32_t provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
  return mods_barrier("provider_diagnostic_count", 0, [&]() -> int32_t {
    // Null ids yield 0 here because feature_conflicts needs a non-null feature id.
    if (!package_id || !feature_id) return 0;
    return (int32_t)feature_conflicts(package_id, feature_id).size();
  });
}

int32_t provider_diagnostic_get(void*, const char* package_id, const char* feature_id, int32_t index,
                                ModsProviderDiagnostic* out) {
  return mods_barrier("provider_diagnostic_get", 0, [&]() -> int32_t {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    auto conflicts = feature_conflicts(package_id, feature_id);
    if ((size_t)index >= conflicts.size()) return 0;
    const ModConflict& conflict = *conflicts[(size_t)index];
    zeroed(out);
    // Every conflict is reported with severity 2.
    out->severity = 2;
    put(out->key, conflict.key);
    put(out->message, conflict.message);
    put(out->other_package_id, conflict.other_package_id);
    put(out->other_feature_id, conflict.other_feature_id);
    return 1;
  });
}

int32_t provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
  return mods_barrier("provider_feature_resource_count", 0, [&]() -> int32_t {
    const ModFeature* feature = nullptr;
    const ModManifest* manifest = feature_owner(package_id, feature_id, &feature);
    return manifest ? (int32_t)feature_resources(*manifest, feature->id).size() : 0;
  });
}

int32_t provider_feature_resource_get(void*, const char* package_id, const char* feature_id, int32_t index,
                                      ModsProviderResource* out) {
  return mods_barrier("provider_feature_resource_get", 0, [&]() -> int32_t {
    const ModFeature* feature = nullptr;
    const ModManifest* manifest = feature_owner(package_id, feature_id, &feature);
    if (!manifest || !out || index < 0) return 0;
    auto resources = feature_resources(*manifest, feature->id);
    if ((size_t)index >= resources.size()) return 0;
    const ModResource& r = *resources[(size_t)index];
    // The path is the one in effect for this feature, and status and ready come from checking that
    // path.
    std::string path = mods_resource_path(mods_catalog(), *manifest, feature->id, r);
    std::string status;
    bool ready = mods_resource_status(r, path, &status);
    zeroed(out);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, path);
    put(out->status, status);
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    out->required = r.required;
    out->ready = ready;
    put(out->format, r.format);
    return 1;
  });
}

int32_t provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id,
                                           const char* resource_id, const char* path) {
  return mods_barrier("provider_feature_resource_set_path", 0, [&]() -> int32_t {
    const ModFeature* feature = nullptr;
    const ModManifest* manifest = feature_owner(package_id, feature_id, &feature);
    if (!manifest || !resource_id || !path) return 0;
    const ModResource* resource =
        mods_find_resource(*manifest, feature->id, whole_resource_id(*manifest, *feature, resource_id));
    if (!resource) return 0;
    ModCatalog& catalog = mods_catalog();
    // A resource with a shared key writes the catalog-wide path for that key, even an empty one.
    // Otherwise an empty path removes this feature's own path and any other path is stored for it.
    if (!resource->shared_key.empty()) {
      catalog.shared_paths[resource->shared_key] = path;
    } else {
      auto& paths = mods_selection_entry(catalog, *manifest).features[feature->id].resource_paths;
      if (*path) paths[resource->id] = path;
      else paths.erase(resource->id);
    }
    return refreshed();
  });
}

// Positional initialiser: each entry must sit in the same place as its slot in ModsProvider, so
// adding a slot there means adding an entry here. The null entries and zero words leave those
// operations unoffered. context stays null because no operation reads it.
const ModsProvider kModsProvider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    ".wendpak",
    "Korvane mod package (.wendpak)",
    nullptr,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Hands out the static table only once the catalog is initialised; before that, callers get null.
extern "C" const ModsProvider* snes_mod_runtime_launcher_provider_c(void) {
  return mods_barrier("snes_mod_runtime_launcher_provider_c", (const ModsProvider*)nullptr,
                      []() -> const ModsProvider* { return mods_catalog().initialised ? &kModsProvider : nullptr; });
}
