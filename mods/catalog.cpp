// The catalog: the installed packages found under the mods root, the player's selection, and the
// queries every other part of the mods system asks of them.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "mods/mods.h"
#include "services/digests.h"

namespace fs = std::filesystem;

// The scan rejects any package whose manifest claims this id, so only the built-in manifest can
// carry it.
const char* const kModsBuiltinPackageId = "korvane.diagnostics.coverage";
const char* const kModsBuiltinFeatureId = "capture";

// A function-local static, built on first call, so every caller shares a single catalog.
ModCatalog& mods_catalog(void) {
  static ModCatalog catalog;
  return catalog;
}

// Resets every field by assigning a default-built catalog. mods_initialize calls it before setting
// the root and the target identity.
void mods_catalog_construct(ModCatalog& catalog) { catalog = ModCatalog(); }

// A null out is ignored, and assigning a string to itself is skipped.
void mods_assign_string(std::string* out, const std::string& text) {
  if (out && out != &text) *out = text;
}

// Built from the catalog's game id and ROM hash, so those must be set before a scan. Its version
// must match the "1.0.0" key used when the scan inserts it.
static ModManifest builtin_manifest(const ModCatalog& catalog) {
  ModManifest m;
  m.builtin = true;
  m.format_version = 0;
  m.id = kModsBuiltinPackageId;
  m.version = "1.0.0";
  m.name = "Developer diagnostics";
  m.author = "korvane";
  m.description = "Local diagnostics shared by every SNES game.";
  m.targets.push_back({catalog.game_id, catalog.rom_sha256});
  ModFeature capture;
  capture.id = kModsBuiltinFeatureId;
  capture.name = "Coverage Capture";
  capture.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during play "
      "and on exit.";
  capture.group = "Developer";
  m.features.push_back(capture);
  return m;
}

// What the scan takes for "no manifest here": the path is missing, cannot name a file, or is too long.
static bool manifest_absent(const std::error_code& code) {
  // Any other error while testing a manifest is not skipped: the scan throws filesystem_error for
  // it.
  return code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory ||
         code == std::errc::filename_too_long;
}

static bool scan_failure(std::string* error, const std::string& message) {
  mods_assign_string(error, message);
  return false;
}

// Expects the layout packages/<id>/<version>/manifest.toml under the root. Entries that are not
// folders are skipped at both levels.
bool mods_scan_packages(ModCatalog& catalog, std::string* error) {
  // Filled aside and swapped in whole: a failed rescan leaves the catalog as it was.
  ModPackageMap found;
  fs::path packages = catalog.root / "packages";
  std::error_code code;
  // create_directories reports no error when the folder already exists, so a scan on a fresh root
  // creates it and then finds nothing.
  fs::create_directories(packages, code);
  if (code) return scan_failure(error, "cannot create mods directory: " + code.message());
  fs::directory_iterator package_dirs(packages, code);
  if (code) return scan_failure(error, "cannot scan mods directory: " + code.message());
  for (const fs::directory_entry& package_dir : package_dirs) {
    if (!package_dir.is_directory()) continue;
    fs::directory_iterator version_dirs(package_dir.path(), code);
    if (code) return scan_failure(error, "cannot scan mods directory: " + code.message());
    for (const fs::directory_entry& version_dir : version_dirs) {
      if (!version_dir.is_directory()) continue;
      fs::path manifest_path = version_dir.path() / "manifest.toml";
      fs::file_status status = fs::symlink_status(manifest_path, code);
      if (code && !manifest_absent(code)) throw fs::filesystem_error("cannot test manifest", manifest_path, code);
      // Only a plain file counts: not a link, a folder, or a pipe that would block the start-up.
      if (code || status.type() != fs::file_type::regular) continue;
      ModManifest manifest;
      std::string message;
      // The first manifest that fails to parse aborts the whole scan with the parser's message.
      if (!mods_parse_manifest(manifest_path, manifest, &message)) return scan_failure(error, message);
      // Folder names must equal the manifest fields exactly: packages/a.b/1.2.0 needs id "a.b" and
      // version "1.2.0".
      if (package_dir.path().filename().string() != manifest.id ||
          version_dir.path().filename().string() != manifest.version)
        return scan_failure(error, "package directory does not match manifest: " + manifest_path.string());
      if (manifest.id == kModsBuiltinPackageId)
        return scan_failure(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
      manifest.directory = version_dir.path();
      std::string id = manifest.id, version = manifest.version;
      found[id][version] = std::move(manifest);
    }
  }
  // Added after the loop, so a successful scan always includes the built-in package even when no
  // folders exist.
  found[kModsBuiltinPackageId]["1.0.0"] = builtin_manifest(catalog);
  catalog.packages.swap(found);
  return true;
}

// The selected version of one package of the map, else its highest.
static const ModManifest* active_version(const ModCatalog& catalog, const ModPackageMap::value_type& package) {
  // A selected version that is no longer installed falls back to the last key of the inner map's
  // ordering.
  if (package.second.empty()) return nullptr;
  auto selected = catalog.selection.find(package.first);
  if (selected != catalog.selection.end()) {
    auto version = package.second.find(selected->second.version);
    if (version != package.second.end()) return &version->second;
  }
  return &package.second.rbegin()->second;
}

const ModManifest* mods_active_manifest(const ModCatalog& catalog, const std::string& package_id) {
  auto package = catalog.packages.find(package_id);
  return package == catalog.packages.end() ? nullptr : active_version(catalog, *package);
}

std::vector<const ModManifest*> mods_active_manifests(const ModCatalog& catalog) {
  std::vector<const ModManifest*> out;
  for (const auto& package : catalog.packages)
    if (const ModManifest* manifest = active_version(catalog, package)) out.push_back(manifest);
  return out;
}

std::vector<std::pair<const ModManifest*, const ModFeature*>> mods_feature_list(const ModCatalog& catalog) {
  std::vector<std::pair<const ModManifest*, const ModFeature*>> out;
  for (const ModManifest* manifest : mods_active_manifests(catalog))
    for (const ModFeature& feature : manifest->features) out.emplace_back(manifest, &feature);
  return out;
}

ModSelection& mods_selection_entry(ModCatalog& catalog, const ModManifest& manifest) {
  // operator[] creates the entry when absent and pins it to this manifest's version. An entry that
  // already names a version keeps it.
  ModSelection& entry = catalog.selection[manifest.id];
  if (entry.version.empty()) entry.version = manifest.version;
  return entry;
}

std::string mods_option_value(ModCatalog& catalog, const ModManifest& manifest, const ModFeature& feature,
                              const ModOption& option) {
  // Even this read creates selection entries for the package and feature when they are missing.
  ModFeatureSelection& selection = mods_selection_entry(catalog, manifest).features[feature.id];
  auto value = selection.values.find(option.id);
  return value != selection.values.end() ? value->second : option.default_value;
}

PlatformReadStatus mods_read_regular_file(const fs::path& path, size_t limit, std::string& out) {
  out.clear();
  uint8_t* data = nullptr;
  size_t size = 0;
  PlatformReadStatus status = platform_read_regular_file(path.c_str(), limit, &data, &size);
  // data is freed on every path. It stays null when the read fails, and freeing null does nothing.
  if (status == kPlatformReadOk) out.assign((const char*)data, size);
  std::free(data);
  return status;
}

std::string mods_read_problem(PlatformReadStatus status, size_t limit) {
  switch (status) {
    case kPlatformReadOk:
      return "";
    case kPlatformReadNotFile:
      return "is not a regular file (a folder, pipe or device)";
    case kPlatformReadTooLarge:
      // The shift rounds down to whole MiB: 0x10000000 reads as 256 MiB, and a limit under 1 MiB
      // reads as 0.
      return "is larger than " + std::to_string(limit >> 20) + " MiB";
    default:
      // errno is read when the message is built, so a call made between the read and this function
      // can change it.
      return std::string("cannot be read (") + std::strerror(errno) + ")";
  }
}

bool mods_read_file(const fs::path& path, std::vector<uint8_t>& out, std::string* error) {
  // 256 MiB.
  constexpr size_t kLimit = 0x10000000;
  out.clear();
  uint8_t* data = nullptr;
  size_t size = 0;
  switch (platform_read_regular_file(path.c_str(), kLimit, &data, &size)) {
    case kPlatformReadOk:
      break;
    case kPlatformReadTooLarge:
      return scan_failure(error, "archive is too large");
    case kPlatformReadNotFile:
      return scan_failure(error, "cannot open " + path.string() + ": not a regular file");
    default:
      return scan_failure(error, "cannot open " + path.string());
  }
  out.assign(data, data + size);
  std::free(data);
  return true;
}

bool mods_rom_sha256(const fs::path& path, std::string& hash, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!mods_read_file(path, bytes, error)) return false;
  // The first 512 bytes are left out of the hash when the size exceeds a 0x8000 multiple by
  // exactly 0x200. For example, 0x100200 bytes hash as the last 0x100000.
  size_t skip = bytes.size() >= 512 && bytes.size() % 0x8000 == 0x200 ? 512 : 0;
  uint8_t digest[32];
  sha256_digest(bytes.data() + skip, bytes.size() - skip, digest);
  char hex[65];
  digest_to_hex(digest, sizeof digest, hex);
  hash = hex;
  return true;
}

// Order matters: reset, set the identity, scan, read state, resolve, then register variants. Any
// failure leaves initialised false and the message in catalog.last_error.
bool mods_initialize(const fs::path& root, const std::string& game_id, const std::string& rom_sha256,
                     std::string* error) {
  ModCatalog& catalog = mods_catalog();
  mods_catalog_construct(catalog);
  catalog.root = root;
  catalog.game_id = game_id;
  catalog.rom_sha256 = rom_sha256;
  // Checked before scanning because the built-in manifest is built from these two values.
  if (game_id.empty() || !mods_valid_sha256(rom_sha256)) catalog.last_error = "invalid SNES mod target identity";
  else if (mods_scan_packages(catalog, &catalog.last_error) && mods_read_state(catalog, &catalog.last_error)) {
    catalog.current = mods_resolve(catalog);
    mods_register_variants(catalog);
    catalog.initialised = true;
    catalog.last_error.clear();
    return true;
  }
  // Reached by both failure paths: the invalid identity and a failed scan or state read.
  mods_assign_string(error, catalog.last_error);
  return false;
}
