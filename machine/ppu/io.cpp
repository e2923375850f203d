// Register reads and writes, and the VRAM, CGRAM and OAM ports.
#include "machine/ppu/ppu.h"
#include "machine/ppu/ppu_internal.h"
#include "machine/ppu/replay.h"

// Modes 1-3 rotate the low 8, 9 or 10 address bits left by three, moving their top three bits to
// the bottom; higher bits stay. Example, mode 1 with 0x0021: (0x21<<3)&0xFF is 0x08 and 0x21>>5 is
// 1, giving 0x0009.
uint16_t ppu_vram_remap(uint8_t mode, uint16_t a) {
  switch (mode & 3) {
    case 1: return (uint16_t)((a & 0xFF00) | ((a << 3) & 0xFF) | ((a >> 5) & 7));
    case 2: return (uint16_t)((a & 0xFE00) | ((a << 3) & 0x1FF) | ((a >> 6) & 7));
    case 3: return (uint16_t)((a & 0xFC00) | ((a << 3) & 0x3FF) | ((a >> 7) & 7));
    default: return a;
  }
}

namespace {

void vram_refill(Ppu* ppu) {
  // VRAM is indexed with 15 bits, so addresses at or above 0x8000 wrap onto the lower half.
  ppu->vram_read_buffer = ppu->vram[ppu_vram_remap(ppu->vram_remap_mode, ppu->vram_address) & 0x7FFF];
}

void vram_port_write(Ppu* ppu, bool high, uint8_t v) {
  uint16_t a = ppu_vram_remap(ppu->vram_remap_mode, ppu->vram_address) & 0x7FFF;
  uint16_t word = ppu->vram[a];
  // Only the written half changes; the other byte is kept from VRAM.
  word = high ? (uint16_t)((word & 0x00FF) | (v << 8)) : (uint16_t)((word & 0xFF00) | v);
  ppu->vram[a] = word;
  ppu->vram_change_count++;
  ppu_note_vram_store(a, word);
  // The address steps after the byte chosen by the increment setting: the high byte when
  // vram_increment_after_high is set, else the low byte. The step applies to the unremapped
  // address.
  if ((ppu->vram_increment_after_high != 0) == high) ppu->vram_address = (uint16_t)(ppu->vram_address + ppu->vram_increment);
}

// The prefetched word's low or high byte; the byte that steps the address also refills the buffer.
uint8_t vram_port_read(Ppu* ppu, bool high) {
  uint8_t v = (uint8_t)(high ? ppu->vram_read_buffer >> 8 : ppu->vram_read_buffer);
  // The refill reads at the address before it steps, so the following read returns the word just
  // passed. Writing the address refills at once.
  if ((ppu->vram_increment_after_high != 0) == high) {
    vram_refill(ppu);
    ppu->vram_address = (uint16_t)(ppu->vram_address + ppu->vram_increment);
  }
  return v;
}

// The high table is indexed by the low four address bits times two plus the toggle. Example:
// address 0x10F with toggle 1 gives byte 31.
uint8_t* oam_high_byte(Ppu* ppu) { return &ppu->oam_high[((ppu->oam_address & 0x0F) * 2) | ppu->oam_toggle]; }

void oam_advance_high(Ppu* ppu) {
  // In the high table, each address covers two bytes, so the address steps on every second access.
  // Wrapping to 0 returns to the low table.
  if (ppu->oam_toggle == 0) {
    ppu->oam_toggle = 1;
    return;
  }
  ppu->oam_address++;
  if (ppu->oam_address == 0) ppu->oam_high_table = 0;
  ppu->oam_toggle = 0;
}

void oam_port_write(Ppu* ppu, uint8_t v) {
  // High-table bytes are stored one at a time, with no latch.
  if (ppu->oam_high_table) {
    *oam_high_byte(ppu) = v;
    ppu->oam_change_count++;
    oam_advance_high(ppu);
    return;
  }
  // The low table is written a word at a time: the first byte waits in the latch, and only the
  // second stores both. After the address wraps to 0, accesses go to the high table.
  if (ppu->oam_toggle == 0) {
    ppu->oam_low_latch = v;
    ppu->oam_toggle = 1;
    return;
  }
  ppu->oam[ppu->oam_address] = (uint16_t)((v << 8) | ppu->oam_low_latch);
  ppu->oam_address++;
  ppu->oam_change_count++;
  if (ppu->oam_address == 0) ppu->oam_high_table = 1;
  ppu->oam_toggle = 0;
}

uint8_t oam_port_read(Ppu* ppu) {
  if (ppu->oam_high_table) {
    uint8_t v = *oam_high_byte(ppu);
    oam_advance_high(ppu);
    return v;
  }
  uint16_t word = ppu->oam[ppu->oam_address];
  // Reads follow the same toggle: the low byte first, then the high byte together with the address
  // step.
  if (ppu->oam_toggle == 0) {
    ppu->oam_toggle = 1;
    return (uint8_t)word;
  }
  ppu->oam_address++;
  if (ppu->oam_address == 0) ppu->oam_high_table = 1;
  ppu->oam_toggle = 0;
  return (uint8_t)(word >> 8);
}

void write_hscroll(Ppu* ppu, int bg, uint8_t v) {
  // The new byte gives bits 8-9, scroll_latch gives bits 3-7 and hscroll_latch bits 0-2. Writes of
  // 0x12 then 0x01 give 0x112. scroll_latch is shared with vertical writes; hscroll_latch follows
  // only horizontal ones.
  ppu->regs.hscroll[bg] = (uint16_t)((((v << 8) | (ppu->scroll_latch & 0xF8)) & 0x3FF) | (ppu->hscroll_latch & 7));
  ppu->scroll_latch = v;
  ppu->hscroll_latch = v;
}

void write_vscroll(Ppu* ppu, int bg, uint8_t v) {
  // The new byte supplies bits 8-9 and the shared latch bits 0-7; ten bits are kept.
  ppu->regs.vscroll[bg] = (uint16_t)(((v << 8) | ppu->scroll_latch) & 0x3FF);
  ppu->scroll_latch = v;
}

uint16_t mode7_word(Ppu* ppu, uint8_t v) {
  // One latch serves every mode-7 register. Each write pairs its byte, as the high byte, with the
  // last byte written to any of them, as the low byte.
  uint16_t word = (uint16_t)((v << 8) | ppu->mode7_latch);
  ppu->mode7_latch = v;
  return word;
}

// Signed 16-bit m7a times the signed high byte of m7b; $2134-$2136 read the low 24 bits of the
// product.
int32_t mpy_product(const Ppu* ppu) { return (int32_t)ppu->regs.m7a * (int32_t)(int8_t)(ppu->regs.m7b >> 8); }

}  // namespace

// A whole word goes to the unremapped address, with no byte toggle. It notifies the world store
// rather than the VRAM-store note the ports use.
void ppu_vram_write_word(Ppu* ppu, uint16_t word) {
  uint16_t a = ppu->vram_address & 0x7FFF;
  ppu->vram[a] = word;
  ppu->vram_change_count++;
  ppu_note_world_store(a, word);
  ppu->vram_address = (uint16_t)(ppu->vram_address + ppu->vram_increment);
}

void ppu_write(Ppu* ppu, uint8_t reg, uint8_t v) {
  // reg is the offset from $2100; offsets above 0x33 are dropped before logging.
  if (reg > 0x33) return;
  if (ppu_reg_log_takes(reg)) ppu_log_register_write(ppu, reg, v);
  PpuRegisters& r = ppu->regs;
  switch (reg) {
    case 0x00: r.inidisp = v; break;
    case 0x01: r.obsel = v; break;
    case 0x02:
      r.oamaddl = v;
      // Writing either half of the OAM address reloads the port address through
      // ppu_reload_oam_address.
      ppu_reload_oam_address(ppu);
      break;
    case 0x03:
      r.oamaddh = v;
      ppu_reload_oam_address(ppu);
      break;
    case 0x04: oam_port_write(ppu, v); break;
    case 0x05: r.bgmode = v; break;
    case 0x06:
      r.mosaic = v;
      ppu->mosaic_start = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r.bgsc[reg - 0x07] = v; break;
    case 0x0B: r.character_bases = (uint16_t)((r.character_bases & 0xFF00) | v); break;
    case 0x0C: r.character_bases = (uint16_t)((r.character_bases & 0x00FF) | (v << 8)); break;
    case 0x0D:
      // $210D and $210E feed both the 13-bit mode-7 scroll and BG1's scroll, so the mode-7 latch
      // and the scroll latches all advance.
      r.m7_hscroll = (uint16_t)(mode7_word(ppu, v) & 0x1FFF);
      write_hscroll(ppu, 0, v);
      break;
    case 0x0E:
      r.m7_vscroll = (uint16_t)(mode7_word(ppu, v) & 0x1FFF);
      write_vscroll(ppu, 0, v);
      break;
    case 0x0F: write_hscroll(ppu, 1, v); break;
    case 0x11: write_hscroll(ppu, 2, v); break;
    case 0x13: write_hscroll(ppu, 3, v); break;
    case 0x10: write_vscroll(ppu, 1, v); break;
    case 0x12: write_vscroll(ppu, 2, v); break;
    case 0x14: write_vscroll(ppu, 3, v); break;
    case 0x15: {
      // The low two bits pick a step of 1, 32 or 128 words, with 3 also giving 128. Bits 2-3 are
      // the remap mode, and bit 7 steps after the high byte.
      static const uint8_t kIncrements[4] = {1, 32, 128, 128};
      ppu->vram_increment = kIncrements[v & 3];
      ppu->vram_remap_mode = (uint8_t)((v >> 2) & 3);
      ppu->vram_increment_after_high = (uint8_t)(v >> 7);
      break;
    }
    case 0x16:
      ppu->vram_address = (uint16_t)((ppu->vram_address & 0xFF00) | v);
      // Setting either address byte refills the read buffer immediately.
      vram_refill(ppu);
      break;
    case 0x17:
      ppu->vram_address = (uint16_t)((ppu->vram_address & 0x00FF) | (v << 8));
      vram_refill(ppu);
      break;
    case 0x18: vram_port_write(ppu, false, v); break;
    case 0x19: vram_port_write(ppu, true, v); break;
    case 0x1A: r.m7sel = v; break;
    case 0x1B: r.m7a = (int16_t)mode7_word(ppu, v); break;
    case 0x1C: r.m7b = (int16_t)mode7_word(ppu, v); break;
    case 0x1D: r.m7c = (int16_t)mode7_word(ppu, v); break;
    case 0x1E: r.m7d = (int16_t)mode7_word(ppu, v); break;
    case 0x1F: r.m7x = (uint16_t)(mode7_word(ppu, v) & 0x1FFF); break;
    case 0x20: r.m7y = (uint16_t)(mode7_word(ppu, v) & 0x1FFF); break;
    case 0x21:
      // Setting the address resets the toggle, so the next data byte is taken as a low byte.
      ppu->cgram_address = v;
      ppu->cgram_toggle = 0;
      break;
    case 0x22:
      if (ppu->cgram_toggle == 0) {
        ppu->cgram_low_latch = v;
        ppu->cgram_toggle = 1;
      } else {
        const uint16_t word = (uint16_t)((v << 8) | ppu->cgram_low_latch);
        // Writes that do not come from the CPU are also handed to replay before the store.
        if (g_ppu_write_source != kPpuWriteSourceCpu) ppu_replay_note_cgram_write(ppu, ppu->cgram_address, word);
        ppu->cgram[ppu->cgram_address] = word;
        ppu->cgram_address++;
        ppu->cgram_toggle = 0;
      }
      break;
    // Each of $2123-$2125 sets one byte of window_selects.
    case 0x23: r.window_selects = (r.window_selects & 0xFFFFFF00u) | v; break;
    case 0x24: r.window_selects = (r.window_selects & 0xFFFF00FFu) | ((uint32_t)v << 8); break;
    case 0x25: r.window_selects = (r.window_selects & 0xFF00FFFFu) | ((uint32_t)v << 16); break;
    case 0x26: case 0x27: case 0x28: case 0x29: r.window_edges[reg - 0x26] = v; break;
    case 0x2A: r.window_logic = (uint16_t)((r.window_logic & 0xFF00) | v); break;
    case 0x2B: r.window_logic = (uint16_t)((r.window_logic & 0x00FF) | (v << 8)); break;
    case 0x2C: r.tm = v; break;
    case 0x2D: r.ts = v; break;
    case 0x2E: r.tmw = v; break;
    case 0x2F: r.tsw = v; break;
    case 0x30: r.cgwsel = v; break;
    case 0x31: r.cgadsub = v; break;
    case 0x32: {
      uint16_t c = (uint16_t)(v & 0x1F);
      uint16_t f = r.fixed_colour;
      // Bits 7, 6 and 5 choose which fields take the 5-bit value: bits 10-14, 5-9 and 0-4.
      // Example: 0xE1 sets all three fields to 1, giving 0x0421; 0x3F sets only bits 0-4, to 31.
      if (v & 0x80) f = (uint16_t)((f & ~(0x1F << 10)) | (c << 10));
      if (v & 0x40) f = (uint16_t)((f & ~(0x1F << 5)) | (c << 5));
      if (v & 0x20) f = (uint16_t)((f & ~0x1F) | c);
      r.fixed_colour = f;
      break;
    }
    case 0x33: r.setini = v; break;
    default: break;  // $2104 is handled above; nothing else lives in $2100-$2133
  }
}

namespace {

// The VRAM data ports alone ($2118/$2119 in any order): the same stores, counts and notes as
// vram_port_write, with the world cache told once per run of writes to one word (its cells keep
// the last word stored, so a half-written word in between is never seen).
void vram_write_run(Ppu* ppu, const uint8_t regs[4], uint32_t phase, const uint8_t* bytes, int32_t stride,
                    uint32_t count) {
  // Byte i has register regs[(phase+i)&3], and an odd register number is the high-byte port.
  const PpuMachineHooks* hooks = ppu_machine_hooks();
  void (*const note)(void*, uint16_t) = hooks->note_vram_write;
  void (*const store)(void*, uint16_t, uint16_t) = hooks->world_store_tile;
  void* const ctx = hooks->ctx;
  const uint8_t mode = ppu->vram_remap_mode;
  const bool step_on_high = ppu->vram_increment_after_high != 0;
  const uint16_t increment = ppu->vram_increment;
  // Low then high byte, stepping after the high one, unremapped: a whole word a pair of bytes.
  const bool pairs = regs[0] == 0x18 && regs[1] == 0x19 && regs[2] == 0x18 && regs[3] == 0x19 && mode == 0 &&
                     step_on_high && !note;
  uint16_t* const vram = ppu->vram;
  uint16_t address = ppu->vram_address;
  // pending holds the word whose world-store call is deferred until a write touches a different
  // word; -1 means none.
  int32_t pending = -1;
  uint32_t i = 0;
  while (i < count) {
    // The fast path needs an even cycle position and two bytes left, so an odd start or a trailing
    // byte takes the general path.
    if (pairs && !((phase + i) & 1) && count - i >= 2) {
      const uint16_t a = address & 0x7FFF;
      const uint16_t word = (uint16_t)(bytes[0] | bytes[stride] << 8);
      vram[a] = word;
      if (store) {
        if (pending >= 0 && pending != a) store(ctx, (uint16_t)pending, vram[pending]);
        pending = a;
      }
      address = (uint16_t)(address + increment);
      bytes += 2 * stride;
      i += 2;
      continue;
    }
    // This is the general path, used per byte, with the same merge, remap and stepping as
    // vram_port_write.
    const bool high = regs[(phase + i) & 3] & 1;
    const uint16_t a = (uint16_t)((mode ? ppu_vram_remap(mode, address) : address) & 0x7FFF);
    uint16_t word = vram[a];
    word = high ? (uint16_t)((word & 0x00FF) | (*bytes << 8)) : (uint16_t)((word & 0xFF00) | *bytes);
    vram[a] = word;
    if (note) note(ctx, a);
    if (store) {
      if (pending >= 0 && pending != a) store(ctx, (uint16_t)pending, vram[pending]);
      pending = a;
    }
    if (step_on_high == high) address = (uint16_t)(address + increment);
    bytes += stride;
    ++i;
  }
  // The last deferred word is flushed once the loop ends; pending is only set when a store hook
  // exists.
  if (pending >= 0) store(ctx, (uint16_t)pending, vram[pending]);
  // Each byte counts as one change, as it does through vram_port_write.
  ppu->vram_change_count += count;
  ppu->vram_address = address;
}

}  // namespace

void ppu_write_run(Ppu* ppu, const uint8_t regs[4], uint32_t phase, const uint8_t* bytes, int32_t stride,
                   uint32_t count) {
  bool vram = true;
  // The run path is taken only when all four cycle entries are $2118 or $2119. Otherwise each byte
  // at bytes + i*stride goes through ppu_write in order.
  for (int k = 0; k < 4; ++k) vram = vram && (regs[k] == 0x18 || regs[k] == 0x19);
  if (vram) {
    vram_write_run(ppu, regs, phase, bytes, stride, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i, bytes += stride) ppu_write(ppu, regs[(phase + i) & 3], *bytes);
}

uint8_t ppu_read(Ppu* ppu, uint8_t reg) {
  switch (reg) {
    case 0x34: return (uint8_t)mpy_product(ppu);
    case 0x35: return (uint8_t)(mpy_product(ppu) >> 8);
    case 0x36: return (uint8_t)(mpy_product(ppu) >> 16);
    case 0x37: {
      uint16_t h, v;
      ppu_beam(&h, &v);
      // Reading $2137 latches a quarter of the beam's horizontal value and its vertical value,
      // resets both read toggles and returns 0.
      ppu->hcounter_latch = (uint16_t)(h / 4);
      ppu->vcounter_latch = v;
      ppu->ophct_toggle = 0;
      ppu->opvct_toggle = 0;
      ppu->counters_latched = 1;
      return 0;
    }
    case 0x38: return oam_port_read(ppu);
    case 0x39: return vram_port_read(ppu, false);
    case 0x3A: return vram_port_read(ppu, true);
    case 0x3B: {
      uint16_t word = ppu->cgram[ppu->cgram_address];
      if (ppu->cgram_toggle == 0) {
        ppu->cgram_toggle = 1;
        return (uint8_t)word;
      }
      // The address steps only after the high byte, which keeps seven bits.
      ppu->cgram_address++;
      ppu->cgram_toggle = 0;
      return (uint8_t)((word >> 8) & 0x7F);
    }
    case 0x3C: {
      // Each counter register alternates its low eight bits, then bit 8.
      uint8_t v = ppu->ophct_toggle ? (uint8_t)((ppu->hcounter_latch >> 8) & 1) : (uint8_t)ppu->hcounter_latch;
      ppu->ophct_toggle ^= 1;
      return v;
    }
    case 0x3D: {
      uint8_t v = ppu->opvct_toggle ? (uint8_t)((ppu->vcounter_latch >> 8) & 1) : (uint8_t)ppu->vcounter_latch;
      ppu->opvct_toggle ^= 1;
      return v;
    }
    // Bit 7 is time over, bit 6 range over, and bit 0 is always set.
    case 0x3E: return (uint8_t)((ppu->time_over << 7) | (ppu->range_over << 6) | 1);
    case 0x3F: {
      // The field and latched flags are reported, then the flag is cleared and both counter
      // toggles reset.
      uint8_t v = (uint8_t)((ppu->interlace_field << 7) | (ppu->counters_latched << 6) | 3);
      ppu->ophct_toggle = 0;
      ppu->opvct_toggle = 0;
      ppu->counters_latched = 0;
      return v;
    }
    default: return 0;
  }
}
