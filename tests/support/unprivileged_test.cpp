#include "tests/support/unprivileged.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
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

// Run only as the probes of the test below, each in a child of this binary: the part that fails
// is the unprivileged one, and nothing else in the probe does.
constexpr const char* kProbeVariable = "TW_UNPRIVILEGED_PROBE";

void Probe(void (*body)()) {
  if (!std::getenv(kProbeVariable)) GTEST_SKIP() << "runs only as a probe of Unprivileged.AFailureInThePartFailsTheTest";
  tw_test::run_unprivileged({}, body, 30);
}

TEST(UnprivilegedProbe, DISABLED_FailedExpectation) {
  Probe([] { EXPECT_EQ(geteuid(), 0u) << "planted: a failed expectation in the unprivileged part"; });
}
TEST(UnprivilegedProbe, DISABLED_FailedAssertion) {
  Probe([] {
    ASSERT_EQ(geteuid(), 0u) << "planted: a failed assertion in the unprivileged part";
    std::printf("unreached\n");
  });
}
TEST(UnprivilegedProbe, DISABLED_Crash) {
  Probe([] {
    std::fflush(nullptr);
    std::raise(SIGSEGV);
  });
}
TEST(UnprivilegedProbe, DISABLED_Passes) {
  Probe([] { EXPECT_NE(geteuid(), 0u); });
}

// A failed expectation, a failed assertion or a crash inside the unprivileged part fails the test
// that runs it; a part that passes does not. Each probe runs as a test of its own in a child of
// this binary, whose exit and report are what a test run sees.
TEST(Unprivileged, AFailureInThePartFailsTheTest) {
  const std::string dir = tw_test::make_temp_dir("unprivileged_probe");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* probe;
    bool fails;
    const char* said;  // in the probe's report
  } cases[] = {
      {"DISABLED_FailedExpectation", true, "planted: a failed expectation in the unprivileged part"},
      {"DISABLED_FailedAssertion", true, "planted: a failed assertion in the unprivileged part"},
      {"DISABLED_Crash", true, ""},
      {"DISABLED_Passes", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    const std::string name = std::string("UnprivilegedProbe.") + c.probe;
    const tw_test::ChildResult run = tw_test::run_child(
        self, {"--gtest_also_run_disabled_tests", "--gtest_filter=" + name}, {std::string(kProbeVariable) + "=1"},
        dir, "", 60);
    if (c.fails) {
      EXPECT_NE(run.code, 0) << run.output;
      EXPECT_NE(run.output.find("[  FAILED  ] " + name), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.code, 0) << run.output;
      EXPECT_NE(run.output.find("[       OK ] " + name), std::string::npos) << run.output;
    }
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("unreached"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
