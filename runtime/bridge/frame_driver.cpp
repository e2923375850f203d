#include "runtime/bridge/frame_driver.h"

#include "machine/cart/cart.h"
#include "machine/dma/dma.h"
#include "machine/ppu/ppu.h"
#include "machine/ppu/replay.h"
#include "machine/snes/snes.h"
#include "runtime/bridge_run.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/interp_run.h"
#include "runtime/machine_api.h"

uint32_t g_lle_resume_pc = 0;
uint8_t g_lle_wai_pending = 0;
uint32_t g_lle_frames_behind = 0;

namespace {

constexpr int kMainLoopPasses = 1024;
constexpr int kAdvanceTries = 1200;
constexpr uint16_t kResetVector = 0xFFFC;
constexpr uint16_t kNativeNmiVector = 0xFFEA;
constexpr uint16_t kNativeIrqVector = 0xFFEE;

uint16_t read_vector(Snes* snes, uint16_t address) {
  return (uint16_t)(snes_read(snes, address) | (snes_read(snes, (uint16_t)(address + 1)) << 8));
}

void push_byte(uint8_t value) {
  cpu_bus_write8(&g_cpu, 0, g_cpu.s, value);
  g_cpu.s = (uint16_t)(g_cpu.s - 1);
}

// The machine and then the cartridge follow the CPU's clock after the frame driver moved it outside
// an instruction. A waiting CPU's idle time stops where the machine raises a timer IRQ, so the CPU
// takes it on its line rather than up to a line later; the chips follow only to that point. Their
// next catch-up on an access (the interrupt's vector fetch) starts where they now stand: one from
// the CPU's last instruction would hand a chip the idle time a second time.
void machine_follow_cpu(Snes* snes, bool idle) {
  snes_run_to_clock(snes, g_cpu.master_clock);
  if (idle && snes->master_clock < g_cpu.master_clock && lle_irq_asserted()) {
    g_cpu.master_clock = snes->master_clock;
    snes_mark_refresh_base();
  }
  g_cpu.access_start_clock = g_cpu.master_clock;
  if (snes->cart) cart_catch_up(snes->cart, g_cpu.master_clock);
}

void take_resume_pc() {
  const uint32_t resume = bridge_resume_pc();
  if (resume) g_lle_resume_pc = resume;
}

void hdma_write_enable_hook(void* ctx, uint8_t value) { dma_write_enable(static_cast<Dma*>(ctx), value, 1); }
void hdma_init_frame_hook(void* ctx) { hdma_init_frame(static_cast<Dma*>(ctx)); }
void hdma_run_line_hook(void* ctx) { hdma_run_line(static_cast<Dma*>(ctx)); }

}  // namespace

// The scheduler runs stop for the same sources the frame driver takes an IRQ for.
bool lle_irq_asserted(void) { return interp_irq_asserted(); }

namespace {

// An IRQ is taken now: I is clear, the instruction that cleared it is not the last one run, and a
// source asserts the line.
bool irq_due(void) { return !g_cpu.flag_i && !g_bridge.irq_poll_deferred && lle_irq_asserted(); }

}  // namespace

void lle_reset(void) {
  g_lle_resume_pc = 0;
  g_lle_wai_pending = 0;
  g_lle_frames_behind = 0;
  g_bridge.stopped = 0;
  g_bridge.irq_poll_deferred = 0;
}

GameInfo lle_game_info(const char* title_id) {
  GameInfo info = {};
  info.title_id = title_id;
  info.run_frame = lle_run_frame;
  info.render_frame = lle_render_frame;
  info.reset = lle_reset;
  return info;
}

void lle_enter_interrupt(uint16_t vector, uint64_t deadline) {
  g_cpu.p = cpu_state_pack_p(&g_cpu);
  if (!g_cpu.flag_e) push_byte((uint8_t)(g_lle_resume_pc >> 16));
  push_byte((uint8_t)(g_lle_resume_pc >> 8));
  push_byte((uint8_t)g_lle_resume_pc);
  push_byte(g_cpu.p);
  // The CPU's own part of the interrupt sequence: masked, binary mode, handler in bank 0.
  g_cpu.flag_i = 1;
  g_cpu.flag_d = 0;
  g_cpu.pb = 0;
  g_bridge.irq_poll_deferred = 0;
  bridge_set_deadline(deadline);
  bridge_run_interrupt(&g_cpu, vector);
  bridge_set_deadline(0);
  take_resume_pc();
}

void lle_run_frame(void) {
  Snes* snes = g_snes;
  if (!snes) return;
  // A frame per vertical blank: the last frame's general DMA ran past this frame's end too, so
  // this frame has no time of its own left.
  if (g_lle_frames_behind) {
    g_lle_frames_behind--;
    return;
  }
  const bool first = g_lle_resume_pc == 0;
  uint32_t budget = snes_cycles_to_line(snes, kSnesVblankLine);
  if (budget == 0) budget = kSnesMasterCyclesPerFrame;
  const uint64_t deadline = snes->master_clock + budget;

  if (!first) {
    ppu_latch_overscan(snes->ppu);
    ppu_vblank_oam_reload(snes->ppu);
  } else {
    g_lle_resume_pc = read_vector(snes, kResetVector);
  }
  snes_set_inline_hdma(snes, 0);
  snes_set_timer_irqs_enabled(1);
  ppu_replay_arm(snes->ppu);
  // A stopped CPU takes no interrupt: only a reset starts it again.
  if (!first && snes->nmi_enable && !g_bridge.stopped) {
    snes->nmi_in_service = 1;
    g_lle_wai_pending = 0;
    lle_enter_interrupt(read_vector(snes, kNativeNmiVector), deadline);
    snes->nmi_in_service = 0;
  }

  for (int pass = 0; pass < kMainLoopPasses && g_cpu.master_clock < deadline && !g_bridge.stopped; ++pass) {
    if (g_lle_wai_pending && lle_irq_asserted()) g_lle_wai_pending = 0;
    if (!g_lle_wai_pending && !irq_due()) {
      bridge_set_deadline(deadline);
      bridge_run_scheduled(&g_cpu, g_lle_resume_pc);
      bridge_set_deadline(0);
      take_resume_pc();
      if (bridge_take_wai()) g_lle_wai_pending = 1;
    }
    if (g_cpu.master_clock >= deadline || g_bridge.stopped) break;
    if (irq_due()) {
      g_lle_wai_pending = 0;
      lle_enter_interrupt(read_vector(snes, kNativeIrqVector), deadline);
      continue;
    }
    const bool idle = g_cpu.master_clock <= snes->master_clock;
    if (idle) {
      const uint64_t stepped = g_cpu.master_clock + lle_idle_step(snes_cycles_to_irq(snes));
      g_cpu.master_clock = stepped < deadline ? stepped : deadline;
      snes_mark_refresh_base();
    }
    machine_follow_cpu(snes, idle);
  }
  if (g_cpu.master_clock < deadline) {
    g_cpu.master_clock = deadline;
    snes_mark_refresh_base();
    machine_follow_cpu(snes, false);
  }
  for (int tries = 0; tries < kAdvanceTries && snes->master_clock < deadline; ++tries) {
    const uint64_t before = snes->master_clock;
    const uint64_t remaining = deadline - before;
    snes_advance_clock(snes, (uint32_t)(remaining < 0xFFFFFFFFull ? remaining : 0xFFFFFFFFull));
    if (snes->master_clock == before) break;
  }
  if (snes->cart) cart_catch_up(snes->cart, g_cpu.master_clock);
  // A general DMA is one write: one that outlasts the frame can carry the clock past further
  // vertical blanks, each of which still owes the host a frame.
  g_lle_frames_behind = (uint32_t)((g_cpu.master_clock - deadline) / kSnesMasterCyclesPerFrame);
}

void lle_render_frame(void) {
  Snes* snes = g_snes;
  if (!snes || !snes->ppu) return;
  snes_set_inline_hdma(snes, 0);
  PpuRenderPassHooks hooks = {};
  hooks.ctx = snes->dma;
  hooks.hdma_write_enable = hdma_write_enable_hook;
  hooks.hdma_init_frame = hdma_init_frame_hook;
  hooks.hdma_run_line = hdma_run_line_hook;
  ppu_render_frame(snes->ppu, &hooks);
}
