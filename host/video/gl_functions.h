// The OpenGL 3.3 core entry points the backend and the shader presets use, resolved through
// SDL_GL_GetProcAddress once a context exists.
#pragma once

#include <SDL3/SDL_opengl.h>

// One list of the entry points, each with its function-pointer type. It is expanded once into the
// fields of GlFunctions and once into the loader, so a single line added here produces both the
// field and its lookup. The entries from the base GL header take their type from decltype of the
// header's own declaration. The remaining entries use the PFNGL pointer typedefs from
// SDL_opengl.h. The name in each entry is also the string passed to SDL_GL_GetProcAddress, so it
// must be spelled exactly as the GL function is.
#define TW_GL_FUNCTIONS(X)                                          \
  X(glGetError, decltype(&::glGetError))                            \
  X(glGetIntegerv, decltype(&::glGetIntegerv))                      \
  X(glViewport, decltype(&::glViewport))                            \
  X(glClearColor, decltype(&::glClearColor))                        \
  X(glClear, decltype(&::glClear))                                  \
  X(glEnable, decltype(&::glEnable))                                \
  X(glDisable, decltype(&::glDisable))                              \
  X(glBlendFunc, decltype(&::glBlendFunc))                          \
  X(glDrawArrays, decltype(&::glDrawArrays))                        \
  X(glPixelStorei, decltype(&::glPixelStorei))                      \
  X(glReadPixels, decltype(&::glReadPixels))                        \
  X(glGenTextures, decltype(&::glGenTextures))                      \
  X(glDeleteTextures, decltype(&::glDeleteTextures))                \
  X(glBindTexture, decltype(&::glBindTexture))                      \
  X(glTexParameteri, decltype(&::glTexParameteri))                  \
  X(glTexImage2D, decltype(&::glTexImage2D))                        \
  X(glTexSubImage2D, decltype(&::glTexSubImage2D))                  \
  X(glActiveTexture, PFNGLACTIVETEXTUREPROC)                        \
  X(glGenBuffers, PFNGLGENBUFFERSPROC)                              \
  X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                        \
  X(glBindBuffer, PFNGLBINDBUFFERPROC)                              \
  X(glBufferData, PFNGLBUFFERDATAPROC)                              \
  X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                    \
  X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)              \
  X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC)                    \
  X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)            \
  X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)    \
  X(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC)  \
  X(glCreateShader, PFNGLCREATESHADERPROC)                          \
  X(glShaderSource, PFNGLSHADERSOURCEPROC)                          \
  X(glCompileShader, PFNGLCOMPILESHADERPROC)                        \
  X(glGetShaderiv, PFNGLGETSHADERIVPROC)                            \
  X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                  \
  X(glDeleteShader, PFNGLDELETESHADERPROC)                          \
  X(glCreateProgram, PFNGLCREATEPROGRAMPROC)                        \
  X(glAttachShader, PFNGLATTACHSHADERPROC)                          \
  X(glLinkProgram, PFNGLLINKPROGRAMPROC)                            \
  X(glGetProgramiv, PFNGLGETPROGRAMIVPROC)                          \
  X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                \
  X(glDeleteProgram, PFNGLDELETEPROGRAMPROC)                        \
  X(glUseProgram, PFNGLUSEPROGRAMPROC)                              \
  X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)              \
  X(glGetAttribLocation, PFNGLGETATTRIBLOCATIONPROC)                \
  X(glUniform1i, PFNGLUNIFORM1IPROC)                                \
  X(glUniform1f, PFNGLUNIFORM1FPROC)                                \
  X(glUniform2f, PFNGLUNIFORM2FPROC)                                \
  X(glUniform4f, PFNGLUNIFORM4FPROC)                                \
  X(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC)                  \
  X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                    \
  X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)              \
  X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                    \
  X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)          \
  X(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC)

// Holds one pointer per listed entry point, named like the GL function itself, so calls read as
// gl.glName(...). Every field stays null or stale until GlLoadFunctions has run under a current
// context. Calling a field before that, or after the load has reported a missing entry point, goes
// through whatever pointer the field holds. The fields appear in the same order as the list in
// TW_GL_FUNCTIONS.
struct GlFunctions {
// Declares one field of the listed type under the listed name.
#define TW_GL_FIELD(name, type) type name;
  TW_GL_FUNCTIONS(TW_GL_FIELD)
#undef TW_GL_FIELD
};
// Filled by GlLoadFunctions while the backend's context is current.
extern GlFunctions gl;

// False when any entry point is missing.
bool GlLoadFunctions(void);
