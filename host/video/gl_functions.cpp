/*
 * Fills the shared gl table with every entry point in TW_GL_FUNCTIONS, using SDL_GL_GetProcAddress
 * while a context is current.
 */
#include "host/video/gl_functions.h"

#include <SDL3/SDL.h>

GlFunctions gl;

bool GlLoadFunctions(void) {
  bool complete = true;
// A lookup that fails leaves its field null and marks the table incomplete, but loading goes on
// for the rest.
#define TW_GL_LOAD(name, type)                                                  \
  gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));               \
  if (!gl.name) complete = false;
  TW_GL_FUNCTIONS(TW_GL_LOAD)
#undef TW_GL_LOAD
  return complete;
}
