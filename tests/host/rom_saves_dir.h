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

}  // namespace tw_test
