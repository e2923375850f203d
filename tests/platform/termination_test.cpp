#include "platform/termination.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

// Every wait below gives up after this: a signal the watch misses fails the test here, not at
// ctest's time limit.
constexpr std::chrono::seconds kGiveUpAfter{10};

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + kGiveUpAfter;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A task that stands for a box: it holds until released, like a box until its button.
struct Box {
  std::atomic<bool> open{false};
  std::atomic<bool> release{false};
  std::atomic<bool> closed{false};
  std::atomic<bool> gave_up{false};
  int signal_from_task = 0;  // sent by the task itself once open, when not 0
};

void HoldBox(void* raw) {
  Box* box = (Box*)raw;
  box->open = true;
  if (box->signal_from_task) kill(getpid(), box->signal_from_task);
  box->gave_up = !WaitFor([&] { return box->release.load(); });
  box->closed = true;
}

volatile sig_atomic_t g_seen = 0;
void RecordSignal(int signal) { g_seen = signal; }

TEST(TerminationRequest, ATaskThatEndsByItselfIsJoined) {
  Box box;
  box.release = true;
  EXPECT_EQ(platform_run_until_termination_request(HoldBox, &box), 0);
  EXPECT_TRUE(box.closed);
}

// Puts `handler` on `signal` (what stood there goes to *before, for the test to put back).
bool SetHandler(int signal, void (*handler)(int), struct sigaction* before) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return sigaction(signal, &action, before) == 0;
}

// The box never closes, yet the wait ends; the signal then reaches the handler that was there
// before (SDL's, which records a quit), and that handler is in place again.
TEST(TerminationRequest, SigtermAndSigintEndTheWaitAndGoOnToTheEarlierHandler) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    g_seen = 0;
    struct sigaction before = {}, after = {};
    ASSERT_TRUE(SetHandler(signal, RecordSignal, &before));
    static Box box;  // outlives the wait: the task's thread is left holding it
    box.open = false;
    box.release = false;
    box.signal_from_task = signal;
    EXPECT_EQ(platform_run_until_termination_request(HoldBox, &box), signal);
    EXPECT_FALSE(box.gave_up);
    EXPECT_EQ(g_seen, signal);
    ASSERT_EQ(sigaction(signal, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, RecordSignal);
    box.release = true;
    ASSERT_TRUE(WaitFor([] { return box.closed.load(); }));
    box.closed = false;
  }
}

// A process that ignores SIGTERM (started under nohup-like rules) keeps ignoring it.
TEST(TerminationRequest, AnIgnoredSignalStaysIgnored) {
  struct sigaction before = {}, after = {};
  ASSERT_TRUE(SetHandler(SIGTERM, SIG_IGN, &before));
  Box box;
  box.signal_from_task = SIGTERM;
  std::thread releaser([&] {
    WaitFor([&] { return box.open.load(); });
    box.release = true;
  });
  EXPECT_EQ(platform_run_until_termination_request(HoldBox, &box), 0);
  releaser.join();
  EXPECT_TRUE(box.closed);
  EXPECT_FALSE(box.gave_up);
  ASSERT_EQ(sigaction(SIGTERM, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}


// The task stands for SDL's box: it forks the box's own process (which shows nothing and waits for
// a signal, at most a while) and waits for it as SDL does.
struct BoxProcess {
  int pid_pipe = -1;  // the box process's pid goes here
};

void ForkBoxProcess(void* raw) {
  BoxProcess* box = (BoxProcess*)raw;
  pid_t child = fork();
  if (child == 0) {
    alarm(30);  // never lingers past the test, whatever happens
    for (;;) pause();
  }
  if (write(box->pid_pipe, &child, sizeof child) != (ssize_t)sizeof child) return;
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// The fault this guards against: the box's process inherited the watch's handler, ignored SIGTERM
// and SIGINT, and stayed on screen after the program ended. A stand-in program (its own process
// group, the default SIGTERM and SIGINT) waits on the box; SIGTERM to it, or a Ctrl-C to its whole
// group, must end both. A program that takes its time to end (its earlier handler only records
// the request) still loses the box at once, as on its button.
TEST(TerminationRequest, TheTasksForkedProcessEndsWithTheRequest) {
  struct Case {
    const char* name;
    int signal;
    bool whole_group;
    bool program_lingers;
  } const kCases[] = {{"SIGTERM to the program", SIGTERM, false, false},
                      {"SIGINT to the program", SIGINT, false, false},
                      {"Ctrl-C to the group", SIGINT, true, false},
                      {"SIGTERM to a program slow to end", SIGTERM, false, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      setpgid(0, 0);
      signal(SIGTERM, c.program_lingers ? RecordSignal : SIG_DFL);
      signal(SIGINT, SIG_DFL);
      close(fds[0]);
      static BoxProcess box;
      box.pid_pipe = fds[1];
      alarm(30);
      platform_run_until_termination_request(ForkBoxProcess, &box);
      for (;;) pause();  // lingers until the test ends it
    }
    close(fds[1]);
    pid_t box = 0;
    const bool reported = read(fds[0], &box, sizeof box) == (ssize_t)sizeof box && box > 0;
    close(fds[0]);
    EXPECT_TRUE(reported);
    kill(c.whole_group ? -program : program, c.signal);
    if (c.program_lingers) {
      if (reported) {
        EXPECT_TRUE(WaitFor([&] { return tw_test::process_gone(box); })) << "the box's process " << box << " stayed";
      }
      kill(program, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    const int ended_by = c.program_lingers ? SIGKILL : c.signal;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ended_by) << status;
    if (!reported) continue;
    EXPECT_TRUE(WaitFor([&] { return tw_test::process_gone(box); })) << "the box's process " << box << " outlived the program";
    kill(box, SIGKILL);
  }
}

// What a fork sees: its death signal and whether SIGTERM and SIGINT keep the parent's handler.
struct ForkView {
  int death_signal = -1;
  bool term_default = false;
  bool int_default = false;
  bool int_ignored = false;
  bool ran = false;  // the child's own code ran (the fork was not ended at once)
};

// Forks a child that reports its view and ends; the parent reaps it. Async-signal-safe in the child.
ForkView ForkAndLook(void) {
  ForkView view;
  int fds[2];
  if (pipe(fds) != 0) return view;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    ForkView seen;
    prctl(PR_GET_PDEATHSIG, &seen.death_signal);
    struct sigaction term = {}, interrupt = {};
    sigaction(SIGTERM, nullptr, &term);
    sigaction(SIGINT, nullptr, &interrupt);
    seen.term_default = term.sa_handler == SIG_DFL;
    seen.int_default = interrupt.sa_handler == SIG_DFL;
    seen.int_ignored = interrupt.sa_handler == SIG_IGN;
    seen.ran = true;
    _exit(write(fds[1], &seen, sizeof seen) == (ssize_t)sizeof seen ? 0 : 2);
  }
  close(fds[1]);
  if (child > 0) {
    if (read(fds[0], &view, sizeof view) != (ssize_t)sizeof view) view = ForkView();
    int status = 0;
    waitpid(child, &status, 0);
  }
  close(fds[0]);
  return view;
}

struct LookingTask {
  ForkView view;
  std::atomic<bool> go{true};
  std::atomic<bool> done{false};
  int signal_first = 0;  // sent by the task itself before it forks, when not 0
};

void LookFromTheTask(void* raw) {
  LookingTask* task = (LookingTask*)raw;
  if (task->signal_first) kill(getpid(), task->signal_first);
  WaitFor([&] { return task->go.load(); });
  task->view = ForkAndLook();
  task->done = true;
}

TEST(TerminationRequest, TheTasksForkTakesTheDefaultsAndDiesWithItsParent) {
  LookingTask task;
  EXPECT_EQ(platform_run_until_termination_request(LookFromTheTask, &task), 0);
  EXPECT_TRUE(task.view.ran);
  EXPECT_EQ(task.view.death_signal, SIGKILL);
  EXPECT_TRUE(task.view.term_default);
  EXPECT_TRUE(task.view.int_default);
}

// A program run with SIGINT ignored (a background job without job control) has a box that
// ignores it too.
TEST(TerminationRequest, AnIgnoredSignalStaysIgnoredInTheTasksFork) {
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &ignore, &before), 0);
  LookingTask task;
  EXPECT_EQ(platform_run_until_termination_request(LookFromTheTask, &task), 0);
  sigaction(SIGINT, &before, nullptr);
  EXPECT_TRUE(task.view.ran);
  EXPECT_TRUE(task.view.int_ignored);
  EXPECT_TRUE(task.view.term_default);
}

// Children that must outlive the program (the launcher's deferred rebuild) are started from other
// threads: a box wait running meanwhile gives them no death signal.
TEST(TerminationRequest, AForkFromAnotherThreadDuringTheWaitIsLeftAlone) {
  Box box;
  ForkView view;
  std::thread other([&] {
    WaitFor([&] { return box.open.load(); });
    view = ForkAndLook();
    box.release = true;
  });
  EXPECT_EQ(platform_run_until_termination_request(HoldBox, &box), 0);
  other.join();
  EXPECT_TRUE(view.ran);
  EXPECT_EQ(view.death_signal, 0);
  EXPECT_FALSE(view.term_default);  // the watch's handler, as any fork during the wait
}

// A box asked for after the request ended the wait never shows: its process ends at once.
TEST(TerminationRequest, ATasksForkAfterTheRequestEndsAtOnce) {
  g_seen = 0;
  struct sigaction earlier = {}, before = {};
  earlier.sa_handler = RecordSignal;
  sigemptyset(&earlier.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &earlier, &before), 0);
  static LookingTask task;  // outlives the wait: the task's thread is left holding it
  task.go = false;
  task.signal_first = SIGTERM;
  EXPECT_EQ(platform_run_until_termination_request(LookFromTheTask, &task), SIGTERM);
  task.go = true;
  ASSERT_TRUE(WaitFor([] { return task.done.load(); }));
  sigaction(SIGTERM, &before, nullptr);
  EXPECT_EQ(g_seen, SIGTERM);
  EXPECT_FALSE(task.view.ran);
}

// A dialog's wait notes the request and does its own ending first: the earlier handler (SDL's,
// or the default that ends the process) sees the signal only when the watch ends, and is in place
// again then. One watch at a time.
TEST(TerminationWatch, ARequestIsNotedThenPassedOnWhenTheWatchEnds) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    g_seen = 0;
    struct sigaction before = {}, after = {};
    ASSERT_TRUE(SetHandler(signal, RecordSignal, &before));
    ASSERT_TRUE(platform_termination_watch_begin());
    EXPECT_FALSE(platform_termination_watch_begin());
    EXPECT_EQ(platform_termination_watch_signal(), 0);
    raise(signal);
    EXPECT_EQ(platform_termination_watch_signal(), signal);
    EXPECT_EQ(g_seen, 0);
    platform_termination_watch_end();
    EXPECT_EQ(g_seen, signal);
    ASSERT_EQ(sigaction(signal, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, RecordSignal);
  }
}

TEST(TerminationWatch, AnIgnoredSignalStaysIgnored) {
  struct sigaction before = {}, after = {};
  ASSERT_TRUE(SetHandler(SIGTERM, SIG_IGN, &before));
  ASSERT_TRUE(platform_termination_watch_begin());
  raise(SIGTERM);
  EXPECT_EQ(platform_termination_watch_signal(), 0);
  platform_termination_watch_end();
  ASSERT_EQ(sigaction(SIGTERM, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

}  // namespace
