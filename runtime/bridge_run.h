// Entries of interpreter runs: every run starts in `bridge_run_interp`, which keeps the run depths,
// the owner fields and the call-name stack entry of the run ("interp@$XXXXXX").
#pragma once

#include <cstdint>

struct CpuState;

int bridge_run_interp(CpuState* cpu, uint32_t start_pc, uint16_t entry_s, uint32_t* first_target, int mode,
                      int interrupt);
// A scheduler run from `pc` with the current S (the frame driver's slices).
int bridge_run_scheduled(CpuState* cpu, uint32_t pc);
// An interrupt run from a vector target (ends at RTI) with the current S.
int bridge_run_interrupt(CpuState* cpu, uint32_t pc);
