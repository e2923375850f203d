#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/video/output.h"
#include "host/video/present.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/host/video/paused_picture.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint8_t kDimAlpha = 0x9F;  // the dimmed pause's veil

std::vector<uint32_t> Pattern(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = ((uint32_t(x) * 0x00010307u) ^ (uint32_t(y) * 0x00070301u)) & 0xFFFFFF;
  return p;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// Pixels of a 32-bit bottom-up BMP that differ from the frame (colour bytes only).
int BmpMismatches(const std::vector<uint8_t>& bmp, const std::vector<uint32_t>& frame, int w, int h) {
  int mismatches = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bmp.data() + 54 + size_t(h - 1 - y) * w * 4;
    for (int x = 0; x < w; ++x) {
      uint32_t rgb = row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16);
      mismatches += rgb != frame[size_t(y) * w + x];
    }
  }
  return mismatches;
}

struct GlOutputTest : tw_test::GlWindowTest {
  // A 256x224 window showing the picture 1:1, working in a scratch folder of its own (screenshots
  // land there); false with the reason when there is no GL context.
  bool OpenOneToOne(const char* tag, std::string* reason) {
    if (!OpenGl(256, 224, reason)) return false;
    std::filesystem::current_path(tw_test::make_temp_dir(tag));
    g_video_settings.output_method = kOutputOpenGl;
    g_video_settings.ignore_aspect_ratio = 1;
    g_video_settings.linear_filtering = 0;
    g_video_title.width = 256;
    g_video_title.height = 224;
    return true;
  }

  // Presents an all-white 256x224 frame with a screenshot requested and returns the BMP taken.
  std::vector<uint8_t> ScreenshotOfAWhiteFrame() {
    std::vector<uint32_t> frame(256 * 224, 0x00FFFFFF);
    testing::internal::CaptureStdout();
    GlRequestScreenshot();
    PresentSource source = {frame.data(), frame.size(), 256, 1, 1};
    PresentFrame(&source);
    testing::internal::GetCapturedStdout();
    return tw_test::read_file(GlLastScreenshotPath());
  }
};

TEST_F(GlOutputTest, FrameUploadReadBackScreenshotAndFlash) {
  std::string reason;
  if (!OpenOneToOne("glshot", &reason)) GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver: " << reason;

  std::vector<uint32_t> frame = Pattern(256, 224);
  for (uint32_t f = 1; f <= 3; ++f) {
    PresentSource source = {frame.data(), frame.size(), 256, f, f};
    PresentFrame(&source);
    EXPECT_EQ(get_error(), GLenum(GL_NO_ERROR)) << "frame " << f;
  }
  // The texture holds exactly the uploaded words.
  auto get_tex_image = reinterpret_cast<void (*)(GLenum, GLint, GLenum, GLenum, void*)>(
      SDL_GL_GetProcAddress("glGetTexImage"));
  ASSERT_NE(get_tex_image, nullptr);
  std::vector<uint32_t> texture(frame.size(), 0xDEADBEEF);
  get_tex_image(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texture.data());
  EXPECT_EQ(get_error(), GLenum(GL_NO_ERROR));
  int mismatches = 0;
  for (size_t i = 0; i < frame.size(); ++i) mismatches += (texture[i] & 0xFFFFFF) != frame[i];
  EXPECT_EQ(mismatches, 0);

  // Screenshot: a 54-byte header, 32 bits per pixel, the picture as shown, without the flash.
  static double clock_now = 100.0;
  GlSetClock([] { return clock_now; });
  auto read_pixels = reinterpret_cast<decltype(&::glReadPixels)>(SDL_GL_GetProcAddress("glReadPixels"));
  // The offscreen driver keeps the drawn buffer after the swap, so what was shown can be read.
  auto shown_top_left = [&] {
    uint32_t pixel = 0;
    read_pixels(0, 223, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
    return pixel & 0xFFFFFF;
  };
  ASSERT_EQ(frame[0], 0u);
  // stdout is captured while the screenshots print; the checks follow the capture.
  testing::internal::CaptureStdout();
  GlRequestScreenshot();
  PresentSource source = {frame.data(), frame.size(), 256, 4, 4};
  PresentFrame(&source);
  GLenum error_first = get_error();
  std::string first = GlLastScreenshotPath();
  bool flash_after_first = GlFlashActive();
  uint32_t shown_at_start = shown_top_left();
  clock_now += 0.075;
  source.host_frame = source.guest_frame = 5;
  PresentFrame(&source);
  uint32_t shown_at_half_time = shown_top_left();
  GlRequestScreenshot();  // taken while the flash is running
  source.host_frame = source.guest_frame = 6;
  PresentFrame(&source);
  GLenum error_second = get_error();
  std::string second = GlLastScreenshotPath();
  uint32_t shown_after_second = shown_top_left();
  clock_now += 0.2;
  PresentFrame(&source);
  bool flash_at_end = GlFlashActive();
  uint32_t shown_at_end = shown_top_left();
  GlSetClock(nullptr);
  std::string out = testing::internal::GetCapturedStdout();

  auto grey_near = [](uint32_t pixel, int level) {
    for (int shift = 0; shift < 24; shift += 8) {
      int channel = int((pixel >> shift) & 0xFF);
      if (channel < level - 4 || channel > level + 4) return false;
    }
    return true;
  };
  EXPECT_EQ(error_first, GLenum(GL_NO_ERROR));
  EXPECT_EQ(error_second, GLenum(GL_NO_ERROR));
  EXPECT_TRUE(flash_after_first);
  EXPECT_PRED2(grey_near, shown_at_start, 0x80);      // half-white flash over black
  EXPECT_PRED2(grey_near, shown_at_half_time, 0x40);  // fading: a quarter at half time
  EXPECT_PRED2(grey_near, shown_after_second, 0x80);  // the new screenshot restarts it
  EXPECT_FALSE(flash_at_end);
  EXPECT_EQ(shown_at_end, 0u);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);  // no overwrite, even within one second
  EXPECT_NE(out.find("Screenshot saved: " + first + "\n"), std::string::npos);
  EXPECT_NE(out.find("Screenshot saved: " + second + "\n"), std::string::npos);

  for (const std::string& path : {first, second}) {
    std::vector<uint8_t> bmp = tw_test::read_file(path);
    ASSERT_EQ(bmp.size(), 54u + 256 * 224 * 4) << path;
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    EXPECT_EQ(Le32(bmp, 10), 54u);
    EXPECT_EQ(Le32(bmp, 14), 40u);
    EXPECT_EQ(Le32(bmp, 18), 256u);
    EXPECT_EQ(Le32(bmp, 22), 224u);
    EXPECT_EQ(bmp[26] | (bmp[27] << 8), 1);
    EXPECT_EQ(bmp[28] | (bmp[29] << 8), 32);
    EXPECT_EQ(Le32(bmp, 30), 0u);
    EXPECT_EQ(Le32(bmp, 34), 256u * 224 * 4);
    EXPECT_EQ(BmpMismatches(bmp, frame, 256, 224), 0) << path;
  }
}

// The dimmed pause through OpenGL: the screenshot of the re-presented picture shows it under black
// of alpha $9F, with the on-screen layers over it undimmed.
TEST_F(GlOutputTest, DimmedPauseScreenshotShowsTheVeiledPictureUnderTheLayers) {
  std::string reason;
  if (!OpenOneToOne("glpause", &reason)) GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver: " << reason;
  tw_test::InstallWhiteSquareLayer();
  std::vector<uint32_t> frame = Pattern(256, 224);
  PresentSource source = {frame.data(), frame.size(), 256, 1, 1};
  PresentFrame(&source);
  testing::internal::CaptureStdout();
  GlRequestScreenshot();
  PresentPausedFrame(kDimAlpha);
  testing::internal::GetCapturedStdout();
  SetPresentHooks(nullptr);
  EXPECT_EQ(get_error(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> bmp = tw_test::read_file(GlLastScreenshotPath());
  ASSERT_EQ(bmp.size(), 54u + 256 * 224 * 4);
  std::vector<uint32_t> shown(256 * 224);
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 256; ++x) shown[size_t(y) * 256 + x] = Le32(bmp, 54 + (size_t(223 - y) * 256 + x) * 4) & 0xFFFFFF;
  EXPECT_EQ(tw_test::PausedPictureMismatches(shown, frame, 256, 224, kDimAlpha), 0);
  EXPECT_NE(shown[100 * 256 + 100], frame[100 * 256 + 100]);
}

TEST_F(GlOutputTest, LetterboxedPictureInALargerWindow) {
  std::string reason;
  if (!OpenGl(640, 224, &reason)) GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver: " << reason;
  std::string dir = tw_test::make_temp_dir("glbox");
  std::filesystem::current_path(dir);
  g_video_settings.display_aspect = 1;  // 8:7: a 256-wide picture centred in 640
  g_video_settings.ignore_aspect_ratio = 0;
  g_video_title.width = 256;
  g_video_title.height = 224;
  std::vector<uint8_t> bmp = ScreenshotOfAWhiteFrame();
  EXPECT_EQ(get_error(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(bmp.size(), 54u + 640 * 224 * 4);
  auto pixel = [&](int x, int y) { return Le32(bmp, 54 + (size_t(223 - y) * 640 + x) * 4) & 0xFFFFFF; };
  EXPECT_EQ(pixel(191, 100), 0u);  // bar
  EXPECT_EQ(pixel(192, 100), 0xFFFFFFu);
  EXPECT_EQ(pixel(447, 0), 0xFFFFFFu);
  EXPECT_EQ(pixel(448, 223), 0u);
}

// The title's viewport hook may place the picture anywhere; rows count from the top.
TEST_F(GlOutputTest, ViewportHookPlacesThePictureFromTheTop) {
  std::string reason;
  if (!OpenGl(256, 224, &reason)) GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver: " << reason;
  std::string dir = tw_test::make_temp_dir("glhook");
  std::filesystem::current_path(dir);
  g_video_settings.ignore_aspect_ratio = 1;
  g_video_title.width = 256;
  g_video_title.height = 224;
  GlSetViewportHook([](int32_t, int32_t, int32_t, int32_t, ViewportRect* rect) { *rect = ViewportRect{0, 0, 256, 112}; });
  std::vector<uint8_t> bmp = ScreenshotOfAWhiteFrame();
  GlSetViewportHook(nullptr);
  ASSERT_EQ(bmp.size(), 54u + 256 * 224 * 4);
  auto pixel = [&](int x, int y) { return Le32(bmp, 54 + (size_t(223 - y) * 256 + x) * 4) & 0xFFFFFF; };
  EXPECT_EQ(pixel(10, 0), 0xFFFFFFu);
  EXPECT_EQ(pixel(10, 111), 0xFFFFFFu);
  EXPECT_EQ(pixel(10, 112), 0u);
  EXPECT_EQ(pixel(10, 223), 0u);
}

// Toggling VSync hands the new interval to the OpenGL backend, which applies only the interval
// it was last given: the context's interval follows the toggle.
TEST_F(GlOutputTest, ChangedSwapIntervalReachesTheContext) {
  std::string reason;
  GlSetSwapInterval(1);
  if (!OpenGl(256, 224, &reason)) GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver: " << reason;
  int interval = -2;
  ASSERT_TRUE(SDL_GL_GetSwapInterval(&interval)) << SDL_GetError();
  if (interval != 1) GTEST_SKIP() << "this GL driver does not keep a swap interval of 1 (" << interval << ")";
  VideoApplySwapInterval(0);
  ASSERT_TRUE(SDL_GL_GetSwapInterval(&interval));
  EXPECT_EQ(interval, 0);
  VideoApplySwapInterval(1);
  ASSERT_TRUE(SDL_GL_GetSwapInterval(&interval));
  EXPECT_EQ(interval, 1);
}

// No GL context (a window without OpenGL under the dummy driver): init fails cleanly and the
// other operations do nothing, so the host can fall back to the SDL renderer.
TEST(GlOutputFailure, NoContextFailsCleanly) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no SDL dummy video driver: " << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("no gl", 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  testing::internal::CaptureStdout();
  bool opened = GlOutputInit(window);
  bool opened_without_window = GlOutputInit(nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(opened_without_window);
  EXPECT_EQ(out.rfind("Failed to create OpenGL context: ", 0), 0u) << out;
  uint32_t* pixels = nullptr;
  int pitch = 0;
  GlOutputBeginFrame(256, 224, &pixels, &pitch);
  EXPECT_NE(pixels, nullptr);  // the pixel buffer does not need GL
  EXPECT_EQ(pitch, 1024);
  GlRequestScreenshot();
  GlOutputEndFrame();
  GlOutputApplyVSync(1);
  int w = -1, h = -1;
  GlOutputGetSize(&w, &h);
  EXPECT_EQ(w, 0);
  GlOutputDestroy();
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
