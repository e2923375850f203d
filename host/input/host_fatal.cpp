/*
 * Ends the process with status 1 on an unrecoverable error, after either the installed handler or,
 * failing that, the host report and stderr receive the text.
 */
#include "host/input/host_fatal.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/services/host_report.h"

static HostFatalHandler g_fatal_handler = nullptr;

void SetHostFatalHandler(HostFatalHandler handler) { g_fatal_handler = handler; }

void HostFatalError(const char* text) {
  if (g_fatal_handler) {
    g_fatal_handler(text);
  } else {
    host_report_fatal(text);
    std::fprintf(stderr, "Fatal error: %s\n", text);
    std::fflush(stdout);
    std::fflush(stderr);
  }
  std::exit(1);
}
