// The game window's size as a multiple of the guest picture, its placement when that multiple
// changes, and the hit test that lets the borderless window be moved and resized. The arithmetic
// is pure; window_sdl.cpp applies it to the SDL window.
#pragma once

#include <cstdint>

constexpr int32_t kWindowScaleMin = 1;
constexpr int32_t kWindowScaleMax = 10;
// Width of the band along the window's edges that resizes a borderless window.
constexpr int32_t kWindowResizeBand = 20;

struct WindowSize {
  int32_t width;
  int32_t height;
};

struct WindowPoint {
  int32_t x, y;
};

struct WindowRect {
  int32_t x, y, width, height;
};

struct WindowBorders {
  int32_t top, left, bottom, right;
};

// Border sizes assumed when the windowing system cannot tell them.
constexpr WindowBorders kWindowDefaultBorders = {31, 1, 1, 1};

// The title's window-size hooks (either may be null).
typedef int32_t (*WindowWidthHook)(int32_t output_width);
typedef int32_t (*WindowHeightHook)(void);

// The window at scale 1: the width hook's result, else (output width * 5 + 2) / 4 (320 for 256
// pixels); the height hook's result, else 240. A hook result below 1 falls back to the default.
WindowSize WindowBaseSize(int32_t output_width, WindowWidthHook width_hook, WindowHeightHook height_hook);

// The largest scale whose window, borders included, still fits the usable area (a quarter of the
// base may hang over), capped at 10.
int32_t WindowLargestScale(WindowSize base, WindowRect usable, WindowBorders borders);

// The scale after a step of +1, -1 or 0, kept within 1..largest.
int32_t WindowStepScale(int32_t scale, int32_t step, int32_t largest);

// Top-left corner for a window of `size` centred on the pointer, clamped so that it stays within
// the usable area with its borders.
WindowPoint WindowPlaceOnPointer(int32_t pointer_x, int32_t pointer_y, WindowSize size, WindowRect usable,
                                WindowBorders borders);

// What a point of the window does; the values are SDL's hit-test results.
enum WindowHitResult : int32_t {
  kWindowHitNormal = 0,
  kWindowHitDraggable = 1,
  kWindowHitResizeTopLeft = 2,
  kWindowHitResizeTop = 3,
  kWindowHitResizeTopRight = 4,
  kWindowHitResizeRight = 5,
  kWindowHitResizeBottomRight = 6,
  kWindowHitResizeBottom = 7,
  kWindowHitResizeBottomLeft = 8,
  kWindowHitResizeLeft = 9,
};

// Normal everywhere in fullscreen; draggable anywhere with Ctrl held; else the 20-pixel band
// along the edges resizes (corners first) and the rest is normal.
WindowHitResult WindowHitTestAt(int32_t x, int32_t y, WindowSize window, bool fullscreen, bool ctrl_held);

// The current scale (1..10).
extern uint8_t g_window_scale;

// The start-up scale from the WindowScale setting: 1..10 as given, larger values 10, 0 (or less) 2.
int32_t WindowScaleFromSetting(int32_t setting);
