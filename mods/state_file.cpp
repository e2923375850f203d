// "state.toml": the player's mod choices. The reader is lenient (an old or hand-edited file never
// blocks the game); the writer publishes the whole file at once or leaves the old one.
#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include "mods/mods.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

// Rename function handed to platform_publish_file_via; it stays null unless
// mods_set_state_rename_for_tests replaces it.
static int (*g_state_rename)(const char*, const char*) = nullptr;

void mods_set_state_rename_for_tests(int (*rename_fn)(const char*, const char*)) { g_state_rename = rename_fn; }

// Writes sections in a fixed order: the format line, then all shared resources, then every package
// version, then each package's features, each followed by its values table and resource paths.
// std::map iteration sorts ids, so the same catalog always yields the same text. enabled is
// written even for defaults, so reading the file back marks every listed feature as explicitly
// set.
std::string mods_state_text(const ModCatalog& catalog) {
  std::string out = "format_version = 1\n";
  for (const auto& [key, path] : catalog.shared_paths) {
    out += "\n[[shared_resource]]\nid = " + toml_quote_string(key) + "\npath = " + toml_quote_string(path) + "\n";
  }
  for (const auto& [package_id, selection] : catalog.selection) {
    out += "\n[[package]]\nid = " + toml_quote_string(package_id) + "\nversion = " +
           toml_quote_string(selection.version) + "\n";
  }
  for (const auto& [package_id, selection] : catalog.selection) {
    std::string package = toml_quote_string(package_id);
    for (const auto& [feature_id, feature] : selection.features) {
      std::string quoted_feature = toml_quote_string(feature_id);
      out += "\n[[feature]]\npackage_id = " + package + "\nid = " + quoted_feature +
             "\nenabled = " + (feature.enabled ? "true" : "false") + "\n";
      // The [feature.values] table comes directly after its [[feature]], so the reader attaches
      // these keys to that feature. Option ids are written as bare keys.
      if (!feature.values.empty()) {
        out += "\n[feature.values]\n";
        for (const auto& [option_id, value] : feature.values) out += option_id + " = " + toml_quote_string(value) + "\n";
      }
      for (const auto& [resource_id, path] : feature.resource_paths) {
        // Empty paths are omitted, so after a reload such a resource has no entry at all.
        if (path.empty()) continue;
        out += "\n[[resource]]\npackage_id = " + package + "\nfeature_id = " + quoted_feature +
               "\nid = " + toml_quote_string(resource_id) + "\npath = " + toml_quote_string(path) + "\n";
      }
    }
  }
  return out;
}

// Creates the root directory, ignoring errors because the publish step reports them. The whole
// text is written through state.toml.tmp and renamed over state.toml. Only a rename failure adds
// errno text to the message. An unlisted result returns false without setting error.
bool mods_write_state(ModCatalog& catalog, std::string* error) {
  std::error_code ignored;
  fs::create_directories(catalog.root, ignored);
  std::string text = mods_state_text(catalog);
  std::string path = (catalog.root / "state.toml").string();
  std::string temp = (catalog.root / "state.toml.tmp").string();
  int error_number = 0;
  switch (platform_publish_file_via(path.c_str(), temp.c_str(), text.data(), text.size(), g_state_rename,
                                    &error_number)) {
    case kPlatformPublishOk:
      return true;
    case kPlatformPublishOpenFailed:
      mods_assign_string(error, "cannot write mod state");
      return false;
    case kPlatformPublishWriteFailed:
      mods_assign_string(error, "cannot finish writing mod state");
      return false;
    case kPlatformPublishRenameFailed:
      mods_assign_string(error, std::string("cannot publish mod state: ") + std::strerror(error_number));
      return false;
  }
  return false;
}

namespace {

// Names the table that following key lines belong to. It is kNone before any known header, and an
// unknown header leaves the previous section in force.
enum class StateSection { kNone, kShared, kPackage, kFeature, kValues, kResource };

// Line-driven parser that fills the catalog directly. package_id, feature_id and resource_id carry
// the current owner from one key line to the next within a table. Entries are created as soon as
// their ids are read, so a package or feature appears even when no further keys follow.
struct StateReader {
  explicit StateReader(ModCatalog& target) : catalog(target) {}
  ModCatalog& catalog;
  StateSection section = StateSection::kNone;
  std::string package_id, feature_id, resource_id;

  ModSelection& package_entry() { return catalog.selection[package_id]; }
  ModFeatureSelection& feature_entry() { return package_entry().features[feature_id]; }

  void header(const std::string& line) {
    if (line == "[[shared_resource]]") {
      section = StateSection::kShared;
      resource_id.clear();
    } else if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
      section = line == "[[package]]" ? StateSection::kPackage
                : line == "[[feature]]" ? StateSection::kFeature
                                        : StateSection::kResource;
      package_id.clear();
      feature_id.clear();
      resource_id.clear();
    } else if (line == "[feature.values]") {
      section = StateSection::kValues;
    }
  }

  // package_id, or the key naming the feature ("id" in [[feature]], "feature_id" in [[resource]]).
  bool owner_key(const std::string& key, const std::string& text, const char* feature_key) {
    // Creating the package entry here lets a table that names only its package still register it.
    if (key == "package_id") {
      package_id = text;
      package_entry();
      return true;
    }
    // Any other key returns false so the caller can handle it as a table-specific key.
    if (key != feature_key) return false;
    feature_id = text;
    // The feature entry is created only once the package is known; an id read before package_id
    // still sets feature_id, and later keys create the entry.
    if (!package_id.empty()) feature_entry();
    return true;
  }

  // Keys whose values are not quoted strings are dropped, except enabled in a [[feature]] table,
  // which is parsed as a boolean.
  void key(const std::string& key, const std::string& value) {
    std::string text;
    bool is_text = toml_parse_string(value, text);
    switch (section) {
      case StateSection::kNone:
        return;
      case StateSection::kShared:
        if (!is_text) return;
        if (key == "id") resource_id = text;
        else if (key == "path" && !resource_id.empty()) catalog.shared_paths[resource_id] = text;
        return;
      case StateSection::kPackage:
        if (!is_text) return;
        if (key == "id") {
          package_id = text;
          package_entry();
        } else if (key == "version" && !package_id.empty()) {
          package_entry().version = text;
        }
        return;
      case StateSection::kFeature:
        if (key == "enabled") {
          bool enabled = false;
          // enabled counts only after both package_id and id have been read in the same table.
          // Example: a [[feature]] listing enabled before id loses that value.
          if (!toml_parse_bool(value, enabled) || package_id.empty() || feature_id.empty()) return;
          ModFeatureSelection& feature = feature_entry();
          feature.enabled = enabled;
          feature.explicitly_set = true;
          return;
        }
        if (is_text) owner_key(key, text, "id");
        return;
      case StateSection::kValues:
        if (is_text && !package_id.empty() && !feature_id.empty()) feature_entry().values[key] = text;
        return;
      case StateSection::kResource:
        // owner_key consumes package_id and feature_id, so only id and path remain to be handled
        // below.
        if (!is_text || owner_key(key, text, "feature_id")) return;
        if (key == "id") {
          resource_id = text;
          if (!package_id.empty() && feature_id.empty()) adopt_declaring_feature();
          // Registers an empty path so the resource is known even if no path line follows.
          if (!package_id.empty() && !feature_id.empty()) feature_entry().resource_paths[resource_id];
        } else if (key == "path" && !package_id.empty() && !feature_id.empty() && !resource_id.empty()) {
          feature_entry().resource_paths[resource_id] = text;
        }
        return;
    }
  }

  // An older file's [[resource]] without feature_id belongs to the first feature that declares it.
  void adopt_declaring_feature() {
    // With no active manifest, or no feature that declares the resource, feature_id stays empty
    // and the table's path is dropped.
    const ModManifest* manifest = mods_active_manifest(catalog, package_id);
    if (!manifest) return;
    for (const ModFeature& feature : manifest->features) {
      if (!mods_find_resource(*manifest, feature.id, resource_id)) continue;
      feature_id = feature.id;
      feature_entry();
      return;
    }
  }
};

}  // namespace

// Each line has its comment stripped and is trimmed. A line without '=' is treated as a header,
// and any other line splits at its first '=', so values may contain '='. Malformed lines are
// skipped, never reported.
static void read_state_stream(ModCatalog& catalog, std::istream& in) {
  StateReader reader(catalog);
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = toml_trim(toml_strip_comment(raw));
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      reader.header(line);
      continue;
    }
    reader.key(toml_trim(line.substr(0, eq)), toml_trim(line.substr(eq + 1)));
  }
}

// Clears previous choices first, so a missing file yields empty selections and returns true.
// Errors other than not-found while testing for the file throw filesystem_error, and an unreadable
// file returns false with a message. Parsing itself never fails.
bool mods_read_state(ModCatalog& catalog, std::string* error) {
  catalog.selection.clear();
  catalog.shared_paths.clear();
  fs::path path = catalog.root / "state.toml";
  std::error_code code;
  bool exists = fs::exists(path, code);
  if (code && code != std::errc::no_such_file_or_directory)
    throw fs::filesystem_error("cannot test mod state", path, code);
  if (!exists) return true;
  // A selection file is a few kilobytes; a FIFO or a device in its place must not block start-up.
  constexpr size_t kStateFileLimit = 16u << 20;
  std::string text;
  PlatformReadStatus status = mods_read_regular_file(path, kStateFileLimit, text);
  if (status != kPlatformReadOk) {
    mods_assign_string(error, "cannot read mod state: " + path.string() + " " + mods_read_problem(status, kStateFileLimit));
    return false;
  }
  std::istringstream in(text);
  read_state_stream(catalog, in);
  return true;
}

// Same parsing as mods_read_state, taken from text without touching the file system.
void mods_read_state_text(ModCatalog& catalog, const std::string& text) {
  catalog.selection.clear();
  catalog.shared_paths.clear();
  std::istringstream in(text);
  read_state_stream(catalog, in);
}
