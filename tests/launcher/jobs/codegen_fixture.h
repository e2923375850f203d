// A stub generator project in a temp folder whose name holds blanks, quotes, $, & and `, with a
// toolchain pack of shell-script stubs, and the helpers the code-generation tests share.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/jobs/codegen.h"
#include "launcher/jobs/codegen_internal.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace codegen_test {

// A file with its folders made first.
inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(tw_test::write_text(path, text));
}

inline void WriteScript(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  chmod(path.c_str(), 0755);
}

// Runs a program to its end with this process's environment; its stdout.
inline std::string Run(const std::vector<std::string>& args, int* code = nullptr) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  PlatformSpawnOptions options = {};
  options.stdout_pipe = true;
  int64_t pid = 0;
  int fd = -1;
  char path[4096];
  if (!platform_find_in_path(argv[0], std::getenv("PATH"), path, sizeof path)) return "";
  if (!platform_spawn_process_with(path, argv.data(), &options, &pid, &fd, nullptr, 0)) return "";
  std::string out;
  char buffer[512];
  long n;
  while ((n = platform_read_pipe(fd, buffer, sizeof buffer)) > 0) out.append(buffer, (size_t)n);
  platform_close_pipe(fd);
  int status = platform_wait_process(pid);
  if (code) *code = status;
  return out;
}

// This machine's python3 itself (a version-manager shim in PATH costs a second per start).
inline const std::string& Python() {
  static std::string path = [] {
    std::string out = Run({"python3", "-c", "import sys; print(sys.executable)"});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }();
  return path;
}

// Builds a ZIP with python3's zipfile: entries "name", "data", Unix mode (octal text).
inline bool MakeZip(const std::string& path, const std::vector<std::vector<std::string>>& entries) {
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "args = sys.argv[2:]\n"
      "for i in range(0, len(args), 3):\n"
      "    info = zipfile.ZipInfo(args[i])\n"
      "    info.create_system = 3\n"
      "    info.external_attr = int(args[i + 2], 8) << 16\n"
      "    info.compress_type = zipfile.ZIP_DEFLATED\n"
      "    z.writestr(info, args[i + 1])\n"
      "z.close()\n";
  std::vector<std::string> args = {Python(), "-c", script, path};
  for (const auto& e : entries) args.insert(args.end(), e.begin(), e.end());
  int code = -1;
  Run(args, &code);
  return code == 0;
}

// The entries of a complete pack, at `prefix` inside the zip.
inline std::vector<std::vector<std::string>> PackEntries(const std::string& prefix, const std::string& version) {
  return {{prefix + "bin/cmake", "#!/bin/sh\necho cmake-stub\n", "100755"},
          {prefix + "bin/ninja", "#!/bin/sh\n", "100755"},
          {prefix + "bin/clang", "#!/bin/sh\n", "100755"},
          {prefix + "README.txt", "pack", "100644"},
          {prefix + "dunmark-toolchain.json", "{\n  \"version\": \"" + version + "\"\n}\n", "100644"}};
}

class CodegenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tw_test::make_temp_dir("codegen");
    root_ = base_ + "/proj 'q' \"d\" $x & `b`";
    cache_ = base_ + "/cache";
    std::filesystem::create_directories(root_);
    WriteScript(root_ + "/korvane/korvane_cli.py", kStubCli);
    WriteFile(root_ + "/trevant/bank00.cfg", "");
    for (char** e = environ; *e; ++e) env_.emplace_back(*e);
    SetVariable("KORVANE_PROJECT_ROOT", root_);
    SetVariable("DUNMARK_TOOLCHAIN_CACHE", cache_);
    SetVariable("HOME", base_ + "/home");
    Unset("DUNMARK_TOOLCHAIN_DIR");
    Unset("DUNMARK_DATA_HOME");
    Unset("XDG_DATA_HOME");
    Unset("KORVANE_BUILD_DIR");
    Unset("KORVANE_FORCE_SETUP");
    Unset("CMAKE");
    Unset("PYTHON");
    codegen_set_release_addresses("", "");
  }
  void TearDown() override {
    std::error_code code;
    std::filesystem::remove_all(base_, code);
  }

  void SetVariable(const std::string& name, const std::string& value) {
    Unset(name);
    env_.push_back(name + "=" + value);
  }
  void Unset(const std::string& name) {
    std::vector<std::string> kept;
    for (const std::string& e : env_)
      if (e.compare(0, name.size() + 1, name + "=") != 0) kept.push_back(e);
    env_ = kept;
  }

  // PATH holds only python3 and curl (this machine's cmake, ninja and compiler count as installed
  // tools, which would make any install a no-op).
  void IsolatePath() {
    std::string bin = base_ + "/sysbin";
    std::filesystem::create_directories(bin);
    std::string python = Python();
    char curl[4096];
    ASSERT_FALSE(python.empty());
    ASSERT_TRUE(platform_find_in_path("curl", std::getenv("PATH"), curl, sizeof curl));
    std::filesystem::create_symlink(python, bin + "/python3");
    std::filesystem::create_symlink(curl, bin + "/curl");
    SetVariable("PATH", bin);
  }

  // A pack of stub tools in the cache's "latest" folder.
  std::string InstallStubPack() {
    std::string pack = cache_ + "/latest";
    WriteScript(pack + "/bin/cmake", "#!/bin/sh\necho cmake-stub\n");
    WriteScript(pack + "/bin/ninja", "#!/bin/sh\n");
    WriteScript(pack + "/bin/clang", "#!/bin/sh\n");
    return pack;
  }

  // Installs the project into a fresh descriptor with the environment as it stands.
  bool Install() {
    codegen_set_environment(env_);
    d_ = LauncherDescriptor{};
    CodegenProject project = {};
    project.title = title_.c_str();
    project.target = "game";
    project.exe_name = "game";
    project.config_roots = 1;
    return codegen_install(&d_, &project);
  }

  // The stub generator: records its arguments (its own path first, NUL-separated) to STUB_ARGV_OUT, prints the lines of
  // STUB_LINES (separated by '|') and exits with STUB_EXIT.
  static constexpr const char* kStubCli =
      "import os, sys\n"
      "out = os.environ.get('STUB_ARGV_OUT')\n"
      "if out:\n"
      "    with open(out, 'wb') as f:\n"
      "        f.write(b''.join(a.encode('utf-8', 'surrogateescape') + b'\\0' for a in sys.argv))\n"
      "for line in os.environ.get('STUB_LINES', '').split('|'):\n"
      "    if line: print(line, flush=True)\n"
      "sys.exit(int(os.environ.get('STUB_EXIT', '0')))\n";

  std::string base_, root_, cache_;
  std::string title_ = "Thornwake";
  std::vector<std::string> env_;
  LauncherDescriptor d_{};
};

}  // namespace codegen_test
