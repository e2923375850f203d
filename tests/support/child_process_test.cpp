// What a test starts goes with the test: a child killed at its time limit takes what it started
// along, and the processes a test marked are found and ended wherever they went, also when the
// test ends on a failed ASSERT.
#include <gtest/gtest-spi.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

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

}  // namespace
