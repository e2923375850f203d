// PresentFrame and its neighbours: output size, composition into the backend's buffer, blending,
// the on-screen layers, the capture switches and the Screenshot command.
#include <SDL3/SDL_video.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/video/host_env.h"
#include "host/video/output.h"
#include "host/video/present.h"
#include "platform/platform.h"
#include "services/digests.h"
#include "services/host_report.h"

// Builds each presented picture from the picture unit's output. UpdateOutputSize settles the
// output size and hands g_framebuffer to the picture unit at the matching pitch. PresentFrame
// composes a PresentSource into a staging buffer, or straight into the backend's buffer, between
// begin_frame and end_frame. It then blends with the previous frame, keeps a copy, draws the
// on-screen layers and runs the capture switches. PresentPausedFrame and DumpOverlayFrames redraw
// from that kept copy. Capture switches are read from the host environment once, on first use, and
// stay until PresentCaptureReset.
uint32_t g_framebuffer[kFramebufferPixels];
// Output size in pixels as last settled by UpdateOutputSize; these starting values hold only until
// its first call.
int32_t g_output_width = 256;
int32_t g_output_height = 224;
// Columns on each side of the 256-pixel picture for a widescreen title, (width - 256) / 2, or 0.
int32_t g_widescreen_margin = 0;
uint8_t g_widescreen_active = 0;
uint32_t g_ppu_render_flags = 0;
// Passed to the title's composer and written as the alpha column of the presents log; nothing in
// this file changes it.
double g_present_blend = 1.0;

// Composition target whenever width * height * 4 fits kStagingBytes; rows are tightly packed and
// copied to the backend's pitch at the end.
static uint32_t g_staging[kStagingBytes / 4];
// Copy of the last staged frame taken before the on-screen layers, so redraws can lay fresh layers
// over a clean picture.
static uint32_t g_last_frame[kStagingBytes / 4];
// Zero until a staged frame has been kept; PresentLastFrame and both redraw paths test this.
static int32_t g_last_frame_w = 0;
static int32_t g_last_frame_h = 0;
static FrameBlend* g_frame_blend = nullptr;
// host_frame of the last frame given to FrameBlendApply; a repeat present of that same frame is
// mixed instead. Zero after ResetFrameBlendHistory.
static uint32_t g_last_blended_frame = 0;
static PresentHooks g_present_hooks = {};
static SDL_Window* g_present_window = nullptr;
// Last window size that was valid, used when neither the backend nor the window reports one.
static int g_last_window_w = 0;
static int g_last_window_h = 0;

// A null argument restores the all-null hooks, so every hook slot then does nothing.
void SetPresentHooks(const PresentHooks* hooks) { g_present_hooks = hooks ? *hooks : PresentHooks{}; }
void SetPresentWindow(SDL_Window* window) { g_present_window = window; }

PresentSource PresentSourceFromFramebuffer(uint32_t host_frame, uint32_t guest_frame) {
  PresentSource source;
  source.pixels = g_framebuffer;
  source.pixel_count = kFramebufferPixels;
  // Must match the pitch UpdateOutputSize gives ppu_set_output: the output width for widescreen
  // titles, 256 for all others.
  source.pitch_pixels = g_video_title.widescreen_capable ? g_output_width : 256;
  source.host_frame = host_frame;
  source.guest_frame = guest_frame;
  return source;
}

const uint32_t* PresentLastFrame(int32_t* width, int32_t* height) {
  *width = g_last_frame_w;
  *height = g_last_frame_h;
  // Null until PresentFrame has kept a frame; the sizes are written either way, 0x0 in that case.
  return g_last_frame_w > 0 ? g_last_frame : nullptr;
}

// ---- Output size ----

void UpdateOutputSize(void) {
  int window_w = 0, window_h = 0;
  // The size comes from the backend first, then from the SDL window, then from the last valid
  // size; a 0x0 result from both goes to the remembered one.
  if (g_output_ops.get_size) g_output_ops.get_size(&window_w, &window_h);
  if ((window_w < 1 || window_h < 1) && g_present_window) SDL_GetWindowSize(g_present_window, &window_w, &window_h);
  if (window_w < 1 || window_h < 1) {
    window_w = g_last_window_w;
    window_h = g_last_window_h;
  } else {
    g_last_window_w = window_w;
    g_last_window_h = window_h;
  }
  // The title's size (256x224 when unset) may be changed by its hook from the window size.
  // Out-of-range values are then replaced per axis: a width outside 1..800 (1..1024 without
  // widescreen) becomes 256, and a height outside 1..240 becomes 224.
  int32_t width = g_video_title.width < 1 ? 256 : g_video_title.width;
  int32_t height = g_video_title.height < 1 ? 224 : g_video_title.height;
  if (g_video_title.output_size_hook) g_video_title.output_size_hook(window_w, window_h, &width, &height);
  int32_t max_width = g_video_title.widescreen_capable ? 800 : 1024;
  if (width < 1 || width > max_width) width = 256;
  if (height < 1 || height > 240) height = 224;
  g_output_width = width;
  g_output_height = height;
  // A widescreen title narrower than 256 gets no margin rather than a negative one.
  int32_t margin = g_video_title.widescreen_capable && width > 256 ? (width - 256) / 2 : 0;
  // For width 400 the margin is (400 - 256) / 2 = 72 columns on each side.
  g_widescreen_margin = margin;
  g_widescreen_active = margin != 0;
  // Only bit 3 is rewritten, from the no_sprite_limits setting, on every call; the renderer bit
  // set by VideoToggleRenderer is kept.
  g_ppu_render_flags = (g_ppu_render_flags & ~8u) | (g_video_settings.no_sprite_limits ? 8u : 0u);
  // Titles without widescreen always draw at a 1024-byte pitch whatever the output width, matching
  // PresentSourceFromFramebuffer.
  int32_t pitch = (g_video_title.widescreen_capable ? width : 256) * 4;
  // Bit 0 is added only to the flags passed in this call, and only when there is a margin;
  // g_ppu_render_flags itself is not changed by it.
  if (g_present_hooks.ppu_set_output)
    g_present_hooks.ppu_set_output(g_framebuffer, pitch, g_ppu_render_flags | (margin ? 1u : 0u));
  if (g_present_hooks.ppu_set_widescreen_margin) g_present_hooks.ppu_set_widescreen_margin(margin);
}

// ---- Composition ----

// Copies the frame row by row at the source's own pitch, never reading past its pixels; whatever
// the source cannot cover stays black.
static void CopyFrame(uint32_t* target, int32_t pitch_bytes, const PresentSource* source, int32_t width,
                      int32_t height) {
  // A source with no pitch is read as tightly packed rows of the output width.
  size_t source_pitch = source->pitch_pixels > 0 ? size_t(source->pitch_pixels) : size_t(width);
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = PixelRow(target, pitch_bytes, y);
    size_t start = size_t(y) * source_pitch;
    size_t available = 0;
    // available is the smallest of the row width, the source's row length and what remains of its
    // pixels. With pitch 256 and width 400, each row copies 256 pixels and blacks the other 144.
    if (source->pixels && start < source->pixel_count)
      available = std::min({size_t(width), source_pitch, source->pixel_count - start});
    if (available) std::memcpy(row, source->pixels + start, available * 4);
    if (available < size_t(width)) std::memset(row + available, 0, (size_t(width) - available) * 4);
  }
}

// The title's composer reads the frame at the picture unit's pitch; it only gets a source large
// enough for that.
static bool ComposerCanRead(const PresentSource* source, int32_t width, int32_t height) {
  // For example, the framebuffer at pitch 800 and height 240 needs exactly its 192000 pixels.
  return source->pixels && source->pitch_pixels >= width &&
         size_t(source->pitch_pixels) * size_t(height) <= source->pixel_count;
}

static void Compose(uint32_t* target, int32_t pitch_bytes, const PresentSource* source, int32_t width,
                    int32_t height) {
  // A false return from the composer, a missing hook or a source too small for it all fall back to
  // the plain copy, and only that path calls frame_copied.
  if (g_video_title.compose_hook && ComposerCanRead(source, width, height) &&
      g_video_title.compose_hook(target, pitch_bytes, source->pixels, width, height, g_present_blend))
    return;
  CopyFrame(target, pitch_bytes, source, width, height);
  if (g_present_hooks.frame_copied) g_present_hooks.frame_copied(target, pitch_bytes, width, height);
}

// divisor is passed through unchanged: PresentFrame and the paused frame use 2, the overlay dump 2
// below 512 pixels wide and 1 from there up.
void BlitOverlayLayers(uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, int32_t divisor) {
  if (g_present_hooks.blit_overlays) g_present_hooks.blit_overlays(pixels, pitch_bytes, width, height, divisor);
}

// ---- Capture switches ----

struct CaptureState {
  bool loaded;
  const char* screenshot;
  // Host frame from which the single SCREENSHOT image is written, default 1.
  long screenshot_frame;
  const char* screenshot_dir;
  const char* present_log;
  // Inclusive host-frame range for the presents log and the numbered images.
  long from;
  long to;
  bool one_shot_taken;
  std::FILE* log_file;
  // Counts logged presents; it numbers the image files and fills the log's first column.
  uint32_t present_index;
  // Monotonic seconds of the last accepted RequestScreenshot; 0 before any request, or -1e9 after
  // a reset.
  double last_screenshot_request;
  // One flag per overlay kind (0 browser, 1 filmstrip), so each dump file is written only once.
  bool overlay_dumped[2];
};
static CaptureState g_capture = {};

static long EnvNumber(const char* name, long fallback) {
  const char* value = GetHostEnv(name);
  // Base 0 parses decimal, 0x hex and leading-zero octal; text that is set but not a number gives
  // 0, not the fallback.
  return value ? std::strtol(value, nullptr, 0) : fallback;
}

static void LoadCaptureSwitches(void) {
  // Runs once; later changes to the environment take effect only after PresentCaptureReset.
  if (g_capture.loaded) return;
  g_capture.loaded = true;
  g_capture.screenshot = GetHostEnv("SCREENSHOT");
  g_capture.screenshot_frame = EnvNumber("SCREENSHOT_FRAME", 1);
  g_capture.screenshot_dir = GetHostEnv("SCREENSHOT_DIR");
  g_capture.present_log = GetHostEnv("PRESENT_LOG");
  g_capture.from = EnvNumber("SCREENSHOT_FROM", 0);
  g_capture.to = EnvNumber("SCREENSHOT_TO", 2147483647);
}

void PresentCaptureReset(void) {
  // Closing the log here means the next logged present reopens the file and truncates it.
  if (g_capture.log_file) std::fclose(g_capture.log_file);
  g_capture = CaptureState{};
  // A time far in the past lets the next RequestScreenshot through at once.
  g_capture.last_screenshot_request = -1e9;
}

void WritePpm(const char* path, const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height,
              uint32_t frame, uint8_t log) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) {
    host_breadcrumb("screenshot: cannot open %s", path);
    return;
  }
  // Binary P6 header followed by 3 bytes per pixel; the alpha byte of each 0xAARRGGBB word is
  // dropped.
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  // If this buffer cannot be allocated the loop never runs, and the file holds only the header.
  uint8_t* row_bytes = static_cast<uint8_t*>(std::malloc(size_t(width) * 3 + 1));
  for (int32_t y = 0; row_bytes && y < height; ++y) {
    const uint32_t* row = PixelRow(pixels, pitch_bytes, y);
    for (int32_t x = 0; x < width; ++x) {
      row_bytes[x * 3 + 0] = uint8_t(row[x] >> 16);
      row_bytes[x * 3 + 1] = uint8_t(row[x] >> 8);
      row_bytes[x * 3 + 2] = uint8_t(row[x]);
    }
    std::fwrite(row_bytes, 1, size_t(width) * 3, file);
  }
  std::free(row_bytes);
  std::fclose(file);
  if (log) host_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
}

static void WritePresentLogLine(const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height,
                                uint32_t host_frame) {
  // The log is opened and truncated on first use. PRESENT_LOG names it; otherwise it is
  // presents.csv in SCREENSHOT_DIR. RunCaptures calls this only when one of the two is set.
  if (!g_capture.log_file) {
    char path[1024];
    if (g_capture.present_log)
      std::snprintf(path, sizeof(path), "%s", g_capture.present_log);
    else
      std::snprintf(path, sizeof(path), "%s/presents.csv", g_capture.screenshot_dir);
    g_capture.log_file = std::fopen(path, "w");
    if (!g_capture.log_file) return;
    std::fputs("present,frame,alpha,crc32,luma\n", g_capture.log_file);
  }
  uint32_t crc = 0;
  uint64_t channel_sum = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = PixelRow(pixels, pitch_bytes, y);
    // The CRC chains over the visible width of each row only, so pitch padding never changes it.
    crc = crc32_update(crc, row, size_t(width) * 4);
    for (int32_t x = 0; x < width; ++x)
      channel_sum += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
  }
  // Mean of the three channels over all pixels, from 0 to 255: an all-white frame gives 255.000.
  double luma = double(channel_sum) / 3.0 / (double(width) * height);
  std::fprintf(g_capture.log_file, "%u,%u,%.4f,%08x,%.3f\n", g_capture.present_index, host_frame, g_present_blend,
               crc, luma);
  // Flushed after every line, so the file is complete up to the last present even if the process
  // stops.
  std::fflush(g_capture.log_file);
}

static void RunCaptures(const uint32_t* target, int32_t pitch_bytes, int32_t width, int32_t height,
                        uint32_t host_frame) {
  LoadCaptureSwitches();
  // Written once, at the first present whose host frame has reached SCREENSHOT_FRAME.
  if (g_capture.screenshot && !g_capture.one_shot_taken && long(host_frame) >= g_capture.screenshot_frame) {
    WritePpm(g_capture.screenshot, target, pitch_bytes, width, height, host_frame, 1);
    g_capture.one_shot_taken = true;
  }
  // Either switch starts the per-present log. Images are named by present_index, so the eighth
  // logged present becomes present_000007.ppm.
  if ((g_capture.screenshot_dir || g_capture.present_log) && long(host_frame) >= g_capture.from &&
      long(host_frame) <= g_capture.to) {
    WritePresentLogLine(target, pitch_bytes, width, height, host_frame);
    if (g_capture.screenshot_dir) {
      char path[1024];
      std::snprintf(path, sizeof(path), "%s/present_%06u.ppm", g_capture.screenshot_dir, g_capture.present_index);
      WritePpm(path, target, pitch_bytes, width, height, host_frame, 0);
    }
    ++g_capture.present_index;
  }
}

// ---- Presentation ----

void PresentFrame(const PresentSource* source) {
  // The size is settled first, so the backend buffer, the composition and all the copies use this
  // present's output size.
  UpdateOutputSize();
  int32_t width = g_output_width, height = g_output_height;
  uint32_t* backend = nullptr;
  int backend_pitch = 0;
  if (g_output_ops.begin_frame) g_output_ops.begin_frame(width, height, &backend, &backend_pitch);
  // A backend that gave no buffer, or rows too short for the width, still gets end_frame, keeping
  // begin and end paired.
  if (!backend || backend_pitch < width * 4) {
    if (g_output_ops.end_frame) g_output_ops.end_frame();
    return;
  }
  size_t frame_bytes = size_t(width) * size_t(height) * 4;
  // Blending needs the setting, a created history and a frame no larger than 800x240.
  bool blend = g_video_settings.frame_blend && g_frame_blend && frame_bytes <= kFrameBlendMaxBytes;
  // Frames up to 1024x240 are composed in g_staging. Larger frames are composed straight into the
  // backend buffer at its pitch and are never kept as the last frame.
  bool staged = frame_bytes <= kStagingBytes;
  uint32_t* target = staged ? g_staging : backend;
  int32_t pitch = staged ? width * 4 : backend_pitch;

  Compose(target, pitch, source, width, height);
  if (blend) {
    // A second present of the same host frame goes to FrameBlendMix; a new frame goes to
    // FrameBlendApply and becomes the one compared against.
    if (source->host_frame == g_last_blended_frame) {
      FrameBlendMix(g_frame_blend, target, width, height, pitch);
    } else {
      FrameBlendApply(g_frame_blend, target, width, height, pitch);
      g_last_blended_frame = source->host_frame;
    }
  }
  if (staged) {
    // Kept before the on-screen layers are drawn, so the kept copy has none of them.
    std::memcpy(g_last_frame, target, frame_bytes);
    g_last_frame_w = width;
    g_last_frame_h = height;
  }
  BlitOverlayLayers(target, pitch, width, height, 2);
  if (g_present_hooks.frame_dump)
    g_present_hooks.frame_dump(target, pitch, width, height, source->guest_frame ? source->guest_frame - 1 : 0);
  // Captures see the frame with blending and the on-screen layers already applied.
  RunCaptures(target, pitch, width, height, source->host_frame);
  if (staged) {
    // The packed staging rows are spread out to the backend's own pitch.
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(PixelRow(backend, backend_pitch, y), target + size_t(y) * width, size_t(width) * 4);
  }
  if (g_output_ops.end_frame) g_output_ops.end_frame();
}

void DimPixels(uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, uint8_t alpha) {
  if (!pixels || alpha == 0) return;
  // A black rectangle of this alpha drawn in blend mode keeps (255 - alpha) / 255 of each channel.
  const uint32_t keep = 255u - alpha;
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = PixelRow(pixels, pitch_bytes, y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const uint32_t r = (((p >> 16) & 0xFF) * keep + 127) / 255;
      const uint32_t g = (((p >> 8) & 0xFF) * keep + 127) / 255;
      const uint32_t b = ((p & 0xFF) * keep + 127) / 255;
      row[x] = (p & 0xFF000000u) | r << 16 | g << 8 | b;
    }
  }
}

void PresentPausedFrame(uint8_t dim_alpha) {
  // Without a kept frame, the picture is black at the current output size.
  int32_t width = g_last_frame_w, height = g_last_frame_h;
  const bool have_frame = width > 0 && height > 0;
  if (!have_frame) {
    width = g_output_width;
    height = g_output_height;
  }
  uint32_t* backend = nullptr;
  int backend_pitch = 0;
  if (g_output_ops.begin_frame) g_output_ops.begin_frame(width, height, &backend, &backend_pitch);
  // The whole frame must fit the staging buffer, because the veil and the layers are drawn there
  // before the copy out.
  if (!backend || backend_pitch < width * 4 || size_t(width) * size_t(height) * 4 > kStagingBytes) {
    if (g_output_ops.end_frame) g_output_ops.end_frame();
    return;
  }
  // Composed in the staging buffer: the veil lies over the picture, the on-screen layers over both.
  const int32_t pitch = width * 4;
  if (have_frame)
    std::memcpy(g_staging, g_last_frame, size_t(width) * size_t(height) * 4);
  else
    std::memset(g_staging, 0, size_t(width) * size_t(height) * 4);
  DimPixels(g_staging, pitch, width, height, dim_alpha);
  BlitOverlayLayers(g_staging, pitch, width, height, 2);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(PixelRow(backend, backend_pitch, y), g_staging + size_t(y) * width, size_t(width) * 4);
  if (g_output_ops.end_frame) g_output_ops.end_frame();
}

int CaptureThumbnailFrame(uint32_t* buffer, size_t capacity_pixels, int32_t* width, int32_t* height) {
  int32_t w = g_output_width, h = g_output_height;
  // Only titles with a composer give thumbnails; a 0 return leaves width and height untouched.
  if (!g_video_title.compose_hook || !buffer || capacity_pixels < size_t(w) * size_t(h)) return 0;
  PresentSource source = PresentSourceFromFramebuffer(0, 0);
  if (!ComposerCanRead(&source, w, h)) return 0;
  // Composed at full blend (1.0) into the caller's tightly packed buffer; if the composer
  // declines, the plain copy is used.
  if (!g_video_title.compose_hook(buffer, int64_t(w) * 4, source.pixels, w, h, 1.0))
    CopyFrame(buffer, w * 4, &source, w, h);
  *width = w;
  *height = h;
  return 1;
}

void RequestScreenshot(void) {
  LoadCaptureSwitches();
  double now = double(platform_monotonic_ns()) / 1e9;
  // Requests within half a second of the last accepted one are dropped.
  if (g_capture.last_screenshot_request != 0 && now - g_capture.last_screenshot_request < 0.5) return;
  g_capture.last_screenshot_request = now;
  // Only the OpenGL output method takes screenshots; any other method gets a message on stderr.
  if (g_video_settings.output_method == kOutputOpenGl)
    GlRequestScreenshot();
  else
    std::fprintf(stderr,
                 "Screenshots require Renderer = opengl in config.ini (shaders share the same limitation).\n");
}

int VideoToggleRenderer(void) {
  // Flips bit 0 and leaves the other bits alone: flags 0x8 give 1 and become 0x9.
  int new_renderer = !(g_ppu_render_flags & 1u);
  g_ppu_render_flags = (g_ppu_render_flags & ~1u) | uint32_t(new_renderer);
  std::printf("New renderer = %x\n", unsigned(new_renderer));
  return new_renderer;
}

// ---- Overlay screens ----

static OverlayScreenHooks g_overlay_hooks = {};

void SetOverlayScreenHooks(const OverlayScreenHooks* hooks) { g_overlay_hooks = hooks ? *hooks : OverlayScreenHooks{}; }

// Nearest-neighbour scaling: each destination pixel takes source column x * src_w / dst_w, worked
// out in 64 bits. Doubling 256 to 512 maps x = 3 to column 1.
static void ScaleCopyNearest(uint32_t* dst, int32_t dst_pitch_bytes, int32_t dst_w, int32_t dst_h, const uint32_t* src,
                             int32_t src_w, int32_t src_h) {
  for (int32_t y = 0; y < dst_h; ++y) {
    uint32_t* row = PixelRow(dst, dst_pitch_bytes, y);
    const uint32_t* src_row = src + size_t(int64_t(y) * src_h / dst_h) * src_w;
    for (int32_t x = 0; x < dst_w; ++x) row[x] = src_row[int64_t(x) * src_w / dst_w];
  }
}

void DumpOverlayFrames(void) {
  uint32_t* screen = nullptr;
  int32_t screen_w = 0, screen_h = 0;
  int kind = -1;  // 0 browser, 1 filmstrip
  if (g_overlay_hooks.state_menu_panel && g_overlay_hooks.state_menu_panel(&screen, &screen_w, &screen_h))
    kind = 0;
  else if (g_overlay_hooks.rewind_overlay && g_overlay_hooks.rewind_overlay(&screen, &screen_w, &screen_h))
    kind = 1;
  // A hook that reports an open screen but gives no pixels, or a zero size, counts as no overlay
  // at all.
  if (kind >= 0 && (!screen || screen_w < 1 || screen_h < 1)) kind = -1;

  int32_t copy_w = g_last_frame_w, copy_h = g_last_frame_h;
  // The dump is twice the kept frame's size, or twice the output size when no frame has been kept.
  int32_t width = 2 * (copy_w > 0 ? copy_w : g_output_width);
  int32_t height = 2 * (copy_w > 0 ? copy_h : g_output_height);
  uint32_t* pixels = nullptr;
  int pitch = 0;
  if (g_output_ops.begin_frame) g_output_ops.begin_frame(width, height, &pixels, &pitch);
  if (!pixels || pitch < width * 4) {
    if (g_output_ops.end_frame) g_output_ops.end_frame();
    return;
  }
  if (copy_w > 0) {
    ScaleCopyNearest(pixels, pitch, width, height, g_last_frame, copy_w, copy_h);
  } else {
    for (int32_t y = 0; y < height; ++y) std::memset(PixelRow(pixels, pitch, y), 0, size_t(width) * 4);
  }
  bool drawn = false;
  if (kind == 0 && g_overlay_hooks.blit_fit) {
    g_overlay_hooks.blit_fit(pixels, pitch, width, height, screen, screen_w, screen_h);
    drawn = true;
  } else if (kind == 1 && g_overlay_hooks.blit_scaled) {
    // The filmstrip keeps its own height when that is no taller than the kept frame; otherwise it
    // takes a third of the height. It always spans the full width along the bottom.
    int32_t strip_h = (screen_h >= 1 && screen_h <= copy_h) ? screen_h : height / 3;
    g_overlay_hooks.blit_scaled(pixels, pitch, 0, height - strip_h, width, strip_h, screen, screen_w, screen_h);
    drawn = true;
  }
  // Layers are drawn with divisor 2 below 512 pixels wide and 1 from there up.
  BlitOverlayLayers(pixels, pitch, width, height, width < 512 ? 2 : 1);
  // The dump file is written only for a screen that was drawn, once per kind, and only when that
  // kind's environment switch names a path.
  if (drawn && !g_capture.overlay_dumped[kind]) {
    const char* path = GetHostEnv(kind == 0 ? "OVERLAY_DUMP" : "REWIND_DUMP");
    if (path) {
      WritePpm(path, pixels, pitch, width, height, 0, 0);
      g_capture.overlay_dumped[kind] = true;
      std::fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, width, height,
                   kind == 0 ? "save-state browser" : "rewind filmstrip");
    }
  }
  if (g_output_ops.end_frame) g_output_ops.end_frame();
}

// ---- Frame blending set-up ----

void UpdateFrameBlend(void) {
  // The history is created only when first needed. If creation fails, the setting is turned off so
  // PresentFrame never blends.
  if (g_video_settings.frame_blend && !g_frame_blend) {
    g_frame_blend = FrameBlendCreate();
    if (!g_frame_blend) {
      std::fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
      g_video_settings.frame_blend = 0;
    }
  }
  // Whether just created or already there, the history is cleared, so the next frame is shown
  // unblended.
  ResetFrameBlendHistory();
  if (g_video_settings.frame_blend) host_breadcrumb("frame blending on ([Graphics] FrameBlend)");
}

void ResetFrameBlendHistory(void) {
  FrameBlendInvalidate(g_frame_blend);
  // With zero here, the next present of any non-zero host frame goes through FrameBlendApply.
  g_last_blended_frame = 0;
}
