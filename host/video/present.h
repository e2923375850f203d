// Frame presentation: output size, composition, blending with the previous frame, the on-screen
// layers, the capture switches (PPM images, presents log), screenshots and thumbnails.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
  kFramebufferPixels = 800 * 240,
  kStagingBytes = 1024 * 240 * 4,
  kFrameBlendMaxBytes = 800 * 240 * 4,
};

// Row y of a frame whose rows lie pitch_bytes apart.
inline uint32_t* PixelRow(uint32_t* pixels, int32_t pitch_bytes, int32_t y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * pitch_bytes);
}
inline const uint32_t* PixelRow(const uint32_t* pixels, int32_t pitch_bytes, int32_t y) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * pitch_bytes);
}

// The picture unit's frame (0xAARRGGBB words).
extern uint32_t g_framebuffer[kFramebufferPixels];
extern int32_t g_output_width;
extern int32_t g_output_height;
extern int32_t g_widescreen_margin;
extern uint8_t g_widescreen_active;
extern uint32_t g_ppu_render_flags;  // bit 0 new renderer / margins, bit 3 no sprite limits
extern double g_present_blend;

// One frame to present: its pixels (row pitch in pixels, total capacity) and the counters.
struct PresentSource {
  const uint32_t* pixels;
  size_t pixel_count;
  int32_t pitch_pixels;
  uint32_t host_frame;   // host frame counter
  uint32_t guest_frame;  // guest frame number (frame dumps use it minus one)
};
// The source for g_framebuffer with the pitch the picture unit draws at.
PresentSource PresentSourceFromFramebuffer(uint32_t host_frame, uint32_t guest_frame);

// The subsystems around the presenter plug in here; a null slot does nothing.
struct PresentHooks {
  void (*ppu_set_output)(uint32_t* framebuffer, int32_t pitch_bytes, uint32_t flags);
  void (*ppu_set_widescreen_margin)(int32_t margin);
  // On-screen toast and volume images (the runtime's drawing operations).
  void (*blit_overlays)(uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, int32_t divisor);
  // Frame dumps and the video-state dump.
  void (*frame_dump)(const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, uint32_t frame);
  // After the default frame copy (no title composer), over the copied pixels: the frame captures.
  void (*frame_copied)(const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height);
};
void SetPresentHooks(const PresentHooks* hooks);

// The window the size fallback asks when the backend cannot tell.
void SetPresentWindow(struct SDL_Window* window);

void UpdateOutputSize(void);
void PresentFrame(const PresentSource* source);
void BlitOverlayLayers(uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, int32_t divisor);
// Draws black of the given alpha over the pixels, as a blended rectangle would (0: unchanged).
void DimPixels(uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, uint8_t alpha);
// Shows the last presented frame again (black before the first) with black of `dim_alpha` over it
// and the on-screen layers over that: the picture of a dimmed pause, on either backend.
void PresentPausedFrame(uint8_t dim_alpha);
int CaptureThumbnailFrame(uint32_t* buffer, size_t capacity_pixels, int32_t* width, int32_t* height);
void RequestScreenshot(void);
// The ToggleRenderer command's effect on the picture unit's flags: flips bit 0, prints the new state
// and returns it (the caller stores it as the NewRenderer setting).
int VideoToggleRenderer(void);
void WritePpm(const char* path, const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height,
              uint32_t frame, uint8_t log);
// The last presented frame (background of the overlay screens); null before one fitted.
const uint32_t* PresentLastFrame(int32_t* width, int32_t* height);
// Forgets the capture switches and state so they are read again at the next present.
void PresentCaptureReset(void);

// ---- Overlay screens ----
// The save-state browser and the rewind filmstrip (runtime drawing operations) plug in here.
struct OverlayScreenHooks {
  bool (*state_menu_panel)(uint32_t** pixels, int32_t* width, int32_t* height);
  bool (*rewind_overlay)(uint32_t** pixels, int32_t* width, int32_t* height);
  // The largest fit of the source with its aspect, centred, alpha-blended.
  void (*blit_fit)(uint32_t* dst, int32_t pitch_bytes, int32_t dst_w, int32_t dst_h, const uint32_t* src,
                   int32_t src_w, int32_t src_h);
  // The source scaled into the rectangle, alpha-blended.
  void (*blit_scaled)(uint32_t* dst, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h,
                      const uint32_t* src, int32_t src_w, int32_t src_h);
};
void SetOverlayScreenHooks(const OverlayScreenHooks* hooks);
// Presents one frame of the open overlay over the last presented frame, twice its size.
void DumpOverlayFrames(void);

// ---- Frame blending ----
struct FrameBlend {
  uint32_t* pixels;
  int64_t capacity;  // in pixels
  int32_t width;
  int32_t height;
  int32_t valid;
};
FrameBlend* FrameBlendCreate(void);
void FrameBlendDestroy(FrameBlend* history);
void FrameBlendInvalidate(FrameBlend* history);
int FrameBlendApply(FrameBlend* history, uint32_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes);
int FrameBlendMix(FrameBlend* history, uint32_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes);
// Creates or invalidates the history after the FrameBlend setting (start-up, toggle).
void UpdateFrameBlend(void);
// Console reset, state load, leaving an overlay: the next frame is shown unblended.
void ResetFrameBlendHistory(void);
