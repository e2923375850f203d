/*
 * Routes SDL events to whichever capture is pending, in a fixed order: Escape, then Backspace,
 * then an extra-key capture, then a hotkey capture, then the binding capture on pad or keyboard
 * and mouse. Pad and key results reach the model in one of two ways, chosen by store_route: as
 * numeric codes through the capture-store entries, or straight into the bindings through the
 * binds_ setters. The store codes are 0 for unbound, button+1, 100+2*axis (+1 when positive), and
 * 1000+mask for a chord; qel_pad_binding_label turns them back into text.
 */
#include "launcher/bindings/rebind_filter.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/bindings/bind_text.h"
#include "launcher/bindings/binds.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/bindings/gamepad_item.h"

namespace {

// Values from -19,999 to 19,999 are ignored, so -20,000 already counts as the negative direction.
constexpr int16_t kAxisTakeThreshold = 20000;  // a push of at least this much is an input
// Used only by binds_gamepad_at_rest, to end a wait for release.
constexpr int16_t kAxisRestLimit = 7999;       // within this the stick counts as let go

bool is(const LauncherModel* m, const char* id) { return launcher_profile_is(m->profile, id); }

// With no profile loaded, each action takes a single key.
int32_t keys_per_action(const LauncherModel* m) { return m->profile ? m->profile->keys_per_action : 1; }

// Clamps the selection into the player range, so -1 captures for player 0.
int32_t capture_player(const LauncherModel* m) {
  int32_t p = m->selected_player;
  return p < 0 ? 0 : p >= kLauncherPlayers ? kLauncherPlayers - 1 : p;
}

// True sends the result to the model's capture store rather than the binds tables: always for an
// assist target, and for bindings edited in settings unless the profile is psx.
bool store_route(const LauncherModel* m) {
  return m->capture.assist_target || (m->bindings_in_settings && !is(m, "psx"));
}

// Ends the capture, or moves the guided sequence on to its next row.
void finish(LauncherModel* m) {
  if (m->capture.guided)
    launcher_map_all_bindings_step(m);
  else
    launcher_binding_capture_cancel(m);
}

// False when the store refused the key (another command holds it): the capture then waits.
bool store_key(LauncherModel* m, int32_t code) {
  // The binds setters take 1-based players.
  int32_t player = capture_player(m) + 1;
  // Only the single-key path can refuse; the store and slot writes always report success.
  if (store_route(m))
    launcher_capture_store_key(m, code);
  else if (keys_per_action(m) >= 2)
    binds_set_key_slot(m, player, m->capture.row, m->capture.slot, code);
  else
    return binds_set_key(m, player, m->capture.row, code);
  return true;
}

bool is_modifier(SDL_Scancode code) { return code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI; }

// The pad a pad capture listens to: the player's assigned pad, found again by GUID while its id is
// not known yet; 0 when there is none.
uint32_t accepted_pad(const LauncherModel* m, int32_t p) {
  // A known instance id wins; otherwise a search by GUID runs only when the source is 2 and a GUID
  // is set.
  if (m->pad_instance[p]) return (uint32_t)m->pad_instance[p];
  if (m->settings.source[p] != 2 || !m->settings.pad_guid[p][0]) return 0;
  const BindsPadRegistry& r = g_binds_pad_registry;
  // A null count means the registry was never set, so there are no pads to search.
  int32_t count = r.count ? *r.count : 0;
  for (int32_t i = 0; r.items && i < count; ++i)
    if (std::strcmp(r.items[i].guid, m->settings.pad_guid[p]) == 0) return r.items[i].id;
  return 0;
}

bool pad_at_rest(uint32_t id) {
  return g_binds_pad_registry.at_rest ? g_binds_pad_registry.at_rest(id) : binds_gamepad_at_rest(id);
}

uint32_t pad_buttons(uint32_t id) {
  return g_binds_pad_registry.buttons ? g_binds_pad_registry.buttons(id) : binds_gamepad_buttons(id);
}

// Accepts any pad with no release wait; each store ends the capture. Chords example: with buttons
// 0 and 6 held the mask is 0x41, two bits are set, and the code is 1000+65=1065.
bool handle_assist_pad(LauncherModel* m, const SDL_Event* e) {
  if (e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    int32_t button = e->gbutton.button;
    uint32_t mask = pad_buttons(e->gbutton.which);
    // Adds the pressed button to the polled mask so it is always part of the chord.
    if (button < 32) mask |= 1u << button;
    int32_t bits = 0;
    // Each pass clears the lowest set bit, so the loop counts the held buttons.
    for (uint32_t v = mask; v; v &= v - 1) ++bits;
    int32_t code;
    if (bits >= 2) {
      // Button 31's chord does not fit beside the 1000 offset.
      if (mask & 0x80000000u) return true;
      code = 1000 + (int32_t)mask;
    } else {
      if (std::strcmp(qel_pad_button_alias(button), "select") == 0) return true;  // the chord modifier
      code = launcher_pad_button_binding_code(m, m->capture.row, button);
    }
    launcher_capture_store_pad_button(m, code);
    launcher_binding_capture_cancel(m);
  } else if (e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    int32_t value = e->gaxis.value;
    if (value > -kAxisTakeThreshold && value < kAxisTakeThreshold) return true;
    // Example: axis 1 at +25,000 gives 100+2+1=103.
    launcher_capture_store_pad_button(m, 100 + 2 * e->gaxis.axis + (value > 0 ? 1 : 0));
    launcher_binding_capture_cancel(m);
  }
  return true;
}

bool handle_pad(LauncherModel* m, const SDL_Event* e) {
  if (m->capture.assist_target) return handle_assist_pad(m, e);
  bool pad_event = e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e->type == SDL_EVENT_GAMEPAD_BUTTON_UP ||
                   e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION;
  // Keys and mouse clicks are swallowed while a pad capture is armed.
  if (!pad_event) return true;
  int32_t p = capture_player(m);
  uint32_t accepted = accepted_pad(m, p);
  uint32_t which = e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION ? e->gaxis.which : e->gbutton.which;
  // With an accepted pad, only that pad counts; without one, psx and n64 ignore every pad and the
  // other profiles take any pad.
  if (accepted ? which != accepted : (is(m, "psx") || is(m, "n64"))) return true;
  // Holds off until the pad is at rest, so an input still held from before cannot bind a row.
  if (m->capture.wait_pad_release) {
    if (pad_at_rest(which)) m->capture.wait_pad_release = 0;
    return true;
  }
  bool psx = is(m, "psx");
  int32_t row = m->capture.row;
  if (e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    int32_t button = e->gbutton.button;
    if (psx) {
      bool dpad = button >= SDL_GAMEPAD_BUTTON_DPAD_UP && button <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT;
      // The direction rows take only their own d-pad button; the other rows never take the d-pad.
      if (row >= 0 && row <= 3 ? button != SDL_GAMEPAD_BUTTON_DPAD_UP + row : dpad) return true;
    }
    if (store_route(m))
      launcher_capture_store_pad_button(m, button + 1);
    else
      binds_set_pad_input(m, p + 1, row, 1, button, 0);
    finish(m);
  } else if (e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    int32_t axis = e->gaxis.axis, value = e->gaxis.value;
    if (value > -kAxisTakeThreshold && value < kAxisTakeThreshold) return true;
    // Sticks bind only the stick rows; the triggers may go anywhere.
    if (psx && axis <= SDL_GAMEPAD_AXIS_RIGHTY && (row < 16 || row > 23)) return true;
    if (store_route(m))
      launcher_capture_store_pad_button(m, 100 + 2 * axis + (value > 0 ? 1 : 0));
    else
      binds_set_pad_input(m, p + 1, row, 2, axis, value < 0 ? -1 : 1);
    finish(m);
  }
  return true;
}

}  // namespace

// Every member stays null until the window fills it in, so the two queries fall back to asking SDL
// directly.
BindsPadRegistry g_binds_pad_registry = {nullptr, nullptr, nullptr, nullptr};

bool binds_gamepad_at_rest(uint32_t joystick_id) {
  SDL_Gamepad* pad = SDL_GetGamepadFromID((SDL_JoystickID)joystick_id);
  // A pad SDL cannot find counts as at rest, so a wait for release on an unplugged pad ends at the
  // next event.
  if (!pad) return true;
  for (int32_t b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b)
    if (SDL_GetGamepadButton(pad, (SDL_GamepadButton)b)) return false;
  for (int32_t a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) {
    int32_t v = SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)a);
    if (v > kAxisRestLimit || v < -kAxisRestLimit) return false;
  }
  return true;
}

uint32_t binds_gamepad_buttons(uint32_t joystick_id) {
  SDL_Gamepad* pad = SDL_GetGamepadFromID((SDL_JoystickID)joystick_id);
  uint32_t mask = 0;
  // Only buttons 0 to 31 fit in the mask.
  for (int32_t b = 0; pad && b < SDL_GAMEPAD_BUTTON_COUNT && b < 32; ++b)
    if (SDL_GetGamepadButton(pad, (SDL_GamepadButton)b)) mask |= 1u << b;
  return mask;
}

bool qel_rebind_event_filter(LauncherModel* m, const SDL_Event* e) {
  if (!m || !e) return false;
  BindingCapture& c = m->capture;
  // Returning false lets the event through when no capture is pending.
  if (!c.active && !c.extra_key_active && !c.hotkey_active) return false;
  bool key_down = e->type == SDL_EVENT_KEY_DOWN;

  // Cancels all three capture kinds at once and flags escape_cancelled.
  if (key_down && e->key.scancode == SDL_SCANCODE_ESCAPE) {
    launcher_binding_capture_cancel(m);
    launcher_hotkey_capture_cancel(m);
    launcher_extra_key_capture_cancel(m);
    m->capture.escape_cancelled = 1;
    return true;
  }
  if (key_down && e->key.scancode == SDL_SCANCODE_BACKSPACE) {
    if (e->key.repeat) return true;  // held down: the first press already unbound it
    if (c.extra_key_active) {
      binds_nes_set_extra_key(m, c.extra_key_index, 0);
      launcher_extra_key_capture_cancel(m);
    } else if (c.hotkey_active) {
      binds_set_hotkey(m, c.hotkey_index, 0, 0);
      launcher_hotkey_capture_cancel(m);
    } else if (c.active) {
      if (c.on_pad) {
        if (store_route(m))
          launcher_capture_store_pad_button(m, 0);
        else
          binds_set_pad_input(m, capture_player(m) + 1, c.row, 0, 0, 0);
      } else {
        store_key(m, 0);
      }
      finish(m);
    }
    return true;
  }
  if (c.extra_key_active) {
    if (key_down) {
      binds_nes_set_extra_key(m, c.extra_key_index, (int32_t)e->key.scancode);
      launcher_extra_key_capture_cancel(m);
    }
    return true;
  }
  // Modifier keys alone are ignored; the capture waits for another key and stores it together with
  // the event's modifiers.
  if (c.hotkey_active && !c.active) {
    if (key_down && !is_modifier(e->key.scancode)) {
      // A key the host could not read back is not stored; the capture waits for another.
      if (binds_set_hotkey(m, c.hotkey_index, (uint32_t)e->key.key, (uint16_t)e->key.mod))
        launcher_hotkey_capture_cancel(m);
    }
    return true;
  }
  if (!c.active) return true;
  if (c.on_pad) return handle_pad(m, e);

  if (e->type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
    int32_t button = e->button.button;
    // Mouse buttons 1 to 5 are stored as 512+button, and only in multi-slot schemes that allow the
    // mouse. Any other click is swallowed and the capture stays armed.
    if (keys_per_action(m) >= 2 && c.mouse_allowed && button >= 1 && button <= 5) {
      binds_set_key_slot(m, capture_player(m) + 1, c.row, c.slot, 512 + button);
      finish(m);
    }
  } else if (key_down) {
    // Ignores key repeats in guided mode, so a held key does not also fill the next row.
    if (c.guided && e->key.repeat) return true;
    // A refused key leaves the capture armed, its refusal telling who holds the key.
    if (store_key(m, (int32_t)e->key.scancode)) finish(m);
  }
  return true;
}

const char* qel_pad_button_alias(int32_t button) {
  const char* name = SDL_GetGamepadStringForButton((SDL_GamepadButton)button);
  // Falls back to "button" when SDL has no name for it.
  if (!name || !*name) return "button";
  static const struct {
    const char* sdl;
    const char* alias;
  } kAliases[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"},
                  {"rightshoulder", "r1"}};
  for (const auto& alias : kAliases)
    if (std::strcmp(name, alias.sdl) == 0) return alias.alias;
  return name;
}

void qel_pad_binding_label(int32_t code, char* out, size_t size) {
  std::string text;
  if (code <= 0) {
    text = "(unbound)";
  } else if (code < 100) {
    text = qel_pad_button_alias(code - 1);
  } else if (code < 1000) {
    const char* name = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)((code - 100) / 2));
    // An odd code means the positive direction: 103 decodes as axis (103-100)/2=1 with '+'.
    text = std::string(name && *name ? name : "axis") + (code % 2 ? '+' : '-');
  } else {
    // Example: 1065 gives mask 0x41, so the label is button 0's name, then " + ", then button 6's
    // name.
    uint32_t mask = (uint32_t)(code - 1000);
    for (int32_t bit = 0; bit < 32; ++bit)
      if (mask & (1u << bit)) text += (text.empty() ? "" : " + ") + std::string(qel_pad_button_alias(bit));
    if (text.empty()) text = "(unbound)";
  }
  // Cut to 95 characters before being copied into the buffer.
  binds_copy(out, size, text.substr(0, 95).c_str());
}
