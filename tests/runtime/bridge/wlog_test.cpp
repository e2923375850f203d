// Write logs over fixture cartridges: call scopes opened by a compiled function's name and by an
// interpreter run's address, the address log's window, tags, cap and halt, and a register dump
// that never changes the run.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/aot.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/bridge_run.h"
#include "runtime/callstack.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"
#include "runtime/wlog.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/test_support.h"

namespace {

// These are the environment switches the write log reads. They are unset in both SetUp and
// TearDown so a value left by one test never configures another.
const char* const kSwitches[] = {"KORVANE_WLOG",         "KORVANE_WLOG_MAXCALLS",  "KORVANE_WLOG_FUNC_PREFIX",
                                 "KORVANE_WLOG_INTERP_TARGET", "KORVANE_WLOG_ADDR", "KORVANE_WLOG_ADDR_CAP",
                                 "KORVANE_WLOG_STATE",   "KORVANE_WLOG_ADDR_HALT"};

class WriteLog : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSwitches) unsetenv(name);
    // The log is reset after the switches are cleared, so it starts from an empty environment.
    wlog_reset();
    // Writes the machine makes itself reach the log only through this seam. The WMDATA and DMA
    // lines in the address-window test depend on it.
    g_snes_runtime_seams.wram_write_watch = wlog_machine_write;  // machine creation installs it
    // Each test writes its log files into its own fresh directory.
    dir_ = tw_test::make_temp_dir("wlog");
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    wlog_reset();
    bridge_test::reset_bridge_state();
  }
  // X = 0x12 and Y = 0x34 are the values that appear in every CALL and EXIT line the tests expect.
  void LoadAotFixture() {
    ASSERT_TRUE(bridge_test::load_fixture("bridge_aot"));
    aot_set_tables(bridge_test::aot_fixture_rows(), 2, nullptr, 0);
    bridge_test::native_mode_cpu();
    g_cpu.x = 0x12;
    g_cpu.y = 0x34;
  }
  std::string Log(const std::string& name) { return tw_test::read_text(dir_ + "/" + name); }
  std::string dir_;
};

TEST_F(WriteLog, InterpreterTargetScopeHoldsItsWritesBetweenEntryAndExitRegisters) {
  setenv("KORVANE_WLOG", (dir_ + "/call.txt").c_str(), 1);
  // The target is a hexadecimal address. The prefix matches no compiled function, so only the
  // interpreter scope opens.
  setenv("KORVANE_WLOG_INTERP_TARGET", "009104", 1);
  setenv("KORVANE_WLOG_FUNC_PREFIX", "no_such_function", 1);
  LoadAotFixture();
  bridge_run_scheduled(&g_cpu, 0x008100);
  ASSERT_EQ(g_ram[0x24], 0x55);
  wlog_reset();  // closes the file
  // The scope logs the registers on entry, its single byte write (w1), and the registers on exit,
  // where A now holds the stored 0x55.
  EXPECT_EQ(Log("call.txt"),
            "# CALL 0 interp:scoped_target A=0077 X=0012 Y=0034 M=1 Xf=1 DB=00 PB=00\n"
            "00:0024=55 w1\n"
            "# EXIT 0 A=0055 X=0012 Y=0034 M=1 Xf=1 DB=00\n");
}

TEST_F(WriteLog, PrefixScopesCountOnlyCallsThatWroteAndStopAtTheCap) {
  setenv("KORVANE_WLOG", (dir_ + "/call.txt").c_str(), 1);
  setenv("KORVANE_WLOG_FUNC_PREFIX", "test_9", 1);
  // A cap of one call means only the first scope that writes is kept.
  setenv("KORVANE_WLOG_MAXCALLS", "1", 1);
  LoadAotFixture();
  // A matching routine that writes nothing leaves no block and uses up no call.
  callstack_push("test_9_silent");
  callstack_pop();
  bridge_run_scheduled(&g_cpu, 0x008100);
  ASSERT_EQ(g_ram[0x23], 0x77);
  wlog_reset();
  // Only the first writing call (test_9000); the second (test_9100) is past the cap of one.
  EXPECT_EQ(Log("call.txt"),
            "# CALL 0 test_9000 A=0000 X=0012 Y=0034 M=1 Xf=1 DB=00 PB=00\n"
            "00:0020=42 w1\n"
            "00:0026=AA w1\n"
            "# EXIT 0 A=0042 X=0012 Y=0034 M=1 Xf=1 DB=00\n");
}

TEST_F(WriteLog, SixteenBitValuesPrintFourDigits) {
  setenv("KORVANE_WLOG", (dir_ + "/call.txt").c_str(), 1);
  LoadAotFixture();
  // A scope opened by hand.
  wlog_begin_call("by_hand");
  cpu_bus_write16(&g_cpu, 0x7E, 0x0100, 0xBEEF);
  wlog_end_call();
  wlog_reset();
  // A 16-bit write is one line with a four-digit value and width w2, not two byte lines.
  EXPECT_NE(Log("call.txt").find("\n7E:0100=BEEF w2\n"), std::string::npos) << Log("call.txt");
}

TEST_F(WriteLog, AddressWindowLogsEveryBankWithFrameFunctionAndMachineTags) {
  // The switch is start:end:file in hexadecimal. A window of 0 to 0 logs offset 0 in every bank,
  // and frame 7 prints as the f7 tag.
  setenv("KORVANE_WLOG_ADDR", ("0:0:" + dir_ + "/f.txt").c_str(), 1);
  LoadAotFixture();
  g_frame_counter = 7;
  callstack_push("fixture_fn");
  cpu_bus_write8(&g_cpu, 0x7E, 0x0000, 0x11);
  cpu_bus_write8(&g_cpu, 0x7E, 0x0001, 0x99);  // outside the window
  cpu_bus_write8(&g_cpu, 0x00, 0x0000, 0x12);  // the low mirror
  cpu_bus_write8(&g_cpu, 0x7F, 0x0000, 0x13);
  // The WMDATA write is logged at its WRAM target with via=wmdata. The one-byte DMA is logged with
  // via=snes_write. The DMA's value is not fixed, so the expected head stops at "=".
  const uint16_t registers[][2] = {
      // WMDATA at WRAM offset 0.
      {0x2181, 0x00}, {0x2182, 0x00}, {0x2183, 0x00}, {0x2180, 0x22},
      // A general DMA from the B bus ($2134, the multiplier's low byte) into $7E:0000.
      {0x4300, 0x80}, {0x4301, 0x34}, {0x4302, 0x00}, {0x4303, 0x00}, {0x4304, 0x7E}, {0x4305, 0x01},
      {0x4306, 0x00}, {0x420B, 0x01},
  };
  for (const auto& write : registers) cpu_bus_write8(&g_cpu, 0x00, write[0], (uint8_t)write[1]);
  callstack_pop();
  wlog_reset();
  const std::string log = Log("f.txt");
  const std::string want_head =
      "f7      7E:0000=11 w1 fixture_fn\n"
      "f7      00:0000=12 w1 fixture_fn\n"
      "f7      7F:0000=13 w1 fixture_fn\n"
      "f7      7E:0000=22 w1 fixture_fn via=wmdata\n"
      "f7      7E:0000=";
  ASSERT_EQ(log.substr(0, want_head.size()), want_head) << log;
  EXPECT_NE(log.find(" w1 fixture_fn via=snes_write\n", want_head.size()), std::string::npos) << log;
  // Five lines in total: three CPU writes, one WMDATA write and one DMA write. The write to
  // 7E:0001 left none.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
}

TEST_F(WriteLog, LinesStopAtTheCap) {
  // Window 0x10 to 0x20 with a cap of 2. The writes go to 0x10 through 0x14, so only 7E:0010 and
  // 7E:0011 are logged.
  setenv("KORVANE_WLOG_ADDR", ("10:20:" + dir_ + "/f.txt").c_str(), 1);
  setenv("KORVANE_WLOG_ADDR_CAP", "0x2", 1);
  LoadAotFixture();
  for (uint16_t a = 0x10; a < 0x15; ++a) cpu_bus_write8(&g_cpu, 0x7E, a, 1);
  wlog_reset();
  const std::string log = Log("f.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("7E:0011=01"), std::string::npos) << log;
}

TEST_F(WriteLog, MalformedWindowLeavesTheLogOff) {
  // Without a file after the second colon, the window is not accepted and the write does not turn
  // the log on.
  setenv("KORVANE_WLOG_ADDR", "10:20:", 1);
  LoadAotFixture();
  cpu_bus_write8(&g_cpu, 0x7E, 0x10, 1);
  EXPECT_EQ(g_wlog_hooks.addr_log_on, 0);
}

using WriteLogDeathTest = WriteLog;

TEST_F(WriteLogDeathTest, HaltOnTheHighByteOfAWordWriteExits42) {
  setenv("KORVANE_WLOG_ADDR", ("0:FFFF:" + dir_ + "/f.txt").c_str(), 1);
  // The halt switch is address:minimum, here 0x1000 with minimum 0x10.
  setenv("KORVANE_WLOG_ADDR_HALT", "1000:10", 1);
  LoadAotFixture();
  g_frame_counter = 3;
  cpu_bus_write8(&g_cpu, 0x7E, 0x1000, 0x05);  // below the minimum: goes on
  // The word write of 0x1234 at 0x0FFF puts its high byte, 0x12, at 0x1000. That is at or above
  // 0x10, so the process exits with code 42. No function is on the call stack, so func prints as
  // "?".
  EXPECT_EXIT(cpu_bus_write16(&g_cpu, 0x7E, 0x0FFF, 0x1234), ::testing::ExitedWithCode(42),
              "\\[wlog_addr\\] HALT: write of 12 to g_ram\\[1000\\] at frame=3 func=\\? IPC=000000 -- exiting for "
              "post-mortem");
  // The child wrote its logged line before it stopped.
  EXPECT_NE(Log("f.txt").find("7E:0FFF=1234 w2"), std::string::npos) << Log("f.txt");
}

// Runs the direct-page fixture for two frames; the VRAM, OAM and WRAM it left.
std::string RunDirectPageFixture() {
  EXPECT_TRUE(bridge_test::load_fixture("wlog_dp"));
  for (int frame = 0; frame < 2; ++frame) snes_run_frame(0);
  std::string memories;
  memories.append((const char*)g_ppu->vram, sizeof g_ppu->vram);
  memories.append((const char*)g_ppu->oam, sizeof g_ppu->oam);
  memories.append((const char*)g_ppu->oam_high, sizeof g_ppu->oam_high);
  // Only the first 0x2000 bytes of work RAM are compared.
  memories.append((const char*)g_ram, 0x2000);
  return memories;
}

TEST_F(WriteLog, RegisterDumpWithTheDirectPageOnRegistersChangesNothing) {
  setenv("KORVANE_WLOG_ADDR", ("10:10:" + dir_ + "/plain.txt").c_str(), 1);
  const std::string plain = RunDirectPageFixture();
  wlog_reset();
  // The second run must start from the same machine state as the first.
  bridge_test::reset_bridge_state();
  setenv("KORVANE_WLOG_ADDR", ("10:10:" + dir_ + "/state.txt").c_str(), 1);
  // Setting the switch, even to an empty value, turns the register dump on.
  setenv("KORVANE_WLOG_STATE", "", 1);
  const std::string with_state = RunDirectPageFixture();
  wlog_reset();
  ASSERT_EQ(plain.size(), with_state.size());
  EXPECT_TRUE(plain == with_state);
  const std::string plain_log = Log("plain.txt"), state_log = Log("state.txt");
  // The dump adds no lines and drops none; it only widens the ones there are.
  EXPECT_EQ(std::count(plain_log.begin(), plain_log.end(), '\n'), std::count(state_log.begin(), state_log.end(), '\n'));
  // The direct page lies on I/O registers: every byte of it prints as 00.
  EXPECT_NE(state_log.find(" D=2100 "), std::string::npos);
  EXPECT_NE(state_log.find("p34=000000 p38=0000 p3C=0000 p3E=0000 p42=00"), std::string::npos)
      << state_log.substr(0, 400);
}

}  // namespace
