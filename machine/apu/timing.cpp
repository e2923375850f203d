// The CPU-to-APU port queue on the guest time line, and the catch-up calls.
#include <cstring>

#include "machine/apu/apu_internal.h"
#include "machine/apu/apu_seams.h"

namespace {

// Holds the emulator lock for one CPU-side call.
struct EmulatorLockScope {
  // Scoped locking releases the emulator lock on every return path, including the early returns in
  // the port functions. Copying is deleted so the lock is released only once.
  EmulatorLockScope() { apu_emulator_lock(); }
  ~EmulatorLockScope() { apu_emulator_unlock(); }
  EmulatorLockScope(const EmulatorLockScope&) = delete;
  EmulatorLockScope& operator=(const EmulatorLockScope&) = delete;
};

// The port is masked to 0-3 and its bit is set in ports_unread. Port 6, for example, lands in port
// 2 and sets bit 0x04.
void deliver(Apu* apu, uint8_t port, uint8_t value) {
  apu->cpu_to_apu_ports[port & 3] = value;
  apu->ports_unread |= (uint8_t)(1 << (port & 3));
  if (g_apu_audio_diag.on_port_delivered) g_apu_audio_diag.on_port_delivered(port & 3, value);
}

void set_producer(int mark) {
  if (g_apu_audio_diag.set_producer) g_apu_audio_diag.set_producer(mark);
}

}  // namespace

// The queue is drained in order until the first entry that is not yet due. Stopping there is
// correct because apu_queue_port_write keeps due times non-decreasing. Head and tail are
// free-running counters masked into the ring.
void apu_deliver_due_writes(Apu* apu) {
  while (apu->queue_head != apu->queue_tail) {
    const ApuPortWrite& entry = apu->queue[apu->queue_head & kApuQueueMask];
    if (entry.due_time > apu->apu_time) break;
    deliver(apu, entry.port, entry.value);
    apu->queue_head++;
  }
}

bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_time) {
  EmulatorLockScope lock;
  // A full ring refuses the write and returns false. The difference tail - head counts the queued
  // entries.
  if (apu->queue_tail - apu->queue_head >= kApuQueueSize) return false;
  // The guest-to-APU time mapping is re-anchored at the current APU time when sync is off or guest
  // time has gone back past the last write or the anchor.
  if (!apu->clock_sync_active || guest_time < apu->last_write_guest_time || guest_time < apu->rebase_guest_time) {
    apu->rebase_guest_time = guest_time;
    apu->rebase_apu_time = apu->apu_time;
    apu->clock_sync_active = 1;
  }
  // The guest offset from the anchor becomes APU time. With anchors at guest 1000 and APU 5000,
  // guest 1300 is due at 5300.
  uint64_t due = apu->rebase_apu_time + (guest_time - apu->rebase_guest_time);
  // A due time the APU has already passed is re-anchored so the write is due now rather than in
  // the past.
  if (due < apu->apu_time) {
    apu->rebase_guest_time = guest_time;
    apu->rebase_apu_time = apu->apu_time;
    due = apu->apu_time;
  }
  // A write is never due before the previous one, which keeps the ring ordered for
  // apu_deliver_due_writes.
  if (due < apu->last_write_due_time) due = apu->last_write_due_time;
  ApuPortWrite* entry = &apu->queue[apu->queue_tail & kApuQueueMask];
  std::memset(entry, 0, sizeof *entry);
  entry->due_time = due;
  entry->port = port & 3;
  entry->value = value;
  apu->queue_tail++;
  apu->last_write_due_time = due;
  apu->last_write_guest_time = guest_time;
  return true;
}

void apu_start_clock_sync(Apu* apu, uint64_t guest_time) {
  EmulatorLockScope lock;
  // Only the first call sets the anchors; later calls do nothing while sync stays active.
  if (apu->clock_sync_active) return;
  apu->rebase_guest_time = guest_time;
  apu->rebase_apu_time = apu->apu_time;
  apu->last_write_guest_time = guest_time;
  apu->last_write_due_time = apu->apu_time;
  apu->clock_sync_active = 1;
}

void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value) {
  EmulatorLockScope lock;
  deliver(apu, port, value);
}

bool apu_sync_to_clock(Apu* apu, uint64_t guest_time, int32_t budget) {
  // Whether anything is owed reads only what the emulation thread writes; the lock, which keeps the
  // audio thread off the output ring, is taken only to run.
  if (!apu->clock_sync_active || guest_time < apu->rebase_guest_time) return true;
  // The goal is raised to the last write's due time so that every queued write is reached.
  uint64_t goal = guest_time - apu->rebase_guest_time + apu->rebase_apu_time;
  if (goal < apu->last_write_due_time) goal = apu->last_write_due_time;
  // The goal is reached when APU time is at the goal and no queued write is due by it.
  auto reached = [&] {
    return apu->apu_time >= goal &&
           (apu->queue_head == apu->queue_tail || apu->queue[apu->queue_head & kApuQueueMask].due_time > goal);
  };
  if (reached()) return true;
  EmulatorLockScope lock;
  for (;;) {
    if (reached()) return true;
    // An exhausted budget returns false and leaves the rest for a later call.
    if (budget <= 0) return false;
    // Up to the goal, or the one cycle that delivers the writes due by it.
    uint64_t run = apu->apu_time < goal ? goal - apu->apu_time : 1;
    // With apu_time 5200, goal 5300 and budget 50, this runs 50 cycles, then the loop returns
    // false.
    if (run > (uint64_t)budget) run = (uint64_t)budget;
    apu_run(apu, (uint32_t)run);
    budget -= (int32_t)run;
  }
}

// Only the whole cycles of the debt are run, and the fraction is written back to *owed. A debt of
// 2.75 runs 2 and leaves 0.75.
uint32_t apu_run_owed_cycles(Apu* apu, double* owed) {
  EmulatorLockScope lock;
  double debt = *owed;
  if (!(debt > 0)) debt = 0;  // negative or NaN owes nothing
  const double limit = (double)(uint32_t)kApuOwedCycleLimit;
  // Debt above the limit is counted as dropped rather than run. An excess of 1.8e19 or more lies
  // beyond the uint64 range, so 2^63 is added instead of converting it.
  if (debt > limit) {
    double excess = debt - limit;
    apu->catch_up_dropped_cycles += excess >= 1.8e19 ? (uint64_t)1 << 63 : (uint64_t)excess;
    debt = limit;
  }
  uint32_t cycles = (uint32_t)debt;
  // The diagnostic producer mark is 1 only while these cycles run.
  set_producer(1);
  apu_run(apu, cycles);
  set_producer(0);
  *owed = debt - cycles;
  return cycles;
}

uint64_t apu_catch_up_dropped_cycles(const Apu* apu) { return apu->catch_up_dropped_cycles; }

void apu_capture_port_queue(const Apu* apu, ApuQueueSnapshot* snapshot) {
  if (!apu || !snapshot) return;
  std::memcpy(snapshot->queue, apu->queue, sizeof snapshot->queue);
  snapshot->head = apu->queue_head;
  snapshot->tail = apu->queue_tail;
  snapshot->apu_time = apu->apu_time;
  snapshot->rebase_guest_time = apu->rebase_guest_time;
  snapshot->rebase_apu_time = apu->rebase_apu_time;
  snapshot->last_write_guest_time = apu->last_write_guest_time;
  snapshot->last_write_due_time = apu->last_write_due_time;
  snapshot->sync_active = apu->clock_sync_active;
}

// Restore marks all four ports unread, the same way a state load does.
void apu_restore_port_queue(Apu* apu, const ApuQueueSnapshot* snapshot) {
  if (!apu || !snapshot) return;
  std::memcpy(apu->queue, snapshot->queue, sizeof apu->queue);
  apu->queue_head = snapshot->head;
  apu->queue_tail = snapshot->tail;
  apu->apu_time = snapshot->apu_time;
  apu->rebase_guest_time = snapshot->rebase_guest_time;
  apu->rebase_apu_time = snapshot->rebase_apu_time;
  apu->last_write_guest_time = snapshot->last_write_guest_time;
  apu->last_write_due_time = snapshot->last_write_due_time;
  apu->clock_sync_active = (uint8_t)(snapshot->sync_active & 0xFF);
  apu->ports_unread = 15;
}
