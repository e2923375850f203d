// The pump on a consumer thread against a producer on another, both under the emulator lock, the
// way SDL's audio thread and the emulation thread share the ring (run this under TW_TSAN too).
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/emulator_lock.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/audio/audio_pump.h"
#include "tests/runtime/audio/test_ring.h"

namespace {

TEST(AudioPumpThreads, ConsumerAndProducerShareTheRingUnderTheLock) {
  ASSERT_TRUE(EmulatorLockCreate());
  audio_pump_reset_all();
  audio_diag_reset();
  auto ring = std::make_unique<TestRing>();
  snes_audio_attach_ring(&ring->view);
  snes_set_sample_rate(44100);

  constexpr uint32_t kFrames = 200000;
  std::atomic<bool> producer_done{false};
  std::thread producer([&] {
    uint32_t produced = 0;
    while (produced < kFrames) {
      LockEmulator();
      for (int i = 0; i < 64 && produced < kFrames; ++i) {
        if (!ring->push(1000, -1000)) break;
        produced++;
      }
      UnlockEmulator();
      std::this_thread::yield();
    }
    producer_done = true;
  });

  std::vector<int16_t> bad;
  uint64_t blocks = 0;
  std::thread consumer([&] {
    std::vector<int16_t> block(2 * 735);
    while (!producer_done || blocks < 10) {
      EmulatorMutexLock();
      snes_render_audio(block.data(), 735, 2);
      EmulatorMutexUnlock();
      blocks++;
      // Every output frame is the level, a step of a fade, or silence; left mirrors right.
      for (size_t i = 0; i < block.size(); i += 2) {
        if (block[i] != -block[i + 1] || block[i] < 0 || block[i] > 1000) bad.push_back(block[i]);
      }
      std::this_thread::yield();
    }
  });
  producer.join();
  consumer.join();

  LockEmulator();
  uint64_t consumed = audio_diag_stats()->frames_consumed;
  uint32_t left = ring->available();
  UnlockEmulator();
  EXPECT_TRUE(bad.empty()) << "first bad sample " << bad.front();
  EXPECT_GT(blocks, 10u);
  EXPECT_EQ(consumed + left + 0u, ring->write_pos - 0u);
  snes_audio_attach_ring(nullptr);
  audio_pump_reset_all();
  EmulatorLockDestroy();
}

}  // namespace
