// The host's fatal stop. The crash-report module installs its own handler; until then the default
// records the text in the host report, prints it and ends the process with status 1.
#pragma once

// `reason`, when not null, is the player-readable cause shown under the text in the error box.
typedef void (*HostFatalHandler)(const char* text, const char* reason);

// Null restores the default handler.
void SetHostFatalHandler(HostFatalHandler handler);

// Never returns (a handler that returns is followed by exit(1)).
[[noreturn]] void HostFatalError(const char* text);
[[noreturn]] void HostFatalErrorWithReason(const char* text, const char* reason);

// A player's mistake that ends the start-up (a file that is no ROM): the same box and terminal
// line with the reason, but no fatal mark in the host report, so no crash report is kept.
void SetHostPlayerErrorHandler(HostFatalHandler handler);
[[noreturn]] void HostPlayerErrorWithReason(const char* text, const char* reason);
