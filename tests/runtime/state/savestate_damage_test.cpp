// Damaged and interrupted saves: real states cut short, bit-flipped and spliced must load or leave
// the machine as it was; a process killed mid-save must leave whole files behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "services/digests.h"
#include "runtime/state/runtime_context.h"
#include "runtime/state/savestate.h"
#include "tests/runtime/state/state_fixture.h"
#include "tests/support/test_support.h"

namespace {

using state_test::reseal_footer;
using state_test::run_frames;
using state_test::save_state_bytes;

// The footer seals the state. Damage in its runtime-context part only reaches the loader once the
// footer is sealed again.
constexpr size_t kFooterSize = kSaveStateFooterSize;

using DamagedStates = state_test::StateFixtureTest;

// Two real states 25 frames apart, with equal sizes, so a splice at the same offset joins matching
// layouts. The fixed seed makes every run damage the states the same way.
TEST_F(DamagedStates, EveryLoadSucceedsOrLeavesTheMachineUnchanged) {
  run_frames(state_test::frames(30));
  const std::vector<uint8_t> a = save_state_bytes();
  run_frames(state_test::frames(25));
  const std::vector<uint8_t> b = save_state_bytes();
  ASSERT_EQ(a.size(), b.size());
  std::mt19937 rng(20261214);
#ifdef TW_SANITIZE_BUILD
  const int rounds = 120;
#else
  const int rounds = 400;
#endif
  int loaded = 0, refused = 0;
  for (int round = 0; round < rounds; ++round) {
    const bool first = (rng() & 1) != 0;
    std::vector<uint8_t> s = first ? a : b;
    const std::vector<uint8_t>& other = first ? b : a;
    switch (round % 4) {
      case 0:  // cut short anywhere
        // The new length is always less than the full state and may be zero.
        s.resize(rng() % s.size());
        break;
      case 1: {  // bits flipped in the machine sections
        const int flips = 1 + (int)(rng() % 8);
        // Flips fall anywhere before the footer, and the footer is not sealed again.
        for (int i = 0; i < flips; ++i) s[rng() % (s.size() - kFooterSize)] ^= (uint8_t)(1u << (rng() % 8));
        break;
      }
      case 2: {  // bits flipped in the runtime context, the footer sealed again
        const int flips = 1 + (int)(rng() % 8);
        for (int i = 0; i < flips; ++i)
          s[s.size() - kFooterSize + 64 + rng() % sizeof(RollbackTrailer)] ^= (uint8_t)(1u << (rng() % 8));
        reseal_footer(s);
        break;
      }
      case 3: {  // the head of one state on the tail of the other, at a random or a shifted seam
        const size_t cut = rng() % s.size();
        // When from equals cut, the splice keeps the original length and joins at the same offset.
        const size_t from = (rng() & 1) ? cut : rng() % other.size();
        std::vector<uint8_t> spliced(s.begin(), s.begin() + cut);
        spliced.insert(spliced.end(), other.begin() + from, other.end());
        s = spliced;
        break;
      }
    }
    const std::vector<uint8_t> before = save_state_bytes();
    // The loader's refusal messages are captured only to keep them out of the output.
    testing::internal::CaptureStderr();
    const bool ok = savestate_load_memory(s.data(), s.size());
    testing::internal::GetCapturedStderr();
    if (ok) {
      ++loaded;
      ASSERT_FALSE(save_state_bytes().empty());
    } else {
      ++refused;
      ASSERT_EQ(save_state_bytes(), before) << "round " << round;
    }
  }
  // Both outcomes must occur, or one side of the check was never exercised.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(DamagedStates, AKilledSaveLeavesWholeFilesThatLoad) {
  run_frames(state_test::frames(10));
  // A RAM marker byte and the SRAM fill give the two states, A and B, distinct contents. Both
  // files are written once beforehand, so a file already exists when the first child is killed.
  const uint32_t marker = 0x1F00;
  const uint32_t sram_size = g_sram_size;
  ASSERT_GT(sram_size, 0u);
  auto set_content = [&](int which) {
    g_ram[marker] = (uint8_t)which;
    std::memset(g_sram, which ? 0xB2 : 0xA1, sram_size);
  };
  set_content(0);
  const std::vector<uint8_t> state_a = save_state_bytes();
  const std::vector<uint8_t> sram_a(g_sram, g_sram + sram_size);
  set_content(1);
  const std::vector<uint8_t> state_b = save_state_bytes();
  const std::vector<uint8_t> sram_b(g_sram, g_sram + sram_size);
  savestate_make_dirs();
  ASSERT_TRUE(savestate_save_file("saves/kill.sav"));
  ASSERT_TRUE(snes_sram_save());

  std::mt19937 rng(7);
  for (int round = 0; round < 16; ++round) {
    // Buffered output is flushed before the fork so the child cannot write it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (uint32_t i = 0;; ++i) {
        set_content((int)(i & 1));
        // A failed save ends the child with exit code 3, which WIFSIGNALED then reports as not
        // killed.
        if (!savestate_save_file("saves/kill.sav") || !snes_sram_save()) _exit(3);
      }
    }
    // The kill lands between 2 and 42 ms in, at a random point of the save loop.
    usleep(2000 + rng() % 40000);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";

    const std::vector<uint8_t> slot = tw_test::read_file("saves/kill.sav");
    // Each file must be exactly A or B, never a mix. The slot must then load and give back its own
    // bytes.
    EXPECT_TRUE(slot == state_a || slot == state_b) << "round " << round << ": a torn slot file";
    const std::vector<uint8_t> battery = tw_test::read_file("saves/save.srm");
    EXPECT_TRUE(battery == sram_a || battery == sram_b) << "round " << round << ": a torn battery file";
    ASSERT_TRUE(savestate_load_file("saves/kill.sav"));
    EXPECT_EQ(save_state_bytes(), slot);
    // SRAM is zeroed first, so a match proves the battery file was read.
    std::memset(g_sram, 0, sram_size);
    snes_sram_load();
    EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + sram_size), battery);
  }
}

}  // namespace
