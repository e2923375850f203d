// The N64 runtime's input.cfg: "<dev>.<input>.<idx>=<field>" lines for the keyboard and the one pad
// layout every gamepad shares.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/bindings/bind_text.h"
#include "launcher/bindings/console_stores.h"

namespace {

// kind is an N64InputKind; value the key, button or axis number. An unbound slot is {none, -1}.
struct Slot {
  int32_t kind;
  int32_t value;
};

// Device prefix of each line's name: 0 the keyboard, 1 the pad layout all gamepads share.
constexpr const char* kDevices[kN64Devices] = {"kb", "pad"};
// The middle part of each line's name, in the order of the tables' second index.
constexpr const char* kInputs[kN64Inputs] = {"A",          "B",          "Z",          "START",       "DPAD_UP",
                                             "DPAD_DOWN",  "DPAD_LEFT",  "DPAD_RIGHT", "L",           "R",
                                             "C_UP",       "C_DOWN",     "C_LEFT",     "C_RIGHT",     "STICK_UP",
                                             "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
// Indexed by N64InputKind; the parser matches only 1..7, since the reader takes a bare "none"
// itself.
constexpr const char* kKindWords[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

constexpr Slot kNone = {kN64KindNone, -1};
constexpr Slot Key(int32_t code) { return {kN64KindKey, code}; }
constexpr Slot Button(int32_t n) { return {kN64KindButton, n}; }
constexpr Slot AxisPlus(int32_t n) { return {kN64KindAxisPlus, n}; }
constexpr Slot AxisMinus(int32_t n) { return {kN64KindAxisMinus, n}; }

// Per device, input and slot; an unbound slot whose default is also kNone is left out of the file,
// and reset_device copies one device's block whole.
constexpr Slot kDefaults[kN64Devices][kN64Inputs][2] = {
    {{Key(27), kNone}, {Key(29), kNone}, {Key(225), Key(44)}, {Key(40), Key(88)}, {Key(82), kNone},
     {Key(81), kNone}, {Key(80), kNone}, {Key(79), kNone}, {Key(20), kNone}, {Key(8), kNone},
     {Key(12), kNone}, {Key(14), kNone}, {Key(13), kNone}, {Key(15), kNone}, {Key(26), kNone},
     {Key(22), kNone}, {Key(4), kNone}, {Key(7), kNone}},
    {{Button(0), kNone}, {Button(1), kNone}, {AxisPlus(4), AxisPlus(5)}, {Button(6), kNone},
     {Button(11), kNone}, {Button(12), kNone}, {Button(13), kNone}, {Button(14), kNone},
     {Button(9), kNone}, {Button(10), kNone}, {AxisMinus(3), kNone}, {AxisPlus(3), kNone},
     {AxisMinus(2), kNone}, {AxisPlus(2), kNone}, {AxisMinus(1), kNone}, {AxisPlus(1), kNone},
     {AxisMinus(0), kNone}, {AxisPlus(0), kNone}},
};
// Starts every save; the file is rebuilt from this and the table alone, so no other line in it
// survives a write.
constexpr const char* kHeader =
    "# Ravelstone input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

Slot g_slots[kN64Devices][kN64Inputs][2];
BindsFileState g_state;

const char* path_or_default(const char* path) { return path && *path ? path : "input.cfg"; }

void ensure_loaded(const char* path) {
  if (g_state.needs_load(path_or_default(path))) n64_input_load(path);
}

// A plain memcpy, since Slot is two int32 fields.
void reset_device(int32_t device) { std::memcpy(g_slots[device], kDefaults[device], sizeof g_slots[device]); }

// Only 1 to 9 digits, with no sign, so the value stays at most 999999999 and cannot overflow.
bool parse_decimal(const std::string& text, int32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  int32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *value = n;
  return true;
}

}  // namespace

// The word before the first colon must name kinds 1..7 and the rest must be plain digits. Example:
// "axis-:3" gives kind 4, value 3; "none", "key:" and "key:-1" fail.
bool n64_input_parse_field(const char* field, int32_t* kind, int32_t* value) {
  std::string text = field ? field : "";
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string word = text.substr(0, colon);
  for (int32_t k = 1; k < 8; ++k) {
    if (word != kKindWords[k]) continue;
    int32_t n;
    if (!parse_decimal(text.substr(colon + 1), &n)) return false;
    *kind = k;
    *value = n;
    return true;
  }
  return false;
}

// Both devices start from defaults, so a missing file or line keeps them.
void n64_input_read(const char* path) {
  reset_device(0);
  reset_device(1);
  std::string text;
  if (!binds_read_text(path_or_default(path), &text)) return;
  for (std::string line : binds_split_lines(text)) {
    // Lines are cut to 255 characters and trailing CR or LF dropped; only '#' marks a comment.
    line = line.substr(0, 255);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq), field = line.substr(eq + 1);
    // Split at the first and last dots: "pad.DPAD_UP.1" gives "pad", "DPAD_UP" and slot "1". A
    // name with one dot, an unknown part, a slot above 1 or an unparsable field is skipped.
    size_t first = name.find('.'), last = name.rfind('.');
    if (first == std::string::npos || first == last) continue;
    std::string dev = name.substr(0, first), input = name.substr(first + 1, last - first - 1);
    int32_t d = -1, i = -1, slot;
    for (int32_t k = 0; k < kN64Devices; ++k)
      if (dev == kDevices[k]) d = k;
    for (int32_t k = 0; k < kN64Inputs; ++k)
      if (input == kInputs[k]) i = k;
    if (d < 0 || i < 0 || !parse_decimal(name.substr(last + 1), &slot) || slot > 1) continue;
    Slot parsed = kNone;
    if (field != "none" && !n64_input_parse_field(field.c_str(), &parsed.kind, &parsed.value)) continue;
    // A slot 1 line placed before its slot 0 line is therefore lost.
    g_slots[d][i][slot] = parsed;
    // The primary line comes first in the file; it starts the input afresh.
    if (slot == 0) g_slots[d][i][1] = kNone;
  }
}

// Lines go by device, input, then slot, so slot 0 always precedes slot 1 as the reader needs; a
// kind outside 0..7 is written as none.
bool n64_input_write(const char* path) {
  std::string text = kHeader;
  for (int32_t d = 0; d < kN64Devices; ++d)
    for (int32_t i = 0; i < kN64Inputs; ++i)
      for (int32_t s = 0; s < 2; ++s) {
        const Slot& slot = g_slots[d][i][s];
        char line[96];
        // An unbound slot is left out unless its default is bound: a missing line brings the
        // default back on the next load, so that unbind is written as "none".
        if (slot.kind == kN64KindNone) {
          if (kDefaults[d][i][s].kind == kN64KindNone) continue;
          std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevices[d], kInputs[i], s);
        } else if (slot.kind > 7 || slot.kind < 0) {
          std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevices[d], kInputs[i], s);
        } else {
          std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], kInputs[i], s, kKindWords[slot.kind],
                        slot.value);
        }
        text += line;
      }
  return binds_publish_text(path_or_default(path), text);
}

// The read resets the defaults itself, so load only marks the state.
void n64_input_load(const char* path) {
  n64_input_read(path);
  g_state.loaded = true;
  g_state.path = path_or_default(path);
}

// Out-of-range indices give {none, -1} without loading; either output pointer may be null.
void n64_input_get(const char* path, int32_t device, int32_t input, int32_t slot, int32_t* kind, int32_t* value) {
  Slot out = kNone;
  if (device >= 0 && device < kN64Devices && input >= 0 && input < kN64Inputs && slot >= 0 && slot < 2) {
    ensure_loaded(path);
    out = g_slots[device][input][slot];
  }
  if (kind) *kind = out.kind;
  if (value) *value = out.value;
}

// Kind none stores kNone whatever value is passed, so the value reads back as -1; the file is
// rewritten at once.
void n64_input_set(const char* path, int32_t device, int32_t input, int32_t slot, int32_t kind, int32_t value) {
  if (device < 0 || device >= kN64Devices || input < 0 || input >= kN64Inputs || slot < 0 || slot > 1) return;
  ensure_loaded(path);
  g_slots[device][input][slot] = kind == kN64KindNone ? kNone : Slot{kind, value};
  n64_input_write(path);
}

// Only the given device goes back to defaults; the other keeps its bindings.
void n64_input_reset(const char* path, int32_t device) {
  if (device < 0 || device >= kN64Devices) return;
  ensure_loaded(path);
  reset_device(device);
  n64_input_write(path);
}

void n64_input_label(int32_t kind, int32_t value, char* out, size_t size) {
  static const char* kButtons[] = {"A",   "B",   "X",  "Y",  "Back",     "Guide",      "Start",      "L3",
                                   "R3",  "LB",  "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  // Axes 4 and 5 read "LT" and "RT" in either direction.
  static const char* kAxisPlus[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* kAxisMinus[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  char text[64];
  switch (kind) {
    case kN64KindKey: {
      const char* name = value > 0 && value < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)value) : "";
      if (name && *name)
        std::snprintf(text, sizeof text, "%s", name);
      else
        std::snprintf(text, sizeof text, "Key %d", value);
      break;
    }
    case kN64KindButton:
      std::snprintf(text, sizeof text, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button");
      break;
    case kN64KindAxisPlus:
      std::snprintf(text, sizeof text, "%s", value >= 0 && value < 6 ? kAxisPlus[value] : "Axis+");
      break;
    case kN64KindAxisMinus:
      std::snprintf(text, sizeof text, "%s", value >= 0 && value < 6 ? kAxisMinus[value] : "Axis-");
      break;
    case kN64KindJoyButton: std::snprintf(text, sizeof text, "Btn %d", value); break;
    case kN64KindJoyAxisPlus: std::snprintf(text, sizeof text, "Axis %d+", value); break;
    case kN64KindJoyAxisMinus: std::snprintf(text, sizeof text, "Axis %d-", value); break;
    // Any other kind, none included, gets a fixed mark.
    default: std::snprintf(text, sizeof text, "\xE2\x80\x94"); break;
  }
  binds_copy(out, size, text);
}

// The next get or set reads the file again.
void n64_input_forget(void) { g_state = BindsFileState{}; }
