// The save-state tests' machine: the state fixture cartridge in a fresh runtime with the guest-clock
// APU on (as the host runs it), and the helpers that save, compare and record it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/bridge/game_info.h"

namespace state_test {

// The fixture keeps the interpreter busy all frame, which the sanitizer builds run many times
// slower: there the long runs take a fifth of their frames.
constexpr int frames(int n) {
#ifdef TW_SANITIZE_BUILD
  return n / 5 > 0 ? n / 5 : 1;
#else
  return n;
#endif
}

// A fresh machine with the fixture loaded under `info` (null: the plain frame-driver title).
// The fixture is named the expected ROM, so its saves take the plain paths.
bool load_state_fixture(const GameInfo* info = nullptr, const char* fixture = "state_machine");
// The frame driver's title table with this title id and save prefix.
GameInfo title_info(const char* title_id, const char* save_prefix);

void run_frames(int count);
// The machine as a whole save state (measured, then written); empty when saving fails.
std::vector<uint8_t> save_state_bytes();

// Seals a plain state's footer again after its bytes changed (the CRC-32 of everything before the
// CRC field), so a test's change reaches the loader's later checks.
void reseal_footer(std::vector<uint8_t>& state);

// One guest frame's outcome: CRC-32 of WRAM and the CPU registers.
struct FrameRecord {
  uint32_t wram_crc;
  uint16_t a, x, y, s, d;
  uint8_t db, pb, p;
  bool operator==(const FrameRecord&) const = default;
};
FrameRecord frame_record();
std::vector<FrameRecord> run_and_record(int frames);

// Each test starts on a fresh fixture machine inside a fresh working folder of its own.
class StateFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string cwd_, dir_;
};

}  // namespace state_test
