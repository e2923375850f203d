// The SDL 2D-renderer backend: one streaming ARGB8888 texture scaled into the window.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "host/config/host_fatal.h"
#include "host/video/host_env.h"
#include "host/video/output.h"
#include "host/video/present.h"

// Presents frames through an SDL 2D renderer, with SdlOutputGetOps handing these functions to the
// presenter. Init creates the renderer and a streaming texture at the output size. begin_frame
// recreates the texture when the frame size changes, works out where the frame lands in the window
// and locks the texture for writing. end_frame unlocks it, clears the window to black and draws
// the texture scaled into place. The lock flag and destination rectangle carry from begin_frame to
// end_frame, so each frame needs both calls in that order.
static SDL_Renderer* g_sdl_renderer = nullptr;
static SDL_Texture* g_sdl_texture = nullptr;
static int g_sdl_texture_w = 0;
static int g_sdl_texture_h = 0;
// The software renderer is given no vsync setting.
static bool g_sdl_software = false;
// Set only while the texture is locked, so end_frame unlocks only what begin_frame locked.
static bool g_sdl_locked = false;
// Where begin_frame placed the frame in the output; end_frame draws into it.
static SDL_FRect g_sdl_destination = {0, 0, 0, 0};

SDL_Renderer* SdlOutputRenderer(void) { return g_sdl_renderer; }

static SDL_ScaleMode ConfiguredScaleMode(void) {
  return g_video_settings.linear_filtering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST;
}

static void ApplyRendererVSync(void) {
  if (g_sdl_software) return;
  int interval = VideoChooseSwapInterval();
  // If a negative interval is refused, plain vsync (1) is tried instead; a refused interval of 0
  // or more is left as it is.
  if (!SDL_SetRenderVSync(g_sdl_renderer, interval) && interval < 0) SDL_SetRenderVSync(g_sdl_renderer, 1);
}

static SDL_Texture* CreateFrameTexture(int width, int height) {
  SDL_Texture* texture =
      SDL_CreateTexture(g_sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!texture) return nullptr;
  // No blending, so the alpha byte of the frame's pixels never makes the picture see-through.
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(texture, ConfiguredScaleMode());
  g_sdl_texture_w = width;
  g_sdl_texture_h = height;
  return texture;
}

bool SdlOutputInit(SDL_Window* window) {
  if (g_video_settings.shader && *g_video_settings.shader)
    std::fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
  g_sdl_software = g_video_settings.output_method == kOutputSdlSoftware;
  g_sdl_renderer = SDL_CreateRenderer(window, g_sdl_software ? "software" : nullptr);
  if (!g_sdl_renderer) {
    std::printf("Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  ApplyRendererVSync();
  if (GetHostEnv("HOST_PROFILE") || GetHostEnv("FRAME_TIMING")) {
    const char* name = SDL_GetRendererName(g_sdl_renderer);
    int vsync = 0;
    // -2 in the report marks a vsync query that failed.
    if (!SDL_GetRenderVSync(g_sdl_renderer, &vsync)) vsync = -2;
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
    double display_hz = (mode && mode->refresh_rate > 0) ? mode->refresh_rate : 60.0;
    std::printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name ? name : "(unknown)", vsync,
                display_hz, g_video_title.frame_rate);
  }
  int width = g_output_width > 0 ? g_output_width : 256;
  int height = g_output_height > 0 ? g_output_height : 224;
  g_sdl_texture = CreateFrameTexture(width, height);
  if (!g_sdl_texture) {
    std::printf("Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

void SdlOutputDestroy(void) {
  if (g_sdl_texture) SDL_DestroyTexture(g_sdl_texture);
  if (g_sdl_renderer) SDL_DestroyRenderer(g_sdl_renderer);
  g_sdl_texture = nullptr;
  g_sdl_renderer = nullptr;
  g_sdl_locked = false;
}

void SdlOutputGetSize(int* width, int* height) {
  int w = 0, h = 0;
  // 0x0 when there is no renderer or the query fails, which sends UpdateOutputSize on to the
  // window size.
  if (!g_sdl_renderer || !SDL_GetRenderOutputSize(g_sdl_renderer, &w, &h)) w = h = 0;
  *width = w;
  *height = h;
}

void SdlOutputBeginFrame(int width, int height, uint32_t** pixels, int* pitch) {
  *pixels = nullptr;
  *pitch = 0;
  if (!g_sdl_renderer) return;
  // The texture is recreated only when the frame size changes; failing to make it is fatal.
  if (!g_sdl_texture || g_sdl_texture_w != width || g_sdl_texture_h != height) {
    if (g_sdl_texture) SDL_DestroyTexture(g_sdl_texture);
    g_sdl_texture = CreateFrameTexture(width, height);
    if (!g_sdl_texture) HostFatalError("SDL texture allocation failed");
  }
  SDL_SetTextureBlendMode(g_sdl_texture, SDL_BLENDMODE_NONE);
  int out_w = 0, out_h = 0;
  SdlOutputGetSize(&out_w, &out_h);
  // The frame is fitted to the output by the aspect settings, then the title's viewport hook may
  // adjust the rectangle.
  ViewportRect rect = FitViewport(width, height, out_w, out_h, g_video_settings.display_aspect,
                                  g_video_settings.ignore_aspect_ratio);
  if (g_video_title.viewport_hook) g_video_title.viewport_hook(width, height, out_w, out_h, &rect);
  g_sdl_destination = SDL_FRect{float(rect.x), float(rect.y), float(rect.w), float(rect.h)};
  SDL_Rect lock = {0, 0, width, height};
  void* locked = nullptr;
  int locked_pitch = 0;
  // After a failed lock the pixels stay null, so the presenter draws nothing. end_frame still
  // shows the texture's earlier contents.
  if (!SDL_LockTexture(g_sdl_texture, &lock, &locked, &locked_pitch)) {
    std::printf("Failed to lock texture: %s\n", SDL_GetError());
    return;
  }
  g_sdl_locked = true;
  *pixels = static_cast<uint32_t*>(locked);
  *pitch = locked_pitch;
}

void SdlOutputEndFrame(void) {
  if (!g_sdl_renderer) return;
  if (g_sdl_locked) {
    SDL_UnlockTexture(g_sdl_texture);
    g_sdl_locked = false;
  }
  SDL_SetRenderDrawColor(g_sdl_renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_sdl_renderer);
  if (g_sdl_texture) SDL_RenderTexture(g_sdl_renderer, g_sdl_texture, nullptr, &g_sdl_destination);
  SDL_RenderPresent(g_sdl_renderer);
}

// The interval argument is not used; the setting is read again, and the scale mode is refreshed so
// a filtering change shows at once.
void SdlOutputApplyVSync(int) {
  if (!g_sdl_renderer) return;
  ApplyRendererVSync();
  if (g_sdl_texture) SDL_SetTextureScaleMode(g_sdl_texture, ConfiguredScaleMode());
}

void SdlOutputGetOps(OutputBackendOps* ops) {
  ops->init = SdlOutputInit;
  ops->destroy = SdlOutputDestroy;
  ops->get_size = SdlOutputGetSize;
  ops->begin_frame = SdlOutputBeginFrame;
  ops->end_frame = SdlOutputEndFrame;
  ops->apply_vsync = SdlOutputApplyVSync;
}
