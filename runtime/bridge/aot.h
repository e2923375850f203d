// Compiled-entry dispatch: for a guest address the interpreter is about to call, whether a compiled
// body exists for the current register widths, and the call into it. Work-RAM entries are checked
// against a hash of the bytes they were compiled from (RAM guards); a bank $00-$3F entry also
// answers for the same ROM byte seen through its bank $80-$BF mirror, and the other way round.
#pragma once

#include <cstddef>
#include <cstdint>

struct CpuState;

// A compiled body for one width state; returns a compiled-function result (bridge.h).
typedef int (*AotBody)(CpuState* cpu);

struct AotEntry {
  uint32_t address;  // 24-bit guest address
  uint32_t reserved0;
  AotBody bodies[4];  // indexed (M << 1) | X: M0X0, M0X1, M1X0, M1X1; null = none for that state
  uint8_t info;       // read by the interpreter: bytes to skip after the call on a normal return
  uint8_t reserved1[7];
};
static_assert(sizeof(AotEntry) == 48, "AotEntry rows are 48 bytes");
static_assert(offsetof(AotEntry, bodies) == 8 && offsetof(AotEntry, info) == 40, "AotEntry layout");

struct RamGuardEntry {
  uint32_t address;  // 24-bit guest address
  uint32_t length;   // bytes the body was compiled from
  uint32_t fnv;      // FNV-1a-32 of those bytes at compile time
};
static_assert(sizeof(RamGuardEntry) == 12, "RamGuardEntry rows are 12 bytes");

constexpr uint32_t kFnv1aOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnv1aPrime = 16777619u;
inline uint32_t aot_fnv1a_step(uint32_t hash, uint8_t byte) { return (hash ^ byte) * kFnv1aPrime; }
uint32_t aot_fnv1a32(const uint8_t* data, size_t length);

// Width-state index ((M << 1) & 2) | (X & 1).
inline uint32_t aot_width_index(uint8_t flag_m, uint8_t flag_x) {
  return ((uint32_t)(flag_m << 1) & 2u) | (flag_x & 1u);
}

// The tables in force. By default they are the program module's (the current one, else "main");
// tests install their own. Null entries restore the default. Both tables must be sorted by address.
void aot_set_tables(const AotEntry* entries, uint32_t entry_count, const RamGuardEntry* guards,
                    uint32_t guard_count);

const AotEntry* aot_find_entry(uint32_t address);
const RamGuardEntry* ram_guard_find(uint32_t address);
// The address's guard-message count after adding 1. Up to 32 addresses are counted apart; once 32
// are tracked, any other address counts on the first one.
uint64_t ram_guard_count_report(uint32_t address);
// Forgets the guard-message counts (tests).
void ram_guard_reset_counts(void);

// The body for the current widths, unless the RAM guard refuses it.
AotBody aot_entry_for_mode(CpuState* cpu, uint32_t address);
// Banks $7E/$7F only: refused when there is no guard row or the live bytes no longer hash to it.
bool ram_guard_refuses(CpuState* cpu, uint32_t address);
// A bank with bit 6 clear at $8000 or above whose bank ^ $80 twin maps to the same ROM byte
// (true without a machine or cartridge).
bool aot_mirror_same_rom(uint32_t address);
bool aot_can_bounce(CpuState* cpu, uint32_t address);
// Calls the usable body (directly or through the mirror) with the return size stored in CpuState;
// 0 when there is none.
int aot_bounce(CpuState* cpu, uint32_t address, uint8_t return_size);
uint8_t aot_entry_info(uint32_t address);
// Coverage capture's explanation of why an address runs in the interpreter.
const char* aot_fallback_reason(uint32_t address, uint32_t width_state);

// Points the interpreter's compiled-entry seam at this dispatch.
void aot_install_dispatch(void);
