/*
 * Stops the process after an unrecoverable or player error: an installed handler, if any, runs
 * first, then the text is recorded and printed to stderr, and the process exits with status 1.
 */
#include "host/config/host_fatal.h"

#include <cstdio>
#include <cstdlib>

#include "services/host_report.h"

static HostFatalHandler g_fatal_handler = nullptr;
static HostFatalHandler g_player_error_handler = nullptr;

void SetHostFatalHandler(HostFatalHandler handler) { g_fatal_handler = handler; }
void SetHostPlayerErrorHandler(HostFatalHandler handler) { g_player_error_handler = handler; }

void HostFatalError(const char* text) { HostFatalErrorWithReason(text, nullptr); }

void HostFatalErrorWithReason(const char* text, const char* reason) {
  if (!text) text = "(null)";
  // A handler that returns does not prevent the exit below; text is never null here, but reason
  // may be.
  if (g_fatal_handler) g_fatal_handler(text, reason);
  host_report_fatal(text);
  std::fprintf(stderr, "Error: %s\n", text);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}

void HostPlayerErrorWithReason(const char* text, const char* reason) {
  if (!text) text = "(null)";
  if (g_player_error_handler) g_player_error_handler(text, reason);
  // Unlike the fatal path, only a breadcrumb is recorded, with ": reason" appended when a reason
  // is given.
  host_breadcrumb("refused: %s%s%s", text, reason ? ": " : "", reason ? reason : "");
  std::fprintf(stderr, "Error: %s\n", text);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}
