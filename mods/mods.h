// The mods system inside: manifest records and their parser, the catalog with its selection and
// "state.toml", resolution, and the commit. Standard containers and exceptions live here; plain
// callers reach it only through mods_runtime.h.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform_fs.h"

// ---- Manifest records ----

struct ModTarget {
  std::string game_id;
  std::string rom_sha256;
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool presentation_only = false;
  std::vector<std::string> plugins;
};

struct ModChoice {
  std::string value;
  std::string label;
};

enum : uint32_t { kModOptionBoolean = 0, kModOptionChoice = 1, kModOptionInteger = 2 };

struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  uint32_t kind = kModOptionBoolean;
  std::string default_value = "false";
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;
  std::vector<ModChoice> choices;
};

struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;
  std::string identity;
  std::string normalized_sha1;
  std::string normalized_sha256;
  std::string shared_key;
  std::string file_patterns;
  std::string file_description;
  int64_t size = 0;
  bool required = true;
  std::string sha256;
};

struct BootPoke {
  uint32_t address = 0;
  uint8_t value = 0;
};

struct ModVariant {
  std::string feature;
  std::string id;
  std::string display_name;
  std::string module;
  std::string save_namespace;
  std::string selector_group;
  int64_t selector_order = 0;
  bool has_selector_wram = false;
  uint32_t selector_wram_address = 0;
  uint8_t selector_wram_value = 0;
  std::string source_rom;
  std::string patch;
  std::vector<BootPoke> boot_pokes;
  uint32_t boot_entry = 0;
};

struct ModPatch {
  std::string feature;
  std::string id;
  std::string file;
  std::string target_sha256;
};

struct ModManifest {
  bool builtin = false;
  uint32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path directory;
  std::vector<ModTarget> targets;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModResource> resources;
  std::vector<ModVariant> variants;
  std::vector<ModPatch> patches;
};

const ModFeature* mods_find_feature(const ModManifest& manifest, const std::string& feature_id);
const ModOption* mods_find_option(const ModManifest& manifest, const std::string& feature_id,
                                  const std::string& option_id);
const ModResource* mods_find_resource(const ModManifest& manifest, const std::string& feature_id,
                                      const std::string& resource_id);
bool mods_choices_incomplete(const std::vector<ModChoice>& choices);

// ---- Resolution records ----

struct ModConflict {
  std::string package_id;
  std::string feature_id;
  std::string other_package_id;
  std::string other_feature_id;
  std::string key;
  std::string message;
};

typedef void (*ModPluginEntry)(void);

struct ResolvedPlugin {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  ModPluginEntry entry = nullptr;
};

struct ModResolution {
  bool ok = true;
  std::vector<ModConflict> conflicts;
  std::vector<ResolvedPlugin> plugins;
};

void mods_resolution_init(ModResolution& resolution);

// ---- Parser and its value syntaxes ----

// The largest manifest.toml read: a real one is kilobytes, and a huge one would cost memory and
// time at every scan.
constexpr size_t kModsManifestLimit = 4u << 20;
bool mods_parse_manifest(const std::filesystem::path& path, ModManifest& manifest, std::string* error = nullptr);
// The same over text already in memory, split at LF as the file would be.
bool mods_parse_manifest_text(const std::string& text, ModManifest& manifest, std::string* error = nullptr);
std::string toml_strip_comment(const std::string& line);
std::string toml_trim(const std::string& text);
bool toml_parse_string(const std::string& value, std::string& out);
bool toml_parse_bool(const std::string& value, bool& out);
bool toml_parse_integer(const std::string& value, int64_t& out);
bool toml_parse_unsigned(const std::string& value, uint32_t& out);
bool toml_parse_address_value(const std::string& content, uint32_t& address, uint8_t& value);
// Ids have 1 to kModsIdMaxLength characters of a-z, 0-9, '.', '_' and '-', no '.' at either end.
constexpr size_t kModsIdMaxLength = 96;
bool mods_valid_package_id(const std::string& text);
bool mods_valid_sha256(const std::string& text);
// One plain path component of 1 to 31 bytes: not "." or "..", no '/', '\\' or control byte.
bool mods_valid_version(const std::string& text);
std::string toml_quote_string(const std::string& text);

// ---- Catalog ----

struct ModFeatureSelection {
  bool enabled = false;
  bool explicitly_set = false;
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> resource_paths;
};

struct ModSelection {
  std::string version;
  std::map<std::string, ModFeatureSelection> features;
};

typedef std::map<std::string, std::map<std::string, ModManifest>> ModPackageMap;

struct ModCatalog {
  std::filesystem::path root;
  std::string game_id;
  std::string rom_sha256;
  ModPackageMap packages;
  std::map<std::string, ModSelection> selection;
  std::map<std::string, std::string> shared_paths;
  ModResolution current;
  ModResolution applied;
  std::string last_error;
  bool initialised = false;
};

extern const char* const kModsBuiltinPackageId;      // "korvane.diagnostics.coverage"
extern const char* const kModsBuiltinFeatureId;      // "capture"

ModCatalog& mods_catalog(void);
void mods_catalog_construct(ModCatalog& catalog);
bool mods_initialize(const std::filesystem::path& root, const std::string& game_id, const std::string& rom_sha256,
                     std::string* error = nullptr);
bool mods_scan_packages(ModCatalog& catalog, std::string* error = nullptr);
const ModManifest* mods_active_manifest(const ModCatalog& catalog, const std::string& package_id);
std::vector<const ModManifest*> mods_active_manifests(const ModCatalog& catalog);
std::vector<std::pair<const ModManifest*, const ModFeature*>> mods_feature_list(const ModCatalog& catalog);
ModSelection& mods_selection_entry(ModCatalog& catalog, const ModManifest& manifest);
std::string mods_option_value(ModCatalog& catalog, const ModManifest& manifest, const ModFeature& feature,
                              const ModOption& option);
bool mods_read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error = nullptr);
// Reads a regular file of at most `limit` bytes whole into `out`. A folder, FIFO or device is
// refused before a byte is read, so a planted one can neither block nor fill memory; the status
// says why a read failed.
PlatformReadStatus mods_read_regular_file(const std::filesystem::path& path, size_t limit, std::string& out);
// Why such a read failed, as one phrase ("is not a regular file (a folder, pipe or device)", ...).
std::string mods_read_problem(PlatformReadStatus status, size_t limit);
bool mods_rom_sha256(const std::filesystem::path& path, std::string& hash, std::string* error = nullptr);
void mods_assign_string(std::string* out, const std::string& text);

// ---- Package archives and installation ----

// A canonical Huffman code: codes per length, symbols ordered by length then value, and a table
// indexed by the next kFastBits input bits for the short codes (0: take the bit-by-bit walk).
struct ZipHuffman {
  static constexpr int kFastBits = 9;
  uint16_t count[16] = {};
  uint16_t symbol[320] = {};
  uint16_t symbol_count = 0;
  uint16_t fast[1 << kFastBits] = {};
};

bool zip_build_huffman(const uint8_t* lengths, size_t count, ZipHuffman& table);
bool zip_build_huffman(const std::vector<uint8_t>& lengths, ZipHuffman& table);
// Raw DEFLATE; true only when the stream decodes to exactly `expected` bytes. A claim no stream of
// `size` bytes can reach is refused before anything is allocated.
bool zip_inflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out);

struct ZipEntry {
  std::string name;  // backslashes turned into slashes; a directory keeps its trailing slash
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  uint32_t unix_mode = 0;  // the permission bits an archive made on Unix records; 0 otherwise
  bool is_directory = false;
};

// How much one archive may hold. The defaults fit a mod package; a build toolchain needs more.
struct ZipLimits {
  uint32_t max_entries = 4096;
  uint64_t max_expanded = 0x10000000;
};

// Entries recorded as symbolic links (or devices and pipes) are refused: extraction makes only
// plain files, with the executable bits kept, and folders.
bool zip_read_central_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries,
                                std::string* error = nullptr, const ZipLimits& limits = ZipLimits());
bool zip_check_entry_name(const std::string& name);
bool zip_extract_archive(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                         const std::filesystem::path& destination, std::string* error = nullptr);
bool mods_install_package(const std::filesystem::path& root, const std::filesystem::path& archive,
                          std::string* package_id = nullptr, std::string* version = nullptr,
                          std::string* error = nullptr);

// ---- Selection file ----

bool mods_read_state(ModCatalog& catalog, std::string* error = nullptr);
bool mods_write_state(ModCatalog& catalog, std::string* error = nullptr);
// The reader over text already in memory (the fuzz target).
void mods_read_state_text(ModCatalog& catalog, const std::string& text);
// The file's text as the writer lays it out.
std::string mods_state_text(const ModCatalog& catalog);
// Tests: the rename that publishes "state.toml"; null restores the system's.
void mods_set_state_rename_for_tests(int (*rename_fn)(const char* from, const char* to));

// ---- Resolution ----

struct TrustedPlugin {
  ModPluginEntry entry = nullptr;
  void* context = nullptr;  // the registrant's word; nothing here reads it
};

ModResolution mods_resolve(ModCatalog& catalog);
void mods_refresh_resolution(void);
bool mods_feature_enabled(const ModManifest& manifest, const ModFeature& feature);
void mods_disable_rival_features(const ModManifest& manifest, const ModFeature& feature);
std::map<std::string, TrustedPlugin>& mods_trusted_plugins(void);
bool mods_validate_option_value(const ModOption& option, const std::string& value, std::string* message = nullptr);
bool mods_resource_is_folder(const ModResource& resource);
std::string mods_resource_path(ModCatalog& catalog, const ModManifest& manifest, const std::string& feature_id,
                               const ModResource& resource);
bool mods_resource_status(const ModResource& resource, const std::string& path, std::string* status = nullptr);
std::vector<const ModManifest*> mods_visible_manifests(const ModCatalog& catalog);
// Tests: forgets the hashed ROM resources.
void mods_rom_check_cache_clear(void);

// ---- Commit ----

bool mods_commit(const std::filesystem::path& rom_path, std::string* error = nullptr);
void mods_register_variants(ModCatalog& catalog);
bool mods_apply_msu1_resource(ModCatalog& catalog, std::string* error = nullptr);

// ---- Entry-point state shared with the resolver ----

struct RomIdentity;
const RomIdentity* mods_accepted_roms(int32_t* count);
uint32_t mods_accepted_roms_generation(void);
void mods_report_error(const char* function_name, const char* message);

// Runs `body` for a plain caller: any exception is reported under `name` and gives `failed`.
template <typename Result, typename Body>
Result mods_barrier(const char* name, Result failed, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    mods_report_error(name, e.what());
  } catch (...) {
    mods_report_error(name, "unknown exception");
  }
  return failed;
}

template <typename Body>
void mods_barrier_void(const char* name, Body body) {
  mods_barrier(name, 0, [&] {
    body();
    return 0;
  });
}
