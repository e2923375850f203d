/*
 * Turns a key name from a binding file into an SDL scancode. SDL's own name lookup is tried first,
 * then a lowercase match against a short alias table, and anything unmatched gives 0.
 */
#include "host/input/key_names.h"

#include <cctype>
#include <cstring>

#include <SDL3/SDL.h>

int32_t keybinds_scancode_from_name(const char* name) {
  if (!name || !*name) return 0;
  SDL_Scancode code = SDL_GetScancodeFromName(name);
  if (code != SDL_SCANCODE_UNKNOWN) return (int32_t)code;
  char lower[32];
  size_t length = 0;
  // A name longer than 31 characters is cut to 31 here, so it matches no alias.
  for (; name[length] && length < sizeof lower - 1; ++length)
    lower[length] = (char)std::tolower((unsigned char)name[length]);
  lower[length] = '\0';
  static const struct {
    const char* alias;
    int32_t code;
  } kAliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},   {"space", 44},     {"lshift", 225},
                  {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41},
                  {"esc", 41},     {"backspace", 42}};
  for (const auto& entry : kAliases)
    if (std::strcmp(lower, entry.alias) == 0) return entry.code;
  return 0;
}
