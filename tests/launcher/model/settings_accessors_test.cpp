// The settings pages' rules: cycles with their fallbacks and gates, labels and their buffers,
// clamping setters, toggles with side effects, navigation, and label measuring on a scratch copy.
#include "launcher/model/settings_accessors.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/binding_seams.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"

namespace {

// Each test takes its model from here, so every case starts from the same settings and from the
// profile found for a null descriptor, and no case sees state left by another.
std::unique_ptr<LauncherModel> Fresh() {
  auto m = std::make_unique<LauncherModel>();
  m->profile = launcher_find_console_profile(nullptr);
  return m;
}

// One row of the cycle table. The row runs setup, steps the cycle once, then compares what value
// reads against expected.
struct CycleCase {
  const char* name;
  std::function<void(LauncherModel&)> setup;  // offers the option and stores the start value
  LauncherCycle cycle;
  std::function<int32_t(const LauncherModel&)> value;
  int32_t expected;
};

// Each row pins one cycle's wrap, its fallback for a value that is not in its list, or its gate.
// For the sample rate, 48000 wraps to 32040, while 22050, which is not in the list, lands on
// 32000. Rows named "counts as" show an out-of-list value stepping the same way as the listed one:
// fmv 9 goes to 1, just as fmv 4 does. In the "not offered" rows the gate flag stays 0, so the
// stored value must come back unchanged.
TEST(SettingsAccessors, CyclesStepThroughTheirListsWithFallbacksAndGates) {
  // These readers give every field as int32_t, so one expected column serves all rows.
  auto aa = [](const LauncherModel& m) { return m.settings.antialiasing; };
  auto freq = [](const LauncherModel& m) { return m.settings.audio_freq; };
  auto ss = [](const LauncherModel& m) { return m.settings.supersampling; };
  auto fmv = [](const LauncherModel& m) { return m.settings.fmv_filter; };
  auto target = [](const LauncherModel& m) { return m.settings.presentation_target; };
  auto depth = [](const LauncherModel& m) { return m.settings.rewind_depth; };
  auto interval = [](const LauncherModel& m) { return m.settings.rewind_interval; };
  auto vsync = [](const LauncherModel& m) { return m.settings.vsync; };
  auto model = [](const LauncherModel& m) { return m.settings.screen_model; };
  auto width = [](const LauncherModel& m) { return m.settings.window_width; };
  const CycleCase cases[] = {
      {"rate 22050", [](LauncherModel& m) { m.settings.audio_freq = 22050; }, launcher_sample_rate_cycle, freq, 32000},
      {"rate 48000", [](LauncherModel& m) { m.settings.audio_freq = 48000; }, launcher_sample_rate_cycle, freq, 32040},
      {"rate 32040", [](LauncherModel& m) { m.settings.audio_freq = 32040; }, launcher_sample_rate_cycle, freq, 32000},
      {"width 1920", [](LauncherModel& m) { m.settings.window_width = 1920; },
       [](LauncherModel* m) { launcher_window_size_cycle(m); }, width, 960},
      {"aa 8", [](LauncherModel& m) { m.settings.antialiasing = 8; }, launcher_antialiasing_cycle, aa, 0},
      {"aa 3", [](LauncherModel& m) { m.settings.antialiasing = 3; }, launcher_antialiasing_cycle, aa, 0},
      {"ss 4", [](LauncherModel& m) { m.settings.supersampling = 4; }, launcher_supersampling_cycle, ss, 1},
      {"ss 0", [](LauncherModel& m) { m.settings.supersampling = 0; }, launcher_supersampling_cycle, ss, 2},
      {"ss -3", [](LauncherModel& m) { m.settings.supersampling = -3; }, launcher_supersampling_cycle, ss, 2},
      {"ss 9", [](LauncherModel& m) { m.settings.supersampling = 9; }, launcher_supersampling_cycle, ss, 1},
      {"target 240", [](LauncherModel& m) { m.settings.presentation_target = 240; },
       launcher_presentation_target_cycle, target, 0},
      {"target 7", [](LauncherModel& m) { m.settings.presentation_target = 7; }, launcher_presentation_target_cycle,
       target, 90},
      {"fmv 4", [](LauncherModel& m) { m.fmv_filter_offered = 1; m.settings.fmv_filter = 4; },
       launcher_fmv_filter_cycle, fmv, 1},
      {"fmv 9 counts as 4", [](LauncherModel& m) { m.fmv_filter_offered = 1; m.settings.fmv_filter = 9; },
       launcher_fmv_filter_cycle, fmv, 1},
      {"fmv not offered", [](LauncherModel& m) { m.settings.fmv_filter = 2; }, launcher_fmv_filter_cycle, fmv, 2},
      {"depth 120 counts as 50", [](LauncherModel& m) { m.rewind_offered = 1; m.settings.rewind_depth = 120; },
       launcher_rewind_buffer_cycle, depth, 100},
      {"depth 200", [](LauncherModel& m) { m.rewind_offered = 1; m.settings.rewind_depth = 200; },
       launcher_rewind_buffer_cycle, depth, 50},
      {"depth not offered", [](LauncherModel& m) { m.settings.rewind_depth = 100; }, launcher_rewind_buffer_cycle,
       depth, 100},
      {"interval 7 counts as 15", [](LauncherModel& m) { m.rewind_offered = 1; m.settings.rewind_interval = 7; },
       launcher_rewind_interval_cycle, interval, 30},
      {"interval 30", [](LauncherModel& m) { m.rewind_offered = 1; m.settings.rewind_interval = 30; },
       launcher_rewind_interval_cycle, interval, 1},
      {"vsync off", [](LauncherModel& m) { m.vsync_offered = 1; m.settings.vsync = 2; }, launcher_vsync_toggle, vsync,
       1},
      {"vsync adaptive", [](LauncherModel& m) { m.vsync_offered = 1; m.settings.vsync = 3; }, launcher_vsync_toggle,
       vsync, 2},
      {"vsync not offered", [](LauncherModel& m) { m.settings.vsync = 3; }, launcher_vsync_toggle, vsync, 3},
      {"screen model 3 of 4", [](LauncherModel& m) { m.settings.screen_model = 3; }, launcher_screen_model_cycle,
       model, 0},
      {"screen model -2", [](LauncherModel& m) { m.settings.screen_model = -2; }, launcher_screen_model_cycle, model,
       1},
      {"screen model 4 of the Game Boy's 7",
       [](LauncherModel& m) {
         // The value-initialised descriptor carries only a platform name, which selects a
         // different console profile. With the default profile, screen model 3 wraps to 0 (three
         // of four). Here 4 must step to 5, so the model count comes from the profile and not from
         // a fixed list.
         LauncherDescriptor d{};
         d.platform_name = "GAME BOY";
         m.profile = launcher_find_console_profile(&d);
         m.settings.screen_model = 4;
       },
       launcher_screen_model_cycle, model, 5},
  };
  // Every row builds a fresh model, so gates and values set by one row never reach the next. The
  // name is streamed into the failure message.
  for (const CycleCase& c : cases) {
    auto m = Fresh();
    c.setup(*m);
    c.cycle(m.get());
    EXPECT_EQ(c.value(*m), c.expected) << c.name;
  }
}

// Besides storing the new width, the cycle returns it. 1000 is not in the list and steps to 1280.
// A null model gives 0 and nothing is written.
TEST(SettingsAccessors, WindowSizeCycleReturnsTheNewWidth) {
  auto m = Fresh();
  m->settings.window_width = 1000;
  EXPECT_EQ(launcher_window_size_cycle(m.get()), 1280);
  EXPECT_EQ(m->settings.window_width, 1280);
  EXPECT_EQ(launcher_window_size_cycle(nullptr), 0);
}

// A mask value of 0 together with labels 0 means the model has neither source of aspect choices.
// Labels is both the label count and the switch for handing over the label array.
struct AspectCase {
  uint32_t mask;
  int32_t labels;
  int32_t lock;
  int32_t fullscreen;
  int32_t start;
  int32_t expected;
};

// When no labels are given, the set bits of the mask are the only stops. With 0b100, 0 goes to 2
// and 2 wraps to 0; with 0b010, 0 goes to 1 and 1 wraps to 0. With three labels the cycle walks
// indices 0 to 2: 2 wraps to 0, -1 goes to 1, and 7 goes to 0. The lock rows show the cycle frozen
// only when the lock and fullscreen are both set.
TEST(SettingsAccessors, DisplayAspectCycleFollowsLabelsOrMask) {
  // The array is static, so the pointer the model keeps stays valid for the whole loop.
  static const char* const kLabels[] = {"a", "b", "c"};
  const AspectCase cases[] = {
      {0b100, 0, 0, 0, 0, 2}, {0b100, 0, 0, 0, 2, 0}, {0b010, 0, 0, 0, 0, 1}, {0b010, 0, 0, 0, 1, 0},
      {0b000, 0, 0, 0, 1, 1},  // no labels and no mask: nothing
      {0, 3, 0, 0, 2, 0},      {0, 3, 0, 0, -1, 1}, {0, 3, 0, 0, 7, 0},
      {0, 3, 1, 1, 1, 1},  // locked while fullscreen
      {0, 3, 1, 0, 1, 2},  // the lock only holds in fullscreen
  };
  for (const AspectCase& c : cases) {
    auto m = Fresh();
    m->aspect_mask = c.mask;
    m->aspect_labels = c.labels ? kLabels : nullptr;
    m->aspect_label_count = c.labels;
    // The lock is offered in every row, so only the lock and fullscreen values decide whether the
    // cycle is frozen.
    m->display_aspect_lock_offered = 1;
    m->settings.display_aspect_lock = c.lock;
    m->settings.fullscreen = c.fullscreen;
    m->settings.display_aspect = c.start;
    launcher_display_aspect_cycle(m.get());
    EXPECT_EQ(m->settings.display_aspect, c.expected) << "mask " << c.mask << " labels " << c.labels << " from "
                                                      << c.start;
  }
}

struct LabelCase {
  const char* name;
  std::function<void(LauncherModel&)> setup;
  std::function<const char*(const LauncherModel*)> label;
  const char* expected;
};

// The window label derives the height from the width and the aspect. Width 0 falls back to 960,
// and aspect 2 then gives 411. The default aspect gives 1280 by 960, since 1280 * 3 / 4 = 960.
// Aspect 1 gives 1920 by 1080, since 1920 * 9 / 16 = 1080. The other rows pin fallbacks:
// supersampling 9 reads "4x", depth 120 reads "50", interval 9 reads "15" while 8 stays "8", and
// the out-of-range values for fullscreen, aspect and model each get a fixed text.
TEST(SettingsAccessors, LabelsShowTheSettingOrTheirFallback) {
  const LabelCase cases[] = {
      {"960 x 411", [](LauncherModel& m) { m.settings.window_width = 0; m.settings.display_aspect = 2; },
       launcher_window_size_label, "960 \xC3\x97 411"},
      {"4:3", [](LauncherModel& m) { m.settings.window_width = 1280; }, launcher_window_size_label,
       "1280 \xC3\x97 960"},
      {"16:9", [](LauncherModel& m) { m.settings.window_width = 1920; m.settings.display_aspect = 1; },
       launcher_window_size_label, "1920 \xC3\x97 1080"},
      {"ss 9", [](LauncherModel& m) { m.settings.supersampling = 9; }, launcher_supersampling_label, "4x"},
      {"ss 1", [](LauncherModel& m) { m.settings.supersampling = 1; }, launcher_supersampling_label, "1x"},
      {"aa 3", [](LauncherModel& m) { m.settings.antialiasing = 3; }, launcher_antialiasing_label, "On"},
      {"depth 120", [](LauncherModel& m) { m.settings.rewind_depth = 120; }, launcher_rewind_buffer_label, "50"},
      {"interval 8", [](LauncherModel& m) { m.settings.rewind_interval = 8; }, launcher_rewind_interval_label, "8"},
      {"interval 9", [](LauncherModel& m) { m.settings.rewind_interval = 9; }, launcher_rewind_interval_label, "15"},
      {"fullscreen -1", [](LauncherModel& m) { m.settings.fullscreen = -1; }, launcher_fullscreen_mode_label, "Off"},
      {"fullscreen 7", [](LauncherModel& m) { m.settings.fullscreen = 7; }, launcher_fullscreen_mode_label,
       "Exclusive"},
      {"target 0", [](LauncherModel&) {}, launcher_presentation_target_label, "Display refresh"},
      {"target 144", [](LauncherModel& m) { m.settings.presentation_target = 144; },
       launcher_presentation_target_label, "144 fps"},
      {"rate", [](LauncherModel& m) { m.settings.audio_freq = 44100; }, launcher_sample_rate_label, "44100 Hz"},
      {"device", [](LauncherModel&) {}, launcher_audio_device_label, "(system default)"},
      {"layout", [](LauncherModel&) {}, launcher_screen_layout_label, "Default"},
      {"sharp", [](LauncherModel& m) { m.settings.sharp_fractional = 1; m.settings.linear_filtering = 1; },
       launcher_scaling_filter_label, "Sharp fractional"},
      {"vsync 3", [](LauncherModel& m) { m.settings.vsync = 3; }, launcher_vsync_mode_label, "Adaptive"},
      {"texture", [](LauncherModel& m) { m.settings.texture_filter = 1; }, launcher_texture_filter_label, "Bilinear"},
      {"aspect 9", [](LauncherModel& m) { m.settings.display_aspect = 9; }, launcher_display_aspect_label,
       "21:9 (Ultrawide)"},
      {"model -1", [](LauncherModel& m) { m.settings.screen_model = -1; }, launcher_screen_model_label, "Raw"},
      {"software", [](LauncherModel&) {}, launcher_renderer_label, "Software"},
      {"fmv", [](LauncherModel& m) { m.settings.fmv_filter = 3; }, launcher_fmv_filter_label, "Sharp"},
  };
  // Every label comes back as a const char* and is compared by content, not by pointer.
  for (const LabelCase& c : cases) {
    auto m = Fresh();
    c.setup(*m);
    EXPECT_STREQ(c.label(m.get()), c.expected) << c.name;
  }
  // These three accessors take a null model and then return neutral text instead of reading
  // settings.
  const char* (*const neutral[])(const LauncherModel*) = {launcher_fmv_filter_label, launcher_vsync_mode_label,
                                                          launcher_scaling_filter_label};
  const char* const neutral_text[] = {"Bicubic", "On", "Nearest"};
  // The count of 3 matches the size of both arrays.
  for (size_t i = 0; i < 3; ++i) EXPECT_STREQ(neutral[i](nullptr), neutral_text[i]);
  // With a null model the strength reads 50. That is the same value the scanline toggle stores
  // when it turns scanlines on.
  EXPECT_EQ(launcher_scanline_strength(nullptr), 50);
  // Index 17 has a name, while 18 and -1 fall outside the table and both give "?".
  EXPECT_STREQ(launcher_hotkey_display_name(17), "Fast-forward toggle");
  EXPECT_STREQ(launcher_hotkey_display_name(18), "?");
  EXPECT_STREQ(launcher_hotkey_display_name(-1), "?");
}

// Each number label formats into a buffer of its own. Running the other number-label accessors
// must leave the sample-rate text alone.
TEST(SettingsAccessors, NumberLabelsStayValidUntilTheirOwnAccessorRunsAgain) {
  auto m = Fresh();
  m->settings.audio_freq = 32000;
  const char* rate = launcher_sample_rate_label(m.get());
  m->settings.presentation_target = 90;
  m->settings.rewind_depth = 150;
  launcher_presentation_target_label(m.get());
  launcher_rewind_buffer_label(m.get());
  launcher_supersampling_label(m.get());
  launcher_window_size_label(m.get());
  EXPECT_STREQ(rate, "32000 Hz");
  // Changing the setting alone does not rewrite the text. Only a new call to the same accessor
  // does.
  m->settings.audio_freq = 48000;
  EXPECT_STREQ(rate, "32000 Hz");
  // The second call returns the same address and overwrites it in place. That is why a caller
  // holding the old pointer now sees "48000 Hz".
  EXPECT_EQ(launcher_sample_rate_label(m.get()), rate);
  EXPECT_STREQ(rate, "48000 Hz");
}

// In this table, source 0 gives "None", 1 gives the keyboard text and 2 gives the pad text.
struct SourceCase {
  int32_t player;
  int32_t source;
  const char* pad_name;
  const char* guid;
  int32_t keyboard_mouse;
  int32_t mouse;
  const char* expected;
};

// A pad shows its name. An empty name falls back to "Gamepad", and player 1 with a guid shows the
// guid. "Keyboard + Mouse" appears only for player 0, and only when keyboard-and-mouse is offered
// and mouse_player1 is set; every other keyboard row reads "Keyboard". Player 9 is out of range
// and reads "None".
TEST(SettingsAccessors, InputSourceLabelNamesThePadOrTheKeyboard) {
  const SourceCase cases[] = {
      {0, 2, "Gamepad", "", 0, 0, "Gamepad"},
      {0, 2, "Arcade Stick", "0300ab", 0, 0, "Arcade Stick"},
      {1, 2, "Gamepad", "0300ab", 0, 0, "0300ab"},
      {0, 2, "", "", 0, 0, "Gamepad"},
      {0, 1, "", "", 1, 1, "Keyboard + Mouse"},
      {0, 1, "", "", 1, 0, "Keyboard"},
      {1, 1, "", "", 1, 1, "Keyboard"},
      {0, 1, "", "", 0, 1, "Keyboard"},
      {3, 0, "", "", 0, 0, "None"},
      {9, 0, "", "", 0, 0, "None"},
  };
  for (const SourceCase& c : cases) {
    auto m = Fresh();
    // Only the field writes are clamped to index 7. The label call still gets the raw player
    // number, so 9 tests the accessor's own range check.
    int32_t p = c.player > 7 ? 7 : c.player;
    m->settings.source[p] = c.source;
    // sizeof on each array bounds the copy to that buffer.
    launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], c.pad_name);
    launcher_copy_text(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], c.guid);
    m->keyboard_mouse_offered = (uint8_t)c.keyboard_mouse;
    m->settings.mouse_player1 = c.mouse;
    EXPECT_STREQ(launcher_player_input_source_label(m.get(), c.player), c.expected) << c.player << " " << c.source;
  }
}

// A double column holds the integer fields and the float one alike, so one table covers every
// setter.
struct SetterCase {
  const char* name;
  std::function<void(LauncherModel&)> apply;
  std::function<double(const LauncherModel&)> value;
  double expected;
};

// Each setter clamps to its own range, and a gated setter leaves the field at its start value when
// the gate is closed.
TEST(SettingsAccessors, SettersClampAndRespectTheirGates) {
  // The chained assignment opens all five gates at once for the rows that need them.
  auto offered = [](LauncherModel& m) {
    m.run_ahead_offered = m.scanlines_offered = m.solar_offered = m.motion_offered = m.vsync_offered = 1;
  };
  // Some rows capture offered by reference. This is sound because the lambda lives in this scope
  // for as long as the array does.
  const SetterCase cases[] = {
      {"deadzone 150", [](LauncherModel& m) { launcher_player_deadzone_set(&m, 9, 150); },
       [](const LauncherModel& m) { return m.settings.deadzone_percent[7]; }, 100},
      {"deadzone -5", [](LauncherModel& m) { launcher_player_deadzone_set(&m, -2, -5); },
       [](const LauncherModel& m) { return m.settings.deadzone_percent[0]; }, 0},
      {"scale 0", [](LauncherModel& m) { launcher_window_scale_set(&m, 0); },
       [](const LauncherModel& m) { return m.settings.window_scale; }, 1},
      {"scale 9", [](LauncherModel& m) { launcher_window_scale_set(&m, 9); },
       [](const LauncherModel& m) { return m.settings.window_scale; }, 6},
      {"run-ahead 9", [&](LauncherModel& m) { offered(m); launcher_run_ahead_set(&m, 9); },
       [](const LauncherModel& m) { return m.settings.run_ahead; }, 4},
      {"run-ahead not offered", [](LauncherModel& m) { launcher_run_ahead_set(&m, 3); },
       [](const LauncherModel& m) { return m.settings.run_ahead; }, 0},
      {"strength 0", [&](LauncherModel& m) { offered(m); launcher_scanline_strength_set(&m, 0); },
       [](const LauncherModel& m) { return m.settings.scanline_strength; }, 1},
      {"full sun 100", [&](LauncherModel& m) { offered(m); launcher_solar_full_sun_set(&m, 100); },
       [](const LauncherModel& m) { return m.settings.solar_irradiance; }, 300},
      {"level 12", [&](LauncherModel& m) { offered(m); launcher_solar_level_set(&m, 12); },
       [](const LauncherModel& m) { return m.settings.solar_level; }, 8},
      {"level not offered", [](LauncherModel& m) { launcher_solar_level_set(&m, 5); },
       [](const LauncherModel& m) { return m.settings.solar_level; }, 0},
      {"gyro 9", [&](LauncherModel& m) { offered(m); launcher_gyro_sensitivity_set(&m, 9.0f); },
       [](const LauncherModel& m) { return m.settings.gyro_sensitivity; }, 4.0},
      {"vsync 4 ignored", [&](LauncherModel& m) { offered(m); m.settings.vsync = 3; launcher_vsync_mode_set(&m, 4); },
       [](const LauncherModel& m) { return m.settings.vsync; }, 3},
      {"fullscreen 5", [](LauncherModel& m) { launcher_fullscreen_mode_set(&m, 5); },
       [](const LauncherModel& m) { return m.settings.fullscreen; }, 2},
      {"volume 95 + 10", [](LauncherModel& m) { m.settings.volume = 95; launcher_volume_adjust(&m, 10); },
       [](const LauncherModel& m) { return m.settings.volume; }, 100},
      {"volume 5 - 10", [](LauncherModel& m) { m.settings.volume = 5; launcher_volume_adjust(&m, -10); },
       [](const LauncherModel& m) { return m.settings.volume; }, 0},
      {"mouse button -7", [](LauncherModel& m) { launcher_mouse_button_set(&m, 1, -7); },
       [](const LauncherModel& m) { return m.settings.mouse_buttons[1]; }, -1},
      {"mouse button 3 ignored", [](LauncherModel& m) { launcher_mouse_button_set(&m, 3, 4); },
       [](const LauncherModel& m) { return m.settings.mouse_buttons[2]; }, 0},
  };
  // The check runs on a fresh model per row, so the gate flags set by offered do not carry over to
  // the "not offered" rows.
  for (const SetterCase& c : cases) {
    auto m = Fresh();
    c.apply(*m);
    EXPECT_DOUBLE_EQ(c.value(*m), c.expected) << c.name;
  }
  // The sensitivity setter returns the stored value: 0.9 is clamped down to 0.5, and 0 is raised
  // to 0.01.
  auto m = Fresh();
  EXPECT_FLOAT_EQ(launcher_mouse_sensitivity_set(m.get(), 0.9f), 0.5f);
  EXPECT_FLOAT_EQ(launcher_mouse_sensitivity_set(m.get(), 0.0f), 0.01f);
}

// Text setters strip spaces and tabs from both ends and cut to fit the buffer. The 20 postal
// digits keep 15, and the 300-character device name keeps 127, leaving room for the terminator. A
// null device becomes an empty string, and the label then shows its fallback.
TEST(SettingsAccessors, TextSettersTrimCutAndTerminate) {
  auto m = Fresh();
  m->solar_offered = 1;
  launcher_solar_cc_set(m.get(), " \tDE \t");
  EXPECT_STREQ(m->settings.solar_country_code, "DE");
  launcher_solar_zip_set(m.get(), "  12345678901234567890 ");
  EXPECT_STREQ(m->settings.solar_postal_code, "123456789012345");
  std::string long_name(300, 'x');
  launcher_audio_device_set(m.get(), long_name.c_str());
  EXPECT_EQ(std::strlen(m->settings.audio_device), 127u);
  launcher_audio_device_set(m.get(), nullptr);
  EXPECT_STREQ(m->settings.audio_device, "");
  EXPECT_STREQ(launcher_audio_device_label(m.get()), "(system default)");
}

// The first scanline toggle turns scanlines on and sets the strength to 50. Turning them off keeps
// a strength the user has changed, here 20.
TEST(SettingsAccessors, TogglesCarryTheirSideEffects) {
  auto m = Fresh();
  m->scanlines_offered = 1;
  launcher_scanlines_toggle(m.get());
  EXPECT_EQ(m->settings.scanlines, 1);
  EXPECT_EQ(m->settings.scanline_strength, 50);
  m->settings.scanline_strength = 20;
  launcher_scanlines_toggle(m.get());
  EXPECT_EQ(m->settings.scanlines, 0);
  EXPECT_EQ(m->settings.scanline_strength, 20);

  m->settings.sharp_fractional = 1;
  // The first toggle turns linear filtering on, but sharp fractional keeps 1.
  launcher_linear_filtering_toggle(m.get());  // sharp fractional not offered: left alone
  EXPECT_EQ(m->settings.sharp_fractional, 1);
  // This toggle turns linear filtering back off, so the toggle after the gate opens turns it on
  // again.
  launcher_linear_filtering_toggle(m.get());
  m->sharp_fractional_offered = 1;
  // Once sharp fractional is offered, turning linear filtering on clears sharp fractional.
  launcher_linear_filtering_toggle(m.get());
  EXPECT_EQ(m->settings.linear_filtering, 1);
  EXPECT_EQ(m->settings.sharp_fractional, 0);

  m->virtual_stylus_offered = 1;
  // Each pair is a start value and the value after one toggle: -1 becomes 1, and both 0 and 1
  // become -1.
  const int32_t stylus[][2] = {{-1, 1}, {0, -1}, {1, -1}};
  for (const auto& c : stylus) {
    m->settings.virtual_stylus = c[0];
    launcher_virtual_stylus_toggle(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, c[1]);
  }

  launcher_rewind_toggle(m.get());  // not offered
  EXPECT_EQ(m->settings.rewind_enabled, 0);
}

// The label is read before each step. Four reads across three states show the wrap back to
// "Nearest".
TEST(SettingsAccessors, ScalingFilterCyclesNearestLinearSharp) {
  auto m = Fresh();
  m->sharp_fractional_offered = 1;
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    seen.push_back(launcher_scaling_filter_label(m.get()));
    launcher_scaling_filter_cycle(m.get());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
}

// An empty shader path changes nothing. A real path is stored, output_method switches to 2, and
// the renderer named "opengl" is selected by looking it up in the name list, which gives index 1
// here.
TEST(SettingsAccessors, ShaderSwitchesToOpenGl) {
  // The array is static because the model keeps this pointer after the test body hands it over.
  static const char* const kNames[] = {"sdl", "opengl"};
  auto m = Fresh();
  m->shader_offered = 1;
  m->renderer_offered = 1;
  m->renderer_names = kNames;
  m->renderer_count = 2;
  launcher_shader_set(m.get(), "");
  EXPECT_EQ(m->settings.output_method, 0);
  launcher_shader_set(m.get(), "shaders/crt.glslp");
  EXPECT_STREQ(m->settings.shader, "shaders/crt.glslp");
  EXPECT_EQ(m->settings.output_method, 2);
  EXPECT_EQ(m->settings.renderer_index, 1);
  EXPECT_STREQ(m->settings.renderer_name, "opengl");
  launcher_shader_clear(m.get());
  EXPECT_STREQ(m->settings.shader, "");
}

// A renderer's name is its label when the label is non-empty, and otherwise its internal name.
// Index 3 is past the end and gives an empty string. Selecting 7 clamps to the last index, 2, and
// copies that entry's name into the settings.
TEST(SettingsAccessors, RendererNamesLabelsAndCounts) {
  static const char* const kNames[] = {"sdl", "opengl", "vulkan"};
  static const char* const kLabels[] = {"SDL", "", "Vulkan"};
  auto m = Fresh();
  m->renderer_offered = 1;
  m->renderer_names = kNames;
  m->renderer_labels = kLabels;
  m->renderer_count = 3;
  EXPECT_STREQ(launcher_renderer_name(m.get(), 0), "SDL");
  EXPECT_STREQ(launcher_renderer_name(m.get(), 1), "opengl");  // empty label: the name
  EXPECT_STREQ(launcher_renderer_name(m.get(), 3), "");
  launcher_renderer_select(m.get(), 7);
  EXPECT_EQ(m->settings.renderer_index, 2);
  EXPECT_STREQ(m->settings.renderer_name, "vulkan");
  EXPECT_EQ(launcher_renderer_count(m.get()), 3);

  // This model comes from a different profile and its renderer gate is never opened. Even with
  // index 5 it reads "Software", counts 2, and offers no renderer choice.
  auto nes = Fresh();
  LauncherDescriptor d{};
  d.platform_name = "NINTENDO ENTERTAINMENT SYSTEM";
  nes->profile = launcher_find_console_profile(&d);
  nes->settings.renderer_index = 5;
  EXPECT_STREQ(launcher_renderer_label(nes.get()), "Software");
  EXPECT_EQ(launcher_renderer_count(nes.get()), 2);
  EXPECT_FALSE(launcher_renderer_choice_available(nes.get()));
}

// The log holds one entry per call of the zapper binding function, with the path copied into a
// std::string.
struct ZapperCall {
  std::string path;
  int32_t mouse_aim;
  int32_t crosshair;
};
// The seam is a plain function pointer with no user data, so the recorder writes to this global.
std::vector<ZapperCall> g_zapper_calls;
// Returning true reports success back to the accessor.
bool RecordZapper(const char* path, int32_t mouse_aim, int32_t crosshair) {
  g_zapper_calls.push_back({path, mouse_aim, crosshair});
  return true;
}

// While bindings live in a binding file, each zapper toggle calls the seam with the file path and
// both current switches. With no path set, the path is "keybinds.ini".
TEST(SettingsAccessors, ZapperSwitchesGoToTheBindingFileOrTheSettings) {
  g_zapper_calls.clear();
  g_nes_keybinds_set_zapper = RecordZapper;
  auto m = Fresh();
  m->zapper_offered = 1;
  m->zapper_mouse_aim = 1;
  launcher_zapper_crosshair_toggle(m.get());
  ASSERT_EQ(g_zapper_calls.size(), 1u);
  EXPECT_EQ(g_zapper_calls[0].path, "keybinds.ini");
  EXPECT_EQ(g_zapper_calls[0].mouse_aim, 1);
  EXPECT_EQ(g_zapper_calls[0].crosshair, 1);
  // Once a path is set, it replaces the default in the next call.
  g_launcher_binding_file_path = "nes/keys.ini";
  launcher_zapper_mouse_toggle(m.get());
  ASSERT_EQ(g_zapper_calls.size(), 2u);
  EXPECT_EQ(g_zapper_calls[1].path, "nes/keys.ini");
  EXPECT_EQ(g_zapper_calls[1].mouse_aim, 0);
  // Clearing the path and later the seam keeps these globals from reaching other tests.
  g_launcher_binding_file_path = nullptr;

  // With bindings kept in the settings, the toggles write to the settings and the call log stays
  // at 2.
  m->bindings_in_settings = 1;
  launcher_zapper_mouse_toggle(m.get());
  launcher_zapper_crosshair_toggle(m.get());
  EXPECT_EQ(g_zapper_calls.size(), 2u);
  EXPECT_EQ(m->settings.zapper_mouse_aim, 1);
  EXPECT_EQ(m->settings.zapper_crosshair, -1);
  g_nes_keybinds_set_zapper = nullptr;

  // With the gate closed, the toggle leaves the model's zapper_mouse_aim at 1.
  m->zapper_offered = 0;
  launcher_zapper_mouse_toggle(m.get());
  EXPECT_EQ(m->zapper_mouse_aim, 1);
}

// This is the callback for measuring: user is the vector passed by the caller, and each label is
// copied into it.
void Collect(const char* label, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(label); }

// Measuring steps a scratch copy through the cycle and reports each label until the cycle comes
// back to its start. Antialiasing gives 4 labels from 0. The memcmp against the copy taken earlier
// shows the caller's model is untouched, byte for byte.
TEST(SettingsAccessors, MeasuringLabelsStepsAScratchCopy) {
  auto m = Fresh();
  m->settings.antialiasing = 0;
  auto before = std::make_unique<LauncherModel>(*m);
  std::vector<std::string> labels;
  EXPECT_EQ(launcher_measure_choice_labels(m.get(), launcher_antialiasing_cycle, launcher_antialiasing_label, Collect,
                                           &labels),
            4);
  EXPECT_EQ(labels, (std::vector<std::string>{"Off", "2x", "4x", "8x"}));
  EXPECT_EQ(std::memcmp(before.get(), m.get(), sizeof *m), 0);

  // A cycle that never comes back is measured for 64 labels.
  labels.clear();
  // The lambda captures nothing, so it converts to the plain function pointer the measurer
  // expects. Because it only ever increments, it never returns to its start.
  auto counting = [](LauncherModel* model) { ++model->settings.volume; };
  EXPECT_EQ(launcher_measure_choice_labels(m.get(), counting,
                                           [](const LauncherModel* model) {
                                             // A static buffer keeps the returned pointer valid
                                             // after the lambda returns. Collect copies the text
                                             // before the next step overwrites it.
                                             static char text[16];
                                             std::snprintf(text, sizeof text, "%d", model->settings.volume);
                                             return (const char*)text;
                                           },
                                           Collect, &labels),
            64);
  // The first label is read before any step, so the 64 labels run 0 to 63.
  EXPECT_EQ(labels.back(), "63");
  // A null model or a null cycle gives 0.
  EXPECT_EQ(launcher_measure_choice_labels(nullptr, counting, launcher_antialiasing_label, Collect, &labels), 0);
  EXPECT_EQ(launcher_measure_choice_labels(m.get(), nullptr, launcher_antialiasing_label, Collect, &labels), 0);
}

// Restoring the defaults copies the snapshot and brings out-of-range values into range. Run-ahead
// 9 becomes 4 and -2 becomes 0, interval 7 becomes 15, and depth 120 becomes 50. In-range values
// such as 2, 1 and 200 are kept.
TEST(SettingsAccessors, RestoreDefaultsNormalisesTheSnapshot) {
  struct Case {
    int32_t run_ahead, interval, depth;
    int32_t run_ahead_out, interval_out, depth_out;
  };
  const Case cases[] = {{9, 30, 100, 4, 30, 100}, {-2, 7, 120, 0, 15, 50}, {2, 1, 200, 2, 1, 200}};
  for (const Case& c : cases) {
    auto m = Fresh();
    m->has_defaults = 1;
    m->defaults.run_ahead = c.run_ahead;
    m->defaults.rewind_interval = c.interval;
    m->defaults.rewind_depth = c.depth;
    m->defaults.volume = 70;
    launcher_restore_defaults_ask(m.get());
    // Asking opens the confirmation only because has_defaults is set. Restoring then closes it.
    EXPECT_EQ(m->restore_defaults_open, 1);
    launcher_restore_defaults(m.get());
    EXPECT_EQ(m->settings.run_ahead, c.run_ahead_out);
    EXPECT_EQ(m->settings.rewind_interval, c.interval_out);
    EXPECT_EQ(m->settings.rewind_depth, c.depth_out);
    EXPECT_EQ(m->settings.volume, 70);
    EXPECT_EQ(m->restore_defaults_open, 0);
  }
  // Without a snapshot, asking never opens the question and restoring leaves the volume at 30.
  auto m = Fresh();
  m->settings.volume = 30;
  launcher_restore_defaults_ask(m.get());
  EXPECT_EQ(m->restore_defaults_open, 0);
  launcher_restore_defaults(m.get());
  EXPECT_EQ(m->settings.volume, 30);
}

std::vector<std::pair<int32_t, int32_t>> g_hook_calls;
// The user pointer is ignored. Only the entering flag and the screen number are logged.
void RecordHook(void*, int32_t entering, int32_t screen) { g_hook_calls.push_back({entering, screen}); }

// The hook fires once on entering the netplay screens, logged as {1, 8}, and once on going back to
// the dashboard, logged as {0, 0}. Moves between the netplay screens and a repeat of the same
// screen add no calls. Entering the lobby room clears lobby_refresh_started, and screen 10 is
// rejected, so the screen stays on the lobby room.
TEST(SettingsAccessors, NetplayScreensCallTheHostHookOnEntryAndOnReturn) {
  g_hook_calls.clear();
  auto m = Fresh();
  m->netplay_available = 1;
  m->screen_hook = RecordHook;
  launcher_set_screen(m.get(), kScreenSettings);
  launcher_set_screen(m.get(), kScreenNetplayMode);
  launcher_set_screen(m.get(), kScreenLobbyList);
  m->lobby_refresh_started = 1;
  launcher_set_screen(m.get(), kScreenLobbyRoom);
  EXPECT_EQ(m->lobby_refresh_started, 0);
  launcher_set_screen(m.get(), 10);
  EXPECT_EQ(m->screen, kScreenLobbyRoom);
  launcher_set_screen(m.get(), kScreenDashboard);
  launcher_set_screen(m.get(), kScreenDashboard);
  EXPECT_EQ(g_hook_calls, (std::vector<std::pair<int32_t, int32_t>>{{1, 8}, {0, 0}}));

  g_hook_calls.clear();
  // Without netplay, the lobby list is still entered, but no hook call is made.
  m->netplay_available = 0;
  launcher_set_screen(m.get(), kScreenLobbyList);
  EXPECT_TRUE(g_hook_calls.empty());
  EXPECT_EQ(m->screen, kScreenLobbyList);
}

// Turning skip-launcher on only raises a question, and the confirm call sets it and closes the
// question. Turning it off happens at once, with no question.
TEST(SettingsAccessors, SkipLauncherQuestion) {
  auto m = Fresh();
  launcher_skip_launcher_toggle(m.get());
  EXPECT_EQ(m->skip_launcher_question, 1);
  EXPECT_EQ(m->settings.skip_launcher, 0);
  launcher_skip_launcher_confirm(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 1);
  EXPECT_EQ(m->skip_launcher_question, 0);
  launcher_skip_launcher_toggle(m.get());  // on: off at once, no question
  EXPECT_EQ(m->settings.skip_launcher, 0);
  EXPECT_EQ(m->skip_launcher_question, 0);
}

}  // namespace
