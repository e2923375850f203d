// The shader picker on a scratch tree: which presets the folder scan lists and in what order,
// which stored paths select a preset, what a pick stores, and "Folder" with a stub URL opener.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/settings/settings_screen.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class ShaderPicker : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    root_ = tw_test::make_temp_dir("shader_picker");
    ASSERT_FALSE(root_.empty());
    shaders_ = root_ + "/assets/shaders";
    qel_shader_root_set(root_.c_str());
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    model_.shader_offered = 1;
    model_.platform_name = "SUPER NINTENDO";
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    qel_shader_root_set(nullptr);
    fs::remove_all(root_);
    HeadlessImGui::TearDown();
  }

  void Touch(const std::string& relative) {
    fs::path path = fs::path(shaders_) / relative;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(tw_test::write_text(path.string(), "shaders = 0\n"));
  }

  void Draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("picker");
    qel_shader_section(&model_, &theme_, 0.0f);
    ImGui::End();
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame([this] { Draw(); });
  }
  void Click(const std::string& label) { HeadlessImGui::Click(label, [this] { Draw(); }); }

  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const QelShaderPreset& preset : g_qel_shader_presets) names.push_back(preset.display_name);
    return names;
  }

  std::string root_, shaders_, old_cwd_;
  LauncherModel model_{};
};

TEST_F(ShaderPicker, ScanListsVisiblePresetsInByteOrderOfTheirNames) {
  qel_shader_scan();
  EXPECT_TRUE(g_qel_shader_presets.empty());  // no folder: nothing, and no folder made

  EXPECT_FALSE(fs::exists(shaders_));
  for (const char* file : {"crt/soft-glow.glslp", "_x/a.glslp", ".y/b.glsl", "crt/_draft/c.glslp", "crt/.d.glsl",
                           "xa.glsl", "xB.GLSLP", "plain.glsl", "plain-extra.glslp", "\xC3\x89" "clair.glsl",
                           "notes.txt", "crt/soft-glow.glslp.bak"})
    Touch(file);
  // Links that lead outside the folder, to a file and to a folder of presets, are not followed.
  fs::create_directories(root_ + "/outside");
  ASSERT_TRUE(tw_test::write_text(root_ + "/outside/far.glslp", "shaders = 0\n"));
  fs::create_symlink(root_ + "/outside/far.glslp", shaders_ + "/far.glslp");
  fs::create_directory_symlink(root_ + "/outside", shaders_ + "/elsewhere");
  // A link that leads nowhere is left out too.
  fs::create_symlink(root_ + "/missing.glslp", shaders_ + "/dangling.glslp");

  qel_shader_scan();
  // Byte order: "XB" before "Xa", a name before its longer form, the UTF-8 letter after ASCII.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Crt Soft Glow", "Plain", "Plain Extra", "XB", "Xa",
                                               "\xC3\x89" "clair"}));
  ASSERT_FALSE(g_qel_shader_presets.empty());
  EXPECT_EQ(g_qel_shader_presets[0].path, shaders_ + "/crt/soft-glow.glslp");
}

TEST_F(ShaderPicker, StoredPathInAnyFormSelectsItsPreset) {
  Touch("crt/soft-glow.glslp");
  Touch("plain.glsl");
  const std::string preset = shaders_ + "/crt/soft-glow.glslp";
  ASSERT_EQ(chdir((shaders_ + "/crt").c_str()), 0);
  struct Case {
    std::string stored;
    bool selects;
  };
  const Case cases[] = {
      {"assets/shaders/crt/soft-glow.glslp", true},  // as the picker stores it, beside the program
      {preset, true},                                // absolute
      {"soft-glow.glslp", true},                     // relative to the working folder
      {"assets\\shaders\\crt\\soft-glow.glslp", true},
      {"assets/shaders/./crt//../crt/soft-glow.glslp", true},
      {root_ + "\\assets\\shaders\\crt\\soft-glow.glslp", true},
      {"assets/shaders/plain.glsl", false},
      {"assets/shaders/crt/soft-glow.glsl", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qel_path_same_file(preset.c_str(), c.stored.c_str()), c.selects) << c.stored;
}

TEST_F(ShaderPicker, PickStoresThePathUnderTheAssetFolderAndClearEmptiesIt) {
  Touch("crt/soft-glow.glslp");
  Touch("plain.glsl");
  Frames(2);
  EXPECT_FALSE(Item("Clear##shader").enabled);
  // Opens the list, lets it settle where it opens, picks the preset and lets the list close.
  auto pick = [this](const std::string& name) {
    Click("Shader");
    Frames(1);
    Click("Shader: " + name);
    std::string stored = model_.settings.shader;
    Frames(2);
    return stored;
  };
  EXPECT_EQ(pick("Crt Soft Glow"), "assets/shaders/crt/soft-glow.glslp");
  EXPECT_TRUE(Item("Clear##shader").enabled);

  // Another console's picker stores the path relative to the working folder.
  model_.platform_name = "OTHER";
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(pick("Plain"), "assets/shaders/plain.glsl");
  ASSERT_EQ(chdir(shaders_.c_str()), 0);
  EXPECT_EQ(pick("Crt Soft Glow"), "crt/soft-glow.glslp");

  Click("Clear##shader");
  EXPECT_STREQ(model_.settings.shader, "");
}

TEST_F(ShaderPicker, FolderCreatesTheFolderAndOpensItsFileUrl) {
  // A root whose name needs escaping in a URL.
  const std::string odd = root_ + "/my shaders #1%";
  fs::create_directory(odd);
  qel_shader_root_set(odd.c_str());
  // The URL opener SDL runs on Linux, replaced by one that records what it was given.
  const std::string bin = root_ + "/bin", record = root_ + "/opened.txt";
  fs::create_directory(bin);
  ASSERT_TRUE(tw_test::write_text(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record +
                                                         ".part\" && mv \"" + record + ".part\" \"" + record +
                                                         "\"\n"));
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const char* path = getenv("PATH");
  std::string old_path = path ? path : "";
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);

  Frames(2);
  EXPECT_FALSE(fs::exists(odd + "/assets/shaders"));
  Click("Folder##shader");
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_TRUE(fs::is_directory(odd + "/assets/shaders"));
  ASSERT_TRUE(tw_test::wait_for_file(record, 60)) << "the URL opener never ran";
  EXPECT_EQ(tw_test::read_text(record), "file://" + root_ + "/my%20shaders%20%231%25/assets/shaders");
}

}  // namespace
