// The runner over SDL's zenity dialog driver, with a stub dialog program first on PATH: it answers
// --version, then prints the path in the "answer" file beside it, or exits 1 (a cancel) without one.
#include <SDL3/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/native_picker.h"
#include "launcher/widgets/file_picker.h"
#include "runtime/startup/launcher.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

// SDL 3.2's zenity dialog driver keeps its per-dialog records past the answer; they are SDL's own
// and not this program's to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL3.so\n"; }

namespace {

class NativePicker : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tw_native_picker_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "bin");
    std::ofstream(root_ / "bin/zenity") << "#!/bin/sh\n"
                                           "[ \"$1\" = \"--version\" ] && { echo 3.44.0; exit 0; }\n"
                                           "answer=\"$(dirname \"$0\")/answer\"\n"
                                           "[ -f \"$answer\" ] || exit 1\n"
                                           "cat \"$answer\"\n";
    fs::permissions(root_ / "bin/zenity", fs::perms::owner_all);
    const char* path = getenv("PATH");
    old_path_ = path ? path : "";
    SetPath((root_ / "bin").string() + ":" + old_path_);
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
    model_ = std::make_unique<LauncherModel>();
    g_qel_native_picker_failed = 0;
    qel_browser_reset(nullptr);
  }
  void TearDown() override {
    SetPath(old_path_);
    SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
    qel_browser_reset(nullptr);
    g_qel_native_picker_failed = 0;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // SDL hands the dialog program its own copy of the environment, and the program is looked up
  // on the process's PATH: both change.
  static void SetPath(const std::string& path) {
    setenv("PATH", path.c_str(), 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "PATH", path.c_str(), true);
  }

  void Answer(const std::string& path) { std::ofstream(root_ / "bin/answer") << path << "\n"; }
  std::string Touch(const std::string& name) {
    std::ofstream(root_ / name) << "x";
    return (root_ / name).string();
  }

  void Pick(int32_t kind, std::vector<std::string> patterns = {}) {
    FilePickerRequest request;
    request.kind = kind;
    request.patterns = std::move(patterns);
    request.completion = [this](const char* path) {
      ++calls_;
      answer_ = path ? std::optional<std::string>(path) : std::nullopt;
    };
    qel_picker_run(model_.get(), std::move(request));
  }

  // Frames until the dialog's answer was collected; the limit only ends a broken run.
  void PollUntilAnswered() {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (qel_native_dialog_pending() && std::chrono::steady_clock::now() < limit) {
      qel_picker_poll(model_.get());
      SDL_Delay(5);
    }
    qel_picker_poll(model_.get());
  }

  fs::path root_;
  std::string old_path_;
  std::unique_ptr<LauncherModel> model_;
  int calls_ = 0;
  std::optional<std::string> answer_;
};

TEST_F(NativePicker, DialogAnswerRunsTheCompletionInALaterFrame) {
  std::string rom = Touch("game.sfc");
  Answer(rom);
  Pick(0, {"*.sfc"});
  EXPECT_EQ(calls_, 0);  // never inside the call that started the dialog
  PollUntilAnswered();
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(answer_, rom);
  EXPECT_FALSE(g_qel_native_picker_failed);
  EXPECT_FALSE(g_qel_builtin_browser.open);
}

TEST_F(NativePicker, CancelCallsTheCompletionWithNothing) {
  Pick(0);
  PollUntilAnswered();
  EXPECT_EQ(calls_, 1);
  EXPECT_FALSE(answer_.has_value());
  EXPECT_FALSE(g_qel_native_picker_failed);
  EXPECT_FALSE(g_qel_builtin_browser.open);
}

TEST_F(NativePicker, DialogThatCannotRunOpensTheBuiltInBrowser) {
  // No dialog program at all on this PATH.
  SetPath((root_ / "nowhere").string());
  Pick(2);
  PollUntilAnswered();
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(g_qel_native_picker_failed);
  EXPECT_TRUE(g_qel_builtin_browser.open);
  EXPECT_EQ(g_qel_builtin_browser.kind, 2);
  // The browser holds the completion: its cancel is the one answer.
  qel_browser_reset(nullptr);
  EXPECT_EQ(calls_, 1);
}

TEST_F(NativePicker, WrongTypeIsRefusedWithAWarningInTheWindow) {
  Answer(Touch("notes.txt"));
  Pick(0, {"*.sfc", "*.smc"});
  PollUntilAnswered();
  EXPECT_EQ(calls_, 1);
  EXPECT_FALSE(answer_.has_value());
  EXPECT_NE(std::string(model_->error).find("That file type is not allowed for this picker."), std::string::npos);
}

TEST_F(NativePicker, BlockingOpenReturnsTheAnswer) {
  std::string rom = Touch("other.SMC");
  Answer(rom);
  const char* patterns[] = {"*.sfc", "*.smc"};
  char out[512];
  EXPECT_EQ(qel_native_open_file("Pick", patterns, 2, "SNES ROM", out, sizeof out), kQelNativeChosen);
  EXPECT_EQ(std::string(out), rom);
  EXPECT_EQ(qel_native_open_file("Pick", patterns, 2, "SNES ROM", nullptr, 0), kQelNativeUnavailable);
  fs::remove(root_ / "bin/answer");
  EXPECT_EQ(qel_native_select_folder(nullptr, nullptr, out, sizeof out), kQelNativeCancelled);
}

TEST_F(NativePicker, SelftestPrintsTheStubsAnswer) {
  std::string rom = Touch("self.sfc");
  Answer(rom);
  setenv("TREVANT_UI_PICKER_SELFTEST", "1", 1);
  testing::internal::CaptureStdout();
  bool ran = qel_picker_selftest();
  std::string out = testing::internal::GetCapturedStdout();
  unsetenv("TREVANT_UI_PICKER_SELFTEST");
  EXPECT_TRUE(ran);
  EXPECT_EQ(out, "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[" + rom +
                     "]\n[picker-selftest] builtin_fallback=no\n");
  for (const char* off : {"", "0", "false"}) {
    setenv("TREVANT_UI_PICKER_SELFTEST", off, 1);
    EXPECT_FALSE(qel_picker_selftest()) << off;
  }
  unsetenv("TREVANT_UI_PICKER_SELFTEST");
}

TEST(PickerExtension, AcceptsByExtensionWithoutCase) {
  struct Case {
    const char* path;
    bool accepted;
  };
  const char* patterns[] = {"", "*.cue", "*.BIN"};
  const Case cases[] = {{"/d/game.CUE", true}, {"/d/game.bin", true}, {"C:\\d\\GAME.Bin", true},
                        {"/d/game.iso", false}, {"/d.cue/game", false}, {"", false}};
  for (const Case& c : cases) {
    char path[64];
    snprintf(path, sizeof path, "%s", c.path);
    g_qel_picker_warning[0] = '\0';
    EXPECT_EQ(qel_picker_check_extension(nullptr, patterns, 3, path), c.accepted ? 0 : 1) << c.path;
    EXPECT_EQ(path[0] == '\0', !c.accepted || !c.path[0]) << c.path;
    EXPECT_EQ(g_qel_picker_warning[0] != '\0', !c.accepted) << c.path;
  }
  const char* any[] = {"*.*"};
  char path[] = "/d/README";
  EXPECT_EQ(qel_picker_check_extension(nullptr, any, 1, path), 0);
  EXPECT_EQ(qel_picker_check_extension(nullptr, nullptr, 0, path), 0);
}


// Start-up without a launcher asks the desktop's dialog for a ROM and waits for it; SIGTERM or
// SIGINT (SDL's quit event) must end that wait, or the program outlives the request as long as
// the dialog stands. The stand-in dialog here answers only after a minute.
TEST_F(NativePicker, TheStartUpRomDialogGivesWayToATerminationRequest) {
  std::ofstream(root_ / "bin/zenity") << "#!/bin/sh\n"
                                         "[ \"$1\" = \"--version\" ] && { echo 3.44.0; exit 0; }\n"
                                         "dir=\"$(dirname \"$0\")\"\n"
                                         "sleep 60 &\n"
                                         "echo $! > \"$dir/child\"\n"
                                         "echo $$ > \"$dir/pid.tmp\"; mv \"$dir/pid.tmp\" \"$dir/pid\"\n"
                                         "wait\n"
                                         "touch \"$dir/answered\"; echo /nowhere/game.sfc\n";
  // The dialog wants a video driver that is not the dummy one (over the suite's SDL_VIDEODRIVER).
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
  qel_rom_dialog_install();
  std::thread requester([this] {
    for (int i = 0; i < 3000 && !fs::exists(root_ / "bin/pid"); ++i) SDL_Delay(10);
    SDL_Event quit = {};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
  });
  char out[512] = "untouched";
  EXPECT_EQ(launcher_open_rom_dialog(out, sizeof out), 0);
  requester.join();
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(fs::exists(root_ / "bin/answered"));
  int pid = 0, child = 0;
  std::ifstream(root_ / "bin/pid") >> pid;
  std::ifstream(root_ / "bin/child") >> child;
  // Not ASSERT: a failed check must still reach the clean-up below.
  EXPECT_GT(pid, 0);
  EXPECT_GT(child, 0);
  // The stand-in and its child are ended with the wait (they once stayed, the dialog's window on
  // screen after the program had gone), and SDL's answer has freed the dialog slot.
  EXPECT_TRUE(tw_test::process_gone(pid)) << "the dialog program stayed";
  EXPECT_TRUE(tw_test::process_gone(child)) << "the dialog program's child stayed";
  EXPECT_FALSE(qel_native_dialog_pending());
  // With the request still pending, a second ask does not start a dialog at all.
  fs::remove(root_ / "bin/pid");
  EXPECT_EQ(launcher_open_rom_dialog(out, sizeof out), 0);
  EXPECT_FALSE(fs::exists(root_ / "bin/pid"));

  // Leave no stand-in behind, and take SDL's answer to its end so the dialog slot is free again.
  for (int stayed : {child, pid})
    if (stayed > 0 && !tw_test::process_gone(stayed)) kill(stayed, SIGKILL);
  QelNativeAnswer answer;
  for (int i = 0; i < 1000 && qel_native_dialog_pending() && !qel_native_dialog_take(&answer); ++i) SDL_Delay(10);
  SDL_FlushEvent(SDL_EVENT_QUIT);
  g_launcher_hooks = LauncherHooks{};
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
}

}  // namespace
