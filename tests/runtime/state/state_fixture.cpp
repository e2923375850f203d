/*
 * Test helpers for savestate tests: they load a ROM fixture with the guest-clock APU enabled, run
 * frames, capture a savestate into memory, re-stamp a state's footer CRC after edits, and record
 * the WRAM CRC and CPU registers after each frame so runs can be compared. StateFixtureTest loads
 * the fixture with default arguments, works inside a fresh temp directory, and on teardown turns
 * off rollback load and memory snapshots.
 */
#include "tests/runtime/state/state_fixture.h"

#include <unistd.h>

#include "runtime/audio/audio_clock.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "services/digests.h"
#include "runtime/state/savestate.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/test_support.h"

namespace state_test {

bool load_state_fixture(const GameInfo* info, const char* fixture) {
  snes_enable_guest_clock_apu();
  if (!bridge_test::load_fixture(fixture)) return false;
  if (info) snes_set_game_info(info);
  // The fixture plays the title's own dump: its saves take the plain paths under saves/.
  savestate_set_expected_rom(snes_loaded_rom_sha256());
  return true;
}

GameInfo title_info(const char* title_id, const char* save_prefix) {
  GameInfo info = lle_game_info(title_id);
  info.save_prefix = save_prefix;
  return info;
}

void run_frames(int count) {
  for (int i = 0; i < count; ++i) snes_run_frame(0);
}

std::vector<uint8_t> save_state_bytes() {
  // The first call, with a null buffer, returns the required size. A zero size or a short second
  // write yields an empty vector.
  const size_t size = savestate_save_memory(nullptr, 0);
  std::vector<uint8_t> bytes(size);
  if (!size || savestate_save_memory(bytes.data(), bytes.size()) != size) return {};
  return bytes;
}

void reseal_footer(std::vector<uint8_t>& state) {
  if (state.size() < kSaveStateFooterSize) return;
  // The CRC covers everything before the last 12 bytes and is stored little-endian in the first
  // four of them.
  const uint32_t crc = crc32_compute(state.data(), state.size() - 12);
  for (int i = 0; i < 4; ++i) state[state.size() - 12 + i] = (uint8_t)(crc >> (8 * i));
}

FrameRecord frame_record() {
  FrameRecord r{};
  r.wram_crc = crc32_compute(g_ram, sizeof g_ram);
  r.a = g_cpu.a;
  r.x = g_cpu.x;
  r.y = g_cpu.y;
  r.s = g_cpu.s;
  r.d = g_cpu.d;
  r.db = g_cpu.db;
  r.pb = g_cpu.pb;
  r.p = cpu_state_pack_p(&g_cpu);
  return r;
}

std::vector<FrameRecord> run_and_record(int frames) {
  std::vector<FrameRecord> records;
  for (int i = 0; i < frames; ++i) {
    snes_run_frame(0);
    // Each record is taken after its frame runs, so records[i] shows the state after i+1 frames.
    records.push_back(frame_record());
  }
  return records;
}

void StateFixtureTest::SetUp() {
  ASSERT_TRUE(load_state_fixture()) << "fixture state_machine missing";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  cwd_ = cwd;
  dir_ = tw_test::make_temp_dir("savestate");
  // Save files land in the temp directory, and TearDown switches back to cwd_.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void StateFixtureTest::TearDown() {
  savestate_set_rollback_load(false);
  savestate_set_memory_snapshot(false);
  ASSERT_EQ(chdir(cwd_.c_str()), 0);
}

}  // namespace state_test
