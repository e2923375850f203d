// The start-up's own decisions: the descriptor identity, the config.ini search, the launcher route
// and the launcher's actions, the autosave file and the resume state.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/config_directory.h"
#include "host/host_renderer.h"
#include "host/host_seams.h"
#include "host/host_session.h"
#include "host/host_states.h"
#include "host/launcher_route.h"
#include "runtime/startup/launcher.h"
#include "tests/host/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

// An ASSERT inside a helper only leaves the helper, so the calling test keeps running after a
// failed write; the failure is still recorded with the path.
void write_text(const std::string& path, const std::string& text) {
  ASSERT_TRUE(tw_test::write_text(path, text)) << path;
}

// F_OK asks only whether the path exists, not whether it can be read; any failure of access counts
// as absent.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The accepted pair mixes cases on purpose: "DeadBeef" must give 0xDEADBEEF, bytes[10] is the
// eleventh digit pair "AA", and bytes[31] comes from the lowercase "ff", so both cases reach the
// same byte values.
TEST(ParseRomIdentity, TakesExactlySixtyFourAndEightHexDigitsInEitherCase) {
  const std::string sha = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
  uint8_t bytes[32] = {};
  uint32_t crc = 0;
  ASSERT_EQ(ParseRomIdentityFrom(sha.c_str(), "DeadBeef", bytes, &crc), 1);
  EXPECT_EQ(crc, 0xDEADBEEFu);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[10], 0xAA);
  EXPECT_EQ(bytes[31], 0xFF);

  // Each refused pair must return 0; the length cases sit one digit either side of 64 and 8, and
  // the non-hex cases put the bad digit at either end.
  struct Case {
    std::string sha, crc;
  } refused[] = {
      {sha.substr(1), "DEADBEEF"},         // 63 digits
      {sha + "0", "DEADBEEF"},             // 65 digits
      {sha, "DEADBEE"},                    // 7 digits
      {sha, "DEADBEEG"},                   // not hex
      {"g" + sha.substr(1), "DEADBEEF"},   // not hex
      {"", ""},
  };
  for (const Case& c : refused) {
    // The crc output starts at 7 so a refused parse that still wrote it is caught; only the crc is
    // checked for this, not the byte array.
    uint32_t kept = 7;
    EXPECT_EQ(ParseRomIdentityFrom(c.sha.c_str(), c.crc.c_str(), bytes, &kept), 0) << c.sha << " " << c.crc;
    EXPECT_EQ(kept, 7u);
  }
  // A null SHA string is refused, not dereferenced into a match.
  EXPECT_EQ(ParseRomIdentityFrom(nullptr, "DEADBEEF", bytes, &crc), 0);
}

// With root/a/b/c, the search counts the start folder as depth 1, b as 2 and a as 3, so root would
// be a fourth folder and is never reached; the result names the folder holding config.ini, not the
// file.
TEST(ConfigSearch, FindsConfigTwoLevelsUpButNotThree) {
  std::string root = tw_test::make_temp_dir("config_search");
  std::string a = root + "/a", b = a + "/b", c = b + "/c";
  for (const std::string& dir : {a, b, c}) ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  char found[4096];

  // No config.ini anywhere yet, so nothing is found at any depth.
  EXPECT_EQ(HostFindConfigUpward(c.c_str(), found, sizeof found), 0);

  // A file out of reach must also leave found as the empty string, not a stale or partial path.
  write_text(root + "/config.ini", "");  // three levels above c
  EXPECT_EQ(HostFindConfigUpward(c.c_str(), found, sizeof found), 0);
  EXPECT_STREQ(found, "");

  write_text(a + "/config.ini", "");  // two levels above c
  EXPECT_EQ(HostFindConfigUpward(c.c_str(), found, sizeof found), 3);
  EXPECT_EQ(std::string(found), a);
  // A trailing slash does not count as an extra level: c/ still finds a at depth 3.
  EXPECT_EQ(HostFindConfigUpward((c + "/").c_str(), found, sizeof found), 3);

  // The nearest config.ini wins: once b holds one, a's is no longer reported.
  write_text(b + "/config.ini", "");
  EXPECT_EQ(HostFindConfigUpward(c.c_str(), found, sizeof found), 2);
  EXPECT_EQ(std::string(found), b);

  write_text(c + "/config.ini", "");
  EXPECT_EQ(HostFindConfigUpward(c.c_str(), found, sizeof found), 1);
  EXPECT_EQ(std::string(found), c);
}

TEST(ConfigSearch, StopsAtTheRoot) {
  char found[64];
  // "/" has no parent; whatever the root holds, the search ends after it.
  int depth = HostFindConfigUpward("/", found, sizeof found);
  // Depth 1 if the root itself holds config.ini, otherwise 0; the search never climbs past "/".
  EXPECT_TRUE(depth == 0 || depth == 1);
}

// The table below fixes the order of the rules: the dummy video driver outranks --launcher, an
// empty KORVANE_NO_LAUNCHER value counts as unset, --launcher outranks SkipLauncher with a cached
// ROM, a ROM on the command line skips the launcher unless --launcher is also given, and a cached
// ROM is used only when SkipLauncher is on.
TEST(LauncherRoute, SkipRulesInOrder) {
  LaunchOptions none = {};
  LaunchOptions script = {};
  script.script = "s.txt";
  LaunchOptions framedump = {};
  framedump.framedump = "dir";
  LaunchOptions paused = {};
  paused.paused = 1;
  LaunchOptions no_launcher = {};
  no_launcher.no_launcher = 1;
  LaunchOptions launcher = {};
  launcher.launcher = 1;
  LaunchOptions rom = {};
  rom.rom = "/roms/game.sfc";
  // A copy of rom, so this case differs from "ROM on the line" only by the launcher flag.
  LaunchOptions rom_and_launcher = rom;
  rom_and_launcher.launcher = 1;

  struct Case {
    const char* name;
    const LaunchOptions* options;
    const char* video;
    const char* env;
    bool skip;
    const char* cached;
    HostLauncherRoute route;
  } cases[] = {
      {"nothing", &none, nullptr, nullptr, false, nullptr, kRouteOpenLauncher},
      {"--script", &script, nullptr, nullptr, false, nullptr, kRouteChooseRom},
      {"--framedump", &framedump, nullptr, nullptr, false, nullptr, kRouteChooseRom},
      {"--paused", &paused, nullptr, nullptr, false, nullptr, kRouteChooseRom},
      {"--no-launcher", &no_launcher, nullptr, nullptr, false, nullptr, kRouteChooseRom},
      {"dummy video", &none, "dummy", nullptr, false, nullptr, kRouteChooseRom},
      {"dummy video beats --launcher", &launcher, "dummy", nullptr, false, nullptr, kRouteChooseRom},
      {"other video", &none, "x11", nullptr, false, nullptr, kRouteOpenLauncher},
      {"KORVANE_NO_LAUNCHER", &none, nullptr, "1", false, nullptr, kRouteChooseRom},
      {"empty KORVANE_NO_LAUNCHER", &none, nullptr, "", false, nullptr, kRouteOpenLauncher},
      {"--launcher", &launcher, nullptr, nullptr, true, "/c.sfc", kRouteOpenLauncher},
      {"ROM on the line", &rom, nullptr, nullptr, false, nullptr, kRouteChooseRom},
      {"ROM with --launcher", &rom_and_launcher, nullptr, nullptr, false, nullptr, kRouteOpenLauncher},
      {"SkipLauncher with a cached ROM", &none, nullptr, nullptr, true, "/c.sfc", kRouteCachedRom},
      {"SkipLauncher without a readable ROM", &none, nullptr, nullptr, true, nullptr, kRouteOpenLauncher},
      {"cached ROM without SkipLauncher", &none, nullptr, nullptr, false, "/c.sfc", kRouteOpenLauncher},
  };
  // The fields go in positionally: the options, the video driver name, the environment value, the
  // SkipLauncher setting and the cached ROM path, with nullptr meaning absent.
  for (const Case& c : cases) {
    HostLauncherInputs inputs = {c.options, c.video, c.env, c.skip, c.cached};
    EXPECT_EQ(HostChooseLauncherRoute(&inputs), c.route) << c.name;
  }
}

// The renderer choice stays saved after it failed, so the box says how to reach the launcher's
// Settings next time: with SkipLauncher on, only --launcher opens it.
TEST(RendererFailure, TheBoxTellsHowToChooseAnotherRenderer) {
  // holds lists fragments that must each appear somewhere in the text; their order and the rest of
  // the text are not checked.
  struct Case {
    const char* label;
    const char* error;
    bool skip_launcher;
    std::vector<std::string> holds;
  } cases[] = {
      {"Vulkan", "vulkan not available", false,
       {"The renderer \"Vulkan\" could not start on this computer (vulkan not available).\n\n",
        "Choose another one, such as Auto: in the launcher, click Settings and change Renderer.\n",
        "It opens when the game starts without a ROM on its command line, or with --launcher.\n\n",
        "Or set \"Renderer = auto\" under [Graphics] in /home/p/config.ini."}},
      {"Vulkan", "", true,
       {"The renderer \"Vulkan\" could not start on this computer.\n\n",
        "\"Skip launcher on boot\" is on, so start the game with --launcher to see it.\n\n"}},
      {"Auto", "no driver", false, {"such as Software:", "\"Renderer = software\""}},
  };
  // An empty error string drops the parenthesised reason; SkipLauncher on swaps the launcher
  // directions for the --launcher hint; failing with Auto itself suggests Software in both the
  // launcher advice and the config line.
  for (const Case& c : cases) {
    char text[1024];
    HostRendererFailureReason(c.label, c.error, c.skip_launcher, "/home/p/config.ini", text, sizeof text);
    for (const std::string& part : c.holds)
      EXPECT_NE(std::string(text).find(part), std::string::npos) << part << "\n--- in ---\n" << text;
  }
}

// Launch needs a non-empty ROM path: both an empty string and nullptr end the run as failed.
TEST(LauncherActions, EachActionsOutcome) {
  EXPECT_EQ(HostLauncherActionOutcome(kLauncherActionLaunch, "/r.sfc"), kOutcomeRunRom);
  EXPECT_EQ(HostLauncherActionOutcome(kLauncherActionLaunch, ""), kOutcomeExitFailed);
  EXPECT_EQ(HostLauncherActionOutcome(kLauncherActionLaunch, nullptr), kOutcomeExitFailed);
  EXPECT_EQ(HostLauncherActionOutcome(kLauncherActionQuit, "/r.sfc"), kOutcomeExitOk);
  EXPECT_EQ(HostLauncherActionOutcome(kLauncherActionNoWindow, ""), kOutcomeChooseRom);
  EXPECT_EQ(HostLauncherActionOutcome(kLauncherActionRebuild, "/r.sfc"), kOutcomeRebuild);
  // After a disc identification or a netplay hand-off the launcher is done: the game does not start.
  EXPECT_EQ(HostLauncherActionOutcome(kLauncherActionExit, "/r.sfc"), kOutcomeExitOk);
  EXPECT_EQ(HostLauncherActionOutcome(kLauncherActionExit, ""), kOutcomeExitOk);
  // An action number the host does not know falls back to choosing a ROM, as when no launcher
  // window could open.
  EXPECT_EQ(HostLauncherActionOutcome(99, ""), kOutcomeChooseRom);
}

// A runtime whose save-state calls only record their paths.
std::vector<std::string> g_saved, g_loaded;
// Sets what the recording load reports back; SetUp resets it to success for every test.
bool g_load_result = true;
// The recorders write no file, so whether a state file exists in these tests depends only on
// write_text.
bool RecordSave(const char* path) {
  g_saved.push_back(path);
  return true;
}
bool RecordLoad(const char* path) {
  g_loaded.push_back(path);
  return g_load_result;
}

class SavedStates : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("saved_states");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("saves", 0755), 0);
    HostSeamsReset();
    tw_test::forget_earlier_host_runs();
    g_host_runtime.state_save_file = RecordSave;
    g_host_runtime.state_load_file = RecordLoad;
    g_saved.clear();
    g_loaded.clear();
    g_load_result = true;
  }
  // Resetting again keeps the recorders from reaching tests that run later in the same process.
  void TearDown() override { HostSeamsReset(); }
  std::string dir_;
};

// The load is refused before the runtime is called when saves/autosave.sav is absent, while the
// save needs no existing file.
TEST_F(SavedStates, AutosaveUsesAFileOfItsOwnNotAPlayerSlot) {
  EXPECT_FALSE(HostAutosaveLoad());  // nothing saved yet: nothing is loaded
  EXPECT_TRUE(g_loaded.empty());
  ASSERT_TRUE(HostAutosaveSave());
  ASSERT_EQ(g_saved.size(), 1u);
  EXPECT_EQ(g_saved[0], "saves/autosave.sav");
  // Slots 0 to 11 are all checked, so the autosave must not share any of the player's slot file
  // names.
  for (int slot = 0; slot < 12; ++slot) EXPECT_NE(g_saved[0], "saves/save" + std::to_string(slot) + ".sav");

  // Only now does the file exist, so the next load reaches the runtime's load call.
  write_text("saves/autosave.sav", "state");
  EXPECT_TRUE(HostAutosaveLoad());
  ASSERT_EQ(g_loaded.size(), 1u);
  EXPECT_EQ(g_loaded[0], "saves/autosave.sav");
}

// Only saves/resume.sav is removed after loading; a file elsewhere, or a player slot in the same
// folder, loads and stays.
TEST_F(SavedStates, ResumeStateDeletesOnlyTheHostsOwnFile) {
  write_text("saves/resume.sav", "state");
  write_text("saves/save0.sav", "player slot");
  write_text("precious.txt", "not a state");

  // The player's file loads (the runtime accepts it) but stays.
  EXPECT_TRUE(HostLoadResumeState("precious.txt"));
  EXPECT_TRUE(exists("precious.txt"));
  EXPECT_TRUE(HostLoadResumeState((dir_ + "/saves/save0.sav").c_str()));
  EXPECT_TRUE(exists("saves/save0.sav"));
  // The host's own resume state goes once loaded, by any spelling of its path.
  EXPECT_TRUE(HostLoadResumeState((dir_ + "/saves/../saves/resume.sav").c_str()));
  EXPECT_FALSE(exists("saves/resume.sav"));
}

TEST_F(SavedStates, ResumeStateThatFailsToLoadIsKept) {
  write_text("saves/resume.sav", "broken");
  g_load_result = false;
  EXPECT_FALSE(HostLoadResumeState("saves/resume.sav"));
  EXPECT_TRUE(exists("saves/resume.sav"));
  // An empty path loads nothing and reports failure.
  EXPECT_FALSE(HostLoadResumeState(""));
}

}  // namespace
