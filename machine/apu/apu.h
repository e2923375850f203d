// The audio processing unit: SPC700 + 64 KiB ARAM + timers + S-DSP, and the bridge to the main CPU
// (a time-stamped queue of CPU-to-APU port writes and a catch-up to a guest time).
//
// The APU has no clock of its own: the runtime decides how far it must advance and calls
// apu_cycle / apu_sync_to_clock / apu_run_owed_cycles. Guest time is counted in APU cycles
// (17,088 per video frame); the APU only compares and subtracts guest times.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/apu/dsp.h"
#include "machine/apu/spc700.h"

struct StateStream;

enum : uint32_t {
  kApuQueueSize = 1024,
  kApuQueueMask = kApuQueueSize - 1,
  kApuAramSize = 65536,
  kApuBootRomBase = 0xFFC0,
  // Most APU cycles one apu_run_owed_cycles call runs; the rest of the debt is dropped and counted.
  kApuOwedCycleLimit = 10000,
};

struct ApuPortWrite {
  uint64_t due_time;  // APU time at which the SPC700 side sees the value
  uint8_t port;       // 0-3
  uint8_t value;
  uint8_t reserved[6];
};
static_assert(sizeof(ApuPortWrite) == 16);

struct ApuTimer {
  uint8_t divider;  // cycles until the next stage-2 tick
  uint8_t counter;  // stage-2 counter, compared with the target
  uint8_t target;   // $FA-$FC; 0 means 256
  uint8_t output;   // 4-bit, read (and cleared) at $FD-$FF
  uint8_t enabled;
};
static_assert(sizeof(ApuTimer) == 5);

struct Apu {
  Spc700* spc;
  Dsp* dsp;
  uint8_t aram[kApuAramSize];
  // From here to spc_wait's reserved bytes the record is laid out as the save state's I/O block.
  uint8_t boot_rom_enabled;
  uint8_t dsp_address;  // last value written to $F2
  uint8_t reserved0[2];
  uint32_t cycle_counter;  // wraps; an S-DSP sample on every multiple of 32
  uint8_t cpu_to_apu_ports[4];  // what the SPC700 reads at $F4-$F7
  uint8_t ram_registers[2];     // $F8, $F9
  uint8_t apu_to_cpu_ports[4];  // what the SPC700 wrote at $F4-$F7 (the CPU reads $2140-$2143)
  ApuTimer timers[3];
  uint8_t spc_wait;  // APU cycles before the SPC700 fetches its next instruction
  // Cycles of the running instruction whose timer and S-DSP work already ran: the core clocks them
  // ahead, up to each bus access, so every access sees the timers of its own cycle.
  uint8_t clock_lead;
  uint8_t reserved1[5];
  ApuPortWrite queue[kApuQueueSize];
  uint32_t queue_head;  // free-running; pending = tail - head
  uint32_t queue_tail;
  uint64_t apu_time;  // APU cycles run since reset
  uint64_t rebase_guest_time;
  uint64_t rebase_apu_time;
  uint64_t last_write_guest_time;
  uint64_t last_write_due_time;
  uint8_t clock_sync_active;
  // Diagnostics beyond the hardware: APU cycles the catch-up limit threw away since creation.
  uint64_t catch_up_dropped_cycles;
  // Cycles run but not yet counted by the timers. Only the timer registers look at them, so a run
  // counts them there and when it ends; between calls this is always 0.
  uint32_t timer_cycles_owed;
  // Ports ($F4-$F7, bit n for port n) delivered since the SPC700 last read them: the first read of a
  // delivery is the one the audio diagnostics note. Set for all four when unsure (reset, loads).
  uint8_t ports_unread;
};
static_assert(offsetof(Apu, boot_rom_enabled) == offsetof(Apu, aram) + kApuAramSize);
static_assert(offsetof(Apu, cycle_counter) - offsetof(Apu, boot_rom_enabled) == 4);
static_assert(offsetof(Apu, cpu_to_apu_ports) - offsetof(Apu, boot_rom_enabled) == 8);
static_assert(offsetof(Apu, apu_to_cpu_ports) - offsetof(Apu, boot_rom_enabled) == 14);
static_assert(offsetof(Apu, timers) - offsetof(Apu, boot_rom_enabled) == 18);
static_assert(offsetof(Apu, spc_wait) - offsetof(Apu, boot_rom_enabled) == 33);
static_assert(offsetof(Apu, queue) - offsetof(Apu, boot_rom_enabled) == 40);

// The port queue and clock words as the runtime's rollback trailer carries them.
struct ApuQueueSnapshot {
  ApuPortWrite queue[kApuQueueSize];
  uint32_t head;
  uint32_t tail;
  uint64_t apu_time;
  uint64_t rebase_guest_time;
  uint64_t rebase_apu_time;
  uint64_t last_write_guest_time;
  uint64_t last_write_due_time;
  uint64_t sync_active;  // the flag in the low byte
};
static_assert(sizeof(ApuQueueSnapshot) == 16440);

// Sizes of the three save-state sections apu_serialize writes, in order.
enum : uint32_t {
  kApuStateIoBlockSize = 65576,
  kApuStateSpcBlockSize = 15,
  kApuStateSize = kApuStateIoBlockSize + kDspStateSize + kApuStateSpcBlockSize,
};

// Lifecycle (the machine owns the Apu; it is never freed before exit, apu_destroy is for tests).
Apu* apu_create(void);
void apu_destroy(Apu* apu);
void apu_reset(Apu* apu);
// ARAM and I/O block, S-DSP block, SPC700 block; reads or writes by the stream's direction.
// Loaded values that index tables are brought back into range.
void apu_serialize(Apu* apu, StateStream* stream);

// One APU cycle: deliver due port writes, run the SPC700, one S-DSP sample every 32 cycles, timers.
void apu_cycle(Apu* apu);
void apu_run_cycles(Apu* apu, uint32_t cycles);

// CPU side. These take the emulator lock through the seam (it is recursive, so callers that
// already hold it may call them); apu_sync_to_clock takes it only when it has cycles to run.
// Runs until the APU has reached the guest time and no due write is left; false when `budget`
// cycles ran out first.
bool apu_sync_to_clock(Apu* apu, uint64_t guest_time, int32_t budget);
// False (and nothing changed) when 1,024 writes are pending; the first call turns clock sync on.
bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_time);
// Puts the APU on the guest time line at guest_time (now, in APU time) when it is not on it yet,
// so that it keeps time from here on whether or not the CPU ever writes a port.
void apu_start_clock_sync(Apu* apu, uint64_t guest_time);
void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value);
// Runs the whole cycles of *owed (at most kApuOwedCycleLimit; the excess is dropped and added to
// catch_up_dropped_cycles) and takes them off *owed. Returns the cycles run. The machine's
// snes_run_owed_apu_cycles is this call on its owed counter.
uint32_t apu_run_owed_cycles(Apu* apu, double* owed);
// APU time dropped by the catch-up limit since creation (shown by the audio statistics).
uint64_t apu_catch_up_dropped_cycles(const Apu* apu);

// Run-ahead rollback of the queue and clock words; nothing when either pointer is null.
void apu_capture_port_queue(const Apu* apu, ApuQueueSnapshot* snapshot);
void apu_restore_port_queue(Apu* apu, const ApuQueueSnapshot* snapshot);

// The SPC700's view of its 64 KiB: boot ROM overlay and the registers at $F0-$FF.
uint8_t apu_spc_read(Apu* apu, uint16_t address);
void apu_spc_write(Apu* apu, uint16_t address, uint8_t value);

// The console's 64-byte IPL boot program at $FFC0-$FFFF.
extern const uint8_t kApuBootRom[64];
