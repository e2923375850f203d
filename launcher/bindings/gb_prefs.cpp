// The Game Boy runtime's runtime_prefs.ini: "keyboard.<action>.<slot>=key:<n>" lines for two keys
// per action. Lines are replaced where they stand; the runtime's other preferences stay.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/bindings/bind_text.h"
#include "launcher/bindings/console_stores.h"

namespace {

// Action names in the order of g_keys' first index; key_of puts them into each line's key.
constexpr const char* kActions[kGbActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Copied whole into g_keys by set_defaults; resolve_conflicts compares against it to tell a key
// the player moved from one still at its default.
constexpr int32_t kDefaults[kGbActions][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                              {29, 13}, {27, 14}, {40, 0}, {42, 229}};

// Indexed [action][slot]; 0 means unbound and is written as "none", any other value as "key:<n>".
int32_t g_keys[kGbActions][2];
BindsFileState g_state;

const char* path_or_default(const char* path) { return path && *path ? path : "runtime_prefs.ini"; }

// Loads on first use and again when a different path is given, so callers pass their path on every
// call.
void ensure_loaded(const char* path) {
  if (g_state.needs_load(path_or_default(path))) gb_prefs_load(path);
}

// Action 4, slot 1 gives "keyboard.a.1".
std::string key_of(int32_t action, int32_t slot) { return "keyboard." + std::string(kActions[action]) + "." + std::to_string(slot); }

void set_defaults(void) { std::memcpy(g_keys, kDefaults, sizeof g_keys); }

}  // namespace

void gb_prefs_read(const char* path) {
  std::string text;
  if (!binds_read_text(path_or_default(path), &text)) return;
  for (const std::string& raw : binds_split_lines(text)) {
    std::string line = raw.substr(0, 255);
    line = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = binds_trim_text(line.substr(0, eq), true);
    std::string value = binds_trim_text(line.substr(eq + 1), true);
    // Each slot whose key matches takes the value: "none" clears it, "key:<n>" sets it, and any
    // other value leaves what the defaults or an earlier line gave.
    for (int32_t a = 0; a < kGbActions; ++a)
      for (int32_t s = 0; s < 2; ++s) {
        if (key != key_of(a, s)) continue;
        int32_t code;
        if (value == "none")
          g_keys[a][s] = 0;
        else if (value.compare(0, 4, "key:") == 0 && binds_parse_int(value.substr(4), &code))
          g_keys[a][s] = code;
      }
  }
}

// Clears key from every slot but (action, slot), so one key drives one slot; 0 is the unbound mark
// and is never cleared here.
void gb_prefs_unbind_key(int32_t key, int32_t action, int32_t slot) {
  if (key == 0) return;
  for (int32_t a = 0; a < kGbActions; ++a)
    for (int32_t s = 0; s < 2; ++s)
      if ((a != action || s != slot) && g_keys[a][s] == key) g_keys[a][s] = 0;
}

// For each key held by several slots, keeps the first holder in slot-major order unless a later
// one differs from its own default, in which case the first such moved holder wins. Example: if
// "a" slot 0 holds 26, which is "up" slot 1 by default, "a" slot 0 is found first and moved, so
// "up" slot 1 is cleared.
void gb_prefs_resolve_conflicts(void) {
  // Order of preference between equals: every slot 0 by action, then every slot 1.
  for (int32_t a = 0; a < kGbActions; ++a)
    for (int32_t s = 0; s < 2; ++s) {
      int32_t key = g_keys[a][s];
      if (!key) continue;
      int32_t keep_action = -1, keep_slot = -1;
      bool keep_moved = false;
      for (int32_t slot = 0; slot < 2; ++slot)
        for (int32_t action = 0; action < kGbActions; ++action) {
          if (g_keys[action][slot] != key) continue;
          bool moved = key != kDefaults[action][slot];
          if (keep_action < 0 || (moved && !keep_moved)) {
            keep_action = action;
            keep_slot = slot;
            keep_moved = moved;
          }
        }
      gb_prefs_unbind_key(key, keep_action, keep_slot);
    }
}

// Each of the 16 entries replaces the first line that sets its key, or is appended when none does;
// every other line of the file is kept as it was.
bool gb_prefs_write(const char* path) {
  std::string text;
  binds_read_text(path_or_default(path), &text);
  std::vector<std::string> lines = binds_split_lines(text);
  for (int32_t a = 0; a < kGbActions; ++a)
    for (int32_t s = 0; s < 2; ++s) {
      std::string key = key_of(a, s);
      std::string entry = key + (g_keys[a][s] ? "=key:" + std::to_string(g_keys[a][s]) : "=none");
      bool replaced = false;
      for (std::string& line : lines)
        if (binds_line_sets_key(line, key, false)) {
          line = entry;
          replaced = true;
          break;
        }
      if (!replaced) lines.push_back(entry);
    }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return binds_publish_text(path_or_default(path), out);
}

// Defaults come first so slots the file omits keep them; conflicts are resolved after reading. A
// null path skips the read and the defaults stand.
void gb_prefs_load(const char* path) {
  set_defaults();
  if (path) gb_prefs_read(path);
  gb_prefs_resolve_conflicts();
  g_state.loaded = true;
  g_state.path = path_or_default(path);
}

int32_t gb_prefs_get(const char* path, int32_t action, int32_t slot) {
  if (action < 0 || action >= kGbActions || slot < 0 || slot > 1) return 0;
  ensure_loaded(path);
  return g_keys[action][slot];
}

// Negative keys and keys above 511 are refused, and key 0 unbinds. The key is first taken from any
// other slot, then the file is written at once.
void gb_prefs_set(const char* path, int32_t action, int32_t slot, int32_t key) {
  if (action < 0 || action >= kGbActions || slot < 0 || slot > 1 || key < 0 || key > 511) return;
  ensure_loaded(path);
  gb_prefs_unbind_key(key, action, slot);
  g_keys[action][slot] = key;
  gb_prefs_write(path);
}

// Marks the table loaded without reading, since set_defaults overwrites every slot anyway.
void gb_prefs_reset(const char* path) {
  if (g_state.needs_load(path_or_default(path))) {
    g_state.loaded = true;
    g_state.path = path_or_default(path);
  }
  set_defaults();
  gb_prefs_write(path);
}

// The next get or set reads the file again.
void gb_prefs_forget(void) { g_state = BindsFileState{}; }
