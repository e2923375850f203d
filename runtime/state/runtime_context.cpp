/*
 * Copies the runtime context into a RollbackTrailer and back. Build zero-fills the trailer, then
 * under the emulator lock reads the CPU state, audio clock words, bridge state, bus latches and
 * refresh state, plus the machine's APU queue, master clock, HDMA mask and sprite tracking when a
 * machine exists. Apply writes the same fields back under the lock, folding flags to 0 or 1 and
 * masking values into range, since a trailer may come from a file.
 */
#include "runtime/state/runtime_context.h"

#include <cstring>
#include <initializer_list>

#include "services/emulator_lock.h"
#include "machine/dma/dma.h"
#include "machine/snes/snes.h"
#include "runtime/audio/audio_clock.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/machine_api.h"

void rollback_trailer_build(RollbackTrailer* trailer) {
  if (!trailer) return;
  // Reserved bytes and padding are zero, so a footer stored byte for byte always carries the same
  // bytes under its CRC.
  std::memset(trailer, 0, sizeof *trailer);
  LockEmulator();
  trailer->magic = kRollbackTrailerMagic;
  trailer->version = kRollbackTrailerVersion;
  trailer->cpu = g_cpu;
  // A process address never goes into a snapshot; apply keeps the live pointer.
  trailer->cpu.wram = nullptr;
  const AudioClock* clock = audio_clock_state();
  trailer->apu_port_cycles = g_apu_port_cycles;
  trailer->touch_consumed = clock->touch_consumed;
  trailer->last_catch_up_clock = clock->last_catch_up_clock;
  trailer->frame_start_clock = clock->frame_start_clock;
  trailer->main_cycles = g_main_cycles;
  trailer->frame_counter = (uint32_t)g_frame_counter;
  trailer->frame_clock_active = clock->frame_clock_active ? 1 : 0;
  bridge_save_state(&trailer->bridge);
  trailer->memsel = g_memsel;
  trailer->hdmaen_latch = g_hdmaen_latch;
  trailer->in_interpreter = g_in_interpreter ? 1 : 0;
  trailer->lle_resume_pc = g_lle_resume_pc;
  trailer->lle_wai_pending = g_lle_wai_pending ? 1 : 0;
  trailer->cpu_stopped = g_bridge.stopped ? 1 : 0;
  // Clamped to fit the byte: 300 is stored as 255.
  trailer->lle_frames_behind = (uint8_t)(g_lle_frames_behind < 255 ? g_lle_frames_behind : 255);
  trailer->irq_poll_deferred = g_bridge.irq_poll_deferred ? 1 : 0;
  snes_get_refresh_state(&trailer->refresh_carry, &trailer->refresh_base);
  trailer->guest_base_clock = clock->base_clock;
  trailer->guest_base_time = clock->base_time;
  trailer->next_base_time = clock->next_base_time;
  trailer->last_frame_advance = clock->last_frame_advance;
  // Without a machine the machine fields stay zero.
  if (g_snes) {
    if (g_snes->apu) apu_capture_port_queue(g_snes->apu, &trailer->apu_queue);
    trailer->machine_master_clock = g_snes->master_clock;
    trailer->hdma_init_mask = dma_get_hdma_init_mask(g_snes->dma);
    if (g_snes->ppu) ppu_get_obj_tracking(g_snes->ppu, &trailer->obj_tracking);
  }
  UnlockEmulator();
}

static uint8_t bit(uint8_t value) { return value ? 1 : 0; }

bool rollback_trailer_apply(const RollbackTrailer* trailer) {
  if (!trailer || trailer->magic != kRollbackTrailerMagic || trailer->version != kRollbackTrailerVersion) return false;
  LockEmulator();
  // The live WRAM pointer survives the whole-struct copy.
  uint8_t* wram = g_cpu.wram;
  g_cpu = trailer->cpu;
  g_cpu.wram = wram;
  // Any nonzero byte read from a file becomes 1.
  for (uint8_t* flag : {&g_cpu.flag_m, &g_cpu.flag_x, &g_cpu.flag_e, &g_cpu.flag_n, &g_cpu.flag_v, &g_cpu.flag_z,
                        &g_cpu.flag_c, &g_cpu.flag_i, &g_cpu.flag_d})
    *flag = bit(*flag);
  AudioClock* clock = audio_clock_state();
  g_apu_port_cycles = trailer->apu_port_cycles;
  clock->touch_consumed = trailer->touch_consumed;
  clock->last_catch_up_clock = trailer->last_catch_up_clock;
  clock->frame_start_clock = trailer->frame_start_clock;
  g_main_cycles = trailer->main_cycles;
  g_frame_counter = (int32_t)trailer->frame_counter;
  clock->frame_clock_active = trailer->frame_clock_active != 0;
  bridge_restore_state(&trailer->bridge);
  // Only bit 0 is kept; the resume address below keeps 24 bits, so 0x12345678 becomes 0x345678.
  g_memsel = trailer->memsel & 1;
  g_hdmaen_latch = trailer->hdmaen_latch;
  g_in_interpreter = trailer->in_interpreter ? 1 : 0;
  g_lle_resume_pc = trailer->lle_resume_pc & 0xFFFFFF;
  g_lle_wai_pending = bit(trailer->lle_wai_pending);
  g_bridge.stopped = bit(trailer->cpu_stopped);
  g_lle_frames_behind = trailer->lle_frames_behind;
  g_bridge.irq_poll_deferred = bit(trailer->irq_poll_deferred);
  snes_set_refresh_state(trailer->refresh_carry, trailer->refresh_base);
  clock->base_clock = trailer->guest_base_clock;
  clock->base_time = trailer->guest_base_time;
  clock->next_base_time = trailer->next_base_time;
  clock->last_frame_advance = trailer->last_frame_advance;
  if (g_snes) {
    if (g_snes->apu) {
      ApuQueueSnapshot queue = trailer->apu_queue;
      // A queue longer than its ring cannot have been captured: drop it rather than replay garbage.
      if (queue.tail - queue.head > kApuQueueSize) queue.head = queue.tail;
      // Each queued port number is masked to 0..3.
      for (ApuPortWrite& entry : queue.queue) entry.port &= 3;
      apu_restore_port_queue(g_snes->apu, &queue);
    }
    g_snes->master_clock = trailer->machine_master_clock;
    dma_set_hdma_init_mask(g_snes->dma, trailer->hdma_init_mask);
    if (g_snes->ppu) ppu_set_obj_tracking(g_snes->ppu, &trailer->obj_tracking);
  }
  UnlockEmulator();
  // A trailer past the magic and version check always applies: out-of-range values are masked, not
  // refused.
  return true;
}
