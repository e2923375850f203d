// An offscreen OpenGL 3.3 window with the backend open on it, for the GL tests.
#pragma once

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/video/output.h"

namespace tw_test {

// The GL driver's own allocations stay reachable from its globals; once SDL_Quit unloads it they
// show as leaks of an unknown module. Keeping every loaded library resident keeps them reachable.
inline void KeepLoadedLibrariesResident() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

// For tests whose code under test calls SDL_Quit (which would unload the GL driver): one short-lived
// context loads the driver, and its libraries are pinned.
inline void KeepGlDriverResident() {
  if (!SDL_Init(SDL_INIT_VIDEO)) return;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("gl probe", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (context) KeepLoadedLibrariesResident();
  if (context) SDL_GL_DestroyContext(context);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
}

struct GlWindowTest : ::testing::Test {
  SDL_Window* window = nullptr;
  VideoSettings saved_settings = g_video_settings;
  VideoTitle saved_title = g_video_title;
  std::filesystem::path saved_cwd = std::filesystem::current_path();
  decltype(&::glGetError) get_error = nullptr;

  void TearDown() override {
    GlOutputDestroy();
    g_output_ops = OutputBackendOps{};
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    std::filesystem::current_path(saved_cwd);
    g_video_settings = saved_settings;
    g_video_title = saved_title;
  }

  // An offscreen GL 3.3 window (Mesa through EGL); false with the reason when there is none.
  bool OpenGl(int w, int h, std::string* reason) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!SDL_Init(SDL_INIT_VIDEO)) return *reason = SDL_GetError(), false;
    GlOutputGetOps(&g_output_ops);
    window = SDL_CreateWindow("thornwake gl test", w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return *reason = SDL_GetError(), false;
    testing::internal::CaptureStdout();
    bool ok = g_output_ops.init(window);
    std::string out = testing::internal::GetCapturedStdout();
    if (!ok) return *reason = out, false;
    KeepLoadedLibrariesResident();
    EXPECT_EQ(out, "");  // the programs compiled and linked
    get_error = reinterpret_cast<decltype(&::glGetError)>(SDL_GL_GetProcAddress("glGetError"));
    return get_error != nullptr;
  }
};

}  // namespace tw_test

#define TW_OPEN_GL_OR_SKIP(w, h)                                                           \
  do {                                                                                     \
    std::string gl_reason;                                                                 \
    if (!OpenGl((w), (h), &gl_reason))                                                     \
      GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver: " << gl_reason;   \
  } while (0)
