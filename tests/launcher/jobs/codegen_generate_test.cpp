// The generator run against a stub CLI, the deferred rebuild script run by sh with a stub cmake,
// and the relaunch that hands over to it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "runtime/startup/launcher.h"
#include "tests/launcher/jobs/codegen_fixture.h"
#include "tests/support/child_process.h"

namespace {

using codegen_test::CodegenTest;
using codegen_test::WriteFile;
using codegen_test::WriteScript;

struct Report {
  float fraction;
  std::string message;
  bool has_message;
};
struct Reports {
  std::vector<Report> list;
};
// Progress callback in the shape codegen expects: the opaque job pointer is the test's Reports,
// and a null message is stored as empty text with has_message false, so the tests can tell a null
// message apart from an empty one.
void Record(void* job, float fraction, const char* message) {
  static_cast<Reports*>(job)->list.push_back({fraction, message ? message : "", message != nullptr});
}

// Splits at each NUL and drops whatever follows the last one, so "a\0b\0" gives {"a", "b"}, and
// text with no NUL at all gives an empty list.
std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // After each hit, start moves one past the NUL, so two NULs in a row yield an empty element
  // between them.
  for (size_t at; (at = text.find('\0', start)) != std::string::npos; start = at + 1)
    out.push_back(text.substr(start, at - start));
  return out;
}

// Installs the stub pack and points PYTHON at the test's interpreter, but leaves Install to each
// test so that STUB_* variables can be set before it.
class GenerateTest : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    InstallStubPack();
    SetVariable("PYTHON", codegen_test::Python());
    // The ROM name carries quotes, $, &, backticks and a space, so any shell expansion on the way
    // to the CLI would change the argument the stub records.
    rom_ = root_ + "/roms/My 'Game' $HOME & `x`.sfc";
    WriteFile(rom_, "rom");
  }

  // Calls codegen_generate with a 512-byte result and a 256-byte error buffer, and returns its
  // result. On success the result must be the ROM path itself. The error text is copied out in
  // every case.
  int32_t Generate(Reports* reports, std::string* error) {
    // Both buffers start empty, so a call that writes nothing reads back as "".
    char result[512] = "", text[256] = "";
    int32_t ok = codegen_generate(rom_.c_str(), result, sizeof result, text, sizeof text, Record, reports);
    if (ok) {
      EXPECT_EQ(std::string(result), rom_);
    }
    *error = text;
    return ok;
  }

  std::string rom_;
};

TEST_F(GenerateTest, ProgressLines) {
  ASSERT_TRUE(Install());
  struct Case {
    const char* line;
    std::vector<Report> expected;
  } cases[] = {
      {"{\"event\":\"phase\",\"phase\":\"Lifting\",\"pct\":0.5}", {{0.5f, "Lifting", true}}},
      {"{\"event\":\"phase\",\"message\":\"Emitting\",\"pct\": 0.75}", {{0.75f, "Emitting", true}}},
      {"{\"event\":\"phase\",\"phase\":\"Only text\"}", {{-1.0f, "Only text", true}}},
      {"{\"event\":\"phase\",\"pct\":0.1}", {{0.1f, "", false}}},
      {"{\"event\":\"log\",\"message\":\"\"}", {}},
      {"{\"event\":\"log\",\"message\":\"tab\\there \\u00e9\"}", {{-1.0f, "tab\there ?", true}}},
      {"{\"event\":\"other\",\"message\":\"x\"}", {}},
      {"plain error text", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Reports reports;
    // One line may produce zero or one report, which the size check catches before the fields are
    // compared.
    codegen_progress_line(c.line, Record, &reports);
    ASSERT_EQ(reports.list.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_FLOAT_EQ(reports.list[i].fraction, c.expected[i].fraction);
      EXPECT_EQ(reports.list[i].message, c.expected[i].message);
      EXPECT_EQ(reports.list[i].has_message, c.expected[i].has_message);
    }
  }
  // The plain line with "error" is kept for the failure text.
  EXPECT_NE(codegen_failure_text("korvane generate", 1).find("\nplain error text"), std::string::npos);
}

// The stub writes its argv, NUL-separated, to STUB_ARGV_OUT and prints the STUB_LINES entries
// split at "|": one JSON phase line and one plain line.
TEST_F(GenerateTest, SuccessReportsProgressAndPassesEveryArgumentExactly) {
  std::string argv_out = base_ + "/argv.bin";
  SetVariable("STUB_ARGV_OUT", argv_out);
  SetVariable("STUB_LINES", "{\"event\":\"phase\",\"phase\":\"Lifting\",\"pct\":0.5}|plain output");
  ASSERT_TRUE(Install());
  Reports reports;
  std::string error;
  ASSERT_EQ(Generate(&reports, &error), 1) << error;
  bool lifting = false;
  // The Lifting report may come anywhere between the reports codegen_generate adds itself, so the
  // whole list is searched.
  for (const Report& r : reports.list) lifting |= r.message == "Lifting" && r.fraction == 0.5f;
  EXPECT_TRUE(lifting);
  // The first and last reports come from codegen_generate, not from the stub's output.
  EXPECT_EQ(reports.list.front().message, "Starting korvane generate…");
  EXPECT_EQ(reports.list.back().message, "Generate complete");
  // The script path comes first, then flag/value pairs. --cfg-roots is followed directly by
  // --json-progress, so no value, not even an empty one, goes between them.
  std::vector<std::string> expected = {root_ + "/korvane/korvane_cli.py", "generate", "--project-root", root_,
                                       "--rom", rom_, "--cfg-dir", "trevant", "--out-dir", "src/gen", "--funcs-h",
                                       "trevant/funcs.h", "--cfg-roots", "--json-progress"};
  // An exact list comparison, so a ROM path that was split, quoted or expanded would fail here.
  EXPECT_EQ(SplitNul(tw_test::read_text(argv_out)), expected);
  // The log holds the run.
  std::string log = tw_test::read_text(root_ + "/build/korvane_rebuild.log");
  EXPECT_NE(log.find("==== korvane generate ===="), std::string::npos);
  EXPECT_NE(log.find("plain output"), std::string::npos);
}

// Exit 3 gives a fixed verification message with no log path or exit code. A "still dirty after
// 100 tries" warning adds the time-zone hint. Error and fatal lines are listed newest first and
// end with the log path. Without that warning the hint is left out.
TEST_F(GenerateTest, FailureTexts) {
  struct Case {
    const char* exit_code;
    const char* lines;
    std::vector<std::string> contains;
    std::vector<std::string> lacks;
  } cases[] = {
      {"3", "", {"ROM verification failed (wrong dump)."}, {"Log:", "exit"}},
      {"1",
       "warning: still dirty after 100 tries|error: first|fatal: second",
       {"korvane generate failed (exit 1).",
        "\nFiles in this folder are dated in the future (zip from another time zone). In this folder run: find . "
        "-exec touch {} +",
        "\nfatal: second\nerror: first\nLog: /"},  // the log path is cut to the 256-byte error line
       {}},
      {"2", "error: only", {"korvane generate failed (exit 2).\nerror: only\nLog: "}, {"dated in the future"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_code);
    SetVariable("STUB_EXIT", c.exit_code);
    SetVariable("STUB_LINES", c.lines);
    ASSERT_TRUE(Install());
    Reports reports;
    std::string error;
    // A failing run returns 0, so Generate skips its check on the result path and only the error
    // text is examined.
    EXPECT_EQ(Generate(&reports, &error), 0);
    for (const std::string& text : c.contains) EXPECT_NE(error.find(text), std::string::npos) << error;
    for (const std::string& text : c.lacks) EXPECT_EQ(error.find(text), std::string::npos) << error;
  }
}

// Shows that an empty ROM path is refused while the tools are in place, and that once the
// bank00.cfg marker is removed the tools are reported missing. Both calls pass a null callback and
// job.
TEST_F(GenerateTest, NotReadyTexts) {
  char result[512], error[256];
  codegen_set_environment(env_);
  ASSERT_TRUE(Install());
  EXPECT_EQ(codegen_generate("", result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "No ROM selected.");
  std::filesystem::remove(root_ + "/trevant/bank00.cfg");
  EXPECT_FALSE(Install());
  EXPECT_EQ(codegen_generate(rom_.c_str(), result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "Local codegen tools are not available.");
}

// A value is wrapped in single quotes, and each embedded quote becomes '\'' (close, escaped quote,
// reopen). For example, it's gives 'it'\''s', and the empty string gives ''.
TEST(CodegenShellQuote, EveryValueStaysData) {
  EXPECT_EQ(codegen_shell_quote("plain"), "'plain'");
  EXPECT_EQ(codegen_shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(codegen_shell_quote(""), "''");
  // sh reads each back unchanged.
  for (std::string value : {std::string("a'b\"c$d`e\\f\ng & h; $(touch x)"), std::string("''"), std::string("\n")}) {
    // Round trip through a real sh: printf '%s' prints the single argument sh parsed, so any
    // expansion, split or lost newline would show as a difference.
    std::string echoed = codegen_test::Run({"/bin/sh", "-c", "printf '%s' " + codegen_shell_quote(value)});
    EXPECT_EQ(echoed, value);
  }
}

// The rebuild after the launcher's exit: a stub cmake records its calls; its build writes the
// "rebuilt" program, which records its start.
class RebuildTest : public GenerateTest {
 protected:
  void SetUp() override {
    GenerateTest::SetUp();
    // The title holds a newline and a command substitution. The script must print it literally and
    // never run it, which the pwned checks below verify.
    title_ = "It's\nThornwake $(touch pwned)";
    calls_ = base_ + "/calls.log";
    started_ = base_ + "/started.log";
    std::string pack = cache_ + "/latest";
    // The stub cmake logs each call as bracketed arguments plus DISPLAY. A configure call (first
    // argument -S) touches CMakeCache.txt in its fourth argument, the -B folder. A build call
    // writes a "game" script into its second argument, and that script records its path, arguments
    // and DISPLAY through a .tmp file and mv, so a reader never sees half a line.
    WriteScript(pack + "/bin/cmake",
                "#!/bin/sh\n"
                "printf 'cmake' >> \"$CALLS\"\n"
                "printf ' [%s]' \"$@\" >> \"$CALLS\"\n"
                "printf ' DISPLAY=%s\\n' \"$DISPLAY\" >> \"$CALLS\"\n"
                "if [ \"$1\" = -S ]; then touch \"$4/CMakeCache.txt\"; exit 0; fi\n"
                "build=\"$2\"\n"
                "printf '#!/bin/sh\\nprintf \"%%s \" \"$0\" \"$@\" DISPLAY=\"$DISPLAY\" > \"$STARTED.tmp\"\\n"
                "mv \"$STARTED.tmp\" \"$STARTED\"\\n' > \"$build/game\"\n"
                "chmod +x \"$build/game\"\n");
    SetVariable("CALLS", calls_);
    SetVariable("STARTED", started_);
    // A distinctive DISPLAY value shows that the launcher's environment reaches both cmake and the
    // rebuilt program.
    SetVariable("DISPLAY", ":77");
  }

  // Plays the launcher's end in a child process working in the base folder: writes
  // "launcher-exiting" to the calls log, then relaunches (which exits). Its stdout (and the
  // script's) goes to `output`. Its exit code; 90 when it could not be started or waited for (said
  // on stderr), -1 when it did not exit.
  int RelaunchInChild(const std::string& argument, const std::string& output, const std::string& rom = "") {
    const int status = tw_test::run_forked_in(
        base_,
        [&] {
          // If stdout cannot be redirected, the child returns 90 before touching the calls log.
          if (!std::freopen(output.c_str(), "w", stdout)) return 90;
          if (std::FILE* calls = std::fopen(calls_.c_str(), "a")) {
            std::fputs("launcher-exiting\n", calls);
            std::fclose(calls);
          }
          // An empty argument is passed as null. The call is expected to end the child, so the
          // lambda's return value is only reached through the early exit above.
          codegen_relaunch_with(rom.c_str(), argument.empty() ? nullptr : argument.c_str());
        },
        60);
    // A child killed by a signal, or one that never exited, maps to -1 and not to an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string calls_, started_;
};

// Scheduling returns the script path and ends with the "Exiting…" report. The script is then run
// through a relaunch with a ROM, and run a second time once CMakeCache.txt exists.
TEST_F(RebuildTest, ScriptConfiguresOnceBuildsAndStartsTheRebuiltProgramAfterTheLauncherExits) {
  ASSERT_TRUE(Install());
  char result[512] = "", error[256] = "";
  Reports reports;
  ASSERT_EQ(codegen_schedule_rebuild("", result, sizeof result, error, sizeof error, Record, &reports), 1) << error;
  std::string script = result;
  EXPECT_EQ(script, root_ + "/build/trevant_deferred_rebuild.sh");
  EXPECT_EQ(reports.list.back().message, "Exiting so the rebuild can run safely…");

  std::string output = base_ + "/script-output.txt";
  ASSERT_EQ(RelaunchInChild(script, output, rom_), 0);
  // rom.cfg is written beside the program (here the test program): read it and take it away.
  char rom_cfg[4096];
  // rom.cfg goes beside the running executable, which is the test binary here, so the test must
  // find and delete it itself.
  ASSERT_TRUE(launcher_exe_dir_file("rom.cfg", rom_cfg, sizeof rom_cfg));
  EXPECT_EQ(tw_test::read_text(rom_cfg), rom_ + "\n");
  std::remove(rom_cfg);
  // The script goes on after the child exits, so the started file is polled for. On timeout the
  // script's output is printed.
  ASSERT_TRUE(tw_test::wait_for_file(started_)) << tw_test::read_text(output);
  std::string build = root_ + "/build";
  // "launcher-exiting" comes first: configure and build run only after the launcher's exit, and
  // configure comes before build.
  std::string expected_calls = "launcher-exiting\n"
                               "cmake [-S] [" + root_ + "] [-B] [" + build +
                               "] [-G] [Ninja] [-DCMAKE_BUILD_TYPE=Release] DISPLAY=:77\n"
                               "cmake [--build] [" + build + "] [--parallel] [--target] [game] DISPLAY=:77\n";
  EXPECT_EQ(tw_test::read_text(calls_), expected_calls);
  // The trailing space comes from the "%s " format, which prints every word followed by a space.
  EXPECT_EQ(tw_test::read_text(started_), build + "/game --launcher DISPLAY=:77 ");
  // The title stays data: echoed whole, never run.
  std::string text = tw_test::read_text(output);
  EXPECT_NE(text.find("Waiting for " + title_ + " to exit..."), std::string::npos) << text;
  // The project root and the child's working folder are the two places where an executed touch
  // would have landed.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/pwned"));
  EXPECT_FALSE(std::filesystem::exists(base_ + "/pwned"));

  // A second rebuild finds the cache and does not configure again.
  std::filesystem::remove(started_);
  std::filesystem::remove(calls_);
  ASSERT_EQ(RelaunchInChild(script, output), 0);
  ASSERT_TRUE(tw_test::wait_for_file(started_));
  EXPECT_EQ(tw_test::read_text(calls_),
            "launcher-exiting\ncmake [--build] [" + build + "] [--parallel] [--target] [game] DISPLAY=:77\n");
}

// With no rebuild scheduled, relaunching starts the given program, here a path with a space, with
// just --launcher. An empty path or a program that does not exist makes the child exit with 1.
TEST_F(RebuildTest, RelaunchWithoutRebuildStartsTheProgramAndWithoutPathFails) {
  ASSERT_TRUE(Install());  // no rebuild scheduled
  std::string program = base_ + "/prog dir/game";
  WriteScript(program, "#!/bin/sh\nprintf '%s ' \"$@\" > \"$STARTED.tmp\"\nmv \"$STARTED.tmp\" \"$STARTED\"\n");
  std::string output = base_ + "/out.txt";
  ASSERT_EQ(RelaunchInChild(program, output), 0);
  ASSERT_TRUE(tw_test::wait_for_file(started_));
  EXPECT_EQ(tw_test::read_text(started_), "--launcher ");
  EXPECT_EQ(RelaunchInChild("", output), 1);
  EXPECT_EQ(RelaunchInChild(base_ + "/missing-program", output), 1);
}

// The script is run as a program: a link planted at its name is replaced, never written through.
TEST_F(RebuildTest, APlantedLinkAtTheScriptNameIsReplacedNotFollowed) {
  ASSERT_TRUE(Install());
  std::string victim = base_ + "/victim.sh";
  ASSERT_TRUE(tw_test::write_text(victim, "echo precious\n"));
  std::filesystem::create_directories(root_ + "/build");
  std::string link = root_ + "/build/trevant_deferred_rebuild.sh";
  // A link is planted at the exact name the helper writes.
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  std::string script, error;
  ASSERT_TRUE(codegen_write_rebuild_helper(&script, &error)) << error;
  EXPECT_EQ(script, link);
  // The link's target still holds its old text, so the helper did not write through the link.
  EXPECT_EQ(tw_test::read_text(victim), "echo precious\n");
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  // What sits at the name now is a regular file that starts with the sh shebang.
  EXPECT_EQ(tw_test::read_text(link).rfind("#!/bin/sh\n", 0), 0u);
}

}  // namespace
