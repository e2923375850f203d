// The built program's desktop file dialogs and a termination request: SDL starts the dialog
// program (zenity, found on PATH; no session bus here, so no desktop portal) from a thread of its
// own, and that program, with whatever it started, must end with the program. A stub stands in for
// zenity: it notes its process number and waits, itself or through a child of its own. Whatever a
// run started carries the fixture's mark, so once the run has told what ended by itself the rest
// is ended, on every way out of the test.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/support/program_automation.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

namespace {

using tw_test::ChildResult;

// How soon everything must be gone: 2 s, or 15 s in the sanitizer build, whose program ends many
// times slower when the whole suite runs beside it (5 s was seen to pass by). Either is far below
// the stub's 120 s, so a program that waits on its dialog still fails.
#ifdef TW_SANITIZE_BUILD
constexpr int kEndLimitTenths = 150;
#else
constexpr int kEndLimitTenths = 20;
#endif

// Starts the program ("$@") in the background, waits for the stub's process number (at most 30 s
// while the program runs), sends the signal in $SIGNAL to the program and waits at most $LIMIT
// tenths of a second for the program and the stub's processes to be gone. Prints "picker: open",
// "left after the limit: ..." (or how soon all were gone) and "status: N" before the program's own
// lines (run.txt). Job control on, so the background program does not start with SIGINT ignored.
const char kSignalScript[] =
    "set -m\n"
    "\"$@\" > run.txt 2>&1 &\n"
    "pid=$!; i=0\n"
    "while [ ! -s stub/pid ] && [ $i -lt 300 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i+1)); done\n"
    "[ -s stub/pid ] && echo 'picker: open'\n"
    "picker=\"$(cat stub/pid 2>/dev/null) $(cat stub/grandchild 2>/dev/null)\"\n"
    TW_SHELL_ALIVE_FUNCTION
    "left() { alive $pid && echo \"the program $pid\"; for p in $picker; do alive $p && echo \"dialog process $p\"; done; }\n"
    "kill -$SIGNAL $pid\n"
    "i=0; while [ -n \"$(left)\" ] && [ $i -lt $LIMIT ]; do sleep 0.1; i=$((i+1)); done\n"
    "l=$(left); [ -n \"$l\" ] && echo \"left after the limit:\" $l || echo \"gone within $i tenths of a second\"\n"
    "for p in $pid $picker; do kill -KILL $p 2>/dev/null; done\n"
    "wait $pid; echo \"status: $?\"\n"
    "cat run.txt\n";

// The stand-in dialog program. "itself" waits in its own process; "child" waits on a child of its
// own, which SDL never sees; "never answers" waits even when SDL asks its version, which SDL does
// on the launcher's own thread before it starts the dialog.
const char kStubHead[] =
    "#!/bin/sh\n"
    "[ \"$1\" = \"--version\" ] && { echo 3.44.0; exit 0; }\n"
    "here=\"$(dirname \"$0\")\"\n";
const char kStubHeadNoVersion[] =
    "#!/bin/sh\n"
    "here=\"$(dirname \"$0\")\"\n";
const char kStubWaitsItself[] =
    "echo $$ > \"$here/pid.tmp\"; mv \"$here/pid.tmp\" \"$here/pid\"\n"
    "exec sleep 120\n";
const char kStubWaitsInAChild[] =
    "sleep 120 &\n"
    "echo $! > \"$here/grandchild\"\n"
    "echo $$ > \"$here/pid.tmp\"; mv \"$here/pid.tmp\" \"$here/pid\"\n"
    "wait\n";

class NativePickerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Make("native_picker_program", TW_THORNWAKE_PATH);
    if (HasFatalFailure()) return;
    fs::create_directories(folder_.dir + "/stub");
  }
  void TearDown() override {
    started_.end_all();  // before the folder goes: a stub still running writes into it
    folder_.Remove();
  }

  void WriteStub(const char* head, const char* waiting) {
    for (const char* name : {"pid", "grandchild"}) fs::remove(folder_.dir + "/stub/" + name);
    const std::string stub = folder_.dir + "/stub/zenity";
    std::ofstream(stub) << head << waiting;
    fs::permissions(stub, fs::perms::owner_all);
  }

  // The stub first on PATH; no leak report (the display libraries keep theirs past exit).
  std::vector<std::string> Env(std::vector<std::string> env) const {
    const char* path = getenv("PATH");
    env.push_back("PATH=" + folder_.dir + "/stub:" + (path ? path : "/usr/bin:/bin"));
    const char* asan = getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    env.push_back(started_.entry());
    return env;
  }

  // The program under the signal script; on an X server of its own when the run opens the
  // launcher's window. What the run left (it has told of it) is ended before the next.
  ChildResult RunSignalled(const std::string& signal, std::vector<std::string> args, std::vector<std::string> env,
                           bool display) {
    args.insert(args.begin(), {"-c", kSignalScript, "sh", folder_.program});
    env = Env(env);
    env.push_back("SIGNAL=" + signal);
    env.push_back("LIMIT=" + std::to_string(kEndLimitTenths));
    ChildResult result;
    if (!display) {
      result = tw_test::run_child("/bin/bash", args, env, folder_.dir, "", 120);
    } else {
      env.push_back("SDL_VIDEODRIVER=x11");
      result = tw_test::run_child_on_xvfb("/bin/bash", args, env, folder_.dir, 180);
    }
    started_.end_all();
    return result;
  }

  // Where the launcher draws its Import button (the save row's), from a run that only looks.
  std::string ImportButton() {
    ChildResult look = folder_.Run("wait:8;quit", {"QVT_DEBUG_ITEMS=1", started_.entry()});
    int rect[4];
    bool enabled = false;
    if (!launcher_automation::LastItemRect(look.output, "Import", rect, &enabled) || !enabled) {
      ADD_FAILURE() << "no Import button:\n" << look.output;
      return "";
    }
    return std::to_string((rect[0] + rect[2]) / 2) + "," + std::to_string((rect[1] + rect[3]) / 2);
  }

  launcher_automation::ProgramFolder folder_;
  tw_test::MarkedProcesses started_;
};

bool Has(const ChildResult& result, const std::string& text) { return result.output.find(text) != std::string::npos; }

// SIGTERM and SIGINT while a dialog is open: the program's own open-file dialogs (the picker
// self-test and the open-ROM dialog of a start without the launcher, each waiting for the answer)
// and the launcher's Import (the window goes on drawing while the dialog stands; the program ends
// by leaving it). The dialog program once kept running, its window on screen, after the program
// had ended: SDL's thread starts it with SIGTERM and SIGINT blocked, and nothing ended it.
TEST_F(NativePickerProgram, ATerminationRequestEndsTheDialogProgramWithTheProgram) {
  TW_REQUIRE_OR_SKIP(access(tw_test::kXvfbProgram, X_OK) == 0 && access("/bin/bash", X_OK) == 0,
                     "Xvfb or bash is missing");
  const std::string import = ImportButton();
  ASSERT_FALSE(import.empty());
  struct Dialog {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool display;
  } const kDialogs[] = {
      {"the picker self-test",
       {"--launcher", folder_.rom},
       {"SDL_VIDEODRIVER=offscreen", "TREVANT_UI_PICKER_SELFTEST=1"},
       false},
      {"the open-ROM dialog", {"--no-launcher"}, {"SDL_VIDEODRIVER=offscreen"}, false},
      {"the launcher's Import",
       {"--launcher", folder_.rom},
       {"QVT_SCRIPT=wait:8;click:" + import + ";wait:100000"},
       true},
  };
  const struct {
    const char* name;
    const char* head;
    const char* waiting;
  } kStubs[] = {{"waits itself", kStubHead, kStubWaitsItself},
                {"waits in a child", kStubHead, kStubWaitsInAChild},
                {"never answers its version check", kStubHeadNoVersion, kStubWaitsItself}};
  for (const Dialog& dialog : kDialogs) {
    for (const auto& stub : kStubs) {
      for (const char* signal : {"TERM", "INT"}) {
        SCOPED_TRACE(std::string(dialog.name) + ", the stub " + stub.name + ", SIG" + signal);
        WriteStub(stub.head, stub.waiting);
        ChildResult result = RunSignalled(signal, dialog.args, dialog.env, dialog.display);
        EXPECT_TRUE(Has(result, "picker: open\n")) << result.output;
        EXPECT_FALSE(Has(result, "left after the limit")) << result.output;
        EXPECT_TRUE(Has(result, "status: ")) << result.output;
      }
    }
  }
}

}  // namespace
