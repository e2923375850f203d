#include "platform/process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[512];
  long n;
  while ((n = platform_read_pipe(fd, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
  platform_close_pipe(fd);
  return text;
}

// Runs argv with the options and returns what it wrote to stdout, after waiting for it.
std::string run_captured(const std::vector<const char*>& args, PlatformSpawnOptions options, int* code = nullptr) {
  std::vector<const char*> argv = args;
  argv.push_back(nullptr);
  options.stdout_pipe = true;
  int64_t pid = 0;
  int fd = -1;
  char error[128];
  EXPECT_TRUE(platform_spawn_process_with(argv[0], argv.data(), &options, &pid, &fd, error, sizeof error)) << error;
  if (fd < 0) return "";
  std::string text = read_all(fd);
  int status = platform_wait_process(pid);
  if (code) *code = status;
  return text;
}

TEST(Process, WorkingFolderEnvironmentListAndArgumentsArriveExactly) {
  std::string dir = tw_test::make_temp_dir("spawn cwd $x 'q'");
  const char* env[] = {"ONLY_THIS=a b\"c'$d`e", nullptr};
  PlatformSpawnOptions options = {};
  options.working_dir = dir.c_str();
  options.environment = env;
  // The script prints its folder, its whole environment and its arguments, NUL-separated.
  std::string text = run_captured({"/bin/sh", "-c", "pwd; env; printf '%s\\0' \"$@\"", "sh", "one two", "",
                                   "$HOME", "'\"&;`"},
                                  options);
  // sh adds PWD (and sometimes SHLVL/_) itself; nothing from this process's environment leaks.
  EXPECT_EQ(text.rfind(dir + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("ONLY_THIS=a b\"c'$d`e\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("HOME="), std::string::npos) << text;
  EXPECT_EQ(text.find("PATH="), std::string::npos) << text;
  std::string args = std::string("one two") + '\0' + "" + '\0' + "$HOME" + '\0' + "'\"&;`" + '\0';
  ASSERT_GE(text.size(), args.size());
  EXPECT_EQ(text.substr(text.size() - args.size()), args);
  rmdir(dir.c_str());
}

TEST(Process, ExitCodeAndMissingProgram) {
  int code = -2;
  run_captured({"/bin/sh", "-c", "exit 3"}, {}, &code);
  EXPECT_EQ(code, 3);
  const char* argv[] = {"/nonexistent/tool", nullptr};
  PlatformSpawnOptions options = {};
  options.stdout_pipe = true;
  int fd = 123;
  char error[128] = "";
  EXPECT_FALSE(platform_spawn_process_with(argv[0], argv, &options, nullptr, &fd, error, sizeof error));
  EXPECT_EQ(fd, -1);
  EXPECT_NE(error[0], '\0');
  const char* sh[] = {"/bin/sh", nullptr};
  const char* missing_dir = "/nonexistent-folder-for-spawn";
  options.working_dir = missing_dir;
  EXPECT_FALSE(platform_spawn_process_with(sh[0], sh, &options, nullptr, &fd, error, sizeof error));
}

TEST(Process, DetachedChildLeadsItsOwnSession) {
  PlatformSpawnOptions options = {};
  options.detached = true;
  // Field 6 of /proc/self/stat is the session id; a session leader's equals its own pid.
  std::string stat = run_captured({"/bin/sh", "-c", "echo $$; cut -d' ' -f6 /proc/$$/stat"}, options);
  unsigned long pid = 0, session = 0;
  ASSERT_EQ(std::sscanf(stat.c_str(), "%lu %lu", &pid, &session), 2) << stat;
  EXPECT_EQ(pid, session);
  EXPECT_NE(session, (unsigned long)getsid(0));
}

TEST(Process, StdinEndsOnlyWhenTheStarterExits) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    // The starter: its stdout (and so the child's) is the test's pipe.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    close(release[1]);
    const char* argv[] = {"/bin/sh", "-c", "cat >/dev/null; echo child-saw-exit", nullptr};
    PlatformSpawnOptions options = {};
    options.stdin_until_exit = true;
    options.detached = true;
    if (!platform_spawn_process_with(argv[0], argv, &options, nullptr, nullptr, nullptr, 0)) _exit(2);
    char byte;
    while (read(release[0], &byte, 1) > 0) {
    }
    if (write(1, "starter-exiting\n", 16) != 16) _exit(3);
    _exit(0);
  }
  close(out[1]);
  close(release[0]);
  close(release[1]);  // lets the starter go on and exit
  std::string text = read_all(out[0]);
  int status = 0;
  waitpid(starter, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(text, "starter-exiting\nchild-saw-exit\n");
}

TEST(Process, FindInPath) {
  std::string dir = tw_test::make_temp_dir("findpath");
  std::string plain = dir + "/tool";
  ASSERT_TRUE(tw_test::write_text(plain, "#!/bin/sh\n"));
  char out[4096];
  struct Case {
    const char* name;
    std::string path_list;
    std::string expected;  // "" = not found
  } cases[] = {
      {"sh", "/nonexistent:/bin", "/bin/sh"},
      {"sh", "/nonexistent", ""},
      {"tool", dir, ""},  // not executable
      {"/bin/sh", "", "/bin/sh"},
      {"", "/bin", ""},
  };
  for (const Case& c : cases) {
    bool found = platform_find_in_path(c.name, c.path_list.c_str(), out, sizeof out);
    EXPECT_EQ(found, !c.expected.empty()) << c.name << " in " << c.path_list;
    if (found) {
      EXPECT_EQ(std::string(out), c.expected);
    }
  }
  chmod(plain.c_str(), 0755);
  ASSERT_TRUE(platform_find_in_path("tool", ("/nonexistent::" + dir).c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), plain);
  char tiny[4];
  EXPECT_FALSE(platform_find_in_path("sh", "/bin", tiny, sizeof tiny));
  std::remove(plain.c_str());
  rmdir(dir.c_str());
}

}  // namespace
