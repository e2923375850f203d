/*
 * Checks the window helpers against a real SDL window: scale steps resize the window within the
 * display's usable area, a fullscreen window keeps its scale, the hit-test callback reads the
 * window's size and modifier state, and the refresh rate has a fallback without a window. Each
 * fixture test starts SDL video and a 640 x 480 resizable window, skipping when neither is
 * available, and sets g_window_scale to 2 so every test starts from a known scale.
 */
#include "host/core/window_sdl.h"

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>
#include <gtest/gtest.h>

namespace {

class WindowSdl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no video driver: " << SDL_GetError();
    window_ = SDL_CreateWindow("test", 640, 480, SDL_WINDOW_RESIZABLE);
    if (!window_) GTEST_SKIP() << "no window: " << SDL_GetError();
    // g_window_scale is global and outlives a test, so it is reset here;
    // FullscreenWindowKeepsItsScale expects exactly 2.
    g_window_scale = 2;
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, so window_ may still be null here.
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  SDL_Window* window_ = nullptr;
};

TEST_F(WindowSdl, ScaleStepsResizeTheWindowWithinTheDisplay) {
  const WindowSize base = {320, 240};
  SDL_Rect usable;
  ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(window_), &usable));
  int top = 0, left = 0, bottom = 0, right = 0;
  WindowBorders borders = kWindowDefaultBorders;
  // When SDL cannot report the borders, the defaults stand in the arithmetic below.
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right)) borders = {top, left, bottom, right};
  const int32_t largest = WindowLargestScale(base, {usable.x, usable.y, usable.w, usable.h}, borders);
  // Twelve steps are more than the scale cap, so the scale ends at the largest that fits.
  for (int i = 0; i < 12; ++i) ResizeWindowForScale(window_, base, +1);
  // A display too small for even scale 1 gives largest 0, yet the scale never drops below 1.
  EXPECT_EQ(g_window_scale, largest < 1 ? 1 : largest);
  for (int i = 0; i < 12; ++i) ResizeWindowForScale(window_, base, -1);
  EXPECT_EQ(g_window_scale, 1);
  int width = 0, height = 0;
  // The resize is asynchronous on some drivers; syncing makes the size read reflect the last
  // request, scale 1 times the 320 x 240 base.
  SDL_SyncWindow(window_);
  SDL_GetWindowSize(window_, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
}

TEST_F(WindowSdl, FullscreenWindowKeepsItsScale) {
  if (!SDL_SetWindowFullscreen(window_, true)) GTEST_SKIP() << "no fullscreen: " << SDL_GetError();
  SDL_SyncWindow(window_);
  if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) GTEST_SKIP() << "fullscreen not applied";
  // A step up while fullscreen leaves the scale at the value SetUp gave it.
  ResizeWindowForScale(window_, {320, 240}, +1);
  EXPECT_EQ(g_window_scale, 2);
}

TEST_F(WindowSdl, HitTestCallbackUsesTheWindowSize) {
  SDL_SetWindowSize(window_, 640, 480);
  SDL_SyncWindow(window_);
  SDL_SetModState(SDL_KMOD_NONE);
  const SDL_Point corner = {630, 470}, middle = {320, 240};
  // 630,470 lies within 20 pixels of both the right and bottom edges of 640 x 480.
  EXPECT_EQ(WindowHitTest(window_, &corner, nullptr), SDL_HITTEST_RESIZE_BOTTOMRIGHT);
  EXPECT_EQ(WindowHitTest(window_, &middle, nullptr), SDL_HITTEST_NORMAL);
  SDL_SetModState(SDL_KMOD_LCTRL);
  EXPECT_EQ(WindowHitTest(window_, &middle, nullptr), SDL_HITTEST_DRAGGABLE);
  SDL_SetModState(SDL_KMOD_NONE);
}

TEST(WindowSdlWithoutWindow, RefreshRateDefaultsTo60) { EXPECT_EQ(GetDisplayRefreshRate(nullptr), 60.0); }

}  // namespace
