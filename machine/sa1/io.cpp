// The SA-1's registers: control and messages, vectors, timer, Super MMC and BW-RAM set-up, DMA and
// character conversion triggers, the arithmetic unit and the variable-length bit reader.
#include "machine/cpu/cpu65816.h"
#include "machine/sa1/sa1.h"

namespace {

inline void set_low(uint16_t& word, uint8_t value) { word = (uint16_t)((word & 0xFF00) | value); }
inline void set_high(uint16_t& word, uint8_t value) { word = (uint16_t)((word & 0x00FF) | value << 8); }
// Index 0-2 replaces the low, middle or high byte.
inline void set_byte(uint32_t& word, int index, uint8_t value) {
  word = (word & ~(0xFFu << (index * 8))) | (uint32_t)value << (index * 8);
}

// The variable-length reader's own view of memory.
uint8_t vl_byte(const Sa1* s, uint32_t address) {
  address &= 0xFFFFFF;
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t a = (uint16_t)address;
  // Banks with bit 6 clear see I-RAM at 0000-07FF and 3000-37FF and the S-CPU's 8 KB BW-RAM block
  // at 6000-7FFF; banks 40-4F see BW-RAM at 64 KB per bank; the rest goes through the Super MMC,
  // and anything unmapped reads 0xFF.
  if (!(bank & 0x40)) {
    if (a < 0x0800 || (a >= 0x3000 && a < 0x3800)) return s->iram[a & 0x7FF];
    if (a >= 0x6000 && a < 0x8000) {
      if (!s->bwram_size) return 0xFF;
      return s->bwram[((uint32_t)(s->regs.scpu_bwram_block & 0x1F) << 13 | (a & 0x1FFF)) % s->bwram_size];
    }
  } else if (bank >= 0x40 && bank <= 0x4F) {
    return s->bwram_size ? s->bwram[((uint32_t)(bank & 0xF) << 16 | a) % s->bwram_size] : 0xFF;
  }
  int64_t offset = sa1_mmc_offset(s, bank, a);
  return offset < 0 ? 0xFF : s->rom[offset];
}

uint32_t vl_window(const Sa1* s) {
  uint32_t a = s->regs.vl_address;
  // Three bytes give 24 bits, shifted so bit 0 is the next unread bit; after a shift of up to 7,
  // at least 17 valid bits remain for the 16-bit read.
  uint32_t value = vl_byte(s, a) | vl_byte(s, a + 1) << 8 | vl_byte(s, a + 2) << 16;
  return value >> (s->regs.vl_bit_position & 7);
}

void vl_advance(Sa1* s) {
  Sa1Registers& r = s->regs;
  // Position 5 with a count of 6 makes 11 bits: the address moves on 1 byte and the position
  // becomes 3.
  uint32_t bits = (uint32_t)(r.vl_bit_position & 7) + r.vl_bit_count;
  r.vl_address = (r.vl_address + (bits >> 3)) & 0xFFFFFF;
  r.vl_bit_position = (uint8_t)(bits & 7);
}

// Runs when B's high byte is written; B is cleared after each operation, and A too after a divide.
void run_math(Sa1* s) {
  Sa1Registers& r = s->regs;
  const int32_t a = r.math_a, b = r.math_b;
  // Accumulate adds the signed 16x16 product to the kept 40-bit sum; the overflow flag records
  // whether the sum left those 40 bits.
  if (r.accumulate_mode) {
    uint64_t sum = r.math_result + (uint64_t)(int64_t)(a * b);
    r.math_overflow = (sum >> 40) != 0;
    r.math_result = sum & 0xFFFFFFFFFFull;
    r.math_b = 0;
  } else if (r.divide_mode) {
    const uint32_t divisor = (uint16_t)r.math_b;
    if (!divisor) {
      r.math_result = 0;
    } else {
      int32_t remainder = a % (int32_t)divisor;
      if (remainder < 0) remainder += (int32_t)divisor;
      int32_t quotient = (a - remainder) / (int32_t)divisor;
      r.math_result = (uint64_t)(uint16_t)remainder << 16 | (uint16_t)quotient;
    }
    r.math_a = r.math_b = 0;
  } else {
    // Plain multiply keeps the 32-bit signed product.
    r.math_result = (uint32_t)(a * b);
    r.math_b = 0;
  }
}

// The NMI is offered to the core once per request.
void offer_nmi(Sa1* s) { s->cpu->nmi_wanted = 1; }

}  // namespace

uint8_t sa1_register_read(Sa1* s, uint16_t address) {
  const Sa1Registers& r = s->regs;
  switch (address) {
    case 0x2301:
      return (uint8_t)(r.sa1_irq_flag << 7 | r.timer_irq_flag << 6 | r.dma_irq_flag << 5 | r.sa1_nmi_flag << 4 |
                       (r.message_to_sa1 & 15));
    case 0x2302:
      // Reading the low H byte latches both counters, H divided by 4; 2303-2305 then read the
      // latched copies, so 2302 must be read first.
      s->regs.latched_h = (uint16_t)(s->timer_h >> 2);
      s->regs.latched_v = s->timer_v;
      return (uint8_t)s->regs.latched_h;
    case 0x2303: return (uint8_t)(r.latched_h >> 8);
    case 0x2304: return (uint8_t)r.latched_v;
    case 0x2305: return (uint8_t)(r.latched_v >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    // The 40-bit result, least significant byte first.
    case 0x230A: return (uint8_t)(r.math_result >> ((address - 0x2306) * 8));
    case 0x230B: return (uint8_t)(r.math_overflow << 7);
    case 0x230C: return (uint8_t)vl_window(s);
    // Only the high byte read advances the reader, and only in auto-increment mode.
    case 0x230D: {
      uint8_t value = (uint8_t)(vl_window(s) >> 8);
      if (r.vl_auto_increment) vl_advance(s);
      return value;
    }
    default: return 0xFF;
  }
}

void sa1_register_write(Sa1* s, uint16_t address, uint8_t v) {
  Sa1Registers& r = s->regs;
  const uint8_t b7 = v >> 7 & 1, b6 = v >> 6 & 1, b5 = v >> 5 & 1, b4 = v >> 4 & 1;
  switch (address) {
    case 0x2200:
      // Leaving reset (held before, bit 5 now clear) restarts the core at the reset vector in bank
      // 0 with wait and stop cleared; this tests the old held flag, so it must come before the
      // store below.
      if (r.sa1_held_in_reset && !b5) {
        cpu_reset(s->cpu);
        s->cpu->pc = r.sa1_reset_vector;
        s->cpu->pb = s->cpu->db = 0;
        s->cpu->waiting = s->cpu->stopped = 0;
        r.sa1_iram_write_enable = 0;
      }
      r.sa1_irq_requested = b7;
      r.sa1_wait = b6;
      r.sa1_held_in_reset = b5;
      r.sa1_nmi_requested = b4;
      r.message_to_sa1 = v & 15;
      if (b7) r.sa1_irq_flag = 1;
      if (b4) {
        // The NMI is offered only on the flag's rising edge and while enabled.
        if (!r.sa1_nmi_flag && r.sa1_nmi_enable) offer_nmi(s);
        r.sa1_nmi_flag = 1;
      }
      break;
    case 0x2201:
      r.scpu_irq_enable = b7;
      r.scpu_chdma_irq_enable = b5;
      break;
    case 0x2202:
      if (b5) r.scpu_chdma_irq_flag = 0;
      if (b7) r.scpu_irq_flag = 0;
      break;
    case 0x2203: set_low(r.sa1_reset_vector, v); break;
    case 0x2204: set_high(r.sa1_reset_vector, v); break;
    case 0x2205: set_low(r.sa1_nmi_vector, v); break;
    case 0x2206: set_high(r.sa1_nmi_vector, v); break;
    case 0x2207: set_low(r.sa1_irq_vector, v); break;
    case 0x2208: set_high(r.sa1_irq_vector, v); break;
    case 0x2209:
      r.scpu_irq_requested = b7;
      r.scpu_irq_vector_replaced = b6;
      r.scpu_nmi_vector_replaced = b4;
      r.message_to_scpu = v & 15;
      if (b7) r.scpu_irq_flag = 1;
      break;
    case 0x220A:
      // Enabling the NMI while its flag is already set offers it.
      if (b4 && !r.sa1_nmi_enable && r.sa1_nmi_flag) offer_nmi(s);
      r.sa1_irq_enable = b7;
      r.timer_irq_enable = b6;
      r.dma_irq_enable = b5;
      r.sa1_nmi_enable = b4;
      break;
    case 0x220B:
      if (b4) r.sa1_nmi_flag = 0;
      if (b5) r.dma_irq_flag = 0;
      if (b6) r.timer_irq_flag = 0;
      if (b7) r.sa1_irq_flag = 0;
      break;
    case 0x220C: set_low(r.scpu_nmi_vector, v); break;
    case 0x220D: set_high(r.scpu_nmi_vector, v); break;
    case 0x220E: set_low(r.scpu_irq_vector, v); break;
    case 0x220F: set_high(r.scpu_irq_vector, v); break;
    case 0x2210:
      r.timer_linear = b7;
      r.timer_v_enable = v >> 1 & 1;
      r.timer_h_enable = v & 1;
      break;
    case 0x2211:
      // Any write clears both timer counters.
      s->timer_h = 0;
      s->timer_v = 0;
      break;
    case 0x2212: set_low(r.timer_h_compare, v); break;
    case 0x2213: set_high(r.timer_h_compare, v); break;
    case 0x2214: set_low(r.timer_v_compare, v); break;
    case 0x2215: set_high(r.timer_v_compare, v); break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
      r.mmc_banked[address - 0x2220] = b7;
      r.mmc_bank[address - 0x2220] = v & 7;
      break;
    case 0x2224: r.scpu_bwram_block = v & 0x1F; break;
    case 0x2225:
      r.sa1_bwram_bitmap = b7;
      r.sa1_bwram_block = v & 0x7F;
      break;
    case 0x2226: r.scpu_bwram_write_enable = b7; break;
    case 0x2227: r.sa1_bwram_write_enable = b7; break;
    case 0x2228: r.bwram_protect_code = v & 15; break;
    case 0x2229: r.scpu_iram_write_enable = v; break;
    case 0x222A: r.sa1_iram_write_enable = v; break;
    case 0x2230:
      r.dma_enable = b7;
      r.dma_priority = b6;
      r.char_conversion = b5;
      r.char_conversion_type1 = b4;
      r.dma_dest_bwram = v >> 2 & 1;
      r.dma_source_device = v & 3;
      // Turning DMA off restarts conversion 2 at row 0.
      if (!b7) s->conversion2_row = 0;
      break;
    case 0x2231: {
      r.char_conversion_end = b7;
      uint8_t width = v >> 2 & 7;
      // Width codes above 5 clamp to 5; depth 3 counts as 2.
      r.vram_width_code = width > 5 ? 5 : width;
      r.depth_code = (v & 3) == 3 ? 2 : (v & 3);
      if (b7) s->conversion1_active = 0;
      break;
    }
    case 0x2232:
    case 0x2233:
    case 0x2234: set_byte(r.dma_source, address - 0x2232, v); break;
    case 0x2235:
    case 0x2236:
    case 0x2237:
      set_byte(r.dma_destination, address - 0x2235, v);
      if (!r.dma_enable) break;
      // With DMA on, destination writes start work: byte 2236 starts conversion 1 and raises the
      // S-CPU character DMA IRQ flag, while a normal DMA starts on byte 2236 into I-RAM or 2237
      // into BW-RAM.
      if (address == 0x2236 && r.char_conversion && r.char_conversion_type1) {
        s->conversion1_active = 1;
        r.scpu_chdma_irq_flag = 1;
      } else if (!r.char_conversion && ((address == 0x2236 && !r.dma_dest_bwram) ||
                                        (address == 0x2237 && r.dma_dest_bwram))) {
        sa1_run_dma(s);
      }
      break;
    case 0x2238: set_low(r.dma_count, v); break;
    case 0x2239: set_high(r.dma_count, v); break;
    case 0x223F: r.bitmap_2bpp = b7; break;
    case 0x2250:
      r.accumulate_mode = v >> 1 & 1;
      r.divide_mode = v & 1;
      // Bit 1 (accumulate) also clears the result.
      if (v & 2) r.math_result = 0;
      break;
    case 0x2251: r.math_a = (int16_t)((r.math_a & 0xFF00) | v); break;
    case 0x2252: r.math_a = (int16_t)((r.math_a & 0x00FF) | v << 8); break;
    case 0x2253: r.math_b = (int16_t)((r.math_b & 0xFF00) | v); break;
    case 0x2254:
      r.math_b = (int16_t)((r.math_b & 0x00FF) | v << 8);
      run_math(s);
      break;
    case 0x2258:
      r.vl_auto_increment = b7;
      // A count of 0 means 16; with auto-increment off the write itself advances the reader by the
      // count.
      r.vl_bit_count = (v & 15) ? (v & 15) : 16;
      if (!b7) vl_advance(s);
      break;
    case 0x2259:
    case 0x225A:
    case 0x225B:
      set_byte(r.vl_address, address - 0x2259, v);
      // The bank byte completes the address and restarts at bit 0.
      if (address == 0x225B) r.vl_bit_position = 0;
      break;
    default:
      if (address >= 0x2240 && address <= 0x224F) {
        r.bitmap_file[address - 0x2240] = v;
        // The eighth byte of each half (2247, 224F) converts that half as one row while type-2
        // conversion is on.
        if ((address == 0x2247 || address == 0x224F) && r.dma_enable && r.char_conversion && !r.char_conversion_type1)
          sa1_conversion2_row(s, address == 0x2247 ? 0 : 1);
      }
      break;
  }
}
