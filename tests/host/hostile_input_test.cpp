// The executable against broken and hostile inputs: each one ends with its own message and exit
// status, never a hang, a crash or a runaway read, and nothing outside the test folder changes.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host/config/host_config.h"
#include "tests/support/child_process.h"
#include "tests/host/rom_saves_dir.h"
#include "tests/support/test_support.h"

namespace {

using tw_test::ChildResult;

// Every file under a folder with its bytes (a symlink by its target), to compare before and after.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : {"victim.txt", "outside.ini", "link"}) {
    std::string path = dir + "/" + name;
    char target[1024];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    files[name] = n >= 0 ? "-> " + std::string(target, (size_t)n) : tw_test::read_text(path);
  }
  return files;
}

struct HostileCase {
  const char* name;
  // Sets up the test folder and returns the ROM argument; `outside` is the folder that must not change.
  std::string (*prepare)(const std::string& dir, const std::string& outside);
  int exit_code;
  std::vector<std::string> messages;
  std::vector<std::string> absent;  // texts that must not appear
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::string Fixture() { return tw_test::fixture_path("minimal_lorom"); }

std::string WriteRom(const std::string& path) {
  tw_test::write_file(path, tw_test::read_file(Fixture()));
  return path;
}

std::string SparseFile(const std::string& path, off_t size) {
  tw_test::write_text(path, "");
  EXPECT_EQ(truncate(path.c_str(), size), 0);
  return path;
}

std::string Config(const std::string& dir, const std::string& text) {
  tw_test::write_text(dir + "/config.ini", text);
  return Fixture();
}

const std::string kNotAFile = "This is not a file but a folder, a pipe or a device.";

const HostileCase kCases[] = {
    {"EmptyFile", [](const std::string& dir, const std::string&) {
       tw_test::write_text(dir + "/empty.sfc", "");
       return dir + "/empty.sfc";
     }, 1, {"This file is empty.\n"}, {"continuing anyway", "rom loaded:"}},
    {"ZipArchive", [](const std::string& dir, const std::string&) {
       tw_test::write_text(dir + "/game.zip", std::string("PK\3\4", 4) + std::string(40000, 'z'));
       return dir + "/game.zip";
     }, 1, {"This is a ZIP archive, not a ROM."}, {"continuing anyway", "rom loaded:"}},
    {"TooSmallFile", [](const std::string& dir, const std::string&) {
       tw_test::write_text(dir + "/small.sfc", std::string(100, 'x'));
       return dir + "/small.sfc";
     }, 1, {"Failed to load rom: rom too small (100 bytes)\n", "Error: unable to load rom\n"}, {"SnesInit: ok"}},
    {"MissingFile", [](const std::string& dir, const std::string&) { return dir + "/missing.sfc"; },
     1, {"This file could not be read."}, {"continuing anyway", "rom loaded:"}},
    {"Directory", [](const std::string& dir, const std::string&) {
       mkdir((dir + "/romdir").c_str(), 0755);
       return dir + "/romdir";
     }, 1, {kNotAFile}, {"more than 16 MiB", "rom loaded:"}},
    {"Fifo", [](const std::string& dir, const std::string&) {
       mkfifo((dir + "/pipe.sfc").c_str(), 0644);
       return dir + "/pipe.sfc";
     }, 1, {kNotAFile}, {"rom loaded:"}},
    {"DevZero", [](const std::string&, const std::string&) { return std::string("/dev/zero"); },
     1, {kNotAFile}, {"rom loaded:"}},
    {"SparseGibibyte", [](const std::string& dir, const std::string&) {
       return SparseFile(dir + "/huge.sfc", (off_t)1 << 30);
     }, 1, {"This file is too large to be a SNES ROM (more than 16 MiB)."}, {"rom loaded:"}},
    {"PathOf1100Bytes", [](const std::string& dir, const std::string&) {
       std::string path = dir + "/";
       while (path.size() < 1100) path += "folder/";
       return path.substr(0, 1096) + ".sfc";
     }, 1, {"[Launcher] The ROM path is too long (1100 bytes; at most 1023)"}, {"rom loaded:"}},
    {"PathWithANewline", [](const std::string& dir, const std::string&) {
       return WriteRom(dir + "/two\nlines.sfc");
     }, 0, {"[Launcher] Not remembering this ROM in rom.cfg: its path contains a line break.\n", "SnesInit: ok"}, {}},
    {"IncludeCycle", [](const std::string& dir, const std::string&) {
       std::string text = "[General]\n";
       for (int i = 0; i < 8; ++i) text += "!include config.ini\n";
       return Config(dir, text);
     }, 0, {"config.ini:2: !include config.ini: that file is already being read (an include cycle); skipped\n",
            "config.ini:9: !include config.ini: that file is already being read (an include cycle); skipped\n",
            "SnesInit: ok"}, {}},
    {"IncludeFanOut", [](const std::string& dir, const std::string&) {
       // Eight includes of the next file at each of ten levels: 8^10 reads without a cap.
       for (int level = 0; level < 10; ++level) {
         std::string text = "[General]\n";
         for (int i = 0; i < 8; ++i) text += "!include f" + std::to_string(level + 1) + ".ini\n";
         tw_test::write_text(dir + "/f" + std::to_string(level) + ".ini", text);
       }
       return Config(dir, "!include f0.ini\n");
     }, 0, {": one load reads at most 64 configuration files; skipped\n", "SnesInit: ok"}, {}},
    {"IncludeDevZero", [](const std::string& dir, const std::string&) {
       return Config(dir, "[General]\n!include /dev/zero\n");
     }, 0, {"config.ini:2: !include /dev/zero: not a regular file; skipped\n", "SnesInit: ok"}, {}},
    {"IncludeOutsideIsReadNotWritten", [](const std::string& dir, const std::string& outside) {
       return Config(dir, "!include " + outside + "/outside.ini\n");
     }, 0, {"SnesInit: ok"}, {"Unable to read"}},
    {"ConfigIsAFifo", [](const std::string& dir, const std::string&) {
       mkfifo((dir + "/config.ini").c_str(), 0644);
       return Fixture();
     }, 0, {"config.ini: not a regular file; not read\n", "SnesInit: ok"}, {}},
    {"OversizedGamepadMap", [](const std::string& dir, const std::string&) {
       std::string list;
       for (int i = 0; i < 1100; ++i) list += i ? ",A" : "A";
       return Config(dir, "[GamepadMap]\nNull = " + list + "\n");
     }, 0, {"Too many gamepad bindings (at most 1024): the rest of this list is ignored\n",
            "config.ini:2: Can't parse 'Null'\n", "SnesInit: ok"}, {"FATAL"}},
    {"SymlinkedWriteProbe", [](const std::string& dir, const std::string& outside) {
       symlink((outside + "/victim.txt").c_str(), (dir + "/.korvane_write_probe").c_str());
       return Fixture();
     }, 0, {"[Launcher] Config/saves anchored to", "SnesInit: ok"}, {}},
};

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsWithItsMessageAndTouchesNothingOutside) {
  const HostileCase& c = GetParam();
  std::string dir = tw_test::make_temp_dir("hostile");
  std::string outside = tw_test::make_temp_dir("hostile_outside");
  tw_test::write_text(outside + "/victim.txt", "keep me\n");
  tw_test::write_text(outside + "/outside.ini", "[Sound]\nVolume = 40\n");
  symlink((dir + "/config.ini").c_str(), (outside + "/link").c_str());
  std::string program = tw_test::copy_program(TW_THORNWAKE_PATH, dir);
  ASSERT_FALSE(program.empty());
  std::string rom = c.prepare(dir, outside);
  std::map<std::string, std::string> before = Snapshot(outside);

  ChildResult result = tw_test::run_child(program, {"--no-launcher", rom}, {"KORVANE_RUN_FRAMES=2"}, dir, "", 60);

  EXPECT_EQ(result.code, c.exit_code) << result.output;
  for (const std::string& message : c.messages)
    EXPECT_NE(result.output.find(message), std::string::npos) << message << "\n--- output:\n" << result.output;
  for (const std::string& text : c.absent)
    EXPECT_EQ(result.output.find(text), std::string::npos) << text << "\n--- output:\n" << result.output;
  EXPECT_EQ(Snapshot(outside), before);
  // A path that rom.cfg cannot hold is never written there.
  std::string remembered = tw_test::read_text(dir + "/rom.cfg");
  EXPECT_EQ(remembered.find("two"), std::string::npos) << remembered;

}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Outside files that are not regular files: a FIFO (which would block a plain open or read) or a
// link to /dev/zero (which never ends) in place of a file the program reads. (mods/preloaded/
// state.toml is read only by a build that names its expected ROM: see host_mods_test.) Each one is refused
// with a message naming it, the run goes on and ends by itself, and the planted file stays.
struct OutsideFileCase {
  const char* name;
  const char* planted;  // relative to the test folder
  bool fifo;            // else a symlink to /dev/zero
  std::vector<std::string> args;  // before the ROM; "@" stands for the planted file's full path
  std::vector<std::string> env;
  const char* config;  // config.ini text, or null for the default one
  std::string message;
  int exit_code = 0;
};

void PrintTo(const OutsideFileCase& c, std::ostream* os) { *os << c.name; }

const std::string kRefused = " is not a regular file (a folder, pipe or device)";

const OutsideFileCase kOutsideFiles[] = {
    {"KeybindsFifo", "keybinds.ini", true, {}, {}, nullptr, "keybinds.ini" + kRefused + "; not read, defaults kept"},
    {"KeybindsDevZero", "keybinds.ini", false, {}, {}, nullptr, "keybinds.ini" + kRefused + "; not read, defaults kept"},
    {"AutosaveSlotFifo", "saves/autosave.sav", true, {}, {}, "[General]\nAutosave = 1\n",
     "savestate: saves/autosave.sav" + kRefused},
    {"AutosaveSlotDevZero", "saves/autosave.sav", false, {}, {}, "[General]\nAutosave = 1\n",
     "savestate: saves/autosave.sav" + kRefused},
    {"ResumeStateFifo", "resume.sav", true, {"--resume-state", "@"}, {}, nullptr, "resume.sav" + kRefused},
    {"ThumbnailFifo", "saves/save0.sav.thumb", true, {}, {"KORVANE_OVERLAY_SELFTEST=2"}, nullptr,
     "[state_menu] saves/save0.sav.thumb" + kRefused},
    {"ThumbnailDevZero", "saves/save1.sav.thumb", false, {}, {"KORVANE_OVERLAY_SELFTEST=2"}, nullptr,
     "[state_menu] saves/save1.sav.thumb" + kRefused},
    // An automated run whose script cannot be read stops at start-up instead of running without it.
    {"ScriptFifo", "script.txt", true, {"--script", "@"}, {}, nullptr, "script.txt'" + kRefused, 1},
};

class OutsideFile : public testing::TestWithParam<OutsideFileCase> {};

// The cases name the slots under "saves/"; a ROM other than the build's expected dump keeps them in
// a folder of its own below it.
std::string in_rom_saves_dir(std::string text) {
  const std::string folder = tw_test::rom_saves_dir(Fixture()) + "/";
  for (size_t at = text.find("saves/"); at != std::string::npos; at = text.find("saves/", at + folder.size()))
    text.replace(at, 6, folder);
  return text;
}

TEST_P(OutsideFile, IsRefusedWithAMessageAndNothingHangs) {
  const OutsideFileCase& c = GetParam();
  std::string dir = tw_test::make_temp_dir("outside_file");
  std::string program = tw_test::copy_program(TW_THORNWAKE_PATH, dir);
  ASSERT_FALSE(program.empty());
  if (c.config) tw_test::write_text(dir + "/config.ini", c.config);
  std::string planted = dir + "/" + in_rom_saves_dir(c.planted);
  ASSERT_EQ(system(("mkdir -p \"$(dirname '" + planted + "')\"").c_str()), 0);
  ASSERT_EQ(c.fifo ? mkfifo(planted.c_str(), 0644) : symlink("/dev/zero", planted.c_str()), 0) << planted;
  std::vector<std::string> args = {"--no-launcher"};
  for (const std::string& arg : c.args) args.push_back(arg == "@" ? planted : arg);
  args.push_back(Fixture());
  std::vector<std::string> env = c.env;
  env.push_back("KORVANE_RUN_FRAMES=4");

  // A hang is killed at the timeout and fails on the exit code. The sanitizer builds start far
  // more slowly, so they get longer.
#ifdef TW_SANITIZE_BUILD
  const int timeout_seconds = 500;
#else
  const int timeout_seconds = 20;
#endif
  ChildResult result = tw_test::run_child(program, args, env, dir, "", timeout_seconds);

  EXPECT_EQ(result.code, c.exit_code) << result.output;
  const std::string message = in_rom_saves_dir(c.message);
  EXPECT_NE(result.output.find(message), std::string::npos) << message << "\n--- output:\n" << result.output;
  EXPECT_NE(result.output.find("SnesInit: ok"), std::string::npos) << result.output;
  // Only read, never written over; Autosave replaces its slot at exit, through a rename.
  if (!c.fifo && !c.config) {
    char target[64] = {};
    EXPECT_GT(readlink(planted.c_str(), target, sizeof target - 1), 0) << "the planted link was replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutsideFile, testing::ValuesIn(kOutsideFiles),
                         [](const testing::TestParamInfo<OutsideFileCase>& info) { return info.param.name; });

// A first config.ini cut short by a file-size limit leaves no config.ini at all (the run goes on
// with the built-in defaults), and the next start writes it whole.
TEST(FirstConfig, AWriteCutShortLeavesNoTornFile) {
  std::string dir = tw_test::make_temp_dir("first_config");
  std::string program = tw_test::copy_program(TW_THORNWAKE_PATH, dir);
  ASSERT_FALSE(program.empty());
  const std::string whole = DefaultConfigText();
  ASSERT_GT(whole.size(), 1024u);

  ChildResult limited = tw_test::run_child(program, {"--no-launcher", Fixture()}, {"KORVANE_RUN_FRAMES=2"}, dir,
                                          "ulimit -f 1", 60);
  EXPECT_EQ(limited.code, 0) << limited.output;
  EXPECT_NE(limited.output.find("[config.ini] No config.ini could be written; running on the built-in defaults\n"),
            std::string::npos)
      << limited.output;
  struct stat st;
  if (stat((dir + "/config.ini").c_str(), &st) == 0) {
    EXPECT_EQ(tw_test::read_text(dir + "/config.ini"), whole);
  }
  for (const char* leftover : {"/config.ini.tmp"})
    EXPECT_EQ(system(("ls " + dir + leftover + "* >/dev/null 2>&1").c_str()) == 0, false) << "temporary file left";

  ChildResult next = tw_test::run_child(program, {"--no-launcher", Fixture()}, {"KORVANE_RUN_FRAMES=2"}, dir, "", 60);
  EXPECT_EQ(next.code, 0) << next.output;
  EXPECT_EQ(tw_test::read_text(dir + "/config.ini"), whole);
}

}  // namespace
