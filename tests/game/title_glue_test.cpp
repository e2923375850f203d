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
#include "runtime/machine_api.h"
#include "tests/runtime/bridge/bridge_fixture.h"

namespace {

class TitleGlueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bridge_test::load_fixture("bridge_title")); }
  void TearDown() override {
    game_set_widescreen_setting(0);
    bridge_test::reset_bridge_state();
  }
  static void set_camera(uint16_t x, uint16_t map_width) {
    g_ram[0x59] = x & 0xFF;
    g_ram[0x5A] = x >> 8;
    g_ram[0x08EE] = map_width & 0xFF;
    g_ram[0x08EF] = map_width >> 8;
  }
};

TEST_F(TitleGlueTest, OutputSizeFollowsTheWidescreenSetting) {
  int32_t w = 0, h = 0;
  EXPECT_EQ(game_output_size(1920, 1080, &w, &h), 256);
  EXPECT_EQ(h, 224);
  game_set_widescreen_setting(1);
  EXPECT_EQ(game_output_size(640, 480, &w, &h), 384);
  EXPECT_EQ(w, 384);
  EXPECT_EQ(h, 224);
}

TEST_F(TitleGlueTest, MarginsShowAsMuchMapAsExists) {
  Ppu* ppu = g_snes->ppu;
  game_set_widescreen_setting(1);
  ppu_set_widescreen_margin(ppu, 64);
  struct Case {
    uint16_t x, width;
    int left, right;
  };
  for (const Case& c : {Case{0, 16, 0, 0}, Case{10, 20, 10, 54}, Case{0, 0, 64, 64}, Case{100, 40, 64, 64},
                        Case{300, 30, 64, 0}, Case{5, 1000, 64, 64}}) {
    set_camera(c.x, c.width);
    game_widescreen_update(0);
    EXPECT_EQ(ppu->left_extent, c.left) << c.x << " " << c.width;
    EXPECT_EQ(ppu->right_extent, c.right) << c.x << " " << c.width;
  }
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
  EXPECT_EQ(std::string(g_thornwake_program_module.program_digest).size(), 64u);
  EXPECT_EQ(std::string(g_thornwake_program_module.generation_digest).size(), 64u);
  program_module_register_main();
  EXPECT_EQ(program_module_find("main"), &g_thornwake_program_module);
}

}  // namespace
