// Input scripts: drive the game without a player, for automated runs and tests. A script waits,
// presses buttons for given frames, writes bytes into work RAM once or before and after every
// frame, waits until a work-RAM value is reached, loads states, resets, dumps the machine, toggles
// turbo or the renderer, and quits. Loaded once at start-up (--script), stepped once per guest
// frame by the main loop. Main thread only.
#pragma once

#include <cstdint>

// Parses the script file; false when it cannot be opened ("script: cannot open '%s'").
bool LoadInputScript(const char* path);
// Runs the script for this frame; the script's buttons (player 1 in bits 0-11, player 2 in 12-23).
uint32_t StepInputScript(void);
// Button names to bits: "a", "start", "p2:start", "a+b", "l,r", "up|down"; 0 for anything it
// cannot read.
uint32_t ParseScriptButtons(const char* text);
// Writes every force-poke's bytes into work RAM.
void ApplyScriptForcePokes(void);

// The run must end: a quit, a timed-out "until", or a malformed turbo or renderer line.
bool InputScriptStopped(void);
// An "until" timed out, or a turbo or renderer line was malformed: the run exits with code 3.
bool InputScriptTimedOut(void);
// Bit 0: some press drives player 1; bit 1: player 2.
uint32_t InputScriptPads(void);
// Frees the script and the force-pokes (tests, and a second run in one process).
void InputScriptReset(void);
