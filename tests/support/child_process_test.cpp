// What a test starts goes with the test: a child killed at its time limit takes what it started
// along, and the processes a test marked are found and ended wherever they went, also when the
// test ends on a failed ASSERT. A run signals nothing it did not start, and keeps its output whole.
#include <gtest/gtest-spi.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// The test's scratch folder, removed on every way out of the test.
struct ScratchDir {
  const std::string path = tw_test::make_temp_dir("child_process_test");
  ~ScratchDir() { fs::remove_all(path); }
};

// Whether process `pid` is gone, waiting at most 10 s (a killed process takes a moment to go).
bool GoneSoon(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (tw_test::process_gone(pid)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The process number a child wrote to `path`; 0 when there is none.
int PidIn(const std::string& path) {
  const std::string text = tw_test::read_text(path);
  return text.empty() ? 0 : std::stoi(text);
}

// Starts a shell whose background child outlives it, orphaned, with `mark` in the environment;
// the orphan's process number.
int StartOrphan(const std::string& dir, const std::string& mark) {
  tw_test::run_child("/bin/sh", {"-c", "sleep 120 & echo $! > orphan"}, {mark}, dir, "", 60);
  return PidIn(dir + "/orphan");
}

// A child that started a process of its own and then outlived its time limit: both are gone when
// the call returns, not only the child.
TEST(ChildProcess, AChildKilledAtItsTimeLimitTakesWhatItStartedAlong) {
  const ScratchDir dir;
  const struct {
    const char* what;
    int (*run)(const std::string& dir);  // the call's result
  } cases[] = {
      {"run_child",
       [](const std::string& dir) {
         return tw_test::run_child("/bin/sh", {"-c", "sleep 120 & echo $! > grandchild; echo $$ > child; wait"}, {},
                                   dir, "", 5)
             .code;
       }},
      {"run_forked_in",
       [](const std::string& dir) {
         return tw_test::run_forked_in(
             dir,
             [] {
               const pid_t grandchild = fork();
               if (grandchild == 0) {
                 pause();
                 _exit(0);
               }
               const bool noted = tw_test::write_text("grandchild", std::to_string(grandchild)) &&
                                  tw_test::write_text("child", std::to_string(getpid()));
               while (noted) pause();
               return 1;
             },
             5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"child", "grandchild"}) fs::remove(dir.path + "/" + name);
    EXPECT_EQ(c.run(dir.path), -1);
    const int child = PidIn(dir.path + "/child"), grandchild = PidIn(dir.path + "/grandchild");
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(tw_test::process_gone(child));
    EXPECT_TRUE(GoneSoon(grandchild)) << "the child's own child " << grandchild << " outlived it";
    if (!tw_test::process_gone(grandchild)) kill(grandchild, SIGKILL);
  }
}

// The processes a test marked are found when nobody's child any more, and ended; another test's
// stay.
TEST(MarkedProcesses, EndsTheMarkedProcessesAndOnlyThose) {
  const ScratchDir dir;
  tw_test::MarkedProcesses mine, others;
  const int orphan = StartOrphan(dir.path, mine.entry());
  ASSERT_GT(orphan, 0);
  const int other = StartOrphan(dir.path, others.entry());
  ASSERT_GT(other, 0);
  EXPECT_EQ(mine.running(), std::vector<int>{orphan});
  EXPECT_EQ(others.running(), std::vector<int>{other});
  mine.end_all();
  EXPECT_TRUE(GoneSoon(orphan)) << orphan;
  EXPECT_TRUE(mine.running().empty());
  EXPECT_FALSE(tw_test::process_gone(other)) << "another test's process was ended";
  others.end_all();
  EXPECT_TRUE(GoneSoon(other)) << other;
}

std::string g_dir;
int g_orphan = 0;

// A test that starts a marked process and then fails an ASSERT.
void StartsAndFails() {
  tw_test::MarkedProcesses started;
  g_orphan = StartOrphan(g_dir, started.entry());
  ASSERT_EQ(g_orphan, -1) << "planted failure";
}

TEST(MarkedProcesses, ATestEndedByAFailedAssertLeavesNothingRunning) {
  const ScratchDir dir;
  g_dir = dir.path;
  EXPECT_FATAL_FAILURE(StartsAndFails(), "planted failure");
  ASSERT_GT(g_orphan, 0);
  EXPECT_TRUE(GoneSoon(g_orphan)) << "process " << g_orphan << " outlived the failed test";
  if (!tw_test::process_gone(g_orphan)) kill(g_orphan, SIGKILL);
}

// A refused fork (a process limit) is a failure that says why, never a child that "exited 0".
// Root ignores the limit, so the part runs unprivileged; only the soft limit drops, so a part run
// in place (not as root) can put it back.
TEST(ChildProcess, AForkThatFailsIsAFailureThatSaysWhy) {
  const ScratchDir dir;
  tw_test::run_unprivileged({dir.path}, [&dir] {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NPROC, &limit), 0);
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &limit), 0);
    const tw_test::ChildResult run = tw_test::run_child("/bin/true", {}, {}, dir.path, "", 10);
    const int status = tw_test::run_forked_in(dir.path, [] { return 0; }, 10);
    limit.rlim_cur = soft;
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &limit), 0);
    EXPECT_NE(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("fork failed: Resource temporarily unavailable"), std::string::npos) << run.output;
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  });
}

// Whether a process other than `except` runs as `uid` (real, effective, saved or file-system id).
bool AnotherProcessRunsAs(uid_t uid, pid_t except) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == except) continue;
    const std::string status = tw_test::read_text(entry.path().string() + "/status");
    const size_t at = status.find("\nUid:");
    if (at == std::string::npos) continue;
    std::istringstream ids(status.substr(at + 5, status.find('\n', at + 1) - at - 5));
    for (unsigned long id; ids >> id;)
      if (id == uid) return true;
  }
  return false;
}

// A user id no process runs as: a part that signals "every process it may" (kill(-1)) as that user
// reaches its own processes only. Not "nobody", whom other tests' parts run as meanwhile.
uid_t UnusedUid() {
  for (uid_t uid = 3000000000u + uid_t(getpid() % 100000);; uid += 100000)
    if (!AnotherProcessRunsAs(uid, 0)) return uid;
}

// In a forked child: gives up root for `uid`, leads a process group of its own and starts a
// sibling that only waits; then runs `act` and reports whether the sibling was left alone (it ends
// by the SIGTERM sent it afterwards, not before). `act` runs only once this child can signal
// nothing but its own processes, so that even a fault in it harms none of the machine's.
int ActsBesideASibling(uid_t uid, int (*act)()) {
  if (setpgid(0, 0) != 0) return 10;
  if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 11;
  const std::string status = tw_test::read_text("/proc/self/status");
  if (getuid() != uid || geteuid() != uid || status.find("\nCapEff:\t0000000000000000\n") == std::string::npos)
    return 12;
  if (AnotherProcessRunsAs(uid, getpid())) return 13;
  const pid_t sibling = fork();
  if (sibling == 0) {
    for (;;) pause();
  }
  if (sibling < 0) return 14;
  const int acted = act();
  int ended = 0;
  const bool left_alone = waitpid(sibling, &ended, WNOHANG | WUNTRACED) == 0 && kill(sibling, SIGTERM) == 0 &&
                          waitpid(sibling, &ended, 0) == sibling && WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM;
  if (!left_alone) kill(sibling, SIGKILL);
  return left_alone ? acted : 1;
}

// An id of 0 or below names no tree (0 is the caller's group, -1 every process it may signal, -N a
// group): a tree kill there signals nothing. A run whose fork fails while the caller has another
// child running must not wait on "any child" (-1) and then end "the tree" at -1. Each case runs as a
// user of its own (UnusedUid), so a fault here can reach nothing but the case's own processes; only
// root can give it one, and no case runs without.
TEST(ChildProcess, NothingIsSignalledThroughAnIdOfZeroOrBelow) {
  TW_REQUIRE_OR_SKIP(geteuid() == 0, "each case needs a user of its own, which only root can give");
  const ScratchDir dir;
  const struct {
    const char* what;
    int (*act)();  // 0 when it went as it should
  } cases[] = {
      {"a tree at 0",
       [] {
         tw_test::kill_process_tree(0);
         return 0;
       }},
      {"a tree at -1",
       [] {
         tw_test::kill_process_tree(-1);
         return 0;
       }},
      {"a tree at minus the group's id",
       [] {
         tw_test::kill_process_tree(-getpgrp());
         return 0;
       }},
      {"a run whose fork fails",
       [] {
         const rlimit none = {0, 0};
         if (setrlimit(RLIMIT_NPROC, &none) != 0) return 20;
         return tw_test::run_child("/bin/true", {}, {}, ".", "", 2).code != 0 ? 0 : 21;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uid_t uid = UnusedUid();
    const auto act = c.act;
    const int status = tw_test::run_forked_in(dir.path, [uid, act] { return ActsBesideASibling(uid, act); }, 10);
    // 1: the sibling was signalled; 10-14: the case could not be set up alone; 20, 21: the act failed;
    // -1: the child hung (it stopped itself).
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "status " + std::to_string(status));
  }
}

// Run only as the outer program of the test below, in a child of this binary.
constexpr const char* kProbeVariable = "TW_CHILD_PROCESS_PROBE";

TEST(ChildProcessProbe, DISABLED_RunsAProgramInTheSameFolder) {
  if (!std::getenv(kProbeVariable)) GTEST_SKIP() << "runs only as the outer program of a ChildProcess test";
  std::printf("outer: before\n");
  std::fflush(stdout);
  const tw_test::ChildResult inner =
      tw_test::run_child("/bin/echo", {"inner: said"}, {}, fs::current_path().string(), "", 30);
  std::printf("outer: after, the inner run said \"%s\"\n", inner.output.c_str());
}

// A run inside a run, in the same folder: each keeps its own log, so the outer output is whole from
// its start, and neither log stays behind.
TEST(ChildProcess, ARunInsideARunInTheSameFolderLeavesTheOuterOutputWhole) {
  const ScratchDir dir;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string name = "ChildProcessProbe.DISABLED_RunsAProgramInTheSameFolder";
  const tw_test::ChildResult run =
      tw_test::run_child(self, {"--gtest_also_run_disabled_tests", "--gtest_filter=" + name},
                         {std::string(kProbeVariable) + "=1"}, dir.path, "", 60);
  // In order, and nothing written over (a log shared with the inner run was: NULs in its place).
  const std::string lines[] = {"[ RUN      ] " + name, "outer: before\n",
                               "outer: after, the inner run said \"inner: said\n\"\n", "[       OK ] " + name};
  size_t at = 0;
  for (const std::string& line : lines) at = at == std::string::npos ? at : run.output.find(line, at);
  EXPECT_NE(at, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\0'), std::string::npos);
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(fs::is_empty(dir.path)) << "a log stayed behind";
}

}  // namespace

// A child whose end cannot be waited for (its caller ignores SIGCHLD, so the system reaps it unseen)
// has no status to report: never a success.
TEST(ChildProcess, AChildThatCannotBeWaitedForIsNoSuccess) {
  const std::string dir = tw_test::make_temp_dir("forked_unwaited");
  const int outer = tw_test::run_forked_in(
      dir,
      [&dir] {
        signal(SIGCHLD, SIG_IGN);
        const int inner = tw_test::run_forked_in(dir, [] { return 0; }, 30);
        return WIFEXITED(inner) && WEXITSTATUS(inner) == 0 ? 1 : 0;
      },
      60);
  EXPECT_TRUE(WIFEXITED(outer)) << outer;
  EXPECT_EQ(WEXITSTATUS(outer), 0) << "the unwaited child was taken for a success";
  std::filesystem::remove_all(dir);
}
