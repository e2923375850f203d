// The capture's records: fall-back sites behind an open-addressing index, routines run from work
// RAM with a hash of their code, per-instruction cost samples, and the crash report's share line.
#include <cstdlib>
#include <cstring>

#include "machine/cpu/cpu65816.h"
#include "runtime/bridge/aot.h"
#include "runtime/coverage/coverage_internal.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_hooks.h"
#include "services/report_text.h"

// All site, routine and cost records; cov_free_sites and cov_free_costs release the heap parts.
CoverageRecords g_cov_records = {};

namespace {

// The masks wrap probes correctly only while kCovSiteIndexSlots and kCovCostSlots are powers of
// two.
constexpr uint32_t kSiteIndexMask = kCovSiteIndexSlots - 1;
constexpr uint32_t kCostMask = kCovCostSlots - 1;
// Site storage grows 256, 512, 1024 and so on, doubling each time it is full.
constexpr uint32_t kFirstSiteCapacity = 256;
constexpr uint32_t kHashMultiplier = 34383;

// The record for the key, created when absent; -1 when the table is full or memory ran out.
int32_t find_or_create_site(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind) {
  CoverageRecords& r = g_cov_records;
  // The index is allocated on first use; its entries hold record index + 1, so the zeros from
  // calloc read as empty.
  if (!r.site_index) {
    r.site_index = static_cast<int32_t*>(std::calloc(kCovSiteIndexSlots, sizeof(int32_t)));
    if (!r.site_index) {
      r.overflowed_tuples++;
      return -1;
    }
  }
  uint32_t slot = cov_site_slot(site, target, mx, kind);
  // At most half the slots are ever used, so the probe always meets an empty one.
  for (;; slot = (slot + 1) & kSiteIndexMask) {
    const int32_t entry = r.site_index[slot];
    if (entry == 0) break;
    const CoverageSite& s = r.sites[entry - 1];
    if (s.site_pc24 == site && s.target_pc24 == target && s.mx == mx && s.kind == kind) return entry - 1;
  }
  // The record limit is checked only after the lookup, so sites already recorded keep counting
  // once the table is full.
  if (r.site_count >= kCovMaxSites) {
    r.overflowed_tuples++;
    return -1;
  }
  if (r.site_count == r.site_capacity) {
    const uint32_t capacity = r.site_capacity ? r.site_capacity * 2 : kFirstSiteCapacity;
    void* grown = std::realloc(r.sites, capacity * sizeof(CoverageSite));
    if (!grown) {
      r.overflowed_tuples++;
      return -1;
    }
    r.sites = static_cast<CoverageSite*>(grown);
    r.site_capacity = capacity;
  }
  // A new record starts zeroed, with its fallback reason looked up once and both frames set to the
  // current frame.
  const int32_t index = static_cast<int32_t>(r.site_count++);
  CoverageSite& s = r.sites[index];
  std::memset(&s, 0, sizeof s);
  s.site_pc24 = site;
  s.target_pc24 = target;
  s.mx = mx;
  s.kind = kind;
  s.fallback_reason = cov_fallback_reason(target, mx);
  s.first_frame = s.last_frame = g_frame_counter;
  r.site_index[slot] = index + 1;
  return index;
}

void journal_once(CoverageSite& s, uint32_t bit) {
  // Each bit of journal_mask stands for one outcome, so a site is journaled at most once per
  // outcome until the sites are freed.
  if (s.journal_mask & bit) return;
  s.journal_mask |= bit;
  cov_journal_append(&s);
}

// Work-RAM code bytes, read without touching the open bus or any other machine state.
uint32_t read_routine(uint32_t entry, uint8_t* out) {
  const uint8_t bank = static_cast<uint8_t>(entry >> 16);
  uint32_t hash = kFnv1aOffsetBasis;
  for (uint32_t i = 0; i < kCovRoutineBytes; ++i) {
    // The address is cut to 16 bits, so a routine near the end of its bank wraps to the start of
    // the same bank.
    out[i] = cpu_bus_peek8(bank, static_cast<uint16_t>(entry + i));
    hash = aot_fnv1a_step(hash, out[i]);
  }
  return hash;
}

}  // namespace

uint32_t cov_site_slot(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind) {
  // Multiplying by 0u - kHashMultiplier equals multiplying by 2^32 - 34383 modulo 2^32; mx lands
  // in bits 8 and up, while kind and site are mixed in by xor.
  return ((target * (0u - kHashMultiplier)) ^ (static_cast<uint32_t>(mx) << 8) ^ kind ^ site) & kSiteIndexMask;
}

uint32_t cov_cost_slot(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation) {
  // cov_note_cost_for and cov_cost_sample start from this same slot, so a sample is found where it
  // was placed.
  return (processor * 97u + mx * 17u + emulation - pc24 * kHashMultiplier) & kCostMask;
}

uint64_t cov_next_sequence(void) { return ++g_cov_records.sequence; }

void cov_note_tier_hit(void) { g_cov_records.tier_hits++; }

int cov_note_site(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int outcome) {
  if (!g_coverage_capture) return -1;
  const int32_t index = find_or_create_site(site, target, mx, kind);
  if (index < 0) return -1;
  // Only a pending outcome is counted here; any other outcome just finds or creates the record and
  // returns its index.
  if (outcome == kCovPending) {
    CoverageSite& s = g_cov_records.sites[index];
    s.pending_hits++;
    s.sequence = cov_next_sequence();
    journal_once(s, kCovJournaledPending);
  }
  return index;
}

void cov_note_outcome(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int outcome) {
  // Outcomes outside kCovBail to kCovYielded are ignored.
  if (!g_coverage_capture || outcome < kCovBail || outcome > kCovYielded) return;
  const int32_t index = find_or_create_site(site, target, mx, kind);
  if (index < 0) return;
  CoverageSite& s = g_cov_records.sites[index];
  if (outcome == kCovObserved) {
    s.observed_hits++;
  } else {
    // Each settled outcome retires one pending hit, never going below zero.
    if (s.pending_hits > 0) s.pending_hits--;
    if (outcome == kCovYielded) s.yielded_hits++;
    else if (outcome == kCovCompleted) s.completed_hits++;
    else s.bail_hits++;
  }
  s.sequence = cov_next_sequence();
  s.last_frame = g_frame_counter;
  // The target is also checked as a work-RAM routine, with the site as its caller.
  cov_note_ram_routine(target, site, mx);
  journal_once(s, 1u << (outcome + 1));
}

void cov_note_ram_routine(uint32_t entry, uint32_t caller, uint8_t mx) {
  const uint8_t bank = static_cast<uint8_t>(entry >> 16);
  // Only banks 0x7E and 0x7F are tracked; any other entry returns before a record is touched.
  if (bank != 0x7E && bank != 0x7F) return;
  CoverageRecords& r = g_cov_records;
  CoverageRamRoutine* routine = nullptr;
  // Linear search over at most kCovMaxRoutines entries, keyed on entry address and mx.
  for (uint32_t i = 0; i < r.routine_count && !routine; ++i)
    if (r.routines[i].entry_pc24 == entry && r.routines[i].mx == mx) routine = &r.routines[i];
  if (!routine) {
    if (r.routine_count >= kCovMaxRoutines) {
      r.routines_overflow++;
      return;
    }
    routine = &r.routines[r.routine_count++];
    std::memset(routine, 0, sizeof *routine);
    routine->entry_pc24 = entry;
    routine->first_caller = caller;
    routine->mx = mx;
    routine->first_frame = g_frame_counter;
    routine->hash = read_routine(entry, routine->bytes);
  } else if (!routine->nondeterministic && (routine->hits < 64 || routine->hits % 256 == 0)) {
    // Re-hashed on each of the first calls, then once every 256: cheap enough to catch code that
    // a routine's caller rewrites between calls.
    uint8_t bytes[kCovRoutineBytes];
    // A hash that differs from the first reading marks the routine, after which its code is never
    // read again.
    if (read_routine(entry, bytes) != routine->hash || routine->likely_len != 0) routine->nondeterministic = 1;
  }
  // Counts the call after the check above, so rereads happen while hits is 1 to 63 and at 256, 512
  // and so on.
  routine->hits++;
}

void cov_note_cost(uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles) {
  cov_note_cost_for(0, pc24, mx, emulation, cycles);
}

void cov_note_cost_for(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles) {
  if (!g_coverage_capture) return;
  CoverageRecords& r = g_cov_records;
  // Allocated on first use; if allocation fails, the sample is dropped and counted.
  if (!r.costs) {
    r.costs = static_cast<CoverageCostSample*>(std::calloc(kCovCostSlots, sizeof(CoverageCostSample)));
    if (!r.costs) {
      r.dropped_cost_samples++;
      return;
    }
  }
  uint32_t slot = cov_cost_slot(processor, pc24, mx, emulation);
  // Tries up to kCovCostProbes consecutive slots: the first free one is claimed for the key, a
  // matching one is added to, and others are skipped; if all are held by other keys, the sample is
  // dropped.
  for (uint32_t probe = 0; probe < kCovCostProbes; ++probe, slot = (slot + 1) & kCostMask) {
    CoverageCostSample& c = r.costs[slot];
    if (!c.used) {
      c.used = 1;
      c.pc24 = pc24;
      c.mx = mx;
      c.emulation = emulation;
      c.processor = processor;
    } else if (c.pc24 != pc24 || c.mx != mx || c.emulation != emulation || c.processor != processor) {
      continue;
    }
    c.interpreted_instructions++;
    c.guest_cycles += cycles;
    return;
  }
  r.dropped_cost_samples++;
}

void report_write_execution_share(ReportSink* report) {
  if (!report) return;
  const uint64_t interp_cycles = cpu_total_cycles();
  double interp_pct = 0, aot_pct = 0;
  // With no CPU cycles both shares stay 0 instead of dividing by zero; the interpreter share is
  // capped at 100 so the AOT share never goes negative.
  if (g_cpu.cycles != 0) {
    interp_pct = static_cast<double>(interp_cycles) * 100.0 / static_cast<double>(g_cpu.cycles);
    if (interp_pct > 100.0) interp_pct = 100.0;
    aot_pct = 100.0 - interp_pct;
  }
  // Built without stdio: the crash report writes this line from a signal handler too.
  report_put(report, "  \"execution_share\": {\"frame\": ");
  report_put_i64(report, g_frame_counter);
  report_put(report, ", \"interp_insns\": ");
  report_put_u64(report, cpu_total_instructions());
  report_put(report, ", \"interp_cycles\": ");
  report_put_u64(report, interp_cycles);
  report_put(report, ", \"cpu_cycles\": ");
  report_put_u64(report, g_cpu.cycles);
  report_put(report, ", \"master_cycles\": ");
  report_put_u64(report, g_cpu.master_clock);
  report_put(report, ", \"interp_cycle_pct\": ");
  report_put_fixed4(report, interp_pct);
  report_put(report, ", \"aot_cycle_pct\": ");
  report_put_fixed4(report, aot_pct);
  report_put(report, "},\n");
}

void cov_free_sites(void) {
  CoverageRecords& r = g_cov_records;
  std::free(r.sites);
  std::free(r.site_index);
  r.sites = nullptr;
  r.site_index = nullptr;
  r.site_count = 0;
  r.site_capacity = 0;
  // The counters tied to sites are cleared with them; routines and cost samples are kept.
  r.journal_write_failures = 0;
  r.overflowed_tuples = 0;
  r.tier_hits = 0;
}

void cov_free_costs(void) {
  std::free(g_cov_records.costs);
  g_cov_records.costs = nullptr;
  g_cov_records.dropped_cost_samples = 0;
}

CoverageCounters cov_counters(void) {
  const CoverageRecords& r = g_cov_records;
  return {static_cast<int32_t>(r.site_count), r.overflowed_tuples, r.journal_write_failures, r.tier_hits,
          r.routine_count, r.routines_overflow, r.dropped_cost_samples, r.sequence};
}

const CoverageSite* cov_site_record(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= g_cov_records.site_count) return nullptr;
  return &g_cov_records.sites[index];
}

const CoverageRamRoutine* cov_ram_routine(uint32_t index) {
  return index < g_cov_records.routine_count ? &g_cov_records.routines[index] : nullptr;
}

const CoverageCostSample* cov_cost_sample(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation) {
  if (!g_cov_records.costs) return nullptr;
  uint32_t slot = cov_cost_slot(processor, pc24, mx, emulation);
  for (uint32_t probe = 0; probe < kCovCostProbes; ++probe, slot = (slot + 1) & kCostMask) {
    const CoverageCostSample& c = g_cov_records.costs[slot];
    // Walks the same run of slots as cov_note_cost_for without stopping at an empty one, and
    // returns null after kCovCostProbes misses.
    if (c.used && c.pc24 == pc24 && c.mx == mx && c.emulation == emulation && c.processor == processor) return &c;
  }
  return nullptr;
}
