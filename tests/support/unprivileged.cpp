#include "tests/support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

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
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0) {
      std::fprintf(stderr, "run_unprivileged: cannot give up root\n");
      _exit(91);
    }
    body();
    std::fflush(nullptr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  ASSERT_GT(child, 0) << "cannot fork the unprivileged part";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the unprivileged part ran longer than " << timeout_seconds << " s and was killed";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 91) ADD_FAILURE() << "the unprivileged part could not give up root";
  else if (WIFSIGNALED(status)) ADD_FAILURE() << "the unprivileged part died of signal " << WTERMSIG(status);
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    ADD_FAILURE() << "the unprivileged part failed (as uid " << uid << "; its failures are printed above)";
}

}  // namespace tw_test
