// The NES runtime's keybinds.ini: keyboard keys of four players, the camera keys and the Zapper
// switches. Written whole only when missing; every later change rewrites just its own line, so
// the [gamepadN] sections that only the runtime reads stay as the player left them.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/bindings/bind_text.h"
#include "launcher/bindings/console_stores.h"
#include "launcher/model/ini_file.h"
#include "host/input/key_names.h"

namespace {

// Index order of every button array in this file, and the key names the [playerN] sections use;
// read compares lowercased file keys against these exact strings.
constexpr const char* kButtons[kNesButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Only players 1 and 2 have default keys; default_player gives players 3 and 4 zero for every
// button. Columns follow kButtons, so kDefaultKeys[0][4] is player 1's "a".
constexpr int32_t kDefaultKeys[2][kNesButtons] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
constexpr const char* kCameraNames[kNesCameraKeys] = {"look_up",   "look_down",  "look_left", "look_right",
                                                      "roll_left", "roll_right", "zoom_in",   "zoom_out",
                                                      "sprite_smaller", "sprite_larger", "reset", "toggle"};
// Pairs with kCameraNames by index; load, reset_extra and write all rely on the two arrays keeping
// the same length and order.
constexpr int32_t kCameraDefaults[kNesCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// File order of a player's buttons in the full file.
constexpr int32_t kFileOrder[kNesButtons] = {4, 5, 7, 6, 0, 1, 2, 3};

// Current key codes, indexed [player][kButtons index]; filled by load and read, changed by the
// setters, which also rewrite the matching file line.
int32_t g_keys[kNesPlayers][kNesButtons];
int32_t g_camera[kNesCameraKeys];
// True only for camera keys the last read found in [camera]; load appends a default line for each
// one still false, so a file without them gains them without a full rewrite.
bool g_camera_named[kNesCameraKeys];
bool g_zapper_mouse = true;
bool g_zapper_crosshair = true;
// Loaded flag and resolved path; ensure_loaded asks it whether the file must be loaded, and
// nes_keybinds_forget resets it to a default-constructed state.
BindsFileState g_state;

// A null or empty path means "keybinds.ini", a relative name resolved against the working
// directory.
const char* path_or_default(const char* path) { return path && *path ? path : "keybinds.ini"; }

// Passes the caller's raw path on, since load resolves the default itself and stores the resolved
// form.
void ensure_loaded(const char* path) {
  if (g_state.needs_load(path_or_default(path))) nes_keybinds_load(path);
}

void default_player(int32_t player) {
  for (int32_t b = 0; b < kNesButtons; ++b) g_keys[player][b] = player < 2 ? kDefaultKeys[player][b] : 0;
}

// Only the first 15 characters count, compared case-insensitively: "Yes" and "TRUE" give true,
// while "on", "2" or an empty value give false.
bool flag_value(const std::string& value) {
  std::string v = binds_lower(value.substr(0, 15));
  return v == "true" || v == "1" || v == "yes";
}

std::string player_section(int32_t player) { return "player" + std::to_string(player + 1); }

}  // namespace

// Overlays the file onto the current globals without resetting them, so keys the file lacks keep
// their values; a missing or unreadable file leaves everything unchanged.
void nes_keybinds_read(const char* path) {
  std::string text;
  if (!binds_read_text(path_or_default(path), &text)) return;
  enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
  int32_t player = 0;
  for (const std::string& raw : binds_split_lines(text)) {
    std::string line = binds_trim_text(raw.substr(0, 255), true);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Any unrecognised header, such as [gamepad1], switches to kNone, so its keys are ignored
      // rather than applied to the previous section.
      section = kNone;
      for (int32_t p = 0; p < kNesPlayers; ++p)
        if (line == "[" + player_section(p) + "]") section = kPlayer, player = p;
      if (line == "[zapper]") section = kZapper;
      if (line == "[camera]") section = kCamera;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the key is lowercased; the value reaches keybinds_scancode_from_name with its original
    // case.
    std::string key = binds_lower(binds_trim_text(line.substr(0, eq), true));
    std::string value = binds_trim_text(line.substr(eq + 1), true);
    if (section == kPlayer) {
      for (int32_t b = 0; b < kNesButtons; ++b)
        if (key == kButtons[b]) g_keys[player][b] = keybinds_scancode_from_name(value.c_str());
    } else if (section == kZapper) {
      if (key == "mouse") g_zapper_mouse = flag_value(value);
      if (key == "crosshair") g_zapper_crosshair = flag_value(value);
    } else if (section == kCamera) {
      for (int32_t i = 0; i < kNesCameraKeys; ++i)
        if (key == kCameraNames[i]) {
          g_camera[i] = keybinds_scancode_from_name(value.c_str());
          // Marked whatever code the name maps to, so load never appends a second line for a key
          // the file already has.
          g_camera_named[i] = true;
        }
    }
  }
}

// Builds the complete file from memory and publishes it in one call. Only players 1 and 2 are
// written, and both [gamepadN] sections are fixed text.
bool nes_keybinds_write(const char* path) {
  std::string text =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  for (int32_t p = 0; p < 2; ++p) {
    text += "[" + player_section(p) + "]\n";
    // kFileOrder holds button indices 4,5,7,6,0,1,2,3, so each section reads a, b, select, start,
    // up, down, left, right.
    for (int32_t b : kFileOrder) text += std::string(kButtons[b]) + " = " + binds_key_file_name(g_keys[p][b], false) + "\n";
    text += "\n";
  }
  text += "[zapper]\n"
          "# Mouse as the Zapper light gun (default on for Zapper games):\n"
          "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  text += std::string("mouse = ") + (g_zapper_mouse ? "true" : "false") + "\n";
  text += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  text += std::string("crosshair = ") + (g_zapper_crosshair ? "true" : "false") + "\n\n";
  text += "[camera]\n# Optional Zuzed/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int32_t i = 0; i < kNesCameraKeys; ++i)
    text += std::string(kCameraNames[i]) + " = " + binds_key_file_name(g_camera[i], false) + "\n";
  text += "\n"
          "# Gamepad bindings (SDL game-controller button names).\n"
          "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
          "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
          "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
          "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
          "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
          "\n";
  for (int32_t n = 1; n <= 2; ++n)
    text += "[gamepad" + std::to_string(n) +
            "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
            "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  return binds_publish_text(path_or_default(path), text);
}

// Resets everything to defaults first, so whatever the file omits ends up at its default. An
// unreadable file is created whole from those defaults; otherwise only missing camera lines are
// added, and the rest, including [gamepadN], stays as it was.
void nes_keybinds_load(const char* path) {
  g_zapper_mouse = g_zapper_crosshair = true;
  for (int32_t p = 0; p < kNesPlayers; ++p) default_player(p);
  std::memcpy(g_camera, kCameraDefaults, sizeof g_camera);
  std::memset(g_camera_named, 0, sizeof g_camera_named);
  g_state.loaded = true;
  g_state.path = path_or_default(path);
  std::string probe;
  if (!binds_read_text(g_state.path, &probe)) {
    nes_keybinds_write(path);
    return;
  }
  nes_keybinds_read(path);
  for (int32_t i = 0; i < kNesCameraKeys; ++i)
    if (!g_camera_named[i]) ini_set_key(g_state.path, "camera", kCameraNames[i], binds_key_file_name(g_camera[i], false));
}

int32_t nes_keybinds_get(const char* path, int32_t player, int32_t button) {
  if (player < 0 || player >= kNesPlayers || button < 0 || button >= kNesButtons) return 0;
  ensure_loaded(path);
  return g_keys[player][button];
}

void nes_keybinds_set(const char* path, int32_t player, int32_t button, int32_t key) {
  if (player < 0 || player >= kNesPlayers || button < 0 || button >= kNesButtons) return;
  ensure_loaded(path);
  g_keys[player][button] = key;
  // Updates memory first, then rewrites only this button's line through ini_set_key; the write
  // result is not reported.
  ini_set_key(path_or_default(path), player_section(player), kButtons[button], binds_key_file_name(key, false));
}

// Player 1 or 2 goes back to its defaults, and player 3 or 4 to 0; all eight button lines of the
// section are rewritten.
void nes_keybinds_reset_player(const char* path, int32_t player) {
  if (player < 0 || player >= kNesPlayers) return;
  ensure_loaded(path);
  default_player(player);
  for (int32_t b = 0; b < kNesButtons; ++b)
    ini_set_key(path_or_default(path), player_section(player), kButtons[b], binds_key_file_name(g_keys[player][b], false));
}

int32_t nes_keybinds_extra_key(const char* path, int32_t index) {
  if (index < 0 || index >= kNesCameraKeys) return 0;
  ensure_loaded(path);
  return g_camera[index];
}

// Restores every camera key and rewrites each [camera] line, leaving g_camera_named as it was.
void nes_keybinds_reset_extra(const char* path) {
  ensure_loaded(path);
  std::memcpy(g_camera, kCameraDefaults, sizeof g_camera);
  for (int32_t i = 0; i < kNesCameraKeys; ++i)
    ini_set_key(path_or_default(path), "camera", kCameraNames[i], binds_key_file_name(g_camera[i], false));
}

void nes_keybinds_set_extra(const char* path, int32_t index, int32_t key) {
  if (index < 0 || index >= kNesCameraKeys) return;
  ensure_loaded(path);
  g_camera[index] = key;
  ini_set_key(path_or_default(path), "camera", kCameraNames[index], binds_key_file_name(key, false));
}

void nes_keybinds_zapper_options(const char* path, bool* mouse, bool* crosshair) {
  ensure_loaded(path);
  if (mouse) *mouse = g_zapper_mouse;
  if (crosshair) *crosshair = g_zapper_crosshair;
}

// Both lines are always attempted, because the second ini_set_key runs before && reads wrote; the
// result is true only if both writes succeeded.
bool nes_keybinds_set_zapper(const char* path, bool mouse, bool crosshair) {
  ensure_loaded(path);
  g_zapper_mouse = mouse;
  g_zapper_crosshair = crosshair;
  bool wrote = ini_set_key(path_or_default(path), "zapper", "mouse", mouse ? "true" : "false");
  return ini_set_key(path_or_default(path), "zapper", "crosshair", crosshair ? "true" : "false") && wrote;
}

void nes_keybinds_forget(void) { g_state = BindsFileState{}; }
