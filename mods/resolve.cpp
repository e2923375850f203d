// Resolution: which enabled features conflict and why, which trusted plugins they claim, and the
// shared queries behind it (effective enabled state, option validation, resource paths and status).
#include <mutex>
#include <system_error>

#include "mods/mods.h"
#include "runtime/runtime_hooks.h"
#include "runtime/startup/rom_identity.h"

namespace fs = std::filesystem;

// A manifest counts as built-in either through its builtin flag or by carrying the reserved
// built-in package id, and either way its enabled state is routed through the cov_ calls below.
static bool is_builtin(const ModManifest& manifest) { return manifest.builtin || manifest.id == kModsBuiltinPackageId; }

// Gets a feature's effective state. An unset selection takes the feature's default, which is
// written back into the selection entry; operator[] creates that entry if it is missing. For
// ordinary packages the selection is the answer. For the built-in package the value is pushed
// through cov_set_mod_enabled, and the result is whatever cov_enabled then reports.
static bool feature_enabled(ModCatalog& catalog, const ModManifest& manifest, const ModFeature& feature) {
  ModFeatureSelection& selection = mods_selection_entry(catalog, manifest).features[feature.id];
  // explicitly_set stays false here, so a later change of the default is still picked up on the
  // next call.
  if (!selection.explicitly_set) selection.enabled = feature.default_enabled;
  if (!is_builtin(manifest)) return selection.enabled;
  cov_set_mod_enabled(selection.enabled ? 1 : 0);
  return cov_enabled() != 0;
}

// Entry point for callers using the global catalog; like the helper, it can create selection
// entries as a side effect.
bool mods_feature_enabled(const ModManifest& manifest, const ModFeature& feature) {
  return feature_enabled(mods_catalog(), manifest, feature);
}

// Function-local static registry keyed by plugin id. mods_resolve treats an entry whose entry
// field is null as if it were absent.
std::map<std::string, TrustedPlugin>& mods_trusted_plugins(void) {
  static std::map<std::string, TrustedPlugin> registry;
  return registry;
}

// Checks the text form of an option value against the option's kind. On failure it passes the
// option's label followed by a reason to mods_assign_string with message. Success leaves message
// untouched.
bool mods_validate_option_value(const ModOption& option, const std::string& value, std::string* message) {
  bool ok = false;
  const char* reason = "";
  switch (option.kind) {
    case kModOptionBoolean:
      ok = value == "true" || value == "false";
      reason = " must be true or false";
      break;
    case kModOptionChoice:
      // Accepts the value when any choice matches it exactly, so an empty choice list rejects
      // every value.
      for (const ModChoice& choice : option.choices) ok |= choice.value == value;
      reason = " has an unknown choice";
      break;
    // Every other kind is read as an integer that must lie within [min, max] inclusive and on the
    // step grid counted from min. Example: min -5, max 10, step 5 accepts "5" because 5 - (-5) =
    // 10 and 10 % 5 = 0, but rejects "3". A step of 0 or less rejects every value.
    default: {
      int64_t number = 0;
      // The difference is taken in unsigned arithmetic: min and value may lie far apart.
      ok = toml_parse_integer(value, number) && number >= option.min && number <= option.max && option.step > 0 &&
           ((uint64_t)number - (uint64_t)option.min) % (uint64_t)option.step == 0;
      reason = " is outside its allowed range";
      break;
    }
  }
  if (!ok) mods_assign_string(message, option.label + reason);
  return ok;
}

// Both spellings mean a directory; every other format is checked as a regular file.
bool mods_resource_is_folder(const ModResource& resource) {
  return resource.format == "directory" || resource.format == "folder";
}

// Returns the chosen path, or "" when nothing is chosen. A resource with a shared_key uses one
// path for the whole catalog: the cached catalog value if there is one, otherwise the first
// non-empty per-feature path among active manifests' resources with that key. That path is then
// cached in shared_paths, so the state file also records it. Resources without a shared key read
// their own feature's selection.
std::string mods_resource_path(ModCatalog& catalog, const ModManifest& manifest, const std::string& feature_id,
                               const ModResource& resource) {
  if (!resource.shared_key.empty()) {
    auto shared = catalog.shared_paths.find(resource.shared_key);
    // Present even when empty: an emptied shared path hides the older per-package paths.
    if (shared != catalog.shared_paths.end()) return shared->second;
    for (const ModManifest* other : mods_active_manifests(catalog)) {
      for (const ModResource& candidate : other->resources) {
        if (candidate.shared_key != resource.shared_key) continue;
        // Indexing features[] here creates empty selection entries for other packages as a side
        // effect.
        ModFeatureSelection& selection = mods_selection_entry(catalog, *other).features[candidate.feature];
        auto path = selection.resource_paths.find(candidate.id);
        if (path == selection.resource_paths.end() || path->second.empty()) continue;
        std::string found = path->second;
        catalog.shared_paths[resource.shared_key] = found;
        return found;
      }
    }
    // Nothing is found and nothing is cached, so a path chosen later can still be discovered by
    // this search.
    return "";
  }
  // operator[] creates the selection entries here too when they are missing.
  ModFeatureSelection& selection = mods_selection_entry(catalog, manifest).features[feature_id];
  auto path = selection.resource_paths.find(resource.id);
  return path != selection.resource_paths.end() ? path->second : "";
}

namespace {

// Keyed by path. hash stays valid while size and write time match. compared_hash, generation and
// message remember the last mismatch verdict, so rom_check_file is not rerun for the same expected
// hash and the same accepted-ROM generation.
struct RomCheckCacheEntry {
  uintmax_t size = 0;
  fs::file_time_type write_time;
  std::string hash;
  std::string compared_hash;
  std::string message;
  uint32_t generation = 0;
};

// Held across the whole lookup, hashing and verdict in rom_resource_status, so concurrent checks
// of one path do not race on the cache entry.
std::mutex g_rom_cache_mutex;
std::map<std::string, RomCheckCacheEntry>& rom_check_cache() {
  static std::map<std::string, RomCheckCacheEntry> cache;
  return cache;
}

// Sets the status text and returns the usability flag, so each status branch can be a single
// return.
bool status_result(std::string* status, const char* text, bool usable) {
  mods_assign_string(status, text);
  return usable;
}

// Checks a ROM against the resource's expected SHA-256. Size and write time are read before
// locking, and the file is rehashed only when the cache entry is missing or stale. A hash match is
// verified at once. A mismatch returns false, and when status is wanted it explains why using
// either the remembered message or a fresh rom_check_file run against the accepted ROM list.
bool rom_resource_status(const ModResource& resource, const std::string& path, std::string* status) {
  std::error_code code;
  uintmax_t size = fs::file_size(path, code);
  // An unreadable size and an oversized file both fail here, before any hashing.
  if (code || size > 0x4000000) return status_result(status, "ROM size is invalid", false);
  fs::file_time_type write_time = fs::last_write_time(path, code);
  if (code) return status_result(status, "Cannot read ROM", false);
  std::lock_guard<std::mutex> lock(g_rom_cache_mutex);
  auto& cache = rom_check_cache();
  auto cached = cache.find(path);
  if (cached == cache.end() || cached->second.size != size || cached->second.write_time != write_time) {
    std::string hash;
    if (!mods_rom_sha256(path, hash)) return status_result(status, "Cannot read ROM", false);
    RomCheckCacheEntry entry;
    entry.size = size;
    entry.write_time = write_time;
    entry.hash = hash;
    cached = cache.insert_or_assign(path, entry).first;
  }
  RomCheckCacheEntry& entry = cached->second;
  if (entry.hash == resource.normalized_sha256) return status_result(status, "ROM verified", true);
  // With no status to fill, the costly diagnosis is skipped entirely.
  if (!status) return false;
  uint32_t generation = mods_accepted_roms_generation();
  // The remembered message is reused only if it was produced for this same expected hash and the
  // current accepted-ROM generation; an empty message forces a fresh check.
  if (entry.compared_hash == resource.normalized_sha256 && entry.generation == generation && !entry.message.empty()) {
    *status = entry.message;
    return false;
  }
  int32_t count = 0;
  const RomIdentity* rows = mods_accepted_roms(&count);
  char message[256] = "";
  RomCheckStatus verdict = rom_check_file(path.c_str(), rows, count, resource.normalized_sha256.c_str(), nullptr,
                                          nullptr, nullptr, message, sizeof message);
  // A "verified" verdict despite the hash mismatch, or an empty message, falls back to the generic
  // wrong-ROM text, so a failure always carries a message.
  entry.message = verdict == kRomCheckVerified || !message[0] ? "Wrong ROM: select the original supported version"
                                                               : std::string(message);
  entry.compared_hash = resource.normalized_sha256;
  entry.generation = generation;
  *status = entry.message;
  return false;
}

}  // namespace

// Drops every cached hash and verdict, so the next status check rehashes each ROM.
void mods_rom_check_cache_clear(void) {
  std::lock_guard<std::mutex> lock(g_rom_cache_mutex);
  rom_check_cache().clear();
}

// Status checks go in this order: empty path (acceptable only when the resource is optional), then
// existence and kind, then an exact size match for files that declare size > 0, then the ROM hash
// when normalized_sha256 is set. normalized_sha1 only changes the status text here; it is not
// checked.
bool mods_resource_status(const ModResource& resource, const std::string& path, std::string* status) {
  bool folder = mods_resource_is_folder(resource);
  if (path.empty()) {
    if (!resource.required) return status_result(status, "Not selected", true);
    return status_result(status, folder ? "Required: select a folder" : "Required: select a file", false);
  }
  std::error_code code;
  fs::file_status file = fs::status(path, code);
  if (folder) {
    if (code || !fs::is_directory(file)) return status_result(status, "Folder not found", false);
  } else {
    if (code || !fs::is_regular_file(file)) return status_result(status, "File not found", false);
    if (resource.size > 0) {
      uintmax_t size = fs::file_size(path, code);
      if (code || size != (uintmax_t)resource.size) return status_result(status, "File size does not match", false);
    }
  }
  if (!resource.normalized_sha256.empty()) return rom_resource_status(resource, path, status);
  return status_result(status, resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch",
                       true);
}

// Any conflict marks the whole resolution as not ok. Empty other-package and other-feature ids
// mean the problem lies with one feature alone.
static void add_conflict(ModResolution& resolution, const std::string& package_id, const std::string& feature_id,
                         const std::string& other_package_id, const std::string& other_feature_id,
                         const std::string& key, const std::string& message) {
  resolution.ok = false;
  resolution.conflicts.push_back({package_id, feature_id, other_package_id, other_feature_id, key, message});
}

// Both the game id and the ROM hash of some target must equal the catalog's values exactly.
static bool has_matching_target(const ModCatalog& catalog, const ModManifest& manifest) {
  for (const ModTarget& target : manifest.targets)
    if (target.game_id == catalog.game_id && target.rom_sha256 == catalog.rom_sha256) return true;
  return false;
}

// Walks the packages in catalog order, then each active manifest's enabled features. For each
// feature it checks the target, then required resources, then plugin claims; each failure becomes
// a conflict rather than stopping the walk. Checking enabled state can write default selections
// and push the built-in package's state into cov.
ModResolution mods_resolve(ModCatalog& catalog) {
  ModResolution resolution;
  std::map<std::string, ResolvedPlugin> claims;
  const auto& plugins = mods_trusted_plugins();
  for (const auto& package : catalog.packages) {
    const ModManifest* manifest = mods_active_manifest(catalog, package.first);
    // Packages with no active manifest, or with no features, contribute no conflicts and no
    // plugins.
    if (!manifest || manifest->features.empty()) continue;
    for (const ModFeature& feature : manifest->features) {
      if (!feature_enabled(catalog, *manifest, feature)) continue;
      if (!has_matching_target(catalog, *manifest)) {
        add_conflict(resolution, manifest->id, feature.id, "", "", "target:" + catalog.game_id,
                     "This feature does not support the selected stock ROM.");
        // A target mismatch skips the resource and plugin checks, so such a feature reports just
        // this one conflict.
        continue;
      }
      for (const ModResource& resource : manifest->resources) {
        // Only required resources of this feature are checked; optional ones never cause a
        // conflict, even when their path is broken.
        if (resource.feature != feature.id || !resource.required) continue;
        std::string status;
        if (!mods_resource_status(resource, mods_resource_path(catalog, *manifest, feature.id, resource), &status))
          add_conflict(resolution, manifest->id, feature.id, "", "", "resource:" + resource.id, status);
      }
      for (const std::string& plugin_id : feature.plugins) {
        auto provided = plugins.find(plugin_id);
        // A registered plugin with a null entry is reported the same as an unregistered one.
        if (provided == plugins.end() || !provided->second.entry) {
          add_conflict(resolution, manifest->id, feature.id, "", "", "plugin:" + plugin_id,
                       "The executable does not provide this trusted plugin.");
          continue;
        }
        auto claimed = claims.find(plugin_id);
        // The first claimer keeps the plugin. Example: features A then B both claim "p"; B gets a
        // conflict naming A, A gets one naming B, and p stays resolved to A. A third claimer would
        // conflict with A only.
        if (claimed != claims.end()) {
          const ResolvedPlugin& first = claimed->second;
          const char* message = "Two enabled features claim the same trusted plugin.";
          add_conflict(resolution, manifest->id, feature.id, first.package_id, first.feature_id, "plugin:" + plugin_id,
                       message);
          add_conflict(resolution, first.package_id, first.feature_id, manifest->id, feature.id, "plugin:" + plugin_id,
                       message);
          continue;
        }
        claims[plugin_id] = {plugin_id, manifest->id, feature.id, provided->second.entry};
      }
    }
  }
  // Iterating the std::map lists resolved plugins in plugin-id order, not in package order.
  for (auto& claim : claims) resolution.plugins.push_back(claim.second);
  return resolution;
}

// Recomputes the resolution for the global catalog and replaces catalog.current with it.
void mods_refresh_resolution(void) {
  ModCatalog& catalog = mods_catalog();
  catalog.current = mods_resolve(catalog);
}

// Switches off every other enabled feature of an active manifest that shares at least one plugin
// id with feature. It records that as an explicit choice, and for the built-in package it also
// tells cov. The feature's own state and features without plugins are left alone.
void mods_disable_rival_features(const ModManifest& manifest, const ModFeature& feature) {
  ModCatalog& catalog = mods_catalog();
  for (const ModManifest* other : mods_active_manifests(catalog)) {
    for (const ModFeature& candidate : other->features) {
      if ((other->id == manifest.id && candidate.id == feature.id) || candidate.plugins.empty()) continue;
      bool shares = false;
      for (const std::string& plugin : candidate.plugins)
        for (const std::string& mine : feature.plugins) shares |= plugin == mine;
      // Rivals that are already off are not rewritten as explicit choices, though feature_enabled
      // may still store their default.
      if (!shares || !feature_enabled(catalog, *other, candidate)) continue;
      ModFeatureSelection& selection = mods_selection_entry(catalog, *other).features[candidate.id];
      selection.enabled = false;
      selection.explicitly_set = true;
      if (is_builtin(*other)) cov_set_mod_enabled(0);
    }
  }
}

// Active manifests come out in mods_active_manifests order. The built-in package is included only
// while cov_expose_as_mod or cov_enabled reports nonzero.
std::vector<const ModManifest*> mods_visible_manifests(const ModCatalog& catalog) {
  std::vector<const ModManifest*> out;
  bool show_builtin = cov_expose_as_mod() || cov_enabled();
  for (const ModManifest* manifest : mods_active_manifests(catalog))
    if (!is_builtin(*manifest) || show_builtin) out.push_back(manifest);
  return out;
}
