// The Genesis runtime's settings.ini: "[input.pN]" sections with a key and a pad binding per
// action. Only the section of the player that changed is rewritten; the rest of the file stays.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/bindings/bind_text.h"
#include "launcher/bindings/console_stores.h"

namespace {

// Order of both tables' second index; matched case for case after "key." and "pad." in each line's
// key.
constexpr const char* kActions[kGenesisActions] = {"Up", "Down", "Left", "Right", "A", "B",
                                                   "C",  "Start", "X",   "Y",     "Z", "Mode"};
// Only the first two players have default keys; genesis_settings_defaults gives players 3 and 4
// key 0 for every action.
constexpr int32_t kDefaultKeys[2][kGenesisActions] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                                      {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
// Given to every player as kind 1, a button binding.
constexpr int32_t kDefaultButtons[kGenesisActions] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// g_keys holds a key number per player and action, g_pads the pad binding beside it; both start
// from defaults and are then overwritten by the file.
int32_t g_keys[kGenesisPlayers][kGenesisActions];
GenesisPadBinding g_pads[kGenesisPlayers][kGenesisActions];
BindsFileState g_state;

const char* path_or_default(const char* path) { return path && *path ? path : "settings.ini"; }

void ensure_loaded(const char* path) {
  if (g_state.needs_load(path_or_default(path))) genesis_settings_load(path);
}

// The bounds every get and set checks before loading: player 0..3, action 0..11.
bool valid(int32_t player, int32_t action) {
  return player >= 0 && player < kGenesisPlayers && action >= 0 && action < kGenesisActions;
}

// Sections count from 1 while players count from 0: player 0 gives "[input.p1]".
std::string header_of(int32_t player) { return "[input.p" + std::to_string(player + 1) + "]"; }

// strtol reads base-10 digits and end is left just past them so the caller can check what follows;
// fails only when no number starts the text. The long is cut to int32.
bool parse_number(const char* text, const char** end, int32_t* value) {
  char* stop = nullptr;
  long n = std::strtol(text, &stop, 10);
  if (stop == text) return false;
  *end = stop;
  *value = (int32_t)n;
  return true;
}

// The 24 lines of a player's section as (key, whole line).
std::vector<std::pair<std::string, std::string>> section_lines(int32_t player) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (int32_t a = 0; a < kGenesisActions; ++a) {
    std::string key = std::string("key.") + kActions[a];
    lines.emplace_back(key, key + " = " + std::to_string(g_keys[player][a]));
  }
  for (int32_t a = 0; a < kGenesisActions; ++a) {
    std::string key = std::string("pad.") + kActions[a];
    const GenesisPadBinding& pad = g_pads[player][a];
    char value[48];
    // The reader takes back exactly these forms: "button:<n>", "axis:<n>:-" or "axis:<n>:+", and
    // "none" for any other kind.
    if (pad.kind == 1)
      std::snprintf(value, sizeof value, "button:%d", pad.index);
    else if (pad.kind == 2)
      std::snprintf(value, sizeof value, "axis:%d:%c", pad.index, pad.sign < 0 ? '-' : '+');
    else
      std::snprintf(value, sizeof value, "none");
    lines.emplace_back(key, key + " = " + value);
  }
  return lines;
}

}  // namespace

// Case-sensitive exact match; a null or unknown name gives -1.
int32_t genesis_action_index(const char* name) {
  for (int32_t a = 0; a < kGenesisActions; ++a)
    if (name && std::strcmp(name, kActions[a]) == 0) return a;
  return -1;
}

// Players outside 0..3 are ignored.
void genesis_settings_defaults(int32_t player) {
  if (player < 0 || player >= kGenesisPlayers) return;
  for (int32_t a = 0; a < kGenesisActions; ++a) {
    g_keys[player][a] = player < 2 ? kDefaultKeys[player][a] : 0;
    g_pads[player][a] = {1, kDefaultButtons[a], 0};
  }
}

char* genesis_settings_trim(char* text) { return binds_trim(text); }

// The tables are not reset here, so anything the file omits keeps what load put there. Lines are
// cut to 511 characters and trimmed; a header outside the four player sections sets player to -1,
// so its lines are skipped until the next player section.
void genesis_settings_read(const char* path) {
  std::string text;
  if (!binds_read_text(path_or_default(path), &text)) return;
  int32_t player = -1;
  for (const std::string& raw : binds_split_lines(text)) {
    std::string line = binds_trim_text(raw.substr(0, 511));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      player = -1;
      for (int32_t p = 0; p < kGenesisPlayers; ++p)
        if (line == header_of(p)) player = p;
      continue;
    }
    size_t eq = line.find('=');
    if (player < 0 || eq == std::string::npos) continue;
    std::string key = binds_trim_text(line.substr(0, eq)), value = binds_trim_text(line.substr(eq + 1));
    if (key.compare(0, 4, "key.") == 0) {
      int32_t action = genesis_action_index(key.c_str() + 4), number;
      // A key value that is not an integer leaves the earlier key in place.
      if (action >= 0 && binds_parse_int(value, &number)) g_keys[player][action] = number;
    } else if (key.compare(0, 4, "pad.") == 0) {
      int32_t action = genesis_action_index(key.c_str() + 4);
      if (action < 0) continue;
      GenesisPadBinding& pad = g_pads[player][action];
      // Unlike key lines, a pad value in neither form unbinds the action rather than keeping the
      // default.
      pad = {0, 0, 0};
      const char* end = nullptr;
      int32_t n;
      if (value.compare(0, 7, "button:") == 0 && parse_number(value.c_str() + 7, &end, &n)) {
        pad = {1, n, 0};
      } else if (value.compare(0, 5, "axis:") == 0 && parse_number(value.c_str() + 5, &end, &n) && *end == ':') {
        size_t last = value.rfind(':');
        pad = {2, n, last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1};
      }
    }
  }
}

// Other players' sections and all lines outside this section are kept as they stand.
bool genesis_settings_write(const char* path, int32_t player) {
  if (player < 0 || player >= kGenesisPlayers) return false;
  std::string text;
  binds_read_text(path_or_default(path), &text);
  std::vector<std::string> lines = binds_split_lines(text);
  std::string header = header_of(player);
  auto is_blank_line = [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; };

  // The header is matched as a prefix after leading blanks; the body runs from the line after it
  // to the next line starting with '[' or the end. Without a header, begin and end both stay at
  // lines.size().
  bool found = false;
  size_t begin = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!found) {
      std::string lead = lines[i].substr(std::min(lines[i].find_first_not_of(" \t"), lines[i].size()));
      found = lead.compare(0, header.size(), header) == 0;
      begin = i + 1;
    } else if (!lines[i].empty() && lines[i][0] == '[') {
      end = i;
      break;
    }
  }
  auto entries = section_lines(player);
  // A missing section is appended whole, after a blank separator unless the file already ends
  // blank; clearing entries skips the per-key pass.
  if (!found) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    for (auto& entry : entries) lines.push_back(entry.second);
    entries.clear();
  }
  // Each entry replaces the first line in the section that sets its key.
  for (auto& entry : entries) {
    size_t at = end;
    for (size_t i = begin; i < end && at == end; ++i)
      if (binds_line_sets_key(lines[i], entry.first, false)) at = i;
    if (at != end) {
      lines[at] = entry.second;
      continue;
    }
    // Otherwise it goes after the section's last non-blank line, so blank lines before the next
    // header stay below it, and end grows to keep it inside the range. Example: body "key.Up = 1"
    // at 1, a blank at 2, next header at 3; "key.Down" goes in at 2 and end becomes 4.
    size_t insert = begin;
    for (size_t i = begin; i < end; ++i)
      if (!is_blank_line(lines[i])) insert = i + 1;
    lines.insert(lines.begin() + (std::ptrdiff_t)insert, entry.second);
    ++end;
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return binds_publish_text(path_or_default(path), out);
}

// All four players get defaults first, so a missing file or an omitted line falls back to them.
void genesis_settings_load(const char* path) {
  for (int32_t p = 0; p < kGenesisPlayers; ++p) genesis_settings_defaults(p);
  genesis_settings_read(path);
  g_state.loaded = true;
  g_state.path = path_or_default(path);
}

int32_t genesis_settings_get_key(const char* path, int32_t player, int32_t action) {
  if (!valid(player, action)) return 0;
  ensure_loaded(path);
  return g_keys[player][action];
}

GenesisPadBinding genesis_settings_get_pad(const char* path, int32_t player, int32_t action) {
  if (!valid(player, action)) return {0, 0, 0};
  ensure_loaded(path);
  return g_pads[player][action];
}

// Each change rewrites only this player's section at once.
void genesis_settings_set_key(const char* path, int32_t player, int32_t action, int32_t key) {
  if (!valid(player, action)) return;
  ensure_loaded(path);
  g_keys[player][action] = key;
  genesis_settings_write(path, player);
}

void genesis_settings_set_pad(const char* path, int32_t player, int32_t action, int32_t kind, int32_t index,
                              int32_t sign) {
  if (!valid(player, action)) return;
  ensure_loaded(path);
  // An axis sign becomes -1 or +1; any other kind stores sign 0.
  g_pads[player][action] = {kind, index, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
  genesis_settings_write(path, player);
}

// Only this player's table and section change.
void genesis_settings_reset_player(const char* path, int32_t player) {
  if (player < 0 || player >= kGenesisPlayers) return;
  ensure_loaded(path);
  genesis_settings_defaults(player);
  genesis_settings_write(path, player);
}

// The next get or set reads the file again.
void genesis_settings_forget(void) { g_state = BindsFileState{}; }
