// The real executable as a child process, on SDL's dummy drivers. Each run gets a copy of the
// program in a fresh folder, so the configuration it anchors beside itself stays private.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/rom_saves_dir.h"
#include "tests/host/state_trace_lines.h"
#include "tests/support/child_process.h"
#include "runtime/overlay/osd.h"
#include "runtime/overlay/overlay_draw.h"
#include "game/game_descriptor.h"
#include "tests/support/png.h"
#include "tests/support/sine_measure.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace {

using tw_test::ChildResult;

class Thornwake : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("thornwake_exe");
    program_ = tw_test::copy_program(TW_THORNWAKE_PATH, dir_);
    ASSERT_FALSE(program_.empty());
  }
  ChildResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return tw_test::run_child(program_, args, env, dir_);
  }
  // The state_machine fixture with 8 KiB of battery RAM, and the saves folder the game gives it
  // (made here); false when either cannot be made.
  bool BatteryRom(std::string* rom, std::string* saves) {
    *rom = tw_test::battery_ram_dump_of(tw_test::fixture_path("state_machine"), dir_, 3);
    *saves = dir_ + "/" + tw_test::rom_saves_dir(*rom);
    return !rom->empty() && std::filesystem::create_directories(*saves);
  }
  std::string dir_, program_;
};

TEST_F(Thornwake, UnknownOptionExitsTwo) {
  ChildResult result = Run({"--bogus"});
  EXPECT_EQ(result.code, 2) << result.output;
  EXPECT_NE(result.output.find("unknown option: --bogus"), std::string::npos) << result.output;
}

// --help is asked for: the usage goes to stdout (into a pager) with status 0. A bad command line
// still says so on stderr with status 2. One stream at a time is silenced to tell them apart.
TEST_F(Thornwake, HelpGoesToStdoutAndCommandLineErrorsToStderr) {
  struct Case {
    std::vector<std::string> args;
    const char* silence;
    int code;
    bool usage_seen;
  } cases[] = {
      {{"--help"}, "exec 2>/dev/null", 0, true},  {{"-h", "--launcher", "--no-launcher"}, "exec 2>/dev/null", 0, true},
      {{"--help"}, "exec 1>/dev/null", 0, false}, {{"--bogus"}, "exec 1>/dev/null", 2, true},
      {{"--bogus"}, "exec 2>/dev/null", 2, false},
  };
  for (const Case& c : cases) {
    ChildResult result = tw_test::run_child(program_, c.args, {}, dir_, c.silence);
    EXPECT_EQ(result.code, c.code) << c.args[0] << " " << c.silence << "\n" << result.output;
    const bool usage = result.output.find("usage: ") != std::string::npos &&
                       result.output.find("  --help, -h            this message.\n") != std::string::npos;
    EXPECT_EQ(usage, c.usage_seen) << c.args[0] << " " << c.silence << "\n" << result.output;
  }
}

// rom.cfg remembers only a ROM that loaded: a failed start (a folder, an empty file, a ZIP) leaves
// it as it was, and its reason ends the run. A remembered path that no longer loads is passed
// over with one line and the usual choice goes on (here: no dialog, so no ROM).
TEST_F(Thornwake, RomCfgRemembersOnlyARomThatLoaded) {
  const std::string cfg = dir_ + "/rom.cfg";
  const std::string folder = dir_ + "/a_folder.sfc", empty = dir_ + "/empty.sfc", zip = dir_ + "/game.zip";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_TRUE(tw_test::write_text(empty, ""));
  ASSERT_TRUE(tw_test::write_text(zip, std::string("PK\3\4") + std::string(200, '\0')));
  struct Case {
    std::string rom;
    const char* reason;
  } failures[] = {{folder, "This is not a file but a folder"},
                  {empty, "This file is empty."},
                  {zip, "This is a ZIP archive, not a ROM. Extract it first"}};
  for (const Case& c : failures) {
    ChildResult result = Run({"--no-launcher", c.rom});
    EXPECT_EQ(result.code, 1) << result.output;
    EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
    // A build that verifies ROMs refuses these before loading; one that does not fails to load them.
    if (!*game_expected_rom_sha256(&g_thornwake_descriptor)) {
      EXPECT_NE(result.output.find("Error: unable to load rom"), std::string::npos) << result.output;
    }
    EXPECT_FALSE(std::filesystem::exists(cfg)) << c.rom;
  }

  const std::string rom = tw_test::fixture_path("minimal_lorom");
  ChildResult good = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=1"});
  ASSERT_EQ(good.code, 0) << good.output;
  EXPECT_EQ(tw_test::read_text(cfg), rom + "\n");

  // A stale rom.cfg, with and without SkipLauncher: ignored once, in one line, then no ROM.
  for (const std::string& stale : {zip, dir_ + "/moved_away.sfc"}) {
    for (const char* config : {"", "[General]\nSkipLauncher = 1\n"}) {
      ASSERT_TRUE(tw_test::write_text(cfg, stale + "\n"));
      ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", config));
      ChildResult result = Run({}, {"KORVANE_NO_LAUNCHER=1"});
      EXPECT_EQ(result.code, 1) << result.output;
      const std::string line = "[Launcher] Ignoring rom.cfg: '" + stale + "' no longer loads: ";
      const size_t at = result.output.find(line);
      ASSERT_NE(at, std::string::npos) << result.output;
      EXPECT_EQ(result.output.find(line, at + 1), std::string::npos) << result.output;
      EXPECT_NE(result.output.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("unable to load rom"), std::string::npos) << result.output;
      EXPECT_EQ(tw_test::read_text(cfg), stale + "\n");  // ignored, not rewritten
    }
  }
}

TEST_F(Thornwake, FirstRunWritesTheDefaultConfigBesideTheProgram) {
  Run({"--no-launcher", dir_ + "/missing.sfc"});
  std::vector<uint8_t> config = tw_test::read_file(dir_ + "/config.ini");
  std::string text(config.begin(), config.end());
  EXPECT_NE(text.find("[General]"), std::string::npos);
}

TEST_F(Thornwake, HeadlessRunEndsAfterRunFrames) {
  ChildResult result = Run({"--no-launcher", tw_test::fixture_path("minimal_lorom")}, {"KORVANE_RUN_FRAMES=60"});
  EXPECT_EQ(result.code, 0) << result.output;
  EXPECT_NE(result.output.find("SnesInit: ok"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("exit: RUN_FRAMES reached after 60 frames"), std::string::npos) << result.output;
}

TEST_F(Thornwake, NoRomAnywhereExitsOneWithTheOwnershipNote) {
  ChildResult result = Run({}, {"KORVANE_NO_LAUNCHER=1"});
  EXPECT_EQ(result.code, 1) << result.output;
  EXPECT_NE(result.output.find("\nYou must legally own a copy of Thornwake Saga.\n"), std::string::npos)
      << result.output;
}

TEST_F(Thornwake, KeymapDumpNamesTheKeysOfTheDefaultConfig) {
  ChildResult result = Run({"--no-launcher", dir_ + "/missing.sfc"}, {"KORVANE_KEYMAP_DUMP=1"});
  EXPECT_NE(result.output.find("[keymap] Pause = Shift+P\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("[keymap] Reset = Ctrl+R\n"), std::string::npos) << result.output;
  for (const char* command : {"VolumeUp", "VolumeDown", "SaveStateMenu", "Rewind", "Screenshot", "DisplayPerf",
                              "OpenLauncher"})
    EXPECT_NE(result.output.find(std::string("[keymap] ") + command + " = "), std::string::npos) << command;
}

// A picture-unit demo captured by the presenter's screenshot switch equals the demo's reference
// picture, through each output backend (OpenGL through Mesa under the offscreen driver).
TEST_F(Thornwake, ScreenshotOfAPpuDemoEqualsItsReferencePictureOnEveryBackend) {
  TW_REQUIRE_TESTDATA("roms/ppu/HelloWorld/HelloWorld.sfc", rom);
  std::string reference_path = tw_test::testdata_path("roms/ppu/HelloWorld/HelloWorld.png");
  tw_test::Picture reference;
  ASSERT_TRUE(tw_test::load_png(reference_path, &reference));
  ASSERT_EQ(reference.width, 256);
  ASSERT_EQ(reference.height, 224);
  for (const char* method : {"SDL", "OpenGL"}) {
    SCOPED_TRACE(method);
    std::string config = dir_ + "/config_" + method + ".ini";
    ASSERT_TRUE(tw_test::write_text(config, std::string("[Graphics]\nOutputMethod = ") + method + "\n"));
    std::string shot = dir_ + "/shot_" + method + ".ppm";
    // Mesa's drivers are unloaded before the leak check runs, so their own allocations show up
    // as leaks of an unknown module; leak checking of this child is left to the dummy-driver runs.
    ChildResult result = Run({"--no-launcher", "--config", config, rom},
                             {"SDL_VIDEODRIVER=offscreen", "KORVANE_SCREENSHOT=" + shot,
                              "KORVANE_SCREENSHOT_FRAME=120", "KORVANE_RUN_FRAMES=121", "LSAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(result.code, 0) << result.output;
    EXPECT_NE(result.output.find(std::string("renderer initialized: ") + (method[0] == 'O' ? "opengl" : "sdl")),
              std::string::npos)
        << result.output;
    std::vector<uint8_t> ppm = tw_test::read_file(shot);
    const std::string header = "P6\n256 224\n255\n";
    ASSERT_GE(ppm.size(), header.size() + 256 * 224 * 3) << result.output;
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
    int differing = 0;
    for (int i = 0; i < 256 * 224 * 3; ++i)
      differing += ppm[header.size() + i] != ((reference.pixels[i / 3] >> (16 - 8 * (i % 3))) & 0xFF);
    EXPECT_EQ(differing, 0);
  }
}

// A fixture scrolls a BG1 level right through a 32-column tilemap, writing each column that enters
// at the right edge over the one that left at the left edge. With Widescreen on, the picture is 384
// wide and the left margin shows the level columns that scrolled off (from the world cache), not
// the wrapped tilemap (which holds on-screen columns 24-31 there).
TEST_F(Thornwake, WidescreenLeftMarginShowsTheColumnsThatScrolledOff) {
  std::string config = dir_ + "/config_wide.ini";
  ASSERT_TRUE(tw_test::write_text(config, "[Graphics]\nWidescreen = 1\nOutputMethod = SDL\n"));
  std::string shot = dir_ + "/wide.ppm";
  ChildResult result = Run({"--no-launcher", "--config", config, tw_test::fixture_path("widescreen_level")},
                           {"KORVANE_SCREENSHOT=" + shot, "KORVANE_SCREENSHOT_FRAME=200", "KORVANE_RUN_FRAMES=201"});
  ASSERT_EQ(result.code, 0) << result.output;
  std::vector<uint8_t> ppm = tw_test::read_file(shot);
  const std::string header = "P6\n384 224\n255\n";
  ASSERT_GE(ppm.size(), header.size() + 384 * 224 * 3) << result.output;
  ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
  // The fixture's colours name the level column modulo 64: red 3k, green 4p for column 8p + k - 1.
  auto column_at = [&](int x, int y) {
    const uint8_t* p = &ppm[header.size() + ((size_t)y * 384 + (size_t)x) * 3];
    return ((p[1] >> 3) / 4) * 8 + (p[0] >> 3) / 3 - 1;
  };
  for (int y = 0; y < 224; y += 16) {
    const int first = column_at(64, y);  // the level column at screen x 0
    ASSERT_GE(first, 24) << "the camera has not scrolled a whole margin yet";
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(column_at(x, y), (first - 8 + x / 8) & 63) << "margin x " << x << " row " << y;
    }
  }
}

// A fixture's SPC700 program plays a looping sine on voice 0; the whole program sends it through
// the pump and SDL's disk driver, which writes what the device would have played.
TEST_F(Thornwake, SineFromAFixtureReachesTheDiskDriverAtItsPitchAndLevel) {
  std::string config = dir_ + "/config_audio.ini";
  ASSERT_TRUE(tw_test::write_text(config, "[Sound]\nAudioFreq = 48000\n"));
  std::string raw_path = dir_ + "/audio.raw";
  ChildResult result = Run({"--no-launcher", "--config", config, tw_test::fixture_path("apu_sine")},
                           {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + raw_path, "KORVANE_RUN_FRAMES=150"});
  ASSERT_EQ(result.code, 0) << result.output;
  ASSERT_NE(result.output.find("audio device opened: freq=48000 (want 48000) ch=2"), std::string::npos)
      << result.output;

  // The device was opened in the stream's own format: 16-bit stereo at 48,000 Hz.
  std::vector<uint8_t> raw = tw_test::read_file(raw_path);
  std::vector<double> left(raw.size() / 4), right(raw.size() / 4);
  for (size_t i = 0; i < left.size(); ++i) {
    int16_t pair[2];
    std::memcpy(pair, &raw[4 * i], 4);
    left[i] = pair[0];
    right[i] = pair[1];
  }

  // The sample's fundamental at the S-DSP's output: nibbles worth 2,048, GAIN $7F, main volume 127.
  const double pi = std::acos(-1.0);
  std::complex<double> source = 0;
  for (int m = 0; m < 32; ++m)
    source += std::lround(7 * std::sin(2 * pi * m / 32)) * 2048.0 * std::polar(1.0, -2 * pi * m / 32);
  const double expected = 2 * std::abs(source) / 32 * (2032.0 / 2048) * (127.0 / 128);

  // 50 ms of steady sine is enough to measure; at most 300 cycles are read.
  tw_test::SineMeasure sine = tw_test::measure_sine(left, right, 48000, expected * 0.9, 300);
  ASSERT_GE(sine.cycles, 50u) << "no steady 50 ms of sine in " << left.size() << " frames\n" << result.output;
  // 32,040 / 32 Hz, stretched by the rate control by at most 0.5 %.
  EXPECT_NEAR(sine.frequency, 32040.0 / 32, 32040.0 / 32 * 0.0051);
  // The interpolations on the way take a little off the top.
  EXPECT_NEAR(sine.rms, expected / std::sqrt(2.0), expected * 0.03);
  EXPECT_LE(sine.worst_pair, 3.0);  // the right channel is minus half the left, frame by frame
}

// An MSU-1 pack named by KORVANE_MSU1: the cartridge starts track 1 (a 441 Hz tone that loops
// seamlessly) and the disk driver's output carries the tone at its pitch on top of a silent S-DSP.
TEST_F(Thornwake, Msu1PackToneReachesTheDiskDriverAtItsPitch) {
  std::string pack = dir_ + "/pack";
  std::filesystem::create_directories(pack);
  std::vector<uint8_t> track = {'M', 'S', 'U', '1', 0, 0, 0, 0};
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 4400; ++i) {  // 44 whole periods of 100 frames
    int16_t v = int16_t(std::lround(8000 * std::sin(2 * pi * i / 100.0)));
    uint16_t left = uint16_t(v), right = uint16_t(int16_t(-v / 2));
    track.insert(track.end(), {uint8_t(left), uint8_t(left >> 8), uint8_t(right), uint8_t(right >> 8)});
  }
  ASSERT_TRUE(tw_test::write_file(pack + "/tone-1.pcm", track));
  std::string config = dir_ + "/config_msu1.ini";
  ASSERT_TRUE(tw_test::write_text(config, "[Sound]\nAudioFreq = 48000\n"));
  std::string raw_path = dir_ + "/msu1.raw";
  ChildResult result = Run({"--no-launcher", "--config", config, tw_test::fixture_path("msu1_player")},
                           {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + raw_path, "KORVANE_MSU1=" + pack,
                            "KORVANE_RUN_FRAMES=150"});
  ASSERT_EQ(result.code, 0) << result.output;
  EXPECT_NE(result.output.find("[MSU-1] pack base auto-detected: " + pack + "/tone (1 tracks)"), std::string::npos)
      << result.output;
  std::vector<uint8_t> raw = tw_test::read_file(raw_path);
  std::vector<double> left(raw.size() / 4), right(raw.size() / 4);
  for (size_t i = 0; i < left.size(); ++i) {
    int16_t pair[2];
    std::memcpy(pair, &raw[4 * i], 4);
    left[i] = pair[0];
    right[i] = pair[1];
  }
  tw_test::SineMeasure sine = tw_test::measure_sine(left, right, 48000, 8000 * 0.9, 300);
  ASSERT_GE(sine.cycles, 20u) << "no steady tone in " << left.size() << " frames\n" << result.output;
  EXPECT_NEAR(sine.frequency, 441.0, 441.0 * 0.002);  // the MSU-1 follows the host rate, not the pump's
  EXPECT_NEAR(sine.peak, 8000, 8000 * 0.02);
  EXPECT_LE(sine.worst_pair, 2.0);
}

// The APU keeps time whether or not the guest talks to it: bridge_nmi never touches its ports,
// apu_sine_nmi uploads a sine and then sleeps from NMI to NMI. Every guest frame of the paced run
// must still make 534 S-DSP frames (whether the pump underflows is a matter of the machine's load
// and is measured by bench/paced_run.sh).
TEST_F(Thornwake, EveryGuestFrameRunsAWholeFrameOfApuTime) {
  constexpr int kFrames = 120;
  for (const char* fixture : {"bridge_nmi", "apu_sine_nmi"}) {
    SCOPED_TRACE(fixture);
    ChildResult result = Run({"--no-launcher", tw_test::fixture_path(fixture)},
                             {"KORVANE_RUN_FRAMES=" + std::to_string(kFrames)});
    ASSERT_EQ(result.code, 0) << result.output;
    const size_t at = result.output.find("audio totals: produced=");
    ASSERT_NE(at, std::string::npos) << result.output;
    const unsigned long long produced = std::strtoull(result.output.c_str() + at + 23, nullptr, 10);
    EXPECT_NEAR((double)produced / kFrames, 534.0, 1.0) << result.output;
  }
}

// A build that names no expected dump has nothing to verify against: it says so once and runs
// every ROM unverified, also one remembered in rom.cfg (which is not verified like a command-line
// ROM: a refusal there would end the start-up).
TEST_F(Thornwake, WithoutAnExpectedHashARememberedRomRunsUnverified) {
  if (*game_expected_rom_sha256(&g_thornwake_descriptor)) GTEST_SKIP() << "this build names an expected ROM";
  const std::string rom = tw_test::fixture_path("minimal_lorom");
  ASSERT_TRUE(tw_test::write_text(dir_ + "/rom.cfg", rom + "\n"));
  ChildResult result = Run({}, {"KORVANE_NO_LAUNCHER=1", "KORVANE_RUN_FRAMES=2"});
  EXPECT_EQ(result.code, 0) << result.output;
  const std::string note = "This build names no expected ROM, so every ROM runs unverified.\n";
  const size_t first = result.output.find(note);
  EXPECT_NE(first, std::string::npos) << result.output;
  EXPECT_EQ(result.output.find(note, first + 1), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("rom resolved: " + rom), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("[Launcher] ROM not recognized"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("exit: RUN_FRAMES reached after 2 frames"), std::string::npos) << result.output;
}

}  // namespace

TEST_F(Thornwake, TheBatterySaveKeepsACounterAcrossRuns) {
  const std::string rom = tw_test::fixture_path("state_machine");
  for (uint8_t run = 1; run <= 2; ++run) {
    ChildResult result = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
    ASSERT_EQ(result.code, 0) << result.output;
    const std::vector<uint8_t> battery = tw_test::read_file(dir_ + "/" + tw_test::rom_saves_dir(rom) + "/save.srm");
    ASSERT_EQ(battery.size(), 2048u);
    EXPECT_EQ(battery[0], run);  // the fixture counts its boots in battery RAM
  }
}

// Two ROMs played in turn keep their own battery files and save states: the second never reads
// nor replaces the first one's. (Three runs in all: the sanitizer builds start slowly.)
TEST_F(Thornwake, TwoRomsRunInTurnKeepTheirOwnBatteryFilesAndStates) {
  const std::string first = tw_test::fixture_path("state_machine");
  const std::string second = tw_test::other_dump_of(first, dir_);
  ASSERT_FALSE(second.empty());
  const std::string first_dir = dir_ + "/" + tw_test::rom_saves_dir(first);
  const std::string second_dir = dir_ + "/" + tw_test::rom_saves_dir(second);
  ASSERT_NE(first_dir, second_dir);
  // The fixture counts its boots in battery RAM; a run that continues an autosave boots no more.
  const struct {
    const std::string& rom;
    const std::string& saves;
    bool autosave;
    uint8_t boots;
  } runs[] = {
      {first, first_dir, false, 1},  // the first ROM's first boot
      {second, second_dir, true, 1},  // the second ROM's first boot, with no state of its own yet
      {first, first_dir, true, 2},    // the first ROM boots from its own battery file, not the other's state
  };
  for (const auto& run : runs) {
    ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", run.autosave ? "[General]\nAutosave = 1\n" : ""));
    const std::string& other_dir = run.saves == first_dir ? second_dir : first_dir;
    const std::vector<uint8_t> other_state = tw_test::read_file(other_dir + "/autosave.sav");
    ChildResult result = Run({"--no-launcher", run.rom}, {"KORVANE_RUN_FRAMES=5"});
    ASSERT_EQ(result.code, 0) << result.output;
    EXPECT_EQ(result.output.find("savestate: refused"), std::string::npos) << result.output;
    const std::vector<uint8_t> battery = tw_test::read_file(run.saves + "/save.srm");
    ASSERT_EQ(battery.size(), 2048u) << run.saves;
    EXPECT_EQ(battery[0], run.boots) << run.rom;
    if (run.autosave) {
      EXPECT_FALSE(tw_test::read_file(run.saves + "/autosave.sav").empty()) << run.saves;
    }
    EXPECT_EQ(tw_test::read_file(other_dir + "/autosave.sav"), other_state) << "the other ROM's state changed";
  }
}

// A battery file that cannot be read whole is left byte for byte as it was: the run starts with
// blank battery RAM, says so, and its exit does not save over the file.
TEST_F(Thornwake, AnUnreadableBatteryFileIsLeftAsItWas) {
  const std::string rom = tw_test::fixture_path("state_machine");
  const std::string saves = dir_ + "/" + tw_test::rom_saves_dir(rom);
  ASSERT_EQ(std::filesystem::create_directories(saves), true);
  const std::string srm = saves + "/save.srm";
  std::vector<uint8_t> odd(100);
  for (size_t i = 0; i < odd.size(); ++i) odd[i] = uint8_t(i * 13 + 7);
  ASSERT_TRUE(tw_test::write_file(srm, odd));
  ChildResult result = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
  ASSERT_EQ(result.code, 0) << result.output;
  EXPECT_NE(result.output.find("the game starts with blank battery RAM and will not save over it"), std::string::npos)
      << result.output;
  EXPECT_EQ(tw_test::read_file(srm), odd);
  EXPECT_FALSE(std::filesystem::exists(srm + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(srm + ".bak"));
  // A FIFO in its place neither hangs the start (the run would be killed) nor is replaced.
  std::filesystem::remove(srm);
  ASSERT_EQ(mkfifo(srm.c_str(), 0644), 0);
  ChildResult fifo = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
  EXPECT_EQ(fifo.code, 0) << fifo.output;
  EXPECT_TRUE(std::filesystem::is_fifo(srm));
}

// After the launcher's Clear only the backup is left: a missing save.srm is no save, whatever the
// backup holds. The game starts blank (the cleared save does not come back), the session is saved
// to save.srm, whole, at exit, and the backup stays byte for byte as it was; the next run loads
// that new save.
TEST_F(Thornwake, AfterClearTheSessionStartsBlankAndTheBackupIsLeftAlone) {
  std::string rom, saves;
  ASSERT_TRUE(BatteryRom(&rom, &saves));
  const std::string srm = saves + "/save.srm", bak = srm + ".bak";
  for (size_t backup_size : {size_t(8192), size_t(2048)}) {
    SCOPED_TRACE(backup_size == 8192 ? "the cleared save as the backup" : "an unusable backup");
    std::filesystem::remove(srm);
    std::vector<uint8_t> old_save(backup_size);
    for (size_t i = 0; i < old_save.size(); ++i) old_save[i] = uint8_t(i * 5 + 41);  // boots: 41
    ASSERT_TRUE(tw_test::write_file(bak, old_save));
    for (uint8_t run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      ChildResult result = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
      ASSERT_EQ(result.code, 0) << result.output;
      const std::vector<uint8_t> battery = tw_test::read_file(srm);
      ASSERT_EQ(battery.size(), 8192u) << result.output;
      EXPECT_EQ(battery[0], run);  // the fixture counts its boots in battery RAM
      if (run == 1) {
        EXPECT_NE(result.output.find("leaves the backup " + tw_test::rom_saves_dir(rom) + "/save.srm.bak as it is"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(tw_test::read_file(bak), old_save);
      }
      EXPECT_FALSE(std::filesystem::exists(srm + ".tmp"));
    }
  }
}

// A session that could not reach its saves folder at start (a link to a folder on a drive that is
// not mounted) starts with blank battery RAM. When the drive comes back while it runs, the player's
// save found there at exit was never read: the session writes over neither it nor the backup, says
// so, and the next session loads it. The same for the link at the ROM's own folder. With Autosave
// on, its state (holding the blank battery RAM) replaces no automatic state found there and stands
// beside no save the session never read: the next session would load it over the save. Where the
// folder comes back empty, both are saved as usual.
TEST_F(Thornwake, ASaveTheSessionNeverReadIsNeverWrittenOverWhenItsDriveComesBack) {
  std::string rom, saves;
  ASSERT_TRUE(BatteryRom(&rom, &saves));
  const std::string own = tw_test::rom_saves_dir(rom), gone = dir_ + "/elsewhere/unmounted/saves";
  std::vector<uint8_t> players(8192, 0x42);
  players[0] = 5;  // the fixture counts its boots in battery RAM: the next boot makes it 6
  const std::vector<uint8_t> players_state = {'t', 'h', 'e', ' ', 'p', 'l', 'a', 'y', 'e', 'r', '\'', 's'};
  const struct {
    const char* at;  // "saves", or "" for the ROM's own folder
    bool autosave;
    bool save;        // the player's save.srm stands on the drive
    bool state;       // the player's autosave.sav stands on the drive
  } cases[] = {
      {"saves", false, true, false}, {"", false, true, false},   {"saves", true, true, true},
      {"", true, true, true},        {"saves", true, true, false}, {"saves", true, false, false},
  };
  for (const auto& c : cases) {
    const std::string at = *c.at ? std::string(c.at) : own;
    SCOPED_TRACE(at + (c.autosave ? ", Autosave = 1" : "") + (c.save ? ", a save" : ", no save") +
                 (c.state ? " and a state" : ""));
    std::filesystem::remove_all(dir_ + "/saves");
    std::filesystem::remove_all(dir_ + "/elsewhere");
    ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", c.autosave ? "[General]\nAutosave = 1\n" : ""));
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + at).parent_path());
    ASSERT_EQ(symlink(gone.c_str(), (dir_ + "/" + at).c_str()), 0);
    const std::string inside = at == "saves" ? gone + "/" + own.substr(6) : gone;
    const std::string log = dir_ + "/session.txt";
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(dir_.c_str()) != 0) _exit(120);
      const char* path = std::getenv("PATH");
      const std::string path_entry = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
      // Ended by the quit request below, long before this many frames.
      char* env[] = {const_cast<char*>("SDL_VIDEODRIVER=dummy"), const_cast<char*>("SDL_AUDIO_DRIVER=dummy"),
                     const_cast<char*>("KORVANE_RUN_FRAMES=100000000"), const_cast<char*>(path_entry.c_str()),
                     nullptr};
      char* argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>("--no-launcher"),
                      const_cast<char*>(rom.c_str()), nullptr};
      execve(argv[0], argv, env);
      _exit(121);
    }
    // The drive is connected once the session has told at its start that it cannot save, and the
    // player then quits the game (SIGTERM: the window's close).
    bool told = false;
    for (int i = 0; i < 3000 && !told; ++i) {
      told = tw_test::read_text(log).find("progress will not be saved") != std::string::npos;
      if (!told) usleep(20000);
    }
    EXPECT_TRUE(told) << tw_test::read_text(log);
    ASSERT_TRUE(std::filesystem::create_directories(inside));
    if (c.save) ASSERT_TRUE(tw_test::write_file(inside + "/save.srm", players));
    if (c.state) ASSERT_TRUE(tw_test::write_file(inside + "/autosave.sav", players_state));
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) usleep(20000);
    }
    if (!ended) {
      tw_test::kill_process_tree(pid);
      waitpid(pid, &status, 0);
    }
    const std::string said = tw_test::read_text(log);
    ASSERT_TRUE(ended) << said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(inside + "/save.srm.bak")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(inside + "/save.srm.tmp")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(inside + "/autosave.sav.new")));
    if (!c.save) {
      // An empty folder came back: the session is saved as usual, its state beside its save.
      EXPECT_EQ(said.find("was not read at start"), std::string::npos) << said;
      EXPECT_EQ(tw_test::read_file(inside + "/save.srm").size(), 8192u) << said;
      EXPECT_FALSE(tw_test::read_file(inside + "/autosave.sav").empty()) << said;
      std::filesystem::remove(log);
      continue;
    }
    EXPECT_NE(said.find(own + "/save.srm was not read at start (its folder could not be reached then); the "
                              "battery save is not written over it"),
              std::string::npos)
        << said;
    EXPECT_EQ(tw_test::read_file(inside + "/save.srm"), players);
    if (c.state) {
      EXPECT_EQ(tw_test::read_file(inside + "/autosave.sav"), players_state) << said;
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(inside + "/autosave.sav"))) << said;
      if (c.autosave) EXPECT_NE(said.find(own + "/autosave.sav is not written"), std::string::npos) << said;
    }
    // The next session loads the save (and a state found beside it, here one it refuses), and keeps
    // the save as the backup when it saves.
    ChildResult next = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
    EXPECT_EQ(next.code, 0) << next.output;
    EXPECT_EQ(next.output.find("will not be saved"), std::string::npos) << next.output;
    const std::vector<uint8_t> battery = tw_test::read_file(inside + "/save.srm");
    ASSERT_EQ(battery.size(), 8192u) << next.output;
    EXPECT_EQ(battery[0], 6) << next.output;
    EXPECT_EQ(tw_test::read_file(inside + "/save.srm.bak"), players);
    std::filesystem::remove(log);
  }
}

// Whatever keeps the exit's save from being written over the existing one (a folder at the
// backup's name or at the temporary file's) is told at the start (the picture's toast is checked
// below), the exit says why it did not save, and the save stays as it was. A file where the saves
// folder or the ROM's own folder should be is named as itself, and left as it was; a link there that
// leads nowhere or round in a loop is named with where it leads, and nothing is made through it. A
// link there into a folder inside one its player may not enter is named with that folder; opened
// while the game runs, the session saves where no save stands and keeps one that stands. A link to a
// folder at the backup's name is replaced, not followed: no warning, and the session saves.
TEST_F(Thornwake, WhatKeepsTheSaveFromBeingWrittenIsToldAndWhatDoesNotIsNot) {
  std::string rom, saves;
  ASSERT_TRUE(BatteryRom(&rom, &saves));
  const std::string srm = saves + "/save.srm", outside = dir_ + "/elsewhere";
  const std::string own = tw_test::rom_saves_dir(rom);
  ASSERT_TRUE(std::filesystem::create_directories(outside));
  // A link to a folder on a drive that is not there.
  const std::string gone = outside + "/unmounted/saves";
  auto link_said = [&gone](const std::string& link) {
    return link + " is a link that leads nowhere (to " + gone + "), so the game cannot keep its saves there. Make "
           "its target reachable again (connect its drive), or remove the link " + link + ".";
  };
  const std::string kNoFolder = "Unable to write " + own + "/save.srm.tmp (No such file or directory)";
  // A loop: the link leads to a second link that leads back to it.
  const std::string loop_back = dir_ + "/l1";
  auto loop_said = [&loop_back](const std::string& link) {
    return link + " is a link that leads round in a loop (to " + loop_back + "), so the game can neither read nor "
           "keep its saves there. Make it lead to a folder, or remove the link " + link + ".";
  };
  const std::string kLoop = "Unable to write " + own + "/save.srm.tmp (Too many levels of symbolic links)";
  // A link into a folder inside one that may not be entered.
  const std::string closed = outside + "/priv";
  auto link_into_said = [&closed](const std::string& link) {
    return link + " is a link into the folder " + closed + ", which the game may not enter (Permission denied), so "
           "it can neither read nor keep its saves there. Make " + closed + " yours, or give your user the right to "
           "enter it; or make the link " + link + " lead to a folder you may enter.";
  };
  struct Case {
    const char* name;
    const char* blocker;  // planted beside the save
    bool link;            // a link to a folder rather than a folder
    std::string said;     // at the start; "" when the session saves
    const char* at_exit;
    std::string file_at = "";  // planted where this folder should be, instead of a blocker
    // What is planted there: "file", "link to nowhere", "loop" (of links), "link into no entry" (a link
    // into a folder inside one its player may not enter), "link to a folder".
    const char* plant = "file";
  } cases[] = {
      {"a folder at the backup's name", "save.srm.bak", false,
       "progress will not be saved: the game keeps a backup of this save when it saves, and a folder stands at "
       "save.srm.bak. Move or delete save.srm.bak by hand.",
       "Unable to rotate"},
      {"a folder at the temporary name", "save.srm.tmp", false,
       "progress will not be saved: the game writes the save through save.srm.tmp first, and a folder stands "
       "there. Move or delete save.srm.tmp by hand.",
       "Unable to write"},
      {"a link to a folder at the backup's name", "save.srm.bak", true, "", ""},
      {"a file at saves", "", false,
       own + "/save.srm: progress will not be saved: saves is not a folder, so the game cannot keep its saves "
             "there. Move or delete saves by hand.",
       "Unable to write", "saves"},
      {"a file at the ROM's own folder", "", false,
       own + "/save.srm: progress will not be saved: " + own +
           " is not a folder, so the game cannot keep its saves there. Move or delete " + own + " by hand.",
       "Unable to write", own},
      {"a link to nowhere at saves", "", false, own + "/save.srm: progress will not be saved: " + link_said("saves"),
       kNoFolder.c_str(), "saves", "link to nowhere"},
      {"a link to nowhere at the ROM's own folder", "", false,
       own + "/save.srm: progress will not be saved: " + link_said(own), kNoFolder.c_str(), own, "link to nowhere"},
      {"a loop of links at saves", "", false, own + "/save.srm: progress will not be saved: " + loop_said("saves"),
       kLoop.c_str(), "saves", "loop"},
      {"a loop of links at the ROM's own folder", "", false,
       own + "/save.srm: progress will not be saved: " + loop_said(own), kLoop.c_str(), own, "loop"},
      {"a link to a folder at saves", "", false, "", "", "saves", "link to a folder"},
      {"a link to a folder at the ROM's own folder", "", false, "", "", own, "link to a folder"},
      {"a link at saves into a folder that may not be entered", "", false,
       own + "/save.srm: progress will not be saved: " + link_into_said("saves"), "", "saves", "link into no entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ + "/saves");
    if (!c.file_at.empty()) {
      const std::string in_the_way = dir_ + "/" + c.file_at, plant = c.plant;
      std::filesystem::create_directories(std::filesystem::path(in_the_way).parent_path());
      const std::vector<uint8_t> stray(300, 0x77);
      if (plant == "link into no entry") {
        // As its player (as root the part runs unprivileged): only then is the folder closed. Once the
        // game runs, a shell beside it opens the folder (the right to enter given) and asks the game
        // to end, as closing its window does; it gives up after 30 s. Onto no save there the session
        // is saved; a save there was never read and is kept byte for byte.
        const std::string inside = closed + "/saves/" + own.substr(6);
        std::vector<uint8_t> players(8192, 0x42);
        players[0] = 5;  // the fixture counts its boots in battery RAM
        for (bool players_save : {false, true}) {
          SCOPED_TRACE(players_save ? "a save beyond the link" : "no save beyond the link");
          std::filesystem::remove_all(in_the_way);
          std::filesystem::remove_all(closed);
          ASSERT_TRUE(tw_test::plant_on_the_way(plant, in_the_way, closed, loop_back, stray));
          if (players_save) {
            ASSERT_TRUE(std::filesystem::create_directories(inside));
            ASSERT_TRUE(tw_test::write_file(inside + "/save.srm", players));
          }
          tw_test::run_unprivileged({dir_}, [&] {
            ASSERT_NE(access((closed + "/saves").c_str(), F_OK), 0) << "its player must not reach the folder";
            const std::string opener =
                "{ ( n=0; while [ $n -lt 3000 ] && ! grep -q 'first frame simulated' \"$TW_CHILD_OUTPUT\"; do "
                "sleep 0.01; n=$((n+1)); done; chmod 755 '" + closed + "' && kill -TERM $$ ) & }";
            ChildResult result = tw_test::run_child(program_, {"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=100000"},
                                                    dir_, opener, 120);
            EXPECT_EQ(result.code, 0) << result.output;
            EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("cannot be read"), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find(".held"), std::string::npos) << result.output;
            EXPECT_TRUE(std::filesystem::is_symlink(in_the_way));
            if (players_save) {
              EXPECT_NE(result.output.find(own + "/save.srm was not read at start (its folder could not be reached "
                                                 "then); the battery save is not written over it"),
                        std::string::npos)
                  << result.output;
              EXPECT_EQ(tw_test::read_file(inside + "/save.srm"), players);
              EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(inside + "/save.srm.bak")));
              EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(inside + "/save.srm.tmp")));
            } else {
              const std::vector<uint8_t> battery = tw_test::read_file(inside + "/save.srm");
              ASSERT_EQ(battery.size(), 8192u) << result.output;
              EXPECT_EQ(battery[0], 1);  // the session's own: its first boot
            }
          });
        }
        std::filesystem::remove_all(closed);
        continue;
      }
      ASSERT_TRUE(tw_test::plant_on_the_way(plant, in_the_way, gone, loop_back, stray));
      ChildResult result = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
      EXPECT_EQ(result.code, 0) << result.output;
      EXPECT_EQ(result.output.find("cannot be read"), std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("backup"), std::string::npos) << result.output;  // there is none
      if (plant == "file") {
        EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.at_exit), std::string::npos) << result.output;
        EXPECT_EQ(tw_test::read_file(in_the_way), stray);
        continue;
      }
      if (plant == "link to nowhere") {
        EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.at_exit), std::string::npos) << result.output;
        // Nothing was made through the link, which stands as it was. Its target back, the next
        // session is quiet and saves through it.
        EXPECT_EQ(std::filesystem::read_symlink(in_the_way).string(), gone);
        EXPECT_FALSE(std::filesystem::exists(outside + "/unmounted"));
        ASSERT_TRUE(std::filesystem::create_directories(gone));
        result = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
        EXPECT_EQ(result.code, 0) << result.output;
      }
      if (plant == "loop") {
        EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.at_exit), std::string::npos) << result.output;
        // Both links stand as they were. The loop mended (the second link leads to a folder), the
        // next session is quiet and saves through both.
        EXPECT_EQ(std::filesystem::read_symlink(in_the_way).string(), loop_back);
        EXPECT_EQ(std::filesystem::read_symlink(loop_back).string(), in_the_way);
        ASSERT_TRUE(std::filesystem::create_directories(gone));
        ASSERT_TRUE(std::filesystem::remove(loop_back));
        ASSERT_EQ(symlink(gone.c_str(), loop_back.c_str()), 0);
        result = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
        EXPECT_EQ(result.code, 0) << result.output;
        std::filesystem::remove(loop_back);
      }
      EXPECT_EQ(result.output.find("will not be saved"), std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("Unable to"), std::string::npos) << result.output;
      // Through the link, into the folder it leads to.
      const std::string inside = c.file_at == "saves" ? gone + "/" + own.substr(6) : gone;
      const std::vector<uint8_t> battery = tw_test::read_file(inside + "/save.srm");
      ASSERT_EQ(battery.size(), 8192u) << result.output;
      EXPECT_EQ(battery[0], 1);  // the fixture counts its boots in battery RAM
      EXPECT_TRUE(std::filesystem::is_symlink(in_the_way));
      std::filesystem::remove_all(outside + "/unmounted");
      continue;
    }
    ASSERT_TRUE(std::filesystem::create_directories(saves));
    const std::string blocker = saves + "/" + c.blocker;
    if (c.link) {
      ASSERT_EQ(symlink(outside.c_str(), blocker.c_str()), 0);
    } else {
      ASSERT_TRUE(std::filesystem::create_directories(blocker));
    }
    const std::vector<uint8_t> save(8192, 7);
    ASSERT_TRUE(tw_test::write_file(srm, save));
    ChildResult result = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
    EXPECT_EQ(result.code, 0) << result.output;
    if (!c.said.empty()) {
      EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
      EXPECT_NE(result.output.find(c.at_exit), std::string::npos) << result.output;
      EXPECT_EQ(tw_test::read_file(srm), save);
      EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(blocker)));
    } else {
      EXPECT_EQ(result.output.find("will not be saved"), std::string::npos) << result.output;
      const std::vector<uint8_t> battery = tw_test::read_file(srm);
      ASSERT_EQ(battery.size(), 8192u) << result.output;
      EXPECT_EQ(battery[0], 8);  // the fixture counts its boots in battery RAM
      EXPECT_EQ(tw_test::read_file(blocker), save);  // the link itself became the backup
      EXPECT_TRUE(std::filesystem::is_empty(outside));
    }
  }
}

// A usable backup and no save at the start; while the game runs an unusable file comes to stand at
// the save's name (copied in by hand, a sync tool). The exit never rotates it over the backup: it
// is moved aside whole, the session is saved, and the backup stays byte for byte.
TEST_F(Thornwake, AnUnusableFilePutThereDuringTheSessionLeavesTheBackupAsItWas) {
  std::string rom, saves;
  ASSERT_TRUE(BatteryRom(&rom, &saves));
  const std::string srm = saves + "/save.srm", bak = srm + ".bak";
  const std::vector<uint8_t> backup(8192, 41), wrong(100, 0x5A);
  ASSERT_TRUE(tw_test::write_file(bak, backup));
  ASSERT_TRUE(tw_test::write_file(dir_ + "/wrong.srm", wrong));
  // Once the game has started (its start-up line about the backup is out), a shell beside it puts
  // the file in place and asks the game to end, as closing its window does; it gives up after 30 s.
  const std::string relative = tw_test::rom_saves_dir(rom) + "/save.srm";
  const std::string planter = "{ ( n=0; while [ $n -lt 3000 ] && ! grep -q 'leaves the backup' \"$TW_CHILD_OUTPUT\"; "
                              "do sleep 0.01; n=$((n+1)); done; cp wrong.srm '" + relative + "' && kill -TERM $$ ) & }";
  ChildResult result = tw_test::run_child(program_, {"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=100000"}, dir_,
                                          planter, 120);
  EXPECT_EQ(result.code, 0) << result.output;
  EXPECT_EQ(tw_test::read_file(bak), backup) << result.output;
  EXPECT_EQ(tw_test::read_file(srm + ".unusable"), wrong) << result.output;
  const std::vector<uint8_t> battery = tw_test::read_file(srm);
  ASSERT_EQ(battery.size(), 8192u) << result.output;
  EXPECT_EQ(battery[0], 1);  // the session's own battery RAM: the fixture counts its boots there
  EXPECT_NE(result.output.find("moved aside to " + relative + ".unusable"), std::string::npos) << result.output;
}

// While the game runs its player's save is replaced by a file that player may not read. The exit
// moves that file aside whole (the same file, still mode 000) and saves the session in a file its
// player can load: with the permission bits of the save the session loaded, else those of a new
// file. The next session loads it and plays on from it. Run as the player would (as root the case
// runs unprivileged): only then is a mode-000 file unreadable, and a move aside done by copy fails.
TEST_F(Thornwake, TheSessionSavedOverAFileItsPlayerCannotReadLoadsNextTime) {
  std::string rom, saves;
  ASSERT_TRUE(BatteryRom(&rom, &saves));
  const std::string relative = tw_test::rom_saves_dir(rom) + "/save.srm", srm = dir_ + "/" + relative;
  const std::string locked = dir_ + "/locked.srm";
  const mode_t mask = umask(022);
  umask(mask);
  struct Case {
    const char* name;
    bool save;       // a save stands at the start (mode 0640)
    unsigned mode;   // what the session's save must have
    uint8_t boots;   // the session's boot count: the fixture counts its boots in battery RAM
  } cases[] = {
      {"a save at the start", true, 0640, 8},
      {"no save at the start", false, 0644u & ~mask, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    for (const char* suffix : {"", ".unusable", ".bak"}) std::filesystem::remove(srm + suffix, ec);
    if (c.save) {
      ASSERT_TRUE(tw_test::write_file(srm, std::vector<uint8_t>(8192, 7)));
      ASSERT_EQ(chmod(srm.c_str(), 0640), 0);
    }
    ASSERT_TRUE(tw_test::write_file(locked, std::vector<uint8_t>(8192, 0x5A)));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    tw_test::run_unprivileged({dir_}, [&] {
      ASSERT_NE(access(locked.c_str(), R_OK), 0) << "the planted file must be one its player cannot read";
      struct stat planted;
      ASSERT_EQ(stat(locked.c_str(), &planted), 0);
      // Once the game runs, a shell beside it puts the file in place and asks the game to end, as
      // closing its window does; it gives up after 30 s.
      const std::string planter =
          "{ ( n=0; while [ $n -lt 3000 ] && ! grep -q 'first frame simulated' \"$TW_CHILD_OUTPUT\"; do "
          "sleep 0.01; n=$((n+1)); done; mv locked.srm '" + relative + "' && kill -TERM $$ ) & }";
      ChildResult first = tw_test::run_child(program_, {"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=100000"}, dir_,
                                             planter, 120);
      EXPECT_EQ(first.code, 0) << first.output;
      EXPECT_NE(first.output.find("moved aside to " + relative + ".unusable, and the session was saved"),
                std::string::npos)
          << first.output;  // and no word of a backup: there is none
      struct stat aside, saved;
      ASSERT_EQ(stat((srm + ".unusable").c_str(), &aside), 0) << first.output;
      EXPECT_EQ(aside.st_ino, planted.st_ino);
      EXPECT_EQ(aside.st_mode & 0777, 0u);
      ASSERT_EQ(stat(srm.c_str(), &saved), 0) << first.output;
      EXPECT_EQ(saved.st_mode & 0777, c.mode);
      const std::vector<uint8_t> battery = tw_test::read_file(srm);
      ASSERT_EQ(battery.size(), 8192u) << first.output;
      EXPECT_EQ(battery[0], c.boots);
      // The next session loads what the first saved, boots once more and saves that.
      ChildResult next = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=5"});
      EXPECT_EQ(next.code, 0) << next.output;
      EXPECT_EQ(next.output.find("will not be saved"), std::string::npos) << next.output;
      EXPECT_EQ(next.output.find("Error reading"), std::string::npos) << next.output;
      const std::vector<uint8_t> after = tw_test::read_file(srm);
      ASSERT_EQ(after.size(), 8192u) << next.output;
      EXPECT_EQ(after[0], c.boots + 1);
    });
  }
}

// A battery file the game cannot use is told in the picture: the toast stands over the game from
// the start, pixel for pixel as the runtime's on-screen display draws it (the runtime's own text,
// at half size in the host's corner); a run with no battery file shows none.
TEST_F(Thornwake, AnUnusableBatteryFileIsToldInThePicture) {
  const std::string rom = tw_test::fixture_path("state_machine");
  const std::string saves = dir_ + "/" + tw_test::rom_saves_dir(rom);
  ASSERT_TRUE(std::filesystem::create_directories(saves));
  const std::string srm = saves + "/save.srm";
  const std::string own = tw_test::rom_saves_dir(rom);
  struct Case {
    const char* name;
    std::vector<uint8_t> save;  // empty: no battery file
    const char* folder;         // a folder planted beside it ("" none)
    std::string toast;          // "" for none
    std::string at_own = "";    // where the ROM's own saves folder should be: "file", "link to nowhere"
  } cases[] = {
      {"a 100-byte battery file", std::vector<uint8_t>(100, 0x5A), "",
       "Battery save unusable (wrong size): progress will not be saved"},
      {"a folder at the backup's name", std::vector<uint8_t>(2048, 0x5A), "save.srm.bak",
       "Progress will not be saved: move or delete save.srm.bak"},
      {"a folder at the temporary name", std::vector<uint8_t>(2048, 0x5A), "save.srm.tmp",
       "Progress will not be saved: move or delete save.srm.tmp"},
      {"no battery file", {}, "", ""},
      {"a file at the ROM's own folder", {}, "", "Cannot save: move or delete the file " + own, "file"},
      {"a link to nowhere at the ROM's own folder", {}, "", "Cannot save: the link " + own + " leads nowhere",
       "link to nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;  // nothing of the last row's to remove below a file or a link to nowhere
    std::filesystem::remove(srm, ec);
    std::filesystem::remove_all(srm + ".bak", ec);
    std::filesystem::remove_all(srm + ".tmp", ec);
    if (!c.at_own.empty()) {
      std::filesystem::remove_all(saves);
    }
    if (c.at_own == "file") {
      ASSERT_TRUE(tw_test::write_file(saves, std::vector<uint8_t>(300, 0x77)));
    }
    if (c.at_own == "link to nowhere") {
      ASSERT_EQ(symlink((dir_ + "/unmounted/saves").c_str(), saves.c_str()), 0);
    }
    if (!c.save.empty()) {
      ASSERT_TRUE(tw_test::write_file(srm, c.save));
    }
    if (c.folder[0]) {
      ASSERT_TRUE(std::filesystem::create_directories(saves + "/" + c.folder));
    }
    const bool unusable = !c.toast.empty();
    const std::string toast = unusable ? c.toast : cases[0].toast;
    const std::string shot = dir_ + "/toast.ppm";
    ChildResult result = Run({"--no-launcher", rom}, {"KORVANE_SCREENSHOT=" + shot, "KORVANE_SCREENSHOT_FRAME=20",
                                                      "KORVANE_RUN_FRAMES=21"});
    ASSERT_EQ(result.code, 0) << result.output;
    std::vector<uint8_t> ppm = tw_test::read_file(shot);
    const std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 32));
    int width = 0, height = 0, taken = 0;
    ASSERT_EQ(std::sscanf(head.c_str(), "P6\n%d %d\n255\n%n", &width, &height, &taken), 2) << result.output;
    ASSERT_GT(taken, 0);
    ASSERT_GE(ppm.size(), (size_t)taken + (size_t)width * height * 3);
    // The toast as the host lays it out: wrapped to the picture's width, drawn at half size 2 pixels in.
    osd_set_info_layout((width - 4) * 2, true);
    osd_toast(toast.c_str(), 60000);
    uint32_t* image = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(osd_toast_image(&image, &w, &h));
    std::vector<uint32_t> expected((size_t)width * height, 0);
    overlay_blit_scaled_alpha(reinterpret_cast<uint8_t*>(expected.data()), width * 4, width, height, image, w, h, 2, 2,
                              w / 2, h / 2);
    int differing = 0;
    for (int y = 2; y < 2 + h / 2 && y < height; ++y)
      for (int x = 2; x < 2 + w / 2 && x < width; ++x) {
        const uint8_t* p = &ppm[(size_t)taken + ((size_t)y * width + x) * 3];
        const uint32_t want = expected[(size_t)y * width + x];
        differing += p[0] != ((want >> 16) & 0xFF) || p[1] != ((want >> 8) & 0xFF) || p[2] != (want & 0xFF);
      }
    if (c.at_own == "file") {
      EXPECT_EQ(differing, 0) << result.output;
      EXPECT_EQ(tw_test::read_file(saves), std::vector<uint8_t>(300, 0x77));
    } else if (c.at_own == "link to nowhere") {
      EXPECT_EQ(differing, 0) << result.output;
      EXPECT_EQ(std::filesystem::read_symlink(saves).string(), dir_ + "/unmounted/saves");
      EXPECT_FALSE(std::filesystem::exists(dir_ + "/unmounted"));
    } else if (unusable) {
      EXPECT_EQ(differing, 0) << result.output;
      EXPECT_EQ(tw_test::read_file(srm), c.save);
    } else {
      EXPECT_GT(differing, (w / 2) * (h / 2) / 2) << "a toast showed without a reason";
    }
  }
}

TEST_F(Thornwake, AutosaveContinuesTheRunWhereItStopped) {
  // The fixture keeps the interpreter busy all frame; the sanitizer builds take a fifth of the run.
#ifdef TW_SANITIZE_BUILD
  const size_t scale = 5;
#else
  const size_t scale = 1;
#endif
  const size_t whole_frames = 180 / scale, first_frames = 120 / scale, second_frames = whole_frames - first_frames;
  const std::string rom = tw_test::fixture_path("state_machine");
  const std::string whole_dir = tw_test::make_temp_dir("thornwake_whole");
  const std::string whole_program = tw_test::copy_program(TW_THORNWAKE_PATH, whole_dir);
  ChildResult whole = tw_test::run_child(whole_program, {"--no-launcher", rom},
                               {"KORVANE_RUN_FRAMES=" + std::to_string(whole_frames),
                                "KORVANE_STATE_TRACE=" + whole_dir + "/trace.csv"},
                               whole_dir);
  ASSERT_EQ(whole.code, 0) << whole.output;

  ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", "[General]\nAutosave = 1\n"));
  ChildResult first = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=" + std::to_string(first_frames),
                                                   "KORVANE_STATE_TRACE=" + dir_ + "/one.csv"});
  ASSERT_EQ(first.code, 0) << first.output;
  ChildResult second = Run({"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=" + std::to_string(second_frames),
                                                    "KORVANE_STATE_TRACE=" + dir_ + "/two.csv"});
  ASSERT_EQ(second.code, 0) << second.output;

  const std::vector<std::string> expected = tw_test::state_trace_lines(whole_dir + "/trace.csv");
  const std::vector<std::string> first_lines = tw_test::state_trace_lines(dir_ + "/one.csv");
  const std::vector<std::string> continued = tw_test::state_trace_lines(dir_ + "/two.csv");
  ASSERT_EQ(expected.size(), whole_frames);
  ASSERT_EQ(first_lines.size(), first_frames);
  ASSERT_EQ(continued.size(), second_frames);
  for (size_t i = 0; i < first_frames; ++i)
    ASSERT_EQ(tw_test::state_trace_columns(first_lines[i]), tw_test::state_trace_columns(expected[i]))
        << "frame " << i + 1;
  for (size_t i = 0; i < second_frames; ++i)
    EXPECT_EQ(tw_test::state_trace_columns(continued[i]), tw_test::state_trace_columns(expected[first_frames + i]))
        << "frame " << first_frames + i + 1;
}

namespace {

// Run-ahead changes what is shown, never what the game does: the state trace of a run two frames
// ahead equals the plain run's, frame by frame, on a plain board and on boards whose coprocessor
// runs in every frame with a clock of its own.
class ThornwakeRunAhead : public Thornwake, public testing::WithParamInterface<const char*> {};

TEST_P(ThornwakeRunAhead, RunAheadLeavesTheStateTraceOfThePlainRun) {
#ifdef TW_SANITIZE_BUILD
  const size_t frames = 40;
#else
  const size_t frames = 200;
#endif
  const std::string rom = tw_test::fixture_path(GetParam());
  const std::string plain_dir = tw_test::make_temp_dir("thornwake_plain");
  ChildResult plain = tw_test::run_child(tw_test::copy_program(TW_THORNWAKE_PATH, plain_dir), {"--no-launcher", rom},
                                         {"KORVANE_RUN_FRAMES=" + std::to_string(frames),
                                          "KORVANE_STATE_TRACE=" + plain_dir + "/trace.csv"},
                                         plain_dir);
  ASSERT_EQ(plain.code, 0) << plain.output;
  ChildResult ahead = Run({"--no-launcher", rom}, {"KORVANE_RUNAHEAD=2", "KORVANE_RUN_FRAMES=" + std::to_string(frames),
                                                   "KORVANE_STATE_TRACE=" + dir_ + "/trace.csv"});
  ASSERT_EQ(ahead.code, 0) << ahead.output;
  EXPECT_NE(ahead.output.find("[runahead] 2 frame(s)\n"), std::string::npos) << ahead.output;
  EXPECT_EQ(plain.output.find("[runahead]"), std::string::npos) << plain.output;

  const std::vector<std::string> expected = tw_test::state_trace_lines(plain_dir + "/trace.csv");
  const std::vector<std::string> traced = tw_test::state_trace_lines(dir_ + "/trace.csv");
  ASSERT_EQ(expected.size(), frames);
  ASSERT_EQ(traced.size(), frames);
  for (size_t i = 0; i < frames; ++i) ASSERT_EQ(traced[i], expected[i]) << "frame " << i + 1;
  EXPECT_NE(tw_test::state_trace_columns(expected.front()), tw_test::state_trace_columns(expected.back()));
}

INSTANTIATE_TEST_SUITE_P(Boards, ThornwakeRunAhead,
                         testing::Values("runahead_machine", "gsu_plot_loop", "sa1_both_cpus", "cx4_loop"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
