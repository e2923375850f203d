#include "platform/termination.h"

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <atomic>

namespace {

constexpr int kWatched[] = {SIGTERM, SIGINT};

// One wait at a time: the handler posts here, as does the task's thread when it is done.
sem_t g_wake;
volatile sig_atomic_t g_signal = 0;
std::atomic<bool> g_waiting{false};

// Held by the waiter and by the task's thread; the last one to let go frees it (the waiter may
// leave first, when a signal ends the wait).
struct TaskRun {
  void (*task)(void*);
  void* argument;
  std::atomic<bool> done;
  std::atomic<int> holders;
};

void let_go(TaskRun* run) {
  if (run->holders.fetch_sub(1) == 1) delete run;
}

void on_termination_request(int signal) {
  if (!g_signal) g_signal = signal;
  int saved = errno;
  sem_post(&g_wake);
  errno = saved;
}

void* run_task(void* raw) {
  TaskRun* run = (TaskRun*)raw;
  run->task(run->argument);
  run->done.store(true);
  sem_post(&g_wake);
  let_go(run);
  return nullptr;
}

}  // namespace

int platform_run_until_termination_request(void (*task)(void* argument), void* argument) {
  bool idle = false;
  if (!g_waiting.compare_exchange_strong(idle, true)) {
    task(argument);
    return 0;
  }
  static bool semaphore_ready = false;
  if (!semaphore_ready) semaphore_ready = sem_init(&g_wake, 0, 0) == 0;
  if (!semaphore_ready) {
    g_waiting.store(false);
    task(argument);
    return 0;
  }
  while (sem_trywait(&g_wake) == 0) {
  }
  g_signal = 0;

  struct sigaction previous[2];
  bool installed[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    if (sigaction(kWatched[i], nullptr, &previous[i]) != 0) continue;
    if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction ours = {};
    ours.sa_handler = on_termination_request;
    ours.sa_flags = SA_RESTART;
    sigemptyset(&ours.sa_mask);
    installed[i] = sigaction(kWatched[i], &ours, nullptr) == 0;
  }

  TaskRun* run = new TaskRun{task, argument, {false}, {2}};
  pthread_t thread;
  const bool threaded = pthread_create(&thread, nullptr, run_task, run) == 0;
  if (threaded) {
    while (!run->done.load() && !g_signal) {
      if (sem_wait(&g_wake) != 0 && errno != EINTR) break;
    }
  }
  for (int i = 0; i < 2; ++i)
    if (installed[i]) sigaction(kWatched[i], &previous[i], nullptr);
  const int signal = (int)g_signal;
  bool finished = true;
  if (!threaded) {
    run_task(run);  // no thread to spare: the task runs here, unwatched
  } else if (run->done.load() || !signal) {
    pthread_join(thread, nullptr);
  } else {
    pthread_detach(thread);  // still inside the task
    finished = false;
  }
  let_go(run);
  // A request that came while the wait ran goes on to the handler in place before it.
  if (signal) raise(signal);
  g_waiting.store(false);
  return finished ? 0 : signal;
}
