// Coverage capture: where compiled code had to leave for the interpreter and what the interpreter
// then ran (fall-back sites, routines run from work RAM, per-instruction cost samples), kept in
// memory and written as an append-only JSON-lines journal and a checkpoint document, so that a
// later generation of the compiled code can cover more of the game. Off unless a source turns it
// on: the title's default, the mods system's coverage feature, config.ini, the environment or the
// command line. Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum CoverageSiteKind : uint8_t {
  kCovKindIndirectDispatch = 0,
  kCovKindIndirectGoto = 1,
  kCovKindBankMiss = 2,
  kCovKindCallGap = 3,
  kCovKindGotoGap = 4,
};

enum CoverageOutcome : int {
  kCovPending = -1,
  kCovBail = 0,
  kCovCompleted = 1,
  kCovObserved = 2,
  kCovYielded = 3,
};

// Bits of `journal_mask`: the outcomes already journaled for a site (bit outcome + 1).
enum : uint32_t {
  kCovJournaledPending = 1u << 0,
  kCovJournaledBail = 1u << 1,
  kCovJournaledCompleted = 1u << 2,
  kCovJournaledObserved = 1u << 3,
  kCovJournaledYielded = 1u << 4,
};

struct CoverageSite {
  uint32_t site_pc24;
  uint32_t target_pc24;
  uint8_t mx;  // bit 0 X, bit 1 M, bit 2 E at the site
  uint8_t kind;
  uint64_t completed_hits;
  uint64_t observed_hits;
  uint64_t yielded_hits;
  uint64_t pending_hits;
  uint64_t sequence;  // of the site's last event
  uint32_t journal_mask;
  const char* fallback_reason;
  uint64_t bail_hits;
  int32_t first_frame;
  int32_t last_frame;
};
static_assert(sizeof(CoverageSite) == 88, "CoverageSite records are 88 bytes");

constexpr uint32_t kCovRoutineBytes = 512;
struct CoverageRamRoutine {
  uint32_t entry_pc24;
  uint32_t first_caller;
  uint8_t mx;
  uint8_t nondeterministic;
  uint16_t likely_len;  // 0 = not known
  uint32_t hash;        // FNV-1a of the code bytes
  uint64_t hits;
  int32_t first_frame;
  uint8_t bytes[kCovRoutineBytes];
};
static_assert(sizeof(CoverageRamRoutine) == 544, "CoverageRamRoutine records are 544 bytes");

struct CoverageCostSample {
  uint32_t pc24;
  uint8_t mx;  // bit 0 X, bit 1 M
  uint8_t emulation;
  uint8_t used;
  uint8_t processor;  // 0 the S-CPU, 1 the SA-1
  uint64_t interpreted_instructions;
  uint64_t guest_cycles;
};
static_assert(sizeof(CoverageCostSample) == 24, "CoverageCostSample slots are 24 bytes");

constexpr uint32_t kCovMaxSites = 65536;
constexpr uint32_t kCovSiteIndexSlots = 131072;
constexpr uint32_t kCovMaxRoutines = 64;
constexpr uint32_t kCovCostSlots = 131072;
constexpr uint32_t kCovCostProbes = 32;

typedef const char* (*CoverageReasonProvider)(uint32_t target, uint32_t width_state);

// Policy. The four functions the mods system sees (cov_enabled, cov_set_mod_enabled,
// cov_expose_as_mod, cov_enable_source in runtime/runtime_hooks.h) reach these.
int cov_policy_enabled(void);
void cov_policy_set_mod_enabled(int flag);
int cov_policy_expose_as_mod(void);
const char* cov_policy_enable_source(void);
// expose flag, config value and launch value (-1 not given, 0 off, 1 on); evaluates.
void cov_set_overrides(int expose, int config_value, int launch_value);
void cov_set_default_enabled(int flag);
void cov_evaluate(void);
// Called when capture turns off (the final checkpoint).
void cov_set_shutdown_hook(void (*hook)(void));
void cov_set_reason_provider(CoverageReasonProvider provider);
// Where a checkpoint without a title (the interpreter's periodic one) takes the title id from.
void cov_set_title_source(const char* (*title_id)(void));
const char* cov_fallback_reason(uint32_t target, uint32_t mx);

// Identity.
void cov_reset_for_load(void);
void cov_set_identity(const char* rom_sha256, const char* module_id, const char* program_digest,
                      const char* mapper);
void cov_set_generation_digest(const char* digest);

// Records.
uint64_t cov_next_sequence(void);
void cov_note_tier_hit(void);
int cov_note_site(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int outcome);
void cov_note_outcome(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int outcome);
void cov_note_ram_routine(uint32_t entry, uint32_t caller, uint8_t mx);
void cov_note_cost(uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles);
void cov_note_cost_for(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles);
// The crash report's "execution_share" line.
struct ReportSink;
void report_write_execution_share(ReportSink* report);

// Index slots the two hash tables start probing at.
uint32_t cov_site_slot(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind);
uint32_t cov_cost_slot(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation);

// Files.
void cov_init_paths(const char* title);
const char* cov_checkpoint_path(const char* title);
const char* cov_journal_path(void);
const char* cov_capture_id(void);
int cov_has_paths(void);
int cov_write_failed(void);
FILE* cov_open_journal(const char* title);
void cov_journal_append(const CoverageSite* site);
void cov_flush_journal(void);
void cov_close_journal_at_exit(void);
void cov_write_header(FILE* file, const char* title, const char* kind);
void cov_write_site_row(FILE* file, const CoverageSite* site);
void cov_write_site(FILE* file, const CoverageSite* site);
void cov_write_costs(FILE* file);
void cov_checkpoint(const char* title);
void cov_write_checkpoint(const char* path, const char* title);
void cov_tick(void);
bool cov_replace_file(const char* from, const char* to);

// What a test or a report reads back.
struct CoverageCounters {
  int32_t distinct_sites;
  uint64_t overflowed_tuples;
  uint64_t journal_write_failures;
  uint32_t tier_hits;
  uint32_t routine_count;
  uint64_t routines_overflow;
  uint64_t dropped_cost_samples;
  uint64_t sequence;
};
CoverageCounters cov_counters(void);
const CoverageSite* cov_site_record(int32_t index);
const CoverageRamRoutine* cov_ram_routine(uint32_t index);
const CoverageCostSample* cov_cost_sample(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation);
const char* cov_build_digest(void);

// Everything back to the state of a fresh process (tests): policy, identity, records, paths.
void cov_reset_process_state(void);
