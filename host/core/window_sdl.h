// The window sizing and hit test applied to the SDL game window.
#pragma once

#include <SDL3/SDL_video.h>

#include "host/core/window_sizing.h"

// The hit-test callback for SDL_SetWindowHitTest (data unused).
SDL_HitTestResult WindowHitTest(SDL_Window* window, const SDL_Point* point, void* data);
// Installs WindowHitTest on the window; false when SDL refuses.
bool WindowInstallHitTest(SDL_Window* window);

// Changes g_window_scale by `step` (+1, -1 or 0) and resizes the window to base * scale, centred
// on the mouse pointer when the borders are known, else on the screen. Nothing happens while the
// window is fullscreen, minimised or maximised.
void ResizeWindowForScale(SDL_Window* window, WindowSize base, int32_t step);

// Refresh rate of the current mode of the window's display; 60 without a window or a mode.
double GetDisplayRefreshRate(SDL_Window* window);
