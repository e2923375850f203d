/*
 * Logs guest memory writes to files named by environment switches, as two separate logs. The call
 * log (g_call) opens a scope in wlog_begin_call, which snapshots the registers. wlog_write prints
 * a header from that snapshot on the first write, then one line per write. wlog_end_call prints
 * the exit registers and counts the call, until the call cap. The address log (g_addr) keeps
 * writes whose low 16 address bits fall in a window. It can add a register dump, and can exit the
 * process at a chosen WRAM byte. g_wlog_hooks tells callers which log is live.
 */
#include "runtime/wlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge_state.h"
#include "runtime/callstack.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_state.h"
#include "runtime/runtime_hooks.h"

namespace {

// Tri-state switch: kUnread means the environment has not been read yet, so each init function
// does its setup once.
enum : int8_t { kUnread = -1, kOff = 0, kOn = 1 };

struct CallLog {
  int8_t enabled = kUnread;
  std::FILE* file = nullptr;
  // Calls logged before wlog_begin_call stops opening scopes; the call-count switch replaces it.
  uint32_t call_cap = 3;
  uint32_t calls_done = 0;
  // header_written delays the "# CALL" line until a write happens, so a call with no writes leaves
  // nothing in the file.
  bool scope_open = false;
  bool header_written = false;
  char name[80] = {};
  uint16_t a = 0, x = 0, y = 0;
  uint8_t m = 0, xf = 0, db = 0, pb = 0;
};

struct AddrLog {
  int8_t enabled = kUnread;
  std::FILE* file = nullptr;
  // lo above hi keeps the window empty until wlog_addr_init sets it.
  uint16_t lo = 0xFFFF, hi = 0;
  // At most cap lines are written; later writes in the window are dropped.
  unsigned long cap = 2000000;
  unsigned long lines = 0;
  bool state = false;
  // -1 means no halt byte; otherwise a WRAM offset, with halt_min the smallest value that stops
  // the run.
  int32_t halt_offset = -1;
  uint8_t halt_min = 0;
};

CallLog g_call;
AddrLog g_addr;
char g_prefix[256];
size_t g_prefix_length = 0;
bool g_prefix_read = false;
int64_t g_interp_target = -1;

// Mirrors the call scope into g_wlog_hooks, the flag wlog_write checks first.
void set_active(bool on) { g_wlog_hooks.scope_open = on ? 1 : 0; }

const char* current_function(void) {
  const char* name = g_callstack_current_func;
  // Null, empty and the "(none)" placeholder all print as "?".
  return (!name || !*name || std::strcmp(name, "(none)") == 0) ? "?" : name;
}

// "%0*X" with two digits per byte: the low byte alone for a byte write.
void print_value(std::FILE* file, uint16_t value, int width) {
  // Example: a byte write of $1234 prints "34 w1"; a word write prints "1234 w2".
  if (width == 1) value &= 0xFF;
  std::fprintf(file, "%0*X w%d", 2 * width, value, width);
}

// Guest memory at D + offset in bank $00, read as the bus maps WRAM, ROM and battery RAM; I/O
// registers and other windows read as 00 and are never touched, so the dump cannot change the run.
uint8_t dp_byte(uint16_t offset) {
  uint8_t value = 0;
  // The address wraps inside bank $00: D=$FFF0 with offset $20 reads $0010.
  return cpu_bus_peek_memory(0x00, (uint16_t)(g_cpu.d + offset), &value) ? value : 0;
}
uint16_t dp_word(uint16_t offset) { return (uint16_t)(dp_byte(offset) | dp_byte((uint16_t)(offset + 1)) << 8); }

void print_state(std::FILE* file) {
  const CpuState& c = g_cpu;
  std::fprintf(file,
               " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X p3C=%04X "
               "p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X p56=%02X p57=%02X",
               c.a, c.x, c.y, c.s, c.d, c.db, (unsigned)(c.flag_m & 1), (unsigned)(c.flag_x & 1),
               g_interp_insn_addr & 0xFFFFFF, dp_byte(0x36), dp_word(0x34), dp_word(0x38), dp_word(0x3C),
               dp_word(0x3E), dp_byte(0x42), dp_byte(0x46), dp_byte(0x4A), dp_byte(0x4E), dp_byte(0x52),
               dp_byte(0x53), dp_word(0x54), dp_byte(0x56), dp_byte(0x57));
}

// WRAM offset of a bus address as the CPU bus maps it, or -1.
int32_t wram_offset(uint8_t bank, uint32_t address) {
  return cpu_bus_wram_offset(bank, (uint16_t)address);
}

// Matches either the halt byte itself or the high byte of a word write one below it. Example: halt
// offset $0201 and a word write of $1234 at $0200 tests $12.
void halt_test(uint8_t bank, uint32_t address, uint16_t value, int width) {
  const int32_t offset = wram_offset(bank, address);
  if (offset < 0) return;
  uint8_t byte;
  if (offset == g_addr.halt_offset) {
    byte = (uint8_t)value;
  } else if (width == 2 && offset + 1 == g_addr.halt_offset) {
    byte = (uint8_t)(value >> 8);
  } else {
    return;
  }
  // Writes below halt_min are logged but do not stop the run.
  if (byte < g_addr.halt_min) return;
  std::fprintf(stderr, "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
               byte, (unsigned long)g_addr.halt_offset, g_frame_counter, current_function(),
               g_interp_insn_addr & 0xFFFFFF);
  interp_dump_history(512, stderr);
  std::fflush(nullptr);
  // Flushes every stream and exits with 42, so the log and the dumped interpreter history stay for
  // inspection.
  std::exit(42);
}

}  // namespace

const char* wlog_func_prefix(size_t* length) {
  // Read once until wlog_reset clears g_prefix_read; over-long text is cut to fit g_prefix.
  if (!g_prefix_read) {
    g_prefix_read = true;
    const char* text = std::getenv("KORVANE_WLOG_FUNC_PREFIX");
    std::snprintf(g_prefix, sizeof g_prefix, "%s", (text && *text) ? text : "vram_payload_handler_M");
    g_prefix_length = std::strlen(g_prefix);
  }
  *length = g_prefix_length;
  return g_prefix;
}

uint32_t wlog_interp_target(void) {
  if (g_interp_target < 0) {
    const char* text = std::getenv("KORVANE_WLOG_INTERP_TARGET");
    // Parsed as hex and masked to 24 bits; unset or empty gives the default, and text strtoul
    // cannot parse gives 0.
    g_interp_target = (text && *text) ? (int64_t)(std::strtoul(text, nullptr, 16) & 0xFFFFFF) : 0xBB8CB5;
  }
  return (uint32_t)g_interp_target;
}

void wlog_init(void) {
  // A missing switch or a file that will not open leaves the log off until wlog_reset.
  if (g_call.enabled != kUnread) return;
  g_call.enabled = kOff;
  const char* path = std::getenv("KORVANE_WLOG");
  if (!path || !*path) return;
  g_call.file = std::fopen(path, "w");
  if (!g_call.file) return;
  g_call.enabled = kOn;
  // Decimal; 0 logs no call.
  if (const char* cap = std::getenv("KORVANE_WLOG_MAXCALLS"); cap && *cap)
    g_call.call_cap = (uint32_t)std::strtoul(cap, nullptr, 10);
}

bool wlog_may_start(void) {
  wlog_init();
  return g_call.enabled == kOn && g_call.calls_done < g_call.call_cap;
}

void wlog_begin_call(const char* scope_name) {
  wlog_init();
  if (!g_call.file) return;
  // Past the cap the hook flag is cleared, so wlog_write drops everything.
  if (g_call.calls_done >= g_call.call_cap) {
    set_active(false);
    return;
  }
  g_call.a = g_cpu.a;
  g_call.x = g_cpu.x;
  g_call.y = g_cpu.y;
  g_call.m = g_cpu.flag_m & 1;
  g_call.xf = g_cpu.flag_x & 1;
  g_call.db = g_cpu.db;
  g_call.pb = g_cpu.pb;
  // Long names are cut to fit the 80-byte buffer.
  std::snprintf(g_call.name, sizeof g_call.name, "%s", scope_name ? scope_name : "");
  g_call.scope_open = true;
  g_call.header_written = false;
  set_active(true);
}

void wlog_write(uint8_t bank, uint16_t address, uint16_t value, int width) {
  if (!g_wlog_hooks.scope_open || !g_call.file) return;
  if (!g_call.header_written) {
    std::fprintf(g_call.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", (int)g_call.calls_done,
                 g_call.name, g_call.a, g_call.x, g_call.y, g_call.m, g_call.xf, g_call.db, g_call.pb);
    g_call.header_written = true;
  }
  std::fprintf(g_call.file, "%02X:%04X=", bank, address);
  print_value(g_call.file, value, width);
  std::fputc('\n', g_call.file);
}

void wlog_end_call(void) {
  if (!g_call.scope_open) return;
  g_call.scope_open = false;
  set_active(false);
  // A call that wrote nothing gets no EXIT line and does not count toward the cap.
  if (!g_call.header_written || !g_call.file) return;
  std::fprintf(g_call.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", (int)g_call.calls_done, g_cpu.a,
               g_cpu.x, g_cpu.y, g_cpu.flag_m & 1, g_cpu.flag_x & 1, g_cpu.db);
  g_call.calls_done++;
  // Flushed per call, so a run cut short still keeps every finished call.
  std::fflush(g_call.file);
}

void wlog_addr_init(void) {
  if (g_addr.enabled != kUnread) return;
  g_addr.enabled = kOff;
  // Cleared first, so the hook stays off if any step below fails.
  g_wlog_hooks.addr_log_on = 0;
  const char* spec = std::getenv("KORVANE_WLOG_ADDR");
  if (!spec || !*spec) return;
  unsigned lo = 0, hi = 0;
  char path[512] = {};
  // Format "lo:hi:path", with lo and hi in hex and a path that may contain colons. Example:
  // "0200:02FF:out.txt" logs low addresses $0200..$02FF.
  if (std::sscanf(spec, "%x:%x:%511[^\n]", &lo, &hi, path) != 3 || !path[0]) return;
  g_addr.file = std::fopen(path, "w");
  if (!g_addr.file) return;
  // Unbuffered, so every line is in the file before halt_test exits the process.
  std::setvbuf(g_addr.file, nullptr, _IONBF, 0);
  g_addr.lo = (uint16_t)lo;
  g_addr.hi = (uint16_t)hi;
  g_addr.enabled = kOn;
  g_wlog_hooks.addr_log_on = 1;
  // Base 0: decimal, or hex with a 0x prefix.
  if (const char* cap = std::getenv("KORVANE_WLOG_ADDR_CAP"); cap && *cap) g_addr.cap = std::strtoul(cap, nullptr, 0);
  // Any value, even an empty one, turns the register dump on.
  g_addr.state = std::getenv("KORVANE_WLOG_STATE") != nullptr;
  if (const char* halt = std::getenv("KORVANE_WLOG_ADDR_HALT"); halt && *halt) {
    unsigned offset = 0, minimum = 0;
    // "offset:minimum" in hex; a malformed value leaves the halt off.
    if (std::sscanf(halt, "%x:%x", &offset, &minimum) == 2) {
      g_addr.halt_offset = (int32_t)offset;
      g_addr.halt_min = (uint8_t)minimum;
    }
  }
}

void wlog_addr_write(uint8_t bank, uint32_t address, uint16_t value, int width, const char* tag) {
  if (g_addr.enabled != kOn || !g_addr.file) return;
  const uint16_t low = (uint16_t)address;
  // Only the low 16 bits are compared, so the window matches in every bank.
  if (low < g_addr.lo || low > g_addr.hi) return;
  if (g_addr.lines++ >= g_addr.cap) return;
  std::FILE* file = g_addr.file;
  std::fprintf(file, "f%-6d %02X:%04X=", g_frame_counter, bank, low);
  print_value(file, value, width);
  std::fprintf(file, " %s%s%s", current_function(), tag ? " via=" : "", tag ? tag : "");
  if (g_addr.state) print_state(file);
  std::fputc('\n', file);
  // Tested after the line is written, so the halting write is in the log.
  if (g_addr.halt_offset >= 0) halt_test(bank, address, value, width);
}

void wlog_machine_write(uint32_t wram_offset, uint8_t value, const char* tag) {
  if (!g_wlog_hooks.addr_log_on) return;
  wram_offset &= 0x1FFFF;
  // Offsets below $10000 log as bank $7E and the rest as bank $7F; example: $10234 logs as
  // 7F:0234.
  wlog_addr_write(wram_offset < 0x10000 ? 0x7E : 0x7F, wram_offset & 0xFFFF, value, 1, tag);
}

void wlog_reset(void) {
  if (g_call.file) std::fclose(g_call.file);
  if (g_addr.file) std::fclose(g_addr.file);
  // Fresh defaults put both switches back to kUnread, so the next use reads the environment again.
  g_call = CallLog{};
  g_addr = AddrLog{};
  g_prefix_read = false;
  g_interp_target = -1;
  g_wlog_hooks.scope_open = 0;
  g_wlog_hooks.addr_log_on = 0;
  g_wlog_hooks.addr_ready = 0;
}
