// Gamepads and joysticks: one pad slot per player, device arrival and removal with the choice of
// player, buttons through the gamepad map, the left stick as an 8-way pad, the triggers as
// buttons, and the two pad gestures of [Controller] (rewind and in-game launcher).
#pragma once

#include <cstdint>

#include "host/input/key_map.h"

union SDL_Event;
struct SDL_Joystick;

enum : int32_t { kPadSlotCount = 8, kPadTriggerPress = 16000, kPadTriggerRelease = 12000 };

// Slot n serves player n. A cleared slot is all zero with instance_id -1.
struct PadSlot {
  uint32_t held;               // bit b: pad button b (0..16) is down
  int32_t instance_id = -1;    // SDL joystick instance id, -1 = free
  SDL_Joystick* joystick;      // kept only for a raw joystick
  uint8_t is_raw_joystick;     // opened without a gamepad mapping
  uint8_t player;
  uint8_t stick_bits;          // JoypadWord Up/Down/Left/Right bits from the left stick
  uint16_t bound_command[kPadButtonCount];  // the command each button pressed, released as such
  int16_t stick_x;
  int16_t stick_y;
};
extern PadSlot g_pad_slots[kPadSlotCount];

// Per player: the instance id + 1 of the gamepad the launcher gave that player, 0 for none.
extern int32_t g_chosen_pad[kPadSlotCount];

// A button combination on player 1 that opens a view.
struct PadGesture {
  uint16_t snes_mask;  // JoypadWord bits
  int32_t pad_mask;    // held-mask bits: 0x80 left stick click, 0x100 right stick click
  uint8_t enabled;
  uint8_t latched;     // a held gesture fires once
};
extern PadGesture g_rewind_gesture;
extern PadGesture g_launcher_gesture;

// Every slot free, without closing anything (a fresh start).
void PadSlotsReset(void);
void OpenGamepads(void);
void OpenGamepad(int32_t instance_id);
void OpenRawJoystick(int32_t instance_id);
PadSlot* FindPadSlot(int32_t instance_id);
bool PlayerReservedForOtherPad(int32_t player, int32_t instance_id);
void RescanGamepads(void);
// Closes the raw joysticks and frees every slot (before SDL shuts down).
void CloseGamepads(void);
bool HandleGamepadEvent(const SDL_Event* event);
void HandlePadAxis(PadSlot* slot, int32_t axis, int16_t value);
void SetPadButton(PadSlot* slot, int32_t button, uint8_t down);

// The stick direction for a stick position and dead zone (JoypadWord bits, 0 inside the dead zone).
uint8_t PadStickDirection(int32_t x, int32_t y, int32_t deadzone);

// While set (non-zero), only this device is accepted and it prefers player 1: the overlay
// self-test's virtual pad.
void SetSelfTestPad(int32_t instance_id);

void ConfigurePadGestures(PadGesture* gesture, const char* text, const char* default_text, const char* name,
                          const char* key_name);
// Adds the named buttons to gesture (SNES bits) and pad_mask (stick clicks); the number of names
// read, or -1 when any name was not recognised.
int ParseGestureButtons(const char* text, PadGesture* gesture, int32_t* pad_mask, const char* name,
                        const char* key_name);
// The firing rule: all its SNES buttons held by player 1 and all its pad buttons held on player 1's
// slot, once per hold.
bool PadGestureFires(PadGesture* gesture, uint16_t held_buttons, uint32_t held_pad_buttons);
