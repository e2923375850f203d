/*
 * Checks the mods page's rule functions and its drawing against the fake catalog. Each test sets
 * catalog_ records and provider_ slots, then either calls a qel_mod_* rule directly or draws a
 * frame with DrawPage and clicks with ClickPage. Results are read from return values, the model's
 * status, view and selection fields, the fake's call log, item rectangles and the captured frame
 * text. Setting a provider slot to null is how the tests reach the page's behaviour for providers
 * that lack an operation.
 */
#include "launcher/pages/mods/mods_screen.h"

#include <string>
#include <vector>

#include "launcher/shell/shell_seams.h"
#include "tests/launcher/pages/mods/mods_fixture.h"

using mods_fake::MakeFeature;
using mods_fake::MakePackage;
using mods_fake::Put;

namespace {

class ModsPage : public ModsFixture {
 protected:
  // Builds three enabled features in one package, all with an empty group.
  void ThreeEnabled() {
    catalog_.features = {MakeFeature("p", "a", "Alpha", "", 1), MakeFeature("p", "b", "Beta", "", 1),
                         MakeFeature("p", "c", "Gamma", "", 1)};
  }
  // Returns the enabled flags in catalog order, so whole states can be compared at once.
  std::vector<int32_t> Enabled() const {
    std::vector<int32_t> out;
    for (const mods_fake::Feature& f : catalog_.features) out.push_back(f.record.enabled);
    return out;
  }
  // Returns the top edge of a feature row, so the vertical order of rows can be compared.
  float RowY(const std::string& key) const { return Item("feature:" + key).min.y; }
};

TEST_F(ModsPage, UsabilityFollowsTheLockedFlagTheLockingFlagAndTheEnabledState) {
  struct Case {
    uint32_t locking;
    int32_t locked, enabled;
    bool locked_result, usable;
  };
  // The columns are locking, locked, enabled, expected locked and expected usable. The locked flag
  // counts only while locking is set. A locked but disabled feature is unusable even with locking
  // clear, as in the last row, while {0,1,1} stays usable.
  const Case cases[] = {
      {0, 0, 0, false, true}, {1, 0, 0, false, true}, {1, 1, 1, true, false},
      {0, 1, 1, false, true}, {0, 1, 0, false, false},
  };
  for (const Case& c : cases) {
    provider_.locking = c.locking;
    ModsProviderFeature f{};
    f.locked = c.locked;
    f.enabled = c.enabled;
    EXPECT_EQ(qel_mod_feature_locked(&provider_, &f), c.locked_result) << c.locking << c.locked << c.enabled;
    EXPECT_EQ(qel_mod_feature_usable(&provider_, &f), c.usable) << c.locking << c.locked << c.enabled;
  }
  // A null feature is never usable.
  EXPECT_FALSE(qel_mod_feature_usable(&provider_, nullptr));
  // The page-ops slot the lobby reads is this rule over the model's provider.
  ASSERT_NE(g_qel_page_ops.mod_feature_usable, nullptr);
  ModsProviderFeature locked{};
  locked.locked = 1;
  provider_.locking = 1;
  // The page-ops slot takes the provider from the model, so a locked feature under locking fails
  // here too.
  EXPECT_FALSE(g_qel_page_ops.mod_feature_usable(model_.get(), &locked));
  EXPECT_EQ(g_qel_page_ops.mods_page, &qel_mods_page);
}

TEST_F(ModsPage, APackageIsUnusableOnlyWhenAllItsFeaturesAreLocked) {
  catalog_.features = {MakeFeature("all.locked", "a", "A"), MakeFeature("all.locked", "b", "B"),
                       MakeFeature("mixed", "a", "A"), MakeFeature("mixed", "b", "B")};
  // Every record is locked, then mixed/b is unlocked. This leaves all.locked with no usable
  // feature and mixed with one, so the catalog-wide usable count is 1.
  for (auto& f : catalog_.features) f.record.locked = 1;
  catalog_.features[3].record.locked = 0;
  provider_.locking = 1;
  EXPECT_FALSE(qel_mod_package_usable(&provider_, "all.locked"));
  EXPECT_TRUE(qel_mod_package_usable(&provider_, "mixed"));
  // A package with no features, or a null id, counts as usable.
  EXPECT_TRUE(qel_mod_package_usable(&provider_, "no.features"));
  EXPECT_TRUE(qel_mod_package_usable(&provider_, nullptr));
  EXPECT_EQ(qel_mod_usable_feature_count(&provider_), 1);
  provider_.locking = 0;
  EXPECT_TRUE(qel_mod_package_usable(&provider_, "all.locked"));
  // Without the feature getter nothing can be read, so packages count as usable but no feature is
  // counted.
  provider_.provider_feature_get = nullptr;
  EXPECT_TRUE(qel_mod_package_usable(&provider_, "all.locked"));
  EXPECT_EQ(qel_mod_usable_feature_count(&provider_), 0);
  EXPECT_TRUE(qel_mod_package_usable(nullptr, "all.locked"));
}

TEST_F(ModsPage, ChangingAFeatureReportsRefusalsAndIsRefusedWhileAJobRuns) {
  catalog_.features = {MakeFeature("p", "a", "Alpha")};
  // This is a copy, so the change must reach the catalog through the provider and not through this
  // record.
  ModsProviderFeature f = catalog_.features[0].record;
  qel_change_mod_feature(model_.get(), &f, true);
  EXPECT_EQ(catalog_.features[0].record.enabled, 1);
  EXPECT_STREQ(model_->mods_status, "");

  // The fake refuses to enable a. The refusal's own message is shown, or the generic message when
  // that text is empty.
  catalog_.fail_enable_of = "a";
  catalog_.fail_error = "No room for that";
  qel_change_mod_feature(model_.get(), &f, false);
  EXPECT_STREQ(model_->mods_status, "No room for that");
  catalog_.fail_error = "";
  qel_change_mod_feature(model_.get(), &f, false);
  EXPECT_STREQ(model_->mods_status, "The mod operation failed.");

  catalog_.fail_enable_of.clear();
  catalog_.log.clear();
  // While a job runs, the change is refused before any provider call, so the log stays empty and a
  // stays enabled.
  model_->job_running = 1;
  qel_change_mod_feature(model_.get(), &f, false);
  EXPECT_TRUE(catalog_.log.empty());
  EXPECT_EQ(catalog_.features[0].record.enabled, 1);
}

TEST_F(ModsPage, DisableAllTurnsTheFirstTwoBackOnWhenTheThirdFails) {
  ThreeEnabled();
  catalog_.fail_enable_of = "c";
  catalog_.fail_error = "Gamma is pinned";
  // Disabling c fails, so the two features already disabled are turned back on in reverse order, b
  // then a. The log shows c is not re-enabled.
  EXPECT_FALSE(qel_disable_all_mods(model_.get()));
  EXPECT_EQ(Enabled(), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_STREQ(model_->mods_status, "Gamma is pinned");
  EXPECT_EQ(catalog_.log, (std::vector<std::string>{"enable p/a 0", "enable p/b 0", "enable p/c 0", "enable p/b 1",
                                                     "enable p/a 1"}));
  catalog_.fail_error = "";
  EXPECT_FALSE(qel_disable_all_mods(model_.get()));
  EXPECT_STREQ(model_->mods_status, "The mod operation failed.");

  catalog_.fail_enable_of.clear();
  // With locking set, b is locked and skipped, so the call succeeds and b stays on.
  catalog_.features[1].record.locked = 1;
  provider_.locking = 1;
  EXPECT_TRUE(qel_disable_all_mods(model_.get()));
  EXPECT_EQ(Enabled(), (std::vector<int32_t>{0, 1, 0}));  // a locked feature stays
  EXPECT_STREQ(model_->mods_status, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(ModsPage, DisableAllChangesNothingWhenARecordCannotBeRead) {
  ThreeEnabled();
  // A failed read leaves the log empty, so no feature is disabled.
  catalog_.fail_feature_get = true;
  EXPECT_FALSE(qel_disable_all_mods(model_.get()));
  EXPECT_STREQ(model_->mods_status, "Catalog unreadable");
  EXPECT_TRUE(catalog_.log.empty());
  // Without the enable slot, disabling all is refused.
  provider_.provider_feature_enable = nullptr;
  EXPECT_FALSE(qel_disable_all_mods(model_.get()));
}

TEST_F(ModsPage, WithoutTheFeatureSlotsOnlyThePackagesViewIsShown) {
  catalog_.packages = {MakePackage("pack.one", "Pack One")};
  catalog_.features = {MakeFeature("pack.one", "a", "Alpha")};
  // Without the feature option slot there are no view tabs, mods_view is forced to 1, and each
  // package gets its own Enabled box.
  provider_.provider_feature_set_option = nullptr;
  DrawPage();
  EXPECT_FALSE(Drawn("Features"));
  EXPECT_FALSE(Drawn("Installed packages"));
  EXPECT_EQ(model_->mods_view, 1);
  EXPECT_TRUE(Drawn("package:pack.one"));
  EXPECT_TRUE(Shows("[disabled]"));
  // Not feature-based: the package's own Enabled box.
  ClickPage("Enabled");
  EXPECT_EQ(catalog_.log.back(), "package-enable pack.one 1");

  // A fresh table restores every slot, which brings the Features view back.
  provider_ = mods_fake::Table(&catalog_);
  model_->mods_view = 0;
  DrawPage();
  EXPECT_TRUE(Drawn("Features"));
  EXPECT_TRUE(Drawn("feature:pack.one/a"));
  ClickPage("Installed packages");
  EXPECT_EQ(model_->mods_view, 1);
}

TEST_F(ModsPage, ALockedFeatureIsListedOnlyWhileEnabledAndTheLockingFlagIsClear) {
  catalog_.features = {MakeFeature("p", "locked", "Locked"), MakeFeature("p", "free", "Free")};
  catalog_.features[0].record.locked = 1;
  struct Case {
    uint32_t locking;
    int32_t enabled;
    bool listed;
  };
  // The cases follow the usability rule: a locked feature is hidden under locking, and hidden
  // while disabled even with locking clear.
  for (const Case& c : {Case{1, 1, false}, Case{0, 1, true}, Case{0, 0, false}}) {
    provider_.locking = c.locking;
    catalog_.features[0].record.enabled = c.enabled;
    DrawPage();
    EXPECT_EQ(Drawn("feature:p/locked"), c.listed) << c.locking << c.enabled;
    EXPECT_TRUE(Drawn("feature:p/free"));
  }
}

TEST_F(ModsPage, LoadErrorsGetAHeaderWithTheCount) {
  ModsProviderDiagnostic error{};
  Put(error.message, "manifest.toml: missing id");
  Put(error.key, "packages/broken/1.0.0");
  catalog_.load_errors = {error};
  DrawPage();
  // The header is singular for one package and plural from two.
  EXPECT_TRUE(Shows("1 mod package could not be loaded"));
  EXPECT_TRUE(Shows("packages/broken/1.0.0"));
  catalog_.load_errors.push_back(error);
  DrawPage();
  EXPECT_TRUE(Shows("2 mod packages could not be loaded"));
  // Without the load-error getter, no header is drawn.
  provider_.load_error_get = nullptr;
  DrawPage();
  EXPECT_FALSE(Shows("could not be loaded"));
}

TEST_F(ModsPage, FeaturesAreGroupedAndSortedByteWise) {
  catalog_.features = {MakeFeature("p", "z", "zeta", "Visual"), MakeFeature("p", "b", "Beta", "Visual"),
                       MakeFeature("p", "a", "alpha", "Audio"), MakeFeature("p", "g", "General one"),
                       MakeFeature("q", "b", "Beta", "Visual")};
  DrawPage();
  // Group order "" < "Audio" < "Visual"; inside a group capitals sort before lower case.
  EXPECT_LT(RowY("p/g"), RowY("p/a"));
  EXPECT_LT(RowY("p/a"), RowY("p/b"));
  EXPECT_LT(RowY("p/b"), RowY("q/b"));
  EXPECT_LT(RowY("q/b"), RowY("p/z"));
  EXPECT_LT(Item("group:General").min.y, Item("group:Audio").min.y);
  EXPECT_LT(Item("group:Audio").min.y, Item("group:Visual").min.y);
  // selected_feature is a catalog index, so 0 is zeta, which is still usable.
  EXPECT_EQ(model_->selected_feature, 0);
  // A selection that is no longer usable moves to the first entry of the sorted list.
  catalog_.features[0].record.locked = 1;
  provider_.locking = 1;
  DrawPage();
  // Once zeta is locked, the selection moves to index 3, p/g, the first sorted row.
  EXPECT_EQ(model_->selected_feature, 3);

  ModsProviderFeature a = catalog_.features[2].record, b = catalog_.features[1].record;
  // Group decides before the first field, so Audio's alpha is less than Visual's Beta even though
  // its first field is larger. An entry is not less than itself.
  EXPECT_TRUE(qel_mod_sort_less({2, a}, {1, b}));
  EXPECT_FALSE(qel_mod_sort_less({1, b}, {1, b}));
}

TEST_F(ModsPage, SearchMatchesFieldsAndMaturityWordsAndKeepsTheSelection) {
  catalog_.features = {MakeFeature("p", "a", "Widescreen", "Visual"), MakeFeature("p", "b", "Fast text")};
  catalog_.features[1].record.maturity = 1;
  Put(catalog_.features[1].record.description, "Skips the text crawl");
  // Maturity 1 matches the word experimental but not developer, description matching ignores case,
  // and an empty filter matches anything.
  EXPECT_TRUE(qel_mod_feature_matches_filter("experimental", &catalog_.features[1].record));
  EXPECT_TRUE(qel_mod_feature_matches_filter("CRAWL", &catalog_.features[1].record));
  EXPECT_FALSE(qel_mod_feature_matches_filter("developer", &catalog_.features[1].record));
  EXPECT_TRUE(qel_mod_feature_matches_filter("", &catalog_.features[0].record));
  ModsProviderPackage package{};
  Put(package.author, "Rill Ardent");
  // Packages also match on their author, ignoring case.
  EXPECT_TRUE(qel_mod_matches_filter("ardent", &package));
  EXPECT_FALSE(qel_mod_matches_filter("crawl", &package));

  model_->selected_feature = 1;
  Put(model_->mods_search, "nothing like it");
  DrawPage();
  EXPECT_TRUE(Shows("No matching features."));
  // The filter hides rows but does not drop the selection.
  EXPECT_EQ(model_->selected_feature, 1);
  EXPECT_TRUE(Shows("Skips the text crawl"));  // the details keep the selected feature
  EXPECT_TRUE(Shows("EXP"));

  Put(model_->mods_search, "wide");
  DrawPage();
  EXPECT_TRUE(Drawn("feature:p/a"));
  EXPECT_FALSE(Drawn("feature:p/b"));
  // Clearing only the first byte empties the search string.
  model_->mods_search[0] = '\0';
  catalog_.features.clear();
  DrawPage();
  EXPECT_TRUE(Shows("No mod features installed."));
  EXPECT_TRUE(Shows("Install or select a feature to configure it."));
}

TEST_F(ModsPage, ClickingARowSelectsAndTheCheckboxEnables) {
  catalog_.features = {MakeFeature("p", "a", "Alpha"), MakeFeature("p", "b", "Beta")};
  model_->selected_feature = 9;  // beyond the list after a removal
  DrawPage();
  // An index past the end is pulled back into the list, here to 1.
  EXPECT_EQ(model_->selected_feature, 1);
  ClickPage("feature:p/a");
  EXPECT_EQ(model_->selected_feature, 0);
  // The row checkbox enables b directly, and Disable all then turns it off again.
  ClickPage("enabled:p/b");
  EXPECT_EQ(catalog_.features[1].record.enabled, 1);
  ClickPage("Disable all");
  EXPECT_EQ(catalog_.features[1].record.enabled, 0);
  EXPECT_STREQ(model_->mods_status, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(ModsPage, TheDetailPaneShowsAuthorLinksReportAndQuickModsWhenOffered) {
  catalog_.features = {MakeFeature("p", "a", "Alpha", "Visual", 1)};
  ModsProviderFeature& f = catalog_.features[0].record;
  Put(f.package_author, "Ann Vale and Bo Reed");
  Put(f.links[0].name, "Bo Reed");
  Put(f.links[0].url, "https://example.invalid/bo");
  Put(f.links[1].name, "Ann Vale");
  Put(f.links[1].url, "https://example.invalid/ann");
  f.link_count = 2;
  Put(f.status, "Needs attention");
  f.needs_attention = 1;
  ModsProviderDiagnostic d{};
  d.severity = 2;
  Put(d.message, "Conflicts with another feature.");
  Put(d.key, "plugin:shared");
  Put(d.other_package_id, "q");
  Put(d.other_feature_id, "b");
  catalog_.features[0].diagnostics = {d};
  DrawPage();
  EXPECT_TRUE(Drawn("Ann Vale"));
  EXPECT_TRUE(Drawn("Bo Reed"));
  // The links are laid out in the order their names appear in the author string rather than in
  // link order, with the " and " text kept between them.
  EXPECT_LT(Item("Ann Vale").min.x, Item("Bo Reed").min.x);
  EXPECT_TRUE(Shows(" and "));
  EXPECT_TRUE(Shows("From p 1.0.0"));
  EXPECT_TRUE(Shows("Validation"));
  EXPECT_TRUE(Shows("Resource: plugin:shared"));
  EXPECT_TRUE(Shows("Also involved: q / b"));
  // The Quick Mods action needs both the model's quick_mods_card flag and the provider's
  // set_quick_mod slot.
  EXPECT_FALSE(Drawn("Show in Quick Mods"));

  model_->quick_mods_card = 1;
  DrawPage();
  ClickPage("Show in Quick Mods");
  EXPECT_EQ(catalog_.log.back(), "quick a 1");
  provider_.set_quick_mod = nullptr;
  DrawPage();
  EXPECT_FALSE(Drawn("Show in Quick Mods"));
}

TEST_F(ModsPage, VersionRollbackAndRemoveGoThroughTheProvider) {
  mods_fake::Package pack = MakePackage("pack.a", "Pack A", "1.1.0");
  ModsProviderVersion old{};
  Put(old.version, "1.0.0");
  // Putting the older version in front gives pack.a two versions, while the built-in package keeps
  // one and is not removable.
  pack.versions.insert(pack.versions.begin(), old);
  mods_fake::Package builtin = MakePackage("built.in", "Built-in", "1.0.0");
  builtin.record.removable = 0;
  catalog_.packages = {builtin, pack};
  model_->mods_view = 1;
  DrawPage();
  EXPECT_FALSE(Drawn("##mod_version"));  // one version only
  EXPECT_FALSE(Drawn("Remove"));         // the built-in package

  ClickPage("package:pack.a");
  EXPECT_EQ(model_->selected_package, 1);
  EXPECT_TRUE(Drawn("##mod_version"));
  ClickPage("##mod_version");
  DrawPage();  // a popup settles its place in its second frame
  ClickPage("version:1.0.0");
  EXPECT_EQ(catalog_.log.back(), "select pack.a 1.0.0");
  DrawPage();
  EXPECT_TRUE(Shows("1.0.0"));

  ClickPage("Remove");
  DrawPage();
  EXPECT_TRUE(Shows("Remove Pack A 1.0.0 from this installation?"));
  // Cancel closes the prompt without a provider call, so the last log entry is still the select.
  ClickPage("Cancel##remove");
  EXPECT_EQ(catalog_.log.back(), "select pack.a 1.0.0");
  ClickPage("Remove");
  DrawPage();
  ClickPage("Remove##confirm");
  EXPECT_EQ(catalog_.log.back(), "remove pack.a 1.0.0");
  // After removal, the selection falls back to index 0.
  EXPECT_EQ(model_->selected_package, 0);
}

TEST_F(ModsPage, OptionGroupsGetAHeadingWhereTheGroupChanges) {
  catalog_.features = {MakeFeature("p", "a", "Alpha")};
  mods_fake::Feature& f = catalog_.features[0];
  f.options = {mods_fake::MakeOption("first", 0, "false"), mods_fake::MakeOption("tint", 0, "false"),
               mods_fake::MakeOption("last", 0, "false")};
  Put(f.options[1].group, "Colors");
  f.record.option_count = 3;
  DrawPage();
  // Positions in the captured text give the order of headings and labels.
  size_t colors = text_.find("Colors"), configuration = text_.find("Configuration");
  ASSERT_NE(colors, std::string::npos);
  ASSERT_NE(configuration, std::string::npos);
  EXPECT_LT(text_.find("first"), colors);  // leading options without a group get no heading
  EXPECT_LT(colors, configuration);
  // The last option has no group and follows Colors, so it gets the Configuration heading, and
  // only once.
  EXPECT_EQ(text_.find("Configuration", configuration + 1), std::string::npos);
}

TEST_F(ModsPage, PackageOptionsFollowTheSearchByLabelDescriptionAndGroup) {
  mods_fake::Package pack = MakePackage("pack.one", "Pack One");
  pack.options = {mods_fake::MakeOption("speed", 0, "false"), mods_fake::MakeOption("hue", 0, "false")};
  Put(pack.options[1].group, "Palette");
  pack.record.option_count = 2;
  catalog_.packages = {pack};
  // Without this slot, the package's own options are drawn instead of a feature's.
  provider_.provider_feature_set_option = nullptr;  // not feature-based: package options
  DrawPage();
  EXPECT_TRUE(Drawn("speed"));
  EXPECT_TRUE(Drawn("hue"));
  EXPECT_TRUE(Shows("Palette"));
  // The search matches hue through its group name, ignoring case, while speed does not match and
  // is hidden.
  Put(model_->mods_search, "palette");
  DrawPage();
  EXPECT_FALSE(Drawn("speed"));
  EXPECT_TRUE(Drawn("hue"));
  // Clicking the bool option flips it from false to true through the package option call.
  ClickPage("hue");
  EXPECT_EQ(catalog_.log.back(), "set-option pack.one hue true");
}

TEST_F(ModsPage, WithoutAProviderOnlyTheRomPatchSectionIsDrawn) {
  model_->mods_provider = nullptr;
  DrawPage();
  // With no provider and no ROM patch offer, the section is absent.
  EXPECT_FALSE(Shows("ROM PATCH"));
  model_->rom_patches_offered = 1;
  DrawPage();
  // With rom_patches_offered set, only the ROM patch control is drawn, without the feature views.
  EXPECT_TRUE(Drawn("Enable ROM patch"));
  EXPECT_FALSE(Drawn("Features"));
}

}  // namespace
