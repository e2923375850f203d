// The A bus and the B bus, the CPU I/O registers and the general DMA started by MDMAEN.
#include <cstdio>

#include "machine/cart/cart.h"
#include "machine/dma/dma.h"
#include "machine/joypad/joypad.h"
#include "machine/snes/internal.h"
#include "machine/snes/snes.h"

static inline void watch_write(uint32_t offset, uint8_t value, const char* tag) {
  if (g_snes_settings.write_watch_hook) g_snes_settings.write_watch_hook(offset, value, tag);
}

static uint8_t apu_port_read(Snes* snes, uint8_t port) {
  const SnesRuntimeHooks* runtime = snes_runtime_hooks();
  runtime->lock_emulator();
  runtime->apu_port_sync(snes);
  uint8_t value = snes_device_hooks()->apu_read_port(snes->apu, port);
  value = runtime->apu_port_read_hooks(port, value);
  runtime->audio_diag_port_read(port, value);
  runtime->unlock_emulator();
  return value;
}

static inline uint8_t wmdata_read(Snes* snes) {
  uint32_t port = snes->wram_port & 0x1FFFF;
  snes->wram_port = (port + 1) & 0x1FFFF;
  return snes->wram[port];
}

static inline void wmdata_write(Snes* snes, uint8_t value) {
  uint32_t port = snes->wram_port & 0x1FFFF;
  snes->wram[port] = value;
  watch_write(port, value, "wmdata");
  snes->wram_port = (port + 1) & 0x1FFFF;
}

static inline bool wram_port_address(Snes* snes, uint16_t low, uint8_t value) {
  switch (low) {
    case 0x81: snes->wram_port = (snes->wram_port & 0x1FF00) | value; return true;
    case 0x82: snes->wram_port = (snes->wram_port & 0x100FF) | (uint32_t)value << 8; return true;
    case 0x83: snes->wram_port = (snes->wram_port & 0xFFFF) | (uint32_t)(value & 1) << 16; return true;
    default: return false;
  }
}

uint8_t snes_read(Snes* snes, uint32_t address) {
  uint8_t bank = (uint8_t)(address >> 16);
  uint16_t a = (uint16_t)address;
  if (bank == 0x7E || bank == 0x7F) return snes->wram[(uint32_t)(bank & 1) << 16 | a];
  if (bank & 0x40) return cart_read(snes->cart, bank, a);
  if (a < 0x2000) return snes->wram[a];
  if (a >= 0x2100 && a <= 0x213F) return snes_device_hooks()->ppu_read(snes->ppu, a);
  if (a >= 0x2140 && a <= 0x217F) return apu_port_read(snes, a & 3);
  if (a == 0x2180) return wmdata_read(snes);
  if (a >= 0x2181 && a <= 0x21FF) return 0;
  if (a == 0x4016 || a == 0x4017 || (a >= 0x4200 && a <= 0x421F)) return snes_read_cpu_reg(snes, a);
  if (a >= 0x4300 && a <= 0x437F) return dma_read_reg(snes->dma, a);
  return cart_read(snes->cart, bank, a);
}

void snes_write(Snes* snes, uint32_t address, uint8_t value) {
  uint8_t bank = (uint8_t)(address >> 16);
  uint16_t a = (uint16_t)address;
  if (bank == 0x7E || bank == 0x7F) {
    uint32_t offset = (uint32_t)(bank & 1) << 16 | a;
    snes->wram[offset] = value;
    watch_write(offset, value, "snes_write");
  } else if (!(bank & 0x40)) {
    if (a < 0x2000) {
      snes->wram[a] = value;
      watch_write(a, value, "snes_write_mirror");
    } else if (a >= 0x2100 && a <= 0x213F) {
      snes_device_hooks()->ppu_write(snes->ppu, a, value);
    } else if (a >= 0x2140 && a <= 0x217F) {
      snes_runtime_hooks()->apu_port_write(snes, (uint16_t)(0x2100 | (a & 0xFF)), value);
    } else if (a == 0x2180) {
      wmdata_write(snes, value);
    } else if (a >= 0x2181 && a <= 0x2183) {
      wram_port_address(snes, a & 0xFF, value);
    } else if (a == 0x4016 || (a >= 0x4200 && a <= 0x421F)) {
      snes_write_cpu_reg(snes, a, value);
    } else if (a >= 0x4300 && a <= 0x437F) {
      dma_write_reg(snes->dma, a, value);
      if (snes->cart->type == kCartSdd1) {
        const CartCoprocessorOps* ops = cart_coprocessor_ops(snes->cart);
        void* unit = cart_coprocessor(snes->cart);
        if (unit && ops && ops->register_shadow_write) ops->register_shadow_write(unit, a, value);
      }
    }
  }
  // The cartridge sees every write and ignores what it does not map.
  cart_write(snes->cart, bank, a, value);
}

uint8_t snes_read_bbus(Snes* snes, uint8_t b) {
  if (b <= 0x3F) return snes_device_hooks()->ppu_read(snes->ppu, (uint16_t)(0x2100 + b));
  if (b <= 0x7F) return apu_port_read(snes, b & 3);
  if (b == 0x80) return wmdata_read(snes);
  return 0;
}

void snes_write_bbus(Snes* snes, uint8_t b, uint8_t value) {
  if (b <= 0x3F) snes_device_hooks()->ppu_write(snes->ppu, (uint16_t)(0x2100 + b), value);
  else if (b <= 0x7F) snes_runtime_hooks()->apu_port_write(snes, (uint16_t)(0x2100 | b), value);
  else if (b == 0x80) wmdata_write(snes, value);
  else wram_port_address(snes, b, value);
}

void snes_wmdata_write_run(Snes* snes, const uint8_t* bytes, int32_t stride, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, bytes += stride) wmdata_write(snes, *bytes);
}

uint8_t snes_read_cpu_reg(Snes* snes, uint16_t address) {
  switch (address) {
    case 0x4016: return joypad_read_serial(snes, 0);
    case 0x4017: return joypad_read_serial(snes, 1);
    case 0x4210: {
      uint8_t value = (snes->nmi_flag || snes->nmi_in_service) ? 0x82 : 0x02;
      snes->nmi_flag = 0;
      snes->nmi_in_service = 0;
      return value;
    }
    case 0x4211: {
      uint8_t value = (uint8_t)(snes->timeup << 7);
      snes->timeup = 0;
      return value;
    }
    case 0x4212:
      // A guest loop polling HVBJOY must see the beam move even when no time is charged for it.
      if (!snes_runtime_hooks()->in_interpreter()) snes_busy_wait_advance(snes, 64);
      return (uint8_t)(((snes->in_vblank || snes->v_counter >= kSnesVblankLine) ? 0x80 : 0) |
                       (snes->h_counter >= kSnesHdmaDot ? 0x40 : 0) | (snes->auto_joypad_busy ? 0x01 : 0));
    case 0x4213: return joypad_read_rdio();
    case 0x4214: return (uint8_t)snes->quotient;
    case 0x4215: return (uint8_t)(snes->quotient >> 8);
    case 0x4216: return (uint8_t)snes->product;
    case 0x4217: return (uint8_t)(snes->product >> 8);
    default:
      if (address >= 0x4218 && address <= 0x421F) return joypad_read_auto_reg(snes, address);
      return 0;
  }
}

static void trace_general_dma(const Dma* dma, uint8_t channels) {
  static int traced = 0;
  if (traced >= 30) return;
  traced++;
  for (int ch = 0; ch < 8; ++ch) {
    if (!(channels & (1 << ch))) continue;
    const DmaChannel& c = dma->channels[ch];
    std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.b_address, c.a_bank,
                 c.a_address, c.byte_count);
  }
}

// Charges general-DMA time before the bytes it pays for move: through the hook when one is
// installed, else the machine advances itself.
static void charge_dma_time(Snes* snes, uint64_t cycles) {
  if (cycles == 0) return;
  if (g_snes_settings.dma_time_hook) {
    g_snes_settings.dma_time_hook(snes, cycles);
    return;
  }
  while (cycles) {
    const uint32_t slice = cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)cycles;
    const uint32_t consumed = snes_advance_timing(snes, slice);
    snes->master_clock += consumed;
    cycles -= consumed;
  }
}

// The next point in the transfer where HDMA stops armed channels: master cycles to it and the
// channels (0: none will be stopped before the transfer ends). HDMA takes a channel at its frame
// set-up (start of line 0) when enabled, and at a display line's HDMA point while its table runs;
// the running set only shrinks within a frame, so a line that stops nothing means no line will
// before the next set-up.
static uint8_t next_hdma_stop(const Snes* snes, uint64_t* distance) {
  const Dma* dma = snes->dma;
  const uint8_t armed = dma_general_armed(dma);
  const uint32_t v = snes->v_counter, h = snes->h_counter;
  if (v < kSnesVblankLine && (h < kSnesHdmaDot || v + 1 < kSnesVblankLine)) {
    const uint8_t stops = hdma_line_channels(dma, snes->hdma_in_render_pass != 0) & armed;
    if (stops) {
      *distance = h < kSnesHdmaDot ? kSnesHdmaDot - h : kSnesMasterCyclesPerLine - h + kSnesHdmaDot;
      return stops;
    }
  }
  *distance = (uint64_t)(kSnesLinesPerFrame - v) * kSnesMasterCyclesPerLine - h;
  return hdma_setup_channels(dma) & armed;
}

// Time of what is left: the set-up of each channel not yet begun and 8 cycles a byte.
static uint64_t general_dma_time_left(const Dma* dma, uint8_t begun) {
  uint64_t cycles = 0;
  for (uint8_t armed = dma_general_armed(dma); armed; armed &= (uint8_t)(armed - 1)) {
    const int ch = __builtin_ctz(armed);
    cycles += (begun >> ch & 1 ? 0 : 8) + 8ull * dma_general_bytes_left(dma, ch);
  }
  return cycles;
}

// MDMAEN: 12 cycles, then per channel 8 cycles and 8 a byte, each charged before it is spent. When
// HDMA reaches a channel mid-transfer, that channel's general DMA stops there and only the bytes
// moved are paid for.
static void run_general_dma(Snes* snes, uint8_t channels) {
  Dma* dma = snes->dma;
  if (snes_reg_trace_enabled() && channels) trace_general_dma(dma, channels);
  dma_write_enable(dma, channels, 0);
  uint64_t pending = 12;
  uint8_t begun = 0;
  for (int ch = dma_general_channel(dma); ch >= 0; ch = dma_general_channel(dma)) {
    uint64_t distance = 0;
    const uint8_t stops = next_hdma_stop(snes, &distance);
    const uint64_t time_left = general_dma_time_left(dma, begun);
    if (!stops || pending + time_left <= distance) {
      // Nothing cuts in: the whole rest is charged, then moved.
      charge_dma_time(snes, pending + time_left);
      dma_run_general(dma);
      break;
    }
    if (!(begun >> ch & 1)) {
      begun |= (uint8_t)(1 << ch);
      pending += 8;
    }
    // The bytes that start before HDMA's point; once the time passes it, HDMA has its channels.
    const uint64_t left = dma_general_bytes_left(dma, ch);
    const uint64_t before = distance > pending ? (distance - pending + 7) / 8 : 0;
    const uint32_t bytes = (uint32_t)(before < left ? before : left);
    const uint64_t cycles = pending + 8ull * bytes;
    charge_dma_time(snes, cycles);
    pending = 0;
    dma_general_transfer(dma, ch, bytes);
    if (cycles >= distance) dma_general_stop(dma, stops);
  }
  dma_general_end(dma);
}

void snes_write_cpu_reg(Snes* snes, uint16_t address, uint8_t value) {
  switch (address) {
    case 0x4016: joypad_write_strobe(snes, value); break;
    case 0x4200:
      snes->auto_joypad_enable = value & 1;
      if (!snes->auto_joypad_enable) snes->auto_joypad_busy = 0;
      snes->h_irq_enable = (value >> 4) & 1;
      snes->v_irq_enable = (value >> 5) & 1;
      snes->nmi_enable = (value >> 7) & 1;
      if (!snes->h_irq_enable && !snes->v_irq_enable) snes->timeup = 0;
      if (snes_reg_trace_enabled()) {
        static int traced = 0;
        if (traced < 20) {
          traced++;
          std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, (value >> 7) & 1,
                       (value >> 4) & 1, (value >> 5) & 1, value & 1);
        }
      }
      break;
    case 0x4201:
      if (snes->wrio_bit7 && !(value & 0x80)) snes_device_hooks()->ppu_read(snes->ppu, 0x2137);
      snes->wrio_bit7 = value >> 7;
      joypad_write_wrio(snes, value);
      break;
    case 0x4202: snes->multiplicand = value; break;
    case 0x4203: snes->product = (uint16_t)(snes->multiplicand * value); break;
    case 0x4204: snes->dividend = (uint16_t)((snes->dividend & 0xFF00) | value); break;
    case 0x4205: snes->dividend = (uint16_t)((snes->dividend & 0x00FF) | value << 8); break;
    case 0x4206:
      if (value == 0) {
        snes->quotient = 0xFFFF;
        snes->product = snes->dividend;
      } else {
        snes->quotient = (uint16_t)(snes->dividend / value);
        snes->product = (uint16_t)(snes->dividend % value);
      }
      break;
    case 0x4207: snes->htime = (uint16_t)((snes->htime & 0x100) | value); break;
    case 0x4208: snes->htime = (uint16_t)((snes->htime & 0x0FF) | (value & 1) << 8); break;
    case 0x4209: {
      uint16_t vtime = (uint16_t)((snes->vtime & 0x100) | value);
      if (snes->v_irq_enable && snes->v_counter < kSnesVblankLine && vtime < snes->v_counter) {
        snes->irq.late_vtime_writes++;
        snes->irq.late_vtime_value = vtime;
        snes->irq.late_vtime_line = snes->v_counter;
      }
      snes->vtime = vtime;
      break;
    }
    case 0x420A: snes->vtime = (uint16_t)((snes->vtime & 0x0FF) | (value & 1) << 8); break;
    case 0x420B: run_general_dma(snes, value); break;
    case 0x420C: {
      const SnesDeviceHooks* devices = snes_device_hooks();
      snes_runtime_hooks()->set_hdmaen_latch(value);
      devices->ppu_reg_log_append(0x420C, value);
      devices->ppu_replay_log(0x420C, snes->v_counter, value);
      dma_write_enable(snes->dma, value, 1);
      break;
    }
    default: break;
  }
}
