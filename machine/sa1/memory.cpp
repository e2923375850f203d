// The SA-1's two views of the cartridge: its own bus and the S-CPU's, over I-RAM, BW-RAM (plain and
// bitmap), the Super MMC ROM and the registers.
#include "machine/sa1/sa1.h"

#include <cstring>

#include "machine/sa1/sa1_bus.h"

namespace {

// Banks with bit 6 clear ($00-$3F and $80-$BF) hold the registers, I-RAM, the BW-RAM window and
// the upper-half ROM; every other bank is routed by its own range below.
inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
// On the SA-1 bus, I-RAM answers at both $0000-$07FF and $3000-$37FF. Callers fold both windows
// onto the same 2 KiB with a & 0x7FF.
inline bool iram_window(uint16_t a) { return a < 0x0800 || (a >= 0x3000 && a < 0x3800); }

// The SA-1 loses one cycle whenever the S-CPU's last noted address was on ROM. This is the same
// charge the inline page path makes, applied here to decoded ROM and unmapped accesses.
inline void rom_way_cost(Sa1* s) {
  if (sa1_scpu_on_rom(s)) s->extra_cycles++;
}

bool bwram_write_protected(const Sa1* s, uint32_t address) {
  if (s->regs.scpu_bwram_write_enable || s->regs.sa1_bwram_write_enable) return false;
  // Either write-enable flag lifts protection. Otherwise the low 256 << code bytes of the address,
  // wrapped to 256 KiB, are protected: code 2 protects offsets below 1024, and code 15 gives 8
  // MiB, which covers every 18-bit offset.
  return (address & 0x3FFFF) < (256u << (s->regs.bwram_protect_code & 15));
}

// The replaced S-CPU vectors and the Super MMC ROM; -1 when there is no ROM byte.
int rom_read(const Sa1* s, uint8_t bank, uint16_t a) {
  // Only $FFEA/$FFEB (NMI) and $FFEE/$FFEF (IRQ) can be replaced; $FFEC/$FFED fall through to ROM.
  // An even address gives the low byte and an odd one the high byte.
  if ((bank == 0x00 || bank == 0x80) && a >= 0xFFEA && a <= 0xFFEF) {
    if (a <= 0xFFEB && s->regs.scpu_nmi_vector_replaced) return (s->regs.scpu_nmi_vector >> ((a & 1) * 8)) & 0xFF;
    if (a >= 0xFFEE && s->regs.scpu_irq_vector_replaced) return (s->regs.scpu_irq_vector >> ((a & 1) * 8)) & 0xFF;
  }
  int64_t offset = sa1_mmc_offset(s, bank, a);
  return offset < 0 ? -1 : s->rom[offset];
}

}  // namespace

int64_t sa1_mmc_offset(const Sa1* s, uint8_t bank, uint16_t a) {
  if (!s->rom_size) return -1;
  uint32_t offset;
  if (system_bank(bank)) {
    if (a < 0x8000) return -1;
    // The address is laid out LoROM style, with 32 KiB per bank and bank bit 7 becoming bit 21.
    // For example, bank $21 at $8000 gives linear 0x108000, which is region 1. The regions are
    // $00-$1F, $20-$3F, $80-$9F and $A0-$BF, each 1 MiB wide.
    uint32_t linear = ((uint32_t)(bank & 0x80) | (uint32_t)(bank & 0x7F) * 2) << 14 | (a & 0x7FFF);
    uint32_t region = (linear >> 20) & 3;
    offset = s->regs.mmc_banked[region] ? ((uint32_t)(s->regs.mmc_bank[region] & 7) << 20 | (linear & 0xFFFFF))
                                        : linear;
  } else if (bank >= 0xC0) {
    // Banks $C0-$FF always go through mmc_bank, whatever mmc_banked says, with 16 banks per
    // region. For example, bank $D3 at $1234 with mmc_bank[1]=5 gives 0x531234.
    uint32_t region = (bank >> 4) & 3;
    offset = (uint32_t)(s->regs.mmc_bank[region] & 7) << 20 | ((uint32_t)(bank & 0x0F) << 16) | a;
  } else {
    // Banks $40-$7F hold no ROM.
    return -1;
  }
  // Offsets past the end mirror the ROM; rom_size was checked nonzero above. For example, with a
  // 0x180000-byte ROM, offset 0x190000 reads 0x10000.
  return offset % s->rom_size;
}

uint8_t sa1_bwram_read(const Sa1* s, uint32_t address) {
  return s->bwram_size ? s->bwram[address % s->bwram_size] : s->open_bus;
}

void sa1_bwram_write(Sa1* s, uint32_t address, uint8_t value) {
  if (!s->bwram_size || bwram_write_protected(s, address)) return;
  s->bwram[address % s->bwram_size] = value;
}

uint8_t sa1_bitmap_read(const Sa1* s, uint32_t pixel) {
  if (!s->bwram_size) return s->open_bus;
  // In 2bpp mode there are four pixels per byte and in 4bpp mode two, with the lowest bits holding
  // the first pixel. For example, 2bpp pixel 5 is byte 1, shift 2.
  if (s->regs.bitmap_2bpp) return (s->bwram[(pixel >> 2) % s->bwram_size] >> ((pixel & 3) * 2)) & 3;
  return (s->bwram[(pixel >> 1) % s->bwram_size] >> ((pixel & 1) * 4)) & 15;
}

void sa1_bitmap_write(Sa1* s, uint32_t pixel, uint8_t value) {
  if (!s->bwram_size) return;
  uint32_t byte_address = s->regs.bitmap_2bpp ? pixel >> 2 : pixel >> 1;
  // Protection is checked against the byte address, not the pixel index.
  if (bwram_write_protected(s, byte_address)) return;
  uint8_t& byte = s->bwram[byte_address % s->bwram_size];
  uint8_t shift = s->regs.bitmap_2bpp ? (uint8_t)((pixel & 3) * 2) : (uint8_t)((pixel & 1) * 4);
  uint8_t mask = (uint8_t)((s->regs.bitmap_2bpp ? 3 : 15) << shift);
  // This read-modify-write keeps the byte's other pixels. For example, 4bpp pixel 1 with value
  // 0x1A stores only 0xA in the high nibble.
  byte = (uint8_t)((byte & ~mask) | ((value << shift) & mask));
}

// A page is plain ROM when every byte of it is the Super MMC's ROM byte at consecutive offsets:
// not the vector page of banks $00 and $80 (replaced and delivered vectors), not a page that
// wraps around the end of the ROM.
void sa1_build_rom_pages(Sa1* s) {
  // The key is stored first, so sa1_cpu_read_inline stops rebuilding until the banking registers
  // change again.
  s->rom_pages_key = sa1_rom_pages_key(s);
  for (uint32_t page = 0; page < 4096; ++page) {
    const uint8_t bank = (uint8_t)(page >> 4);
    const uint16_t a = (uint16_t)((page & 15) << 12);
    s->rom_pages[page] = nullptr;
    // Pages that hold no ROM stay null: system banks below $8000, and banks $40-$BF that have bit
    // 6 set.
    if (system_bank(bank) ? a < 0x8000 : bank < 0xC0) continue;
    // The whole $F000 page of banks $00 and $80 stays decoded, because its vector bytes can be
    // replaced or delivered.
    if ((bank == 0x00 || bank == 0x80) && a == 0xF000) continue;
    const int64_t first = sa1_mmc_offset(s, bank, a);
    // If the last byte's offset is not first + 0xFFF, the page wraps at the ROM's end and cannot
    // be served by one pointer.
    if (first < 0 || sa1_mmc_offset(s, bank, (uint16_t)(a + 0xFFF)) != first + 0xFFF) continue;
    s->rom_pages[page] = s->rom + first;
  }
}

// Every value read, including open bus, becomes the new open_bus.
uint8_t sa1_read_decoded(Sa1* s, uint32_t address) {
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t a = (uint16_t)address;
  uint8_t value;
  if (system_bank(bank)) {
    if (a >= 0x2200 && a < 0x2400) {
      value = sa1_register_read(s, a);
    } else if (iram_window(a)) {
      value = s->iram[a & 0x7FF];
    } else if (a >= 0x6000 && a < 0x8000) {
      s->extra_cycles++;
      // The 7-bit block selects an 8 KiB unit; in bitmap mode the same number is a pixel index
      // instead. For example, block 3 at $6010 gives 0x6010.
      uint32_t bw = (uint32_t)s->regs.sa1_bwram_block << 13 | (a & 0x1FFF);
      value = s->regs.sa1_bwram_bitmap ? sa1_bitmap_read(s, bw) : sa1_bwram_read(s, bw);
    } else if (a >= 0x8000) {
      rom_way_cost(s);
      // While an interrupt is being delivered, the vector is picked by the kind being delivered,
      // not by the address. An IRQ delivery reading $FFEA therefore still gets the SA-1 IRQ
      // vector.
      if (bank == 0x00 && s->delivering != kSa1DeliverNone && ((a >= 0xFFEA && a <= 0xFFEB) || a >= 0xFFEE) &&
          a <= 0xFFEF) {
        uint16_t vector = s->delivering == kSa1DeliverNmi ? s->regs.sa1_nmi_vector : s->regs.sa1_irq_vector;
        value = (uint8_t)(vector >> ((a & 1) * 8));
      } else {
        int rom = rom_read(s, bank, a);
        value = rom < 0 ? s->open_bus : (uint8_t)rom;
      }
    } else {
      // Reads of $2400-$2FFF and $3800-$5FFF return open bus but still pay the ROM wait.
      rom_way_cost(s);
      value = s->open_bus;
    }
  } else if (bank >= 0xC0) {
    rom_way_cost(s);
    int rom = rom_read(s, bank, a);
    value = rom < 0 ? s->open_bus : (uint8_t)rom;
  } else if (bank < 0x60) {
    // Banks $40-$5F map BW-RAM linearly at 64 KiB per bank; $60-$6F address the same memory as
    // bitmap pixels.
    s->extra_cycles++;
    value = sa1_bwram_read(s, (uint32_t)(bank - 0x40) << 16 | a);
  } else if (bank < 0x70) {
    s->extra_cycles++;
    value = sa1_bitmap_read(s, (uint32_t)(bank - 0x60) << 16 | a);
  } else {
    // Banks $70-$7F.
    rom_way_cost(s);
    value = s->open_bus;
  }
  s->open_bus = value;
  return value;
}

uint8_t sa1_cpu_read(Sa1* s, uint32_t address) { return sa1_cpu_read_inline(s, address); }

void sa1_cpu_write(Sa1* s, uint32_t address, uint8_t value) {
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t a = (uint16_t)address;
  s->open_bus = value;
  if (system_bank(bank)) {
    if (a >= 0x2200 && a < 0x2400) {
      // On the SA-1 bus, writes to $2200-$2208 are dropped; $2209 and above reach the register
      // file.
      if (a >= 0x2209) sa1_register_write(s, a, value);
    } else if (iram_window(a)) {
      // One enable bit covers each 256-byte page. For example, $3512 and $0512 both need bit 5.
      if (s->regs.sa1_iram_write_enable >> ((a >> 8) & 7) & 1) s->iram[a & 0x7FF] = value;
    } else if (a >= 0x6000 && a < 0x8000) {
      s->extra_cycles++;
      uint32_t bw = (uint32_t)s->regs.sa1_bwram_block << 13 | (a & 0x1FFF);
      if (s->regs.sa1_bwram_bitmap) sa1_bitmap_write(s, bw, value);
      else sa1_bwram_write(s, bw, value);
    } else if (a >= 0x8000) {
      // ROM writes store nothing and only cost the wait.
      rom_way_cost(s);
    }
  } else if (bank >= 0xC0) {
    rom_way_cost(s);
  } else if (bank < 0x60) {
    s->extra_cycles++;
    sa1_bwram_write(s, (uint32_t)(bank - 0x40) << 16 | a, value);
  } else if (bank < 0x70) {
    s->extra_cycles++;
    sa1_bitmap_write(s, (uint32_t)(bank - 0x60) << 16 | a, value);
  }
}

static int scpu_bwram_read(Sa1* s, uint32_t address) {
  // While type-1 character conversion is active, every S-CPU BW-RAM read goes through the
  // conversion instead of memory.
  if (s->conversion1_active) return sa1_conversion1_read(s, address);
  return s->bwram_size ? s->bwram[address % s->bwram_size] : -1;
}

int sa1_scpu_read(Sa1* s, uint8_t bank, uint16_t a) {
  if (system_bank(bank)) {
    if (a >= 0x2200 && a < 0x2400) {
      // $2300 is the only register the S-CPU reads here; other registers give -1.
      if (a != 0x2300) return -1;
      const Sa1Registers& r = s->regs;
      return r.scpu_irq_flag << 7 | r.scpu_irq_vector_replaced << 6 | r.scpu_chdma_irq_flag << 5 |
             r.scpu_nmi_vector_replaced << 4 | (r.message_to_scpu & 15);
    }
    if (a >= 0x3000 && a < 0x3800) return s->iram[a & 0x7FF];
    // The 5-bit block gives 32 × 8 KiB, which spans 256 KiB.
    if (a >= 0x6000 && a < 0x8000) return scpu_bwram_read(s, (uint32_t)(s->regs.scpu_bwram_block & 0x1F) << 13 | (a & 0x1FFF));
  } else if (bank >= 0x40 && bank <= 0x4F) {
    return scpu_bwram_read(s, (uint32_t)(bank & 0xF) << 16 | a);
  }
  // Everything else, including system-bank addresses below $8000 and banks $50-$7F, gets -1 from
  // sa1_mmc_offset unless a vector is replaced.
  return rom_read(s, bank, a);
}

uint8_t sa1_read(Sa1* s, uint8_t bank, uint16_t address, uint8_t open_bus) {
  int value = sa1_scpu_read(s, bank, address);
  // -1 becomes the caller's open bus.
  uint8_t byte = value < 0 ? open_bus : (uint8_t)value;
  s->open_bus = byte;
  return byte;
}

void sa1_write(Sa1* s, uint8_t bank, uint16_t a, uint8_t value) {
  s->open_bus = value;
  if (system_bank(bank)) {
    // The S-CPU writes registers only up to $2237, while the SA-1 side accepts $2209-$23FF.
    if (a >= 0x2200 && a <= 0x2237) sa1_register_write(s, a, value);
    else if (a >= 0x3000 && a < 0x3800) {
      if (s->regs.scpu_iram_write_enable >> ((a >> 8) & 7) & 1) s->iram[a & 0x7FF] = value;
    } else if (a >= 0x6000 && a < 0x8000) {
      sa1_bwram_write(s, (uint32_t)(s->regs.scpu_bwram_block & 0x1F) << 13 | (a & 0x1FFF), value);
    }
  } else if (bank >= 0x40 && bank <= 0x4F) {
    sa1_bwram_write(s, (uint32_t)(bank & 0xF) << 16 | a, value);
  }
}

// The S-CPU gets direct pointers wherever a plain byte sits. Null is returned where a read is
// computed: conversion, replaced vectors, registers, missing memory.
const uint8_t* sa1_rom_pointer(Sa1* s, uint8_t bank, uint16_t a) {
  if (system_bank(bank)) {
    if (a >= 0x3000 && a < 0x3800) return &s->iram[a & 0x7FF];
    if (a >= 0x6000 && a < 0x8000) {
      if (!s->bwram_size || s->conversion1_active) return nullptr;
      return &s->bwram[((uint32_t)(s->regs.scpu_bwram_block & 0x1F) << 13 | (a & 0x1FFF)) % s->bwram_size];
    }
    // Once either replacement is on, all of $FFEA-$FFEF return null, including $FFEC/$FFED.
    if ((bank == 0x00 || bank == 0x80) && a >= 0xFFEA && a <= 0xFFEF &&
        (s->regs.scpu_nmi_vector_replaced || s->regs.scpu_irq_vector_replaced))
      return nullptr;
    if (a < 0x8000) return nullptr;
  } else if (bank >= 0x40 && bank <= 0x4F) {
    if (!s->bwram_size || s->conversion1_active) return nullptr;
    return &s->bwram[((uint32_t)(bank & 0xF) << 16 | a) % s->bwram_size];
  }
  int64_t offset = sa1_mmc_offset(s, bank, a);
  return offset < 0 ? nullptr : s->rom + offset;
}
