#include "runtime/state/savestate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "services/digests.h"
#include "services/state_stream.h"
#include "runtime/state/runtime_context.h"
#include "runtime/startup/rom_saves.h"
#include "tests/runtime/state/state_fixture.h"
#include "tests/support/state_bytes.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace {

using state_test::FrameRecord;
using state_test::run_frames;
using state_test::save_state_bytes;

constexpr size_t kFooterSize = kSaveStateFooterSize;

void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = (uint8_t)(v >> (8 * i));
}

// Rewrites the footer's ROM identity and seals it again with its CRC.
void name_other_rom(std::vector<uint8_t>& state) {
  std::memset(&state[state.size() - kFooterSize], 'a', 64);
  state_test::reseal_footer(state);
}

using SaveStates = state_test::StateFixtureTest;

TEST_F(SaveStates, SaveLoadSaveIsByteIdenticalInMemoryAndThroughFiles) {
  run_frames(state_test::frames(50));
  const size_t measured = savestate_save_memory(nullptr, 0);
  std::vector<uint8_t> first(measured);
  ASSERT_EQ(savestate_save_memory(first.data(), first.size()), measured);
  EXPECT_EQ(savestate_save_memory(first.data(), first.size() - 1), 0u);  // one byte short
  ASSERT_TRUE(savestate_load_memory(first.data(), first.size()));
  EXPECT_EQ(save_state_bytes(), first);

  ASSERT_TRUE(savestate_save_file("one.sav"));
  EXPECT_EQ(tw_test::read_file("one.sav"), first);
  run_frames(state_test::frames(3));
  ASSERT_TRUE(savestate_load_file("one.sav"));
  ASSERT_TRUE(savestate_save_file("two.sav"));
  EXPECT_EQ(tw_test::read_file("two.sav"), first);
}

TEST_F(SaveStates, RefusedStatesLeaveTheMachineByteIdentical) {
  run_frames(state_test::frames(40));
  const std::vector<uint8_t> good = save_state_bytes();
  ASSERT_FALSE(good.empty());
  run_frames(state_test::frames(10));
  const std::vector<uint8_t> before = save_state_bytes();
  ASSERT_NE(before, good);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Sealed again, so each reaches the check it is about.
  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> s = good;
    put_u32(s, at, value);
    state_test::reseal_footer(s);
    return s;
  };
  cases.push_back({"version 5", patched(4, 5)});
  cases.push_back({"version 11", patched(4, 11)});
  cases.push_back({"DSP-1 magic on a plain cartridge", patched(0, kSaveStateMagicDsp1)});
  std::vector<uint8_t> shifted = good;
  shifted.erase(shifted.begin() + 8 + 24 + 100);  // a byte gone from the APU section
  state_test::reseal_footer(shifted);
  cases.push_back({"misplaced PPU tag", shifted});
  std::vector<uint8_t> wrapped(good.size() + kStateGuardOverhead);
  std::memcpy(wrapped.data() + kStateGuardHeadSize, good.data(), good.size());
  ASSERT_EQ(rsguard_wrap(wrapped.data(), wrapped.size(), good.size(), "key"), wrapped.size());
  cases.push_back({"an envelope without a key configured", wrapped});
  std::vector<uint8_t> other = good;
  name_other_rom(other);
  cases.push_back({"another ROM", other});
  std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
  cases.push_back({"truncated", cut});
  std::vector<uint8_t> damaged_footer = good;
  damaged_footer[damaged_footer.size() - kFooterSize + 100] ^= 1;
  cases.push_back({"damaged footer", damaged_footer});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8)});

  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(savestate_load_memory(c.bytes.data(), c.bytes.size())) << c.name;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(save_state_bytes(), before) << c.name;
    EXPECT_NE(said, "") << c.name << ": a refusal says why";
  }

  // Files of 0 and 16,777,217 bytes.
  ASSERT_TRUE(tw_test::write_file("empty.sav", {}));
  ASSERT_TRUE(tw_test::write_file("huge.sav", std::vector<uint8_t>(kSaveStateMaxSize + 1, 0)));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(savestate_load_file("empty.sav"));
  EXPECT_FALSE(savestate_load_file("huge.sav"));
  EXPECT_FALSE(savestate_load_file("absent.sav"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(save_state_bytes(), before);
}

TEST_F(SaveStates, AnotherRomsStateIsRefusedNamingBoth) {
  std::vector<uint8_t> state = save_state_bytes();
  name_other_rom(state);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(savestate_load_memory(state.data(), state.size()));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(std::string(64, 'a')), std::string::npos) << said;
  EXPECT_NE(said.find(snes_loaded_rom_sha256()), std::string::npos) << said;
}

// The footer's CRC covers the whole stream: damage anywhere is refused with the machine left as it
// was, and so is another ROM's state whose footer was cut or changed (it must not pass for a state
// without a footer, which skips the ROM check).
TEST_F(SaveStates, TheFooterGuardsTheWholeStream) {
  run_frames(state_test::frames(20));
  const std::vector<uint8_t> good = save_state_bytes();
  ASSERT_GT(good.size(), kFooterSize + 1000);
  run_frames(state_test::frames(5));
  const std::vector<uint8_t> before = save_state_bytes();
  std::vector<uint8_t> other = good;
  name_other_rom(other);
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  const size_t machine = good.size() - kFooterSize;
  for (size_t at : {size_t(8), size_t(1000), machine / 2, machine - 1}) {
    std::vector<uint8_t> s = good;
    s[at] ^= 0x10;
    cases.push_back({"a bit flipped at " + std::to_string(at), s});
  }
  std::vector<uint8_t> s = other;
  s.pop_back();
  cases.push_back({"another ROM's state, last byte cut", s});
  s = other;
  s.back() ^= 0x01;
  cases.push_back({"another ROM's state, last byte flipped", s});
  s = other;
  s[s.size() - 6] ^= 0x20;
  cases.push_back({"another ROM's state, a magic byte changed", s});
  s.assign(other.begin(), other.end() - 5);
  cases.push_back({"another ROM's state, five bytes cut", s});
  s = other;
  s.push_back(0);
  cases.push_back({"another ROM's state, a byte appended", s});
  s.assign(other.begin(), other.end() - 20);
  cases.push_back({"another ROM's state, its footer's tail cut", s});
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(savestate_load_memory(c.bytes.data(), c.bytes.size())) << c.name;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("savestate: refused"), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(save_state_bytes(), before) << c.name;
  }

  // Footers written by earlier builds ("TWSTCTX1", the CRC over the footer's own bytes) still load.
  std::vector<uint8_t> earlier = good;
  earlier.back() = '1';
  put_u32(earlier, earlier.size() - 12, crc32_compute(&earlier[machine], kFooterSize - 12));
  ASSERT_TRUE(savestate_load_memory(good.data(), good.size()));
  const std::vector<FrameRecord> expected = state_test::run_and_record(5);
  ASSERT_TRUE(savestate_load_memory(earlier.data(), earlier.size()));
  EXPECT_EQ(state_test::run_and_record(5), expected);

  // A run-ahead or rewind snapshot is not sealed: only a load of such a snapshot takes it.
  savestate_set_memory_snapshot(true);
  const std::vector<uint8_t> snapshot = save_state_bytes();
  savestate_set_memory_snapshot(false);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(savestate_load_memory(snapshot.data(), snapshot.size()));
  testing::internal::GetCapturedStderr();
  savestate_set_memory_snapshot(true);
  EXPECT_TRUE(savestate_load_memory(snapshot.data(), snapshot.size()));
  savestate_set_memory_snapshot(false);
}

// Each ROM's battery file and slots live in a folder of their own; the title's expected dump keeps
// the plain paths, and with no expected dump named every ROM gets its own folder.
TEST_F(SaveStates, EachRomKeepsItsBatteryFileAndSlotsInItsOwnFolder) {
  GameInfo info = state_test::title_info("thornwakesaga", "save");
  snes_set_game_info(&info);
  const std::string loaded = snes_loaded_rom_sha256();
  ASSERT_EQ(loaded.size(), 64u);
  const std::string own = "saves/rom-" + loaded.substr(0, 16);
  std::string upper = loaded;
  for (char& c : upper) c = (char)std::toupper((unsigned char)c);
  const std::string zeros(64, '0');
  struct Row {
    const char* expected;
    std::string dir;
  } rows[] = {
      {loaded.c_str(), "saves"}, {upper.c_str(), "saves"},  {zeros.c_str(), own},
      {nullptr, own},            {"", own},                  {"not a hash", own},
  };
  for (const Row& row : rows) {
    savestate_set_expected_rom(row.expected);
    EXPECT_EQ(std::string(savestate_dir()), row.dir) << (row.expected ? row.expected : "(null)");
    char path[128];
    savestate_slot_path(kSaveStateQuickSlot, path, sizeof path);
    EXPECT_EQ(std::string(path), row.dir + "/savequick.sav");
    savestate_file_path("autosave.sav", path, sizeof path);
    EXPECT_EQ(std::string(path), row.dir + "/autosave.sav");
  }

  // The expected dump's files stay as they are while another ROM saves and loads its own.
  savestate_set_expected_rom(zeros.c_str());
  ASSERT_EQ(mkdir("saves", 0755), 0);
  const std::vector<uint8_t> theirs(g_sram_size, 0x11);
  ASSERT_TRUE(tw_test::write_file("saves/save.srm", theirs));
  ASSERT_TRUE(tw_test::write_text("saves/save3.sav", "their slot"));
  ASSERT_TRUE(tw_test::write_file("saves/thornwakesaga.srm", theirs));  // a legacy file is not theirs to take
  std::memset(g_sram, 0x22, g_sram_size);
  ASSERT_TRUE(snes_sram_save());
  const std::vector<uint8_t> mine(g_sram_size, 0x22);
  EXPECT_EQ(tw_test::read_file(own + "/save.srm"), mine);
  std::memset(g_sram, 0, g_sram_size);
  snes_sram_load();
  EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), mine);
  const std::vector<uint8_t> state = save_state_bytes();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(savestate_slot_command(1, 3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Saving slot 3: " + own + "/save3.sav\n");
  EXPECT_EQ(tw_test::read_file(own + "/save3.sav"), state);
  EXPECT_EQ(tw_test::read_file("saves/save.srm"), theirs);
  EXPECT_EQ(tw_test::read_text("saves/save3.sav"), "their slot");

  // The expected dump reads its own files again.
  savestate_set_expected_rom(loaded.c_str());
  snes_sram_load();
  EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), theirs);
  state_test::load_state_fixture();
}

TEST_F(SaveStates, ReadableVersionsLoad) {
  const std::vector<uint8_t> good = save_state_bytes();
  for (uint32_t version = 6; version <= 10; ++version) {
    std::vector<uint8_t> s = good;
    put_u32(s, 4, version);
    state_test::reseal_footer(s);
    testing::internal::CaptureStderr();
    const bool loaded = savestate_load_memory(s.data(), s.size());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << "version " << version << ": " << said;
  }
}

TEST_F(SaveStates, MeasurePassesLeaveEverySectionUntouched) {
  run_frames(state_test::frames(5));
  Ppu* ppu = g_snes->ppu;
  for (size_t i = 0; i < sizeof ppu->vram; ++i) reinterpret_cast<uint8_t*>(ppu->vram)[i] = (uint8_t)(i * 7 + 1);
  for (size_t i = 0; i < sizeof ppu->cgram; ++i) reinterpret_cast<uint8_t*>(ppu->cgram)[i] = (uint8_t)(i + 3);
  std::memset(ppu->oam, 0x5A, sizeof ppu->oam);
  const std::vector<uint8_t> before = save_state_bytes();
  const std::vector<uint8_t> ppu_before =
      tw_test::serialize_to_bytes([ppu](StateStream* s) { ppu_serialize(ppu, s); });

  // A length-only reader over a PPU section: nothing moves, nothing is installed.
  StateStream walk = state_stream_length_only(ppu_before.size());
  ppu_serialize(ppu, &walk);
  EXPECT_EQ(walk.error, 0);
  EXPECT_EQ(walk.position, ppu_before.size());
  EXPECT_EQ(tw_test::serialize_to_bytes([ppu](StateStream* s) { ppu_serialize(ppu, s); }), ppu_before);

  // The same over the whole machine, and a size-only pass.
  StateStream whole = state_stream_length_only(before.size() - 8);
  snes_serialize(g_snes, &whole);
  EXPECT_EQ(whole.error, 0);
  StateStream size_only = state_stream_size_only();
  snes_serialize(g_snes, &size_only);
  EXPECT_EQ(save_state_bytes(), before);
}

// A title whose extra state fails to load after the machine sections went in.
constexpr uint32_t kUnreadableExtra = 0xBAD;
uint32_t g_extra_word = 0x1234;
void save_extra_word(StateStream* stream) { state_transfer_u32(stream, &g_extra_word); }
void load_extra_fails(StateStream* stream, uint32_t) {
  state_transfer_u32(stream, &g_extra_word);
  if (g_extra_word != kUnreadableExtra) return;
  g_ram[5] ^= 0xFF;  // half-way changes that the load must take back
  stream->error = 1;
}

TEST_F(SaveStates, ALateFailurePutsTheWholeMachineBack) {
  GameInfo info = state_test::title_info("latefail", nullptr);
  info.save_extra = save_extra_word;
  info.load_extra = load_extra_fails;
  snes_set_game_info(&info);
  run_frames(state_test::frames(20));
  g_extra_word = kUnreadableExtra;
  const std::vector<uint8_t> state = save_state_bytes();
  run_frames(state_test::frames(7));
  g_extra_word = 0x1234;
  const std::vector<uint8_t> before = save_state_bytes();
  const uint64_t generation = snes_state_generation();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(savestate_load_memory(state.data(), state.size()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(save_state_bytes(), before);
  EXPECT_EQ(g_extra_word, 0x1234u);
  EXPECT_EQ(snes_state_generation(), generation);
  state_test::load_state_fixture();
}

TEST_F(SaveStates, ALoadedStateResumesTheSavedMoment) {
  run_frames(state_test::frames(100));
  const std::vector<uint8_t> state = save_state_bytes();
  const std::vector<FrameRecord> first = state_test::run_and_record(state_test::frames(200));
  const uint64_t generation = snes_state_generation();
  ASSERT_TRUE(savestate_load_memory(state.data(), state.size()));
  EXPECT_EQ(snes_state_generation(), generation + 1);
  EXPECT_EQ(state_test::run_and_record(state_test::frames(200)), first);

  // A state loaded before the first frame of a fresh machine continues the saved run.
  ASSERT_TRUE(state_test::load_state_fixture());
  ASSERT_TRUE(savestate_load_memory(state.data(), state.size()));
  EXPECT_EQ(state_test::run_and_record(state_test::frames(200)), first);
}

TEST_F(SaveStates, AStateWithoutItsFooterKeepsTheLiveCpu) {
  run_frames(state_test::frames(30));
  std::vector<uint8_t> state = save_state_bytes();
  state.resize(state.size() - kFooterSize);
  run_frames(state_test::frames(5));
  const CpuState cpu = g_cpu;
  const uint32_t resume = g_lle_resume_pc;
  ASSERT_TRUE(savestate_load_memory(state.data(), state.size()));
  EXPECT_EQ(std::memcmp(&cpu, &g_cpu, offsetof(CpuState, wram)), 0);
  EXPECT_EQ(g_lle_resume_pc, resume);
}

// States saved before the runtime context's version 8 already carried the resume address and WAI
// flag in the same place: their footers still load; any other context version is damage.
TEST_F(SaveStates, FootersOfTheEarlierContextVersionStillLoad) {
  run_frames(state_test::frames(30));
  const std::vector<uint8_t> state = save_state_bytes();
  const size_t version_at = state.size() - kFooterSize + 64 + offsetof(RollbackTrailer, version);
  const std::vector<FrameRecord> first = state_test::run_and_record(10);
  for (uint32_t version : {7u, 6u, 9u}) {
    std::vector<uint8_t> old = state;
    put_u32(old, version_at, version);
    state_test::reseal_footer(old);
    EXPECT_EQ(savestate_load_memory(old.data(), old.size()), version == 7) << version;
    if (version == 7) {
      EXPECT_EQ(state_test::run_and_record(10), first);
    }
  }
}

// A stopped CPU and vblanks still owed to the host travel with the state; a trailer from before
// (zeros there) means neither.
TEST_F(SaveStates, TheTrailerCarriesStpAndTheVblanksOwed) {
  run_frames(state_test::frames(5));
  g_bridge.stopped = 1;
  g_lle_frames_behind = 2;
  RollbackTrailer trailer;
  rollback_trailer_build(&trailer);
  g_bridge.stopped = 0;
  g_lle_frames_behind = 0;
  ASSERT_TRUE(rollback_trailer_apply(&trailer));
  EXPECT_EQ(g_bridge.stopped, 1);
  EXPECT_EQ(g_lle_frames_behind, 2u);
  trailer.cpu_stopped = 0;
  trailer.lle_frames_behind = 0;
  ASSERT_TRUE(rollback_trailer_apply(&trailer));
  EXPECT_EQ(g_bridge.stopped, 0);
  EXPECT_EQ(g_lle_frames_behind, 0u);
}

const char* test_key(void) { return "thornwake-test"; }

TEST_F(SaveStates, AKeyedTitleWrapsAndChecksItsStates) {
  GameInfo info = state_test::title_info("keyed", nullptr);
  info.state_guard_key = test_key;
  snes_set_game_info(&info);
  run_frames(state_test::frames(10));
  const std::vector<uint8_t> state = save_state_bytes();
  ASSERT_GT(state.size(), kStateGuardOverhead);
  EXPECT_EQ(std::memcmp(state.data(), "RSGUARD\x01", 8), 0);
  EXPECT_EQ(savestate_save_memory(nullptr, 0), state.size());
  ASSERT_TRUE(savestate_load_memory(state.data(), state.size()));
  std::vector<uint8_t> flipped = state;
  flipped[100] ^= 1;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(savestate_load_memory(flipped.data(), flipped.size()));
  // A plain stream is refused when a key is configured.
  const std::vector<uint8_t> plain(state.begin() + kStateGuardHeadSize, state.end() - 4);
  EXPECT_FALSE(savestate_load_memory(plain.data(), plain.size()));
  testing::internal::GetCapturedStderr();
  state_test::load_state_fixture();
}

TEST(StateGuard, UnwrapChecksEveryField) {
  const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
  std::vector<uint8_t> wrapped(payload.size() + kStateGuardOverhead);
  std::memcpy(wrapped.data() + kStateGuardHeadSize, payload.data(), payload.size());
  EXPECT_EQ(rsguard_wrap(nullptr, 0, payload.size(), "k"), wrapped.size());
  EXPECT_EQ(rsguard_wrap(wrapped.data(), wrapped.size() - 1, payload.size(), "k"), 0u);
  EXPECT_EQ(rsguard_wrap(wrapped.data(), wrapped.size(), payload.size(), ""), 0u);
  EXPECT_EQ(rsguard_wrap(wrapped.data(), wrapped.size(), payload.size(), std::string(32, 'k').c_str()), 0u);
  ASSERT_EQ(rsguard_wrap(wrapped.data(), wrapped.size(), payload.size(), "k"), wrapped.size());
  const uint8_t* out = nullptr;
  size_t len = 0;
  ASSERT_TRUE(rsguard_unwrap(wrapped.data(), wrapped.size(), "k", &out, &len));
  EXPECT_EQ(std::vector<uint8_t>(out, out + len), payload);
  EXPECT_FALSE(rsguard_unwrap(wrapped.data(), wrapped.size(), "j", &out, &len));
  EXPECT_FALSE(rsguard_unwrap(wrapped.data(), wrapped.size(), nullptr, &out, &len));
  EXPECT_FALSE(rsguard_unwrap(wrapped.data(), wrapped.size() - 1, "k", &out, &len));
  std::vector<uint8_t> bad_crc = wrapped;
  bad_crc.back() ^= 1;
  EXPECT_FALSE(rsguard_unwrap(bad_crc.data(), bad_crc.size(), "k", &out, &len));
  EXPECT_TRUE(rsguard_unwrap(payload.data(), payload.size(), nullptr, &out, &len));
  EXPECT_EQ(out, payload.data());
  EXPECT_FALSE(rsguard_unwrap(payload.data(), payload.size(), "k", &out, &len));
}

TEST_F(SaveStates, SlotPathsFollowThePrefixOrTheTitle) {
  struct Row {
    const char* title;
    const char* prefix;
    int slot;
    const char* path;
  };
  const Row rows[] = {
      {"thornwakesaga", "save", 0, "saves/save0.sav"},   {"thornwakesaga", "save", 11, "saves/save11.sav"},
      {"thornwakesaga", "save", 12, "saves/savequick.sav"}, {"thornwakesaga", "save", 19, "saves/save19.sav"},
      {"other", nullptr, 3, "saves/other_save3.sav"},    {"other", "", 12, "saves/other_quick.sav"},
      {"", nullptr, 4, "saves/save4.sav"},               {nullptr, nullptr, 12, "saves/quick.sav"},
  };
  for (const Row& row : rows) {
    GameInfo info = state_test::title_info(row.title, row.prefix);
    snes_set_game_info(&info);
    char path[128];
    savestate_slot_path(row.slot, path, sizeof path);
    EXPECT_STREQ(path, row.path);
  }
  state_test::load_state_fixture();
}

TEST_F(SaveStates, SlotCommandsSayWhatTheyDo) {
  GameInfo info = state_test::title_info("thornwakesaga", "save");
  snes_set_game_info(&info);
  run_frames(state_test::frames(10));
  const std::vector<uint8_t> state = save_state_bytes();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(savestate_slot_command(1, 3));
  run_frames(state_test::frames(4));
  EXPECT_TRUE(savestate_slot_command(2, 3));
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, "*** Saving slot 3: saves/save3.sav\n*** Loading slot 3: saves/save3.sav\n");
  EXPECT_EQ(tw_test::read_file("saves/save3.sav"), state);
  EXPECT_EQ(save_state_bytes(), state);

  // A slot that cannot be replaced keeps what it holds and the command says so.
  ASSERT_EQ(mkdir("saves/save4.sav", 0755), 0);
  ASSERT_TRUE(tw_test::write_text("saves/save4.sav/keep", "kept"));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(savestate_slot_command(1, 4));
  said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("*** Saving slot 4 FAILED"), std::string::npos) << said;
  EXPECT_EQ(tw_test::read_text("saves/save4.sav/keep"), "kept");
  state_test::load_state_fixture();
}

TEST_F(SaveStates, BatterySaveKeepsAPreviousCopyAndNeverLoadsItInThePlaceOfTheSave) {
  ASSERT_EQ(g_sram_size, 2048u);
  std::memset(g_sram, 0x11, g_sram_size);
  ASSERT_TRUE(snes_sram_save());
  const std::vector<uint8_t> first(g_sram_size, 0x11);
  EXPECT_EQ(tw_test::read_file("saves/save.srm"), first);
  std::memset(g_sram, 0x22, g_sram_size);
  ASSERT_TRUE(snes_sram_save());
  const std::vector<uint8_t> second(g_sram_size, 0x22);
  EXPECT_EQ(tw_test::read_file("saves/save.srm"), second);
  EXPECT_EQ(tw_test::read_file("saves/save.srm.bak"), first);

  // A temporary file that cannot be written: the message names it, both files stay.
  ASSERT_EQ(mkdir("saves/save.srm.tmp", 0755), 0);
  std::memset(g_sram, 0x33, g_sram_size);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_sram_save());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to write saves/save.srm.tmp (Is a directory)\n");
  EXPECT_EQ(tw_test::read_file("saves/save.srm"), second);
  EXPECT_EQ(tw_test::read_file("saves/save.srm.bak"), first);
  ASSERT_EQ(rmdir("saves/save.srm.tmp"), 0);

  // save.srm gone (the launcher's Clear leaves only the backup): no save. The battery RAM stays as
  // it was, the load says where the backup is, and the exit saves the session as a new save.srm,
  // leaving the backup byte for byte.
  ASSERT_EQ(std::remove("saves/save.srm"), 0);
  std::memset(g_sram, 0x44, g_sram_size);
  testing::internal::CaptureStderr();
  snes_sram_load();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("rename it to saves/save.srm"), std::string::npos) << said;
  EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), std::vector<uint8_t>(g_sram_size, 0x44));
  EXPECT_TRUE(snes_sram_save());
  EXPECT_EQ(tw_test::read_file("saves/save.srm"), std::vector<uint8_t>(g_sram_size, 0x44));
  EXPECT_EQ(tw_test::read_file("saves/save.srm.bak"), first);
}

// Whatever keeps the exit's save from being written is told at the start, in the toast (63
// characters at most) and on stderr, with what to do, and the save is then refused leaving the
// files as they were: a folder at the temporary name, at the backup's name or its staging name
// (those two only when a save stands to be kept), a saves folder the player may not write or make,
// a file where the saves folder or the ROM's own folder in it should be (named as itself, and left
// as it was), a link there that leads nowhere or round in a loop, a folder there its player may not
// enter, or a link there into a folder inside one (both named). What the save replaces rather than
// follows (a link to a folder) blocks nothing: no warning, and the session saves. Once the blocker
// is gone the start is quiet and the save goes through. Where the way to the folder was blocked at
// the start and opens during the session, a save found there was never read and is not written
// over; onto an empty folder the session saves.
TEST_F(SaveStates, WhateverKeepsTheSaveFromBeingWrittenIsToldAtTheStart) {
  ASSERT_EQ(g_sram_size, 2048u);
  const std::vector<uint8_t> saved(g_sram_size, 0x31), session(g_sram_size, 0x32), stray(300, 0x77);
  const std::string outside = dir_ + "/elsewhere";
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  const std::string kFolder = "Progress will not be saved: cannot write the saves folder";
  const std::string loaded = snes_loaded_rom_sha256(), own = "saves/rom-" + loaded.substr(0, 16);
  const std::string kOwnToast = "Cannot save: move or delete the file " + own;
  const std::string kOwnSaid = own + "/save.srm: progress will not be saved: " + own +
                               " is not a folder, so the game cannot keep its saves there. Move or delete " + own +
                               " by hand.";
  // A link to a folder on a drive that is not there.
  const std::string gone = outside + "/unmounted/saves";
  const std::string kLinkSaid = "saves/save.srm: progress will not be saved: saves is a link that leads nowhere (to " +
                                gone + "), so the game cannot keep its saves there. Make its target reachable again "
                                "(connect its drive), or remove the link saves.";
  const std::string kLinkSaidTail = kLinkSaid.substr(kLinkSaid.find("saves is a link"));
  const std::string kOwnLinkToast = "Cannot save: the link " + own + " leads nowhere";
  const std::string kOwnLinkSaid = own + " is a link that leads nowhere (to " + gone +
                                   "), so the game cannot keep its saves there. Make its target reachable again "
                                   "(connect its drive), or remove the link " + own + ".";
  // A loop: the link leads to a second link that leads back to it.
  const std::string loop_back = dir_ + "/l1";
  auto loop_said = [&](const std::string& link) {
    return link + " is a link that leads round in a loop (to " + loop_back +
           "), so the game can neither read nor keep its saves there. Make it lead to a folder, or remove the link " +
           link + ".";
  };
  const std::string kLoopSaid = loop_said("saves"), kOwnLoopSaid = loop_said(own);
  const std::string kOwnLoopToast = "Cannot save: the link " + own + " is a loop";
  auto no_entry_said = [](const std::string& folder) {
    return "the game may not enter the folder " + folder +
           " (Permission denied), so it can neither read nor keep its saves there. Make it yours, or give your user "
           "the right to enter and write it.";
  };
  const std::string kNoEntrySaid = no_entry_said("saves"), kOwnNoEntrySaid = no_entry_said(own);
  const std::string kOwnNoEntryToast = "Cannot save: no right to enter " + own;
  // A link into a folder inside one that may not be entered: the closed folder is on the link's way.
  const std::string closed = outside + "/priv";
  auto link_into_said = [&closed](const std::string& link) {
    return link + " is a link into the folder " + closed +
           ", which the game may not enter (Permission denied), so it can neither read nor keep its saves there. "
           "Make " + closed + " yours, or give your user the right to enter it; or make the link " + link +
           " lead to a folder you may enter.";
  };
  const std::string kLinkIntoSaid = "saves/save.srm: progress will not be saved: " + link_into_said("saves");
  const std::string kOwnLinkIntoSaid = own + "/save.srm: progress will not be saved: " + link_into_said(own);
  struct Case {
    const char* name;
    bool save;             // a whole save.srm stands at the start
    const char* folder;    // planted as a folder ("" none)
    const char* link;      // planted as a link to a folder ("" none)
    int saves_mode;        // the saves folder's mode (0: as made), or -1: no saves folder, start folder 0555
    const char* toast;     // "" when the session saves
    const char* said;      // on stderr at the start
    const char* file_at = "";  // planted where this folder should be: "saves", the ROM's own ("own")
    // What is planted there: "file", "link to nowhere", "loop" (of links), "no entry" (a folder its
    // player may not enter), "link into no entry" (a link into a folder inside one its player may not
    // enter), "link to a folder".
    const char* plant = "file";
  } cases[] = {
      {"folder at .bak", true, "save.srm.bak", "", 0, "Progress will not be saved: move or delete save.srm.bak",
       "the game keeps a backup of this save when it saves, and a folder stands at save.srm.bak. Move or delete "
       "save.srm.bak by hand."},
      {"folder at .bak.new", true, "save.srm.bak.new", "", 0,
       "Progress will not be saved: move or delete save.srm.bak.new", "a folder stands at save.srm.bak.new"},
      {"folder at .tmp", true, "save.srm.tmp", "", 0, "Progress will not be saved: move or delete save.srm.tmp",
       "the game writes the save through save.srm.tmp first, and a folder stands there. Move or delete save.srm.tmp "
       "by hand."},
      {"folder at .tmp, no save yet", false, "save.srm.tmp", "", 0,
       "Progress will not be saved: move or delete save.srm.tmp", "a folder stands there"},
      {"folder at .bak, no save yet", false, "save.srm.bak", "", 0, "", ""},
      {"link to a folder at .bak", true, "", "save.srm.bak", 0, "", ""},
      {"link to a folder at .tmp", true, "", "save.srm.tmp", 0, "", ""},
      {"saves folder of mode 555", true, "", "", 0555, kFolder.c_str(),
       "the game cannot write in its saves folder saves (Permission denied). Make it writable, or start the "
       "program from a folder you may write."},
      {"no saves folder, start folder of mode 555", false, "", "", -1, kFolder.c_str(),
       "the game cannot make its saves folder saves in . (Permission denied)"},
      {"a file at saves", false, "", "", 0, "Cannot save: move or delete the file saves",
       "saves/save.srm: progress will not be saved: saves is not a folder, so the game cannot keep its saves there. "
       "Move or delete saves by hand.", "saves"},
      {"a file at the ROM's own folder", false, "", "", 0, kOwnToast.c_str(), kOwnSaid.c_str(), "own"},
      {"a file at saves, the ROM's own folder in it", false, "", "", 0, "Cannot save: move or delete the file saves",
       "saves is not a folder, so the game cannot keep its saves there. Move or delete saves by hand.", "saves+own"},
      {"a link to nowhere at saves", false, "", "", 0, "Cannot save: the link saves leads nowhere",
       kLinkSaid.c_str(), "saves", "link to nowhere"},
      {"a link to nowhere at the ROM's own folder", false, "", "", 0, kOwnLinkToast.c_str(), kOwnLinkSaid.c_str(),
       "own", "link to nowhere"},
      {"a link to nowhere at saves, the ROM's own folder in it", false, "", "", 0,
       "Cannot save: the link saves leads nowhere", kLinkSaidTail.c_str(), "saves+own", "link to nowhere"},
      {"a loop of links at saves", false, "", "", 0, "Cannot save: the link saves is a loop", kLoopSaid.c_str(),
       "saves", "loop"},
      {"a loop of links at the ROM's own folder", false, "", "", 0, kOwnLoopToast.c_str(), kOwnLoopSaid.c_str(),
       "own", "loop"},
      {"a saves folder that may not be entered", false, "", "", 0, "Cannot save: no right to enter saves",
       kNoEntrySaid.c_str(), "saves", "no entry"},
      {"a ROM's own folder that may not be entered", false, "", "", 0, kOwnNoEntryToast.c_str(),
       kOwnNoEntrySaid.c_str(), "own", "no entry"},
      {"a link at saves into a folder that may not be entered", false, "", "", 0,
       "Cannot save: no right to enter priv via the link saves", kLinkIntoSaid.c_str(), "saves",
       "link into no entry"},
      {"a link at the ROM's own folder into a folder that may not be entered", false, "", "", 0,
       "Cannot save: no right to enter priv via a link", kOwnLinkIntoSaid.c_str(), "own", "link into no entry"},
      {"a link to a folder at saves", false, "", "", 0, "", "", "saves", "link to a folder"},
      {"a link to a folder at the ROM's own folder", false, "", "", 0, "", "", "own", "link to a folder"},
  };
  auto check = [&](const Case& c) {
    const std::string file_at = c.file_at;
    // A ROM other than the title's own dump keeps its saves in its own folder.
    if (file_at.find("own") != std::string::npos) savestate_set_expected_rom(std::string(64, '0').c_str());
    const std::string in_the_way = file_at == "own" ? own : "saves";
    const std::string save = std::string(savestate_dir()) + "/save.srm";
    if (!file_at.empty()) {
      const std::string plant = c.plant;
      if (file_at == "own") {
        ASSERT_EQ(mkdir("saves", 0755), 0);
      }
      const std::string there = outside + "/there";
      ASSERT_TRUE(tw_test::plant_on_the_way(
          plant, in_the_way, plant == "link to a folder" ? there : plant == "link into no entry" ? closed : gone,
          loop_back, stray));
      testing::internal::CaptureStderr();
      snes_sram_load();
      std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(std::string(snes_sram_load_problem()), c.toast);
      EXPECT_LE(std::strlen(snes_sram_load_problem()), 63u);
      if (c.said[0]) {
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
      } else {
        EXPECT_EQ(said, "");
      }
      EXPECT_EQ(said.find("cannot be read"), std::string::npos) << said;
      EXPECT_EQ(said.find("backup"), std::string::npos) << said;  // there is none
      std::memcpy(g_sram, session.data(), g_sram_size);
      testing::internal::CaptureStderr();
      const bool wrote = snes_sram_save();
      said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(wrote, !c.toast[0]) << said;
      std::error_code ec;
      if (plant == "link to a folder") {
        // Through the link, into the folder it leads to.
        EXPECT_EQ(tw_test::read_file(there + (file_at == "saves+own" ? own.substr(5) : "") + "/save.srm"), session);
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(in_the_way)));
        std::filesystem::remove_all("saves", ec);
        std::filesystem::remove_all(there, ec);
        savestate_set_expected_rom(loaded.c_str());
        return;
      }
      if (plant == "file") {
        EXPECT_EQ(tw_test::read_file(in_the_way), stray);
        // The file gone, the next start is quiet and the save goes through.
        ASSERT_EQ(unlink(in_the_way.c_str()), 0);
        testing::internal::CaptureStderr();
        snes_sram_load();
        said = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(snes_sram_load_problem(), "");
        EXPECT_TRUE(snes_sram_save()) << said;
        EXPECT_EQ(tw_test::read_file(save), session);
        std::filesystem::remove_all("saves", ec);
        savestate_set_expected_rom(loaded.c_str());
        return;
      }
      // Nothing was made through the way, which stands as it was; the exit said why it could not save.
      const bool no_entry = plant == "no entry" || plant == "link into no entry";
      const char* reason = plant == "loop" ? "Too many levels of symbolic links"
                           : no_entry      ? "Permission denied"
                                           : "No such file or directory";
      EXPECT_NE(said.find("Unable to write " + save + ".tmp (" + reason + ")"), std::string::npos) << said;
      if (plant == "link to nowhere") {
        EXPECT_EQ(std::filesystem::read_symlink(in_the_way, ec).string(), gone);
        EXPECT_FALSE(std::filesystem::exists(outside + "/unmounted"));
      }
      // The folder the save lives in once the way is open again (its drive connected, the loop
      // mended, the right to enter given), and where the way then leads.
      const std::string reached = plant == "link to nowhere"      ? gone
                                  : plant == "loop"               ? there
                                  : plant == "link into no entry" ? closed + "/saves"
                                                                  : in_the_way;
      const std::string opened = plant == "link into no entry" ? closed : in_the_way;
      const std::string inner = file_at == "saves+own" ? own.substr(5) : "";
      auto open_way = [&](const std::vector<uint8_t>* players_save) {
        if (no_entry) {
          ASSERT_EQ(chmod(opened.c_str(), 0755), 0);
        } else {
          std::filesystem::create_directories(reached + inner, ec);
          ASSERT_FALSE(ec);
          if (plant == "loop") {
            ASSERT_EQ(unlink(loop_back.c_str()), 0);
            ASSERT_EQ(symlink(there.c_str(), loop_back.c_str()), 0);
          }
        }
        if (players_save) {
          ASSERT_TRUE(tw_test::write_file(save, *players_save));
        }
      };
      auto close_way = [&] {
        if (no_entry) {
          ASSERT_EQ(chmod(opened.c_str(), 0600), 0);
        } else if (plant == "loop") {
          ASSERT_EQ(unlink(loop_back.c_str()), 0);
          ASSERT_EQ(symlink((dir_ + "/" + in_the_way).c_str(), loop_back.c_str()), 0);
        } else {
          ASSERT_EQ(rename((outside + "/unmounted").c_str(), (outside + "/unplugged").c_str()), 0);
        }
      };
      auto reopen = [&] {
        if (plant == "link to nowhere") {
          ASSERT_EQ(rename((outside + "/unplugged").c_str(), (outside + "/unmounted").c_str()), 0);
        } else {
          open_way(nullptr);
        }
      };
      // The way opens during a session that started without it, onto an empty folder: nothing there
      // to lose, and the session is saved.
      testing::internal::CaptureStderr();
      snes_sram_load();
      said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(std::string(snes_sram_load_problem()), c.toast);
      open_way(nullptr);
      testing::internal::CaptureStderr();
      const bool saved_there = snes_sram_save();
      said = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(saved_there) << said;
      EXPECT_EQ(tw_test::read_file(save), session);
      // It opens onto the player's own save: the session never read it, so its blank battery RAM
      // replaces neither the save nor the backup, and says so; the next start loads that save.
      ASSERT_TRUE(tw_test::write_file(save, saved));
      close_way();
      std::memset(g_sram, 0, g_sram_size);
      testing::internal::CaptureStderr();
      snes_sram_load();
      said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(std::string(snes_sram_load_problem()), c.toast);
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), std::vector<uint8_t>(g_sram_size, 0));
      reopen();
      testing::internal::CaptureStderr();
      const bool written_over = snes_sram_save();
      said = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(written_over) << said;
      EXPECT_NE(said.find(save + " was not read at start (its folder could not be reached then); the battery save "
                                 "is not written over it"),
                std::string::npos)
          << said;
      EXPECT_EQ(tw_test::read_file(save), saved);
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(save + ".bak")));
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(save + ".tmp")));
      testing::internal::CaptureStderr();
      snes_sram_load();
      said = testing::internal::GetCapturedStderr();
      EXPECT_STREQ(snes_sram_load_problem(), "");
      EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), saved);
      std::memcpy(g_sram, session.data(), g_sram_size);
      EXPECT_TRUE(snes_sram_save()) << said;
      EXPECT_EQ(tw_test::read_file(save), session);
      EXPECT_EQ(tw_test::read_file(save + ".bak"), saved);
      if (plant != "no entry") {
        // Through the way, into the folder it leads to.
        EXPECT_EQ(tw_test::read_file(reached + inner + "/save.srm"), session);
      }
      std::filesystem::remove_all("saves", ec);
      std::filesystem::remove_all(outside + "/unmounted", ec);
      std::filesystem::remove_all(there, ec);
      std::filesystem::remove_all(closed, ec);
      std::filesystem::remove(loop_back, ec);
      savestate_set_expected_rom(loaded.c_str());
      return;
    }
    savestate_make_dirs();
    if (c.save) {
      ASSERT_TRUE(tw_test::write_file("saves/save.srm", saved));
    }
    if (c.folder[0]) {
      ASSERT_EQ(mkdir(("saves/" + std::string(c.folder)).c_str(), 0755), 0);
    }
    if (c.link[0]) {
      ASSERT_EQ(symlink(outside.c_str(), ("saves/" + std::string(c.link)).c_str()), 0);
    }
    if (c.saves_mode > 0) {
      ASSERT_EQ(chmod("saves", (mode_t)c.saves_mode), 0);
    }
    if (c.saves_mode < 0) {
      ASSERT_EQ(rmdir("saves"), 0);
      ASSERT_EQ(chmod(".", 0555), 0);
    }
    std::memset(g_sram, 0, g_sram_size);
    testing::internal::CaptureStderr();
    snes_sram_load();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(snes_sram_load_problem()), c.toast);
    EXPECT_LE(std::strlen(snes_sram_load_problem()), 63u);
    if (c.said[0]) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("will not be saved"), std::string::npos) << said;
    }
    if (c.save) {
      EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), saved);
    }
    std::memcpy(g_sram, session.data(), g_sram_size);
    testing::internal::CaptureStderr();
    const bool wrote = snes_sram_save();
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(wrote, !c.toast[0]) << said;
    EXPECT_EQ(tw_test::read_file("saves/save.srm"),
              wrote ? session : c.save ? saved : std::vector<uint8_t>()) << said;
    if (c.folder[0]) {
      EXPECT_TRUE(std::filesystem::is_directory("saves/" + std::string(c.folder)));
    }
    if (c.link[0] && wrote && std::string(c.link) == "save.srm.bak") {
      // The link itself was replaced by the backup; the folder it led to holds nothing new.
      EXPECT_EQ(tw_test::read_file("saves/save.srm.bak"), saved);
      EXPECT_TRUE(std::filesystem::is_empty(outside));
    }
    // The blocker gone, the next start is quiet and the save goes through.
    if (c.saves_mode < 0) {
      ASSERT_EQ(chmod(".", 0755), 0);
    }
    if (c.saves_mode > 0) {
      ASSERT_EQ(chmod("saves", 0755), 0);
    }
    std::error_code ec;
    for (const char* name : {c.folder, c.link})
      if (name[0]) std::filesystem::remove(std::string("saves/") + name, ec);
    testing::internal::CaptureStderr();
    snes_sram_load();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(snes_sram_load_problem(), "");
    EXPECT_TRUE(snes_sram_save());
    std::filesystem::remove_all("saves", ec);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder the player may not write is one only as a player: as root these run unprivileged.
    if (c.saves_mode != 0 || std::string(c.plant).find("no entry") != std::string::npos)
      tw_test::run_unprivileged({dir_}, [&] { check(c); });
    else
      check(c);
  }
}

// A game without battery RAM has no battery save, but its automatic state lives in the same folder:
// whether that folder was out of reach at start is known all the same, and no toast is shown.
TEST_F(SaveStates, WithoutBatteryRamAFolderOutOfReachIsStillKnown) {
  const uint32_t battery_ram = g_sram_size;
  g_sram_size = 0;
  ASSERT_EQ(symlink((dir_ + "/unmounted/saves").c_str(), "saves"), 0);
  testing::internal::CaptureStderr();
  snes_sram_load();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(snes_saves_folder_unread());
  EXPECT_FALSE(snes_sram_unread_save_stands());  // no battery save to stand
  EXPECT_STREQ(snes_sram_load_problem(), "");
  EXPECT_EQ(said, "");
  ASSERT_EQ(unlink("saves"), 0);
  snes_sram_load();
  EXPECT_FALSE(snes_saves_folder_unread());
  g_sram_size = battery_ram;
}

namespace {
std::string g_appearing_at;  // the folder the player's save appears in just before the rename
std::vector<uint8_t> g_appearing_save, g_appearing_backup;
void SaveAppearsNow(const char*) {
  ASSERT_TRUE(tw_test::write_file(g_appearing_at + "/save.srm", g_appearing_save));
  ASSERT_TRUE(tw_test::write_file(g_appearing_at + "/save.srm.bak", g_appearing_backup));
}
}  // namespace

// The rule of a session that never read its saves folder holds at the moment of the write, not only
// at the exit's check before it: a save that appears in between (its drive mounted just then) is
// neither replaced nor rotated, and the older backup stays. Where the folder comes back holding only
// a backup, the session saves beside it and says that the next save replaces it.
TEST_F(SaveStates, ASaveThatAppearsAtTheMomentOfTheWriteIsKeptWhole) {
  ASSERT_EQ(g_sram_size, 2048u);
  const std::vector<uint8_t> session(g_sram_size, 0x53);
  g_appearing_save.assign(g_sram_size, 0x51);
  g_appearing_backup.assign(g_sram_size, 0x52);
  const std::string outside = dir_ + "/elsewhere", gone = outside + "/unmounted/saves";
  g_appearing_at = gone;
  ASSERT_EQ(symlink(gone.c_str(), "saves"), 0);
  testing::internal::CaptureStderr();
  snes_sram_load();
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(snes_saves_folder_unread()) << said;
  std::memcpy(g_sram, session.data(), g_sram_size);
  ASSERT_TRUE(std::filesystem::create_directories(gone));  // back, and empty, by the exit's check
  snes_sram_set_rename_hook_for_test(SaveAppearsNow);
  testing::internal::CaptureStderr();
  const bool wrote = snes_sram_save();
  said = testing::internal::GetCapturedStderr();
  snes_sram_set_rename_hook_for_test(nullptr);
  EXPECT_FALSE(wrote) << said;
  EXPECT_NE(said.find("saves/save.srm was not read at start (its folder could not be reached then); the battery "
                      "save is not written over it"),
            std::string::npos)
      << said;
  EXPECT_EQ(tw_test::read_file(gone + "/save.srm"), g_appearing_save);
  EXPECT_EQ(tw_test::read_file(gone + "/save.srm.bak"), g_appearing_backup);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(gone + "/save.srm.tmp")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(gone + "/save.srm.bak.new")));

  // Out of reach again at the next start; it comes back holding only the backup.
  ASSERT_EQ(unlink((gone + "/save.srm").c_str()), 0);
  ASSERT_EQ(rename((outside + "/unmounted").c_str(), (outside + "/unplugged").c_str()), 0);
  testing::internal::CaptureStderr();
  snes_sram_load();
  said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(snes_saves_folder_unread()) << said;
  std::memcpy(g_sram, session.data(), g_sram_size);
  ASSERT_EQ(rename((outside + "/unplugged").c_str(), (outside + "/unmounted").c_str()), 0);
  testing::internal::CaptureStderr();
  const bool saved = snes_sram_save();
  said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(saved) << said;
  EXPECT_EQ(tw_test::read_file(gone + "/save.srm"), session);
  EXPECT_EQ(tw_test::read_file(gone + "/save.srm.bak"), g_appearing_backup);
  EXPECT_NE(said.find("saves/save.srm was saved beside the backup saves/save.srm.bak, which this session found "
                      "there and never read; the next session's save replaces that backup"),
            std::string::npos)
      << said;
  std::error_code ec;
  std::filesystem::remove("saves", ec);
  std::filesystem::remove_all(outside, ec);
}

// An unusable file that comes to stand at the save's name while the game runs (copied in by hand,
// a sync tool) is never rotated over the usable backup: the exit moves it aside whole, saves the
// session and keeps the backup byte for byte, and says so. The session's save never takes the
// permission bits of the file moved aside (its player may not read it): it takes those of the save
// the session loaded, else those of a new file. A folder in the way of the move keeps everything as
// it was.
TEST_F(SaveStates, AnUnusableFilePutThereDuringTheSessionNeverBecomesTheBackup) {
  ASSERT_EQ(g_sram_size, 2048u);
  savestate_make_dirs();
  const std::vector<uint8_t> backup(g_sram_size, 0x41), wrong(100, 0x5A), session(g_sram_size, 0x43);
  const mode_t mask = umask(022);
  umask(mask);
  for (bool had_save : {false, true}) {
    SCOPED_TRACE(had_save ? "a save at the start" : "no save at the start");
    ASSERT_TRUE(tw_test::write_file("saves/save.srm.bak", backup));
    if (had_save) {
      ASSERT_TRUE(tw_test::write_file("saves/save.srm", session));
      ASSERT_EQ(chmod("saves/save.srm", 0640), 0);
    }
    testing::internal::CaptureStderr();
    snes_sram_load();
    testing::internal::GetCapturedStderr();
    std::remove("saves/save.srm");
    ASSERT_TRUE(tw_test::write_file("saves/save.srm", wrong));
    ASSERT_EQ(chmod("saves/save.srm", 0), 0);
    std::memcpy(g_sram, session.data(), g_sram_size);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(snes_sram_save());
    const std::string said = testing::internal::GetCapturedStderr();
    struct stat saved, aside;
    ASSERT_EQ(stat("saves/save.srm", &saved), 0);
    EXPECT_EQ(saved.st_mode & 0777, had_save ? 0640u : (0644u & ~mask));
    ASSERT_EQ(stat("saves/save.srm.unusable", &aside), 0);
    EXPECT_EQ(aside.st_mode & 0777, 0u);
    EXPECT_EQ(tw_test::read_file("saves/save.srm"), session);
    EXPECT_EQ(tw_test::read_file("saves/save.srm.bak"), backup);
    EXPECT_EQ(tw_test::read_file("saves/save.srm.unusable"), wrong);
    EXPECT_NE(said.find("saves/save.srm holds 100 bytes, not the 2048 of battery RAM, so it was not kept as the "
                        "backup: it was moved aside to saves/save.srm.unusable"),
              std::string::npos)
        << said;
    std::remove("saves/save.srm.unusable");
    std::remove("saves/save.srm");
  }
  // Nowhere to move it: nothing is saved and every file stays as it was.
  ASSERT_TRUE(tw_test::write_file("saves/save.srm", wrong));
  ASSERT_EQ(mkdir("saves/save.srm.unusable", 0755), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_sram_save());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to rotate saves/save.srm to saves/save.srm.unusable\n");
  EXPECT_EQ(tw_test::read_file("saves/save.srm"), wrong);
  EXPECT_EQ(tw_test::read_file("saves/save.srm.bak"), backup);
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
}

// A battery file that is there but cannot be read whole leaves the battery RAM blank, says why,
// and the exit never writes over it (a link that leads nowhere stands there too: never replaced,
// nor written through); a later whole load lets the saves go on. With only a backup there, usable
// or not, nothing stands at save.srm: no save, so the battery RAM stays blank, the exit saves the
// session there and the backup stays as it is.
TEST_F(SaveStates, AnUnreadableBatteryFileStartsBlankAndIsNeverSavedOver) {
  ASSERT_EQ(g_sram_size, 2048u);
  savestate_make_dirs();
  const std::string srm = "saves/save.srm", bak = srm + ".bak";
  struct Case {
    const char* name;
    std::string planted;  // the file the load tries
    int kind;  // 0 bytes, 1 folder, 2 link to /dev/zero, 3 FIFO, 4 link that leads nowhere, 5 a loop of links
    size_t bytes;
    mode_t mode;
    const char* why;
  } cases[] = {
      {"short", srm, 0, 100, 0644, "holds 100 bytes, not the 2048 of battery RAM"},
      {"long", srm, 0, 4096, 0644, "is larger than the 2048 bytes of battery RAM"},
      {"empty", srm, 0, 0, 0644, "holds 0 bytes, not the 2048 of battery RAM"},
      {"folder", srm, 1, 0, 0755, "is a folder"},
      {"device", srm, 2, 0, 0, "is a device"},
      {"FIFO", srm, 3, 0, 0644, "is a FIFO (a named pipe)"},
      {"no permission", srm, 0, 2048, 0, "cannot be read (Permission denied)"},
      {"a link that leads nowhere", srm, 4, 0, 0, "is a link that leads nowhere"},
      {"a loop of links", srm, 5, 0, 0, "is a link that leads round in a loop"},
      // With save.srm missing the backup is never read, whatever it holds: a whole one would bring
      // back a save the player cleared.
      {"short backup, save.srm missing", bak, 0, 100, 0644, ""},
      {"folder backup, save.srm missing", bak, 1, 0, 0755, ""},
      {"whole backup, save.srm missing", bak, 0, 2048, 0644, ""},
  };
  const std::string nowhere = dir_ + "/nowhere.srm";
  auto check = [&](const Case& c) {
    for (const std::string& path : {srm, bak}) {
      std::remove((path + "/keep").c_str());
      std::remove(path.c_str());
    }
    const std::vector<uint8_t> content(c.bytes, 0x44);
    switch (c.kind) {
      case 0:
        ASSERT_TRUE(tw_test::write_file(c.planted, content));
        ASSERT_EQ(chmod(c.planted.c_str(), c.mode), 0);
        break;
      case 1:
        ASSERT_EQ(mkdir(c.planted.c_str(), c.mode), 0);
        ASSERT_TRUE(tw_test::write_text(c.planted + "/keep", "kept"));
        break;
      case 2:
        ASSERT_EQ(symlink("/dev/zero", c.planted.c_str()), 0);
        break;
      case 3:
        ASSERT_EQ(mkfifo(c.planted.c_str(), c.mode), 0);
        break;
      case 4:
        ASSERT_EQ(symlink(nowhere.c_str(), c.planted.c_str()), 0);
        break;
      case 5:
        // save.srm leads to a link that leads back to save.srm.
        std::remove(nowhere.c_str());
        ASSERT_EQ(symlink((dir_ + "/" + c.planted).c_str(), nowhere.c_str()), 0);
        ASSERT_EQ(symlink(nowhere.c_str(), c.planted.c_str()), 0);
        break;
    }
    const bool backup = c.planted == bak;
    const std::vector<uint8_t> blank(g_sram_size, 0x00);
    std::memcpy(g_sram, blank.data(), blank.size());
    testing::internal::CaptureStderr();
    snes_sram_load();
    std::string said = testing::internal::GetCapturedStderr();
    if (backup) {
      EXPECT_EQ(said, "[saves] " + srm + " is missing; the game starts with blank battery RAM and leaves the backup " +
                          bak + " as it is (rename it to " + srm + " to play on from it)\n");
      EXPECT_STREQ(snes_sram_load_problem(), "");
    } else {
      EXPECT_NE(said.find("Error reading " + c.planted + "\n[saves] " + c.planted + " " + c.why +
                          "; the game starts with blank battery RAM and will not save over it\n"),
                std::string::npos)
          << said;
    }
    EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), blank);

    std::memset(g_sram, 0x99, g_sram_size);
    testing::internal::CaptureStderr();
    if (backup) {
      // Nothing stood at save.srm: the session is saved there, whole.
      EXPECT_TRUE(snes_sram_save());
      EXPECT_EQ(tw_test::read_file(srm), std::vector<uint8_t>(g_sram_size, 0x99));
    } else {
      EXPECT_FALSE(snes_sram_save());
    }
    said = testing::internal::GetCapturedStderr();
    if (!backup) {
      EXPECT_NE(said.find(srm + " was not read at start"), std::string::npos) << said;
    }
    struct stat st;
    ASSERT_EQ(lstat(c.planted.c_str(), &st), 0);
    switch (c.kind) {
      case 0:
        ASSERT_EQ(chmod(c.planted.c_str(), 0644), 0);
        EXPECT_EQ(tw_test::read_file(c.planted), content);
        break;
      case 1:
        EXPECT_EQ(tw_test::read_text(c.planted + "/keep"), "kept");
        break;
      case 2:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        break;
      case 3:
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        break;
      case 4:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << "written through the link";
        break;
      case 5: {
        // Both links stand as they were: the save's name still leads round the loop.
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        std::error_code ec;
        EXPECT_EQ(std::filesystem::read_symlink(c.planted, ec).string(), nowhere);
        EXPECT_EQ(std::filesystem::read_symlink(nowhere, ec).string(), dir_ + "/" + c.planted);
        std::remove(nowhere.c_str());
        break;
      }
    }
    EXPECT_NE(access((srm + ".tmp").c_str(), F_OK), 0);
    std::remove(srm.c_str());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file the player may not read is one only as a player: as root the case runs unprivileged.
    if (c.mode == 0 && c.kind == 0)
      tw_test::run_unprivileged({dir_}, [&] { check(c); });
    else
      check(c);
  }

  // A whole file loads and the exit saves again.
  for (const std::string& path : {srm, bak}) {
    std::remove((path + "/keep").c_str());
    std::remove(path.c_str());
  }
  const std::vector<uint8_t> whole(g_sram_size, 0x5A);
  ASSERT_TRUE(tw_test::write_file(srm, whole));
  snes_sram_load();
  EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), whole);
  std::memset(g_sram, 0x6B, g_sram_size);
  EXPECT_TRUE(snes_sram_save());
  EXPECT_EQ(tw_test::read_file(srm), std::vector<uint8_t>(g_sram_size, 0x6B));
}

// The launcher's Import sizes a battery file by the ROM's header, through the same reading of it
// the loader uses: for boards with and without battery RAM it comes to the cartridge's own size.
// A file the load cannot use leaves the toast text the host shows; a usable one leaves none.
TEST_F(SaveStates, TheBatteryRuleIsTheLaunchersAndAnUnusableFileLeavesAToast) {
  for (const char* fixture : {"state_machine", "runtime_loops", "minimal_lorom"}) {
    SCOPED_TRACE(fixture);
    ASSERT_TRUE(state_test::load_state_fixture(nullptr, fixture));
    const std::vector<uint8_t> rom = tw_test::read_file(tw_test::fixture_path(fixture));
    EXPECT_EQ(rom_battery_ram_size(rom.data(), rom.size()), g_sram ? g_sram_size : 0u);
  }
  ASSERT_TRUE(state_test::load_state_fixture());
  savestate_make_dirs();
  const std::string srm = "saves/save.srm";
  const std::string bak = srm + ".bak";
  struct Case {
    const std::string& planted;
    size_t bytes;
    const char* toast;
  } cases[] = {{srm, 100, "Battery save unusable (wrong size): progress will not be saved"},
               {srm, 4096, "Battery save unusable (wrong size): progress will not be saved"},
               {srm, 2048, ""},
               // Only a backup: no save, nothing to tell.
               {bak, 100, ""},
               {bak, 2048, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted + " of " + std::to_string(c.bytes) + " bytes");
    std::remove(srm.c_str());
    std::remove(bak.c_str());
    ASSERT_TRUE(tw_test::write_file(c.planted, std::vector<uint8_t>(c.bytes, 0x44)));
    testing::internal::CaptureStderr();
    snes_sram_load();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(snes_sram_load_problem(), c.toast);
  }
  std::remove(srm.c_str());
  std::remove(bak.c_str());
  ASSERT_EQ(mkfifo(srm.c_str(), 0644), 0);
  testing::internal::CaptureStderr();
  snes_sram_load();
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(snes_sram_load_problem(), "Battery save unusable (not a file): progress will not be saved");
  std::remove(srm.c_str());
}

// A link planted at the battery file's temporary name is never written through, and what a slot
// save killed mid-write left behind goes with the next save of that slot.
TEST_F(SaveStates, SavesNeverWriteThroughAPlantedLinkNorLeaveTemporaries) {
  savestate_make_dirs();
  const std::string victim = dir_ + "/victim";
  ASSERT_TRUE(tw_test::write_text(victim, "keep me"));
  ASSERT_EQ(symlink(victim.c_str(), "saves/save.srm.tmp"), 0);
  std::memset(g_sram, 0x3C, g_sram_size);
  ASSERT_TRUE(snes_sram_save());
  EXPECT_EQ(tw_test::read_text(victim), "keep me");
  struct stat st;
  ASSERT_EQ(lstat("saves/save.srm", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(tw_test::read_file("saves/save.srm"), std::vector<uint8_t>(g_sram_size, 0x3C));
  EXPECT_NE(access("saves/save.srm.tmp", F_OK), 0);

  char slot[128];
  savestate_slot_path(3, slot, sizeof slot);
  const std::string leftover = std::string(slot) + ".tmp";
  ASSERT_TRUE(tw_test::write_file(leftover, std::vector<uint8_t>(318 * 1024, 0xEE)));
  ASSERT_TRUE(savestate_save_file(slot));
  EXPECT_EQ(tw_test::read_file(slot), save_state_bytes());
  EXPECT_NE(access(leftover.c_str(), F_OK), 0);
}

TEST_F(SaveStates, TheLegacyBatteryFileMovesToItsNewName) {
  ASSERT_EQ(mkdir("saves", 0755), 0);
  const std::vector<uint8_t> legacy(g_sram_size, 0x5C);
  ASSERT_TRUE(tw_test::write_file("saves/bridgetest.srm", legacy));
  testing::internal::CaptureStderr();
  snes_sram_load();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[saves] migrated legacy saves/bridgetest.srm -> saves/save.srm\n");
  EXPECT_EQ(tw_test::read_file("saves/save.srm"), legacy);
  EXPECT_EQ(tw_test::read_file("saves/bridgetest.srm"), legacy);
  EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), legacy);
  // Once the new name exists the legacy file is left alone.
  testing::internal::CaptureStderr();
  snes_sram_load();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
