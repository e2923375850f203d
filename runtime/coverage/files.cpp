// The capture's files: the capture id and the two paths, the JSON-lines journal (one row per event
// seen for the first time) and the checkpoint document, rewritten through a temporary file so
// that the previous export survives any failure of the new one. Compact JSON, members in a fixed
// order, for the tools that read them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/coverage/coverage_internal.h"
#include "runtime/runtime_hooks.h"
#include "services/digests.h"

// The paths and the journal handle shared with the policy, which forgets them or checks them when
// the identity or the capture decision changes.
CoveragePaths g_cov_paths = {};

namespace {

// The journal is fully buffered with this many bytes, so rows reach the disk when the buffer
// fills, at each second's flush in cov_tick, after a checkpoint, or when the journal closes.
constexpr size_t kJournalBuffer = 64 * 1024;
// Executables larger than this get no build digest, which keeps the single allocation that holds
// the whole file bounded.
constexpr long kMaxExecutableBytes = 256L * 1024 * 1024;
// Characters kept from a title for the capture id and the directory name; buffers for it hold one
// more for the terminator.
constexpr size_t kTitleChars = 79;
// Characters kept from a title in a row header, after cov_clean_text has replaced the characters
// that would break the JSON string.
constexpr size_t kRowTitleChars = 127;
constexpr long long kCheckpointSeconds = 4;  // more than this between checkpoints

// Second of the last periodic checkpoint and of the last journal flush; -1 until cov_tick first
// runs, and again after cov_reset_files_state.
long long g_tick_checkpoint_second = -1;
long long g_tick_flushed_second = -1;
// -1 until the environment is read once, then 1 or 0 for the rest of the process or until
// cov_reset_files_state.
int g_verbose = -1;

// Indexed by a site's kind; write_site_object writes any kind of 5 or more under the
// indirect_dispatch name.
const char* const kSiteKindNames[] = {"indirect_dispatch", "indirect_goto", "bank_miss", "call_gap", "goto_gap"};
// Indexed by the low two bits of an mx value, bit 1 being M and bit 0 X; bit 2 is written
// separately as the emulation flag.
const char* const kEntryMxNames[] = {"M0X0", "M0X1", "M1X0", "M1X1"};

bool set_and_not_empty(const char* value) { return value && value[0]; }

// For mx 6, 6 & 3 is 2, giving "M1X0"; the mask keeps any value inside the four names.
const char* entry_mx_name(uint8_t mx) { return kEntryMxNames[mx & 3]; }

bool verbose() {
  if (g_verbose < 0) {
    const char* value = std::getenv("KORVANE_TIER2_VERBOSE");
    // Any value whose first character is not '0' turns the output on, so "1" and "yes" do, while
    // "0" and "00" do not.
    g_verbose = set_and_not_empty(value) && value[0] != '0' ? 1 : 0;
  }
  return g_verbose != 0;
}

// Letters, digits and the hyphen stay; anything else becomes an underscore.
void clean_title(char* out, const char* title) {
  // Stops at the end of the title or after kTitleChars characters, so out needs kTitleChars + 1
  // bytes; "My Game!" becomes "My_Game_".
  size_t n = 0;
  for (; title[n] && n < kTitleChars; ++n) {
    const char c = title[n];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out[n] = keep ? c : '_';
  }
  out[n] = '\0';
}

// The SHA-256 of the running executable, or "" when it cannot be read whole.
void compute_build_digest(char* out) {
  // Cleared first so every early return leaves the empty digest.
  out[0] = '\0';
  char path[kCovPathMax];
  if (!platform_executable_path(path, sizeof path)) return;
  FILE* file = std::fopen(path, "rb");
  if (!file) return;
  long size = -1;
  // The size comes from seeking to the end; a failed seek leaves -1, which the range check below
  // turns away.
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  uint8_t* bytes = nullptr;
  // Each step runs only if the ones before it succeeded, so bytes stays null when an earlier test
  // fails and the free below needs no special case; a short read also gives no digest.
  bool ok = size >= 1 && size <= kMaxExecutableBytes && std::fseek(file, 0, SEEK_SET) == 0 &&
            (bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)))) != nullptr &&
            std::fread(bytes, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
  std::fclose(file);
  if (ok) {
    uint8_t digest[32];
    sha256_digest(bytes, static_cast<size_t>(size), digest);
    digest_to_hex(digest, sizeof digest, out);
  }
  std::free(bytes);
}

// Creates the directory and any missing parents; true when it exists afterwards.
bool make_directory_tree(const char* path) {
  char partial[kCovPathMax];
  const size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof partial) return false;
  std::memcpy(partial, path, length + 1);
  // Starts at 1 so an absolute path never tries to make an empty path for the root; for "/a/b/c"
  // it makes "/a", then "/a/b", and the call after the loop makes "/a/b/c" and gives the result.
  for (size_t i = 1; i < length; ++i) {
    if (partial[i] != '/') continue;
    partial[i] = '\0';
    platform_make_directory(partial);  // an existing parent is fine; the last step tells
    partial[i] = '/';
  }
  return platform_make_directory(partial);
}

// <data home>/korvane-coverage, where the data home is $XDG_DATA_HOME, else ~/.local/share, else ".".
bool default_base(char* out, size_t size) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  int n;
  if (set_and_not_empty(data_home)) n = std::snprintf(out, size, "%s/korvane-coverage", data_home);
  else if (set_and_not_empty(home)) n = std::snprintf(out, size, "%s/.local/share/korvane-coverage", home);
  else n = std::snprintf(out, size, "./korvane-coverage");
  // A negative result, or one cut short by the buffer size, counts as failure rather than leaving
  // a truncated path.
  return n >= 0 && static_cast<size_t>(n) < size;
}

// The checkpoint path for this capture id; false when a path does not fit or a directory cannot
// be made.
bool derive_checkpoint_path(const char* clean) {
  CoveragePaths& p = g_cov_paths;
  const char* manifest = std::getenv("KORVANE_TIER2_MANIFEST");
  int n;
  // A manifest path is used as given, and no directory is made for it.
  if (set_and_not_empty(manifest)) {
    // After a failed archive the old export stays where it is and this capture writes beside it.
    if (p.archive_failed) n = std::snprintf(p.checkpoint, sizeof p.checkpoint, "%s.%s.json", manifest, p.capture_id);
    else n = std::snprintf(p.checkpoint, sizeof p.checkpoint, "%s", manifest);
    // The flag is consumed by this one capture, so the next capture writes to the manifest path
    // again.
    p.archive_failed = false;
    return n >= 0 && static_cast<size_t>(n) < sizeof p.checkpoint;
  }
  char base[kCovPathMax];
  const char* dir_override = std::getenv("KORVANE_COVERAGE_DIR");
  if (set_and_not_empty(dir_override)) {
    n = std::snprintf(base, sizeof base, "%s", dir_override);
    if (n < 0 || static_cast<size_t>(n) >= sizeof base) return false;
  } else if (!default_base(base, sizeof base)) {
    return false;
  }
  char directory[kCovPathMax];
  // Without a manifest the layout is <base>/<clean title>/<capture id>.json.
  n = std::snprintf(directory, sizeof directory, "%s/%s", base, clean);
  if (n < 0 || static_cast<size_t>(n) >= sizeof directory) return false;
  n = std::snprintf(p.checkpoint, sizeof p.checkpoint, "%s/%s.json", directory, p.capture_id);
  if (n < 0 || static_cast<size_t>(n) >= sizeof p.checkpoint) return false;
  // Directories are made only while capture is on, so a disabled run still gets a path to print
  // but creates nothing on disk; base is made with its parents, the title directory in one step.
  if (g_coverage_capture && !(make_directory_tree(base) && platform_make_directory(directory))) return false;
  return true;
}

bool derive_journal_path() {
  CoveragePaths& p = g_cov_paths;
  const char* journal = std::getenv("KORVANE_TIER2_JOURNAL");
  int n;
  // A value of "0" counts as unset here, as it does in the policy, where "0" does not turn capture
  // on.
  if (set_and_not_empty(journal) && std::strcmp(journal, "0") != 0) {
    n = std::snprintf(p.journal, sizeof p.journal, "%s", journal);
  } else {
    size_t stem = std::strlen(p.checkpoint);
    // Swaps a trailing .json for .jsonl: "/d/t/x.json" gives "/d/t/x.jsonl", and a manifest named
    // "out" gives "out.jsonl".
    if (stem >= 5 && !std::strcmp(p.checkpoint + stem - 5, ".json")) stem -= 5;
    n = std::snprintf(p.journal, sizeof p.journal, "%.*s.jsonl", static_cast<int>(stem), p.checkpoint);
  }
  return n >= 0 && static_cast<size_t>(n) < sizeof p.journal;
}

// One site as a compact JSON object with its members in a fixed order; a null fallback reason is
// written as an empty string.
void write_site_object(FILE* file, const CoverageSite* s) {
  const char* kind = s->kind < 5 ? kSiteKindNames[s->kind] : kSiteKindNames[kCovKindIndirectDispatch];
  std::fprintf(file,
               "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
               "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
               "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,"
               "\"first_frame\":%d,\"last_frame\":%d}",
               s->site_pc24, s->target_pc24, entry_mx_name(s->mx), (s->mx >> 2) & 1u, kind,
               s->fallback_reason ? s->fallback_reason : "", static_cast<unsigned long long>(s->observed_hits),
               static_cast<unsigned long long>(s->completed_hits), static_cast<unsigned long long>(s->yielded_hits),
               static_cast<unsigned long long>(s->pending_hits), static_cast<unsigned long long>(s->bail_hits),
               static_cast<unsigned long long>(s->sequence), s->first_frame, s->last_frame);
}

void write_routine_object(FILE* file, const CoverageRamRoutine* r) {
  // A zero likely_len means the routine's end was not found: the full kCovRoutineBytes are shown
  // and terminated is false.
  const uint32_t length = r->likely_len ? r->likely_len : kCovRoutineBytes;
  std::fprintf(file,
               "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
               "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
               "\"nondeterministic\":%s,\"bytes\":\"",
               r->entry_pc24, length, r->likely_len ? "true" : "false", r->hash,
               static_cast<unsigned long long>(r->hits), r->first_frame, r->first_caller, entry_mx_name(r->mx),
               (r->mx >> 2) & 1u, r->nondeterministic ? "true" : "false");
  static const char kHex[] = "0123456789ABCDEF";
  char hex[2 * kCovRoutineBytes];
  // Clamped to kCovRoutineBytes so the hex buffer, two digits per byte, is never overrun; a
  // likely_len of 3 writes six upper-case digits.
  const uint32_t shown = length < kCovRoutineBytes ? length : kCovRoutineBytes;
  for (uint32_t i = 0; i < shown; ++i) {
    hex[2 * i] = kHex[r->bytes[i] >> 4];
    hex[2 * i + 1] = kHex[r->bytes[i] & 15];
  }
  std::fwrite(hex, 1, 2 * shown, file);
  std::fputs("\"}", file);
}

// Two-space indented records, one per line, or [] when there are none.
template <typename Record, typename Writer>
void write_record_array(FILE* file, const Record* records, uint32_t count, Writer write) {
  std::fputc('[', file);
  for (uint32_t i = 0; i < count; ++i) {
    // The first record follows a newline and two spaces, each later one a comma, a newline and two
    // spaces; the closing bracket comes right after the last record.
    std::fputs(i == 0 ? "\n  " : ",\n  ", file);
    write(file, &records[i]);
  }
  std::fputc(']', file);
}

}  // namespace

// Leaves the journal handle, the capture counter and both failure flags as they are;
// cov_set_identity closes the journal before calling this.
void cov_forget_paths(void) {
  CoveragePaths& p = g_cov_paths;
  p.set_up = false;
  p.set_up_while_off = false;
  p.capture_id[0] = '\0';
  p.checkpoint[0] = '\0';
  p.journal[0] = '\0';
}

void cov_init_paths(const char* title) {
  CoveragePaths& p = g_cov_paths;
  // Set up once until cov_forget_paths; a failed set-up also stays in place, so it is not retried
  // on every call.
  if (p.set_up) return;
  // The decision must be known first: it chooses whether the build digest is computed and whether
  // directories are made.
  if (!g_cov_policy.evaluated) cov_evaluate();
  p.set_up = true;
  p.set_up_while_off = g_coverage_capture == 0;
  // The digest is computed at most once per process, since cov_reset_process_state keeps it.
  if (g_coverage_capture && !g_cov_identity.build_digest[0]) compute_build_digest(g_cov_identity.build_digest);
  // A new set-up clears an earlier open, flush or close failure.
  p.failed = false;
  char clean[kTitleChars + 1];
  clean_title(clean, title ? title : "unknown");
  // The counter keeps two set-ups in the same second by the same process apart, giving ids such as
  // My_Game__<seconds>_p<pid>_s2.
  p.capture_counter++;
  std::snprintf(p.capture_id, sizeof p.capture_id, "%s_%lld_p%ld_s%u", clean,
                static_cast<long long>(std::time(nullptr)), static_cast<long>(platform_process_id()),
                p.capture_counter);
  // On failure both paths are emptied, which makes cov_checkpoint and the journal do nothing until
  // the paths are derived again.
  if (!derive_checkpoint_path(clean) || !derive_journal_path()) {
    p.checkpoint[0] = '\0';
    p.journal[0] = '\0';
    p.failed = true;
    std::fprintf(stderr, "[coverage] cannot create capture directory/path\n");
    return;
  }
  // The export path is printed even while capture is off, so its location is known before capture
  // is enabled.
  std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", g_coverage_capture ? "enabled" : "disabled",
               g_cov_policy.source, p.checkpoint);
}

// Sets the paths up on first use, so the title given to the first call names the capture; later
// calls ignore it.
const char* cov_checkpoint_path(const char* title) {
  cov_init_paths(title);
  return g_cov_paths.checkpoint;
}

const char* cov_journal_path(void) { return g_cov_paths.journal; }

const char* cov_capture_id(void) { return g_cov_paths.capture_id; }

// Reports whether an identity has been set, meaning a non-empty ROM hash, not whether paths exist.
int cov_has_paths(void) { return g_cov_identity.rom_sha256[0] ? 1 : 0; }

int cov_write_failed(void) { return g_cov_paths.failed ? 1 : 0; }

const char* cov_build_digest(void) { return g_cov_identity.build_digest; }

FILE* cov_open_journal(const char* title) {
  CoveragePaths& p = g_cov_paths;
  // Returns null while capture is off, after a failed set-up, or once a flush or close error has
  // set the failure flag, because that test comes before the open handle is returned.
  if (!g_coverage_capture) return nullptr;
  cov_init_paths(title);
  if (p.failed) return nullptr;
  if (p.journal_file) return p.journal_file;
  // Appends, so reopening after a close continues the same file instead of truncating it.
  FILE* file = std::fopen(p.journal, "a");
  if (!file) {
    std::fprintf(stderr, "[coverage] cannot open journal: %s\n", p.journal);
    p.failed = true;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IOFBF, kJournalBuffer);
  p.journal_file = file;
  // Registered once per process; cov_reset_files_state keeps this flag because an atexit handler
  // cannot be removed.
  if (!p.close_registered) {
    p.close_registered = true;
    std::atexit(cov_close_journal_at_exit);
  }
  return file;
}

void cov_journal_append(const CoverageSite* site) {
  // The title only matters if this call is the one that sets up the paths.
  const char* title = cov_title_or_default(nullptr);
  FILE* file = cov_open_journal(title);
  if (!file) {
    g_cov_records.journal_write_failures++;
    return;
  }
  // A row is a header of kind discovery, then the site under "row", then the brace that closes the
  // header's object.
  cov_write_header(file, title, "discovery");
  std::fputs("\"row\":", file);
  cov_write_site_row(file, site);
  std::fputs("}\n", file);
  // Errors are counted per row and then cleared, so one failure is not counted again on every
  // later row.
  if (std::ferror(file)) {
    g_cov_records.journal_write_failures++;
    std::clearerr(file);
  }
}

void cov_flush_journal(void) {
  CoveragePaths& p = g_cov_paths;
  if (p.journal_file && std::fflush(p.journal_file) != 0) {
    std::fprintf(stderr, "[coverage] journal flush failed\n");
    // Setting the flag stops cov_open_journal from handing out the handle again until the paths
    // are set up anew.
    p.failed = true;
  }
}

void cov_close_journal(void) {
  CoveragePaths& p = g_cov_paths;
  if (!p.journal_file) return;
  if (std::fclose(p.journal_file) != 0) {
    std::fprintf(stderr, "[coverage] journal close failed\n");
    p.failed = true;
  }
  // Cleared even when closing failed, so the same handle is never closed twice.
  p.journal_file = nullptr;
}

void cov_close_journal_at_exit(void) { cov_close_journal(); }

void cov_write_header(FILE* file, const char* title, const char* kind) {
  // Makes sure the capture id exists before it is written.
  cov_init_paths(title);
  char row_title[kRowTitleChars + 1];
  cov_clean_text(row_title, kRowTitleChars, title ? title : "unknown");
  const CoverageIdentity& id = g_cov_identity;
  // The object is left open, ending in a comma; each caller appends its own members and the
  // closing brace.
  std::fprintf(file,
               "{\"schema\":\"korvane tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
               "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\","
               "\"build_digest\":\"%s\",\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
               kind, g_cov_paths.capture_id, row_title, static_cast<unsigned long long>(g_cov_records.sequence),
               id.rom_sha256, id.module_id, id.program_digest, id.build_digest, id.generation_digest, id.mapper);
}

void cov_write_site_row(FILE* file, const CoverageSite* site) { write_site_object(file, site); }

void cov_write_site(FILE* file, const CoverageSite* site) { write_site_object(file, site); }

void cov_write_costs(FILE* file) {
  const CoverageRecords& r = g_cov_records;
  std::fprintf(file, "\"dropped_cost_samples\":%llu,\"costs\":[",
               static_cast<unsigned long long>(r.dropped_cost_samples));
  bool first = true;
  // Slots are written in table order, skipping unused ones; before the table exists the array is
  // empty.
  for (uint32_t slot = 0; r.costs && slot < kCovCostSlots; ++slot) {
    const CoverageCostSample& c = r.costs[slot];
    if (!c.used) continue;
    // Entry mx comes from bit 1 for M and bit 0 for X, so mx 2 is written as M1X0; the emulation
    // flag is a field of its own here.
    std::fprintf(file,
                 "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
                 "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
                 first ? "" : ",", c.processor ? "sa1" : "snes_cpu", c.pc24, (c.mx >> 1) & 1u, c.mx & 1u,
                 c.emulation, static_cast<unsigned long long>(c.interpreted_instructions),
                 static_cast<unsigned long long>(c.guest_cycles));
    first = false;
  }
  std::fputc(']', file);
}

void cov_checkpoint(const char* title) {
  // Nothing is written while capture is off or before an identity is set, and an empty path means
  // set-up failed.
  if (!g_coverage_capture || !g_cov_identity.rom_sha256[0]) return;
  title = cov_title_or_default(title);
  const char* path = cov_checkpoint_path(title);
  if (!path[0]) return;
  cov_write_checkpoint(path, title);
}

void cov_write_checkpoint(const char* path, const char* title) {
  char temp[1100];
  // Writes to the path plus ".tmp"; a path too long for this buffer fails the same way as a file
  // that cannot be created.
  const int n = std::snprintf(temp, sizeof temp, "%s.tmp", path);
  FILE* file = n >= 0 && static_cast<size_t>(n) < sizeof temp ? platform_create_temp_file(temp) : nullptr;
  if (!file) {
    std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", temp);
    return;
  }
  const CoverageRecords& r = g_cov_records;
  // Each checkpoint takes a new sequence number, which the header then carries.
  cov_next_sequence();
  cov_write_header(file, title, "coverage");
  // A set failure flag adds one to the reported journal failures, so a journal that could not open
  // or flush shows even when no row was counted.
  std::fprintf(file, "\"total_tier_hits\":%u,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,"
                     "\"journal_write_failures\":%llu,\"discoveries\":",
               r.tier_hits, static_cast<int32_t>(r.site_count), static_cast<unsigned long long>(r.overflowed_tuples),
               static_cast<unsigned long long>(r.journal_write_failures + (g_cov_paths.failed ? 1 : 0)));
  write_record_array(file, r.sites, r.site_count, cov_write_site);
  std::fprintf(file, ",\"ram_routines_overflow\":%llu,\"ram_routines\":",
               static_cast<unsigned long long>(r.routines_overflow));
  write_record_array(file, r.routines, r.routine_count, write_routine_object);
  std::fputc(',', file);
  cov_write_costs(file);
  std::fputs(",\"checkpoint_complete\":true}\n", file);
  // Flush, error check and close must all succeed before the temporary file replaces the export;
  // on any failure it is removed and the previous export stays.
  bool ok = std::fflush(file) == 0 && !std::ferror(file);
  ok = std::fclose(file) == 0 && ok;
  ok = ok && cov_replace_file(temp, path);
  if (!ok) {
    std::remove(temp);
    std::fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
  }
  // The journal is flushed after each checkpoint attempt, whether or not it succeeded.
  cov_flush_journal();
  if (verbose()) std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

void cov_tick(void) {
  if (!g_coverage_capture) return;
  const long long now = static_cast<long long>(std::time(nullptr));
  // The first tick only starts the interval.
  if (g_tick_checkpoint_second < 0) g_tick_checkpoint_second = now;
  // Flushes at most once per wall-clock second, however often cov_tick is called.
  if (now != g_tick_flushed_second) {
    cov_flush_journal();
    g_tick_flushed_second = now;
  }
  // Strictly greater: with the interval started at second 100, second 104 does not checkpoint and
  // second 105 does.
  if (now - g_tick_checkpoint_second > kCheckpointSeconds) {
    cov_checkpoint(cov_title_or_default(nullptr));
    g_tick_checkpoint_second = now;
  }
}

bool cov_replace_file(const char* from, const char* to) { return platform_replace_file(from, to, nullptr, 0); }

void cov_reset_files_state(void) {
  const bool registered = g_cov_paths.close_registered;
  // Everything else returns to its zero state, including the journal handle, which the caller
  // closes first.
  g_cov_paths = CoveragePaths{};
  g_cov_paths.close_registered = registered;
  g_tick_checkpoint_second = -1;
  g_tick_flushed_second = -1;
  g_verbose = -1;
}
