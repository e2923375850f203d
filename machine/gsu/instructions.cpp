// The GSU's step: the opcode fetch through the code cache, the delayed-branch pipeline, the whole
// ALT1/ALT2/ALT3 instruction set, and the plot unit with its two pixel caches.
#include <array>
#include <cstring>
#include <utility>

#include "machine/gsu/gsu_internal.h"

namespace {

constexpr uint8_t kBitplanes[4] = {2, 4, 4, 8};
constexpr uint16_t kColumnsOfHeight[3] = {16, 20, 24};

// ---- flags and registers ----

inline void set_flag(Gsu* g, uint16_t bit, bool on) {
  g->sfr = on ? (uint16_t)(g->sfr | bit) : (uint16_t)(g->sfr & ~bit);
}

inline void set_sz(Gsu* g, uint16_t value) {
  set_flag(g, kGsuSfrZ, value == 0);
  set_flag(g, kGsuSfrS, value & 0x8000);
}

inline void write_reg(Gsu* g, unsigned n, uint16_t value) {
  g->r[n].value = value;
  g->r[n].modified = 1;
}

inline uint16_t sr(const Gsu* g) { return g->r[g->sreg].value; }
inline void write_dr(Gsu* g, uint16_t value) { write_reg(g, g->dreg, value); }
inline bool carry(const Gsu* g) { return g->sfr & kGsuSfrCy; }

// Every instruction but the prefixes ends here.
inline void end_instruction(Gsu* g) {
  g->sfr &= (uint16_t)~(kGsuSfrAlt1 | kGsuSfrAlt2 | kGsuSfrB);
  g->sreg = 0;
  g->dreg = 0;
}

// ---- memory ----

void complete_rom(Gsu* g) {
  if (g->rom_wait) gsu_spend(g, g->rom_wait);
}

void complete_ram(Gsu* g) {
  if (g->ram_wait) gsu_spend(g, g->ram_wait);
}

uint32_t ram_bank(const Gsu* g) { return (0x70u + g->rambr) << 16; }

uint8_t ram_read(Gsu* g, uint16_t address) {
  complete_ram(g);
  gsu_spend(g, gsu_memory_cost(g));
  return gsu_bus_byte(g, ram_bank(g) | address);
}

void ram_write(Gsu* g, uint16_t address, uint8_t value) {
  complete_ram(g);
  g->ram_wr_addr = address;
  g->ram_wr_byte = value;
  g->ram_wait = gsu_memory_cost(g);
}

uint16_t ram_read_word(Gsu* g, uint16_t address) {
  g->ram_addr = address;
  uint8_t low = ram_read(g, address);
  return (uint16_t)(low | ram_read(g, address ^ 1) << 8);
}

void ram_write_word(Gsu* g, uint16_t address, uint16_t value) {
  ram_write(g, address, (uint8_t)value);
  ram_write(g, address ^ 1, (uint8_t)(value >> 8));
}

// A fetch that fills a cache line or reads past the cache.
[[gnu::noinline]] uint8_t fetch_slow(Gsu* g) {
  uint16_t pc = g->r[15].value;
  uint32_t bank = (uint32_t)g->pbr << 16;
  if ((uint16_t)(pc - g->cbr) < 512) {
    uint32_t line = (pc & 0x1F0) >> 4;
    if (!g->cache_valid[line]) {
      uint16_t base = pc & 0xFFF0;
      uint32_t cost = gsu_memory_cost(g);
      for (uint32_t i = 0; i < 16; ++i) {
        gsu_spend(g, cost);
        g->cache[line << 4 | i] = gsu_bus_byte(g, bank | (uint16_t)(base + i));
      }
      g->cache_valid[line] = 1;
    }
    gsu_spend(g, gsu_cache_cost(g));
    return g->cache[pc & 0x1FF];
  }
  if (g->pbr < 0x60) complete_rom(g);
  else complete_ram(g);
  gsu_spend(g, gsu_memory_cost(g));
  return gsu_bus_byte(g, bank | pc);
}

// `cache_cost` is gsu_cache_cost(g), which a caller may have at hand.
[[gnu::always_inline]] inline uint8_t fetch(Gsu* g, uint32_t cache_cost) {
  const uint16_t pc = g->r[15].value;
  if (__builtin_expect((uint16_t)(pc - g->cbr) < 512 && g->cache_valid[(pc & 0x1F0) >> 4], 1)) {
    gsu_spend(g, cache_cost);
    return g->cache[pc & 0x1FF];
  }
  return fetch_slow(g);
}

inline uint8_t fetch(Gsu* g) { return fetch(g, gsu_cache_cost(g)); }

// An operand byte from the instruction stream: the byte already in the pipe; the pipe moves on.
uint8_t operand(Gsu* g) {
  uint8_t value = g->pipe;
  g->r[15].value = (uint16_t)(g->r[15].value + 1);
  g->pipe = fetch(g);
  return value;
}

uint16_t operand_word(Gsu* g) {
  uint8_t low = operand(g);
  return (uint16_t)(low | operand(g) << 8);
}

uint8_t rom_buffer(Gsu* g) {
  complete_rom(g);
  return g->rom_byte;
}

void write_colour(Gsu* g, uint8_t value) {
  if (g->por & 0x04) g->colr = (uint8_t)((g->colr & 0xF0) | (value >> 4));
  else if (g->por & 0x08) g->colr = (uint8_t)((g->colr & 0xF0) | (value & 0x0F));
  else g->colr = value;
}

// ---- plot unit ----

uint32_t plot_address(const Gsu* g, uint8_t x, uint8_t y) {
  uint32_t height = ((g->scmr >> 5) & 1) * 2 + ((g->scmr >> 2) & 1);
  uint32_t character;
  if ((g->por & 0x10) || height == 3)
    character = ((y & 0x80u) << 2) | ((x & 0x80u) << 1) | ((y & 0x78u) << 1) | ((x >> 3) & 0xFu);
  else
    character = (uint32_t)(y >> 3) + (uint32_t)(x >> 3) * kColumnsOfHeight[height];
  return 0x700000u + g->scbr * 1024u + character * (kBitplanes[g->scmr & 3] * 8u) + (y & 7u) * 2u;
}

inline uint32_t plane_offset(uint32_t plane) { return (plane >> 1) * 16 + (plane & 1); }

// The Game Pak RAM under the plane bytes of the pixel row at bus address `base` (offsets 0 to
// plane_offset(7)), when all of them lie in one stretch of it; null when the bus must decode them
// one by one.
uint8_t* row_planes(const Gsu* g, uint32_t base) {
  constexpr uint32_t kSpan = 3 * 16 + 1;  // plane_offset(7)
  const uint32_t bank = base >> 16;
  if ((bank != 0x70 && bank != 0x71) || (base & 0xFFFF) > 0xFFFF - kSpan || !g->ram) return nullptr;
  const uint32_t first = base & g->ram_mask;
  if (first + kSpan > g->ram_mask || first + kSpan >= g->ram_size) return nullptr;
  return g->ram + first;
}

void flush(Gsu* g, GsuPixelCache* cache) {
  if (!cache->bitpend) return;
  uint8_t x = (uint8_t)((cache->offset & 0x1F) << 3);
  uint8_t y = (uint8_t)(cache->offset >> 5);
  uint32_t base = plot_address(g, x, y);
  uint32_t planes = kBitplanes[g->scmr & 3];
  uint32_t cost = gsu_memory_cost(g);
  uint64_t pixels;
  std::memcpy(&pixels, cache->data, 8);  // pixel i in byte i (the host is little-endian)
  uint8_t* ram = row_planes(g, base);
  for (uint32_t p = 0; p < planes; ++p) {
    // Bit p of each pixel, gathered into bit i: every product term lands on its own bit.
    uint8_t byte = (uint8_t)((((pixels >> p) & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
    const uint32_t offset = plane_offset(p);
    if (cache->bitpend != 0xFF) {
      gsu_spend(g, cost);
      const uint8_t old = ram ? ram[offset] : gsu_bus_byte(g, base + offset);
      byte = (uint8_t)((byte & cache->bitpend) | (old & ~cache->bitpend));
    }
    gsu_spend(g, cost);
    if (ram) ram[offset] = byte;
    else gsu_bus_write_ram(g, base + offset, byte);
  }
  cache->bitpend = 0;
}

void move_primary(Gsu* g) {
  flush(g, &g->pix_secondary);
  g->pix_secondary = g->pix_primary;
  g->pix_primary.bitpend = 0;
}

void plot(Gsu* g) {
  uint8_t x = (uint8_t)g->r[1].value;
  uint8_t y = (uint8_t)g->r[2].value;
  bool eight_bit = (g->scmr & 3) == 3;
  if (!(g->por & 0x01)) {
    bool transparent;
    if (eight_bit) transparent = (g->por & 0x08) ? (g->colr & 0x0F) == 0 : g->colr == 0;
    else transparent = (g->colr & 0x0F) == 0;
    if (transparent) {
      write_reg(g, 1, (uint16_t)(g->r[1].value + 1));
      return;
    }
  }
  uint8_t colour = g->colr;
  if ((g->por & 0x02) && !eight_bit) colour = ((x ^ y) & 1) ? (uint8_t)(g->colr >> 4) : (uint8_t)(g->colr & 0x0F);
  uint16_t key = (uint16_t)(((y << 5) & 0x1FFF) | ((x >> 3) & 0x1F));
  if (key != g->pix_primary.offset) {
    move_primary(g);
    g->pix_primary.offset = key;
  }
  uint32_t index = 7 - (x & 7);
  g->pix_primary.data[index] = colour;
  g->pix_primary.bitpend |= (uint8_t)(1u << index);
  if (g->pix_primary.bitpend == 0xFF) move_primary(g);
  write_reg(g, 1, (uint16_t)(g->r[1].value + 1));
}

uint16_t read_pixel(Gsu* g) {
  flush(g, &g->pix_secondary);
  flush(g, &g->pix_primary);
  uint8_t x = (uint8_t)g->r[1].value;
  uint8_t y = (uint8_t)g->r[2].value;
  uint32_t base = plot_address(g, x, y);
  uint32_t planes = kBitplanes[g->scmr & 3];
  uint32_t cost = gsu_memory_cost(g);
  uint16_t colour = 0;
  const uint8_t* ram = row_planes(g, base);
  for (uint32_t p = 0; p < planes; ++p) {
    gsu_spend(g, cost);
    const uint32_t offset = plane_offset(p);
    uint8_t byte = ram ? ram[offset] : gsu_bus_byte(g, base + offset);
    colour |= (uint16_t)(((byte >> (7 - (x & 7))) & 1) << p);
  }
  return colour;
}

// ---- arithmetic ----

void add(Gsu* g, uint16_t b, bool with_carry) {
  uint16_t a = sr(g);
  uint32_t sum = (uint32_t)a + b + (with_carry && carry(g) ? 1 : 0);
  uint16_t result = (uint16_t)sum;
  set_flag(g, kGsuSfrOv, (~(a ^ b) & (a ^ result)) & 0x8000);
  set_flag(g, kGsuSfrCy, sum > 0xFFFF);
  set_sz(g, result);
  write_dr(g, result);
}

void subtract(Gsu* g, uint16_t b, bool with_borrow, bool store) {
  uint16_t a = sr(g);
  int32_t difference = (int32_t)a - b - (with_borrow && !carry(g) ? 1 : 0);
  uint16_t result = (uint16_t)difference;
  set_flag(g, kGsuSfrOv, ((a ^ result) & (a ^ b)) & 0x8000);
  set_flag(g, kGsuSfrCy, difference >= 0);
  set_sz(g, result);
  if (store) write_dr(g, result);
}

void logic(Gsu* g, uint16_t result) {
  set_sz(g, result);
  write_dr(g, result);
}

void multiply(Gsu* g, uint16_t b, bool is_signed) {
  uint16_t result = is_signed ? (uint16_t)((int8_t)sr(g) * (int8_t)b) : (uint16_t)((uint8_t)sr(g) * (uint8_t)b);
  set_sz(g, result);
  write_dr(g, result);
  if (!(g->cfgr & 0x20)) gsu_spend(g, g->clsr ? 1 : 2);
}

void fraction_multiply(Gsu* g, bool long_form) {
  uint32_t product = (uint32_t)((int32_t)(int16_t)sr(g) * (int32_t)(int16_t)g->r[6].value);
  if (long_form) write_reg(g, 4, (uint16_t)product);
  write_dr(g, (uint16_t)(product >> 16));
  set_flag(g, kGsuSfrS, product & 0x80000000u);
  set_flag(g, kGsuSfrZ, (product >> 16) == 0);
  set_flag(g, kGsuSfrCy, product & 0x8000);
  gsu_spend(g, ((g->cfgr & 0x20) ? 3u : 7u) * (g->clsr ? 1u : 2u));
}

void branch(Gsu* g, bool taken) {
  int8_t offset = (int8_t)operand(g);
  if (taken) write_reg(g, 15, (uint16_t)(g->r[15].value + offset));
}

void stop(Gsu* g) {
  const bool taken = gsu_rom_taken(g);
  if (!(g->cfgr & 0x80)) {
    g->irq_pending = 1;
    g->sfr |= kGsuSfrIrq;
  }
  gsu_log_stop(g, g->clock_sync - (uint64_t)(g->budget > 0 ? g->budget : 0));
  g->pipe = 1;
  g->sfr &= (uint16_t)~(kGsuSfrG | kGsuSfrAlt1 | kGsuSfrAlt2 | kGsuSfrB);
  g->pc24 = 0xFFFFFFFFu;
  g->sreg = 0;
  g->dreg = 0;
  gsu_note_rom_owner(g, taken);
}

// Whether `op` does the same with every register number of its row's stretch, so that one handler
// serves the whole stretch, taking the number from the opcode byte.
constexpr bool shares_register(unsigned op) {
  const unsigned k = op & 0x0F;
  switch (op >> 4) {
    case 0x0: return false;
    case 0x3: case 0x4: return k < 12;
    case 0x7: case 0xC: return k != 0;
    case 0x9: return (k >= 1 && k <= 4) || (k >= 8 && k <= 13);
    case 0xD: case 0xE: return k < 15;
    default: return true;
  }
}

// Executes opcode `op` under prefix state `alt` (0 plain, 1 ALT1, 2 ALT2, 3 ALT3), both constants
// here; `byte` is the opcode byte itself, whose low nibble names the register where `op` shares
// its handler with its row's stretch (shares_register).
template <unsigned alt, unsigned op>
[[gnu::always_inline]] inline void execute(Gsu* g, unsigned byte) {
  constexpr unsigned k = op & 0x0F;  // what the instruction does
  const unsigned n = shares_register(op) ? byte & 0x0F : k;  // the register it names
  const uint16_t s = sr(g);
  const uint16_t sfr = g->sfr;
  switch (op >> 4) {
    case 0x0:
      switch (op) {
        case 0x00: stop(g); return;
        case 0x01: break;
        case 0x02:
          if (g->cbr != (g->r[15].value & 0xFFF0)) {
            g->cbr = g->r[15].value & 0xFFF0;
            gsu_invalidate_cache(g);
          }
          break;
        case 0x03: {
          uint16_t result = s >> 1;
          set_flag(g, kGsuSfrCy, s & 1);
          set_sz(g, result);
          write_dr(g, result);
          break;
        }
        case 0x04: {
          uint16_t result = (uint16_t)(s << 1 | (carry(g) ? 1 : 0));
          set_flag(g, kGsuSfrCy, s & 0x8000);
          set_sz(g, result);
          write_dr(g, result);
          break;
        }
        default: {
          bool sign = sfr & kGsuSfrS, overflow = sfr & kGsuSfrOv, zero = sfr & kGsuSfrZ, cy = sfr & kGsuSfrCy;
          bool taken;
          switch (op) {
            case 0x05: taken = true; break;
            case 0x06: taken = sign == overflow; break;
            case 0x07: taken = sign != overflow; break;
            case 0x08: taken = !zero; break;
            case 0x09: taken = zero; break;
            case 0x0A: taken = !sign; break;
            case 0x0B: taken = sign; break;
            case 0x0C: taken = !cy; break;
            case 0x0D: taken = cy; break;
            case 0x0E: taken = !overflow; break;
            default: taken = overflow; break;
          }
          branch(g, taken);
          break;
        }
      }
      break;
    case 0x1:
      if (!(sfr & kGsuSfrB)) {
        g->dreg = (uint8_t)n;
        return;
      }
      write_reg(g, n, s);
      break;
    case 0x2:
      g->sreg = g->dreg = (uint8_t)n;
      g->sfr |= kGsuSfrB;
      return;
    case 0x3:
      if (k < 12) {
        g->ram_addr = g->r[n].value;
        if (alt & 1) ram_write(g, g->r[n].value, (uint8_t)s);
        else ram_write_word(g, g->r[n].value, s);
      } else if (k == 12) {
        uint16_t counter = (uint16_t)(g->r[12].value - 1);
        write_reg(g, 12, counter);
        set_sz(g, counter);
        if (counter) write_reg(g, 15, g->r[13].value);
      } else {
        // ALT1, ALT2, ALT3: set the prefix, clear B.
        uint16_t bits = k == 13 ? (uint16_t)kGsuSfrAlt1 : k == 14 ? (uint16_t)kGsuSfrAlt2 : (uint16_t)(kGsuSfrAlt1 | kGsuSfrAlt2);
        g->sfr = (uint16_t)((g->sfr | bits) & ~kGsuSfrB);
        return;
      }
      break;
    case 0x4:
      if (k < 12) {
        uint16_t address = g->r[n].value;
        if (alt & 1) {
          g->ram_addr = address;
          write_dr(g, ram_read(g, address));
        } else {
          write_dr(g, ram_read_word(g, address));
        }
        break;
      }
      switch (k) {
        case 12:
          if (alt & 1) {
            uint16_t colour = read_pixel(g);
            set_flag(g, kGsuSfrZ, colour == 0);
            set_flag(g, kGsuSfrS, false);
            write_dr(g, colour);
          } else {
            plot(g);
          }
          break;
        case 13: logic(g, (uint16_t)(s >> 8 | s << 8)); break;
        case 14:
          if (alt & 1) g->por = s & 0x1F;
          else write_colour(g, (uint8_t)s);
          break;
        default: logic(g, (uint16_t)~s); break;
      }
      break;
    case 0x5: {
      uint16_t b = (alt & 2) ? (uint16_t)n : g->r[n].value;
      add(g, b, alt & 1);
      break;
    }
    case 0x6:
      if (alt == 3) subtract(g, g->r[n].value, false, false);
      else subtract(g, alt == 2 ? (uint16_t)n : g->r[n].value, alt == 1, true);
      break;
    case 0x7:
      if (k == 0) {
        uint16_t result = (uint16_t)((g->r[7].value & 0xFF00) | (g->r[8].value >> 8));
        write_dr(g, result);
        set_flag(g, kGsuSfrOv, result & 0xC0C0);
        set_flag(g, kGsuSfrS, result & 0x8080);
        set_flag(g, kGsuSfrCy, result & 0xE0E0);
        set_flag(g, kGsuSfrZ, result & 0xF0F0);
      } else {
        uint16_t b = (alt & 2) ? (uint16_t)n : g->r[n].value;
        logic(g, (alt & 1) ? (uint16_t)(s & ~b) : (uint16_t)(s & b));
      }
      break;
    case 0x8: multiply(g, (alt & 2) ? (uint16_t)n : g->r[n].value, !(alt & 1)); break;
    case 0x9:
      switch (k) {
        case 0x0: ram_write_word(g, g->ram_addr, s); break;
        case 0x1: case 0x2: case 0x3: case 0x4: write_reg(g, 11, (uint16_t)(g->r[15].value + n)); break;
        case 0x5: logic(g, (uint16_t)(int16_t)(int8_t)s); break;
        case 0x6: {
          uint16_t result = (alt & 1) && s == 0xFFFF ? 0 : (uint16_t)((int16_t)s >> 1);
          set_flag(g, kGsuSfrCy, s & 1);
          logic(g, result);
          break;
        }
        case 0x7: {
          uint16_t result = (uint16_t)((carry(g) ? 0x8000 : 0) | s >> 1);
          set_flag(g, kGsuSfrCy, s & 1);
          logic(g, result);
          break;
        }
        case 0xE: {
          uint16_t result = s & 0xFF;
          set_flag(g, kGsuSfrZ, result == 0);
          set_flag(g, kGsuSfrS, result & 0x80);
          write_dr(g, result);
          break;
        }
        case 0xF: fraction_multiply(g, alt & 1); break;
        default: {
          uint16_t target = g->r[n].value;
          if (alt & 1) {
            g->pbr = target & 0x7F;
            write_reg(g, 15, s);
            g->cbr = s & 0xFFF0;
            gsu_invalidate_cache(g);
          } else {
            write_reg(g, 15, target);
          }
          break;
        }
      }
      break;
    case 0xA: {
      uint8_t byte = operand(g);
      if (alt == 1) write_reg(g, n, ram_read_word(g, (uint16_t)(byte << 1)));
      else if (alt == 2) ram_write_word(g, (uint16_t)(byte << 1), g->r[n].value);
      else write_reg(g, n, (uint16_t)(int16_t)(int8_t)byte);
      break;
    }
    case 0xB:
      if (!(sfr & kGsuSfrB)) {
        g->sreg = (uint8_t)n;
        return;
      }
      {
        uint16_t value = g->r[n].value;
        set_flag(g, kGsuSfrOv, value & 0x80);
        set_sz(g, value);
        write_dr(g, value);
      }
      break;
    case 0xC:
      if (k == 0) {
        uint16_t result = s >> 8;
        set_flag(g, kGsuSfrZ, result == 0);
        set_flag(g, kGsuSfrS, result & 0x80);
        write_dr(g, result);
      } else {
        uint16_t b = (alt & 2) ? (uint16_t)n : g->r[n].value;
        logic(g, (alt & 1) ? (uint16_t)(s ^ b) : (uint16_t)(s | b));
      }
      break;
    case 0xD:
      if (k < 15) {
        uint16_t result = (uint16_t)(g->r[n].value + 1);
        set_sz(g, result);
        write_reg(g, n, result);
      } else if (alt == 2) {
        complete_ram(g);
        g->rambr = s & 1;
      } else if (alt == 3) {
        complete_rom(g);
        g->rombr = s & 0x7F;
      } else {
        write_colour(g, rom_buffer(g));
      }
      break;
    case 0xE:
      if (k < 15) {
        uint16_t result = (uint16_t)(g->r[n].value - 1);
        set_sz(g, result);
        write_reg(g, n, result);
      } else {
        uint8_t byte = rom_buffer(g);
        switch (alt) {
          case 0: write_dr(g, byte); break;
          case 1: write_dr(g, (uint16_t)(byte << 8 | (s & 0xFF))); break;
          case 2: write_dr(g, (uint16_t)((s & 0xFF00) | byte)); break;
          default: write_dr(g, (uint16_t)(int16_t)(int8_t)byte); break;
        }
      }
      break;
    default: {
      uint16_t word = operand_word(g);
      if (alt == 1) write_reg(g, n, ram_read_word(g, word));
      else if (alt == 2) ram_write_word(g, word, g->r[n].value);
      else write_reg(g, n, word);
      break;
    }
  }
  end_instruction(g);
}

using GsuHandler = void (*)(Gsu*, unsigned);

template <unsigned index>
void handle(Gsu* g, unsigned byte) {
  execute<(index >> 8), (index & 0xFF)>(g, byte);
}

// The prefix state as far as it changes what `op` does: the states it does not tell apart share one
// handler, which keeps the handlers' code small.
constexpr unsigned effective_alt(unsigned op, unsigned alt) {
  const unsigned k = op & 0x0F;
  switch (op >> 4) {
    case 0x0: case 0x1: case 0x2: case 0xB: return 0;
    case 0x3: return k < 12 ? alt & 1 : 0;
    case 0x4: return k == 13 || k == 15 ? 0 : alt & 1;
    case 0x5: case 0x6: case 0x8: return alt;
    case 0x7: case 0xC: return k != 0 ? alt : 0;
    case 0x9: return k == 6 || (k >= 8 && k <= 13) || k == 15 ? alt & 1 : 0;
    case 0xA: case 0xF: return alt == 3 ? 0 : alt;  // ALT3 acts as no prefix
    case 0xD: return k == 15 && alt >= 2 ? alt : 0;  // ALT1 GETC is GETC
    default: return k == 15 ? alt : 0;
  }
}

// The handler that serves prefix state and opcode `index` (prefix state times 256 plus opcode):
// the first register number of its row's stretch under its effective prefix state.
constexpr unsigned serving_index(unsigned index) {
  const unsigned op = index & 0xFF;
  unsigned first = op;
  if (shares_register(op)) {
    const unsigned k = op & 0x0F;
    const unsigned row = op >> 4;
    first = (op & 0xF0) | ((row == 0x7 || row == 0xC) ? 1 : row == 0x9 ? (k <= 4 ? 1 : 8) : 0);
  }
  return effective_alt(op, index >> 8) << 8 | first;
}

constexpr unsigned kHandlerCount = [] {
  unsigned count = 0;
  for (unsigned index = 0; index < 1024; ++index) count += serving_index(index) == index;
  return count;
}();

// The handlers' own indices, in order.
constexpr std::array<uint16_t, kHandlerCount> kServing = [] {
  std::array<uint16_t, kHandlerCount> serving{};
  unsigned count = 0;
  for (unsigned index = 0; index < 1024; ++index)
    if (serving_index(index) == index) serving[count++] = (uint16_t)index;
  return serving;
}();

// The dispatch tables: a slot per prefix state and opcode (prefix state, SFR bits 8-9, times 256
// plus the opcode) naming one of the few distinct handlers. Slots are bytes, not pointers: only
// the handlers need relocating when the program loads.
struct GsuDispatch {
  std::array<GsuHandler, kHandlerCount> handlers;
  std::array<uint8_t, 1024> slot;
};

template <size_t... i>
constexpr GsuDispatch make_dispatch(std::index_sequence<i...>) {
  GsuDispatch dispatch{{&handle<kServing[i]>...}, {}};
  std::array<uint8_t, 1024> slot_of{};  // by serving index
  for (unsigned slot = 0; slot < kHandlerCount; ++slot) slot_of[kServing[slot]] = (uint8_t)slot;
  for (unsigned index = 0; index < 1024; ++index) dispatch.slot[index] = slot_of[serving_index(index)];
  return dispatch;
}

static_assert(kHandlerCount <= 256, "a slot is a byte");
constexpr GsuDispatch kDispatch = make_dispatch(std::make_index_sequence<kHandlerCount>{});

}  // namespace

namespace {

// One step of a running GSU; the caller keeps PBR:R15 of the step (pc24).
[[gnu::always_inline]] inline void step_running(Gsu* g, uint32_t cache_cost) {
  uint8_t op = g->pipe;
  g->pipe = fetch(g, cache_cost);
  g->r[15].modified = 0;
  kDispatch.handlers[kDispatch.slot[(uint32_t)(g->sfr & (kGsuSfrAlt1 | kGsuSfrAlt2)) | op]](g, op);
  if (g->r[14].modified) {
    g->sfr |= kGsuSfrR;
    g->r[14].modified = 0;
    g->rom_wait = gsu_memory_cost(g);
  }
  if (!g->r[15].modified) g->r[15].value = (uint16_t)(g->r[15].value + 1);
}

inline uint32_t step_pc24(const Gsu* g) { return (uint32_t)g->pbr << 16 | g->r[15].value; }

}  // namespace

void gsu_step(Gsu* g) {
  if (!(g->sfr & kGsuSfrG)) {
    gsu_spend(g, 6);
    return;
  }
  g->pc24 = step_pc24(g);
  step_running(g, gsu_cache_cost(g));
}

namespace {

// Steps while the GSU runs and the budget holds at least 6 cycles; with `counted`, at most `limit`
// steps. Nothing reads pc24 while steps run, so only the last one's is stored; a STOP stores its own.
template <bool counted>
[[gnu::always_inline]] inline uint32_t run_running(Gsu* g, uint32_t limit) {
  // Only the S-CPU writes CLSR, and it waits while this runs.
  const uint32_t cache_cost = gsu_cache_cost(g);
  uint32_t steps = 0;
  uint16_t pc;
  uint8_t bank;
  do {
    pc = g->r[15].value;
    bank = g->pbr;
    step_running(g, cache_cost);
    ++steps;
  } while (g->budget >= 6 && (!counted || steps < limit) && (g->sfr & kGsuSfrG));
  if (g->sfr & kGsuSfrG) g->pc24 = (uint32_t)bank << 16 | pc;
  return steps;
}

}  // namespace

uint32_t gsu_run_running(Gsu* g, uint32_t limit) {
  // Every step spends at least a cycle and none starts under 6, so a budget under the limit ends
  // the run before the limit does.
  if (g->budget < (int64_t)limit) return run_running<false>(g, limit);
  return run_running<true>(g, limit);
}
