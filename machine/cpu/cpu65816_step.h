// The instruction engine behind cpu_step, written once over a bus type so that a user with a bus
// known at compile time (a flat RAM, a benchmark) gets its accesses inlined, while cpu_step itself
// runs over the core's callbacks. A bus type offers, as static functions taking the core:
//   uint8_t read(Cpu65816*, uint32_t address);  void write(Cpu65816*, uint32_t address, uint8_t);
//   bool read_word(Cpu65816*, uint32_t low, uint32_t high, uint16_t* out);
//   bool write_word(Cpu65816*, uint32_t low, uint32_t high, uint16_t value, uint8_t rmw);
#pragma once

#include <cstdint>

#include "machine/cpu/cpu65816.h"

// The BRK report lives in cpu65816.cpp; the process-wide counters are shared by every core and
// read through cpu_total_instructions / cpu_total_cycles.
void cpu_report_brk(Cpu65816* cpu, uint16_t brk_pc);
// Steps that run an instruction bump these totals, both in cpu_step_fetched_on and
// cpu_step_repeat. Interrupt entries and stopped or waiting steps do not.
extern uint64_t g_cpu_total_instructions;
extern uint64_t g_cpu_total_cycles;

// The callbacks stored in the core: what cpu_step uses.
struct CpuCallbackBus {
  static uint8_t read(Cpu65816* c, uint32_t address) { return c->read(c->bus_context, address); }
  static void write(Cpu65816* c, uint32_t address, uint8_t value) { c->write(c->bus_context, address, value); }
  static bool read_word(Cpu65816* c, uint32_t low, uint32_t high, uint16_t* out) {
    // A null word callback counts as declined, so the core falls back to two byte accesses.
    return c->read_word && c->read_word(c->bus_context, low, high, out);
  }
  static bool write_word(Cpu65816* c, uint32_t low, uint32_t high, uint16_t value, uint8_t rmw) {
    return c->write_word && c->write_word(c->bus_context, low, high, value, rmw);
  }
};

namespace cpu65816_detail {

// An operand's two byte addresses: bank-0 modes wrap the second byte at $FFFF, the others carry
// into the bank.
struct Ea {
  uint32_t lo;
  uint32_t hi;
};

// Both bytes stay in bank 0: $FFFF gives $FFFF and $0000.
inline Ea ea_bank0(uint32_t address) {
  address &= 0xFFFF;
  return {address, (address + 1) & 0xFFFF};
}
// The second byte carries into the next bank: $7EFFFF gives $7EFFFF and $7F0000.
inline Ea ea_long(uint32_t address) {
  address &= 0xFFFFFF;
  return {address, (address + 1) & 0xFFFFFF};
}

// Only the low byte counts, so callers may pass unmasked sums and differences.
inline void set_nz8(Cpu65816* c, uint32_t v) {
  c->flag_z = (v & 0xFF) == 0;
  c->flag_n = (v >> 7) & 1;
}
inline void set_nz16(Cpu65816* c, uint32_t v) {
  c->flag_z = (v & 0xFFFF) == 0;
  c->flag_n = (v >> 15) & 1;
}
inline void set_nz_wide(Cpu65816* c, uint32_t v, bool wide) {
  if (wide) set_nz16(c, v);
  else set_nz8(c, v);
}

template <class B> inline uint8_t fetch8(Cpu65816* c) {
  // PC wraps within the program bank, and a fetch never changes PB.
  uint8_t v = B::read(c, (uint32_t)c->pb << 16 | c->pc);
  c->pc = (uint16_t)(c->pc + 1);
  return v;
}
template <class B> inline uint16_t fetch16(Cpu65816* c) {
  uint16_t lo = fetch8<B>(c);
  return (uint16_t)(lo | fetch8<B>(c) << 8);
}

template <class B> inline uint16_t read16(Cpu65816* c, Ea e) {
  uint16_t v;
  // The bus's 16-bit path is tried first; otherwise two byte reads follow, low byte first.
  if (B::read_word(c, e.lo, e.hi, &v)) return v;
  uint16_t lo = B::read(c, e.lo);
  return (uint16_t)(lo | B::read(c, e.hi) << 8);
}
// Pointers and vectors are addresses, not data: always two byte reads in bank 0.
template <class B> inline uint16_t read_pointer0(Cpu65816* c, uint32_t address) {
  // This never uses read_word, and the second byte wraps at $FFFF within bank 0.
  uint16_t lo = B::read(c, address & 0xFFFF);
  return (uint16_t)(lo | B::read(c, (address + 1) & 0xFFFF) << 8);
}

// Stack: in emulation mode every byte stays in page 1.
template <class B> inline void push8(Cpu65816* c, uint8_t v) {
  // Writes first, then decrements, so S always points at the next free byte.
  B::write(c, c->s, v);
  c->s = (uint16_t)(c->s - 1);
  // The high byte is forced back to $01: an S of $0100 becomes $01FF after the push.
  if (c->flag_e) c->s = (uint16_t)(0x100 | (c->s & 0xFF));
}
template <class B> inline uint8_t pull8(Cpu65816* c) {
  c->s = (uint16_t)(c->s + 1);
  if (c->flag_e) c->s = (uint16_t)(0x100 | (c->s & 0xFF));
  // Increments first, then reads, the mirror of push8.
  return B::read(c, c->s);
}
template <class B> inline void push16(Cpu65816* c, uint16_t v) {
  // The high byte goes first, so the low byte lands at the lower address, which pull16 reads
  // first.
  push8<B>(c, (uint8_t)(v >> 8));
  push8<B>(c, (uint8_t)v);
}
template <class B> inline uint16_t pull16(Cpu65816* c) {
  uint16_t lo = pull8<B>(c);
  return (uint16_t)(lo | pull8<B>(c) << 8);
}
// A register at its width (M for A, X for X and Y): the 16-bit form costs a cycle more.
template <class B> inline void push_width(Cpu65816* c, uint16_t v, bool narrow) {
  if (narrow) {
    push8<B>(c, (uint8_t)v);
    return;
  }
  c->cycles++;
  push16<B>(c, v);
}
template <class B> inline uint16_t pull_width(Cpu65816* c, bool narrow) {
  if (narrow) return pull8<B>(c);
  c->cycles++;
  return pull16<B>(c);
}

// ---- operand addresses ----

inline void dp_penalty(Cpu65816* c) { c->cycles += (c->d & 0xFF) != 0; }

template <class B> inline Ea ea_imm(Cpu65816* c, bool wide) {
  // The operand sits at PB:PC and its high byte wraps within the program bank. PC is moved past
  // the operand here, before any read.
  Ea e{(uint32_t)c->pb << 16 | c->pc, (uint32_t)c->pb << 16 | (uint16_t)(c->pc + 1)};
  c->pc = (uint16_t)(c->pc + (wide ? 2 : 1));
  return e;
}
template <class B> inline Ea ea_dp(Cpu65816* c) {
  uint8_t op = fetch8<B>(c);
  dp_penalty(c);
  // D plus the offset wraps in bank 0: D = $FFF0 with offset $20 gives $0010.
  return ea_bank0(c->d + op);
}
template <class B> inline Ea ea_dp_index(Cpu65816* c, uint16_t index) {
  uint8_t op = fetch8<B>(c);
  dp_penalty(c);
  // The index is added before the bank-0 wrap, so D + offset + index never leaves bank 0.
  return ea_bank0(c->d + op + index);
}
template <class B> inline Ea ea_dp_ind(Cpu65816* c) {
  uint8_t op = fetch8<B>(c);
  dp_penalty(c);
  // The pointer is read from bank 0, and DB is put in front of it. The data's second byte may
  // carry into the next bank.
  return ea_long((uint32_t)c->db << 16 | read_pointer0<B>(c, c->d + op));
}
template <class B> inline Ea ea_dp_ind_x(Cpu65816* c) {
  uint8_t op = fetch8<B>(c);
  dp_penalty(c);
  // X is added to the pointer's location, not to the pointer itself.
  return ea_long((uint32_t)c->db << 16 | read_pointer0<B>(c, c->d + op + c->x));
}
template <class B> inline Ea ea_dp_ind_y(Cpu65816* c, bool read) {
  uint8_t op = fetch8<B>(c);
  dp_penalty(c);
  uint32_t ptr = read_pointer0<B>(c, c->d + op);
  // A read pays a cycle when X is 16-bit or when adding Y crosses a page. Pointer $12F0 with Y =
  // $20 gives $1310, which crosses. Stores pass read = false and never pay it.
  if (read && (!c->flag_x || ((ptr + c->y) >> 8) != (ptr >> 8))) c->cycles++;
  // Adding Y may carry into the bank above DB.
  return ea_long(((uint32_t)c->db << 16 | ptr) + c->y);
}
template <class B> inline uint16_t read_pointer_bank(Cpu65816* c, uint8_t bank, uint32_t address) {
  // Both bytes wrap within the given bank. JMP (a,X) and JSR (a,X) use this with PB.
  uint16_t lo = B::read(c, (uint32_t)bank << 16 | (address & 0xFFFF));
  return (uint16_t)(lo | B::read(c, (uint32_t)bank << 16 | ((address + 1) & 0xFFFF)) << 8);
}
template <class B> inline uint32_t read_pointer_long0(Cpu65816* c, uint32_t address) {
  uint32_t lo = read_pointer0<B>(c, address);
  // All three pointer bytes wrap within bank 0.
  return lo | (uint32_t)B::read(c, (address + 2) & 0xFFFF) << 16;
}
template <class B> inline Ea ea_dp_long(Cpu65816* c, uint16_t index) {
  uint8_t op = fetch8<B>(c);
  dp_penalty(c);
  // The index is added to the full 24-bit pointer, so it can carry into the next bank.
  return ea_long(read_pointer_long0<B>(c, c->d + op) + index);
}
template <class B> inline Ea ea_sr(Cpu65816* c) {
  uint8_t op = fetch8<B>(c);
  // The stack-relative address wraps in bank 0 and pays no direct-page cycle.
  return ea_bank0(c->s + op);
}
template <class B> inline Ea ea_sr_ind_y(Cpu65816* c) {
  uint8_t op = fetch8<B>(c);
  uint32_t ptr = read_pointer0<B>(c, c->s + op);
  // The pointer comes from S + offset in bank 0; then Y is added after DB, with a bank carry.
  return ea_long(((uint32_t)c->db << 16 | ptr) + c->y);
}
template <class B> inline Ea ea_abs(Cpu65816* c) {
  return ea_long((uint32_t)c->db << 16 | fetch16<B>(c));
}
template <class B> inline Ea ea_abs_index(Cpu65816* c, uint16_t index, bool read) {
  uint16_t op = fetch16<B>(c);
  // A 16-bit X always pays the cycle; an 8-bit X pays it when the low byte plus the index passes
  // $FF, as with $10F0 and X = $20.
  if (read && (!c->flag_x || (op & 0xFF) + index > 0xFF)) c->cycles++;
  return ea_long(((uint32_t)c->db << 16 | op) + index);
}
template <class B> inline Ea ea_long_index(Cpu65816* c, uint16_t index) {
  uint32_t lo = fetch16<B>(c);
  // The low word comes first, then the bank byte; the index may carry across banks.
  uint32_t address = lo | (uint32_t)fetch8<B>(c) << 16;
  return ea_long(address + index);
}

// ---- data access by width ----

template <class B> inline uint16_t load_m(Cpu65816* c, Ea e) {
  // The 8-bit form reads only the low address; the 16-bit form costs one more cycle.
  if (c->flag_m) return B::read(c, e.lo);
  c->cycles++;
  return read16<B>(c, e);
}
template <class B> inline uint16_t load_x(Cpu65816* c, Ea e) {
  if (c->flag_x) return B::read(c, e.lo);
  c->cycles++;
  return read16<B>(c, e);
}
template <class B> inline void store16(Cpu65816* c, Ea e, uint16_t v) {
  // When the bus declines, the low byte is written first, then the high byte.
  if (B::write_word(c, e.lo, e.hi, v, 0)) return;
  B::write(c, e.lo, (uint8_t)v);
  B::write(c, e.hi, (uint8_t)(v >> 8));
}
template <class B> inline void store_width(Cpu65816* c, Ea e, uint16_t v, bool wide) {
  if (!wide) {
    B::write(c, e.lo, (uint8_t)v);
    return;
  }
  c->cycles++;
  store16<B>(c, e, v);
}

// Read-modify-write on memory at M width: op(core, value, wide) returns the new value.
template <class B, class Op> inline void rmw(Cpu65816* c, Ea e, Op op) {
  if (c->flag_m) {
    // The 8-bit form is one read, the op and one write at the same address.
    B::write(c, e.lo, (uint8_t)op(c, B::read(c, e.lo), false));
    return;
  }
  // The 16-bit form costs two more cycles.
  c->cycles += 2;
  uint16_t v = (uint16_t)op(c, read16<B>(c, e), true);
  // rmw = 1 tells the bus that this write finishes a read-modify-write. When it declines, the high
  // byte is written before the low.
  if (B::write_word(c, e.lo, e.hi, v, 1)) return;
  B::write(c, e.hi, (uint8_t)(v >> 8));
  B::write(c, e.lo, (uint8_t)v);
}

// With M = 1 only A's low byte takes part, and the high byte is kept aside.
inline uint16_t acc(const Cpu65816* c) { return c->flag_m ? (uint16_t)(c->a & 0xFF) : c->a; }
inline void set_acc(Cpu65816* c, uint32_t v) {
  if (c->flag_m) {
    // An 8-bit result keeps A's high byte untouched.
    c->a = (uint16_t)((c->a & 0xFF00) | (v & 0xFF));
    set_nz8(c, v);
  } else {
    c->a = (uint16_t)v;
    set_nz16(c, v);
  }
}
// With X = 1 the high byte of the register is cleared, so an 8-bit index never carries stale upper
// bits.
inline void set_index(Cpu65816* c, uint16_t* reg, uint32_t v) {
  if (c->flag_x) {
    *reg = (uint16_t)(v & 0xFF);
    set_nz8(c, v);
  } else {
    *reg = (uint16_t)v;
    set_nz16(c, v);
  }
}

// ---- operations ----

inline uint32_t op_asl(Cpu65816* c, uint32_t v, bool wide) {
  uint32_t sign = wide ? 0x8000 : 0x80;
  c->flag_c = (v & sign) != 0;
  // The shifted-out top bit becomes C, and the result is masked back to width.
  v = (v << 1) & (wide ? 0xFFFF : 0xFF);
  set_nz_wide(c, v, wide);
  return v;
}
inline uint32_t op_lsr(Cpu65816* c, uint32_t v, bool wide) {
  c->flag_c = v & 1;
  // The input is already at width, so shifting right needs no mask.
  v >>= 1;
  set_nz_wide(c, v, wide);
  return v;
}
inline uint32_t op_rol(Cpu65816* c, uint32_t v, bool wide) {
  uint32_t sign = wide ? 0x8000 : 0x80;
  uint32_t carry = c->flag_c;
  c->flag_c = (v & sign) != 0;
  v = ((v << 1) | carry) & (wide ? 0xFFFF : 0xFF);
  set_nz_wide(c, v, wide);
  return v;
}
inline uint32_t op_ror(Cpu65816* c, uint32_t v, bool wide) {
  uint32_t carry = c->flag_c;
  c->flag_c = v & 1;
  // The old carry enters at bit 15 or bit 7, depending on width.
  v = (v >> 1) | (carry << (wide ? 15 : 7));
  set_nz_wide(c, v, wide);
  return v;
}
inline uint32_t op_inc(Cpu65816* c, uint32_t v, bool wide) {
  v = (v + 1) & (wide ? 0xFFFF : 0xFF);
  set_nz_wide(c, v, wide);
  return v;
}
inline uint32_t op_dec(Cpu65816* c, uint32_t v, bool wide) {
  v = (v - 1) & (wide ? 0xFFFF : 0xFF);
  set_nz_wide(c, v, wide);
  return v;
}
inline uint32_t op_tsb(Cpu65816* c, uint32_t v, bool wide) {
  uint32_t a = wide ? c->a : (c->a & 0xFFu);
  // Z tests the memory value against A before the change. N and V stay as they were.
  c->flag_z = (v & a) == 0;
  return v | a;
}
inline uint32_t op_trb(Cpu65816* c, uint32_t v, bool wide) {
  uint32_t a = wide ? c->a : (c->a & 0xFFu);
  c->flag_z = (v & a) == 0;
  return v & ~a;
}

// Accumulator forms of the shifts and increments: M width, A's high byte kept when M = 1.
template <class Op> inline void on_acc(Cpu65816* c, Op op) {
  bool wide = !c->flag_m;
  uint32_t r = op(c, acc(c), wide);
  c->a = wide ? (uint16_t)r : (uint16_t)((c->a & 0xFF00) | (r & 0xFF));
}

// Decimal mode adds one digit at a time and carries a corrected digit upward. For 8-bit A = $19
// plus $28 with C = 0, the low digits give 0x11, corrected to 0x17; then 0x10 + 0x20 + 0x17 gives
// 0x47.
inline void op_adc(Cpu65816* c, uint32_t v) {
  uint32_t a = acc(c);
  int r;
  if (c->flag_m) {
    if (!c->flag_d) {
      r = (int)(a + v + c->flag_c);
    } else {
      r = (int)((a & 0xF) + (v & 0xF) + c->flag_c);
      if (r > 0x9) r = ((r + 0x6) & 0xF) + 0x10;
      r = (int)((a & 0xF0) + (v & 0xF0)) + r;
    }
    // V comes from the sum before the final decimal correction of the top digit.
    c->flag_v = (~(a ^ v) & (a ^ (uint32_t)r) & 0x80) != 0;
    // A top digit of $A or more gains $60, which pushes C past $FF. $99 + $01 reaches 0xA0,
    // becomes 0x100, sets C and leaves A = $00.
    if (c->flag_d && r >= 0xA0) r += 0x60;
    c->flag_c = r > 0xFF;
  } else {
    if (!c->flag_d) {
      r = (int)(a + v + c->flag_c);
    } else {
      r = (int)((a & 0xF) + (v & 0xF) + c->flag_c);
      if (r > 0x9) r = ((r + 0x6) & 0xF) + 0x10;
      r = (int)((a & 0xF0) + (v & 0xF0)) + r;
      // The 16-bit form goes through the same per-digit correction for the middle digits, each
      // carrying into the next.
      if (r > 0x9F) r = ((r + 0x60) & 0xFF) + 0x100;
      r = (int)((a & 0xF00) + (v & 0xF00)) + r;
      if (r > 0x9FF) r = ((r + 0x600) & 0xFFF) + 0x1000;
      r = (int)((a & 0xF000) + (v & 0xF000)) + r;
    }
    c->flag_v = (~(a ^ v) & (a ^ (uint32_t)r) & 0x8000) != 0;
    if (c->flag_d && r >= 0xA000) r += 0x6000;
    c->flag_c = r > 0xFFFF;
  }
  set_acc(c, (uint32_t)r);
}

// One lower nibble level of decimal SBC: the sum so far, the level's largest value and adjustment.
inline int sbc_adjust(int r, int largest, int six) {
  // A digit sum at or below the level's largest value means the digit borrowed, so six is taken
  // off. The result is masked to the level, and the carry bit is kept only when the sum did not go
  // negative. For example, 0xF becomes 9.
  if (r <= largest) r -= six;
  return r < 0 ? (r & largest) : (r & (largest * 2 + 1));
}

// Subtraction is done by adding the inverted operand plus C. In decimal mode, $10 - $01 with C = 1
// gives a low digit of 0xF, adjusted to 9, then 0x109, so A = $09 and C = 1.
inline void op_sbc(Cpu65816* c, uint32_t v) {
  uint32_t a = acc(c);
  int r;
  if (c->flag_m) {
    v = ~v & 0xFF;
    if (!c->flag_d) {
      r = (int)(a + v + c->flag_c);
    } else {
      r = sbc_adjust((int)((a & 0xF) + (v & 0xF) + c->flag_c), 0xF, 0x6);
      r = (int)((a & 0xF0) + (v & 0xF0)) + r;
    }
    c->flag_v = (~(a ^ v) & (a ^ (uint32_t)r) & 0x80) != 0;
    // A total of $FF or less means the high digit borrowed, so $60 is taken off. $00 - $01 with C
    // = 1 reaches 0xF9, becomes 0x99 and clears C.
    if (c->flag_d && r <= 0xFF) r -= 0x60;
    c->flag_c = r > 0xFF;
  } else {
    v = ~v & 0xFFFF;
    if (!c->flag_d) {
      r = (int)(a + v + c->flag_c);
    } else {
      r = sbc_adjust((int)((a & 0xF) + (v & 0xF) + c->flag_c), 0xF, 0x6);
      r = sbc_adjust((int)((a & 0xF0) + (v & 0xF0)) + r, 0xFF, 0x60);
      r = sbc_adjust((int)((a & 0xF00) + (v & 0xF00)) + r, 0xFFF, 0x600);
      r = (int)((a & 0xF000) + (v & 0xF000)) + r;
    }
    c->flag_v = (~(a ^ v) & (a ^ (uint32_t)r) & 0x8000) != 0;
    if (c->flag_d && r <= 0xFFFF) r -= 0x6000;
    c->flag_c = r > 0xFFFF;
  }
  set_acc(c, (uint32_t)r);
}

inline void op_compare(Cpu65816* c, uint32_t reg, uint32_t v, bool wide) {
  // C is set on an unsigned reg ≥ v. The width matters only for N and Z, so callers pass values
  // already at width.
  uint32_t r = reg - v;
  c->flag_c = reg >= v;
  set_nz_wide(c, r, wide);
}

inline void op_bit(Cpu65816* c, uint32_t v) {
  bool wide = !c->flag_m;
  // Z comes from the AND with A at M width. N and V copy the operand's top two bits, not the
  // result's.
  c->flag_z = (v & acc(c)) == 0;
  c->flag_n = (v >> (wide ? 15 : 7)) & 1;
  c->flag_v = (v >> (wide ? 14 : 6)) & 1;
}

template <class B> inline void branch(Cpu65816* c, bool taken) {
  // The offset is signed and counts from the PC after the operand. Only a taken branch costs the
  // extra cycle.
  int8_t off = (int8_t)fetch8<B>(c);
  if (taken) {
    c->cycles++;
    c->pc = (uint16_t)(c->pc + off);
  }
}

template <class B> inline void block_move(Cpu65816* c, int step) {
  // The destination bank byte comes first, then the source bank.
  uint8_t dst = fetch8<B>(c);
  uint8_t src = fetch8<B>(c);
  // DB keeps the destination bank after the move.
  c->db = dst;
  uint8_t v = B::read(c, (uint32_t)src << 16 | c->x);
  B::write(c, (uint32_t)dst << 16 | c->y, v);
  c->x = (uint16_t)(c->x + step);
  c->y = (uint16_t)(c->y + step);
  if (c->flag_x) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
  // Each step moves one byte and rewinds PC by 3 until A goes from 0 to $FFFF, so A + 1 bytes move
  // in all. With A = 2, three bytes move.
  if (c->a-- != 0) c->pc = (uint16_t)(c->pc - 3);
}

template <class B> inline uint16_t read_vector(Cpu65816* c, uint16_t vector) {
  return read_pointer0<B>(c, vector);
}

template <class B> inline void interrupt(Cpu65816* c, uint16_t vector) {
  // PB is pushed first, then PC, then P, the reverse of what RTI pulls.
  push8<B>(c, c->pb);
  push16<B>(c, c->pc);
  push8<B>(c, cpu_get_p(c));
  c->cycles++;
  c->flag_i = 1;
  c->flag_d = 0;
  c->pb = 0;
  c->pc = read_vector<B>(c, vector);
}

// The accumulator operations of the ALU columns, all at M width.
enum AluOp { kOra, kAnd, kEor, kAdc, kLda, kCmp, kSbc };

// Op is a template argument, so each case compiles to just its own operation.
template <AluOp Op> [[gnu::always_inline]] inline void alu(Cpu65816* c, uint32_t v) {
  switch (Op) {
    case kOra: set_acc(c, acc(c) | v); break;
    case kAnd: set_acc(c, acc(c) & v); break;
    case kEor: set_acc(c, acc(c) ^ v); break;
    case kAdc: op_adc(c, v); break;
    case kLda: set_acc(c, v); break;
    case kCmp: op_compare(c, acc(c), v, !c->flag_m); break;
    case kSbc: op_sbc(c, v); break;
  }
}

// The fifteen addressing forms of one ALU row ($x1, $x3, $x5, $x7, $x9, $xD, $xF and the odd
// row's $x2 ... $xF), spelled out as case labels so that every opcode sits in the one switch.
#define CPU65816_ALU_ROW(row, OP)                                                          \
  case (row) | 0x01: alu<OP>(c, load_m<B>(c, ea_dp_ind_x<B>(c))); break;                  \
  case (row) | 0x03: alu<OP>(c, load_m<B>(c, ea_sr<B>(c))); break;                        \
  case (row) | 0x05: alu<OP>(c, load_m<B>(c, ea_dp<B>(c))); break;                        \
  case (row) | 0x07: alu<OP>(c, load_m<B>(c, ea_dp_long<B>(c, 0))); break;                \
  case (row) | 0x09: alu<OP>(c, load_m<B>(c, ea_imm<B>(c, !c->flag_m))); break;           \
  case (row) | 0x0D: alu<OP>(c, load_m<B>(c, ea_abs<B>(c))); break;                       \
  case (row) | 0x0F: alu<OP>(c, load_m<B>(c, ea_long_index<B>(c, 0))); break;             \
  case (row) | 0x11: alu<OP>(c, load_m<B>(c, ea_dp_ind_y<B>(c, true))); break;            \
  case (row) | 0x12: alu<OP>(c, load_m<B>(c, ea_dp_ind<B>(c))); break;                    \
  case (row) | 0x13: alu<OP>(c, load_m<B>(c, ea_sr_ind_y<B>(c))); break;                  \
  case (row) | 0x15: alu<OP>(c, load_m<B>(c, ea_dp_index<B>(c, c->x))); break;            \
  case (row) | 0x17: alu<OP>(c, load_m<B>(c, ea_dp_long<B>(c, c->y))); break;             \
  case (row) | 0x19: alu<OP>(c, load_m<B>(c, ea_abs_index<B>(c, c->y, true))); break;     \
  case (row) | 0x1D: alu<OP>(c, load_m<B>(c, ea_abs_index<B>(c, c->x, true))); break;     \
  case (row) | 0x1F: alu<OP>(c, load_m<B>(c, ea_long_index<B>(c, c->x))); break;

// The four memory forms of one shift or increment row ($x6, $xE, $x16, $x1E), at M width.
#define CPU65816_RMW_ROW(row, OP)                                          \
  case (row) | 0x06: rmw<B>(c, ea_dp<B>(c), OP); break;                    \
  case (row) | 0x0E: rmw<B>(c, ea_abs<B>(c), OP); break;                   \
  case (row) | 0x16: rmw<B>(c, ea_dp_index<B>(c, c->x), OP); break;        \
  case (row) | 0x1E: rmw<B>(c, ea_abs_index<B>(c, c->x, false), OP); break;

}  // namespace cpu65816_detail

template <class B> void cpu_interrupt_on(Cpu65816* c, uint8_t is_irq) {
  // These are the native vectors: $FFEE for IRQ and $FFEA for NMI.
  cpu65816_detail::interrupt<B>(c, is_irq ? 0xFFEE : 0xFFEA);
}

// Runs one opcode whose byte has already been fetched, with PC just past it. The cycles of width,
// page, direct-page and taken branches are added to whatever c->cycles already holds.
template <class B> void cpu_execute_opcode_on(Cpu65816* c, uint8_t opcode) {
  using namespace cpu65816_detail;
  Ea e;
  switch (opcode) {
    CPU65816_ALU_ROW(0x00, kOra)
    CPU65816_ALU_ROW(0x20, kAnd)
    CPU65816_ALU_ROW(0x40, kEor)
    CPU65816_ALU_ROW(0x60, kAdc)
    CPU65816_ALU_ROW(0xA0, kLda)
    CPU65816_ALU_ROW(0xC0, kCmp)
    CPU65816_ALU_ROW(0xE0, kSbc)

    // ---- STA (no immediate; its indexed forms never pay the read penalty) ----
    case 0x81: store_width<B>(c, ea_dp_ind_x<B>(c), c->a, !c->flag_m); break;
    case 0x83: store_width<B>(c, ea_sr<B>(c), c->a, !c->flag_m); break;
    case 0x85: store_width<B>(c, ea_dp<B>(c), c->a, !c->flag_m); break;
    case 0x87: store_width<B>(c, ea_dp_long<B>(c, 0), c->a, !c->flag_m); break;
    case 0x8D: store_width<B>(c, ea_abs<B>(c), c->a, !c->flag_m); break;
    case 0x8F: store_width<B>(c, ea_long_index<B>(c, 0), c->a, !c->flag_m); break;
    case 0x91: store_width<B>(c, ea_dp_ind_y<B>(c, false), c->a, !c->flag_m); break;
    case 0x92: store_width<B>(c, ea_dp_ind<B>(c), c->a, !c->flag_m); break;
    case 0x93: store_width<B>(c, ea_sr_ind_y<B>(c), c->a, !c->flag_m); break;
    case 0x95: store_width<B>(c, ea_dp_index<B>(c, c->x), c->a, !c->flag_m); break;
    case 0x97: store_width<B>(c, ea_dp_long<B>(c, c->y), c->a, !c->flag_m); break;
    case 0x99: store_width<B>(c, ea_abs_index<B>(c, c->y, false), c->a, !c->flag_m); break;
    case 0x9D: store_width<B>(c, ea_abs_index<B>(c, c->x, false), c->a, !c->flag_m); break;
    case 0x9F: store_width<B>(c, ea_long_index<B>(c, c->x), c->a, !c->flag_m); break;

    // ---- shifts, rotates, increments on memory and A ----
    CPU65816_RMW_ROW(0x00, op_asl)
    case 0x0A: on_acc(c, op_asl); break;
    CPU65816_RMW_ROW(0x40, op_lsr)
    case 0x4A: on_acc(c, op_lsr); break;
    CPU65816_RMW_ROW(0x20, op_rol)
    case 0x2A: on_acc(c, op_rol); break;
    CPU65816_RMW_ROW(0x60, op_ror)
    case 0x6A: on_acc(c, op_ror); break;
    CPU65816_RMW_ROW(0xE0, op_inc)
    case 0x1A: on_acc(c, op_inc); break;
    CPU65816_RMW_ROW(0xC0, op_dec)
    case 0x3A: on_acc(c, op_dec); break;
    // TSB is $04 and $0C, TRB is $14 and $1C; all run at M width through rmw.
    case 0x04: rmw<B>(c, ea_dp<B>(c), op_tsb); break;
    case 0x0C: rmw<B>(c, ea_abs<B>(c), op_tsb); break;
    case 0x14: rmw<B>(c, ea_dp<B>(c), op_trb); break;
    case 0x1C: rmw<B>(c, ea_abs<B>(c), op_trb); break;

    // ---- BIT ----
    case 0x89: {
      e = ea_imm<B>(c, !c->flag_m);
      // Immediate BIT sets only Z; N and V stay as they are.
      c->flag_z = (load_m<B>(c, e) & acc(c)) == 0;
      break;
    }
    case 0x24: op_bit(c, load_m<B>(c, ea_dp<B>(c))); break;
    case 0x2C: op_bit(c, load_m<B>(c, ea_abs<B>(c))); break;
    case 0x34: op_bit(c, load_m<B>(c, ea_dp_index<B>(c, c->x))); break;
    case 0x3C: op_bit(c, load_m<B>(c, ea_abs_index<B>(c, c->x, true))); break;

    // ---- index loads, stores, compares; STZ ----
    case 0xA2: set_index(c, &c->x, load_x<B>(c, ea_imm<B>(c, !c->flag_x))); break;
    case 0xA6: set_index(c, &c->x, load_x<B>(c, ea_dp<B>(c))); break;
    case 0xAE: set_index(c, &c->x, load_x<B>(c, ea_abs<B>(c))); break;
    case 0xB6: set_index(c, &c->x, load_x<B>(c, ea_dp_index<B>(c, c->y))); break;
    // LDX abs,Y and LDY abs,X pay the page-crossing cycle like the ALU reads.
    case 0xBE: set_index(c, &c->x, load_x<B>(c, ea_abs_index<B>(c, c->y, true))); break;
    case 0xA0: set_index(c, &c->y, load_x<B>(c, ea_imm<B>(c, !c->flag_x))); break;
    case 0xA4: set_index(c, &c->y, load_x<B>(c, ea_dp<B>(c))); break;
    case 0xAC: set_index(c, &c->y, load_x<B>(c, ea_abs<B>(c))); break;
    case 0xB4: set_index(c, &c->y, load_x<B>(c, ea_dp_index<B>(c, c->x))); break;
    case 0xBC: set_index(c, &c->y, load_x<B>(c, ea_abs_index<B>(c, c->x, true))); break;
    case 0x86: store_width<B>(c, ea_dp<B>(c), c->x, !c->flag_x); break;
    case 0x8E: store_width<B>(c, ea_abs<B>(c), c->x, !c->flag_x); break;
    case 0x96: store_width<B>(c, ea_dp_index<B>(c, c->y), c->x, !c->flag_x); break;
    case 0x84: store_width<B>(c, ea_dp<B>(c), c->y, !c->flag_x); break;
    case 0x8C: store_width<B>(c, ea_abs<B>(c), c->y, !c->flag_x); break;
    case 0x94: store_width<B>(c, ea_dp_index<B>(c, c->x), c->y, !c->flag_x); break;
    // STZ stores a zero at M width.
    case 0x64: store_width<B>(c, ea_dp<B>(c), 0, !c->flag_m); break;
    case 0x74: store_width<B>(c, ea_dp_index<B>(c, c->x), 0, !c->flag_m); break;
    case 0x9C: store_width<B>(c, ea_abs<B>(c), 0, !c->flag_m); break;
    case 0x9E: store_width<B>(c, ea_abs_index<B>(c, c->x, false), 0, !c->flag_m); break;
    case 0xE0: op_compare(c, c->x, load_x<B>(c, ea_imm<B>(c, !c->flag_x)), !c->flag_x); break;
    case 0xE4: op_compare(c, c->x, load_x<B>(c, ea_dp<B>(c)), !c->flag_x); break;
    case 0xEC: op_compare(c, c->x, load_x<B>(c, ea_abs<B>(c)), !c->flag_x); break;
    case 0xC0: op_compare(c, c->y, load_x<B>(c, ea_imm<B>(c, !c->flag_x)), !c->flag_x); break;
    case 0xC4: op_compare(c, c->y, load_x<B>(c, ea_dp<B>(c)), !c->flag_x); break;
    case 0xCC: op_compare(c, c->y, load_x<B>(c, ea_abs<B>(c)), !c->flag_x); break;

    // ---- branches ----
    case 0x10: branch<B>(c, !c->flag_n); break;
    case 0x30: branch<B>(c, c->flag_n); break;
    case 0x50: branch<B>(c, !c->flag_v); break;
    case 0x70: branch<B>(c, c->flag_v); break;
    case 0x80: branch<B>(c, true); break;
    case 0x90: branch<B>(c, !c->flag_c); break;
    case 0xB0: branch<B>(c, c->flag_c); break;
    case 0xD0: branch<B>(c, !c->flag_z); break;
    case 0xF0: branch<B>(c, c->flag_z); break;
    case 0x82: {  // always taken, so it always pays the taken cycle like BRA
      // The 16-bit offset wraps within the program bank.
      uint16_t off = fetch16<B>(c);
      c->cycles++;
      c->pc = (uint16_t)(c->pc + off);
      break;
    }

    // ---- jumps, calls, returns ----
    case 0x4C: c->pc = fetch16<B>(c); break;
    case 0x5C: {
      uint16_t target = fetch16<B>(c);
      c->pb = fetch8<B>(c);
      c->pc = target;
      break;
    }
    // The pointer is read from bank 0, and PB stays as it is.
    case 0x6C: c->pc = read_pointer0<B>(c, fetch16<B>(c)); break;
    case 0x7C: {
      uint16_t op = fetch16<B>(c);
      // The pointer is read from the program bank at the operand plus X.
      c->pc = read_pointer_bank<B>(c, c->pb, op + c->x);
      break;
    }
    case 0xDC: {
      uint32_t target = read_pointer_long0<B>(c, fetch16<B>(c));
      c->pb = (uint8_t)(target >> 16);
      c->pc = (uint16_t)target;
      break;
    }
    case 0x20: {
      uint16_t target = fetch16<B>(c);
      // JSR pushes the address of its own last byte; RTS adds one back.
      push16<B>(c, (uint16_t)(c->pc - 1));
      c->pc = target;
      break;
    }
    case 0x22: {
      uint16_t target = fetch16<B>(c);
      uint8_t bank = fetch8<B>(c);
      // JSL pushes PB first, so RTL pulls PC first and PB last.
      push8<B>(c, c->pb);
      push16<B>(c, (uint16_t)(c->pc - 1));
      c->pb = bank;
      c->pc = target;
      break;
    }
    case 0xFC: {
      uint16_t op = fetch16<B>(c);
      push16<B>(c, (uint16_t)(c->pc - 1));
      c->pc = read_pointer_bank<B>(c, c->pb, op + c->x);
      break;
    }
    case 0x60: c->pc = (uint16_t)(pull16<B>(c) + 1); break;
    case 0x6B: {
      uint16_t target = pull16<B>(c);
      c->pb = pull8<B>(c);
      c->pc = (uint16_t)(target + 1);
      break;
    }
    case 0x40: {
      // P is pulled first through cpu_set_p so that the width and emulation rules apply. Then come
      // PC and PB, the reverse of interrupt's pushes.
      cpu_set_p(c, pull8<B>(c));
      c->cycles++;
      c->pc = pull16<B>(c);
      c->pb = pull8<B>(c);
      break;
    }
    case 0x00: {
      // brk_pc is the address of the BRK opcode itself, for the report.
      uint16_t brk_pc = (uint16_t)(c->pc - 1);
      if (c->brk_report) cpu_report_brk(c, brk_pc);
      // Skips the signature byte, so the pushed PC points past it.
      fetch8<B>(c);
      if (!c->flag_e) {
        interrupt<B>(c, 0xFFE6);
        break;
      }
      // Emulation mode pushes no PB and sets bit 4 in the pushed P, then takes the $FFFE vector.
      push16<B>(c, c->pc);
      push8<B>(c, (uint8_t)(cpu_get_p(c) | 0x10));
      c->pc = read_vector<B>(c, 0xFFFE);
      c->flag_i = 1;
      c->flag_d = 0;
      c->pb = 0;
      break;
    }
    case 0x02:
      // COP also skips its signature byte before taking the native $FFE4 vector.
      fetch8<B>(c);
      interrupt<B>(c, 0xFFE4);
      break;

    // ---- stack ----
    case 0x08: push8<B>(c, cpu_get_p(c)); break;
    // Goes through cpu_set_p so that narrowing X clears the index high bytes.
    case 0x28: cpu_set_p(c, pull8<B>(c)); break;
    case 0x48: push_width<B>(c, c->a, c->flag_m); break;
    case 0x68: set_acc(c, pull_width<B>(c, c->flag_m)); break;
    case 0xDA: push_width<B>(c, c->x, c->flag_x); break;
    case 0x5A: push_width<B>(c, c->y, c->flag_x); break;
    case 0xFA: set_index(c, &c->x, pull_width<B>(c, c->flag_x)); break;
    case 0x7A: set_index(c, &c->y, pull_width<B>(c, c->flag_x)); break;
    case 0x8B: push8<B>(c, c->db); break;
    case 0xAB:
      c->db = pull8<B>(c);
      // PLB sets N and Z from the pulled bank byte.
      set_nz8(c, c->db);
      break;
    case 0x4B: push8<B>(c, c->pb); break;
    case 0x0B: push16<B>(c, c->d); break;
    case 0x2B:
      c->d = pull16<B>(c);
      set_nz16(c, c->d);
      break;
    case 0xF4: {
      uint16_t v = fetch16<B>(c);
      if (c->title_pea_clears_y && v == 0xC2AE) c->y = 0;
      push16<B>(c, v);
      break;
    }
    case 0xD4: {
      uint8_t op = fetch8<B>(c);
      dp_penalty(c);
      // PEI pushes the 16-bit word found at D + offset in bank 0, not that address.
      push16<B>(c, read_pointer0<B>(c, c->d + op));
      break;
    }
    case 0x62: {
      uint16_t off = fetch16<B>(c);
      // PER's target is relative to the PC after its two operand bytes.
      push16<B>(c, (uint16_t)(c->pc + off));
      break;
    }

    // ---- transfers ----
    case 0xAA: set_index(c, &c->x, c->a); break;
    case 0xA8: set_index(c, &c->y, c->a); break;
    case 0x8A: set_acc(c, c->x); break;
    case 0x98: set_acc(c, c->y); break;
    case 0x9B: set_index(c, &c->y, c->x); break;
    case 0xBB: set_index(c, &c->x, c->y); break;
    case 0xBA: set_index(c, &c->x, c->s); break;
    // TXS and TCS copy the full 16 bits and change no flags.
    case 0x9A: c->s = c->x; break;
    case 0x1B: c->s = c->a; break;
    case 0x3B:
      c->a = c->s;
      set_nz16(c, c->a);
      break;
    case 0x5B:
      c->d = c->a;
      set_nz16(c, c->d);
      break;
    case 0x7B:
      c->a = c->d;
      set_nz16(c, c->a);
      break;
    case 0xEB:
      c->a = (uint16_t)(c->a >> 8 | c->a << 8);
      // N and Z come from the new low byte, which was A's high byte.
      set_nz8(c, c->a);
      break;

    // ---- register increments ----
    case 0xE8: set_index(c, &c->x, c->x + 1u); break;
    case 0xC8: set_index(c, &c->y, c->y + 1u); break;
    case 0xCA: set_index(c, &c->x, c->x - 1u); break;
    case 0x88: set_index(c, &c->y, c->y - 1u); break;

    // ---- flags ----
    case 0x18: c->flag_c = 0; break;
    case 0x38: c->flag_c = 1; break;
    case 0x58: c->flag_i = 0; break;
    case 0x78: c->flag_i = 1; break;
    case 0xB8: c->flag_v = 0; break;
    case 0xD8: c->flag_d = 0; break;
    case 0xF8: c->flag_d = 1; break;
    case 0xC2: {
      uint8_t mask = fetch8<B>(c);
      // Goes through cpu_set_p, so in emulation mode REP cannot clear M or X.
      cpu_set_p(c, (uint8_t)(cpu_get_p(c) & ~mask));
      break;
    }
    case 0xE2: {
      uint8_t mask = fetch8<B>(c);
      cpu_set_p(c, (uint8_t)(cpu_get_p(c) | mask));
      break;
    }
    case 0xFB: {
      uint8_t carry = c->flag_c;
      c->flag_c = c->flag_e;
      c->flag_e = carry;
      // Re-applying P forces M, X and S into page 1 when E has just become 1.
      cpu_set_p(c, cpu_get_p(c));
      break;
    }

    // ---- block moves and the rest ----
    case 0x54: block_move<B>(c, 1); break;
    case 0x44: block_move<B>(c, -1); break;
    // WAI only sets the state; cpu_step_on then returns 1-cycle steps until an interrupt is
    // wanted.
    case 0xCB: c->waiting = 1; break;
    // Only cpu_reset clears stopped.
    case 0xDB: c->stopped = 1; break;
    // WDM skips its operand byte and does nothing else.
    case 0x42: fetch8<B>(c); break;
    case 0xEA: break;
  }
}

#undef CPU65816_ALU_ROW
#undef CPU65816_RMW_ROW

// True when the next step fetches and runs the instruction at PB:PC: not stopped, not waiting and
// no interrupt to take.
inline bool cpu_next_step_fetches(const Cpu65816* c) {
  return !c->stopped && !c->waiting && !c->nmi_wanted && !(c->irq_wanted && !c->flag_i);
}

// The rest of a step after its opcode fetch, for a caller that made the fetch (its bus access and
// counting) itself; only when cpu_next_step_fetches holds.
template <class B> [[gnu::always_inline]] inline uint32_t cpu_step_fetched_on(Cpu65816* c, uint8_t opcode) {
  // The address of the opcode itself, taken before PC moves past it.
  const uint32_t address = (uint32_t)c->pb << 16 | c->pc;
  c->pc = (uint16_t)(c->pc + 1);
  if (c->insn_addr_out) *c->insn_addr_out = address;
  // The table's base cycles are set first, and the opcode adds its extras on top.
  c->cycles = (uint8_t)kCpuBaseCycles[opcode];
  cpu_execute_opcode_on<B>(c, opcode);
  g_cpu_total_instructions++;
  g_cpu_total_cycles += c->cycles;
  return c->cycles;
}

// The bookkeeping of a step that repeats the one before it exactly (an instruction that jumped or
// branched to itself, with every register as it was): the caller supplies that step's cycles and
// its bus effects; the core itself has nothing else to change.
inline uint32_t cpu_step_repeat(Cpu65816* c, uint8_t cycles) {
  // The same PB:PC is stored again, since a repeated step starts where the last one did.
  if (c->insn_addr_out) *c->insn_addr_out = (uint32_t)c->pb << 16 | c->pc;
  c->cycles = cycles;
  g_cpu_total_instructions++;
  g_cpu_total_cycles += cycles;
  return cycles;
}

template <class B> uint32_t cpu_step_on(Cpu65816* c) {
  c->cycles = 0;
  // A stopped or idle waiting step reports 1 cycle and is not counted as an instruction.
  if (c->stopped) return 1;
  if (c->waiting) {
    if (!c->nmi_wanted && !c->irq_wanted) return 1;
    c->waiting = 0;  // an IRQ ends WAI even while I = 1
  }
  if (c->nmi_wanted) {
    c->nmi_wanted = 0;
    // Interrupt entry adds its own cycle, so this step reports 8 cycles.
    c->cycles = 7;
    cpu_interrupt_on<B>(c, 0);
    return c->cycles;
  }
  if (c->irq_wanted && !c->flag_i) {
    c->irq_wanted = 0;
    c->cycles = 7;
    cpu_interrupt_on<B>(c, 1);
    return c->cycles;
  }
  // The opcode is read here through the bus; cpu_step_fetched_on does the rest.
  return cpu_step_fetched_on<B>(c, B::read(c, (uint32_t)c->pb << 16 | c->pc));
}
