/*
 * Supplies the text of a default config.ini. A game descriptor's own non-empty text wins;
 * otherwise the built-in text is used. Descriptors that ask for alternate state keys get the
 * built-in text with its three state-key lines swapped for kAltStateKeyLines. Every result is a
 * static string that callers must not free, and the alternate text is rebuilt into one static
 * buffer on each such call.
 */
#include <cstdio>
#include <cstring>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"

// Each line is one key, comment, blank or header line, and DefaultConfigText counts these lines,
// so adding or removing a line above the KeyMap state keys moves what gets replaced.
static const char kDefaultConfigText[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini, in the same folder as this config.ini.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

// These replace the SaveStateMenu, Rewind and Load lines; the Save line that follows them is kept.
static const char kAltStateKeyLines[] =
    "SaveStateMenu = F7\n"
    "Rewind = F8\n"
    "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n";

const char* DefaultConfigText(void) {
  const GameDescriptor* descriptor = g_game_descriptor;
  if (descriptor && descriptor->default_config_text && *descriptor->default_config_text) return descriptor->default_config_text;
  if (!descriptor || !descriptor->alt_state_keys) return kDefaultConfigText;
  // Lines 51 to 53 of the built-in text carry the state keys.
  static char alternate[2112];
  const char* start = kDefaultConfigText;
  for (int line = 1; line < 51; ++line) start = std::strchr(start, '\n') + 1;
  const char* end = start;
  for (int line = 51; line <= 53; ++line) end = std::strchr(end, '\n') + 1;
  // Writes the 50 leading lines, then the three replacement lines, then everything from the Save
  // line on; snprintf cuts the result to the buffer's size.
  std::snprintf(alternate, sizeof alternate, "%.*s%s%s", (int)(start - kDefaultConfigText), kDefaultConfigText,
                kAltStateKeyLines, end);
  return alternate;
}
