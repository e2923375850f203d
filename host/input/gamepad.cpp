/*
 * Assigns connected SDL gamepads and raw joysticks to player slots and turns their buttons,
 * triggers and left stick into commands and direction bits. HandleGamepadEvent opens an arriving
 * device into the first open enabled player, skipping any player that g_chosen_pad reserves for
 * another connected pad. When a slot's device is removed it clears that slot after releasing the
 * commands its held buttons pressed. SetPadButton keeps each slot's held mask and remembers the
 * command a button bound on press, so the release reaches that same command. Gestures are parsed
 * from config text into button masks and fire once per hold through their latch.
 */
#include "host/input/gamepad.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <SDL3/SDL.h>

#include "host/config/host_config.h"

PadSlot g_pad_slots[kPadSlotCount];
int32_t g_chosen_pad[kPadSlotCount] = {};
PadGesture g_rewind_gesture = {};
PadGesture g_launcher_gesture = {};

// When nonzero, only the device with this id takes a slot; every other arrival is closed again,
// and OpenGamepad tries player 0 first.
static int32_t g_selftest_pad = 0;

static void ClearSlot(PadSlot* slot) { *slot = PadSlot{}; }

void PadSlotsReset(void) {
  for (PadSlot& slot : g_pad_slots) ClearSlot(&slot);
  // Nothing a pad of an earlier run held stays pressed: that pad's slot is gone.
  g_pad_buttons = 0;
  std::memset(g_pad_buttons_more, 0, sizeof g_pad_buttons_more);
}

void SetSelfTestPad(int32_t instance_id) { g_selftest_pad = instance_id; }

PadSlot* FindPadSlot(int32_t instance_id) {
  if (instance_id == -1) return nullptr;
  for (PadSlot& slot : g_pad_slots)
    if (slot.instance_id == instance_id) return &slot;
  return nullptr;
}

static int32_t PlayerCount(void) {
  int32_t count = GetPlayerCount();
  // Clamps to the range 2 to kPadSlotCount: a count of 1 gives 2.
  return count < 2 ? 2 : count > kPadSlotCount ? kPadSlotCount : count;
}

// A player can take a device only if it is within the player count, enabled in the config, and its
// slot's instance_id is -1.
static bool PlayerOpen(int32_t player) {
  return player >= 0 && player < PlayerCount() && g_config.enable_gamepad[player] &&
         g_pad_slots[player].instance_id == -1;
}

bool PlayerReservedForOtherPad(int32_t player, int32_t instance_id) {
  if (player < 0 || player >= kPadSlotCount) return false;
  int32_t chosen = g_chosen_pad[player];
  // g_chosen_pad holds the instance id plus one, so 0 means no choice; a value of 8 reserves the
  // player for id 7. The reservation holds only while that pad is connected.
  if (chosen == 0 || chosen == instance_id + 1) return false;
  int count = 0;
  SDL_JoystickID* pads = SDL_GetGamepads(&count);
  bool connected = false;
  for (int i = 0; pads && i < count; ++i)
    if ((int32_t)pads[i] + 1 == chosen) connected = true;
  SDL_free(pads);
  return connected;
}

void OpenRawJoystick(int32_t instance_id) {
  if (SDL_IsGamepad((SDL_JoystickID)instance_id)) return;
  SDL_Joystick* joystick = SDL_OpenJoystick((SDL_JoystickID)instance_id);
  if (!joystick) {
    std::printf("Could not open raw joystick %d: %s\n", instance_id, SDL_GetError());
    return;
  }
  // A device that already has a slot, or that is not the self-test pad, is closed again.
  if (FindPadSlot(instance_id) || (g_selftest_pad && instance_id != g_selftest_pad)) {
    SDL_CloseJoystick(joystick);
    return;
  }
  for (int32_t player = 0; player < PlayerCount(); ++player) {
    if (!PlayerOpen(player) || PlayerReservedForOtherPad(player, instance_id)) continue;
    PadSlot* slot = &g_pad_slots[player];
    ClearSlot(slot);
    slot->joystick = joystick;
    slot->is_raw_joystick = 1;
    slot->player = (uint8_t)player;
    slot->instance_id = instance_id;
    const char* name = SDL_GetJoystickName(joystick);
    std::printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "", player + 1);
    return;
  }
  SDL_CloseJoystick(joystick);
}

void OpenGamepad(int32_t instance_id) {
  if (!SDL_IsGamepad((SDL_JoystickID)instance_id)) {
    OpenRawJoystick(instance_id);
    return;
  }
  SDL_Gamepad* gamepad = SDL_OpenGamepad((SDL_JoystickID)instance_id);
  if (!gamepad) {
    std::printf("Could not open gamepad %d: %s\n", instance_id, SDL_GetError());
    return;
  }
  if (FindPadSlot(instance_id) || (g_selftest_pad && instance_id != g_selftest_pad)) {
    SDL_CloseGamepad(gamepad);
    return;
  }
  int32_t player = -1;
  // A player who chose this pad comes first. Otherwise the candidates are the index SDL reports
  // for the pad (0 in the self-test), then each slot in order. A reported -1 fails PlayerOpen.
  for (int32_t p = 0; p < PlayerCount() && player < 0; ++p)
    if (PlayerOpen(p) && g_chosen_pad[p] == instance_id + 1) player = p;
  if (player < 0) {
    int32_t candidates[1 + kPadSlotCount];
    candidates[0] = g_selftest_pad ? 0 : SDL_GetGamepadPlayerIndex(gamepad);
    for (int32_t p = 0; p < kPadSlotCount; ++p) candidates[1 + p] = p;
    for (int32_t candidate : candidates) {
      if (PlayerOpen(candidate) && !PlayerReservedForOtherPad(candidate, instance_id)) {
        player = candidate;
        break;
      }
    }
  }
  const char* name = SDL_GetGamepadName(gamepad);
  std::printf("Found controller '%s' assigning to player %d\n", name ? name : "", player + 1);
  if (player < 0) return;  // stays open without a slot
  PadSlot* slot = &g_pad_slots[player];
  ClearSlot(slot);
  slot->player = (uint8_t)player;
  // The gamepad handle is not stored in the slot; removal frees it through SDL_GetGamepadFromID.
  slot->instance_id = instance_id;
}

static void OpenConnectedDevices(void) {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  const uint8_t* enabled = g_config.enable_gamepad;
  std::printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", count, enabled[0],
              enabled[1], enabled[2], enabled[3], enabled[4]);
  for (int i = 0; ids && i < count; ++i) {
    const char* name = SDL_GetJoystickNameForID(ids[i]);
    std::printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
                SDL_IsGamepad(ids[i]) ? 1 : 0);
    OpenGamepad((int32_t)ids[i]);
  }
  if (count == 0)
    std::printf("[Gamepad] No joysticks detected. On Linux, plug the controller in BEFORE launching, and make sure "
                "your user can read /dev/input/event* (usually through the input group or a udev rule).\n");
  SDL_free(ids);
}

void OpenGamepads(void) { OpenConnectedDevices(); }

void CloseGamepads(void) {
  for (PadSlot& slot : g_pad_slots) {
    if (slot.joystick) SDL_CloseJoystick(slot.joystick);
    ClearSlot(&slot);
  }
}

void RescanGamepads(void) {
  CloseGamepads();
  // Like PadSlotsReset, this clears the pad button words so nothing pressed through a closed slot
  // stays held.
  g_pad_buttons = 0;
  std::memset(g_pad_buttons_more, 0, sizeof g_pad_buttons_more);
  OpenConnectedDevices();
}

// Releases every held button that pressed a command, so nothing stays held after the device left.
static void ReleaseHeldButtons(PadSlot* slot) {
  for (int32_t button = 0; button < (int32_t)kPadButtonCount; ++button)
    if ((slot->held >> button & 1) && slot->bound_command[button]) SetPadButton(slot, button, 0);
}

bool HandleGamepadEvent(const SDL_Event* event) {
  switch (event->type) {
    case SDL_EVENT_JOYSTICK_AXIS_MOTION: {
      PadSlot* slot = FindPadSlot((int32_t)event->jaxis.which);
      // The is_raw_joystick check keeps a mapped gamepad's input from arriving twice, once through
      // joystick events and once through gamepad events.
      if (slot && slot->is_raw_joystick) HandlePadAxis(slot, event->jaxis.axis, event->jaxis.value);
      return true;
    }
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP: {
      PadSlot* slot = FindPadSlot((int32_t)event->jbutton.which);
      // Buttons above 14 are dropped, because button numbers 15 and 16 belong to the triggers (see
      // HandlePadAxis).
      if (slot && slot->is_raw_joystick && event->jbutton.button <= 14)
        SetPadButton(slot, event->jbutton.button, event->jbutton.down ? 1 : 0);
      return true;
    }
    case SDL_EVENT_JOYSTICK_ADDED:
      OpenRawJoystick((int32_t)event->jdevice.which);
      return true;
    case SDL_EVENT_JOYSTICK_REMOVED: {
      PadSlot* slot = FindPadSlot((int32_t)event->jdevice.which);
      if (slot && slot->is_raw_joystick) {
        ReleaseHeldButtons(slot);
        // Only a raw joystick slot holds a joystick handle, so closing it here frees what
        // OpenRawJoystick opened.
        if (slot->joystick) SDL_CloseJoystick(slot->joystick);
        ClearSlot(slot);
      }
      return true;
    }
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
      PadSlot* slot = FindPadSlot((int32_t)event->gaxis.which);
      if (slot) HandlePadAxis(slot, event->gaxis.axis, event->gaxis.value);
      return true;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
      PadSlot* slot = FindPadSlot((int32_t)event->gbutton.which);
      if (slot && event->gbutton.button <= 14) SetPadButton(slot, event->gbutton.button, event->gbutton.down ? 1 : 0);
      return true;
    }
    case SDL_EVENT_GAMEPAD_ADDED:
      OpenGamepad((int32_t)event->gdevice.which);
      return true;
    case SDL_EVENT_GAMEPAD_REMOVED: {
      PadSlot* slot = FindPadSlot((int32_t)event->gdevice.which);
      if (slot) {
        ReleaseHeldButtons(slot);
        ClearSlot(slot);
      }
      // The device is gone: let SDL free what it kept for the handle opened on arrival.
      if (SDL_Gamepad* gamepad = SDL_GetGamepadFromID(event->gdevice.which)) SDL_CloseGamepad(gamepad);
      return true;
    }
    default:
      return false;
  }
}

uint8_t PadStickDirection(int32_t x, int32_t y, int32_t deadzone) {
  // 64-bit squares: (-32768)² + (-32768)² does not fit 32 bits.
  int64_t xx = (int64_t)x * x, yy = (int64_t)y * y;
  // Inside the deadzone circle there is no direction. For example, with deadzone 8000, x = y =
  // 5000 gives 50,000,000 < 64,000,000 and returns 0.
  if (xx + yy < (int64_t)deadzone * deadzone) return 0;
  static const uint8_t kSectors[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
  const double k = 0.596227;
  double g = std::fabs(k * (double)x * (double)y);
  double r = ((double)yy + g) / ((double)xx + (double)yy + 2 * g + 0.000001);
  double q = x >= 0 && y >= 0 ? 0 : x < 0 ? 2 : 4;
  bool opposite = (x < 0) != (y < 0);
  // angle runs from 0 to 256 around the circle, 64 per quarter. Adding 80 before dividing by 32
  // picks one of eight sectors. Traced: (32767, 0) gives angle 0, index 2, 0x80 (right); (0,
  // 32767) gives angle 64, index 4, 0x20 (down); (-32767, 0) gives angle 128, index 6, 0x40
  // (left).
  int32_t angle = (int32_t)((opposite ? q - r : q + r) * 64 + 0.5);
  return kSectors[((angle + 80) % 256) / 32];
}

void SetPadButton(PadSlot* slot, int32_t button, uint8_t down) {
  if (!slot || button < 0 || button >= (int32_t)kPadButtonCount) return;
  uint32_t bit = 1u << button;
  // A report that matches the current state is ignored, so a trigger held past its press threshold
  // for many axis events presses only once.
  if (((slot->held & bit) != 0) == (down != 0)) return;
  slot->held ^= bit;
  KeyCommand command;
  if (down) {
    // The lookup gets the slot's whole held mask, which already includes this button. The bound
    // command is stored so the release ends the same command even if the mask has changed by then.
    command = FindPadCommand((uint32_t)slot->player * kPadButtonCount + (uint32_t)button, (int32_t)slot->held);
    slot->bound_command[button] = command;
  } else {
    command = slot->bound_command[button];
  }
  if (command == kKeyCmd_None) return;
  if (CommandPlayerIndex(command) >= 0) {
    SetCommandButton(command, down != 0, &g_pad_buttons, g_pad_buttons_more);
    return;
  }
  // While an overlay is active, non-player commands are dropped, but player buttons above still
  // update g_pad_buttons.
  if (!g_overlay_active) HandleCommand(command, down ? 1 : 0);
}

void HandlePadAxis(PadSlot* slot, int32_t axis, int16_t value) {
  if (!slot) return;
  // Axes 4 and 5 act as buttons 15 and 16. A value between the release and press thresholds leaves
  // the button as it is, so jitter near one threshold does not toggle it.
  if (axis == 4 || axis == 5) {
    int32_t button = axis == 4 ? 15 : 16;
    if (value >= kPadTriggerPress)
      SetPadButton(slot, button, 1);
    else if (value < kPadTriggerRelease)
      SetPadButton(slot, button, 0);
    return;
  }
  // Only axes 0 and 1 steer; stick_bits is recomputed from both stored values each time either one
  // moves.
  if (axis != 0 && axis != 1) return;
  if (axis == 0)
    slot->stick_x = value;
  else
    slot->stick_y = value;
  slot->stick_bits = PadStickDirection(slot->stick_x, slot->stick_y, g_config.gamepad_deadzone);
}

int ParseGestureButtons(const char* text, PadGesture* gesture, int32_t* pad_mask, const char* name,
                        const char* key_name) {
  static const struct {
    const char* name;
    uint16_t bit;
  } kButtons[] = {{"b", 0x1},     {"y", 0x2},      {"select", 0x4}, {"back", 0x4}, {"start", 0x8},
                  {"up", 0x10},   {"down", 0x20},  {"left", 0x40},  {"right", 0x80}, {"a", 0x100},
                  {"x", 0x200},   {"l", 0x400},    {"r", 0x800}};
  int recognised = 0;
  bool unknown = false;
  const char* p = text ? text : "";
  for (;;) {
    while (*p == '+' || *p == ' ') ++p;
    if (!*p) break;
    char word[24];
    size_t length = 0;
    for (; *p && *p != '+' && *p != ' '; ++p)
      if (length < sizeof word - 1) word[length++] = (char)std::tolower((unsigned char)*p);
    word[length] = '\0';
    // l3 and r3 go into pad_mask as raw pad bits 0x80 and 0x100, checked against the slot's held
    // mask rather than the player word.
    if (std::strcmp(word, "r3") == 0 || std::strcmp(word, "l3") == 0) {
      *pad_mask |= word[0] == 'r' ? 0x100 : 0x80;
      ++recognised;
      continue;
    }
    bool found = false;
    for (const auto& button : kButtons) {
      if (std::strcmp(word, button.name) == 0) {
        gesture->snes_mask = (uint16_t)(gesture->snes_mask | button.bit);
        found = true;
        break;
      }
    }
    if (found) {
      ++recognised;
    } else {
      std::fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", name, word, key_name);
      unknown = true;
    }
  }
  // Any unknown word makes the whole result -1, even when other words matched.
  return unknown ? -1 : recognised;
}

static void LowerCopy(char* out, size_t size, const char* text) {
  size_t i = 0;
  for (; text[i] && i < size - 1; ++i) out[i] = (char)std::tolower((unsigned char)text[i]);
  out[i] = '\0';
}

void ConfigurePadGestures(PadGesture* gesture, const char* text, const char* default_text, const char* name,
                          const char* key_name) {
  *gesture = PadGesture{};
  char value[64];
  // Null or empty text uses the default. The value is lowercased and cut to 63 characters.
  LowerCopy(value, sizeof value, text && *text ? text : default_text);
  if (std::strcmp(value, "none") == 0) {
    std::fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", name, key_name);
    return;
  }
  int32_t pad_mask = 0;
  // Fewer than two recognised buttons, or any unknown word, falls back to the default: "start"
  // alone gives 1 and is replaced. The default's own parse result is not checked.
  if (ParseGestureButtons(value, gesture, &pad_mask, name, key_name) < 2) {
    std::fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", name, value, default_text);
    *gesture = PadGesture{};
    pad_mask = 0;
    char fallback[64];
    LowerCopy(fallback, sizeof fallback, default_text);
    ParseGestureButtons(fallback, gesture, &pad_mask, name, key_name);
  }
  gesture->pad_mask = pad_mask;
  gesture->enabled = 1;
}

bool PadGestureFires(PadGesture* gesture, uint16_t held_buttons, uint32_t held_pad_buttons) {
  bool held = gesture->enabled && (held_buttons & gesture->snes_mask) == gesture->snes_mask &&
              (held_pad_buttons & (uint32_t)gesture->pad_mask) == (uint32_t)gesture->pad_mask;
  // Fires only on the pass where the full combination first becomes held. If it is held for 60
  // passes it fires once; releasing any one of its buttons clears the latch.
  bool fires = held && !gesture->latched;
  gesture->latched = held ? 1 : 0;
  return fires;
}
