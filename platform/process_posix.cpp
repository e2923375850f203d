#include "platform/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

extern char** environ;

namespace {

void set_error(char* error, size_t error_size, const char* text) {
  if (error && error_size) std::snprintf(error, error_size, "%s", text);
}

void close_pair(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) close(fds[i]);
  fds[0] = fds[1] = -1;
}

// The children started through this layer that nobody has reaped yet: programs started on
// purpose, which an end of a library's children must never take along. Held across the spawn, so
// a listing never sees such a child before it is recorded.
pthread_mutex_t g_started_lock = PTHREAD_MUTEX_INITIALIZER;
pid_t g_started[256];
int g_started_count = 0;
bool g_started_overflowed = false;  // one could not be recorded: no child can be told apart now

void record_started(pid_t pid) {
  if (g_started_count < (int)(sizeof g_started / sizeof g_started[0]))
    g_started[g_started_count++] = pid;
  else
    g_started_overflowed = true;
}

void forget_started(pid_t pid) {
  pthread_mutex_lock(&g_started_lock);
  for (int i = 0; i < g_started_count; ++i) {
    if (g_started[i] != pid) continue;
    g_started[i] = g_started[--g_started_count];
    break;
  }
  pthread_mutex_unlock(&g_started_lock);
}

bool was_started_here(pid_t pid) {
  for (int i = 0; i < g_started_count; ++i)
    if (g_started[i] == pid) return true;
  return false;
}

}  // namespace

bool platform_spawn_process(const char* path, const char* const* argv, int64_t* pid_out, char* error,
                            size_t error_size) {
  return platform_spawn_process_with(path, argv, nullptr, pid_out, nullptr, error, error_size);
}

bool platform_spawn_process_with(const char* path, const char* const* argv, const PlatformSpawnOptions* options,
                                 int64_t* pid_out, int* stdout_fd, char* error, size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (stdout_fd) *stdout_fd = -1;
  PlatformSpawnOptions none = {};
  const PlatformSpawnOptions& opt = options ? *options : none;
  if (!path || !*path || !argv || !argv[0] || (opt.stdout_pipe && !stdout_fd)) {
    set_error(error, error_size, "invalid arguments");
    return false;
  }
  // Both ends are close-on-exec here: only the copy made onto fd 0 or 1 reaches the child.
  int out_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  if ((opt.stdout_pipe && pipe2(out_pipe, O_CLOEXEC) != 0) || (opt.stdin_until_exit && pipe2(in_pipe, O_CLOEXEC) != 0)) {
    set_error(error, error_size, std::strerror(errno));
    close_pair(out_pipe);
    close_pair(in_pipe);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int err = posix_spawn_file_actions_init(&actions);
  if (err == 0) {
    err = posix_spawnattr_init(&attributes);
    if (err == 0) {
      if (opt.working_dir && *opt.working_dir) err = posix_spawn_file_actions_addchdir_np(&actions, opt.working_dir);
      if (err == 0 && opt.stdout_pipe) err = posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
      if (err == 0 && opt.stdin_until_exit) err = posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
      // The child gets the standard streams and nothing else the host happens to hold open.
      if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
      if (err == 0 && opt.detached) err = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
      if (err == 0) {
        char* const* envp = opt.environment ? const_cast<char* const*>(opt.environment) : environ;
        pid_t pid = 0;
        pthread_mutex_lock(&g_started_lock);
        err = posix_spawn(&pid, path, &actions, &attributes, const_cast<char* const*>(argv), envp);
        if (err == 0) record_started(pid);
        pthread_mutex_unlock(&g_started_lock);
        if (err == 0 && pid_out) *pid_out = pid;
      }
      posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  out_pipe[1] = -1;
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  in_pipe[0] = -1;
  if (err != 0) {
    set_error(error, error_size, std::strerror(err));
    close_pair(out_pipe);
    close_pair(in_pipe);
    return false;
  }
  if (opt.stdout_pipe) *stdout_fd = out_pipe[0];
  // in_pipe[1] stays open on purpose until this process ends (close-on-exec keeps it from others).
  return true;
}

long platform_read_pipe(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n >= 0) return (long)n;
    if (errno != EINTR) return -1;
  }
}

void platform_close_pipe(int fd) {
  if (fd >= 0) close(fd);
}

bool platform_find_in_path(const char* name, const char* path_list, char* out, size_t out_size) {
  if (!name || !*name || !out || out_size == 0) return false;
  out[0] = '\0';
  auto usable = [](const char* candidate) {
    struct stat st;
    return stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && access(candidate, X_OK) == 0;
  };
  if (std::strchr(name, '/')) {
    if (!usable(name) || std::strlen(name) >= out_size) return false;
    std::snprintf(out, out_size, "%s", name);
    return true;
  }
  const char* at = path_list ? path_list : "";
  for (;;) {
    const char* end = std::strchr(at, ':');
    size_t length = end ? (size_t)(end - at) : std::strlen(at);
    char candidate[4096];
    int n = length ? std::snprintf(candidate, sizeof candidate, "%.*s/%s", (int)length, at, name)
                   : std::snprintf(candidate, sizeof candidate, "./%s", name);
    if (n > 0 && (size_t)n < sizeof candidate && usable(candidate) && (size_t)n < out_size) {
      std::memcpy(out, candidate, (size_t)n + 1);
      return true;
    }
    if (!end) return false;
    at = end + 1;
  }
}

int platform_wait_process(int64_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid((pid_t)pid, &status, 0) >= 0) break;
    if (errno != EINTR) return -1;
  }
  forget_started((pid_t)pid);  // reaped: its number may now go to a stranger
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// What /proc tells of one process: its parent, its start (clock ticks after boot) and whether it
// has ended (a zombie, or dead and being reaped).
struct ProcessStat {
  pid_t parent;
  uint64_t start;
  bool ended;
};

bool read_process_stat(pid_t pid, ProcessStat* out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t n;
  do {
    n = read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The name in parentheses may hold anything, brackets and spaces too: fields follow its last ')'.
  const char* at = std::strrchr(text, ')');
  if (!at || at[1] != ' ') return false;
  at += 2;
  const char state = *at;
  // Fields from the state (3rd) on: the parent is the 4th, the start time the 22nd.
  long long parent = -1;
  unsigned long long start = 0;
  for (int field = 3; field <= 22 && at && *at; ++field) {
    if (field == 4) parent = std::strtoll(at, nullptr, 10);
    if (field == 22) start = std::strtoull(at, nullptr, 10);
    at = std::strchr(at, ' ');
    if (at) ++at;
  }
  if (parent < 0 || start == 0) return false;
  out->parent = (pid_t)parent;
  out->start = (uint64_t)start;
  out->ended = state == 'Z' || state == 'X' || state == 'x';
  return true;
}

// Calls `visit` for every process /proc lists; false when /proc cannot be read.
template <typename Visit>
bool for_each_process(Visit visit) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  while (struct dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || !end || *end) continue;
    ProcessStat stat;
    if (read_process_stat((pid_t)pid, &stat)) visit((pid_t)pid, stat);
  }
  closedir(proc);
  return true;
}

// A process being ended, held by a process file descriptor where the system has them (so a
// signal can never reach a stranger that took its number), else by its id and start time.
struct Doomed {
  pid_t pid;
  uint64_t start;
  int handle;  // -1: none
};

int open_process_handle(pid_t pid) {
#if defined(SYS_pidfd_open)
  return (int)syscall(SYS_pidfd_open, pid, 0);
#else
  (void)pid;
  return -1;
#endif
}

bool doomed_ended(const Doomed& doomed) {
  if (doomed.handle >= 0) {
    struct pollfd watch = {doomed.handle, POLLIN, 0};
    return poll(&watch, 1, 0) != 0;
  }
  ProcessStat stat;
  return !read_process_stat(doomed.pid, &stat) || stat.start != doomed.start || stat.ended;
}

void doomed_signal(const Doomed& doomed, int signal) {
#if defined(SYS_pidfd_send_signal)
  if (doomed.handle >= 0) {
    syscall(SYS_pidfd_send_signal, doomed.handle, signal, nullptr, 0);
    return;
  }
#endif
  if (!doomed_ended(doomed)) kill(doomed.pid, signal);
}

struct DoomedSet {
  Doomed member[256];
  int count;
};

bool doomed_has(const DoomedSet& set, pid_t pid) {
  for (int i = 0; i < set.count; ++i)
    if (set.member[i].pid == pid) return true;
  return false;
}

// Takes `pid` in when it is still the process /proc described (its handle opened first, then the
// start time checked, so the handle is known to be that process).
void doomed_add(DoomedSet* set, pid_t pid, uint64_t start) {
  if (set->count >= (int)(sizeof set->member / sizeof set->member[0]) || doomed_has(*set, pid)) return;
  Doomed doomed = {pid, start, open_process_handle(pid)};
  ProcessStat stat;
  if (!read_process_stat(pid, &stat) || stat.start != start || stat.ended) {
    if (doomed.handle >= 0) close(doomed.handle);
    return;
  }
  set->member[set->count++] = doomed;
}

// Adds every process below the living members, one generation per pass. A parent counts only
// while it still runs: its number is then its own, so the child's parent field meant it.
void doomed_add_descendants(DoomedSet* set) {
  for (int added = 1; added > 0;) {
    added = 0;
    for_each_process([&](pid_t pid, const ProcessStat& stat) {
      if (stat.ended || doomed_has(*set, pid)) return;
      for (int i = 0; i < set->count; ++i) {
        if (set->member[i].pid != stat.parent) continue;
        const int before = set->count;
        doomed_add(set, pid, stat.start);
        if (set->count > before && doomed_ended(set->member[i])) {
          if (set->member[before].handle >= 0) close(set->member[before].handle);
          set->count = before;
        }
        added += set->count - before;
        return;
      }
    });
  }
}

// Whether a signal sent now can reach the process: neither blocked nor ignored by it. A dialog
// program started from a thread that blocks SIGTERM keeps it blocked; not knowing counts as yes.
bool takes_signal(pid_t pid, int signal) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = std::fopen(path, "re");
  if (!status) return true;
  unsigned long long blocked = 0, ignored = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    if (!std::strncmp(line, "SigBlk:", 7)) blocked = std::strtoull(line + 7, nullptr, 16);
    if (!std::strncmp(line, "SigIgn:", 7)) ignored = std::strtoull(line + 7, nullptr, 16);
  }
  std::fclose(status);
  return !((blocked | ignored) & (1ull << (signal - 1)));
}

// Waits until every member has ended, at most `ms`; true when they all did.
bool doomed_wait(const DoomedSet& set, uint32_t ms) {
  const uint64_t end = platform_monotonic_ms() + ms;
  for (;;) {
    bool all = true;
    for (int i = 0; i < set.count && all; ++i) all = doomed_ended(set.member[i]);
    if (all) return true;
    if (platform_monotonic_ms() >= end) return false;
    platform_sleep_ms(5);
  }
}

}  // namespace

void platform_list_children(PlatformChildren* out) {
  if (!out) return;
  out->count = 0;
  const pid_t self = getpid();
  bool fits = true;
  out->complete = for_each_process([&](pid_t pid, const ProcessStat& stat) {
    if (stat.parent != self) return;
    if (out->count >= (int32_t)(sizeof out->child / sizeof out->child[0])) {
      fits = false;
      return;
    }
    out->child[out->count].pid = (int32_t)pid;
    out->child[out->count].start = stat.start;
    ++out->count;
  }) && fits;
}

int32_t platform_end_new_children(const PlatformChildren* before, uint32_t grace_ms) {
  if (!before || !before->complete) return 0;
  static DoomedSet set;  // large for a stack; only one end runs at a time
  static pthread_mutex_t one_at_a_time = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&one_at_a_time);
  set.count = 0;
  const pid_t self = getpid();
  // Under the lock of the spawn layer: a child it starts now is either recorded or not yet there.
  struct timespec limit;
  clock_gettime(CLOCK_REALTIME, &limit);
  limit.tv_sec += 1;
  if (pthread_mutex_timedlock(&g_started_lock, &limit) != 0) {
    pthread_mutex_unlock(&one_at_a_time);
    return 0;
  }
  if (!g_started_overflowed) {
    for_each_process([&](pid_t pid, const ProcessStat& stat) {
      if (stat.parent != self || stat.ended || was_started_here(pid)) return;
      for (int32_t i = 0; i < before->count; ++i)
        if (before->child[i].pid == (int32_t)pid && before->child[i].start == stat.start) return;
      doomed_add(&set, pid, stat.start);
    });
  }
  pthread_mutex_unlock(&g_started_lock);
  int32_t signalled = 0;
  if (set.count > 0) {
    doomed_add_descendants(&set);
    // One that cannot take SIGTERM gets SIGKILL at once: no grace would end it.
    for (int i = 0; i < set.count; ++i)
      doomed_signal(set.member[i], takes_signal(set.member[i].pid, SIGTERM) ? SIGTERM : SIGKILL);
    signalled = set.count;
    if (!doomed_wait(set, grace_ms)) {
      // Whatever the ones going down started meanwhile goes too.
      doomed_add_descendants(&set);
      for (int i = 0; i < set.count; ++i) doomed_signal(set.member[i], SIGKILL);
      signalled = set.count;
      doomed_wait(set, grace_ms);
    }
  }
  for (int i = 0; i < set.count; ++i)
    if (set.member[i].handle >= 0) close(set.member[i].handle);
  set.count = 0;
  pthread_mutex_unlock(&one_at_a_time);
  return signalled;
}

double platform_process_cpu_seconds(void) {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1.0;
  return (double)usage.ru_utime.tv_sec + (double)usage.ru_stime.tv_sec +
         ((double)usage.ru_utime.tv_usec + (double)usage.ru_stime.tv_usec) / 1e6;
}

void platform_sleep_ms(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  struct timespec request = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  struct timespec remaining;
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

int64_t platform_process_id(void) { return (int64_t)getpid(); }

bool platform_make_directory(const char* path) {
  if (!path || !*path) return false;
  if (mkdir(path, 0755) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_remove_empty_directory(const char* path) { return path && *path && rmdir(path) == 0; }

bool platform_use_utf8_character_type(void) {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return true;
  // Only the character type: numbers keep the "C" decimal point everywhere.
  return setlocale(LC_CTYPE, "C.UTF-8") || setlocale(LC_CTYPE, "C.utf8") || setlocale(LC_CTYPE, "en_US.UTF-8");
}
