// The SPC700 core: all 256 opcodes with their cycle counts, one instruction per spc_step, each bus
// access on the cycle the chip makes it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Apu;
struct StateStream;

struct Spc700 {
  Apu* apu;
  uint8_t a, x, y, sp;
  uint16_t pc;
  // One byte each, 0 or 1. PSW packs them N V P B H I Z C from bit 7 down.
  uint8_t c, z, v, n, i, h, p, b;
  uint8_t halted;  // after SLEEP or STOP, until reset
  uint8_t cycles;  // cycles of the current instruction
};
static_assert(sizeof(Spc700) == 24);

enum : uint8_t {
  kSpcFlagC = 0x01,
  kSpcFlagZ = 0x02,
  kSpcFlagI = 0x04,
  kSpcFlagH = 0x08,
  kSpcFlagB = 0x10,
  kSpcFlagP = 0x20,
  kSpcFlagV = 0x40,
  kSpcFlagN = 0x80,
};

Spc700* spc_create(Apu* apu);
void spc_destroy(Spc700* spc);
// Registers and flags 0, PC from the vector at $FFFE through the APU bus.
void spc_reset(Spc700* spc);
// Runs one instruction on the APU bus and returns its cycle count (1 while halted). Each access
// happens on its own cycle: the timers and the S-DSP are clocked up to it first, and the cycles so
// clocked are left in the APU's clock_lead for apu_cycle to skip.
uint8_t spc_step(Spc700* spc);
// A, X, Y, SP, PC (u16 LE), C, Z, V, N, I, H, P, B, halted: 15 bytes.
void spc_serialize(Spc700* spc, StateStream* stream);

inline uint8_t spc_get_psw(const Spc700* spc) {
  return (uint8_t)(spc->n << 7 | spc->v << 6 | spc->p << 5 | spc->b << 4 | spc->h << 3 | spc->i << 2 |
                   spc->z << 1 | spc->c);
}

inline void spc_set_psw(Spc700* spc, uint8_t psw) {
  spc->n = psw >> 7;
  spc->v = (psw >> 6) & 1;
  spc->p = (psw >> 5) & 1;
  spc->b = (psw >> 4) & 1;
  spc->h = (psw >> 3) & 1;
  spc->i = (psw >> 2) & 1;
  spc->z = (psw >> 1) & 1;
  spc->c = psw & 1;
}

// The same core on a plain 64 KiB memory: no boot ROM, timers or registers at $F0-$FF. Used to
// check the core against per-instruction conformance vectors.
uint8_t spc_step_flat_ram(Spc700* spc, uint8_t* ram);

// One bus access of an instruction: the cycle it falls on (0 = the opcode fetch).
struct SpcBusAccess {
  uint16_t address;
  uint8_t value;
  uint8_t cycle;
  uint8_t write;  // 0 read, 1 write
};
// spc_step_flat_ram that also records the instruction's accesses in order: the first `capacity`
// go to `log`, and *count receives how many there were.
uint8_t spc_step_flat_ram_traced(Spc700* spc, uint8_t* ram, SpcBusAccess* log, uint32_t capacity, uint32_t* count);
