// The few OpenGL entry points the launcher's platform layer and frame loop call themselves
// (ImGui's renderer loads its own), fetched from the current context on first use.
#pragma once

#include <SDL3/SDL_opengl.h>

#define QEL_GL_FUNCTIONS(X) \
  X(glGetIntegerv)          \
  X(glGenTextures)          \
  X(glBindTexture)          \
  X(glPixelStorei)          \
  X(glTexParameteri)        \
  X(glTexImage2D)           \
  X(glGetTexImage)          \
  X(glDeleteTextures)       \
  X(glReadPixels)           \
  X(glViewport)             \
  X(glClearColor)           \
  X(glClear)

struct QelGl {
  bool loaded;
#define QEL_GL_MEMBER(name) decltype(&::name) name;
  QEL_GL_FUNCTIONS(QEL_GL_MEMBER)
#undef QEL_GL_MEMBER
};
extern QelGl g_qel_gl;

// False without a current GL context (or when an entry point is missing).
bool qel_gl_load(void);

// Makes every pixel whose R, G and B each lie within the tolerance of the first pixel's
// transparent (a negative tolerance counts as 0).
void qel_image_color_key(uint8_t* rgba, int32_t width, int32_t height, int32_t tolerance);
