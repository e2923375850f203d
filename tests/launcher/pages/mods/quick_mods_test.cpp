/*
 * Checks the quick mods list, the ROM patch section and the install icon button, drawn headlessly
 * over ModsFixture's fake catalog. The QuickMods fixture has three features, of which only "a" and
 * "c" are marked quick. Each test draws a widget through a closure, clicks it with ClickIn, and
 * reads the result from the catalog records, the model's settings or the picker requests.
 */
#include "launcher/pages/mods/quick_mods.h"

#include <string>

#include "launcher/pages/settings/saves.h"
#include "tests/launcher/pages/mods/mods_fixture.h"

using mods_fake::MakeFeature;
using mods_fake::Put;

namespace {

class QuickMods : public ModsFixture {
 protected:
  void SetUp() override {
    ModsFixture::SetUp();
    // Beta stays unmarked, so it shows that a feature without the quick flag is left out.
    catalog_.features = {MakeFeature("p", "a", "Alpha"), MakeFeature("p", "b", "Beta"), MakeFeature("p", "c", "Gamma")};
    catalog_.features[0].record.quick = 1;
    catalog_.features[2].record.quick = 1;
  }
  std::function<void()> List() {
    return [this] { qel_quick_mods(model_.get()); };
  }
};

TEST_F(QuickMods, ListsQuickUsableFeaturesAndTogglesThem) {
  Draw(List());
  EXPECT_TRUE(Drawn("quick:p/a"));
  EXPECT_FALSE(Drawn("quick:p/b"));
  EXPECT_TRUE(Drawn("quick:p/c"));
  ClickIn("quick:p/c", List());
  // Clicking a quick row enables the feature through the provider.
  EXPECT_EQ(catalog_.features[2].record.enabled, 1);
}

// The memory-card row's extra card is this list.
TEST_F(QuickMods, TheSaveRowsQuickModsCardIsThisList) {
  // The memory-card row reaches this list through a function pointer, so it must be set before the
  // row draws it.
  ASSERT_NE(g_qel_quick_mods_card, nullptr);
  Draw([this] { g_qel_quick_mods_card(model_.get(), nullptr); });
  EXPECT_TRUE(Drawn("quick:p/a"));
  EXPECT_FALSE(Drawn("quick:p/b"));
}

TEST_F(QuickMods, AFeatureThatBecomesLockedLeavesTheList) {
  // Locking is turned on in the provider, so the locked flag set below takes effect.
  provider_.locking = 1;
  Draw(List());
  EXPECT_TRUE(Drawn("quick:p/a"));
  catalog_.features[0].record.locked = 1;
  catalog_.features[0].record.enabled = 1;
  Draw(List());
  EXPECT_FALSE(Drawn("quick:p/a"));
  EXPECT_TRUE(Drawn("quick:p/c"));
}

TEST_F(QuickMods, DisabledWhileAJobRuns) {
  model_->job_running = 1;
  Draw(List());
  ASSERT_TRUE(Drawn("quick:p/a"));
  // While a job runs, the row is still drawn but disabled.
  EXPECT_FALSE(Item("quick:p/a").enabled);
  ClickIn("quick:p/a", List());
  EXPECT_EQ(catalog_.features[0].record.enabled, 0);
  EXPECT_TRUE(catalog_.log.empty());
  // Without an enable callback in the provider, no row can toggle, so the list draws none.
  provider_.provider_feature_enable = nullptr;
  model_->job_running = 0;
  Draw(List());
  EXPECT_FALSE(Drawn("quick:p/a"));
}

class RomPatchSection : public ModsFixture {
 protected:
  void SetUp() override {
    ModsFixture::SetUp();
    // The section is drawn only when ROM patches are offered.
    model_->rom_patches_offered = 1;
  }
  std::function<void()> Section() {
    return [this] { qel_rom_patch_section(model_.get(), &theme_); };
  }
};

TEST_F(RomPatchSection, ClearIsDisabledUntilAPatchIsChosenAndALongPathShowsItsEnd) {
  Draw(Section());
  ASSERT_TRUE(Drawn("Clear"));
  EXPECT_FALSE(Item("Clear").enabled);
  EXPECT_TRUE(Shows("No patch selected"));

  std::string path = "/very/long/folder/name/that/does/not/fit/anywhere/near/the/width/of/the/section/" +
                     std::string(120, 'x') + "/final_patch.bps";
  // A long path that cannot fit the width checks how it is shortened.
  answers_ = {path};
  ClickIn("Browse...", Section());
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].title, "Select ROM patch");
  EXPECT_EQ(requests_[0].patterns, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
  EXPECT_EQ(requests_[0].description, "ROM patches");
  // Choosing a patch also turns patching on.
  EXPECT_STREQ(model_->settings.rom_patch_file, path.c_str());
  EXPECT_EQ(model_->settings.rom_patch_enabled, 1);

  Draw(Section());
  EXPECT_TRUE(Item("Clear").enabled);
  EXPECT_TRUE(Shows("\xE2\x80\xA6"));
  // The shortened path keeps its file name and drops its leading folders.
  EXPECT_TRUE(Shows("final_patch.bps"));
  EXPECT_FALSE(Shows("/very/long"));
  ClickIn("Enable ROM patch", Section());
  EXPECT_EQ(model_->settings.rom_patch_enabled, 0);
  // Clear empties the stored path.
  ClickIn("Clear", Section());
  EXPECT_STREQ(model_->settings.rom_patch_file, "");
}

TEST_F(RomPatchSection, ACancelledPickerKeepsThePatch) {
  Put(model_->settings.rom_patch_file, "/patches/a.ips");
  answers_ = {std::nullopt};
  Draw(Section());
  ClickIn("Browse...", Section());
  // A cancelled picker leaves the stored path unchanged.
  EXPECT_STREQ(model_->settings.rom_patch_file, "/patches/a.ips");
}

TEST_F(QuickMods, TheInstallIconClicksOnlyWhileEnabled) {
  bool clicked = false;
  auto icon = [&](bool enabled) {
    // clicked is captured by reference so a click is seen outside; enabled is copied into each
    // closure.
    return [&, enabled] { clicked |= qel_install_icon_button("##install_icon", 24.0f, enabled, &theme_, "Install"); };
  };
  Draw(icon(true));
  ClickIn("##install_icon", icon(true));
  EXPECT_TRUE(clicked);
  clicked = false;
  Draw(icon(false));
  EXPECT_FALSE(Item("##install_icon").enabled);
  ClickIn("##install_icon", icon(false));
  EXPECT_FALSE(clicked);
  const ObservedItem& item = Item("##install_icon");
  // The button's drawn box matches the size passed in, 24 by 24.
  EXPECT_FLOAT_EQ(item.max.x - item.min.x, 24.0f);
  EXPECT_FLOAT_EQ(item.max.y - item.min.y, 24.0f);
}

}  // namespace
