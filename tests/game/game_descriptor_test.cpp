/*
 * Checks the game descriptor this build is configured with, and the functions that read it. These
 * cover identity validation of the ROM hashes, the expected SHA-256, and the ROM hint with its
 * default. They also cover how launcher_verify_rom and rom_check_file treat a descriptor that
 * carries the fixture's hash or no hash at all. Each test changes a copy of
 * g_thornwake_descriptor, so the global stays as configured.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/game_descriptor.h"
#include "services/digests.h"
#include "runtime/startup/launcher.h"
#include "tests/support/test_support.h"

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
  // This build's descriptor yields the default hint. The next test shows that a rom_hint of its
  // own takes precedence.
  EXPECT_EQ(std::string(game_rom_hint(&d)), kGameDefaultRomHint);
}

TEST(GameDescriptor, IdentityValidationAndTheExpectedHash) {
  const std::string sha(64, 'a');
  struct Case {
    std::string sha, crc;
    bool valid;
    std::string problem;
  };
  // Both hashes empty is valid. Upper-case hex digits are accepted (0123abCD). A 63-digit or
  // non-hex SHA-256, a 7-digit CRC-32, or one hash without the other each fail with the message
  // shown.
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
    // The pointers borrow the case's strings, which stay alive for the whole iteration that uses
    // them.
    d.rom_sha256 = c.sha.c_str();
    d.rom_crc32 = c.crc.c_str();
    char problem[160];
    EXPECT_EQ(game_descriptor_identity_valid(&d, problem, sizeof problem), c.valid) << c.sha << " " << c.crc;
    // A valid descriptor gets an empty problem string, so the buffer is written on success as well
    // as on failure.
    EXPECT_EQ(std::string(problem), c.problem);
  }
  GameDescriptor d = g_thornwake_descriptor;
  d.rom_sha256 = "";
  // An empty configured hash comes back as an empty string, not a null pointer, which STREQ relies
  // on.
  EXPECT_STREQ(game_expected_rom_sha256(&d), "");
  d.rom_sha256 = sha.c_str();
  EXPECT_EQ(std::string(game_expected_rom_sha256(&d)), sha);
  d.rom_hint = "Own hint.";
  EXPECT_STREQ(game_rom_hint(&d), "Own hint.");
}

// The verification the start-up builds from a descriptor: a descriptor carrying the fixture's hash
// verifies the fixture, and one that names no dump accepts every ROM unverified.
TEST(GameDescriptor, VerificationFollowsTheDescriptorsHash) {
  const std::string rom = tw_test::fixture_path("minimal_lorom");
  std::vector<uint8_t> bytes = tw_test::read_file(rom);
  uint8_t digest[32];
  sha256_digest(bytes.data(), bytes.size(), digest);
  // Holds 64 hex digits plus the terminating NUL. The %08x below pads the CRC to 8 lower-case
  // digits with leading zeros, the form the validator accepts.
  char sha[65];
  digest_to_hex(digest, 32, sha);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", (unsigned)crc32_compute(bytes.data(), bytes.size()));

  GameDescriptor fixture_game = g_thornwake_descriptor;
  fixture_game.rom_sha256 = sha;
  fixture_game.rom_crc32 = crc;
  // A null buffer with size 0 is accepted when no problem text is wanted.
  ASSERT_TRUE(game_descriptor_identity_valid(&fixture_game, nullptr, 0));
  RomVerifyContext verified = {game_expected_rom_sha256(&fixture_game), nullptr, 0, fixture_game.display_name,
                               game_rom_hint(&fixture_game)};
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_verify_rom(rom.c_str(), 0, &verified), 1);
  // A matching hash verifies silently, printing nothing to stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // As built without TW_EXPECTED_ROM_* values: nothing to verify against, so every ROM is
  // accepted, from the command line or not, without a message and without being identified.
  GameDescriptor unset = g_thornwake_descriptor;
  unset.rom_sha256 = "";
  unset.rom_crc32 = "";
  RomVerifyContext build = {game_expected_rom_sha256(&unset), nullptr, 0, unset.display_name, game_rom_hint(&unset)};
  RomCheckResult result;
  // Seeded with "x" so that the check below proves rom_check_file clears the message rather than
  // leaving it untouched.
  char message[1536] = "x";
  EXPECT_EQ(rom_check_file(rom.c_str(), nullptr, 0, build.expected_sha256, build.title, build.hint, &result, message,
                           sizeof message),
            kRomCheckVerified);
  // An index of -1 means the ROM is accepted without being matched to any identity.
  EXPECT_EQ(result.index, -1);
  EXPECT_STREQ(message, "");
  // Both launch paths, from the command line or not, must behave alike when there is no hash to
  // check.
  for (int32_t from_command_line : {0, 1}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_verify_rom(rom.c_str(), from_command_line, &build), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
