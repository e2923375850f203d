/*
 * Checks the Mods page's option editors, its file and folder pickers and its folder links against
 * the fake mods catalog and provider from ModsFixture. Each test puts one feature "p/f" in the
 * catalog, draws an editor headlessly and clicks or types into it. It then reads the result back
 * from the catalog's option value, its log of provider calls or the model's mods_status line.
 * Picker tests queue answers in answers_ and read the recorded requests_. Pure helpers such as
 * integer snapping, pattern splitting and file URL building are called directly with tables of
 * cases.
 */
#include "launcher/pages/mods/options.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/launcher/pages/mods/mods_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using mods_fake::MakeFeature;
using mods_fake::MakeOption;
using mods_fake::MakeResource;
using mods_fake::Put;

namespace {

// Fixture for the option, resource and folder tests, with a scratch directory per test for real
// files and folders.
class ModOptions : public ModsFixture {
 protected:
  void SetUp() override {
    ModsFixture::SetUp();
    scratch_ = tw_test::make_temp_dir("mod_options");
    // Feat and Value rely on this single feature sitting at index 0.
    catalog_.features = {MakeFeature("p", "f", "Feature")};
  }
  void TearDown() override {
    std::error_code ec;
    // An error_code is passed so a failed removal cannot throw during teardown.
    fs::remove_all(scratch_, ec);
    ModsFixture::TearDown();
  }
  mods_fake::Feature& Feat() { return catalog_.features[0]; }
  // Draws the feature's editor of option 0, as the details pane does.
  void DrawOption() {
    // Fetches option 0 through the provider table, as the page does, so the editor sees only what
    // the provider reports.
    Draw([this] {
      ModsProviderOption option{};
      ASSERT_TRUE(provider_.provider_feature_option_get(&catalog_, "p", "f", 0, &option));
      qel_mod_feature_option(model_.get(), &Feat().record, &option);
    });
  }
  std::function<void()> Editor() {
    // Draws the same editor as DrawOption but without the assertion, so ClickIn can redraw it as a
    // closure.
    return [this] {
      ModsProviderOption option{};
      provider_.provider_feature_option_get(&catalog_, "p", "f", 0, &option);
      qel_mod_feature_option(model_.get(), &Feat().record, &option);
    };
  }
  void ClickOption(const std::string& label) { ClickIn(label, Editor()); }
  // Clicks the field, types the text over its selection and presses Enter.
  void Type(const std::string& label, const std::string& text) {
    // Each DrawOption runs one frame, so the queued key events are taken in order: select all,
    // then the typed text, then Enter to commit.
    DrawOption();
    ClickOption(label);
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl+A selects the old text so the typed characters replace it instead of being added to it.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    DrawOption();
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddInputCharactersUTF8(text.c_str());
    DrawOption();
    io.AddKeyEvent(ImGuiKey_Enter, true);
    DrawOption();
    io.AddKeyEvent(ImGuiKey_Enter, false);
    DrawOption();
  }
  // Reads the value back from the fake catalog, so it shows what the provider stored and not what
  // the widget holds.
  std::string Value() const { return Feat().options[0].value; }
  const mods_fake::Feature& Feat() const { return catalog_.features[0]; }
  std::string scratch_;
};

// Every expected value is min plus a whole number of steps, rounded down and clamped to the range.
// For example 0 in the full range with step 3 lies 2^63 above INT64_MIN, and 2^63 leaves 2 when
// divided by 3, so it snaps down to -2. {3, 1, 10, 4} lies 2 above min, less than one step, so it
// gives 1.
TEST_F(ModOptions, IntegerSnapBoundsAndStepsWithoutOverflow) {
  struct Case {
    int64_t value, min, max, step, expected;
  };
  const Case cases[] = {
      {42, 0, 100, 5, 40},
      {250, 0, 100, 5, 100},
      {-7, 0, 100, 5, 0},
      {7, 0, 100, 0, 7},   // step 0 acts as 1
      {7, 0, 100, -4, 7},  // and so does a negative step
      {INT64_MAX, INT64_MIN, INT64_MAX, 3, INT64_MAX},  // 2^64 - 1 is a multiple of 3
      {INT64_MAX - 1, INT64_MIN, INT64_MAX, 3, INT64_MAX - 3},
      {INT64_MIN + 5, INT64_MIN, INT64_MAX, 3, INT64_MIN + 3},
      {0, INT64_MIN, INT64_MAX, 3, -2},
      {50, 100, 10, 5, 100},  // min above max: min
      {3, 1, 10, 4, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qel_mod_integer_snap(c.value, c.min, c.max, c.step), c.expected)
        << c.value << " " << c.min << ".." << c.max << " step " << c.step;
}

TEST_F(ModOptions, TheIntegerFieldCommitsBoundedSnappedValues) {
  // MakeOption is called here with a kind code, a starting value, min 0, max 100 and step 5.
  Feat().options = {MakeOption("n", 2, "10", 0, 100, 5)};
  Type("integer:n", "42");
  EXPECT_EQ(Value(), "40");
  Type("integer:n", "250");
  EXPECT_EQ(Value(), "100");
  // One provider call for each commit, each carrying the value after snapping.
  EXPECT_EQ(catalog_.log, (std::vector<std::string>{"set f n 40", "set f n 100"}));
}

TEST_F(ModOptions, TheIntegerFieldShowsMinForTextThatIsNoNumber) {
  Feat().options = {MakeOption("n", 2, "abc", 0, 100, 5)};
  DrawOption();
  ClickOption("integer:n");
  // The text buffer of the active field shows what the editor put in it, here the minimum 0.
  ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(std::string(state->TextA.Data, (size_t)state->TextLen), "0");
  // Clicking into the field stores nothing; only a commit calls the provider.
  EXPECT_TRUE(catalog_.log.empty());
}

TEST_F(ModOptions, TheFullSignedRangeCommitsWithoutOverflow) {
  Feat().options = {MakeOption("n", 2, "0", INT64_MIN, INT64_MAX, 3)};
  // This typed number is INT64_MAX - 1, which snaps to INT64_MAX - 3, as in the snapping table.
  Type("integer:n", "9223372036854775806");
  EXPECT_EQ(Value(), "9223372036854775804");
  // When min is above max, the result is min: 15 becomes 20.
  Feat().options = {MakeOption("m", 2, "5", 20, 10, 3)};
  Type("integer:m", "15");
  EXPECT_EQ(Value(), "20");
}

TEST_F(ModOptions, TextBooleanAndChoiceEditorsStoreThroughTheProvider) {
  Feat().options = {MakeOption("t", 3, "old")};
  Type("text:t", "new words");
  EXPECT_EQ(Value(), "new words");

  Feat().options = {MakeOption("b", 0, "false")};
  DrawOption();
  ClickOption("b");
  EXPECT_EQ(Value(), "true");

  Feat().options = {MakeOption("c", 1, "zz")};
  Feat().options[0].choice_count = 2;
  ModsProviderChoice one{}, two{};
  Put(one.value, "a");
  Put(one.label, "Ay");
  Put(two.value, "b");
  Feat().choices = {{one, two}};
  DrawOption();
  EXPECT_TRUE(Shows("zz"));  // a value outside the list previews raw
  Put(Feat().options[0].value, "b");
  DrawOption();
  EXPECT_TRUE(Shows("b"));  // a choice without a label previews its value
  ClickOption("combo:c");
  DrawOption();
  ClickOption("choice:a");
  EXPECT_EQ(Value(), "a");

  // An empty provider error falls back to the generic failure text, and the stored value stays
  // unchanged.
  catalog_.fail_set_option = true;
  catalog_.error = "";
  Feat().options = {MakeOption("b", 0, "false")};
  DrawOption();
  ClickOption("b");
  EXPECT_STREQ(model_->mods_status, "The mod operation failed.");
  EXPECT_EQ(Value(), "false");
}

// A read-only option's click reaches neither the stored value nor the provider.
TEST_F(ModOptions, AReadOnlyOptionNeverStores) {
  Feat().options = {MakeOption("b", 0, "false")};
  Feat().options[0].read_only = 1;
  DrawOption();
  ClickOption("b");
  EXPECT_EQ(Value(), "false");
  EXPECT_TRUE(catalog_.log.empty());
}

TEST_F(ModOptions, PatternsKeepOnlyTheNonEmptyPieces) {
  // Pieces are split on commas and empty pieces are dropped, so an empty string and a null pointer
  // both give no patterns.
  EXPECT_EQ(qel_mod_resource_patterns("a,,b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(qel_mod_resource_patterns(",*.bin,"), (std::vector<std::string>{"*.bin"}));
  EXPECT_TRUE(qel_mod_resource_patterns("").empty());
  EXPECT_TRUE(qel_mod_resource_patterns(nullptr).empty());
}

TEST_F(ModOptions, InstallCompletionsReportTheOutcome) {
  // A null path stands for a cancelled picker and makes no provider call.
  qel_mod_list_install_chosen(model_.get(), nullptr);
  EXPECT_TRUE(catalog_.log.empty());
  qel_mod_details_install_chosen(model_.get(), "/tmp/good.testpak");
  EXPECT_STREQ(model_->mods_status, "Package installed. Changes apply when you press PLAY.");
  qel_mod_list_install_chosen(model_.get(), "/tmp/bad.testpak");
  EXPECT_STREQ(model_->mods_status, "The mod operation failed.");

  answers_ = {std::string("/tmp/x.testpak")};
  // The picker's pattern and description come from the provider's package extension and
  // description.
  qel_mod_install_picker(model_.get());
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].title, "Install Mod Package");
  EXPECT_EQ(requests_[0].patterns, (std::vector<std::string>{"*.testpak"}));
  EXPECT_EQ(requests_[0].description, "Test package (.testpak)");
  // With both provider fields null, the picker falls back to its own package pattern and
  // description.
  provider_.package_extension = nullptr;
  provider_.package_description = nullptr;
  qel_mod_install_picker(model_.get());
  EXPECT_EQ(requests_[1].patterns, (std::vector<std::string>{"*.harlpak"}));
  EXPECT_EQ(requests_[1].description, "Pellmoor mod package (.harlpak)");
}

TEST_F(ModOptions, AChosenFileReadsVerifiedOnlyWhenTheProviderFindsItReady) {
  // The optional pattern list holds an empty piece, which is dropped from the picker request.
  Feat().resources = {MakeResource("rom", "Source ROM", true, "file", "*.sfc,,*.smc")};
  std::string present = scratch_ + "/game.sfc";
  ASSERT_TRUE(tw_test::write_text(present, "x"));
  answers_ = {scratch_ + "/missing.sfc"};
  ModsProviderResource r = Feat().resources[0];
  // The provider's own status for a missing file is shown, not a verified message.
  qel_mod_pick_resource(model_.get(), "p", "f", &r, nullptr);
  EXPECT_STREQ(model_->mods_status, "File not found");
  // The picker title is the resource's label.
  EXPECT_EQ(requests_[0].patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_EQ(requests_[0].title, "Source ROM");

  answers_ = {present};
  qel_mod_pick_resource(model_.get(), "p", "f", &r, nullptr);
  EXPECT_STREQ(model_->mods_status, "Source ROM verified. Changes apply on PLAY.");
}

TEST_F(ModOptions, CancellingTheSecondOfThreeRequiredPickersStopsTheFlow) {
  // Three resources are required and one is optional, so enabling the feature asks for files in
  // order.
  Feat().resources = {MakeResource("one", "First file", true), MakeResource("two", "Second file", true),
                      MakeResource("three", "Third file", true), MakeResource("opt", "Optional", false)};
  std::string present = scratch_ + "/one.bin";
  ASSERT_TRUE(tw_test::write_text(present, "x"));
  // The first picker gets a file, the second is cancelled, and a third answer is queued that
  // should never be used.
  answers_ = {present, std::nullopt, present};
  ModsProviderFeature f = Feat().record;
  qel_change_mod_feature(model_.get(), &f, true);
  // Only two requests: the cancelled second picker stops the flow before the third.
  EXPECT_EQ(requests_.size(), 2u);
  EXPECT_STREQ(model_->mods_status, "Second file not selected. Select it under Files before PLAY.");
  // Enabling was already stored, and only the first path was set before the stop.
  EXPECT_EQ(catalog_.log, (std::vector<std::string>{"enable p/f 1", "set-path one " + present}));
}

TEST_F(ModOptions, TheFilesSectionOffersPickClearAndOpenFolder) {
  Feat().resources = {MakeResource("dir", "Music folder", false, "directory")};
  Put(Feat().resources[0].path, scratch_.c_str());
  Feat().resources[0].ready = 1;
  Put(Feat().resources[0].status, "Selected");
  // The Files section is drawn for the feature's record, so every redraw reads the catalog's
  // current resource.
  auto files = [this] { qel_mod_files_section(model_.get(), &theme_, &Feat().record); };
  Draw(files);
  // A resource that is not required gets "(optional)" after its label.
  EXPECT_TRUE(Shows("Music folder (optional)"));
  // Only the last component of the selected path is shown.
  EXPECT_TRUE(Shows(fs::path(scratch_).filename().string()));
  EXPECT_TRUE(Drawn("Change folder"));
  EXPECT_TRUE(Drawn("Open folder"));
  // The Change folder picker is cancelled, so the selection stays and only the request is checked.
  answers_ = {std::nullopt};
  ClickIn("Change folder", files);
  ASSERT_FALSE(requests_.empty());
  // A directory resource asks for a folder picker, not a file picker.
  EXPECT_TRUE(requests_.back().folder);
  ClickIn("Clear selection", files);
  EXPECT_STREQ(model_->mods_status, "Music folder selection cleared. Changes apply on PLAY.");
  Draw(files);
  // After clearing, the button offers a first selection and Open folder is gone.
  EXPECT_TRUE(Drawn("Select folder"));
  EXPECT_FALSE(Drawn("Open folder"));
  EXPECT_TRUE(Shows("Not selected"));
}

TEST_F(ModOptions, FileUrlsOfNetworkDriveAndLinuxPaths) {
  struct Case {
    const char* path;
    const char* url;
  };
  // Backslash and double-slash network paths both become a host URL. Spaces and non-ASCII bytes
  // are percent-encoded, and so are "#" and "?". ".." and "." are resolved. A drive letter path
  // gets a leading slash, and an empty path gives the bare root URL.
  const Case cases[] = {
      {"\\\\fileserver\\share", "file://fileserver/share"},
      {"//fileserver/share", "file://fileserver/share"},
      {"/home/a b", "file:///home/a%20b"},
      {"/home/x/../y/./z", "file:///home/y/z"},
      {"C:\\Games\\My Pack", "file:///C:/Games/My%20Pack"},
      {"/tmp/ü#?", "file:///tmp/%C3%BC%23%3F"},
      {"", "file:///"},
  };
  for (const Case& c : cases) EXPECT_EQ(qel_file_url_from_path(c.path), c.url) << c.path;
}

TEST_F(ModOptions, FolderUrlsNeedAnExistingFolder) {
  std::string url, error;
  // An existing folder succeeds with the same URL that qel_file_url_from_path builds, and with no
  // error.
  EXPECT_TRUE(qel_folder_url(scratch_.c_str(), &url, &error));
  EXPECT_EQ(url, qel_file_url_from_path(scratch_));
  EXPECT_TRUE(error.empty());
  std::string file = scratch_ + "/file.txt";
  ASSERT_TRUE(tw_test::write_text(file, "x"));
  // A regular file fails like a missing folder, and the URL output is cleared.
  EXPECT_FALSE(qel_folder_url(file.c_str(), &url, &error));
  EXPECT_EQ(error, "The selected folder does not exist.");
  EXPECT_TRUE(url.empty());
  EXPECT_FALSE(qel_folder_url((scratch_ + "/gone").c_str(), &url, &error));
  EXPECT_EQ(error, "The selected folder does not exist.");
  // An empty path has its own message.
  EXPECT_FALSE(qel_folder_url("", &url, &error));
  EXPECT_EQ(error, "No folder selected.");
}

TEST_F(ModOptions, OpenFolderHandsTheUrlToTheSystemOpener) {
  // SDL's URL opener on Linux runs xdg-open; a stub of that name on PATH records its argument.
  std::string bin = scratch_ + "/bin", record = scratch_ + "/opened.txt";
  fs::create_directories(bin);
  // The stub writes to a ".part" file and renames it, so wait_for_file never sees a half-written
  // record.
  ASSERT_TRUE(tw_test::write_text(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record + ".part\"\nmv \"" +
                                                         record + ".part\" \"" + record + "\"\n"));
  // owner_all gives the stub execute permission, so it can be found and run on PATH.
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  std::string folder = scratch_ + "/My Music";
  fs::create_directories(folder);
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  // The stub's folder goes first on PATH, so it is found before any system xdg-open, and PATH is
  // restored right after the call.
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  qel_mod_open_folder(model_.get(), "Music", folder.c_str());
  setenv("PATH", saved.c_str(), 1);
  EXPECT_STREQ(model_->mods_status, "Music opened.");
  // The opener may run after qel_mod_open_folder returns, so the test waits for the record file.
  ASSERT_TRUE(tw_test::wait_for_file(record, 60));
  EXPECT_EQ(tw_test::read_text(record), qel_file_url_from_path(folder));

  // A folder that does not exist fails before any opener runs, and the status carries
  // qel_folder_url's error text.
  qel_mod_open_folder(model_.get(), "Music", (scratch_ + "/gone").c_str());
  EXPECT_STREQ(model_->mods_status, "Could not open folder: The selected folder does not exist.");
}

}  // namespace
