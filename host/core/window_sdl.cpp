/*
 * Applies the pure window arithmetic of window_sizing to a live SDL window. It reads the window's
 * size, flags, modifier state, display bounds and borders from SDL, passes them to the matching
 * pure function and writes the result back. ResizeWindowForScale also stores the new scale in the
 * shared g_window_scale, so the next step starts from it.
 */
#include "host/core/window_sdl.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>

// The cast in WindowHitTest depends on these equalities; if the numbering ever differed, the build
// would fail rather than report the wrong edge.
static_assert((int)kWindowHitNormal == SDL_HITTEST_NORMAL && (int)kWindowHitDraggable == SDL_HITTEST_DRAGGABLE &&
              (int)kWindowHitResizeTopLeft == SDL_HITTEST_RESIZE_TOPLEFT &&
              (int)kWindowHitResizeTop == SDL_HITTEST_RESIZE_TOP &&
              (int)kWindowHitResizeTopRight == SDL_HITTEST_RESIZE_TOPRIGHT &&
              (int)kWindowHitResizeRight == SDL_HITTEST_RESIZE_RIGHT &&
              (int)kWindowHitResizeBottomRight == SDL_HITTEST_RESIZE_BOTTOMRIGHT &&
              (int)kWindowHitResizeBottom == SDL_HITTEST_RESIZE_BOTTOM &&
              (int)kWindowHitResizeBottomLeft == SDL_HITTEST_RESIZE_BOTTOMLEFT &&
              (int)kWindowHitResizeLeft == SDL_HITTEST_RESIZE_LEFT,
              "hit-test results mirror SDL's");

SDL_HitTestResult WindowHitTest(SDL_Window* window, const SDL_Point* point, void*) {
  if (!window || !point) return SDL_HITTEST_NORMAL;
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  // Ctrl is read from SDL's modifier state at the moment of each test, so holding it turns the
  // whole window into a drag handle.
  bool ctrl_held = (SDL_GetModState() & SDL_KMOD_CTRL) != 0;
  return (SDL_HitTestResult)WindowHitTestAt(point->x, point->y, {width, height}, fullscreen, ctrl_held);
}

bool WindowInstallHitTest(SDL_Window* window) { return window && SDL_SetWindowHitTest(window, WindowHitTest, nullptr); }

void ResizeWindowForScale(SDL_Window* window, WindowSize base, int32_t step) {
  if (!window) return;
  // The return comes before the step, so g_window_scale stays unchanged in these states too.
  if (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
  // Without usable display bounds, the only cap is kWindowScaleMax.
  int32_t largest = kWindowScaleMax;
  WindowBorders borders = kWindowDefaultBorders;
  bool borders_known = false;
  SDL_Rect usable = {0, 0, 0, 0};
  SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  bool usable_known = display != 0 && SDL_GetDisplayUsableBounds(display, &usable);
  if (usable_known) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right)) {
      borders = {top, left, bottom, right};
      borders_known = true;
    }
    // When SDL cannot report the borders, the default borders still cap the scale, but the window
    // is then only centred on the screen, not placed on the pointer.
    largest = WindowLargestScale(base, {usable.x, usable.y, usable.w, usable.h}, borders);
  }
  int32_t scale = WindowStepScale(g_window_scale, step, largest);
  g_window_scale = (uint8_t)scale;
  WindowSize size = {base.width * scale, base.height * scale};
  SDL_SetWindowSize(window, size.width, size.height);
  if (borders_known) {
    float mouse_x = 0, mouse_y = 0;
    SDL_GetGlobalMouseState(&mouse_x, &mouse_y);
    WindowPoint at = WindowPlaceOnPointer((int32_t)mouse_x, (int32_t)mouse_y, size,
                                          {usable.x, usable.y, usable.w, usable.h}, borders);
    SDL_SetWindowPosition(window, at.x, at.y);
  } else {
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
}

double GetDisplayRefreshRate(SDL_Window* window) {
  if (!window) return 60.0;
  SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
  if (!mode) return 60.0;
  if (mode->refresh_rate_numerator > 0 && mode->refresh_rate_denominator > 0)
    return (double)mode->refresh_rate_numerator / mode->refresh_rate_denominator;
  // The rational rate is preferred: for example, a numerator of 60000 and a denominator of 1001
  // give about 59.94. The float field comes next, then 60.
  return mode->refresh_rate > 0.0f ? (double)mode->refresh_rate : 60.0;
}
