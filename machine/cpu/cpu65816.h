// The 65816 interpreter core: one instruction (or one interrupt entry) per step, against a bus
// given as callbacks. It knows no memory map and no master clock; each user turns the CPU cycles a
// step reports into its own time. The main CPU's interpreter and the SA-1 each own one core.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;

typedef uint8_t (*CpuReadFn)(void* context, uint32_t address);
typedef void (*CpuWriteFn)(void* context, uint32_t address, uint8_t value);
// Optional 16-bit paths: return false to let the core fall back to two byte accesses.
typedef bool (*CpuReadWordFn)(void* context, uint32_t low_address, uint32_t high_address, uint16_t* out);
typedef bool (*CpuWriteWordFn)(void* context, uint32_t low_address, uint32_t high_address, uint16_t value,
                               uint8_t read_modify_write);

struct Cpu65816 {
  void* bus_context;
  CpuReadFn read;
  CpuWriteFn write;
  CpuReadWordFn read_word;    // may be null
  CpuWriteWordFn write_word;  // may be null
  // A to PB and M to D lie in the order of the runtime's register block, so that loading and
  // storing the registers moves a few words (the saved form lists them field by field).
  uint16_t a, x, y, s, d;
  uint8_t db, pb;
  uint16_t pc;
  uint8_t flag_m, flag_x, flag_e, flag_n, flag_v, flag_z, flag_c, flag_i, flag_d;
  uint8_t irq_wanted;
  uint8_t nmi_wanted;
  uint8_t waiting;
  uint8_t stopped;
  uint8_t brk_report;
  uint8_t cycles;  // CPU cycles of the current step
  // Thornwake's verified dump relies on PEA #$C2AE zeroing Y. Only the runtime turns this on, and
  // only while that dump runs on the main CPU; any other program keeps the plain PEA.
  uint8_t title_pea_clears_y;
  // Where each step stores PB:PC of the instruction it starts (the runtime points it at its
  // current-instruction word); null stores nothing.
  uint32_t* insn_addr_out;
};

// Bytes of the serialised register block: A through the BRK report.
enum : size_t { kCpuStateBytes = 28 };

Cpu65816* cpu_create(void* bus_context, CpuReadFn read, CpuWriteFn write);
void cpu_reset(Cpu65816* cpu);
uint32_t cpu_step(Cpu65816* cpu);
void cpu_serialize(Cpu65816* cpu, StateStream* stream);
void cpu_set_brk_report(Cpu65816* cpu, uint8_t on);
uint64_t cpu_total_instructions(void);
uint64_t cpu_total_cycles(void);
uint64_t monotonic_ns(void);
void cpu_execute_opcode(Cpu65816* cpu, uint8_t opcode);
void cpu_interrupt(Cpu65816* cpu, uint8_t is_irq);
uint16_t cpu_read_word(Cpu65816* cpu, uint32_t low_address, uint32_t high_address);

// Packed P (N V M X D I Z C from bit 7 down) and setting P with its width and stack side effects.
uint8_t cpu_get_p(const Cpu65816* cpu);
void cpu_set_p(Cpu65816* cpu, uint8_t p);

// Base CPU cycles of each opcode (8-bit registers, D's low byte 0, no index page crossing).
extern const uint32_t kCpuBaseCycles[256];
