// The GSU's life, its S-CPU registers, its 24-bit bus, the clock, the start ring and the section.
#include "machine/gsu/gsu.h"

#include <cstdlib>
#include <cstring>

#include "machine/gsu/gsu_internal.h"
#include "services/state_stream.h"

// The section is moved as the struct's raw bytes, so the host byte order must be little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the section is the record's own bytes");

namespace {

// The ring is shared by every GSU in the process. g_ring_count counts all starts ever logged and
// is masked into an index, which wraps correctly only while kGsuStartRingSize is a power of two.
GsuStartRecord g_ring[kGsuStartRingSize];
uint32_t g_ring_count = 0;
const Gsu* g_ring_owner = nullptr;  // the GSU that logged the newest entry

// The S-CPU's interrupt vectors while the GSU owns the ROM point into $0100-$010C.
const uint8_t kRomPattern[16] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01,
                                 0x00, 0x01, 0x08, 0x01, 0x00, 0x01, 0x0C, 0x01};

// Smears the top set bit of size-1 downward: size 0x180000 gives mask 0x1FFFFF, and size 0 gives
// 0.
uint32_t mask_for(uint32_t size) {
  if (!size) return 0;
  uint32_t mask = size - 1;
  for (int shift = 1; shift < 32; shift <<= 1) mask |= mask >> shift;
  return mask;
}

// Applied after both create and reset; pc24 of 0xFFFFFFFF marks that no program is running, as it
// does after G is cleared and on loads.
void initial_values(Gsu* g) {
  g->vcr = 4;
  g->pipe = 1;
  g->pix_primary.offset = 0xFFFF;
  g->pix_secondary.offset = 0xFFFF;
  g->pc24 = 0xFFFFFFFFu;
}

// Returns 0 when there is no source pointer or it points to null.
uint64_t source_clock(const Gsu* g) { return g->clock_source && *g->clock_source ? **g->clock_source : 0; }

// The stop clock stays 0 until gsu_log_stop fills it, and ownership passes to the GSU that logged
// this start.
void log_start(Gsu* g) {
  GsuStartRecord& entry = g_ring[g_ring_count & (kGsuStartRingSize - 1)];
  entry.start_master = g->clock_sync;
  entry.stop_master = 0;
  entry.pc24 = g->pc24;
  ++g_ring_count;
  g_ring_owner = g;
}

// Sets G and forms the 24-bit program address from PBR and R15.
void start(Gsu* g) {
  g->sfr |= kGsuSfrG;
  g->pc24 = (uint32_t)g->pbr << 16 | g->r[15].value;
}

}  // namespace

// calloc zeroes every field; a null ROM or RAM gets size 0 and mask 0.
Gsu* gsu_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size) {
  Gsu* g = static_cast<Gsu*>(std::calloc(1, sizeof(Gsu)));
  if (!g) return nullptr;
  g->rom = rom;
  g->rom_size = rom ? rom_size : 0;
  g->rom_mask = mask_for(g->rom_size);
  g->ram = ram;
  g->ram_size = ram ? ram_size : 0;
  g->ram_mask = mask_for(g->ram_size);
  initial_values(g);
  return g;
}

void gsu_free(Gsu* g) {
  if (!g) return;
  // Drops ring ownership so the owner pointer never refers to freed memory.
  if (g_ring_owner == g) g_ring_owner = nullptr;
  std::free(g);
}

void gsu_reset(Gsu* g) {
  if (!g) return;
  // Memory, clock source, step count and owner callback survive the reset; everything else is
  // zeroed, then the initial values are applied.
  Gsu kept = *g;
  std::memset(g, 0, sizeof *g);
  g->rom = kept.rom;
  g->rom_size = kept.rom_size;
  g->rom_mask = kept.rom_mask;
  g->ram = kept.ram;
  g->ram_size = kept.ram_size;
  g->ram_mask = kept.ram_mask;
  g->clock_source = kept.clock_source;
  g->steps = kept.steps;
  g->rom_owner_changed = kept.rom_owner_changed;
  g->rom_owner_ctx = kept.rom_owner_ctx;
  initial_values(g);
  // The master clock runs on through a console reset: owe nothing for the time before it.
  g->clock_sync = source_clock(g);
  // Reset clears G, so the cartridge is told ROM ownership may have changed.
  if (g->rom_owner_changed) g->rom_owner_changed(g->rom_owner_ctx);
}

uint8_t gsu_bus_read(const Gsu* g, uint32_t address) { return gsu_bus_byte(g, address); }

// A pending ROM fetch completes once the cycles reach rom_wait: R is cleared and the byte at
// ROMBR:R14 latched. With rom_wait 5, a call with 3 cycles leaves 2. A pending RAM write lands
// only for RAMBR 0 or 1, in bank 0x70 or 0x71.
void gsu_advance_buffers(Gsu* g, uint32_t cycles) {
  if (g->rom_wait) {
    if (cycles >= g->rom_wait) {
      g->rom_wait = 0;
      g->sfr &= (uint16_t)~kGsuSfrR;
      g->rom_byte = gsu_bus_byte(g, (uint32_t)g->rombr << 16 | g->r[14].value);
    } else {
      g->rom_wait -= cycles;
    }
  }
  if (g->ram_wait) {
    if (cycles >= g->ram_wait) {
      g->ram_wait = 0;
      if (g->rambr < 2) gsu_bus_write_ram(g, (0x70u + g->rambr) << 16 | g->ram_wr_addr, g->ram_wr_byte);
    } else {
      g->ram_wait -= cycles;
    }
  }
}

void gsu_invalidate_cache(Gsu* g) { std::memset(g->cache_valid, 0, sizeof g->cache_valid); }

// Only the GSU that logged the newest entry may close it, and the first stop recorded wins.
void gsu_log_stop(const Gsu* g, uint64_t stop_clock) {
  if (g_ring_owner != g || !g_ring_count) return;
  GsuStartRecord& entry = g_ring[(g_ring_count - 1) & (kGsuStartRingSize - 1)];
  if (!entry.stop_master) entry.stop_master = stop_clock;
}

// Copies the newest n records oldest first, where n is limited by capacity, the count and the ring
// size: capacity 3 after 10 starts returns starts 7, 8 and 9.
uint32_t gsu_start_log_query(GsuStartRecord* out, uint32_t capacity) {
  if (!out) return 0;
  uint32_t n = capacity;
  if (n > g_ring_count) n = g_ring_count;
  if (n > kGsuStartRingSize) n = kGsuStartRingSize;
  for (uint32_t i = 0; i < n; ++i) out[i] = g_ring[(g_ring_count - n + i) & (kGsuStartRingSize - 1)];
  return n;
}

// Acts once after a load: a saved clock more than kGsuResyncDistance from the master clock is
// re-anchored; a closer one keeps its owed time.
void gsu_state_loaded(Gsu* g, uint64_t master_clock) {
  if (!g || !g->clock_check_pending) return;
  g->clock_check_pending = 0;
  uint64_t distance = g->clock_sync > master_clock ? g->clock_sync - master_clock : master_clock - g->clock_sync;
  if (distance > kGsuResyncDistance) g->clock_sync = master_clock;
}

namespace {

// The catch-up's general path: a running GSU, pending buffers, a load to check or a clock that
// went back.
[[gnu::noinline]] void run_to_clock(Gsu* g, uint64_t master_clock) {
  if (g->clock_check_pending) gsu_state_loaded(g, master_clock);
  uint64_t previous = g->clock_sync;
  g->clock_sync = master_clock;
  // A clock that went back drops the budget and runs nothing.
  if (master_clock < previous) {
    g->budget = 0;
    return;
  }
  // The budget is kept in master cycles; whatever gsu_run_budget returns is added to steps.
  g->budget += (int64_t)(master_clock - previous);
  g->steps += gsu_run_budget(g, kGsuStepCap);
}

}  // namespace

void gsu_run_to_clock(Gsu* g, uint64_t master_clock) {
  if (!g) return;
  // Most catch-ups find the GSU stopped with its buffers idle: it only spends whole 6-cycle steps,
  // here all at once, as gsu_run_budget would.
  if (!((g->sfr & kGsuSfrG) | g->rom_wait | g->ram_wait | g->clock_check_pending) && master_clock >= g->clock_sync) {
    int64_t budget = g->budget + (int64_t)(master_clock - g->clock_sync);
    // A budget of kGsuStepCap steps or more takes the general path.
    if (budget < 6 * (int64_t)kGsuStepCap) {
      g->clock_sync = master_clock;
      if (budget >= 6) {
        // Example: a budget of 20 gives (14 / 6) + 1 = 3 steps, spends 18 and carries 2.
        const uint64_t idle = (uint64_t)(budget - 6) / 6 + 1;
        budget -= (int64_t)(idle * 6);
        g->steps += idle;
      }
      g->budget = budget;
      return;
    }
  }
  run_to_clock(g, master_clock);
}

uint8_t gsu_read_reg(Gsu* g, uint32_t address) {
  if (!g) return 0;
  // Offsets 0x00-0x1F are R0-R15, low byte first; 0x100-0x2FF read the cache offset by CBR, modulo
  // 512.
  uint32_t offset = (address - 0x3000) & 0x3FF;
  if (offset < 0x20) return (uint8_t)(g->r[offset >> 1].value >> (8 * (offset & 1)));
  if (offset >= 0x100 && offset < 0x300) return g->cache[(offset - 0x100 + g->cbr) & 0x1FF];
  switch (offset) {
    case 0x30: return (uint8_t)g->sfr;
    case 0x31: {
      uint8_t high = (uint8_t)(g->sfr >> 8);
      // Reading the high byte of SFR clears the IRQ bit and the pending line.
      g->sfr &= (uint16_t)~kGsuSfrIrq;
      g->irq_pending = 0;
      return high;
    }
    case 0x34: return g->pbr;
    case 0x36: return g->rombr;
    case 0x3B: return g->vcr;
    case 0x3C: return g->rambr;
    case 0x3E: return (uint8_t)g->cbr;
    case 0x3F: return (uint8_t)(g->cbr >> 8);
    default: return 0;
  }
}

namespace {

void write_reg(Gsu* g, uint32_t address, uint8_t value);

}  // namespace

void gsu_write_reg(Gsu* g, uint32_t address, uint8_t value) {
  if (!g) return;
  // Ownership is sampled before the write so gsu_note_rom_owner can compare it with the state
  // after.
  const bool taken = gsu_rom_taken(g);
  write_reg(g, address, value);
  gsu_note_rom_owner(g, taken);
}

namespace {

void write_reg(Gsu* g, uint32_t address, uint8_t value) {
  uint32_t offset = (address - 0x3000) & 0x3FF;
  if (offset < 0x20) {
    GsuRegister& reg = g->r[offset >> 1];
    reg.value = (offset & 1) ? (uint16_t)((reg.value & 0x00FF) | value << 8) : (uint16_t)((reg.value & 0xFF00) | value);
    reg.modified = 1;
    // Writing either byte of R14 starts a ROM fetch: R is set and the wait comes from
    // gsu_memory_cost.
    if ((offset >> 1) == 14) {
      g->sfr |= kGsuSfrR;
      g->rom_wait = gsu_memory_cost(g);
    }
    // Only the high byte of R15 starts the GSU and logs the start; the low byte is just stored.
    if (offset == 0x1F) {
      start(g);
      log_start(g);
    }
    return;
  }
  if (offset >= 0x100 && offset < 0x300) {
    uint32_t index = (offset - 0x100 + g->cbr) & 0x1FF;
    g->cache[index] = value;
    // A 16-byte cache line is marked valid only when its last byte is written.
    if ((index & 15) == 15) g->cache_valid[index >> 4] = 1;
    return;
  }
  switch (offset) {
    case 0x30: {
      // Clearing G resets CBR, empties the cache and marks no program running; setting G here
      // starts the GSU without logging a start.
      bool was_running = g->sfr & kGsuSfrG;
      g->sfr = (uint16_t)((g->sfr & 0xFF00) | value);
      bool running = g->sfr & kGsuSfrG;
      if (was_running && !running) {
        g->cbr = 0;
        gsu_invalidate_cache(g);
        g->pc24 = 0xFFFFFFFFu;
      } else if (!was_running && running) {
        start(g);
      }
      break;
    }
    case 0x31: g->sfr = (uint16_t)((g->sfr & 0x00FF) | value << 8); break;
    case 0x33: g->bramr = value & 1; break;
    case 0x34:
      g->pbr = value & 0x7F;
      // A new PBR empties the cache.
      gsu_invalidate_cache(g);
      break;
    case 0x37: g->cfgr = value & 0xA0; break;
    case 0x38: g->scbr = value; break;
    case 0x39: g->clsr = value & 1; break;
    case 0x3A: g->scmr = value & 0x3F; break;
    default: break;
  }
}

}  // namespace

uint8_t gsu_read_ram(Gsu* g, uint32_t offset, uint8_t open_bus) {
  if (!g) return open_bus;
  // While the GSU owns RAM the S-CPU sees open_bus; writes below do not check ownership.
  if (!gsu_cpu_has_ram(g)) return open_bus;
  const uint8_t* byte = gsu_ram_byte_at(g, offset);
  return byte ? *byte : open_bus;
}

void gsu_write_ram(Gsu* g, uint32_t offset, uint8_t value) {
  if (!g) return;
  if (uint8_t* byte = gsu_ram_byte_at(g, offset)) *byte = value;
}

uint8_t gsu_read_rom(Gsu* g, uint32_t address) {
  if (!g) return 0;
  // While running with SCMR bit 4 set, ROM reads return the 16-byte vector pattern.
  if ((g->sfr & kGsuSfrG) && (g->scmr & 0x10)) return kRomPattern[address & 0xF];
  const uint8_t* byte = gsu_rom_byte_at(g, address);
  return byte ? *byte : 0;
}

bool gsu_irq_pending(const Gsu* g) { return g && g->irq_pending; }

// Without a GSU, the S-CPU keeps both ROM and RAM.
bool gsu_cpu_has_rom(const Gsu* g) { return !g || !gsu_rom_taken(g); }

bool gsu_cpu_has_ram(const Gsu* g) { return !g || !((g->sfr & kGsuSfrG) && (g->scmr & 0x08)); }

void gsu_serialize(Gsu* g, StateStream* stream) {
  if (!g || !stream) return;
  // Through a scratch copy: a pass that moves no bytes, or a section that fails, leaves the live
  // chip alone.
  Gsu* copy = static_cast<Gsu*>(std::malloc(sizeof(Gsu)));
  if (!copy) {
    stream->error = true;
    return;
  }
  *copy = *g;
  // kGsuSectionSize bytes are moved starting at r, as raw memory.
  state_transfer(stream, copy->r, kGsuSectionSize);
  // The checks below run only when bytes were actually loaded without error.
  if (state_stream_loading(stream) && state_stream_moves_bytes(stream) && !stream->error) {
    // A loaded section is outside input: indices and register widths are masked, the zero bytes
    // zeroed, and the waits and the budget bounded so a hostile value cannot stall the chip.
    for (GsuRegister& reg : copy->r) {
      reg.modified = reg.modified != 0;
      reg.zero = 0;
    }
    copy->sreg &= 0xF;
    copy->dreg &= 0xF;
    copy->pbr &= 0x7F;
    copy->rombr &= 0x7F;
    copy->rambr &= 1;
    copy->bramr &= 1;
    copy->cfgr &= 0xA0;
    copy->clsr &= 1;
    copy->scmr &= 0x3F;
    copy->cbr &= 0xFFF0;
    if (copy->rom_wait > 6) copy->rom_wait = 6;
    if (copy->ram_wait > 6) copy->ram_wait = 6;
    for (uint8_t& valid : copy->cache_valid) valid = valid != 0;
    copy->irq_pending = copy->irq_pending != 0;
    copy->zero0 = copy->zero1 = copy->zero4 = 0;
    std::memset(copy->zero2, 0, sizeof copy->zero2);
    std::memset(copy->zero3, 0, sizeof copy->zero3);
    std::memset(copy->zero5, 0, sizeof copy->zero5);
    copy->pix_primary.zero = copy->pix_secondary.zero = 0;
    // The budget is clamped to plus or minus kGsuResyncDistance.
    const int64_t bound = (int64_t)kGsuResyncDistance;
    if (copy->budget > bound) copy->budget = bound;
    if (copy->budget < -bound) copy->budget = -bound;
    // The machine's clock is not the loaded one yet (the CPU context comes after the sections).
    copy->clock_check_pending = 1;
    // A running program's address is rebuilt from PBR and R15 minus one.
    copy->pc24 = (copy->sfr & kGsuSfrG) ? ((uint32_t)copy->pbr << 16 | (uint16_t)(copy->r[15].value - 1)) : 0xFFFFFFFFu;
    *g = *copy;
    // The cartridge is told that ROM ownership may have changed after the load.
    if (g->rom_owner_changed) g->rom_owner_changed(g->rom_owner_ctx);
  }
  std::free(copy);
}
