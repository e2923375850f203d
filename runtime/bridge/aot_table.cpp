// Table lookups of the compiled-entry dispatch: the tables in force, the two binary searches and the
// RAM guards' message counters. Nothing here touches the machine.
#include <cstring>

#include "runtime/bridge/aot.h"
#include "runtime/bridge/aot_internal.h"
#include "runtime/bridge/program_module.h"

namespace {

struct AotTables {
  const AotEntry* entries;
  uint32_t entry_count;
  const RamGuardEntry* guards;
  uint32_t guard_count;
};

// When g_tables_explicit is set, g_tables holds the tables from aot_set_tables. Otherwise g_tables
// caches the module lookup, and -1 forces the first resolution.
bool g_tables_explicit = false;
AotTables g_tables = {};
int g_tables_module_count = -1;  // registry size the default tables were resolved at

// A fixed pool of per-address counts; once all 32 slots are in use, slot 0 also serves as the
// overflow bucket.
struct GuardCounter {
  uint32_t address;
  uint64_t count;
};
constexpr int kGuardCounterMax = 32;
GuardCounter g_guard_counters[kGuardCounterMax];
int g_guard_counter_used = 0;

// The defaults are re-resolved whenever the registry's size differs from the cached one, so a
// newly registered module takes effect at the next lookup. With no module in force, both tables
// are empty.
const AotTables& aot_tables() {
  if (!g_tables_explicit && g_tables_module_count != program_module_count()) {
    g_tables_module_count = program_module_count();
    const ProgramModule* module = program_module_in_force();
    g_tables = {};
    if (module) g_tables = {module->aot_entries, module->aot_entry_count, module->ram_guards, module->ram_guard_count};
  }
  return g_tables;
}

// Exact-match search over rows sorted by ascending address. A null table or a count of 0 returns
// null, and with duplicate addresses any matching row may come back.
template <typename Row>
const Row* binary_search(const Row* rows, uint32_t count, uint32_t address) {
  if (!rows) return nullptr;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (rows[mid].address == address) return &rows[mid];
    if (rows[mid].address < address) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

}  // namespace

uint32_t aot_fnv1a32(const uint8_t* data, size_t length) {
  uint32_t hash = kFnv1aOffsetBasis;
  for (size_t i = 0; i < length; ++i) hash = aot_fnv1a_step(hash, data[i]);
  return hash;
}

void aot_set_tables(const AotEntry* entries, uint32_t entry_count, const RamGuardEntry* guards,
                    uint32_t guard_count) {
  // Passing null for both restores the module defaults. A null pointer on one side zeroes its
  // count, so that side is never searched.
  if (!entries && !guards) {
    g_tables_explicit = false;
    g_tables_module_count = -1;
    g_tables = {};
    return;
  }
  g_tables_explicit = true;
  g_tables = {entries, entries ? entry_count : 0, guards, guards ? guard_count : 0};
}

const AotEntry* aot_find_entry(uint32_t address) {
  const AotTables& tables = aot_tables();
  return binary_search(tables.entries, tables.entry_count, address & 0xFFFFFF);
}

const RamGuardEntry* ram_guard_find(uint32_t address) {
  const AotTables& tables = aot_tables();
  return binary_search(tables.guards, tables.guard_count, address & 0xFFFFFF);
}

// A linear scan of at most 32 slots. The dispatch prints only when the returned count is a power
// of two. For example, a 33rd distinct address increments slot 0 and gets slot 0's count back.
uint64_t ram_guard_count_report(uint32_t address) {
  for (int i = 0; i < g_guard_counter_used; ++i) {
    if (g_guard_counters[i].address == address) return ++g_guard_counters[i].count;
  }
  if (g_guard_counter_used < kGuardCounterMax) {
    g_guard_counters[g_guard_counter_used] = {address, 1};
    return g_guard_counters[g_guard_counter_used++].count;
  }
  return ++g_guard_counters[0].count;
}

void ram_guard_reset_counts(void) {
  std::memset(g_guard_counters, 0, sizeof g_guard_counters);
  g_guard_counter_used = 0;
}
