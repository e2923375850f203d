/*
 * Holds the interpreter's diagnostic records: a ring of recent steps, a ring of control-transfer
 * edges in which a repeat of a recent edge only raises its count and last frame, and a sorted list
 * of target addresses read from a file. The dump functions print the newest entries of these
 * rings, and of the bridge's resume records, to the given stream or to stderr. The target list is
 * read once through bridge_load_interp_targets, after which interp_target_listed answers by binary
 * search.
 */
#include "runtime/interp_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_fs.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bus.h"
#include "runtime/interp_run.h"

InterpCounters g_interp = {};

namespace {


// Sorted ascending once loaded; null whenever no addresses were read, which interp_target_listed
// treats as an empty list.
uint32_t* g_targets = nullptr;
size_t g_target_count = 0;
bool g_targets_loaded = false;

// Indexed directly by edge kind 1..8; slot 0 and any larger kind print as "?".
const char* const kEdgeKindNames[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call", "entry"};

// How many of `recorded` entries (ring of `ring` slots) a dump of `count` prints.
uint64_t dump_span(int count, uint64_t recorded, uint64_t ring) {
  // Example: ring 256 with 1000 recorded gives 256 available; count 0 or 300 prints all 256, and
  // count 5 prints 5.
  const uint64_t available = recorded < ring ? recorded : ring;
  if (count < 1 || static_cast<uint64_t>(count) > available) return available;
  return static_cast<uint64_t>(count);
}

}  // namespace

void interp_reset_after_abort(void) {
  // The bus run is closed and the poll-loop watch dropped before the counters are zeroed, so the
  // next run starts with no half-counted instruction.
  interp_bus_end_run(nullptr);
  interp_forget_poll_loop();
  g_interp.in_instruction = 0;
  g_interp.access_count = 0;
  g_interp.access_cycles = 0;
}

const char* interp_edge_kind_name(uint8_t kind) { return (kind >= 1 && kind <= 8) ? kEdgeKindNames[kind] : "?"; }

InterpStep g_interp_steps[kInterpStepRing];
uint64_t g_interp_step_count = 0;

InterpEdge g_interp_edges[kInterpEdgeRing];
uint64_t g_interp_edge_count = 0;
// Number of the edge matched or stored by the latest note, used as the starting guess for the next
// one.
uint64_t g_interp_edge_hint = 0;

uint64_t interp_step_count(void) { return g_interp_step_count; }

// Slots are reused mod kInterpStepRing, so n must be among the newest kInterpStepRing steps or an
// overwritten slot is returned.
const InterpStep* interp_step(uint64_t n) { return &g_interp_steps[n % kInterpStepRing]; }

namespace {

// The edge that followed an edge the last time it was noted, by the edge's number mod 64: a loop's
// edges come round in the same order, and its last one is followed by its first.
uint64_t g_edge_after[64];

inline bool matches_in_window(uint64_t n, uint32_t from, uint32_t to, uint8_t kind) {
  return interp_edge_in_window(n) && interp_same_edge(n, from, to, kind);
}

}  // namespace

void interp_note_edge_scan(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
  const uint64_t count = g_interp_edge_count;
  // Only the eight newest edges are searched; an older match is stored again as a new edge.
  const uint64_t look = count < 8 ? count : 8;
  // Among the last eight edges at most one matches (an edge is stored only when none of the eight
  // before it matches), so trying the one after the hint and the one that followed it last time
  // first finds the same edge as the scan.
  const uint64_t hint = g_interp_edge_hint;
  // Example: if edge 41 matched last time, a loop's next edge is likely 42; failing that,
  // g_edge_after[41] holds what followed 41 before; only then are the last eight edges scanned.
  uint64_t found = hint + 1;
  if (!matches_in_window(found, from, to, kind)) {
    found = g_edge_after[hint % 64];
    if (!matches_in_window(found, from, to, kind)) {
      // count doubles as "not found", since no stored edge has that number yet.
      found = count;
      for (uint64_t i = 1; i <= look; ++i) {
        if (interp_same_edge(count - i, from, to, kind)) {
          found = count - i;
          break;
        }
      }
    }
  }
  // This also runs for a new edge, because found == count is exactly the number that edge is given
  // below, so the hint stays valid.
  g_edge_after[hint % 64] = found;
  g_interp_edge_hint = found;
  if (found != count) {
    InterpEdge& edge = g_interp_edges[found % kInterpEdgeRing];
    edge.count++;
    edge.last_frame = g_frame_counter;
    return;
  }
  // A new edge starts with count 1 and first and last frame both set to the current frame,
  // overwriting the oldest slot once the ring is full.
  g_interp_edges[count % kInterpEdgeRing] = InterpEdge{from, to, g_frame_counter, g_frame_counter, 1, s, kind, opcode};
  g_interp_edge_count++;
}

uint64_t interp_edge_count(void) { return g_interp_edge_count; }

const InterpEdge* interp_edge(uint64_t n) { return &g_interp_edges[n % kInterpEdgeRing]; }

void interp_dump_history(int count, FILE* stream) {
  if (!stream) stream = stderr;
  const uint64_t n = dump_span(count, g_interp_step_count, kInterpStepRing);
  std::fprintf(stream, "[interp_recent] last %d interp steps (of %llu total):\n", static_cast<int>(n),
               static_cast<unsigned long long>(g_interp_step_count));
  for (uint64_t i = g_interp_step_count - n; i < g_interp_step_count; ++i) {
    const InterpStep& step = g_interp_steps[i % kInterpStepRing];
    std::fprintf(stream, "  f%-6d $%06X op=%02X sp=%04X\n", step.frame, step.pc, step.opcode, step.s);
  }
  // Edges get a quarter of the step count, but counts under 4 pass unchanged: 40 gives 10, 3 gives
  // 3, and 0 stays 0, which dump_span widens to every available edge.
  const int edges = count / 4 < 1 ? count : count / 4;
  interp_dump_edges(edges, stream);
  interp_dump_resumes(64, stream);
}

void interp_dump_edges(int count, FILE* stream) {
  if (!stream) stream = stderr;
  const uint64_t n = dump_span(count, g_interp_edge_count, kInterpEdgeRing);
  std::fprintf(stream, "[interp_edges] last %d control transfers (of %llu recorded):\n", static_cast<int>(n),
               static_cast<unsigned long long>(g_interp_edge_count));
  for (uint64_t i = g_interp_edge_count - n; i < g_interp_edge_count; ++i) {
    const InterpEdge& edge = g_interp_edges[i % kInterpEdgeRing];
    std::fprintf(stream, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", edge.first_frame,
                 edge.last_frame, interp_edge_kind_name(edge.kind), edge.from, edge.to, edge.opcode, edge.s,
                 edge.count);
  }
}

void interp_dump_resumes(int count, FILE* stream) {
  if (!stream) stream = stderr;
  const uint64_t total = bridge_resume_count();
  const uint64_t n = dump_span(count, total, kResumeRingSize);
  std::fprintf(stream, "[interp_resume] last %d resume-PC writes (of %llu total):\n", static_cast<int>(n),
               static_cast<unsigned long long>(total));
  for (uint64_t i = total - n; i < total; ++i) {
    const ResumeRecord* record = bridge_resume_record(i);
    std::fprintf(stream, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", record->frame,
                 bridge_resume_reason_name(record->reason), bridge_resume_kind_name(record->kind), record->from,
                 record->to, record->s, record->owner_depth, record->scheduler_depth);
  }
}

void interp_dump_bail(uint32_t start_pc, const InterpTraceEntry* entry_path, int entry_count,
                      const InterpTraceEntry* ring256, long total_steps) {
  std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", start_pc, total_steps);
  std::fprintf(stderr, "[interp_trace] entry path:\n");
  for (int i = 0; i < entry_count; ++i)
    std::fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, entry_path[i].pc, entry_path[i].opcode);
  // Example: with total_steps 300 the last 48 steps use slots 252..255 and then 0..43 of the
  // 256-entry ring.
  const long last = total_steps < 48 ? total_steps : 48;
  std::fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", last);
  for (long i = total_steps - last; i < total_steps; ++i) {
    const InterpTraceEntry& entry = ring256[i % 256];
    std::fprintf(stderr, "    $%06X op=$%02X\n", entry.pc, entry.opcode);
  }
}

// Compares instead of subtracting, because the difference of two uint32_t values wraps and would
// give the wrong sign.
int compare_u32(const void* a, const void* b) {
  const uint32_t x = *static_cast<const uint32_t*>(a);
  const uint32_t y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// An address list of a million lines is far beyond any real one.
enum : size_t { kInterpTargetFileLimit = 8u << 20 };

// Any earlier list is discarded first, so a null or empty path leaves no targets.
void interp_load_targets_from(const char* path) {
  std::free(g_targets);
  g_targets = nullptr;
  g_target_count = 0;
  if (!path || !*path) return;
  // A list of addresses is small: only a regular file of bounded size is read (never /dev/zero
  // or a pipe).
  uint8_t* data = nullptr;
  size_t length = 0;
  if (platform_read_regular_file(path, kInterpTargetFileLimit, &data, &length) != kPlatformReadOk) {
    std::fprintf(stderr, "[interp] KORVANE_LLE_INTERP_TARGET_FILE %s: not a readable file of at most %zu bytes\n",
                 path, (size_t)kInterpTargetFileLimit);
    return;
  }
  size_t capacity = 0;
  char* cursor = reinterpret_cast<char*>(data);
  // Each line is read as hex by strtoul, which skips leading spaces and accepts a 0x prefix; text
  // after the number is ignored, and a line with no leading hex digit is skipped.
  while (cursor && *cursor) {
    char* line = cursor;
    char* newline = std::strchr(line, '\n');
    cursor = newline ? newline + 1 : nullptr;
    if (newline) *newline = '\0';
    char* end = nullptr;
    const unsigned long value = std::strtoul(line, &end, 16);
    if (end == line) continue;
    if (g_target_count == capacity) {
      // Capacity grows 256, 512, 1024 and so on; if realloc fails, the addresses read so far are
      // kept.
      const size_t grown = capacity ? capacity * 2 : 256;
      uint32_t* bigger = static_cast<uint32_t*>(std::realloc(g_targets, grown * sizeof(uint32_t)));
      if (!bigger) break;
      g_targets = bigger;
      capacity = grown;
    }
    // Only the low 24 bits are stored: 1C2AE01 becomes $C2AE01.
    g_targets[g_target_count++] = static_cast<uint32_t>(value & 0xFFFFFF);
  }
  std::free(data);
  // An empty list is freed so that g_targets is null again and lookups return false at once.
  if (g_target_count == 0) {
    std::free(g_targets);
    g_targets = nullptr;
    return;
  }
  // Sorted for bsearch in interp_target_listed; duplicates are kept and do no harm to the search.
  std::qsort(g_targets, g_target_count, sizeof(uint32_t), compare_u32);
}

void bridge_load_interp_targets(void) {
  // The environment is read only on the first call; later changes take effect only by calling
  // interp_load_targets_from directly.
  if (g_targets_loaded) return;
  g_targets_loaded = true;
  interp_load_targets_from(std::getenv("KORVANE_LLE_INTERP_TARGET_FILE"));
}

bool interp_target_listed(uint32_t address24) {
  if (!g_targets) return false;
  // The key is masked like the stored entries, so $FF80C000 finds $80C000.
  const uint32_t key = address24 & 0xFFFFFF;
  return std::bsearch(&key, g_targets, g_target_count, sizeof(uint32_t), compare_u32) != nullptr;
}
