// The launcher window over SDL3 and OpenGL 3.3, its textures, the gamepad registry and the
// developer aids. Everything here runs on the main thread.
#include "launcher/shell/platform.h"

#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED 1  // the program supplies main(); SDL only learns that it is ready
#include <SDL3/SDL_main.h>
#include <SDL3/SDL_opengl.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/platform_gl.h"
#include "launcher/shell/run_window.h"
#include "platform/process.h"
#include "platform/platform_fs.h"

// libstb builds the PNG encoder's in-memory form but its header declares it only beside the
// implementation.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

// ---------------------------------------------------------------- GL entry points

QelGl g_qel_gl;

// Resolves every GL entry point the launcher uses into the global table, once per context. Later
// calls return at once while loaded is set, and qel_platform_close clears the table so that the
// next context loads afresh.
bool qel_gl_load(void) {
  if (g_qel_gl.loaded) return true;
  // Entry points are resolved only against a current context, so a call made before
  // qel_platform_open has made one fails without touching the table.
  if (!SDL_GL_GetCurrentContext()) return false;
// The X-macro list names each function. The first name SDL cannot resolve returns false with
// loaded still unset, so a later call tries the whole list again.
#define QEL_GL_LOAD(name)                                                                  \
  g_qel_gl.name = reinterpret_cast<decltype(g_qel_gl.name)>(SDL_GL_GetProcAddress(#name)); \
  if (!g_qel_gl.name) return false;
  QEL_GL_FUNCTIONS(QEL_GL_LOAD)
#undef QEL_GL_LOAD
  g_qel_gl.loaded = true;
  return true;
}

// ---------------------------------------------------------------- window

namespace {

// When cleared through qel_set_sdl_owned, qel_platform_close and the failure paths of
// qel_platform_open leave SDL initialised instead of calling SDL_Quit.
bool g_sdl_owned = true;

// The QVT_ developer switches are read from the process environment at each use, not from the
// copy SDL takes when it starts, so a switch set while the program runs still counts.

// QVT_FORCE_USABLE_BOUNDS "WxH" with both values positive.
bool ForcedUsableBounds(SDL_Rect* bounds) {
  // Example: "1280x800" yields a 1280 by 800 rectangle at the origin, while "0x800", "1280" or an
  // unset variable fall through to the display's real bounds.
  const char* text = getenv("QVT_FORCE_USABLE_BOUNDS");
  int w = 0, h = 0;
  if (!text || sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  *bounds = SDL_Rect{0, 0, w, h};
  return true;
}

void QuitWhenOwned() {
  if (g_sdl_owned) SDL_Quit();
}

// Sets the size, then places the window inside bounds with the border sizes kept clear and the
// spare room split evenly. When the window is larger than the room the offset is zero, so it is
// pinned at the top-left just inside the borders. Example: with bounds at x 0 and 1920 wide, a
// 1000-wide window with no borders starts at x 460.
void CenterRect(SDL_Window* window, const SDL_Rect& bounds, int width, int height, int top, int left, int bottom,
                int right) {
  SDL_SetWindowSize(window, width, height);
  int room_x = bounds.w - width - left - right;
  int room_y = bounds.h - height - top - bottom;
  int x = bounds.x + left + (room_x > 0 ? room_x / 2 : 0);
  int y = bounds.y + top + (room_y > 0 ? room_y / 2 : 0);
  SDL_SetWindowPosition(window, x, y);
}

}  // namespace

void qel_set_sdl_owned(bool owned) { g_sdl_owned = owned; }
bool qel_sdl_owned(void) { return g_sdl_owned; }

// Shrinks a requested window size to fit the usable area less a 64-pixel allowance, keeping the
// aspect ratio. The size is left unchanged when it already fits, when a pointer is null or a side
// is not positive, or when no bounds can be measured.
void qel_platform_fit_bounds(int32_t* width, int32_t* height) {
  if (!width || !height || *width <= 0 || *height <= 0) return;
  SDL_Rect bounds;
  if (!ForcedUsableBounds(&bounds) && !SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &bounds)) return;
  int avail_w = bounds.w - 64, avail_h = bounds.h - 64;
  if (avail_w <= 0 || avail_h <= 0) return;
  if (*width <= avail_w && *height <= avail_h) return;
  // Example: a request of 2000x1000 on a 1064x864 usable area has 1000x800 of room. The factors
  // are 0.5 and 0.8, and the smaller gives 1000x500. The height is then raised to the 600 floor
  // because 800 has room for it, so the result is 1000x600.
  float fx = (float)avail_w / (float)*width, fy = (float)avail_h / (float)*height;
  float f = fx < fy ? fx : fy;
  // Rejects a factor that is zero or NaN, or one that would not shrink the size.
  if (!(f > 0.0f && f < 1.0f)) return;
  int w = (int)((float)*width * f), h = (int)((float)*height * f);
  // The floors apply only where the room can hold them, and the final minimum keeps the result
  // within the room even after a floor.
  if (w < 820 && avail_w >= 820) w = 820;
  if (h < 600 && avail_h >= 600) h = 600;
  *width = w < avail_w ? w : avail_w;
  *height = h < avail_h ? h : avail_h;
}

// Recomputes the logical size, pixel size and both scale factors from the window's current state.
// Call it after any size or display change so that layout and rendering agree.
void qel_platform_rescale(QelPlatform* platform) {
  if (!platform || !platform->window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(platform->window, &w, &h);
  SDL_GetWindowSizeInPixels(platform->window, &platform->pixel_width, &platform->pixel_height);
  float s = SDL_GetWindowDisplayScale(platform->window);
  if (!(s > 0.0f)) s = 1.0f;
  // QVT_FORCE_SCALE overrides the display scale only with a value above 1 and at most 4. A value
  // of "1" or "0.5", or text that atof reads as 0, keeps the system's scale.
  const char* forced = getenv("QVT_FORCE_SCALE");
  if (forced && *forced) {
    float f = (float)atof(forced);
    if (f > 1.0f && f <= 4.0f) s = f;
  }
  platform->logical_width = w;
  platform->logical_height = h;
  platform->point_scale = 1.0f;
  platform->ui_scale = s;
  // A window the system does not scale for the dense display: the launcher lays out in fewer,
  // larger units itself.
  if (s > 1.0f && w > 0 && platform->pixel_width == w) {
    // Example: a 1280x720 window whose pixel width is also 1280, at scale 2, lays out as 640x360
    // with point_scale 2. Had the system scaled it to 2560 pixels, the logical size would stay
    // 1280x720 with point_scale 1.
    platform->logical_width = (int32_t)((float)platform->pixel_width / s);
    platform->logical_height = (int32_t)((float)platform->pixel_height / s);
    if (platform->logical_width > 0) platform->point_scale = (float)w / (float)platform->logical_width;
  }
}

// Converts a logical size to window points by point_scale and centres the window on its display's
// usable area. A size that does not fit is clamped to the room and the window is maximized. It
// ends with qel_platform_rescale so that the platform's sizes match the result.
void qel_platform_place_window(QelPlatform* platform, int32_t logical_width, int32_t logical_height) {
  if (!platform || !platform->window || logical_width <= 0 || logical_height <= 0) return;
  float p = platform->point_scale > 0.0f ? platform->point_scale : 1.0f;
  int target_w = (int)((float)logical_width * p), target_h = (int)((float)logical_height * p);
  SDL_Rect bounds;
  bool have_bounds = ForcedUsableBounds(&bounds);
  if (!have_bounds) {
    SDL_DisplayID display = SDL_GetDisplayForWindow(platform->window);
    have_bounds = display != 0 && SDL_GetDisplayUsableBounds(display, &bounds);
  }
  // Without any bounds the window is resized only when point_scale differs from 1; at 1 it keeps
  // the size it was created with.
  if (!have_bounds) {
    if (p != 1.0f) {
      SDL_SetWindowSize(platform->window, target_w, target_h);
      SDL_SetWindowPosition(platform->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      qel_platform_rescale(platform);
    }
    return;
  }
  // If SDL cannot report the decorations, all four count as zero rather than keeping partial
  // values.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!SDL_GetWindowBordersSize(platform->window, &top, &left, &bottom, &right)) top = left = bottom = right = 0;
  // A 16-point margin on each side, converted to window points: 64 in all at point_scale 2.
  int margin = 2 * (int)(16.0f * p);
  int room_w = bounds.w - margin - left - right;
  int room_h = bounds.h - margin - top - bottom;
  // A usable area that the margin and borders use up entirely still centres the window at its full
  // target size.
  if (room_w <= 0 || room_h <= 0 || (target_w <= room_w && target_h <= room_h)) {
    CenterRect(platform->window, bounds, target_w, target_h, top, left, bottom, right);
  } else {
    CenterRect(platform->window, bounds, target_w < room_w ? target_w : room_w, target_h < room_h ? target_h : room_h,
               top, left, bottom, right);
    SDL_MaximizeWindow(platform->window);
  }
  qel_platform_rescale(platform);
}

// Initialises SDL, creates the window and a 3.3 core GL context, makes the context current with
// vsync, then measures and places the window. On any failure it reports to stderr, undoes what it
// made and returns false. Because the platform is zeroed first, a failed open leaves its window
// and context null.
bool qel_platform_open(QelPlatform* platform, const char* title, int32_t width, int32_t height) {
  if (!platform) return false;
  memset(platform, 0, sizeof *platform);
  qel_boot_mark("qel:platform_open:begin");
  // Required before SDL_Init when SDL_MAIN_HANDLED is defined.
  SDL_SetMainReady();
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
    fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  // SDL3 packs the version as major times a million, plus minor times a thousand, plus micro.
  int version = SDL_GetVersion();
  fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", version / 1000000, version / 1000 % 1000, version % 1000,
          SDL_GetRevision());
  // These attributes only take effect if they are set before the window and context are created.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  // The window starts hidden only when both the script and the hidden switch are set.
  if (getenv("QVT_SCRIPT") && getenv("QVT_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
  // The window is created at a size already shrunk to fit the primary display.
  // qel_platform_place_window below receives the original logical size and converts it once
  // point_scale is known.
  int32_t fit_w = width, fit_h = height;
  qel_platform_fit_bounds(&fit_w, &fit_h);
  // Under the "C" character type X11 stores a UTF-8 title (the launcher's has an em dash) as
  // Latin-1 in WM_NAME and leaves _NET_WM_NAME unset; the window manager then shows "â".
  platform_use_utf8_character_type();
  platform->window = SDL_CreateWindow((title && *title) ? title : "Launcher", fit_w, fit_h, flags);
  if (!platform->window) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    QuitWhenOwned();
    return false;
  }
  platform->gl = SDL_GL_CreateContext(platform->window);
  if (!platform->gl) {
    fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(platform->window);
    platform->window = nullptr;
    QuitWhenOwned();
    return false;
  }
  SDL_GL_MakeCurrent(platform->window, platform->gl);
  SDL_GL_SetSwapInterval(1);
  // The rescale runs first so that place_window sees this window's real point_scale on its
  // display.
  qel_platform_rescale(platform);
  qel_platform_place_window(platform, width, height);
  qel_boot_mark("qel:platform_open:window+gl_ready");
  return true;
}

// Tears down in the reverse order of open: the context, the GL entry table, the window, then SDL
// when it is owned. Each step checks for null, so a partly opened or already closed platform only
// skips the missing steps.
void qel_platform_close(QelPlatform* platform) {
  if (!platform) return;
  if (platform->gl) {
    SDL_GL_DestroyContext(platform->gl);
    platform->gl = nullptr;
  }
  // The entry points belong to the context just destroyed.
  g_qel_gl = QelGl{};
  if (platform->window) {
    SDL_DestroyWindow(platform->window);
    platform->window = nullptr;
  }
  QuitWhenOwned();
}

// Loads the picture as RGBA through qel_image_load and hands it to SDL as the window icon. An
// unreadable or oversized picture leaves the icon unchanged.
void qel_platform_set_icon(QelPlatform* platform, const char* image_path) {
  if (!platform || !platform->window || !image_path || !*image_path) return;
  int32_t w = 0, h = 0;
  uint8_t* pixels = qel_image_load(image_path, &w, &h);
  if (!pixels) return;
  // The surface borrows the pixel buffer, so it is destroyed before the pixels are freed.
  SDL_Surface* surface = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, pixels, w * 4);
  if (surface) {
    SDL_SetWindowIcon(platform->window, surface);
    SDL_DestroySurface(surface);
  }
  qel_image_free(pixels);
}

void qel_platform_swap(QelPlatform* platform) {
  if (platform && platform->window) SDL_GL_SwapWindow(platform->window);
}

// ---------------------------------------------------------------- images and textures

namespace {

// The most pixels a picture may have, for textures and for decoded images alike: checked against
// the size in the file's header before decoding, since a small PNG can claim a gigabyte of pixels.
constexpr long long kImageMaxPixels = 16777216;
// The largest picture file read: the largest picture taken, as RGBA, and room for a header.
constexpr size_t kImageFileLimit = (size_t)kImageMaxPixels * 4 + ((size_t)1 << 20);

// The picture file's bytes through the bounded reader, so a FIFO or a device link in place of a
// picture is skipped like a missing one; null when it is not a readable regular file.
uint8_t* ReadImageFile(const char* path, size_t* size) {
  uint8_t* data = nullptr;
  // stb_image takes the length as an int, so a file longer than INT_MAX is refused as well. The
  // buffer is freed on every failure.
  if (platform_read_regular_file(path, kImageFileLimit, &data, size) != kPlatformReadOk || *size > INT_MAX) {
    std::free(data);
    return nullptr;
  }
  return data;
}

}  // namespace

// Decodes in two passes. The header is read first and its claimed size is checked against the
// pixel limit; only then are the pixels decoded, always forced to four channels of RGBA. Free the
// result with qel_image_free. On failure both sizes are 0 and null is returned.
uint8_t* qel_image_load(const char* path, int32_t* width, int32_t* height) {
  if (!path || !width || !height) return nullptr;
  int w = 0, h = 0, channels = 0;
  size_t size = 0;
  uint8_t* bytes = ReadImageFile(path, &size);
  bool ok = bytes && stbi_info_from_memory(bytes, (int)size, &w, &h, &channels) && w > 0 && h > 0;
  if (ok && (long long)w * h > kImageMaxPixels) {
    fprintf(stderr, "[qel] picture %s refused: it claims %d x %d pixels, more than the %lld the launcher takes\n",
            path, w, h, kImageMaxPixels);
    ok = false;
  }
  // channels receives the file's own channel count, but the buffer holds 4 bytes per pixel
  // regardless.
  uint8_t* pixels = ok ? stbi_load_from_memory(bytes, (int)size, &w, &h, &channels, 4) : nullptr;
  std::free(bytes);
  if (pixels && (w <= 0 || h <= 0)) {
    stbi_image_free(pixels);
    pixels = nullptr;
  }
  *width = pixels ? w : 0;
  *height = pixels ? h : 0;
  return pixels;
}

void qel_image_free(uint8_t* pixels) {
  if (pixels) stbi_image_free(pixels);
}

// Makes transparent every pixel whose red, green and blue each lie within tolerance of the
// top-left pixel's colour; the alpha of all other pixels is untouched. Example: with key 255,0,255
// and tolerance 8, a pixel of 250,6,255 is cleared but 240,0,255 is kept.
void qel_image_color_key(uint8_t* rgba, int32_t width, int32_t height, int32_t tolerance) {
  if (!rgba || width <= 0 || height <= 0) return;
  if (tolerance < 0) tolerance = 0;
  // The key is taken from the first pixel, so the colour keyed out is whatever the top-left corner
  // holds.
  const int key[3] = {rgba[0], rgba[1], rgba[2]};
  size_t count = (size_t)width * (size_t)height;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = rgba + i * 4;
    if (abs(p[0] - key[0]) <= tolerance && abs(p[1] - key[1]) <= tolerance && abs(p[2] - key[2]) <= tolerance)
      p[3] = 0;
  }
}

namespace {

// A negative tolerance loads without a colour key.
QelTexture TextureLoadImpl(const char* path, int32_t tolerance) {
  // A texture whose name is 0 means failure, and callers test the name.
  QelTexture result{0, 0, 0};
  if (!path || !*path || !qel_gl_load()) return result;
  size_t size = 0;
  uint8_t* bytes = ReadImageFile(path, &size);
  if (!bytes) return result;
  int w = 0, h = 0, channels = 0;
  GLint max_size = 0;
  // Besides the pixel limit shared with qel_image_load, the texture is refused when either side
  // exceeds what this GL driver can hold.
  g_qel_gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  bool ok = stbi_info_from_memory(bytes, (int)size, &w, &h, &channels) && w > 0 && h > 0 &&
            (long long)w * h <= kImageMaxPixels && w <= max_size && h <= max_size;
  uint8_t* pixels = ok ? stbi_load_from_memory(bytes, (int)size, &w, &h, &channels, 4) : nullptr;
  std::free(bytes);
  if (!pixels) return result;
  if (tolerance >= 0) qel_image_color_key(pixels, w, h, tolerance);
  GLuint name = 0;
  g_qel_gl.glGenTextures(1, &name);
  g_qel_gl.glBindTexture(GL_TEXTURE_2D, name);
  // The unpack alignment stays at 1 for later uploads, while the texture binding is reset to 0
  // afterwards.
  g_qel_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  g_qel_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  g_qel_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  g_qel_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  g_qel_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // GL holds its own copy of the data once glTexImage2D returns, so the decoded pixels are freed
  // right after.
  g_qel_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  g_qel_gl.glBindTexture(GL_TEXTURE_2D, 0);
  stbi_image_free(pixels);
  result = QelTexture{name, w, h};
  return result;
}

}  // namespace

QelTexture qel_texture_load(const char* path) { return TextureLoadImpl(path, -1); }

QelTexture qel_texture_load_keyed(const char* path, int32_t tolerance) {
  // Negative tolerances become 0 here, so this path always keys, at least on the exact corner
  // colour; only qel_texture_load passes -1.
  return TextureLoadImpl(path, tolerance < 0 ? 0 : tolerance);
}

// The name is cleared even when no GL entry points can be loaded, so a second release does
// nothing.
void qel_texture_release(QelTexture* texture) {
  if (!texture || texture->name == 0) return;
  if (qel_gl_load()) {
    GLuint name = texture->name;
    g_qel_gl.glDeleteTextures(1, &name);
  }
  texture->name = 0;
}

// ---------------------------------------------------------------- gamepads

namespace {

// A registry slot pairing SDL's joystick id with the gamepad opened for it. A null pad marks the
// slot free, and gyro_on records whether this code enabled the gyro sensor.
struct GamepadSlot {
  SDL_JoystickID id;
  SDL_Gamepad* pad;
  int32_t gyro_on;
};
GamepadSlot g_slots[kQelGamepadSlots];

void GyroOff(GamepadSlot& slot) {
  if (slot.gyro_on) {
    SDL_SetGamepadSensorEnabled(slot.pad, SDL_SENSOR_GYRO, false);
    slot.gyro_on = 0;
  }
}

void CloseSlot(GamepadSlot& slot) {
  GyroOff(slot);
  SDL_CloseGamepad(slot.pad);
  // Resetting the whole slot frees it for the next pad that qel_gamepads_refresh opens.
  slot = GamepadSlot{0, nullptr, 0};
}

SDL_Gamepad* OpenPadFor(uint32_t joystick_id) {
  int32_t slot = qel_gamepad_slot_find(joystick_id);
  return slot < 0 ? nullptr : g_slots[slot].pad;
}

}  // namespace

// Only occupied slots match, so an id of 0 left in a free slot is never found.
int32_t qel_gamepad_slot_find(uint32_t joystick_id) {
  for (int32_t i = 0; i < kQelGamepadSlots; ++i)
    if (g_slots[i].pad && g_slots[i].id == joystick_id) return i;
  return -1;
}

// Lists the connected gamepads into items, up to both capacity and the slot count. Each new pad is
// opened into a free slot, its gyro is turned on or off according to gyro_wanted, and its gyro z
// rate is read. Slots whose pad was not listed are closed afterwards, so regular calls keep the
// registry in step with what is plugged in. Returns the number of items filled.
int32_t qel_gamepads_refresh(QelGamepadItem* items, int32_t capacity, bool gyro_wanted) {
  if (!items || capacity <= 0) return 0;
  if (capacity > kQelGamepadSlots) capacity = kQelGamepadSlots;
  // Every item starts zeroed, so gyro_valid stays 0 unless a reading succeeds.
  memset(items, 0, sizeof(QelGamepadItem) * (size_t)capacity);
  int connected = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&connected);
  int32_t count = 0;
  for (int i = 0; ids && i < connected && count < capacity; ++i) {
    QelGamepadItem& item = items[count++];
    item.id = ids[i];
    const char* name = SDL_GetGamepadNameForID(ids[i]);
    snprintf(item.name, sizeof item.name, "%s", (name && *name) ? name : "Gamepad");
    SDL_GUIDToString(SDL_GetGamepadGUIDForID(ids[i]), item.guid, (int)sizeof item.guid);
    int32_t slot = qel_gamepad_slot_find(ids[i]);
    if (slot < 0) {
      // The first free slot wins, and the loop stops as soon as one is found.
      for (int32_t s = 0; s < kQelGamepadSlots && slot < 0; ++s)
        if (!g_slots[s].pad) slot = s;
      if (slot >= 0) {
        SDL_Gamepad* pad = SDL_OpenGamepad(ids[i]);
        if (pad) {
          g_slots[slot] = GamepadSlot{ids[i], pad, 0};
          char* mapping = SDL_GetGamepadMapping(pad);
          fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", (unsigned)ids[i],
                  item.name, item.guid[0] ? item.guid : "unknown", mapping ? mapping : "");
          SDL_free(mapping);
        } else {
          // A pad SDL fails to open is still listed but takes no slot.
          slot = -1;
        }
      }
    }
    if (slot < 0) continue;  // every slot taken: listed but not opened
    GamepadSlot& open = g_slots[slot];
    // The enable result is stored, so a pad whose sensor refuses stays off and is tried again on
    // the next refresh.
    if (gyro_wanted && !open.gyro_on && SDL_GamepadHasSensor(open.pad, SDL_SENSOR_GYRO))
      open.gyro_on = SDL_SetGamepadSensorEnabled(open.pad, SDL_SENSOR_GYRO, true) ? 1 : 0;
    if (!gyro_wanted) GyroOff(open);
    float gyro[3] = {0, 0, 0};
    if (gyro_wanted && open.gyro_on && SDL_GetGamepadSensorData(open.pad, SDL_SENSOR_GYRO, gyro, 3)) {
      item.gyro_valid = 1;
      item.gyro_z = gyro[2];
    }
  }
  SDL_free(ids);
  // A pad that was unplugged, or one left out because capacity was smaller than the number
  // connected, loses its slot here.
  for (GamepadSlot& slot : g_slots) {
    if (!slot.pad) continue;
    bool listed = false;
    for (int32_t i = 0; i < count && !listed; ++i) listed = items[i].id == slot.id;
    if (!listed) CloseSlot(slot);
  }
  return count;
}

void qel_gamepads_close_all(void) {
  for (GamepadSlot& slot : g_slots)
    if (slot.pad) CloseSlot(slot);
}

// An id with no open pad counts as at rest. Otherwise any pressed button among the first 26
// indices, or any of the first 6 axes beyond 7999 in either direction, means the pad is in use.
bool qel_gamepad_at_rest(uint32_t joystick_id) {
  SDL_Gamepad* pad = OpenPadFor(joystick_id);
  if (!pad) return true;
  for (int b = 0; b < 26; ++b)
    if (SDL_GetGamepadButton(pad, (SDL_GamepadButton)b)) return false;
  for (int a = 0; a < 6; ++a) {
    int value = SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)a);
    if (value < -7999 || value > 7999) return false;
  }
  return true;
}

// Bit b of the result is set while button b is held, for the first 26 button indices. A pad that
// is not open gives 0.
uint32_t qel_gamepad_buttons(uint32_t joystick_id) {
  SDL_Gamepad* pad = OpenPadFor(joystick_id);
  if (!pad) return 0;
  uint32_t mask = 0;
  for (int b = 0; b < 26; ++b)
    if (SDL_GetGamepadButton(pad, (SDL_GamepadButton)b)) mask |= 1u << b;
  return mask;
}

// ---------------------------------------------------------------- developer aids

namespace {

// The developer script. text holds a copy of QVT_SCRIPT cut into commands in place, next is the
// index of the command to run, wait counts the calls still to skip, and text_event keeps the
// string that a pushed text event points at.
struct UiScript {
  char text[2048];
  char* commands[64];
  int32_t count;
  int32_t next;
  int32_t wait;
  bool loaded;
  char text_event[256];
};
UiScript g_script;

// The joystick id the synthetic gamepad events carry.
constexpr SDL_JoystickID kScriptPadId = 42;

SDL_WindowID WindowId(const QelPlatform* platform) {
  return (platform && platform->window) ? SDL_GetWindowID(platform->window) : 0;
}

bool ArgInt(const char* arg, int* value) { return sscanf(arg, "%d", value) == 1; }

// View names not in the table are ignored.
void ScriptView(LauncherModel* model, const char* name) {
  static const struct {
    const char* name;
    int32_t screen;
  } kViews[] = {{"dashboard", kScreenDashboard},    {"settings", kScreenSettings},
                {"controller", kScreenController},  {"assist_tools", kScreenAssist},
                {"credits", kScreenCredits},        {"netplay_mode", kScreenNetplayMode},
                {"netplay", kScreenLobbyList},      {"lobby", kScreenLobbyRoom}};
  for (const auto& view : kViews) {
    if (strcmp(name, view.name) != 0) continue;
    // The lobby list connects again when it is entered anew.
    if (view.screen == kScreenLobbyList) model->lobby_refresh_started = 0;
    launcher_set_screen(model, view.screen);
    return;
  }
}

// Pushes a press and then a release of the button as gamepad events from kScriptPadId, so both
// reach the event queue in one call.
void PushPadButton(int button) {
  for (bool down : {true, false}) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    event.gbutton.which = kScriptPadId;
    event.gbutton.button = (Uint8)button;
    event.gbutton.down = down;
    SDL_PushEvent(&event);
  }
}

// A virtual SDL gamepad the script attaches and moves: it reaches the launcher as a real pad does
// (registry, rest checks, events).
SDL_Joystick* g_script_vpad = nullptr;

// Attaches at most one virtual pad, which then stays open. A failure is reported, and the next
// "vpad:" command tries again.
void AttachScriptPad() {
  if (g_script_vpad) return;
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "Script Pad";
  SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  if (id) g_script_vpad = SDL_OpenJoystick(id);
  if (!g_script_vpad) fprintf(stderr, "[dbg] vpad: %s\n", SDL_GetError());
}

// Warps the real pointer to the point, then pushes a motion event and a left-button press and
// release there, each carrying the window's id.
void PushClick(QelPlatform* platform, float x, float y) {
  SDL_WindowID id = WindowId(platform);
  if (platform && platform->window) SDL_WarpMouseInWindow(platform->window, x, y);
  SDL_Event motion{};
  motion.type = SDL_EVENT_MOUSE_MOTION;
  motion.motion.windowID = id;
  motion.motion.x = x;
  motion.motion.y = y;
  SDL_PushEvent(&motion);
  for (bool down : {true, false}) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.windowID = id;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.down = down;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
  }
}

// "ctrl+", "alt+" and "shift+" prefixes (any case, any order) of a "key:" argument become modifier
// bits; what follows is the key's name ("Keypad +" keeps its '+'). A prefix with nothing after it
// is left as the name, and so reported as an unknown key.
const char* StripKeyModifiers(const char* arg, uint16_t* modifiers) {
  static const struct {
    const char* prefix;
    uint16_t bit;
  } kPrefixes[] = {{"ctrl+", SDL_KMOD_LCTRL}, {"alt+", SDL_KMOD_LALT}, {"shift+", SDL_KMOD_LSHIFT}};
  // Repeats until no prefix matches, so "Shift+ctrl+a" sets both bits and leaves the name "a"; a
  // repeated prefix just sets its bit again.
  for (bool found = true; found;) {
    found = false;
    for (const auto& p : kPrefixes) {
      size_t len = strlen(p.prefix);
      // Requiring a character after the prefix keeps a bare "ctrl+" as the name instead of
      // stripping it to nothing.
      if (SDL_strncasecmp(arg, p.prefix, len) == 0 && arg[len] != '\0') {
        *modifiers |= p.bit;
        arg += len;
        found = true;
      }
    }
  }
  return arg;
}

// Commands that need no model run while the preparation modal hides the pages.
bool RunsWithoutModel(const char* command) {
  // Only prefixes are compared, so "size:" with any argument counts, while "quit" must match
  // exactly.
  static const char* const kUnbound[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
  for (const char* prefix : kUnbound)
    if (strncmp(command, prefix, strlen(prefix)) == 0) return true;
  return strcmp(command, "quit") == 0;
}

// Runs one command; true for "quit".
bool Execute(QelPlatform* platform, LauncherModel* model, const char* command) {
  // The verb includes its colon. "player:3" gives a verb_len of 7 and the arg "3", while "vpad"
  // with no colon compares its whole length and so matches no verb.
  const char* colon = strchr(command, ':');
  size_t verb_len = colon ? (size_t)(colon - command + 1) : strlen(command);
  const char* arg = colon ? colon + 1 : "";
  auto is = [&](const char* verb) { return strlen(verb) == verb_len && strncmp(command, verb, verb_len) == 0; };
  int n = 0;
  if (strcmp(command, "quit") == 0) return true;
  if (is("view:")) {
    ScriptView(model, arg);
  } else if (is("player:")) {
    // Clamps to players 0 through 7; for example, 12 becomes 7.
    if (ArgInt(arg, &n)) model->selected_player = n < 0 ? 0 : (n > 7 ? 7 : n);
  } else if (is("capbtn:")) {
    if (ArgInt(arg, &n)) launcher_key_capture_begin(model, n);
  } else if (is("cappad:")) {
    if (ArgInt(arg, &n)) launcher_pad_capture_begin(model, n);
  } else if (is("caphk:")) {
    if (ArgInt(arg, &n)) launcher_hotkey_capture_begin(model, n);
  } else if (is("padbutton:")) {
    // Button numbers outside 0 through 31 are ignored.
    if (ArgInt(arg, &n) && n >= 0 && n <= 31) PushPadButton(n);
  } else if (is("padaxis:")) {
    int axis = 0, value = 0;
    // Values are kept within the Sint16 range before the cast, so they cannot wrap.
    if (sscanf(arg, "%d,%d", &axis, &value) == 2 && axis >= 0 && axis <= 5 && value >= -32768 && value <= 32767) {
      SDL_Event event{};
      event.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
      event.gaxis.which = kScriptPadId;
      event.gaxis.axis = (Uint8)axis;
      event.gaxis.value = (Sint16)value;
      SDL_PushEvent(&event);
    }
  } else if (is("vpad:")) {
    AttachScriptPad();
  } else if (is("vpadbutton:") || is("vpadaxis:")) {
    int index = 0, value = 0;
    // Both commands are ignored until "vpad:" has attached the pad.
    if (g_script_vpad && sscanf(arg, "%d,%d", &index, &value) == 2) {
      if (is("vpadbutton:") && index >= 0 && index < SDL_GAMEPAD_BUTTON_COUNT)
        SDL_SetJoystickVirtualButton(g_script_vpad, index, value != 0);
      else if (is("vpadaxis:") && index >= 0 && index < SDL_GAMEPAD_AXIS_COUNT && value >= -32768 && value <= 32767)
        SDL_SetJoystickVirtualAxis(g_script_vpad, index, (Sint16)value);
    }
  } else if (is("size:")) {
    int w = 0, h = 0;
    if (sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && platform && platform->window) {
      SDL_SetWindowSize(platform->window, w, h);
      qel_platform_rescale(platform);
    }
  } else if (is("click:")) {
    float x = 0, y = 0;
    if (sscanf(arg, "%f,%f", &x, &y) == 2) PushClick(platform, x, y);
  } else if (is("key:")) {
    uint16_t modifiers = 0;
    const char* name = StripKeyModifiers(arg, &modifiers);
    // "escape" is mapped directly, and other names go through SDL's key names. A name SDL does not
    // know is reported with the full argument, modifiers included.
    SDL_Keycode key = strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN)
      fprintf(stderr, "[dbg] unknown key: %s\n", arg);
    else
      qel_push_key_event(platform, (int32_t)key, modifiers);
  } else if (is("text:")) {
    // The text is kept in g_script so the buffer the event points at outlives this call. Arguments
    // longer than 255 bytes are cut.
    snprintf(g_script.text_event, sizeof g_script.text_event, "%s", arg);
    SDL_Event event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    event.text.windowID = WindowId(platform);
    event.text.text = g_script.text_event;
    SDL_PushEvent(&event);
  } else if (is("wait:")) {
    // The count is in later qel_script_run_command calls skipped, not in time.
    if (ArgInt(arg, &n)) g_script.wait = n;
  } else if (is("shot:")) {
    // Captures the whole drawable at the window's current pixel size.
    if (platform) qel_debug_screenshot(arg, platform->pixel_width, platform->pixel_height);
  } else {
    fprintf(stderr, "[dbg] unknown command: %s\n", command);
  }
  return false;
}

}  // namespace

// Reads QVT_SCRIPT and splits it at each ';' into at most 64 commands, dropping leading spaces and
// empty pieces; text past 2047 characters is cut. For example, "view:settings; wait:3;;shot:a.png"
// gives three commands. An empty or unset variable still marks the script loaded with no commands,
// so the steppers do nothing.
void qel_script_load(void) {
  const char* value = getenv("QVT_SCRIPT");
  g_script.loaded = true;
  g_script.count = 0;
  g_script.next = 0;  // each window run starts its script from the top
  g_script.wait = 0;
  if (!value || !*value) return;
  snprintf(g_script.text, sizeof g_script.text, "%s", value);
  for (char* piece = g_script.text; piece && g_script.count < 64;) {
    char* end = strchr(piece, ';');
    if (end) *end = '\0';
    while (*piece == ' ') ++piece;
    if (*piece) g_script.commands[g_script.count++] = piece;
    piece = end ? end + 1 : nullptr;
  }
  if (g_script.count > 0) fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
}

bool qel_script_run_command(QelPlatform* platform, LauncherModel* model) {
  // Runs at most one command per call. Returns true when the script has run out or a "quit" ran.
  // Returns false when nothing is loaded, the model has an action pending, a wait is counting
  // down, or the command needs a model that is absent.
  if (!g_script.loaded || g_script.count <= 0) return false;
  if (model && model->action != kModelActionNone) return false;
  if (g_script.wait > 0) {
    --g_script.wait;
    return false;
  }
  if (g_script.next >= g_script.count) return true;
  const char* command = g_script.commands[g_script.next];
  // The command is not consumed, so it runs once a model is passed again.
  if (!model && !RunsWithoutModel(command)) return false;  // waits for the pages to come back
  ++g_script.next;
  return Execute(platform, model, command);
}

// With a model, reaching the end of the script also asks the launcher to quit through the model's
// action.
bool qel_script_step(QelPlatform* platform, LauncherModel* model) {
  if (!qel_script_run_command(platform, model)) return false;
  if (model) model->action = kModelActionQuit;
  return true;
}

// For the time when no model exists; commands that need one stay queued.
bool qel_script_step_unbound(QelPlatform* platform) { return qel_script_run_command(platform, nullptr); }

// Pushes a key press and then a release, both carrying the keycode, the scancode SDL maps it to,
// the given modifiers and the window's id.
void qel_push_key_event(QelPlatform* platform, int32_t keycode, uint16_t modifiers) {
  SDL_WindowID id = WindowId(platform);
  SDL_Scancode scancode = SDL_GetScancodeFromKey((SDL_Keycode)keycode, nullptr);
  for (bool down : {true, false}) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = id;
    event.key.key = (SDL_Keycode)keycode;
    event.key.scancode = scancode;
    event.key.mod = modifiers;
    event.key.down = down;
    SDL_PushEvent(&event);
  }
}

// Reads width by height pixels from the current GL read buffer, starting at its bottom-left
// corner. It drops alpha, flips the rows and writes an RGB PNG to path. Returns true only when the
// whole file was written and closed, and each outcome is logged to stderr.
bool qel_debug_screenshot(const char* path, int32_t width, int32_t height) {
  if (!path || width <= 0 || height <= 0 || !qel_gl_load()) return false;
  size_t row = (size_t)width * 4, out_row = (size_t)width * 3;
  uint8_t* rgba = (uint8_t*)malloc(row * (size_t)height);
  uint8_t* rgb = (uint8_t*)malloc(out_row * (size_t)height);
  bool ok = false;
  if (rgba && rgb) {
    // A pack alignment of 1 keeps each row exactly width times 4 bytes, as the row arithmetic
    // below assumes.
    g_qel_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_qel_gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // GL's rows run bottom-up; the PNG's top-down.
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* src = rgba + row * (size_t)(height - 1 - y);
      uint8_t* dst = rgb + out_row * (size_t)y;
      for (int32_t x = 0; x < width; ++x) memcpy(dst + x * 3, src + x * 4, 3);
    }
    int png_size = 0;
    unsigned char* png = stbi_write_png_to_mem(rgb, (int)out_row, width, height, 3, &png_size);
    FILE* file = png ? fopen(path, "wb") : nullptr;
    if (file) {
      ok = fwrite(png, 1, (size_t)png_size, file) == (size_t)png_size;
      ok = (fclose(file) == 0) && ok;
    }
    free(png);
  }
  free(rgba);
  free(rgb);
  if (ok)
    fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  else
    fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
  return ok;
}
