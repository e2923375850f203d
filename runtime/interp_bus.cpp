#include "runtime/interp_bus.h"

#include <cstdio>
#include <initializer_list>

#include "runtime/cpu_bus.h"
#include "runtime/interp_run.h"
#include "runtime/interp_switches.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"

namespace {

// APU cycles per master cycle: 17,088 per 357,368-cycle frame.
constexpr double kApuCyclesPerMaster = 0.0478162566318193;

int g_port_read_prints = 0;
int g_port_write_prints = 0;
uint32_t g_last_port_word = 0xFFFFFFFF;

inline void count_access(uint32_t address) { interp_count_access(address); }

inline bool is_apu_port_access(uint32_t address) {
  const uint32_t low16 = address & 0xFFFF;
  return (address & 0x400000) == 0 && low16 >= 0x2140 && low16 < 0x2180;
}

inline bool is_word_io(uint32_t low, uint32_t high) {
  const uint32_t low16 = low & 0xFFFF;
  return high == low + 1 && low16 >= 0x2000 && low16 <= 0x5FFE && (low & 0x400000) == 0;
}

inline bool counts_as_volatile(uint32_t address) {
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t low16 = static_cast<uint16_t>(address);
  if (bank == 0x7E || bank == 0x7F) return false;
  if ((bank & 0x40) || low16 >= 0x8000) {
    if (bank >= 0xC0 && machine_cart_type() == kCartSdd1) return true;
    return machine_cart_rom_pointer(bank, low16) == nullptr;
  }
  return low16 >= 0x2000;
}

// What g_interp_paged's pages were built for. They are built on first use and again whenever the
// cartridge, its ROM image, its battery RAM size, its board or the WRAM changes. Only the plain
// boards and the ones whose ROM map does not move at run time are paged; a null page takes the
// full path.
struct RomPages {
  Cart* cart = nullptr;
  const uint8_t* rom = nullptr;
  uint32_t rom_size = 0;
  uint32_t sram_size = 0;
  uint8_t type = 0xFF;
  uint8_t* wram = nullptr;
  // SuperFX boards: the GSU takes the ROM while it runs with RON set, so ROM pages are in the table
  // only while the S-CPU has the ROM. The GSU starts and stops often, so the pages come back one at
  // a time as the S-CPU reads them, and only those go when the GSU takes the ROM again.
  bool superfx = false;
  bool cpu_has_rom = true;
};
RomPages g_rom_pages;
const uint8_t* g_superfx_rom_pages[256 * 16];  // the ROM pages of a SuperFX board, else null
uint16_t g_superfx_in_table[256 * 16];         // the indices of those in the table now
uint32_t g_superfx_in_table_count = 0;

void use_superfx_pages(bool cpu_has_rom) {
  g_rom_pages.cpu_has_rom = cpu_has_rom;
  if (cpu_has_rom) return;
  for (uint32_t i = 0; i < g_superfx_in_table_count; ++i) g_interp_paged.page[g_superfx_in_table[i]] = nullptr;
  g_superfx_in_table_count = 0;
}

// A SuperFX ROM page ($8000-$FFFF) for a read the table did not serve: the page, put back in the
// table, while the S-CPU has the ROM; else null. Only the SuperFX board's pages come here.
inline const uint8_t* superfx_page_back(uint32_t address) {
  if (!g_rom_pages.cpu_has_rom) return nullptr;
  const uint32_t index = (address >> 12) & 0xFFF;
  const uint8_t* base = g_superfx_rom_pages[index];
  if (base && !g_interp_paged.page[index]) {
    g_interp_paged.page[index] = base;
    g_superfx_in_table[g_superfx_in_table_count++] = static_cast<uint16_t>(index);
  }
  return base;
}

void rom_owner_changed(Cart* cart) {
  if (cart != g_rom_pages.cart || !g_rom_pages.superfx) return;
  const bool has = cart_cpu_has_rom(cart);
  if (has != g_rom_pages.cpu_has_rom) use_superfx_pages(has);
}

// A page of `bank` starting at `start` whose bytes lie in a row at `first` (checked at both ends
// and in the middle): the table entry for it, else null.
template <typename Pointer>
const uint8_t* linear_page(Pointer pointer, uint8_t bank, uint16_t start) {
  const uint8_t* first = pointer(bank, start);
  if (!first) return nullptr;
  for (const uint16_t step : {uint16_t(1), uint16_t(0x7FF), uint16_t(0xFFF)})
    if (pointer(bank, static_cast<uint16_t>(start + step)) != first + step) return nullptr;
  return first - start;
}

inline bool pages_fixed_board(uint8_t type) {
  return type == kCartLoRom || type == kCartHiRom || type == kCartCx4 || type == kCartDsp1 || type == kCartDsp1HiRom;
}

[[gnu::noinline]] void build_rom_pages(Cart* cart, uint8_t* wram) {
  g_rom_pages.cart = cart;
  g_rom_pages.rom = cart->rom;
  g_rom_pages.rom_size = cart->rom_size;
  g_rom_pages.sram_size = cart->sram_size;
  g_rom_pages.type = cart->type;
  g_rom_pages.wram = wram;
  g_interp_paged.last_address = &cart->last_cpu_address;
  const uint32_t size = cart->rom_size;
  const bool mirrored = size >= 0x1000 && (size & (size - 1)) == 0;
  for (int bank = 0; bank < 256; ++bank) {
    for (int k = 0; k < 16; ++k) {
      const uint8_t*& entry = g_interp_paged.page[bank * 16 + k];
      entry = nullptr;
      if ((bank & 0xFE) == 0x7E) {
        if (wram && cart->type != kCartSdd1) entry = wram + ((bank & 1) << 16);
        continue;
      }
      if (k < 8 || !mirrored || !cart->rom || !pages_fixed_board(cart->type)) continue;
      entry = linear_page([cart](uint8_t b, uint16_t a) { return cart_rom_pointer(cart, b, a); },
                          static_cast<uint8_t>(bank), static_cast<uint16_t>(k * 0x1000));
    }
  }
  g_superfx_in_table_count = 0;
  g_rom_pages.superfx = cart->type == kCartSuperFx && mirrored && cart->rom;
  if (!g_rom_pages.superfx) return;
  for (int bank = 0; bank < 256; ++bank) {
    for (int k = 0; k < 16; ++k) {
      g_superfx_rom_pages[bank * 16 + k] =
          (bank & 0xFE) == 0x7E ? nullptr
                                : linear_page([cart](uint8_t b, uint16_t a) { return cart_cpu_rom_pointer(cart, b, a); },
                                              static_cast<uint8_t>(bank), static_cast<uint16_t>(k * 0x1000));
    }
  }
  cart_set_rom_owner_listener(rom_owner_changed);
  g_rom_pages.cpu_has_rom = cart_cpu_has_rom(cart);
}

// Rebuilds the pages when the cartridge or the WRAM they were built for has changed.
inline void check_rom_pages(Cart* cart, uint8_t* wram) {
  if (cart->rom != g_rom_pages.rom || cart != g_rom_pages.cart || cart->rom_size != g_rom_pages.rom_size ||
      cart->sram_size != g_rom_pages.sram_size || cart->type != g_rom_pages.type || wram != g_rom_pages.wram)
    build_rom_pages(cart, wram);
  else if (g_rom_pages.superfx)
    rom_owner_changed(cart);  // the listener keeps up; this only guards against a missed word
}

inline const uint8_t* page_base(uint32_t address) { return g_interp_paged.page[(address >> 12) & 0xFFF]; }

void apu_sync_for_port_locked(void) {
  if (!machine_has_apu()) return;
  runtime_emulator_lock();
  if (g_audio_pump_hooks.sync_for_port) g_audio_pump_hooks.sync_for_port();
  runtime_emulator_unlock();
}

}  // namespace

bool interp_bus_track(uint32_t address) {
  if ((address & 0x400000) && machine_cart_type() != kCartSdd1) return false;
  const uint32_t low16 = address & 0xFFFF;
  return low16 < 0x2000 || (low16 >= 0x2134 && low16 < 0x2180) || (low16 >= 0x3000 && low16 < 0x3300) ||
         low16 == 0x4016 || low16 == 0x4017 || low16 == 0x4212;
}

InterpPagedBus g_interp_paged = {};

namespace {

// A read of an APU port: the APU is brought up to date first, and the read may arm the run loop's
// watch for a polling loop.
inline void apu_port_read_catch_up(CpuState* cpu) {
  interp_apu_catch_up(cpu);
  interp_note_port_poll();
}

// Everything but the paged ROM and the WRAM banks: I/O, open bus, battery RAM, coprocessor
// windows, the low WRAM mirror (tracked) and boards without pages.
[[gnu::noinline]] uint8_t read8_full(CpuState* cpu, uint32_t address) {
  const uint8_t bank = static_cast<uint8_t>(address >> 16);
  const uint16_t low16 = static_cast<uint16_t>(address);
  if (low16 >= 0x8000 && bank != 0x7E && bank != 0x7F) {
    const uint8_t type = machine_cart_type();
    if (type != kCartSuperFx && type != kCartSa1 && !(type == kCartSdd1 && bank >= 0xC0)) {
      if (const uint8_t* pointer = machine_cart_rom_pointer(bank, low16)) {
        machine_cart_note_access(bank, low16);
        return cpu->open_bus = *pointer;
      }
    } else if (type == kCartSuperFx && g_rom_pages.superfx) {
      if (const uint8_t* base = superfx_page_back(address)) return interp_bus_read_page(cpu, base, address);
    }
  }
  // One compare keeps other reads (ROM on boards without pages, most of all) off the two below.
  if (static_cast<uint16_t>(low16 - 0x2134) < 0x4220 - 0x2134 && !(bank & 0x40)) {
    if (low16 >= 0x4210) {
      // The CPU's status and math registers, which polling loops read most: the same counts and
      // effects as below and in cpu_bus_read8 (volatile, tracked only at HVBJOY, an I/O access, no
      // board decodes them), without the general dispatch.
      g_interp.volatile_reads++;
      const bool hvbjoy = low16 == 0x4212;
      if (hvbjoy) {
        g_interp.tracked_reads++;
        g_interp.tracked_reads8++;
      }
      machine_cart_note_access(bank, low16);
      g_main_cycles += 256;
      const uint8_t value = cpu->open_bus = snes_cpu_io_read(low16);
      if (hvbjoy) interp_note_tracked_value(address & 0xFFFFFF, value);
      return value;
    }
    if (low16 < 0x2180 && low16 != 0x2137) {
      // The PPU's read ports and the APU ports, alike: volatile and tracked, an I/O access (the APU
      // ports caught up first and counted as such), a machine register no board decodes.
      g_interp.volatile_reads++;
      g_interp.tracked_reads++;
      g_interp.tracked_reads8++;
      const bool apu_port = low16 >= 0x2140;
      if (apu_port) apu_port_read_catch_up(cpu);
      machine_cart_note_access(bank, low16);
      g_main_cycles += 256;
      if (apu_port) g_apu_port_cycles += 256;
      const uint8_t value = cpu->open_bus = machine_read_register(low16);
      interp_note_tracked_value(address & 0xFFFFFF, value);
      return value;
    }
  }
  if (counts_as_volatile(address)) g_interp.volatile_reads++;
  const bool tracked = interp_bus_track(address);
  if (tracked) {
    g_interp.tracked_reads++;
    g_interp.tracked_reads8++;
  }
  if (is_apu_port_access(address)) apu_port_read_catch_up(cpu);
  const uint8_t value = cpu_bus_read8(cpu, static_cast<uint8_t>(address >> 16), static_cast<uint16_t>(address));
  if (tracked) interp_note_tracked_value(address & 0xFFFFFF, value);
  return value;
}

}  // namespace

namespace {

// A read outside a checked run: the pages are checked first.
[[gnu::noinline]] uint8_t read8_unpaged(CpuState* cpu, uint32_t address) {
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart) {
    check_rom_pages(cart, cpu->wram);
    if (const uint8_t* base = page_base(address)) {
      cart->last_cpu_address = address & 0xFFFFFF;
      return cpu->open_bus = base[address & 0xFFFF];
    }
  }
  return read8_full(cpu, address);
}

}  // namespace

uint8_t interp_bus_read8_unpaged(CpuState* cpu, uint32_t address) {
  return cpu == g_interp_paged.cpu ? read8_full(cpu, address) : read8_unpaged(cpu, address);
}

uint8_t interp_bus_read8(void* context, uint32_t address) {
  return interp_bus_read8_inline(static_cast<CpuState*>(context), address);
}

CpuState* interp_bus_begin_run(CpuState* cpu) {
  CpuState* outer = g_interp_paged.cpu;
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart) {
    check_rom_pages(cart, cpu->wram);
    g_interp_paged.cpu = cpu;
  } else {
    g_interp_paged.cpu = nullptr;
  }
  return outer;
}

void interp_bus_end_run(CpuState* outer) { g_interp_paged.cpu = outer; }

bool interp_bus_read16(void* context, uint32_t low, uint32_t high, uint16_t* out) {
  if (!is_word_io(low, high)) return false;
  CpuState* cpu = static_cast<CpuState*>(context);
  count_access(low);
  count_access(high);
  g_interp.volatile_reads++;
  const bool low_tracked = interp_bus_track(low);
  const bool high_tracked = interp_bus_track(high);
  if (low_tracked || high_tracked) g_interp.tracked_reads++;
  if (is_apu_port_access(low)) apu_port_read_catch_up(cpu);
  const uint16_t word = cpu_bus_read16(cpu, static_cast<uint8_t>(low >> 16), static_cast<uint16_t>(low));
  *out = word;
  if ((low & 0xFFFF) == 0x2140 && interp_switches()->apu_port_diag && word != g_last_port_word &&
      g_port_read_prints < 256) {
    g_port_read_prints++;
    g_last_port_word = word;
    std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", word,
                 static_cast<unsigned long long>(cpu->master_clock),
                 static_cast<unsigned long long>(g_interp.apu_pending));
  }
  if (low_tracked) interp_note_tracked_value(low & 0xFFFFFF, static_cast<uint8_t>(word));
  if (high_tracked) interp_note_tracked_value(high & 0xFFFFFF, static_cast<uint8_t>(word >> 8));
  return true;
}

void interp_bus_write8(void* context, uint32_t address, uint8_t value) {
  CpuState* cpu = static_cast<CpuState*>(context);
  const uint16_t low16 = static_cast<uint16_t>(address);
  const bool regwrite_diag = low16 >= 0x2100 && low16 < 0x4400 && interp_switches()->regwrite_diag;
  if (regwrite_diag) std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", low16, value);
  count_access(address);
  g_interp.bus_writes++;
  if (!is_apu_port_access(address)) {
    cpu_bus_write8(cpu, static_cast<uint8_t>(address >> 16), low16, value);
  } else {
    if (interp_switches()->apu_port_diag && g_port_write_prints < 131072) {
      g_port_write_prints++;
      std::fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", low16, value,
                   static_cast<unsigned long long>(cpu->master_clock));
    }
    interp_apu_catch_up(cpu);
    cpu_bus_write8(cpu, static_cast<uint8_t>(address >> 16), low16, value);
    apu_sync_for_port_locked();
  }
  if (regwrite_diag) std::fprintf(stderr, "[regwrite]    $%04X done\n", low16);
}

bool interp_bus_write16(void* context, uint32_t low, uint32_t high, uint16_t value, uint8_t read_modify_write) {
  if (read_modify_write || !is_word_io(low, high)) return false;
  CpuState* cpu = static_cast<CpuState*>(context);
  const uint16_t low16 = static_cast<uint16_t>(low);
  const bool regwrite_diag = low16 >= 0x2100 && low16 < 0x4400 && interp_switches()->regwrite_diag;
  if (regwrite_diag) std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", low16, value & 0xFF);
  count_access(low);
  count_access(high);
  g_interp.bus_writes++;
  if (!is_apu_port_access(low)) {
    cpu_bus_write16(cpu, static_cast<uint8_t>(low >> 16), low16, value);
  } else {
    if (interp_switches()->apu_port_diag && g_port_write_prints < 131072) {
      g_port_write_prints++;
      std::fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", low16, value,
                   static_cast<unsigned long long>(cpu->master_clock));
    }
    interp_apu_catch_up(cpu);
    cpu_bus_write16(cpu, static_cast<uint8_t>(low >> 16), low16, value);
    apu_sync_for_port_locked();
  }
  if (regwrite_diag) std::fprintf(stderr, "[regwrite]    $%04X done\n", low16);
  return true;
}

void interp_apu_catch_up(CpuState* cpu) {
  if (g_audio_pump_hooks.run_deferred) g_audio_pump_hooks.run_deferred();
  if (g_interp.apu_pending == 0) return;
  if (interp_switches()->no_apu) {
    g_interp.apu_pending = 0;
    return;
  }
  runtime_emulator_lock();
  const bool frame_clock = g_audio_pump_hooks.frame_clock_active && g_audio_pump_hooks.frame_clock_active();
  const bool sa1 = machine_cart_type() == kCartSa1 && machine_has_coprocessor();
  const bool guest_clock = g_audio_pump_hooks.guest_clock_apu_enabled &&
                           g_audio_pump_hooks.guest_clock_apu_enabled() && machine_apu_clock_sync_active();
  if (frame_clock && (sa1 || guest_clock)) {
    if (g_audio_pump_hooks.note_catch_up_clock) g_audio_pump_hooks.note_catch_up_clock(cpu->master_clock);
  } else {
    machine_add_owed_apu_cycles(static_cast<double>(g_interp.apu_pending) * kApuCyclesPerMaster);
    if (g_audio_pump_hooks.note_catch_up_clock) g_audio_pump_hooks.note_catch_up_clock(cpu->master_clock);
    machine_run_owed_apu_cycles();
  }
  if (g_audio_pump_hooks.sync_for_port) g_audio_pump_hooks.sync_for_port();
  runtime_emulator_unlock();
  g_interp.apu_pending = 0;
}

void interp_apu_catch_up_batched(CpuState* cpu) {
  if (g_interp.apu_pending == 0 || !g_audio_pump_hooks.defer_catch_up || !g_audio_pump_hooks.sync_for_port ||
      interp_switches()->no_apu) {
    interp_apu_catch_up(cpu);
    return;
  }
  const bool frame_clock = g_audio_pump_hooks.frame_clock_active && g_audio_pump_hooks.frame_clock_active();
  const bool sa1 = machine_cart_type() == kCartSa1 && machine_has_coprocessor();
  const bool guest_clock = g_audio_pump_hooks.guest_clock_apu_enabled &&
                           g_audio_pump_hooks.guest_clock_apu_enabled() && machine_apu_clock_sync_active();
  const bool runs_owed = !(frame_clock && (sa1 || guest_clock));
  if (!g_audio_pump_hooks.defer_catch_up(static_cast<double>(g_interp.apu_pending) * kApuCyclesPerMaster, runs_owed)) {
    interp_apu_catch_up(cpu);
    return;
  }
  if (g_audio_pump_hooks.note_catch_up_clock) g_audio_pump_hooks.note_catch_up_clock(cpu->master_clock);
  g_interp.apu_pending = 0;
}

void interp_apu_run_deferred(void) {
  if (g_audio_pump_hooks.run_deferred) g_audio_pump_hooks.run_deferred();
}
