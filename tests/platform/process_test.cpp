#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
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

// Only an empty folder is ever removed: what holds a file, a file, or a link (even to an empty
// folder) stands as it was. A link that leads nowhere is no folder to make either, and nothing is
// made through it.
TEST(Process, FoldersAreRemovedOnlyWhenEmptyAndNeverMadeThroughALink) {
  const std::string dir = tw_test::make_temp_dir("folders");
  const std::string empty = dir + "/empty", full = dir + "/full", file = dir + "/file";
  const std::string link = dir + "/link", nowhere = dir + "/nowhere", gone = dir + "/gone/saves";
  ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  ASSERT_TRUE(tw_test::write_text(full + "/save.srm", "kept"));
  ASSERT_TRUE(tw_test::write_text(file, "a file"));
  ASSERT_EQ(mkdir((dir + "/target").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir + "/target").c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(gone.c_str(), nowhere.c_str()), 0);
  EXPECT_FALSE(platform_remove_empty_directory(full.c_str()));
  EXPECT_EQ(tw_test::read_text(full + "/save.srm"), "kept");
  EXPECT_FALSE(platform_remove_empty_directory(file.c_str()));
  EXPECT_EQ(tw_test::read_text(file), "a file");
  EXPECT_FALSE(platform_remove_empty_directory(link.c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/target"));
  EXPECT_FALSE(platform_remove_empty_directory((dir + "/missing").c_str()));
  EXPECT_TRUE(platform_remove_empty_directory(empty.c_str()));
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_FALSE(platform_make_directory(nowhere.c_str()));
  EXPECT_FALSE(platform_make_directory((nowhere + "/rom-0123456789abcdef").c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(nowhere));
  EXPECT_FALSE(std::filesystem::exists(dir + "/gone"));
  std::filesystem::remove_all(dir);
}

// A process started the way a library starts its helper program, past the spawn layer (SDL runs
// its dialog program so, from a thread that blocks SIGTERM and SIGINT, which the child keeps).
pid_t SpawnPastTheLayer(const std::string& script, bool termination_blocked) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t blocked;
  sigemptyset(&blocked);
  if (termination_blocked) {
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
  }
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, &attributes, const_cast<char* const*>(argv), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Whatever a case started goes when it ends, however it ends: this process's own children are
// killed and reaped, the others killed while they still run.
struct Leftovers {
  std::string dir;
  std::vector<pid_t> children;
  std::vector<pid_t> others;
  int64_t layer_child = 0;  // started through the spawn layer
  ~Leftovers() {
    for (pid_t pid : others)
      if (pid > 0 && !tw_test::process_gone(pid)) kill(pid, SIGKILL);
    for (pid_t pid : children) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (layer_child > 0) {
      kill((pid_t)layer_child, SIGKILL);
      platform_wait_process(layer_child);
    }
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

pid_t ReadPid(const std::string& path) {
  if (!tw_test::wait_for_file(path, 10)) return -1;
  pid_t pid = -1;
  for (int i = 0; i < 200 && pid <= 0; ++i, usleep(10000)) std::ifstream(path) >> pid;
  return pid;
}

// What a library started after the listing goes, down to its grandchildren's children; what was
// there before (and what it starts later), what the spawn layer started, and everything else stay.
// SIGTERM where it can end a process, else SIGKILL: at once for one that blocks SIGTERM, after the
// grace for one that shrugs it off. The library's child is left for its starter to reap. A listing
// that could not be made ends nothing: no child could be told apart.
TEST(ProcessTree, TheNewChildrenOfALibraryEndWithTheirDescendants) {
  struct Case {
    const char* name;
    bool termination_blocked;
    const char* on_term;  // the library child's trap for SIGTERM, when not null
    bool listing_complete;
    int ended_by;  // the library child's end; 0: it runs on
  } const kCases[] = {{"SIGTERM taken", false, nullptr, true, SIGTERM},
                      {"SIGTERM blocked", true, nullptr, true, SIGKILL},
                      {"SIGTERM shrugged off", false, ":", true, SIGKILL},
                      {"an incomplete listing", false, nullptr, false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Leftovers left;
    left.dir = tw_test::make_temp_dir("process_tree");
    const std::string& dir = left.dir;
    // Old: there before the listing; once told to, it starts a child of its own.
    const pid_t old_child = SpawnPastTheLayer(
        "cd '" + dir + "'; while [ ! -e go ]; do sleep 0.02; done; sleep 60 & echo $! > old_grandchild; wait", false);
    left.children.push_back(old_child);
    ASSERT_GT(old_child, 0);
    PlatformChildren before;
    platform_list_children(&before);
    ASSERT_TRUE(before.complete);
    before.complete = c.listing_complete;
    // New: the library's child, a sleeping child of its own and a shell with another below it. One
    // that traps SIGTERM goes on waiting after it.
    const std::string trap = c.on_term ? std::string("trap '") + c.on_term + "' TERM; " : "";
    const std::string wait = c.on_term ? "while :; do wait; sleep 0.1; done" : "wait";
    const pid_t library_child = SpawnPastTheLayer(
        "cd '" + dir + "'; " + trap + "sleep 60 & echo $! > grandchild; "
        "sh -c 'sleep 60 & echo $! > great_grandchild; wait' & echo $! > shell_grandchild; " + wait,
        c.termination_blocked);
    left.children.push_back(library_child);
    ASSERT_GT(library_child, 0);
    const char* sleeper[] = {"/bin/sleep", "60", nullptr};
    ASSERT_TRUE(platform_spawn_process(sleeper[0], sleeper, &left.layer_child, nullptr, 0));
    std::ofstream(dir + "/go") << "";
    const pid_t tree[] = {library_child, ReadPid(dir + "/grandchild"), ReadPid(dir + "/shell_grandchild"),
                          ReadPid(dir + "/great_grandchild")};
    const pid_t old_grandchild = ReadPid(dir + "/old_grandchild");
    left.others.insert(left.others.end(), {tree[1], tree[2], tree[3], old_grandchild});
    for (pid_t pid : tree) ASSERT_GT(pid, 0);
    ASSERT_GT(old_grandchild, 0);

    const int32_t signalled = platform_end_new_children(&before, 300);
    if (c.ended_by)
      EXPECT_GE(signalled, 4);  // and whatever a shell that shrugs SIGTERM off starts meanwhile
    else
      EXPECT_EQ(signalled, 0);
    for (pid_t pid : tree) EXPECT_EQ(tw_test::process_gone(pid), c.ended_by != 0) << pid;
    for (pid_t pid : {old_child, old_grandchild, (pid_t)left.layer_child}) EXPECT_FALSE(tw_test::process_gone(pid)) << pid;
    if (c.ended_by) {
      int status = 0;
      const bool reaped = waitpid(library_child, &status, WNOHANG) == library_child;
      EXPECT_TRUE(reaped) << "the library's child was reaped already, or runs on";
      if (reaped) {
        left.children.pop_back();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ended_by) << status;
      }
    }
  }
}

}  // namespace
