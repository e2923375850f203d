// The interpreter run loop: executes guest code one 65816 instruction at a time over the CPU bus
// until the run's own end (scheduler runs: the frame deadline, a due interrupt, WAI or an idle
// loop; call runs: a return past the entry stack level; interrupt runs: RTI). At each call with a
// usable compiled body it bounces into compiled code through `g_aot_hooks`.
#pragma once

#include <cstdint>

struct CpuState;
struct Cpu65816;

enum InterpRunMode : int { kInterpModeCall = 0, kInterpModeScheduler = -2 };

// Results: 1 the run ended normally; 0 step cap or a contained bail; n + 2 a non-local return of n
// compiled frames passes through this (nested call) run.
int interp_bridge_run(CpuState* cpu, uint32_t start_pc, uint16_t entry_s, uint32_t* first_target, int mode,
                      int interrupt);

// The title's PEA #$C2AE quirk (Y cleared first) for the interpreter's cores: machine creation turns
// it on only while the verified dump of the title runs. Off by default.
extern uint8_t g_interp_title_pea_clears_y;

// Replays the plain steps of a loop that polls an APU port with their recorded outcome instead of
// executing them, and skips whole rounds of a wait on RDNMI (the same steps, clocks and bus
// effects). On by default; 0 interprets every step.
extern uint8_t g_interp_loop_replay;
// How many replays have started (diagnostics and tests).
extern uint64_t g_interp_loop_replays;
// An interpreted instruction read an APU port: the innermost scheduler run watches for it to come
// round as a polling loop's head. interp_forget_poll_loop drops the watch after a watchdog cut.
void interp_note_port_poll(void);
void interp_forget_poll_loop(void);

// Copies the core's registers and flags into CpuState and packs P.
void interp_write_back_cpu(CpuState* cpu, const Cpu65816* core);

// Byte length of the instruction `opcode` with the given register widths.
uint32_t interp_instruction_length(uint8_t opcode, uint8_t flag_m, uint8_t flag_x);

// True while an interrupt is due for the scheduler: the machine's TIMEUP flag or a coprocessor line.
bool interp_irq_asserted(void);
