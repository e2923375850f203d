// The INI key rewriter: golden before/after texts, refused control characters, and a failed
// write that keeps the old file.
#include "launcher/model/ini_file.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// Each test gets its own fresh temporary directory. TearDown removes it with everything inside, so
// files from one test never reach another.
class IniSetKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tw_test::make_temp_dir("ini_set_key"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// One golden row gives the file text before the call, the section, key and value passed to
// ini_set_key, and the exact text the file must hold afterwards.
struct GoldenCase {
  const char* name;
  // The section, key and value fields feed ini_set_key directly; only before and after are file
  // texts.
  const char* before;  // null: no file yet
  const char* section;
  const char* key;
  const char* value;
  // A null after means the expected text is built in the loop instead, which is how the long-value
  // row is checked.
  const char* after;
};

TEST_F(IniSetKeyTest, RewritesOnlyTheKeyLine) {
  // 800 characters is longer than the cut the last row checks, so the written line must come out
  // shorter than the value given.
  static const std::string kLongValue(800, 'v');
  const GoldenCase kCases[] = {
      {"missing file gets header and entry", nullptr, "GamepadMap", "Controls", "A, B", "[GamepadMap]\nControls = A, B\n"},
      {"CR LF comes back LF, the key as passed in", "[Sound]\r\nvolume=3\r\n# note\r\n", "SOUND", "Volume", "50",
       "[Sound]\nVolume = 50\n# note\n"},
      {"commented-out entry becomes the live one", "[KeyMap]\n  # Reset = Ctrl+R\nPause = P\n", "KeyMap", "Reset",
       "F2", "[KeyMap]\nReset = F2\nPause = P\n"},
      {"live entry wins over an earlier comment", "[KeyMap]\n#Reset=x\nReset = y\n", "KeyMap", "Reset", "z",
       "[KeyMap]\n#Reset=x\nReset = z\n"},
      {"whole word: ControlsP2 and NameCustom are other keys",
       "[Controller.ab]\nControlsP2 = A\nNameCustom = 1\n\n[Next]\n", "Controller.ab", "Name", "Pad",
       "[Controller.ab]\nControlsP2 = A\nNameCustom = 1\nName = Pad\n\n[Next]\n"},
      {"new key goes before the blank lines that end the section", "[General]\nA = 1\n\n\n[Graphics]\nB = 2\n",
       "General", "RunAhead", "2", "[General]\nA = 1\nRunAhead = 2\n\n\n[Graphics]\nB = 2\n"},
      {"empty section: right after the header", "[Rewind]\n\n[X]\n", "Rewind", "Enabled", "1",
       "[Rewind]\nEnabled = 1\n\n[X]\n"},
      {"new section after a last header without newline", "[Sound]", "Graphics", "VSync", "0",
       "[Sound]\n\n[Graphics]\nVSync = 0\n"},
      {"a header without ']' runs to the line end", "[Sec\nKey = 1\n", "Sec", "Key", "2", "[Sec\nKey = 2\n"},
      {"only the first section of a name is used", "[A]\nK = 1\n[B]\n[A]\nK = 1\n", "A", "K", "9",
       "[A]\nK = 9\n[B]\n[A]\nK = 1\n"},
      {"the entry line is cut at 767 characters", "", "S", "K", kLongValue.c_str(), nullptr},
  };
  // The same path is reused for every row, so the old file is removed first; removing a file that
  // is not there is not an error for std::filesystem::remove.
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "/config.ini";
    std::filesystem::remove(path);
    // Rows with a null before leave no file at all, which exercises the missing-file path; the
    // long-value row writes an empty file instead.
    if (c.before) {
      ASSERT_TRUE(tw_test::write_text(path, c.before));
    }
    // Every golden row is a case the rewriter accepts, so a false return here fails the row before
    // the text is compared.
    ASSERT_TRUE(ini_set_key(path, c.section, c.key, c.value));
    // For the cut row the whole entry line is limited to 767 characters: "K = " takes 4, leaving
    // 767 - 4 = 763 'v'. The empty file gains a "[S]" header first.
    std::string expected = c.after ? c.after : "[S]\nK = " + std::string(767 - 4, 'v') + "\n";
    EXPECT_EQ(tw_test::read_text(path), expected);
  }
}

// Each refused call must return false, print a message mentioning a control character, and leave
// the file byte for byte as before.
TEST_F(IniSetKeyTest, RefusesControlCharactersAndKeepsTheFile) {
  const std::string path = dir_ + "/config.ini";
  const std::string before = "[GamepadMap]\nControls = A\n";
  ASSERT_TRUE(tw_test::write_text(path, before));
  struct Refused {
    std::string section, key, value;
  };
  // The rows put a line feed, a carriage return, a tab, a 0x01 byte or a DEL byte into the value,
  // the key or the section. The first row shows a value that would otherwise start a new section
  // line.
  const Refused kRefused[] = {
      {"GamepadMap", "Name", "Pad\n[Graphics]\nShader = /tmp/x"},
      {"GamepadMap", "Name", "Pad\rX"},
      {"GamepadMap", "Na\tme", "Pad"},
      {"Gamepad\nMap", "Name", "Pad"},
      {"GamepadMap", "Name", std::string("Pad\x01", 4)},
      {"GamepadMap", "Name", "Pad\x7f"},
  };
  for (const Refused& r : kRefused) {
    // The capture is started and collected inside each iteration, so each message is checked
    // against its own call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ini_set_key(path, r.section, r.key, r.value));
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("control character"), std::string::npos) << told;
    // The file is compared after every refused call, so a partial write by any single row would
    // show up here.
    EXPECT_EQ(tw_test::read_text(path), before);
  }
  // Ordinary text, UTF-8 included, still goes through.
  EXPECT_TRUE(ini_set_key(path, "GamepadMap", "Name", "Manette \xC3\xA9"));
  // A new key lands after the section's last line; here the section ends the file, so the entry is
  // appended.
  EXPECT_EQ(tw_test::read_text(path), before + "Name = Manette \xC3\xA9\n");
}

TEST_F(IniSetKeyTest, FailedWriteKeepsTheOldFileAndSaysSo) {
  // A name of the longest length a folder allows, so no temporary file can be made beside it: the write fails (even as root)
  // after the old file was read.
  const std::string path = dir_ + "/" + std::string(255, 'c');
  const std::string before = "[Sound]\nVolume = 80\n";
  // The 255-character name is itself a valid file name, so the old file can be created and read;
  // only a longer name beside it is impossible.
  ASSERT_TRUE(tw_test::write_text(path, before));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ini_set_key(path, "Sound", "Volume", "10"));
  std::string told = testing::internal::GetCapturedStderr();
  // The message names the section in brackets and then the key, and says the file is unchanged.
  EXPECT_NE(told.find("cannot write [Sound] Volume (the file is kept as it was)"), std::string::npos) << told;
  EXPECT_EQ(tw_test::read_text(path), before);
  // Nothing is left behind beside it.
  size_t files = 0;
  // is_regular_file yields a bool, so each regular file adds one; any temporary file left behind
  // would raise the count to 2.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
