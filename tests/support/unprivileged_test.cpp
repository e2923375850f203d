#include "tests/support/unprivileged.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// The part runs as a user who meets permission bits, and still owns the test's scratch files.
TEST(Unprivileged, ThePartMeetsPermissionBitsAndOwnsTheScratchFiles) {
  const std::string dir = tw_test::make_temp_dir("unprivileged");
  const std::string locked = dir + "/locked.txt", own = dir + "/own.txt";
  ASSERT_TRUE(tw_test::write_text(locked, "secret"));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_TRUE(tw_test::write_text(own, "mine"));
  tw_test::run_unprivileged({dir}, [&] {
    EXPECT_NE(geteuid(), 0u);
    EXPECT_NE(getuid(), 0u);
    EXPECT_EQ(access(locked.c_str(), R_OK), -1);
    EXPECT_EQ(tw_test::read_text(own), "mine");
    EXPECT_TRUE(tw_test::write_text(dir + "/made.txt", "new"));
  });
  EXPECT_EQ(tw_test::read_text(dir + "/made.txt"), "new");
  const int status = tw_test::run_forked_unprivileged_in(
      dir, [] { return geteuid() != 0 && access("locked.txt", R_OK) == -1 && access("own.txt", W_OK) == 0 ? 0 : 1; },
      20);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::filesystem::remove_all(dir);
}

}  // namespace
