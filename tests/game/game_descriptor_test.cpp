#include <gtest/gtest.h>

#include <string>

#include "game/game_descriptor.h"

namespace {

TEST(GameDescriptor, ThisBuildsValues) {
  const GameDescriptor& d = g_thornwake_descriptor;
  EXPECT_STREQ(d.display_name, "Thornwake Saga");
  EXPECT_STREQ(d.window_title, "Thornwake Saga");
  EXPECT_EQ(d.launcher_title, nullptr);
  EXPECT_STREQ(d.region, "ESP");
  EXPECT_STREQ(d.rom_file_name, "Thornwake Saga (ESP).sfc");
  EXPECT_STREQ(d.title_id, "thornwakesaga-esp");
  EXPECT_STREQ(d.build_version, "0.1.0");
  EXPECT_STREQ(d.sram_path, "saves/save.srm");
  EXPECT_EQ(d.max_players, 2);
  EXPECT_EQ(d.launcher_flag, 1);
  EXPECT_EQ(d.msu1_supported, 0);
  EXPECT_EQ(d.frame_rate, 0.0);
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.height, 0);
  EXPECT_EQ(d.widescreen, 1);
  EXPECT_EQ(d.alt_state_keys, 0);
  EXPECT_EQ(d.aspect_option, 1);
  EXPECT_EQ(d.shader_option, 1);
  EXPECT_EQ(d.rewind_supported, 0);
  EXPECT_EQ(d.ingame_launcher_supported, 0);
  EXPECT_EQ(d.rom_identities, nullptr);
  // The configured hashes are well formed (the configure step refuses anything else).
  char problem[160];
  EXPECT_TRUE(game_descriptor_identity_valid(&d, problem, sizeof problem)) << problem;
  EXPECT_EQ(std::string(game_rom_hint(&d)), kGameDefaultRomHint);
}

TEST(GameDescriptor, IdentityValidationAndTheExpectedHash) {
  const std::string sha(64, 'a');
  struct Case {
    std::string sha, crc;
    bool valid;
    std::string problem;
  };
  const Case cases[] = {
      {"", "", true, ""},
      {sha, "0123abCD", true, ""},
      {sha.substr(1), "0123abcd", false, "game descriptor: rom_sha256 is not 64 hexadecimal digits"},
      {sha.substr(1) + "z", "0123abcd", false, "game descriptor: rom_sha256 is not 64 hexadecimal digits"},
      {sha, "0123abc", false, "game descriptor: rom_crc32 is not 8 hexadecimal digits"},
      {sha, "", false, "game descriptor: rom_sha256 and rom_crc32 must be given together"},
  };
  for (const Case& c : cases) {
    GameDescriptor d = g_thornwake_descriptor;
    d.rom_sha256 = c.sha.c_str();
    d.rom_crc32 = c.crc.c_str();
    char problem[160];
    EXPECT_EQ(game_descriptor_identity_valid(&d, problem, sizeof problem), c.valid) << c.sha << " " << c.crc;
    EXPECT_EQ(std::string(problem), c.problem);
  }
  GameDescriptor d = g_thornwake_descriptor;
  d.rom_sha256 = "";
  EXPECT_STREQ(game_expected_rom_sha256(&d), kRomExpectedUnknown);
  d.rom_sha256 = sha.c_str();
  EXPECT_EQ(std::string(game_expected_rom_sha256(&d)), sha);
  d.rom_hint = "Own hint.";
  EXPECT_STREQ(game_rom_hint(&d), "Own hint.");
}

}  // namespace
