#include "platform/termination.h"

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>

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
  pid_t process;   // the waiting process, for its forks to know their parent
  uint32_t serial;  // which wait this is
};

// Shared with the task's forks (a private copy would not see the waiter's later writes): the
// newest fork of the task, and the last wait that ended on a termination request (its process
// and serial: a forked process that waits in turn shares the page).
struct SharedWithForks {
  std::atomic<pid_t> forked;
  std::atomic<uint64_t> abandoned;
};
SharedWithForks* g_shared = nullptr;
uint32_t g_serial = 0;

uint64_t wait_key(pid_t process, uint32_t serial) { return (uint64_t)(uint32_t)process << 32 | serial; }

// The run the calling thread works for: set only on a task's own thread while the task runs.
// A fork copies it, so the child knows it was made by the task (the system box's process).
thread_local TaskRun* t_task_run = nullptr;

void let_go(TaskRun* run) {
  if (run->holders.fetch_sub(1) == 1) delete run;
}

void on_termination_request(int signal) {
  if (!g_signal) g_signal = signal;
  int saved = errno;
  sem_post(&g_wake);
  errno = saved;
}

// A process forked by the task (the system box draws from one) must not outlive the program:
// it gets the default SIGTERM and SIGINT (a Ctrl-C reaches the whole group; our handler would
// only post in the child's copy of the watch), it is killed when its parent ends, and it tells
// the waiter its number so that a request can end it at once. Forks from other threads
// (programs meant to outlive this one) are left alone.
void on_fork_child(void) {
  TaskRun* run = t_task_run;
  if (!run) return;
  sigset_t watched;
  sigemptyset(&watched);
  for (int signal : kWatched) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigaddset(&watched, signal);
  }
  pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
  // SIGKILL: the child has nothing to save; its X connection (and so its window) closes with it.
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // The parent may have ended before the death signal was set, or already been asked to end
  // (the waiter sets `abandoned` before it reads `forked`, this child the other way round).
  if (g_shared) g_shared->forked.store(getpid());
  if (getppid() != run->process || (g_shared && g_shared->abandoned.load() == wait_key(run->process, run->serial))) _exit(1);
}

void prepare_fork_watch(void) {
  void* page = mmap(nullptr, sizeof(SharedWithForks), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) g_shared = new (page) SharedWithForks{{0}, {0}};
  pthread_atfork(nullptr, nullptr, on_fork_child);
}

// A request closes the box as its button would: its process goes at once, not only when this
// one has finished ending.
void end_forked_box(uint32_t serial) {
  if (!g_shared) return;
  g_shared->abandoned.store(wait_key(getpid(), serial));
  const pid_t box = g_shared->forked.exchange(0);
  // Only while it is still our child that nobody has reaped: its number cannot belong to another.
  siginfo_t state;
  if (box > 0 && waitid(P_PID, (id_t)box, &state, WEXITED | WNOHANG | WNOWAIT) == 0) kill(box, SIGKILL);
}

void* run_task(void* raw) {
  TaskRun* run = (TaskRun*)raw;
  t_task_run = run;
  run->task(run->argument);
  t_task_run = nullptr;
  run->done.store(true);
  sem_post(&g_wake);
  let_go(run);
  return nullptr;
}

}  // namespace

namespace {

// Puts `handler` on SIGTERM and SIGINT, keeping what stood there; an ignored one stays ignored
// (installed[i] false).
void install_watch(void (*handler)(int), struct sigaction previous[2], bool installed[2]) {
  for (int i = 0; i < 2; ++i) {
    installed[i] = false;
    if (sigaction(kWatched[i], nullptr, &previous[i]) != 0) continue;
    if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction ours = {};
    ours.sa_handler = handler;
    ours.sa_flags = SA_RESTART;
    sigemptyset(&ours.sa_mask);
    installed[i] = sigaction(kWatched[i], &ours, nullptr) == 0;
  }
}

void restore_watch(const struct sigaction previous[2], const bool installed[2]) {
  for (int i = 0; i < 2; ++i)
    if (installed[i]) sigaction(kWatched[i], &previous[i], nullptr);
}

}  // namespace

int platform_run_until_termination_request(void (*task)(void* argument), void* argument) {
  bool idle = false;
  if (!g_waiting.compare_exchange_strong(idle, true)) {
    task(argument);
    return 0;
  }
  static pthread_once_t fork_watch_once = PTHREAD_ONCE_INIT;
  pthread_once(&fork_watch_once, prepare_fork_watch);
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
  const uint32_t serial = ++g_serial;
  if (g_shared) g_shared->forked.store(0);

  struct sigaction previous[2];
  bool installed[2] = {false, false};
  install_watch(on_termination_request, previous, installed);

  TaskRun* run = new TaskRun{task, argument, {false}, {2}, getpid(), serial};
  pthread_t thread;
  const bool threaded = pthread_create(&thread, nullptr, run_task, run) == 0;
  if (threaded) {
    while (!run->done.load() && !g_signal) {
      if (sem_wait(&g_wake) != 0 && errno != EINTR) break;
    }
  }
  restore_watch(previous, installed);
  const int signal = (int)g_signal;
  bool finished = true;
  if (!threaded) {
    run_task(run);  // no thread to spare: the task runs here, unwatched
  } else if (run->done.load() || !signal) {
    pthread_join(thread, nullptr);
  } else {
    end_forked_box(serial);
    pthread_detach(thread);  // still inside the task
    finished = false;
  }
  let_go(run);
  // A request that came while the wait ran goes on to the handler in place before it.
  if (signal) raise(signal);
  g_waiting.store(false);
  return finished ? 0 : signal;
}

namespace {

volatile sig_atomic_t g_watch_signal = 0;
std::atomic<bool> g_watching{false};
struct sigaction g_watch_previous[2];
bool g_watch_installed[2] = {false, false};

void note_termination_request(int signal) {
  if (!g_watch_signal) g_watch_signal = signal;
}

}  // namespace

bool platform_termination_watch_begin(void) {
  bool idle = false;
  if (!g_watching.compare_exchange_strong(idle, true)) return false;
  g_watch_signal = 0;
  install_watch(note_termination_request, g_watch_previous, g_watch_installed);
  return true;
}

int platform_termination_watch_signal(void) { return g_watching.load() ? (int)g_watch_signal : 0; }

void platform_termination_watch_end(void) {
  if (!g_watching.load()) return;
  restore_watch(g_watch_previous, g_watch_installed);
  const int signal = (int)g_watch_signal;
  g_watch_signal = 0;
  g_watching.store(false);
  if (signal) raise(signal);
}
