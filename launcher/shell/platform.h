// The launcher's thin layer over SDL3 and OpenGL: the window and its GL 3.3 context, sizes and
// scales, textures from image files, the registry of open gamepads, and the developer aids (the
// QVT_SCRIPT automation, synthetic key events, framebuffer screenshots). Main thread only.
#pragma once

#include <cstdint>

#include "launcher/bindings/gamepad_item.h"

struct SDL_Window;
struct SDL_GLContextState;
struct LauncherModel;

struct QelPlatform {
  SDL_Window* window;
  SDL_GLContextState* gl;
  int32_t logical_width;  // the launcher's UI units; ImGui lays out in these
  int32_t logical_height;
  int32_t pixel_width;  // the drawable size
  int32_t pixel_height;
  float ui_scale;     // the display scale, 1 when not positive, or QVT_FORCE_SCALE
  float point_scale;  // window points per logical unit
  uint8_t close_requested;
};

struct QelTexture {
  uint32_t name;  // GL texture, 0 = none
  int32_t width;
  int32_t height;
};

// Window.
bool qel_platform_open(QelPlatform* platform, const char* title, int32_t width, int32_t height);
void qel_platform_close(QelPlatform* platform);
void qel_platform_rescale(QelPlatform* platform);
void qel_platform_place_window(QelPlatform* platform, int32_t logical_width, int32_t logical_height);
void qel_platform_fit_bounds(int32_t* width, int32_t* height);
void qel_platform_set_icon(QelPlatform* platform, const char* image_path);
void qel_platform_swap(QelPlatform* platform);
// While false (the launcher runs over the host's running game) nothing here calls SDL_Quit.
void qel_set_sdl_owned(bool owned);
bool qel_sdl_owned(void);

// Images and textures.
uint8_t* qel_image_load(const char* path, int32_t* width, int32_t* height);
void qel_image_free(uint8_t* pixels);
QelTexture qel_texture_load(const char* path);
QelTexture qel_texture_load_keyed(const char* path, int32_t tolerance);
void qel_texture_release(QelTexture* texture);

// Gamepads.
int32_t qel_gamepads_refresh(QelGamepadItem* items, int32_t capacity, bool gyro_wanted);
void qel_gamepads_close_all(void);
int32_t qel_gamepad_slot_find(uint32_t joystick_id);  // -1 when none
bool qel_gamepad_at_rest(uint32_t joystick_id);
uint32_t qel_gamepad_buttons(uint32_t joystick_id);

// Developer aids.
void qel_script_load(void);
bool qel_script_step(QelPlatform* platform, LauncherModel* model);
bool qel_script_step_unbound(QelPlatform* platform);
bool qel_script_run_command(QelPlatform* platform, LauncherModel* model);
// A key-down and key-up pair; modifiers (SDL_Keymod bits) ride on both events, as SDL reports
// them while the modifier keys are held.
void qel_push_key_event(QelPlatform* platform, int32_t keycode, uint16_t modifiers = 0);
bool qel_debug_screenshot(const char* path, int32_t width, int32_t height);
