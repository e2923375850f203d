// Builds the process's one machine for bridge tests from a fixture cartridge, with the frame
// driver as the title's frame and every bridge and interpreter state back to rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bridge_test {

// The fixture's bytes (empty when missing).
std::vector<uint8_t> fixture_bytes(const std::string& name);
// SnesInit over the bytes with the test GameInfo installed; false when the machine refuses them.
bool load_rom(const std::vector<uint8_t>& rom);
bool load_fixture(const std::string& name);
// Bridge, frame driver, call-name stack, interpreter counters and test tables back to rest.
void reset_bridge_state();
// Puts CpuState in native mode with 8-bit registers and S = $01FF, PB = DB = 0.
void native_mode_cpu();

}  // namespace bridge_test
