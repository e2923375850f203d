// Write logs: the call-scoped log (every guest write while one chosen routine runs, framed by its
// registers at entry and exit) and the address log (every write into a window of guest
// addresses, from the CPU and from the machine's own WRAM writers, optionally halting the run at
// a chosen write). Both are off unless an environment switch names a file; the CPU bus, the
// call-name stack and the interpreter bridge reach them through g_wlog_hooks. Emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Call-scoped log (KORVANE_WLOG, KORVANE_WLOG_MAXCALLS).
void wlog_init(void);
bool wlog_may_start(void);
void wlog_begin_call(const char* scope_name);
void wlog_write(uint8_t bank, uint16_t address, uint16_t value, int width);
void wlog_end_call(void);

// The scope switches: KORVANE_WLOG_FUNC_PREFIX (a compiled function whose name begins with it opens
// a scope; default "vram_payload_handler_M") and KORVANE_WLOG_INTERP_TARGET (an interpreter run
// entered at this 24-bit address opens "interp:scoped_target"; default $BB8CB5). Read once.
const char* wlog_func_prefix(size_t* length);
uint32_t wlog_interp_target(void);

// Address log (KORVANE_WLOG_ADDR and its companions, read on the first guest write).
void wlog_addr_init(void);
void wlog_addr_write(uint8_t bank, uint32_t address, uint16_t value, int width, const char* tag);
// The machine's write-watch hook: a WRAM offset (0..$1FFFF) written by the machine itself.
void wlog_machine_write(uint32_t wram_offset, uint8_t value, const char* tag);

// Closes both logs and forgets every switch, so the next use reads them again (tests).
void wlog_reset(void);
