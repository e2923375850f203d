// Builds the one machine of the process for runtime tests: a ROM image (byte-built or a fixture)
// loaded into a fresh machine with CpuState initialised, or no machine at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runtime_test {

// A fresh machine with `rom` loaded and reset, CpuState initialised over g_ram, counters cleared.
// False when the machine refuses the image.
bool load_machine(const std::vector<uint8_t>& rom);
// A fresh machine with no cartridge image loaded.
void load_empty_machine();
// No machine at all (g_snes null).
void drop_machine();

// A byte-built image: every byte is a function of its offset, with a valid internal header for the
// given map mode ($20 LoROM, $21 HiROM) at $7FC0 or $FFC0, battery RAM of 2^n KiB (0 = none).
std::vector<uint8_t> build_image(uint32_t size, uint8_t map_mode, uint8_t sram_code);
// The pattern byte at an image offset (before the header was written).
uint8_t pattern_byte(uint32_t offset);

}  // namespace runtime_test
