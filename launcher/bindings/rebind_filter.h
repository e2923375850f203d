// The rebinding capture filter: while a page waits for a key, a pad input, a hotkey or a NES camera
// key, the frame loop hands every SDL event here before ImGui sees it. Escape cancels, Backspace
// unbinds, anything else that fits completes the capture through the binding entries. Also the
// labels of the numeric pad codes the model's capture stores keep.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct QelGamepadItem;
union SDL_Event;

// The connected pads the filter looks at: the launcher's gamepad registry and its two queries. The
// window points these at its registry; until it does, the queries ask SDL about the open gamepad
// itself, which is what the registry answers too.
struct BindsPadRegistry {
  const QelGamepadItem* items;
  const int32_t* count;
  bool (*at_rest)(uint32_t joystick_id);  // no button down, every axis within +-7,999
  uint32_t (*buttons)(uint32_t joystick_id);  // bit n: SDL button n is held
};
extern BindsPadRegistry g_binds_pad_registry;

bool binds_gamepad_at_rest(uint32_t joystick_id);
uint32_t binds_gamepad_buttons(uint32_t joystick_id);

// True when the event was consumed by a pending capture (the frame loop then does not pass it on).
bool qel_rebind_event_filter(LauncherModel* model, const SDL_Event* event);

// SDL's name of a gamepad button with the PlayStation-friendly aliases ("select", "l1", ...).
const char* qel_pad_button_alias(int32_t button);
// 0 or less unbound, 1..99 a button, 100..999 an axis direction, 1000 and more a button chord.
void qel_pad_binding_label(int32_t code, char* out, size_t size);
