// Where the program keeps a ROM's battery file and save states: saves/ for the build's expected
// dump, saves/rom-<first 16 hex digits of the dump's SHA-256>/ for every other ROM.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/game_descriptor.h"
#include "services/text_compare.h"
#include "tests/support/test_support.h"

namespace tw_test {

// The folder below the working directory, for a headerless ROM file.
inline std::string rom_saves_dir(const std::string& rom) {
  const std::string sha = sha256_hex(read_file(rom));
  if (text_equals_nocase(sha.c_str(), game_expected_rom_sha256(&g_thornwake_descriptor))) return "saves";
  return "saves/rom-" + sha.substr(0, 16);
}

// A copy of a LoROM fixture in `dir` that is another dump with the same behaviour: the first two
// letters of its internal title swapped, so the header's checksum still holds.
inline std::string other_dump_of(const std::string& rom, const std::string& dir) {
  std::vector<uint8_t> bytes = read_file(rom);
  constexpr size_t kTitle = 0x7FC0;
  if (bytes.size() < 0x8000 || bytes[kTitle] == bytes[kTitle + 1]) return "";
  std::swap(bytes[kTitle], bytes[kTitle + 1]);
  const std::string copy = dir + "/other_dump.sfc";
  return write_file(copy, bytes) ? copy : "";
}

// A copy of a LoROM fixture in `dir` whose header declares battery RAM of 1 KiB << `size_code`
// (3: 8 KiB), with the header's checksum and complement made to hold again.
inline std::string battery_ram_dump_of(const std::string& rom, const std::string& dir, uint8_t size_code) {
  std::vector<uint8_t> bytes = read_file(rom);
  constexpr size_t kHeader = 0x7FC0;
  if (bytes.size() < 0x8000) return "";
  bytes[kHeader + 0x18] = size_code;
  // The sum is taken with the complement/checksum pair at $FFFF/$0000.
  bytes[kHeader + 0x1C] = bytes[kHeader + 0x1D] = 0xFF;
  bytes[kHeader + 0x1E] = bytes[kHeader + 0x1F] = 0x00;
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  sum &= 0xFFFF;
  const unsigned complement = sum ^ 0xFFFF;
  bytes[kHeader + 0x1C] = (uint8_t)complement;
  bytes[kHeader + 0x1D] = (uint8_t)(complement >> 8);
  bytes[kHeader + 0x1E] = (uint8_t)sum;
  bytes[kHeader + 0x1F] = (uint8_t)(sum >> 8);
  const std::string copy = dir + "/battery_" + std::to_string(1u << size_code) + "k.sfc";
  return write_file(copy, bytes) ? copy : "";
}

}  // namespace tw_test
