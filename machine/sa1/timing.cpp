// Running the SA-1 to the master clock (two master cycles per SA-1 cycle), interrupt delivery and
// the H/V timer.
#include "machine/cpu/cpu65816.h"
#include "machine/cpu/cpu65816_step.h"
#include "machine/sa1/sa1.h"
#include "machine/sa1/sa1_bus.h"
#include "machine/snes/seams.h"

namespace {

// The SA-1 core's bus bound at compile time (the callbacks cpu_create gave it are the same two
// functions, and it has no word paths), so its ROM reads are inlined into the instruction engine.
struct Sa1Bus {
  static uint8_t read(Cpu65816* c, uint32_t address) {
    return sa1_cpu_read_inline(static_cast<Sa1*>(c->bus_context), address);
  }
  static void write(Cpu65816* c, uint32_t address, uint8_t value) {
    sa1_cpu_write(static_cast<Sa1*>(c->bus_context), address, value);
  }
  static bool read_word(Cpu65816*, uint32_t, uint32_t, uint16_t*) { return false; }
  static bool write_word(Cpu65816*, uint32_t, uint32_t, uint16_t, uint8_t) { return false; }
};

// True when one of the positions cur+1 .. cur+n (modulo period) equals target.
inline bool passes(uint64_t target, uint64_t period, uint64_t cur, uint64_t n) {
  return n >= period || (target + period - cur - 1) % period < n;
}

}  // namespace

void sa1_advance_timers(Sa1* s, uint64_t n) {
  const Sa1Registers& r = s->regs;
  const uint64_t h_period = r.timer_linear ? 2048 : 1364, v_period = r.timer_linear ? 512 : 262;
  // One instruction's worth with no match to look for: count on without the divisions.
  if (n < h_period && s->timer_h < h_period && s->timer_v < v_period &&
      (s->regs.timer_irq_flag || !(r.timer_h_enable || r.timer_v_enable))) {
    uint32_t h = s->timer_h + (uint32_t)n;
    if (h >= h_period) {
      h -= (uint32_t)h_period;
      s->timer_v = (uint16_t)(s->timer_v + 1u == v_period ? 0 : s->timer_v + 1);
    }
    s->timer_h = h;
    return;
  }
  const uint64_t frame = h_period * v_period;
  const uint64_t h = s->timer_h % h_period, v = s->timer_v % v_period;
  const uint64_t position = v * h_period + h;
  if (!s->regs.timer_irq_flag && (r.timer_h_enable || r.timer_v_enable)) {
    const uint64_t h_match = (uint64_t)r.timer_h_compare * 4, v_match = r.timer_v_compare;
    bool hit = false;
    if (r.timer_h_enable && !r.timer_v_enable) hit = h_match < h_period && passes(h_match, h_period, h, n);
    else if (r.timer_h_enable) hit = h_match < h_period && v_match < v_period && passes(v_match * h_period + h_match, frame, position, n);
    else hit = v_match < v_period && passes(v_match * h_period, frame, position, n);
    if (hit) s->regs.timer_irq_flag = 1;
  }
  const uint64_t next = (position + n % frame) % frame;
  s->timer_h = (uint32_t)(next % h_period);
  s->timer_v = (uint16_t)(next / h_period);
}

void sa1_state_loaded(Sa1* s, uint64_t master_clock) {
  if (!s || !s->check_clock_after_load) return;
  s->check_clock_after_load = 0;
  uint64_t distance = s->clock > master_clock ? s->clock - master_clock : master_clock - s->clock;
  if (distance > kSa1ClockSlack) s->clock = master_clock;
}

void sa1_run_to_clock(Sa1* s, uint64_t target) {
  if (s->check_clock_after_load) sa1_state_loaded(s, target);
  if (s->clock >= target) return;
  Sa1Registers& r = s->regs;
  Cpu65816* cpu = s->cpu;
  const SnesRuntimeHooks* hooks = snes_runtime_hooks();
  while (s->clock < target) {
    if (r.sa1_held_in_reset || r.sa1_wait) {
      // Idle in steps of two master cycles up to the target.
      uint64_t idle = (target - s->clock + 1) & ~1ull;
      s->clock += idle;
      sa1_advance_timers(s, idle);
      return;
    }
    const bool irq_level = (r.timer_irq_enable && r.timer_irq_flag) || (r.dma_irq_enable && r.dma_irq_flag) ||
                           (r.sa1_irq_enable && r.sa1_irq_flag);
    cpu->irq_wanted = irq_level;
    s->delivering = cpu->nmi_wanted ? kSa1DeliverNmi : (irq_level && !cpu->flag_i) ? kSa1DeliverIrq : kSa1DeliverNone;
    s->extra_cycles = 0;
    const uint32_t pc24 = (uint32_t)cpu->pb << 16 | cpu->pc;
    const uint8_t mx = (uint8_t)(cpu->flag_x | cpu->flag_m << 1), emulation = cpu->flag_e;
    uint32_t cycles = cpu_step_on<Sa1Bus>(cpu);
    if (!cycles) cycles = 1;
    hooks->note_coprocessor_cost(1, pc24, mx, emulation, cycles);
    const uint64_t master = (uint64_t)(cycles + s->extra_cycles) * 2;
    s->clock += master;
    sa1_advance_timers(s, master);
    s->instructions++;
    s->delivering = kSa1DeliverNone;
  }
}

void sa1_note_scpu_address(Sa1* s, uint32_t address) { s->last_scpu_address = address & 0xFFFFFF; }

bool sa1_scpu_irq_pending(const Sa1* s) {
  if (!s) return false;
  return (s->regs.scpu_irq_enable && s->regs.scpu_irq_flag) ||
         (s->regs.scpu_chdma_irq_enable && s->regs.scpu_chdma_irq_flag);
}
