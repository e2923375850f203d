// Finding the project and the toolchain pack, and what the install puts into the descriptor.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/launcher/jobs/codegen_fixture.h"

namespace {

using codegen_test::CodegenTest;
using codegen_test::WriteScript;

// A project root needs the generator and the trevant/bank00.cfg marker. Without the marker,
// Install fails and leaves the descriptor with no jobs offered and a null generate entry.
TEST_F(CodegenTest, ProjectRootNeedsBothTheGeneratorAndTheMarker) {
  EXPECT_TRUE(codegen_is_project_root(root_.c_str()));
  std::filesystem::remove(root_ + "/trevant/bank00.cfg");
  EXPECT_FALSE(codegen_is_project_root(root_.c_str()));
  EXPECT_FALSE(Install());
  EXPECT_EQ(d_.jobs_offered, 0);  // no project: no jobs offered
  EXPECT_EQ(d_.generate, nullptr);
}

TEST_F(CodegenTest, ProjectRootFoundFromTheWorkingFolderUpwards) {
  // With the override variable unset, the search must start at the working folder and climb three
  // levels to reach root_.
  Unset("KORVANE_PROJECT_ROOT");
  std::string deep = root_ + "/a/b/c";
  std::filesystem::create_directories(deep);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(deep.c_str()), 0);
  codegen_set_environment(env_);
  std::string found;
  bool ok = codegen_find_project_root(&found);
  // The old working folder is restored before any ASSERT, because a failing ASSERT returns at once
  // and would leave later tests in the deep folder.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(ok);
  // Both sides are made canonical, so a relative or linked spelling of the same folder still
  // matches.
  EXPECT_EQ(std::filesystem::canonical(found), std::filesystem::canonical(root_));
}

// With the dispatch_v2.c marker present, setup is forced only by a non-empty value other than "0".
// Without the marker it is always forced. In every case setup_required equals setup_forced.
TEST_F(CodegenTest, ForcedSetup) {
  struct Case {
    bool marker;
    const char* variable;  // null: unset
    bool forced;
  } cases[] = {
      {true, nullptr, false}, {true, "0", false}, {true, "1", true},  {true, "", false},
      {true, "yes", true},    {false, nullptr, true}, {false, "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.marker ? "marker" : "no marker") + " / " + (c.variable ? c.variable : "unset"));
    std::string marker = root_ + "/src/gen/dispatch_v2.c";
    if (c.marker) codegen_test::WriteFile(marker, "");
    else std::filesystem::remove(marker);
    if (c.variable) SetVariable("KORVANE_FORCE_SETUP", c.variable);
    else Unset("KORVANE_FORCE_SETUP");
    ASSERT_TRUE(Install());
    EXPECT_EQ(d_.setup_forced, c.forced ? 1 : 0);
    EXPECT_EQ(d_.setup_required, c.forced ? 1 : 0);
  }
}

// Install fills the descriptor with the codegen entry points and the UI texts. The program path is
// the build folder plus "game", and the build folder defaults to root/build unless
// KORVANE_BUILD_DIR names another one.
TEST_F(CodegenTest, InstallOffersTheJobsWithTheirTexts) {
  ASSERT_TRUE(Install());
  EXPECT_EQ(d_.jobs_offered, 1);
  EXPECT_EQ(d_.toolchain_needed, 1);
  EXPECT_EQ(d_.generate, codegen_generate);
  EXPECT_EQ(d_.rebuild, codegen_schedule_rebuild);
  EXPECT_EQ(d_.tools_check, codegen_tools_ready);
  EXPECT_STREQ(d_.generate_title, "Generate C sources & rebuild");
  EXPECT_STREQ(d_.generate_button, "Generate & rebuild…");
  EXPECT_STREQ(d_.prepare_status, "Generating sources…");
  EXPECT_EQ(d_.build_after_prepare, 1);
  EXPECT_EQ(d_.restart_after_build, 1);
  EXPECT_EQ(codegen_state().exe_path, root_ + "/build/game");
  SetVariable("KORVANE_BUILD_DIR", base_ + "/elsewhere");
  ASSERT_TRUE(Install());
  EXPECT_EQ(codegen_state().exe_path, base_ + "/elsewhere/game");
}

// A subfolder counts as a pack when it has bin/cmake, and names starting with a dot are skipped.
// When both exist, "offline" wins over another subfolder such as v2.
TEST_F(CodegenTest, PackFoundThroughLatestOfflineOrAnotherSubfolder) {
  std::string pack;
  EXPECT_FALSE(codegen_find_pack(cache_, &pack));  // the folder does not exist
  WriteScript(cache_ + "/latest/bin/cmake", "#!/bin/sh\n");
  ASSERT_TRUE(codegen_find_pack(cache_, &pack));
  EXPECT_EQ(pack, cache_ + "/latest");
  std::filesystem::remove_all(cache_ + "/latest");
  WriteScript(cache_ + "/.hidden/bin/cmake", "#!/bin/sh\n");
  EXPECT_FALSE(codegen_find_pack(cache_, &pack));
  WriteScript(cache_ + "/v2/bin/cmake", "#!/bin/sh\n");
  ASSERT_TRUE(codegen_find_pack(cache_, &pack));
  EXPECT_EQ(pack, cache_ + "/v2");
  WriteScript(cache_ + "/offline/bin/cmake", "#!/bin/sh\n");
  ASSERT_TRUE(codegen_find_pack(cache_, &pack));
  EXPECT_EQ(pack, cache_ + "/offline");
  // The environment's cache variable leads there too.
  codegen_set_environment(env_);
  // codegen_toolchain_dir finds the same pack through the cache variable in env_, with no folder
  // passed in.
  ASSERT_TRUE(codegen_toolchain_dir(&pack));
  EXPECT_EQ(pack, cache_ + "/offline");
}

// The child environment puts pack/bin at the front of PATH and sets DUNMARK_TOOLCHAIN_DIR, CC (the
// pack's clang) and PYTHONNOUSERSITE. The test process's own environment stays without
// DUNMARK_TOOLCHAIN_DIR.
TEST_F(CodegenTest, ChildEnvironmentCarriesThePackWithoutTouchingOurs) {
  std::string pack = InstallStubPack();
  ASSERT_TRUE(Install());
  char error[256];
  ASSERT_TRUE(codegen_find_tools(error, sizeof error)) << error;
  EXPECT_EQ(codegen_cmake_path(), pack + "/bin/cmake");
  const std::vector<std::string>& env = codegen_child_environment();
  const char* path = codegen_env_lookup(env, "PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path).rfind(pack + "/bin:", 0), 0u) << path;
  EXPECT_STREQ(codegen_env_lookup(env, "DUNMARK_TOOLCHAIN_DIR"), pack.c_str());
  EXPECT_EQ(std::string(codegen_env_lookup(env, "CC")), pack + "/bin/clang");
  EXPECT_STREQ(codegen_env_lookup(env, "PYTHONNOUSERSITE"), "1");
  EXPECT_EQ(std::getenv("DUNMARK_TOOLCHAIN_DIR"), nullptr);
  // A second build of the environment does not add the pack to PATH twice.
  codegen_toolchain_env();
  std::string again = codegen_env_lookup(codegen_child_environment(), "PATH");
  // The first and last match of pack/bin are the same position, so it appears in PATH only once.
  EXPECT_EQ(again.find(pack + "/bin"), again.rfind(pack + "/bin"));
}

// With PATH reduced to one folder, tools are checked in the order cmake, ninja, python3, C
// compiler, and the first one missing is named. gcc is accepted as the compiler, and success
// leaves the error empty.
TEST_F(CodegenTest, MissingToolsAreNamed) {
  std::string bin = base_ + "/bin";
  struct Case {
    std::vector<const char*> tools;
    const char* message;
  } cases[] = {
      {{}, "cmake was not found (no toolchain pack, none on PATH)."},
      {{"cmake"}, "ninja was not found (no toolchain pack, none on PATH)."},
      {{"cmake", "ninja"}, "python3 was not found (no toolchain pack, none on PATH)."},
      {{"cmake", "ninja", "python3"}, "No C compiler found (toolchain pack incomplete?)."},
      {{"cmake", "ninja", "python3", "gcc"}, ""},
  };
  SetVariable("PATH", bin);
  for (const Case& c : cases) {
    // The folder is rebuilt for each case, so tools from an earlier case cannot leak into the
    // next.
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    for (const char* tool : c.tools) WriteScript(bin + "/" + tool, "#!/bin/sh\n");
    ASSERT_TRUE(Install());
    char error[256] = "";
    // The call succeeds exactly when the case expects no message.
    EXPECT_EQ(codegen_find_tools(error, sizeof error), c.message[0] == '\0');
    EXPECT_STREQ(error, c.message);
  }
}

}  // namespace
