// A small program with the crash hooks installed that ends the way its argument says, for the
// crash-report tests: "abort", "overflow", "nested" (70 guest calls, then a fault), "crumbs N"
// (N breadcrumbs, then a normal exit), "writer-fault-exit" and "writer-fault-crash" (the report
// writer itself faults), "sent-segv" (a process of its own sends it SIGSEGV; it prints
// "sender <pid>" first).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/crash/crash_report.h"
#include "runtime/callstack.h"
#include "services/host_report.h"

namespace {

volatile int g_depth_limit = 1 << 30;

__attribute__((noinline, no_sanitize("address", "undefined"))) void write_to_zero(void) {
  volatile int* volatile target = nullptr;
  *target = 7;
}

__attribute__((noinline)) int recurse(int depth) {
  volatile char pad[512];
  pad[depth % 512] = (char)depth;
  if (depth > g_depth_limit) return pad[0];
  return recurse(depth + 1) + pad[depth % 256];
}

void fault_in_status(const char* member) {
  if (std::strcmp(member, "status") == 0) write_to_zero();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  InstallCrashHooks("crash child");
  host_report_set_identity("Crash \"Child\"", "t1");
  const char* mode = argv[1];
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "overflow") == 0) return recurse(0);
  if (std::strcmp(mode, "nested") == 0) {
    static char names[70][16];
    for (int i = 0; i < 70; ++i) {
      std::snprintf(names[i], sizeof names[i], i == 69 ? "fn\"%d\t" : "fn_%d", i);
      callstack_push(names[i]);
    }
    write_to_zero();
  }
  if (std::strcmp(mode, "crumbs") == 0 && argc > 2) {
    host_report_reset();
    int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) host_breadcrumb(i == 1 ? "crumb\t\"%d\"" : "crumb %d", i);
    return 0;
  }
  if (std::strcmp(mode, "writer-fault-exit") == 0) {
    post_mortem_set_member_hook_for_test(fault_in_status);
    return 0;
  }
  if (std::strcmp(mode, "sent-segv") == 0) {
    int go[2];
    if (pipe(go) != 0) return 2;
    pid_t sender = fork();
    if (sender < 0) return 2;
    if (sender == 0) {
      char byte = 0;
      if (read(go[0], &byte, 1) == 1) kill(getppid(), SIGSEGV);
      _exit(0);
    }
    std::fprintf(stderr, "sender %d\n", (int)sender);
    std::fflush(stderr);
    if (write(go[1], "x", 1) != 1) return 2;
    for (;;) pause();
  }
  if (std::strcmp(mode, "writer-fault-crash") == 0) {
    post_mortem_set_member_hook_for_test(fault_in_status);
    write_to_zero();
  }
  return 2;
}
