// Generated-style bodies: each keeps the bridge's bookkeeping (call-name stack, deadline yield,
// tail hand-off, watchdog), charges its block's cycles at once, works on CpuState through the CPU
// bus, and hands the indirect long jump it cannot follow to the interpreter.
#include "game/compiled_functions.h"

#include "runtime/bridge/bridge.h"
#include "runtime/callstack.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"

namespace {

constexpr uint16_t kIrqEntry = 0x84EA;
constexpr uint16_t kRoutineEntry = 0x84EE;
constexpr uint16_t kRoutineIndirectJump = 0x84FF;
constexpr uint32_t kIrqEntryCycles = 4;
constexpr uint32_t kRoutineCycles = 46;
constexpr uint8_t kFastBank = 0x80;

// Why a prologue ended: go on with the body, or return `result` now.
struct Entry {
  bool proceed;
  int result;
  uint16_t s;
  uint8_t return_size;
};

Entry prologue(CpuState* cpu, const char* name, uint16_t entry_address) {
  g_callstack_current_func = name;
  callstack_push(name);
  const uint32_t resume = (uint32_t)cpu->pb << 16 | entry_address;
  if (bridge_deadline_check(cpu)) {
    callstack_pop_yield();
    return {false, bridge_trap_yield(cpu, resume), 0, 0};
  }
  uint16_t s = cpu->s;
  uint8_t size = cpu->return_size;
  if (callstack_take_handoff(&s, &size)) cpu->return_size = size;
  if (size == 2 || size == 3) {
    // The return address is touched on the bus as the hardware's return would; the values are unused.
    for (uint16_t i = 1; i <= size; ++i) cpu_bus_read8(cpu, 0, (uint16_t)(s + i));
  }
  if (g_callstack_depth > 0) g_callstack_entry_sp[g_callstack_depth - 1] = s;
  WatchdogCheck();
  if (bridge_deadline_check(cpu)) {
    callstack_pop_yield();
    return {false, bridge_trap_yield(cpu, resume), 0, 0};
  }
  return {true, 0, s, size};
}

void charge_block(CpuState* cpu, uint32_t cycles) {
  cpu->cycles += cycles;
  cpu->access_start_clock = cpu->master_clock;
  cpu->master_clock += (uint64_t)cycles * ((g_memsel && cpu->pb >= 0x80) ? 6 : 8);
}

void unpack_p(CpuState* cpu) {
  const uint8_t p = cpu->p;
  cpu->flag_c = p & 0x01;
  cpu->flag_z = (p >> 1) & 1;
  cpu->flag_i = (p >> 2) & 1;
  cpu->flag_d = (p >> 3) & 1;
  cpu->flag_x = (p >> 4) & 1;
  cpu->flag_m = (p >> 5) & 1;
  cpu->flag_v = (p >> 6) & 1;
  cpu->flag_n = (p >> 7) & 1;
}

void rep(CpuState* cpu, uint8_t mask) {
  if (cpu->flag_e) mask &= (uint8_t)~0x30;  // emulation mode keeps 8-bit registers
  cpu->p = (uint8_t)(cpu_state_pack_p(cpu) & ~mask);
  unpack_p(cpu);
}

void sep(CpuState* cpu, uint8_t mask) {
  cpu->p = (uint8_t)(cpu_state_pack_p(cpu) | mask);
  unpack_p(cpu);
  if (cpu->flag_x) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}

void push8(CpuState* cpu, uint8_t value) {
  cpu_bus_write8(cpu, 0, cpu->s, value);
  cpu->s = (uint16_t)(cpu->s - 1);
}

void push16(CpuState* cpu, uint16_t value) {
  push8(cpu, (uint8_t)(value >> 8));
  push8(cpu, (uint8_t)value);
}

uint8_t pull8(CpuState* cpu) {
  cpu->s = (uint16_t)(cpu->s + 1);
  return cpu_bus_read8(cpu, 0, cpu->s);
}

void set_nz8(CpuState* cpu, uint8_t value) {
  cpu->flag_n = value >> 7;
  cpu->flag_z = value == 0;
}

// $80:84EE: REP #$30; PHB; PHK; PLB; PHA; PHX; PHY; SEP #$20; LDA $4211; PHK; PEA $8501;
// JML [abs] at $80:84FF, which goes to the interpreter.
int routine_84EE(CpuState* cpu, const char* name) {
  const Entry entry = prologue(cpu, name, kRoutineEntry);
  if (!entry.proceed) return entry.result;
  charge_block(cpu, kRoutineCycles);
  rep(cpu, 0x30);
  push8(cpu, cpu->db);
  push8(cpu, cpu->pb);
  cpu->db = pull8(cpu);
  set_nz8(cpu, cpu->db);
  push16(cpu, cpu->a);
  push16(cpu, cpu->x);
  push16(cpu, cpu->y);
  sep(cpu, 0x20);
  const uint8_t timeup = cpu_bus_read8(cpu, cpu->db, 0x4211);
  cpu->a = (uint16_t)((cpu->a & 0xFF00) | timeup);
  set_nz8(cpu, timeup);
  push8(cpu, cpu->pb);
  push16(cpu, 0x8501);
  cpu->p = cpu_state_pack_p(cpu);
  callstack_pop_return();
  const uint32_t site = (uint32_t)cpu->pb << 16 | kRoutineIndirectJump;
  return bridge_interp_fallback(cpu, site, site, entry.s, entry.return_size, 1);
}

// $00:84EA: JML $80:84EE.
int irq_entry(CpuState* cpu, const char* name, int (*next)(CpuState*)) {
  const Entry entry = prologue(cpu, name, kIrqEntry);
  if (!entry.proceed) return entry.result;
  charge_block(cpu, kIrqEntryCycles);
  cpu->return_size = entry.return_size;
  cpu->pb = kFastBank;
  callstack_handoff_frame(entry.s, entry.return_size);
  const int result = next(cpu);
  callstack_pop_return();
  return result;
}

}  // namespace

int bank_80_84EE_M0X0(CpuState* cpu) { return routine_84EE(cpu, "bank_80_84EE_M0X0"); }
int bank_80_84EE_M0X1(CpuState* cpu) { return routine_84EE(cpu, "bank_80_84EE_M0X1"); }
int bank_80_84EE_M1X0(CpuState* cpu) { return routine_84EE(cpu, "bank_80_84EE_M1X0"); }
int bank_80_84EE_M1X1(CpuState* cpu) { return routine_84EE(cpu, "bank_80_84EE_M1X1"); }

int I_IRQ_M0X0(CpuState* cpu) { return irq_entry(cpu, "I_IRQ_M0X0", bank_80_84EE_M0X0); }
int I_IRQ_M0X1(CpuState* cpu) { return irq_entry(cpu, "I_IRQ_M0X1", bank_80_84EE_M0X1); }
int I_IRQ_M1X0(CpuState* cpu) { return irq_entry(cpu, "I_IRQ_M1X0", bank_80_84EE_M1X0); }
int I_IRQ_M1X1(CpuState* cpu) { return irq_entry(cpu, "I_IRQ_M1X1", bank_80_84EE_M1X1); }
