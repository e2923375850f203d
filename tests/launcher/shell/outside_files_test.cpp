// Every file the launcher reads or writes, with something hostile in its place: a FIFO, a link to
// /dev/zero, a folder, a file that cannot be read, a file far over any bound. Each cell runs the
// launcher's own reader and writer for that file in a child process under a time limit: it must
// end, end cleanly, keep its defaults, and leave what stood at the path exactly as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/input/keybinds.h"
#include "launcher/bindings/binds.h"
#include "launcher/bindings/console_stores.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/jobs/codegen.h"
#include "host/launcher_records.h"
#include "launcher/model/ini_file.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/save_media.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/theme.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/run_window.h"
#include "launcher/shell/settings_bridge.h"
#include "launcher/pages/netplay/support.h"
#include "tests/launcher/bindings/binds_model.h"
#include "tests/launcher/support/fake_netplay_service.h"
#include "services/digests.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { kFifo, kDevZeroLink, kFolder, kLinkLoop, kNoPermission, kOversized };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kFifo: return "a FIFO";
    case Kind::kDevZeroLink: return "a link to /dev/zero";
    case Kind::kFolder: return "a folder";
    case Kind::kLinkLoop: return "a link to itself (unreadable, also for root)";
    case Kind::kNoPermission: return "a file without read permission";
    default: return "an oversized file";
  }
}

// Far over every bound the launcher uses (1 MiB settings, 4 MiB hand-off record, 65 MiB pictures);
// sparse, so it costs no disk.
constexpr off_t kOversizedBytes = (off_t)80 << 20;

// Puts the hostile thing at `path` (its folder created first).
bool Place(const std::string& path, Kind kind) {
  fs::create_directories(fs::path(path).parent_path());
  switch (kind) {
    case Kind::kFifo:
      return mkfifo(path.c_str(), 0644) == 0;
    case Kind::kDevZeroLink:
      return symlink("/dev/zero", path.c_str()) == 0;
    case Kind::kFolder:
      return mkdir(path.c_str(), 0755) == 0 && tw_test::write_text(path + "/inside.txt", "kept");
    case Kind::kLinkLoop:
      return symlink(fs::path(path).filename().c_str(), path.c_str()) == 0;
    case Kind::kNoPermission:
      return tw_test::write_text(path, "[Sound]\nVolume = 33\n") && chmod(path.c_str(), 0) == 0;
    default: {
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      bool ok = fd >= 0 && ftruncate(fd, kOversizedBytes) == 0 && pwrite(fd, "[Sound]\n", 8, 0) == 8;
      if (fd >= 0) close(fd);
      return ok;
    }
  }
}

constexpr off_t kHashedBytes = (off_t)1 << 20;

// What stands at the path, down to every byte of a regular file of ordinary size.
std::string Snapshot(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  std::string shot = "mode " + std::to_string(st.st_mode) + " inode " + std::to_string(st.st_ino) + " size " +
                     std::to_string(st.st_size);
  if (S_ISLNK(st.st_mode)) {
    char target[1024] = "";
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    shot += " link " + std::string(target, n > 0 ? (size_t)n : 0);
  } else if (S_ISDIR(st.st_mode)) {
    for (const auto& entry : fs::directory_iterator(path))
      shot += " entry " + entry.path().filename().string() + "=" + tw_test::read_text(entry.path().string());
  } else if (S_ISREG(st.st_mode) && st.st_size <= kHashedBytes) {
    shot += " sha256 " + tw_test::sha256_hex(tw_test::read_file(path));
  } else if (S_ISREG(st.st_mode)) {
    // The oversized file: a writer would replace it (a new inode) or change it (a new time).
    shot += " modified " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return shot;
}

// A failed expectation inside the child: told on stderr, and the child's exit code says so.
#define CELL_EXPECT(condition)                                                        \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
      ok = false;                                                                     \
    }                                                                                 \
  } while (0)

constexpr const char* kGuid = "030000005e0400008e02000014010000";

struct Subject {
  const char* name;
  const char* file;  // relative to the scratch folder, which is the child's working folder
  // Runs the launcher's reader and writer of the file; false when an expectation failed.
  std::function<bool()> run;
  // A regular file at `file` that the cell moves aside whole is found, as it was, under this
  // suffix of its name instead; null when nothing is ever moved.
  const char* moved_aside = nullptr;
};

LauncherDescriptor SnesDescriptor() {
  LauncherDescriptor d{};
  d.platform_name = "SUPER NINTENDO";
  d.config_path = "config.ini";
  return d;
}

const std::vector<Subject>& Subjects() {
  static const std::vector<Subject> subjects = {
      {"config.ini", "config.ini",
       [] {
         bool ok = true;
         LauncherDescriptor d = SnesDescriptor();
         auto before = std::make_unique<LauncherSettings>();
         before->window_scale = 2;
         auto settings = std::make_unique<LauncherSettings>(*before);
         qel_import_config_ini(settings.get(), &d);
         CELL_EXPECT(std::memcmp(settings.get(), before.get(), sizeof *before) == 0);
         settings->window_scale = 3;
         qel_export_config_ini(settings.get(), before.get(), &d);
         CELL_EXPECT(!ini_set_key("config.ini", "Sound", "Volume", "50"));
         BindsModel model;
         LauncherModel& m = model.Init("snes");
         binds_load(&m, "config.ini", nullptr);
         CELL_EXPECT(std::strcmp(m.labels.hotkey[1], "Ctrl+R") == 0);
         binds_set_hotkey(&m, 1, SDLK_T, 0);
         binds_snes_set_pad_button(&m, 0, 0, 1, 0, 0);
         return ok;
       }},
      {"launcher-window.ini", "launcher-window.ini",
       [] {
         bool ok = true;
         LauncherDescriptor d = SnesDescriptor();
         char path[1100];
         CELL_EXPECT(qel_window_size_path(&d, path, sizeof path));
         int32_t width = 1100, height = 880;
         qel_window_size_read(path, &width, &height);
         CELL_EXPECT(width == 1100 && height == 880);
         qel_window_size_write(path, 900, 700);
         return ok;
       }},
      {"keybinds.ini (SNES, launcher copy)", "keybinds.ini",
       [] {
         bool ok = true;
         launcher_keybinds_load("config.ini");
         CELL_EXPECT(launcher_keybinds_get(1, 0) == 27);
         launcher_keybinds_set(1, 0, 4);
         launcher_keybinds_save();
         return ok;
       }},
      {"moderation.ini", "moderation.ini",
       [] {
         bool ok = true;
         moderation_reset();
         moderation_load(".");
         CELL_EXPECT(moderation_count() == 0);
         CELL_EXPECT(moderation_set("abc", "Some Name", 2) == -1);
         return ok;
       }},
      {"network settings", "saves/netplay/network settings",
       [] {
         bool ok = true;
         auto m = std::make_unique<LauncherModel>();
         std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", "wss://lobby.example");
         qel_netplay_load_settings(m.get());
         CELL_EXPECT(std::strcmp(m->lobby_url, "wss://lobby.example") == 0);
         CELL_EXPECT(!qel_netplay_save_settings(m.get()));
         CELL_EXPECT(std::strncmp(m->netplay_status, "Network settings not saved", 26) == 0);
         return ok;
       }},
      {"netplay hand-off record", "match.launch",
       [] {
         bool ok = true;
         FakeNetplayService fake;
         fake.settled_record.ready = 1;
         LauncherDescriptor d = SnesDescriptor();
         d.netplay_service = fake.table();
         auto settings = std::make_unique<LauncherSettings>();
         setenv("TREVANT_NETPLAY_LAUNCH", "match.launch", 1);
         char rom[64];
         int32_t result = -1;
         CELL_EXPECT(qel_netplay_handoff(settings.get(), &d, "game.sfc", rom, sizeof rom, &result));
         CELL_EXPECT(result == kQelActionQuit);
         // The starter waits for this line: it must be there, with the reason.
         std::string status = tw_test::read_text("match.launch.status");
         CELL_EXPECT(status == "{\"ok\":false,\"why\":\"cannot read the launch record match.launch\"}\n" ||
                     status == "{\"ok\":false,\"why\":\"the launch record match.launch is empty or too large\"}\n");
         return ok;
       }},
      {"PlayStation keybinds.ini", "keybinds.ini",
       [] {
         bool ok = true;
         psx_keybinds_forget();
         psx_keybinds_load("keybinds.ini");
         psx_keybinds_set("keybinds.ini", 1, 0, 0, 4);
         CELL_EXPECT(!psx_keybinds_save("keybinds.ini"));
         return ok;
       }},
      {"N64 input.cfg", "input.cfg",
       [] {
         n64_input_forget();
         n64_input_load("input.cfg");
         n64_input_set("input.cfg", 0, 0, 0, kN64KindKey, 4);
         return true;
       }},
      {"NES keybinds.ini", "keybinds.ini",
       [] {
         bool ok = true;
         nes_keybinds_forget();
         nes_keybinds_load("keybinds.ini");
         nes_keybinds_set("keybinds.ini", 1, 0, 4);
         CELL_EXPECT(!nes_keybinds_set_zapper("keybinds.ini", false, false));
         return ok;
       }},
      {"Genesis settings.ini", "settings.ini",
       [] {
         genesis_settings_forget();
         genesis_settings_load("settings.ini");
         genesis_settings_set_key("settings.ini", 1, 0, 4);
         return true;
       }},
      {"Game Boy runtime_prefs.ini", "runtime_prefs.ini",
       [] {
         gb_prefs_forget();
         gb_prefs_load("runtime_prefs.ini");
         gb_prefs_set("runtime_prefs.ini", 0, 0, 4);
         return true;
       }},
      {"input.ini (PlayStation and N64 pads)", "input.ini",
       [] {
         psx_pad_reload("input.ini");
         psx_pad_note_device("input.ini", kGuid, "Pad", 10);
         psx_pad_set_binding("input.ini", kGuid, 0, 1, 0, 0);
         n64_pad_reload("input.ini");
         n64_pad_note_device("input.ini", kGuid, "Pad", 10);
         return true;
       }},
      {"cover picture", "boxart.tga",
       [] {
         bool ok = true;
         int32_t width = -1, height = -1;
         CELL_EXPECT(qel_image_load("boxart.tga", &width, &height) == nullptr);
         CELL_EXPECT(width == 0 && height == 0);
         return ok;
       }},
      {"toolchain zip", "pack.zip",
       [] {
         bool ok = true;
         std::string error;
         fs::create_directories("cache");
         CELL_EXPECT(!codegen_extract_zip("pack.zip", "cache/offline", "cache", &error));
         CELL_EXPECT(!error.empty());
         return ok;
       }},
  };
  return subjects;
}

// Runs one cell in a child in `dir`; "" when it ended cleanly in time, else what went wrong.
// `as_player`: the child is an unprivileged user, as a player is (a file without read permission
// is unreadable only to one; root reads anything).
std::string RunCell(const Subject& subject, const std::string& dir, bool as_player = false) {
  const auto work = [&subject] { return subject.run() ? 0 : 1; };
  const int status =
      as_player ? tw_test::run_forked_unprivileged_in(dir, work, 20) : tw_test::run_forked_in(dir, work, 20);
  if (status == -1) return "hung (killed after 20 s)";
  if (WIFSIGNALED(status)) return "crashed with signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "ended with code " + std::to_string(WEXITSTATUS(status)) + " (see stderr)";
  return "";
}

// Every subject against every hostile kind: the cell ends cleanly and what stood at the path stays.
void ExpectEveryKindEndsCleanAndStays(const std::vector<Subject>& subjects) {
  for (const Subject& subject : subjects) {
    for (Kind kind : {Kind::kFifo, Kind::kDevZeroLink, Kind::kFolder, Kind::kLinkLoop, Kind::kNoPermission,
                      Kind::kOversized}) {
      SCOPED_TRACE(std::string(subject.name) + " as " + KindName(kind));
      std::string dir = tw_test::make_temp_dir("outside_files");
      std::string path = dir + "/" + subject.file;
      ASSERT_TRUE(Place(path, kind));
      std::string before = Snapshot(path);
      EXPECT_EQ(RunCell(subject, dir, kind == Kind::kNoPermission), "");
      const bool regular = kind == Kind::kNoPermission || kind == Kind::kOversized;
      if (subject.moved_aside && regular) {
        EXPECT_EQ(Snapshot(path + subject.moved_aside), before);
      } else {
        EXPECT_EQ(Snapshot(path), before);
      }
      fs::remove_all(dir);
    }
  }
}

TEST(LauncherOutsideFiles, HostileFilesNeverHangNeverCrashAndStayAsTheyWere) {
  ExpectEveryKindEndsCleanAndStays(Subjects());
}

// The files the launcher writes without reading: a link planted at the name is replaced, never
// followed, so the file it points at keeps its bytes.
TEST(LauncherOutsideFiles, TheHandOffStatusIsNeverWrittenThroughAPlantedLink) {
  std::string dir = tw_test::make_temp_dir("outside_files");
  std::string victim = dir + "/victim.txt";
  ASSERT_TRUE(tw_test::write_text(victim, "precious\n"));
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/match.launch.status").c_str()), 0);
  qel_handoff_write_status((dir + "/match.launch").c_str(), false, "refused");
  EXPECT_EQ(tw_test::read_text(victim), "precious\n");
  struct stat st;
  ASSERT_EQ(lstat((dir + "/match.launch.status").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(tw_test::read_text(dir + "/match.launch.status"), "{\"ok\":false,\"why\":\"refused\"}\n");
  fs::remove_all(dir);
}

// ---- The battery import: the chosen file and the save in place ----
// Import takes only what the game's battery load takes, and replaces only a save it could read
// and back up (or none at all). The same cells as above: in a child, under a time limit, and
// whatever stood at the path as it was where Import refused.

constexpr size_t kBatteryRam = 2048;  // the state_machine fixture's battery RAM

std::vector<uint8_t> BatteryBytes(uint8_t salt) {
  std::vector<uint8_t> bytes(kBatteryRam);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 7 + salt);
  return bytes;
}

// The launcher's model over a ROM with 2 KiB of battery RAM that is the title's own dump, so its
// save is the plain "saves/save.srm" of the working folder; then Import of `chosen`. Returns the
// reason the save row shows ("" when it imported).
// The fixture ROM's bytes, read in this process before any cell: a cell that runs as an
// unprivileged user may not reach the build folder.
const std::vector<uint8_t>& FixtureRom() {
  static const std::vector<uint8_t> rom = tw_test::read_file(tw_test::fixture_path("state_machine"));
  return rom;
}

std::string ImportBattery(const char* chosen) {
  const std::vector<uint8_t>& rom = FixtureRom();
  if (rom.empty() || !tw_test::write_file("game.sfc", rom)) return "no ROM";
  uint8_t digest[32];
  sha256_digest(rom.data(), rom.size(), digest);
  LauncherDescriptor d = SnesDescriptor();
  d.battery_save_path = "saves/save.srm";
  d.rom_sha256_bytes = digest;
  d.has_rom_sha256 = 1;
  d.content_locked = 1;
  auto settings = std::make_unique<LauncherSettings>();
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), settings.get(), &d, "game.sfc");
  char save[1024];
  if (!launcher_battery_save_file(m.get(), save, sizeof save) || std::string(save) != "saves/save.srm")
    return "not the plain save";
  launcher_battery_save_import(m.get(), chosen);
  return m->battery_save_error;
}

const std::vector<Subject>& BatteryImportSubjects() {
  FixtureRom();
  static const std::vector<Subject> subjects = {
      {"battery import: the chosen file", "import.srm",
       [] {
         bool ok = true;
         fs::create_directories("saves");
         CELL_EXPECT(tw_test::write_file("saves/save.srm", BatteryBytes(1)));
         CELL_EXPECT(!ImportBattery("import.srm").empty());
         CELL_EXPECT(tw_test::read_file("saves/save.srm") == BatteryBytes(1));
         CELL_EXPECT(!fs::exists("saves/save.srm.bak"));
         return ok;
       }},
      // An unusable regular file is moved aside whole and the import goes through; anything else
      // is refused and left in place. Neither ever becomes the backup.
      {"battery import: the save in place", "saves/save.srm",
       [] {
         bool ok = true;
         CELL_EXPECT(tw_test::write_file("import.srm", BatteryBytes(2)));
         const std::string reason = ImportBattery("import.srm");
         if (fs::exists("saves/save.srm.unusable")) {
           CELL_EXPECT(reason.empty());
           CELL_EXPECT(tw_test::read_file("saves/save.srm") == BatteryBytes(2));
         } else {
           CELL_EXPECT(reason.find("saves/save.srm") != std::string::npos);
         }
         CELL_EXPECT(!fs::exists("saves/save.srm.bak"));
         return ok;
       },
       ".unusable"},
  };
  return subjects;
}

TEST(LauncherOutsideFiles, TheBatteryImportRefusesHostileFilesOnEitherSide) {
  ExpectEveryKindEndsCleanAndStays(BatteryImportSubjects());
}

// A chosen file of any size but the battery RAM's is refused with its size on the row; a link to
// a good file is read; links at the save, its backup or its temporary name are replaced, never
// written through; a save of the wrong size is moved aside whole and replaced (that is how it gets
// mended), never made the backup.
TEST(LauncherOutsideFiles, TheBatteryImportTakesOnlyWhatTheGameLoadsAndWritesNoLinkTarget) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& dir)> place;  // before the cell, with a good save in place
    bool imported;
    std::string reason;  // found in the row's reason when refused
    bool moved_aside = false;  // the old save went to save.srm.unusable, not to the backup
  };
  auto chosen_of = [](size_t size) {
    return [size](const std::string& dir) {
      return tw_test::write_file(dir + "/import.srm", std::vector<uint8_t>(size, 0x11));
    };
  };
  auto link_at = [](const char* name) {
    return [name](const std::string& dir) {
      fs::remove(dir + "/" + name);
      return tw_test::write_file(dir + "/import.srm", BatteryBytes(2)) &&
             symlink((dir + "/victim.srm").c_str(), (dir + "/" + name).c_str()) == 0;
    };
  };
  const Case cases[] = {
      {"an empty file", chosen_of(0), false, "import.srm holds 0 bytes, not the 2048 of battery RAM"},
      {"4 KiB", chosen_of(4096), false, "import.srm is larger than the 2048 bytes of battery RAM"},
      {"100 KB", chosen_of(100000), false, "import.srm is larger than the 2048 bytes of battery RAM"},
      {"one byte short", chosen_of(kBatteryRam - 1), false, "holds 2047 bytes"},
      {"one byte over", chosen_of(kBatteryRam + 1), false, "is larger than"},
      {"the chosen file a link to a good save",
       [](const std::string& dir) {
         return symlink((dir + "/victim.srm").c_str(), (dir + "/import.srm").c_str()) == 0;
       },
       true, ""},
      {"the save a link to another file", link_at("saves/save.srm"), true, ""},
      {"the backup's name a link", link_at("saves/save.srm.bak"), true, ""},
      {"the temporary name a link", link_at("saves/save.srm.tmp"), true, ""},
      {"the save a link that leads nowhere",
       [](const std::string& dir) {
         fs::remove(dir + "/saves/save.srm");
         return tw_test::write_file(dir + "/import.srm", BatteryBytes(2)) &&
                symlink((dir + "/gone.srm").c_str(), (dir + "/saves/save.srm").c_str()) == 0;
       },
       false, "is a link that leads nowhere, so Import cannot replace it: move or delete it by hand"},
      {"the save a loop of links",
       [](const std::string& dir) {
         fs::remove(dir + "/saves/save.srm");
         return tw_test::write_file(dir + "/import.srm", BatteryBytes(2)) &&
                symlink((dir + "/saves/save.srm").c_str(), (dir + "/loop.srm").c_str()) == 0 &&
                symlink((dir + "/loop.srm").c_str(), (dir + "/saves/save.srm").c_str()) == 0;
       },
       false, "is a link that leads round in a loop, so Import cannot replace it: move or delete it by hand"},
      {"the save of the wrong size",
       [](const std::string& dir) {
         return tw_test::write_file(dir + "/saves/save.srm", std::vector<uint8_t>(100, 0x33)) &&
                tw_test::write_file(dir + "/import.srm", BatteryBytes(2));
       },
       true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = tw_test::make_temp_dir("outside_files");
    fs::create_directories(dir + "/saves");
    ASSERT_TRUE(tw_test::write_file(dir + "/saves/save.srm", BatteryBytes(1)));
    ASSERT_TRUE(tw_test::write_file(dir + "/victim.srm", BatteryBytes(3)));
    ASSERT_TRUE(c.place(dir));
    const std::string save = dir + "/saves/save.srm";
    const std::string save_before = Snapshot(save);
    const std::vector<uint8_t> old_bytes = tw_test::read_file(save);
    const std::string reason_file = dir + "/reason.txt";
    Subject cell = {c.name, "", [&] {
                      std::string reason = ImportBattery("import.srm");
                      return tw_test::write_text("reason.txt", reason);
                    }};
    EXPECT_EQ(RunCell(cell, dir), "");
    const std::string reason = tw_test::read_text(reason_file);
    EXPECT_EQ(tw_test::read_file(dir + "/victim.srm"), BatteryBytes(3));  // no link target written
    if (c.imported) {
      EXPECT_EQ(reason, "");
      struct stat st;
      ASSERT_EQ(lstat(save.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(tw_test::read_file(save), tw_test::read_file(dir + "/import.srm"));
      if (c.moved_aside) {
        EXPECT_EQ(tw_test::read_file(save + ".unusable"), old_bytes);
        EXPECT_FALSE(fs::exists(save + ".bak"));
      } else {
        EXPECT_EQ(tw_test::read_file(save + ".bak"), old_bytes);
      }
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      EXPECT_EQ(Snapshot(save), save_before);
      EXPECT_FALSE(fs::exists(save + ".bak"));
    }
    fs::remove_all(dir);
  }
}

// ---- Read at start, written at exit: the launcher's fonts and flag sheet, the run report ----
//
// The same cells for the files of the frame loop's start-up (four fonts, the flag sheet) and for the
// report every run of the program leaves in its working folder, with two more things in place: an
// empty file and a link to a file of the player's. A reader refuses them all and the launcher falls
// back as for a missing file; the report's writer replaces what stands at its name (never writing
// through a link or waiting on a FIFO) unless that is a folder, which it leaves with one console line.
// The report it leaves has the mode of a new file: nothing passes through a link (a set-user-id,
// world-writable target gives the report neither bit).

enum class StartKind {
  kFifo,
  kDevZeroLink,
  kFolder,
  kLinkLoop,
  kNoPermission,
  kOversized,
  kEmpty,
  kLinkToFile,
  kLinkToSetIdFile,
  kCutFont,
  kHugeClaimedPng
};

const char* StartKindName(StartKind kind) {
  switch (kind) {
    case StartKind::kEmpty: return "an empty file";
    case StartKind::kLinkToFile: return "a link to another file";
    case StartKind::kLinkToSetIdFile: return "a link to a set-user-id, world-writable file";
    case StartKind::kCutFont: return "a font cut at 64 KiB (an interrupted copy)";
    case StartKind::kHugeClaimedPng: return "a small PNG that claims 16380 x 16380 pixels";
    default: return KindName(static_cast<Kind>(kind));
  }
}

uint32_t Crc32(const uint8_t* bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back((uint8_t)(value >> shift));
}

void PutChunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
  PutBigEndian(png, (uint32_t)data.size());
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png->insert(png->end(), typed.begin(), typed.end());
  PutBigEndian(png, Crc32(typed.data(), typed.size()));
}

// An RGBA PNG whose header claims width x height (both multiples of 26, as a flag sheet's are) and
// whose image data is an empty zlib stream: a decoder sizes its buffers from the header first.
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(&header, width);
  PutBigEndian(&header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01});
  PutChunk(&png, "IEND", {});
  return png;
}

// The real main font beside the test, for the cut-font cells; empty when it is not there.
std::vector<uint8_t> RealMainFont() { return tw_test::read_file(qel_asset_path("assets/fonts/LatoLatin-Regular.ttf")); }

// The process's peak address space so far, in KiB (VmPeak); -1 when unknown.
long PeakAddressSpaceKiB() {
  std::string status = tw_test::read_text("/proc/self/status");
  size_t at = status.find("VmPeak:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 7);
}

constexpr const char* kVictim = "victim.txt";
constexpr const char* kVictimText = "precious\n";
constexpr size_t kCutFontBytes = 64 << 10;

bool PlaceAtStart(const std::string& dir, const std::string& path, StartKind kind) {
  switch (kind) {
    case StartKind::kEmpty:
      fs::create_directories(fs::path(path).parent_path());
      return tw_test::write_text(path, "");
    case StartKind::kLinkToFile:
      fs::create_directories(fs::path(path).parent_path());
      return tw_test::write_text(dir + "/" + kVictim, kVictimText) &&
             symlink((dir + "/" + kVictim).c_str(), path.c_str()) == 0;
    case StartKind::kLinkToSetIdFile:
      fs::create_directories(fs::path(path).parent_path());
      return tw_test::write_text(dir + "/" + kVictim, kVictimText) &&
             chmod((dir + "/" + kVictim).c_str(), 04777) == 0 &&
             symlink((dir + "/" + kVictim).c_str(), path.c_str()) == 0;
    case StartKind::kCutFont: {
      fs::create_directories(fs::path(path).parent_path());
      std::vector<uint8_t> font = RealMainFont();
      if (font.size() <= kCutFontBytes) return false;
      font.resize(kCutFontBytes);
      return tw_test::write_file(path, font);
    }
    case StartKind::kHugeClaimedPng:
      fs::create_directories(fs::path(path).parent_path());
      return tw_test::write_file(path, PngClaiming(16380, 16380));
    default:
      return Place(path, static_cast<Kind>(kind));
  }
}

const char* const kFontFiles[4] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                   "assets/fonts/NotoSansSymbols2-Regular.ttf", "assets/fonts/OpenMoji-black-glyf.ttf"};

// The atlas the frame loop builds from the four font paths, in a headless ImGui context: with the
// one font there refused and the others missing, ImGui's built-in font stands in and no font file
// is among the atlas's sources (the colour-emoji glyphs may be).
bool BuildFontAtlas() {
  bool ok = true;
  ImGui::CreateContext();
  QelTheme theme;
  qel_theme_default(&theme);
  qel_apply_font_atlas(&theme, 1.0f, kFontFiles[0], kFontFiles[1], kFontFiles[2], kFontFiles[3]);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  CELL_EXPECT(atlas->Fonts.Size == 1);
  CELL_EXPECT(atlas->Sources.Size >= 1 && std::strcmp(atlas->Sources[0].Name, "ProggyClean.ttf") == 0);
  for (const ImFontConfig& source : atlas->Sources)
    for (const char* file : kFontFiles) CELL_EXPECT(std::strcmp(source.Name, fs::path(file).filename().c_str()) != 0);
  ImGui::DestroyContext();
  return ok;
}

// The real program's shortest run, in the cell's folder; its stderr goes to a file there.
bool RunProgramHelp() {
  int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0) return false;
  execl(TW_THORNWAKE_PATH, "thornwake", "--help", static_cast<char*>(nullptr));
  return false;
}

struct StartSubject {
  Subject subject;
  bool writer;  // replaces what stands at its name unless that is a folder
};

const std::vector<StartSubject>& StartSubjects() {
  static const std::vector<StartSubject> subjects = {
      {{"main font", kFontFiles[0], BuildFontAtlas}, false},
      {{"Japanese font", kFontFiles[1], BuildFontAtlas}, false},
      {{"symbols font", kFontFiles[2], BuildFontAtlas}, false},
      {{"monochrome emoji font", kFontFiles[3], BuildFontAtlas}, false},
      {{"flag sheet", "assets/img/flags.png",
        [] {
          bool ok = true;
          // Refused from its header: the launcher stays near its size (no gigabyte buffers, even
          // for a moment), and flags fall back to the emoji provider as without a sheet.
          const long peak_before = PeakAddressSpaceKiB();
          int32_t width = -1, height = -1;
          CELL_EXPECT(qel_image_load("assets/img/flags.png", &width, &height) == nullptr);
          CELL_EXPECT(width == 0 && height == 0);
          CELL_EXPECT(!emoji_flag_sheet_load("assets/img/flags.png"));
          CELL_EXPECT(!emoji_flag_sheet_loaded());
          CELL_EXPECT(!emoji_flag_available('J', 'P'));
          CELL_EXPECT(peak_before > 0 && PeakAddressSpaceKiB() - peak_before < (64 << 10));
          return ok;
        }},
       false},
      {{"run report (thornwake --help)", "last_run_report.json", RunProgramHelp}, true},
  };
  return subjects;
}

TEST(LauncherOutsideFiles, StartUpFilesAndTheRunReportNeverHangNeverCrashNorWriteThroughALink) {
  const mode_t mask = umask(0);
  umask(mask);
  // The cut font is cut from the real one; without it those cells are left out (failed under CI).
  const bool cut_font_source = RealMainFont().size() > kCutFontBytes;
  if (!cut_font_source) {
    EXPECT_FALSE(tw_test::ci_run()) << "no launcher fonts beside the test for the cut-font cells";
    std::printf("no launcher fonts beside the test: the cut-font cells are left out\n");
  }
  for (const StartSubject& start : StartSubjects()) {
    const Subject& subject = start.subject;
    for (StartKind kind : {StartKind::kFifo, StartKind::kDevZeroLink, StartKind::kFolder, StartKind::kLinkLoop,
                           StartKind::kNoPermission, StartKind::kOversized, StartKind::kEmpty,
                           StartKind::kLinkToFile, StartKind::kLinkToSetIdFile, StartKind::kCutFont,
                           StartKind::kHugeClaimedPng}) {
      SCOPED_TRACE(std::string(subject.name) + " as " + StartKindName(kind));
      // The writer gives a replaced file the old one's permission bits: nothing to read back then.
      if (kind == StartKind::kNoPermission && start.writer) continue;
      if (kind == StartKind::kCutFont && !cut_font_source) continue;
      std::string dir = tw_test::make_temp_dir("outside_files");
      std::string path = dir + "/" + subject.file;
      ASSERT_TRUE(PlaceAtStart(dir, path, kind));
      std::string before = Snapshot(path);
      const std::string victim_before = Snapshot(dir + "/" + kVictim);
      // A regular file at the name itself passes its permission bits on; anything else gives the
      // report the mode of a new file.
      struct stat placed;
      const mode_t report_mode = lstat(path.c_str(), &placed) == 0 && S_ISREG(placed.st_mode)
                                     ? (placed.st_mode & 0777)
                                     : (0644 & ~mask);
      EXPECT_EQ(RunCell(subject, dir, kind == StartKind::kNoPermission), "") << tw_test::read_text(dir + "/stderr.txt");
      EXPECT_EQ(Snapshot(dir + "/" + kVictim), victim_before);  // mode and bytes
      if (fs::exists(dir + "/" + kVictim)) {
        EXPECT_EQ(tw_test::read_text(dir + "/" + kVictim), kVictimText);
      }
      if (!start.writer || kind == StartKind::kFolder) {
        EXPECT_EQ(Snapshot(path), before);
      } else {
        // Read back only a regular file: the test itself must not wait on a FIFO or read /dev/zero.
        struct stat st;
        const bool regular = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        EXPECT_TRUE(regular) << Snapshot(path);
        if (regular) {
          EXPECT_EQ(tw_test::read_text(path).rfind("{\n  \"reason\": \"atexit\",\n", 0), 0u);
          EXPECT_EQ(st.st_mode & 07777, report_mode);
        }
      }
      if (start.writer) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp")));
        const std::string refused = "[post_mortem] cannot write last_run_report.json: Is a directory\n";
        EXPECT_EQ(tw_test::read_text(dir + "/stderr.txt").find(refused) != std::string::npos,
                  kind == StartKind::kFolder);
      }
      fs::remove_all(dir);
    }
  }
}

// Read through the bounded reader, the real fonts still load, each under its file's name.
TEST(LauncherOutsideFiles, TheRealFontsStillLoad) {
  std::string paths[4];
  for (int i = 0; i < 4; ++i) paths[i] = qel_asset_path(kFontFiles[i]);
  TW_REQUIRE_OR_SKIP(fs::exists(paths[0]) && fs::exists(paths[1]), "no launcher fonts beside the test");
  ImGui::CreateContext();
  QelTheme theme;
  qel_theme_default(&theme);
  qel_apply_font_atlas(&theme, 1.0f, paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str());
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Fonts.Size, 1);
  ASSERT_GE(atlas->Sources.Size, 2);
  EXPECT_STREQ(atlas->Sources[0].Name, "LatoLatin-Regular.ttf");
  EXPECT_STREQ(atlas->Sources[1].Name, "NotoSansJP-Subset.ttf");
  EXPECT_EQ(atlas->Fonts[0]->Sources.Size, atlas->Sources.Size);
  ImGui::DestroyContext();
}

}  // namespace
