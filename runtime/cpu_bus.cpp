/*
 * Routes every CPU byte and word access by address: WRAM offsets first, then the low-bank I/O
 * range $2000-$5FFF through snes_mmio_read8/write8, then coprocessor windows, battery RAM and ROM
 * chosen by cartridge type. Most routed accesses store the moved byte in cpu->open_bus, and later
 * reads of undriven addresses hand that value back, so the order of those stores matters. Word
 * accesses use one mapping for both bytes where that is safe and otherwise fall back to a byte
 * access at address+1 in the same bank. The peek functions walk the same map without touching I/O
 * or the open-bus value.
 */
#include "runtime/cpu_bus.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/bridge_state.h"
#include "runtime/callstack.h"
#include "runtime/interp_state.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"

namespace {

// Set by the first offrails_report call, so the report prints at most once per run.
uint8_t g_offrails_reported = 0;
// What an empty machine reads as ROM: a byte that holds the open-bus value at resolve time.
uint8_t g_no_rom_byte = 0;

// Only banks with bit 6 clear: $80:4210 is I/O, $40:4210 is cartridge space.
inline bool is_io(uint8_t bank, uint16_t address) {
  return cpu_bus_is_low_bank(bank) && address >= 0x2000 && address < 0x6000;
}

inline bool is_apu_port(uint16_t address) { return address >= 0x2140 && address < 0x2180; }

inline bool in_6000_window(uint16_t address) { return address >= 0x6000 && address < 0x8000; }

// The coprocessor window a cartridge decodes itself for this address, if any.
inline bool is_cart_window(uint8_t type, uint8_t bank, uint16_t address) {
  // Callers have already taken WRAM and I/O, so on SuperFX and SA-1 boards the cartridge answers
  // all remaining space.
  switch (type) {
    case kCartSuperFx:
    case kCartSa1:
      return true;
    case kCartCx4:
      return cpu_bus_is_low_bank(bank) && in_6000_window(address);
    case kCartDsp1:
    case kCartDsp1HiRom:
      // (bank & 0x7F) < 0x20 covers $00-$1F and $80-$9F: $85:6000 is the window, $20:6000 is not.
      return (bank & 0x7F) < 0x20 && in_6000_window(address);
    default:
      return false;
  }
}

// The I/O registers a coprocessor board decodes itself: the SA-1's $2200-$23FF and $3000-$37FF
// (when the SA-1 is there), the SuperFX's $3000-$32FF, the S-DD1's $4800-$4807. They lie apart
// from every machine register, so the test may come first.
inline bool is_cart_io(uint8_t type, uint16_t address) {
  switch (type) {
    // The SA-1 ranges count only while machine_has_coprocessor() is true; otherwise these
    // addresses fall through to the machine's decoding.
    case kCartSa1:
      return ((address >= 0x2200 && address < 0x2400) || (address >= 0x3000 && address < 0x3800)) &&
             machine_has_coprocessor();
    case kCartSuperFx:
      return address >= 0x3000 && address < 0x3300;
    case kCartSdd1:
      return address >= 0x4800 && address < 0x4808;
    default:
      return false;
  }
}

// Adds 256 per byte access to the main counter, and to the APU-port counter too for $2140-$217F;
// nothing here turns them into time.
inline void count_io_access(uint16_t address) {
  g_main_cycles += 256;
  if (is_apu_port(address)) g_apu_port_cycles += 256;
}

// Offers each write to the scoped write hook while a scope is open and to the address log, whose
// init runs lazily once, on the first logged write.
void log_write(uint8_t bank, uint16_t address, uint16_t value, int width) {
  if (g_wlog_hooks.scope_open && g_wlog_hooks.write) g_wlog_hooks.write(bank, address, value, width);
  if (!g_wlog_hooks.addr_ready) {
    g_wlog_hooks.addr_ready = 1;
    if (g_wlog_hooks.addr_init) g_wlog_hooks.addr_init();
  }
  if (g_wlog_hooks.addr_log_on && g_wlog_hooks.addr_write)
    g_wlog_hooks.addr_write(bank, address, value, width, nullptr);
}

// Cartridge space (everything that is neither WRAM nor I/O). `keep_open_bus` is set for the LoROM
// $6000-$7FFF hole, which answers the open-bus value.
uint8_t read_cart_space(CpuState* cpu, uint8_t bank, uint16_t address, bool* keep_open_bus) {
  // Order: coprocessor window, battery RAM, the LoROM $6000-$7FFF hole, then ROM.
  const uint8_t type = machine_cart_type();
  if (is_cart_window(type, bank, address)) return machine_cart_read(bank, address);
  const int32_t sram = cpu_bus_sram_offset(bank, address);
  if (sram >= 0) return machine_sram()[sram];
  if (type == kCartLoRom && cpu_bus_is_low_bank(bank) && in_6000_window(address)) {
    *keep_open_bus = true;
    return cpu->open_bus;
  }
  // snes_rom_pointer never returns null, so unmapped ROM still yields a byte.
  return *snes_rom_pointer(static_cast<uint32_t>(bank) << 16 | address);
}

// Writes that hit neither a coprocessor window nor battery RAM (ROM, holes) are dropped.
void write_cart_space(uint8_t bank, uint16_t address, uint8_t value) {
  const uint8_t type = machine_cart_type();
  if (is_cart_window(type, bank, address)) {
    machine_cart_write(bank, address, value);
    return;
  }
  const int32_t sram = cpu_bus_sram_offset(bank, address);
  if (sram >= 0) machine_sram()[sram] = value;
}

// An address nothing drives answers the last byte on the bus, which HDMA's reads up to this access
// may have replaced: the machine is brought up to the access first.
uint8_t undriven_read(uint8_t open_bus) {
  // Without the machine or outside an instruction, the caller's value stands.
  if (!machine_snes() || !g_interp.in_instruction) return open_bus;
  g_hdma_bus_moved = 0;
  // Runs the machine to the CPU clock plus this access's cycles so HDMA reads up to this access
  // have happened; if one moved the bus, the fresh g_cpu.open_bus replaces the caller's value.
  machine_run_to_clock(g_cpu.master_clock + g_interp.access_cycles);
  return g_hdma_bus_moved ? g_cpu.open_bus : open_bus;
}

// Prints only when KORVANE_OFFRAILS_STDERR is set, non-empty and does not start with '0': "1"
// enables it, "" and "0" do not.
void offrails_report(uint32_t address24) {
  if (g_offrails_reported) return;
  g_offrails_reported = 1;
  const char* text = std::getenv("KORVANE_OFFRAILS_STDERR");
  if (!text || !*text || *text == '0') return;
  std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
               address24, g_cpu.pb, g_cpu.db, g_cpu.s,
               g_callstack_current_func ? g_callstack_current_func : "<none>", g_interp_insn_addr);
}

}  // namespace

uint8_t g_hdma_bus_moved = 0;

int32_t cpu_bus_sram_offset(uint8_t bank, uint16_t address) {
  const uint32_t size = machine_sram_size();
  // No size or no buffer gives -1, so cpu_bus_sram_offset_for never builds a mask from size 0
  // here.
  if (size == 0 || !machine_sram()) return -1;
  return cpu_bus_sram_offset_for(machine_cart_type(), size, bank, address);
}

const uint8_t* snes_rom_pointer(uint32_t address24) {
  const uint8_t bank = static_cast<uint8_t>(address24 >> 16);
  const uint16_t address = static_cast<uint16_t>(address24);
  const uint8_t* pointer = machine_cart_rom_pointer(bank, address);
  // Mapped ROM outside $7E/$7F returns at once; every other case reports off-rails first, then
  // falls back to the mapped pointer, the start of the image, or the open-bus byte.
  if (pointer && bank != 0x7E && bank != 0x7F) return pointer;
  offrails_report(address24 & 0xFFFFFF);
  if (pointer) return pointer;
  if (const uint8_t* rom = machine_rom()) return rom;
  // The byte is shared and refreshed on each call, so a later call overwrites what an earlier
  // pointer sees.
  g_no_rom_byte = g_cpu.open_bus;
  return &g_no_rom_byte;
}

uint8_t cpu_bus_read8(CpuState* cpu, uint8_t bank, uint16_t address) {
  // The cartridge is told of every access before routing; WRAM then returns without further calls,
  // updating open_bus.
  machine_cart_note_access(bank, address);
  const int32_t wram = cpu_bus_wram_offset(bank, address);
  if (wram >= 0) return cpu->open_bus = cpu->wram[wram];
  uint8_t value;
  if (is_io(bank, address)) {
    count_io_access(address);
    // The current open_bus goes in as the value for bits or registers that nothing drives.
    value = snes_mmio_read8(address, cpu->open_bus);
  } else {
    bool keep_open_bus = false;
    value = read_cart_space(cpu, bank, address, &keep_open_bus);
    if (keep_open_bus) return value;
  }
  cpu->open_bus = value;
  return value;
}

// The high byte is at address+1 wrapped within the bank ($00:FFFF pairs with $00:0000); each path
// leaves open_bus holding the high byte, as after two byte reads.
uint16_t cpu_bus_read16(CpuState* cpu, uint8_t bank, uint16_t address) {
  machine_cart_note_access(bank, address);
  const uint16_t next = static_cast<uint16_t>(address + 1);
  const int32_t wram = cpu_bus_wram_offset(bank, address);
  if (wram >= 0) {
    const uint8_t low = cpu->open_bus = cpu->wram[wram];
    const int32_t wram_next = cpu_bus_wram_offset(bank, next);
    // The next byte may leave WRAM: $00:1FFF takes its low byte from WRAM and its high byte from
    // $00:2000 through the full byte path.
    const uint8_t high = wram_next >= 0 ? (cpu->open_bus = cpu->wram[wram_next]) : cpu_bus_read8(cpu, bank, next);
    return static_cast<uint16_t>(low | high << 8);
  }
  if (is_io(bank, address)) {
    count_io_access(address);
    // A word read of an APU port goes whole to the pump hook; count_io_access above has counted
    // one access, not two.
    if (is_apu_port(address) && g_audio_pump_hooks.port_read16)
      return g_audio_pump_hooks.port_read16(address);  // the pump stores the open-bus value
    const uint8_t low = snes_mmio_read8(address, cpu->open_bus);
    // The low byte was the last on the bus, so it is the open-bus value for the high byte.
    const uint8_t high = snes_mmio_read8(next, low);
    cpu->open_bus = high;
    return static_cast<uint16_t>(low | high << 8);
  }
  const uint8_t type = machine_cart_type();
  if (is_cart_window(type, bank, address)) {
    const uint8_t low = cpu->open_bus = machine_cart_read(bank, address);
    uint8_t high;
    // The second byte uses the window only if address+1 is still inside it; otherwise it takes the
    // full byte path.
    if (is_cart_window(type, bank, next)) {
      high = machine_cart_read(bank, next);
      cpu->open_bus = high;
    } else {
      high = cpu_bus_read8(cpu, bank, next);
    }
    return static_cast<uint16_t>(low | high << 8);
  }
  const int32_t sram = cpu_bus_sram_offset(bank, address);
  if (sram >= 0) {
    const uint8_t low = cpu->open_bus = machine_sram()[sram];
    const int32_t sram_next = cpu_bus_sram_offset(bank, next);
    // At the end of the battery-RAM window the high byte goes through cpu_bus_read8, e.g. to ROM
    // or the LoROM hole.
    const uint8_t high = sram_next >= 0 ? (cpu->open_bus = machine_sram()[sram_next]) : cpu_bus_read8(cpu, bank, next);
    return static_cast<uint16_t>(low | high << 8);
  }
  if (type == kCartLoRom && cpu_bus_is_low_bank(bank) && in_6000_window(address)) {
    // Both bytes go through cpu_bus_read8 so each gets the hole's open-bus handling; the high byte
    // of $xx:7FFF lands in ROM at $8000.
    const uint8_t low = cpu_bus_read8(cpu, bank, address);
    const uint8_t high = cpu_bus_read8(cpu, bank, next);
    return static_cast<uint16_t>(low | high << 8);
  }
  // ROM: mappings are contiguous within an aligned 32 KiB page, so the second byte shares the
  // pointer only inside one; at a page end (a mapping seam, the end of the image, $xx:FFFF) it is
  // resolved on its own.
  const uint8_t* pointer = machine_cart_rom_pointer(bank, address);
  // The mask test excludes $xx:7FFF and $xx:FFFF, the last byte of each 32 KiB page, so pointer[1]
  // is read only inside one page.
  if (pointer && bank != 0x7E && bank != 0x7F && (address & 0x7FFF) != 0x7FFF) {
    cpu->open_bus = pointer[1];
    return static_cast<uint16_t>(pointer[0] | pointer[1] << 8);
  }
  // Seam case: the low byte goes through snes_rom_pointer, which reports unmapped addresses, and
  // the high byte through the full byte path.
  const uint8_t low = cpu->open_bus = *snes_rom_pointer(static_cast<uint32_t>(bank) << 16 | address);
  const uint8_t high = cpu_bus_read8(cpu, bank, next);
  return static_cast<uint16_t>(low | high << 8);
}

void cpu_bus_write8(CpuState* cpu, uint8_t bank, uint16_t address, uint8_t value) {
  machine_cart_note_access(bank, address);
  // The written byte becomes the open-bus value before logging and routing.
  cpu->open_bus = value;
  log_write(bank, address, value, 1);
  const int32_t wram = cpu_bus_wram_offset(bank, address);
  if (wram >= 0) {
    cpu->wram[wram] = value;
    return;
  }
  if (is_io(bank, address)) {
    count_io_access(address);
    snes_mmio_write8(address, value);
    return;
  }
  write_cart_space(bank, address, value);
}

void cpu_bus_write16(CpuState* cpu, uint8_t bank, uint16_t address, uint16_t value) {
  machine_cart_note_access(bank, address);
  const uint8_t low = static_cast<uint8_t>(value);
  const uint8_t high = static_cast<uint8_t>(value >> 8);
  const uint16_t next = static_cast<uint16_t>(address + 1);
  cpu->open_bus = low;
  // The word is logged once with width 2 before it is split.
  log_write(bank, address, value, 2);
  const int32_t wram = cpu_bus_wram_offset(bank, address);
  if (wram >= 0) {
    // Both bytes go in directly only when offsets are consecutive: $7E:FFFF pairs with $7E:0000
    // (offset 0, not 0x10000) and $00:1FFF with I/O, so those split into byte writes.
    if (cpu_bus_wram_offset(bank, next) == wram + 1) {
      cpu->wram[wram] = low;
      cpu->wram[wram + 1] = high;
      cpu->open_bus = high;
    } else {
      cpu_bus_write8(cpu, bank, address, low);
      cpu_bus_write8(cpu, bank, next, high);
    }
    return;
  }
  if (is_io(bank, address)) {
    count_io_access(address);
    snes_mmio_write16(address, value);
    // After the I/O word write the high byte is the last on the bus.
    cpu->open_bus = high;
    return;
  }
  const uint8_t type = machine_cart_type();
  if (is_cart_window(type, bank, address)) {
    machine_cart_write(bank, address, low);
    if (is_cart_window(type, bank, next))
      machine_cart_write(bank, next, high);
    else
      cpu_bus_write8(cpu, bank, next, high);
    cpu->open_bus = high;
    return;
  }
  const int32_t sram = cpu_bus_sram_offset(bank, address);
  if (sram >= 0) {
    machine_sram()[sram] = low;
    const int32_t sram_next = cpu_bus_sram_offset(bank, next);
    if (sram_next >= 0)
      machine_sram()[sram_next] = high;
    else
      cpu_bus_write8(cpu, bank, next, high);
  }
  // Reached also for ROM and unmapped addresses: nothing is stored, but open_bus still ends as the
  // high byte.
  cpu->open_bus = high;
}

bool cpu_bus_peek_memory(uint8_t bank, uint16_t address, uint8_t* out) {
  const int32_t wram = cpu_bus_wram_offset(bank, address);
  // Reads g_ram, not a CpuState's wram pointer.
  if (wram >= 0) {
    *out = g_ram[wram];
    return true;
  }
  if (is_io(bank, address)) return false;
  const uint8_t type = machine_cart_type();
  if (is_cart_window(type, bank, address)) {
    // A coprocessor window gives a byte only where the cartridge exposes a ROM pointer; no
    // cartridge read is made.
    const uint8_t* pointer = machine_cart_rom_pointer(bank, address);
    if (pointer) *out = *pointer;
    return pointer != nullptr;
  }
  const int32_t sram = cpu_bus_sram_offset(bank, address);
  if (sram >= 0) {
    *out = machine_sram()[sram];
    return true;
  }
  if (type == kCartLoRom && cpu_bus_is_low_bank(bank) && in_6000_window(address)) return false;
  if (const uint8_t* pointer = machine_cart_rom_pointer(bank, address)) {
    *out = *pointer;
    return true;
  }
  // Unmapped ROM gives the image's first byte, as snes_rom_pointer does, without the off-rails
  // report.
  if (const uint8_t* rom = machine_rom()) {
    *out = rom[0];
    return true;
  }
  return false;
}

uint8_t cpu_bus_peek8(uint8_t bank, uint16_t address) {
  uint8_t value = 0;
  // The default is unused on success; failure answers the live open-bus value.
  return cpu_bus_peek_memory(bank, address, &value) ? value : g_cpu.open_bus;
}

uint8_t snes_mmio_read8(uint16_t address, uint8_t open_bus) {
  // Cartridge I/O comes first, after the cartridge is brought up to the CPU clock, so its
  // registers reflect this moment.
  if (is_cart_io(machine_cart_type(), address)) {
    machine_cart_catch_up(g_cpu.master_clock);
    return machine_cart_read(0x00, address);
  }
  if (address >= 0x2000 && address < 0x2008) {
    // $2000-$2007 answer through the MSU-1 hooks only while they report active; otherwise open
    // bus.
    if (g_msu1_hooks.active && g_msu1_hooks.active() && g_msu1_hooks.read) return g_msu1_hooks.read(address);
    return open_bus;
  }
  // The PPU drives only $2134-$213F, and $2137 latches the counters without driving the bus;
  // reads of the write-only registers and of the B-bus addresses past WMADD find the open bus.
  if (address == 0x2137) {
    // The machine is brought to the CPU clock so the counters latch at this access's time; the
    // register's own value is discarded.
    machine_run_to_clock(g_cpu.master_clock);
    machine_read_register(address);
    return open_bus;
  }
  if (address >= 0x2100 && address < 0x2134) return undriven_read(open_bus);
  // $2134-$217F, including the APU ports, read from the machine.
  if (address >= 0x2100 && address < 0x2180) return machine_read_register(address);
  // WMDATA reads through B-bus index $80.
  if (address == 0x2180) return machine_read_bbus(0x80);
  if (address >= 0x2181 && address < 0x2200) return undriven_read(open_bus);
  if (address == 0x4016 || address == 0x4017) return machine_read_cpu_reg(address);
  if (address >= 0x4200 && address < 0x4220) return snes_cpu_io_read(address);
  if (address >= 0x4300 && address < 0x4380) return machine_read_register(address);
  // Every other address, e.g. $4000-$4015, $4018-$41FF, $4220-$42FF or $4380 and up, gives open
  // bus.
  return open_bus;
}

void snes_mmio_write8(uint16_t address, uint8_t value) {
  // The machine is caught up before any register write so its effect lands at the current CPU
  // clock.
  if (machine_snes()) machine_run_to_clock(g_cpu.master_clock);
  if (is_cart_io(machine_cart_type(), address)) {
    machine_cart_catch_up(g_cpu.master_clock);
    machine_cart_write(0x00, address, value);
    return;
  }
  if (address >= 0x2000 && address < 0x2008) {
    if (g_msu1_hooks.active && g_msu1_hooks.active() && g_msu1_hooks.write) g_msu1_hooks.write(address, value);
    return;
  }
  if (address >= 0x2100 && address < 0x2140) {
    machine_write_register(address, value);
    return;
  }
  if (is_apu_port(address)) {
    // A nonzero answer from the filter swallows the write.
    if (g_mods_apu_write_filter && g_mods_apu_write_filter(address, value) != 0) return;
    snes_apu_port_write(address, value);
    return;
  }
  if (address >= 0x2180 && address < 0x2184) {
    // The low byte of the address is the B-bus index: $2181 passes $81.
    machine_write_bbus(static_cast<uint8_t>(address), value);
    return;
  }
  // $4016 is the joypad strobe: without it a game that latches the pads by hand reads stale bits.
  if (address == 0x4016) {
    machine_write_cpu_reg(address, value);
    return;
  }
  if (address >= 0x4200 && address < 0x4220) {
    // HDMAEN and MEMSEL bit 0 are kept here as well; cpu_bus_access_cycles reads g_memsel for
    // FastROM timing.
    if (address == 0x420C) g_hdmaen_latch = value;
    if (address == 0x420D) g_memsel = value & 1;
    snes_cpu_io_write(address, value);
    return;
  }
  // Other addresses, including $4017, take no write.
  if (address >= 0x4300 && address < 0x4380) machine_write_register(address, value);
}

void snes_mmio_write16(uint16_t address, uint16_t value) {
  const uint8_t low = static_cast<uint8_t>(value);
  const uint8_t high = static_cast<uint8_t>(value >> 8);
  if (address == 0x2118) {
    machine_run_to_clock(g_cpu.master_clock);
    // The word path runs only if the machine accepts it; otherwise $2118 falls through to two byte
    // writes.
    if (machine_vram_write_word(value)) return;
  }
  if (is_apu_port(address)) {
    // APU-port words land high byte first: a word to $2140 writes $2141, then $2140.
    snes_mmio_write8(static_cast<uint16_t>(address + 1), high);
    snes_mmio_write8(address, low);
    return;
  }
  snes_mmio_write8(address, low);
  snes_mmio_write8(static_cast<uint16_t>(address + 1), high);
}

void snes_apu_port_write(uint16_t address, uint8_t value) {
  // Only the low two bits select the port, so $2144 and $2140 both address port 0.
  const uint8_t port = address & 3;
  // The lock covers either path, so the APU sees the byte as one step.
  runtime_emulator_lock();
  if (g_audio_pump_hooks.port_write) {
    g_audio_pump_hooks.port_write(port, value);
  } else {
    // No frame clock: settle the APU's owed time, then latch the byte at once.
    if (g_audio_pump_hooks.sync_for_port) g_audio_pump_hooks.sync_for_port();
    machine_run_owed_apu_cycles();
    machine_apu_write_port(port, value);
  }
  runtime_emulator_unlock();
}

// No hook rewrites the value; it comes back unchanged.
uint8_t snes_apu_port_read_hooks(uint16_t, uint8_t value) { return value; }

uint8_t snes_cpu_io_read(uint16_t address) {
  const uint8_t value = machine_read_cpu_reg(address);
  // RDNMI, TIMEUP and HVBJOY drive only some of their bits; the others float and read as the
  // open-bus value (guests test them, e.g. BIT $4210 sets V from bit 6).
  uint8_t driven;
  switch (address) {
    case 0x4210: driven = 0x8F; break;
    case 0x4211: driven = 0x80; break;
    case 0x4212: driven = 0xC1; break;
    default: return value;
  }
  // E.g. $4210 reading $02 with open bus $FF: ($02 & $8F) | ($FF & $70) = $72.
  return static_cast<uint8_t>((value & driven) | (g_cpu.open_bus & ~driven));
}

void snes_cpu_io_write(uint16_t address, uint8_t value) { machine_write_cpu_reg(address, value); }
