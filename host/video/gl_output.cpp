// The OpenGL 3.3 core backend: BGRA texture upload, a full-window quad, optional shader presets,
// BMP screenshots and the white flash that confirms them. GL entry points come from
// SDL_GL_GetProcAddress.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "host/config/host_fatal.h"
#include "host/video/gl_functions.h"
#include "host/video/shader_preset.h"
#include "host/video/output.h"
#include "platform/platform.h"

// ---- State ----

static SDL_Window* g_gl_window = nullptr;
static SDL_GLContext g_gl_context = nullptr;
// Width and height record the size of the last full allocation, so a frame of the same size is
// uploaded with glTexSubImage2D.
static GlFrameTexture g_gl_texture = {0, 0, 0};
// Capacity is counted in pixels, not bytes.
static uint32_t* g_gl_pixels = nullptr;
static size_t g_gl_pixels_capacity = 0;
// The size given to the last successful GlOutputBeginFrame; GlOutputEndFrame uploads and fits by
// this size.
static int g_gl_frame_w = 0;
static int g_gl_frame_h = 0;
static GLuint g_gl_vertex_array = 0;
static GLuint g_gl_vertex_buffer = 0;
static GLuint g_gl_plain_program = 0;
static GLuint g_gl_flash_program = 0;
static GLint g_gl_flash_color = -1;
// Used only after GlSetSwapInterval has set g_gl_interval_given.
static int g_gl_forced_interval = 0;
static bool g_gl_interval_given = false;
static const GlShaderPresetHooks kGlslPresetHooks = {ShaderPresetLoad, ShaderPresetFree, ShaderPresetRender};
static GlShaderPresetHooks g_gl_preset_hooks = kGlslPresetHooks;
static void* g_gl_preset = nullptr;
// The path of the last preset load. g_gl_preset_loaded_once tells an empty path that was loaded
// apart from one never loaded at all.
static char g_gl_preset_path[1024] = "";
static bool g_gl_preset_loaded_once = false;
static ViewportHook g_gl_viewport_hook = nullptr;
static bool g_gl_screenshot_pending = false;
// The time in seconds at which the screenshot flash began, or -1 when there is no flash.
static double g_gl_flash_start = -1.0;
static char g_gl_last_screenshot[256] = "";

// Four vertices of x, y, z, u, v drawn as a triangle strip. The top edge (y = 1) has v = 0, so the
// first uploaded row appears at the top of the window.
static const float kQuadVertices[20] = {
    -1, 1, 0, 0, 0,  -1, -1, 0, 0, 1,  1, 1, 0, 1, 0,  1, -1, 0, 1, 1,
};

static const char* kVertexShader =
    "#version 330 core\nlayout(location = 0) in vec3 aPos; layout(location = 1) in vec2 aTexCoord; out vec2 TexCoord; "
    "void main(void) { gl_Position = vec4(aPos, 1.0); TexCoord = vec2(aTexCoord.x, aTexCoord.y); }";
static const char* kPlainFragmentShader =
    "#version 330 core\nout vec4 FragColor; in vec2 TexCoord; uniform sampler2D texture1; void main(void) { "
    "FragColor = texture(texture1, TexCoord); }";
static const char* kFlashFragmentShader =
    "#version 330 core\nout vec4 FragColor; uniform vec4 color; void main(void) { FragColor = color; }";

static double MonotonicSeconds(void) { return double(platform_monotonic_ns()) / 1e9; }
// Replaceable through GlSetClock; the flash timing reads only this clock.
static double (*g_gl_clock)(void) = MonotonicSeconds;
static double NowSeconds(void) { return g_gl_clock(); }

void GlSetClock(double (*now_seconds)(void)) { g_gl_clock = now_seconds ? now_seconds : MonotonicSeconds; }

// ---- Set-up ----

void GlOutputGetOps(OutputBackendOps* ops) {
  // These attributes take effect only for contexts created after this call.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  ops->init = GlOutputInit;
  ops->destroy = GlOutputDestroy;
  ops->get_size = GlOutputGetSize;
  ops->begin_frame = GlOutputBeginFrame;
  ops->end_frame = GlOutputEndFrame;
  ops->apply_vsync = GlOutputApplyVSync;
}

void GlSetSwapInterval(int interval) {
  g_gl_forced_interval = interval;
  g_gl_interval_given = true;
}

void GlSetViewportHook(ViewportHook hook) { g_gl_viewport_hook = hook; }
void GlRequestScreenshot(void) { g_gl_screenshot_pending = true; }
const char* GlLastScreenshotPath(void) { return g_gl_last_screenshot; }
// A flash lasts 0.15 seconds from its start.
bool GlFlashActive(void) { return g_gl_flash_start >= 0 && NowSeconds() - g_gl_flash_start < 0.15; }

void GlSetShaderPresetHooks(const GlShaderPresetHooks* hooks) {
  g_gl_preset_hooks = hooks ? *hooks : kGlslPresetHooks;
}

static void ApplySwapInterval(void) {
  // A forced interval wins; otherwise DisableFrameDelay gives 0 and anything else gives 1.
  int interval = g_gl_interval_given ? g_gl_forced_interval : (g_video_settings.disable_frame_delay ? 0 : 1);
  // When the driver rejects adaptive sync (-1), plain vsync (1) is set instead.
  if (!SDL_GL_SetSwapInterval(interval) && interval < 0) SDL_GL_SetSwapInterval(1);
}

// Prints the info log of a shader or program whose status (compile or link) is false.
static void PrintLogOnFailure(GLuint object, GLenum status, PFNGLGETSHADERIVPROC get_parameter,
                              PFNGLGETSHADERINFOLOGPROC get_log) {
  // Works for both shaders and programs because glGetShaderiv and glGetProgramiv share a
  // signature, as do the two log getters. The log is cut at 512 bytes.
  GLint ok = 0;
  get_parameter(object, status, &ok);
  if (ok) return;
  char log[512];
  get_log(object, sizeof(log), nullptr, log);
  std::printf("%s\n", log);
}

static GLuint CompileShader(GLenum kind, const char* source) {
  GLuint shader = gl.glCreateShader(kind);
  gl.glShaderSource(shader, 1, &source, nullptr);
  gl.glCompileShader(shader);
  PrintLogOnFailure(shader, GL_COMPILE_STATUS, gl.glGetShaderiv, gl.glGetShaderInfoLog);
  // The shader is returned even when it failed to compile; the only sign of failure is the printed
  // log.
  return shader;
}

static GLuint LinkProgram(const char* vertex_source, const char* fragment_source) {
  GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertex_source);
  GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragment_source);
  GLuint program = gl.glCreateProgram();
  gl.glAttachShader(program, vertex);
  gl.glAttachShader(program, fragment);
  gl.glLinkProgram(program);
  PrintLogOnFailure(program, GL_LINK_STATUS, gl.glGetProgramiv, gl.glGetProgramInfoLog);
  // The attached shaders stay in use by the linked program until it is deleted, so they can be
  // flagged for deletion here.
  gl.glDeleteShader(vertex);
  gl.glDeleteShader(fragment);
  return program;
}

bool GlOutputInit(SDL_Window* window) {
  if (!window) {
    std::printf("Failed to create OpenGL context: no window\n");
    return false;
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    std::printf("Failed to create OpenGL context: %s\n", SDL_GetError());
    return false;
  }
  g_gl_window = window;
  g_gl_context = context;
  // Needs the new context to be current, which SDL_GL_CreateContext leaves it.
  ApplySwapInterval();
  GLint major = 0, minor = 0;
  bool complete = GlLoadFunctions();
  if (complete) {
    gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
  }
  // The version is compared as major * 10 + minor, so 3.2 gives 32 and fails while 4.1 gives 41
  // and passes.
  if (!complete || major * 10 + minor < 33) HostFatalError("You need OpenGL 3.3");

  gl.glGenTextures(1, &g_gl_texture.name);
  // A zero size forces the first GlOutputEndFrame upload to allocate with glTexImage2D.
  g_gl_texture.width = g_gl_texture.height = 0;
  gl.glBindTexture(GL_TEXTURE_2D, g_gl_texture.name);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  gl.glGenVertexArrays(1, &g_gl_vertex_array);
  gl.glGenBuffers(1, &g_gl_vertex_buffer);
  gl.glBindVertexArray(g_gl_vertex_array);
  gl.glBindBuffer(GL_ARRAY_BUFFER, g_gl_vertex_buffer);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof(kQuadVertices), kQuadVertices, GL_STATIC_DRAW);
  // The stride is 20 bytes, five floats: the position starts at offset 0 and the texture
  // coordinate at offset 12.
  gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(0));
  gl.glEnableVertexAttribArray(0);
  gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  gl.glEnableVertexAttribArray(1);

  g_gl_plain_program = LinkProgram(kVertexShader, kPlainFragmentShader);
  g_gl_flash_program = LinkProgram(kVertexShader, kFlashFragmentShader);
  g_gl_flash_color = gl.glGetUniformLocation(g_gl_flash_program, "color");
  gl.glUseProgram(g_gl_plain_program);
  // The sampler reads texture unit 0, which GlOutputEndFrame activates before binding the frame
  // texture.
  gl.glUniform1i(gl.glGetUniformLocation(g_gl_plain_program, "texture1"), 0);

  // Clearing this makes ReloadShaderPreset load even when the path matches the one from a previous
  // init.
  g_gl_preset_loaded_once = false;
  ReloadShaderPreset();
  return true;
}

// Frees the GL objects and the context, so the backend can be opened again (tests, relaunch).
void GlOutputDestroy(void) {
  if (g_gl_context) {
    // The GL objects are deleted with their own context current.
    SDL_GL_MakeCurrent(g_gl_window, g_gl_context);
    if (g_gl_preset && g_gl_preset_hooks.free) g_gl_preset_hooks.free(g_gl_preset);
    gl.glDeleteProgram(g_gl_plain_program);
    gl.glDeleteProgram(g_gl_flash_program);
    gl.glDeleteBuffers(1, &g_gl_vertex_buffer);
    gl.glDeleteVertexArrays(1, &g_gl_vertex_array);
    gl.glDeleteTextures(1, &g_gl_texture.name);
    SDL_GL_DestroyContext(g_gl_context);
  }
  g_gl_preset = nullptr;
  g_gl_context = nullptr;
  g_gl_window = nullptr;
  g_gl_texture = GlFrameTexture{0, 0, 0};
  std::free(g_gl_pixels);
  g_gl_pixels = nullptr;
  g_gl_pixels_capacity = 0;
  g_gl_flash_start = -1.0;
  g_gl_screenshot_pending = false;
}

void ReloadShaderPreset(void) {
  const char* path = g_video_settings.shader ? g_video_settings.shader : "";
  // Skips the work when the configured path is the one already loaded.
  if (g_gl_preset_loaded_once && std::strcmp(path, g_gl_preset_path) == 0) return;
  if (g_gl_preset && g_gl_preset_hooks.free) g_gl_preset_hooks.free(g_gl_preset);
  g_gl_preset = nullptr;
  std::snprintf(g_gl_preset_path, sizeof(g_gl_preset_path), "%s", path);
  g_gl_preset_loaded_once = true;
  // An empty path leaves g_gl_preset null, so frames are drawn with the plain program.
  if (!*path) return;
  if (!g_gl_preset_hooks.load) {
    std::fprintf(stderr, "Shader presets are not available in this build; using the plain picture\n");
    return;
  }
  g_gl_preset = g_gl_preset_hooks.load(path);
}

void GlOutputGetSize(int* width, int* height) {
  int w = 0, h = 0;
  if (!g_gl_window || !SDL_GetWindowSizeInPixels(g_gl_window, &w, &h)) w = h = 0;
  *width = w;
  *height = h;
}

void GlOutputBeginFrame(int width, int height, uint32_t** pixels, int* pitch) {
  *pixels = nullptr;
  *pitch = 0;
  // A non-positive size returns a null buffer, which the presenter treats as no frame.
  if (width < 1 || height < 1) return;
  size_t needed = size_t(width) * size_t(height);
  if (needed > g_gl_pixels_capacity) {
    // malloc instead of realloc, because the old pixels are overwritten by the next frame anyway.
    uint32_t* grown = static_cast<uint32_t*>(std::malloc(needed * 4));
    if (!grown) return;  // no buffer: the presenter skips this frame
    std::free(g_gl_pixels);
    g_gl_pixels = grown;
    g_gl_pixels_capacity = needed;
  }
  g_gl_frame_w = width;
  g_gl_frame_h = height;
  *pixels = g_gl_pixels;
  *pitch = width * 4;
}

// Reads the window's pixels (rows bottom-up, BGRA bytes) and writes them as a 32-bit BMP whose
// name never replaces an earlier screenshot.
static void GlWriteScreenshot(int width, int height) {
  if (width < 1 || height < 1) return;
  size_t pixel_bytes = size_t(width) * size_t(height) * 4;
  uint8_t* data = static_cast<uint8_t*>(std::malloc(pixel_bytes));
  if (!data) return;
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // glReadPixels returns the bottom row first, which is the row order of a BMP with a positive
  // height, so the rows are written out unchanged.
  gl.glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, data);
  // The window's alpha is whatever the frame's unused top byte held; image tools that honour a
  // 32-bit BMP's alpha would show such a screenshot as blank.
  for (size_t at = 3; at < pixel_bytes; at += 4) data[at] = 0xFF;
  std::error_code ignored;
  std::filesystem::create_directory("screenshots", ignored);

  std::time_t now = std::time(nullptr);
  std::tm local = {};
  if (const std::tm* t = std::localtime(&now)) local = *t;
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  char path[sizeof(g_gl_last_screenshot)];
  std::FILE* file = nullptr;
  // Tries the bare timestamp first, then the suffixes _2 to _999. Exclusive create mode ("x")
  // fails with EEXIST on a taken name, and any other error stops the search.
  for (unsigned counter = 1; counter < 1000 && !file; ++counter) {
    if (counter == 1)
      std::snprintf(path, sizeof(path), "screenshots/screenshot_%s.bmp", stamp);
    else
      std::snprintf(path, sizeof(path), "screenshots/screenshot_%s_%u.bmp", stamp, counter);
    errno = 0;
    file = std::fopen(path, "wbx");
    if (!file && errno != EEXIST) break;
  }
  if (!file) {
    // The path reported is the last name that was tried.
    std::fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
    std::free(data);
    return;
  }
  // A 14-byte file header plus a 40-byte info header, with zero meaning uncompressed. For 640 x
  // 480, pixel_bytes is 1228800 and the file size is 1228854.
  uint8_t header[54] = {};
  auto put16 = [&](int at, uint32_t v) {
    header[at] = uint8_t(v);
    header[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, uint32_t(pixel_bytes + 54));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  put16(26, 1);
  put16(28, 32);
  put32(34, uint32_t(pixel_bytes));
  bool written = std::fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
                 std::fwrite(data, 1, pixel_bytes, file) == pixel_bytes;
  // fclose always runs, and a failure to close also counts as a failed write.
  written = (std::fclose(file) == 0) && written;
  std::free(data);
  if (!written) {
    std::fprintf(stderr, "Screenshot: couldn't write '%s'\n", path);
    return;
  }
  std::snprintf(g_gl_last_screenshot, sizeof(g_gl_last_screenshot), "%s", path);
  std::printf("Screenshot saved: %s\n", path);
  // The flash starts only after the screenshot is written in full.
  g_gl_flash_start = NowSeconds();
}

static void DrawQuad(void) {
  gl.glBindVertexArray(g_gl_vertex_array);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void GlOutputEndFrame(void) {
  if (!g_gl_context) return;
  int window_w = 0, window_h = 0;
  SDL_GetWindowSizeInPixels(g_gl_window, &window_w, &window_h);
  ViewportRect rect = FitViewport(g_gl_frame_w, g_gl_frame_h, window_w, window_h, g_video_settings.display_aspect,
                                  g_video_settings.ignore_aspect_ratio);
  // The title's hook may move or resize the aspect-fitted rectangle.
  if (g_gl_viewport_hook) g_gl_viewport_hook(g_gl_frame_w, g_gl_frame_h, window_w, window_h, &rect);

  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, g_gl_texture.name);
  // Without a buffer from GlOutputBeginFrame, the texture keeps its last picture.
  if (g_gl_pixels && g_gl_frame_w > 0 && g_gl_frame_h > 0) {
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (g_gl_frame_w == g_gl_texture.width && g_gl_frame_h == g_gl_texture.height) {
      gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g_gl_frame_w, g_gl_frame_h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         g_gl_pixels);
    } else {
      gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g_gl_frame_w, g_gl_frame_h, 0, GL_BGRA,
                      GL_UNSIGNED_INT_8_8_8_8_REV, g_gl_pixels);
      g_gl_texture.width = uint16_t(g_gl_frame_w);
      g_gl_texture.height = uint16_t(g_gl_frame_h);
    }
  }

  gl.glViewport(0, 0, window_w, window_h);
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  // The preset may swap the record for another texture, and that texture then receives the next
  // upload.
  if (g_gl_preset && g_gl_preset_hooks.render) {
    g_gl_preset_hooks.render(g_gl_preset, &g_gl_texture, &rect, window_w, window_h);
  } else {
    // GL counts rows from the bottom; the rectangle from the top.
    gl.glViewport(rect.x, window_h - rect.y - rect.h, rect.w, rect.h);
    gl.glUseProgram(g_gl_plain_program);
    // The filter is set on every frame, so a changed setting shows on the next one.
    GLint filter = g_video_settings.linear_filtering ? GL_LINEAR : GL_NEAREST;
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    DrawQuad();
  }

  // Before the flash, so the flash is never part of the saved image.
  if (g_gl_screenshot_pending) {
    g_gl_screenshot_pending = false;
    // The capture covers the whole window, letterbox bars included.
    GlWriteScreenshot(window_w, window_h);
  }

  if (g_gl_flash_start >= 0) {
    double t = NowSeconds() - g_gl_flash_start;
    if (t >= 0.15) {
      g_gl_flash_start = -1.0;
    } else {
      gl.glViewport(0, 0, window_w, window_h);
      gl.glEnable(GL_BLEND);
      gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      gl.glUseProgram(g_gl_flash_program);
      // Alpha fades linearly from 0.5 to 0; at t = 0.075 it is 0.25.
      gl.glUniform4f(g_gl_flash_color, 1.0f, 1.0f, 1.0f, float(0.5 * (1.0 - t / 0.15)));
      DrawQuad();
      gl.glDisable(GL_BLEND);
    }
  }
  SDL_GL_SwapWindow(g_gl_window);
}

// The interval argument is ignored: the backend re-applies its own choice and reloads the preset
// if the shader path has changed.
void GlOutputApplyVSync(int) {
  if (!g_gl_context) return;
  SDL_GL_MakeCurrent(g_gl_window, g_gl_context);
  ApplySwapInterval();
  ReloadShaderPreset();
}
