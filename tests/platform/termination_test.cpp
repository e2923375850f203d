#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/test_support.h"

namespace {

// A task that stands for a box: it holds until released, like a box until its button.
struct Box {
  std::atomic<bool> open{false};
  std::atomic<bool> release{false};
  std::atomic<bool> closed{false};
  int signal_from_task = 0;  // sent by the task itself once open, when not 0
};

void HoldBox(void* raw) {
  Box* box = (Box*)raw;
  box->open = true;
  if (box->signal_from_task) kill(getpid(), box->signal_from_task);
  while (!box->release) std::this_thread::yield();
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

// The box never closes, yet the wait ends; the signal then reaches the handler that was there
// before (SDL's, which records a quit), and that handler is in place again.
TEST(TerminationRequest, SigtermAndSigintEndTheWaitAndGoOnToTheEarlierHandler) {
  for (int signal : {SIGTERM, SIGINT}) {
    g_seen = 0;
    struct sigaction earlier = {}, before = {}, after = {};
    earlier.sa_handler = RecordSignal;
    sigemptyset(&earlier.sa_mask);
    ASSERT_EQ(sigaction(signal, &earlier, &before), 0);
    static Box box;  // outlives the wait: the task's thread is left holding it
    box.open = false;
    box.release = false;
    box.signal_from_task = signal;
    EXPECT_EQ(platform_run_until_termination_request(HoldBox, &box), signal);
    EXPECT_EQ(g_seen, signal);
    ASSERT_EQ(sigaction(signal, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, RecordSignal);
    box.release = true;
    while (!box.closed) std::this_thread::yield();
    box.closed = false;
  }
}

// A process that ignores SIGTERM (started under nohup-like rules) keeps ignoring it.
TEST(TerminationRequest, AnIgnoredSignalStaysIgnored) {
  struct sigaction ignore = {}, before = {}, after = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &before), 0);
  Box box;
  box.signal_from_task = SIGTERM;
  std::thread releaser([&] {
    while (!box.open) std::this_thread::yield();
    box.release = true;
  });
  EXPECT_EQ(platform_run_until_termination_request(HoldBox, &box), 0);
  releaser.join();
  EXPECT_TRUE(box.closed);
  ASSERT_EQ(sigaction(SIGTERM, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

}  // namespace
