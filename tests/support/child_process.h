// The real program as a child process: a private copy of it in a folder of its own, and a run of
// that copy with a chosen environment, its output captured.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tw_test {

struct ChildResult {
  int code;            // exit status, -1 when the child did not exit normally
  std::string output;  // stdout and stderr together
};

// Copies the program at `program` into `dir` (same file name, executable); "" on failure.
std::string copy_program(const std::string& program, const std::string& dir);

// Runs `program` with `args` in `cwd`. The child's environment holds only `env`, PATH, the
// sanitizer options and SDL's dummy video and audio drivers (an entry of `env` wins over them).
// `shell_prefix`, when given, is a shell command run first in the same process (e.g. "ulimit -f
// 1"); its shell variable TW_CHILD_OUTPUT names the file in `cwd` that the output goes to, so far
// (the call's own, removed once read). A child still running after `timeout_seconds` is killed
// (code -1), with the processes it started that still hang below it. Inside a part with a time
// limit of its own, the child is ended before that limit (set_part_deadline). A child that cannot
// be started is code -1 too, its output saying why ("fork failed: ..."), and so is one whose end
// cannot be waited for ("wait failed: ...", as in a caller that ignores SIGCHLD).
ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& cwd,
                      const std::string& shell_prefix = "", int timeout_seconds = 600);

// Runs `work` in a forked copy of this process working in `dir`, the child's exit status being its
// result. Returns the wait status, or -1 when the child was still running after `timeout_seconds`
// (it is killed then, with the processes below it: a test that waits on a FIFO must fail, not
// hang). A fork or a wait that fails is told on stderr and returns as a child that exited with 90.
int run_forked_in(const std::string& dir, const std::function<int()>& work, int timeout_seconds);

// A test's part, run inside a forked child (run_forked_in, run_unprivileged): nothing escapes it (an
// exception is a failure, or it would go on to run the rest of the suite in the child), and the
// result is the exit code for the child, 1 for failures of the part's own, never the test's
// earlier ones, else 0.
int run_part(const std::function<void()>& part);

// Ends `root` and every process below it (each stopped before its children are looked up, so none
// starts another between the look and the kill). An id of 0 or below ends nothing.
void kill_process_tree(int root);

// Inside a part of a test that has a time limit of its own (run_unprivileged): the moment that
// limit ends. run_child and run_forked_in end their child before it, so a program that hangs is
// ended by the inner limit, with its output, and never outlives the part. Zero: no such part.
void set_part_deadline(std::chrono::steady_clock::time_point deadline);

// The field `name` ("State", "PPid", "Uid", ...) of process `pid`'s /proc status, as written after
// its tab; "" when the process or the field is not there.
std::string process_status_field(int pid, const std::string& name);

// Whether process `pid` is gone: it has no /proc entry, or is a zombie (an orphan's new parent may
// never reap it). Checked once, without waiting.
bool process_gone(int pid);

// process_gone for a test's shell script: `alive PID` succeeds while process PID runs. A zombie is
// gone, and so is a process whose status cannot be read: the look can meet it just as it is reaped,
// when its /proc entry is still found but no longer read (taken for a live one, that made a program
// that had ended look as if it ran on).
#define TW_SHELL_ALIVE_FUNCTION                                                               \
  "alive() { local s;"                                                                        \
  " s=$(sed -n 's/^State:[[:space:]]*\\([A-Za-z]\\).*/\\1/p' /proc/$1/status 2>/dev/null);" \
  " [ -n \"$s\" ] && [ \"$s\" != Z ] && [ \"$s\" != X ]; }\n"

// The processes a test started, found by a mark in their environment however far they got from
// this process (an orphan is nobody's child any more, and a program under test may start processes
// behind the test's back). Add entry() to a child's environment; whatever it starts inherits the
// mark. end_all() kills what still runs, once the test has checked what should have ended by
// itself; going out of scope does too, so a test that returns early (a failed ASSERT) leaves
// nothing running.
class MarkedProcesses {
 public:
  MarkedProcesses();
  ~MarkedProcesses() { end_all(); }
  MarkedProcesses(const MarkedProcesses&) = delete;
  MarkedProcesses& operator=(const MarkedProcesses&) = delete;

  // "TW_TEST_MARK=<unique>", for a child's environment.
  const std::string& entry() const { return entry_; }
  // The marked processes running now (zombies are gone already).
  std::vector<int> running() const;
  // Kills every marked process, also those started while this ends them.
  void end_all();

 private:
  std::string entry_;
};

}  // namespace tw_test
