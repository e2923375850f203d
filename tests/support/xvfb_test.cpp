// The private X server: a display of its own per server with the screen asked for, closed to
// clients without its cookie, and never left running, whether the command ends, is killed at its
// time limit, or the test process itself is killed.
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

bool XToolsPresent() { return access(tw_test::kXvfbProgram, X_OK) == 0 && access("/usr/bin/xwininfo", X_OK) == 0; }

#define REQUIRE_X_TOOLS() \
  TW_REQUIRE_OR_SKIP(XToolsPresent(), "Xvfb or xwininfo is missing (scripts/setup-deps.sh installs them)")

// The value after "<name>=" on a line of `text`; "" when there is none.
std::string Field(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  return "";
}

// Whether process `pid` is gone (or a zombie no one has reaped yet), waiting at most 10 s.
bool ProcessGone(const std::string& pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (tw_test::process_gone(std::stoi(pid))) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The test's scratch folder, removed on every way out of the test.
struct ScratchDir {
  const std::string path = tw_test::make_temp_dir("xvfb_test");
  ~ScratchDir() { fs::remove_all(path); }
};

// A server the code under test was to end, ended once the test has checked that it did (and on
// every way out of the test): the process `pid` if it still runs with its cookie folder on its
// command line (never another process that got the id), and the folder.
struct LeftoverServer {
  std::string pid, folder;
  ~LeftoverServer() {
    if (!pid.empty() && !folder.empty() &&
        tw_test::read_text("/proc/" + pid + "/cmdline").find(folder + "/Xauthority") != std::string::npos) {
      kill(std::stoi(pid), SIGKILL);
      waitpid(std::stoi(pid), nullptr, 0);  // returns at once when it is not this process's child
    }
    if (!folder.empty()) fs::remove_all(folder);
  }
};

// Prints the display, the cookie file and the server's process id: the test process's child
// started with that cookie file (a few children to look at, so this is quick).
const char kWhere[] =
    "echo \"display=$DISPLAY\"; echo \"auth=$XAUTHORITY\"; "
    "for c in $(cat /proc/$PPID/task/*/children); do\n"
    "  grep -qF \"$XAUTHORITY\" /proc/$c/cmdline 2>/dev/null && echo \"server=$c\"; done; ";

TEST(Xvfb, ServersRunningTogetherHaveDisplaysOfTheirOwnWithTheScreensAskedFor) {
  REQUIRE_X_TOOLS();
  const struct {
    const char* screen;
    const char* geometry;  // as xwininfo tells the root window
  } cases[] = {{tw_test::kXvfbScreen, "1280x1024+0+0 Depth: 24"},
               {"640x480x24", "640x480+0+0 Depth: 24"},
               {"800x600x16", "800x600+0+0 Depth: 16"}};
  const ScratchDir dir;
  tw_test::XvfbServer servers[std::size(cases)];
  std::set<std::string> displays;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string why;
    ASSERT_TRUE(tw_test::xvfb_start(&servers[i], cases[i].screen, &why)) << why;
    displays.insert(servers[i].display);
  }
  EXPECT_EQ(displays.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].screen);
    // A client without the cookie is turned away; one with it sees the screen.
    const char kLook[] =
        "XAUTHORITY=/dev/null xwininfo -root > /dev/null 2>&1 && echo 'a stranger got in'; "
        "xwininfo -root | awk '/-geometry/ {g=$2} /Depth:/ {d=$2} END {print \"root=\" g \" Depth: \" d}'";
    tw_test::ChildResult look =
        tw_test::run_child("/bin/sh", {"-c", kLook}, servers[i].client_env(), dir.path, "", 60);
    EXPECT_EQ(Field(look.output, "root"), cases[i].geometry) << look.output;
    EXPECT_EQ(look.output.find("stranger"), std::string::npos) << look.output;
  }
  for (tw_test::XvfbServer& server : servers) {
    const LeftoverServer stopped{std::to_string(server.pid), server.dir};
    tw_test::xvfb_stop(&server);
    EXPECT_TRUE(ProcessGone(stopped.pid));
    EXPECT_FALSE(fs::exists(stopped.folder));
  }
}

// The command's own exit status comes back, and its server is ended (its cookie folder removed)
// before the call returns, also when the command outlived its time limit and was killed.
TEST(Xvfb, TheCommandsServerEndsWithTheCommand) {
  REQUIRE_X_TOOLS();
  const struct {
    const char* what;
    const char* command;
    int timeout_seconds;
    int code;
  } cases[] = {
      {"a command that exits", "exit 3", 60, 3},
      {"a command killed at its time limit", "exec sleep 120", 5, -1},
  };
  const ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tw_test::ChildResult result = tw_test::run_child_on_xvfb(
        "/bin/sh", {"-c", std::string(kWhere) + c.command}, {}, dir.path, c.timeout_seconds, "640x480x24");
    const std::string auth = Field(result.output, "auth");
    const LeftoverServer server{Field(result.output, "server"),
                                auth.empty() ? std::string() : fs::path(auth).parent_path().string()};
    EXPECT_EQ(result.code, c.code) << result.output;
    ASSERT_NE(Field(result.output, "display"), "") << result.output;
    ASSERT_NE(server.pid, "") << result.output;
    EXPECT_TRUE(ProcessGone(server.pid)) << "server " << server.pid << " still runs";
    EXPECT_FALSE(fs::exists(server.folder)) << auth;
  }
}

// A server that cannot start runs no command, and says why in the server's own words.
TEST(Xvfb, AScreenTheServerRefusesRunsNothingAndSaysWhy) {
  REQUIRE_X_TOOLS();
  const ScratchDir dir;
  tw_test::ChildResult result =
      tw_test::run_child_on_xvfb("/bin/sh", {"-c", "echo the command ran"}, {}, dir.path, 60, "640x480x7");
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.output.rfind("no X server: Xvfb ended", 0), 0u) << result.output;
  EXPECT_NE(result.output.find("Fatal server error"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("the command ran"), std::string::npos) << result.output;
}

// A test process killed by its runner (as at a time limit) takes its server with it.
TEST(Xvfb, AServerEndsWithTheProcessThatStartedIt) {
  REQUIRE_X_TOOLS();
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);  // not held open by the server the child starts
  std::fflush(nullptr);
  pid_t starter = fork();
  if (starter == 0) {
    close(report[0]);
    tw_test::XvfbServer server;
    std::string why;
    std::string line = tw_test::xvfb_start(&server, tw_test::kXvfbScreen, &why)
                           ? "server=" + std::to_string(server.pid) + "\nfolder=" + server.dir + "\n"
                           : "why=" + why + "\n";
    if (write(report[1], line.data(), line.size()) != (ssize_t)line.size()) _exit(1);
    close(report[1]);
    pause();
    _exit(0);
  }
  ASSERT_GT(starter, 0);
  close(report[1]);
  std::string told;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) told.append(buffer, (size_t)got);
  close(report[0]);
  kill(starter, SIGKILL);
  waitpid(starter, nullptr, 0);
  // The killed process could not remove the server's folder.
  const LeftoverServer server{Field(told, "server"), Field(told, "folder")};
  ASSERT_NE(server.pid, "") << told;
  EXPECT_TRUE(ProcessGone(server.pid)) << "server " << server.pid << " outlived the process that started it";
}

}  // namespace
