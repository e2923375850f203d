// The audio side connected to the real APU: the guest time line runs it, the pump drains its ring.
#include "runtime/audio/audio_apu.h"

#include <vector>

#include <gtest/gtest.h>

#include "machine/apu/apu.h"
#include "runtime/audio/audio_clock.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/audio/audio_pump.h"

namespace {

TEST(AudioApu, FrameBoundariesRunTheApuAndThePumpDrainsItsRing) {
  audio_diag_reset();
  audio_pump_reset_all();
  Apu* apu = apu_create();
  apu_reset(apu);
  snes_audio_connect_apu(apu);
  snes_audio_reset_clock(0);

  ASSERT_TRUE(apu_queue_port_write(apu, 0, 0xAA, 0));  // the first queued write puts it on guest time
  for (uint64_t frame = 0; frame < 4; ++frame) {  // 4 x 534 = 2,136: the pump's target fill
    snes_apu_frame_start(frame * 357368, (int32_t)frame);
    snes_apu_frame_boundary((frame + 1) * 357368, (int32_t)(frame + 1));
  }
  EXPECT_EQ(apu->apu_time, 4u * 17088);
  EXPECT_EQ(dsp_frames_available(apu->dsp), 4u * 534);
  EXPECT_EQ(audio_diag_stats()->frames_produced, 4u * 534);
  EXPECT_EQ(audio_diag_stats()->produced_cpu_side, 4u * 534);  // produced under the frame boundary's mark

  std::vector<int16_t> block(2 * 534);
  snes_render_audio(block.data(), 534, 2);
  EXPECT_EQ(dsp_frames_available(apu->dsp), 3u * 534);
  EXPECT_EQ(audio_diag_stats()->frames_consumed, 534u);

  ApuPortEvent events[4];
  uint64_t oldest = 0, total = 0;
  uint32_t count = audio_diag_copy_port_events(0, 4, events, &oldest, &total);
  ASSERT_GE(count, 1u);
  EXPECT_EQ(events[0].kind, kApuEventDelivered);
  EXPECT_EQ(events[0].value, 0xAA);

  double owed = 25000;
  apu_run_owed_cycles(apu, &owed);
  EXPECT_EQ(audio_diag_apu_cycles_dropped(), 15000.0);  // the limit runs 10,000 and drops the rest

  snes_audio_connect_apu(nullptr);
  EXPECT_EQ(audio_diag_apu_cycles_dropped(), 0.0);
  apu_destroy(apu);
  audio_pump_reset_all();
}

}  // namespace
