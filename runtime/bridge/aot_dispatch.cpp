// The dispatch decisions over the tables: width state, RAM guards against live work RAM, the
// bank $00/$80 ROM mirror, and the bounce itself.
#include <cstdio>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/aot.h"
#include "runtime/bridge/aot_internal.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"

namespace {

inline bool in_work_ram_banks(uint32_t address) {
  const uint32_t bank = (address >> 16) & 0xFF;
  return bank == 0x7E || bank == 0x7F;
}

// Low banks at $8000 and above have a twin in the other half of the ROM mirror.
inline bool mirror_candidate(uint32_t address) {
  return ((address >> 16) & 0x40) == 0 && (address & 0xFFFF) >= 0x8000;
}

AotBody body_for_widths(const AotEntry* entry, const CpuState* cpu) {
  return entry ? entry->bodies[aot_width_index(cpu->flag_m, cpu->flag_x)] : nullptr;
}

void report_guard(uint32_t address, uint32_t expected, uint32_t got, bool mismatch) {
  const uint64_t count = ram_guard_count_report(address);
  if (!aot_is_power_of_two(count)) return;
  if (mismatch) {
    std::fprintf(stderr,
                 "[ram-guard] $%06X live WRAM bytes no longer match the trevantiled snapshot (expected FNV %08X, got "
                 "%08X); running interpreter floor [x%llu]\n",
                 address, expected, got, (unsigned long long)count);
  } else {
    std::fprintf(stderr,
                 "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter "
                 "floor [x%llu]\n",
                 address, (unsigned long long)count);
  }
  std::fflush(stderr);
}

// The entry at `address` itself or, failing that, at its mirror twin.
const AotEntry* entry_or_twin(uint32_t address) {
  if (const AotEntry* entry = aot_find_entry(address)) return entry;
  return aot_mirror_same_rom(address) ? aot_find_entry(address ^ 0x800000) : nullptr;
}

// The body usable for `address` itself or, failing that, through its mirror twin.
AotBody usable_body(CpuState* cpu, uint32_t address) {
  address &= 0xFFFFFF;
  if (AotBody body = aot_entry_for_mode(cpu, address)) return body;
  if (aot_mirror_same_rom(address)) return aot_entry_for_mode(cpu, address ^ 0x800000);
  return nullptr;
}

}  // namespace

bool ram_guard_refuses(CpuState* cpu, uint32_t address) {
  address &= 0xFFFFFF;
  if (!in_work_ram_banks(address)) return false;
  const RamGuardEntry* guard = ram_guard_find(address);
  if (!guard) {
    report_guard(address, 0, 0, false);
    return true;
  }
  const uint8_t bank = (uint8_t)(address >> 16);
  uint32_t hash = kFnv1aOffsetBasis;
  for (uint32_t i = 0; i < guard->length; ++i) {
    hash = aot_fnv1a_step(hash, cpu_bus_read8(cpu, bank, (uint16_t)(address + i)));
  }
  if (hash == guard->fnv) return false;
  report_guard(address, guard->fnv, hash, true);
  return true;
}

AotBody aot_entry_for_mode(CpuState* cpu, uint32_t address) {
  AotBody body = body_for_widths(aot_find_entry(address), cpu);
  if (!body || ram_guard_refuses(cpu, address)) return nullptr;
  return body;
}

bool aot_mirror_same_rom(uint32_t address) {
  if (!mirror_candidate(address)) return false;
  Cart* cart = machine_cart();
  if (!cart) return true;
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t offset = (uint16_t)address;
  const uint8_t* here = cart_rom_pointer(cart, bank, offset);
  return here && here == cart_rom_pointer(cart, bank ^ 0x80, offset);
}

bool aot_can_bounce(CpuState* cpu, uint32_t address) { return usable_body(cpu, address) != nullptr; }

int aot_bounce(CpuState* cpu, uint32_t address, uint8_t return_size) {
  AotBody body = usable_body(cpu, address);
  if (!body) return 0;
  cpu->return_size = return_size;
  return body(cpu);
}

uint8_t aot_entry_info(uint32_t address) {
  const AotEntry* entry = entry_or_twin(address & 0xFFFFFF);
  return entry ? entry->info : 0;
}

const char* aot_fallback_reason(uint32_t address, uint32_t width_state) {
  address &= 0xFFFFFF;
  const AotEntry* entry = entry_or_twin(address);
  if (!entry) return "missing_entry";
  if (!entry->bodies[width_state & 3]) return "missing_exact_variant";
  if (!in_work_ram_banks(address)) return "compiled_entry_available_check_policy";
  const RamGuardEntry* guard = ram_guard_find(address);
  if (!guard) return "ram_guard_missing";
  const uint32_t base = address - 0x7E0000;
  uint32_t hash = kFnv1aOffsetBasis;
  for (uint32_t i = 0; i < guard->length; ++i) {
    // Directly from WRAM, wrapping inside the bank as the bus would.
    const uint32_t offset = (base & 0x10000) | ((base + i) & 0xFFFF);
    hash = aot_fnv1a_step(hash, g_ram[offset]);
  }
  return hash == guard->fnv ? "compiled_entry_available_check_policy" : "ram_guard_mismatch";
}

void aot_install_dispatch(void) {
  g_aot_hooks.can_bounce = aot_can_bounce;
  g_aot_hooks.bounce = aot_bounce;
  g_aot_hooks.entry_info = aot_entry_info;
  // Outside the work RAM banks neither the body lookup nor the mirror check touches the bus.
  g_aot_quiet_can_bounce = aot_can_bounce;
}
