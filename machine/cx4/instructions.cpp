// The HG51B's step: lock, suspension, cache loads, DMA and the instruction set.
#include <cstdio>

#include "machine/cx4/cx4_internal.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;

// Copies bit 23 into the top byte so a 24-bit value can be used as an int32_t; e.g. 0x800000
// becomes 0xFF800000.
inline uint32_t sign_extend24(uint32_t value) { return value & 0x800000 ? value | 0xFF000000u : value & kMask24; }
inline int64_t signed24(uint32_t value) { return int32_t(sign_extend24(value)); }

// Data RAM offsets 3072-4095 reach 2048-3071.
inline uint32_t ram_offset(uint32_t offset) {
  offset &= 0xFFF;
  // The offset is folded to 12 bits, then the top 1 KiB maps back onto the last KiB of the 3 KiB
  // RAM; e.g. 0xC05 (3077) reaches 2053.
  return offset >= kCx4DataRamSize ? offset - 1024 : offset;
}

// A page is 256 16-bit words (512 bytes), so pb picks a 512-byte block after program_base,
// wrapping at 24 bits.
inline uint32_t page_address(const Cx4* c) { return (c->program_base + uint32_t(c->pb) * 512) & kMask24; }

void fill_page(Cx4* c, uint32_t page, uint32_t address) {
  // Each word costs the access wait of its address before its two little-endian bytes are read.
  // The address wraps at 24 bits.
  c->cache_tag[page] = address;
  c->cache_page = uint8_t(page);
  for (uint32_t word = 0; word < 256; ++word) {
    cx4_spend(c, cx4_access_wait(c, address));
    uint8_t low = cx4_bus_read(c, address);
    uint8_t high = cx4_bus_read(c, address + 1);
    c->cache[page][word] = uint16_t(low | high << 8);
    address = (address + 2) & kMask24;
  }
}

void set_nz(Cx4* c, uint32_t result) {
  c->n = (result & 0x800000) != 0;
  c->z = (result & kMask24) == 0;
}

// x - y with the chip's flags; returns the 24-bit result.
uint32_t subtract(Cx4* c, uint32_t x, uint32_t y) {
  uint32_t result = (x - y) & kMask24;
  c->c = x >= y;
  c->v = ((~(x ^ y) & (x ^ result)) & 0x800000) != 0;
  set_nz(c, result);
  return result;
}

// Selectors 0x60-0x7F pick a general register by their low 4 bits. Other selectors give a special
// register or a fixed constant, and unknown ones give 0.
uint32_t source_register(Cx4* c, uint32_t selector) {
  selector &= 0x7F;
  if (selector >= 0x60) return c->gpr[selector & 0xF];
  switch (selector) {
    // mul is 48 bits wide: selector 0x01 reads its upper 24 bits and 0x02 its lower 24.
    case 0x01: return uint32_t(c->mul >> 24) & kMask24;
    case 0x02: return uint32_t(c->mul) & kMask24;
    case 0x03: return c->mdr;
    case 0x08: return c->rom_data;
    case 0x0C: return c->ram_data;
    case 0x13: return c->mar;
    case 0x1C: return c->dpr;
    case 0x20: return c->pc;
    case 0x28: return c->p;
    case 0x2E:
    case 0x2F:
      // Reading 0x2E or 0x2F returns 0 and starts a bus read at mar instead. Its wait is the ROM
      // or RAM wait plus one, and cx4_spend counts it down.
      c->bus_enable = 1;
      c->bus_read = 1;
      c->bus_write = 0;
      c->bus_wait = uint8_t((selector == 0x2E ? c->rom_wait : c->ram_wait) + 1);
      c->bus_address = c->mar;
      return 0;
    case 0x50: return 0x000000;
    case 0x51: return 0xFFFFFF;
    case 0x52: return 0x00FF00;
    case 0x53: return 0xFF0000;
    case 0x54: return 0x00FFFF;
    case 0x55: return 0xFFFF00;
    case 0x56: return 0x800000;
    case 0x57: return 0x7FFFFF;
    case 0x58: return 0x008000;
    case 0x59: return 0x007FFF;
    case 0x5A: return 0xFF7FFF;
    case 0x5B: return 0xFFFF7F;
    case 0x5C: return 0x010000;
    case 0x5D: return 0xFEFFFF;
    case 0x5E: return 0x000100;
    case 0x5F: return 0x00FEFF;
    default: return 0;
  }
}

void destination_register(Cx4* c, uint32_t selector, uint32_t value) {
  selector &= 0x7F;
  // Values are cut to 24 bits before storing; pc keeps only its low 8 bits and p its low 15.
  value &= kMask24;
  if (selector >= 0x60) {
    c->gpr[selector & 0xF] = value;
    return;
  }
  switch (selector) {
    // Each write replaces one 24-bit half of the 48-bit product and keeps the other.
    case 0x01: c->mul = (c->mul & kMask24) | uint64_t(value) << 24; break;
    case 0x02: c->mul = (c->mul & (uint64_t(kMask24) << 24)) | value; break;
    case 0x03: c->mdr = value; break;
    case 0x08: c->rom_data = value; break;
    case 0x0C: c->ram_data = value; break;
    case 0x13: c->mar = value; break;
    case 0x1C: c->dpr = value; break;
    case 0x20: c->pc = uint8_t(value); break;
    case 0x28: c->p = uint16_t(value & 0x7FFF); break;
    case 0x2E:
    case 0x2F:
      c->bus_enable = 1;
      c->bus_read = 0;
      c->bus_write = 1;
      c->bus_wait = uint8_t((selector == 0x2E ? c->rom_wait : c->ram_wait) + 1);
      c->bus_address = c->mar;
      break;
    default: break;
  }
}

uint32_t read_data_rom(Cx4* c, uint32_t index) {
  // Until the table is prepared, every RDROM yields 0. data_rom_warned limits the message to once
  // per chip.
  if (!c->data_rom_ready) {
    if (!c->data_rom_warned) {
      c->data_rom_warned = 1;
      std::fprintf(stderr,
                   "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
                   "[cx4] every result derived from it will be wrong (reading zeros).\n"
                   "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
    }
    return 0;
  }
  // The index wraps into 1,024 entries. For the immediate form this keeps the low 10 bits of the
  // whole instruction word.
  return c->data_rom[index & 0x3FF];
}

void jump(Cx4* c, uint32_t ch, uint32_t imm) {
  // Bit 1 of the high byte makes the jump far, loading pb from p; otherwise only pc changes within
  // the current page. A taken jump costs 2 cycles on top of the fetch.
  if (ch & 2) c->pb = c->p;
  c->pc = uint8_t(imm);
  cx4_spend(c, 2);
}

void push(Cx4* c) {
  // Each push shifts every slot down one, so the oldest of eight entries is lost on a ninth nested
  // call. An entry packs pb above pc, masked to 23 bits.
  for (int k = 7; k > 0; --k) c->stack[k] = c->stack[k - 1];
  c->stack[0] = (uint32_t(c->pb) << 8 | c->pc) & 0x7FFFFF;
}

void advance_pc(Cx4* c) {
  if (++c->pc != 0) return;
  // When pc wraps past 255, execution continues in page p through cache page 1. It halts instead
  // if page 1 is already active or locked, or if the page cannot be obtained.
  if (c->cache_page == 1 || c->cache_lock[1]) {
    cx4_halt(c);
    return;
  }
  c->cache_page = 1;
  c->pb = c->p;
  if (!cx4_cache_obtain(c)) cx4_halt(c);
}

// Condition groups 0-3 select Z, C, N and V.
bool flag_of(const Cx4* c, uint32_t group) {
  switch (group) {
    case 0: return c->z;
    case 1: return c->c;
    case 2: return c->n;
    default: return c->v;
  }
}

void run_dma(Cx4* c) {
  // Copies byte by byte: each side is charged its own access wait, and both addresses wrap at 24
  // bits.
  for (uint32_t k = 0; k < c->dma_length; ++k) {
    uint32_t source = (c->dma_source + k) & kMask24;
    uint32_t target = (c->dma_target + k) & kMask24;
    // ROM to ROM or RAM to RAM cannot run: the chip locks with the DMA still pending.
    if ((cx4_rom_area(source) && cx4_rom_area(target)) || (cx4_ram_area(source) && cx4_ram_area(target))) {
      // With lock set, every later step only spends a cycle. dma_busy stays set.
      c->lock = 1;
      return;
    }
    uint32_t source_wait = cx4_access_wait(c, source);
    uint32_t target_wait = cx4_access_wait(c, target);
    cx4_spend(c, source_wait);
    uint8_t value = cx4_bus_read(c, source);
    cx4_spend(c, target_wait);
    cx4_bus_write(c, target, value);
  }
  // Cleared only after the full length is copied, so a whole transfer runs within one step.
  c->dma_busy = 0;
}

}  // namespace

bool cx4_cache_obtain(Cx4* c) {
  // Cleared first so that any pending load request is served by this call, hit or miss.
  c->cache_load = 0;
  uint32_t address = page_address(c);
  uint32_t current = c->cache_page & 1;
  uint32_t other = current ^ 1;
  // A hit on either page only switches the active page, and no cycles are spent.
  if (c->cache_tag[current] == address) return true;
  if (c->cache_tag[other] == address) {
    c->cache_page = uint8_t(other);
    return true;
  }
  // The inactive page is refilled by preference. If it is locked, the active page is refilled
  // instead; if both are locked, nothing is loaded.
  uint32_t target = other;
  if (c->cache_lock[other]) {
    if (c->cache_lock[current]) return false;
    target = current;
  }
  fill_page(c, target, address);
  return true;
}

void cx4_step(Cx4* c) {
  // The checks run in fixed priority and each branch returns, so one call does exactly one piece
  // of work. A set lock blocks everything below it, including DMA and instructions.
  if (c->lock) {
    cx4_spend(c, 1);
    return;
  }
  if (c->suspend_enable) {
    // A nonzero suspend_cycles is spent in one go and ends the suspension. Zero keeps spending one
    // cycle per step while suspend_enable stays set.
    if (c->suspend_cycles) {
      cx4_spend(c, c->suspend_cycles);
      c->suspend_enable = 0;
      c->suspend_cycles = 0;
    } else {
      cx4_spend(c, 1);
    }
    return;
  }
  if (c->cache_load) {
    cx4_cache_obtain(c);  // the page of pb, as a fetch would find it
    return;
  }
  if (c->dma_busy) {
    run_dma(c);
    return;
  }
  if (c->halted) {
    cx4_spend(c, 1);
    return;
  }
  if (!cx4_cache_obtain(c)) {
    cx4_halt(c);
    return;
  }
  // The word is fetched before pc advances, so a jump's new pc is not advanced again. advance_pc
  // can switch pages before this word executes.
  uint16_t word = c->cache[c->cache_page & 1][c->pc];
  advance_pc(c);
  cx4_spend(c, 1);
  cx4_execute(c, word);
}

void cx4_execute(Cx4* c, uint16_t word) {
  // The high byte selects the operation; its low two bits often pick a variant (the shift applied
  // to a, a target or a byte lane). The low byte is a register selector or an immediate.
  const uint32_t ch = word >> 8;
  const uint32_t imm = word & 0xFF;
  static const uint8_t kShift[4] = {0, 1, 8, 16};
  // ALU operations use a shifted left by 0, 1, 8 or 16 bits; e.g. a = 0x000123 with shift 8 gives
  // 0x012300.
  const uint32_t shifted = (c->a << kShift[ch & 3]) & kMask24;
  // A lambda, so only instructions that use a source register read it. This matters because
  // reading 0x2E or 0x2F starts a bus access.
  auto reg = [&]() { return source_register(c, imm); };
  switch (ch >> 2) {
    case 0x08 >> 2: jump(c, ch, imm); break;
    case 0x0C >> 2: case 0x10 >> 2: case 0x14 >> 2: case 0x18 >> 2:
      // Conditional jumps 0x0C-0x18 test Z, C, N and V in that order.
      if (flag_of(c, (ch - 0x0C) >> 2)) jump(c, ch, imm);
      break;
    case 0x1C >> 2:
      // Waiting on a bus access charges its whole remaining wait at once.
      if (c->bus_enable) cx4_spend(c, c->bus_wait);
      break;
    case 0x24 >> 2: {
      static const uint8_t kSkipFlag[4] = {3, 1, 0, 2};  // V, C, Z, N
      // Skips the next word when the chosen flag equals bit 0 of imm, at one extra cycle.
      if ((imm & 1) == flag_of(c, kSkipFlag[ch & 3])) {
        advance_pc(c);
        cx4_spend(c, 1);
      }
      break;
    }
    case 0x28 >> 2:
      push(c);
      jump(c, ch, imm);
      break;
    case 0x2C >> 2: case 0x30 >> 2: case 0x34 >> 2: case 0x38 >> 2:
      if (flag_of(c, (ch - 0x2C) >> 2)) {
        push(c);
        jump(c, ch, imm);
      }
      break;
    case 0x3C >> 2:
      // A return pops the top entry into pc and pb, shifts the other entries up and clears the
      // last slot.
      c->pc = uint8_t(c->stack[0]);
      c->pb = uint16_t(c->stack[0] >> 8 & 0x7FFF);
      for (int k = 0; k < 7; ++k) c->stack[k] = c->stack[k + 1];
      c->stack[7] = 0;
      cx4_spend(c, 2);
      break;
    case 0x40 >> 2: c->mar = (c->mar + 1) & kMask24; break;
    // These compare forms set only the flags and discard the result; 0x88-0x94 below are the same
    // subtractions but keep the result in a.
    case 0x48 >> 2: subtract(c, reg(), shifted); break;
    case 0x4C >> 2: subtract(c, imm, shifted); break;
    case 0x50 >> 2: subtract(c, shifted, reg()); break;
    case 0x54 >> 2: subtract(c, shifted, imm); break;
    case 0x58 >> 2:
      // 0x59 sign-extends a's low byte and 0x5A its low 16 bits into 24 bits; e.g. 0x0000FF
      // becomes 0xFFFFFF. Other variants leave a and the flags alone.
      if (ch == 0x59) c->a = uint32_t(int32_t(int8_t(c->a))) & kMask24;
      else if (ch == 0x5A) c->a = uint32_t(int32_t(int16_t(c->a))) & kMask24;
      else break;
      set_nz(c, c->a);
      break;
    case 0x60 >> 2:
      switch (ch & 3) {
        case 0: c->a = reg(); break;
        case 1: c->mdr = reg(); break;
        case 2: c->mar = reg(); break;
        // Variant 3 reads a general register directly, masked to 15 bits, rather than going
        // through source_register.
        default: c->p = uint16_t(c->gpr[imm & 0xF] & 0x7FFF); break;
      }
      break;
    case 0x64 >> 2:
      switch (ch & 3) {
        case 0: c->a = imm; break;
        case 1: c->mdr = imm; break;
        case 2: c->mar = imm; break;
        default: c->p = uint16_t(imm); break;
      }
      break;
    case 0x68 >> 2:
      // Loads the data RAM byte at a into byte lane 0-2 of ram_data and keeps the other lanes;
      // lane 3 does nothing.
      if ((ch & 3) != 3) c->ram_data = (c->ram_data & ~(0xFFu << 8 * (ch & 3))) | uint32_t(c->data_ram[ram_offset(c->a)]) << 8 * (ch & 3);
      break;
    case 0x6C >> 2:
      if ((ch & 3) != 3)
        c->ram_data = (c->ram_data & ~(0xFFu << 8 * (ch & 3))) | uint32_t(c->data_ram[ram_offset(c->dpr + imm)]) << 8 * (ch & 3);
      break;
    case 0x70 >> 2: c->rom_data = read_data_rom(c, c->a); break;
    // The whole instruction word is passed, so the low two bits of ch together with imm form the
    // 10-bit index.
    case 0x74 >> 2: c->rom_data = read_data_rom(c, word); break;
    case 0x7C >> 2:
      // 0x7C sets p's low byte and 0x7D its high 7 bits.
      if (ch == 0x7C) c->p = uint16_t((c->p & 0x7F00) | imm);
      else if (ch == 0x7D) c->p = uint16_t((c->p & 0x00FF) | (imm & 0x7F) << 8);
      break;
    case 0x80 >> 2:
    case 0x84 >> 2: {
      uint32_t operand = ch < 0x84 ? reg() : imm;
      uint32_t sum = shifted + operand;
      // Carry is bit 24 of the sum. Overflow is set when both operands share a sign that the sum
      // does not.
      c->c = sum > kMask24;
      c->v = (((shifted ^ sum) & ~(operand ^ shifted)) & 0x800000) != 0;
      c->a = sum & kMask24;
      set_nz(c, c->a);
      break;
    }
    case 0x88 >> 2: c->a = subtract(c, reg(), shifted); break;
    case 0x8C >> 2: c->a = subtract(c, imm, shifted); break;
    case 0x90 >> 2: c->a = subtract(c, shifted, reg()); break;
    case 0x94 >> 2: c->a = subtract(c, shifted, imm); break;
    // Signed 24-by-24 product kept to 48 bits; e.g. a = 0xFFFFFF (-1) times 2 gives
    // 0xFFFFFFFFFFFE. The immediate form treats imm as unsigned.
    case 0x98 >> 2: c->mul = uint64_t(signed24(c->a) * signed24(reg())) & 0xFFFFFFFFFFFFull; break;
    case 0x9C >> 2: c->mul = uint64_t(int64_t(imm) * signed24(c->a)) & 0xFFFFFFFFFFFFull; break;
    case 0xA0 >> 2: c->a = (~reg() ^ shifted) & kMask24; set_nz(c, c->a); break;
    case 0xA4 >> 2: c->a = (~imm ^ shifted) & kMask24; set_nz(c, c->a); break;
    case 0xA8 >> 2: c->a = (shifted ^ reg()) & kMask24; set_nz(c, c->a); break;
    case 0xAC >> 2: c->a = (shifted ^ imm) & kMask24; set_nz(c, c->a); break;
    case 0xB0 >> 2: c->a = shifted & reg(); set_nz(c, c->a); break;
    case 0xB4 >> 2:
      // The immediate AND keeps only the low byte, so n is forced clear.
      c->a = shifted & imm & 0xFF;
      set_nz(c, c->a);
      c->n = 0;
      break;
    case 0xB8 >> 2: c->a = (shifted | reg()) & kMask24; set_nz(c, c->a); break;
    case 0xBC >> 2: c->a = (shifted | imm) & kMask24; set_nz(c, c->a); break;
    case 0xC0 >> 2:
    case 0xC4 >> 2: {
      uint32_t amount = (ch < 0xC4 ? reg() : imm) & 0x1F;
      // Amounts of 25-31 shift by 0, and exactly 24 clears a. The left shifts below follow the
      // same rule.
      if (amount > 24) amount = 0;
      c->a = amount == 24 ? 0 : c->a >> amount;
      set_nz(c, c->a);
      break;
    }
    case 0xC8 >> 2:
    case 0xCC >> 2: {
      uint32_t amount = (ch < 0xCC ? reg() : imm) & 0x1F;
      if (amount > 24) amount = 0;
      // An arithmetic shift of 24 acts as 23, filling a with copies of bit 23.
      c->a = uint32_t(int32_t(sign_extend24(c->a)) >> (amount == 24 ? 23 : amount)) & kMask24;
      set_nz(c, c->a);
      break;
    }
    case 0xD0 >> 2:
    case 0xD4 >> 2: {
      uint32_t amount = (ch < 0xD4 ? reg() : imm) & 0x1F;
      // Rotates right within 24 bits. An amount of 0 or 24 and above leaves a unchanged but still
      // updates n and z.
      if (amount > 0 && amount < 24) c->a = ((c->a >> amount) | (c->a << (24 - amount))) & kMask24;
      set_nz(c, c->a);
      break;
    }
    case 0xD8 >> 2:
    case 0xDC >> 2: {
      uint32_t amount = (ch < 0xDC ? reg() : imm) & 0x1F;
      if (amount > 24) amount = 0;
      c->a = amount == 24 ? 0 : (c->a << amount) & kMask24;
      set_nz(c, c->a);
      break;
    }
    case 0xE0 >> 2:
      // 0xE0 stores a and 0xE1 stores mdr through destination_register, so a write to 0x2E or 0x2F
      // starts a bus write.
      if (ch == 0xE0) destination_register(c, imm, c->a);
      else if (ch == 0xE1) destination_register(c, imm, c->mdr);
      break;
    case 0xE8 >> 2:
      // Stores one byte lane of ram_data to data RAM at a; lane 3 is ignored.
      if ((ch & 3) != 3) c->data_ram[ram_offset(c->a)] = uint8_t(c->ram_data >> 8 * (ch & 3));
      break;
    case 0xEC >> 2:
      if ((ch & 3) != 3) c->data_ram[ram_offset(c->dpr + imm)] = uint8_t(c->ram_data >> 8 * (ch & 3));
      break;
    case 0xF0 >> 2: {
      uint32_t swapped = c->gpr[imm & 0xF];
      // Swaps a with a general register without touching the flags.
      c->gpr[imm & 0xF] = c->a;
      c->a = swapped;
      break;
    }
    case 0xF8 >> 2:
      // Clears a, p, ram_data and dpr and leaves the flags as they are.
      c->a = 0;
      c->p = 0;
      c->ram_data = 0;
      c->dpr = 0;
      break;
    case 0xFC >> 2: cx4_halt(c); break;
    default: break;
  }
}
