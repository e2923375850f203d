// The SNES bindings kept in the host's config.ini: the gamepad layout of players 1 and 2 in
// [GamepadMap], one remembered profile per pad model in [Controller.<GUID>] (only the launcher
// reads those), and the host hotkeys of [KeyMap]. config.ini is the store: every reader reads it
// afresh and every change goes through ini_set_key.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/input/key_map.h"
#include "launcher/bindings/bind_text.h"
#include "launcher/bindings/binds.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/ini_file.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/bindings/gamepad_item.h"

namespace {

constexpr const char* kDefaultLayout[kSnesPadEntries] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                         "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Label rows Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select -> config entries.
constexpr int32_t kRowEntry[kSnesPadEntries] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
constexpr const char* kButtonNames[] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                        "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
constexpr const char* kHotkeyKeys[kLauncherHotkeys] = {
    "Fullscreen",  "Reset",         "Pause",          "PauseDimmed", "Turbo",        "WindowBigger",
    "WindowSmaller", "VolumeUp",    "VolumeDown",     "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive",     "Rewind",         "SaveStateMenu", "OpenLauncher", "TurboToggle"};
// Hotkeys the host has no command for (their defaults are the launcher's own).
constexpr const char* kOwnDefaults[kLauncherHotkeys] = {nullptr, nullptr, nullptr, nullptr, nullptr, "",  "",
                                                        nullptr, nullptr, nullptr, nullptr, "",      "",  "",
                                                        nullptr, nullptr, nullptr, "F9"};

enum class ReadMode { kGamepadMap, kProfile, kHotkeys };

// The value of [section] key in config.ini's text by the readers' rules; false when there is none.
// kHotkeys takes the last matching line, the others the first.
bool config_value_in(const std::string& text, const std::string& section, const std::string& key, ReadMode mode,
                     std::string* value) {
  bool in_section = false, found = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = binds_trim_text(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || (mode == ReadMode::kProfile && line[0] == ';')) continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      in_section = binds_equal_nocase(name, section);
      continue;
    }
    size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (!binds_equal_nocase(name, key)) continue;
    std::string v = line.substr(eq + 1);
    if (mode != ReadMode::kProfile) v = v.substr(0, v.find('#'));
    *value = binds_trim_text(v);
    found = true;
    if (mode != ReadMode::kHotkeys) return true;
  }
  return found;
}

// config.ini read afresh, through the bounded reader (the host's own bound).
std::string config_text() {
  std::string text;
  binds_read_text(binds_config_path(), &text);
  return text;
}

bool config_value(const std::string& section, const std::string& key, ReadMode mode, std::string* value) {
  return config_value_in(config_text(), section, key, mode, value);
}

std::string profile_section(const char* guid) {
  char name[96];
  std::snprintf(name, sizeof name, "Controller.%s", guid);
  return name;
}

std::string joined_layout(const char (*names)[kSnesPadNameSize]) {
  std::string value;
  for (int32_t i = 0; i < kSnesPadEntries; ++i) value += (i ? ", " : "") + std::string(names[i]);
  return value.substr(0, 767);
}

bool is_snes(const LauncherModel* m) { return m && launcher_profile_is(m->profile, "snes"); }

bool snes_player(int32_t player) { return player == 1 || player == 2; }

const QelGamepadItem* pad_with_guid(const QelGamepadItem* pads, int32_t count, const char* guid) {
  for (int32_t i = 0; pads && i < count; ++i)
    if (guid && *guid && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
  return nullptr;
}

// SDL's name of a keycode as the host's reader would find it again; empty when it would not.
std::string readable_key_name(uint32_t keycode) {
  const char* name = SDL_GetKeyName((SDL_Keycode)keycode);
  std::string text = name ? name : "";
  if (text.empty() || text.find_first_of("#,") != std::string::npos || binds_trim_text(text, true) != text)
    return "";
  if (SDL_GetKeyFromName(text.c_str()) != keycode || !PackKeyCode(keycode, 0)) return "";
  return text;
}

// A packed key code written as config.ini writes it: "Ctrl+", "Alt+", "Shift+", then SDL's name.
std::string packed_key_label(uint16_t code) {
  uint32_t keycode = (code & 0x1FFu) | ((code & 0x200u) ? SDLK_SCANCODE_MASK : 0u);
  std::string label;
  if (code & kKeyModCtrl) label += "Ctrl+";
  if (code & kKeyModAlt) label += "Alt+";
  if (code & kKeyModShift) label += "Shift+";
  const char* name = SDL_GetKeyName((SDL_Keycode)keycode);
  return label + (name ? name : "");
}

// What the host binds a hotkey to while config.ini does not name it.
std::string default_hotkey_label(int32_t index) {
  if (kOwnDefaults[index]) return kOwnDefaults[index];
  int row = FindKeyCommandRow(kHotkeyKeys[index]);
  uint16_t code = row >= 0 ? DefaultKeyForCommand(kKeyCommandRows[row].first) : 0;
  return code ? packed_key_label(code) : "";
}

}  // namespace

const char* binds_hotkey_key(int32_t index) { return index >= 0 && index < kLauncherHotkeys ? kHotkeyKeys[index] : nullptr; }

bool binds_snes_read_gamepad_map(int32_t player, char (*names)[kSnesPadNameSize]) {
  for (int32_t i = 0; i < kSnesPadEntries; ++i) binds_copy(names[i], kSnesPadNameSize, kDefaultLayout[i]);
  std::string value;
  if (!config_value("GamepadMap", player == 1 ? "ControlsP2" : "Controls", ReadMode::kGamepadMap, &value)) return false;
  size_t start = 0;
  for (int32_t i = 0; i < kSnesPadEntries; ++i) {
    size_t comma = value.find(',', start);
    std::string item = binds_trim_text(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    binds_copy(names[i], kSnesPadNameSize, item.c_str());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

void binds_snes_write_gamepad_map(int32_t player, const char (*names)[kSnesPadNameSize]) {
  ini_set_key(binds_config_path(), "GamepadMap", player == 1 ? "ControlsP2" : "Controls", joined_layout(names));
}

void binds_snes_reset_gamepad_map(int32_t player) {
  char names[kSnesPadEntries][kSnesPadNameSize];
  for (int32_t i = 0; i < kSnesPadEntries; ++i) binds_copy(names[i], kSnesPadNameSize, kDefaultLayout[i]);
  binds_snes_write_gamepad_map(player, names);
}

void binds_snes_pad_map_names(int32_t player, char (*names)[kSnesPadNameSize]) {
  char layout[kSnesPadEntries][kSnesPadNameSize];
  binds_snes_read_gamepad_map(player, layout);
  for (int32_t r = 0; r < kSnesPadEntries; ++r) binds_copy(names[r], kSnesPadNameSize, layout[kRowEntry[r]]);
}

bool binds_snes_set_pad_button(LauncherModel* m, int32_t player, int32_t row, int32_t kind, int32_t index,
                               int32_t sign) {
  if (!m || player < 0 || player > 1 || row < 0 || row >= kSnesPadEntries) return false;
  const char* name = "";
  if (kind == 1) {
    if (index < 0 || index >= (int32_t)(sizeof kButtonNames / sizeof kButtonNames[0])) return false;
    name = kButtonNames[index];
  } else if (kind == 2) {
    // Only the triggers have an SNES name; a stick direction would bind nothing the host reads.
    if (sign < 0 || (index != SDL_GAMEPAD_AXIS_LEFT_TRIGGER && index != SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) return false;
    name = index == SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? "L2" : "R2";
  } else if (kind != 0) {
    return false;
  }
  char layout[kSnesPadEntries][kSnesPadNameSize];
  binds_snes_read_gamepad_map(player, layout);
  binds_copy(layout[kRowEntry[row]], kSnesPadNameSize, name);
  binds_snes_write_gamepad_map(player, layout);
  binds_pad_button_display_name(name, m->labels.pad[player][row], kLauncherLabelSize);
  return true;
}

void binds_pad_button_display_name(const char* name, char* out, size_t size) {
  static const struct {
    const char* name;
    const char* shown;
  } kShown[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                {"L3", "L3"}, {"R3", "R3"}};
  if (!name || !*name) {
    binds_copy(out, size, "(unbound)");
    return;
  }
  for (const auto& entry : kShown)
    if (binds_equal_nocase(name, entry.name)) {
      binds_copy(out, size, entry.shown);
      return;
    }
  binds_copy(out, size, name);
}

bool binds_snes_read_pad_profile_key(const char* guid, const char* key, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  if (!guid || !*guid || !key) return false;
  std::string value;
  if (!config_value(profile_section(guid), key, ReadMode::kProfile, &value) || value.empty()) return false;
  binds_copy(out, size, value.c_str());
  return true;
}

void binds_snes_load_pad_profile(LauncherModel* m, int32_t player) {
  if (!is_snes(m) || !snes_player(player)) return;
  int32_t p = player - 1;
  const char* guid = m->settings.pad_guid[p];
  if (!*guid) return;
  char value[768];
  if (binds_snes_read_pad_profile_key(guid, "Controls", value, sizeof value))
    ini_set_key(binds_config_path(), "GamepadMap", p == 0 ? "Controls" : "ControlsP2", value);
  m->settings.deadzone_percent[p] =
      binds_snes_read_pad_profile_key(guid, "Deadzone", value, sizeof value) ? std::clamp(std::atoi(value), 0, 100) : 10;
  if (binds_snes_read_pad_profile_key(guid, "Name", value, sizeof value))
    binds_copy(m->pad_name[p], sizeof m->pad_name[p], value);
  binds_refresh_player_labels(m, player);
}

bool binds_snes_save_pad_profile(LauncherModel* m, int32_t player) {
  if (!is_snes(m) || !snes_player(player)) return false;
  int32_t p = player - 1;
  const char* guid = m->settings.pad_guid[p];
  if (!*guid) return false;
  std::string section = profile_section(guid);
  char layout[kSnesPadEntries][kSnesPadNameSize];
  binds_snes_read_gamepad_map(p, layout);
  bool written = ini_set_key(binds_config_path(), section, "Controls", joined_layout(layout));
  written = ini_set_key(binds_config_path(), section, "Deadzone",
                        std::to_string(std::clamp(m->settings.deadzone_percent[p], 0, 100))) && written;
  if (m->pad_name[p][0])
    written = ini_set_key(binds_config_path(), section, "Name", binds_printable(m->pad_name[p])) && written;
  return written;
}

void binds_snes_rename_pad(LauncherModel* m, int32_t player, const char* name) {
  if (!is_snes(m) || !snes_player(player) || !name || !*name) return;
  int32_t p = player - 1;
  const char* guid = m->settings.pad_guid[p];
  std::string clean = binds_printable(name).substr(0, 63);
  if (!*guid || clean.empty()) return;
  std::string section = profile_section(guid);
  ini_set_key(binds_config_path(), section, "Name", clean);
  ini_set_key(binds_config_path(), section, "NameCustom", "1");
  binds_copy(m->pad_name[p], sizeof m->pad_name[p], clean.c_str());
}

void binds_snes_forget_pad(LauncherModel* m, int32_t player) {
  if (!is_snes(m) || !snes_player(player)) return;
  const char* guid = m->settings.pad_guid[player - 1];
  if (!*guid) return;
  std::string section = profile_section(guid);
  for (const char* key : {"Controls", "Name", "Deadzone"}) ini_set_key(binds_config_path(), section, key, "");
  ini_set_key(binds_config_path(), section, "NameCustom", "0");
}

void binds_snes_assign_pads(LauncherModel* m, const QelGamepadItem* pads, int32_t count) {
  if (!is_snes(m)) return;
  LauncherSettings& s = m->settings;
  if (pads && count > 0)
    for (int32_t p = 0; p < 2; ++p) {
      if (s.source[p] != 2 || s.pad_guid[p][0]) continue;
      int32_t other = 1 - p;
      const char* taken = s.source[other] == 2 ? s.pad_guid[other] : "";
      for (int32_t i = 0; i < count; ++i) {
        if (!pads[i].guid[0] || (taken[0] && std::strcmp(pads[i].guid, taken) == 0)) continue;
        launcher_player_input_source_set(m, p, 2, (int32_t)pads[i].id, pads[i].name, pads[i].guid);
        binds_snes_load_pad_profile(m, p + 1);
        break;
      }
    }
  for (int32_t p = 0; p < 2; ++p) {
    if (s.source[p] != 2 || !s.pad_guid[p][0]) continue;
    char name[64];
    bool named = binds_snes_read_pad_profile_key(s.pad_guid[p], "Name", name, sizeof name);
    if (named) binds_copy(m->pad_name[p], sizeof m->pad_name[p], name);
    // The instance id follows the pad every frame, whatever names it: a pad plugged in again gets a
    // new id, and captures and PLAY must reach that one.
    if (const QelGamepadItem* pad = pad_with_guid(pads, count, s.pad_guid[p])) {
      if (!named) binds_copy(m->pad_name[p], sizeof m->pad_name[p], pad->name);
      m->pad_instance[p] = (int32_t)pad->id;
      s.chosen_gamepad[p] = (int32_t)pad->id + 1;
    }
  }
}

namespace {

// A [KeyMap] item as the host reads it: "Ctrl+", "Alt+", "Shift+" in any order, then a key name;
// 0 for none or a key the host does not know.
uint16_t PackedKeyItem(std::string item) {
  item = binds_trim_text(item);
  uint16_t mods = 0;
  for (bool more = true; more;) {
    more = false;
    for (auto [prefix, bit] : {std::pair<const char*, uint16_t>{"Shift+", kKeyModShift}, {"Ctrl+", kKeyModCtrl},
                               {"Alt+", kKeyModAlt}})
      if (item.size() > std::strlen(prefix) && binds_equal_nocase(item.substr(0, std::strlen(prefix)), prefix)) {
        mods |= bit;
        item = item.substr(std::strlen(prefix));
        more = true;
      }
  }
  SDL_Keycode key = SDL_GetKeyFromName(item.c_str());
  return key == SDLK_UNKNOWN ? 0 : PackKeyCode((uint32_t)key, mods);
}

// Every "key = value" line of [KeyMap], in file order (values cut at '#', as the host reads them).
std::vector<std::pair<std::string, std::string>> key_map_lines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  bool in_section = false;
  for (const std::string& raw : ini_split_lines(text)) {
    std::string line = binds_trim_text(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      in_section = binds_equal_nocase(name, "KeyMap");
      continue;
    }
    size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    lines.emplace_back(binds_trim_text(line.substr(0, eq)), binds_trim_text(value.substr(0, value.find('#'))));
  }
  return lines;
}

constexpr const char* kPlayerButtons[12] = {"Up", "Down", "Left", "Right", "Select", "Start",
                                            "A",  "B",    "X",    "Y",     "L",      "R"};

int32_t hotkey_of_row(const KeyCommandRow& row) {
  for (int32_t i = 0; i < kLauncherHotkeys; ++i)
    if (binds_equal_nocase(kHotkeyKeys[i], row.name)) return i;
  return -1;
}

// A command of a [KeyMap] row as the player knows it: the hotkey's name, "Load 3", "Player 3 Up".
std::string command_name(uint32_t r, uint32_t item) {
  const KeyCommandRow& row = kKeyCommandRows[r];
  int32_t hotkey = hotkey_of_row(row);
  if (hotkey >= 0) return launcher_hotkey_display_name(hotkey);
  if (r == 0) return "a reserved key ([KeyMap] Null)";
  int32_t player = CommandPlayerIndex(row.first);
  if (player >= 0) {
    std::string name = "Player " + std::to_string(player + 1) + " " + kPlayerButtons[item % 12];
    // Players 1 and 2 play from keybinds.ini; these [KeyMap] keys only block the line that follows.
    return player < 2 ? name + " ([KeyMap] " + row.name + ")" : name;
  }
  return row.count > 1 ? std::string(row.name) + " " + std::to_string(item + 1) : row.name;
}

// The keys one [KeyMap] row holds when the host builds its key map, with the item each came from:
// every line naming the row (count-1 rows bind every item, the others item i to command i), or,
// when no line names it, its default keys. `named` tells which.
std::vector<std::pair<uint16_t, uint32_t>> row_keys(const std::vector<std::pair<std::string, std::string>>& lines,
                                                    uint32_t r, bool* named) {
  const KeyCommandRow& row = kKeyCommandRows[r];
  std::vector<std::pair<uint16_t, uint32_t>> keys;
  *named = false;
  for (const auto& [key, value] : lines) {
    if (!binds_equal_nocase(key, row.name)) continue;
    *named = true;
    uint32_t item = 0;
    for (size_t start = 0; start <= value.size(); ++item) {
      if (row.count != 1 && r != 0 && item >= row.count) break;
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      if (uint16_t code = PackedKeyItem(value.substr(start, comma - start))) keys.emplace_back(code, item);
      start = comma + 1;
    }
  }
  if (!*named && r != 0)
    for (uint32_t i = 0; i < row.count && i < 64; ++i)
      if (uint16_t code = DefaultKeyForCommand(row.first + i)) keys.emplace_back(code, i);
  return keys;
}

bool is_player12_row(uint32_t r) { return r == 1 || r == 2; }

// The [KeyMap] command other than hotkey `index` that holds `code` (as config.ini names it, else
// the host's default): the host would refuse the second binding as "Duplicate key", or take a
// command's default key away. Players 1 and 2's default rows do not count: the host binds
// defaults after the lines, they give way without a word, and those players play from
// keybinds.ini, not from [KeyMap].
bool hotkey_holder(const std::vector<std::pair<std::string, std::string>>& lines, int32_t index, uint16_t code,
                   std::string* holder) {
  for (uint32_t r = 0; r < kKeyCommandRowCount; ++r) {
    if (hotkey_of_row(kKeyCommandRows[r]) == index) continue;
    bool named;
    for (const auto& [held, item] : row_keys(lines, r, &named)) {
      if (held != code || (is_player12_row(r) && !named)) continue;
      *holder = command_name(r, item);
      return true;
    }
  }
  return false;
}

// The packed code a keyboard control's key (an SDL scancode) is looked up by when pressed alone.
uint16_t control_code(int32_t scancode) {
  if (scancode <= 0 || scancode >= SDL_SCANCODE_COUNT) return 0;
  return PackKeyCode((uint32_t)SDL_GetKeyFromScancode((SDL_Scancode)scancode, SDL_KMOD_NONE, false), 0);
}

// Whether the game reads player p's (0, 1) controls from the launcher keybinds store.
bool keyboard_controls(const LauncherModel* m, int32_t p) {
  return m->settings.source[p] == 1 && binds_launcher_key(m, p + 1, 0) >= 0;
}

// The [KeyMap] command that a control on `code` (a key pressed alone) would also run in the game.
// Players 1 and 2's own [KeyMap] rows do not count: the game plays them from keybinds.ini.
bool command_holder(const std::vector<std::pair<std::string, std::string>>& lines, uint16_t code,
                    std::string* holder) {
  if (!code) return false;
  for (uint32_t r = 1; r < kKeyCommandRowCount; ++r) {
    if (is_player12_row(r)) continue;
    bool named;
    for (const auto& [held, item] : row_keys(lines, r, &named)) {
      if (held != code) continue;
      *holder = command_name(r, item);
      return true;
    }
  }
  return false;
}

// The keyboard control of a player the game reads from the keyboard (input source Keyboard) whose
// key is `code` pressed alone: a hotkey on it would fire with every press of that control. A
// hotkey with Ctrl, Alt or Shift is no clash: the game presses the control too, as it does with
// the d-pad for the default Ctrl+Up.
bool control_holder(const LauncherModel* m, uint16_t code, std::string* holder) {
  if (code & (kKeyModAlt | kKeyModCtrl | kKeyModShift)) return false;
  for (int32_t p = 0; p < 2; ++p) {
    if (!keyboard_controls(m, p)) continue;
    for (int32_t row = 0; row < kLauncherBindingRows; ++row) {
      int32_t scancode = binds_launcher_key(m, p + 1, row);
      if (scancode <= 0 || control_code(scancode) != code) continue;
      const char* action = m->profile && row < m->profile->action_count ? m->profile->actions[row].name : "?";
      *holder = "Player " + std::to_string(p + 1) + " " + action;
      return true;
    }
  }
  return false;
}

}  // namespace

bool binds_set_hotkey(LauncherModel* m, int32_t index, uint32_t keycode, uint16_t modifiers) {
  if (!m || index < 0 || index >= kLauncherHotkeys) return false;
  std::string value;
  if (keycode != 0) {
    std::string name = readable_key_name(keycode);
    if (name.empty()) return false;
    if (modifiers & SDL_KMOD_CTRL) value += "Ctrl+";
    if (modifiers & SDL_KMOD_ALT) value += "Alt+";
    if (modifiers & SDL_KMOD_SHIFT) value += "Shift+";
    value = (value + name.substr(0, 95)).substr(0, 63);
    // A key another command holds would be dropped by the game at every start, and one a player's
    // control holds would fire the hotkey with every press of the control: refused, and the
    // capture stays armed saying who has it.
    std::string holder;
    uint16_t code = PackedKeyItem(value);
    if (code &&
        (control_holder(m, code, &holder) || hotkey_holder(key_map_lines(config_text()), index, code, &holder))) {
      std::snprintf(m->capture.hotkey_refusal, sizeof m->capture.hotkey_refusal, "%s is taken by %s", value.c_str(),
                    holder.c_str());
      return false;
    }
  }
  ini_set_key(binds_config_path(), "KeyMap", kHotkeyKeys[index], value.empty() ? "None" : value);
  binds_copy(m->labels.hotkey[index], kLauncherLabelSize, value.empty() ? "(unbound)" : value.c_str());
  return true;
}

bool binds_control_key_holder(const LauncherModel* m, int32_t scancode, char* holder, size_t size) {
  if (holder && size) holder[0] = '\0';
  uint16_t code = control_code(scancode);
  std::string name;
  if (!m || !code || !command_holder(key_map_lines(config_text()), code, &name)) return false;
  binds_copy(holder, size, name.c_str());
  return true;
}

void binds_refresh_key_clashes(LauncherModel* m) {
  if (!m) return;
  std::memset(m->labels.key_clash, 0, sizeof m->labels.key_clash);
  std::memset(m->labels.hotkey_clash, 0, sizeof m->labels.hotkey_clash);
  // Only a player the game reads from the keyboard can clash; without one config.ini is not read.
  bool keyboard_player = false;
  for (int32_t p = 0; p < 2; ++p) keyboard_player = keyboard_player || keyboard_controls(m, p);
  if (!keyboard_player) return;
  const auto lines = key_map_lines(config_text());
  for (int32_t p = 0; p < 2; ++p) {
    if (!keyboard_controls(m, p)) continue;
    for (int32_t row = 0; row < kLauncherBindingRows; ++row) {
      int32_t scancode = binds_launcher_key(m, p + 1, row);
      std::string holder;
      if (scancode <= 0 || !command_holder(lines, control_code(scancode), &holder)) continue;
      char name[kLauncherLabelSize];
      binds_key_name(scancode, name, sizeof name);
      std::snprintf(m->labels.key_clash[p][row], kLauncherClashSize, "%s is taken by %s", name, holder.c_str());
    }
  }
  for (uint32_t r = 0; r < kKeyCommandRowCount; ++r) {
    int32_t hotkey = hotkey_of_row(kKeyCommandRows[r]);
    if (hotkey < 0) continue;
    bool named;
    for (const auto& [code, item] : row_keys(lines, r, &named)) {
      std::string holder;
      if (!control_holder(m, code, &holder)) continue;
      std::snprintf(m->labels.hotkey_clash[hotkey], kLauncherClashSize, "%s is taken by %s",
                    packed_key_label(code).c_str(), holder.c_str());
      break;
    }
  }
}

void binds_refresh_hotkey_labels(LauncherModel* m) {
  if (!m) return;
  // Once for all eighteen labels: a large file read per label froze the page.
  const std::string text = config_text();
  for (int32_t i = 0; i < kLauncherHotkeys; ++i) {
    std::string value;
    std::string label = default_hotkey_label(i);
    if (config_value_in(text, "KeyMap", kHotkeyKeys[i], ReadMode::kHotkeys, &value))
      label = value.empty() || binds_equal_nocase(value, "None") || binds_equal_nocase(value, "(unbound)") ? "(unbound)"
                                                                                                          : value;
    binds_copy(m->labels.hotkey[i], kLauncherLabelSize, label.c_str());
  }
}
