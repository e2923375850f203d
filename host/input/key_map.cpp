// The keyboard map: packed key code -> command, a chained hash of 255 buckets.
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/host_fatal.h"
#include "host/config/host_config.h"
#include "host/config/text_util.h"
#include "host/input/key_map.h"

// Each row names a config key and the run of commands it fills: first command and count. Player
// rows 3..8 start at 81 + 12 per player. The Null row (first 0, count 65535) binds its keys to
// command 0.
const KeyCommandRow kKeyCommandRows[kKeyCommandRowCount] = {
    {"Null", 0, 65535},
    {"Controls", 1, 12},
    {"ControlsP2", 13, 12},
    {"ControlsP3", 81, 12},
    {"ControlsP4", 93, 12},
    {"ControlsP5", 105, 12},
    {"ControlsP6", 117, 12},
    {"ControlsP7", 129, 12},
    {"ControlsP8", 141, 12},
    {"Load", 25, 20},
    {"Save", 45, 20},
    {"Fullscreen", 65, 1},
    {"Reset", 66, 1},
    {"Pause", 67, 1},
    {"PauseDimmed", 68, 1},
    {"Turbo", 69, 1},
    {"WindowBigger", 70, 1},
    {"WindowSmaller", 71, 1},
    {"VolumeUp", 75, 1},
    {"VolumeDown", 76, 1},
    {"DisplayPerf", 72, 1},
    {"ToggleRenderer", 73, 1},
    {"ToggleWidescreen", 74, 1},
    {"SaveStateMenu", 77, 1},
    {"Rewind", 78, 1},
    {"Screenshot", 79, 1},
    {"OpenLauncher", 80, 1},
    {"ToggleVSync", 153, 1},
    {"ToggleFrameBlend", 154, 1},
    {"ToggleRunAhead", 155, 1},
};

// A linear scan that ignores case, so "controlsp2" finds row 2.
int FindKeyCommandRow(const char* name) {
  for (uint32_t i = 0; i < kKeyCommandRowCount; ++i)
    if (text_equals_nocase(name, kKeyCommandRows[i].name)) return int(i);
  return -1;
}

// Keeps SDL's low nine keycode bits plus bit 9 for the scancode flag. For example, 'a' (0x61) with
// Shift gives 0x861, and F1 (scancode flag | 0x3A) gives 0x23A. Any other high bit, or a zero
// code, yields 0, which callers treat as "no key".
uint16_t PackKeyCode(uint32_t sdl_keycode, uint16_t modifier_bits) {
  if (sdl_keycode & ~uint32_t(SDLK_SCANCODE_MASK | 0x1FF)) return 0;
  uint16_t code = uint16_t(sdl_keycode & 0x1FF);
  if (sdl_keycode & SDLK_SCANCODE_MASK) code |= 0x200;
  if (code == 0) return 0;
  return uint16_t(code | modifier_bits);
}

// ---- Default keys ----

static uint16_t g_default_keys[kKeyCmd_Count];
// The table is built lazily on first use and rebuilt whenever one of the two layout flags below
// changes.
static bool g_default_keys_ready = false;
static bool g_alt_state_keys = false;
static bool g_launcher_hotkey = false;

// Load slots 1..10 take F1..F10 and Save slots take Shift+F1..F10. Slots 11..20 get no default.
// The alternative layout puts the state menus on F7/F8 and moves Load slots 7 and 8 to F11/F12,
// while Save 7 and 8 keep Shift+F7/F8.
static void BuildDefaultKeys(void) {
  static const uint32_t kPlayer1[12] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RSHIFT, SDLK_RETURN,
                                        SDLK_X,  SDLK_Z,    SDLK_S,    SDLK_A,     SDLK_C,      SDLK_V};
  static const uint32_t kFunctionKeys[10] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F5,
                                             SDLK_F6, SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10};
  std::memset(g_default_keys, 0, sizeof(g_default_keys));
  for (int i = 0; i < 12; ++i) g_default_keys[kKeyCmd_Controls + i] = PackKeyCode(kPlayer1[i], 0);
  for (int i = 0; i < 10; ++i) {
    g_default_keys[kKeyCmd_Load + i] = PackKeyCode(kFunctionKeys[i], 0);
    g_default_keys[kKeyCmd_Save + i] = PackKeyCode(kFunctionKeys[i], kKeyModShift);
  }
  g_default_keys[kKeyCmd_Fullscreen] = PackKeyCode(SDLK_RETURN, kKeyModAlt);
  g_default_keys[kKeyCmd_Reset] = PackKeyCode(SDLK_R, kKeyModCtrl);
  g_default_keys[kKeyCmd_Pause] = PackKeyCode(SDLK_P, kKeyModShift);
  g_default_keys[kKeyCmd_PauseDimmed] = PackKeyCode(SDLK_P, 0);
  g_default_keys[kKeyCmd_Turbo] = PackKeyCode(SDLK_TAB, 0);
  g_default_keys[kKeyCmd_DisplayPerf] = PackKeyCode(SDLK_F, 0);
  g_default_keys[kKeyCmd_ToggleRenderer] = PackKeyCode(SDLK_R, 0);
  g_default_keys[kKeyCmd_ToggleWidescreen] = PackKeyCode(SDLK_W, kKeyModAlt);
  g_default_keys[kKeyCmd_VolumeUp] = PackKeyCode(SDLK_KP_PLUS, 0);
  g_default_keys[kKeyCmd_VolumeDown] = PackKeyCode(SDLK_KP_MINUS, 0);
  g_default_keys[kKeyCmd_SaveStateMenu] = PackKeyCode(SDLK_F11, 0);
  g_default_keys[kKeyCmd_Rewind] = PackKeyCode(SDLK_F12, 0);
  if (g_alt_state_keys) {
    g_default_keys[kKeyCmd_SaveStateMenu] = PackKeyCode(SDLK_F7, 0);
    g_default_keys[kKeyCmd_Rewind] = PackKeyCode(SDLK_F8, 0);
    g_default_keys[kKeyCmd_Load + 6] = PackKeyCode(SDLK_F11, 0);
    g_default_keys[kKeyCmd_Load + 7] = PackKeyCode(SDLK_F12, 0);
  }
  if (g_launcher_hotkey) g_default_keys[kKeyCmd_OpenLauncher] = PackKeyCode(SDLK_L, kKeyModCtrl);
  g_default_keys_ready = true;
}

// Commands outside the table give 0 rather than reading past it.
uint16_t DefaultKeyForCommand(KeyCommand command) {
  if (!g_default_keys_ready) BuildDefaultKeys();
  return command < kKeyCmd_Count ? g_default_keys[command] : 0;
}


// Rebuilds at once so later DefaultKeyForCommand calls and KeyMapApplyDefaults see the new layout.
void UseAltStateKeys(void) {
  g_alt_state_keys = true;
  BuildDefaultKeys();
}

void EnableLauncherHotkey(void) {
  g_launcher_hotkey = true;
  BuildDefaultKeys();
}

void KeyLayoutOptionsReset(void) {
  g_alt_state_keys = false;
  g_launcher_hotkey = false;
  BuildDefaultKeys();
}

// ---- The map ----

struct KeyMapEntry {
  // The packed key code, unique within the map.
  uint16_t code;
  uint16_t command;
  // The 16-bit index stays in range because the map stops growing past kKeyMapLimit entries.
  uint16_t next;  // index + 1, 0 = end of chain
};

// Codes are bucketed by code % 255. Capacity grows 256 entries at a time.
enum : uint32_t { kKeyMapBuckets = 255, kKeyMapGrowth = 256, kKeyMapLimit = 10000 };

static uint16_t g_key_heads[kKeyMapBuckets];
static KeyMapEntry* g_key_entries = nullptr;
static size_t g_key_entry_count = 0;
static size_t g_key_entry_capacity = 0;
// Rows that a config line named, even with no keys. KeyMapApplyDefaults skips these rows.
static bool g_row_named[kKeyCommandRowCount];
static bool g_volume_keys_migrated = false;

size_t KeyMapEntryCount(void) { return g_key_entry_count; }
bool KeyMapVolumeKeysMigrated(void) { return g_volume_keys_migrated; }

// Keeps the entry buffer and its capacity for the next reload and leaves the volume-migration flag
// set.
void KeyMapClear(void) {
  std::memset(g_key_heads, 0, sizeof(g_key_heads));
  g_key_entry_count = 0;
  std::memset(g_row_named, 0, sizeof(g_row_named));
}

static KeyMapEntry* FindKeyEntry(uint16_t code) {
  for (uint16_t i = g_key_heads[code % kKeyMapBuckets]; i; i = g_key_entries[i - 1].next)
    if (g_key_entries[i - 1].code == code) return &g_key_entries[i - 1];
  return nullptr;
}

// Load and Save slots: commands 25..64.
static bool IsSlotCommand(KeyCommand command) { return command >= kKeyCmd_Load && command < kKeyCmd_Save + 20; }
static bool IsMenuCommand(KeyCommand command) {
  return command == kKeyCmd_SaveStateMenu || command == kKeyCmd_Rewind;
}

// A code already in the map is refused (false), with one exception: a state-menu command takes the
// key from a slot and returns true. A slot that meets a menu-held key also returns true, so no
// duplicate warning is printed. New entries go to the chain's tail.
bool AddKeyBinding(uint16_t packed_code, KeyCommand command) {
  if (packed_code == 0) return false;
  if (KeyMapEntry* taken = FindKeyEntry(packed_code)) {
    // The state menus may take a key from a slot; a slot never takes one from them.
    if (IsMenuCommand(command) && IsSlotCommand(taken->command)) {
      taken->command = command;
      return true;
    }
    return IsMenuCommand(taken->command) && IsSlotCommand(command);
  }
  if (g_key_entry_count == g_key_entry_capacity) {
    // The limit is checked only when the buffer is full, so the entry count stays just above 10000
    // at most.
    if (g_key_entry_count > kKeyMapLimit) HostFatalError("Too many keys");
    size_t capacity = g_key_entry_capacity + kKeyMapGrowth;
    void* grown = std::realloc(g_key_entries, capacity * sizeof(KeyMapEntry));
    if (!grown) HostFatalError("realloc failure");
    g_key_entries = static_cast<KeyMapEntry*>(grown);
    g_key_entry_capacity = capacity;
  }
  KeyMapEntry* entry = &g_key_entries[g_key_entry_count++];
  entry->code = packed_code;
  entry->command = command;
  entry->next = 0;
  uint16_t* link = &g_key_heads[packed_code % kKeyMapBuckets];
  while (*link) link = &g_key_entries[*link - 1].next;
  *link = uint16_t(g_key_entry_count);
  return true;
}

// A modifier is not counted when the key itself is that modifier. Otherwise RShift (player 1
// Select by default) would arrive with Shift held and look up Shift+RShift.
KeyCommand FindKeyCommand(uint32_t sdl_keycode, uint16_t sdl_modifiers) {
  if (sdl_keycode & ~uint32_t(SDLK_SCANCODE_MASK | 0x1FF)) return 0;
  uint16_t mods = 0;
  if ((sdl_modifiers & SDL_KMOD_ALT) && sdl_keycode != SDLK_LALT && sdl_keycode != SDLK_RALT) mods |= kKeyModAlt;
  if ((sdl_modifiers & SDL_KMOD_CTRL) && sdl_keycode != SDLK_LCTRL && sdl_keycode != SDLK_RCTRL) mods |= kKeyModCtrl;
  if ((sdl_modifiers & SDL_KMOD_SHIFT) && sdl_keycode != SDLK_LSHIFT && sdl_keycode != SDLK_RSHIFT)
    mods |= kKeyModShift;
  uint16_t code = PackKeyCode(sdl_keycode, mods);
  if (!code) return 0;
  const KeyMapEntry* entry = FindKeyEntry(code);
  return entry ? entry->command : 0;
}

// The settings are told too, so that the start-up rewrites config.ini with the new keys.
static void MarkVolumeKeysMigrated(void) {
  g_volume_keys_migrated = true;
  ConfigMarkVolumeKeysMigrated();
}

// Keys that earlier versions bound by default and that a config file may still name.
static uint32_t MigrateKey(KeyCommand command, uint32_t key, uint16_t* mods) {
  // In the alternative layout F7/F8 belong to the state menus, so unmodified F7/F8 on Load slots
  // 7/8 move to F11/F12.
  if (g_alt_state_keys && *mods == 0) {
    if (command == kKeyCmd_Load + 6 && key == SDLK_F7) return SDLK_F11;
    if (command == kKeyCmd_Load + 7 && key == SDLK_F8) return SDLK_F12;
  }
  // Shift+= on VolumeUp becomes plain keypad plus, and Shift+- on VolumeDown becomes keypad minus.
  // The modifier is dropped in both cases.
  if (*mods == kKeyModShift) {
    if (command == kKeyCmd_VolumeUp && key == SDLK_EQUALS) {
      *mods = 0;
      MarkVolumeKeysMigrated();
      return SDLK_KP_PLUS;
    }
    if (command == kKeyCmd_VolumeDown && key == SDLK_MINUS) {
      *mods = 0;
      MarkVolumeKeysMigrated();
      return SDLK_KP_MINUS;
    }
  }
  return key;
}

// Empty items, "None" and "(unbound)" bind nothing but still use up their command position in
// ParseKeyList.
static void BindKeyItem(const char* item, KeyCommand command) {
  if (!*item || text_equals_nocase(item, "None") || text_equals_nocase(item, "(unbound)")) return;
  uint16_t mods = 0;
  const char* name = item;
  // Prefixes can come in any order and can repeat. For example, "Ctrl+Shift+F1" leaves mods
  // Ctrl|Shift and name "F1".
  for (;;) {
    if (const char* rest = text_skip_prefix_nocase(name, "Shift+")) {
      mods |= kKeyModShift;
      name = rest;
    } else if (const char* rest2 = text_skip_prefix_nocase(name, "Ctrl+")) {
      mods |= kKeyModCtrl;
      name = rest2;
    } else if (const char* rest3 = text_skip_prefix_nocase(name, "Alt+")) {
      mods |= kKeyModAlt;
      name = rest3;
    } else {
      break;
    }
  }
  uint32_t key = SDL_GetKeyFromName(name);
  // A key a packed code cannot hold would alias another key; treat it as unknown.
  if (key == SDLK_UNKNOWN || !PackKeyCode(key, 0)) {
    std::fprintf(stderr, "Unknown key: '%s'\n", name);
    return;
  }
  key = MigrateKey(command, key, &mods);
  if (!AddKeyBinding(PackKeyCode(key, mods), command)) std::fprintf(stderr, "Duplicate key: '%s'\n", item);
}

// Works on a writable copy of the value, freed at the end.
void ParseKeyList(const char* value, uint16_t first, uint16_t count) {
  char* copy = strdup(value ? value : "");
  if (!copy) HostFatalError("realloc failure");
  char* cursor = copy;
  bool null_row = count == 65535 && first == 0;
  uint32_t taken = 0;
  while (char* item = text_next_token(&cursor, ',')) {
    // For a row of several commands the i-th item binds first + i and extra items are ignored. For
    // example, in "Controls" the fifth item binds command 5 (Select). A single-command row binds
    // every item to that command.
    if (count != 1 && taken >= count) break;
    // Null-row keys are bound to command 0 before the defaults run. They occupy their codes, so a
    // default cannot take them, and they look up as no command.
    KeyCommand command = null_row ? 0 : (count == 1 ? first : KeyCommand(first + taken));
    BindKeyItem(item, command);
    ++taken;
  }
  std::free(copy);
}

// Marking the row before parsing means a row given an empty value ends up with no keys at all,
// because its defaults are skipped.
bool KeyMapApplyLine(const char* key, const char* value) {
  int row = FindKeyCommandRow(key);
  if (row < 0) return false;
  g_row_named[row] = true;
  ParseKeyList(value, kKeyCommandRows[row].first, kKeyCommandRows[row].count);
  return true;
}

// Runs after the config lines, so a configured key wins any clash. The one exception is a
// state-menu default, which still takes a key that a configured slot holds. Row 0 (Null) has no
// defaults.
void KeyMapApplyDefaults(void) {
  if (!g_default_keys_ready) BuildDefaultKeys();
  for (uint32_t row = 1; row < kKeyCommandRowCount; ++row) {
    if (g_row_named[row]) continue;
    for (uint32_t i = 0; i < kKeyCommandRows[row].count; ++i) {
      KeyCommand command = KeyCommand(kKeyCommandRows[row].first + i);
      if (g_default_keys[command]) AddKeyBinding(g_default_keys[command], command);
    }
  }
}

// ---- Key events ----

// Indexed by the packed code without modifiers: the scancode flag and nine keycode bits.
static uint16_t g_pressed_command[0x400];
static bool g_pressed_known[0x400];

// For example, pressing Tab records Turbo. If Shift goes down before Tab is released, the release
// still returns Turbo. A release with no recorded press, such as a key already down when events
// began, falls back to a lookup with the current modifiers.
KeyCommand KeyEventCommand(uint32_t sdl_keycode, uint16_t sdl_modifiers, bool pressed) {
  uint16_t base = PackKeyCode(sdl_keycode, 0);
  if (!base) return 0;
  if (pressed) {
    KeyCommand command = FindKeyCommand(sdl_keycode, sdl_modifiers);
    g_pressed_command[base] = command;
    g_pressed_known[base] = true;
    return command;
  }
  if (!g_pressed_known[base]) return FindKeyCommand(sdl_keycode, sdl_modifiers);
  g_pressed_known[base] = false;
  return g_pressed_command[base];
}

// ---- Reloads ----

static ConfigSectionReader g_section_reader = nullptr;

void SetConfigSectionReader(ConfigSectionReader reader) { g_section_reader = reader; }

// Adapters to the void visitor type. The bool results are not needed here.
static void VisitKeyMapLine(const char* key, const char* value) { KeyMapApplyLine(key, value); }

static void VisitPadMapLine(const char* key, const char* value) { PadMapApplyLine(key, value); }

// The section's lines from the config file, then from config.local.ini.
static void ReadConfigSection(const char* config_path, const char* section, ConfigLineVisitor visit) {
  // The warning is printed once per process, and every reload after it binds only the defaults.
  if (!g_section_reader) {
    static bool warned = false;
    if (!warned) std::fprintf(stderr, "keymap: no configuration reader in this build; using the default bindings\n");
    warned = true;
    return;
  }
  // The reader's result is ignored, so a missing config.local.ini is harmless. Because existing
  // codes are refused, a key that config.ini already bound stays with its first command.
  g_section_reader(config_path ? config_path : "config.ini", section, visit);
  g_section_reader("config.local.ini", section, visit);
}

void ReloadKeyMap(const char* config_path) {
  // Clear, then read, then apply defaults: defaults must come last to know which rows were named
  // and to lose clashes with configured keys.
  KeyMapClear();
  ReadConfigSection(config_path, "KeyMap", VisitKeyMapLine);
  KeyMapApplyDefaults();
}

// The same clear, read, defaults order for the [GamepadMap] section.
void ReloadGamepadMap(const char* config_path) {
  PadMapClear();
  ReadConfigSection(config_path, "GamepadMap", VisitPadMapLine);
  ApplyDefaultPadBindings();
}
