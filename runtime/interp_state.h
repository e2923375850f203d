// Process-wide interpreter bookkeeping: the access counters the run loop and the idle detector rely
// on, the last value read at each tracked address, the recent-step and control-transfer rings with
// their dumps, and the list of call targets that must stay interpreted.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/cpu_state.h"

struct InterpLastValue {
  uint32_t address;
  uint8_t value;
  uint8_t valid;
};

constexpr int kInterpLastValueCells = 64;

struct InterpCounters {
  uint32_t in_instruction;
  uint32_t access_count;
  uint64_t access_cycles;
  uint64_t apu_pending;
  uint64_t bus_writes;
  uint64_t tracked_reads;
  uint64_t tracked_reads8;
  uint64_t value_changes;
  uint64_t volatile_reads;
  InterpLastValue last_values[kInterpLastValueCells];
};
extern InterpCounters g_interp;

// Counts a read of a tracked address's value: a cell that is empty, holds another address or
// another value adds 1 to the value-change count and takes the new value.
inline void interp_note_tracked_value(uint32_t address, uint8_t value) {
  InterpLastValue& cell = g_interp.last_values[(address ^ (address >> 8) ^ (address >> 16)) % kInterpLastValueCells];
  if (!cell.valid || cell.address != address || cell.value != value) {
    g_interp.value_changes++;
    cell.address = address;
    cell.value = value;
    cell.valid = 1;
  }
}

// After a watchdog cut: the in-instruction accounting and the bus pages' run trust back to rest.
void interp_reset_after_abort(void);

// Recent-step ring (8192 entries) and edge ring (16,384 entries).
struct InterpStep {
  uint32_t pc;
  int32_t frame;
  uint16_t s;
  uint8_t opcode;
  uint8_t zero;
};
struct InterpEdge {
  uint32_t from;
  uint32_t to;
  int32_t first_frame;
  int32_t last_frame;
  uint32_t count;
  uint16_t s;
  uint8_t kind;
  uint8_t opcode;
};
static_assert(sizeof(InterpEdge) == 24);
constexpr int kInterpStepRing = 8192;
constexpr int kInterpEdgeRing = 16384;

enum InterpEdgeKind : uint8_t {
  kEdgeBranch = 1,
  kEdgeJump = 2,
  kEdgeCall = 3,
  kEdgeReturn = 4,
  kEdgeVector = 5,
  kEdgeExternal = 6,
  kEdgeAotCall = 7,
  kEdgeEntry = 8,
};
const char* interp_edge_kind_name(uint8_t kind);

extern InterpStep g_interp_steps[];
extern uint64_t g_interp_step_count;
inline void interp_note_step(uint32_t pc, uint16_t s, uint8_t opcode) {
  g_interp_steps[g_interp_step_count++ % kInterpStepRing] = InterpStep{pc, g_frame_counter, s, opcode, 0};
}
uint64_t interp_step_count(void);
const InterpStep* interp_step(uint64_t n);
// Notes a control transfer: the same transfer among the last eight counts once more, else it is
// stored. The ring, its count, and where the last transfer was matched or stored (a loop's
// transfer usually repeats, or its next one sits right after it):
extern InterpEdge g_interp_edges[];
extern uint64_t g_interp_edge_count;
extern uint64_t g_interp_edge_hint;
inline bool interp_edge_in_window(uint64_t n) { return n < g_interp_edge_count && n + 8 >= g_interp_edge_count; }
inline bool interp_same_edge(uint64_t n, uint32_t from, uint32_t to, uint8_t kind) {
  const InterpEdge& edge = g_interp_edges[n % kInterpEdgeRing];
  return edge.from == from && edge.to == to && edge.kind == kind;
}
void interp_note_edge_scan(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);
inline void interp_note_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
  from &= 0xFFFFFF;
  to &= 0xFFFFFF;
  const uint64_t hint = g_interp_edge_hint;
  if (interp_edge_in_window(hint) && interp_same_edge(hint, from, to, kind)) {
    InterpEdge& edge = g_interp_edges[hint % kInterpEdgeRing];
    edge.count++;
    edge.last_frame = g_frame_counter;
    return;
  }
  interp_note_edge_scan(from, to, kind, opcode, s);
}
uint64_t interp_edge_count(void);
const InterpEdge* interp_edge(uint64_t n);

void interp_dump_history(int count, FILE* stream);
void interp_dump_edges(int count, FILE* stream);
void interp_dump_resumes(int count, FILE* stream);
struct InterpTraceEntry {
  uint32_t pc;
  uint8_t opcode;
};
void interp_dump_bail(uint32_t start_pc, const InterpTraceEntry* entry_path, int entry_count,
                      const InterpTraceEntry* ring256, long total_steps);

// Calls to these targets are interpreted, never bounced (KORVANE_LLE_INTERP_TARGET_FILE).
void bridge_load_interp_targets(void);
bool interp_target_listed(uint32_t address24);
int compare_u32(const void* a, const void* b);
// Loads the list from a file path now (replacing any list); the switch reader calls it once.
void interp_load_targets_from(const char* path);
