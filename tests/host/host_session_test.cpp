// The session record: what the helpers read before and after start-up settled it, and what a new
// run in the same process must not inherit from the last one.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_seams.h"
#include "host/host_session.h"
#include "runtime/startup/rom_identity.h"

namespace {

std::vector<int32_t> g_hosted_calls;
void RecordHosted(int32_t hosted) { g_hosted_calls.push_back(hosted); }

class HostSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSeamsReset();
    HostSessionBegin();
  }
  void TearDown() override {
    HostSeamsReset();
    HostSessionBegin();
  }
};

TEST_F(HostSessionTest, TheRomPathReadsEmptyUntilTheChoiceIsResolved) {
  // The launcher writes its pick into the record before the resolver has accepted it.
  std::snprintf(g_host_session.rom_path, sizeof g_host_session.rom_path, "%s", "/roms/picked.sfc");
  EXPECT_STREQ(HostCurrentRomPath(), "");
  g_host_session.rom_resolved = true;
  EXPECT_STREQ(HostCurrentRomPath(), "/roms/picked.sfc");
}

TEST_F(HostSessionTest, TheModsSelectionFileIsNamedOnlyWhenTheModsAreReady) {
  std::snprintf(g_host_session.mods_state_path, sizeof g_host_session.mods_state_path, "%s",
                "mods/preloaded/state.toml");
  EXPECT_FALSE(HostModsReady());
  EXPECT_STREQ(HostModsStatePath(), "");
  g_host_session.mods_ready = true;
  EXPECT_STREQ(HostModsStatePath(), "mods/preloaded/state.toml");
}

TEST_F(HostSessionTest, ARestartRequestKeepsItsPathsAndANewRunForgetsIt) {
  HostRequestRestart("/roms/other.sfc", nullptr);
  EXPECT_EQ(g_host_session.relaunch.restart, 1);
  EXPECT_EQ(g_host_session.relaunch.resume_saved, 0);
  EXPECT_STREQ(g_host_session.relaunch.rom_path, "/roms/other.sfc");
  EXPECT_STREQ(g_host_session.relaunch.resume_path, "");

  HostRequestRestart("/roms/game.sfc", "/work/saves/resume.sav");
  EXPECT_EQ(g_host_session.relaunch.resume_saved, 1);
  EXPECT_STREQ(g_host_session.relaunch.resume_path, "/work/saves/resume.sav");

  // A second run in this process must not restart because the first one asked to.
  HostSessionBegin();
  EXPECT_EQ(g_host_session.relaunch.restart, 0);
  EXPECT_TRUE(g_host_session.cursor_shown);
  EXPECT_EQ(HostGameWindow(), nullptr);
  EXPECT_EQ(HostConfigPath(), nullptr);
}

TEST_F(HostSessionTest, ANewRunKeepsTheEarlierRomImageAndCatalogUntilItReplacesThem) {
  // The earlier machine and the mods system may still point into them.
  uint8_t* image = static_cast<uint8_t*>(std::malloc(16));
  RomIdentity* catalog = static_cast<RomIdentity*>(std::calloc(1, sizeof(RomIdentity)));
  g_host_session.rom_image = image;
  g_host_session.rom_catalog = catalog;
  g_host_session.rom_catalog_count = 1;
  HostSessionBegin();
  EXPECT_EQ(g_host_session.rom_image, image);
  EXPECT_EQ(g_host_session.rom_catalog, catalog);
  int32_t count = -1;
  EXPECT_EQ(HostRomCatalog(&count), catalog);
  EXPECT_EQ(count, 0);
  std::free(g_host_session.rom_image);
  std::free(g_host_session.rom_catalog);
  g_host_session.rom_image = nullptr;
  g_host_session.rom_catalog = nullptr;
}

TEST_F(HostSessionTest, TheHostedFlagIsRecordedAndToldToTheLauncher) {
  g_hosted_calls.clear();
  g_host_launcher.set_hosted = RecordHosted;
  HostSetLauncherHosted(true);
  EXPECT_TRUE(HostLauncherHosted());
  HostSetLauncherHosted(false);
  EXPECT_FALSE(HostLauncherHosted());
  EXPECT_EQ(g_hosted_calls, (std::vector<int32_t>{1, 0}));
}

}  // namespace
