#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/test_support.h"

namespace tw_test {

namespace {

constexpr int kStartSeconds = 30;
constexpr int kStopSeconds = 5;

void Put16(std::vector<uint8_t>* bytes, size_t value) {
  bytes->push_back((uint8_t)(value >> 8));
  bytes->push_back((uint8_t)value);
}

// An Xauthority file with one MIT-MAGIC-COOKIE-1 entry for display `number` on any host: each
// field a big-endian 16-bit length and its bytes. The server takes every cookie in its file
// whatever the number; a client looks its display's number up. Replaced whole, so a client never
// reads half of it.
bool WriteCookie(const std::string& path, const std::string& number, const std::vector<uint8_t>& cookie) {
  const std::string kName = "MIT-MAGIC-COOKIE-1";
  std::vector<uint8_t> entry;
  Put16(&entry, 0xFFFF);  // FamilyWild
  Put16(&entry, 0);       // no address
  Put16(&entry, number.size());
  entry.insert(entry.end(), number.begin(), number.end());
  Put16(&entry, kName.size());
  entry.insert(entry.end(), kName.begin(), kName.end());
  Put16(&entry, cookie.size());
  entry.insert(entry.end(), cookie.begin(), cookie.end());
  const std::string temporary = path + ".new";
  return write_file(temporary, entry) && std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool ProcessEnded(pid_t pid, int wait_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  for (;;) {
    if (waitpid(pid, nullptr, WNOHANG) != 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The display number Xvfb writes to `fd` once it takes clients ("N\n"); "" when it ends or says
// nothing within the start time.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  for (;;) {
    using std::chrono::milliseconds;
    const milliseconds left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, (int)left.count()) <= 0) return "";
    char c;
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return "";
    if (c == '\n') return number;
    if (c < '0' || c > '9' || number.size() > 5) return "";
    number += c;
  }
}

}  // namespace

std::vector<std::string> XvfbServer::client_env() const {
  return {"DISPLAY=" + display, "XAUTHORITY=" + dir + "/Xauthority"};
}

XvfbServer::~XvfbServer() { xvfb_stop(this); }

bool xvfb_start(XvfbServer* server, const std::string& screen, std::string* why) {
  xvfb_stop(server);
  server->dir = make_temp_dir("xvfb");
  std::vector<uint8_t> cookie;
  if (FILE* random = std::fopen("/dev/urandom", "rb")) {
    cookie.resize(16);
    if (std::fread(cookie.data(), 1, cookie.size(), random) != cookie.size()) cookie.clear();
    std::fclose(random);
  }
  const std::string auth = server->dir + "/Xauthority", log = server->dir + "/xvfb.log";
  if (server->dir.empty() || cookie.empty() || !WriteCookie(auth, "0", cookie)) {
    *why = "no scratch folder for the server's cookie";
    xvfb_stop(server);
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = "no pipe for the display number";
    xvfb_stop(server);
    return false;
  }
  // Everything the child needs is made before fork: it only calls what is safe there.
  // No reset when the last client leaves: a test's watcher (xwininfo polling for a window) comes
  // and goes while the program under test connects, and a connection made during a reset fails
  // ("x11 not available").
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset",
                                   "-screen", "0", screen, "-auth", auth};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  const int fork_error = errno;
  if (pid == 0) {
    // Ends with the thread that started it, so a test killed by its runner leaves no server.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(120);
    fcntl(fds[1], F_SETFD, 0);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(kXvfbProgram, argv.data());
    _exit(122);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    *why = std::string("Xvfb could not be started: fork failed: ") + std::strerror(fork_error);
    xvfb_stop(server);
    return false;
  }
  server->pid = pid;
  const std::string number = ReadDisplayNumber(fds[0]);
  close(fds[0]);
  if (number.empty() || !WriteCookie(auth, number, cookie)) {
    *why = "Xvfb ended or was silent for " + std::to_string(kStartSeconds) + " s:\n" + read_text(log);
    xvfb_stop(server);
    return false;
  }
  server->display = ":" + number;
  return true;
}

void xvfb_stop(XvfbServer* server) {
  if (server->pid > 0) {
    kill(server->pid, SIGTERM);
    if (!ProcessEnded(server->pid, kStopSeconds)) {
      kill(server->pid, SIGKILL);
      waitpid(server->pid, nullptr, 0);
    }
  }
  if (!server->dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(server->dir, ignored);
  }
  server->pid = -1;
  server->display.clear();
  server->dir.clear();
}

ChildResult run_child_on_xvfb(const std::string& program, const std::vector<std::string>& args,
                              std::vector<std::string> env, const std::string& cwd, int timeout_seconds,
                              const std::string& screen) {
  XvfbServer server;
  std::string why;
  if (!xvfb_start(&server, screen, &why)) return {-1, "no X server: " + why};
  for (const std::string& entry : server.client_env()) env.push_back(entry);
  ChildResult result = run_child(program, args, env, cwd, "", timeout_seconds);
  xvfb_stop(&server);
  return result;
}

}  // namespace tw_test
