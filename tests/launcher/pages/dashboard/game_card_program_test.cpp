// The built program's game page under Xvfb: "Copy details", clicked through the button rectangle
// the launcher prints for automation, puts the file's details on the desktop clipboard. The
// clipboard is read by another X client on the same display: this test binary, run again under
// on the private Xvfb as the probe, which starts the program, waits for the clipboard and stops the program.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/launcher_digests.h"
#include "tests/launcher/support/program_automation.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace {

using launcher_automation::LastItemRect;
using tw_test::ChildResult;

// The probe's settings, handed over in the environment of its run.
const char kProbeProgram[] = "TW_CLIPBOARD_PROBE_PROGRAM";
const char kProbeRom[] = "TW_CLIPBOARD_PROBE_ROM";
const char kProbeScript[] = "TW_CLIPBOARD_PROBE_SCRIPT";
const char kProbeOut[] = "TW_CLIPBOARD_PROBE_OUT";

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

class GamePageProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Make("game_page_program", TW_THORNWAKE_PATH);
    // A ZIP archive named like a ROM: the page shows advice, so it offers "Copy details".
    rom_bytes_ = {'P', 'K', 3, 4};
    rom_bytes_.resize(1024, 0);
    ASSERT_TRUE(tw_test::write_file(folder_.rom, rom_bytes_));
  }
  void TearDown() override { folder_.Remove(); }

  launcher_automation::ProgramFolder folder_;
  std::vector<uint8_t> rom_bytes_;
};

TEST_F(GamePageProgram, CopyDetailsPutsTheFilesDetailsOnTheClipboard) {
  TW_REQUIRE_OR_SKIP(std::filesystem::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  ChildResult look = folder_.Run("wait:5;quit", {"QVT_DEBUG_ITEMS=1"});
  REQUIRE_DISPLAY(folder_.WindowOpened(look), "the launcher window could not open under Xvfb:\n" + look.output);
  int rect[4];
  bool enabled = false;
  ASSERT_TRUE(LastItemRect(look.output, "Copy details", rect, &enabled)) << look.output;
  ASSERT_TRUE(enabled);

  // The probe stops the program once the clipboard is read; the long wait only keeps it open.
  char click[64];
  std::snprintf(click, sizeof click, "click:%d,%d", (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
  std::string out = folder_.dir + "/clipboard.txt";
  std::vector<std::string> env = {std::string(kProbeProgram) + "=" + folder_.program,
                                  std::string(kProbeRom) + "=" + folder_.rom,
                                  std::string(kProbeScript) + "=wait:5;" + click + ";wait:1000000;quit",
                                  std::string(kProbeOut) + "=" + out};
  launcher_automation::AddXvfbProgramEnv(&env);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ChildResult probe = tw_test::run_child_on_xvfb(
      self, {"--gtest_also_run_disabled_tests", "--gtest_filter=ClipboardProbe.*"}, env, folder_.dir, 300);
  ASSERT_EQ(probe.code, 0) << probe.output;
  ASSERT_TRUE(std::filesystem::exists(out)) << probe.output;

  uint8_t sha256[32], sha1[20];
  launcher_sha256_digest(rom_bytes_.data(), rom_bytes_.size(), sha256);
  launcher_sha1_digest(rom_bytes_.data(), rom_bytes_.size(), sha1);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", launcher_crc32(rom_bytes_.data(), rom_bytes_.size()));
  std::string head = "Thornwake Saga: Archive, not a ROM\nFile: " + folder_.rom + "\nSHA-256: " + Hex(sha256, 32) +
                     "\nSHA-1: " + Hex(sha1, 20) + "\nCRC32: " + crc + "\n";
  std::string tail =
      "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.\n";
  std::string copied = tw_test::read_text(out);
  ASSERT_GE(copied.size(), head.size() + tail.size()) << copied;
  EXPECT_EQ(copied.substr(0, head.size()), head);
  EXPECT_EQ(copied.substr(copied.size() - tail.size()), tail);
  // Between them at most the required ROM, as this build names it.
  std::string middle = copied.substr(head.size(), copied.size() - head.size() - tail.size());
  if (!middle.empty()) {
    EXPECT_EQ(middle.rfind("Required: ", 0), 0u) << middle;
    EXPECT_EQ(middle.find('\n'), middle.size() - 1) << middle;
  }
}

// Run only as the probe above, on its Xvfb: another X client than the program.
TEST(ClipboardProbe, DISABLED_ReadsWhatTheProgramCopied) {
  const char* program = getenv(kProbeProgram);
  if (!program) GTEST_SKIP() << "runs only as the clipboard probe of GamePageProgram";
  std::string script = std::string("QVT_SCRIPT=") + getenv(kProbeScript);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("QVT_SCRIPT=", 0) != 0) envp.push_back(*e);
  envp.push_back(script.data());
  envp.push_back(nullptr);
  std::string rom = getenv(kProbeRom);
  std::string program_path = program;
  std::string launcher_flag = "--launcher";
  char* argv[] = {program_path.data(), launcher_flag.data(), rom.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, envp.data()), 0);

  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  std::string text;
  bool exited = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    if (SDL_HasClipboardText()) {
      char* copied = SDL_GetClipboardText();
      text = copied ? copied : "";
      SDL_free(copied);
      if (!text.empty()) break;
    }
    SDL_Delay(50);
  }
  SDL_Quit();
  if (!exited) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  ASSERT_FALSE(text.empty()) << (exited ? "the program ended first" : "nothing on the clipboard in time");
  ASSERT_TRUE(tw_test::write_text(getenv(kProbeOut), text));
}

}  // namespace
