#include "platform/platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

namespace {

int count_entries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

TEST(Platform, ExecutablePathNamesThisTest) {
  char path[4096];
  ASSERT_TRUE(platform_executable_path(path, sizeof path));
  EXPECT_NE(std::string(path).find("platform_tests"), std::string::npos);
  char dir[4096];
  ASSERT_TRUE(platform_executable_dir(dir, sizeof dir));
  EXPECT_EQ(std::string(path).rfind(std::string(dir) + "/", 0), 0u);
  char tiny[4];
  EXPECT_FALSE(platform_executable_path(tiny, sizeof tiny));
}

TEST(Platform, MonotonicClockAdvances) {
  uint64_t a = platform_monotonic_ns();
  usleep(2000);
  uint64_t b = platform_monotonic_ns();
  EXPECT_GE(b - a, 2000000u);
}

TEST(Platform, PublishReplacesWholeAndKeepsMode) {
  std::string dir = tw_test::make_temp_dir("publish");
  std::string path = dir + "/config.ini";
  char error[256];
  ASSERT_TRUE(platform_publish_file(path.c_str(), "first\n", 6, error, sizeof error)) << error;
  EXPECT_EQ(tw_test::read_text(path), "first\n");
  chmod(path.c_str(), 0600);
  ASSERT_TRUE(platform_publish_file(path.c_str(), "second line\n", 12, error, sizeof error)) << error;
  EXPECT_EQ(tw_test::read_text(path), "second line\n");
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(count_entries(dir), 1);  // no temporary file left behind
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(Platform, PublishFailureLeavesTargetAlone) {
  char error[256];
  EXPECT_FALSE(platform_publish_file("/nonexistent-dir/x/file", "x", 1, error, sizeof error));
  EXPECT_NE(std::string(error).find("/nonexistent-dir/x/file"), std::string::npos);
}

TEST(Platform, ReplaceMovesAFinishedFileOverTheTarget) {
  std::string dir = tw_test::make_temp_dir("replace");
  std::string from = dir + "/export.json.tmp", to = dir + "/export.json";
  ASSERT_TRUE(tw_test::write_text(to, "old"));
  ASSERT_TRUE(tw_test::write_text(from, "new"));
  char error[256];
  ASSERT_TRUE(platform_replace_file(from.c_str(), to.c_str(), error, sizeof error)) << error;
  EXPECT_EQ(tw_test::read_text(to), "new");
  EXPECT_EQ(count_entries(dir), 1);
  // A target that is a folder cannot be replaced: both stay as they were.
  ASSERT_TRUE(tw_test::write_text(from, "newer"));
  std::string folder = dir + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(tw_test::write_text(folder + "/keep", "x"));
  EXPECT_FALSE(platform_replace_file(from.c_str(), folder.c_str(), error, sizeof error));
  EXPECT_NE(std::string(error).find(folder), std::string::npos);
  EXPECT_EQ(tw_test::read_text(from), "newer");
  EXPECT_FALSE(platform_replace_file((dir + "/missing").c_str(), to.c_str(), error, sizeof error));
  EXPECT_EQ(tw_test::read_text(to), "new");
}

}  // namespace
