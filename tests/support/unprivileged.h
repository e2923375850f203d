// A part of a test that must meet the file permissions a player meets. The suite may run as root
// (CI does), which reads and writes anything: there the part runs in a forked child that has given
// up root for an unprivileged user, never skipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tw_test {

// Runs `body` as an unprivileged user: in place when this process is not root, else in a forked
// child that drops to the user "nobody" (its groups too) once every file and folder under `trees`
// is handed to that user, so the test's own scratch files stay its to use. A failed expectation in
// the child is printed there and fails the calling test; so does a child that crashes, cannot drop
// root, or runs longer than `timeout_seconds` (it is killed, with every process it started; a
// program it runs through run_child is ended before that, with its output), and so does a child
// whose end cannot be waited for (a caller that ignores SIGCHLD). Files the body leaves behind
// belong to that user; root removes them as any others.
void run_unprivileged(const std::vector<std::string>& trees, const std::function<void()>& body,
                      int timeout_seconds = 120);

// As run_forked_in (child_process.h), the child working in `dir` as an unprivileged user: when
// this process is root, `dir` (and everything under it) is handed to that user first and the child
// gives up root before `work` runs (status 91 when it cannot).
int run_forked_unprivileged_in(const std::string& dir, const std::function<int()>& work, int timeout_seconds);

// The user an unprivileged part runs as (uid and gid of "nobody", 65534 where there is none).
unsigned unprivileged_uid(void);
unsigned unprivileged_gid(void);

}  // namespace tw_test
