/*
 * Tests how restart arguments are built and how a program is started with an exact argument
 * vector. A static object checks TW_RELAUNCH_SELF_OUT before any test runs; when it is set, it
 * dumps this process's /proc/self/cmdline and exits, so this test binary acts as its own child.
 * The other tests start the argv echo helper with awkward arguments and split its NUL-separated
 * output. MakeDirectory is also checked on new, existing, blocked and nested paths.
 */
#include "host/core/relaunch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace {

// When this test program is started again by RelaunchSelf it only reports the argument vector it
// got, through the argv echo helper, and ends before any test runs.
struct RelaunchedChild {
  // This constructor runs during static initialization, before the test main. Without the variable
  // it returns at once and the tests run normally.
  RelaunchedChild() {
    const char* out = std::getenv("TW_RELAUNCH_SELF_OUT");
    if (!out) return;
    std::vector<char> cmdline;
    // /proc/self/cmdline ends each argument with a NUL, the same layout the echo helper writes, so
    // split_nul reads both.
    if (std::FILE* in = std::fopen("/proc/self/cmdline", "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) cmdline.insert(cmdline.end(), buffer, buffer + n);
      std::fclose(in);
    }
    // Exit status 5 means the output file could not be opened, and 6 means a short write or a
    // failed close. std::_Exit ends the process without running static destructors or atexit
    // handlers.
    int status = 5;
    if (std::FILE* file = std::fopen(out, "wb")) {
      status = std::fwrite(cmdline.data(), 1, cmdline.size(), file) == cmdline.size() ? 0 : 6;
      if (std::fclose(file) != 0) status = 6;
    }
    std::_Exit(status);
  }
} g_relaunched_child;

// A part is emitted only at a NUL, so any bytes after the last NUL are dropped. An empty argument
// becomes an empty string.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') continue;
    parts.push_back(bytes.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

// Spaces, quotes, backslashes, shell syntax, non-ASCII text, an empty string and a flag-like value
// are all included. Any quoting or shell step along the way would change at least one of them.
const std::vector<std::string> kAwkwardArguments = {
    "plain",
    "with space",
    "quote\"inside\"",
    "'single quotes'",
    "trailing backslash\\",
    "backslashes \\\\\" before a quote",
    "$(echo not a shell) `and` ; | & > *",
    "ünïcödé ✓ 日本語",
    "",
    "--rom",
};

// The pointers stay valid only while the strings they came from are alive.
std::vector<const char*> pointers(const std::vector<std::string>& strings) {
  std::vector<const char*> out;
  for (const std::string& s : strings) out.push_back(s.c_str());
  return out;
}

TEST(Relaunch, RestartArguments) {
  RestartArguments args;
  BuildRestartArguments(&args, "/cfg dir/config.ini", "/tmp/resume.sav", "/roms/My Game.sfc");
  std::vector<std::string> got(args.argv, args.argv + args.argc);
  EXPECT_EQ(got, (std::vector<std::string>{"--no-launcher", "--config", "/cfg dir/config.ini", "--resume-state",
                                           "/tmp/resume.sav", "--rom", "/roms/My Game.sfc"}));
  // A null config path and an empty resume-state path are both left out, while --no-launcher and
  // --rom stay.
  BuildRestartArguments(&args, nullptr, "", "game.sfc");
  got.assign(args.argv, args.argv + args.argc);
  EXPECT_EQ(got, (std::vector<std::string>{"--no-launcher", "--rom", "game.sfc"}));
}

TEST(Relaunch, ChildGetsEveryArgumentUnchanged) {
  std::string out = tw_test::make_temp_dir("relaunch") + "/argv.bin";
  ASSERT_EQ(setenv("TW_ARGV_ECHO_OUT", out.c_str(), 1), 0);
  std::vector<const char*> argv = pointers(kAwkwardArguments);
  int64_t pid = 0;
  ASSERT_EQ(RelaunchExecutable(TW_ARGV_ECHO_PATH, (int32_t)argv.size(), argv.data(), &pid), 1);
  EXPECT_EQ(platform_wait_process(pid), 0);
  unsetenv("TW_ARGV_ECHO_OUT");
  // The child's argv[0] is the path it was started with, followed by the arguments unchanged.
  std::vector<std::string> expected = {TW_ARGV_ECHO_PATH};
  expected.insert(expected.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  EXPECT_EQ(split_nul(tw_test::read_text(out)), expected);
}

TEST(Relaunch, SelfRelaunchStartsThisExecutable) {
  std::string out = tw_test::make_temp_dir("relaunch-self") + "/argv.bin";
  ASSERT_EQ(setenv("TW_RELAUNCH_SELF_OUT", out.c_str(), 1), 0);
  std::vector<const char*> argv = pointers(kAwkwardArguments);
  int32_t started = RelaunchSelf((int32_t)argv.size(), argv.data());
  unsetenv("TW_RELAUNCH_SELF_OUT");
  ASSERT_EQ(started, 1);
  // RelaunchSelf does not wait for the child (the host exits right after it); the test does.
  EXPECT_EQ(platform_wait_process(-1), 0);
  std::vector<std::string> got = split_nul(tw_test::read_text(out));
  char self[4096];
  // readlink does not add a NUL, so one byte is reserved and the terminator is written by hand.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::vector<std::string> expected = {self};
  expected.insert(expected.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  EXPECT_EQ(got, expected);
}

TEST(Relaunch, FailuresStartNothing) {
  // With argc 2, the second argument is this null pointer.
  const char* args[] = {"a", nullptr};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RelaunchExecutable("/nonexistent/thornwake-binary", 1, args, nullptr), 0);
  std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("[relaunch] cannot start the program"), std::string::npos) << message;
  EXPECT_EQ(RelaunchExecutable(TW_ARGV_ECHO_PATH, 2, args, nullptr), 0);  // a missing argument
  // An empty path with no arguments also starts nothing and returns 0.
  EXPECT_EQ(RelaunchExecutable("", 0, nullptr, nullptr), 0);
}

TEST(Relaunch, MakeDirectory) {
  std::string dir = tw_test::make_temp_dir("mkdir") + "/shots";
  EXPECT_EQ(MakeDirectory(dir.c_str()), 1);
  // Calling it on a directory that already exists still reports success.
  EXPECT_EQ(MakeDirectory(dir.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  std::string file = dir + "/file";
  std::fclose(std::fopen(file.c_str(), "w"));
  // It returns 0 when the path is an existing file or when the parent directory is missing, so
  // parents are not created.
  EXPECT_EQ(MakeDirectory(file.c_str()), 0);
  EXPECT_EQ(MakeDirectory((dir + "/missing/child").c_str()), 0);
}

}  // namespace
