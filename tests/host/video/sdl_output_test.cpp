/*
 * Tests the SDL output backend under SDL's dummy video driver. SdlWindowFixture opens a hidden
 * window and, on teardown, destroys any backend that was set up, quits SDL and restores the video
 * settings and title. SdlOutputTest adds a 1:1 software-renderer setup; frames go through
 * PresentFrame and are read back from the renderer as XRGB8888 to compare pixel by pixel, plain
 * and under the pause veil. The last test calls the backend with no window and checks that its
 * calls still return without drawing.
 */
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/video/output.h"
#include "host/video/present.h"
#include "tests/host/video/paused_picture.h"

namespace {

// Opens SDL with the given video driver and a hidden window; skips the test when it cannot.
struct SdlWindowFixture : ::testing::Test {
  SDL_Window* window = nullptr;
  VideoSettings saved_settings = g_video_settings;
  VideoTitle saved_title = g_video_title;

  // Returns false when SDL cannot start with this driver or the window cannot be made;
  // SDL_GetError then holds the reason the skip messages print.
  bool Open(const char* driver, SDL_WindowFlags flags, int w, int h) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    if (!SDL_Init(SDL_INIT_VIDEO)) return false;
    window = SDL_CreateWindow("thornwake test", w, h, flags | SDL_WINDOW_HIDDEN);
    return window != nullptr;
  }
  void TearDown() override {
    // The ops stay empty when a test skipped before fetching them, so destroy is only called when
    // it is set.
    if (g_output_ops.destroy) g_output_ops.destroy();
    g_output_ops = OutputBackendOps{};
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    g_video_settings = saved_settings;
    g_video_title = saved_title;
  }
};

// Puts x in red and y in green, XORed with x × y, then masks to 24 bits to match readbacks whose
// top byte is masked.
std::vector<uint32_t> Pattern(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = (uint32_t(x) << 16) ^ (uint32_t(y) << 8) ^ uint32_t(x * y);
  for (uint32_t& v : p) v &= 0xFFFFFF;
  return p;
}

struct SdlOutputTest : SdlWindowFixture {
  // A 256x224 dummy window for the software renderer to show the picture 1:1 (not opened yet).
  bool OpenOneToOne() {
    // The software renderer, a stretched aspect, nearest filtering and a title size equal to the
    // window make each frame pixel land on exactly one window pixel.
    if (!Open("dummy", 0, 256, 224)) return false;
    g_video_settings.output_method = kOutputSdlSoftware;
    g_video_settings.ignore_aspect_ratio = 1;
    g_video_settings.linear_filtering = 0;
    g_video_title.width = 256;
    g_video_title.height = 224;
    SdlOutputGetOps(&g_output_ops);
    return true;
  }
};

TEST_F(SdlOutputTest, PresentsAndReadsBackAFrame) {
  if (!OpenOneToOne()) GTEST_SKIP() << "no SDL dummy video driver: " << SDL_GetError();
  ASSERT_TRUE(g_output_ops.init(window)) << SDL_GetError();
  int w = 0, h = 0;
  g_output_ops.get_size(&w, &h);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 224);

  std::vector<uint32_t> frame = Pattern(256, 224);
  PresentSource source = {frame.data(), frame.size(), 256, 1, 1};
  PresentFrame(&source);
  // The software renderer draws into the window surface, which keeps the presented picture.
  SDL_Surface* shown = SDL_RenderReadPixels(SdlOutputRenderer(), nullptr);
  ASSERT_NE(shown, nullptr) << SDL_GetError();
  // Converting to XRGB8888 gives 32-bit words in a known layout, whatever format the renderer
  // reads back in.
  SDL_Surface* argb = SDL_ConvertSurface(shown, SDL_PIXELFORMAT_XRGB8888);
  SDL_DestroySurface(shown);
  ASSERT_NE(argb, nullptr);
  ASSERT_EQ(argb->w, 256);
  ASSERT_EQ(argb->h, 224);
  int mismatches = 0;
  for (int y = 0; y < 224; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(argb->pixels) + y * argb->pitch);
    // The top byte is masked because XRGB leaves it undefined.
    for (int x = 0; x < 256; ++x) mismatches += (row[x] & 0xFFFFFF) != frame[size_t(y) * 256 + x];
  }
  SDL_DestroySurface(argb);
  EXPECT_EQ(mismatches, 0);

  // A new frame size re-creates the texture.
  g_video_title.width = 300;
  std::vector<uint32_t> wide = Pattern(300, 224);
  PresentSource wide_source = {wide.data(), wide.size(), 300, 2, 2};
  PresentFrame(&wide_source);
  // A 300-pixel title width must carry through to the output width.
  EXPECT_EQ(g_output_width, 300);
}

// The window's picture as 0xRRGGBB words, read back from the renderer.
std::vector<uint32_t> ReadBack(int w, int h) {
  // Stays empty if the read or the conversion fails or the size differs, which the callers' size
  // checks then catch.
  std::vector<uint32_t> pixels;
  SDL_Surface* shown = SDL_RenderReadPixels(SdlOutputRenderer(), nullptr);
  if (!shown) return pixels;
  SDL_Surface* xrgb = SDL_ConvertSurface(shown, SDL_PIXELFORMAT_XRGB8888);
  SDL_DestroySurface(shown);
  if (!xrgb) return pixels;
  if (xrgb->w == w && xrgb->h == h)
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(xrgb->pixels) + y * xrgb->pitch);
      for (int x = 0; x < w; ++x) pixels.push_back(row[x] & 0xFFFFFF);
    }
  SDL_DestroySurface(xrgb);
  return pixels;
}

// The dimmed pause shows the last picture under black of alpha $9F, with the on-screen layers
// over it undimmed; alpha 0 shows the picture as it was.
TEST_F(SdlOutputTest, DimmedPauseVeilsThePictureUnderTheOnScreenLayers) {
  if (!OpenOneToOne()) GTEST_SKIP() << "no SDL dummy video driver: " << SDL_GetError();
  ASSERT_TRUE(g_output_ops.init(window)) << SDL_GetError();
  tw_test::InstallWhiteSquareLayer();
  std::vector<uint32_t> frame = Pattern(256, 224);
  PresentSource source = {frame.data(), frame.size(), 256, 1, 1};
  PresentFrame(&source);
  // 0x9F veils the picture, while alpha 0 must leave it exactly as presented, since PausedPixel
  // then keeps every channel.
  for (uint8_t alpha : {uint8_t(0x9F), uint8_t(0)}) {
    PresentPausedFrame(alpha);
    std::vector<uint32_t> shown = ReadBack(256, 224);
    ASSERT_EQ(shown.size(), frame.size()) << SDL_GetError();
    EXPECT_EQ(tw_test::PausedPictureMismatches(shown, frame, 256, 224, alpha), 0) << int(alpha);
    // (100,100) lies outside the white square at 4..11, so this exact comparison tests the veil
    // without the ±1 tolerance.
    EXPECT_EQ(shown[100 * 256 + 100], tw_test::PausedPixel(frame, 256, 100, 100, alpha)) << int(alpha);
  }
  // The hook installed by InstallWhiteSquareLayer is cleared so later tests present without it.
  SetPresentHooks(nullptr);
}

TEST_F(SdlOutputTest, ShaderWarningAndInitFailureWithoutWindow) {
  // A shader with the software output must warn, and initialising with a null window must fail,
  // printing why the renderer could not be made.
  if (!Open("dummy", 0, 64, 64)) GTEST_SKIP() << "no SDL dummy video driver: " << SDL_GetError();
  g_video_settings.shader = "crt.glslp";
  g_video_settings.output_method = kOutputSdlSoftware;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  bool opened = SdlOutputInit(nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(opened);
  EXPECT_EQ(err, "Warning: Shaders are supported only with the OpenGL backend\n");
  EXPECT_EQ(out.rfind("Failed to create renderer: ", 0), 0u) << out;
  // Without a renderer every operation is a no-op.
  uint32_t* pixels = reinterpret_cast<uint32_t*>(1);
  int pitch = 1;
  SdlOutputBeginFrame(256, 224, &pixels, &pitch);
  EXPECT_EQ(pixels, nullptr);
  SdlOutputEndFrame();
  SdlOutputApplyVSync(1);
}

}  // namespace
