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

// What the host binds a hotkey to while config.ini does not name it.
std::string default_hotkey_label(int32_t index) {
  if (kOwnDefaults[index]) return kOwnDefaults[index];
  int row = FindKeyCommandRow(kHotkeyKeys[index]);
  uint16_t code = row >= 0 ? DefaultKeyForCommand(kKeyCommandRows[row].first) : 0;
  if (!code) return "";
  uint32_t keycode = (code & 0x1FFu) | ((code & 0x200u) ? SDLK_SCANCODE_MASK : 0u);
  std::string label;
  if (code & kKeyModCtrl) label += "Ctrl+";
  if (code & kKeyModAlt) label += "Alt+";
  if (code & kKeyModShift) label += "Shift+";
  const char* name = SDL_GetKeyName((SDL_Keycode)keycode);
  return label + (name ? name : "");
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

// The command other than hotkey `index` whose [KeyMap] keys (as config.ini holds them, else the
// host's defaults) include `code`: the host would refuse the second binding as "Duplicate key".
bool HotkeyHolder(const LauncherModel* m, int32_t index, uint16_t code, std::string* holder) {
  for (uint32_t r = 1; r < kKeyCommandRowCount; ++r) {
    const KeyCommandRow& row = kKeyCommandRows[r];
    int32_t hotkey = -1;
    for (int32_t i = 0; i < kLauncherHotkeys; ++i)
      if (binds_equal_nocase(kHotkeyKeys[i], row.name)) hotkey = i;
    if (hotkey == index) continue;
    std::vector<uint16_t> codes;
    std::string value;
    if (hotkey >= 0) {
      codes.push_back(PackedKeyItem(m->labels.hotkey[hotkey]));
    } else if (config_value("KeyMap", row.name, ReadMode::kHotkeys, &value)) {
      for (size_t start = 0; start <= value.size();) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        codes.push_back(PackedKeyItem(value.substr(start, comma - start)));
        start = comma + 1;
      }
    } else {
      for (uint16_t i = 0; i < row.count && i < 64; ++i) codes.push_back(DefaultKeyForCommand(row.first + i));
    }
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] != code) continue;
      if (hotkey >= 0) *holder = launcher_hotkey_display_name(hotkey);
      else *holder = row.count > 1 ? std::string(row.name) + " " + std::to_string(i + 1) : row.name;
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
    // A key another command holds would be dropped by the game at every start: refused, and the
    // capture stays armed saying who has it.
    std::string holder;
    uint16_t code = PackedKeyItem(value);
    if (code && HotkeyHolder(m, index, code, &holder)) {
      std::snprintf(m->capture.hotkey_refusal, sizeof m->capture.hotkey_refusal, "%s is taken by %s", value.c_str(),
                    holder.c_str());
      return false;
    }
  }
  ini_set_key(binds_config_path(), "KeyMap", kHotkeyKeys[index], value.empty() ? "None" : value);
  binds_copy(m->labels.hotkey[index], kLauncherLabelSize, value.empty() ? "(unbound)" : value.c_str());
  return true;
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
