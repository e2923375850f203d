// The contract between compiled guest functions and interpreter runs inside one guest frame: the
// deadline test that makes compiled code yield, the armed unwind that carries the yield back to a
// scheduler run, the fall-back that interprets a site compiled code cannot follow, and the block
// that run-ahead rollback saves and restores.
#pragma once

#include <cstddef>
#include <cstdint>

struct CpuState;

// Compiled-function results: 0 returned normally, kAotYield yielded (an unwind is armed), a positive
// n a non-local return that passes through n compiled frames.
constexpr int kAotReturned = 0;
constexpr int kAotYield = 0x40000000;

// True when the compiled function must yield now: the deadline is set and reached while the
// function runs inside a bounce of an interpreter run nested in a scheduler run. Inside interrupt
// runs and outside any scheduler run compiled code always runs to completion.
bool bridge_deadline_check(CpuState* cpu);
// Arms the unwind to `resume_pc` (24 bits) and returns kAotYield.
int bridge_trap_yield(CpuState* cpu, uint32_t resume_pc);
// Interprets from `target_pc` for a compiled function that reached `site_pc`, a site it cannot
// follow; returns a compiled-function result. `hrv` is the function's return-address size.
int bridge_interp_fallback(CpuState* cpu, uint32_t target_pc, uint32_t site_pc, uint16_t entry_s, uint8_t hrv,
                           uint8_t goto_flag);

constexpr uint32_t kBridgeStateMagic = 0x49425253u;  // "SRBI"

struct BridgeLastValueCell {
  uint32_t address;
  uint8_t value;
  uint8_t valid;
  uint8_t zero[2];
};

struct BridgeStateBlock {
  uint32_t magic;
  uint32_t zero;
  uint64_t apu_pending_cycles;
  uint64_t bus_write_count;
  uint64_t tracked_read_count;
  uint64_t value_change_count;
  uint64_t access_cycles;
  uint32_t access_count;
  uint32_t in_instruction;
  uint32_t resume_pc;
  uint32_t wai_pending;
  uint64_t deadline;
  BridgeLastValueCell last_values[64];
};
static_assert(sizeof(BridgeStateBlock) == 584, "BridgeStateBlock is 584 bytes");
static_assert(offsetof(BridgeStateBlock, apu_pending_cycles) == 8 && offsetof(BridgeStateBlock, access_count) == 48 &&
                  offsetof(BridgeStateBlock, resume_pc) == 56 && offsetof(BridgeStateBlock, deadline) == 64 &&
                  offsetof(BridgeStateBlock, last_values) == 72,
              "BridgeStateBlock layout");

// Zero-fills the block and stores the bridge's and the interpreter counters' state (little-endian
// host). Null does nothing.
void bridge_save_state(BridgeStateBlock* block);
// Loads a block with the right magic back (a changed resume PC is recorded as a "rollback"
// restore); any other block changes nothing. False when the block was ignored.
bool bridge_restore_state(const BridgeStateBlock* block);
