#include "runtime/bridge/audio_ports.h"

#include "machine/apu/apu.h"
#include "machine/snes/seams.h"
#include "machine/snes/snes.h"
#include "services/emulator_lock.h"
#include "runtime/audio/audio_apu.h"
#include "runtime/audio/audio_clock.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"

namespace {

Apu* machine_apu(void) { return g_snes ? g_snes->apu : nullptr; }

// The APU follows the guest time line from the first frame start (or an earlier queued write);
// before that a guest-time sync would not run it at all, so the port touches drive it instead.
bool on_guest_time_line(const Apu* apu) { return snes_frame_clock_active() && apu && apu->clock_sync_active; }

void catch_up_and_run_owed(void) {
  snes_apu_catch_up();
  machine_run_owed_apu_cycles();
}

void note_catch_up_clock(uint64_t master_clock) { audio_clock_state()->last_catch_up_clock = master_clock; }

// The most APU cycles a catch-up leaves for later: the S-DSP's samples wait no longer than this.
constexpr uint64_t kMaxDeferredCycles = 2048;

// An interpreter catch-up with its APU cycles counted instead of run: the owed-cycle debt and the
// guest-time sync as the catch-up would leave them, the cycles those run left to
// snes_apu_run_deferred. An APU that nothing touches in between ends the same as when run at once
// (it runs by whole cycles; the timers and S-DSP count cycles alike in one run or many). Only on
// the guest time line with no port write queued, with the standard owed-cycle runner and inside
// the debt and sync limits, where the arithmetic here is the catch-up's own; returns false, having
// changed nothing, otherwise.
bool defer_catch_up(double owed_cycles, bool runs_owed) {
  Apu* apu = machine_apu();
  if (!apu || apu != snes_audio_connected_apu() || !on_guest_time_line(apu) || apu->queue_head != apu->queue_tail)
    return false;
  uint64_t position = apu->apu_time + snes_apu_deferred_cycles();
  double owed = g_snes->apu_cycles_owed;
  if (runs_owed) {
    if (snes_device_hooks()->apu_run_owed_cycles != apu_run_owed_cycles) return false;
    owed += owed_cycles;
    if (!(owed > 0)) owed = 0;
    if (owed > (double)(uint32_t)kApuOwedCycleLimit) return false;
    const uint32_t cycles = (uint32_t)owed;
    owed -= cycles;
    if (!(owed > 0)) owed = 0;
    position += cycles;
  }
  const uint64_t target = snes_apu_target_time();
  if (apu->clock_sync_active && target >= apu->rebase_guest_time) {
    uint64_t goal = target - apu->rebase_guest_time + apu->rebase_apu_time;
    if (goal < apu->last_write_due_time) goal = apu->last_write_due_time;
    if (position < goal) {
      if (goal - position > (uint64_t)kApuSyncBudget) return false;
      position = goal;
    }
  }
  const uint64_t deferred = position - apu->apu_time;
  if (deferred > kMaxDeferredCycles) return false;
  g_snes->apu_cycles_owed = owed;
  snes_apu_defer_cycles(deferred - snes_apu_deferred_cycles());
  return true;
}

int32_t guest_frame(void) { return g_frame_counter; }

}  // namespace

uint64_t snes_apu_target_time(void) { return snes_apu_target_time_at(g_cpu.master_clock, g_frame_counter); }

void snes_apu_catch_up(void) {
  snes_apu_run_deferred();
  const double owed =
      snes_apu_touch_catch_up(g_apu_port_cycles, g_cpu.master_clock, g_in_interpreter != 0, g_runahead_active != 0);
  if (owed > 0) machine_add_owed_apu_cycles(owed);
}

void snes_apu_sync_for_port(void) {
  snes_apu_run_deferred();
  Apu* apu = machine_apu();
  if (!apu) return;
  if (on_guest_time_line(apu)) {
    snes_apu_sync_port_to_guest_time(g_cpu.master_clock, g_frame_counter);
    return;
  }
  runtime_emulator_lock();
  catch_up_and_run_owed();
  runtime_emulator_unlock();
}

void snes_apu_port_write_now_or_queued(uint8_t port, uint8_t value) {
  snes_apu_run_deferred();
  Apu* apu = machine_apu();
  if (!apu) return;
  port &= 3;
  runtime_emulator_lock();
  const bool frame_clock = snes_frame_clock_active();
  if (!frame_clock) catch_up_and_run_owed();
  audio_diag_on_port_write_queued(port, value);
  if (!frame_clock) {
    apu_write_port_now(apu, port, value);
  } else {
    // A full queue drains one APU cycle at a time until its oldest write is delivered.
    const uint64_t guest_time = snes_apu_target_time();
    while (!apu_queue_port_write(apu, port, value, guest_time)) apu_cycle(apu);
  }
  runtime_emulator_unlock();
}

uint16_t snes_apu_port_read16(uint16_t address) {
  if (address < 0x2140 || address >= 0x2180) {
    const uint8_t low = snes_mmio_read8(address, g_cpu.open_bus);
    const uint8_t high = snes_mmio_read8(static_cast<uint16_t>(address + 1), low);
    g_cpu.open_bus = high;
    return static_cast<uint16_t>(low | high << 8);
  }
  uint8_t low = g_cpu.open_bus;
  uint8_t high = g_cpu.open_bus;
  runtime_emulator_lock();
  snes_apu_run_deferred();
  if (Apu* apu = machine_apu()) {
    snes_apu_sync_for_port();
    low = apu->apu_to_cpu_ports[address & 3];
    high = apu->apu_to_cpu_ports[(address + 1) & 3];
  }
  runtime_emulator_unlock();
  low = snes_apu_port_read_hooks(address, low);
  high = snes_apu_port_read_hooks(static_cast<uint16_t>(address + 1), high);
  g_cpu.open_bus = high;
  return static_cast<uint16_t>(low | high << 8);
}

void snes_audio_install_port_hooks(void) {
  // The audio thread drains the S-DSP ring under the host's lock, so the port paths take it too.
  g_emulator_lock = LockEmulator;
  g_emulator_unlock = UnlockEmulator;
  AudioPumpHooks pump{};
  pump.frame_clock_active = snes_frame_clock_active;
  pump.guest_clock_apu_enabled = snes_guest_clock_apu_enabled;
  pump.sync_for_port = snes_apu_sync_for_port;
  pump.port_write = snes_apu_port_write_now_or_queued;
  pump.port_read16 = snes_apu_port_read16;
  pump.note_catch_up_clock = note_catch_up_clock;
  pump.defer_catch_up = defer_catch_up;
  pump.run_deferred = snes_apu_run_deferred;
  g_audio_pump_hooks = pump;

  SnesRuntimeHooks machine = *snes_runtime_hooks();
  machine.audio_diag_port_read = audio_diag_on_cpu_port_read;
  snes_set_runtime_hooks(&machine);
  audio_diag_set_beam_source(snes_beam_position_callback);
  audio_diag_set_frame_source(guest_frame);
}
