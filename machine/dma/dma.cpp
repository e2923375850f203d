// Channel registers, general DMA steps, HDMA and the DMA state section.
#include "machine/dma/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"
#include "services/state_stream.h"

// Bytes each transfer mode moves per HDMA line, indexed by mode & 7. hdma_move_unit loops this
// many times. Mode 3, for example, moves 4 bytes, which go to B offsets 0,0,1,1 from
// kDmaUnitOffsets.
const uint8_t kDmaHdmaUnitSize[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// Row is the mode and column is unit_index. The entry is added to b_address, wrapping in 8 bits.
// In mode 1 with b_address $18, successive bytes go to $18, $19, $18, $19.
const uint8_t kDmaUnitOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

static bool dma_debug_enabled(void) {
  // The environment variable is read only on the first call. Setting or clearing it later changes
  // nothing until the process restarts.
  static int cached = -1;
  if (cached < 0) cached = std::getenv("KORVANE_DMA_DEBUG") ? 1 : 0;
  return cached == 1;
}

// Used only by HDMA, with tag 2. General DMA sets tag 1 through the hooks directly, and every
// transfer puts the tag back to 0.
static inline void set_write_source(uint8_t source) { snes_device_hooks()->ppu_set_write_source(source); }

static inline uint8_t bus_read(Dma* dma, uint8_t bank, uint16_t address) {
  // Bank goes in bits 16-23 of the 24-bit bus address, so bank $7E with address $1234 reads
  // $7E1234.
  return snes_read(dma->snes, (uint32_t)bank << 16 | address);
}

Dma* dma_create(Snes* snes) {
  // calloc leaves every field zero, including the shadow and both pending masks. An allocation
  // failure returns null without touching snes.
  Dma* dma = static_cast<Dma*>(std::calloc(1, sizeof(Dma)));
  if (dma) dma->snes = snes;
  return dma;
}

void dma_destroy(Dma* dma) { std::free(dma); }

void dma_reset(Dma* dma) {
  // Each register is filled with all-ones, mode 7 and every DMAP flag set, so reading $43x0 gives
  // $80|$40|$20|$10|$08|7 = $FF. The memset leaves armed, hdma_enabled, the HDMA flags and
  // unit_index at 0.
  for (DmaChannel& c : dma->channels) {
    std::memset(&c, 0, sizeof c);
    c.b_address = 0xFF;
    c.a_address = 0xFFFF;
    c.a_bank = 0xFF;
    c.byte_count = 0xFFFF;
    c.indirect_bank = 0xFF;
    c.table_address = 0xFFFF;
    c.line_counter = 0xFF;
    c.spare = 0xFF;
    c.mode = 7;
    c.fixed = c.decrement = c.indirect = c.b_to_a = c.dmap_bit5 = 1;
  }
  dma->hdma_init_mask = 0;
  dma->shadow_init_mask = 0;
  dma->step_budget = 0;
  dma->active = 0;
}

uint8_t dma_read_reg(Dma* dma, uint16_t address) {
  // Bits 4-6 select the channel and the low nibble selects the register. $4325 gives channel 2,
  // register 5, which is the low byte of byte_count.
  const DmaChannel& c = dma->channels[(address >> 4) & 7];
  switch (address & 0x0F) {
    case 0x0:
      return (uint8_t)(c.b_to_a << 7 | c.indirect << 6 | c.dmap_bit5 << 5 | c.decrement << 4 | c.fixed << 3 | c.mode);
    case 0x1: return c.b_address;
    case 0x2: return (uint8_t)c.a_address;
    case 0x3: return (uint8_t)(c.a_address >> 8);
    case 0x4: return c.a_bank;
    case 0x5: return (uint8_t)c.byte_count;
    case 0x6: return (uint8_t)(c.byte_count >> 8);
    case 0x7: return c.indirect_bank;
    case 0x8: return (uint8_t)c.table_address;
    case 0x9: return (uint8_t)(c.table_address >> 8);
    case 0xA: return c.line_counter;
    case 0xB:
    case 0xF: return c.spare;
    // Registers $43xC-$43xE read as 0.
    default: return 0;
  }
}

static void debug_config_write(int channel, unsigned reg, uint8_t value, uint8_t previous_bank, const DmaChannel& c) {
  static int printed[3];
  // reg is 2, 3 or 4 here, so kind indexes one of three counters. Each counter caps its register's
  // log at 40 lines.
  int kind = (int)reg - 2;
  if (!dma_debug_enabled() || printed[kind] >= 40) return;
  printed[kind]++;
  if (reg == 2)
    std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", channel, reg, value, c.a_address);
  else if (reg == 3)
    std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", channel, reg, value, c.a_address);
  else
    std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", channel, reg, value,
                 previous_bank, c.a_bank, c.a_address);
}

void dma_write_reg(Dma* dma, uint16_t address, uint8_t value) {
  int channel = (address >> 4) & 7;
  DmaChannel& c = dma->channels[channel];
  unsigned reg = address & 0x0F;
  // Captured before the switch so the bank log line can show both the old and the new value.
  uint8_t previous_bank = c.a_bank;
  switch (reg) {
    case 0x0:
      c.mode = value & 7;
      c.fixed = (value >> 3) & 1;
      c.decrement = (value >> 4) & 1;
      c.dmap_bit5 = (value >> 5) & 1;
      c.indirect = (value >> 6) & 1;
      c.b_to_a = (value >> 7) & 1;
      break;
    case 0x1: c.b_address = value; break;
    // Each half-word register writes one byte and keeps the other. A 16-bit value therefore needs
    // both writes, in either order.
    case 0x2: c.a_address = (uint16_t)((c.a_address & 0xFF00) | value); break;
    case 0x3: c.a_address = (uint16_t)((c.a_address & 0x00FF) | value << 8); break;
    case 0x4: c.a_bank = value; break;
    case 0x5: c.byte_count = (uint16_t)((c.byte_count & 0xFF00) | value); break;
    case 0x6: c.byte_count = (uint16_t)((c.byte_count & 0x00FF) | value << 8); break;
    case 0x7: c.indirect_bank = value; break;
    case 0x8: c.table_address = (uint16_t)((c.table_address & 0xFF00) | value); break;
    case 0x9: c.table_address = (uint16_t)((c.table_address & 0x00FF) | value << 8); break;
    case 0xA: c.line_counter = value; break;
    case 0xB:
    case 0xF: c.spare = value; break;
    // Unmapped registers return early, so they never reach the logging step.
    default: return;
  }
  if (reg >= 2 && reg <= 4) debug_config_write(channel, reg, value, previous_bank, c);
}

static void note_general_dma_arm(Dma* dma, uint8_t channels) {
  Cart* cart = dma->snes->cart;
  // The warning fires only on these two board types. The static flag limits it to one message per
  // process.
  bool lorom_board = cart->type == kCartLoRom || cart->type == kCartDsp1;
  static bool warned = false;
  for (int ch = 0; ch < 8 && lorom_board && !warned; ++ch) {
    const DmaChannel& c = dma->channels[ch];
    // Flags an A-to-B channel whose source is bank $80 or higher with an address below $8000.
    if ((channels & (1 << ch)) && !c.b_to_a && c.a_bank >= 0x80 && c.a_address < 0x8000) {
      warned = true;
      std::fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
                   ch, c.a_bank, c.a_address, (unsigned)c.byte_count, c.b_address);
    }
  }
}

void dma_write_enable(Dma* dma, uint8_t value, uint8_t is_hdmaen) {
  if (is_hdmaen) {
    for (int ch = 0; ch < 8; ++ch) {
      uint8_t bit = (uint8_t)(1 << ch);
      DmaChannel& c = dma->channels[ch];
      // Only an off-to-on change marks the channel pending in both masks. Writing $03 while
      // channel 0 is already enabled sets only bit 1. A cleared bit drops any pending start.
      if ((value & bit) && !c.hdma_enabled) {
        dma->hdma_init_mask |= bit;
        dma->shadow_init_mask |= bit;
      }
      if (!(value & bit)) {
        dma->hdma_init_mask &= (uint8_t)~bit;
        dma->shadow_init_mask &= (uint8_t)~bit;
      }
      c.hdma_enabled = (value & bit) ? 1 : 0;
    }
    return;
  }
  note_general_dma_arm(dma, value);
  // Every channel's armed flag follows its bit. Writing 0 disarms all eight and makes the unit
  // inactive.
  for (int ch = 0; ch < 8; ++ch) dma->channels[ch].armed = (value >> ch) & 1;
  dma->active = value != 0;
  // 16 idle budget units before the first byte. dma_step burns 2 per call, so that is 8 idle
  // steps.
  if (value) dma->step_budget += 16;

  Cart* cart = dma->snes->cart;
  void* unit = cart_coprocessor(cart);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  // The S-DD1 paths below run only when the board has both a coprocessor unit and its ops.
  bool sdd1 = cart->type == kCartSdd1 && unit && ops;
  if (sdd1 && dma_debug_enabled()) {
    static int printed = 0;
    for (int ch = 0; ch < 8 && printed < 20; ++ch) {
      const DmaChannel& c = dma->channels[ch];
      if (!c.armed) continue;
      printed++;
      uint8_t r4800 = ops->register_peek ? ops->register_peek(unit, 0x4800) : 0;
      uint8_t r4801 = ops->register_peek ? ops->register_peek(unit, 0x4801) : 0;
      std::fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n", ch,
                   c.mode, c.b_address, c.a_bank, c.a_address, c.byte_count, r4800, r4801);
    }
  }
  // Each armed A-to-B channel whose source is bank $C0 or higher is announced to the S-DD1. The
  // call passes the 24-bit source and the raw byte count, where 0 means 65,536.
  if (sdd1 && ops->dma_arm_channel) {
    for (int ch = 0; ch < 8; ++ch) {
      const DmaChannel& c = dma->channels[ch];
      if (c.armed && !c.b_to_a && c.a_bank >= 0xC0)
        ops->dma_arm_channel(unit, (uint8_t)ch, (uint32_t)c.a_bank << 16 | c.a_address, c.byte_count);
    }
  }
  if (dma_debug_enabled()) {
    static int printed = 0;
    for (int ch = 0; ch < 8 && printed < 50; ++ch) {
      const DmaChannel& c = dma->channels[ch];
      // The debug log covers only channels aimed at B addresses $18, $19, $21 or $22.
      if (!c.armed || (c.b_address != 0x18 && c.b_address != 0x19 && c.b_address != 0x21 && c.b_address != 0x22))
        continue;
      printed++;
      std::fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n", ch,
                   c.mode, c.b_address, c.a_bank, c.a_address, c.byte_count,
                   snes_device_hooks()->ppu_vram_address(dma->snes->ppu), c.fixed, c.decrement, c.b_to_a);
    }
  }
}

// The lowest armed channel, 8 when none is left.
static inline int first_armed_channel(const Dma* dma) {
  int ch = 0;
  while (ch < 8 && !dma->channels[ch].armed) ++ch;
  return ch;
}

// One byte of a general DMA on channel ch, with the steps it adds to the budget; true when it was
// the channel's last.
static inline bool move_general_byte(Dma* dma, int ch, const SnesDeviceHooks* hooks) {
  DmaChannel& c = dma->channels[ch];
  // Picks this byte's B address from the mode's offset row. unit_index then wraps 0-3, so the
  // pattern repeats every four bytes.
  uint8_t b_address = (uint8_t)(c.b_address + kDmaUnitOffsets[c.mode & 7][c.unit_index & 3]);
  c.unit_index = (c.unit_index + 1) & 3;
  // Tag 1 marks the B-bus write as general DMA. It is reset to 0 right after, so later CPU writes
  // carry tag 0.
  hooks->ppu_set_write_source(1);
  dma_transfer_byte(dma, c.a_address, c.a_bank, b_address, c.b_to_a, (uint8_t)ch);
  hooks->ppu_set_write_source(0);
  // 6 budget units per byte is 3 idle dma_step calls. When the channel finishes it adds 8 more,
  // which is 4 idle calls.
  dma->step_budget += 6;
  // The address wraps within 16 bits and a_bank never changes. A fixed channel reads the same
  // address every time.
  if (!c.fixed) c.a_address = (uint16_t)(c.decrement ? c.a_address - 1 : c.a_address + 1);
  // A count of 0 wraps to $FFFF here, so a channel armed with 0 moves 65,536 bytes before the
  // count reaches 0.
  c.byte_count = (uint16_t)(c.byte_count - 1);
  if (c.byte_count != 0) return false;
  c.armed = 0;
  c.unit_index = 0;
  dma->step_budget += 8;
  return true;
}

// Where A-bus bytes can be read straight from memory, with no side effect: the byte at `address`,
// and the addresses [*first, *last] of its bank that lie contiguous with it. Null: through the bus.
static const uint8_t* plain_source(Snes* snes, uint8_t bank, uint16_t address, uint16_t* first, uint16_t* last) {
  // Banks $7E and $7F map onto the 128 KiB of WRAM, with bank bit 0 choosing the 64 KiB half.
  if (bank == 0x7E || bank == 0x7F) {
    *first = 0;
    *last = 0xFFFF;
    return snes->wram + ((uint32_t)(bank & 1) << 16) + address;
  }
  // Banks with bit 6 clear mirror the first 8 KiB of WRAM at $0000-$1FFF.
  if (!(bank & 0x40) && address < 0x2000) {
    *first = 0;
    *last = 0x1FFF;
    return snes->wram + address;
  }
  Cart* cart = snes->cart;
  // SuperFX boards: Game Pak RAM while the S-CPU owns it (the GSU runs only between S-CPU steps).
  if (cart->type == kCartSuperFx) return cart_cpu_ram_run(cart, bank, address, first, last);
  // Plain boards read ROM without a coprocessor to catch up, linearly within each 32 KiB half of
  // a bank (checked at both ends).
  if (cart->type != kCartLoRom && cart->type != kCartHiRom) return nullptr;
  const uint8_t* byte = cart_rom_pointer(cart, bank, address);
  if (!byte) return nullptr;
  // low is $0000 or $8000 and high is $7FFF or $FFFF. Address $9234 gives the span $8000-$FFFF.
  // The span is accepted only when both end pointers lie at the exact distances from the byte's
  // pointer, which shows the half is one linear block.
  const uint16_t low = address & 0x8000, high = (uint16_t)(low | 0x7FFF);
  const uint8_t* low_byte = cart_rom_pointer(cart, bank, low);
  const uint8_t* high_byte = cart_rom_pointer(cart, bank, high);
  const uintptr_t at = (uintptr_t)byte;
  if (!low_byte || !high_byte || (uintptr_t)low_byte + (address - low) != at || at + (high - address) != (uintptr_t)high_byte)
    return nullptr;
  *first = low;
  *last = high;
  return byte;
}

// Where channel ch's bytes go when they may move in runs: kRunToPpu (its four B addresses in
// `regs`) or kRunToWmdata; kRunNone when every byte goes through the bus (B to A, an S-DD1 board,
// the debug lines, other B addresses). It holds for the whole transfer.
enum RunTarget { kRunNone, kRunToPpu, kRunToWmdata };

static RunTarget run_target(const Dma* dma, const DmaChannel& c, uint8_t regs[4]) {
  // B-to-A transfers, S-DD1 boards and enabled debug logging always go byte by byte through
  // dma_transfer_byte.
  if (c.b_to_a || dma->snes->cart->type == kCartSdd1 || dma_debug_enabled()) return kRunNone;
  const unsigned mode = c.mode & 7;
  bool ppu = true, wmdata = true;
  for (int k = 0; k < 4; ++k) {
    regs[k] = (uint8_t)(c.b_address + kDmaUnitOffsets[mode][k]);
    // Runs to the picture unit need all four B addresses at or below $3F. WMDATA needs all four
    // equal to $80, which only the modes whose offsets are all 0 can give.
    ppu = ppu && regs[k] <= 0x3F;
    wmdata = wmdata && regs[k] == 0x80;
  }
  return ppu ? kRunToPpu : wmdata ? kRunToWmdata : kRunNone;
}

// The bytes of channel ch that move as one run straight from memory to `target`, moved; 0 when
// the next byte needs the bus (the caller then moves it alone). Registers, budget and the
// write-source tag end as byte-at-a-time moves leave them.
static uint32_t move_general_run(Dma* dma, int ch, uint32_t bytes, RunTarget target, const uint8_t regs[4],
                                 const SnesDeviceHooks* hooks) {
  DmaChannel& c = dma->channels[ch];
  Snes* snes = dma->snes;
  uint16_t first = 0, last = 0;
  const uint8_t* source = plain_source(snes, c.a_bank, c.a_address, &first, &last);
  if (!source) return 0;
  // n is the smaller of the bytes asked for and the channel's remaining count.
  uint32_t n = c.byte_count ? c.byte_count : 65536u;
  if (bytes < n) n = bytes;
  int32_t stride = 0;
  if (!c.fixed) {
    stride = c.decrement ? -1 : 1;
    // n is further limited to the bytes left before the address leaves the contiguous span.
    // Incrementing from $FFF0 with last $FFFF gives 16, so a run never wraps the address; the next
    // call starts again at $0000. A fixed address never moves, so it has no limit.
    const uint32_t room = c.decrement ? (uint32_t)(c.a_address - first) + 1 : (uint32_t)(last - c.a_address) + 1;
    if (room < n) n = room;
  }
  if (target == kRunToPpu) {
    hooks->ppu_set_write_source(1);
    hooks->ppu_write_run(snes->ppu, regs, c.unit_index & 3u, source, stride, n);
    hooks->ppu_set_write_source(0);
  } else {
    snes_wmdata_write_run(snes, source, stride, n);
  }
  // Registers advance exactly as n single-byte moves would. unit_index gains n mod 4. With stride
  // -1 the 32-bit product wraps, and truncating to 16 bits gives a_address - n.
  c.unit_index = (uint8_t)((c.unit_index + n) & 3);
  c.a_address = (uint16_t)(c.a_address + (uint32_t)stride * n);
  c.byte_count = (uint16_t)(c.byte_count - n);
  // 6 units per byte, matching move_general_byte.
  dma->step_budget += 6 * n;
  if (c.byte_count == 0) {
    c.armed = 0;
    c.unit_index = 0;
    dma->step_budget += 8;
  }
  return n;
}

// Up to `bytes` bytes of channel ch, in runs where it can and a byte at a time where it cannot;
// returns the bytes moved (fewer when the channel finished).
static uint32_t move_general_bytes(Dma* dma, int ch, uint32_t bytes, const SnesDeviceHooks* hooks) {
  uint8_t regs[4];
  const RunTarget target = run_target(dma, dma->channels[ch], regs);
  uint32_t moved = 0;
  // When move_general_run returns 0 (the source needs the bus), one byte goes through
  // move_general_byte instead. The next pass tries a run again, so a transfer crossing from I/O
  // into RAM goes back to runs.
  while (moved < bytes && dma->channels[ch].armed) {
    if (target != kRunNone) {
      const uint32_t run = move_general_run(dma, ch, bytes - moved, target, regs, hooks);
      if (run) {
        moved += run;
        continue;
      }
    }
    ++moved;
    if (move_general_byte(dma, ch, hooks)) break;
  }
  return moved;
}

// Returns 1 for every step while the unit is active, including idle steps and the step that finds
// no channel armed. It returns 0 only once inactive.
uint8_t dma_step(Dma* dma) {
  if (!dma->active) return 0;
  if (dma->step_budget) {
    // An odd budget of 1 drops straight to 0, so it costs one idle step like a budget of 2.
    dma->step_budget = dma->step_budget >= 2 ? dma->step_budget - 2 : 0;
    return 1;
  }
  int ch = first_armed_channel(dma);
  if (ch == 8) {
    dma->active = 0;
    return 1;
  }
  // One byte per non-idle step, always from the lowest armed channel. A channel runs to its end
  // before the next one starts.
  move_general_byte(dma, ch, snes_device_hooks());
  return 1;
}

void dma_run_general(Dma* dma) {
  // The idle steps of dma_step only count the budget down to 0 before each byte; the machine
  // charged the time already, so the bytes move back to back and the budget ends at 0.
  if (!dma->active) return;
  const SnesDeviceHooks* hooks = snes_device_hooks();
  // 65,536 covers any channel's count, so each call finishes its channel. The loop ends when
  // first_armed_channel returns 8.
  for (int ch = first_armed_channel(dma); ch < 8; ch = first_armed_channel(dma))
    move_general_bytes(dma, ch, 65536u, hooks);
  dma->step_budget = 0;
  dma->active = 0;
}

uint8_t dma_general_armed(const Dma* dma) {
  uint8_t armed = 0;
  for (int ch = 0; ch < 8; ++ch) armed |= (uint8_t)(dma->channels[ch].armed << ch);
  return armed;
}

int dma_general_channel(const Dma* dma) {
  const int ch = first_armed_channel(dma);
  return ch < 8 ? ch : -1;
}

uint32_t dma_general_bytes_left(const Dma* dma, int ch) {
  const DmaChannel& c = dma->channels[ch];
  if (!c.armed) return 0;
  // A count of 0 on an armed channel means a full 65,536 bytes still to go.
  return c.byte_count ? c.byte_count : 65536u;
}

uint32_t dma_general_transfer(Dma* dma, int ch, uint32_t bytes) {
  return move_general_bytes(dma, ch, bytes, snes_device_hooks());
}

void dma_general_stop(Dma* dma, uint8_t channels) {
  for (int ch = 0; ch < 8; ++ch) {
    // Channels not in the mask, or already idle, are left as they are. unit_index goes back to 0
    // so a later transfer starts at offset 0.
    if (!(channels >> ch & 1) || !dma->channels[ch].armed) continue;
    dma->channels[ch].armed = 0;
    dma->channels[ch].unit_index = 0;
  }
}

void dma_general_end(Dma* dma) {
  // Armed flags are untouched, so dma_general_armed can still report channels that were not moved.
  dma->active = 0;
  dma->step_budget = 0;
}

uint8_t hdma_setup_channels(const Dma* dma) {
  uint8_t channels = 0;
  for (int ch = 0; ch < 8; ++ch) channels |= (uint8_t)(dma->channels[ch].hdma_enabled << ch);
  return channels;
}

uint8_t hdma_line_channels(const Dma* dma, bool shadow) {
  // The shadow reports from its own terminated flags and shadow_init_mask. Whether a channel
  // counts at all still comes from the real channels' hdma_enabled.
  const DmaChannel* live = shadow ? dma->hdma_shadow : dma->channels;
  const uint8_t pending = shadow ? dma->shadow_init_mask : dma->hdma_init_mask;
  uint8_t channels = 0;
  for (int ch = 0; ch < 8; ++ch) {
    if (!dma->channels[ch].hdma_enabled) continue;
    // A channel counts when its table start is pending or its table has not ended.
    if ((pending >> ch & 1) || !live[ch].hdma_terminated) channels |= (uint8_t)(1 << ch);
  }
  return channels;
}

void dma_transfer_byte(Dma* dma, uint16_t a_address, uint8_t a_bank, uint8_t b_address, uint8_t b_to_a,
                       uint8_t channel) {
  Snes* snes = dma->snes;
  uint32_t a = (uint32_t)a_bank << 16 | a_address;
  // B to A reads the B-bus register and writes the byte to the 24-bit A address.
  if (b_to_a) {
    snes_write(snes, a, snes_read_bbus(snes, b_address));
    return;
  }
  Cart* cart = snes->cart;
  if (cart->type == kCartSdd1) {
    void* unit = cart_coprocessor(cart);
    const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
    // The S-DD1 supplies the byte only for a channel it reports as armed. Otherwise the byte is
    // read from the A bus as on any board.
    if (unit && ops && ops->dma_channel_armed && ops->dma_byte && ops->dma_channel_armed(unit, channel)) {
      uint8_t byte = ops->dma_byte(unit, channel, a_bank, b_address);
      if (dma_debug_enabled()) {
        static int printed = 0;
        if (printed++ < 30) std::fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", channel, b_address, byte);
      }
      snes_write_bbus(snes, b_address, byte);
      return;
    }
  }
  uint8_t byte = snes_read(snes, a);
  if (dma_debug_enabled() && (b_address == 0x21 || b_address == 0x22)) {
    static int printed = 0;
    if (printed++ < 30)
      std::fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", channel, b_address,
                   byte, a_bank, a_address, a);
  }
  snes_write_bbus(snes, b_address, byte);
}

// A table or data byte HDMA reads. The shadow (last != null) reads only memory without side
// effects (no I/O registers) and keeps the last byte read.
static inline uint8_t hdma_read(Dma* dma, uint8_t bank, uint16_t address, int* last) {
  if (!last) return bus_read(dma, bank, address);
  // Banks with bit 6 clear have I/O at $2000-$7FFF. The shadow returns 0 there without a bus read
  // and leaves *last as it was.
  const bool io = !(bank & 0x40) && address >= 0x2000 && address < 0x8000;
  if (io) return 0;
  const uint8_t byte = bus_read(dma, bank, address);
  *last = byte;
  return byte;
}

static void hdma_load_entry(Dma* dma, DmaChannel& c, int* last) {
  // The first table byte is the line counter, and 0 ends the table. Indirect entries follow it
  // with a little-endian address kept in byte_count. Table bytes $05,$00,$21 give count 5 and
  // indirect address $2100.
  c.line_counter = hdma_read(dma, c.a_bank, c.table_address, last);
  c.table_address = (uint16_t)(c.table_address + 1);
  c.hdma_terminated = c.line_counter == 0;
  if (c.indirect && c.line_counter) {
    uint8_t low = hdma_read(dma, c.a_bank, c.table_address, last);
    uint8_t high = hdma_read(dma, c.a_bank, (uint16_t)(c.table_address + 1), last);
    c.byte_count = (uint16_t)(low | high << 8);
    c.table_address = (uint16_t)(c.table_address + 2);
  }
  // The first line of every entry transfers.
  c.hdma_do_transfer = !c.hdma_terminated;
}

static void hdma_move_unit(Dma* dma, DmaChannel& c, uint8_t channel, int* last) {
  unsigned mode = c.mode & 7;
  for (unsigned i = 0; i < kDmaHdmaUnitSize[mode]; ++i) {
    uint8_t b_address = (uint8_t)(c.b_address + kDmaUnitOffsets[mode][i]);
    uint16_t address;
    uint8_t bank;
    // Indirect mode reads data from indirect_bank at byte_count and advances byte_count. Direct
    // mode reads inline from the table and advances table_address past the data.
    if (c.indirect) {
      bank = c.indirect_bank;
      address = c.byte_count;
      c.byte_count = (uint16_t)(c.byte_count + 1);
    } else {
      bank = c.a_bank;
      address = c.table_address;
      c.table_address = (uint16_t)(c.table_address + 1);
    }
    // The shadow reads each data byte only, never writing the B bus. Addresses still advance as
    // they would in a real transfer.
    if (last) {
      hdma_read(dma, bank, address, last);
      continue;
    }
    set_write_source(2);
    dma_transfer_byte(dma, address, bank, b_address, 0, channel);
    set_write_source(0);
  }
}

// Starts a channel's table over from its first entry; a pending mid-frame start is then done. The
// shadow first takes the channel's registers as the guest set them.
static void hdma_start_table(Dma* dma, DmaChannel* set, uint8_t* pending, int ch, int* last) {
  DmaChannel& c = set[ch];
  // Copying the whole live channel first lets the shadow start from the guest's registers, not
  // from where its own previous frame stopped.
  if (last) c = dma->channels[ch];
  *pending &= (uint8_t)~(1 << ch);
  // The table restarts at a_address, the value the guest last wrote.
  c.table_address = c.a_address;
  hdma_load_entry(dma, c, last);
  c.unit_index = 0;
}

// One HDMA line over `set` (the channels, or the shadow with last != null); the enables are the
// channels' own.
static void hdma_line(Dma* dma, DmaChannel* set, uint8_t* pending, int* last) {
  for (int ch = 0; ch < 8; ++ch) {
    // Enables always come from the real channels, even when walking the shadow.
    if (!dma->channels[ch].hdma_enabled) continue;
    DmaChannel& c = set[ch];
    // Enabled since the last HDMA point: a fresh table load, then this line's transfer as usual.
    if (*pending & (1 << ch)) hdma_start_table(dma, set, pending, ch, last);
    if (c.hdma_terminated) continue;
    if (c.hdma_do_transfer) hdma_move_unit(dma, c, (uint8_t)ch, last);
    // Bit 7 of the counter means transfer on every line. A counter of $03 transfers on the first
    // of 3 lines. $83 counts $82, $81, $80 with a transfer each line. Either way the next entry
    // loads when the low 7 bits reach 0.
    c.line_counter = (uint8_t)(c.line_counter - 1);
    c.hdma_do_transfer = (c.line_counter & 0x80) ? 1 : 0;
    if ((c.line_counter & 0x7F) == 0) hdma_load_entry(dma, c, last);
  }
}

void hdma_init_frame(Dma* dma) {
  // Each enabled channel restarts its table and clears its bit in hdma_init_mask.
  for (int ch = 0; ch < 8; ++ch)
    if (dma->channels[ch].hdma_enabled) hdma_start_table(dma, dma->channels, &dma->hdma_init_mask, ch, nullptr);
}

void hdma_run_line(Dma* dma) { hdma_line(dma, dma->channels, &dma->hdma_init_mask, nullptr); }

int hdma_shadow_init_frame(Dma* dma) {
  // Stays -1 when no byte is read, such as when no channel is enabled or every read hits I/O.
  int last = -1;
  for (int ch = 0; ch < 8; ++ch)
    if (dma->channels[ch].hdma_enabled) hdma_start_table(dma, dma->hdma_shadow, &dma->shadow_init_mask, ch, &last);
  return last;
}

int hdma_shadow_run_line(Dma* dma) {
  int last = -1;
  hdma_line(dma, dma->hdma_shadow, &dma->shadow_init_mask, &last);
  return last;
}

void hdma_preload_line(Dma* dma) {
  for (int ch = 0; ch < 8; ++ch) {
    DmaChannel& c = dma->channels[ch];
    // Skips channels that are disabled, finished, or not due to transfer on this line.
    if (!c.hdma_enabled || c.hdma_terminated || !c.hdma_do_transfer) continue;
    DmaChannel kept = c;
    // The unit's bytes really are written to the B bus. Restoring the saved copy afterwards undoes
    // only the address and counter advance, so the next hdma_run_line moves the same unit again.
    hdma_move_unit(dma, c, (uint8_t)ch, nullptr);
    c = kept;
  }
}

// A null unit reads as no pending starts.
uint8_t dma_get_hdma_init_mask(Dma* dma) { return dma ? dma->hdma_init_mask : 0; }

void dma_set_hdma_init_mask(Dma* dma, uint8_t mask) {
  if (dma) dma->hdma_init_mask = mask;
}

void dma_serialize(Dma* dma, StateStream* stream) {
  dma_serialize_layout(dma, stream, snes_state_has_old_dma_layout(stream, snes_get_state_version()));
}

void dma_serialize_layout(Dma* dma, StateStream* stream, bool old_layout) {
  DmaChannel channels[8];
  // Every change goes through copies, so a failed or refused load leaves the live unit as it was.
  std::memcpy(channels, dma->channels, sizeof channels);
  uint32_t budget = dma->step_budget;
  uint8_t active = dma->active;
  // Padding is written as zeros and discarded on load.
  uint8_t padding[7] = {0};
  bool loading = state_stream_loading(stream);
  // Saving always writes the current layout.
  if (!loading) old_layout = false;
  // 8 channels of 26 bytes is 208 bytes. The current layout adds 2+4+1+7 bytes for 222 in all; the
  // old one adds 4+1+3 for 216.
  state_transfer(stream, channels, sizeof channels);
  if (!old_layout) state_transfer(stream, padding, 2);
  state_transfer_u32(stream, &budget);
  state_transfer_u8(stream, &active);
  state_transfer(stream, padding, old_layout ? 3 : 7);
  // The live unit is updated only by a load that succeeded and moved bytes.
  if (!loading || stream->error || !state_stream_moves_bytes(stream)) return;
  for (DmaChannel& c : channels) {
    // Indexes into the unit tables: keep them to their widths.
    c.mode &= 7;
    c.unit_index &= 3;
    // Every flag is normalised to 0 or 1, since the register reads shift them into single bits.
    for (uint8_t* flag : {&c.armed, &c.hdma_enabled, &c.fixed, &c.decrement, &c.indirect, &c.b_to_a, &c.dmap_bit5,
                          &c.hdma_do_transfer, &c.hdma_terminated})
      *flag = *flag ? 1 : 0;
    c.reserved0 = c.reserved1 = c.reserved2 = c.reserved3 = 0;
  }
  std::memcpy(dma->channels, channels, sizeof channels);
  // A state is taken between CPU accesses, outside any transfer; a stray budget only adds idle steps.
  dma->step_budget = budget > 0xFFFF ? 0xFFFF : budget;
  dma->active = active ? 1 : 0;
  // hdma_init_mask is not in the section. An old-layout load clears it; a current-layout load
  // leaves it, and the shadow, as they were.
  if (old_layout) dma->hdma_init_mask = 0;
}
