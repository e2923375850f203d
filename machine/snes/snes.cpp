// Machine creation, reset, the CPU register block and the process-wide machine settings.
#include "machine/snes/snes.h"

#include <cstdlib>
#include <cstring>

#include "machine/cart/cart.h"
#include "machine/dma/dma.h"
#include "machine/joypad/joypad.h"
#include "machine/snes/internal.h"
#include "services/state_stream.h"

// One process-wide settings block shared by every machine, starting with both hooks null, timer
// IRQs on and the current state version.
SnesSettings g_snes_settings = {nullptr, nullptr, 1, kSnesStateVersion};

void snes_set_dma_time_hook(SnesDmaTimeHook hook) { g_snes_settings.dma_time_hook = hook; }
void snes_set_write_watch_hook(SnesWriteWatchHook hook) { g_snes_settings.write_watch_hook = hook; }
void snes_set_timer_irqs_enabled(uint8_t on) { g_snes_settings.timer_irqs_enabled = on ? 1 : 0; }
int snes_get_state_version(void) { return g_snes_settings.state_version; }
// 0 selects kSnesStateVersion. Any other value is stored as given and checked only when
// snes_serialize starts a load, which refuses anything outside 6 to 10.
void snes_set_state_version(int version) { g_snes_settings.state_version = version == 0 ? kSnesStateVersion : version; }

// Reads the environment once and caches the answer, so later changes to the variable are not seen.
// Unset, empty, or starting with '0' gives 0; "1" or "yes" gives 1.
int snes_reg_trace_enabled(void) {
  static int cached = -1;
  if (cached < 0) {
    const char* value = std::getenv("KORVANE_REG_TRACE");
    cached = (value && value[0] && value[0] != '0') ? 1 : 0;
  }
  return cached;
}

CpuRegs* cpu_regs_create(void) { return static_cast<CpuRegs*>(std::calloc(1, sizeof(CpuRegs))); }

// Power-on values: S at $0100, with I, X, M and E set and everything else zero. cpu_regs_create
// does not call this.
void cpu_regs_reset(CpuRegs* regs) {
  std::memset(regs, 0, sizeof *regs);
  regs->s = 0x0100;
  regs->flag_i = regs->flag_x = regs->flag_m = regs->flag_e = 1;
}

// Transfers through a copy and writes back only on a load that moved bytes without error, so
// saves, measure passes and failed reads leave regs untouched. The nine flag bytes from flag_c to
// flag_e are contiguous (snes.h checks this), so a loaded 0x80 becomes 1.
void cpu_regs_serialize(CpuRegs* regs, StateStream* stream) {
  CpuRegs copy = *regs;
  state_transfer(stream, &copy, sizeof copy);
  if (state_stream_loading(stream) && !stream->error && state_stream_moves_bytes(stream)) {
    // The flag bytes are 0 or 1 everywhere else in the system.
    uint8_t* flags = &copy.flag_c;
    for (int i = 0; i < 9; ++i) flags[i] = flags[i] ? 1 : 0;
    *regs = copy;
  }
}

// Device objects come from the table in force at this moment; with the default table, apu and ppu
// stay null. wram is borrowed and must outlive the machine.
Snes* snes_create(uint8_t* wram) {
  Snes* snes = static_cast<Snes*>(std::calloc(1, sizeof(Snes)));
  if (!snes) return nullptr;
  const SnesDeviceHooks* devices = snes_device_hooks();
  snes->wram = wram;
  snes->cpu_regs = cpu_regs_create();
  snes->apu = devices->apu_create(snes);
  snes->dma = dma_create(snes);
  snes->ppu = devices->ppu_create(snes);
  snes->cart = cart_create(snes);
  return snes;
}

// Tears down in reverse order of creation. The devices are freed through the table in force now,
// which must be the one that built them.
void snes_destroy(Snes* snes) {
  if (!snes) return;
  const SnesDeviceHooks* devices = snes_device_hooks();
  cart_destroy(snes->cart);
  if (snes->ppu) devices->ppu_destroy(snes->ppu);
  dma_destroy(snes->dma);
  if (snes->apu) devices->apu_destroy(snes->apu);
  std::free(snes->cpu_regs);
  std::free(snes);
}

void snes_reset_machine(Snes* snes, uint8_t clear_wram) {
  const SnesDeviceHooks* devices = snes_device_hooks();
  cart_reset(snes->cart);
  cpu_regs_reset(snes->cpu_regs);
  devices->apu_reset(snes->apu);
  dma_reset(snes->dma);
  devices->ppu_reset(snes->ppu);
  devices->ppu_replay_disarm();
  if (clear_wram && snes->wram) std::memset(snes->wram, 0, kSnesWramSize);
  // 0x1FF is the top of the 9-bit range that check_timing masks htime and vtime to.
  snes->htime = snes->vtime = 0x1FF;
  snes->wram_port = 0;
  snes->h_counter = snes->v_counter = 0;
  snes->apu_cycles_owed = 0;
  snes->h_irq_enable = snes->v_irq_enable = snes->nmi_enable = 0;
  snes->nmi_in_service = 0;
  snes->timeup = 0;
  snes->nmi_flag = 0;
  snes->in_vblank = 0;
  snes->auto_joypad_enable = 0;
  snes->auto_joypad_busy = 0;
  snes->strobe = 0;
  snes->serial_read_count[0] = snes->serial_read_count[1] = 0;
  snes->latched_port_word[0] = snes->latched_port_word[1] = 0;
  joypad_reset(snes);
  snes->wrio_bit7 = 0;
  // The arithmetic registers agree with each other: 0xFF × 0xFF = 0xFE01 and 0xFFFF / 0xFF =
  // 0x0101.
  snes->multiplicand = 0xFF;
  snes->product = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->quotient = 0x0101;
}
