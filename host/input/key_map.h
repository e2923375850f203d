// Host commands (KeyCommand), the keyboard map from packed key codes to commands, the gamepad map
// of button chords, and the dispatcher that carries a command out.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint16_t KeyCommand;

enum : uint16_t {
  kKeyCmd_None = 0,
  kKeyCmd_Controls = 1,      // player 1: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
  kKeyCmd_ControlsP2 = 13,
  kKeyCmd_Load = 25,         // slots 1..20
  kKeyCmd_Save = 45,         // slots 1..20
  kKeyCmd_Fullscreen = 65,
  kKeyCmd_Reset = 66,
  kKeyCmd_Pause = 67,
  kKeyCmd_PauseDimmed = 68,
  kKeyCmd_Turbo = 69,
  kKeyCmd_WindowBigger = 70,
  kKeyCmd_WindowSmaller = 71,
  kKeyCmd_DisplayPerf = 72,
  kKeyCmd_ToggleRenderer = 73,
  kKeyCmd_ToggleWidescreen = 74,
  kKeyCmd_VolumeUp = 75,
  kKeyCmd_VolumeDown = 76,
  kKeyCmd_SaveStateMenu = 77,
  kKeyCmd_Rewind = 78,
  kKeyCmd_Screenshot = 79,
  kKeyCmd_OpenLauncher = 80,
  kKeyCmd_ControlsP3 = 81,   // players 3..8, twelve commands each
  kKeyCmd_ToggleVSync = 153,
  kKeyCmd_ToggleFrameBlend = 154,
  kKeyCmd_ToggleRunAhead = 155,
  kKeyCmd_Count = 156,
};

struct KeyCommandRow {
  const char* name;
  uint16_t first;
  uint16_t count;
};
enum : uint32_t { kKeyCommandRowCount = 30 };
extern const KeyCommandRow kKeyCommandRows[kKeyCommandRowCount];

// Index of the row with that name (any case), or -1.
int FindKeyCommandRow(const char* name);

// Packed key codes: the low nine bits of the SDL keycode, bit 9 for SDL's scancode flag, and the
// modifier bits below.
enum : uint16_t { kKeyModAlt = 0x400, kKeyModShift = 0x800, kKeyModCtrl = 0x1000 };
// 0 when the keycode has bits that a packed code cannot hold.
uint16_t PackKeyCode(uint32_t sdl_keycode, uint16_t modifier_bits);

// Built-in default key of a command (0 = none), after the layout options below.
uint16_t DefaultKeyForCommand(KeyCommand command);

// Set-up before the configuration is read (the player count lives with the settings:
// SetPlayerCount in host/config/host_config.h).
void UseAltStateKeys(void);
void EnableLauncherHotkey(void);
// Back to the plain layout, for a process that starts the host more than once (the tests).
void KeyLayoutOptionsReset(void);

// ---- Key map ----
KeyCommand FindKeyCommand(uint32_t sdl_keycode, uint16_t sdl_modifiers);
bool AddKeyBinding(uint16_t packed_code, KeyCommand command);
void ParseKeyList(const char* value, uint16_t first, uint16_t count);
// Empties the map and the row flags (the start of a reload).
void KeyMapClear(void);
// One [KeyMap] "key = value" line; false when the key names no command row.
bool KeyMapApplyLine(const char* key, const char* value);
// Binds the default keys of every row that no line named (the end of a reload).
void KeyMapApplyDefaults(void);
// Set when a value on the former volume keys (Shift+= / Shift+-) was moved to the keypad.
bool KeyMapVolumeKeysMigrated(void);
size_t KeyMapEntryCount(void);

// The command a key event runs: a press looks the key up and remembers the command for that key;
// the release runs the command remembered at its press, so a modifier pressed or released while
// the key was held cannot leave a held command (Turbo, a player button) on.
KeyCommand KeyEventCommand(uint32_t sdl_keycode, uint16_t sdl_modifiers, bool pressed);

// ---- Gamepad map ----
enum : uint32_t { kPadButtonCount = 17, kPadChainCount = 8 * kPadButtonCount };
// -1 when the name matches no button; else the button and how many characters it used.
int FindPadButtonName(const char* text, size_t* name_length);
int CommandPlayerIndex(KeyCommand command);
// The player's (0..7) first button command (Up); the other eleven follow it.
KeyCommand PlayerFirstCommand(int player);
KeyCommand FindPadCommand(uint32_t chain, int32_t held_mask);
// False when the map is full (the binding is dropped).
bool AddPadBinding(uint32_t chain, int32_t held_mask, KeyCommand command);
void ApplyDefaultPadBindings(void);
void PadMapClear(void);
// One [GamepadMap] command-row line; false when the key names no command row or the map filled up.
bool PadMapApplyLine(const char* key, const char* value);
uint8_t PadConfiguredMask(void);
size_t PadMapEntryCount(void);

// ---- Reloads ----
// Walks the "key = value" lines of one section of a config file; false when it cannot be read.
typedef void (*ConfigLineVisitor)(const char* key, const char* value);
typedef bool (*ConfigSectionReader)(const char* path, const char* section, ConfigLineVisitor visit);
// The configuration reader installs its section walker here; without one a reload only binds the
// defaults and says so.
void SetConfigSectionReader(ConfigSectionReader reader);
void ReloadKeyMap(const char* config_path);
void ReloadGamepadMap(const char* config_path);

// ---- Input words and requests ----
extern uint32_t g_key_buttons;          // player 1 in bits 0..11, player 2 in bits 12..23
extern uint16_t g_key_buttons_more[8];  // players 3..8 by player index
extern uint32_t g_pad_buttons;
extern uint16_t g_pad_buttons_more[8];
extern uint32_t g_state_menu_request;
extern uint32_t g_rewind_request;
extern uint32_t g_launcher_request;
// Set while a view that freezes the guest runs its own loop: pad chords then run no commands.
extern uint8_t g_overlay_active;

// JoypadWord bit of the i-th button of a player row.
extern const uint16_t kPlayerButtonBits[12];
// Sets or clears a player-button command's (1..24, 81..152) JoypadWord bit: players 1 and 2 in
// players12 (player 2 shifted by 12), players 3 to 8 in players3to8 indexed by player.
void SetCommandButton(KeyCommand command, bool pressed, uint32_t* players12, uint16_t* players3to8);

// ---- Commands ----
// The host actions behind commands. The subsystems that own them install their functions; a slot
// left null makes its command print once that it is not available and do nothing.
struct HostCommandActions {
  void (*load_state)(int slot);  // slot 0..19; the owner resynchronises the pacer afterwards
  void (*save_state)(int slot);
  void (*set_fast_forward)(int on);
  void (*toggle_pause)(int dimmed);
  void (*toggle_fullscreen)(void);
  void (*reset_console)(void);
  void (*resize_window)(int step);
  void (*toggle_display_perf)(void);
  void (*toggle_renderer)(void);
  void (*step_volume)(int step);
  void (*request_screenshot)(void);
  void (*toggle_vsync)(void);
  void (*toggle_frame_blend)(void);
  void (*toggle_run_ahead)(void);
  int launcher_supported;  // OpenLauncher sets g_launcher_request only when set
  // A short on-screen message (the runtime's toast).
  void (*show_toast)(const char* text);
};
// OpenLauncher's answer on a title without the in-game launcher.
constexpr const char* kNoInGameLauncherToast = "This game has no in-game launcher";
void SetHostCommandActions(const HostCommandActions* actions);
void HandleCommand(KeyCommand command, uint8_t pressed);
