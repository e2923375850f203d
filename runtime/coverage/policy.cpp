// The capture decision from its sources, later ones winning, and the capture's identity texts.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/platform_fs.h"
#include "runtime/coverage/coverage_internal.h"
#include "runtime/runtime_hooks.h"

// No default, mod or expose flag, config and launch values unset, not yet evaluated, source
// "default", no hooks.
CoveragePolicyState g_cov_policy = {0, 0, 0, -1, -1, 0, "default", nullptr, nullptr, nullptr};
// The module id starts as "main" and the mapper as "unknown"; an empty ROM hash means no identity
// has been set.
CoverageIdentity g_cov_identity = {"", "main", "", "", "unknown", ""};

namespace {

// 1 on, 0 off, -1 not a boolean.
int parse_capture_bool(const char* lower) {
  // Matches the already lower-cased text exactly: "yes" is on, while "y" and " on" are not
  // booleans.
  for (const char* on : {"1", "true", "on", "yes"})
    if (!std::strcmp(lower, on)) return 1;
  for (const char* off : {"0", "false", "off", "no"})
    if (!std::strcmp(lower, off)) return 0;
  return -1;
}

bool set_and_not_empty(const char* value) { return value && value[0]; }

}  // namespace

void cov_clean_text(char* out, size_t max_chars, const char* text) {
  size_t n = 0;
  if (text) {
    for (; text[n] && n < max_chars; ++n) {
      const unsigned char c = (unsigned char)text[n];
      // out needs max_chars + 1 bytes; the identity fields pass one less than their array size.
      out[n] = (c < 0x20 || c == 0x7F || c == '"' || c == '\\') ? '_' : (char)c;
    }
  }
  out[n] = '\0';
}

const char* cov_title_or_default(const char* title) {
  if (title) return title;
  const char* id = g_cov_policy.title_source ? g_cov_policy.title_source() : nullptr;
  return id ? id : "unknown";
}

void cov_evaluate(void) {
  CoveragePolicyState& p = g_cov_policy;
  const bool was_on = g_coverage_capture != 0;
  // Sources in rising priority: the default and mod flags, config, the environment, the journal
  // variable, then the launch value.
  int32_t decision = (p.default_flag || p.mod_flag) ? 1 : 0;
  const char* source = p.mod_flag ? "mod" : "default";
  if (p.config_value >= 0) {
    decision = p.config_value ? 1 : 0;
    source = "config";
  }
  const char* env = std::getenv("KORVANE_TIER2_CAPTURE");
  // KORVANE_TIER2 is read only when KORVANE_TIER2_CAPTURE is unset or empty.
  if (!set_and_not_empty(env)) env = std::getenv("KORVANE_TIER2");
  bool env_decided = false;
  // Values of 8 or more characters are ignored without a message; shorter ones are lower-cased
  // first, so "YES" gives 1.
  if (set_and_not_empty(env) && std::strlen(env) < 8) {
    char lower[8];
    size_t i = 0;
    for (; env[i]; ++i) lower[i] = (char)std::tolower((unsigned char)env[i]);
    lower[i] = '\0';
    const int flag = parse_capture_bool(lower);
    if (flag >= 0) {
      decision = flag;
      source = "environment";
      env_decided = true;
    } else {
      std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
    }
  }
  const char* journal = std::getenv("KORVANE_TIER2_JOURNAL");
  // A journal path turns capture on only when the environment gave no valid boolean, so
  // KORVANE_TIER2_CAPTURE=off wins over it.
  if (!env_decided && set_and_not_empty(journal) && std::strcmp(journal, "0") != 0) {
    decision = 1;
    source = "journal environment";
  }
  if (p.launch_value >= 0) {
    decision = p.launch_value ? 1 : 0;
    source = "launch";
  }
  p.source = source;
  // Turning off runs the shutdown hook and flushes the journal while it is still open.
  if (was_on && !decision) {
    if (p.shutdown_hook) p.shutdown_hook();
    cov_flush_journal();
  }
  // Paths set up while capture was off made no directories, so they are forgotten and derived
  // again, with directories, on next use.
  if (decision && g_cov_paths.set_up && g_cov_paths.set_up_while_off) cov_forget_paths();
  g_coverage_capture = decision;
  p.evaluated = 1;
}

int cov_policy_enabled(void) {
  if (!g_cov_policy.evaluated) cov_evaluate();
  return g_coverage_capture ? 1 : 0;
}

void cov_policy_set_mod_enabled(int flag) {
  g_cov_policy.mod_flag = flag ? 1 : 0;
  cov_evaluate();
}

int cov_policy_expose_as_mod(void) { return g_cov_policy.expose_flag ? 1 : 0; }

const char* cov_policy_enable_source(void) { return g_cov_policy.source; }

void cov_set_overrides(int expose, int config_value, int launch_value) {
  g_cov_policy.expose_flag = expose ? 1 : 0;
  g_cov_policy.config_value = config_value < 0 ? -1 : (config_value ? 1 : 0);
  g_cov_policy.launch_value = launch_value < 0 ? -1 : (launch_value ? 1 : 0);
  cov_evaluate();
}

void cov_set_default_enabled(int flag) {
  g_cov_policy.default_flag = flag ? 1 : 0;
  cov_evaluate();
}

void cov_set_shutdown_hook(void (*hook)(void)) { g_cov_policy.shutdown_hook = hook; }

void cov_set_reason_provider(CoverageReasonProvider provider) { g_cov_policy.reason_provider = provider; }

void cov_set_title_source(const char* (*title_id)(void)) { g_cov_policy.title_source = title_id; }

const char* cov_fallback_reason(uint32_t target, uint32_t mx) {
  const char* reason = g_cov_policy.reason_provider ? g_cov_policy.reason_provider(target, mx) : nullptr;
  return reason ? reason : "exact_entry_unavailable";
}

void cov_set_identity(const char* rom_sha256, const char* module_id, const char* program_digest,
                      const char* mapper) {
  // Closed first so the journal of the previous identity is complete before its paths are
  // forgotten.
  cov_close_journal();
  CoveragePaths& paths = g_cov_paths;
  const char* manifest = std::getenv("KORVANE_TIER2_MANIFEST");
  // The previous export is moved aside only with a manifest path, which every capture shares;
  // per-capture files already have names of their own.
  if (g_cov_identity.rom_sha256[0] && paths.set_up && paths.checkpoint[0] && set_and_not_empty(manifest)) {
    // Only asks whether it opens: a FIFO planted there must not block the start of a capture.
    if (platform_can_open(paths.checkpoint)) {
      char archive[kCovPathMax + 256];
      // The precisions cap both parts so the name fits the buffer; a failed rename makes the next
      // capture write beside the old file.
      std::snprintf(archive, sizeof archive, "%.1023s.%.159s.previous.json", paths.checkpoint, paths.capture_id);
      if (std::rename(paths.checkpoint, archive) != 0) {
        std::fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", paths.checkpoint);
        paths.archive_failed = true;
      }
    }
  }
  cov_forget_paths();
  cov_free_costs();
  // The generation digest is left as it was; only cov_set_generation_digest and
  // cov_reset_process_state change it.
  cov_clean_text(g_cov_identity.rom_sha256, 64, rom_sha256);
  cov_clean_text(g_cov_identity.module_id, 127, module_id ? module_id : "main");
  cov_clean_text(g_cov_identity.program_digest, 64, program_digest);
  cov_clean_text(g_cov_identity.mapper, 31, mapper);
}

void cov_set_generation_digest(const char* digest) { cov_clean_text(g_cov_identity.generation_digest, 64, digest); }

void cov_reset_for_load(void) {
  // Writes a last checkpoint for the outgoing program before its sites and routines are dropped;
  // cost samples are kept.
  if (g_cov_identity.rom_sha256[0]) cov_checkpoint(cov_title_or_default(nullptr));
  cov_free_sites();
  g_cov_records.routine_count = 0;
  g_cov_records.routines_overflow = 0;
}

void cov_reset_process_state(void) {
  cov_close_journal();
  cov_free_sites();
  cov_free_costs();
  g_cov_records.routine_count = 0;
  g_cov_records.routines_overflow = 0;
  g_cov_records.sequence = 0;
  cov_reset_files_state();
  // Policy and identity return to their initial values; cov_reset_files_state has kept the
  // close-handler flag.
  g_cov_policy = {0, 0, 0, -1, -1, 0, "default", nullptr, nullptr, nullptr};
  // The executable does not change while the process runs: its digest is kept.
  CoverageIdentity fresh = {"", "main", "", "", "unknown", ""};
  std::memcpy(fresh.build_digest, g_cov_identity.build_digest, sizeof fresh.build_digest);
  g_cov_identity = fresh;
  g_coverage_capture = 0;
}
