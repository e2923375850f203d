// A key press as SDL delivers it to the launcher's capture filters (the key is the scancode's own,
// as on a US layout).
#pragma once

#include <SDL3/SDL.h>

inline SDL_Event KeyPress(SDL_Scancode code, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = code;
  e.key.key = SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, false);
  e.key.mod = mod;
  e.key.repeat = repeat;
  e.key.down = true;
  return e;
}
