// The interpreter's environment switches, each read once on first use into a process-wide value.
#pragma once

#include <cstdint>

struct InterpRange {
  uint8_t set;
  uint32_t low;
  uint32_t high;
};

struct InterpSwitches {
  int32_t step_cap;                  // KORVANE_INTERP_STEP_CAP: default 2,000,000, at least 1000
  uint8_t d9_shortcut;               // off with KORVANE_NO_D9FF
  uint8_t bounce;                    // off with KORVANE_LLE_BOUNCE=0...
  int64_t interp_target;             // KORVANE_LLE_INTERP_TARGET (24 bits), -1 = none
  uint8_t no_apu;                    // KORVANE_INTERP_NOAPU
  uint8_t wlog_state;                // KORVANE_WLOG_STATE
  InterpRange ibr_watch;             // KORVANE_IBRWATCH
  int64_t ibr_watch_frame;           // KORVANE_IBRWATCH_FRAME, -1 = every frame
  uint8_t trace;                     // KORVANE_INTERP_TRACE
  uint8_t d_trace;                   // KORVANE_INTERP_DTRACE
  int64_t pc_trace;                  // KORVANE_INTERP_PCTRACE, 0 = off
  uint8_t xce_trace;                 // KORVANE_XCE_TRACE
  uint8_t c2_watch;                  // KORVANE_C2WATCH
  uint8_t trap_bad_pb;               // KORVANE_TRAP_BADPB
  InterpRange cycle_watch;           // KORVANE_CYC_WATCH
  uint8_t apu_port_diag;             // KORVANE_APU_PORT_DIAG
  uint8_t regwrite_diag;             // KORVANE_REGWRITE_DIAG
  uint8_t deadline_diag;             // KORVANE_DEADLINE_DIAG
  InterpRange trap_yield;            // KORVANE_TRAP_YIELD
  uint8_t yield_stack_diag;          // KORVANE_YIELD_STACK_DIAG
};

// The switches, read from the environment on the first call.
const InterpSwitches* interp_switches(void);
// Forgets the values so that the next call reads the environment again (tests).
void interp_switches_reload(void);

// APU pending master cycles that trigger a catch-up: KORVANE_LLE_APU_FLUSH_THRESH (base 0),
// default 1024, negative = 0 (catch up after every instruction).
uint64_t interp_apu_flush_threshold(void);

// Parses "%lx-%lx"; false when the text does not hold a range.
bool interp_parse_range(const char* text, InterpRange* out);
