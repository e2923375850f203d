#include "tests/runtime/guest_frame.h"

#include <algorithm>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"
#include "runtime/bridge_run.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_run.h"
#include "runtime/machine_api.h"

namespace runtime_test {

namespace {

uint16_t vector_at(uint16_t address) {
  return static_cast<uint16_t>(snes_read(g_snes, address) | snes_read(g_snes, address + 1u) << 8);
}

void push(uint8_t value) {
  g_ram[g_cpu.s] = value;  // the stack lives in bank 0 below $2000
  // In emulation mode S stays in page 1: pushing at $0100 wraps S to $01FF.
  g_cpu.s = g_cpu.flag_e ? static_cast<uint16_t>(0x0100 | ((g_cpu.s - 1) & 0xFF)) : static_cast<uint16_t>(g_cpu.s - 1);
}

void enter_interrupt(uint32_t return_pc, uint16_t vector) {
  // Emulation mode pushes no program bank byte.
  if (!g_cpu.flag_e) push(static_cast<uint8_t>(return_pc >> 16));
  push(static_cast<uint8_t>(return_pc >> 8));
  push(static_cast<uint8_t>(return_pc));
  push(cpu_state_pack_p(&g_cpu));
  g_cpu.flag_i = 1;
  g_cpu.flag_d = 0;
  g_cpu.pb = 0;
  bridge_run_interrupt(&g_cpu, vector_at(vector));
}

}  // namespace

void run_guest_frame(GuestFrameState* state) {
  uint32_t budget = snes_cycles_to_line(g_snes, 225);
  // A line count of 0 falls back to a whole frame of master cycles.
  if (budget == 0) budget = kSnesMasterCyclesPerFrame;
  const uint64_t deadline = g_snes->master_clock + budget;
  snes_set_timer_irqs_enabled(1);
  if (state->resume_pc == 0) {
    state->resume_pc = vector_at(0xFFFC);
  } else if (g_snes->nmi_enable) {
    g_snes->nmi_in_service = 1;
    state->wai = false;
    enter_interrupt(state->resume_pc, g_cpu.flag_e ? 0xFFFA : 0xFFEA);
    g_snes->nmi_in_service = 0;
  }
  for (int pass = 0; pass < 1024 && g_cpu.master_clock < deadline; ++pass) {
    if (state->wai && interp_irq_asserted()) state->wai = false;
    // Code is not run while waiting, or when an IRQ is pending and unmasked, since that IRQ is
    // entered first below.
    if (!state->wai && !(!g_cpu.flag_i && interp_irq_asserted())) {
      bridge_set_deadline(deadline);
      bridge_run_scheduled(&g_cpu, state->resume_pc);
      bridge_set_deadline(0);
      if (bridge_resume_pc()) state->resume_pc = bridge_resume_pc();
      if (bridge_take_wai()) state->wai = true;
    }
    if (g_cpu.master_clock >= deadline) break;
    if (!g_cpu.flag_i && interp_irq_asserted()) {
      state->wai = false;
      enter_interrupt(state->resume_pc, g_cpu.flag_e ? 0xFFFE : 0xFFEE);
      continue;
    }
    // When the CPU is not ahead of the machine, the clock is moved on by at most 1364 cycles or to
    // just past the next IRQ; the refresh base is marked so that idle jump is not charged as DRAM
    // refresh.
    if (g_cpu.master_clock <= g_snes->master_clock) {
      const uint32_t to_irq = snes_cycles_to_irq(g_snes);
      const uint64_t step = to_irq == 0 ? 1364 : std::min<uint64_t>(to_irq + 1ull, 1364);
      g_cpu.master_clock = std::min(g_cpu.master_clock + step, deadline);
      snes_mark_refresh_base();
    }
    snes_run_to_clock(g_snes, g_cpu.master_clock);
    cart_catch_up(g_snes->cart, g_cpu.master_clock);
  }
  if (g_cpu.master_clock < deadline) {
    g_cpu.master_clock = deadline;
    snes_mark_refresh_base();
    snes_run_to_clock(g_snes, g_cpu.master_clock);
  }
  // At most 1200 steps, and the loop also ends as soon as a step leaves the machine clock
  // unchanged.
  for (int i = 0; i < 1200 && g_snes->master_clock < deadline; ++i) {
    const uint64_t before = g_snes->master_clock;
    snes_advance_clock(g_snes, static_cast<uint32_t>(std::min<uint64_t>(deadline - before, 0xFFFFFFFFull)));
    if (g_snes->master_clock == before) break;
  }
  cart_catch_up(g_snes->cart, g_cpu.master_clock);
  g_frame_counter++;
}

}  // namespace runtime_test
