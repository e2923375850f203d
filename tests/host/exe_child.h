// The real executable as a child process: a private copy of it in a test folder, run there on
// SDL's dummy drivers with its output captured.
#pragma once

#include <string>
#include <vector>

namespace tw_test {

struct ChildResult {
  int code;            // exit status; -1 when the child did not exit normally (a signal, a timeout)
  std::string output;  // stdout and stderr together
};

// Copies the program into `dir` (where it anchors its configuration); "" on failure.
std::string CopyProgram(const std::string& dir);

// Runs the program with `args` from `cwd`. `env` entries win over the defaults (the dummy SDL
// drivers, PATH and the sanitizer options). `shell_prefix`, when given, is a shell command run
// before the program in the same process (e.g. "ulimit -f 1"). A child still running after
// `timeout_seconds` is killed.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& cwd,
                     const std::string& shell_prefix = "", int timeout_seconds = 120);

}  // namespace tw_test
