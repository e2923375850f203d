#include "host/audio/audio_output.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/config/host_config.h"
#include "services/emulator_lock.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/audio/audio_pump.h"
#include "tests/runtime/audio/test_ring.h"
#include "tests/support/sine_measure.h"
#include "tests/support/test_support.h"

namespace {

TEST(AudioBlock, FramesPerBlockAreTheRateOverSixtyRounded) {
  struct {
    int32_t rate;
    int32_t frames;
  } cases[] = {{32040, 534}, {44100, 735}, {48000, 800}, {11025, 184}, {8000, 133}, {192000, 3200}};
  for (const auto& c : cases) EXPECT_EQ(AudioBlockFrames(c.rate), c.frames) << c.rate;
}

void set_volume(int32_t volume) {
  g_config.volume = volume;
  ApplyVolume();
}

int32_t g_shown_volume = -1;
void show_volume(int32_t volume) { g_shown_volume = volume; }

TEST(AudioVolume, ScaleFollowsTheClampedSetting) {
  struct {
    int32_t setting;
    int32_t clamped;
    int32_t scale;
  } cases[] = {{100, 100, 128}, {50, 50, 64}, {0, 0, 0}, {150, 100, 128}, {-5, 0, 0}, {33, 33, 42}};
  for (const auto& c : cases) {
    set_volume(c.setting);
    EXPECT_EQ(g_config.volume, c.clamped) << c.setting;
    EXPECT_EQ(g_volume_scale.load(), c.scale) << c.setting;
  }
  AudioOutputSetVolumeDisplay(show_volume);
  g_config.volume = 98;
  g_config_dirty = 0;
  StepVolume(1);
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_shown_volume, 100);
  EXPECT_EQ(g_config_dirty, 1);
  StepVolume(-1);
  EXPECT_EQ(g_config.volume, 95);
  EXPECT_EQ(g_volume_scale.load(), (95 * 128 + 50) / 100);
  AudioOutputSetVolumeDisplay(nullptr);
  g_config_dirty = 0;
  set_volume(100);
}

// SDL's audio subsystem on a chosen driver, the emulator lock, the pump and a test ring.
class AudioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_pump_reset_all();
    audio_diag_reset();
    ring = std::make_unique<TestRing>();
    set_volume(100);
  }
  void TearDown() override {
    StopProducer();
    AudioOutputClose();
    snes_audio_attach_ring(nullptr);
    if (sdl_audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_ResetHints();
    audio_pump_reset_all();
  }

  bool InitAudio(const char* driver) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, driver, SDL_HINT_OVERRIDE);
    sdl_audio = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!sdl_audio) return false;
    if (!EmulatorLockCreate()) return false;
    snes_audio_attach_ring(&ring->view);
    return true;
  }

  AudioOpenResult Open(int32_t rate) {
    g_config.enable_audio = 1;
    g_config.audio_freq = (uint16_t)rate;
    g_config.audio_samples = 512;
    return AudioOutputOpen();
  }

  // The emulation thread's side: 534 sine frames per guest frame, each frame paced by the
  // throttle at its lock release the way the main loop's paced frames are.
  void StartSineProducer(double hz, double amplitude) {
    stop_producer = false;
    producer = std::thread([this, hz, amplitude] {
      SetAudioPacedFrame(true);
      double phase = 0;
      const double step = 2 * M_PI * hz / kDspOutputRate;
      while (!stop_producer) {
        LockEmulator();
        for (int i = 0; i < 534; ++i) {
          int16_t left = (int16_t)std::lround(amplitude * std::sin(phase));
          if (!ring->push(left, (int16_t)(-left / 2))) break;
          phase = std::fmod(phase + step, 2 * M_PI);
        }
        UnlockEmulator();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      SetAudioPacedFrame(false);
    });
  }

  void StopProducer() {
    stop_producer = true;
    if (producer.joinable()) producer.join();
  }

  // Calls the callback the way SDL does, into a stream of our own, and reads back what it put there.
  std::vector<int16_t> Pull(int32_t frames) {
    SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 32040};
    SDL_AudioStream* stream = SDL_CreateAudioStream(&spec, &spec);
    EXPECT_NE(stream, nullptr);
    AudioStreamCallback(nullptr, stream, frames * 4, frames * 4);
    std::vector<int16_t> out((size_t)frames * 2);
    int got = SDL_GetAudioStreamData(stream, out.data(), frames * 4);
    EXPECT_EQ(got, frames * 4);
    SDL_DestroyAudioStream(stream);
    return out;
  }

  uint32_t Available() {
    LockEmulator();
    uint32_t available = ring->available();
    UnlockEmulator();
    return available;
  }

  std::unique_ptr<TestRing> ring;
  bool sdl_audio = false;
  std::thread producer;
  std::atomic<bool> stop_producer{false};
};

TEST_F(AudioOutput, DisabledAudioOpensNothing) {
  g_config.enable_audio = 0;
  EXPECT_EQ(AudioOutputOpen(), kAudioDisabled);
  EXPECT_EQ(AudioOutputRate(), 0);
  EXPECT_EQ(g_audio_stream, nullptr);
}

TEST_F(AudioOutput, DeviceThatCannotOpenIsReported) {
  ASSERT_TRUE(EmulatorLockCreate());  // SDL's audio subsystem is not initialised: opening fails
  testing::internal::CaptureStderr();
  EXPECT_EQ(Open(48000), kAudioOpenFailed);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed to open audio device: "), std::string::npos) << err;
  EXPECT_EQ(g_audio_device, 0u);
  EXPECT_EQ(g_audio_stream, nullptr);
}

TEST_F(AudioOutput, CallbackWaitsFor2136FramesThenSpansBlocks) {
  ASSERT_TRUE(InitAudio("dummy")) << SDL_GetError();
  ASSERT_EQ(Open(32040), kAudioOpened);  // paused: SDL does not call back on its own
  EXPECT_EQ(g_audio_block_frames, 534);
  EXPECT_EQ(AudioOutputRate(), 32040);
  EXPECT_EQ(snes_audio_sample_rate(), 32040.0);

  ring->fill(2135, 8000, -8000);
  std::vector<int16_t> out = Pull(534);
  for (int16_t sample : out) ASSERT_EQ(sample, 0);
  EXPECT_EQ(g_audio_playing, 0);
  // The cushion still filling at start-up is priming; nothing was heard missing.
  EXPECT_EQ(audio_diag_stats()->underflows, 0u);
  EXPECT_EQ(audio_diag_stats()->missing_frames, 0u);
  EXPECT_EQ(audio_diag_stats()->priming_passes, 1u);
  EXPECT_EQ(Available(), 2135u);

  ring->fill(1, 8000, -8000);
  out = Pull(1000);  // one block and 466 frames of the next
  EXPECT_EQ(g_audio_playing, 1);
  EXPECT_EQ(out[0], 0);  // the pump's fade-in
  EXPECT_EQ(out[2 * 64], 8000);
  for (int32_t i = 64; i < 1000; ++i) ASSERT_EQ(out[2 * i + 1], -8000) << i;
  uint32_t after_two_blocks = Available();
  EXPECT_LT(after_two_blocks, 2136u - 1000u);

  out = Pull(68);  // the rest of the second block: nothing new taken from the ring
  EXPECT_EQ(Available(), after_two_blocks);
  for (int32_t i = 0; i < 68; ++i) ASSERT_EQ(out[2 * i], 8000);

  ring->fill(3000, 8000, -8000);
  struct {
    int32_t volume;
    int16_t level;
  } volumes[] = {{50, 4000}, {0, 0}, {100, 8000}};
  for (const auto& v : volumes) {
    set_volume(v.volume);
    out = Pull(534);
    for (size_t i = 0; i < out.size(); i += 2) {
      ASSERT_EQ(out[i], v.level) << "volume " << v.volume;
      ASSERT_EQ(out[i + 1], -v.level) << "volume " << v.volume;
    }
  }
}

TEST_F(AudioOutput, PlayingStopsWhenTheRingRunsDryAndResetDropsTheBlock) {
  ASSERT_TRUE(InitAudio("dummy")) << SDL_GetError();
  ASSERT_EQ(Open(32040), kAudioOpened);
  ring->fill(2136, 8000, 8000);
  Pull(534 * 5);  // the fifth block finds the ring short
  EXPECT_EQ(g_audio_playing, 0);
  EXPECT_LT(Available(), 4u);
  uint64_t underflows = audio_diag_stats()->underflows;
  Pull(534);
  EXPECT_EQ(audio_diag_stats()->underflows, underflows + 1);  // silence, reported as a miss

  ring->fill(3000, 8000, 8000);
  Pull(100);  // starts a block and leaves 434 frames of it
  EXPECT_EQ(g_audio_playing, 1);
  uint32_t before = Available();
  ResetAudioRing();
  EXPECT_EQ(g_audio_playing, 0);
  Pull(10);  // the block was dropped: a new one is taken from the ring
  EXPECT_LT(Available(), before);

  // After a reset the cushion fills again: that wait is priming, not a gap.
  LockEmulator();
  ring->read_pos = ring->write_pos - 100;
  UnlockEmulator();
  ResetAudioRing();
  underflows = audio_diag_stats()->underflows;
  uint64_t priming = audio_diag_stats()->priming_passes;
  Pull(534);
  EXPECT_EQ(audio_diag_stats()->underflows, underflows);
  EXPECT_EQ(audio_diag_stats()->priming_passes, priming + 1);
}

TEST_F(AudioOutput, ThrottleWaitsForTheConsumerAndGivesUpAfter250ms) {
  ASSERT_TRUE(InitAudio("dummy")) << SDL_GetError();
  ASSERT_EQ(Open(48000), kAudioOpened);  // paused: nobody drains the ring
  ring->fill(5000, 0, 0);
  SetAudioPacedFrame(true);
  auto timed_release = [] {
    uint64_t start = SDL_GetTicks();
    LockEmulator();
    UnlockEmulator();  // the outermost marked release runs the throttle
    return SDL_GetTicks() - start;
  };
  EXPECT_GE(timed_release(), 250u);
  EXPECT_LT(timed_release(), 200u);  // the consumer has not moved: no second wait
  LockEmulator();
  ring->read_pos += 10;  // it moved, but 4,990 frames still wait
  UnlockEmulator();  // this release waits again
  EXPECT_LT(timed_release(), 200u);
  ring->read_pos = ring->write_pos - 4096;
  EXPECT_LT(timed_release(), 200u);  // 4,096 frames: no wait
  SetAudioPacedFrame(false);
}

struct DriverCase {
  const char* driver;
  bool writes_file;
};

class AudioOutputDriver : public AudioOutput, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(AudioOutputDriver, PlaysASineThroughThePump) {
  const DriverCase& c = GetParam();
  const std::string dir = c.writes_file ? tw_test::make_temp_dir("audio_disk") : "";
  const std::string path = dir + "/out.raw";
  if (c.writes_file) SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, path.c_str(), SDL_HINT_OVERRIDE);
  ASSERT_TRUE(InitAudio(c.driver)) << SDL_GetError();
  ASSERT_STREQ(SDL_GetCurrentAudioDriver(), c.driver);
  ASSERT_EQ(Open(48000), kAudioOpened);
  EXPECT_NE(g_audio_device, 0u);
  EXPECT_EQ(g_audio_block_frames, 800);
  SDL_AudioSpec device_spec{};
  int device_frames = 0;
  ASSERT_TRUE(SDL_GetAudioDeviceFormat(g_audio_device, &device_spec, &device_frames)) << SDL_GetError();

  StartSineProducer(1000.0, 10000.0);
  AudioOutputResume();
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  StopProducer();
  AudioOutputClose();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdl_audio = false;

  EXPECT_GT(audio_diag_stats()->frames_consumed, 32040u / 4);
  if (!c.writes_file) return;

  // The device's own format: 16-bit or float, at the device's rate and channel count.
  std::vector<uint8_t> raw = tw_test::read_file(path);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(device_spec.channels, 2);
  std::vector<double> left, right;
  if (device_spec.format == SDL_AUDIO_S16LE) {
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
      int16_t l, r;
      std::memcpy(&l, &raw[i], 2);
      std::memcpy(&r, &raw[i + 2], 2);
      left.push_back(l);
      right.push_back(r);
    }
  } else {
    ASSERT_EQ(device_spec.format, SDL_AUDIO_F32LE);
    for (size_t i = 0; i + 8 <= raw.size(); i += 8) {
      float l, r;
      std::memcpy(&l, &raw[i], 4);
      std::memcpy(&r, &raw[i + 4], 4);
      left.push_back(l * 32768.0);
      right.push_back(r * 32768.0);
    }
  }
  // 100 ms of steady sine is enough to measure; at most 300 cycles are read.
  tw_test::SineMeasure sine = tw_test::measure_sine(left, right, device_spec.freq, 9000.0, 300);
  ASSERT_GE(sine.cycles, 100u) << "no steady 100 ms of sine in " << left.size() << " frames";
  // The rate control may stretch the pitch by up to 0.5 %.
  EXPECT_NEAR(sine.frequency, 1000.0, 1000.0 * 0.0051);
  EXPECT_NEAR(sine.peak, 10000.0, 150.0);
  EXPECT_NEAR(sine.rms, 10000.0 / std::sqrt(2.0), 100.0);
  EXPECT_LE(sine.worst_pair, 3.0);  // the right channel is minus half the left, frame by frame
}

INSTANTIATE_TEST_SUITE_P(Drivers, AudioOutputDriver,
                         ::testing::Values(DriverCase{"dummy", false}, DriverCase{"disk", true}),
                         [](const ::testing::TestParamInfo<DriverCase>& info) { return info.param.driver; });

}  // namespace
