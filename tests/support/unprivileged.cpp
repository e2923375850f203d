#include "tests/support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace tw_test {

namespace {

const passwd* Nobody() { return getpwnam("nobody"); }

// Hands a tree to the user, links themselves (never what they lead to).
void HandOver(const std::string& tree, uid_t uid, gid_t gid) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (lchown(tree.c_str(), uid, gid) != 0) ADD_FAILURE() << "cannot hand " << tree << " to uid " << uid;
  if (!fs::is_directory(fs::symlink_status(tree, ec))) return;
  for (auto it = fs::recursive_directory_iterator(tree, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    (void)lchown(it->path().c_str(), uid, gid);
}

// In a child: gives up root for the user for good (its groups too); false when it cannot.
bool DropRoot(uid_t uid, gid_t gid) {
  return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() != 0 && getuid() != 0;
}

}  // namespace

unsigned unprivileged_uid(void) {
  const passwd* user = Nobody();
  return user ? user->pw_uid : 65534u;
}

unsigned unprivileged_gid(void) {
  const passwd* user = Nobody();
  return user ? user->pw_gid : 65534u;
}

void run_unprivileged(const std::vector<std::string>& trees, const std::function<void()>& body, int timeout_seconds) {
  if (geteuid() != 0) {
    body();
    return;
  }
  const uid_t uid = unprivileged_uid();
  const gid_t gid = unprivileged_gid();
  for (const std::string& tree : trees) HandOver(tree, uid, gid);
  std::fflush(nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  const pid_t child = fork();
  const int fork_error = errno;
  if (child == 0) {
    // The part leads a process group of its own, so that all it starts can be ended with it; a
    // program it runs is ended before the part's own limit, with its output.
    (void)setpgid(0, 0);
    set_part_deadline(deadline);
    if (!DropRoot(uid, gid)) {
      std::fprintf(stderr, "run_unprivileged: cannot give up root\n");
      _exit(91);
    }
    // Only the part's own failures count: a row that failed before it must not fail this one too.
    _exit(run_part(body));
  }
  // No part, so no tree or group to end below: with a child of -1, those kills would reach every
  // process, or init.
  ASSERT_GT(child, 0) << "cannot fork the unprivileged part: fork failed: " << std::strerror(fork_error);
  (void)setpgid(child, child);  // whichever of the two runs first
  // Watched without reaping it, so that its id (the group's) stays its own until the group is ended.
  siginfo_t info;
  for (;;) {
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, (id_t)child, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      // Reaped unseen (a caller that ignores SIGCHLD): how it ended is unknown, and its id, its
      // group's too, may be another process's by now, so nothing is signalled through them.
      const int wait_error = errno;
      ADD_FAILURE() << "the unprivileged part could not be waited for (wait failed: " << std::strerror(wait_error)
                    << "): its end is unknown, and what it left running in its group was not ended";
      return;
    }
    if (info.si_pid == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // Everything the part started goes with it: what still hangs below it (also what left its
      // group), and what is left in its group (also what was orphaned).
      kill_process_tree(child);
      kill(-child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the unprivileged part ran longer than " << timeout_seconds
                    << " s and was ended, with every process it started";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A part that ended on its own may still have left a process in its group: none outlives it.
  kill(-child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 91) ADD_FAILURE() << "the unprivileged part could not give up root";
  else if (WIFSIGNALED(status)) ADD_FAILURE() << "the unprivileged part died of signal " << WTERMSIG(status);
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    ADD_FAILURE() << "the unprivileged part failed (as uid " << uid << "; its failures are printed above)";
}

}  // namespace tw_test

namespace tw_test {

int run_forked_unprivileged_in(const std::string& dir, const std::function<int()>& work, int timeout_seconds) {
  if (geteuid() != 0) return run_forked_in(dir, work, timeout_seconds);
  const uid_t uid = unprivileged_uid();
  const gid_t gid = unprivileged_gid();
  HandOver(dir, uid, gid);
  return run_forked_in(
      dir,
      [&work, uid, gid] {
        if (!DropRoot(uid, gid)) {
          std::fprintf(stderr, "run_forked_unprivileged_in: cannot give up root\n");
          return 91;
        }
        try {
          return work();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "run_forked_unprivileged_in: the child threw: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "run_forked_unprivileged_in: the child threw\n");
        }
        return 92;
      },
      timeout_seconds);
}

}  // namespace tw_test
