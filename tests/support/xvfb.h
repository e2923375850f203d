// A private X server for a test's child program. Xvfb picks the display number itself
// (-displayfd): two tests that start at the same moment never share or take each other's display,
// as a number chosen by looking for a free one (xvfb-run -a) can.
//
// Most tests need only run_child_on_xvfb: the command as tw_test::run_child runs it, on a fresh
// server of its own that is ended when the command has ended. Start an XvfbServer yourself only
// to run several commands on one display. Skip a test where kXvfbProgram is missing
// (TW_REQUIRE_OR_SKIP: a fresh clone skips, CI fails).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace tw_test {

inline constexpr char kXvfbProgram[] = "/usr/bin/Xvfb";

// Screen 0's size and depth when a test names none (xvfb-run's).
inline constexpr char kXvfbScreen[] = "1280x1024x24";

// A running server is ended (xvfb_stop) when its record goes out of scope, so a test that returns
// early (a failed ASSERT) leaves none behind; one record per server, never copied.
struct XvfbServer {
  pid_t pid = -1;
  std::string display;  // ":N", for DISPLAY
  std::string dir;      // the server's log and access cookie
  // DISPLAY and XAUTHORITY for a client of this server, to add to run_child's environment. The
  // cookie keeps every other client off the display.
  std::vector<std::string> client_env() const;

  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer();
};

// Starts Xvfb with screen 0 of `screen` ("WxHxDepth"), no TCP, and an access cookie of its own;
// returns once it takes clients (a server the record still held is ended first). On failure,
// false with `why` (the server's own words included) and nothing left running. The server also
// ends when the thread that started it ends, and so when this process dies however it dies: start
// it from the thread that stops it.
bool xvfb_start(XvfbServer* server, const std::string& screen, std::string* why);

// Ends the server (SIGTERM, then SIGKILL after 5 s) and removes its folder; nothing when none runs.
void xvfb_stop(XvfbServer* server);

// run_child on a server of its own: `program` with `args` and `env` plus DISPLAY and XAUTHORITY,
// killed after `timeout_seconds`; the server is ended before this returns, also after a timeout.
// A server that cannot start gives code -1 and an output starting "no X server: ".
ChildResult run_child_on_xvfb(const std::string& program, const std::vector<std::string>& args,
                              std::vector<std::string> env, const std::string& cwd, int timeout_seconds = 600,
                              const std::string& screen = kXvfbScreen);

}  // namespace tw_test
