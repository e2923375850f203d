// The Mods screen over the mods system's own provider table on a temporary mods root: packages
// installed through the Install button and the built-in browser, the views, a resource pointing
// at a missing file, and PLAY committing the selection that the next start reads.
#include <filesystem>
#include <string>

#include "launcher/shell/prepare_worker.h"
#include "launcher/widgets/file_picker.h"
#include "tests/launcher/pages/mods/mods_fixture.h"
#include "tests/mods/archive_test_support.h"
#include "tests/mods/mods_test_support.h"

namespace fs = std::filesystem;
using namespace mods_archive_test;

namespace {

std::string g_browser_start;  // where the built-in browser opens

// Puts the process-wide mods state back to rest, as the mods tests do.
struct ModsRest : mods_test::ModsTest {
  using ModsTest::Rest;
  void TestBody() override {}
};

const char* const kPackA =
    "group = \"Visual\"\n"  // of the feature "main"
    "[[feature]]\nid = \"clear\"\nname = \"Clear water\"\ngroup = \"Visual\"\n"
    "[[feature]]\nid = \"text\"\nname = \"Fast text\"\ngroup = \"Audio\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\n"
    "[[resource]]\nfeature = \"text\"\nid = \"font\"\nlabel = \"Font file\"\nfile_patterns = \"*.fnt\"\n";

class RealProvider : public ModsFixture {
 protected:
  void SetUp() override {
    ModsFixture::SetUp();
    base_ = fs::path(tw_test::make_temp_dir("mods_screen"));
    root_ = base_ / "preloaded";
    ModsRest::Rest();
  }
  void TearDown() override {
    qel_browser_reset(nullptr);
    ModsRest::Rest();
    std::error_code ec;
    fs::remove_all(base_, ec);
    ModsFixture::TearDown();
  }
  std::string Archive(const std::string& file, const std::string& id, const std::string& version,
                      const std::string& extra) {
    std::string path = (base_ / "downloads" / file).string();
    fs::create_directories(base_ / "downloads");
    EXPECT_TRUE(make_zip(path, {"--deflate", text_entry("manifest.toml", mods_test::manifest(id, version, extra))}));
    return path;
  }
  void Start() {
    ASSERT_EQ(snes_mod_runtime_initialize_c(root_.c_str(), mods_test::kGame, mods_test::kRomSha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    model_->mods_provider = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(model_->mods_provider, nullptr);
  }
  // The page with the built-in browser's modal drawn after it, as the main window does.
  std::function<void()> PageAndBrowser() {
    return [this] {
      qel_mods_page(model_.get(), &theme_);
      if (!g_qel_builtin_browser.open) return;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 800));
      ImGui::Begin("browser", nullptr, ImGuiWindowFlags_NoDecoration);
      qel_builtin_browser_modal(model_.get(), &theme_, false);
      ImGui::End();
    };
  }
  void ClickAll(const std::string& label) { ClickIn(label, PageAndBrowser()); }
  void DrawAll() {
    Draw(PageAndBrowser());
    Draw(PageAndBrowser());  // a new popup takes its place in its second frame
  }
  fs::path base_, root_;
};

TEST_F(RealProvider, InstallBrowseSwitchRollBackAndPlay) {
  TW_REQUIRE_PYTHON3();
  std::string a1 = Archive("a1.wendpak", "pack.a", "1.0.0", kPackA);
  std::string a2 = Archive("a2.wendpak", "pack.a", "1.1.0", kPackA);
  Start();
  // Install through the Install button and the built-in browser.
  g_qel_pick_open_file = [](const char* title, const char* const* patterns, int32_t count, const char* description,
                            std::function<void(const char*)> done) {
    FilePickerRequest request;
    request.title = title;
    for (int32_t i = 0; i < count; ++i) request.patterns.push_back(patterns[i]);
    request.description = description;
    request.start_path = g_browser_start;
    request.completion = std::move(done);
    qel_picker_open_builtin(nullptr, std::move(request));
  };
  g_browser_start = a1;
  DrawAll();
  EXPECT_TRUE(Drawn("Install .wendpak"));
  ClickAll("Install .wendpak");
  ASSERT_TRUE(g_qel_builtin_browser.open);
  EXPECT_EQ(g_qel_builtin_browser.patterns, (std::vector<std::string>{"*.wendpak"}));
  DrawAll();
  ClickAll("Use selected file");
  EXPECT_STREQ(model_->mods_status, "Package installed. Changes apply when you press PLAY.");

  // Grouping, sorting and search over the installed features.
  DrawAll();
  ASSERT_TRUE(Drawn("feature:pack.a/main"));
  EXPECT_LT(Item("group:Audio").min.y, Item("group:Visual").min.y);
  EXPECT_LT(Item("feature:pack.a/text").min.y, Item("feature:pack.a/clear").min.y);
  EXPECT_LT(Item("feature:pack.a/clear").min.y, Item("feature:pack.a/main").min.y);
  EXPECT_EQ(qel_mod_usable_feature_count(model_->mods_provider), 3);  // not the built-in one, locked and off
  launcher_copy_text(model_->mods_search, sizeof model_->mods_search, "WATER");
  DrawAll();
  EXPECT_TRUE(Drawn("feature:pack.a/clear"));
  EXPECT_FALSE(Drawn("feature:pack.a/text"));
  model_->mods_search[0] = '\0';

  // A resource pointing at a missing file shows the provider's status, not "verified".
  DrawAll();
  ClickAll("feature:pack.a/text");
  DrawAll();
  ASSERT_TRUE(Drawn("Select file"));
  g_qel_pick_open_file = [](const char*, const char* const*, int32_t, const char*,
                            std::function<void(const char*)> done) { done("/nonexistent/font.fnt"); };
  ClickAll("Select file");
  EXPECT_STREQ(model_->mods_status, "File not found");

  // A second version, then roll back to the first in the packages view.
  EXPECT_EQ(model_->mods_provider->provider_install(nullptr, a2.c_str()), 1);
  ClickAll("Installed packages");
  DrawAll();
  EXPECT_TRUE(Drawn("package:pack.a"));
  EXPECT_FALSE(Drawn("package:korvane.diagnostics.coverage"));
  ASSERT_TRUE(Drawn("##mod_version"));
  ClickAll("##mod_version");
  DrawAll();
  ClickAll("version:1.0.0");
  DrawAll();
  ModsProviderPackage package{};
  ASSERT_TRUE(model_->mods_provider->provider_package_get(nullptr, 0, &package));
  EXPECT_STREQ(package.version, "1.0.0");
  EXPECT_TRUE(Drawn("Remove"));

  // Enable a feature and press PLAY: the selection lands in state.toml and the next start reads it.
  ClickAll("Features");
  DrawAll();
  ClickAll("enabled:pack.a/clear");
  model_->mods_status[0] = '\0';
  qel_commit_play(model_.get());
  EXPECT_EQ(model_->action, kModelActionPlay) << model_->mods_status;
  ASSERT_TRUE(fs::is_regular_file(root_ / "state.toml"));
  EXPECT_NE(tw_test::read_text((root_ / "state.toml").string()).find("clear"), std::string::npos);

  ModsRest::Rest();
  Start();
  ModsProviderFeature feature{};
  bool found = false;
  for (int32_t i = 0; i < model_->mods_provider->provider_feature_count(nullptr); ++i) {
    ASSERT_TRUE(model_->mods_provider->provider_feature_get(nullptr, i, &feature));
    if (std::string(feature.id) == "clear") {
      found = true;
      EXPECT_EQ(feature.enabled, 1);
      EXPECT_STREQ(feature.package_version, "1.0.0");
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
