#include "host/config/host_fatal.h"

#include <cstdio>
#include <cstdlib>

#include "services/host_report.h"

static HostFatalHandler g_fatal_handler = nullptr;

void SetHostFatalHandler(HostFatalHandler handler) { g_fatal_handler = handler; }

void HostFatalError(const char* text) { HostFatalErrorWithReason(text, nullptr); }

void HostFatalErrorWithReason(const char* text, const char* reason) {
  if (!text) text = "(null)";
  if (g_fatal_handler) g_fatal_handler(text, reason);
  host_report_fatal(text);
  std::fprintf(stderr, "Error: %s\n", text);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}
