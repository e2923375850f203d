// Video output backends (SDL 2D renderer and OpenGL 3.3 core) behind one table of operations, the
// aspect-fit rule they share, and the settings and title facts they read.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;

struct OutputBackendOps {
  bool (*init)(SDL_Window* window);
  void (*destroy)(void);
  void (*get_size)(int* width, int* height);  // drawable size in pixels
  // A buffer for a width x height frame of 0xAARRGGBB words; *pixels null when none.
  void (*begin_frame)(int width, int height, uint32_t** pixels, int* pitch);
  void (*end_frame)(void);
  void (*apply_vsync)(int interval);  // the backend chooses the interval itself
};
extern OutputBackendOps g_output_ops;

enum : uint8_t { kOutputSdl = 0, kOutputSdlSoftware = 1, kOutputOpenGl = 2 };

// The settings the video code reads; the configuration owner keeps them in step with config.ini.
struct VideoSettings {
  uint8_t display_aspect;       // 0 4:3, 1 8:7, 2 1:1
  uint8_t ignore_aspect_ratio;
  uint8_t linear_filtering;
  uint8_t output_method;        // kOutput*
  uint8_t frame_blend;
  uint8_t no_sprite_limits;
  uint8_t vsync;                // 0 off, 1 on, 2 adaptive
  uint8_t disable_frame_delay;
  const char* shader;           // preset path or null
};
extern VideoSettings g_video_settings;

struct ViewportRect {
  int32_t x, y, w, h;  // from the window's top-left corner
};
// The title's placement hook (frame size, window size, rectangle in/out).
typedef void (*ViewportHook)(int32_t frame_w, int32_t frame_h, int32_t window_w, int32_t window_h,
                             ViewportRect* rect);

// The title's facts the presentation needs (from its descriptor).
struct VideoTitle {
  int32_t width, height;         // output size; below 1 means 256 x 224
  uint8_t widescreen_capable;
  double frame_rate;             // guest frames per second, for the renderer line
  void (*output_size_hook)(int32_t window_w, int32_t window_h, int32_t* width, int32_t* height);
  int (*compose_hook)(uint32_t* out, int64_t pitch, const uint32_t* frame, int32_t width, int32_t height,
                      double blend);
  ViewportHook viewport_hook;
};
extern VideoTitle g_video_title;

// The swap interval to apply (0 off, 1 on, -1 adaptive). The frame pacer installs its chooser;
// the default follows DisableFrameDelay and VSync alone.
typedef int (*SwapIntervalChooser)(void);
void SetSwapIntervalChooser(SwapIntervalChooser chooser);
int VideoChooseSwapInterval(void);
// A changed setting's interval: the OpenGL backend keeps it as its forced interval (it applies
// only the interval it was last given) and the active backend applies it now.
void VideoApplySwapInterval(int interval);

ViewportRect FitViewport(int frame_w, int frame_h, int window_w, int window_h, int aspect_index, int ignore_aspect);

// ---- SDL renderer backend ----
bool SdlOutputInit(SDL_Window* window);
void SdlOutputDestroy(void);
void SdlOutputGetSize(int* width, int* height);
void SdlOutputBeginFrame(int width, int height, uint32_t** pixels, int* pitch);
void SdlOutputEndFrame(void);
void SdlOutputApplyVSync(int interval);
void SdlOutputGetOps(OutputBackendOps* ops);
// The renderer while the backend is open (the dimmed pause draws over it), else null.
SDL_Renderer* SdlOutputRenderer(void);

// ---- OpenGL backend ----
// Sets the context attributes (3.3 core) and fills the table; call before creating the window.
void GlOutputGetOps(OutputBackendOps* ops);
void GlSetSwapInterval(int interval);
void GlSetViewportHook(ViewportHook hook);
void GlRequestScreenshot(void);
void ReloadShaderPreset(void);
// Fails cleanly (false, message on stdout) when no GL context can be created.
bool GlOutputInit(SDL_Window* window);
void GlOutputDestroy(void);
void GlOutputGetSize(int* width, int* height);
void GlOutputBeginFrame(int width, int height, uint32_t** pixels, int* pitch);
void GlOutputEndFrame(void);
void GlOutputApplyVSync(int interval);
// Path of the last screenshot written ("" before the first).
const char* GlLastScreenshotPath(void);
bool GlFlashActive(void);
// The clock the flash fades by (seconds); null restores the monotonic clock.
void GlSetClock(double (*now_seconds)(void));

// The texture the frame is uploaded into; a shader preset's history may hand another one back.
struct GlFrameTexture {
  uint32_t name;  // GL texture name
  uint16_t width;
  uint16_t height;
};

// Shader presets plug in here (the GLSL preset loader by default); a preset that cannot be loaded
// falls back to the plain program.
struct GlShaderPresetHooks {
  void* (*load)(const char* path);  // null when the preset cannot be loaded
  void (*free)(void* preset);
  // Renders the frame texture through the preset into the rectangle (from the window's top-left
  // corner) of the bound window framebuffer. The record may come back naming another texture,
  // which then receives the next upload.
  void (*render)(void* preset, GlFrameTexture* frame, const ViewportRect* rect, int window_w, int window_h);
};
// Null restores the built-in GLSL preset loader.
void GlSetShaderPresetHooks(const GlShaderPresetHooks* hooks);
