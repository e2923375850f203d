// Manifest records and the "manifest.toml" parser: a small TOML-like subset with its own rules (one
// key per line, [[section]] headers only), checked whole before a manifest is accepted.
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "mods/mods.h"

// Linear scan that returns the first feature with the id, or null.
const ModFeature* mods_find_feature(const ModManifest& manifest, const std::string& feature_id) {
  for (const ModFeature& feature : manifest.features)
    if (feature.id == feature_id) return &feature;
  return nullptr;
}

// Options are keyed by feature and id together, so the same option id may appear under two
// features.
const ModOption* mods_find_option(const ModManifest& manifest, const std::string& feature_id,
                                  const std::string& option_id) {
  for (const ModOption& option : manifest.options)
    if (option.feature == feature_id && option.id == option_id) return &option;
  return nullptr;
}

const ModResource* mods_find_resource(const ModManifest& manifest, const std::string& feature_id,
                                      const std::string& resource_id) {
  for (const ModResource& resource : manifest.resources)
    if (resource.feature == feature_id && resource.id == resource_id) return &resource;
  return nullptr;
}

// True when any choice lacks a value or a label. An empty list gives false, so callers test
// emptiness separately, as check_manifest does.
bool mods_choices_incomplete(const std::vector<ModChoice>& choices) {
  for (const ModChoice& choice : choices)
    if (choice.value.empty() || choice.label.empty()) return true;
  return false;
}

// Starts a resolution as ok, with no conflicts and no plugins.
void mods_resolution_init(ModResolution& resolution) {
  resolution.ok = true;
  resolution.conflicts.clear();
  resolution.plugins.clear();
}

// ---- Identifier and value syntaxes ----

static bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The length is checked first, and only lowercase digits pass. A 64-character hash containing one
// 'A' is refused.
static bool all_lower_hex(const std::string& text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!is_lower_hex(c)) return false;
  return true;
}

// Ids may use lowercase letters, digits, '.', '_' and '-', with no dot at either end. For example,
// "my.mod-2" passes, while "My.mod" and ".hidden" fail.
bool mods_valid_package_id(const std::string& text) {
  if (text.empty() || text.size() > kModsIdMaxLength) return false;
  if (text.front() == '.' || text.back() == '.') return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool mods_valid_sha256(const std::string& text) { return all_lower_hex(text, 64); }

static bool valid_sha1(const std::string& text) { return all_lower_hex(text, 40); }

// The version names a folder under the package's: it must stay one plain component, and fit the
// launcher's 32-byte record with its terminator.
bool mods_valid_version(const std::string& text) {
  // "." and ".." are refused because the version becomes a folder name. At most 31 characters
  // leaves room for the terminator in 32 bytes.
  if (text.empty() || text.size() > 31 || text == "." || text == "..") return false;
  // The character is unsigned, so bytes of 0x80 and above pass instead of being treated as below
  // 0x20.
  for (unsigned char c : text)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// A '#' inside a quoted string is text, not a comment. For example, name = "a#b" # note keeps name
// = "a#b" followed by a space, which the caller trims.
std::string toml_strip_comment(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Inside quotes, a backslash skips the next character, so an escaped quote does not end the
    // string.
    if (quoted && c == '\\') {
      ++i;  // the escaped character is plain
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      return line.substr(0, i);
    }
  }
  return line;
}

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string toml_trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool toml_parse_string(const std::string& value, std::string& out) {
  std::string text = toml_trim(value);
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  std::string content;
  size_t last = text.size() - 1;  // the closing quote
  for (size_t i = 1; i < last; ++i) {
    char c = text[i];
    if (c != '\\') {
      content.push_back(c);
      continue;
    }
    // In "abc\" the backslash's partner would be the closing quote itself, so the string is
    // refused.
    if (i + 1 >= last) return false;
    char next = text[++i];
    switch (next) {
      case '"': content.push_back('"'); break;
      case '\\': content.push_back('\\'); break;
      case 'n': content.push_back('\n'); break;
      case 'r': content.push_back('\r'); break;
      case 't': content.push_back('\t'); break;
      default: return false;
    }
  }
  out = content;
  return true;
}

// Writes the five escapes that toml_parse_string reads back; every other character is copied as it
// is.
std::string toml_quote_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// Exact match only, with no trimming; callers pass values that are already trimmed.
bool toml_parse_bool(const std::string& value, bool& out) {
  if (value == "true") {
    out = true;
    return true;
  }
  if (value == "false") {
    out = false;
    return true;
  }
  return false;
}

// Decimal only, with an optional sign. The negative limit is one more than INT64_MAX, so INT64_MIN
// is accepted.
bool toml_parse_integer(const std::string& value, int64_t& out) {
  std::string text = toml_trim(value);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    uint64_t digit = (uint64_t)(c - '0');
    // Overflow is checked before multiplying. With the positive limit, magnitude
    // 922337203685477580 and digit 8 gives (limit - 8) / 10 = 922337203685477579, so it fails;
    // digit 7 passes and gives INT64_MAX.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating in unsigned arithmetic reaches INT64_MIN without a signed overflow.
  out = negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
  return true;
}

static int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base, so any other character fails the digit test.
  return 99;
}

// Whole-text conversion with the C library's automatic base: 0x hexadecimal, leading 0 octal.
static bool parse_auto_base(const std::string& text, uint64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  // "0x" counts as hex only when a hex digit follows it. "0x" alone falls to octal and then fails
  // on the 'x'.
  if (i + 2 < text.size() + 0 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      digit_value(text[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '0') {
    // A leading 0 selects octal and the 0 stays a digit, so "0" gives 0, "010" gives 8 and "08"
    // fails.
    base = 8;
  }
  if (i == text.size()) return false;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = digit_value(text[i]);
    if (digit >= base) return false;
    if (value > (UINT64_MAX - (uint64_t)digit) / (uint64_t)base) return false;
    value = value * (uint64_t)base + (uint64_t)digit;
  }
  // A minus sign is allowed only on zero, so "-0" gives 0 and "-1" fails.
  if (negative && value != 0) return false;
  out = value;
  return true;
}

// Accepts a bare or double-quoted number; a quoted one is unquoted and trimmed again first.
// Results above 0xFFFFFFFF are refused.
bool toml_parse_unsigned(const std::string& value, uint32_t& out) {
  std::string text = toml_trim(value);
  if (text.size() > 1 && (text.front() == '"' || text.front() == '\'')) {
    std::string content;
    if (!toml_parse_string(text, content)) return false;
    text = toml_trim(content);
  }
  if (text.empty()) return false;
  uint64_t wide = 0;
  if (!parse_auto_base(text, wide) || wide > 0xFFFFFFFFu) return false;
  out = (uint32_t)wide;
  return true;
}

// Splits at the first '=' and reads both sides as unsigned. "0x10=0x20" gives address 16 and value
// 32, while a value over 255 or an address over address_limit fails.
static bool parse_pair(const std::string& text, uint32_t address_limit, uint32_t& address, uint8_t& value) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  uint32_t a = 0, v = 0;
  if (!toml_parse_unsigned(text.substr(0, eq), a) || !toml_parse_unsigned(text.substr(eq + 1), v)) return false;
  if (a > address_limit || v > 255) return false;
  address = a;
  value = (uint8_t)v;
  return true;
}

bool toml_parse_address_value(const std::string& content, uint32_t& address, uint8_t& value) {
  if (content.empty()) return false;
  // Selector addresses may not exceed 0x1FFFF.
  return parse_pair(content, 0x1FFFF, address, value);
}

// Reads comma-separated pairs and skips empty pieces such as a trailing comma. A ninth pair fails,
// and out changes only on success; "0x10=1, 0x11=2," gives two pokes.
static bool parse_boot_pokes(const std::string& content, std::vector<BootPoke>& out) {
  std::vector<BootPoke> pokes;
  size_t start = 0;
  // The "<=" test lets empty content run once with an empty piece, which gives an empty list.
  while (start <= content.size()) {
    size_t comma = content.find(',', start);
    std::string piece = toml_trim(content.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty()) {
      BootPoke poke;
      if (!parse_pair(piece, 0xFFFFFF, poke.address, poke.value)) return false;
      if (pokes.size() == 8) return false;
      pokes.push_back(poke);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out = pokes;
  return true;
}

// ---- The parser ----

namespace {

// kNone covers the top-level keys that come before any header.
enum class Section { kNone, kTarget, kFeature, kOption, kChoice, kPlugin, kResource, kVariant, kPatch };

// A [[plugin]] section gathers its feature and id here. attach_plugin adds the plugin to its
// feature when the next header or the end of the text is reached.
struct PluginClaim {
  std::string feature_id;
  std::string plugin_id;
};

// Thrown by fail and caught in parse_stream, so a check deep inside the parse becomes one error
// message.
struct ParseFailure {
  std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw ParseFailure{message}; }

std::string field_error(const std::string& key, unsigned line) {
  return "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line);
}

bool string_field(const std::string& value, std::string& field) { return toml_parse_string(value, field); }

bool bool_field(const std::string& value, bool& field) { return toml_parse_bool(value, field); }

bool integer_field(const std::string& value, int64_t& field) { return toml_parse_integer(value, field); }

// The first feature declared so far for each id. Features before an open claim are complete (their
// keys came before the claim's header), so the index only grows at its end.
struct FeatureIndex {
  // Maps each feature id to the position of its first occurrence. emplace keeps the first one on
  // duplicates, which check_manifest later refuses.
  std::map<std::string, size_t> first;
  // Features already entered in the map, so each feature is indexed only once across all claims.
  size_t indexed = 0;
};

bool attach_plugin(PluginClaim& claim, ModManifest& manifest, FeatureIndex& index, std::string* error) {
  // An empty claim means no plugin section is pending, so there is nothing to attach.
  if (claim.feature_id.empty() && claim.plugin_id.empty()) return true;
  for (; index.indexed < manifest.features.size(); ++index.indexed)
    index.first.emplace(manifest.features[index.indexed].id, index.indexed);
  auto found = index.first.find(claim.feature_id);
  if (found != index.first.end() && mods_valid_package_id(claim.plugin_id)) {
    manifest.features[found->second].plugins.push_back(claim.plugin_id);
    // The claim is reset so the same plugin is not attached again at the next header.
    claim = PluginClaim();
    return true;
  }
  // Also reached when only one of feature and id was given.
  if (error) *error = "plugin has an invalid feature or id";
  return false;
}

// One key of the current section; false when the key is not accepted there or its value is bad.
bool apply_key(Section section, const std::string& key, const std::string& value, ModManifest& m, PluginClaim& claim) {
  // Each key is accepted only in its own section, so a known key in the wrong section fails like
  // an unknown one.
  switch (section) {
    case Section::kNone: {
      if (key == "format_version") {
        int64_t v = 0;
        // Only format version 1 is accepted.
        if (!toml_parse_integer(value, v) || v != 1) return false;
        m.format_version = 1;
        return true;
      }
      if (key == "id") return string_field(value, m.id);
      if (key == "version") return string_field(value, m.version);
      if (key == "name") return string_field(value, m.name);
      if (key == "author") return string_field(value, m.author);
      if (key == "description") return string_field(value, m.description);
      if (key == "license") return string_field(value, m.license);
      if (key == "resolver") {
        std::string text;
        return toml_parse_string(value, text) && text == "declarative";
      }
      if (key == "save_compatibility") {
        // save_compatibility must be a string, but its value is not kept.
        std::string text;
        return toml_parse_string(value, text);
      }
      return false;
    }
    case Section::kTarget: {
      // back() has an entry because open_section appended one when it set this section.
      ModTarget& t = m.targets.back();
      if (key == "game_id") return string_field(value, t.game_id);
      if (key == "rom_sha256") return string_field(value, t.rom_sha256);
      return false;
    }
    case Section::kFeature: {
      ModFeature& f = m.features.back();
      if (key == "id") return string_field(value, f.id);
      if (key == "name") return string_field(value, f.name);
      if (key == "description") return string_field(value, f.description);
      if (key == "group") return string_field(value, f.group);
      if (key == "default_enabled") return bool_field(value, f.default_enabled);
      if (key == "presentation_only") return bool_field(value, f.presentation_only);
      return false;
    }
    case Section::kOption: {
      ModOption& o = m.options.back();
      if (key == "feature") return string_field(value, o.feature);
      if (key == "id") return string_field(value, o.id);
      if (key == "label") return string_field(value, o.label);
      if (key == "description") return string_field(value, o.description);
      if (key == "group") return string_field(value, o.group);
      if (key == "type") {
        std::string text;
        if (!toml_parse_string(value, text)) return false;
        if (text == "boolean") o.kind = kModOptionBoolean;
        else if (text == "choice") o.kind = kModOptionChoice;
        else if (text == "integer") o.kind = kModOptionInteger;
        else return false;
        return true;
      }
      if (key == "default") {
        std::string text;
        bool flag = false;
        int64_t number = 0;
        // The default is tried as a string, then a bool, then an integer, and is always stored as
        // text. default = 5 stores "5" and default = true stores "true".
        if (toml_parse_string(value, text)) o.default_value = text;
        else if (toml_parse_bool(value, flag)) o.default_value = flag ? "true" : "false";
        else if (toml_parse_integer(value, number)) o.default_value = std::to_string(number);
        else return false;
        return true;
      }
      if (key == "min") return integer_field(value, o.min);
      if (key == "max") return integer_field(value, o.max);
      if (key == "step") return integer_field(value, o.step);
      return false;
    }
    case Section::kChoice: {
      // option.choice opens only after an option exists, so back() has an option with at least one
      // choice.
      ModChoice& c = m.options.back().choices.back();
      if (key == "value") return string_field(value, c.value);
      if (key == "label") return string_field(value, c.label);
      return false;
    }
    case Section::kPlugin: {
      // Plugin keys fill the pending claim, not the manifest.
      if (key == "feature") return string_field(value, claim.feature_id);
      if (key == "id") return string_field(value, claim.plugin_id);
      return false;
    }
    case Section::kResource: {
      ModResource& r = m.resources.back();
      struct TextKey {
        const char* name;
        std::string ModResource::*field;
      };
      // Each text key maps to a member pointer, so r.*field writes the matching field of the
      // current resource.
      static const TextKey kTexts[] = {
          {"feature", &ModResource::feature},
          {"id", &ModResource::id},
          {"label", &ModResource::label},
          {"description", &ModResource::description},
          {"format", &ModResource::format},
          {"identity", &ModResource::identity},
          {"normalized_sha1", &ModResource::normalized_sha1},
          {"sha256", &ModResource::sha256},
          {"normalized_sha256", &ModResource::normalized_sha256},
          {"shared_key", &ModResource::shared_key},
          {"file_patterns", &ModResource::file_patterns},
          {"file_description", &ModResource::file_description},
      };
      for (const TextKey& text_key : kTexts)
        if (key == text_key.name) return string_field(value, r.*text_key.field);
      if (key == "size") {
        int64_t size = 0;
        // The size must be positive, so 0 and negative sizes are refused.
        if (!toml_parse_integer(value, size) || size <= 0) return false;
        r.size = size;
        return true;
      }
      if (key == "required") return bool_field(value, r.required);
      return false;
    }
    case Section::kVariant: {
      ModVariant& v = m.variants.back();
      if (key == "feature") return string_field(value, v.feature);
      if (key == "id") return string_field(value, v.id);
      if (key == "display_name") return string_field(value, v.display_name);
      if (key == "module") return string_field(value, v.module);
      if (key == "save_namespace") return string_field(value, v.save_namespace);
      if (key == "selector_group") return string_field(value, v.selector_group);
      if (key == "source_rom") return string_field(value, v.source_rom);
      if (key == "patch") return string_field(value, v.patch);
      if (key == "selector_order") return integer_field(value, v.selector_order);
      if (key == "selector_wram") {
        std::string content;
        if (!toml_parse_string(value, content)) return false;
        // The quoted text holds one address=value pair. "0x1F00=3" gives address 0x1F00 and value
        // 3, and an address above 0x1FFFF fails.
        if (!toml_parse_address_value(content, v.selector_wram_address, v.selector_wram_value)) return false;
        v.has_selector_wram = true;
        return true;
      }
      if (key == "boot_pokes") {
        std::string content;
        // The pokes keep their own 24-bit address limit.
        return toml_parse_string(value, content) && parse_boot_pokes(content, v.boot_pokes);
      }
      if (key == "boot_entry") {
        uint32_t entry = 0;
        // The entry must fit in 24 bits: 0xFFFFFF passes and 0x1000000 fails.
        if (!toml_parse_unsigned(value, entry) || entry >= 0x1000000) return false;
        v.boot_entry = entry;
        return true;
      }
      return false;
    }
    case Section::kPatch: {
      ModPatch& p = m.patches.back();
      if (key == "feature") return string_field(value, p.feature);
      if (key == "id") return string_field(value, p.id);
      if (key == "file") return string_field(value, p.file);
      if (key == "target_sha256") return string_field(value, p.target_sha256);
      return false;
    }
  }
  return false;
}

// Each header appends a fresh record to its list and sets the section. [[plugin]] appends nothing,
// and both "resource" and "external_rom" open a resource.
void open_section(const std::string& name, Section& section, ModManifest& m) {
  if (name == "target") {
    m.targets.emplace_back();
    section = Section::kTarget;
  } else if (name == "feature") {
    m.features.emplace_back();
    section = Section::kFeature;
  } else if (name == "option") {
    m.options.emplace_back();
    section = Section::kOption;
  } else if (name == "option.choice") {
    if (m.options.empty()) fail("option.choice appears before option");
    m.options.back().choices.emplace_back();
    section = Section::kChoice;
  } else if (name == "plugin") {
    section = Section::kPlugin;
  } else if (name == "resource" || name == "external_rom") {
    m.resources.emplace_back();
    section = Section::kResource;
  } else if (name == "variant") {
    m.variants.emplace_back();
    section = Section::kVariant;
  } else if (name == "patch") {
    m.patches.emplace_back();
    section = Section::kPatch;
  } else {
    // An unknown header ends the parse through fail.
    fail("unsupported manifest section [[" + name + "]]");
  }
}

// Patch files are later joined with the manifest's directory. Empty names, any "..", a leading
// slash or backslash, and any colon are refused; for example "../x", "/x" and "c:x" all fail.
bool unsafe_patch_file(const std::string& file) {
  return file.empty() || file.find("..") != std::string::npos || file.front() == '/' || file.front() == '\\' ||
         file.find(':') != std::string::npos;
}

// Every duplicate check and look-up goes through a set or map built in one pass, so a manifest
// with a hundred thousand entries costs the same per entry as one with ten.
void check_manifest(ModManifest& m) {
  // Checks run in order and the first failure throws, so only one message comes back.
  if (m.format_version != 1 || !mods_valid_package_id(m.id) || m.version.empty() || m.name.empty() ||
      m.targets.empty() || m.features.empty())
    fail("manifest is missing required package fields");
  if (!mods_valid_version(m.version)) fail("manifest has an invalid package version");
  for (const ModTarget& target : m.targets)
    if (target.game_id.empty() || !mods_valid_sha256(target.rom_sha256)) fail("manifest has an invalid target");
  std::set<std::string> features;
  // insert().second is false for a repeated id, so a second feature with the same id fails.
  for (const ModFeature& f : m.features)
    if (!mods_valid_package_id(f.id) || f.name.empty() || !features.insert(f.id).second)
      fail("manifest has an invalid or duplicate feature");
  typedef std::pair<std::string, std::string> FeatureAndId;
  std::set<FeatureAndId> options;
  for (const ModOption& o : m.options) {
    std::string message;
    // message stays empty unless the default's validation wrote one, in which case it replaces the
    // generic text.
    if (!features.count(o.feature) || !mods_valid_package_id(o.id) || o.label.empty() ||
        !options.insert(FeatureAndId(o.feature, o.id)).second ||
        !mods_validate_option_value(o, o.default_value, &message))
      fail(message.empty() ? "manifest has an invalid option" : message);
    if (o.kind == kModOptionChoice && (o.choices.empty() || mods_choices_incomplete(o.choices)))
      fail("choice option has no valid choices");
  }
  std::set<FeatureAndId> resources;
  for (ModResource& r : m.resources) {
    if ((!r.shared_key.empty() && !mods_valid_package_id(r.shared_key)) ||
        (!r.normalized_sha256.empty() && !mods_valid_sha256(r.normalized_sha256)))
      fail("manifest has an invalid shared resource key or sha256");
    if (!features.count(r.feature) || !mods_valid_package_id(r.id) || r.label.empty() ||
        !resources.insert(FeatureAndId(r.feature, r.id)).second)
      fail("manifest has an invalid resource");
    if (!r.normalized_sha1.empty() && !valid_sha1(r.normalized_sha1)) fail("manifest has an invalid resource sha1");
    if (!r.sha256.empty() && !mods_valid_sha256(r.sha256)) fail("manifest has an invalid resource sha256");
    // n64 resources get N64 file patterns and a description by default. Values given in the
    // manifest are kept.
    if (r.format == "n64") {
      if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
      if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
    }
    // Runs after the n64 defaults, so it fills only what is still empty for non-folder resources.
    if (!mods_resource_is_folder(r)) {
      if (r.file_patterns.empty()) r.file_patterns = "*";
      if (r.file_description.empty()) r.file_description = "Owner resource";
    }
  }
  std::set<FeatureAndId> patches;
  for (const ModPatch& p : m.patches) {
    if (unsafe_patch_file(p.file) || !features.count(p.feature) || !mods_valid_package_id(p.id) ||
        !patches.insert(FeatureAndId(p.feature, p.id)).second)
      fail("manifest has an invalid patch");
    if (!p.target_sha256.empty() && !mods_valid_sha256(p.target_sha256))
      fail("manifest has an invalid patch target_sha256");
  }
  // Variant ids must be unique across the whole manifest, not only within their feature.
  std::set<std::string> variants;
  for (ModVariant& v : m.variants) {
    if (!features.count(v.feature) || !mods_valid_package_id(v.id) || v.module.empty() ||
        !variants.insert(v.id).second)
      fail("manifest has an invalid or duplicate variant");
    // The display name and the save namespace both default to the variant id.
    if (v.display_name.empty()) v.display_name = v.id;
    if (v.save_namespace.empty()) v.save_namespace = v.id;
    // source_rom must name a resource of the variant's own feature, and patch must name a patch of
    // that same feature.
    if (!v.source_rom.empty() && !resources.count(FeatureAndId(v.feature, v.source_rom)))
      fail("variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
    if (!v.patch.empty() && !patches.count(FeatureAndId(v.feature, v.patch)))
      fail("variant '" + v.id + "' names a patch that is not declared by its feature");
  }
  // A manifest with patches is still accepted; only a notice goes to stderr.
  if (!m.patches.empty())
    std::fprintf(stderr,
                 "korvane: package '%s': [[patch]] patched-ROM trevantilation is deprecated; reimplement ROM-hack "
                 "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
                 m.id.c_str());
}

// Comments are stripped and lines trimmed, and blank lines are skipped. [[name]] headers switch
// the section, and every other line must be key = value for that section. m may be partly filled
// when false is returned.
bool parse_stream(std::istream& in, ModManifest& m, std::string* error) {
  Section section = Section::kNone;
  PluginClaim claim;
  FeatureIndex feature_index;
  unsigned line_number = 0;
  std::string raw;
  try {
    while (std::getline(in, raw)) {
      ++line_number;
      std::string line = toml_trim(toml_strip_comment(raw));
      if (line.empty()) continue;
      // A header needs "[[" at the start and "]]" at the end. "[[]]" opens an empty name and fails
      // as unsupported.
      if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
        std::string unused;
        // Any pending plugin is attached before the next section opens, so a [[plugin]] may name a
        // feature declared above it.
        if (!attach_plugin(claim, m, feature_index, &unused)) fail(unused);
        open_section(toml_trim(line.substr(2, line.size() - 4)), section, m);
        // Each [[plugin]] starts a fresh claim, so keys from an earlier section never carry over.
        if (section == Section::kPlugin) claim = PluginClaim();
        continue;
      }
      // Only the first '=' splits the line, so values may contain '='.
      size_t eq = line.find('=');
      if (eq == std::string::npos) fail("invalid manifest line " + std::to_string(line_number));
      std::string key = toml_trim(line.substr(0, eq));
      std::string value = toml_trim(line.substr(eq + 1));
      if (!apply_key(section, key, value, m, claim)) fail(field_error(key, line_number));
    }
    std::string message;
    if (!attach_plugin(claim, m, feature_index, &message)) fail(message);
    // Validation runs only after every line has been read, because its checks cross sections.
    check_manifest(m);
  } catch (const ParseFailure& failure) {
    if (error) *error = failure.message;
    return false;
  }
  return true;
}

}  // namespace

// The same parser over text held in memory, without the file read and its size limit.
bool mods_parse_manifest_text(const std::string& text, ModManifest& manifest, std::string* error) {
  std::istringstream in(text);
  return parse_stream(in, manifest, error);
}

bool mods_parse_manifest(const std::filesystem::path& path, ModManifest& manifest, std::string* error) {
  std::string text;
  // The file is read whole, up to kModsManifestLimit, before parsing. A file that cannot be opened
  // gets its own message, separate from other read problems.
  PlatformReadStatus status = mods_read_regular_file(path, kModsManifestLimit, text);
  if (status == kPlatformReadCannotOpen) {
    if (error) *error = "cannot open manifest: " + path.string();
    return false;
  }
  if (status != kPlatformReadOk) {
    if (error) *error = "manifest " + path.string() + " " + mods_read_problem(status, kModsManifestLimit);
    return false;
  }
  std::istringstream in(text);
  return parse_stream(in, manifest, error);
}
