#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/test_support.h"

namespace tw_test {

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
  std::string log = cwd + "/child_output.txt";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(120);
    std::vector<std::string> full = {program};
    full.insert(full.end(), args.begin(), args.end());
    if (!shell_prefix.empty()) full.insert(full.begin(), {"/bin/sh", "-c", shell_prefix + " && exec \"$0\" \"$@\""});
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
  for (int waited_ms = 0;; waited_ms += 20) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (waited_ms >= timeout_seconds * 1000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {-1, read_text(log) + "\n(killed after " + std::to_string(timeout_seconds) + " s)"};
    }
    usleep(20000);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(log)};
}

int run_forked_in(const std::string& dir, const std::function<int()>& work, int timeout_seconds) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(90);
    _exit(work());
  }
  if (child < 0) return 90 << 8;  // as a child that could not start
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

bool process_gone(int pid) {
  const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
  return status.empty() || status.find("\nState:\tZ") != std::string::npos;
}

}  // namespace tw_test
