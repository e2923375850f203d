// The title glue: output size, the widescreen margins from the title's camera and map width, the
// GameInfo table and the program module.
#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "game/title_glue.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/game_info.h"
#include "runtime/bridge/program_module.h"
#include "runtime/cpu_state.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/interp_run.h"
#include "services/digests.h"
#include "runtime/machine_api.h"
#include "tests/runtime/bridge/bridge_fixture.h"

namespace {

// Each test starts from the "bridge_title" fixture; teardown sets the widescreen setting back to 0
// before resetting bridge state, so no test inherits the wide output or a changed margin.
class TitleGlueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bridge_test::load_fixture("bridge_title")); }
  void TearDown() override {
    game_set_widescreen_setting(0);
    bridge_test::reset_bridge_state();
  }
  // Stores the camera x and map width little-endian in g_ram, low byte first, at 0x59/0x5A and
  // 0x08EE/0x08EF, the bytes the margin cases vary.
  static void set_camera(uint16_t x, uint16_t map_width) {
    g_ram[0x59] = x & 0xFF;
    g_ram[0x5A] = x >> 8;
    g_ram[0x08EE] = map_width & 0xFF;
    g_ram[0x08EF] = map_width >> 8;
  }
};

TEST_F(TitleGlueTest, OutputSizeFollowsTheWidescreenSetting) {
  int32_t w = 0, h = 0;
  // With the setting off, the window size has no effect: 1920x1080 still gives 256 by 224.
  EXPECT_EQ(game_output_size(1920, 1080, &w, &h), 256);
  EXPECT_EQ(h, 224);
  game_set_widescreen_setting(1);
  // With the setting on, the width is 384, 128 columns more than the narrow 256, while the height
  // stays 224.
  EXPECT_EQ(game_output_size(640, 480, &w, &h), 384);
  EXPECT_EQ(w, 384);
  EXPECT_EQ(h, 224);
}

TEST_F(TitleGlueTest, MarginsShowAsMuchMapAsExists) {
  Ppu* ppu = g_snes->ppu;
  game_set_widescreen_setting(1);
  // 64 caps each side: every expected extent below lies between 0 and 64.
  ppu_set_widescreen_margin(ppu, 64);
  struct Case {
    uint16_t x, width;
    int left, right;
  };
  // Cases: at x=10 with width 20 the left extent is 10 and the right 54; a zero map width and the
  // 1000-wide map both give the full 64 on each side; x=300 with width 30 leaves the right side 0.
  for (const Case& c : {Case{0, 16, 0, 0}, Case{10, 20, 10, 54}, Case{0, 0, 64, 64}, Case{100, 40, 64, 64},
                        Case{300, 30, 64, 0}, Case{5, 1000, 64, 64}}) {
    set_camera(c.x, c.width);
    // Recomputes left_extent and right_extent from the camera bytes just written.
    game_widescreen_update(0);
    EXPECT_EQ(ppu->left_extent, c.left) << c.x << " " << c.width;
    EXPECT_EQ(ppu->right_extent, c.right) << c.x << " " << c.width;
  }
  // Turning the setting off and updating once drops the margin to 0.
  game_set_widescreen_setting(0);
  game_widescreen_update(0);
  EXPECT_EQ(ppu->margin, 0);
}

TEST(TitleTables, GameInfoAndModuleDescribeThisTitle) {
  EXPECT_EQ(g_thornwake_descriptor.game_info, &g_thornwake_game_info);
  EXPECT_STREQ(g_thornwake_game_info.title_id, "thornwakesaga");
  EXPECT_STREQ(g_thornwake_game_info.save_prefix, "save");
  EXPECT_NE(g_thornwake_game_info.run_frame, nullptr);
  EXPECT_EQ(g_thornwake_program_module.aot_entry_count, 2u);
  EXPECT_EQ(g_thornwake_program_module.ram_guard_count, 1u);
  EXPECT_EQ(g_thornwake_program_module.rom_size, 0x300000u);
  // Both digests are 64 characters long, the hex length of a 32-byte digest.
  EXPECT_EQ(std::string(g_thornwake_program_module.program_digest).size(), 64u);
  EXPECT_EQ(std::string(g_thornwake_program_module.generation_digest).size(), 64u);
  // The module must be registered before program_module_find("main") can return it.
  program_module_register_main();
  EXPECT_EQ(program_module_find("main"), &g_thornwake_program_module);
}

}  // namespace

namespace {

// The title's PEA $C2AE rule is switched on only when the loaded dump is the title's own
// verified identity; any other cartridge runs PEA as the hardware does.
TEST(TitlePeaRule, OnlyTheVerifiedDumpSwitchesItOn) {
  std::vector<uint8_t> rom = bridge_test::fixture_bytes("bridge_title");
  ASSERT_FALSE(rom.empty());
  uint8_t digest[32];
  sha256_digest(rom.data(), rom.size(), digest);
  char hex[65];
  digest_to_hex(digest, sizeof digest, hex);

  // Only this copy carries the fixture's own SHA-256 in hex. The unmodified descriptor is the
  // third case, and it also expects 0 because its digest does not match the fixture.
  GameDescriptor verified = g_thornwake_descriptor;
  verified.rom_sha256 = hex;
  verified.rom_crc32 = "00000000";
  GameDescriptor other = g_thornwake_descriptor;
  other.rom_sha256 = "0000000000000000000000000000000000000000000000000000000000000000";
  other.rom_crc32 = "00000000";
  // The global descriptor is swapped for each case and restored at the end.
  const GameDescriptor* saved = g_game_descriptor;
  struct Case {
    const GameDescriptor* descriptor;
    uint8_t expected;
  } cases[] = {{&verified, 1}, {&other, 0}, {&g_thornwake_descriptor, 0}};
  for (const Case& c : cases) {
    g_game_descriptor = c.descriptor;
    // Resets bridge state before each case, so each SnesInit starts fresh and recomputes the rule
    // flag.
    bridge_test::reset_bridge_state();
    snes_set_game_info(&g_thornwake_game_info);
    ASSERT_NE(SnesInit(rom.data(), (int32_t)rom.size()), nullptr);
    // Every case loads the same bytes, so the descriptor is the only thing that changes the flag.
    EXPECT_STREQ(snes_loaded_rom_sha256(), hex);
    EXPECT_EQ(g_interp_title_pea_clears_y, c.expected);
  }
  g_game_descriptor = saved;
  bridge_test::reset_bridge_state();
  // Clears the flag so later tests do not run with the title's PEA rule on.
  g_interp_title_pea_clears_y = 0;
}

}  // namespace
