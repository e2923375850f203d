// Whole runs of the host with the mods system under a temp mods root: a package placed by hand is
// committed and its plugin activated, an unusable plan stops the start-up, a broken package leaves
// the game running without mods, another cartridge runs while no mod is enabled, and a state.toml
// that is not a regular file is refused without blocking.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

#include "game/game_descriptor.h"
#include "host/desktop_host.h"
#include "host/host_seams.h"
#include "mods/mods.h"
#include "mods/mods_runtime.h"
#include "tests/host/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// g_events records the order in which the machine is created and the plugin runs; g_frames counts
// the frames the main loop ran.
std::vector<std::string> g_events;
int g_frames = 0;

// Accepts any ROM, so a run fails only where the mods system or the host stops it.
bool CountingInit(const uint8_t*, int32_t) {
  g_events.push_back("machine");
  return true;
}
void CountingFrame(uint32_t) { ++g_frames; }
// The battery save calls do nothing, so no save file is read or written during these runs.
void NoSram(void) {}
// Registered as "test.plugin" in SetUp; a manifest names that id, and its activation shows up as
// "plugin" after "machine".
void TestPlugin(void) { g_events.push_back("plugin"); }

class HostMods : public ::testing::Test {
 protected:
  // KORVANE_RUN_FRAMES=3 ends every run after three frames, which the tests check. The
  // descriptor's rom_sha256 points into rom_sha_, so the member must outlive each run. Autosave =
  // 0 keeps state files out of the runs.
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("host_mods");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("KORVANE_RUN_FRAMES", "3", 1);
    g_events.clear();
    g_frames = 0;
    HostSeamsReset();
    g_host_runtime.snes_init = CountingInit;
    g_host_runtime.run_frame = CountingFrame;
    g_host_runtime.sram_load = NoSram;
    g_host_runtime.sram_save = NoSram;
    rom_ = tw_test::fixture_path("minimal_lorom");
    rom_sha_ = tw_test::sha256_hex(tw_test::read_file(rom_));
    // A title whose expected ROM is the fixture cartridge.
    descriptor_ = g_thornwake_descriptor;
    descriptor_.env_prefix = "TWTEST";
    descriptor_.rom_sha256 = rom_sha_.c_str();
    ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", "[General]\nAutosave = 0\n"));
    // The trusted-plugin registry is process-wide, so it is emptied before registering and again
    // in TearDown.
    mods_trusted_plugins().clear();
    ASSERT_TRUE(mods_register_trusted_plugin("test.plugin", TestPlugin));
  }
  void TearDown() override {
    tw_test::forget_earlier_host_runs();
    HostSeamsReset();
    mods_trusted_plugins().clear();
  }

  void PlacePackage(const std::string& body) {
    fs::path dir = fs::path(dir_) / "mods/preloaded/packages/demo/1.0.0";
    fs::create_directories(dir);
    std::string text = "format_version = 1\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n[[target]]\ngame_id = \"" +
                       std::string(descriptor_.title_id) + "\"\nrom_sha256 = \"" + rom_sha_ + "\"\n" + body;
    ASSERT_TRUE(tw_test::write_text((dir / "manifest.toml").string(), text));
  }

  // argv points into the args strings, which live until the call returns; --no-launcher sends the
  // run straight to the given ROM, and stderr is captured so the "mods:" lines can be checked.
  int Run(const std::string& rom, std::string* err) {
    std::vector<std::string> args = {"thornwake", "--no-launcher", "--config", dir_ + "/config.ini", rom};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    int code = korvane_desktop_main(&descriptor_, (int)args.size(), argv.data());
    *err = testing::internal::GetCapturedStderr();
    return code;
  }

  std::string dir_, rom_, rom_sha_;
  GameDescriptor descriptor_;
};

// The default-enabled feature is written into state.toml when the plan is committed, and its
// plugin runs after the machine is created.
TEST_F(HostMods, EnabledPackageIsCommittedAndItsPluginActivated) {
  PlacePackage("[[feature]]\nid = \"fx\"\nname = \"FX\"\ndefault_enabled = true\n[[plugin]]\nfeature = \"fx\"\n"
               "id = \"test.plugin\"\n");
  std::string err;
  EXPECT_EQ(Run(rom_, &err), 0) << err;
  EXPECT_EQ(err.find("mods:"), std::string::npos) << err;
  EXPECT_EQ(g_events, (std::vector<std::string>{"machine", "plugin"}));
  EXPECT_EQ(g_frames, 3);
  std::string state = tw_test::read_text(dir_ + "/mods/preloaded/state.toml");
  EXPECT_NE(state.find("[[feature]]\npackage_id = \"demo\"\nid = \"fx\"\nenabled = true\n"), std::string::npos) << state;
}

// The plan is rejected before the machine is created: exit status 1, no "machine" event, and no
// state.toml is written.
TEST_F(HostMods, UnusableRequiredResourceStopsTheStartUp) {
  PlacePackage("[[feature]]\nid = \"fx\"\nname = \"FX\"\ndefault_enabled = true\n[[resource]]\nfeature = \"fx\"\n"
               "id = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n");
  std::string err;
  EXPECT_EQ(Run(rom_, &err), 1);
  EXPECT_NE(err.find("mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n"), std::string::npos)
      << err;
  EXPECT_TRUE(g_events.empty());
  EXPECT_FALSE(fs::exists(dir_ + "/mods/preloaded/state.toml"));
}

TEST_F(HostMods, BrokenManifestLeavesTheGameRunningWithoutMods) {
  PlacePackage("[[feature]]\nid = \"fx\"\nname = \"FX\"\ndefault_enabled = true\nbogus\n");
  std::string err;
  EXPECT_EQ(Run(rom_, &err), 0) << err;
  EXPECT_NE(err.find("mods: unavailable: invalid manifest line 12\n"), std::string::npos) << err;
  EXPECT_EQ(g_frames, 3);
  EXPECT_EQ(g_events, std::vector<std::string>{"machine"});
}

// The bridge_title fixture has another hash than the package targets, and the feature is not
// enabled by default, so the plugin never runs and nothing is said about mods.
TEST_F(HostMods, AnotherCartridgeRunsWhileNoModIsEnabled) {
  PlacePackage("[[feature]]\nid = \"fx\"\nname = \"FX\"\n[[plugin]]\nfeature = \"fx\"\nid = \"test.plugin\"\n");
  std::string err;
  EXPECT_EQ(Run(tw_test::fixture_path("bridge_title"), &err), 0) << err;
  EXPECT_EQ(err.find("mods:"), std::string::npos) << err;
  EXPECT_EQ(g_frames, 3);
  EXPECT_EQ(g_events, std::vector<std::string>{"machine"});
}

// An empty expected hash leaves no target identity to match packages against; mods are
// unavailable, but the game still runs its three frames.
TEST_F(HostMods, WithoutAnExpectedRomHashModsAreUnavailable) {
  descriptor_.rom_sha256 = "";
  std::string err;
  EXPECT_EQ(Run(rom_, &err), 0) << err;
  EXPECT_NE(err.find("mods: unavailable: invalid SNES mod target identity\n"), std::string::npos) << err;
  EXPECT_EQ(g_frames, 3);
}

// A FIFO or a link to /dev/zero as state.toml: the mods system is unavailable with the path named,
// and the game starts and runs; nothing waits for a writer or reads without end.
TEST_F(HostMods, AStateFileThatIsNotRegularLeavesModsUnavailableAndTheGameRunning) {
  PlacePackage("[[feature]]\nid = \"fx\"\nname = \"FX\"\n");
  const std::string state = dir_ + "/mods/preloaded/state.toml";
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "/dev/zero");
    // Removed before each case so mkfifo or symlink does not find the path taken; a failed removal
    // on the first pass is ignored.
    std::remove(state.c_str());
    ASSERT_EQ(fifo ? mkfifo(state.c_str(), 0644) : symlink("/dev/zero", state.c_str()), 0);
    // Reset for each case, so three frames prove that this run reached the main loop.
    g_frames = 0;
    std::string err;
    EXPECT_EQ(Run(rom_, &err), 0) << err;
    // The message names the path relative to the run's folder, and says why it is refused instead
    // of blocking on the pipe or reading /dev/zero.
    EXPECT_NE(err.find("mods: unavailable: cannot read mod state: mods/preloaded/state.toml is not a regular file "
                       "(a folder, pipe or device)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(g_frames, 3);
  }
}

}  // namespace
