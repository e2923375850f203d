/*
 * Tests the launcher's command-line handling: option parsing, the unknown-option report, the usage
 * text, the coverage hook and the helpers that name files beside the executable. parse wraps
 * launcher_parse_args by putting "tw" in front, adding a null terminator, capturing stderr and
 * keeping the argv left after the call. Each expected error is compared as exact text, with the
 * usage built from kUsageTail, so any wording change in the launcher has to be mirrored here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_fs.h"
#include "runtime/startup/launcher.h"

namespace {

// Must match the launcher's usage text byte for byte, because stderr is compared exactly.
const char kUsageTail[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

// Header line, a blank line, then the option list; the program name is "<game>" when none is
// known.
std::string usage(const char* program) { return std::string("usage: ") + program + " [options] [<rom>]\n\n" + kUsageTail; }

// Expected paths for relative arguments are resolved the same way the parser does, so the tests
// hold from any working directory.
std::string absolute(const char* path) {
  char out[1024];
  EXPECT_TRUE(platform_full_path(path, out, sizeof out));
  return out;
}

struct ParseRun {
  int ok;
  LaunchOptions options;
  std::vector<std::string> rest;  // argv after the call, program name included
  std::string err;
};

// argc leaves out the trailing null. The parser may rewrite both argc and the list, and after the
// call list[argc] must still be null.
ParseRun parse(std::vector<const char*> args) {
  std::vector<char*> argv;
  argv.push_back((char*)"tw");
  for (const char* a : args) argv.push_back((char*)a);
  argv.push_back(nullptr);
  int argc = (int)argv.size() - 1;
  char** list = argv.data();
  ParseRun run;
  testing::internal::CaptureStderr();
  run.ok = launcher_parse_args(&argc, &list, &run.options);
  run.err = testing::internal::GetCapturedStderr();
  for (int i = 0; i < argc; ++i) run.rest.push_back(list[i]);
  EXPECT_EQ(list[argc], nullptr);
  return run;
}

// Lets the table write "(null)" for an option that was never given.
std::string str(const char* text) { return text ? text : "(null)"; }

// coverage is -1 when no --coverage-capture was given, 1 for on and 0 for off. Conflicting
// launcher flags fail with the usage, yet --help alongside them succeeds. A differing --rom and
// positional ROM print a note, while identical ones do not. Uppercase ON fails without the usage.
// The last case normalises /etc/../cfg/c.ini to /cfg/c.ini, takes one.sfc as the ROM and leaves
// --bogus, the empty argument, two.sfc and "-" in argv.
TEST(LaunchArgs, TableOfCommandLines) {
  struct Case {
    std::vector<const char*> args;
    int ok;
    std::string err;  // exact stderr
    int help, launcher, no_launcher, paused, expose, coverage;
    std::string rom, config;  // absolute forms expected, "(null)" for none
    std::vector<std::string> rest;
  };
  const std::string u = usage("tw");
  const std::vector<Case> cases = {
      {{}, 1, "", 0, 0, 0, 0, 0, -1, "(null)", "(null)", {"tw"}},
      {{"-h"}, 1, "", 1, 0, 0, 0, 0, -1, "(null)", "(null)", {"tw"}},
      {{"--help", "--launcher", "--no-launcher"}, 1, "", 1, 1, 1, 0, 0, -1, "(null)", "(null)", {"tw"}},
      {{"--launcher", "--no-launcher"}, 0, "--launcher and --no-launcher are mutually exclusive\n\n" + u,
       0, 1, 1, 0, 0, -1, "(null)", "(null)", {"tw"}},
      {{"--paused", "--expose-coverage-mod", "--coverage-capture=on", "game.sfc"}, 1, "", 0, 0, 0, 1, 1, 1,
       absolute("game.sfc"), "(null)", {"tw"}},
      {{"--coverage-capture=off", "--no-launcher"}, 1, "", 0, 0, 1, 0, 0, 0, "(null)", "(null)", {"tw"}},
      {{"--coverage-capture=ON"}, 0, "--coverage-capture requires on or off\n", 0, 0, 0, 0, 0, -1, "(null)",
       "(null)", {"tw"}},
      {{"--config"}, 0, "--config requires a path\n\n" + u, 0, 0, 0, 0, 0, -1, "(null)", "(null)", {"tw"}},
      {{"--rom", "a.sfc", "b.sfc"}, 1, "note: --rom a.sfc overrides the positional ROM b.sfc\n", 0, 0, 0, 0, 0,
       -1, absolute("a.sfc"), "(null)", {"tw"}},
      {{"--rom", "/x/a.sfc", "/x/a.sfc"}, 1, "", 0, 0, 0, 0, 0, -1, "/x/a.sfc", "(null)", {"tw"}},
      {{"--config", "/etc/../cfg/c.ini", "--bogus", "", "one.sfc", "two.sfc", "-"}, 1, "", 0, 0, 0, 0, 0, -1,
       absolute("one.sfc"), "/cfg/c.ini", {"tw", "--bogus", "", "two.sfc", "-"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    ParseRun run = parse(c.args);
    EXPECT_EQ(run.ok, c.ok);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.options.help, c.help);
    EXPECT_EQ(run.options.launcher, c.launcher);
    EXPECT_EQ(run.options.no_launcher, c.no_launcher);
    EXPECT_EQ(run.options.paused, c.paused);
    EXPECT_EQ(run.options.expose_coverage_mod, c.expose);
    EXPECT_EQ(run.options.coverage_capture, c.coverage);
    // The ROM, the config and the leftover argv are only checked for runs that succeeded without
    // --help.
    if (c.ok && !c.help) {
      EXPECT_EQ(str(run.options.rom), c.rom);
      EXPECT_EQ(str(run.options.config), c.config);
      EXPECT_EQ(run.rest, c.rest);
    }
  }
}

// script and script_abs must compare equal. Each path option given without its argument fails with
// the message followed by the usage.
TEST(LaunchArgs, EveryPathOptionTakesTheNextArgumentAndIsMadeAbsolute) {
  ParseRun run = parse({"--script", "s.txt", "--framedump", "dump", "--resume-state", "r.sav", "--config", "c.ini"});
  ASSERT_EQ(run.ok, 1);
  EXPECT_EQ(str(run.options.script), absolute("s.txt"));
  EXPECT_EQ(str(run.options.framedump), absolute("dump"));
  EXPECT_EQ(str(run.options.resume_state), absolute("r.sav"));
  EXPECT_EQ(str(run.options.config), absolute("c.ini"));
  EXPECT_EQ(run.options.script, run.options.script_abs);
  for (const char* option : {"--rom", "--script", "--framedump", "--resume-state"}) {
    ParseRun missing = parse({option});
    EXPECT_EQ(missing.ok, 0);
    EXPECT_EQ(missing.err, std::string(option) + " requires a path\n\n" + usage("tw"));
  }
}

// Plain names and a lone "-" are not options. Only the first unknown one (--bogus, not -x) is
// reported, followed by the usage and then the extra text, and the call returns 0. With nothing
// unknown it prints nothing and returns 1.
TEST(LaunchArgs, UnknownOptionsAreReportedWithTheUsage) {
  char* args[] = {(char*)"tw", (char*)"two.sfc", (char*)"-", (char*)"--bogus", (char*)"-x", nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_report_unknown_options(5, args, "tw", "extra text\n"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown option: --bogus\n\n" + usage("tw") + "extra text\n");
  char* clean[] = {(char*)"tw", (char*)"two.sfc", (char*)"-", nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_report_unknown_options(3, clean, "tw", nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LaunchArgs, UsageNamesTheGameWhenNoProgramIsKnown) {
  testing::internal::CaptureStderr();
  launcher_print_usage(nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), usage("<game>"));
}

// The expose, setting and value arguments of the last hook call.
int g_overrides[3];
void record_overrides(int expose, int setting, int value) {
  g_overrides[0] = expose;
  g_overrides[1] = setting;
  g_overrides[2] = value;
}

TEST(LaunchArgs, CoverageOverridesReachTheHook) {
  // The hook is put back right after parsing, so a failing ASSERT below cannot leave it replaced
  // for later tests.
  LauncherHooks saved = g_launcher_hooks;
  g_launcher_hooks.set_coverage_overrides = record_overrides;
  ParseRun run = parse({"--expose-coverage-mod", "--coverage-capture=off"});
  g_launcher_hooks = saved;
  ASSERT_EQ(run.ok, 1);
  EXPECT_EQ(g_overrides[0], 1);
  EXPECT_EQ(g_overrides[1], -1);
  EXPECT_EQ(g_overrides[2], 0);
}

// The folder is absolute and ends in '/'. File names are joined straight onto it. A 4-byte buffer
// is too small and gives 0, an empty path has no full form, and even "x" cannot fit its absolute
// form into 2 bytes.
TEST(LaunchPaths, ExecutableFolderAndNames) {
  char dir[1024];
  runtime_exe_dir(dir, sizeof dir);
  ASSERT_EQ(dir[0], '/');
  EXPECT_EQ(dir[std::strlen(dir) - 1], '/');
  char base[256];
  ASSERT_EQ(launcher_exe_base_name(base, sizeof base), 1);
  EXPECT_EQ(std::string(base), "startup_tests");
  char file[1024];
  ASSERT_EQ(launcher_exe_dir_file("rom.cfg", file, sizeof file), 1);
  EXPECT_EQ(std::string(file), std::string(dir) + "rom.cfg");
  EXPECT_EQ(launcher_exe_dir_file("rom.cfg", file, 4), 0);
  EXPECT_EQ(launcher_full_path("", file, sizeof file), 0);
  EXPECT_EQ(launcher_full_path("x", file, 2), 0);
}

}  // namespace
