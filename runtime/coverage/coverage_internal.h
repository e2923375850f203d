// The capture's process-wide state, shared by the policy, the records and the file writers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/coverage/coverage.h"

struct CoveragePolicyState {
  int32_t default_flag;
  int32_t mod_flag;
  int32_t expose_flag;
  int32_t config_value;  // -1 not given, 0 off, 1 on
  int32_t launch_value;
  int32_t evaluated;
  const char* source;
  void (*shutdown_hook)(void);
  CoverageReasonProvider reason_provider;
  const char* (*title_source)(void);
};

struct CoverageIdentity {
  char rom_sha256[65];
  char module_id[128];
  char program_digest[65];
  char generation_digest[65];
  char mapper[32];
  char build_digest[65];
};

constexpr size_t kCovPathMax = 1024;

struct CoveragePaths {
  bool set_up;
  bool set_up_while_off;
  bool failed;
  bool archive_failed;
  char capture_id[160];
  char checkpoint[kCovPathMax];
  char journal[kCovPathMax];
  uint32_t capture_counter;
  FILE* journal_file;
  bool close_registered;
};

struct CoverageRecords {
  CoverageSite* sites;
  uint32_t site_count;
  uint32_t site_capacity;
  int32_t* site_index;  // 0 empty, else record index + 1
  uint64_t overflowed_tuples;
  uint64_t journal_write_failures;
  uint32_t tier_hits;
  CoverageRamRoutine routines[kCovMaxRoutines];
  uint32_t routine_count;
  uint64_t routines_overflow;
  CoverageCostSample* costs;
  uint64_t dropped_cost_samples;
  uint64_t sequence;
};

extern CoveragePolicyState g_cov_policy;
extern CoverageIdentity g_cov_identity;
extern CoveragePaths g_cov_paths;
extern CoverageRecords g_cov_records;

// Copies `text` (null = "") into out, at most `max_chars` characters, with control characters,
// double quotes and backslashes replaced by underscores.
void cov_clean_text(char* out, size_t max_chars, const char* text);
// The title id for checkpoints and rows that were not given one.
const char* cov_title_or_default(const char* title);
// Forgets the paths and the capture id; the next use derives new ones.
void cov_forget_paths(void);
// Closes the journal if open; a close error is reported and sets the failure flag.
void cov_close_journal(void);
void cov_free_sites(void);
void cov_free_costs(void);
void cov_reset_files_state(void);
