/*
 * Pure arithmetic for the window's scale, its placement and its hit regions, with no SDL calls.
 * The one piece of state is g_window_scale, which window_sdl.cpp reads and then stores back after
 * passing it through WindowStepScale.
 */
#include "host/core/window_sizing.h"

uint8_t g_window_scale = 2;

WindowSize WindowBaseSize(int32_t output_width, WindowWidthHook width_hook, WindowHeightHook height_hook) {
  // The + 2 rounds to nearest: an output width of 255 gives (1275 + 2) / 4 = 319.
  WindowSize base = {(output_width * 5 + 2) / 4, 240};
  if (width_hook) {
    int32_t width = width_hook(output_width);
    if (width > 0) base.width = width;
  }
  if (height_hook) {
    int32_t height = height_hook();
    if (height > 0) base.height = height;
  }
  // A zero base would divide by zero in the scale arithmetic.
  if (base.width < 1) base.width = 1;
  return base;
}

int32_t WindowLargestScale(WindowSize base, WindowRect usable, WindowBorders borders) {
  if (base.width < 1 || base.height < 1) return kWindowScaleMax;
  // Adding a quarter of the base lets the window overhang by up to that much. For example, base
  // 320x240, usable 1920x1040 and borders 31/1/1/1 give by_width (80 + 1918) / 320 = 6 and
  // by_height (60 + 1008) / 240 = 4, so 4.
  int32_t by_width = (base.width / 4 + usable.width - borders.left - borders.right) / base.width;
  int32_t by_height = (base.height / 4 + usable.height - borders.top - borders.bottom) / base.height;
  int32_t largest = by_width < by_height ? by_width : by_height;
  return largest < kWindowScaleMax ? largest : kWindowScaleMax;
}

int32_t WindowStepScale(int32_t scale, int32_t step, int32_t largest) {
  int32_t next = scale + step;
  if (next > largest) next = largest;
  // The lower bound is applied last, so a largest of 0 (usable space under three quarters of the
  // base) still gives scale 1.
  return next < kWindowScaleMin ? kWindowScaleMin : next;
}

static int32_t place_axis(int32_t pointer, int32_t size, int32_t usable_start, int32_t usable_size, int32_t lead,
                          int32_t trail) {
  int32_t far = usable_start + usable_size - size - lead - trail;
  // The window is centred on the pointer, then pulled back from the far edge, then from the near
  // edge. The near edge wins when the window is larger than the usable area, so its top-left
  // border stays on screen.
  int32_t start = pointer - size / 2;
  if (start > far) start = far;
  return start > usable_start + lead ? start : usable_start + lead;
}

WindowPoint WindowPlaceOnPointer(int32_t pointer_x, int32_t pointer_y, WindowSize size, WindowRect usable,
                                WindowBorders borders) {
  return {place_axis(pointer_x, size.width, usable.x, usable.width, borders.left, borders.right),
          place_axis(pointer_y, size.height, usable.y, usable.height, borders.top, borders.bottom)};
}

WindowHitResult WindowHitTestAt(int32_t x, int32_t y, WindowSize window, bool fullscreen, bool ctrl_held) {
  if (fullscreen) return kWindowHitNormal;
  if (ctrl_held) return kWindowHitDraggable;
  const int32_t band = kWindowResizeBand;
  if (y < band) {
    if (x < band) return kWindowHitResizeTopLeft;
    return x < window.width - band ? kWindowHitResizeTop : kWindowHitResizeTopRight;
  }
  if (y >= window.height - band) {
    if (x < band) return kWindowHitResizeBottomLeft;
    return x < window.width - band ? kWindowHitResizeBottom : kWindowHitResizeBottomRight;
  }
  if (x < band) return kWindowHitResizeLeft;
  if (x >= window.width - band) return kWindowHitResizeRight;
  return kWindowHitNormal;
}

int32_t WindowScaleFromSetting(int32_t setting) {
  // Zero or negative settings give 2, the same as g_window_scale's initial value.
  if (setting < kWindowScaleMin) return 2;
  return setting > kWindowScaleMax ? kWindowScaleMax : setting;
}
