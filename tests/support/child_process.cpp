#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace tw_test {

namespace {

// The direct children of `pid`, from each of its threads' lists in /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    std::istringstream list(read_text(task.path().string() + "/children"));
    for (pid_t child; list >> child;) children.push_back(child);
  }
  return children;
}

std::chrono::steady_clock::time_point g_part_deadline{};

// The time a child may run: the caller's limit, cut short inside a part with a limit of its own so
// that the child is ended (and the part can still report it) well before the part is.
std::chrono::milliseconds ChildLimit(int timeout_seconds) {
  std::chrono::milliseconds limit = std::chrono::seconds(timeout_seconds);
  if (g_part_deadline == std::chrono::steady_clock::time_point{}) return limit;
  using std::chrono::milliseconds;
  const auto left = std::chrono::duration_cast<milliseconds>(g_part_deadline - std::chrono::steady_clock::now());
  const auto margin = std::max<std::chrono::milliseconds>(std::chrono::seconds(2), left / 10);
  return std::max(std::chrono::milliseconds(100), std::min(limit, left - margin));
}

}  // namespace

int run_part(const std::function<void()>& part) {
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  const int earlier = result->total_part_count();
  try {
    part();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the part threw: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "the part threw";
  }
  std::fflush(nullptr);
  for (int i = earlier; i < result->total_part_count(); ++i)
    if (result->GetTestPartResult(i).failed()) return 1;
  return 0;
}

// A child that outlived its time limit ends with everything below it: a command killed alone
// leaves what it started running, orphaned.
void kill_process_tree(int root) {
  // No tree has its root there: 0 is the caller's group, -1 every process it may signal (as root,
  // nearly the whole machine), below that a group.
  if (root <= 0) return;
  std::vector<pid_t> tree = {root};
  for (size_t i = 0; i < tree.size(); ++i) {
    kill(tree[i], SIGSTOP);
    for (pid_t child : ChildrenOf(tree[i])) tree.push_back(child);
  }
  for (pid_t pid : tree) kill(pid, SIGKILL);
}

void set_part_deadline(std::chrono::steady_clock::time_point deadline) { g_part_deadline = deadline; }

std::string copy_program(const std::string& program, const std::string& dir) {
  std::string name = program.substr(program.rfind('/') + 1);
  std::string copy = dir + "/" + name;
  std::vector<uint8_t> bytes = read_file(program);
  if (bytes.empty() || !write_file(copy, bytes)) return "";
  chmod(copy.c_str(), 0755);
  return copy;
}

ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& cwd, const std::string& shell_prefix,
                      int timeout_seconds) {
  // A log of this call's own: a run inside the child's run, in the same folder, would otherwise
  // write over the start of this one.
  static std::atomic<int> count{0};
  const std::string log_name = "child_output." + std::to_string(getpid()) + "." + std::to_string(++count) + ".txt";
  const std::string log = cwd + "/" + log_name;
  const pid_t pid = fork();
  if (pid < 0) {
    // No child to wait for: a wait on pid -1 would take any other child of the caller's for it.
    const int error = errno;
    return {-1, std::string("fork failed: ") + std::strerror(error)};
  }
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(120);
    std::vector<std::string> full = {program};
    full.insert(full.end(), args.begin(), args.end());
    if (!shell_prefix.empty())
      full.insert(full.begin(), {"/bin/sh", "-c",
                                 "TW_CHILD_OUTPUT=" + log_name + "; " + shell_prefix + " && exec \"$0\" \"$@\""});
    std::vector<char*> argv;
    for (std::string& arg : full) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> defaults = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIO_DRIVER=dummy"};
    if (const char* path = std::getenv("PATH")) defaults.push_back(std::string("PATH=") + path);
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(keep)) defaults.push_back(std::string(keep) + "=" + value);
    // The caller's entries win over a default of the same name (a child sees the first of two).
    std::vector<std::string> environment;
    for (const std::string& fallback : defaults) {
      std::string name = fallback.substr(0, fallback.find('=') + 1);
      bool given = false;
      for (const std::string& entry : env) given = given || entry.rfind(name, 0) == 0;
      if (!given) environment.push_back(fallback);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(121);
  }
  int status = 0;
  const auto limit = ChildLimit(timeout_seconds);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (pid_t waited; (waited = waitpid(pid, &status, WNOHANG)) != pid;) {
    if (waited < 0) {
      // The child's end was never seen (a caller that ignores SIGCHLD has it reaped unseen): its
      // status is unknown, and its id, no longer ours, is never signalled.
      const int error = errno;
      const std::string output = read_text(log);
      std::remove(log.c_str());
      return {-1, output + "\n(wait failed: " + std::strerror(error) + "; its exit status is unknown)"};
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill_process_tree(pid);
      waitpid(pid, &status, 0);
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", (double)limit.count() / 1000.0);
      const std::string output = read_text(log);
      std::remove(log.c_str());
      return {-1, output + "\n(killed after " + seconds + " s)"};
    }
    usleep(20000);
  }
  const std::string output = read_text(log);
  std::remove(log.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

int run_forked_in(const std::string& dir, const std::function<int()>& work, int timeout_seconds) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(90);
    _exit(work());
  }
  if (child < 0) {
    std::fprintf(stderr, "run_forked_in: fork failed: %s\n", std::strerror(errno));
    return 90 << 8;  // as a child that could not start
  }
  const auto deadline = std::chrono::steady_clock::now() + ChildLimit(timeout_seconds);
  int status = 0;
  pid_t waited = 0;
  while ((waited = waitpid(child, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill_process_tree(child);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waited < 0) {
    // The child's end was never seen (a caller that ignores SIGCHLD has it reaped unseen): its
    // status is unknown, never a success.
    std::fprintf(stderr, "run_forked_in: wait failed: %s\n", std::strerror(errno));
    return 90 << 8;
  }
  return status;
}

std::string process_status_field(int pid, const std::string& name) {
  const std::string status = "\n" + read_text("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\n" + name + ":\t");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 3;
  return status.substr(from, status.find('\n', from) - from);
}

bool process_gone(int pid) {
  const std::string state = process_status_field(pid, "State");
  return state.empty() || state[0] == 'Z';
}

MarkedProcesses::MarkedProcesses() {
  // This process's id with a count and the time: no other test's mark, running or leftover.
  static int count = 0;
  entry_ = "TW_TEST_MARK=" + std::to_string(getpid()) + "." + std::to_string(++count) + "." +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::vector<int> MarkedProcesses::running() const {
  // /proc/N/environ is the environment the process started with, its entries ended by '\0'; a
  // zombie's reads as empty.
  const std::string nul(1, '\0'), wanted = nul + entry_ + nul;
  std::vector<int> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if ((nul + read_text(entry.path().string() + "/environ")).find(wanted) != std::string::npos)
      found.push_back(std::stoi(name));
  }
  return found;
}

void MarkedProcesses::end_all() {
  // Until a look finds none: one may start another between a look and the kill.
  for (int round = 0; round < 100; ++round) {
    const std::vector<int> pids = running();
    if (pids.empty()) break;
    for (int pid : pids) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tw_test
