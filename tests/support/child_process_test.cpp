// What a test starts goes with the test: a child killed at its time limit takes what it started
// along, and the processes a test marked are found and ended wherever they went, also when the
// test ends on a failed ASSERT. A run signals nothing it did not start, and keeps its output whole.
#include <gtest/gtest-spi.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
    std::istringstream ids(tw_test::process_status_field(std::stoi(name), "Uid"));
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

namespace {

// SIGCHLD ignored while it lives, so that the caller's children are reaped unseen; put back after.
class IgnoringSigchld {
 public:
  IgnoringSigchld() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &before_);
  }
  ~IgnoringSigchld() { sigaction(SIGCHLD, &before_, nullptr); }
  IgnoringSigchld(const IgnoringSigchld&) = delete;
  IgnoringSigchld& operator=(const IgnoringSigchld&) = delete;

 private:
  struct sigaction before_ = {};
};

}  // namespace

// A child whose end cannot be waited for (its caller ignores SIGCHLD, so the system reaps it unseen)
// has no status to report: never a success, and the failure says so. Each case runs in a forked
// child with a time limit, so that a runner that spins on the failed wait fails the case instead of
// hanging it, and this process keeps its own SIGCHLD.
TEST(ChildProcess, AChildThatCannotBeWaitedForIsNoSuccess) {
  const std::string dir = tw_test::make_temp_dir("forked_unwaited");
  const struct {
    const char* what;
    int (*run)(const std::string& dir);  // 0 when the unwaited child was no success
  } cases[] = {
      {"run_forked_in, its child exiting 0",
       [](const std::string& dir) {
         const int inner = tw_test::run_forked_in(dir, [] { return 0; }, 30);
         return WIFEXITED(inner) && WEXITSTATUS(inner) == 0 ? 1 : 0;
       }},
      {"run_child, its program exiting 0",
       [](const std::string& dir) {
         const tw_test::ChildResult run = tw_test::run_child("/bin/true", {}, {}, dir, "", 10);
         if (run.code != 0 && run.output.find("wait failed: ") != std::string::npos) return 0;
         std::fprintf(stderr, "run_child gave code %d, said: %s\n", run.code, run.output.c_str());
         return 1;
       }},
      {"run_unprivileged, its part failing",
       [](const std::string& dir) {
         // Not root: the part runs in place, with no child to wait for.
         if (geteuid() != 0) return 0;
         testing::TestPartResultArray failures;
         {
           testing::ScopedFakeTestPartResultReporter caught(
               testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
           // The part fails by its exit status: a failure it reported would go to the catcher it
           // inherits, not to its status.
           tw_test::run_unprivileged(
               {dir},
               [] {
                 std::fflush(nullptr);
                 _exit(1);
               },
               30);
         }
         for (int i = 0; i < failures.size(); ++i)
           if (std::string(failures.GetTestPartResult(i).message()).find("wait failed: ") != std::string::npos)
             return 0;
         std::fprintf(stderr, "run_unprivileged reported %d failure(s), none of a failed wait\n", failures.size());
         return 1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = c.run;
    const int outer = tw_test::run_forked_in(
        dir,
        [&dir, run] {
          const IgnoringSigchld ignoring;
          return run(dir);
        },
        60);
    EXPECT_TRUE(WIFEXITED(outer) && WEXITSTATUS(outer) == 0)
        << (WIFEXITED(outer) ? "exit " + std::to_string(WEXITSTATUS(outer)) : "status " + std::to_string(outer))
        << ": the unwaited child was taken for a success, or its failure did not say why";
  }
  std::filesystem::remove_all(dir);
}

namespace {

// The id the runner's child gets in the namespace of ReapedIdTakenByABystander.
constexpr pid_t kChildId = 100;

// Makes the next process started in this process-id namespace `pid`; false when it cannot.
bool NextPidIs(pid_t pid) {
  return tw_test::write_text("/proc/sys/kernel/ns_last_pid", std::to_string(pid - 1));
}

// Until `done` holds or 20 s have passed; false then.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(1000);
  }
  return true;
}

// The runner's child, as `cat go`: opens the FIFO "go", which lets the bystander's maker go on,
// and ends once the maker closes it (so the maker can look at it and stop the runner first).
void OpensTheGo() {
  const int go = open("go", O_RDONLY);
  if (go < 0) return;
  for (char byte; read(go, &byte, 1) > 0;) {
  }
  close(go);
}

// A child of the caller's that holds `pid`, in a group of that id; -1 when none could get it. An
// id whose process is gone can stay taken a moment longer (the system frees the number after the
// process is out of sight), so a child that got another id is ended and the next one tried.
pid_t ForkHolding(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!NextPidIs(pid)) return -1;
    const pid_t child = fork();
    if (child == 0) {
      for (;;) pause();
    }
    if (child < 0) return -1;
    if (child == pid) return setpgid(child, child) == 0 ? child : -1;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    usleep(1000);
  }
  return -1;
}

// The bystander's maker, in the namespace of ReapedIdTakenInTheNamespace: once the runner's child
// (id kChildId) has opened the FIFO "go", stops the runner, lets the child end, gives the child's id
// (and a group of that id) to a bystander, and lets the runner go on. Once a byte on `done` says the
// run is over: 0 when the bystander was left alone (it ends by the SIGTERM sent it then, not
// before), 1 when it was signalled, from 30 when it could not be set up. Every wait is bounded, and
// the runner is let go on whatever happens, so that a case that cannot be set up fails and does not
// hang.
char MakesABystander(int done) {
  signal(SIGCHLD, SIG_DFL);  // the bystander is waited for here
  const pid_t runner = getppid();
  const char set_up = [runner, done] {
    int go = -1;  // a writer's open waits for a reader: without one it fails at once
    bool over = false;  // the run ended before its child opened "go"
    if (!WaitUntil([&go, &over, done] {
          pollfd said = {done, POLLIN, 0};
          over = poll(&said, 1, 0) > 0;
          return over || (go = open("go", O_WRONLY | O_NONBLOCK)) >= 0;
        }))
      return 30;
    if (over) return 36;
    const bool theirs = tw_test::process_status_field(kChildId, "PPid") == std::to_string(runner);
    const bool stopped = kill(runner, SIGSTOP) == 0 &&
                         WaitUntil([runner] { return tw_test::process_status_field(runner, "State")[0] == 'T'; });
    close(go);
    if (!theirs) return 35;  // the runner's child did not get the id the case is about
    if (!stopped) return 31;
    if (!WaitUntil([] { return kill(kChildId, 0) != 0; })) return 32;
    return ForkHolding(kChildId) == kChildId ? 0 : 33;
  }();
  kill(runner, SIGCONT);
  char byte;
  if (read(done, &byte, 1) != 1 && set_up == 0) return 34;
  if (set_up != 0) return set_up;
  int ended = 0;
  return waitpid(kChildId, &ended, WNOHANG | WUNTRACED) == 0 && kill(kChildId, SIGTERM) == 0 &&
                 waitpid(kChildId, &ended, 0) == kChildId && WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM
             ? 0
             : 1;
}

// In a process-id namespace of its own, SIGCHLD ignored: `run` starts a child (id kChildId)
// through the runner under test, the child runs OpensTheGo and exits 0; meanwhile MakesABystander
// hands its id on. 0 when the run was no success and the bystander was left alone; 1 when it was
// signalled; 2 when the run was taken for a success; from 20 when the case could not be set up.
int ReapedIdTakenInTheNamespace(int (*run)()) {
  // A /proc of this namespace, so that ids read there are the ones signals reach (the runner's tree
  // kill reads them).
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return 20;
  if (mkfifo("go", 0600) != 0) return 21;
  int done[2], verdict[2];
  if (pipe(done) != 0 || pipe(verdict) != 0) return 22;
  const IgnoringSigchld ignoring;
  const pid_t maker = fork();
  if (maker == 0) {
    const char said = MakesABystander(done[0]);
    _exit(write(verdict[1], &said, 1) == 1 ? 0 : 1);
  }
  if (maker < 0) return 23;
  close(verdict[1]);
  if (!NextPidIs(kChildId)) return 24;
  const int ran = run();
  char said = 25;
  if (write(done[1], "x", 1) != 1 || read(verdict[0], &said, 1) != 1) return 25;
  if (said != 0) return said;
  return ran == 0 ? 0 : 2;
}

// Forks `work` and waits for it: its exit code, 13 when it did not exit, 12 when it cannot.
int InAChild(const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(work());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return 12;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 13;
}

// In a forked child (root): ReapedIdTakenInTheNamespace in a process-id namespace of its own (and
// a mount namespace, for its /proc). Its first process only waits: it adopts the orphans there,
// which would otherwise be the runner's children, and its end takes every other process along.
int ReapedIdTakenByABystander(int (*run)()) {
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return 10;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
  return InAChild([run] { return InAChild([run] { return ReapedIdTakenInTheNamespace(run); }); });
}

}  // namespace

// Once a child is reaped unseen its id is free, and the next process may get it: nothing is
// signalled through that id, nor through the group of that id. Each case runs in namespaces of its
// own, where the id can be handed to a bystander on purpose; only root can make them.
TEST(ChildProcess, TheIdOfAChildReapedUnseenIsNeverSignalled) {
  TW_REQUIRE_OR_SKIP(geteuid() == 0, "a process-id namespace of its own needs root");
  const std::string dir = tw_test::make_temp_dir("reaped_id");
  const struct {
    const char* what;
    int (*run)();  // 0 when the run was no success
  } cases[] = {
      {"run_child", [] { return tw_test::run_child("/bin/cat", {"go"}, {}, ".", "", 20).code != 0 ? 0 : 1; }},
      {"run_forked_in",
       [] {
         const int status = tw_test::run_forked_in(
             ".",
             [] {
               OpensTheGo();
               return 0;
             },
             20);
         return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
       }},
      {"run_unprivileged",
       [] {
         testing::TestPartResultArray failures;
         {
           testing::ScopedFakeTestPartResultReporter caught(
               testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
           tw_test::run_unprivileged({"."}, OpensTheGo, 20);
         }
         return failures.size() > 0 ? 0 : 1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir + "/go");
    const auto run = c.run;
    const int outer = tw_test::run_forked_in(dir, [run] { return ReapedIdTakenByABystander(run); }, 120);
    // 1: the bystander was signalled; 2: the run was taken for a success; 10-36: the case could not
    // be set up; -1: it hung.
    EXPECT_TRUE(WIFEXITED(outer) && WEXITSTATUS(outer) == 0)
        << (WIFEXITED(outer) ? "exit " + std::to_string(WEXITSTATUS(outer)) : "status " + std::to_string(outer));
  }
  fs::remove_all(dir);
}
