// The uPD77C25 instruction set: OP, RT, JP and LD, the ALU with its two flag sets, and the
// multiplier that follows every instruction.
#include <cstdio>

#include "machine/dsp1/dsp1.h"
#include "machine/dsp1/dsp1_internal.h"

namespace {

// The order is the 4-bit source field's encoding (bits 4-7 of an OP word), so kSrcRam is 15 and
// falls to read_source's default case.
enum : uint8_t {
  kSrcTrb = 0, kSrcA, kSrcB, kSrcTr, kSrcDp, kSrcRp, kSrcRom, kSrcSgn,
  kSrcDrRqm, kSrcDr, kSrcSr, kSrcSi, kSrcSi2, kSrcK, kSrcL, kSrcRam,
};
// The order is the 4-bit destination field's encoding (bits 0-3 of OP and LD words); kDstNone
// discards the value.
enum : uint8_t {
  kDstNone = 0, kDstA, kDstB, kDstTr, kDstDp, kDstRp, kDstDr, kDstSr,
  kDstSo, kDstSo2, kDstK, kDstKlr, kDstKlm, kDstL, kDstTrb, kDstRam,
};

uint16_t read_source(Dsp1* d, uint8_t source) {
  switch (source) {
    case kSrcTrb: return d->trb;
    case kSrcA: return d->a;
    case kSrcB: return d->b;
    case kSrcTr: return d->tr;
    case kSrcDp: return d->dp;
    case kSrcRp: return d->rp;
    // Only the low 10 bits of RP index the 1,024-word data ROM.
    case kSrcRom: return d->data_rom[d->rp & 0x3FF];
    // Yields the saturation value picked by accumulator A's S1 flag: 0x7FFF when set, 0x8000 when
    // clear.
    case kSrcSgn: return d->flag_a.s1 ? 0x7FFF : 0x8000;
    // Reading DR through this source also raises RQM, unlike kSrcDr.
    case kSrcDrRqm: d->rqm = 1; return d->dr;
    case kSrcDr: return d->dr;
    case kSrcSr: return dsp1_status_register(d);
    case kSrcSi:
    case kSrcSi2: return d->si;
    case kSrcK: return d->k;
    case kSrcL: return d->l;
    // kSrcRam reads data RAM at the low byte of DP.
    default: return d->data_ram[d->dp & 0xFF];
  }
}

void write_destination(Dsp1* d, uint8_t destination, uint16_t value) {
  switch (destination) {
    case kDstNone: break;
    case kDstA: d->a = value; break;
    case kDstB: d->b = value; break;
    case kDstTr: d->tr = value; break;
    case kDstDp: d->dp = value & 0xFF; break;
    case kDstRp: d->rp = value & 0x3FF; break;
    // Any write to DR raises RQM.
    case kDstDr: d->dr = value; d->rqm = 1; break;
    case kDstSr:
      // Only P0, P1, EI, SIC, SOC, DRC, DMA, USF0 and USF1 are writable ($6F83).
      d->p0 = value & 1;
      d->p1 = (value >> 1) & 1;
      d->ei = (value >> 7) & 1;
      d->sic = (value >> 8) & 1;
      d->soc = (value >> 9) & 1;
      d->drc = (value >> 10) & 1;
      d->dma = (value >> 11) & 1;
      d->usf0 = (value >> 13) & 1;
      d->usf1 = (value >> 14) & 1;
      break;
    case kDstSo:
    case kDstSo2: d->so = value; break;
    case kDstK: d->k = value; break;
    case kDstKlr: d->k = value; d->l = d->data_rom[d->rp & 0x3FF]; break;
    // L takes the value while K is read from data RAM with bit 6 of DP forced on, e.g. DP 0x05
    // reads data_ram[0x45].
    case kDstKlm: d->l = value; d->k = d->data_ram[(d->dp | 0x40) & 0xFF]; break;
    case kDstL: d->l = value; break;
    case kDstTrb: d->trb = value; break;
    default: d->data_ram[d->dp & 0xFF] = value; break;
  }
}

// Bit 1 of the condition picks the polarity: set means the flag must be 1, clear means 0. The
// first switch masks that bit, so 0x082 tests flag_a.c != 0. Conditions not listed in either
// switch return false, so the jump is not taken.
bool condition_holds(const Dsp1* d, uint16_t condition) {
  auto flag = [&](uint8_t value) { return (condition & 2) ? value != 0 : value == 0; };
  switch (condition & ~2u) {
    case 0x080: return flag(d->flag_a.c);
    case 0x084: return flag(d->flag_b.c);
    case 0x088: return flag(d->flag_a.z);
    case 0x08C: return flag(d->flag_b.z);
    case 0x090: return flag(d->flag_a.ov0);
    case 0x094: return flag(d->flag_b.ov0);
    case 0x098: return flag(d->flag_a.ov1);
    case 0x09C: return flag(d->flag_b.ov1);
    case 0x0A0: return flag(d->flag_a.s0);
    case 0x0A4: return flag(d->flag_b.s0);
    case 0x0A8: return flag(d->flag_a.s1);
    case 0x0AC: return flag(d->flag_b.s1);
    case 0x0B4: return flag(d->siack);
    case 0x0B8: return flag(d->soack);
    case 0x0BC: return flag(d->rqm);
    default: break;
  }
  // The DP-nibble tests use bit 1 as part of the test, not as polarity, so they are matched
  // unmasked here.
  switch (condition) {
    case 0x0B0: return (d->dp & 0x0F) == 0x00;
    case 0x0B1: return (d->dp & 0x0F) != 0x00;
    case 0x0B2: return (d->dp & 0x0F) == 0x0F;
    case 0x0B3: return (d->dp & 0x0F) != 0x0F;
    default: return false;
  }
}

// Bits 20-21 pick P, 16-19 the ALU operation, 15 accumulator B, 13-14 the DP low-nibble update,
// 9-12 a DP high-nibble XOR mask, 8 an RP decrement, then source and destination.
void run_op(Dsp1* d, uint32_t word) {
  uint8_t p_select = (word >> 20) & 3, alu = (word >> 16) & 15, use_b = (word >> 15) & 1;
  uint8_t dpl = (word >> 13) & 3, dph_mask = (word >> 9) & 15, rp_decrement = (word >> 8) & 1;
  uint8_t source = (word >> 4) & 15, destination = word & 15;
  // The source is read before the ALU runs, so the destination receives the pre-ALU value even
  // when the source is the accumulator being changed.
  uint16_t value = read_source(d, source);
  if (alu) {
    uint16_t p;
    switch (p_select) {
      case 0: p = d->data_ram[d->dp & 0xFF]; break;
      case 1: p = value; break;
      case 2: p = d->m; break;
      default: p = d->n; break;
    }
    uint16_t* q = use_b ? &d->b : &d->a;
    Dsp1Flags* flags = use_b ? &d->flag_b : &d->flag_a;
    // The carry comes from the other accumulator's flags: an operation on A uses flag_b.c.
    uint8_t carry = use_b ? d->flag_a.c : d->flag_b.c;
    *q = dsp1_alu(*q, p, alu, carry, flags);
  }
  write_destination(d, destination, value);
  // A DP destination skips the DP update, so the written value stands; RP is treated the same way
  // below.
  if (destination != kDstDp) {
    uint8_t low = d->dp & 0x0F;
    switch (dpl) {
      case 1: low = (low + 1) & 0x0F; break;
      case 2: low = (low - 1) & 0x0F; break;
      case 3: low = 0; break;
      default: break;
    }
    // Example: DP 0x35, dpl 1, mask 2 gives low 6 and high 0x30 ^ 0x20, so DP becomes 0x16.
    d->dp = uint16_t(((d->dp & 0xF0) ^ (dph_mask << 4)) | low);
  }
  if (destination != kDstRp && rp_decrement) d->rp = (d->rp - 1) & 0x3FF;
}

}  // namespace

// Operation 0 returns q with the flags untouched. S1 follows S0 only while OV1 was clear, so it
// keeps the sign seen at the first unresolved overflow.
uint16_t dsp1_alu(uint16_t q, uint16_t p, uint8_t operation, uint8_t carry, Dsp1Flags* f) {
  uint32_t r;
  bool arithmetic = false, subtract = false;
  switch (operation) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: r = q - p; arithmetic = subtract = true; break;
    case 5: r = q + p; arithmetic = true; break;
    case 6: r = q - p - carry; arithmetic = subtract = true; break;
    case 7: r = q + p + carry; arithmetic = true; break;
    case 8: p = 1; r = q - 1; arithmetic = subtract = true; break;
    case 9: p = 1; r = q + 1; arithmetic = true; break;
    case 10: r = uint16_t(~q); break;
    case 11: r = (q >> 1) | (q & 0x8000); break;
    case 12: r = uint32_t(q << 1) | carry; break;
    case 13: r = uint32_t(q << 2) | 3; break;
    case 14: r = uint32_t(q << 4) | 15; break;
    case 15: r = uint32_t(q >> 8) | uint32_t(q << 8); break;
    default: return q;
  }
  uint16_t result = uint16_t(r);
  uint8_t old_ov1 = f->ov1;
  f->z = result == 0;
  f->s0 = (result >> 15) & 1;
  if (!old_ov1) f->s1 = f->s0;
  if (arithmetic) {
    // Signed overflow: for addition, the result's sign differs from both operands'; for
    // subtraction, q and p differ in sign and the result's sign differs from q's. Example: 0x7FFF
    // + 1 gives 0x8000 and OV0 set.
    uint16_t overflow = subtract ? uint16_t((q ^ result) & (q ^ p)) : uint16_t((q ^ result) & (p ^ result));
    f->ov0 = (overflow >> 15) & 1;
    // Bit 15 of q^p^result, xored with OV0, is the carry out of bit 15 (the borrow for
    // subtraction): 0xFFFF + 1 gives 0 with C set, while 0x7FFF + 1 gives C clear.
    f->c = (((q ^ p ^ result) >> 15) & 1) ^ f->ov0;
    // OV1 is sticky: an overflow sets it, and a second overflow while it is set leaves it set only
    // if S0 equals S1.
    f->ov1 = (f->ov0 && old_ov1) ? uint8_t(f->s0 == f->s1) : uint8_t(f->ov0 | old_ov1);
  } else if (operation == 11) {
    // The shift right keeps bit 15 and moves the old bit 0 into C.
    f->c = q & 1;
    f->ov0 = f->ov1 = 0;
  } else if (operation == 12) {
    f->c = (q >> 15) & 1;
    f->ov0 = f->ov1 = 0;
  } else {
    // Logic, NOT, the fill-with-ones shifts and the byte swap clear C, OV0 and OV1.
    f->c = f->ov0 = f->ov1 = 0;
  }
  return result;
}

// PC advances before the instruction runs, so a call pushes the following address. The top two
// bits of the 24-bit word select OP, RT, JP or LD.
void dsp1_step(Dsp1* d) {
  uint32_t word = d->program_rom[d->pc & 0x7FF];
  d->pc = (d->pc + 1) & 0x7FF;
  switch (word >> 22) {
    case 0:
      run_op(d, word);
      break;
    case 1:
      run_op(d, word);
      // RT pops after its OP; SP wraps within 16 entries, so popping at 0 reads stack[15].
      d->sp = (d->sp - 1) & 15;
      d->pc = d->stack[d->sp] & 0x7FF;
      break;
    case 2: {
      uint16_t condition = (word >> 13) & 0x1FF;
      uint16_t target = (word >> 2) & 0x7FF;
      if (condition == 0x000) {
        // Condition 0 jumps to the address held in SO.
        d->pc = d->so & 0x7FF;
      } else if (condition == 0x100 || condition == 0x101) {
        d->pc = target;
      } else if (condition == 0x140 || condition == 0x141) {
        d->stack[d->sp & 15] = d->pc;
        d->sp = (d->sp + 1) & 15;
        d->pc = target;
      } else if (condition_holds(d, condition)) {
        d->pc = target;
      }
      break;
    }
    default:
      // LD stores the 16-bit immediate from bits 6-21.
      write_destination(d, word & 15, uint16_t(word >> 6));
      break;
  }
  // The multiplier runs after every instruction on K and L as signed Q15 values: K = L = 0x4000
  // gives product 0x10000000, M = 0x2000 and N = 0.
  int32_t product = int32_t(int16_t(d->k)) * int32_t(int16_t(d->l));
  d->m = uint16_t(product >> 15);
  d->n = uint16_t(uint32_t(product) << 1);
  d->instructions++;
}
