#include "tests/support/unprivileged.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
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

void Probe(const std::function<void()>& body, const std::vector<std::string>& trees = {}, int timeout_seconds = 30) {
  if (!std::getenv(kProbeVariable)) GTEST_SKIP() << "runs only as a probe of Unprivileged.AFailureInThePartFailsTheTest";
  tw_test::run_unprivileged(trees, body, timeout_seconds);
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

// The folder a probe writes the ids of the processes it starts to ("pids.txt"), one per line.
std::string ProbeFolder() {
  const char* dir = std::getenv("TW_UNPRIVILEGED_PROBE_DIR");
  return dir ? dir : "";
}

// Notes a process the probe started in the probe folder's "pids.txt".
void NoteStarted(const std::string& dir, pid_t pid) {
  FILE* pids = std::fopen((dir + "/pids.txt").c_str(), "a");
  if (pids) std::fprintf(pids, "%d\n", (int)pid);
  if (pids) std::fclose(pids);
}

// Starts a process orphaned inside the part's process group: its parent has ended, so it hangs
// below nothing of the part's, and only the end of the group ends it.
void StartOrphanInTheGroup(const std::string& dir) {
  const pid_t parent = fork();
  if (parent == 0) {
    const pid_t orphan = fork();
    if (orphan == 0) {
      execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (orphan > 0) NoteStarted(dir, orphan);
    _exit(orphan > 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_GT(parent, 0);
  ASSERT_EQ(waitpid(parent, &status, 0), parent);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the orphan was not started";
}

TEST(UnprivilegedProbe, DISABLED_HangsWithProcessesRunning) {
  const std::string dir = ProbeFolder();
  Probe(
      [&dir] {
        // One in the part's process group, one in a session of its own, one orphaned in the group:
        // all end with the part.
        for (const bool own_session : {false, true}) {
          const pid_t pid = fork();
          if (pid == 0) {
            if (own_session) setsid();
            execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
            _exit(127);
          }
          NoteStarted(dir, pid);
        }
        StartOrphanInTheGroup(dir);
        for (;;) pause();
      },
      {dir}, 3);
}
TEST(UnprivilegedProbe, DISABLED_PassesWithAnOrphanRunning) {
  const std::string dir = ProbeFolder();
  Probe([&dir] { StartOrphanInTheGroup(dir); }, {dir});
}
TEST(UnprivilegedProbe, DISABLED_RunsAProgramThatHangs) {
  const std::string dir = ProbeFolder();
  Probe(
      [&dir] {
        const tw_test::ChildResult run =
            tw_test::run_child("/bin/sleep", {"300"}, {}, dir, "echo $$ >> pids.txt", 600);
        EXPECT_EQ(run.code, 0) << "planted: a program that hangs in the unprivileged part\n" << run.output;
      },
      {dir}, 10);
}

// A failed expectation, a failed assertion or a crash inside the unprivileged part fails the test
// that runs it; a part that passes does not. Whatever the part started is gone once it has ended,
// by itself or at its limit, also a process orphaned in its group. Each probe runs as a test of its
// own in a child of this binary, whose exit and report are what a test run sees.
TEST(Unprivileged, AFailureInThePartFailsTheTest) {
  const std::string dir = tw_test::make_temp_dir("unprivileged_probe");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* probe;
    bool fails;
    const char* said;  // in the probe's report
    int started = 0;   // processes the part started, each gone once the probe has ended
    const char* unsaid = "unreached";
    const char* said_too = "";
  } cases[] = {
      {"DISABLED_FailedExpectation", true, "planted: a failed expectation in the unprivileged part"},
      {"DISABLED_FailedAssertion", true, "planted: a failed assertion in the unprivileged part"},
      {"DISABLED_Crash", true, ""},
      {"DISABLED_Passes", false, ""},
      {"DISABLED_HangsWithProcessesRunning", true,
       "the unprivileged part ran longer than 3 s and was ended, with every process it started", 3},
      {"DISABLED_PassesWithAnOrphanRunning", false, "", 1},
      // The program is ended by the inner limit, before the part's own, and its output is reported.
      {"DISABLED_RunsAProgramThatHangs", true, "planted: a program that hangs in the unprivileged part", 1,
       "ran longer than", "(killed after "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    const std::string name = std::string("UnprivilegedProbe.") + c.probe;
    std::filesystem::remove(dir + "/pids.txt");
    const tw_test::ChildResult run = tw_test::run_child(
        self, {"--gtest_also_run_disabled_tests", "--gtest_filter=" + name},
        {std::string(kProbeVariable) + "=1", "TW_UNPRIVILEGED_PROBE_DIR=" + dir}, dir, "", 60);
    std::istringstream pids(tw_test::read_text(dir + "/pids.txt"));
    int started = 0;
    for (int pid; pids >> pid; ++started) {
      // A killed process takes a moment to be gone; one that runs on stays.
      for (int waited = 0; waited < 200 && !tw_test::process_gone(pid); ++waited) usleep(10000);
      EXPECT_TRUE(tw_test::process_gone(pid)) << "process " << pid << " runs on";
      if (!tw_test::process_gone(pid)) kill(pid, SIGKILL);  // never left behind by this test
    }
    EXPECT_EQ(started, c.started) << run.output;
    EXPECT_NE(run.output.find(c.said_too), std::string::npos) << run.output;
    if (c.fails) {
      EXPECT_NE(run.code, 0) << run.output;
      EXPECT_NE(run.output.find("[  FAILED  ] " + name), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.code, 0) << run.output;
      EXPECT_NE(run.output.find("[       OK ] " + name), std::string::npos) << run.output;
    }
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(c.unsaid), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
