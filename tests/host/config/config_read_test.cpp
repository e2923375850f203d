/*
 * Tests the config.ini reader: defaults when no file exists, the built-in default text and how the
 * game descriptor changes it, a table of edge cases, local overrides, and `!include` handling. The
 * `load` helper's result is compared with the exact diagnostic text (file:line plus message). The
 * key-map and gamepad hooks decide whether those rows parse at all. Cases that share global config
 * call ConfigReset between reads.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/game_descriptor.h"
#include "tests/host/config/config_test_support.h"

namespace {

TEST_F(ConfigTest, DefaultsWithoutAFile) {
  testing::internal::CaptureStderr();
  // A null path falls back to config.ini; when that file cannot be read, a warning is printed and
  // every default below stays in place.
  LoadConfig(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to read config file config.ini\n");
  const HostConfig& c = g_config;
  EXPECT_EQ(c.enable_audio, 1);
  EXPECT_EQ(c.vsync, 1);
  EXPECT_EQ(c.rewind_enabled, 1);
  EXPECT_EQ(c.coverage_capture, -1);
  EXPECT_EQ(c.audio_freq, 32040);
  EXPECT_EQ(c.volume, 100);
  EXPECT_EQ(c.audio_channels, 2);
  EXPECT_EQ(c.audio_samples, 512);
  EXPECT_EQ(c.gamepad_deadzone, 3277);
  EXPECT_EQ(c.rewind_depth, 60);
  EXPECT_EQ(c.rewind_interval, 6);
  EXPECT_EQ(c.enable_snes9x_oracle, 1);
  // Only the first two gamepads are enabled, and only player 1 has a source set, to 1.
  const uint8_t pads[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  const InputSource sources[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(c.enable_gamepad, pads, 8), 0);
  EXPECT_EQ(std::memcmp(c.source_p, sources, sizeof sources), 0);
}

TEST_F(ConfigTest, TheBuiltInTextReadsCleanlyWithAKeyMap) {
  // Declared static so the captureless lambda below can append to it; it is cleared so a rerun
  // starts empty.
  static std::vector<std::string> bound;
  bound.clear();
  g_config_input_hooks.keymap_row = [](const char* key, const char* value) {
    bound.push_back(std::string(key) + "=" + value);
    return 1;
  };
  // Accepts only keys that begin with the 8 characters "Controls"; any other gamepad row is
  // refused.
  g_config_input_hooks.gamepad_row = [](const char* key, const char*) { return std::strncmp(key, "Controls", 8) == 0 ? 1 : 0; };
  EXPECT_EQ(load(DefaultConfigText()), "");
  EXPECT_EQ(bound.size(), 15u);
  // Rows reach the hook with the value's inner spacing kept exactly as written.
  EXPECT_EQ(bound[13], "Load=F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10");
  EXPECT_EQ(g_config.window_scale, 3);
  EXPECT_EQ(g_config.new_renderer, 1);
  EXPECT_EQ(g_config.no_sprite_limits, 1);
  // The built-in text sets 32000, unlike the 32040 default used when there is no file.
  EXPECT_EQ(g_config.audio_freq, 32000);
}

TEST_F(ConfigTest, WithoutTheKeyModuleKeyMapRowsAreNotParsed) {
  // With no key-map hook installed, a [KeyMap] row is refused and reported by file and line.
  EXPECT_EQ(load("[KeyMap]\nLoad = F1\n"), "config.ini:2: Can't parse 'Load'\n");
}

TEST_F(ConfigTest, DefaultTextFollowsTheDescriptor) {
  const std::string builtin = DefaultConfigText();
  EXPECT_EQ(std::count(builtin.begin(), builtin.end(), '\n'), 67);
  GameDescriptor alt = g_thornwake_descriptor;
  alt.alt_state_keys = 1;
  g_game_descriptor = &alt;
  std::string text = DefaultConfigText();
  std::string expected = builtin;
  size_t start = expected.find("SaveStateMenu = F11\n");
  size_t end = expected.find("Save = Shift+F1");
  // With alt_state_keys set, the block from SaveStateMenu up to the Shift+F1 save line becomes
  // three lines: the menu moves to F7, Rewind takes F8, and the Load list uses F11,F12 in the
  // seventh and eighth slots.
  expected.replace(start, end - start, "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
  EXPECT_EQ(text, expected);
  alt.default_config_text = "[General]\n";
  // A descriptor's own default_config_text is returned as it is, in place of the built-in text.
  EXPECT_STREQ(DefaultConfigText(), "[General]\n");
}

// One table row: a name used for the trace, the input text, the exact stderr, and an optional
// check that is skipped when null.
struct ReadCase {
  const char* name;
  std::string text;
  std::string messages;  // exact stderr
  std::function<void(const HostConfig&)> check;
};

TEST_F(ConfigTest, EdgeCases) {
  // Section names match without regard to case. A '#' ends a value, so "crt#1.glslp" leaves "crt".
  // Keys under an invalid section are silent, but lines without '=' are still reported.
  const std::vector<ReadCase> cases = {
      {"lower-case header and a header with a comment",
       "[keymap]\nZzz = 1\n[graphics] # video\nFullscreen = 2\n",
       "config.ini:2: Can't parse 'Zzz'\n", [](const HostConfig& c) { EXPECT_EQ(c.fullscreen, 2); }},
      {"a value loses everything from '#'", "[Graphics]\nShader = crt#1.glslp\n", "",
       [](const HostConfig& c) { EXPECT_STREQ(c.shader, "crt"); }},
      {"an empty Shader is none", "[Graphics]\nShader = crt.glslp\nShader =\n", "",
       [](const HostConfig& c) { EXPECT_EQ(c.shader, nullptr); }},
      {"invalid section, its keys silent but lines without '=' not",
       "[Bogus]\nKey = 1\nnot a pair\n", "config.ini:1: Invalid .ini section [Bogus]\nconfig.ini:3: Expecting 'key=value'\n",
       nullptr},
      {"key before any section", "Volume = 5\n[Sound]\n", "config.ini:1: Expecting [section]\n",
       [](const HostConfig& c) { EXPECT_EQ(c.volume, 100); }},
      {"'!include' without a space is an ordinary line", "[Sound]\n!includeother.ini\n",
       "config.ini:2: Expecting 'key=value'\n", nullptr},
      {"volume clamps", "[Sound]\nVolume = 150\n", "", [](const HostConfig& c) { EXPECT_EQ(c.volume, 100); }},
      {"volume clamps below", "[Sound]\nVolume = -3\n", "", [](const HostConfig& c) { EXPECT_EQ(c.volume, 0); }},
      {"SourceP out of range", "[Controller]\nSourceP2 = 3\nSourceP9 = 1\nSourcePX = 1\nOther = 1\n",
       "config.ini:2: Can't parse 'SourceP2'\n", [](const HostConfig& c) {
         // The rejected SourceP2 = 3 leaves player 2 at 0 and unconfigured. SourceP9, SourcePX and
         // Other are dropped without a message.
         EXPECT_EQ(c.source_p[1], 0);
         EXPECT_FALSE(IsSourceConfigured(1));
       }},
      {"SourceP in range", "[Controller]\nSourceP3 = 2\nRewindGesture = Select+R3\n", "", [](const HostConfig& c) {
         // IsSourceConfigured takes a zero-based player: SourceP3 sets index 2.
         EXPECT_EQ(c.source_p[2], 2);
         EXPECT_TRUE(IsSourceConfigured(2));
         EXPECT_FALSE(IsSourceConfigured(8));
         EXPECT_STREQ(c.rewind_gesture, "Select+R3");
       }},
      {"display aspect names", "[Graphics]\nDisplayAspect = squarepixels\nDisplayAspect = 16:9\n",
       "config.ini:3: Can't parse 'DisplayAspect'\n", [](const HostConfig& c) { EXPECT_EQ(c.display_aspect, 1); }},
      {"vsync 2", "[Graphics]\nVSync = 2\n", "", [](const HostConfig& c) { EXPECT_EQ(c.vsync, 2); }},
      {"vsync adaptive in [Video]", "[Video]\nVsync = Adaptive\nLinearFilter = on\nRunAhead = 2\nWhatever = x\n", "",
       [](const HostConfig& c) {
         // [Video] accepts "Adaptive" as 2 and "on" as 1, and ignores unknown keys there.
         EXPECT_EQ(c.vsync, 2);
         EXPECT_EQ(c.linear_filtering, 1);
         EXPECT_EQ(c.run_ahead, 2);
       }},
      {"vsync refused", "[Graphics]\nVSync = maybe\n", "config.ini:2: Can't parse 'VSync'\n",
       [](const HostConfig& c) { EXPECT_EQ(c.vsync, 1); }},
      {"window size", "[Graphics]\nWindowSize = 1280x720\nWindowSize = 1280\n",
       "config.ini:3: Can't parse 'WindowSize'\n", [](const HostConfig& c) {
         // The first WindowSize stays in force; a bare "1280" is refused.
         EXPECT_EQ(c.window_width, 1280);
         EXPECT_EQ(c.window_height, 720);
       }},
      {"deadzone migration", "[GamepadMap]\nGamepadDeadzone = 10000\n", "", [](const HostConfig& c) {
         // A deadzone of 10000 is migrated back to 3277, while 9999 is kept as written.
         EXPECT_EQ(c.gamepad_deadzone, 3277);
         EXPECT_TRUE(DeadzoneWasMigrated());
       }},
      {"deadzone kept", "[GamepadMap]\nGamepadDeadzone = 9999\nEnableGamepad3 = yes\nEnableGamepad9 = yes\n",
       "config.ini:4: Can't parse 'EnableGamepad9'\n", [](const HostConfig& c) {
         EXPECT_EQ(c.gamepad_deadzone, 9999);
         EXPECT_FALSE(DeadzoneWasMigrated());
         EXPECT_EQ(c.enable_gamepad[2], 1);
       }},
      {"the launcher's per-player dead zones", "[GamepadMap]\nDeadzone = 25\ndeadzonep2 = 250\n", "",
       [](const HostConfig& c) {
         EXPECT_EQ(c.deadzone_percent[0], 25);
         // Key names match without regard to case, and a percentage of 250 is cut to 100.
         EXPECT_EQ(c.deadzone_percent[1], 100);
         EXPECT_EQ(c.gamepad_deadzone, 3277);
       }},
      {"dead zones default to 10", "[GamepadMap]\nDeadzoneP3 = 5\n", "config.ini:2: Can't parse 'DeadzoneP3'\n",
       [](const HostConfig& c) {
         // Only P1 and P2 have per-player keys; DeadzoneP3 is refused, and both percentages keep
         // their default of 10.
         EXPECT_EQ(c.deadzone_percent[0], 10);
         EXPECT_EQ(c.deadzone_percent[1], 10);
       }},
      {"features refuse everything, launcher sections are silent",
       "[Features]\nAnything = 1\n[Controller.0]\nButtonA = 5\n[Rewind]\nFoo = 1\n[Emulation]\nBar = 2\n",
       "config.ini:2: Can't parse 'Anything'\n", nullptr},
      {"numbers are read wide and saturate instead of wrapping",
       "[Sound]\nAudioFreq = 96000\nAudioChannels = 258\nAudioSamples = -1\n[Graphics]\nWindowScale = 256\n"
       "[General]\nRunAhead = 99999999999\nAutosave = 4294967296\n",
       "", [](const HostConfig& c) {
         // 96000 saturates at 65535, 258 at 255 and -1 at 0, WindowScale 256 becomes 255, and a
         // run-ahead beyond 32 bits becomes INT32_MAX.
         EXPECT_EQ(c.audio_freq, 65535);
         EXPECT_EQ(c.audio_channels, 255);
         EXPECT_EQ(c.audio_samples, 0);
         EXPECT_EQ(c.window_scale, 255);
         EXPECT_EQ(c.run_ahead, INT32_MAX);
         EXPECT_EQ(c.autosave, 1);
       }},
      {"text that is not a number gives 0", "[Sound]\nAudioSamples = abc\nAudioFreq = 44100Hz\n", "",
       [](const HostConfig& c) {
         // Text that is not a number reads as 0, but "44100Hz" keeps its leading digits.
         EXPECT_EQ(c.audio_samples, 0);
         EXPECT_EQ(c.audio_freq, 44100);
       }},
      {"texts are cut to their fields", "[Graphics]\nRenderer = " + std::string(40, 'r') + "\n[Netplay]\nPlayerName = Ann\n",
       "", [](const HostConfig& c) {
         // A 40-character renderer name is kept as its first 31 characters.
         EXPECT_EQ(std::string(c.renderer), std::string(31, 'r'));
         EXPECT_STREQ(c.player_name, "Ann");
       }},
      {"diagnostics want booleans", "[Diagnostics]\nCoverageCapture = on\nExposeCoverageMod = 2\nOther = 1\n",
       "config.ini:3: Can't parse 'ExposeCoverageMod'\nconfig.ini:4: Can't parse 'Other'\n",
       [](const HostConfig& c) {
         // "on" is accepted for CoverageCapture; "2" is refused for ExposeCoverageMod, which stays
         // 0.
         EXPECT_EQ(c.coverage_capture, 1);
         EXPECT_EQ(c.expose_coverage_mod, 0);
       }},
      {"output method names", "[Graphics]\nOutputMethod = opengl\n", "",
       [](const HostConfig& c) { EXPECT_EQ(c.output_method, 2); }},
      {"the launcher's MSU-1 keys", "[Sound]\nMsu1Enabled = 1\nMsu1Dir = msu/pack#1\nMsu1Other = 1\n",
       "config.ini:4: Can't parse 'Msu1Other'\n", nullptr},
      {"CRLF lines", "[Sound]\r\nVolume = 40\r\n", "", [](const HostConfig& c) { EXPECT_EQ(c.volume, 40); }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets before each case so settings from an earlier row do not leak into the check.
    ConfigReset();
    EXPECT_EQ(load(c.text), c.messages);
    if (c.check) c.check(g_config);
  }
}

TEST_F(ConfigTest, LocalFileOverridesOnlyItsOwnKeys) {
  // config.local.ini is read after the main text and replaces only Volume; AudioFreq comes from
  // the main text.
  write("config.local.ini", "[Sound]\nVolume = 30\n");
  EXPECT_EQ(load("[Sound]\nVolume = 80\nAudioFreq = 48000\n"), "");
  EXPECT_EQ(g_config.volume, 30);
  EXPECT_EQ(g_config.audio_freq, 48000);
}

TEST_F(ConfigTest, IncludesAreRelativeToTheIncludingFile) {
  ASSERT_EQ(system("mkdir -p cfg"), 0);
  // "other.ini" is found next to cfg/main.ini. Its Volume before any section is reported under the
  // cfg/ path, and Volume = 20 then applies.
  write("cfg/main.ini", "[Graphics]\n!include \"other.ini\"\nFullscreen = 1\n");
  write("cfg/other.ini", "Volume = 10\n[Sound]\nVolume = 20\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ParseConfigFile("cfg/main.ini", 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cfg/other.ini:1: Expecting [section]\n");
  EXPECT_EQ(g_config.volume, 20);
  // The including file's section is still in force after the include.
  EXPECT_EQ(g_config.fullscreen, 1);
  testing::internal::CaptureStderr();
  write("cfg/missing.ini", "[Sound]\n!include nowhere.ini\n");
  EXPECT_TRUE(ParseConfigFile("cfg/missing.ini", 0));
  // A missing include prints a warning with its resolved path, and the outer file still counts as
  // read.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to read cfg/nowhere.ini\n");
}

TEST_F(ConfigTest, IncludeChainsStopAtElevenFiles) {
  // c0 through c10 make eleven files, all of them read. With twelve, c11 is refused, so in both
  // runs the last Depth applied is c10's value of 10.
  for (int length : {11, 12}) {
    SCOPED_TRACE(length);
    ConfigReset();
    for (int i = 0; i < length; ++i) {
      std::string text = "[Rewind]\nDepth = " + std::to_string(i) + "\n";
      if (i + 1 < length) text += "!include c" + std::to_string(i + 1) + ".ini\n";
      write("c" + std::to_string(i) + ".ini", text);
    }
    testing::internal::CaptureStderr();
    LoadConfig("c0.ini");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_config.rewind_depth, 10);
    EXPECT_EQ(err, length == 11 ? "" : "Warning: Unable to read c11.ini\n");
  }
}

// An include may not reopen a file that is still being read, and one load reads a bounded number
// of files and bytes however the includes fan out; each refusal names the line.
TEST_F(ConfigTest, IncludeCyclesAndFanOutAreRefusedByLine) {
  // a.ini includes b.ini, which includes a.ini again. That second include is refused at b.ini:2,
  // and b's later Volume = 20 still applies.
  write("a.ini", "[Sound]\nVolume = 10\n!include b.ini\n");
  write("b.ini", "[Sound]\n!include a.ini\nVolume = 20\n");
  testing::internal::CaptureStderr();
  LoadConfig("a.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "b.ini:2: !include a.ini: that file is already being read (an include cycle); skipped\n");
  EXPECT_EQ(g_config.volume, 20);

  // Eight includes of the next file on each of six levels would be 37,449 reads.
  for (int level = 0; level < 6; ++level) {
    std::string text = "[Rewind]\nDepth = " + std::to_string(level) + "\n";
    for (int i = 0; i < 8; ++i) text += "!include f" + std::to_string(level + 1) + ".ini\n";
    write("f" + std::to_string(level) + ".ini", text);
  }
  testing::internal::CaptureStderr();
  LoadConfig("f0.ini");
  std::string err = testing::internal::GetCapturedStderr();
  // Some eighth include line hits the limit of 64 files for one load.
  EXPECT_NE(err.find(":8: !include f"), std::string::npos) << err;
  EXPECT_NE(err.find(".ini: one load reads at most 64 configuration files; skipped\n"), std::string::npos);

  // The byte budget: a large include is refused whole, the rest of the file still applies.
  write("big.ini", "[Sound]\nVolume = 30\n#" + std::string(1u << 20, 'x') + "\n");
  write("top.ini", "[Sound]\n!include big.ini\n!include /dev/zero\nVolume = 40\n");
  testing::internal::CaptureStderr();
  LoadConfig("top.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "top.ini:2: !include big.ini: one load reads at most 1048576 bytes of configuration in all; skipped\n"
            "top.ini:3: !include /dev/zero: not a regular file; skipped\n");
  EXPECT_EQ(g_config.volume, 40);
}

}  // namespace
