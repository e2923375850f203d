// Resolution: target, resource and plugin conflicts, rival features, option validation, shared
// resource paths and the ROM resource check with its cache.
#include <sys/stat.h>
#include <sys/time.h>

#include "runtime/startup/rom_identity.h"
#include "tests/mods/mods_test_support.h"

namespace {

using mods_test::manifest;
using mods_test::ModsTest;
using mods_test::write_package;

namespace fs = std::filesystem;

// Tests how installed packages resolve into a plan. Each test writes manifests under root_, runs
// Init through Resolved, and checks one of three things: the conflicts that Keys turns into one
// string each, the collected plugins, or a resource's status text. Conflicts shown here come from
// a target naming another ROM, required resources with no path, and plugin claims that are
// unprovided or shared. Other tests call the rival, option, shared-path and status helpers
// directly. The ROM check caches its verdict per file size and time, so that test sets times by
// hand.
std::string enabled_feature(const std::string& id, const std::string& body = "") {
  // The body goes after this feature's own keys, so any [[resource]] or [[plugin]] tables in it
  // come after the feature in the manifest.
  return "[[feature]]\nid = \"" + id + "\"\nname = \"F\"\ndefault_enabled = true\n" + body;
}

std::string plugin_claim(const std::string& feature, const std::string& plugin) {
  return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin + "\"\n";
}

class Resolve : public ModsTest {
 protected:
  // Every package goes in at version 1.0.0. Only a rom_sha other than the default gives the target
  // conflict, since every other test here resolves without one.
  void Place(const std::string& id, const std::string& extra, const std::string& rom_sha = mods_test::kRomSha) {
    write_package(root_, id, "1.0.0", manifest(id, "1.0.0", extra, rom_sha));
  }
  // An Init failure is reported with LastError but does not stop the test, which goes on with
  // whatever Catalog().current holds.
  ModResolution Resolved() {
    EXPECT_TRUE(Init()) << LastError();
    return Catalog().current;
  }
  // A conflict with no other side shows as " /" after its key, for example "pkg/a resource:file /:
  // Required: select a file".
  std::vector<std::string> Keys(const ModResolution& r) {
    std::vector<std::string> keys;
    for (const ModConflict& c : r.conflicts)
      keys.push_back(c.package_id + "/" + c.feature_id + " " + c.key + " " + c.other_package_id + "/" +
                     c.other_feature_id + ": " + c.message);
    return keys;
  }
};

// A no-op entry point; its address is what the collected plan is expected to hold for a registered
// plugin.
void PluginEntry() {}

TEST_F(Resolve, EmptyCatalogIsOk) {
  ModResolution r = Resolved();
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.conflicts.empty());
  EXPECT_TRUE(r.plugins.empty());
}

// Feature a also has a path-less required resource and b claims an unprovided plugin, yet exactly
// two keys come out: with a foreign target, each enabled feature reports only the target conflict.
TEST_F(Resolve, AnotherRomTargetGivesOneConflictPerEnabledFeature) {
  Place("other.rom", enabled_feature("a", "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"R\"\n") +
                         enabled_feature("b") + plugin_claim("b", "missing"),
        std::string(64, 'b'));
  ModResolution r = Resolved();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Keys(r), (std::vector<std::string>{
                         "other.rom/a target:thornwakesaga-esp /: This feature does not support the selected stock ROM.",
                         "other.rom/b target:thornwakesaga-esp /: This feature does not support the selected stock ROM.",
                     }));
}

// Resources are required unless they say otherwise, and the message follows the format:
// "directory" asks for a folder, no format for a file. The optional one adds no conflict.
TEST_F(Resolve, RequiredResourcesWithoutAPathConflict) {
  Place("pkg", enabled_feature("a",
                               "[[resource]]\nfeature = \"a\"\nid = \"file\"\nlabel = \"F\"\n"
                               "[[resource]]\nfeature = \"a\"\nid = \"dir\"\nlabel = \"D\"\nformat = \"directory\"\n"
                               "[[resource]]\nfeature = \"a\"\nid = \"opt\"\nlabel = \"O\"\nrequired = false\n"));
  ModResolution r = Resolved();
  EXPECT_EQ(Keys(r), (std::vector<std::string>{
                         "pkg/a resource:file /: Required: select a file",
                         "pkg/a resource:dir /: Required: select a folder",
                     }));
  std::string status;
  const ModManifest& m = *mods_active_manifest(Catalog(), "pkg");
  // Index 2 is the optional resource, in declaration order; with an empty path it is still usable
  // and reads "Not selected".
  EXPECT_TRUE(mods_resource_status(m.resources[2], "", &status));
  EXPECT_EQ(status, "Not selected");
}

// A "folder" format wants a directory and anything else a regular file, so a folder path fails the
// file cases. A size of 0 skips the size check, while 5 against the four-byte file fails. A SHA-1
// turns "Selected" into a promise to check identity at launch.
TEST_F(Resolve, ResourceStatusTable) {
  // The parent of root_, so these files sit outside the mod root the catalog scans.
  fs::path dir = root_.parent_path();
  fs::create_directories(dir / "folder");
  ASSERT_TRUE(tw_test::write_text((dir / "four").string(), "four"));
  auto res = [](const std::string& format, int64_t size, const std::string& sha1) {
    ModResource r;
    r.format = format;
    r.size = size;
    r.normalized_sha1 = sha1;
    return r;
  };
  struct Case {
    ModResource resource;
    fs::path path;
    bool usable;
    const char* status;
  } cases[] = {
      {res("folder", 0, ""), dir / "four", false, "Folder not found"},
      {res("folder", 0, ""), dir / "folder", true, "Selected"},
      {res("", 0, ""), dir / "folder", false, "File not found"},
      {res("", 0, ""), dir / "absent", false, "File not found"},
      {res("", 5, ""), dir / "four", false, "File size does not match"},
      {res("", 4, ""), dir / "four", true, "Selected"},
      {res("", 0, std::string(40, 'a')), dir / "four", true, "Selected; identity verified at launch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " " + c.status);
    std::string status;
    EXPECT_EQ(mods_resource_status(c.resource, c.path.string(), &status), c.usable);
    EXPECT_EQ(status, c.status);
  }
}

// Access and modification time both get the same whole second, so a rewritten file can be made to
// look unchanged to the cache.
void SetTime(const std::string& path, time_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

TEST_F(Resolve, RomResourceIsHashedAgainOnlyWhenItsTimeChanges) {
  std::string path = (root_.parent_path() / "other.sfc").string();
  // Both files are 0x8000 bytes, so only their bytes differ; size alone cannot tell the rewrite
  // apart.
  std::vector<uint8_t> good(0x8000, 0x11), bad(0x8000, 0x22);
  ModResource rom;
  rom.normalized_sha256 = tw_test::sha256_hex(good);
  ASSERT_TRUE(tw_test::write_file(path, good));
  SetTime(path, 1000000);
  std::string status;
  EXPECT_TRUE(mods_resource_status(rom, path, &status));
  EXPECT_EQ(status, "ROM verified");
  // Same size and time: the cached hash stands.
  ASSERT_TRUE(tw_test::write_file(path, bad));
  SetTime(path, 1000000);
  // Still true although the file now holds the bad bytes: same size and time, so the earlier
  // verdict is reused.
  EXPECT_TRUE(mods_resource_status(rom, path, &status));
  // A new time forces a new hash.
  SetTime(path, 2000000);
  EXPECT_FALSE(mods_resource_status(rom, path, &status));
  EXPECT_FALSE(status.empty());
  EXPECT_NE(status, "ROM verified");
  // A new accepted-ROM list makes the message again: it now names the dump.
  std::string bad_hash = tw_test::sha256_hex(bad);
  // Name and hash only; the three remaining fields stay null.
  RomIdentity row = {"Other Game (Europe)", bad_hash.c_str(), nullptr, nullptr, nullptr};
  // Swapping the accepted-ROM catalog rebuilds the status even with size and time unchanged, and
  // the new message names the catalog row whose hash matches the file.
  snes_mod_runtime_set_rom_catalog_c(&row, 1);
  EXPECT_FALSE(mods_resource_status(rom, path, &status));
  EXPECT_NE(status.find("Other Game (Europe)"), std::string::npos) << status;
  // Without a wanted status the result alone is given.
  EXPECT_FALSE(mods_resource_status(rom, path));
}

TEST_F(Resolve, RomResourceSizeLimit) {
  std::string path = (root_.parent_path() / "huge.sfc").string();
  ASSERT_TRUE(tw_test::write_text(path, ""));
  // One byte over 64 MiB, made without writing data; it is reported as an invalid size, not as a
  // hash mismatch.
  fs::resize_file(path, 0x4000001);
  ModResource rom;
  rom.normalized_sha256 = std::string(64, 'c');
  std::string status;
  EXPECT_FALSE(mods_resource_status(rom, path, &status));
  EXPECT_EQ(status, "ROM size is invalid");
}

// Two claims on the same unregistered plugin give one conflict per claim and no pair between them,
// and no plugin is collected.
TEST_F(Resolve, UnprovidedPluginsConflictOncePerClaim) {
  Place("a.pkg", enabled_feature("x") + plugin_claim("x", "engine.fx"));
  Place("b.pkg", enabled_feature("y") + plugin_claim("y", "engine.fx"));
  ModResolution r = Resolved();
  EXPECT_EQ(Keys(r), (std::vector<std::string>{
                         "a.pkg/x plugin:engine.fx /: The executable does not provide this trusted plugin.",
                         "b.pkg/y plugin:engine.fx /: The executable does not provide this trusted plugin.",
                     }));
  EXPECT_TRUE(r.plugins.empty());
}

TEST_F(Resolve, SharedPluginClaimsConflictInMirroredPairs) {
  ASSERT_TRUE(mods_register_trusted_plugin("engine.fx", PluginEntry));
  ASSERT_TRUE(mods_register_trusted_plugin("engine.aa", PluginEntry));
  // An id with a space and capitals is refused, as is a null entry point, so neither can be
  // claimed below.
  EXPECT_FALSE(mods_register_trusted_plugin("Bad Id", PluginEntry));
  EXPECT_FALSE(mods_register_trusted_plugin("engine.null", nullptr));
  Place("a.pkg", enabled_feature("x") + plugin_claim("x", "engine.fx") + plugin_claim("x", "engine.aa"));
  Place("b.pkg", enabled_feature("y") + plugin_claim("y", "engine.fx"));
  Place("c.pkg", enabled_feature("z") + plugin_claim("z", "engine.fx"));
  ModResolution r = Resolved();
  const std::string why = ": Two enabled features claim the same trusted plugin.";
  // Each later claimant is paired with the first, a.pkg, in both directions. b.pkg and c.pkg are
  // never paired with each other, so three claims give four keys, not six.
  EXPECT_EQ(Keys(r), (std::vector<std::string>{
                         "b.pkg/y plugin:engine.fx a.pkg/x" + why,
                         "a.pkg/x plugin:engine.fx b.pkg/y" + why,
                         "c.pkg/z plugin:engine.fx a.pkg/x" + why,
                         "a.pkg/x plugin:engine.fx c.pkg/z" + why,
                     }));
  ASSERT_EQ(r.plugins.size(), 2u);  // collected even though the plan is not ok, in plugin id order
  EXPECT_EQ(r.plugins[0].plugin_id, "engine.aa");
  EXPECT_EQ(r.plugins[1].plugin_id, "engine.fx");
  // The plugin goes to the first claimant.
  EXPECT_EQ(r.plugins[1].package_id, "a.pkg");
  EXPECT_EQ(r.plugins[1].entry, &PluginEntry);
}

TEST_F(Resolve, EnablingAFeatureDisablesItsRivals) {
  Place("a.pkg", enabled_feature("x") + plugin_claim("x", "engine.fx") + "[[feature]]\nid = \"quiet\"\nname = \"Q\"\n" +
                     plugin_claim("quiet", "engine.fx"));
  Place("b.pkg", "[[feature]]\nid = \"y\"\nname = \"Y\"\n" + plugin_claim("y", "engine.fx"));
  ASSERT_TRUE(Init());
  const ModManifest& b = *mods_active_manifest(Catalog(), "b.pkg");
  // b.features[1] is y, the feature added through extra. Its rivals are the other features
  // claiming engine.fx.
  mods_disable_rival_features(b, b.features[1]);
  const ModFeatureSelection& x = Catalog().selection.at("a.pkg").features.at("x");
  EXPECT_FALSE(x.enabled);
  // The enabled rival x is switched off and marked as set explicitly.
  EXPECT_TRUE(x.explicitly_set);
  const ModFeatureSelection& quiet = Catalog().selection.at("a.pkg").features.at("quiet");
  EXPECT_FALSE(quiet.explicitly_set);  // a disabled rival stays untouched
}

// Integers must lie in [min, max] and on a multiple of step, so 7 fails with step 5 and step 0
// refuses even 5. Surrounding spaces are accepted but trailing text is not. Booleans accept only
// lowercase. Choices match by key. On success the message is left as it was.
TEST(OptionValidation, Table) {
  ModOption integer;
  integer.kind = kModOptionInteger;
  integer.label = "Speed";
  integer.min = 0;
  integer.max = 10;
  integer.step = 5;
  ModOption boolean;
  boolean.label = "Fast";
  ModOption choice;
  choice.kind = kModOptionChoice;
  choice.label = "Mode";
  choice.choices = {{"a", "A"}, {"b", "B"}};
  ModOption no_step = integer;
  no_step.step = 0;
  struct Case {
    const ModOption* option;
    const char* value;
    const char* message;  // null: accepted
  } cases[] = {
      {&integer, "5", nullptr},   {&integer, "10", nullptr},
      {&integer, " 5 ", nullptr}, {&integer, "0", nullptr},
      {&integer, "7", "Speed is outside its allowed range"},  {&integer, "11", "Speed is outside its allowed range"},
      {&integer, "5x", "Speed is outside its allowed range"}, {&integer, "-5", "Speed is outside its allowed range"},
      {&no_step, "5", "Speed is outside its allowed range"},  {&boolean, "true", nullptr},
      {&boolean, "TRUE", "Fast must be true or false"},       {&choice, "b", nullptr},
      {&choice, "c", "Mode has an unknown choice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string message = "untouched";
    EXPECT_EQ(mods_validate_option_value(*c.option, c.value, &message), c.message == nullptr);
    EXPECT_EQ(message, c.message ? c.message : "untouched");
  }
}

// Both packages share the resource under "music".
TEST_F(Resolve, SharedResourcePaths) {
  std::string shared = "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"P\"\nshared_key = \"music\"\n";
  Place("a.pkg", shared);
  Place("b.pkg", shared);
  ASSERT_TRUE(Init());
  const ModManifest& a = *mods_active_manifest(Catalog(), "a.pkg");
  const ModManifest& b = *mods_active_manifest(Catalog(), "b.pkg");
  Catalog().selection["b.pkg"].features["main"].resource_paths["pack"] = "/old/pack";
  // a has no path of its own, so the lookup finds b's stored path through the shared key and
  // records it in shared_paths.
  EXPECT_EQ(mods_resource_path(Catalog(), a, "main", a.resources[0]), "/old/pack");
  EXPECT_EQ(Catalog().shared_paths.at("music"), "/old/pack");  // found once, then kept
  Catalog().shared_paths["music"] = "";
  // Once shared_paths holds an entry, it wins over b's own stored "/old/pack": the emptied entry
  // yields "".
  EXPECT_EQ(mods_resource_path(Catalog(), b, "main", b.resources[0]), "");
}

// -1 marks that set_mod_enabled was never called.
int g_cov_requested = -1;
int g_cov_on = 0;
int g_cov_exposed = 0;

TEST_F(Resolve, CoverageFeatureFollowsCaptureAndIsShownOnlyWhenAsked) {
  ASSERT_TRUE(Init());
  EXPECT_EQ(mods_visible_manifests(Catalog()).size(), 0u);
  // The hooks are installed only after the first check, so the built-in package is hidden until
  // expose_as_mod returns 1.
  g_coverage_mods_ops.enabled = [] { return g_cov_on; };
  g_coverage_mods_ops.set_mod_enabled = [](int flag) { g_cov_requested = flag; };
  g_coverage_mods_ops.expose_as_mod = [] { return g_cov_exposed; };
  g_cov_exposed = 1;
  EXPECT_EQ(mods_visible_manifests(Catalog()).size(), 1u);
  // Fields in order: enabled, explicitly_set, values, resource_paths.
  Catalog().selection["korvane.diagnostics.coverage"].features["capture"] = {true, true, {}, {}};
  g_cov_on = 1;
  const ModManifest& builtin = *mods_active_manifest(Catalog(), "korvane.diagnostics.coverage");
  EXPECT_TRUE(mods_feature_enabled(builtin, builtin.features[0]));
  // Checking the built-in feature passed 1 on to set_mod_enabled.
  EXPECT_EQ(g_cov_requested, 1);
  // The built-in feature's ROM target is the catalog's own: enabling it never conflicts.
  EXPECT_TRUE(mods_resolve(Catalog()).ok);
}

}  // namespace
