/*
 * Reads the interpreter's environment switches once into a cached struct and returns a pointer to
 * it, and caches the APU flush threshold separately. interp_switches fills a local copy with
 * defaults and parsed variables, then stores it and sets the read flag, so later calls skip the
 * environment. interp_switches_reload clears both caches, so the next call of either reader parses
 * the environment again. Ranges go through interp_parse_range; a missing or malformed variable
 * leaves the range zeroed, with set at 0.
 */
#include "runtime/interp_switches.h"

#include <cstdio>
#include <cstdlib>

namespace {

InterpSwitches g_switches;
bool g_switches_read = false;
// -1 means the threshold has not been read yet; any read value is at least 0.
int64_t g_flush_threshold = -1;

bool is_set(const char* name) { return std::getenv(name) != nullptr; }

InterpRange read_range(const char* name) {
  InterpRange range = {};
  interp_parse_range(std::getenv(name), &range);
  return range;
}

}  // namespace

bool interp_parse_range(const char* text, InterpRange* out) {
  if (!text) return false;
  unsigned long low = 0, high = 0;
  // Both hex numbers and the dash are required: "8000-80FF" gives low 0x8000 and high 0x80FF. On
  // failure *out is left untouched. The casts keep only the low 32 bits.
  if (std::sscanf(text, "%lx-%lx", &low, &high) != 2) return false;
  out->set = 1;
  out->low = static_cast<uint32_t>(low);
  out->high = static_cast<uint32_t>(high);
  return true;
}

const InterpSwitches* interp_switches(void) {
  if (g_switches_read) return &g_switches;
  InterpSwitches s = {};
  s.step_cap = 2000000;
  if (const char* cap = std::getenv("KORVANE_INTERP_STEP_CAP")) {
    const long value = std::atol(cap);
    // Clamped to [1000, 0x7FFFFFFF]: "500" gives 1000, and non-numeric text parses as 0 and so
    // also gives 1000.
    s.step_cap = value < 1000 ? 1000 : (value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(value));
  }
  const char* no_d9 = std::getenv("KORVANE_NO_D9FF");
  // The shortcut is turned off only by a non-empty value that does not start with '0': "1" turns
  // it off, while "0" or "" keep it on.
  s.d9_shortcut = !(no_d9 && no_d9[0] != '\0' && no_d9[0] != '0');
  const char* bounce = std::getenv("KORVANE_LLE_BOUNCE");
  // Only a value starting with '0' turns bouncing off; an empty value keeps it on.
  s.bounce = !(bounce && bounce[0] == '0');
  s.interp_target = -1;
  if (const char* target = std::getenv("KORVANE_LLE_INTERP_TARGET"); target && *target)
    s.interp_target = static_cast<int64_t>(std::strtoul(target, nullptr, 16) & 0xFFFFFF);
  s.no_apu = is_set("KORVANE_INTERP_NOAPU");
  s.wlog_state = is_set("KORVANE_WLOG_STATE");
  s.ibr_watch = read_range("KORVANE_IBRWATCH");
  s.ibr_watch_frame = -1;
  if (const char* frame = std::getenv("KORVANE_IBRWATCH_FRAME")) s.ibr_watch_frame = std::strtol(frame, nullptr, 0);
  s.trace = is_set("KORVANE_INTERP_TRACE");
  s.d_trace = is_set("KORVANE_INTERP_DTRACE");
  if (const char* pc_trace = std::getenv("KORVANE_INTERP_PCTRACE")) {
    const long n = std::strtol(pc_trace, nullptr, 10);
    // Negative or unparsable values give 0, which means off.
    s.pc_trace = n > 0 ? n : 0;
  }
  s.xce_trace = is_set("KORVANE_XCE_TRACE");
  s.c2_watch = is_set("KORVANE_C2WATCH");
  s.trap_bad_pb = is_set("KORVANE_TRAP_BADPB");
  s.cycle_watch = read_range("KORVANE_CYC_WATCH");
  s.apu_port_diag = is_set("KORVANE_APU_PORT_DIAG");
  s.regwrite_diag = is_set("KORVANE_REGWRITE_DIAG");
  s.deadline_diag = is_set("KORVANE_DEADLINE_DIAG");
  s.trap_yield = read_range("KORVANE_TRAP_YIELD");
  s.yield_stack_diag = is_set("KORVANE_YIELD_STACK_DIAG");
  // The struct is filled completely before the read flag is set.
  g_switches = s;
  g_switches_read = true;
  return &g_switches;
}

void interp_switches_reload(void) {
  g_switches_read = false;
  g_flush_threshold = -1;
}

uint64_t interp_apu_flush_threshold(void) {
  if (g_flush_threshold < 0) {
    const char* text = std::getenv("KORVANE_LLE_APU_FLUSH_THRESH");
    if (!text || !*text) {
      g_flush_threshold = 1024;
    } else {
      // Base 0 accepts "0x400" as well as "1024"; a negative value is clamped to 0.
      const long long value = std::strtoll(text, nullptr, 0);
      g_flush_threshold = value < 0 ? 0 : value;
    }
  }
  return static_cast<uint64_t>(g_flush_threshold);
}
