// The whole program on SDL's dummy drivers, driven by input scripts over a fixture that counts
// Start presses into WRAM $0020: host, runtime, joypad ports and guest in one run. Also the frame
// dump of --framedump with its WRAM CRC and one number for every file of a frame.
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/host/rom_saves_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

using tw_test::ChildResult;

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// Each test gets a fresh folder holding its own copy of the program, and that folder is also the
// child's working directory, so the config.ini, saves and dumps a run writes there stay with that
// test.
class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("script_run");
    program_ = tw_test::copy_program(TW_THORNWAKE_PATH, dir_);
    ASSERT_FALSE(program_.empty());
    rom_ = tw_test::fixture_path("start_counter");
  }
  // Writes the text to script.txt in the test folder, replacing any earlier script, and runs the
  // copy without the launcher on the start_counter fixture, with env passed through to run_child.
  ChildResult RunScript(const std::string& text, const std::vector<std::string>& env = {}) {
    const std::string script = dir_ + "/script.txt";
    EXPECT_TRUE(tw_test::write_text(script, text));
    return tw_test::run_child(program_, {"--no-launcher", "--script", script, rom_}, env, dir_);
  }
  std::string dir_, program_, rom_;
};

TEST_F(ScriptRun, StartPressesReachTheGuestAndTheScriptQuits) {
  // Three entries: the until waits at most 60 frames for WRAM $0020, which the fixture raises per
  // Start press, to read 1; the log prints that address as 00020.
  ChildResult result = RunScript("press start 5\nuntil 20 == 1 60\nquit\n");
  EXPECT_EQ(result.code, 0) << result.output;
  EXPECT_NE(result.output.find("script: loaded 3 entries from '"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(" until 00020 ok after "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(" quit\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("exit: script quit after "), std::string::npos) << result.output;
}

TEST_F(ScriptRun, TwoSeparatePressesCountTwice) {
  // The wait between the two presses makes them two separate presses, so the counter must reach 2
  // within 30 frames.
  ChildResult result = RunScript("press start 3\nwait 2\npress start 3\nuntil 20 == 2 30\nquit\n");
  EXPECT_EQ(result.code, 0) << result.output;
  EXPECT_NE(result.output.find(" until 00020 ok after "), std::string::npos) << result.output;
}

TEST_F(ScriptRun, ATimedOutUntilEndsTheRunWithExitThree) {
  // Nothing presses anything, so $0010 never reads 5; after 3 frames the until gives up, its line
  // carries f=3, and the run ends with exit code 3.
  ChildResult result = RunScript("until 10 == 5 3\n");
  EXPECT_EQ(result.code, 3) << result.output;
  EXPECT_NE(result.output.find("script f=3 until 00010 timed out after 3 frames\n"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("exit: script until timed out after 3 frames"), std::string::npos) << result.output;
}

TEST_F(ScriptRun, AMalformedTurboLineEndsTheRunAtItsStartWithExitThree) {
  // A line that does not parse ends the run before any frame: exit 3, reported as an until timed
  // out after 0 frames.
  ChildResult result = RunScript("turbo sometimes\npress a\n");
  EXPECT_EQ(result.code, 3) << result.output;
  EXPECT_NE(result.output.find("exit: script until timed out after 0 frames"), std::string::npos) << result.output;
}

TEST_F(ScriptRun, AScriptThatCannotBeOpenedStopsTheStartUp) {
  const std::string missing = dir_ + "/missing.txt";
  // Called directly rather than through RunScript, which would write the script file; the start-up
  // must stop with exit 1 before the main loop begins.
  ChildResult result = tw_test::run_child(program_, {"--no-launcher", "--script", missing, rom_}, {}, dir_);
  EXPECT_EQ(result.code, 1) << result.output;
  EXPECT_NE(result.output.find("script: cannot open '" + missing + "'\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("entering main loop"), std::string::npos) << result.output;
}

TEST_F(ScriptRun, DumpWritesTheStateSet) {
  // KORVANE_DUMP_DIR puts the snap.* files into the test folder.
  ChildResult result = RunScript("wait 3\ndump snap\nquit\n", {"KORVANE_DUMP_DIR=" + dir_});
  EXPECT_EQ(result.code, 0) << result.output;
  EXPECT_NE(result.output.find("script f=3 dump snap ok\n"), std::string::npos) << result.output;
  // 54 header bytes plus 224 rows of 256 pixels at 3 bytes (768); the raw buffer holds 224 rows of
  // 1024 bytes; WRAM is 128 KiB.
  EXPECT_EQ(FileSize(dir_ + "/snap.fb.bmp"), 54 + 768 * 224);
  EXPECT_EQ(FileSize(dir_ + "/snap.fb.bgrx"), 1024 * 224);
  EXPECT_EQ(FileSize(dir_ + "/snap.wram.bin"), 131072);
  for (const char* suffix : {".vram.bin", ".cgram.bin", ".oam.bin", ".regs.json", ".ppuw.tsv", ".dma.tsv",
                             ".apu.tsv", ".info.json"})
    EXPECT_GT(FileSize(dir_ + "/snap" + suffix), 0) << suffix;
  // The picture is the fixture's red backdrop (B, G, R, X).
  std::vector<uint8_t> bgrx = tw_test::read_file(dir_ + "/snap.fb.bgrx");
  ASSERT_GE(bgrx.size(), 4u);
  // The first pixel's bytes are B, G, R, X, so index 2 is red and index 1 green.
  EXPECT_EQ(bgrx[2], 0xFF);
  EXPECT_EQ(bgrx[1], 0x00);
}

TEST_F(ScriptRun, LoadstateResumesTheSlotsCounter) {
  // A first run counts three presses and saves its state at exit (Autosave); that state becomes slot 1.
  ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", "[General]\nAutosave = 1\n"));
  ChildResult first = RunScript("press start 2\nwait 2\npress start 2\nwait 2\npress start 2\nuntil 20 == 3 10\nquit\n");
  ASSERT_EQ(first.code, 0) << first.output;
  // The folder holding the fixture's states: saves, or saves/rom-<hash> when the fixture is not
  // the expected dump.
  const std::string saves = dir_ + "/" + tw_test::rom_saves_dir(rom_);
  std::vector<uint8_t> state = tw_test::read_file(saves + "/autosave.sav");
  ASSERT_FALSE(state.empty()) << first.output;
  // The autosave becomes slot 1 and is then removed, leaving the slot as the only state the next
  // runs could resume.
  ASSERT_TRUE(tw_test::write_file(saves + "/save1.sav", state));
  std::remove((saves + "/autosave.sav").c_str());

  ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", "[General]\nAutosave = 0\n"));
  // Without a loaded state nothing presses Start, so the until times out with exit 3; this shows
  // the later pass comes from the slot.
  ChildResult fresh = RunScript("until 20 == 3 5\nquit\n");
  EXPECT_EQ(fresh.code, 3) << fresh.output;  // a fresh start has counted nothing
  // Slot 1 brings back the counter at 3, so the until holds at once.
  ChildResult resumed = RunScript("loadstate 1\nuntil 20 == 3 5\nquit\n");
  EXPECT_EQ(resumed.code, 0) << resumed.output;
  EXPECT_NE(resumed.output.find("until 00020 ok after"), std::string::npos) << resumed.output;
}

TEST_F(ScriptRun, FrameDumpFilesOfOneFrameShareItsNumberAndTheCrcMatches) {
  const std::string dump = dir_ + "/frames";
  ChildResult result =
      tw_test::run_child(program_, {"--no-launcher", "--framedump", dump, rom_},
                         {"KORVANE_RUN_FRAMES=4", "KORVANE_FRAMEDUMP_PIXELS=1", "KORVANE_FRAMEDUMP_VIDEO=1"}, dir_);
  ASSERT_EQ(result.code, 0) << result.output;
  // With no frame range asked for, the range printed runs from 0 to 4294967295.
  EXPECT_NE(result.output.find("framedump: writing to '" + dump + "' frames 0..4294967295\n"), std::string::npos)
      << result.output;
  // File kinds per frame number.
  std::map<std::string, std::set<std::string>> kinds;
  DIR* folder = opendir(dump.c_str());
  ASSERT_NE(folder, nullptr);
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name.rfind("frame_", 0) != 0) continue;
    // Names are frame_, a six-digit number and a suffix: "frame_000003_wram.bin" gives "000003"
    // and "_wram.bin".
    kinds[name.substr(6, 6)].insert(name.substr(12));
  }
  closedir(folder);
  const std::set<std::string> all = {".json", "_wram.bin", ".bmp", "_vram.bin", "_cgram.bin", "_ppu.json"};
  // Four frames give four numbers, each with all six kinds and the lowest 000000.
  ASSERT_EQ(kinds.size(), 4u);
  for (const auto& [number, found] : kinds) EXPECT_EQ(found, all) << number;
  EXPECT_EQ(kinds.begin()->first, "000000");
  for (const auto& [number, found] : kinds) {
    std::vector<uint8_t> wram = tw_test::read_file(dump + "/frame_" + number + "_wram.bin");
    ASSERT_EQ(wram.size(), 131072u);
    char crc[32];
    // zlib's CRC-32 of the 131072 bytes, seeded with 0, written as 0x and eight upper-case hex
    // digits, must stand in the same frame's .json.
    std::snprintf(crc, sizeof crc, "\"crc32_wram\": \"0x%08lX\"", crc32(0L, wram.data(), (uInt)wram.size()));
    EXPECT_NE(tw_test::read_text(dump + "/frame_" + number + ".json").find(crc), std::string::npos) << number;
  }
}

}  // namespace
