// The CX4's life, its S-CPU registers, its 24-bit bus, the clock and the save-state section.
#include "machine/cx4/cx4.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cx4/cx4_internal.h"
#include "services/state_stream.h"

namespace {

// Process-wide, not per chip: once any chip trips the sync guard, later trips by this or any other
// chip print nothing.
bool g_guard_reported = false;

// Banks $00-$3F and $80-$BF: their upper halves map ROM, and their $6000-$7FFF ranges hold the
// chip's data RAM and registers.
bool system_bank(uint32_t bank) { return bank < 0x40 || (bank >= 0x80 && bank < 0xC0); }

}  // namespace

// ROM covers all of banks $C0-$FF and only the $8000-$FFFF half of system banks; for example
// $00:8000 is ROM, $40:8000 is not.
bool cx4_rom_area(uint32_t address) {
  uint32_t bank = address >> 16;
  return bank >= 0xC0 || (system_bank(bank) && (address & 0xFFFF) >= 0x8000);
}

// Battery RAM sits only in the lower halves of banks $70-$77, giving eight 32 KiB windows.
bool cx4_ram_area(uint32_t address) {
  uint32_t bank = address >> 16;
  return bank >= 0x70 && bank <= 0x77 && (address & 0xFFFF) < 0x8000;
}

namespace {


// Shared by create and reset so both start halted; wait values of 3 make cx4_access_wait charge 4
// cycles per ROM or RAM access.
void initial_values(Cx4* c) {
  c->halted = 1;
  c->rom_config = 1;
  c->rom_wait = 3;
  c->ram_wait = 3;
}

// True only when no cache load, DMA or bus transfer is pending, the program is halted, and neither
// lock nor suspend is set; cx4_run_to_clock then drops the owed cycles instead of stepping.
bool idle(const Cx4* c) {
  return !c->cache_load && !c->dma_busy && !c->bus_enable && c->halted && !c->lock && !c->suspend_enable;
}

}  // namespace

// calloc zeroes every field; a null memory pointer forces its size to 0, so the bus code tests the
// size alone before indexing.
Cx4* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
  Cx4* c = static_cast<Cx4*>(std::calloc(1, sizeof(Cx4)));
  if (!c) return nullptr;
  c->rom = rom;
  c->rom_size = rom ? rom_size : 0;
  c->sram = sram;
  c->sram_size = sram ? sram_size : 0;
  initial_values(c);
  return c;
}

void cx4_destroy(Cx4* c) { std::free(c); }

void cx4_reset(Cx4* c) {
  if (!c) return;
  // Everything from the cache up to the clock bookkeeping except the data ROM and the cartridge's
  // memories; the clock is anchored so a reset late in a run owes nothing for the time before it.
  uint32_t data_rom[1024];
  // Saved apart because the memset below wipes the whole struct, data ROM included.
  std::memcpy(data_rom, c->data_rom, sizeof data_rom);
  // Snapshot of every field before the wipe, from which only the cartridge links and data-ROM
  // flags are restored.
  Cx4 kept = *c;
  std::memset(c, 0, sizeof *c);
  std::memcpy(c->data_rom, data_rom, sizeof data_rom);
  c->rom = kept.rom;
  c->rom_size = kept.rom_size;
  c->sram = kept.sram;
  c->sram_size = kept.sram_size;
  c->data_rom_ready = kept.data_rom_ready;
  c->data_rom_warned = kept.data_rom_warned;
  c->clock_source = kept.clock_source;
  // clock_source points at a pointer to the master clock; with no source, or a null one, the
  // anchor is 0.
  c->clock_last = kept.clock_source && *kept.clock_source ? **kept.clock_source : 0;
  initial_values(c);
}

// One cycle plus the area's wait value, so the reset value of 3 costs 4 cycles; registers and data
// RAM cost 1.
uint32_t cx4_access_wait(const Cx4* c, uint32_t address) {
  if (cx4_rom_area(address)) return c->rom_wait + 1u;
  if (cx4_ram_area(address)) return c->ram_wait + 1u;
  return 1;
}

uint8_t cx4_bus_read(Cx4* c, uint32_t address) {
  address &= 0xFFFFFF;
  if (cx4_rom_area(address)) {
    if (!c->rom_size) return 0;
    // Bank bits shift right one into bits 15-20 and join the low 15 bits, so each bank's 32 KiB
    // follow the previous one: $01:8000 gives (0x18000>>1 & 0x1F8000) = 0x8000. The modulo mirrors
    // images smaller than the map.
    return c->rom[((address >> 1 & 0x1F8000) | (address & 0x7FFF)) % c->rom_size];
  }
  if (cx4_ram_area(address)) {
    // Battery RAM is often absent on these boards: no RAM reads 0.
    if (!c->sram_size) return 0;
    // Same folding limited to three bank bits: $71:0000 gives 0x8000, so banks $70-$77 form one
    // linear 256 KiB range, mirrored by the modulo.
    return c->sram[((address >> 1 & 0x38000) | (address & 0x7FFF)) % c->sram_size];
  }
  // Banks $40-$6F and $78-$BF outside RAM read 0 here.
  if (!system_bank(address >> 16)) return 0;
  uint32_t low = address & 0xFFFF;
  // Both ranges index by the low 12 bits, so $6010 and $7010 reach the same data_ram byte.
  if ((low >= 0x6000 && low < 0x6C00) || (low >= 0x7000 && low < 0x7C00)) return c->data_ram[low & 0xFFF];
  // The rest of $6000-$7FFF folds onto $7C00-$7FFF by its low 10 bits: $6F40 becomes $7F40.
  if (low >= 0x6000 && low < 0x8000) return cx4_register_read(c, 0x7C00 | (low & 0x3FF));
  return 0;
}

void cx4_bus_write(Cx4* c, uint32_t address, uint8_t value) {
  address &= 0xFFFFFF;
  // ROM ignores writes.
  if (cx4_rom_area(address)) return;
  if (cx4_ram_area(address)) {
    // Writes are dropped when the board has no battery RAM.
    if (c->sram_size) c->sram[((address >> 1 & 0x38000) | (address & 0x7FFF)) % c->sram_size] = value;
    return;
  }
  if (!system_bank(address >> 16)) return;
  uint32_t low = address & 0xFFFF;
  if ((low >= 0x6000 && low < 0x6C00) || (low >= 0x7000 && low < 0x7C00)) c->data_ram[low & 0xFFF] = value;
  else if (low >= 0x6000 && low < 0x8000) cx4_register_write(c, 0x7C00 | (low & 0x3FF), value);
}

uint8_t cx4_status(const Cx4* c) {
  bool busy = cx4_busy(c);
  // Bit 7 busy, bit 6 busy or running, bit 1 the IRQ flag, bit 0 suspend.
  return uint8_t((busy ? 0x80 : 0) | (busy || !c->halted ? 0x40 : 0) | (c->i ? 0x02 : 0) | (c->suspend_enable ? 1 : 0));
}

// Index 0 is the low byte, so multi-byte registers are little-endian.
static uint8_t byte_of(uint32_t value, uint32_t index) { return uint8_t(value >> (8 * index)); }

static void set_byte(uint32_t* value, uint32_t index, uint8_t byte) {
  *value = (*value & ~(0xFFu << (8 * index))) | (uint32_t(byte) << (8 * index));
}

uint8_t cx4_register_read(Cx4* c, uint32_t address) {
  // Sixteen 24-bit registers, three bytes each at $7F80-$7FAF; the 0x3F mask makes $7FC0-$7FEF
  // mirror them. For example $7F85 is offset 5, byte 2 of gpr[1].
  if (address >= 0x7F80 && address < 0x8000 && (address & 0x3F) < 48) {
    uint32_t offset = address & 0x3F;
    return byte_of(c->gpr[offset / 3], offset % 3);
  }
  // Thirty-two vector bytes returned to the S-CPU while the chip is busy.
  if (address >= 0x7F60 && address < 0x7F80) return c->vectors[address & 0x1F];
  switch (address) {
    case 0x7F40: case 0x7F41: case 0x7F42: return byte_of(c->dma_source, address - 0x7F40);
    case 0x7F43: case 0x7F44: return byte_of(c->dma_length, address - 0x7F43);
    case 0x7F45: case 0x7F46: case 0x7F47: return byte_of(c->dma_target, address - 0x7F45);
    case 0x7F48: return c->cache_page;
    case 0x7F49: case 0x7F4A: case 0x7F4B: return byte_of(c->program_base, address - 0x7F49);
    case 0x7F4C: return uint8_t(c->cache_lock[1] << 1 | c->cache_lock[0]);
    case 0x7F4D: case 0x7F4E: return byte_of(c->program_page, address - 0x7F4D);
    case 0x7F4F: return c->last_pc;
    case 0x7F50: return uint8_t(c->rom_wait << 4 | c->ram_wait);
    case 0x7F51: return c->irq_disable;
    case 0x7F52: return c->rom_config;
    // Listed before the status range so these two read 0 rather than status.
    case 0x7F58: case 0x7F5A: return 0;
    default: break;
  }
  // Every other address in $7F53-$7F5F reads the status byte.
  if (address >= 0x7F53 && address <= 0x7F5F) return cx4_status(c);
  return 0;
}

void cx4_register_write(Cx4* c, uint32_t address, uint8_t value) {
  if (address >= 0x7F80 && address < 0x8000 && (address & 0x3F) < 48) {
    uint32_t offset = address & 0x3F;
    set_byte(&c->gpr[offset / 3], offset % 3, value);
    return;
  }
  if (address >= 0x7F60 && address < 0x7F80) {
    c->vectors[address & 0x1F] = value;
    return;
  }
  // Checked before the switch: $7F56-$7F5C start a timed suspend of (address-$7F55)*32 cycles,
  // $7F56 giving 32 and $7F5C giving 224.
  if (address >= 0x7F56 && address <= 0x7F5C) {
    c->suspend_enable = 1;
    c->suspend_cycles = uint8_t((address - 0x7F55) * 32);
    return;
  }
  switch (address) {
    case 0x7F40: case 0x7F41: case 0x7F42: set_byte(&c->dma_source, address - 0x7F40, value); break;
    case 0x7F43: c->dma_length = uint16_t((c->dma_length & 0xFF00) | value); break;
    case 0x7F44: c->dma_length = uint16_t((c->dma_length & 0x00FF) | value << 8); break;
    case 0x7F45: case 0x7F46: case 0x7F47:
      set_byte(&c->dma_target, address - 0x7F45, value);
      // The top target byte starts a DMA, and only while halted, so source, length and the lower
      // target bytes must be written first.
      if (address == 0x7F47 && c->halted) c->dma_busy = 1;
      break;
    case 0x7F48:
      c->cache_page = value & 1;
      // A cache load is only requested while halted; otherwise only the page changes.
      if (c->halted) c->cache_load = 1;
      break;
    case 0x7F49: case 0x7F4A: case 0x7F4B: set_byte(&c->program_base, address - 0x7F49, value); break;
    case 0x7F4C:
      c->cache_lock[0] = value & 1;
      c->cache_lock[1] = value >> 1 & 1;
      break;
    case 0x7F4D: c->program_page = uint16_t((c->program_page & 0x7F00) | value); break;
    case 0x7F4E: c->program_page = uint16_t((c->program_page & 0x00FF) | (value & 0x7F) << 8); break;
    case 0x7F4F:
      c->last_pc = value;
      // Writing the low PC byte starts execution at program_page:value when halted; while running
      // it only updates last_pc.
      if (c->halted) {
        c->pb = c->program_page;
        c->pc = value;
        c->halted = 0;
      }
      break;
    case 0x7F50:
      c->ram_wait = value & 7;
      c->rom_wait = value >> 4 & 7;
      break;
    case 0x7F51:
      c->irq_disable = value & 1;
      // Disabling also drops a raised flag and the pending line, so the S-CPU sees no stale IRQ.
      if (c->irq_disable) {
        c->i = 0;
        c->irq_pending = 0;
      }
      break;
    case 0x7F52: c->rom_config = value & 1; break;
    case 0x7F53:
      // Stop: also ends the DMA a lock left pending, which would otherwise lock the chip again.
      c->lock = 0;
      c->halted = 1;
      c->dma_busy = 0;
      break;
    case 0x7F55:
      // Unlike the timed range, this suspend starts with a count of 0.
      c->suspend_enable = 1;
      c->suspend_cycles = 0;
      break;
    case 0x7F5D: c->suspend_enable = 0; break;
    // Clears only the status flag; irq_pending is not touched here.
    case 0x7F5E: c->i = 0; break;
    default: break;
  }
}

// Within $6000-$7FFF the first $C00 bytes of each 4 KiB half are data RAM; the last $400 are
// registers.
static bool data_ram_window(uint32_t low) { return (low & 0xFFF) < 0xC00; }

// The bank is ignored: only the low 16 bits choose data RAM or a register, as in cx4_bus_read.
uint8_t cx4_read(Cx4* c, uint32_t address) {
  if (!c) return 0;
  uint32_t low = address & 0xFFFF;
  if (low < 0x6000 || low >= 0x8000) return 0;
  if (data_ram_window(low)) return c->data_ram[low & 0xFFF];
  return cx4_register_read(c, 0x7C00 | (low & 0x3FF));
}

void cx4_write(Cx4* c, uint32_t address, uint8_t value) {
  if (!c) return;
  uint32_t low = address & 0xFFFF;
  if (low < 0x6000 || low >= 0x8000) return;
  if (data_ram_window(low)) c->data_ram[low & 0xFFF] = value;
  else cx4_register_write(c, 0x7C00 | (low & 0x3FF), value);
}

uint8_t cx4_read_vector(Cx4* c, uint32_t address) {
  // The low 6 bits pick a byte of $7F40-$7F7F: $FFEA gives offset 0x2A, register $7F6A, a vector
  // byte.
  return c ? cx4_register_read(c, 0x7F40 + (address & 0x3F)) : 0;
}

// A running program alone does not count; only cache loads, DMA and bus transfers, which the cart
// layer uses to hand the S-CPU the vectors.
bool cx4_busy(const Cx4* c) { return c && (c->cache_load || c->dma_busy || c->bus_enable); }

bool cx4_irq_pending(const Cx4* c) { return c && c->irq_pending; }

uint8_t* cx4_ram_pointer(Cx4* c, uint32_t address) {
  if (!c) return nullptr;
  uint32_t low = address & 0xFFFF;
  // Only data RAM is exposed by pointer; register addresses return null so their side effects are
  // never bypassed.
  if (low < 0x6000 || low >= 0x8000 || !data_ram_window(low)) return nullptr;
  return &c->data_ram[low & 0xFFF];
}

void cx4_spend(Cx4* c, uint32_t cycles) {
  // owed may go below zero; the next catch-up's cycles first repay that credit.
  c->owed -= cycles;
  if (!c->bus_enable) return;
  // A pending bus transfer counts down; with bus_wait 4, spending 3 leaves 1, and the next spend
  // of 1 or more performs the access.
  if (cycles < c->bus_wait) {
    c->bus_wait = uint8_t(c->bus_wait - cycles);
    return;
  }
  c->bus_wait = 0;
  c->bus_enable = 0;
  // The access happens only once the wait is fully spent, reading into mdr or writing its low
  // byte.
  if (c->bus_read) c->mdr = cx4_bus_read(c, c->bus_address);
  else if (c->bus_write) cx4_bus_write(c, c->bus_address, uint8_t(c->mdr));
  c->bus_read = 0;
  c->bus_write = 0;
}

void cx4_halt(Cx4* c) {
  c->halted = 1;
  // Halting raises the IRQ unless $7F51 disabled it.
  if (!c->irq_disable) {
    c->i = 1;
    c->irq_pending = 1;
  }
}

void cx4_run_owed(Cx4* c, int64_t step_limit) {
  int64_t steps = 0;
  while (c->owed >= 1 && steps < step_limit) {
    cx4_step(c);
    ++steps;
  }
  // Debt left after step_limit steps is forgiven so the next catch-up does not start behind; the
  // warning prints once per process.
  if (c->owed >= 1) {
    if (!g_guard_reported) {
      g_guard_reported = true;
      std::fprintf(stderr, "[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n");
    }
    c->owed = 0;
  }
}

void cx4_state_loaded(Cx4* c, uint64_t master_clock) {
  // Only after a load that set anchor_pending, so the time before the load is not charged as owed
  // cycles.
  if (!c || !c->anchor_pending) return;
  c->anchor_pending = 0;
  c->clock_last = master_clock;
}

void cx4_run_to_clock(Cx4* c, uint64_t master_clock) {
  // running blocks re-entry when a chip step itself triggers a catch-up.
  if (!c || c->running) return;
  uint64_t previous = c->clock_last;
  c->clock_last = master_clock;
  // First catch-up after a load only re-anchors the clock, owing nothing for the gap.
  if (c->anchor_pending) {
    c->anchor_pending = 0;
    return;
  }
  if (master_clock <= previous) return;
  // 128 bits: a long gap cannot overflow the product.
  unsigned __int128 x = (unsigned __int128)(master_clock - previous) * kCx4ClockHz + c->remainder;
  unsigned __int128 owed = x / kCx4MasterHz;
  // The remainder carries the fraction of a chip cycle, so many short gaps add up to the same
  // total as one long gap.
  c->remainder = uint32_t(x % kCx4MasterHz);
  // A huge product is capped rather than added, so owed cannot overflow.
  c->owed = owed > (unsigned __int128)(INT64_MAX / 2) ? INT64_MAX / 2 : c->owed + int64_t(owed);
  if (c->owed < 1) return;
  if (idle(c)) {
    c->owed = 0;
    return;
  }
  c->running = 1;
  // The slack beyond owed lets instructions that spend less than one cycle still finish the debt
  // before the guard trips.
  cx4_run_owed(c, c->owed + kCx4GuardSlack);
  c->running = 0;
}

void cx4_serialize(Cx4* c, StateStream* stream) {
  if (!c || !stream) return;
  // Through a scratch copy: a pass that moves no bytes, or a section that fails, leaves the live
  // chip alone.
  Cx4* copy = static_cast<Cx4*>(std::malloc(sizeof(Cx4)));
  if (!copy) {
    stream->error = true;
    return;
  }
  *copy = *c;
  // Padding is written as zeros and, on load, read into this array and discarded.
  uint8_t zero[4] = {0, 0, 0, 0};
  for (int page = 0; page < 2; ++page)
    for (int word = 0; word < 256; ++word) state_transfer_u16(stream, &copy->cache[page][word]);
  state_transfer(stream, copy->data_ram, sizeof copy->data_ram);
  state_transfer_u16(stream, &copy->pb);
  // pc is stored as a byte alongside the flags; the field order here is the section's layout and
  // must match on load.
  uint8_t* flags[6] = {&copy->pc, &copy->n, &copy->z, &copy->c, &copy->v, &copy->i};
  for (uint8_t* f : flags) state_transfer_u8(stream, f);
  state_transfer_u32(stream, &copy->a);
  state_transfer_u16(stream, &copy->p);
  state_transfer(stream, zero, 2);
  state_transfer_u64(stream, &copy->mul);
  uint32_t* bus[5] = {&copy->mdr, &copy->rom_data, &copy->ram_data, &copy->mar, &copy->dpr};
  for (uint32_t* r : bus) state_transfer_u32(stream, r);
  for (uint32_t& r : copy->gpr) state_transfer_u32(stream, &r);
  state_transfer(stream, zero, 4);
  uint8_t* control[4] = {&copy->lock, &copy->halted, &copy->irq_disable, &copy->rom_config};
  for (uint8_t* f : control) state_transfer_u8(stream, f);
  state_transfer(stream, copy->vectors, sizeof copy->vectors);
  uint8_t* cache_bytes[8] = {&copy->rom_wait,   &copy->ram_wait,   &copy->suspend_enable, &copy->suspend_cycles,
                             &copy->cache_load, &copy->cache_page, &copy->cache_lock[0],  &copy->cache_lock[1]};
  for (uint8_t* f : cache_bytes) state_transfer_u8(stream, f);
  state_transfer_u32(stream, &copy->cache_tag[0]);
  state_transfer_u32(stream, &copy->cache_tag[1]);
  state_transfer_u32(stream, &copy->program_base);
  state_transfer_u16(stream, &copy->program_page);
  state_transfer_u8(stream, &copy->last_pc);
  state_transfer(stream, zero, 1);
  state_transfer_u8(stream, &copy->dma_busy);
  state_transfer(stream, zero, 3);
  state_transfer_u32(stream, &copy->dma_source);
  state_transfer_u32(stream, &copy->dma_target);
  state_transfer_u16(stream, &copy->dma_length);
  state_transfer(stream, zero, 2);
  uint8_t* bus_bytes[4] = {&copy->bus_enable, &copy->bus_read, &copy->bus_write, &copy->bus_wait};
  for (uint8_t* f : bus_bytes) state_transfer_u8(stream, f);
  state_transfer_u32(stream, &copy->bus_address);
  for (uint32_t& entry : copy->stack) state_transfer_u32(stream, &entry);
  state_transfer_u8(stream, &copy->irq_pending);
  // Sent through a local because owed is signed.
  uint64_t owed = uint64_t(copy->owed);
  state_transfer_u64(stream, &owed);
  state_transfer_u32(stream, &copy->remainder);
  // Only a real load that moved bytes with no error replaces the live chip; saves and failed loads
  // leave it unchanged.
  if (state_stream_loading(stream) && state_stream_moves_bytes(stream) && !stream->error) {
    // A loaded section is outside input: every index and width is masked to its register.
    copy->cache_page &= 1;
    copy->rom_wait &= 7;
    copy->ram_wait &= 7;
    copy->pb &= 0x7FFF;
    copy->p &= 0x7FFF;
    copy->program_page &= 0x7FFF;
    copy->a &= 0xFFFFFF;
    copy->mul &= 0xFFFFFFFFFFFFull;
    for (uint32_t* r : bus) *r &= 0xFFFFFF;
    for (uint32_t& r : copy->gpr) r &= 0xFFFFFF;
    for (uint32_t& entry : copy->stack) entry &= 0x7FFFFF;
    copy->cache_tag[0] &= 0xFFFFFF;
    copy->cache_tag[1] &= 0xFFFFFF;
    copy->program_base &= 0xFFFFFF;
    copy->dma_source &= 0xFFFFFF;
    copy->dma_target &= 0xFFFFFF;
    copy->bus_address &= 0xFFFFFF;
    // Flags become 0 or 1; pc is left as read.
    for (uint8_t* f : flags) *f = f == &copy->pc ? *f : *f != 0;
    for (uint8_t* f : control) *f = *f != 0;
    copy->irq_pending = copy->irq_pending != 0;
    // A chip between runs owes at most a few cycles: a loaded debt or credit beyond about 50 ms
    // of the chip's time is not a state this machine writes.
    const int64_t bound = int64_t(1) << 20;
    int64_t loaded = int64_t(owed);
    // A loaded value of 3000000 becomes 1048576, about 50 ms of chip time.
    copy->owed = loaded > bound ? bound : loaded < -bound ? -bound : loaded;
    copy->remainder %= kCx4MasterHz;
    copy->running = 0;
    // Makes the next catch-up or cx4_state_loaded re-anchor the clock instead of charging for time
    // before the load.
    copy->anchor_pending = 1;
    *c = *copy;
  }
  // Freed on every path once past allocation, committed or not.
  std::free(copy);
}
