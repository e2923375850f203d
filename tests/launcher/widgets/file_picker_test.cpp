/*
 * Tests the built-in file browser by driving qel_builtin_browser_modal in headless ImGui frames
 * and recording what each request's completion receives. The browser keeps its state in the global
 * g_qel_builtin_browser, so SetUp and TearDown reset it, and the tests read its folder, name,
 * message, overwrite_armed and open fields directly. As the tests use them, kind 0 shows "Use
 * selected file", kind 1 shows "Save here" and kind 2 shows "Use this folder". Other tests call
 * the pure helpers (type matching, entry order, start folder) and the request builders. The last
 * test runs the setup wizard with SDL's dialog driver disabled.
 */
#include "launcher/widgets/file_picker.h"

#include <SDL3/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/setup/wizard.h"
#include "tests/launcher/support/headless_imgui.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied into old_ before setenv runs, because the string getenv returned may
  // be overwritten once the environment changes. A null value removes the variable while the
  // object lives.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    if (old) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // A variable that was absent before is removed again rather than set to an empty string. Nested
  // ScopedEnv objects therefore unwind in reverse order of construction.
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  // Empty means the variable was unset, which is kept apart from a variable set to an empty
  // string.
  std::optional<std::string> old_;
};

class FilePicker : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    // mkdtemp replaces the X's in place, so the pattern must be a writable array. If it fails, the
    // fatal assert stops SetUp and the test body is skipped.
    char pattern[] = "/tmp/tw_picker_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    model_ = std::make_unique<LauncherModel>();
    // The browser state is global and outlives a test, so it is cleared before each test as well
    // as after.
    qel_browser_reset(nullptr);
  }
  void TearDown() override {
    // The reset happens before the folder is removed and while the fixture still exists, because a
    // pending completion captures this and writes calls_ and answer_.
    qel_browser_reset(nullptr);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ec);
    HeadlessImGui::TearDown();
  }

  std::string Touch(const std::string& relative) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the one-byte file is on disk
    // before Touch returns its path.
    std::ofstream(path) << "x";
    return path.string();
  }
  std::string Folder(const std::string& relative) {
    fs::create_directories(root_ / relative);
    return (root_ / relative).string();
  }

  // Opens the built-in browser on a request whose completion records its answer.
  void Open(int32_t kind, const std::string& start, std::vector<std::string> patterns = {}) {
    FilePickerRequest request;
    request.kind = kind;
    request.start_path = start;
    request.patterns = std::move(patterns);
    // A null path becomes nullopt, so a cancel shows up as calls_ going up while answer_ stays
    // empty.
    request.completion = [this](const char* path) {
      ++calls_;
      answer_ = path ? std::optional<std::string>(path) : std::nullopt;
    };
    qel_picker_open_builtin(model_.get(), std::move(request));
  }

  // A fixed position and size of 900x860 give the same layout in every frame, and clicks by label
  // depend on that layout.
  void Draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 860));
    ImGui::Begin("picker");
    qel_builtin_browser_modal(model_.get(), &theme_, false);
    ImGui::End();
  }
  std::function<void()> Drawer() {
    return [this] { Draw(); };
  }
  void Press(const std::string& label) { Click(label, Drawer()); }
  // The characters go to whichever widget has keyboard focus, so the name field must be clicked
  // first.
  void Type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    Frame(Drawer());
  }

  // Press and release are sent in separate frames so ImGui sees a whole key stroke. Backspace
  // removes one character.
  void Key(ImGuiKey key) {
    ImGui::GetIO().AddKeyEvent(key, true);
    Frame(Drawer());
    ImGui::GetIO().AddKeyEvent(key, false);
    Frame(Drawer());
  }

  fs::path root_;
  std::unique_ptr<LauncherModel> model_;
  // Stays 0 until the browser answers. It counts cancels as well as picks.
  int calls_ = 0;
  std::optional<std::string> answer_;
};

TEST_F(FilePicker, ExistingSaveTargetNeedsTwoPressesAndAnEditDisarms) {
  std::string target = Touch("saves/slot.srm");
  Open(1, target);
  Frame(Drawer());
  ASSERT_TRUE(Drawn("Save here"));
  // The first press on an existing file only arms the overwrite: the completion has not run, and
  // the next frame shows Overwrite with the message.
  Press("Save here");
  Frame(Drawer());
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(Drawn("Overwrite"));
  EXPECT_STREQ(g_qel_builtin_browser.message, "That file already exists. Press Overwrite to replace it.");

  // Typing in the name field puts the plain button back.
  Click("##builtin_picker_selected", Drawer());
  // The name field holds the full target path, so this makes it the target plus "x", which no
  // longer names an existing file.
  Type("x");
  Frame(Drawer());
  EXPECT_FALSE(g_qel_builtin_browser.overwrite_armed);
  EXPECT_TRUE(Drawn("Save here"));
  EXPECT_FALSE(Drawn("Overwrite"));

  // Back to the existing name: the first press arms again, the second saves.
  Key(ImGuiKey_Backspace);
  // Backspace removes the "x", so the name equals the existing file again and the overwrite has to
  // be armed anew.
  EXPECT_EQ(std::string(g_qel_builtin_browser.name), target);
  Press("Save here");
  Frame(Drawer());
  EXPECT_EQ(calls_, 0);
  // With the overwrite armed, the second press runs the completion once with the target and closes
  // the browser.
  Press("Overwrite");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(answer_, target);
  EXPECT_FALSE(g_qel_builtin_browser.open);
}

// A name whose folder part is missing is refused with a message, and the browser does not create
// that folder.
TEST_F(FilePicker, SaveIntoAFolderThatIsNotThereIsRefused) {
  Open(1, Folder("saves"));
  Frame(Drawer());
  Click("##builtin_picker_selected", Drawer());
  Type("missing/slot.srm");
  Press("Save here");
  Frame(Drawer());
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(g_qel_builtin_browser.open);
  EXPECT_STREQ(g_qel_builtin_browser.message, "That folder does not exist.");
  EXPECT_FALSE(fs::exists(root_ / "saves/missing"));
}

// The cases show that only the final name component is matched, ignoring case, against any of the
// patterns. "*.*" and "*" accept a name without a dot, and an empty pattern or an empty list
// accepts anything. A literal name must equal the file name, and "/g.sfc/readme" fails because the
// folder's suffix does not count.
TEST_F(FilePicker, TypeFilterIgnoresCaseAndStarDotStarTakesNamesWithoutADot) {
  struct Case {
    std::vector<std::string> patterns;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {{"*.sfc"}, "/g/GAME.SFC", true},   {{"*.SFC"}, "/g/game.sfc", true},  {{"*.sfc"}, "/g/game.smc", false},
      {{"*.*"}, "/g/README", true},       {{"*"}, "/g/README", true},        {{""}, "/g/anything", true},
      {{"Game.CUE"}, "/g/game.cue", true}, {{"game.cue"}, "/g/other.cue", false},
      {{}, "/g/whatever.bin", true},      {{"*.bin", "*.rom"}, "/g/BIOS.ROM", true},
      {{"*.sfc"}, "/g.sfc/readme", false},
  };
  for (const Case& c : cases) {
    // The patterns are set on the global state, because that is where qel_browser_type_matches
    // reads them.
    g_qel_builtin_browser.patterns = c.patterns;
    EXPECT_EQ(qel_browser_type_matches(c.path), c.matches) << c.path;
  }
}

TEST_F(FilePicker, ListingPutsFoldersFirstThenNamesWithoutCase) {
  // The third field marks a folder. The folder "zeta" sorts before the file "Alpha" even though
  // its name comes later.
  QelBrowserEntry zeta{"zeta", "/z", true}, alpha{"Alpha", "/a", false}, beta{"beta", "/b", false};
  EXPECT_TRUE(qel_browser_entry_less(zeta, alpha));
  EXPECT_FALSE(qel_browser_entry_less(alpha, zeta));
  EXPECT_TRUE(qel_browser_entry_less(alpha, beta));
  EXPECT_FALSE(qel_browser_entry_less(beta, alpha));
}

// For kinds 0 and 1, a file start path opens its parent folder and fills the name field with the
// whole path. Kind 2 opens the same folder but leaves the name empty.
TEST_F(FilePicker, StartPathNamingAFileOpensItsFolderWithTheFullPathAsName) {
  std::string rom = Touch("roms/game.sfc");
  for (int32_t kind : {0, 1}) {
    Open(kind, rom);
    EXPECT_EQ(fs::path(g_qel_builtin_browser.folder), root_ / "roms") << kind;
    EXPECT_EQ(std::string(g_qel_builtin_browser.name), rom) << kind;
  }
  Open(2, rom);
  EXPECT_EQ(fs::path(g_qel_builtin_browser.folder), root_ / "roms");
  EXPECT_STREQ(g_qel_builtin_browser.name, "");
}

TEST_F(FilePicker, MissingStartPathFallsThroughRomAppImageHomeAndWorkingFolder) {
  std::string missing = (root_ / "gone/nothing.sfc").string();
  std::string rom = Touch("roms/chosen.sfc");
  std::string appimage_folder = Folder("apps");
  std::string home = Folder("home");

  ScopedEnv appimage("TREVANT_APPIMAGE_PATH", (appimage_folder + "/Thornwake.AppImage").c_str());
  ScopedEnv home_env("HOME", home.c_str());
  snprintf(model_->rom_path, sizeof model_->rom_path, "%s", rom.c_str());
  // When the model's ROM path names an existing file, that path itself is the result.
  EXPECT_EQ(qel_browser_start_dir(model_.get(), missing), rom);
  // An empty first byte clears the ROM path, which lets the next candidate apply: the folder
  // holding the AppImage path, then HOME, then the working folder.
  model_->rom_path[0] = '\0';
  EXPECT_EQ(qel_browser_start_dir(model_.get(), missing), appimage_folder);
  {
    // The inner objects restore both variables when the block ends, so the check after it sees the
    // AppImage variable again.
    ScopedEnv no_appimage("TREVANT_APPIMAGE_PATH", nullptr);
    EXPECT_EQ(qel_browser_start_dir(model_.get(), missing), home);
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(qel_browser_start_dir(model_.get(), missing), fs::current_path().string());
  }
  // A ROM path that names a missing file does not count either.
  snprintf(model_->rom_path, sizeof model_->rom_path, "%s", missing.c_str());
  // A ROM path that names a missing file is skipped, and the AppImage folder is chosen.
  EXPECT_EQ(qel_browser_start_dir(model_.get(), missing), appimage_folder);
}

TEST_F(FilePicker, FolderPickerListsFoldersOnlyWithoutANameField) {
  std::string inner = Folder("pick/inner");
  std::string file = Touch("pick/file.sfc");
  Open(2, (root_ / "pick").string());
  Frame(Drawer());
  // Folder rows are labelled "[Folder] name##fullpath" and file rows "name##fullpath". The ## part
  // keeps each row's ID unique.
  EXPECT_TRUE(Drawn("[Folder] inner##" + inner));
  EXPECT_FALSE(Drawn("file.sfc##" + file));
  EXPECT_FALSE(Drawn("##builtin_picker_selected"));
  ASSERT_TRUE(Drawn("Use this folder"));
  // After the inner folder's row is pressed, "Use this folder" answers with the inner folder's
  // path.
  Press("[Folder] inner##" + inner);
  Press("Use this folder");
  EXPECT_EQ(answer_, inner);
}

TEST_F(FilePicker, UpAtTheRootKeepsTheRoot) {
  Open(2, "/");
  Frame(Drawer());
  // "Up" from "/" stays at "/" and does not close the browser.
  Press("Up");
  EXPECT_STREQ(g_qel_builtin_browser.folder, "/");
  EXPECT_TRUE(g_qel_builtin_browser.open);
}

TEST_F(FilePicker, TypedRelativeNameIsFoundInTheBrowsedFolder) {
  std::string browsed = Touch("browsed/game.sfc");
  // The working folder holds another file of that name, which must not be the answer.
  std::string elsewhere = Folder("elsewhere");
  Touch("elsewhere/game.sfc");
  fs::path old_cwd = fs::current_path();
  // The working folder holds a file with the same name, so the answer can only be the browsed one
  // if a relative name is resolved against the browsed folder.
  fs::current_path(elsewhere);
  Open(0, (root_ / "browsed").string(), {"*.sfc"});
  Frame(Drawer());
  Click("##builtin_picker_selected", Drawer());
  Type("game.sfc");
  EXPECT_STREQ(g_qel_builtin_browser.name, "game.sfc");
  Press("Use selected file");
  // The working folder is restored right after the press, the only step that depends on it.
  fs::current_path(old_cwd);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(answer_, browsed);
}

TEST_F(FilePicker, OpenFormRefusesAFileOfTheWrongType) {
  std::string wrong = Touch("roms/notes.txt");
  Open(0, wrong, {"*.sfc"});
  // Open does not set a description, so it is written to the global state. The refusal message
  // quotes it.
  g_qel_builtin_browser.description = "SNES ROM";
  Frame(Drawer());
  Press("Use selected file");
  EXPECT_EQ(calls_, 0);
  EXPECT_STREQ(g_qel_builtin_browser.message, "Select an existing file matching: SNES ROM");
  Press("Cancel");
  // Cancel runs the completion with a null path, so answer_ stays empty.
  EXPECT_EQ(calls_, 1);
  EXPECT_FALSE(answer_.has_value());
}

TEST_F(FilePicker, ClickingAFileChoosesIt) {
  std::string rom = Touch("list/b.sfc");
  Touch("list/a.txt");
  Open(0, (root_ / "list").string(), {"*.SFC"});
  Frame(Drawer());
  // The "*.SFC" filter hides a.txt and still lists b.sfc, because case is ignored.
  EXPECT_FALSE(Drawn("a.txt##" + (root_ / "list/a.txt").string()));
  Press("b.sfc##" + rom);
  // Clicking a file row puts its full path in the name field.
  EXPECT_STREQ(g_qel_builtin_browser.name, rom.c_str());
  Press("Use selected file");
  EXPECT_EQ(answer_, rom);
}

TEST_F(FilePicker, CompletionMayOpenANewPicker) {
  std::string rom = Touch("again/a.sfc");
  bool reopened = false;
  FilePickerRequest first;
  first.start_path = rom;
  first.completion = [&](const char*) {
    FilePickerRequest second;
    second.kind = 2;
    qel_picker_open_builtin(model_.get(), std::move(second));
    reopened = true;
  };
  qel_picker_open_builtin(model_.get(), std::move(first));
  // The reset runs the pending completion, and the request opened from inside that completion is
  // the one left open afterwards.
  qel_browser_reset(nullptr);
  EXPECT_TRUE(reopened);
  EXPECT_TRUE(g_qel_builtin_browser.open);
  EXPECT_EQ(g_qel_builtin_browser.kind, 2);
}

TEST_F(FilePicker, CompletionsIgnoreACallWithoutAPath) {
  snprintf(model_->offline_zip, sizeof model_->offline_zip, "kept.zip");
  // A null path leaves the chosen zip as it was. A real path replaces it and clears any earlier
  // error.
  qel_toolchain_zip_chosen(model_.get(), nullptr);
  EXPECT_STREQ(model_->offline_zip, "kept.zip");
  snprintf(model_->error, sizeof model_->error, "old error");
  qel_toolchain_zip_chosen(model_.get(), "/t/cmake-clang-v1-x.zip");
  EXPECT_STREQ(model_->offline_zip, "/t/cmake-clang-v1-x.zip");
  EXPECT_STREQ(model_->error, "");
}

TEST_F(FilePicker, GameFileRequestStartsAtTheRomOrTheDiscHint) {
  std::string rom = Touch("r/game.sfc");
  std::string hint = Touch("r/disc.cue");
  const char* patterns[] = {"*.sfc", nullptr, "*.smc"};
  ScopedEnv hint_env("TREVANT_DISC_HINT", hint.c_str());
  // With a null title, the default title is used. Null entries in the pattern array are dropped,
  // and with no ROM path the disc-hint variable gives the start path.
  FilePickerRequest request = qel_game_file_request(model_.get(), nullptr, patterns, 3, "SNES ROM", true);
  EXPECT_EQ(request.title, "Select game file");
  EXPECT_EQ(request.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_EQ(request.start_path, hint);
  EXPECT_TRUE(request.embedded);
  snprintf(model_->rom_path, sizeof model_->rom_path, "%s", rom.c_str());
  // Once the model has a ROM path, the start path is that path, even with the hint still set.
  EXPECT_EQ(qel_game_file_request(model_.get(), "Pick", patterns, 3, nullptr, false).start_path, rom);
}

}  // namespace

namespace {

// The setup wizard's browse button, with no desktop dialog that can run: the browser takes the
// wizard's place, and its answer becomes the model's ROM.
TEST_F(FilePicker, WizardBrowseShowsTheBrowserInsideTheWizard) {
  std::string rom = Touch("wizard/game.sfc");
  ScopedEnv hint("TREVANT_DISC_HINT", rom.c_str());
  // With the "none" driver, SDL's native dialog cannot run, which forces the fallback to the
  // built-in browser.
  SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "none");
  qel_file_picker_install();
  LauncherModel& m = *model_;
  m.jobs_offered = 1;
  m.setup_wizard_open = 1;
  m.platform_name = "SUPER NINTENDO";
  auto wizard = [&] { qel_setup_wizard(&m, &theme_); };
  // Two frames are drawn before searching. The search keeps only items from the latest frame
  // (item.frame == frame_), matched by the "Browse " prefix.
  Frame(wizard);
  Frame(wizard);
  std::string browse;
  for (const auto& [label, item] : items_)
    if (label.rfind("Browse ", 0) == 0 && item.frame == frame_) browse = label;
  ASSERT_FALSE(browse.empty());
  Click(browse, wizard);
  // Polling picks up the failed native dialog. That sets g_qel_native_picker_failed and opens the
  // built-in browser embedded in the wizard.
  qel_picker_poll(&m);
  // The hint is reset right away so the disabled driver does not carry into later tests.
  SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  EXPECT_TRUE(g_qel_native_picker_failed);
  ASSERT_TRUE(g_qel_builtin_browser.open);
  EXPECT_TRUE(g_qel_builtin_browser.embedded);
  Frame(wizard);
  Frame(wizard);
  EXPECT_TRUE(Drawn("Use selected file"));
  // While the browser is embedded, it takes the wizard's place, so the wizard's Quit button is not
  // drawn.
  EXPECT_FALSE(Drawn("Quit"));
  Click("Use selected file", wizard);
  EXPECT_FALSE(g_qel_builtin_browser.open);
  // The browser started at the disc-hint file, so confirming hands that path to the model as its
  // ROM.
  EXPECT_STREQ(m.rom_path, rom.c_str());
  Frame(wizard);
  Frame(wizard);
  EXPECT_TRUE(Drawn("Quit"));
  // The failure flag is global and nothing else clears it, so it is cleared here for later tests.
  g_qel_native_picker_failed = 0;
}

}  // namespace
