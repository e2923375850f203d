// The frame BMP capture's schedules and headers, the frame dump's files and switches, and the
// state dump's file set, sizes and failures.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "machine/ppu/ppu.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/dumps/dumps.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Every switch the capture and frame-dump code reads; SetUp and TearDown unset them all so a value
// left by another test or the shell cannot change a schedule.
const char* const kSwitches[] = {"KORVANE_FRAME_BMP",       "KORVANE_FRAME_BMP_FRAME", "KORVANE_FRAME_BMP_DIR",
                                 "KORVANE_FRAME_BMP_START", "KORVANE_FRAME_BMP_END",   "KORVANE_FRAME_BMP_STEP",
                                 "KORVANE_FRAMEDUMP_PIXELS", "KORVANE_FRAMEDUMP_START", "KORVANE_FRAMEDUMP_END",
                                 "KORVANE_FRAMEDUMP_VIDEO"};

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Returns -1 for a missing path, so one comparison checks both existence and exact size.
long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// The cast on the top byte keeps a byte of 0x80 or more from being shifted into the sign bit of an
// int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

class Dumps : public ::testing::Test {
 protected:
  // The pixel buffer gets an opaque, position-dependent pattern so that a wrong row or column
  // offset in any output shows up as a wrong value.
  void SetUp() override {
    for (const char* name : kSwitches) unsetenv(name);
    frame_bmp_reset();
    framedump_reset();
    dir_ = tw_test::make_temp_dir("dumps");
    ASSERT_TRUE(bridge_test::load_fixture("bridge_aot"));
    for (uint32_t i = 0; i < kPixels; ++i) pixels_[i] = 0xFF000000u | i * 2654435761u >> 8;
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    frame_bmp_reset();
    framedump_reset();
    bridge_test::reset_bridge_state();
  }
  // Sets the global frame counter the schedules read, then captures a 256 x 224 frame packed at
  // 1024 bytes a row.
  void Capture(int32_t frame_counter) {
    g_frame_counter = frame_counter;
    frame_bmp_capture(pixels_, 256 * 4, 256, 224);
  }
  // 320 x 240 words leave room for the 320-pixel pitch used by the state-dump tests.
  static constexpr uint32_t kPixels = 320 * 240;
  uint32_t pixels_[kPixels];
  std::string dir_;
};

// With only the path switch set, the file appears on counters 60 and 120 and never in between;
// deleting it after the first write shows the second capture rewrites it.
TEST_F(Dumps, SingleFileIsRewrittenEverySixtiethCapture) {
  const std::string path = dir_ + "/one.bmp";
  setenv("KORVANE_FRAME_BMP", path.c_str(), 1);
  for (int call = 1; call <= 59; ++call) Capture(call);
  EXPECT_FALSE(Exists(path));
  Capture(60);
  ASSERT_TRUE(Exists(path));
  std::remove(path.c_str());
  for (int call = 61; call <= 119; ++call) Capture(call);
  EXPECT_FALSE(Exists(path));
  Capture(120);
  EXPECT_TRUE(Exists(path));
}

// With FRAME set to 5, a counter that skips from 4 to 7 still triggers the write, and the later
// counter 8 does not write it again.
TEST_F(Dumps, SingleFileAtAFrameIsWrittenOnceWhenTheCounterReachesIt) {
  const std::string path = dir_ + "/at.bmp";
  setenv("KORVANE_FRAME_BMP", path.c_str(), 1);
  setenv("KORVANE_FRAME_BMP_FRAME", "5", 1);
  Capture(4);
  EXPECT_FALSE(Exists(path));
  Capture(7);
  ASSERT_TRUE(Exists(path));
  std::remove(path.c_str());
  Capture(8);
  EXPECT_FALSE(Exists(path));
}

// Step 0 behaves as a step of 60 starting at frame 0, so the very first capture (counter 1)
// already writes frame_000000.
TEST_F(Dumps, DirectorySeriesWithStepZeroWritesEverySixtyFramesFromZero) {
  setenv("KORVANE_FRAME_BMP_DIR", dir_.c_str(), 1);
  setenv("KORVANE_FRAME_BMP_STEP", "0", 1);
  setenv("KORVANE_FRAME_BMP_END", "180", 1);
  Capture(1);
  EXPECT_TRUE(Exists(dir_ + "/frame_000000.bmp"));
  Capture(59);
  EXPECT_FALSE(Exists(dir_ + "/frame_000060.bmp"));
  Capture(60);
  EXPECT_TRUE(Exists(dir_ + "/frame_000060.bmp"));
  // A counter that passed two steps writes the picture under both numbers, and none past END.
  Capture(500);
  EXPECT_TRUE(Exists(dir_ + "/frame_000120.bmp"));
  EXPECT_TRUE(Exists(dir_ + "/frame_000180.bmp"));
  EXPECT_FALSE(Exists(dir_ + "/frame_000240.bmp"));
}

// The header is the 14-byte file header plus a 40-byte info header; height -200 marks rows stored
// top first, 32 bits a pixel, no compression, and 256 * 200 * 4 image bytes. The last check takes
// row 2, column 3 out of the 300-pixel source pitch.
TEST_F(Dumps, ThirtyTwoBitBmpHeaderAndRowsFromTheTop) {
  const std::string path = dir_ + "/f.bmp";
  // A frame at a wider pitch than its width: the rows come out packed.
  ASSERT_TRUE(frame_bmp_write(path.c_str(), pixels_, 300 * 4, 256, 200));
  std::vector<uint8_t> b = tw_test::read_file(path);
  ASSERT_EQ(b.size(), 54u + 256 * 200 * 4);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), 54u + 256 * 200 * 4);
  EXPECT_EQ(U32(b, 6), 0u);
  EXPECT_EQ(U32(b, 10), 54u);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), 256u);
  EXPECT_EQ((int32_t)U32(b, 22), -200);
  EXPECT_EQ(U16(b, 26), 1);
  EXPECT_EQ(U16(b, 28), 32);
  EXPECT_EQ(U32(b, 30), 0u);
  EXPECT_EQ(U32(b, 34), 256u * 200 * 4);
  for (size_t i = 38; i < 54; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(U32(b, 54 + 4 * (256 * 2 + 3)), pixels_[300 * 2 + 3]);
}

TEST_F(Dumps, FrameDumpJsonCarriesZlibsCrcOfTheWramImage) {
  framedump_init(dir_.c_str());
  // The i >> 9 term shifts the pattern every 512 bytes, so the CRC covers more than one repeating
  // 256-byte run.
  for (uint32_t i = 0; i < kWramSize; ++i) g_ram[i] = (uint8_t)(i * 7 + (i >> 9));
  ASSERT_NE(g_snes_runtime_seams.frame_dump, nullptr);
  g_snes_runtime_seams.frame_dump(12, g_ram);
  std::vector<uint8_t> wram = tw_test::read_file(dir_ + "/frame_000012_wram.bin");
  ASSERT_EQ(wram.size(), kWramSize);
  nlohmann::json json = nlohmann::json::parse(tw_test::read_text(dir_ + "/frame_000012.json"));
  char crc[16];
  // zlib's crc32 over the file's own bytes, formatted as eight uppercase hex digits after 0x, must
  // equal the string the dump wrote.
  std::snprintf(crc, sizeof crc, "0x%08lX", crc32(0L, wram.data(), (uInt)wram.size()));
  EXPECT_EQ(json["frame"], 12);
  EXPECT_EQ(json["wram_size"], 131072);
  EXPECT_EQ(json["crc32_wram"], crc);
}

// START is given in hex (0x10 is 16) and END in decimal; only frames 16 and 17 are written, both
// ends included.
TEST_F(Dumps, FrameDumpKeepsToItsRange) {
  setenv("KORVANE_FRAMEDUMP_START", "0x10", 1);
  setenv("KORVANE_FRAMEDUMP_END", "17", 1);
  framedump_init(dir_.c_str());
  for (int32_t frame = 14; frame < 20; ++frame) framedump_write_frame(frame, g_ram);
  EXPECT_FALSE(Exists(dir_ + "/frame_000015.json"));
  EXPECT_TRUE(Exists(dir_ + "/frame_000016.json"));
  EXPECT_TRUE(Exists(dir_ + "/frame_000017_wram.bin"));
  EXPECT_FALSE(Exists(dir_ + "/frame_000018.json"));
}

// Only the exact string "1" turns the pixel file on: "yes", "10" and the empty string all leave it
// off.
TEST_F(Dumps, OnlyPixelsOneTurnsThePictureOn) {
  struct Case {
    const char* pixels;
    bool written;
  };
  for (const Case& c : {Case{"yes", false}, Case{"10", false}, Case{"", false}, Case{"1", true}}) {
    SCOPED_TRACE(c.pixels);
    std::string dir = tw_test::make_temp_dir("framedump_pixels");
    setenv("KORVANE_FRAMEDUMP_PIXELS", c.pixels, 1);
    framedump_init(dir.c_str());
    framedump_present(pixels_, 256 * 4, 256, 224, 3);
    EXPECT_EQ(Exists(dir + "/frame_000003.bmp"), c.written);
    // 54 header bytes plus 256 * 224 * 4 pixel bytes.
    EXPECT_EQ(FileSize(dir + "/frame_000003.bmp"), c.written ? 54 + 256 * 224 * 4 : -1);
  }
}

// The video switch alone writes neither VRAM nor PPU files; after the pixels switch is also set,
// the same frame writes them.
TEST_F(Dumps, VideoStateNeedsThePixelsSwitchAndItsJsonParses) {
  setenv("KORVANE_FRAMEDUMP_VIDEO", "1", 1);
  framedump_init(dir_.c_str());
  framedump_present(pixels_, 256 * 4, 256, 224, 4);
  EXPECT_FALSE(Exists(dir_ + "/frame_000004_vram.bin"));
  EXPECT_FALSE(Exists(dir_ + "/frame_000004_ppu.json"));

  setenv("KORVANE_FRAMEDUMP_PIXELS", "1", 1);
  framedump_init(dir_.c_str());
  // The registers are written through the CPU bus so the PPU state that the JSON reports comes
  // from real register writes.
  cpu_bus_write8(&g_cpu, 0, 0x2105, 0x09);  // BGMODE
  cpu_bus_write8(&g_cpu, 0, 0x212C, 0x13);  // TM
  cpu_bus_write8(&g_cpu, 0, 0x2126, 0x20);  // WH0
  g_ppu->vram[1] = 0xBEEF;
  g_ppu->cgram[2] = 0x7C1F;
  framedump_present(pixels_, 256 * 4, 256, 224, 4);
  std::vector<uint8_t> vram = tw_test::read_file(dir_ + "/frame_000004_vram.bin");
  ASSERT_EQ(vram.size(), 65536u);
  // VRAM words are written low byte first, so word 1 ($BEEF) lands at bytes 2 and 3.
  EXPECT_EQ(vram[2], 0xEF);
  EXPECT_EQ(vram[3], 0xBE);
  std::vector<uint8_t> cgram = tw_test::read_file(dir_ + "/frame_000004_cgram.bin");
  ASSERT_EQ(cgram.size(), 512u);
  EXPECT_EQ(U16(cgram, 4), 0x7C1F);
  const std::string text = tw_test::read_text(dir_ + "/frame_000004_ppu.json");
  // The PPU JSON is written compact, with no spaces at all.
  EXPECT_EQ(text.find(' '), std::string::npos);
  nlohmann::json ppu = nlohmann::json::parse(text);
  EXPECT_EQ(ppu["frame"], 4);
  EXPECT_EQ(ppu["bgmode"], 9);
  EXPECT_EQ(ppu["screen_enabled"][0], 0x13);
  EXPECT_EQ(ppu["window_positions"][0], 0x20);
  EXPECT_EQ(ppu["bg_maps"].size(), 4u);
  EXPECT_TRUE(ppu.contains("windowsel"));
  EXPECT_TRUE(ppu.contains("fixed_color"));
}

// The picture is 256 pixels wide, taken from a 320-pixel source row starting at x = 32. The 24-bit
// BMP is 54 + 256 * 200 * 3 = 153654 bytes and the raw BGRX file 256 * 200 * 4 = 204800.
TEST_F(Dumps, StateDumpOfA200LinePictureAndItsSet) {
  g_frame_counter = 9;
  cpu_bus_write8(&g_cpu, 0, 0x2105, 0x01);
  cpu_bus_write8(&g_cpu, 0, 0x212C, 0x11);
  const std::string name = dir_ + "/s";
  // A widescreen-wide source (320 pixels a row) whose picture starts after a 32-pixel margin.
  ASSERT_EQ(state_dump("", name.c_str(), pixels_, 320 * 4, 32, 200, 9), 0);
  EXPECT_EQ(FileSize(name + ".fb.bmp"), 153654);
  EXPECT_EQ(FileSize(name + ".fb.bgrx"), 204800);
  std::vector<uint8_t> bgrx = tw_test::read_file(name + ".fb.bgrx");
  ASSERT_EQ(bgrx.size(), 204800u);
  // Row 5, column 7 of the output comes from source index 320 * 5 + 32 + 7.
  EXPECT_EQ(U32(bgrx, 4 * (256 * 5 + 7)), pixels_[320 * 5 + 32 + 7]);
  std::vector<uint8_t> bmp = tw_test::read_file(name + ".fb.bmp");
  EXPECT_EQ(U16(bmp, 28), 24);
  // A positive height of 200 marks bottom-up rows, so the first pixel written is row 199 at the
  // margin.
  EXPECT_EQ(U32(bmp, 22), 200u);
  // Bottom row first, three bytes a pixel.
  EXPECT_EQ(bmp[54] | bmp[55] << 8 | bmp[56] << 16, (int)(pixels_[320 * 199 + 32] & 0xFFFFFF));
  EXPECT_EQ(FileSize(name + ".wram.bin"), 131072);
  EXPECT_EQ(FileSize(name + ".vram.bin"), 65536);
  EXPECT_EQ(FileSize(name + ".cgram.bin"), 512);
  EXPECT_EQ(FileSize(name + ".oam.bin"), 544);
  EXPECT_FALSE(Exists(name + ".sram.bin"));  // the fixture has no battery RAM
  EXPECT_FALSE(Exists(name + ".gsu.tsv"));
  EXPECT_EQ(tw_test::read_text(name + ".ppuw.tsv"),
            "# frame\tline\taddr\tvalue\tsource\n9\t0\t2105\t01\tcpu\n9\t0\t212C\t11\tcpu\n");
  EXPECT_EQ(tw_test::read_text(name + ".dma.tsv").rfind("# frame\tline\tphase\tchannel", 0), 0u);
  EXPECT_EQ(tw_test::read_text(name + ".apu.tsv").rfind("# frame\tscanline\thclock\tevent", 0), 0u);
  nlohmann::json info = nlohmann::json::parse(tw_test::read_text(name + ".info.json"));
  EXPECT_EQ(info["frame"], 9);
  EXPECT_EQ(info["fb_width"], 256);
  EXPECT_EQ(info["fb_height"], 200);
  EXPECT_EQ(info["pixel_format"], "BGRX8888");
  EXPECT_EQ(info["source"], "korvane");
  nlohmann::json regs = nlohmann::json::parse(tw_test::read_text(name + ".regs.json"));
  EXPECT_EQ(regs["bgmode"], 1);
  EXPECT_EQ(regs["tm"], 0x11);
  ASSERT_EQ(regs["dma"].size(), 8u);
  EXPECT_EQ(regs["dma"][7]["ch"], 7);
}

// An empty directory writes into the working folder; the old folder is restored before any EXPECT,
// and a null picture leaves out the BMP and reports fb_height 0.
TEST_F(Dumps, StateDumpWithoutADirectoryWritesIntoTheWorkingFolder) {
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  int result = state_dump("", "n", nullptr, 0, 0, 0, 1);
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(FileSize(dir_ + "/n.wram.bin"), 131072);
  EXPECT_FALSE(Exists(dir_ + "/n.fb.bmp"));
  nlohmann::json info = nlohmann::json::parse(tw_test::read_text(dir_ + "/n.info.json"));
  EXPECT_EQ(info["fb_height"], 0);
}

TEST_F(Dumps, AMemoryFileThatCannotBeWrittenMakesTheResultPartial) {
  // A directory in the way of the WRAM file: that file fails, the rest are still written.
  ASSERT_EQ(mkdir((dir_ + "/p.wram.bin").c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  int result = state_dump(dir_.c_str(), "p", pixels_, 256 * 4, 0, 10, 2);
  std::string err = testing::internal::GetCapturedStderr();
  // -1 marks a partial set: the stderr message names the failed path while VRAM and info files are
  // still written.
  EXPECT_EQ(result, -1);
  EXPECT_NE(err.find("state_dump: cannot open '" + dir_ + "/p.wram.bin'\n"), std::string::npos) << err;
  EXPECT_EQ(FileSize(dir_ + "/p.vram.bin"), 65536);
  EXPECT_TRUE(Exists(dir_ + "/p.info.json"));
  // A failure outside the picture and memory files (the register table) leaves the result whole.
  ASSERT_EQ(mkdir((dir_ + "/q.regs.json").c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(state_dump(dir_.c_str(), "q", pixels_, 256 * 4, 0, 10, 2), 0);
  // The captured stderr is only drained here; its text is not checked.
  testing::internal::GetCapturedStderr();
}

}  // namespace
