// The save row (battery save Import and Clear, the game password, memory cards), the Transfer Pak
// cards and the solar sensor page, each in a headless ImGui context on scratch files.
#include "launcher/pages/settings/saves.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/save_media.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/pages/dashboard/game_card.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/widgets/widgets.h"
#include "platform/platform_fs.h"
#include "tests/launcher/pages/settings/page_body_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Saves of the fixture ROM's 2 KiB battery RAM.
const std::string kOld(2048, 'o'), kImported(2048, 'i'), kExpectedGames(2048, 'e');

// What the page asked the open-file picker for, answered at once with the path set beforehand.
struct PickerCall {
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
};
std::vector<PickerCall> g_picker_calls;
std::string g_picker_answer;
bool g_picker_cancels = false;

void StubPicker(const char* title, const char* const* patterns, int32_t count, const char* description,
                std::function<void(const char*)> done) {
  g_picker_calls.push_back({title, std::vector<std::string>(patterns, patterns + count), description});
  done(g_picker_cancels ? nullptr : g_picker_answer.c_str());
}

class SavePages : public PageBody {
 protected:
  void SetUp() override {
    PageBody::SetUp();
    dir_ = tw_test::make_temp_dir("save_pages");
    saved_picker_ = g_qel_pick_open_file;
    g_qel_pick_open_file = StubPicker;
    g_picker_calls.clear();
    g_picker_cancels = false;
  }
  void TearDown() override {
    g_qel_pick_open_file = saved_picker_;
    std::error_code ec;
    fs::remove_all(dir_, ec);
    PageBody::TearDown();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::string save_path_;
  decltype(g_qel_pick_open_file) saved_picker_ = nullptr;
};

class BatterySave : public SavePages {
 protected:
  void SetUp() override {
    SavePages::SetUp();
    LauncherModel& m = Use("SUPER NINTENDO");
    save_path_ = Path("save.srm");
    m.battery_save_path = save_path_.c_str();
    // The expected dump is chosen: its battery save keeps the plain path.
    for (int i = 0; i < 32; ++i) expected_[i] = (uint8_t)(0xA0 + i);
    for (int i = 0; i < 32; ++i) std::snprintf(m.sha256 + 2 * i, 3, "%02x", expected_[i]);
    m.rom_selected = 1;
    // A ROM with 2 KiB of battery RAM: Import takes saves of that size only.
    fs::copy_file(tw_test::fixture_path("state_machine"), Path("game.sfc"));
    std::snprintf(m.rom_path, sizeof m.rom_path, "%s", Path("game.sfc").c_str());
    m.expected_sha256 = expected_;
    m.expected_sha256_count = 1;
    body_ = [this] { qel_section_save_draw(model_.get(), &theme_); };
  }
  // Imports over a save and the older entries beside it in `folder`, where no second name can be
  // made (the seam or the file system itself): every entry ends where it should.
  void ImportWithoutSecondNames(const std::string& folder);
  uint8_t expected_[32];
};

// For the life of the object the file system makes no second names, as FAT and exFAT do not (and
// fs.protected_hardlinks for another user's entry): a hold is refused one.
class NoSecondNames {
 public:
  NoSecondNames() : saved_(g_platform_make_second_name) {
    g_platform_make_second_name = [](const char*, const char*) {
      errno = EPERM;
      return -1;
    };
  }
  ~NoSecondNames() { g_platform_make_second_name = saved_; }
  NoSecondNames(const NoSecondNames&) = delete;
  NoSecondNames& operator=(const NoSecondNames&) = delete;

 private:
  int (*saved_)(const char*, const char*);
};

// Runs a part of a test that meets a FIFO in a forked child with a time limit: a step that opened
// the FIFO would wait there for a writer for ever, and the test fails instead of hanging. The
// child's failures are printed there and fail the test.
void RunBounded(const std::string& dir, const std::function<void()>& part) {
  const int status = tw_test::run_forked_in(
      dir,
      [&part] { return tw_test::run_part(part); },
      10);
  ASSERT_NE(status, -1) << "the part that meets a FIFO still ran after 10 s (was the FIFO opened?) and was ended";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the part that meets a FIFO failed (printed above)";
}

// Import through the picker backs the old save up to .bak; Clear keeps a .bak of what it removed
// and the line then reads "no save yet" with Clear disabled.
TEST_F(BatterySave, ImportMakesTheBakAndClearLeavesItAndShowsNoSaveYet) {
  ASSERT_TRUE(tw_test::write_text(save_path_, kOld));
  ASSERT_TRUE(tw_test::write_text(Path("other.srm"), kImported));
  Frames(2);
  EXPECT_TRUE(Shows("save.srm"));
  ASSERT_TRUE(Drawn("Clear"));
  EXPECT_TRUE(Item("Clear").enabled);

  g_picker_answer = Path("other.srm");
  Click("Import");
  ASSERT_EQ(g_picker_calls.size(), 1u);
  EXPECT_EQ(g_picker_calls[0].title, "Import SRAM save");
  EXPECT_EQ(g_picker_calls[0].patterns, (std::vector<std::string>{"*.srm", "*.sav"}));
  EXPECT_EQ(g_picker_calls[0].description, "Battery save (.srm .sav)");
  EXPECT_EQ(tw_test::read_text(save_path_), kImported);
  EXPECT_EQ(tw_test::read_text(save_path_ + ".bak"), kOld);

  Click("Clear");
  EXPECT_FALSE(fs::exists(save_path_));
  EXPECT_EQ(tw_test::read_text(save_path_ + ".bak"), kImported);
  Frames(1);
  EXPECT_TRUE(Shows("no save yet"));
  EXPECT_FALSE(Item("Clear").enabled);
}

TEST_F(BatterySave, ImportWithoutASaveMakesNoBackupAndACancelChangesNothing) {
  ASSERT_TRUE(tw_test::write_text(Path("other.srm"), kImported));
  Frames(1);
  EXPECT_TRUE(Shows("no save yet"));
  EXPECT_FALSE(Item("Clear").enabled);
  g_picker_cancels = true;
  Click("Import");
  EXPECT_FALSE(fs::exists(save_path_));
  g_picker_cancels = false;
  g_picker_answer = Path("other.srm");
  Click("Import");
  EXPECT_EQ(tw_test::read_text(save_path_), kImported);
  EXPECT_FALSE(fs::exists(save_path_ + ".bak"));
}

// Another ROM's save is its own, in its folder beside the plain one; no ROM chosen: nothing to act on.
// After a good Import or Clear, an automatic state beside the save is told on the row: with Autosave
// on, the next start loads it after the battery save, and its battery RAM undoes what was done.
// Without one, or after an Import that failed, nothing is said of it.
TEST_F(BatterySave, AGoodImportOrClearTellsOfTheAutomaticStateBesideTheSave) {
  const std::string state = Path("autosave.sav");
  const std::string kAfter = "autosave.sav stands beside it: with Autosave on, the next start loads that state "
                             "after the battery save, and the state's battery RAM ";
  const std::string kDo = ". Move autosave.sav aside, or turn Autosave off for that start.";
  ASSERT_TRUE(tw_test::write_text(save_path_, kOld));
  ASSERT_TRUE(tw_test::write_text(Path("other.srm"), kImported));
  g_picker_answer = Path("other.srm");
  Click("Import");
  Frames(1);
  EXPECT_FALSE(Shows("autosave.sav")) << text_;

  ASSERT_TRUE(tw_test::write_text(state, "the last session's state"));
  Click("Import");
  Frames(1);
  EXPECT_TRUE(Shows(kAfter + "replaces the imported save" + kDo)) << text_;
  Click("Clear");
  Frames(1);
  EXPECT_FALSE(fs::exists(save_path_));
  EXPECT_TRUE(Shows(kAfter + "brings the cleared save back" + kDo)) << text_;

  g_picker_answer = Path("missing.srm");
  Click("Import");
  Frames(1);
  EXPECT_TRUE(Shows("Could not read " + Path("missing.srm"))) << text_;
  EXPECT_FALSE(Shows("autosave.sav")) << text_;
  EXPECT_EQ(tw_test::read_text(state), "the last session's state");
}

TEST_F(BatterySave, TheRowActsOnTheSelectedRomsSaveAndWaitsForAChoice) {
  ASSERT_TRUE(tw_test::write_text(save_path_, kExpectedGames));
  model_->expected_sha256_count = 0;  // this ROM is not the expected dump
  const std::string own = Path(std::string("rom-") + std::string(model_->sha256, 16) + "/save.srm");
  Frames(1);
  EXPECT_TRUE(Shows("no save yet"));
  EXPECT_FALSE(Item("Clear").enabled);
  ASSERT_TRUE(tw_test::write_text(Path("other.srm"), kImported));
  g_picker_answer = Path("other.srm");
  Click("Import");
  EXPECT_EQ(tw_test::read_text(own), kImported);
  EXPECT_EQ(tw_test::read_text(save_path_), kExpectedGames);
  Click("Clear");
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(tw_test::read_text(save_path_), kExpectedGames);

  model_->rom_selected = 0;
  Frames(1);
  EXPECT_TRUE(Shows("choose a ROM first"));
  EXPECT_FALSE(Item("Import").enabled);
  EXPECT_FALSE(Item("Clear").enabled);
}

TEST_F(BatterySave, AFailedImportSaysSoOnTheRow) {
  g_picker_answer = Path("missing.srm");
  testing::internal::CaptureStderr();
  Click("Import");
  testing::internal::GetCapturedStderr();
  Frames(1);
  EXPECT_TRUE(Shows("Could not read " + Path("missing.srm")));
}

// A save the game would refuse is shown so before PLAY, with the game's own reason and what the
// player can do about it (Import and Clear move a regular file aside; anything else only the
// player's hand can move); a whole one is shown by its name alone, unless its backup cannot be
// kept, which would refuse every save the game makes.
TEST_F(BatterySave, TheRowShowsAnUnusableSaveWithItsReason) {
  const std::string nowhere = Path("nowhere.srm");
  const char* const kByHand = "Import and Clear cannot replace it: move or delete it by hand.";
  const char* const kAside = "Import a save of the right size, or Clear: either moves it aside to save.srm.unusable.";
  auto whole = [](const std::string& at) { return tw_test::write_text(at, kOld); };
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> plant;
    const char* why;  // "" for a usable save
    const char* remedy;
    const char* backup;  // planted at save.srm.bak: "" nothing, "folder", "file"
    const char* note;    // the whole line, for the cases that are not "Unusable: it ..."
  } cases[] = {
      {"100 bytes", [](const std::string& at) { return tw_test::write_file(at, std::vector<uint8_t>(100, 1)); },
       "holds 100 bytes, not the 2048 of battery RAM", kAside, "", ""},
      {"8 KiB", [](const std::string& at) { return tw_test::write_file(at, std::vector<uint8_t>(8192, 1)); },
       "is larger than the 2048 bytes of battery RAM", kAside, "", ""},
      {"empty", [](const std::string& at) { return tw_test::write_file(at, {}); },
       "holds 0 bytes, not the 2048 of battery RAM", kAside, "", ""},
      {"no permission",
       [](const std::string& at) { return tw_test::write_text(at, kOld) && chmod(at.c_str(), 0) == 0; },
       "cannot be read (Permission denied)",
       "Fix its permissions, or Import or Clear: either moves it aside to save.srm.unusable.", "", ""},
      {"a folder", [](const std::string& at) { return mkdir(at.c_str(), 0755) == 0; }, "is a folder", kByHand, "",
       ""},
      {"a FIFO", [](const std::string& at) { return mkfifo(at.c_str(), 0644) == 0; }, "is a FIFO (a named pipe)",
       kByHand, "", ""},
      {"a link that leads nowhere",
       [&nowhere](const std::string& at) { return symlink(nowhere.c_str(), at.c_str()) == 0; },
       "is a link that leads nowhere", kByHand, "", ""},
      {"whole", whole, "", "", "", ""},
      {"whole, an old backup beside it", whole, "", "", "file", ""},
      {"whole, a folder at the backup's name", whole, "", "", "folder",
       "Progress will not be saved: the game keeps a backup of this save when it saves, and a folder stands at "
       "save.srm.bak. Move or delete save.srm.bak by hand."},
  };
  auto check = [&](const Case& c) {
    std::error_code ec;
    fs::remove_all(save_path_, ec);
    fs::remove_all(save_path_ + ".bak", ec);
    ASSERT_TRUE(c.plant(save_path_));
    if (std::string(c.backup) == "folder") {
      ASSERT_EQ(mkdir((save_path_ + ".bak").c_str(), 0755), 0);
    }
    if (std::string(c.backup) == "file") {
      ASSERT_TRUE(tw_test::write_text(save_path_ + ".bak", kOld));
    }
    Frames(1);
    EXPECT_TRUE(Shows("save.srm")) << text_;
    EXPECT_FALSE(Shows("no save yet")) << text_;
    // Clear acts on (or tells about) whatever stands there.
    EXPECT_TRUE(Item("Clear").enabled);
    if (c.note[0]) {
      EXPECT_TRUE(Shows(c.note)) << text_;
      EXPECT_TRUE(Drawn(c.note));
      return;
    }
    if (!c.why[0]) {
      EXPECT_FALSE(Shows("Unusable")) << text_;
      EXPECT_FALSE(Shows("Progress will not be saved")) << text_;
      return;
    }
    const std::string note = std::string("Unusable: it ") + c.why +
                             ". The game will start with blank battery RAM and not save over it. " + c.remedy;
    EXPECT_TRUE(Shows(note)) << text_;
    EXPECT_TRUE(Drawn(note));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file the player may not read is one only as a player: as root that case runs unprivileged.
    if (std::string(c.name) == "no permission")
      tw_test::run_unprivileged({dir_}, [&] { check(c); });
    else
      check(c);
  }
  std::error_code ec;
  fs::remove_all(save_path_ + ".bak", ec);
  fs::remove_all(save_path_);
  Frames(1);
  EXPECT_TRUE(Shows("no save yet"));
  EXPECT_FALSE(Shows("Unusable"));
}

// Import and Clear over a save the game cannot load: the last good save in the backup and the
// unusable bytes both still stand in the folder afterwards, and the row says where the unusable
// file went. What cannot be moved (a folder, a FIFO) is refused with the reason and the next step.
TEST_F(BatterySave, ImportAndClearMoveAnUnusableSaveAsideAndKeepTheBackup) {
  const std::vector<uint8_t> wrong(100, 0x5A);
  const std::string aside = save_path_ + ".unusable";
  for (const char* action : {"Clear", "Import"}) {
    SCOPED_TRACE(action);
    std::error_code ec;
    for (const char* suffix : {"", ".bak", ".unusable"}) fs::remove_all(save_path_ + suffix, ec);
    ASSERT_TRUE(tw_test::write_file(save_path_, wrong));
    ASSERT_TRUE(tw_test::write_text(save_path_ + ".bak", kOld));
    ASSERT_TRUE(tw_test::write_file(aside, {1, 2, 3}));  // an older one: one deep, it is replaced
    ASSERT_TRUE(tw_test::write_text(Path("import.srm"), kImported));
    g_picker_answer = Path("import.srm");
    testing::internal::CaptureStderr();
    Click(action);
    testing::internal::GetCapturedStderr();
    Frames(1);
    EXPECT_EQ(tw_test::read_text(save_path_ + ".bak"), kOld);
    EXPECT_EQ(tw_test::read_file(aside), wrong);
    if (std::string(action) == "Clear") {
      EXPECT_FALSE(fs::exists(save_path_));
      EXPECT_TRUE(Shows("no save yet")) << text_;
    } else {
      EXPECT_EQ(tw_test::read_text(save_path_), kImported);
    }
    const std::string notice = "The unusable save (it holds 100 bytes, not the 2048 of battery RAM) was moved aside to " +
                               aside + "; the backup was kept as it was.";
    EXPECT_TRUE(Shows(notice)) << text_;
    EXPECT_TRUE(Drawn(notice));
    // Nothing Import held while it worked stays behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(aside + ".held")));
  }

  // A folder or a FIFO cannot be moved aside or backed up: both buttons say why and what to do.
  for (const char* kind : {"a folder", "a FIFO"}) {
    for (const char* action : {"Clear", "Import"}) {
      SCOPED_TRACE(std::string(kind) + ", " + action);
      std::error_code ec;
      for (const char* suffix : {"", ".bak", ".unusable"}) fs::remove_all(save_path_ + suffix, ec);
      ASSERT_EQ(std::string(kind) == "a folder" ? mkdir(save_path_.c_str(), 0755) : mkfifo(save_path_.c_str(), 0644),
                0);
      testing::internal::CaptureStderr();
      Click(action);
      testing::internal::GetCapturedStderr();
      Frames(1);
      const std::string refusal = "The battery save " + save_path_ + " is " +
                                  (std::string(kind) == "a folder" ? "a folder" : "a FIFO (a named pipe)") + ", so " +
                                  action + " cannot replace it: move or delete it by hand.";
      EXPECT_TRUE(Shows(refusal)) << text_;
      EXPECT_FALSE(fs::exists(save_path_ + ".bak"));
      EXPECT_FALSE(fs::exists(aside));
    }
  }
}

// Whatever keeps the game's save at exit from being written is told on the row before PLAY, in
// the game's own words, with or without a save in place: a folder at the temporary name, at the
// backup's name (only over a save, which the backup keeps), a saves folder the player may not write
// (as root that case runs unprivileged), a file where the saves folder or the ROM's own folder in
// it should be (named as itself; Import refuses with the same words and leaves it as it was), a link
// there that leads nowhere or round in a loop, a folder there the player may not enter or a link
// into one (named with the link; a save beyond those is out of reach, not missing, and no name
// beside it is said to stand). A link to a folder is replaced, not followed: no warning.
TEST_F(BatterySave, TheRowSaysBeforePlayWhenTheGameCannotSave) {
  const std::string outside = tw_test::make_temp_dir("save_row_outside");
  const std::string kTmp =
      "Progress will not be saved: the game writes the save through save.srm.tmp first, and a folder stands there. "
      "Move or delete save.srm.tmp by hand.";
  const std::string kFolder = "Progress will not be saved: the game cannot write in its saves folder " + dir_ +
                              " (Permission denied). Make it writable, or start the program from a folder you may "
                              "write.";
  auto kFileAt = [this](const std::string& file) {
    return "Progress will not be saved: " + Path(file) +
           " is not a folder, so the game cannot keep its saves there. Move or delete " + Path(file) + " by hand.";
  };
  // A link to a folder on a drive that is not there.
  const std::string gone = outside + "/unmounted/saves";
  auto kLinkAt = [this, gone](const std::string& link) {
    return "Progress will not be saved: " + Path(link) + " is a link that leads nowhere (to " + gone +
           "), so the game cannot keep its saves there. Make its target reachable again (connect its drive), or "
           "remove the link " + Path(link) + ".";
  };
  // A loop: the link leads to a second link that leads back to it.
  const std::string loop_back = outside + "/l1";
  auto kLoopAt = [this, loop_back](const std::string& link) {
    return "Progress will not be saved: " + Path(link) + " is a link that leads round in a loop (to " + loop_back +
           "), so the game can neither read nor keep its saves there. Make it lead to a folder, or remove the link " +
           Path(link) + ".";
  };
  auto kNoEntryAt = [this](const std::string& folder) {
    return "Progress will not be saved: the game may not enter the folder " + Path(folder) +
           " (Permission denied), so it can neither read nor keep its saves there. Make it yours, or give your user "
           "the right to enter and write it.";
  };
  // A link into a folder inside one that may not be entered: the closed folder is on the link's way.
  const std::string closed = outside + "/priv";
  auto kLinkIntoAt = [this, closed](const std::string& link) {
    return "Progress will not be saved: " + Path(link) + " is a link into the folder " + closed +
           ", which the game may not enter (Permission denied), so it can neither read nor keep its saves there. "
           "Make " + closed + " yours, or give your user the right to enter it; or make the link " + Path(link) +
           " lead to a folder you may enter.";
  };
  struct Case {
    const char* name;
    bool save;           // a whole save stands
    const char* folder;  // planted as a folder beside it ("" none)
    const char* link;    // planted as a link to a folder ("" none)
    bool read_only;      // the saves folder is 0555
    std::string note;    // "" for none
    const char* file_at = "";  // planted where a folder on the save's way should be
    const char* under = "";    // the save's folder under the scratch folder ("" the scratch folder)
    // What is planted there: "file", "link to nowhere", "loop" (of links), "no entry" (a folder, with
    // a save in it, that its player may not enter), "link into no entry" (a link into a folder, with a
    // save in it, inside one its player may not enter), "link to a folder".
    const char* plant = "file";
  } cases[] = {
      {"a folder at .tmp", true, "save.srm.tmp", "", false, kTmp},
      {"a folder at .tmp, no save yet", false, "save.srm.tmp", "", false, kTmp},
      {"a folder at .bak, no save yet", false, "save.srm.bak", "", false, ""},
      {"a link to a folder at .bak", true, "", "save.srm.bak", false, ""},
      {"a link to a folder at .tmp", true, "", "save.srm.tmp", false, ""},
      {"a saves folder of mode 555", true, "", "", true, kFolder},
      {"a saves folder of mode 555, no save yet", false, "", "", true, kFolder},
      {"a file at saves", false, "", "", false, kFileAt("saves"), "saves", "saves"},
      {"a file at the ROM's own folder", false, "", "", false, kFileAt("saves/rom-0123456789abcdef"),
       "saves/rom-0123456789abcdef", "saves/rom-0123456789abcdef"},
      {"a file at saves, the ROM's own folder in it", false, "", "", false, kFileAt("saves"), "saves",
       "saves/rom-0123456789abcdef"},
      {"a link to nowhere at saves", false, "", "", false, kLinkAt("saves"), "saves", "saves", "link to nowhere"},
      {"a link to nowhere at the ROM's own folder", false, "", "", false, kLinkAt("saves/rom-0123456789abcdef"),
       "saves/rom-0123456789abcdef", "saves/rom-0123456789abcdef", "link to nowhere"},
      {"a loop of links at saves", false, "", "", false, kLoopAt("saves"), "saves", "saves", "loop"},
      {"a loop of links at the ROM's own folder", false, "", "", false, kLoopAt("saves/rom-0123456789abcdef"),
       "saves/rom-0123456789abcdef", "saves/rom-0123456789abcdef", "loop"},
      {"a saves folder that may not be entered", false, "", "", false, kNoEntryAt("saves"), "saves", "saves",
       "no entry"},
      {"a link at saves into a folder that may not be entered", false, "", "", false, kLinkIntoAt("saves"), "saves",
       "saves", "link into no entry"},
      {"a link to a folder at saves", false, "", "", false, "", "saves", "saves", "link to a folder"},
      {"a link to a folder at the ROM's own folder", false, "", "", false, "", "saves/rom-0123456789abcdef",
       "saves/rom-0123456789abcdef", "link to a folder"},
  };
  auto check = [&](const Case& c) {
    if (c.file_at[0]) {
      const std::string save = Path(std::string(c.under) + "/save.srm"), stray(300, 's'), plant = c.plant;
      const std::string in_the_way = Path(c.file_at);
      model_->battery_save_path = save.c_str();
      if (std::string(c.file_at) != "saves") {
        ASSERT_EQ(mkdir(Path("saves").c_str(), 0755), 0);
      }
      ASSERT_TRUE(tw_test::plant_on_the_way(plant, in_the_way, plant == "link into no entry" ? closed : gone,
                                            loop_back, std::vector<uint8_t>(stray.begin(), stray.end())));
      // The folder that may not be entered, on the way to the save.
      const bool no_entry = plant == "no entry" || plant == "link into no entry";
      const std::string opened = plant == "link into no entry" ? closed : in_the_way;
      if (no_entry) {
        // With a save in it.
        ASSERT_EQ(chmod(opened.c_str(), 0700), 0);
        ASSERT_TRUE(tw_test::write_text(save, kOld));
        ASSERT_EQ(chmod(opened.c_str(), 0600), 0);
      }
      Frames(1);
      // A save may stand beyond a link or a folder that may not be entered: the row says it is out of
      // reach, never that there is none.
      const bool unseen = plant == "link to nowhere" || plant == "loop" || no_entry;
      EXPECT_TRUE(Shows(unseen ? "out of reach" : "no save yet")) << text_;
      if (c.note.empty()) {
        EXPECT_FALSE(Shows("Progress will not be saved")) << text_;
      } else {
        EXPECT_TRUE(Shows(c.note)) << text_;
      }
      EXPECT_EQ(Shows("Until then the game starts with blank battery RAM and writes over no save it finds there."),
                unseen)
          << text_;
      // Nothing beyond the way is seen: no file is said to be unreadable, nor to stand at a held name.
      EXPECT_FALSE(Shows("cannot be read")) << text_;
      EXPECT_FALSE(Shows(".held")) << text_;
      g_picker_answer = Path("import.srm");
      ASSERT_TRUE(tw_test::write_text(g_picker_answer, kImported));
      testing::internal::CaptureStderr();
      Click("Import");
      testing::internal::GetCapturedStderr();
      Frames(1);
      if (!c.note.empty()) {
        EXPECT_TRUE(Shows("Could not import: " + c.note.substr(std::strlen("Progress will not be saved: ")) +
                          " The save was left as it was.")) << text_;
      }
      if (unseen) {
        // Clear has nothing it can see to clear (its button is off), and refuses in the same words.
        launcher_battery_save_clear(model_.get());
        Frames(1);
        EXPECT_TRUE(Shows("Could not clear: " + c.note.substr(std::strlen("Progress will not be saved: ")) +
                          " The save was left as it was.")) << text_;
      }
      if (plant == "file") {
        EXPECT_EQ(tw_test::read_text(in_the_way), stray);
      } else if (plant == "loop") {
        EXPECT_EQ(fs::read_symlink(in_the_way).string(), loop_back);
        EXPECT_EQ(fs::read_symlink(loop_back).string(), in_the_way);
      } else if (no_entry) {
        // The save in it is as it was; the right to enter given, the row shows it and Import replaces it.
        ASSERT_EQ(chmod(opened.c_str(), 0755), 0);
        EXPECT_EQ(tw_test::read_text(save), kOld);
        EXPECT_FALSE(fs::exists(save + ".bak"));
        Frames(1);
        EXPECT_FALSE(Shows("Progress will not be saved")) << text_;
        EXPECT_TRUE(Shows("save.srm")) << text_;
        testing::internal::CaptureStderr();
        Click("Import");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(tw_test::read_text(save), kImported) << text_;
        EXPECT_EQ(tw_test::read_text(save + ".bak"), kOld);
      } else if (plant == "link to nowhere") {
        // The link stands as it was, and nothing was made through it.
        EXPECT_EQ(fs::read_symlink(in_the_way).string(), gone);
        EXPECT_FALSE(fs::exists(outside + "/unmounted"));
        // Its target back, the row is quiet and Import goes through the link.
        ASSERT_TRUE(fs::create_directories(gone));
        Frames(1);
        EXPECT_FALSE(Shows("Progress will not be saved")) << text_;
        testing::internal::CaptureStderr();
        Click("Import");
        testing::internal::GetCapturedStderr();
      }
      if (plant == "link to nowhere" || plant == "link to a folder") {
        // Through the link, into the folder it leads to.
        EXPECT_EQ(tw_test::read_text(save), kImported) << text_;
        EXPECT_TRUE(fs::is_symlink(in_the_way));
        EXPECT_EQ(tw_test::read_text(gone + "/save.srm"), kImported);
      }
      fs::remove_all(Path("saves"));
      fs::remove_all(outside + "/unmounted");
      fs::remove_all(closed);
      fs::remove(loop_back);
      fs::remove(g_picker_answer);
      model_->battery_save_path = save_path_.c_str();
      Frames(1);
      return;
    }
    if (c.save) {
      ASSERT_TRUE(tw_test::write_text(save_path_, kOld));
    }
    if (c.folder[0]) {
      ASSERT_EQ(mkdir(Path(c.folder).c_str(), 0755), 0);
    }
    if (c.link[0]) {
      ASSERT_EQ(symlink(outside.c_str(), Path(c.link).c_str()), 0);
    }
    if (c.read_only) {
      ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    }
    Frames(1);
    EXPECT_EQ(Shows("no save yet"), !c.save) << text_;
    if (c.note.empty()) {
      EXPECT_FALSE(Shows("Progress will not be saved")) << text_;
    } else {
      EXPECT_TRUE(Shows(c.note)) << text_;
      EXPECT_TRUE(Drawn(c.note));
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    std::error_code ec;
    for (const char* name : {c.folder, c.link})
      if (name[0]) fs::remove(Path(name), ec);
    fs::remove(save_path_, ec);
    Frames(1);
    EXPECT_FALSE(Shows("Progress will not be saved")) << text_;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read_only || std::string(c.plant).find("no entry") != std::string::npos)
      tw_test::run_unprivileged({dir_, outside}, [&] { check(c); });
    else
      check(c);
  }
  fs::remove_all(outside);
}

// Every name under a folder with what it holds (a folder's as "<folder>"), links as themselves, a
// FIFO, a device or a socket as its kind (never opened).
std::map<std::string, std::string> FolderContents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().lexically_relative(dir).string();
    const fs::file_status status = it->symlink_status();
    std::string& what = contents[name];
    if (fs::is_symlink(status))
      what = "<link to " + fs::read_symlink(it->path()).string() + ">";
    else if (fs::is_directory(status))
      what = "<folder>";
    else if (fs::is_fifo(status))
      what = "<fifo>";
    else if (fs::is_character_file(status) || fs::is_block_file(status))
      what = "<device>";
    else if (fs::is_socket(status))
      what = "<socket>";
    else
      what = tw_test::read_text(it->path().string());
  }
  return contents;
}

// Every name under a folder with the entry that stands there (its inode, a link as itself): an
// entry put back is that very one, never a copy of it.
std::map<std::string, uint64_t> EntryIds(const std::string& dir) {
  std::map<std::string, uint64_t> ids;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat entry;
    if (lstat(it->path().c_str(), &entry) == 0) ids[it->path().lexically_relative(dir).string()] = entry.st_ino;
  }
  return ids;
}

// An Import that fails leaves the folder holding the same names and the same bytes as before it:
// the new save is staged before anything is moved (a folder at the staging name stops it first),
// and when a later step fails after the old save was moved aside or backed up, it goes back (and
// stderr says it was moved back), and so does the older entry it replaced at the aside or the
// backup's name, held as itself whatever it is (a link as the link, a FIFO or a device never
// opened); a backup or a saves folder this import made is taken away again. Where the file system
// makes no second name the older entry is held by moving it, and moved back. An entry that can be
// neither named twice nor moved, and anything at a held name this import did not make (the row
// tells it before the click), stop it before anything is replaced; a held entry that cannot be put
// back is named where it stays, and the next Import leaves it there. Every entry that stood
// before stands again as itself.
TEST_F(BatterySave, AFailedImportLeavesEveryFileWhereItStood) {
  const std::vector<uint8_t> wrong(100, 0x5A);
  const std::string older_backup(2048, 'b'), only_copy(2048, 'h'), linked(2048, 'l');
  const std::string aside = save_path_ + ".unusable", backup = save_path_ + ".bak";
  ASSERT_TRUE(tw_test::write_text(Path("import.srm"), kImported));
  g_picker_answer = Path("import.srm");
  static bool (*const kReplace)(const char*, const char*, char*, size_t) = g_launcher_save_replace;
  // The texts below name the scratch folder as "<dir>".
  auto in_dir = [this](std::string text) {
    for (size_t at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>", at + dir_.size()))
      text.replace(at, 5, dir_);
    return text;
  };
  const char* const kStrayBackup =
      "save.srm.bak.held stands beside the save: an Import that was cut short may have left it there, the only copy "
      "of an older backup. Import will not go on while it stands: look at it, then move or delete it by hand.";
  const struct {
    const char* name;
    bool usable;         // a whole save stands rather than the wrong-size one
    bool backup;         // an older backup stands
    bool tmp_folder;     // a folder at the staging name
    bool replace_fails;  // the last step fails
    const char* said;    // the row's line after the click, in part ("<dir>": the scratch folder)
    const char* blocker = "";  // a folder planted at this name beside the save
    const char* under = "";    // the save's folder, not there yet, under the scratch folder
    const char* stands = "";   // with `under`: an empty folder on the way that stands already
    const char* dangling = "";  // this companion of the save is a link that leads nowhere, or `entry`
    bool move_back_fails = false;  // the last step fails where the save stood, so it cannot go back
    // What stands at `dangling`: "link to nowhere", "link to a folder", "link to a file", "link to
    // /dev/null" or "FIFO".
    const char* entry = "link to nowhere";
    const char* stray = "";  // a file planted at this held name: the only copy of an older one
    const char* row = "";    // the row's note before the click, in part ("" not looked at)
    bool put_back_fails = false;  // the last step fails, and a folder comes to stand at the backup's name
    bool another_users = false;   // `dangling` belongs to another user, and the player imports
    bool no_second_names = false;  // the file system makes no second names (FAT): a hold is a move
    // With `another_users`: the folder is another user's, shared (sticky), so the player may move
    // only his own entries in it.
    bool shared_folder = false;
  } cases[] = {
      {"a folder at the staging name", false, true, true, false,
       "Could not import: the game writes the save through save.srm.tmp first, and a folder stands there. Move or "
       "delete save.srm.tmp by hand. The save was left as it was."},
      {"the last step fails", false, true, false, true, "Could not replace the battery save "},
      {"the last step fails over a usable save", true, true, false, true, "Could not replace the battery save "},
      {"the last step fails over a usable save, no backup yet", true, false, false, true,
       "Could not replace the battery save "},
      {"a folder at the backup's staging name", true, true, false, false, "Could not back up the battery save to ",
       "save.srm.bak.tmp"},
      {"a folder at the backup's staging name, no backup yet", true, false, false, false,
       "Could not back up the battery save to ", "save.srm.bak.tmp"},
      {"the last step fails, no saves folder yet", false, false, false, true, "Could not replace the battery save ",
       "", "saves/rom-0123456789abcdef"},
      {"the last step fails, an empty saves folder stands", false, false, false, true,
       "Could not replace the battery save ", "", "saves/rom-0123456789abcdef", "saves"},
      {"a link to nowhere at the backup", true, false, false, true, "Could not replace the battery save ", "", "", "",
       ".bak"},
      {"a link to nowhere at the aside name", false, true, false, true, "Could not replace the battery save ", "", "",
       "", ".unusable"},
      {"the move back fails", false, true, false, true, "", "", "", "", "", true},
      {"a link to a folder at the backup", true, false, false, true, "Could not replace the battery save ", "", "",
       "", ".bak", false, "link to a folder"},
      {.name = "a link to a file at the backup", .usable = true, .backup = false, .tmp_folder = false,
       .replace_fails = true, .said = "Could not replace the battery save ", .dangling = ".bak",
       .entry = "link to a file"},
      // The player may not hard-link another user's link (fs.protected_hardlinks), so it is held by
      // moving it: never a copy of what it leads to instead.
      {.name = "another user's link to a file at the backup", .usable = true, .backup = false, .tmp_folder = false,
       .replace_fails = true, .said = "Could not replace the battery save ", .dangling = ".bak",
       .entry = "link to a file", .another_users = true},
      // Neither a second name nor a move: the import stops before it replaces anything.
      {.name = "another user's link to a file at the backup, in a shared folder, no second names", .usable = true,
       .backup = false, .tmp_folder = false, .replace_fails = true,
       .said = "Could not keep the older backup <dir>/save.srm.bak under <dir>/save.srm.bak.held while importing "
               "(Operation not permitted), so a failure could lose it. Move it elsewhere or delete it by hand, then "
               "Import again. The save was left as it was.",
       .dangling = ".bak", .entry = "link to a file", .another_users = true, .no_second_names = true,
       .shared_folder = true},
      // Where no second name can be made, the older entry is moved to its held name and back.
      {.name = "the last step fails over a usable save, no second names", .usable = true, .backup = true,
       .tmp_folder = false, .replace_fails = true, .said = "Could not replace the battery save ",
       .no_second_names = true},
      {.name = "the last step fails, no second names", .usable = false, .backup = true, .tmp_folder = false,
       .replace_fails = true, .said = "Could not replace the battery save ", .no_second_names = true},
      {.name = "a folder at the backup's staging name, no second names", .usable = true, .backup = true,
       .tmp_folder = false, .replace_fails = false, .said = "Could not back up the battery save to ",
       .blocker = "save.srm.bak.tmp", .no_second_names = true},
      {.name = "a FIFO at the backup, no second names", .usable = true, .backup = false, .tmp_folder = false,
       .replace_fails = true, .said = "Could not replace the battery save ", .dangling = ".bak", .entry = "FIFO",
       .no_second_names = true},
      {.name = "a link to nowhere at the aside name, no second names", .usable = false, .backup = true,
       .tmp_folder = false, .replace_fails = true, .said = "Could not replace the battery save ",
       .dangling = ".unusable", .no_second_names = true},
      {.name = "the move back fails, no second names", .usable = false, .backup = true, .tmp_folder = false,
       .replace_fails = true, .said = "", .move_back_fails = true, .no_second_names = true},
      {.name = "the older backup cannot be put back, no second names", .usable = true, .backup = true,
       .tmp_folder = false, .replace_fails = false, .said = "", .put_back_fails = true, .no_second_names = true},
      // The held name and the link are two names of one entry until the backup is made.
      {.name = "a link to nowhere at the backup, a folder at the backup's staging name", .usable = true,
       .backup = false, .tmp_folder = false, .replace_fails = false, .said = "Could not back up the battery save to ",
       .blocker = "save.srm.bak.tmp", .dangling = ".bak"},
      // The hold is made at the held name itself, never through a second name a folder could block.
      {.name = "a link to nowhere at the backup, a folder at save.srm.bak.held.new", .usable = true, .backup = false,
       .tmp_folder = false, .replace_fails = true, .said = "Could not replace the battery save ",
       .blocker = "save.srm.bak.held.new", .dangling = ".bak"},
      {.name = "a FIFO at the backup", .usable = true, .backup = false, .tmp_folder = false, .replace_fails = true,
       .said = "Could not replace the battery save ", .dangling = ".bak", .entry = "FIFO"},
      {.name = "a FIFO at the aside name", .usable = false, .backup = true, .tmp_folder = false,
       .replace_fails = true, .said = "Could not replace the battery save ", .dangling = ".unusable", .entry = "FIFO"},
      {.name = "a link to /dev/null at the aside name", .usable = false, .backup = true, .tmp_folder = false,
       .replace_fails = true, .said = "Could not replace the battery save ", .dangling = ".unusable",
       .entry = "link to /dev/null"},
      {.name = "a link to a folder at the aside name", .usable = false, .backup = true, .tmp_folder = false,
       .replace_fails = true, .said = "Could not replace the battery save ", .dangling = ".unusable",
       .entry = "link to a folder"},
      // What stands at a held name stops an Import that would go through, before it replaces anything.
      {.name = "a folder at the backup's held name", .usable = true, .backup = true, .tmp_folder = false,
       .replace_fails = false,
       .said = "A folder stands at <dir>/save.srm.bak.held, where Import keeps the older backup while it works, so "
               "Import will not go on. Move or delete it by hand. The save was left as it was.",
       .blocker = "save.srm.bak.held",
       .row = "A folder stands at save.srm.bak.held, where Import keeps the older backup while it works, so Import "
              "will not go on. Move or delete it by hand."},
      {.name = "a folder at the aside name's held name", .usable = false, .backup = true, .tmp_folder = false,
       .replace_fails = false,
       .said = "A folder stands at <dir>/save.srm.unusable.held, where Import keeps the older unusable save while it "
               "works, so Import will not go on. Move or delete it by hand. The save was left as it was.",
       .blocker = "save.srm.unusable.held"},
      {.name = "a stray held file beside the backup", .usable = true, .backup = true, .tmp_folder = false,
       .replace_fails = false,
       .said = "<dir>/save.srm.bak.held stands beside the save: an Import that was cut short may have left it there, "
               "the only copy of an older backup. Import will not go on while it stands: look at it, then move or "
               "delete it by hand. The save was left as it was.",
       .stray = "save.srm.bak.held", .row = kStrayBackup},
      {.name = "a stray held file beside the aside name", .usable = false, .backup = true, .tmp_folder = false,
       .replace_fails = false,
       .said = "<dir>/save.srm.unusable.held stands beside the save: an Import that was cut short may have left it "
               "there, the only copy of an older unusable save. Import will not go on while it stands: look at it, "
               "then move or delete it by hand. The save was left as it was.",
       .stray = "save.srm.unusable.held",
       .row = "save.srm.unusable.held stands beside the save: an Import that was cut short may have left it there, "
              "the only copy of an older unusable save. Import will not go on while it stands: look at it, then "
              "move or delete it by hand. Unusable: it holds 100 bytes"},
      {.name = "the older backup cannot be put back", .usable = true, .backup = true, .tmp_folder = false,
       .replace_fails = false, .said = "", .put_back_fails = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    for (const char* suffix : {"", ".bak", ".unusable", ".tmp", ".unusable.held", ".bak.held", ".bak.tmp"})
      fs::remove_all(save_path_ + suffix, ec);
    if (c.under[0]) {
      // Nothing stands in the save's place: the import would be the first save, in a folder it makes.
      const std::string save = Path(std::string(c.under) + "/save.srm");
      model_->battery_save_path = save.c_str();
      if (c.stands[0]) {
        ASSERT_EQ(mkdir(Path(c.stands).c_str(), 0755), 0);
      }
      const auto before = FolderContents(dir_);
      g_launcher_save_replace = [](const char*, const char*, char* error, size_t size) {
        std::snprintf(error, size, "planted failure");
        return false;
      };
      testing::internal::CaptureStderr();
      Click("Import");
      testing::internal::GetCapturedStderr();
      g_launcher_save_replace = kReplace;
      model_->battery_save_path = save_path_.c_str();
      Frames(1);
      EXPECT_TRUE(Shows(c.said)) << text_;
      EXPECT_EQ(FolderContents(dir_), before);
      if (c.stands[0]) fs::remove_all(Path(c.stands), ec);
      continue;
    }
    if (c.usable) {
      ASSERT_TRUE(tw_test::write_text(save_path_, kOld));
    } else {
      ASSERT_TRUE(tw_test::write_file(save_path_, wrong));
    }
    if (c.backup) {
      ASSERT_TRUE(tw_test::write_text(backup, older_backup));
    }
    ASSERT_TRUE(tw_test::write_text(aside, kExpectedGames));  // an older unusable save, kept one deep
    if (c.tmp_folder) {
      ASSERT_EQ(mkdir((save_path_ + ".tmp").c_str(), 0755), 0);
    }
    if (c.blocker[0]) {
      ASSERT_EQ(mkdir(Path(c.blocker).c_str(), 0755), 0);
    }
    if (c.stray[0]) {
      ASSERT_TRUE(tw_test::write_text(Path(c.stray), only_copy));
    }
    const std::string entry = c.entry;
    const std::string nowhere = entry == "link to a folder"    ? Path("elsewhere")
                                : entry == "link to a file"    ? Path("elsewhere.srm")
                                : entry == "link to /dev/null" ? "/dev/null"
                                                               : Path("unmounted/save.srm");
    if (entry == "link to a folder") {
      fs::remove_all(nowhere, ec);
      ASSERT_TRUE(fs::create_directory(nowhere));
    }
    if (entry == "link to a file") {
      ASSERT_TRUE(tw_test::write_text(nowhere, linked));
    }
    const std::string at = save_path_ + c.dangling;
    if (c.dangling[0]) {
      fs::remove(at, ec);
      if (entry == "FIFO") {
        ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
      } else {
        ASSERT_EQ(symlink(nowhere.c_str(), at.c_str()), 0);
      }
    }
    if (c.replace_fails)
      g_launcher_save_replace = [](const char*, const char*, char* error, size_t size) {
        std::snprintf(error, size, "planted failure");
        return false;
      };
    if (c.move_back_fails)
      // A folder comes to stand where the save stood, so the save moved aside cannot go back.
      g_launcher_save_replace = [](const char*, const char* to, char* error, size_t size) {
        mkdir(to, 0755);
        std::snprintf(error, size, "planted failure");
        return false;
      };
    if (c.put_back_fails)
      // A folder comes to stand at the backup's name, so the older backup cannot go back there.
      g_launcher_save_replace = [](const char*, const char* to, char* error, size_t size) {
        const std::string bak = std::string(to) + ".bak";
        std::remove(bak.c_str());
        mkdir(bak.c_str(), 0755);
        std::snprintf(error, size, "planted failure");
        return false;
      };
    std::optional<NoSecondNames> no_second_names;
    if (c.no_second_names) no_second_names.emplace();
    const auto before = FolderContents(dir_);
    const auto ids = EntryIds(dir_);
    auto import = [&] {
      Frames(1);
      if (c.row[0]) {
        EXPECT_TRUE(Shows(c.row)) << text_;
      }
      const std::string told = in_dir(c.said);
      testing::internal::CaptureStderr();
      Click("Import");
      const std::string said = testing::internal::GetCapturedStderr();
      g_launcher_save_replace = kReplace;
      Frames(1);
      if (c.move_back_fails) {
        // Nothing is said to be as it was: each file is named where it stays.
        const std::string told = "Could not replace the battery save " + save_path_ +
                                 ": planted failure. The unusable save could not be moved back: it stays at " +
                                 aside + " (Is a directory). The older unusable save that stood there stays at " +
                                 aside + ".held.";
        EXPECT_TRUE(Shows(told)) << text_;
        EXPECT_NE(said.find(told), std::string::npos) << said;
        EXPECT_EQ(said.find("every file is as it was"), std::string::npos) << said;
        EXPECT_EQ(tw_test::read_file(aside), wrong);
        EXPECT_EQ(tw_test::read_text(aside + ".held"), kExpectedGames);
        EXPECT_EQ(tw_test::read_text(backup), older_backup);
        EXPECT_FALSE(fs::exists(save_path_ + ".tmp"));
        return;
      }
      if (c.put_back_fails) {
        // The older backup stays under its held name, named with what to do; the row tells it, and
        // the next Import leaves it there.
        auto after = before;
        after["save.srm.bak"] = "<folder>";
        after["save.srm.bak.held"] = older_backup;
        EXPECT_EQ(FolderContents(dir_), after);
        const std::string put_back = in_dir(
            "Could not replace the battery save <dir>/save.srm: planted failure. The older backup could not be put "
            "back: it stays at <dir>/save.srm.bak.held (Is a directory). Move it back to <dir>/save.srm.bak by hand.");
        EXPECT_TRUE(Shows(put_back)) << text_;
        EXPECT_NE(said.find(put_back), std::string::npos) << said;
        EXPECT_TRUE(Shows(kStrayBackup)) << text_;
        fs::remove(backup);  // the way back is free, yet the held file is the player's to move
        after.erase("save.srm.bak");
        testing::internal::CaptureStderr();
        Click("Import");
        testing::internal::GetCapturedStderr();
        Frames(1);
        EXPECT_TRUE(Shows(in_dir("<dir>/save.srm.bak.held stands beside the save"))) << text_;
        EXPECT_EQ(FolderContents(dir_), after);
        return;
      }
      EXPECT_TRUE(Shows(told)) << text_;
      EXPECT_EQ(FolderContents(dir_), before);
      EXPECT_EQ(EntryIds(dir_), ids);
      if (c.dangling[0] && entry != "FIFO") {
        EXPECT_EQ(fs::read_symlink(at, ec).string(), nowhere);
      }
      if (!c.usable && c.replace_fails) {
        // What was moved aside and then back is told, in that order.
        const size_t aside_at = said.find("was moved aside to " + aside);
        EXPECT_NE(aside_at, std::string::npos) << said;
        EXPECT_NE(said.find("The unusable save was moved back from " + aside + "; every file is as it was.", aside_at),
                  std::string::npos)
            << said;
      }
      if (entry == "link to a folder") {
        EXPECT_TRUE(fs::is_empty(nowhere));  // nothing was written through the link
      }
      if (c.usable) {
        EXPECT_EQ(tw_test::read_text(save_path_), kOld);
      } else {
        EXPECT_EQ(tw_test::read_file(save_path_), wrong);
      }
      if (std::string(c.dangling) != ".unusable") {
        EXPECT_EQ(tw_test::read_text(aside), kExpectedGames);
      }
      if (c.backup) {
        EXPECT_EQ(tw_test::read_text(backup), older_backup);
      } else if (!c.dangling[0]) {
        EXPECT_FALSE(fs::exists(backup));
      }
      // No held name of its own stays; one it did not make stays as it was.
      EXPECT_EQ(fs::exists(fs::symlink_status(aside + ".held")), before.count("save.srm.unusable.held") > 0);
      EXPECT_EQ(fs::exists(fs::symlink_status(backup + ".held")), before.count("save.srm.bak.held") > 0);
      EXPECT_EQ(fs::is_directory(save_path_ + ".tmp"), c.tmp_folder);
      EXPECT_FALSE(Shows("moved aside")) << text_;
    };
    if (c.another_users) {
      // The folder and all in it are the player's, all but the link, which stays root's (and the
      // shared folder, root's too, which anyone may add to).
      const unsigned uid = tw_test::unprivileged_uid(), gid = tw_test::unprivileged_gid();
      if (c.shared_folder) {
        ASSERT_EQ(lchown(dir_.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
      } else {
        (void)lchown(dir_.c_str(), uid, gid);
      }
      for (const auto& item : fs::recursive_directory_iterator(dir_))
        if (item.path() != at) (void)lchown(item.path().c_str(), uid, gid);
      tw_test::run_unprivileged({}, import);
      if (c.shared_folder) chmod(dir_.c_str(), 0755);
    } else if (entry == "FIFO") {
      RunBounded(dir_, import);
    } else {
      import();
    }
    no_second_names.reset();
    g_launcher_save_replace = kReplace;
    if (c.blocker[0]) fs::remove_all(Path(c.blocker), ec);
    if (nowhere != "/dev/null") fs::remove_all(nowhere, ec);
  }
}

// What stands at the aside name is replaced by the unusable save, as at the game's exit: a link
// (to a folder too) is never followed, a FIFO never opened, also where the file system makes no
// second names and Import holds the older entry by moving it. The folder the link led to stays as
// it was, and nothing Import held while it worked stays behind. A folder itself there refuses both.
TEST_F(BatterySave, ImportAndClearReplaceALinkOrAFifoAtTheAsideNameButNoFolder) {
  const std::vector<uint8_t> wrong(100, 0x5A);
  const std::string aside = save_path_ + ".unusable", elsewhere = Path("elsewhere");
  const std::map<std::string, std::string> kept = {{"keep.srm", kExpectedGames}};
  ASSERT_TRUE(tw_test::write_text(Path("import.srm"), kImported));
  g_picker_answer = Path("import.srm");
  for (const bool second_names : {true, false}) {
    for (const std::string plant : {"a link to a folder", "a FIFO", "a folder"}) {
      for (const std::string action : {"Clear", "Import"}) {
        SCOPED_TRACE(plant + ", " + action + (second_names ? "" : ", no second names"));
        std::error_code ec;
        for (const std::string& name : {save_path_, aside, elsewhere}) fs::remove_all(name, ec);
        ASSERT_TRUE(tw_test::write_file(save_path_, wrong));
        ASSERT_TRUE(fs::create_directory(elsewhere));
        ASSERT_TRUE(tw_test::write_text(elsewhere + "/keep.srm", kExpectedGames));
        if (plant == "a FIFO") {
          ASSERT_EQ(mkfifo(aside.c_str(), 0644), 0);
        } else if (plant == "a folder") {
          ASSERT_TRUE(fs::create_directory(aside));
          ASSERT_TRUE(tw_test::write_text(aside + "/keep.srm", kExpectedGames));
        } else {
          ASSERT_EQ(symlink(elsewhere.c_str(), aside.c_str()), 0);
        }
        std::optional<NoSecondNames> no_second_names;
        if (!second_names) no_second_names.emplace();
        auto act = [&] {
          testing::internal::CaptureStderr();
          Click(action.c_str());
          testing::internal::GetCapturedStderr();
          Frames(1);
          EXPECT_EQ(FolderContents(elsewhere), kept);
          EXPECT_FALSE(fs::exists(fs::symlink_status(aside + ".held")));
          if (plant == "a folder") {
            EXPECT_TRUE(Shows("The unusable battery save cannot be moved aside: a folder stands at " + aside +
                              ". Move or delete it by hand."))
                << text_;
            EXPECT_EQ(FolderContents(aside), kept);
            EXPECT_EQ(tw_test::read_file(save_path_), wrong);
            return;
          }
          EXPECT_TRUE(Shows("was moved aside to " + aside)) << text_;
          ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(aside)));  // neither the link nor the FIFO
          EXPECT_EQ(tw_test::read_file(aside), wrong);
          if (action == "Import") {
            EXPECT_EQ(tw_test::read_text(save_path_), kImported);
          } else {
            EXPECT_FALSE(fs::exists(save_path_));
          }
        };
        if (plant == "a FIFO") {
          RunBounded(dir_, act);
        } else {
          act();
        }
      }
    }
  }
}

void BatterySave::ImportWithoutSecondNames(const std::string& folder) {
  const std::string older_backup(2048, 'b'), unusable(100, 'u');
  const std::string save = folder + "/save.srm";
  model_->battery_save_path = save.c_str();
  ASSERT_TRUE(tw_test::write_text(Path("import.srm"), kImported));
  g_picker_answer = Path("import.srm");
  static bool (*const kReplace)(const char*, const char*, char*, size_t) = g_launcher_save_replace;
  using Contents = std::map<std::string, std::string>;
  const struct {
    const char* name;
    bool usable;          // a whole save stands rather than the wrong-size one
    bool replace_fails;   // the last step fails
    const char* blocker;  // a folder planted at this name in `folder`
    const char* said;     // a failure: the row's line, in part, and every entry stands as before
    Contents after;       // a good Import: what the folder holds then
  } cases[] = {
      {"a good Import over a save and its older backup", true, false, "", "",
       {{"save.srm", kImported}, {"save.srm.bak", kOld}, {"save.srm.unusable", kExpectedGames}}},
      {"the last step fails over a save and its older backup", true, true, "", "Could not replace the battery save ",
       {}},
      {"the backup fails over a save and its older backup", true, false, "save.srm.bak.tmp",
       "Could not back up the battery save to ", {}},
      {"a good Import over an unusable save and an older one aside", false, false, "", "",
       {{"save.srm", kImported}, {"save.srm.bak", older_backup}, {"save.srm.unusable", unusable}}},
      {"the last step fails over an unusable save and an older one aside", false, true, "",
       "The unusable save was moved back from ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path(), ec);
    ASSERT_TRUE(tw_test::write_text(save, c.usable ? kOld : unusable));
    ASSERT_TRUE(tw_test::write_text(save + ".bak", older_backup));
    ASSERT_TRUE(tw_test::write_text(save + ".unusable", kExpectedGames));
    if (c.blocker[0]) {
      ASSERT_EQ(mkdir((folder + "/" + c.blocker).c_str(), 0755), 0);
    }
    const auto before = FolderContents(folder);
    const auto ids = EntryIds(folder);
    if (c.replace_fails)
      g_launcher_save_replace = [](const char*, const char*, char* error, size_t size) {
        std::snprintf(error, size, "planted failure");
        return false;
      };
    testing::internal::CaptureStderr();
    Click("Import");
    const std::string said = testing::internal::GetCapturedStderr();
    g_launcher_save_replace = kReplace;
    Frames(1);
    if (c.after.empty()) {
      EXPECT_TRUE(Shows(c.said)) << text_;
      EXPECT_EQ(FolderContents(folder), before);
      EXPECT_EQ(EntryIds(folder), ids);  // each older entry is the very one that stood
    } else {
      EXPECT_STREQ(model_->battery_save_error, "") << said;
      EXPECT_EQ(FolderContents(folder), c.after);
    }
  }
  model_->battery_save_path = save_path_.c_str();
}

// Where the file system makes no second names, Import holds the older backup (or unusable save) by
// moving it to its held name: a good Import leaves the folder as it would have anyway, a failed one
// moves it back, that very entry, and every file stands where it stood.
TEST_F(BatterySave, ImportHoldsByMovingWhereNoSecondNameCanBeMade) {
  const std::string folder = Path("no second names");
  ASSERT_TRUE(fs::create_directory(folder));
  NoSecondNames refused;
  ImportWithoutSecondNames(folder);
}

// A FAT file system in an image file, mounted with fusefat for the life of the object, as a USB
// stick is: no hard links, no symbolic links, no rename that refuses to replace. Unmounted
// (fusermount -u) and removed again whatever the test did; every command has a time limit.
class FatMount {
 public:
  FatMount() : dir_(tw_test::make_temp_dir("fat")), stick_(dir_ + "/stick") {
    for (const char* tool : {"truncate", "mkfs.vfat", "fusefat", "fusermount"})
      if (Run(std::string("command -v ") + tool).code != 0) {
        missing_ = std::string(tool) + " is not installed (scripts/setup-deps.sh installs it)";
        return;
      }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = std::string("/dev/fuse cannot be opened (") + std::strerror(errno) +
             "): this kernel or container offers no FUSE, so no FAT file system can be mounted";
      return;
    }
    const tw_test::ChildResult made =
        Run("truncate -s 8M stick.img && mkfs.vfat stick.img && mkdir stick && fusefat -o rw+ stick.img stick");
    if (made.code == 0 && Mounted()) return;
    why_ = "fusefat could not mount a FAT file system here (" + std::to_string(made.code) + "): " + made.output;
  }
  ~FatMount() {
    if (Mounted() && Run("fusermount -u stick").code != 0 && Mounted()) Run("fusermount -u -z stick");
    marks_.end_all();  // a fusefat left behind by a mount that never came up
    if (Mounted()) {
      ADD_FAILURE() << "the FAT file system at " << stick_ << " could not be unmounted";
      return;  // never removed through the mount
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;

  // The folder on the stick; "" when none could be mounted.
  std::string folder() const { return why_.empty() && missing_.empty() ? stick_ : ""; }
  // Why none could be mounted: a tool not installed, or this kernel.
  const std::string& missing() const { return missing_; }
  const std::string& why() const { return why_; }

 private:
  tw_test::ChildResult Run(const std::string& command) {
    const char* path = std::getenv("PATH");
    return tw_test::run_child("/bin/sh", {"-c", command},
                              {marks_.entry(), std::string("PATH=/usr/sbin:/sbin:") + (path ? path : "/usr/bin:/bin")},
                              dir_, "", 30);
  }
  // Whether a file system other than the scratch folder's stands at the mount point (a mount whose
  // fusefat is gone cannot even be looked at).
  bool Mounted() const {
    struct stat folder, stick;
    if (stat(dir_.c_str(), &folder) != 0) return false;
    if (stat(stick_.c_str(), &stick) != 0) return errno == ENOTCONN;
    return stick.st_dev != folder.st_dev;
  }

  tw_test::MarkedProcesses marks_;
  std::string dir_, stick_, missing_, why_;
};

// The same on a real FAT file system, where the kernel allows one to be mounted (through FUSE):
// the older backup there is moved while Import works, never refused.
TEST_F(BatterySave, ImportOnAFatFileSystemMovesTheOlderEntryAndPutsItBack) {
  FatMount fat;
  TW_REQUIRE_OR_SKIP(fat.missing().empty(), fat.missing());
  // This one depends on the kernel, not on what a checkout holds: skipped with its reason, in CI too.
  if (!fat.why().empty()) GTEST_SKIP() << fat.why();
  ImportWithoutSecondNames(fat.folder());
}

// a player: as root the case runs unprivileged, where a copy could not even be made.
TEST_F(BatterySave, AnUnreadableSaveIsMovedAsideWholeByImportAndClear) {
  ASSERT_TRUE(tw_test::write_text(Path("import.srm"), kImported));
  g_picker_answer = Path("import.srm");
  const std::string aside = save_path_ + ".unusable";
  for (const char* action : {"Clear", "Import"}) {
    SCOPED_TRACE(action);
    std::error_code ec;
    for (const char* suffix : {"", ".bak", ".unusable"}) fs::remove_all(save_path_ + suffix, ec);
    tw_test::run_unprivileged({dir_}, [&] {
      ASSERT_TRUE(tw_test::write_text(save_path_, kOld));
      ASSERT_EQ(chmod(save_path_.c_str(), 0), 0);
      struct stat before, after;
      ASSERT_EQ(stat(save_path_.c_str(), &before), 0);
      Frames(1);
      ASSERT_TRUE(Shows("cannot be read (Permission denied)")) << text_;
      testing::internal::CaptureStderr();
      Click(action);
      testing::internal::GetCapturedStderr();
      Frames(1);
      ASSERT_EQ(stat(aside.c_str(), &after), 0) << text_;
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_dev, before.st_dev);
      EXPECT_EQ(after.st_mode & 0777, 0u);
      EXPECT_FALSE(fs::exists(save_path_ + ".bak"));
      if (std::string(action) == "Import") {
        EXPECT_EQ(tw_test::read_text(save_path_), kImported);
      } else {
        EXPECT_FALSE(fs::exists(save_path_));
      }
      EXPECT_TRUE(Shows("was moved aside to " + aside)) << text_;
    });
  }
}

// The backup only ever takes the mode of the save it copies: a backup the player made unreadable
// is replaced by a readable one, and the import goes through.
TEST_F(BatterySave, ABackupTakesTheSavesModeNotTheOneItReplaces) {
  ASSERT_TRUE(tw_test::write_text(save_path_, kOld));
  ASSERT_EQ(chmod(save_path_.c_str(), 0640), 0);
  ASSERT_TRUE(tw_test::write_text(save_path_ + ".bak", kExpectedGames));
  ASSERT_EQ(chmod((save_path_ + ".bak").c_str(), 0), 0);
  ASSERT_TRUE(tw_test::write_text(Path("import.srm"), kImported));
  g_picker_answer = Path("import.srm");
  testing::internal::CaptureStderr();
  Click("Import");
  const std::string said = testing::internal::GetCapturedStderr();
  Frames(1);
  EXPECT_EQ(tw_test::read_text(save_path_), kImported) << said;
  EXPECT_EQ(tw_test::read_text(save_path_ + ".bak"), kOld);
  struct stat st;
  ASSERT_EQ(stat((save_path_ + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(Shows("does not match")) << text_;
  EXPECT_FALSE(fs::exists(fs::symlink_status(save_path_ + ".bak.held")));  // nothing held stays behind
  // Clear does the same.
  ASSERT_EQ(chmod((save_path_ + ".bak").c_str(), 0), 0);
  Click("Clear");
  EXPECT_EQ(tw_test::read_text(save_path_ + ".bak"), kImported);
  ASSERT_EQ(stat((save_path_ + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A refused Import is told once, on the save row of the game page (not again under the ROM's
// browse button), and belongs to its ROM: choosing another ROM takes it away.
TEST_F(BatterySave, ARefusalIsShownOnceAndGoesWithItsRom) {
  body_ = [this] { qel_game_page(model_.get(), &theme_, false); };
  ASSERT_TRUE(tw_test::write_file(Path("import.srm"), std::vector<uint8_t>(4096, 0x11)));
  g_picker_answer = Path("import.srm");
  testing::internal::CaptureStderr();
  Click("Import");
  testing::internal::GetCapturedStderr();
  Frames(2);
  const std::string refusal =
      "import.srm is larger than the 2048 bytes of battery RAM; the game would not load it. The save was not "
      "replaced.";
  size_t shown = 0;
  for (size_t at = text_.find(refusal); at != std::string::npos; at = text_.find(refusal, at + 1)) ++shown;
  EXPECT_EQ(shown, 1u) << text_;
  EXPECT_TRUE(Drawn(refusal));

  // Another dump of the game (its title's first letters swapped, the checksum still holds).
  std::vector<uint8_t> other = tw_test::read_file(Path("game.sfc"));
  ASSERT_GE(other.size(), 0x8000u);
  std::swap(other[0x7FC0], other[0x7FC1]);
  ASSERT_TRUE(tw_test::write_file(Path("other.sfc"), other));
  launcher_select_rom(model_.get(), Path("other.sfc").c_str());
  Frames(2);
  EXPECT_FALSE(Shows(refusal)) << text_;
  EXPECT_TRUE(Shows("no save yet")) << text_;
}

// Over a running game the host gives no battery-save path: the row is not offered and the section
// draws nothing of the battery save.
TEST_F(BatterySave, TheGamePageDrawsThisSection) {
  EXPECT_EQ(g_qel_page_ops.save_data_section, qel_save_data_section);
}

TEST_F(BatterySave, HiddenWithoutABatterySavePath) {
  model_->battery_save_path = nullptr;
  EXPECT_FALSE(qel_section_save_visible(model_.get()));
  body_ = [this] { qel_save_data_section(model_.get(), &theme_); };
  Frames(1);
  EXPECT_FALSE(Drawn("Import"));
  EXPECT_FALSE(Shows("no save yet"));
}

TEST_F(BatterySave, ALongNameIsCutFromItsEnd) {
  std::string name = "a_very_long_battery_save_name_that_cannot_fit_beside_the_buttons.srm";
  save_path_ = Path(name);
  model_->battery_save_path = save_path_.c_str();
  ASSERT_TRUE(tw_test::write_text(save_path_, kOld));
  width_ = 420.0f;
  Frames(1);
  EXPECT_TRUE(Shows("a_very_long"));
  EXPECT_FALSE(Shows(".srm"));
  EXPECT_TRUE(Shows("\xE2\x80\xA6"));
  EXPECT_LE(Item("Clear").max.x, width_ + 0.5f);
}

TEST_F(BatterySave, PasswordEditSavesThroughTheModel) {
  std::string text = Path("password.txt");
  model_->password_text_path = text.c_str();
  model_->password_label = "Code";
  Frames(1);
  EXPECT_TRUE(Shows("Code"));
  EXPECT_TRUE(Shows("(Not set)"));
  Click("Edit##pw");
  Frames(1);
  ASSERT_TRUE(Drawn("##pwedit"));
  Click("##pwedit");
  ImGui::GetIO().AddInputCharactersUTF8("ABC123");
  Frames(1);
  Click("Save##pw");
  Frames(1);
  EXPECT_FALSE(Drawn("##pwedit"));
  EXPECT_NE(tw_test::read_text(text).find("ABC123"), std::string::npos);
  Frames(1);
  EXPECT_TRUE(Shows("ABC123"));
}

// ---- Memory cards ----

// Two cards side by side; the second one, disabled, still browses and switches back on. (The
// observer keeps the last control of a label, which is the second card's.)
TEST_F(SavePages, MemoryCardsBrowseAndToggleEvenWhileDisabled) {
  LauncherModel& m = Use("PLAYSTATION");
  ASSERT_EQ(m.profile->save_media_mode, 2);
  body_ = [this] { qel_section_save_draw(model_.get(), &theme_); };
  m.settings.memory_card_enabled[1] = 0;
  m.memcard_scanned[1] = 1;
  m.memcard_mask[1] = 0x7;
  Frames(2);
  EXPECT_TRUE(Shows("Memory Card 1"));
  EXPECT_TRUE(Shows("Memory Card 2"));
  EXPECT_TRUE(Shows("3 / 15"));
  ASSERT_TRUE(Drawn("Browse"));
  EXPECT_TRUE(Item("Browse").enabled);
  EXPECT_GT(Item("Browse").min.x, 300.0f);  // the second card's
  std::string card = Path("mine.mcd");
  ASSERT_EQ(psx_memcard_create(card.c_str()), 0);
  g_picker_answer = card;
  Click("Browse");
  ASSERT_FALSE(g_picker_calls.empty());
  EXPECT_EQ(g_picker_calls.back().title, "Select memory card image");
  EXPECT_EQ(g_picker_calls.back().patterns, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"}));
  EXPECT_EQ(std::string(m.settings.memory_card_path[1]), card);
  Frames(1);
  EXPECT_TRUE(Shows("mine.mcd"));
  Click("Enabled");
  EXPECT_NE(m.settings.memory_card_enabled[1], 0);
}

// ---- Transfer Paks ----

TEST_F(SavePages, TransferPakCardInsertsAndRemovesACartridge) {
  LauncherModel& m = Use("NINTENDO 64");
  m.controller_pak_offered = 1;
  m.players = 1;
  m.tpak_count = 1;
  m.settings.transfer_pak_state[0] = 1;
  EXPECT_EQ(g_qel_pak_kinds[1].card_drawer, qel_pak_card_draw);
  ASSERT_TRUE(qel_section_tpak_visible(&m));
  const LauncherPageRow* row = qel_find_page(m.profile->dashboard_pages, "tpak", &m);
  ASSERT_NE(row, nullptr);
  body_ = [&] { row->draw(&m, &theme_); };
  Frames(2);
  EXPECT_TRUE(Shows("Empty"));
  EXPECT_TRUE(Shows("No cartridge"));
  EXPECT_FALSE(Drawn("Remove"));
  std::string rom = Path("pocket.gb");
  ASSERT_TRUE(tw_test::write_text(rom, "cart"));
  g_picker_answer = rom;
  Click("Insert cartridge...");
  EXPECT_EQ(g_picker_calls.back().title, "Select Game Boy cartridge");
  EXPECT_EQ(std::string(m.settings.transfer_pak_rom[0]), rom);
  Frames(1);
  EXPECT_TRUE(Shows("pocket.gb"));
  EXPECT_TRUE(Shows("No save data"));
  EXPECT_TRUE(Shows("Default (runtime chooses)"));
  ASSERT_TRUE(Drawn("Change cartridge..."));
  g_picker_answer = Path("pocket.srm");
  Click("Browse save...");
  EXPECT_EQ(std::string(m.settings.transfer_pak_save[0]), g_picker_answer);
  Click("Use default");
  EXPECT_STREQ(m.settings.transfer_pak_save[0], "");
  Click("Remove");
  EXPECT_STREQ(m.settings.transfer_pak_rom[0], "");
  EXPECT_TRUE(launcher_pak_state(&m, 0));  // the empty Transfer Pak stays in
  Frames(1);
  EXPECT_TRUE(Shows("Empty"));
}

TEST_F(SavePages, TransferPakScanRecordGivesTitleSaveAndPicture) {
  LauncherModel& m = Use("NINTENDO 64");
  m.controller_pak_offered = 1;
  m.players = 1;
  m.tpak_count = 1;
  std::snprintf(m.settings.transfer_pak_rom[0], sizeof m.settings.transfer_pak_rom[0], "/x/pocket.gb");
  m.settings.transfer_pak_state[0] = 1;
  QelTransferPakScan scan{};
  std::snprintf(scan.title, sizeof scan.title, "POCKET QUEST");
  std::snprintf(scan.save_description, sizeof scan.save_description, "3 files");
  std::snprintf(scan.save_id, sizeof scan.save_id, "PQ01");
  scan.color = 2;
  std::memcpy(m.tpak_info[0].bytes, &scan, sizeof scan);
  m.tpak_valid[0] = 1;
  QelTransferPakScan back = qel_transfer_pak_scan(m.tpak_info[0]);
  EXPECT_STREQ(back.title, "POCKET QUEST");
  EXPECT_EQ(back.color, 2);
  body_ = [&] { qel_section_tpak_draw(&m, &theme_); };
  Frames(2);
  EXPECT_TRUE(Shows("POCKET QUEST"));
  EXPECT_TRUE(Shows("3 files  \xC2\xB7  ID PQ01"));
}

// ---- Solar sensor ----

class Solar : public SavePages {
 protected:
  void SetUp() override {
    SavePages::SetUp();
    LauncherModel& m = Use("GAME BOY ADVANCE");
    m.solar_offered = 1;
    m.settings.solar_live = 1;
    body_ = [this] { qel_solar_sensor_page(model_.get(), &theme_); };
  }
};

TEST_F(Solar, FullSunZeroShows900AndAnEmptyCountryShowsUs) {
  model_->settings.solar_irradiance = 0;
  Frames(1);
  EXPECT_TRUE(Shows("900 W/m\xC2\xB2"));
  EXPECT_TRUE(Shows("us"));
  EXPECT_TRUE(Shows("(not set \xE2\x80\x94 sensor stays dark)"));
  EXPECT_EQ(model_->settings.solar_irradiance, 0);  // shown, not stored
  EXPECT_STREQ(model_->settings.solar_country_code, "");
}

TEST_F(Solar, FixedShowsTheLevelAndLiveTheLocation) {
  Frames(1);
  EXPECT_TRUE(Shows("Live \xE2\x9C\x93"));
  EXPECT_FALSE(Drawn("##solarlevel"));
  Click("Fixed");
  EXPECT_EQ(model_->settings.solar_live, 0);
  Frames(1);
  EXPECT_TRUE(Shows("Fixed \xE2\x9C\x93"));
  EXPECT_TRUE(Drawn("##solarlevel"));
  EXPECT_FALSE(Drawn("Edit"));
  Click("Live");
  EXPECT_EQ(model_->settings.solar_live, 1);
}

TEST_F(Solar, PostalCodeIsStoredOnlyWhenSaved) {
  Frames(1);

  Click("Edit");
  Frames(1);
  Click("##solarzip");
  ImGui::GetIO().AddInputCharactersUTF8("12345");
  Frames(1);
  EXPECT_STREQ(model_->settings.solar_postal_code, "");
  Click("Cancel");
  EXPECT_STREQ(model_->settings.solar_postal_code, "");
  Click("Edit");
  Frames(1);
  Click("##solarzip");
  ImGui::GetIO().AddInputCharactersUTF8("98101");
  Frames(1);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  Frames(1);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  Frames(1);
  EXPECT_STREQ(model_->settings.solar_postal_code, "98101");
  EXPECT_TRUE(Drawn("Edit"));
  EXPECT_TRUE(Shows("98101"));
}

TEST_F(Solar, SolarRowIsTheSolarSection) {
  const LauncherPageRow* row = qel_find_page(model_->profile->settings_pages, "solar", model_.get());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->draw, qel_section_solar_draw);
  body_ = [&] { row->draw(model_.get(), &theme_); };
  Frames(1);
  EXPECT_TRUE(Drawn("Fixed"));
}

}  // namespace
