/*
 * Wires one APU to the audio layer and runs the cycles that emulation has put off. Connecting does
 * several things under the emulator lock. It points the audio ring at the DSP's ring buffer and
 * its write and read indices, and registers the sync and start callbacks. It also registers the
 * diagnostic hooks and the lock seam, while a null APU unhooks all of these. Cycles added through
 * snes_apu_defer_cycles pile up until snes_apu_run_deferred runs them.
 */
#include "runtime/audio/audio_apu.h"

#include "services/emulator_lock.h"
#include "machine/apu/apu.h"
#include "machine/apu/apu_seams.h"
#include "runtime/audio/audio_clock.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/audio/audio_ring.h"

namespace {

Apu* g_connected_apu = nullptr;
uint64_t g_deferred_cycles = 0;

// Runs pending deferred cycles first, so the sync starts from where the APU really is. With no APU
// connected it reports success.
bool sync_connected_apu(uint64_t guest_time, int32_t budget) {
  snes_apu_run_deferred();
  return g_connected_apu ? apu_sync_to_clock(g_connected_apu, guest_time, budget) : true;
}

// Catches up on deferred cycles before starting clock sync, for the same reason as the sync
// callback.
void start_connected_apu(uint64_t guest_time) {
  snes_apu_run_deferred();
  if (g_connected_apu) apu_start_clock_sync(g_connected_apu, guest_time);
}

uint64_t connected_apu_dropped_cycles(void) {
  return g_connected_apu ? apu_catch_up_dropped_cycles(g_connected_apu) : 0;
}

void set_producer_mark(int mark) { audio_diag_set_producer((uint8_t)mark); }

}  // namespace

void snes_audio_connect_apu(Apu* apu) {
  // The interpreter runs what it deferred before it returns; were anything left, the APU it was
  // owed to may be gone by now.
  g_deferred_cycles = 0;
  LockEmulator();
  g_connected_apu = apu;
  // Everything below is set while the lock is held, so audio never sees a ring from one APU and
  // callbacks from another.
  if (apu) {
    AudioRing ring{apu->dsp->ring, &apu->dsp->ring_write, &apu->dsp->ring_read};
    snes_audio_attach_ring(&ring);
    snes_audio_set_apu_sync(sync_connected_apu, start_connected_apu);
    audio_diag_set_apu_dropped_source(connected_apu_dropped_cycles);
    ApuAudioDiagSeam diag{};
    diag.on_port_delivered = audio_diag_on_port_delivered;
    diag.on_spc_port_read = audio_diag_on_spc_port_read;
    diag.on_spc_port_write = audio_diag_on_spc_port_write;
    diag.on_dsp_write = audio_diag_on_dsp_write;
    diag.on_sample = audio_diag_on_sample;
    diag.on_ring_consume = audio_diag_on_ring_consume;
    diag.set_producer = set_producer_mark;
    apu_set_audio_diag_seam(&diag);
    ApuEmulatorLockSeam lock{LockEmulator, UnlockEmulator};
    apu_set_emulator_lock_seam(&lock);
  } else {
    snes_audio_attach_ring(nullptr);
    snes_audio_set_apu_sync(nullptr, nullptr);
    audio_diag_set_apu_dropped_source(nullptr);
    apu_set_audio_diag_seam(nullptr);
    apu_set_emulator_lock_seam(nullptr);
  }
  UnlockEmulator();
}

Apu* snes_audio_connected_apu(void) { return g_connected_apu; }

void snes_apu_defer_cycles(uint64_t cycles) { g_deferred_cycles += cycles; }

uint64_t snes_apu_deferred_cycles(void) { return g_deferred_cycles; }

void snes_apu_run_deferred(void) {
  // The count is cleared before the APU check, so with nothing connected the deferred cycles are
  // dropped, not kept.
  if (!g_deferred_cycles) return;
  const uint64_t cycles = g_deferred_cycles;
  g_deferred_cycles = 0;
  if (!g_connected_apu) return;
  LockEmulator();
  // The producer mark is 1 only while these cycles run and drops back to 0 afterwards.
  audio_diag_set_producer(1);
  apu_run_cycles(g_connected_apu, (uint32_t)cycles);
  audio_diag_set_producer(0);
  UnlockEmulator();
}
