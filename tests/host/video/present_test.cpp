/*
 * Tests the present path against a fake backend that counts begin and end calls and hands out a
 * row-padded buffer prefilled with 0xCC bytes, so any pixel the present code does not write stays
 * visible. PresentTest clears the capture environment switches and capture state, turns frame
 * blending off and sets the present alpha to 1.0 before each test, then restores the settings,
 * title and ops afterwards. Each test builds a PresentSource over its own pixels, runs
 * PresentFrame or an overlay dump, and reads the result back through Shown, PresentLastFrame or
 * the files written.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/video/output.h"
#include "host/video/present.h"
#include "tests/support/test_support.h"

namespace {

// A backend that hands out a padded buffer and keeps what was shown.
struct FakeBackend {
  // Holds pitch_pixels × height words; the last 8 words of each row are padding that the frame
  // copy must leave untouched.
  std::vector<uint32_t> buffer;
  int width = 0, height = 0, pitch_pixels = 0;
  // Counting both sides lets a test check that every begin is paired with an end, including a
  // refused one.
  int begins = 0, ends = 0;
  // When set, FakeBegin hands back null pixels and leaves the recorded size, pitch and buffer as
  // they were.
  bool refuse = false;
} g_backend;

// Fixed drawable size reported to the code under test through the ops table.
void FakeGetSize(int* w, int* h) { *w = 1280, *h = 720; }
// Sizes the buffer to w + 8 pixels per row and returns the pitch in bytes; for w = 256 that is 264
// pixels, or 1056 bytes.
void FakeBegin(int w, int h, uint32_t** pixels, int* pitch) {
  ++g_backend.begins;
  if (g_backend.refuse) {
    *pixels = nullptr;
    return;
  }
  g_backend.width = w, g_backend.height = h, g_backend.pitch_pixels = w + 8;
  g_backend.buffer.assign(size_t(g_backend.pitch_pixels) * h, 0xCCCCCCCC);
  *pixels = g_backend.buffer.data();
  *pitch = g_backend.pitch_pixels * 4;
}
void FakeEnd() { ++g_backend.ends; }

// Indexes through the padded pitch, so an x at or past the frame width reads the padding; it is
// only meaningful after a begin that was not refused.
uint32_t Shown(int x, int y) { return g_backend.buffer[size_t(y) * g_backend.pitch_pixels + x]; }

// Cleared before and after every test, so neither the outer environment nor an earlier test can
// switch on captures, dumps or the log.
const char* kSwitches[] = {"KORVANE_OVERLAY_DUMP", "KORVANE_REWIND_DUMP", "KORVANE_SCREENSHOT",      "KORVANE_SCREENSHOT_FRAME", "KORVANE_SCREENSHOT_DIR",
                           "KORVANE_SCREENSHOT_FROM", "KORVANE_SCREENSHOT_TO",    "KORVANE_PRESENT_LOG"};

struct PresentTest : ::testing::Test {
  VideoSettings saved_settings = g_video_settings;
  VideoTitle saved_title = g_video_title;
  std::vector<uint32_t> frame;

  void SetUp() override {
    g_backend = FakeBackend{};
    // The entries are positional: only the size, begin and end slots are filled with the fakes,
    // and the others stay null.
    g_output_ops = OutputBackendOps{nullptr, nullptr, FakeGetSize, FakeBegin, FakeEnd, nullptr};
    for (const char* name : kSwitches) unsetenv(name);
    // Runs after the switches are cleared so no capture state or open log carries over from an
    // earlier test.
    PresentCaptureReset();
    g_video_settings.frame_blend = 0;
    UpdateFrameBlend();
    // The log tests show this value as the alpha column (1.0000 by default, 0.2500 when a test
    // changes it).
    g_present_blend = 1.0;
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    PresentCaptureReset();
    g_video_settings = saved_settings;
    g_video_title = saved_title;
    g_output_ops = OutputBackendOps{};
  }
  // Host and guest frame numbers are the same, and the element count is passed so the copy can be
  // bounded by the real buffer size.
  PresentSource Source(const std::vector<uint32_t>& pixels, int pitch, uint32_t host_frame) {
    return PresentSource{pixels.data(), pixels.size(), pitch, host_frame, host_frame};
  }
  // Gives each pixel a distinct 24-bit value, e.g. (1,0) → 0x010203 and (0,1) → 0x030201; salt is
  // XORed in before the top byte is masked off.
  static std::vector<uint32_t> Pattern(int w, int h, uint32_t salt = 0) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = ((uint32_t(x) * 0x010203u + uint32_t(y) * 0x030201u) ^ salt) & 0xFFFFFF;
    return p;
  }
};

// A 256×224 frame at pitch 256 must begin the backend at that size and land row by row at the
// backend's own pitch; it is sampled every 37th row and 29th column.
TEST_F(PresentTest, FrameReachesTheBackendRowByRow) {
  frame = Pattern(256, 224);
  PresentSource source = Source(frame, 256, 1);
  PresentFrame(&source);
  ASSERT_EQ(g_backend.width, 256);
  ASSERT_EQ(g_backend.height, 224);
  EXPECT_EQ(g_backend.ends, 1);
  for (int y = 0; y < 224; y += 37)
    for (int x = 0; x < 256; x += 29) ASSERT_EQ(Shown(x, y), frame[size_t(y) * 256 + x]) << x << "," << y;
  // Column 256 is the first padding word, because the fake's pitch is 264 pixels.
  EXPECT_EQ(Shown(256, 0), 0xCCCCCCCCu);  // the backend's padding is untouched
  int32_t w = 0, h = 0;
  // The last frame is kept tightly packed at its own width, so the final pixel is at 255 + 223 ×
  // 256.
  const uint32_t* last = PresentLastFrame(&w, &h);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(last[255 + 223 * 256], frame.back());
}

// A backend with no pixels to give still gets exactly one end for its one begin.
TEST_F(PresentTest, NoPixelsSkipsTheFrameButEndsIt) {
  g_backend.refuse = true;
  frame = Pattern(256, 224);
  PresentSource source = Source(frame, 256, 1);
  PresentFrame(&source);
  EXPECT_EQ(g_backend.begins, 1);
  EXPECT_EQ(g_backend.ends, 1);
}

// Worked cases: a widescreen 384 gets margin (384 − 256) / 2 = 64, and 800×240 gets (800 − 256) /
// 2 = 272; 900 wide is kept only without widescreen, while 1025 wide, 0×0 and a height of 241 all
// fall back to 256×224.
TEST_F(PresentTest, OutputSizeClamping) {
  struct Case {
    int32_t width, height;
    uint8_t widescreen;
    int32_t out_w, out_h, margin;
  } cases[] = {{900, 224, 1, 256, 224, 0},  {900, 224, 0, 900, 224, 0}, {1025, 224, 0, 256, 224, 0},
               {384, 224, 1, 384, 224, 64}, {0, 0, 0, 256, 224, 0},     {256, 241, 0, 256, 224, 0},
               {800, 240, 1, 800, 240, 272}};
  for (const Case& c : cases) {
    g_video_title.width = c.width;
    g_video_title.height = c.height;
    g_video_title.widescreen_capable = c.widescreen;
    UpdateOutputSize();
    EXPECT_EQ(g_output_width, c.out_w) << c.width;
    EXPECT_EQ(g_output_height, c.out_h) << c.height;
    EXPECT_EQ(g_widescreen_margin, c.margin) << c.width;
    // Widescreen counts as active exactly when a margin is left.
    EXPECT_EQ(g_widescreen_active, c.margin != 0);
  }
}

// A title may ask for a width the frame buffer does not hold; the copy stops at the buffer's end.
TEST_F(PresentTest, FrameCopyNeverReadsPastTheSource) {
  // The title asks for 1024×240, but the buffers below hold less, so everything past the buffer
  // must be black.
  g_video_title.width = 1024;
  g_video_title.height = 240;
  g_video_title.widescreen_capable = 0;
  // A 256-pixel-pitch frame of 224 rows, exactly sized (ASan sees any read past it).
  frame = Pattern(256, 224);
  std::vector<uint32_t> exact(frame);
  PresentSource source = Source(exact, 256, 1);
  PresentFrame(&source);
  ASSERT_EQ(g_backend.width, 1024);
  EXPECT_EQ(Shown(255, 10), frame[10 * 256 + 255]);
  EXPECT_EQ(Shown(256, 10), 0u);
  EXPECT_EQ(Shown(0, 223), frame[223 * 256]);
  // Row 224 and beyond have no source rows, so they come out as zero rather than the fake's 0xCC
  // fill.
  EXPECT_EQ(Shown(0, 224), 0u);
  EXPECT_EQ(Shown(0, 239), 0u);

  // A 1024-wide pitch over a smaller buffer: the last rows end where the buffer ends.
  std::vector<uint32_t> short_frame = Pattern(1024, 200);
  // Cuts the last row to 100 pixels: 1024 × 199 full pixels plus 100.
  short_frame.resize(1024 * 199 + 100);
  source = Source(short_frame, 1024, 2);
  PresentFrame(&source);
  // Row 199 is copied only up to column 99; column 100 would already lie past the buffer's end.
  EXPECT_EQ(Shown(99, 199), short_frame[1024 * 199 + 99]);
  EXPECT_EQ(Shown(100, 199), 0u);
  EXPECT_EQ(Shown(0, 200), 0u);

  // A null source of size zero still presents, as an all-black picture.
  PresentSource empty = {nullptr, 0, 256, 3, 3};
  PresentFrame(&empty);
  EXPECT_EQ(Shown(0, 0), 0u);
}

// With blending on, each shown frame is averaged with the one before it; the guest frame number
// decides what counts as a new frame.
TEST_F(PresentTest, BlendingWithThePreviousFrame) {
  g_video_settings.frame_blend = 1;
  UpdateFrameBlend();
  std::vector<uint32_t> a(256 * 224, 0x00FF0000), b(256 * 224, 0x000000FF);
  PresentSource sa = Source(a, 256, 1), sb = Source(b, 256, 2);
  PresentFrame(&sa);
  EXPECT_EQ(Shown(7, 7), 0x00FF0000u);  // nothing to blend with yet
  PresentFrame(&sb);
  // Each channel is (0xFF + 0x00) / 2 rounded down to 0x7F, so red and blue both come out as 0x7F.
  EXPECT_EQ(Shown(7, 7), 0x007F007Fu);
  PresentFrame(&sb);  // the same guest frame shown again is averaged with itself
  // The repeated blue frame is averaged with itself, so it comes back as pure blue.
  EXPECT_EQ(Shown(7, 7), 0x000000FFu);
  ResetFrameBlendHistory();
  PresentSource sa3 = Source(a, 256, 3);
  PresentFrame(&sa3);
  EXPECT_EQ(Shown(7, 7), 0x00FF0000u);  // unblended after a reset
}

// The pitch of 12 bytes is three pixels per row, so the words 0x11111111 and 0x22222222 are
// skipped; each pixel is written as R, G, B and its top byte (0xFF in the first word) is dropped.
TEST_F(PresentTest, PpmBytes) {
  std::string dir = tw_test::make_temp_dir("ppm");
  std::string path = dir + "/x.ppm";
  // Two rows at a pitch of three pixels; the third pixel of each row is not part of the image.
  uint32_t pixels[6] = {0xFF102030, 0x00405060, 0x11111111, 0x00A0B0C0, 0x00FFFFFF, 0x22222222};
  // The header for 2×2 is "P6\n2 2\n255\n"; for 256×224 it comes to 15 bytes, as the size checks
  // below use.
  WritePpm(path.c_str(), pixels, 12, 2, 2, 5, 1);
  std::string expected = "P6\n2 2\n255\n";
  expected += std::string("\x10\x20\x30\x40\x50\x60\xA0\xB0\xC0\xFF\xFF\xFF", 12);
  EXPECT_EQ(tw_test::read_text(path), expected);
}

uint32_t RawCrcOfFrame(const std::vector<uint32_t>& frame) {
  // The table step without inversions, through zlib's inverted form.
  uLong z = crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(frame.data()), uInt(frame.size() * 4));
  // zlib XORs the crc passed in with 0xFFFFFFFF at the start and its result at the end, so
  // starting from 0xFFFFFFFF and inverting the result gives a register that starts at zero with no
  // final XOR; an all-zero frame therefore gives 00000000.
  return uint32_t(~z);
}

// FROM 10 and TO 0xC (hex, i.e. 12) capture host frames 10 to 12 out of 9 to 13, numbered from 0
// in presentation order, and write one log row for each capture.
TEST_F(PresentTest, RangedCapturesAndPresentsLog) {
  std::string dir = tw_test::make_temp_dir("presents");
  setenv("KORVANE_SCREENSHOT_DIR", dir.c_str(), 1);
  setenv("KORVANE_SCREENSHOT_FROM", "10", 1);
  setenv("KORVANE_SCREENSHOT_TO", "0xC", 1);
  std::vector<uint32_t> grey(256 * 224, 0x00306090), black(256 * 224, 0);
  g_present_blend = 0.25;
  // Frame 12 is black so that its log row shows both a zero crc and a zero luma.
  for (uint32_t host_frame = 9; host_frame <= 13; ++host_frame) {
    PresentSource s = Source(host_frame == 12 ? black : grey, 256, host_frame);
    PresentFrame(&s);
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/present_000000.ppm"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/present_000002.ppm"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/present_000003.ppm"));
  // 15 header bytes plus three bytes for each of the 256 × 224 pixels.
  EXPECT_EQ(std::filesystem::file_size(dir + "/present_000000.ppm"), 15u + 256 * 224 * 3);
  char line[128];
  std::string expected = "present,frame,alpha,crc32,luma\n";
  // Each row holds the capture index, the host frame, the present alpha, the raw crc and the luma;
  // the grey 0x306090 logs a luma of 96.000.
  std::snprintf(line, sizeof(line), "0,10,0.2500,%08x,96.000\n", RawCrcOfFrame(grey));
  expected += line;
  std::snprintf(line, sizeof(line), "1,11,0.2500,%08x,96.000\n", RawCrcOfFrame(grey));
  expected += line;
  expected += "2,12,0.2500,00000000,0.000\n";
  PresentCaptureReset();  // closes the log
  EXPECT_EQ(tw_test::read_text(dir + "/presents.csv"), expected);
}

// PRESENT_LOG alone writes the log, with the default alpha of 1.0000, but no images.
TEST_F(PresentTest, PresentLogWithoutImages) {
  std::string dir = tw_test::make_temp_dir("presentlog");
  std::string log = dir + "/log.csv";
  setenv("KORVANE_PRESENT_LOG", log.c_str(), 1);
  frame = Pattern(256, 224);
  PresentSource s = Source(frame, 256, 1);
  PresentFrame(&s);
  PresentCaptureReset();
  std::string text = tw_test::read_text(log);
  char crc[16];
  std::snprintf(crc, sizeof(crc), "%08x", RawCrcOfFrame(frame));
  // An rfind at position 0 checks that the log starts with the header and the first row's prefix.
  EXPECT_EQ(text.rfind("present,frame,alpha,crc32,luma\n0,1,1.0000,", 0), 0u) << text;
  EXPECT_NE(text.find(crc), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir + "/present_000000.ppm"));
}

// A one-shot screenshot is written once, at the frame SCREENSHOT_FRAME selects, and never again
// even after the file is removed.
TEST_F(PresentTest, OneShotScreenshotOnce) {
  std::string dir = tw_test::make_temp_dir("oneshot");
  std::string path = dir + "/shot.ppm";
  setenv("KORVANE_SCREENSHOT", path.c_str(), 1);
  frame = Pattern(256, 224);
  PresentSource s0 = Source(frame, 256, 0);
  PresentFrame(&s0);
  EXPECT_FALSE(std::filesystem::exists(path));  // frame 0 is before SCREENSHOT_FRAME's default of 1
  PresentSource s1 = Source(frame, 256, 1);
  PresentFrame(&s1);
  ASSERT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(path);
  PresentSource s2 = Source(frame, 256, 2);
  // Frame 2 must not re-create the file that was removed after frame 1.
  PresentFrame(&s2);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// With the plain SDL output two quick requests print the refusal once, not twice.
TEST_F(PresentTest, ScreenshotRequestsAreRateLimited) {
  g_video_settings.output_method = kOutputSdl;
  testing::internal::CaptureStderr();
  RequestScreenshot();
  RequestScreenshot();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Screenshots require Renderer = opengl in config.ini (shaders share the same limitation).\n");
}

TEST_F(PresentTest, OverlayAndDumpHooksSeeTheComposedFrame) {
  // These are statics because the hooks must be captureless lambdas to convert to plain function
  // pointers.
  static int blits = 0, dumps = 0;
  static uint32_t dumped_frame = 99;
  PresentHooks hooks = {};
  // The test expects a divisor of 2 here and marks pixel 0, so that the dump hook can prove it
  // runs after the overlays.
  hooks.blit_overlays = [](uint32_t* pixels, int32_t, int32_t, int32_t, int32_t divisor) {
    ++blits;
    EXPECT_EQ(divisor, 2);
    pixels[0] = 0x00ABCDEF;
  };
  hooks.frame_dump = [](const uint32_t* pixels, int32_t, int32_t, int32_t, uint32_t f) {
    ++dumps;
    dumped_frame = f;
    EXPECT_EQ(pixels[0], 0x00ABCDEFu);
  };
  SetPresentHooks(&hooks);
  frame = Pattern(256, 224);
  PresentSource s = Source(frame, 256, 1);
  // The dump is expected to report guest frame 5 as 4.
  s.guest_frame = 5;
  PresentFrame(&s);
  // The hooks are cleared at once so that later tests present without them.
  SetPresentHooks(nullptr);
  EXPECT_EQ(blits, 1);
  EXPECT_EQ(dumps, 1);
  EXPECT_EQ(dumped_frame, 4u);
  EXPECT_EQ(Shown(0, 0), 0x00ABCDEFu);
}

TEST_F(PresentTest, ToggleRendererFlipsBitZeroOnly) {
  // Bit 3 is set so the test shows that only bit 0 changes: 8 → 9 → 8.
  g_ppu_render_flags = 8;
  testing::internal::CaptureStdout();
  int first = VideoToggleRenderer();
  uint32_t flags_after_first = g_ppu_render_flags;
  int second = VideoToggleRenderer();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "New renderer = 1\nNew renderer = 0\n");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(flags_after_first, 9u);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(g_ppu_render_flags, 8u);
  g_ppu_render_flags = 0;
}

// The last rectangle either overlay blit hook was given, so the test can see which path drew.
struct OverlayCall {
  int32_t x, y, w, h;
} g_overlay_call;
uint32_t g_panel[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
// A 512×176 strip returned by the rewind overlay hook.
uint32_t g_strip[512 * 176];

// Dumps an overlay screen over the last frame, doubled to 512×448; while the browser panel is
// offered it is fitted over the whole screen, and once it is gone the rewind strip is drawn at the
// bottom.
TEST_F(PresentTest, OverlayScreenOverTheLastFrame) {
  frame = Pattern(256, 224);
  PresentSource s = Source(frame, 256, 1);
  PresentFrame(&s);
  std::string dir = tw_test::make_temp_dir("overlay");
  std::string path = dir + "/browser.ppm";
  setenv("KORVANE_OVERLAY_DUMP", path.c_str(), 1);
  // This is static for the same reason as the hook counters: the captureless lambdas must be able
  // to reach it.
  static bool browser_open = true;
  OverlayScreenHooks hooks = {};
  hooks.state_menu_panel = [](uint32_t** pixels, int32_t* w, int32_t* h) {
    if (!browser_open) return false;
    *pixels = g_panel, *w = 4, *h = 2;
    return true;
  };
  hooks.rewind_overlay = [](uint32_t** pixels, int32_t* w, int32_t* h) {
    *pixels = g_strip, *w = 512, *h = 176;
    return true;
  };
  hooks.blit_fit = [](uint32_t* dst, int32_t, int32_t w, int32_t h, const uint32_t*, int32_t, int32_t) {
    g_overlay_call = {0, 0, w, h};
    dst[0] = 0x00123456;
  };
  hooks.blit_scaled = [](uint32_t*, int32_t, int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t*, int32_t,
                         int32_t) { g_overlay_call = {x, y, w, h}; };
  SetOverlayScreenHooks(&hooks);
  testing::internal::CaptureStderr();
  // Two calls produce only one stderr line, so the dump for this path is written once.
  DumpOverlayFrames();
  DumpOverlayFrames();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[overlay_dump] wrote " + path + " (512x448, save-state browser)\n");
  ASSERT_EQ(g_backend.width, 512);
  ASSERT_EQ(g_backend.height, 448);
  EXPECT_EQ(g_overlay_call.w, 512);
  EXPECT_EQ(Shown(0, 0), 0x00123456u);
  // Nearest-neighbour doubling maps (3,5) to source (3 / 2, 5 / 2) = (1,2).
  EXPECT_EQ(Shown(3, 5), frame[2 * 256 + 1]);  // nearest-neighbour doubling of the last frame
  EXPECT_EQ(Shown(511, 447), frame.back());
  EXPECT_EQ(std::filesystem::file_size(path), 15u + 512 * 448 * 3);

  // With the browser closed the rewind strip is used, scaled to 176 rows starting at 448 − 176 =
  // 272.
  browser_open = false;
  DumpOverlayFrames();
  EXPECT_EQ(g_overlay_call.y, 448 - 176);
  EXPECT_EQ(g_overlay_call.h, 176);
  SetOverlayScreenHooks(nullptr);
}

}  // namespace
