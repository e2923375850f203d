// The config.ini keys the launcher edits: golden import and export files, the value words, the
// capability gates, and the window-size file.
#include "launcher/shell/settings_bridge.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/launcher_records.h"
#include "tests/support/test_support.h"

namespace {

// Golden files are read from the folder the build supplies as TW_BRIDGE_GOLDEN_DIR. UseGolden
// copies one into the scratch folder, so import and export only ever touch the copy.
const std::string kGolden = TW_BRIDGE_GOLDEN_DIR;

// Each test gets a fresh scratch folder and a descriptor with every capability flag set, so every
// row is open until a test clears a flag. The settings are preset so that any field the import
// leaves alone keeps a value it visibly did not get from the file.
class SettingsBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("settings_bridge");
    config_ = dir_ + "/config.ini";
    // The bridge acts on this platform name; ANonSnesDescriptorNeverTouchesConfigIni shows that
    // another name makes import and export do nothing.
    descriptor_.platform_name = "Super Nintendo";
    descriptor_.config_path = config_.c_str();
    descriptor_.shader_capability = 1;
    descriptor_.display_aspect_capability = 1;
    descriptor_.vsync_capability = 1;
    descriptor_.renderer_capability = 1;
    descriptor_.run_ahead_capability = 1;
    descriptor_.rewind_capability = 1;
    descriptor_.frame_blend_capability = 1;
    // make_unique value-initialises the struct, so fields Preset skips start at zero or empty, as
    // the capability test expects for shader, display_aspect and run_ahead.
    settings_ = std::make_unique<LauncherSettings>();
    Preset(settings_.get());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The host's values before the import: every field the golden file touches starts elsewhere.
  static void Preset(LauncherSettings* s) {
    // Several presets are what out-of-range golden values must leave in place: fullscreen 1
    // against the file's 5, audio_freq against 120000, rewind_depth 60 against 601, and
    // deadzone_percent[1] 10 against "12abc".
    s->window_scale = 2;
    s->fullscreen = 1;
    s->vsync = 1;
    s->display_aspect = 0;
    s->output_method = 0;
    s->audio_freq = 32040;
    s->volume = 100;
    s->enable_audio = 0;
    s->rewind_depth = 60;
    s->rewind_interval = 6;
    s->source[0] = 1;
    s->deadzone_percent[0] = 10;
    s->deadzone_percent[1] = 10;
  }

  // Overwrites the scratch config.ini with the named golden file's text.
  void UseGolden(const std::string& name) {
    ASSERT_TRUE(tw_test::write_text(config_, tw_test::read_text(kGolden + "/" + name)));
  }

  std::string dir_;
  std::string config_;
  LauncherDescriptor descriptor_{};
  std::unique_ptr<LauncherSettings> settings_;
};

// Each expectation pairs with a line of bridge_import.ini. A malformed or out-of-range value
// leaves the preset untouched rather than being clamped or partly read.
TEST_F(SettingsBridgeTest, GoldenImportTakesValidValuesAndIgnoresTheRest) {
  UseGolden("bridge_import.ini");
  qel_import_config_ini(settings_.get(), &descriptor_);
  const LauncherSettings& s = *settings_;
  EXPECT_EQ(s.window_scale, 3);        // the "[Sec" section's 7 matched nothing
  EXPECT_EQ(s.fullscreen, 1);          // 5 is out of range: ignored, not clamped
  EXPECT_EQ(s.vsync, 2);               // "false" is off
  EXPECT_EQ(s.display_aspect, 1);      // "SquarePixels"
  EXPECT_STREQ(s.shader, "shaders/crt#glow;1.glslp");  // paths are not comment-cut
  EXPECT_EQ(s.output_method, 2);       // "OpenGL" with its comment cut
  EXPECT_STREQ(s.renderer_name, "opengl");
  EXPECT_EQ(s.audio_freq, 32040);      // 120000 is ignored
  EXPECT_EQ(s.volume, 50);             // "50 # x", not the 9 of "[Sec"
  EXPECT_EQ(s.enable_audio, 1);
  EXPECT_EQ(s.skip_launcher, 1);
  EXPECT_EQ(s.run_ahead, 2);
  EXPECT_EQ(s.rewind_depth, 60);       // 601 is past 600
  EXPECT_EQ(s.rewind_interval, 30);
  EXPECT_EQ(s.source[0], 2);
  EXPECT_STREQ(s.pad_guid[0], "03000000de280000ff11000001000000");
  EXPECT_EQ(s.deadzone_percent[0], 25);
  EXPECT_EQ(s.deadzone_percent[1], 10);  // "12abc" is not a number
}

// With these three capabilities cleared, import leaves the three fields at their zero start, and
// export leaves the file byte for byte the same even though exactly those fields were edited.
TEST_F(SettingsBridgeTest, RowsOfCapabilitiesTheDescriptorLacksAreNeitherReadNorWritten) {
  descriptor_.shader_capability = 0;
  descriptor_.display_aspect_capability = 0;
  descriptor_.run_ahead_capability = 0;
  UseGolden("bridge_import.ini");
  qel_import_config_ini(settings_.get(), &descriptor_);
  EXPECT_STREQ(settings_->shader, "");
  EXPECT_EQ(settings_->display_aspect, 0);
  EXPECT_EQ(settings_->run_ahead, 0);

  const std::string before = tw_test::read_text(config_);
  // A copy of the imported settings, so the three gated fields are its only differences from
  // settings_. Any write could only come from them.
  LauncherSettings changed = *settings_;
  snprintf(changed.shader, sizeof changed.shader, "other.glslp");
  changed.display_aspect = 2;
  changed.run_ahead = 4;
  qel_export_config_ini(&changed, settings_.get(), &descriptor_);
  EXPECT_EQ(tw_test::read_text(config_), before);
}

// 2100 characters overrun the reader's line buffer. The "Volume = 7" at the end of that same line
// must not be taken as a line of its own, so volume stays at the preset 100, while the real line
// after it still sets EnableAudio.
TEST_F(SettingsBridgeTest, ALineTooLongForTheBufferIsSkippedWhole) {
  // The tail of a long line must not be read as a line of its own.
  std::string text = "[Sound]\nComment = " + std::string(2100, 'x') + "Volume = 7\nEnableAudio = 1\n";
  ASSERT_TRUE(tw_test::write_text(config_, text));
  qel_import_config_ini(settings_.get(), &descriptor_);
  EXPECT_EQ(settings_->volume, 100);
  EXPECT_EQ(settings_->enable_audio, 1);
}

// Export compares edited against snapshot and rewrites only keys whose values differ. The whole
// file must then equal bridge_export_after.ini, so untouched lines keep their text and place.
TEST_F(SettingsBridgeTest, GoldenExportRewritesOnlyWhatChanged) {
  UseGolden("bridge_export_before.ini");
  qel_import_config_ini(settings_.get(), &descriptor_);
  ASSERT_EQ(settings_->display_aspect, 1);
  ASSERT_EQ(settings_->vsync, 1);
  // Taken right after the import, so it stands for what the file already holds.
  LauncherSettings snapshot = *settings_;
  LauncherSettings edited = snapshot;
  edited.vsync = 2;           // written "0"
  edited.volume = 60;
  edited.source[1] = 2;       // EnableGamepad2 = true
  edited.frame_blend = 1;     // a key the file lacks is added to its section
  snprintf(edited.pad_guid[1], sizeof edited.pad_guid[1], "0300abcd");
  qel_export_config_ini(&edited, &snapshot, &descriptor_);
  EXPECT_EQ(tw_test::read_text(config_), tw_test::read_text(kGolden + "/bridge_export_after.ini"));
}

// With nothing changed, the first export leaves the file's own word "SquarePixels". Once
// display_aspect goes from 1 to 2, the line is rewritten with the word for 2, "1:1".
TEST_F(SettingsBridgeTest, DisplayAspectIsRewrittenOnlyWhenThePlayerChangesIt) {
  UseGolden("bridge_export_before.ini");
  qel_import_config_ini(settings_.get(), &descriptor_);
  LauncherSettings snapshot = *settings_;
  qel_export_config_ini(settings_.get(), &snapshot, &descriptor_);
  EXPECT_NE(tw_test::read_text(config_).find("DisplayAspect = SquarePixels"), std::string::npos);
  settings_->display_aspect = 2;
  qel_export_config_ini(settings_.get(), &snapshot, &descriptor_);
  std::string text = tw_test::read_text(config_);
  EXPECT_EQ(text.find("SquarePixels"), std::string::npos);
  EXPECT_NE(text.find("DisplayAspect = 1:1"), std::string::npos);
}

// SetUp never writes config.ini here, and an export with no differences does not create it.
TEST_F(SettingsBridgeTest, ARunThatChangesNothingWritesNothing) {
  LauncherSettings snapshot = *settings_;
  qel_export_config_ini(settings_.get(), &snapshot, &descriptor_);
  EXPECT_FALSE(std::filesystem::exists(config_));
}

// Checked with memcmp over the whole struct, so import must not change any byte of the host's
// settings, not just the named fields.
TEST_F(SettingsBridgeTest, ANonSnesDescriptorNeverTouchesConfigIni) {
  UseGolden("bridge_import.ini");
  const std::string before = tw_test::read_text(config_);
  descriptor_.platform_name = "PLAYSTATION";
  LauncherSettings host = *settings_;
  qel_import_config_ini(settings_.get(), &descriptor_);
  EXPECT_EQ(memcmp(settings_.get(), &host, sizeof host), 0);
  settings_->volume = 5;
  settings_->source[0] = 2;
  qel_export_config_ini(settings_.get(), &host, &descriptor_);
  EXPECT_EQ(tw_test::read_text(config_), before);
}

// Three edits that export must refuse: a shader holding line breaks that would become new lines
// and a new section, a pad GUID with no terminator, and a volume of 101. The file stays unchanged.
TEST_F(SettingsBridgeTest, StringValuesThatCannotBeWrittenSafelyAreLeftAlone) {
  UseGolden("bridge_export_before.ini");
  const std::string before = tw_test::read_text(config_);
  LauncherSettings snapshot = *settings_;
  LauncherSettings edited = snapshot;
  snprintf(edited.shader, sizeof edited.shader, "a.glslp\n[General]\nSkipLauncher = 1");
  // Every byte of the field becomes 'f', so no NUL falls inside it.
  memset(edited.pad_guid[0], 'f', sizeof edited.pad_guid[0]);  // no terminator inside the field
  edited.volume = 101;                                          // outside the row's range
  qel_export_config_ini(&edited, &snapshot, &descriptor_);
  EXPECT_EQ(tw_test::read_text(config_), before);
}

// One parse case: key names a bridge row, text is the raw value, taken says whether the parse must
// accept it, and value is what it then stores.
struct ParseCase {
  const char* key;
  const char* text;
  bool taken;
  int32_t value;
};

class BridgeValueParse : public ::testing::TestWithParam<ParseCase> {};

// Linear search of kSettingsBridgeRows by exact key; nullptr when no row has that key.
const SettingsBridgeRow* Row(const char* key) {
  for (const SettingsBridgeRow& row : kSettingsBridgeRows)
    if (std::string(row.key) == key) return &row;
  return nullptr;
}

// Puts the sentinel -77 into the row's field through its byte offset, then parses. A refused text
// must leave the sentinel, which proves a failed parse writes nothing. Both copies treat the field
// as a 32-bit integer.
TEST_P(BridgeValueParse, TakesTheValueOrLeavesTheSetting) {
  const ParseCase& c = GetParam();
  const SettingsBridgeRow* row = Row(c.key);
  ASSERT_NE(row, nullptr);
  auto settings = std::make_unique<LauncherSettings>();
  int32_t untouched = -77;
  memcpy(reinterpret_cast<char*>(settings.get()) + row->field_offset, &untouched, sizeof untouched);
  EXPECT_EQ(qel_bridge_parse_value(row, c.text, settings.get()), c.taken);
  int32_t value;
  memcpy(&value, reinterpret_cast<char*>(settings.get()) + row->field_offset, sizeof value);
  EXPECT_EQ(value, c.taken ? c.value : untouched);
}

// VSync stores off as 2: "false" and "0" both give 2, "TRUE" gives 1, and a literal "2" is
// refused. Fullscreen takes 2 but not 3 or -1. AudioFreq takes 96000 but refuses an 11-digit
// number and empty text. Depth refuses 0 but takes 600.
INSTANTIATE_TEST_SUITE_P(
    Words, BridgeValueParse,
    ::testing::Values(ParseCase{"VSync", "false", true, 2}, ParseCase{"VSync", "0", true, 2},
                      ParseCase{"VSync", "TRUE", true, 1}, ParseCase{"VSync", "Adaptive", true, 3},
                      ParseCase{"VSync", "2", false, 0}, ParseCase{"DisplayAspect", "CRT", true, 0},
                      ParseCase{"DisplayAspect", "squareframe", true, 2}, ParseCase{"DisplayAspect", "8:7", true, 1},
                      ParseCase{"DisplayAspect", "16:9", false, 0}, ParseCase{"OutputMethod", "sdl-software", true, 1},
                      ParseCase{"OutputMethod", "Vulkan", false, 0}, ParseCase{"Fullscreen", "2", true, 2},
                      ParseCase{"Fullscreen", "3", false, 0}, ParseCase{"Fullscreen", "-1", false, 0},
                      ParseCase{"AudioFreq", "96000", true, 96000}, ParseCase{"AudioFreq", "99999999999", false, 0},
                      ParseCase{"AudioFreq", "", false, 0}, ParseCase{"EnableAudio", "False", true, 0},
                      ParseCase{"EnableAudio", "1", true, 1}, ParseCase{"EnableAudio", "yes", false, 0},
                      ParseCase{"EnableAudio", "2", false, 0}, ParseCase{"Depth", "600", true, 600},
                      ParseCase{"Depth", "0", false, 0}));

// The reverse of parsing: the stored VSync 2 is written "0" and 3 "adaptive", DisplayAspect 1
// "8:7", OutputMethod 1 "SDL-Software". There is no word for Volume 101, which is out of range, or
// for the Shader row.
TEST(BridgeValueWord, WritesTheWordsTheHostReads) {
  char buffer[16];
  EXPECT_STREQ(qel_bridge_value_word(Row("VSync"), 2, buffer, sizeof buffer), "0");
  EXPECT_STREQ(qel_bridge_value_word(Row("VSync"), 3, buffer, sizeof buffer), "adaptive");
  EXPECT_STREQ(qel_bridge_value_word(Row("VSync"), 1, buffer, sizeof buffer), "1");
  EXPECT_STREQ(qel_bridge_value_word(Row("DisplayAspect"), 1, buffer, sizeof buffer), "8:7");
  EXPECT_STREQ(qel_bridge_value_word(Row("OutputMethod"), 1, buffer, sizeof buffer), "SDL-Software");
  EXPECT_STREQ(qel_bridge_value_word(Row("EnableAudio"), 1, buffer, sizeof buffer), "1");
  EXPECT_EQ(qel_bridge_value_word(Row("Volume"), 101, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(qel_bridge_value_word(Row("Shader"), 0, buffer, sizeof buffer), nullptr);
}

// launcher-window.ini.

TEST(WindowDimension, AcceptsOnlyAPlainNumberInRange) {
  // Accepted range is 200 to 16384 inclusive. Leading and trailing whitespace, including \r\n, are
  // allowed, but any other trailing text is not. A result of 0 means the text was refused, as are
  // overflowing and negative values.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"900", 900}, {"900  \t\r\n", 900}, {" 900", 900}, {"900px", 0}, {"900 px", 0},
               {"150", 0},   {"199", 0},           {"200", 200},  {"16384", 16384}, {"16385", 0},
               {"", 0},      {"px", 0},            {"99999999999999999999", 0}, {"-900", 0}};
  // The quotes around the text make trailing whitespace visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(qel_parse_window_dimension(c.text), c.value) << '"' << c.text << '"';
}

class WindowSizeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("window_size");
    config_ = dir_ + "/config.ini";
    descriptor_.config_path = config_.c_str();
    // Every test needs the path, so SetUp stops the test if it cannot be built.
    ASSERT_TRUE(qel_window_size_path(&descriptor_, path_, sizeof path_));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
  std::string config_;
  LauncherDescriptor descriptor_{};
  char path_[1100];
};

TEST_F(WindowSizeFile, SitsBesideConfigIni) {
  EXPECT_EQ(std::string(path_), dir_ + "/launcher-window.ini");
  LauncherDescriptor d{};
  char out[1100];
  d.config_path = "saves\\games/x\\config.ini";
  ASSERT_TRUE(qel_window_size_path(&d, out, sizeof out));
  EXPECT_STREQ(out, "saves\\games/x\\launcher-window.ini");
  d.config_path = "config.ini";
  ASSERT_TRUE(qel_window_size_path(&d, out, sizeof out));
  EXPECT_STREQ(out, "launcher-window.ini");
  std::string deep = std::string(1010, 'd') + "/config.ini";
  d.config_path = deep.c_str();
  EXPECT_FALSE(qel_window_size_path(&d, out, sizeof out));
  d.config_path = nullptr;
  EXPECT_FALSE(qel_window_size_path(&d, out, sizeof out));
  EXPECT_FALSE(qel_window_size_path(nullptr, out, sizeof out));
}

// Write gives the header plus two lines. Read replaces the 1100x880 defaults with the file's
// values.
TEST_F(WindowSizeFile, RoundTripsAndWritesExactlyThreeLines) {
  qel_window_size_write(path_, 1280, 720);
  EXPECT_EQ(tw_test::read_text(path_), "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=720\n");
  int32_t width = 1100, height = 880;
  qel_window_size_read(path_, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
}

// Both dimensions must parse. One bad or missing line leaves both defaults, not just the bad one.
TEST_F(WindowSizeFile, OneInvalidDimensionKeepsBothDefaults) {
  const char* files[] = {"logical_width=150\nlogical_height=700\n", "logical_width=900px\nlogical_height=700\n",
                         "logical_height=700\n"};
  for (const char* text : files) {
    ASSERT_TRUE(tw_test::write_text(path_, text));
    int32_t width = 1100, height = 880;
    qel_window_size_read(path_, &width, &height);
    EXPECT_EQ(width, 1100) << text;
    EXPECT_EQ(height, 880) << text;
  }
}

// Width 199 or height 16385 fails the same range as parsing, and the write then leaves the earlier
// file as it was.
TEST_F(WindowSizeFile, ASizeOutOfRangeKeepsTheOldFile) {
  qel_window_size_write(path_, 1000, 800);
  const std::string before = tw_test::read_text(path_);
  qel_window_size_write(path_, 199, 800);
  qel_window_size_write(path_, 1000, 16385);
  EXPECT_EQ(tw_test::read_text(path_), before);
}

}  // namespace
