// Creation, reset, state and the callback-bus entry points of the 65816 core; the instructions
// themselves are in cpu65816_step.h.
#include "machine/cpu/cpu65816.h"

#include <cstdio>
#include <cstdlib>

#include "machine/cpu/cpu65816_step.h"
#include "platform/platform.h"
#include "services/state_stream.h"

// Rows are the opcode's high nibble, columns its low nibble.
const uint32_t kCpuBaseCycles[256] = {
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // A
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // B
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // C
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // D
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // E
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // F
};

// Shared by every core in the process (the main CPU's interpreter and the SA-1).
uint64_t g_cpu_total_instructions = 0;
uint64_t g_cpu_total_cycles = 0;

namespace {

// Counts reports across all cores of the process. Once kBrkReportLimit is reached, cpu_report_brk
// prints nothing more.
int g_cpu_brk_reports = 0;
constexpr int kBrkReportLimit = 8;

}  // namespace

void cpu_report_brk(Cpu65816* c, uint16_t brk_pc) {
  if (g_cpu_brk_reports >= kBrkReportLimit) return;
  g_cpu_brk_reports++;
  std::fprintf(stderr,
               "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that "
               "reaches BRK is off the rails\n",
               c->pb, brk_pc, c->flag_m, c->flag_x, c->flag_e, c->s);
}

// calloc zeroes every field, so the word callbacks and insn_addr_out start null. It returns null
// when the allocation fails. cpu_reset must run before stepping, because it sets emulation mode
// and PC.
Cpu65816* cpu_create(void* bus_context, CpuReadFn read, CpuWriteFn write) {
  Cpu65816* c = (Cpu65816*)std::calloc(1, sizeof(Cpu65816));
  if (!c) return nullptr;
  c->bus_context = bus_context;
  c->read = read;
  c->write = write;
  c->brk_report = 1;
  return c;
}

void cpu_reset(Cpu65816* c) {
  c->a = c->x = c->y = 0;
  // S starts in page 1, as emulation mode requires.
  c->s = 0x0100;
  c->d = 0;
  c->pb = c->db = 0;
  c->flag_c = c->flag_z = c->flag_v = c->flag_n = c->flag_d = 0;
  // The core starts in emulation mode with 8-bit A and index registers and IRQs masked.
  c->flag_i = c->flag_x = c->flag_m = c->flag_e = 1;
  c->irq_wanted = c->nmi_wanted = c->waiting = c->stopped = 0;
  c->cycles = 0;
  // PC comes from the reset vector at $00:FFFC through the callbacks, so the bus must already
  // answer. PB is 0 from the line above.
  c->pc = cpu65816_detail::read_vector<CpuCallbackBus>(c, 0xFFFC);
}

// Each flag byte must be 0 or 1 for these shifts to pack correctly. E is not part of P.
uint8_t cpu_get_p(const Cpu65816* c) {
  return (uint8_t)(c->flag_n << 7 | c->flag_v << 6 | c->flag_m << 5 | c->flag_x << 4 | c->flag_d << 3 |
                   c->flag_i << 2 | c->flag_z << 1 | c->flag_c);
}

void cpu_set_p(Cpu65816* c, uint8_t p) {
  c->flag_n = (p >> 7) & 1;
  c->flag_v = (p >> 6) & 1;
  c->flag_m = (p >> 5) & 1;
  c->flag_x = (p >> 4) & 1;
  c->flag_d = (p >> 3) & 1;
  c->flag_i = (p >> 2) & 1;
  c->flag_z = (p >> 1) & 1;
  c->flag_c = p & 1;
  // In emulation mode M and X are forced back to 1 and S into page 1, whatever p holds.
  if (c->flag_e) {
    c->flag_m = c->flag_x = 1;
    c->s = (uint16_t)(0x0100 | (c->s & 0xFF));
  }
  // An 8-bit X flag drops the high bytes of X and Y.
  if (c->flag_x) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

uint32_t cpu_step(Cpu65816* c) { return cpu_step_on<CpuCallbackBus>(c); }

void cpu_execute_opcode(Cpu65816* c, uint8_t opcode) { cpu_execute_opcode_on<CpuCallbackBus>(c, opcode); }

void cpu_interrupt(Cpu65816* c, uint8_t is_irq) { cpu_interrupt_on<CpuCallbackBus>(c, is_irq); }

uint16_t cpu_read_word(Cpu65816* c, uint32_t low_address, uint32_t high_address) {
  return cpu65816_detail::read16<CpuCallbackBus>(c, {low_address, high_address});
}

// The same calls save and load, so the order of transfers is the saved format and must match on
// both sides.
void cpu_serialize(Cpu65816* c, StateStream* stream) {
  state_transfer_u16(stream, &c->a);
  state_transfer_u16(stream, &c->x);
  state_transfer_u16(stream, &c->y);
  state_transfer_u16(stream, &c->s);
  state_transfer_u16(stream, &c->pc);
  state_transfer_u16(stream, &c->d);
  uint8_t* bytes[] = {&c->pb,     &c->db,     &c->flag_c,     &c->flag_z,     &c->flag_v,  &c->flag_n,
                      &c->flag_i, &c->flag_d, &c->flag_x,     &c->flag_m,     &c->flag_e,  &c->irq_wanted,
                      &c->nmi_wanted, &c->waiting, &c->stopped, &c->brk_report};
  for (uint8_t* b : bytes) state_transfer_u8(stream, b);
  if (state_stream_loading(stream)) {
    // A damaged state must not leave flag bytes other than 0 and 1 (the step logic shifts them).
    for (size_t i = 2; i < sizeof bytes / sizeof bytes[0]; i++) *bytes[i] = *bytes[i] != 0;
  }
}

// A null core is ignored.
void cpu_set_brk_report(Cpu65816* c, uint8_t on) {
  if (c) c->brk_report = on;
}

// Nothing here resets the totals; they keep counting for the life of the process.
uint64_t cpu_total_instructions(void) { return g_cpu_total_instructions; }
uint64_t cpu_total_cycles(void) { return g_cpu_total_cycles; }
uint64_t monotonic_ns(void) { return platform_monotonic_ns(); }
