// The save-state browser: opening, moving with repeat, keys, slot actions through real files, the
// thumbnail file and the panel against its reference picture.
#include "runtime/overlay/state_menu.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/overlay/osd.h"
#include "runtime/state/savestate.h"
#include "tests/runtime/overlay/overlay_test_clock.h"
#include "tests/runtime/state/state_fixture.h"
#include "tests/support/png.h"
#include "tests/support/test_support.h"

namespace {

class StateMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    overlay_test::install_test_clock(0);
    osd_reset();
    state_menu_reset();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(tw_test::make_temp_dir("state_menu").c_str()), 0);
  }
  void TearDown() override {
    state_menu_reset();
    osd_reset();
    overlay_set_clock(nullptr);
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
  }
  static void open_menu() { ASSERT_TRUE(state_menu_check_open(kStateMenuChord)); }
  std::string cwd_;
};

TEST_F(StateMenuTest, UpAndDownWrapAroundTheThirteenSlots) {
  open_menu();
  state_menu_pad(0, 0);
  state_menu_pad(kStateMenuPadUp, 10);
  EXPECT_EQ(state_menu_selected(), 12);
  state_menu_pad(0, 20);
  state_menu_pad(kStateMenuPadDown, 30);
  EXPECT_EQ(state_menu_selected(), 0);
}

TEST_F(StateMenuTest, HeldDownRepeatsAfter350ThenEvery90Milliseconds) {
  open_menu();
  state_menu_pad(0, 0);
  const struct {
    uint32_t now;
    int32_t selected;
  } steps[] = {{0, 1}, {200, 1}, {349, 1}, {350, 2}, {439, 2}, {440, 3}, {529, 3}, {530, 4}};
  for (const auto& step : steps) {
    state_menu_pad(kStateMenuPadDown, step.now);
    EXPECT_EQ(state_menu_selected(), step.selected) << step.now;
  }
  state_menu_pad(0, 540);                      // released: the next press moves at once
  state_menu_pad(kStateMenuPadDown, 541);
  EXPECT_EQ(state_menu_selected(), 5);
  state_menu_pad(kStateMenuPadUp, 542);        // a new direction moves at once too
  EXPECT_EQ(state_menu_selected(), 4);
}

TEST_F(StateMenuTest, SelectRClosesAndHeldChordNeitherReopensNorReachesTheGame) {
  // The chord held across the opening pass does not close it.
  ASSERT_TRUE(state_menu_check_open(kStateMenuChord));
  state_menu_pad(kStateMenuChord, 0);
  EXPECT_TRUE(state_menu_is_open());
  state_menu_pad(kStateMenuPadR, 10);
  state_menu_pad(kStateMenuChord, 20);  // pressed again: closes
  EXPECT_FALSE(state_menu_is_open());
  // Still held: the game does not see it and the browser does not reopen.
  uint32_t input = state_menu_new_presses(kStateMenuChord | kStateMenuPadA);
  EXPECT_EQ(input, kStateMenuPadA);
  EXPECT_FALSE(state_menu_check_open(input));
  EXPECT_EQ(state_menu_new_presses(kStateMenuPadSelect), 0u);  // R released, Select still held
  EXPECT_EQ(state_menu_new_presses(0), 0u);
  EXPECT_EQ(state_menu_new_presses(kStateMenuChord), kStateMenuChord);
  EXPECT_TRUE(state_menu_check_open(kStateMenuChord));
  // B closes as well; a chord that was already held does not open it.
  state_menu_pad(kStateMenuChord | kStateMenuPadB, 30);
  EXPECT_FALSE(state_menu_is_open());
  EXPECT_FALSE(state_menu_check_open(kStateMenuChord));
}

TEST_F(StateMenuTest, KeysSelectSlotsAndClose) {
  state_menu_key('3', false);  // closed: ignored
  open_menu();
  const struct {
    int32_t key;
    int32_t slot;
  } keys[] = {{'1', 0}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'q', 12}, {'4', 3}};
  for (const auto& k : keys) {
    state_menu_key(k.key, false);
    EXPECT_EQ(state_menu_selected(), k.slot) << char(k.key);
  }
  state_menu_key('1', true);  // repeats are ignored
  EXPECT_EQ(state_menu_selected(), 3);
  state_menu_key(27, false);
  EXPECT_FALSE(state_menu_is_open());
  state_menu_check_open(0);
  open_menu();
  state_menu_key(8, false);
  EXPECT_FALSE(state_menu_is_open());
}

TEST_F(StateMenuTest, LoadingAnEmptySlotSaysSoInTheStatusAndAToast) {
  open_menu();
  state_menu_key('4', false);
  state_menu_pad(kStateMenuPadA, 0);
  EXPECT_TRUE(state_menu_is_open());
  EXPECT_STREQ(state_menu_status(), "SLOT 04 IS EMPTY");
  EXPECT_STREQ(osd_toast_text(), "Slot 4 empty");
  state_menu_pad(0, 10);
  state_menu_key('q', false);
  EXPECT_STREQ(state_menu_status(), "");
  state_menu_pad(kStateMenuPadA, 20);
  EXPECT_STREQ(state_menu_status(), "QUICK SLOT IS EMPTY");
  EXPECT_STREQ(osd_toast_text(), "Quick slot is empty");
  // An empty file counts as empty too.
  state_menu_pad(0, 30);
  state_menu_key('1', false);
  ASSERT_TRUE(tw_test::write_file("saves/save0.sav", {}));
  state_menu_pad(kStateMenuPadA, 40);
  EXPECT_STREQ(state_menu_status(), "SLOT 01 IS EMPTY");
}

// The host's frame for the thumbnail: pixel (x, y) holds x << 8 | y.
bool PatternFrame(uint32_t* buffer, size_t capacity, int32_t* w, int32_t* h) {
  if (capacity < 256 * 224) return false;
  for (int32_t y = 0; y < 224; ++y)
    for (int32_t x = 0; x < 256; ++x) buffer[y * 256 + x] = uint32_t(x) << 8 | uint32_t(y);
  *w = 256;
  *h = 224;
  return true;
}

class StateMenuMachineTest : public state_test::StateFixtureTest {
 protected:
  void SetUp() override {
    state_test::StateFixtureTest::SetUp();
    overlay_test::install_test_clock(0);
    osd_reset();
    state_menu_reset();
  }
  void TearDown() override {
    state_menu_reset();
    osd_reset();
    overlay_set_clock(nullptr);
    state_test::StateFixtureTest::TearDown();
  }
};

TEST_F(StateMenuMachineTest, SaveThenLoadThroughRealFilesWithTheThumbnail) {
  state_test::run_frames(20);
  state_menu_set_frame_provider(PatternFrame);
  // Links planted at the thumbnail and at its temporary name are replaced, never written through.
  savestate_make_dirs();
  char planted[160];
  state_menu_thumb_path(2, planted, sizeof planted);
  const std::string victim = dir_ + "/victim";
  ASSERT_TRUE(tw_test::write_text(victim, "keep me"));
  ASSERT_EQ(symlink(victim.c_str(), planted), 0);
  ASSERT_EQ(symlink(victim.c_str(), (std::string(planted) + ".tmp").c_str()), 0);
  ASSERT_TRUE(state_menu_check_open(kStateMenuChord));
  state_menu_key('3', false);
  state_menu_pad(kStateMenuPadX, 0);
  EXPECT_STREQ(state_menu_status(), "SAVED SLOT 03");
  EXPECT_STREQ(osd_toast_text(), "Slot 3 saved");
  const state_test::FrameRecord saved = state_test::frame_record();

  char path[160], slot_path[128];
  state_menu_thumb_path(2, path, sizeof path);
  savestate_slot_path(2, slot_path, sizeof slot_path);
  EXPECT_EQ(std::string(path), std::string(slot_path) + ".thumb");
  std::vector<uint8_t> thumb = tw_test::read_file(path);
  ASSERT_EQ(thumb.size(), 12u + 128u * 112u * 4u);
  const uint8_t head[12] = {'S', 'T', 'H', 'B', 128, 0, 0, 0, 112, 0, 0, 0};
  EXPECT_TRUE(std::equal(head, head + 12, thumb.begin()));
  // Thumbnail (r, c) is frame (2c, 2r) made opaque, little-endian.
  auto pixel = [&](int r, int c) {
    const uint8_t* p = &thumb[12 + 4 * (r * 128 + c)];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  EXPECT_EQ(pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(pixel(5, 7), 0xFF000000u | 14u << 8 | 10u);
  EXPECT_EQ(pixel(111, 127), 0xFF000000u | 254u << 8 | 222u);
  EXPECT_EQ(tw_test::read_text(victim), "keep me");
  struct stat st;
  ASSERT_EQ(lstat(path, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(access((std::string(path) + ".tmp").c_str(), F_OK), 0);

  state_test::run_frames(30);
  EXPECT_FALSE(state_test::frame_record() == saved);
  state_menu_pad(0, 10);
  state_menu_pad(kStateMenuPadA, 20);
  EXPECT_FALSE(state_menu_is_open());
  EXPECT_STREQ(osd_toast_text(), "Slot 3 loaded");
  EXPECT_TRUE(state_test::frame_record() == saved);
  // A/X held as the load closed it: suppressed until released.
  EXPECT_EQ(state_menu_new_presses(kStateMenuPadA), 0u);
}

TEST_F(StateMenuMachineTest, QuickSlotAndAFailedLoad) {
  ASSERT_TRUE(state_menu_check_open(kStateMenuChord));
  state_menu_key('q', false);
  state_menu_pad(kStateMenuPadX, 0);
  EXPECT_STREQ(state_menu_status(), "QUICK STATE SAVED");
  EXPECT_STREQ(osd_toast_text(), "Quick state saved");
  // Without a provider or a captured frame no thumbnail is written.
  char path[160];
  state_menu_thumb_path(12, path, sizeof path);
  EXPECT_EQ(access(path, F_OK), -1);
  // A damaged slot file: the load fails and the browser stays open.
  state_menu_key('2', false);
  char slot_path[128];
  savestate_slot_path(1, slot_path, sizeof slot_path);
  ASSERT_TRUE(tw_test::write_file(slot_path, std::vector<uint8_t>(64, 0x5A)));
  state_menu_pad(0, 10);
  state_menu_pad(kStateMenuPadA, 20);
  EXPECT_TRUE(state_menu_is_open());
  EXPECT_STREQ(state_menu_status(), "LOAD FAILED: SLOT 02");
  // The frame the host captured while closed becomes the next thumbnail.
  state_menu_close();
  std::vector<uint32_t> frame(64 * 32, 0x00123456u);
  state_menu_capture_thumb(frame.data(), 64, 32);
  EXPECT_FALSE(state_menu_check_open(0));
  ASSERT_TRUE(state_menu_check_open(kStateMenuChord));
  state_menu_pad(kStateMenuPadX, 30);
  state_menu_thumb_path(1, path, sizeof path);
  std::vector<uint8_t> thumb = tw_test::read_file(path);
  ASSERT_EQ(thumb.size(), 12u + 128u * 112u * 4u);
  EXPECT_EQ(thumb[12], 0x56);
  EXPECT_EQ(thumb[15], 0xFF);
}

// The panel with a saved slot (thumbnail, fixed time stamp), the selected empty slot with its
// status line, and a new slot. Set TW_WRITE_REFERENCE to a path to write the panel as PPM.
TEST_F(StateMenuTest, PanelMatchesTheReferencePicture) {
  setenv("TZ", "UTC", 1);
  tzset();
  savestate_make_dirs();
  ASSERT_TRUE(tw_test::write_file("saves/save0.sav", {1, 2, 3}));
  std::vector<uint8_t> thumb(12 + 128 * 112 * 4);
  const uint8_t head[12] = {'S', 'T', 'H', 'B', 128, 0, 0, 0, 112, 0, 0, 0};
  std::copy(head, head + 12, thumb.begin());
  for (int r = 0; r < 112; ++r)
    for (int c = 0; c < 128; ++c) {
      uint8_t* p = &thumb[12 + 4 * (r * 128 + c)];
      p[0] = uint8_t(c * 2);
      p[1] = uint8_t(r * 2);
      p[2] = uint8_t((r / 16 + c / 16) % 2 ? 0xC0 : 0x40);
      p[3] = 0;  // the panel forces alpha
    }
  ASSERT_TRUE(tw_test::write_file("saves/save0.sav.thumb", thumb));
  struct utimbuf times = {1700000000, 1700000000};  // 2023-11-14 22:13 UTC
  ASSERT_EQ(utime("saves/save0.sav", &times), 0);

  uint32_t* pixels = nullptr;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(state_menu_panel(&pixels, &w, &h));
  open_menu();
  state_menu_key('2', false);
  state_menu_pad(kStateMenuPadA, 0);
  ASSERT_TRUE(state_menu_panel(&pixels, &w, &h));
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  unsetenv("TZ");
  tzset();

  if (const char* out = std::getenv("TW_WRITE_REFERENCE")) {
    std::string ppm = "P6\n512 448\n255\n";
    for (int i = 0; i < 512 * 448; ++i) {
      ppm += char(pixels[i] >> 16);
      ppm += char(pixels[i] >> 8);
      ppm += char(pixels[i]);
    }
    tw_test::write_text(out, ppm);
  }
  tw_test::Picture reference;
  ASSERT_TRUE(tw_test::load_png(TW_OVERLAY_REFERENCE_DIR "/state_menu_panel.png", &reference));
  ASSERT_EQ(reference.width, 512);
  ASSERT_EQ(reference.height, 448);
  int mismatches = 0;
  for (int i = 0; i < 512 * 448; ++i) {
    EXPECT_EQ(pixels[i] >> 24, 0xFFu);
    if ((pixels[i] & 0xFFFFFF) != reference.pixels[i] && mismatches++ < 5)
      ADD_FAILURE() << "pixel (" << i % 512 << ", " << i / 512 << ")";
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
