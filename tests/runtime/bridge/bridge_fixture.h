// Builds the process's one machine for bridge tests from a fixture cartridge, with the frame
// driver as the title's frame and every bridge and interpreter state back to rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/bridge/aot.h"
#include "runtime/cpu_state.h"

namespace bridge_test {

// The fixture's bytes (empty when missing).
std::vector<uint8_t> fixture_bytes(const std::string& name);
// SnesInit over the bytes with the test GameInfo installed; false when the machine refuses them.
bool load_rom(const std::vector<uint8_t>& rom);
bool load_fixture(const std::string& name);
// Bridge, frame driver, call-name stack, interpreter counters and test tables back to rest.
void reset_bridge_state();
// Prologue of a test compiled function: push its name, yield when the deadline says so (false,
// with the result to return).
bool enter(CpuState* cpu, const char* name, uint32_t address, int* result, uint16_t* entry_s, uint8_t* size);
// Compiled bodies for the bridge_aot fixture: $00:9000 (LDA #$42; STA $20; RTL, and a native-only
// mark $26 = $AA) and $00:9100 (LDA #$77; STA $23, then $00:9104 onwards in the interpreter).
const AotEntry* aot_fixture_rows();
// Puts CpuState in native mode with 8-bit registers and S = $01FF, PB = DB = 0.
void native_mode_cpu();

constexpr int kPictureWidth = 256;
constexpr int kPictureHeight = 224;
// Runs `frames` frames and the render pass of the last (line renderer); the picture, row r being
// display line r + 1, one 32-bit pixel each.
const std::vector<uint32_t>& run_and_render(int frames);
// A pixel as a BGR 5:5:5 word.
int pixel_bgr15(uint32_t pixel);
// The little-endian word at a work RAM address.
uint16_t wram_word(uint32_t address);
// Mixes (FNV-1a) the CPU's registers, flags, open bus and clocks, work RAM, and the machine's beam,
// NMI and IRQ state and clock into `h`.
uint64_t mix_cpu_and_machine(uint64_t h);

}  // namespace bridge_test
