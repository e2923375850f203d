// The launcher hand-off records: the host's settings in the launcher's encoding and back, the
// descriptor fields the host fills, and the identity rule that marks the build's own dump.
#include "host/launcher_handoff.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"
#include "host/host_seams.h"
#include "host/host_session.h"
#include "host/input/gamepad.h"
#include "runtime/startup/rom_identity.h"
#include "tests/support/test_support.h"

namespace {

// Fixture for each hand-off test: a fresh temporary folder becomes the working directory, so
// LoadConfig, BuildLauncherDescriptor and ApplyLauncherSettings all read and write that folder's
// config.ini, and every global they touch is reset first.
class HandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("handoff");
    // A failed chdir is fatal in SetUp, so the test body never runs and never writes config.ini
    // into some other folder.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ConfigReset();
    g_config_input_hooks = ConfigInputHooks{};
    HostSeamsReset();
    HostSessionBegin();  // the mods state of an earlier run in this process does not offer a catalog
    // A copy of the shared descriptor, so tests can change max_players, shader_option or hooks
    // without touching g_thornwake_descriptor; shader_option starts at 0 and only the shader test
    // switches it on.
    descriptor_ = g_thornwake_descriptor;
    descriptor_.shader_option = 0;
    // Build and Apply read the descriptor through this pointer, so later edits to descriptor_ take
    // effect without rebuilding; TearDown clears it before the fixture goes away.
    g_game_descriptor = &descriptor_;
    // Cleared so that pad choices left by an earlier test cannot pass for results of Apply, which
    // several tests expect to leave at 0.
    for (int32_t& pad : g_chosen_pad) pad = 0;
  }
  void TearDown() override {
    ConfigReset();
    g_game_descriptor = nullptr;
    HostSeamsReset();
  }
  // Writes the text as config.ini and loads it, swallowing what loading prints; each capture is
  // ended before returning, so Apply can start its own.
  void Load(const std::string& text) {
    ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", text));
    testing::internal::CaptureStderr();
    LoadConfig(nullptr);
    testing::internal::GetCapturedStderr();
  }
  // hosted 1 builds the descriptor for the launcher opened over a running game; 0 is the launcher
  // before a game starts.
  void Build(int32_t hosted = 0) { BuildLauncherDescriptor(&settings_, &launcher_, nullptr, hosted); }
  // Takes the edited settings_ back into g_config and saves config.ini, which ConfigText then
  // reads; both output streams are captured and dropped.
  void Apply() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ApplyLauncherSettings(&settings_, nullptr);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }
  std::string ConfigText() { return tw_test::read_text(dir_ + "/config.ini"); }

  std::string dir_;
  GameDescriptor descriptor_;
  LauncherSettings settings_;
  LauncherDescriptor launcher_;
};

// 3277 host units hand over as 10 percent for every seat; percentages round to the nearest whole
// value, so 163 gives 0.497, which becomes 0, and 164 gives 0.5005, which becomes 1.
TEST_F(HandOff, DeadzoneTravelsAsPercent) {
  Load("[GamepadMap]\nGamepadDeadzone = 3277\n");
  Build();
  for (int p = 0; p < 8; ++p) EXPECT_EQ(settings_.deadzone_percent[p], 10) << p;
  settings_.deadzone_percent[1] = 90;  // only player 1's value comes back
  Apply();
  // Player 2's 90 is not taken back: g_config and the saved file keep 3277.
  EXPECT_EQ(g_config.gamepad_deadzone, 3277);
  EXPECT_NE(ConfigText().find("GamepadDeadzone = 3277"), std::string::npos);
  struct Case {
    int32_t units, percent;
  } cases[] = {{0, 0}, {32767, 100}, {16383, 50}, {163, 0}, {164, 1}};
  for (const Case& c : cases) EXPECT_EQ(DeadzonePercentFromHost(c.units), c.percent) << c.units;
  EXPECT_EQ(DeadzoneFromPercent(100), 32767);
  EXPECT_EQ(DeadzoneFromPercent(0), 0);
}

// Host vsync 0, 1 and 2 become launcher values 2, 1 and 3; on the way back only 2 and 3 map to
// host 0 and 2, and every other launcher value, 0 and 7 included, falls back to host 1.
TEST_F(HandOff, VsyncEncodingsBothWays) {
  struct Case {
    int32_t host, launcher;
  } out[] = {{0, 2}, {1, 1}, {2, 3}};
  for (const Case& c : out) EXPECT_EQ(LauncherVsyncFromHost(c.host), c.launcher);
  struct Back {
    int32_t launcher;
    uint8_t host;
  } back[] = {{2, 0}, {3, 2}, {1, 1}, {0, 1}, {7, 1}};
  for (const Back& c : back) EXPECT_EQ(HostVsyncFromLauncher(c.launcher), c.host) << c.launcher;

  Load("[Graphics]\nVSync = adaptive\n");
  Build();
  // "adaptive" is host value 2, handed over as launcher 3.
  EXPECT_EQ(settings_.vsync, 3);
  settings_.vsync = 2;
  Apply();
  EXPECT_EQ(g_config.vsync, 0);
}

// The descriptor allows two players, so Apply takes back only seats 1 and 2, and the configured
// sources and pads of higher seats stay as they were.
TEST_F(HandOff, SourcesOfPlayersBeyondTheDescriptorsCountStay) {
  Load("[Controller]\nSourceP3 = 1\n");
  Build();
  EXPECT_EQ(settings_.source[0], 1);  // player 1 on the keyboard (a pad serves too, see below)
  EXPECT_EQ(settings_.source[1], 2);  // player 2's pad enabled by default
  EXPECT_EQ(settings_.source[2], 1);  // configured
  EXPECT_EQ(settings_.source[3], 0);
  // Every seat is marked as a pad with its own id, 40 plus its index, so the pads that come back
  // show which seats were applied.
  for (int p = 0; p < 8; ++p) {
    settings_.source[p] = 2;
    settings_.chosen_gamepad[p] = 40 + p;
  }
  settings_.source[1] = 1;
  Apply();
  EXPECT_EQ(g_chosen_pad[0], 40);
  EXPECT_EQ(g_chosen_pad[1], 0);  // keyboard: no chosen pad
  EXPECT_EQ(g_config.enable_gamepad[1], 0);
  EXPECT_EQ(g_config.source_p[2], 1);  // max_players 2: players 3 to 8 are not taken back
  EXPECT_EQ(g_config.enable_gamepad[4], 0);
  EXPECT_EQ(g_chosen_pad[2], 0);

  // Raising max_players on the live descriptor makes the next Apply take seats 3 and 4 from the
  // same settings_, while seat 5 stays at 0.
  descriptor_.max_players = 4;
  Apply();
  EXPECT_EQ(g_config.source_p[3], 2);
  EXPECT_EQ(g_chosen_pad[3], 43);
  EXPECT_EQ(g_config.source_p[4], 0);
}

// A fresh configuration keeps player 1 on the keyboard with a pad enabled beside it through a
// launcher run that leaves the seat alone; an explicit SourceP1 keeps its meaning; a seat the player
// changed takes the new source.
TEST_F(HandOff, PlayerOneKeepsTheKeyboardUnlessThePlayerChangesTheSeat) {
  // Each row holds the config text, the seat 1 source the player picks, the value expected to be
  // handed over, the resulting source and pad flag, and the line expected in the saved file.
  struct Case {
    const char* config;
    int32_t chosen;  // -1: left as handed
    int32_t handed, source, pad_enabled;
    const char* written;
  } cases[] = {
      {"", -1, 1, 1, 1, "SourceP1 = 1"},
      {"[Controller]\nSourceP1 = 2\n", -1, 2, 2, 1, "SourceP1 = 2"},
      {"[Controller]\nSourceP1 = 1\n[GamepadMap]\nEnableGamepad1 = false\n", -1, 1, 1, 0, "SourceP1 = 1"},
      {"", 2, 1, 2, 1, "SourceP1 = 2"},
      {"[Controller]\nSourceP1 = 2\n", 1, 2, 1, 0, "SourceP1 = 1"},
  };
  for (const Case& c : cases) {
    // Puts defaults back so that each row starts from a reset configuration rather than from the
    // previous row's.
    ConfigReset();
    Load(c.config);
    Build();
    EXPECT_EQ(settings_.source[0], c.handed) << c.config;
    // Rows with -1 hand the built value straight back, standing for a launcher run where the seat
    // was never touched.
    if (c.chosen >= 0) settings_.source[0] = c.chosen;
    Apply();
    EXPECT_EQ(g_config.source_p[0], c.source) << c.config << " chosen " << c.chosen;
    EXPECT_EQ(g_config.enable_gamepad[0], c.pad_enabled) << c.config << " chosen " << c.chosen;
    EXPECT_NE(ConfigText().find(c.written), std::string::npos) << ConfigText();
  }
}

TEST_F(HandOff, ShaderOnlyWhenTheDescriptorOffersIt) {
  Load("[Graphics]\nShader = crt.glslp\n");
  Build();
  // With shader_option 0 nothing is offered, and Apply ignores the launcher's shader: the
  // configured crt.glslp stays.
  EXPECT_EQ(launcher_.shader_capability, 0);
  std::snprintf(settings_.shader, sizeof settings_.shader, "other.glslp");
  Apply();
  ASSERT_NE(g_config.shader, nullptr);
  EXPECT_STREQ(g_config.shader, "crt.glslp");

  descriptor_.shader_option = 1;
  // The rebuild after enabling the option refreshes the capability and hands the configured path
  // over, replacing the "other.glslp" written earlier.
  Build();
  EXPECT_EQ(launcher_.shader_capability, 1);
  EXPECT_STREQ(settings_.shader, "crt.glslp");
  std::snprintf(settings_.shader, sizeof settings_.shader, "other.glslp");
  Apply();
  EXPECT_STREQ(g_config.shader, "other.glslp");
  // An empty string comes back as no shader at all, a null pointer, not as an empty path.
  settings_.shader[0] = '\0';
  Apply();
  EXPECT_EQ(g_config.shader, nullptr);
}

TEST_F(HandOff, AudioSwitchedOffStaysOff) {
  Load("[Sound]\nEnableAudio = 0\nVolume = 40\n");
  Build();
  EXPECT_EQ(settings_.enable_audio, 0);
  // 250 is out of range and comes back clamped to 100, while audio that was switched off stays off
  // until the launcher turns it on.
  settings_.volume = 250;
  Apply();
  EXPECT_EQ(g_config.enable_audio, 0);
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_NE(ConfigText().find("EnableAudio = 0"), std::string::npos);
  settings_.enable_audio = 1;
  Apply();
  EXPECT_EQ(g_config.enable_audio, 1);
}

// Counts only calls made with the "snes" id; the platform name it sets is what the descriptor must
// then carry.
int32_t g_console_calls = 0;
int32_t CountingConsole(const char* id, LauncherDescriptor* d) {
  g_console_calls += std::strcmp(id, "snes") == 0;
  d->platform_name = "SUPER NINTENDO";
  return 1;
}
LauncherDescriptor* g_customized = nullptr;
void Customize(LauncherDescriptor* d) { g_customized = d; }
// Returns a fixed non-null address used only for comparison, to show that the mods provider came
// from this hook.
ModsProvider* TitleProvider(void) { return reinterpret_cast<ModsProvider*>(&g_console_calls); }

TEST_F(HandOff, DescriptorCarriesTheGameAndWhatIsOffered) {
  Load("[Graphics]\nDisplayAspect = 1\nWindowScale = 0\n");
  // Installed on the host seams, which SetUp resets before the next test.
  g_host_launcher.set_console = CountingConsole;
  descriptor_.sram_path = "saves/save.srm";
  descriptor_.rewind_supported = 1;
  descriptor_.launcher_customize_hook = Customize;
  Build();
  EXPECT_EQ(g_console_calls, 1);
  EXPECT_STREQ(launcher_.platform_name, "SUPER NINTENDO");
  EXPECT_STREQ(launcher_.title, descriptor_.display_name);
  EXPECT_STREQ(launcher_.subtitle, "(ESP)");
  EXPECT_STREQ(launcher_.battery_save_path, "saves/save.srm");
  EXPECT_EQ(launcher_.max_players, 2);
  // A window scale of 0, meaning automatic, is handed to the launcher as 2.
  EXPECT_EQ(settings_.window_scale, 2);  // 0 (automatic) is offered as 2
  EXPECT_EQ(launcher_.aspect_choice_count, 3);
  EXPECT_STREQ(launcher_.aspect_choices[1], "8:7 (Square pixels)");
  EXPECT_STREQ(launcher_.aspect_caption, "Display aspect");
  EXPECT_EQ(launcher_.display_aspect_capability, 1);
  EXPECT_EQ(settings_.display_aspect, 1);
  EXPECT_EQ(launcher_.rewind_capability, 1);
  EXPECT_EQ(settings_.rewind_depth, 60);
  EXPECT_EQ(launcher_.renderer_capability, 1);
  EXPECT_GE(launcher_.renderer_count, 2);
  EXPECT_STREQ(launcher_.rom_hint, game_rom_hint(&descriptor_));
  EXPECT_EQ(launcher_.hosted, 0);
  EXPECT_EQ(launcher_.mods_provider, nullptr);  // no mods catalog
  EXPECT_EQ(g_customized, &launcher_);

  // The hosted build leaves the battery-save path null and sets hosted to 1.
  Build(1);  // over the running game: no battery-save path
  EXPECT_EQ(launcher_.battery_save_path, nullptr);
  EXPECT_EQ(launcher_.hosted, 1);

  descriptor_.launcher_provider_hook = TitleProvider;  // the title's own table comes first
  Build();
  EXPECT_EQ(launcher_.mods_provider, TitleProvider());

  // The launcher's header description reaches the runtime's.
  std::vector<uint8_t> rom = tw_test::read_file(tw_test::fixture_path("minimal_lorom"));
  char ours[256] = "", theirs[256] = "";
  // The runtime's own description of the fixture header is the reference: the launcher's callback
  // must give the same return value and the same text.
  int expected = rom_describe_header_text(rom.data(), rom.size(), ours, sizeof ours);
  EXPECT_EQ(launcher_.describe_rom_header(launcher_.describe_rom_header_context, rom.data(), rom.size(), theirs,
                                          sizeof theirs),
            expected);
  EXPECT_STREQ(theirs, ours);
}

TEST_F(HandOff, BuildRomIsTheOneWithTheDescriptorsDigest) {
  const char* sha = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  // Mixed case on purpose: the SHA-1 rows below differ from it only in case.
  const char* sha1_list[] = {"AbCdEf0123"};
  descriptor_.rom_sha256 = sha;
  descriptor_.accepted_sha1 = sha1_list;
  descriptor_.accepted_sha1_count = 1;
  struct Case {
    const char* sha256;
    const char* sha1;
    int32_t matches;
  } cases[] = {{"00112233445566778899AABBCCDDEEFF00112233445566778899AaBbCcDdEeFf", nullptr, 1},
               {"00112233445566778899aabbccddeeff00112233445566778899aabbccddeef0", "abcdef0123", 0},
               {"", "abcdef0123", 0},
               {nullptr, nullptr, 0}};
  for (const Case& c : cases) {
    RomIdentity row = {"dump", c.sha256, c.sha1, nullptr, nullptr};
    EXPECT_EQ(RomIdentityMatches(&row), c.matches) << (c.sha256 ? c.sha256 : "null");
  }
  // Without a SHA-256 of its own the descriptor's accepted SHA-1 list decides.
  descriptor_.rom_sha256 = "";
  RomIdentity by_sha1 = {"dump", nullptr, "ABCDEF0123", nullptr, nullptr};
  EXPECT_EQ(RomIdentityMatches(&by_sha1), 1);
  RomIdentity other = {"dump", nullptr, "abcdef0124", nullptr, nullptr};
  EXPECT_EQ(RomIdentityMatches(&other), 0);
}

}  // namespace
