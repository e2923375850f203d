// Shared by the binding tests: a scratch working folder, whole-file snapshots, and a write that is
// bound to fail (a folder standing where the publish step's temporary file goes).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "launcher/bindings/console_stores.h"
#include "tests/support/test_support.h"

class BindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.enter("launcher_binds"));
    dir_ = scratch_.path();
    ForgetStores();
  }
  static void ForgetStores() {
    psx_keybinds_forget();
    n64_input_forget();
    nes_keybinds_forget();
    genesis_settings_forget();
    gb_prefs_forget();
  }
  // Makes a fresh sub-folder the working folder, with every store forgotten; returns its path.
  std::string EnterFolder(const std::string& name) {
    const std::string folder = Path(name);
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(chdir(folder.c_str()), 0);
    ForgetStores();
    return folder;
  }
  void TearDown() override {
    ASSERT_TRUE(scratch_.leave());
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Read(const std::string& name) const { return tw_test::read_text(Path(name)); }
  void Write(const std::string& name, const std::string& text) const {
    ASSERT_TRUE(tw_test::write_text(Path(name), text));
  }
  // Every later publish of the file fails: its temporary name is taken by a folder.
  void BlockWrites(const std::string& name) const { ASSERT_EQ(mkdir((Path(name) + ".tmp").c_str(), 0755), 0); }
  // Name -> content of every regular file in the folder (the test's own by default).
  std::map<std::string, std::string> Snapshot(const std::string& folder = "") const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? dir_ : folder))
      if (entry.is_regular_file()) files[entry.path().filename().string()] = tw_test::read_text(entry.path().string());
    return files;
  }
  // The names whose content differs (or that appeared or went) between two snapshots.
  static std::string Changed(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after) {
    std::string names;
    for (const auto& [name, text] : after) {
      auto it = before.find(name);
      if (it == before.end() || it->second != text) names += (names.empty() ? "" : ",") + name;
    }
    for (const auto& [name, text] : before)
      if (!after.count(name)) names += (names.empty() ? "" : ",") + name;
    return names;
  }

  tw_test::ScratchWorkingDir scratch_;
  std::string dir_;
};
