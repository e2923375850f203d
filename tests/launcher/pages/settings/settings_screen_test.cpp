// The page table, its predicates and the profiles' lists; the settings screen's two-column frame;
// the display and audio pages with this build's selection and with other families' descriptors.
#include "launcher/pages/settings/settings_screen.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"
#include "host/host_seams.h"
#include "host/launcher_handoff.h"
#include "launcher/launcher_install.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/widgets/widgets.h"
#include "mods/mods_provider.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/support/test_support.h"

namespace {

// ---- The table and its predicates ----

TEST(PageTable, TwelveRowsInOrderThenAnEmptyRow) {
  struct Expected {
    const char* id;
    int32_t screen;
    int32_t column_class;
    bool predicate;
  };
  const Expected expected[] = {
      {"game", 0, 0, false},  {"controller", 0, 1, false}, {"identity", 0, 1, true},
      {"save", 0, 2, true},   {"tpak", 0, 1, true},        {"video", 1, 0, false},
      {"audio", 1, 1, false}, {"input", 1, 1, true},       {"system", 1, 1, true},
      {"solar", 1, 1, true},  {"hotkeys", 1, 2, false},    {"controller_config", 2, 2, false},
  };
  // The seam starts out pointing at the real table; SettingsFrame swaps in its own rows and puts
  // this pointer back in TearDown.
  EXPECT_EQ(g_qel_page_table, g_qel_page_rows);  // the seam points at the table
  // Only the first twelve rows are compared field by field; index 12 is checked separately as the
  // terminator.
  for (int i = 0; i < 12; ++i) {
    const LauncherPageRow& row = g_qel_page_rows[i];
    ASSERT_NE(row.id, nullptr) << i;
    EXPECT_STREQ(row.id, expected[i].id);
    EXPECT_EQ(row.screen, expected[i].screen) << row.id;
    EXPECT_EQ(row.column_class, expected[i].column_class) << row.id;
    // Only whether a visibility predicate exists is checked here; what each predicate returns is
    // covered in PagePredicates.
    EXPECT_EQ(row.visible != nullptr, expected[i].predicate) << row.id;
  }
  // The row after the last page has a null id, predicate and draw: the sentinel that scans such as
  // the one in ProfilesListTheirPages stop at.
  const LauncherPageRow& end = g_qel_page_rows[12];
  EXPECT_EQ(end.id, nullptr);
  EXPECT_EQ(end.visible, nullptr);
  EXPECT_EQ(end.draw, nullptr);
  // The settings screen is reached through the ops table, so callers can go through g_qel_page_ops
  // instead of naming qel_settings_page.
  EXPECT_EQ(g_qel_page_ops.settings_page, qel_settings_page);
}

// A page whose body is not built yet keeps its row: the lookup finds it, its draw is null.
TEST(PageTable, RowsWithoutABodyAreStillFound) {
  LauncherModel m{};
  // A null-terminated id list, like a profile's page list; "nonsense" is an id with no row in the
  // table.
  const char* const listed[] = {"game", "hotkeys", "nonsense", nullptr};
  // A hit needs the id both in the list and in the table, and the result points into
  // g_qel_page_rows itself: "video" is in the table but not listed, so it is not found.
  const LauncherPageRow* game = qel_find_page(listed, "game", &m);
  EXPECT_EQ(game, &g_qel_page_rows[0]);
  EXPECT_NE(qel_find_page(listed, "hotkeys", &m), nullptr);
  EXPECT_EQ(qel_find_page(listed, "nonsense", &m), nullptr);  // listed, not in the table
  EXPECT_EQ(qel_find_page(listed, "video", &m), nullptr);     // in the table, not listed
}

// A do-nothing card drawer, so that a pak kind can have one without drawing anything.
void draw_card(LauncherModel*, const QelTheme*, int32_t) {}

TEST(PagePredicates, EachFollowsItsModelFields) {
  ConsoleProfile profile{};
  profile.console_id = "n64";
  LauncherModel m{};
  m.profile = &profile;

  // A zeroed model has online_identity_offered at 0, so the identity section starts hidden.
  EXPECT_FALSE(qel_section_identity_visible(&m));
  m.online_identity_offered = 1;
  EXPECT_TRUE(qel_section_identity_visible(&m));

  // Save: memory cards always; cartridge saves only with a battery-save path.
  profile.save_media_mode = 2;
  EXPECT_TRUE(qel_section_save_visible(&m));
  profile.save_media_mode = 1;
  EXPECT_FALSE(qel_section_save_visible(&m));
  // Mode 1 with a null path and then with an empty path both hide the section; only a non-empty
  // path shows it.
  m.battery_save_path = "";
  EXPECT_FALSE(qel_section_save_visible(&m));
  m.battery_save_path = "/saves/game.srm";
  EXPECT_TRUE(qel_section_save_visible(&m));
  // Mode 0 hides the section even though a path is still set.
  profile.save_media_mode = 0;
  EXPECT_FALSE(qel_section_save_visible(&m));

  // Transfer Pak cards: paks offered, a pak inserted below the pak-port count, a card to draw.
  m.players = 4;
  m.tpak_count = 2;
  m.controller_pak_offered = 1;
  // Index 3 is at or beyond tpak_count (2), so this inserted pak alone does not show the section.
  m.settings.transfer_pak_state[3] = 1;  // beyond the two pak ports
  // The test gives pak kind 1 a drawer and uses state value 1; taking that drawer away below hides
  // the section again with everything else unchanged.
  g_qel_pak_kinds[1].card_drawer = draw_card;
  EXPECT_FALSE(qel_section_tpak_visible(&m));
  m.settings.transfer_pak_state[1] = 1;
  EXPECT_TRUE(qel_section_tpak_visible(&m));
  m.controller_pak_offered = 0;
  EXPECT_FALSE(qel_section_tpak_visible(&m));
  m.controller_pak_offered = 1;
  g_qel_pak_kinds[1].card_drawer = nullptr;  // no card drawer in the program: no card to show
  EXPECT_FALSE(qel_section_tpak_visible(&m));

  // Input: the PlayStation multitap or the virtual stylus.
  EXPECT_FALSE(qel_section_input_visible(&m));
  // The virtual stylus shows the input section on its own, before the console is switched to
  // "psx".
  m.virtual_stylus_offered = 1;
  EXPECT_TRUE(qel_section_input_visible(&m));
  m.virtual_stylus_offered = 0;
  // For "psx" the section follows the player count: 4 players show it, 2 hide it.
  profile.console_id = "psx";
  m.players = 4;
  EXPECT_TRUE(qel_section_input_visible(&m));
  m.players = 2;
  EXPECT_FALSE(qel_section_input_visible(&m));

  // System: a BIOS is needed and not settled yet.
  m.needs_bios = 1;
  // needs_bios alone shows the section; once bios_settled is set as well, it is hidden.
  EXPECT_TRUE(qel_section_system_visible(&m));
  m.bios_settled = 1;
  EXPECT_FALSE(qel_section_system_visible(&m));

  // The solar section follows solar_offered and nothing else tested here.
  EXPECT_FALSE(qel_section_solar_visible(&m));
  m.solar_offered = 1;
  EXPECT_TRUE(qel_section_solar_visible(&m));

  // Each predicate returns false on a null model instead of reading through it.
  for (auto predicate : {qel_section_identity_visible, qel_section_save_visible, qel_section_tpak_visible,
                         qel_section_input_visible, qel_section_system_visible, qel_section_solar_visible})
    EXPECT_FALSE(predicate(nullptr));
}

// Joins a null-terminated list with commas: {"game", "controller", nullptr} gives
// "game,controller", and a null list gives "".
std::string joined(const char* const* list) {
  std::string text;
  for (; list && *list; ++list) text += std::string(text.empty() ? "" : ",") + *list;
  return text;
}

TEST(PageTable, ProfilesListTheirPages) {
  struct Expected {
    const char* platform;
    const char* dashboard;
    const char* settings;
  };
  const Expected expected[] = {
      {"SUPER NINTENDO", "game,controller", "video,audio,hotkeys"},
      {"PLAYSTATION", "game,controller,save", "video,audio,input,system,hotkeys"},
      {"NINTENDO 64", "game,controller,tpak", "video,audio"},
      {"SEGA GENESIS", "game,controller", "video,audio"},
      {"GAME BOY ADVANCE", "game,controller", "video,audio,system,solar,hotkeys"},
      {"NINTENDO ENTERTAINMENT SYSTEM", "game,controller", "video,audio,system"},
      {"GAME BOY COLOR", "game,controller", "video,audio,system"},
      {"GAME BOY", "game,controller", "video,audio,system"},
      {"NINTENDO DS", "game,controller,identity", "video,audio,input"},
      {"MASTER SYSTEM", "game,controller", "video,audio,hotkeys"},
      {"VIRTUAL BOY", "game,controller", "video,audio,hotkeys"},
  };
  for (const Expected& e : expected) {
    LauncherDescriptor d{};
    d.platform_name = e.platform;
    // Only platform_name is set on the descriptor, so the profile is chosen by that name alone.
    const ConsoleProfile* profile = launcher_find_console_profile(&d);
    ASSERT_NE(profile, nullptr);
    EXPECT_STREQ(profile->platform_name, e.platform);
    EXPECT_EQ(joined(profile->dashboard_pages), e.dashboard) << e.platform;
    EXPECT_EQ(joined(profile->settings_pages), e.settings) << e.platform;
    EXPECT_EQ(joined(profile->controller_pages), "controller_config") << e.platform;
    // Every listed page has a row in the table on the screen that lists it.
    for (const char* const* id = profile->settings_pages; *id; ++id) {
      // Linear scan to the sentinel row; finding the null id means the listed page has no row in
      // the table.
      const LauncherPageRow* row = g_qel_page_rows;
      while (row->id && std::strcmp(row->id, *id) != 0) ++row;
      ASSERT_NE(row->id, nullptr) << *id;
      // Every page a profile lists for settings must belong to screen 1.
      EXPECT_EQ(row->screen, 1) << *id;
    }
  }
}

TEST(DisplayOptions, AnyDisplayOptionAndTallPages) {
  LauncherModel m{};
  EXPECT_FALSE(qel_any_display_option(&m));
  EXPECT_FALSE(qel_display_page_tall(&m));
  EXPECT_FALSE(qel_audio_page_tall(&m));
  // Pointers to members let one loop set each flag on a fresh model; every one of these ten counts
  // as a display option and also makes the display page tall.
  uint8_t LauncherModel::*options[] = {&LauncherModel::window_size_offered, &LauncherModel::supersampling_offered,
                                        &LauncherModel::antialiasing_offered, &LauncherModel::texture_filter_offered,
                                        &LauncherModel::screen_model_offered, &LauncherModel::scanlines_offered,
                                        &LauncherModel::fmv_filter_offered, &LauncherModel::frame_interpolation_offered,
                                        &LauncherModel::skip_fmv_offered, &LauncherModel::rewind_offered};
  for (auto field : options) {
    // A new zeroed model for each field, so exactly one flag is set when the predicates are
    // checked.
    LauncherModel one{};
    one.*field = 1;
    EXPECT_TRUE(qel_any_display_option(&one));
    EXPECT_TRUE(qel_display_page_tall(&one));
  }
  // These six make the display page tall without counting as a display option.
  uint8_t LauncherModel::*tall_only[] = {&LauncherModel::shader_offered, &LauncherModel::frame_blend_offered,
                                          &LauncherModel::vsync_offered, &LauncherModel::run_ahead_offered,
                                          &LauncherModel::integer_scaling_offered,
                                          &LauncherModel::affine_smoothing_offered};
  for (auto field : tall_only) {
    LauncherModel one{};
    one.*field = 1;
    EXPECT_FALSE(qel_any_display_option(&one));
    EXPECT_TRUE(qel_display_page_tall(&one));
  }
  // These last two checks build up on the shared model m: a non-zero aspect_mask makes the display
  // page tall, and hq_audio_offered makes the audio page tall.
  m.aspect_mask = 1;
  EXPECT_TRUE(qel_display_page_tall(&m));
  m.hq_audio_offered = 1;
  EXPECT_TRUE(qel_audio_page_tall(&m));
}

TEST(ShaderNames, DisplayNamesAndHiddenPaths) {
  struct Case {
    const char* relative;
    const char* name;
  };
  // Worked cases: "crt/soft-glow.glslp" becomes "Crt Soft Glow", so folders stay as words, '/',
  // '-' and '_' turn into spaces, the extension is dropped whatever its case, and each word's
  // first letter is capitalised while the rest stays, as in "cD" giving "CD". ".glsl" has no stem
  // and comes back unchanged, and "x.y.glsl" loses only its last extension.
  const Case cases[] = {{"crt/soft-glow.glslp", "Crt Soft Glow"}, {"plain.glsl", "Plain"},
                        {"my_shader.GLSL", "My Shader"},         {"deep/a-b/cD.glslp", "Deep A B CD"},
                        {".glsl", ".glsl"},                      {"x.y.glsl", "X.y"}};
  for (const Case& c : cases) EXPECT_EQ(qel_path_file_name(c.relative), c.name) << c.relative;
  // A path counts as hidden when a folder or the file name starts with '_' or '.'.
  EXPECT_TRUE(qel_path_is_hidden("_x/a.glsl"));
  EXPECT_TRUE(qel_path_is_hidden(".y/a.glsl"));
  EXPECT_TRUE(qel_path_is_hidden("crt/_draft.glslp"));
  EXPECT_FALSE(qel_path_is_hidden("crt/soft-glow.glslp"));
  // A path that does not exist does not match an empty path.
  EXPECT_FALSE(qel_path_same_file("/nonexistent/a.glsl", ""));
}

// ---- The settings frame, with recording rows ----

struct Placement {
  // The id of the row that drew; the name of the ImGui window that was current, where child
  // windows carry their parent's name before a '/'; the cursor's screen position; and the width
  // still available.
  std::string id;
  std::string window;
  ImVec2 at;
  float width;
};
// Global because page draw functions are plain function pointers with no context to record into.
std::vector<Placement> g_placed;

// Each Row index gives a distinct function pointer that logs the id at that index in kIds.
template <int Row>
void record(LauncherModel*, const QelTheme*) {
  static const char* const kIds[] = {"video", "audio", "input", "system", "hotkeys"};
  g_placed.push_back({kIds[Row], ImGui::GetCurrentWindow()->Name, ImGui::GetCursorScreenPos(),
                      ImGui::GetContentRegionAvail().x});
  // A fixed 100x50 item, so the tests can compare vertical positions with a known row height of
  // 50.
  ImGui::Dummy(ImVec2(100.0f, 50.0f));
}

// The frame's own table: column class 0 goes left, 1 right and 2 full width below in the
// two-column layout the tests check, and system's predicate always returns false.
const LauncherPageRow kFrameTable[] = {
    {"video", 1, 0, nullptr, record<0>},   {"audio", 1, 1, nullptr, record<1>},
    {"input", 1, 1, nullptr, record<2>},   {"system", 1, 1, [](const LauncherModel*) { return false; }, record<3>},
    {"hotkeys", 1, 2, nullptr, record<4>}, {nullptr, 0, 0, nullptr, nullptr},
};

class SettingsFrame : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    model_ = std::make_unique<LauncherModel>();
    model_->profile = &profile_;
    profile_.console_id = "snes";
    // Points the page seam at kFrameTable for this test; TearDown restores the real rows.
    g_qel_page_table = kFrameTable;
    g_placed.clear();
  }
  void TearDown() override {
    g_qel_page_table = g_qel_page_rows;
    HeadlessImGui::TearDown();
  }
  // One frame with a full-screen undecorated window of the given width and a height of 880;
  // g_placed then holds only that frame's rows.
  void Draw(float width) {
    g_placed.clear();
    ImGui::GetIO().DisplaySize = ImVec2(width, 880.0f);
    Frame([this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("settings_test", nullptr, ImGuiWindowFlags_NoDecoration);
      qel_settings_page(model_.get(), &theme_);
      ImGui::End();
    });
  }
  const Placement* Placed(const char* id) const {
    for (const Placement& p : g_placed)
      if (p.id == id) return &p;
    return nullptr;
  }
  int Count(const char* id) const {
    int n = 0;
    for (const Placement& p : g_placed) n += p.id == id;
    return n;
  }

  std::unique_ptr<LauncherModel> model_;
  ConsoleProfile profile_{};
};

// Child windows are named "<parent>/<child>_...", so this checks that the row was drawn inside the
// child region whose name starts with the given prefix.
bool inside(const Placement* p, const char* child) {
  return p && p->window.find(std::string("/") + child + "_") != std::string::npos;
}

TEST_F(SettingsFrame, VideoLeftAudioRightHotkeysBelowAt1100) {
  const char* const list[] = {"video", "audio", "hotkeys", nullptr};
  profile_.settings_pages = list;
  Draw(1100.0f);
  // A second frame is drawn and only its placements are checked, since each Draw clears g_placed
  // first.
  Draw(1100.0f);
  EXPECT_TRUE(g_qel_settings_two_columns);
  const Placement* video = Placed("video");
  const Placement* audio = Placed("audio");
  const Placement* hotkeys = Placed("hotkeys");
  ASSERT_TRUE(video && audio && hotkeys);
  EXPECT_TRUE(inside(video, "set_l")) << video->window;
  EXPECT_TRUE(inside(audio, "set_r")) << audio->window;
  EXPECT_FLOAT_EQ(video->at.y, audio->at.y);
  // Audio starts to the right of where video's available width ends: two columns, not one.
  EXPECT_GT(audio->at.x, video->at.x + video->width);
  EXPECT_EQ(hotkeys->window, "settings_test");
  EXPECT_FLOAT_EQ(hotkeys->at.x, video->at.x);
  EXPECT_GT(hotkeys->at.y, video->at.y + 50.0f);
  // Hotkeys spans at least from video's left edge to audio's right edge, one pixel short to allow
  // for rounding.
  EXPECT_GT(hotkeys->width, audio->at.x + audio->width - video->at.x - 1.0f);  // the full width
}

TEST_F(SettingsFrame, StacksBelowTheThreshold) {
  const char* const list[] = {"video", "audio", "hotkeys", nullptr};
  profile_.settings_pages = list;
  float gap = theme_.metrics[2];
  Draw(1100.0f);  // builds the font so that the text width is known
  // Worked example: with a text width of 200 and a gap of 8 this gives 2 * (200 + 150 + 24) + 8 =
  // 756; adding window padding of 16 gives 772, so 773 keeps two columns and 771 stacks them.
  float threshold = 2.0f * (ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap) + gap;
  float padding = 2.0f * ImGui::GetStyle().WindowPadding.x;
  Draw(std::floor(threshold + padding) + 1.0f);
  EXPECT_TRUE(g_qel_settings_two_columns);
  Draw(std::floor(threshold + padding) - 1.0f);
  // Drawn twice so the narrower width's layout is the one recorded.
  Draw(std::floor(threshold + padding) - 1.0f);
  EXPECT_FALSE(g_qel_settings_two_columns);
  const Placement* video = Placed("video");
  const Placement* audio = Placed("audio");
  ASSERT_TRUE(video && audio);
  EXPECT_FLOAT_EQ(audio->at.x, video->at.x);
  // Stacked, audio sits below video's 50-pixel item plus at least one gap.
  EXPECT_GE(audio->at.y, video->at.y + 50.0f + gap);
}

TEST_F(SettingsFrame, WithoutAudioTheRightColumnRowsDrawInPlace) {
  // An unknown id and an empty string sit in the list; they are skipped without drawing anything.
  const char* const list[] = {"video", "input", "system", "nonsense", "", nullptr};
  profile_.settings_pages = list;
  Draw(1100.0f);
  Draw(1100.0f);
  const Placement* input = Placed("input");
  ASSERT_NE(input, nullptr);
  // Without audio there is no right-column region, so input is drawn straight into the main
  // window.
  EXPECT_EQ(input->window, "settings_test");  // no "set_r_input" region
  EXPECT_EQ(Count("system"), 0);              // its predicate says no, and it leaves no gap
}

TEST_F(SettingsFrame, RightColumnRowsStackUnderAudio) {
  const char* const list[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
  profile_.settings_pages = list;
  Draw(1100.0f);
  Draw(1100.0f);
  const Placement* audio = Placed("audio");
  const Placement* input = Placed("input");
  ASSERT_TRUE(audio && input);
  // Under audio each right-column row gets its own child region, named after the row.
  EXPECT_TRUE(inside(input, "set_r_input")) << input->window;
  EXPECT_FLOAT_EQ(input->at.x, audio->at.x);
  EXPECT_GT(input->at.y, audio->at.y);
  EXPECT_EQ(Count("hotkeys"), 1);
  // Hotkeys, with column class 2, still goes full width below rather than into the right column's
  // stack.
  EXPECT_EQ(Placed("hotkeys")->window, "settings_test");  // full width below, not stacked
}

// For "psx" hotkeys goes into the right-column stack instead, and is drawn only there, not also
// full width.
TEST_F(SettingsFrame, PlayStationStacksHotkeysOnce) {
  const char* const list[] = {"video", "audio", "input", "hotkeys", nullptr};
  profile_.settings_pages = list;
  profile_.console_id = "psx";
  Draw(1100.0f);
  Draw(1100.0f);
  EXPECT_EQ(Count("hotkeys"), 1);
  EXPECT_TRUE(inside(Placed("hotkeys"), "set_r_hotkeys")) << Placed("hotkeys")->window;
}

// ---- The display and audio pages ----

// Records the order in which labelled controls were drawn in the last frame.
class Pages : public HeadlessImGui {
 protected:
  // The observer lambda captures nothing, so it reaches the fixture through the static
  // order_active_.
  void SetUp() override {
    HeadlessImGui::SetUp();
    order_active_ = this;
    // Forwards to HeadlessImGui::Observe so Item and Drawn still work, then appends the label to
    // this fixture's order.
    g_qel_item_observer = [](const char* label, ImVec2 min, ImVec2 max, bool enabled) {
      HeadlessImGui::Observe(label, min, max, enabled);
      if (order_active_) order_active_->order_.push_back(label);
    };
    model_ = std::make_unique<LauncherModel>();
  }
  void TearDown() override {
    // Cleared first, so an observer call after teardown records nowhere.
    order_active_ = nullptr;
    HeadlessImGui::TearDown();
  }
  // The returned frame body clears order_ before drawing, so order_ always holds the labels of the
  // latest frame only.
  std::function<void()> Draw() {
    return [this] {
      order_.clear();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("pages_test", nullptr, ImGuiWindowFlags_NoDecoration);
      qel_settings_page(model_.get(), &theme_);
      ImGui::End();
    };
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame(Draw());
  }
  void Click(const std::string& label) { HeadlessImGui::Click(label, Draw()); }
  // Opens a combo and picks one of its entries.
  void Pick(const std::string& combo, const std::string& entry) {
    // One frame so the combo has a rect, a click to open it, a frame for the list, then a click on
    // the entry whose label is "<combo>: <entry>".
    Frames(1);
    Click(combo);
    Frames(1);  // the list settles where it opens
    Click(combo + ": " + entry);
  }
  // Keeps the candidate labels in drawing order and drops a repeat of the last kept label:
  // {"VSync", "x", "VSync"}, with x not a candidate, gives {"VSync"}.
  std::vector<std::string> Shown(const std::vector<std::string>& candidates) const {
    std::vector<std::string> shown;
    for (const std::string& label : order_)
      for (const std::string& c : candidates)
        if (label == c && (shown.empty() || shown.back() != c)) shown.push_back(c);
    return shown;
  }

  std::unique_ptr<LauncherModel> model_;
  std::vector<std::string> order_;
  static inline Pages* order_active_ = nullptr;
};

// The candidate labels for Shown; their order here does not matter, because Shown follows drawing
// order.
const std::vector<std::string> kDisplayRows = {
    "Window size",       "Window scale",  "Integer scaling",  "Renderer",       "Internal resolution",
    "Supersampling",     "Fullscreen",    "Screen layout",    "Display aspect", "Aspect ratio",
    "Scaling filter",    "Texture filtering", "Linear filtering", "Frame blending", "Antialiasing",
    "FMV filtering",     "Affine background smoothing", "Shader", "Screen model", "Scanlines",
    "Frame interpolation", "VSync", "Skip FMVs", "Rewind", "Run-ahead", "HD textures",
    "Render thread", "Present thread", "Smooth motion", "Sample rate", "Volume -", "Volume +",
    "Output device", "High-quality SPU", "Enable MSU-1 music", "Language"};

// This build's descriptor, as the host builds it, on the settings screen.
class SnesPages : public Pages {
 protected:
  void SetUp() override {
    Pages::SetUp();
    ASSERT_TRUE(scratch_.enter("settings_pages"));
    dir_ = scratch_.path();
    // Config and host seams are reset before the host ops are installed and the descriptor is
    // built from zeroed settings, so the model starts from this build's defaults.
    ConfigReset();
    HostSeamsReset();
    g_game_descriptor = &g_thornwake_descriptor;
    launcher_install_host_ops();
    LauncherSettings settings{};
    LauncherDescriptor descriptor{};
    BuildLauncherDescriptor(&settings, &descriptor, nullptr, 0);
    launcher_model_init(model_.get(), &settings, &descriptor, nullptr);
  }
  void TearDown() override {
    // Tear down in reverse: drop the descriptor, reset state, then leave the scratch directory
    // before the ImGui context goes.
    g_game_descriptor = nullptr;
    ConfigReset();
    HostSeamsReset();
    ASSERT_TRUE(scratch_.leave());
    Pages::TearDown();
  }
  tw_test::ScratchWorkingDir scratch_;
  std::string dir_;
};

TEST_F(SnesPages, NineDisplayRowsThenSampleRateAndVolume) {
  ASSERT_STREQ(model_->profile->console_id, "snes");
  Frames(2);
  EXPECT_EQ(Shown(kDisplayRows),
            (std::vector<std::string>{"Window scale", "Renderer", "Fullscreen", "Display aspect", "Linear filtering",
                                      "Frame blending", "Shader", "VSync", "Run-ahead", "Sample rate", "Volume -",
                                      "Volume +"}));
  // The display page is on the left, the audio page on the right of the same band.
  EXPECT_LT(Item("Window scale").max.x, Item("Sample rate").min.x);
  // The audio page's first row sits above a later display row, so the two pages share one band
  // side by side.
  EXPECT_LT(Item("Sample rate").min.y, Item("Run-ahead").min.y);
}

TEST_F(SnesPages, ControlsWriteTheirSettings) {
  LauncherModel& m = *model_;
  Frames(2);
  Pick("Window scale", "3x");
  EXPECT_EQ(m.settings.window_scale, 3);
  Pick("Fullscreen", "Borderless");
  EXPECT_EQ(m.settings.fullscreen, 1);
  Pick("VSync", "Off");
  // These observed values are what the combo writes: "Off" stores 2 and "Adaptive" stores 3.
  EXPECT_EQ(m.settings.vsync, 2);
  Pick("VSync", "Adaptive");
  EXPECT_EQ(m.settings.vsync, 3);
  Pick("Run-ahead", "2 frames");
  EXPECT_EQ(m.settings.run_ahead, 2);
  int32_t aspect = m.settings.display_aspect;
  Click("Display aspect");
  // The aspect button steps through three values and wraps, so 2 becomes 0.
  EXPECT_EQ(m.settings.display_aspect, (aspect + 1) % 3);
  int32_t filter = m.settings.linear_filtering;
  Click("Linear filtering");
  EXPECT_EQ(m.settings.linear_filtering, filter ? 0 : 1);
  int32_t blend = m.settings.frame_blend;
  Click("Frame blending");
  EXPECT_EQ(m.settings.frame_blend, blend ? 0 : 1);
  int32_t rate = m.settings.audio_freq;
  Click("Sample rate");
  // Only a change is checked, not which rate comes next.
  EXPECT_NE(m.settings.audio_freq, rate);
  m.settings.volume = 50;
  Click("Volume +");
  // Volume moves in steps of 5: 50 goes to 55, then down twice to 45.
  EXPECT_EQ(m.settings.volume, 55);
  Click("Volume -");
  Click("Volume -");
  EXPECT_EQ(m.settings.volume, 45);
}

TEST_F(SnesPages, WindowScaleZeroShowsOneX) {
  // Drawing the combo alone, with no click, writes the clamped value 1 back into the settings.
  model_->settings.window_scale = 0;
  Frames(1);
  // The combo shows "1x" and writes the clamped value back.
  EXPECT_EQ(model_->settings.window_scale, 1);
}

// A mod provider stub with one enabled feature that forces VSync off.
int32_t one_feature(void*) { return 1; }
// Fills the one feature with a name and enabled and reserved both set, whatever index is asked
// for; the test relies on it to lock the VSync control.
int32_t vsync_feature(void*, int32_t, ModsProviderFeature* feature) {
  std::snprintf(feature->name, sizeof feature->name, "%s", "Steady Frames");
  feature->enabled = 1;
  feature->reserved = 1;
  return 1;
}

TEST_F(SnesPages, ModForcingVsyncOffShowsTheDisabledOff) {
  ModsProvider provider{};
  provider.provider_feature_count = one_feature;
  provider.provider_feature_get = vsync_feature;
  model_->mods_provider = &provider;
  model_->settings.vsync = 1;
  Frames(2);
  ASSERT_TRUE(Drawn("VSync"));
  // The control is drawn disabled; a click opens no list and leaves vsync at its old value of 1.
  EXPECT_FALSE(Item("VSync").enabled);
  Click("VSync");
  EXPECT_FALSE(Drawn("VSync: Off"));  // no list to pick from
  EXPECT_EQ(model_->settings.vsync, 1);
  // Cleared before the local provider goes out of scope.
  model_->mods_provider = nullptr;
}

// ---- Other families ----

class FamilyPages : public Pages {
 protected:
  // Builds the model from a descriptor that carries only the platform name, with volume 50 and
  // window scale 2, without installing host ops.
  void Use(const char* platform) {
    LauncherDescriptor d{};
    d.platform_name = platform;
    LauncherSettings s{};
    s.volume = 50;
    s.window_scale = 2;
    launcher_model_init(model_.get(), &s, &d, nullptr);
  }
};

// A PlayStation descriptor without extra display options: the short list and no sample rate.
TEST_F(FamilyPages, PlayStationShortListWithoutSampleRate) {
  Use("PLAYSTATION");
  LauncherModel& m = *model_;
  // The offered flags are set on the model after init, so they do not come from the descriptor.
  m.render_thread_offered = 1;
  m.vsync_offered = 1;
  m.run_ahead_offered = 1;
  m.hq_audio_offered = 1;
  m.settings.render_thread = 1;
  m.settings.renderer_index = 1;
  Frames(2);
  // None of the flags set here is in the display-option set, so the page shows the short list.
  ASSERT_FALSE(qel_any_display_option(&m));
  std::vector<std::string> shown = Shown(kDisplayRows);
  EXPECT_EQ(shown, (std::vector<std::string>{"Window scale", "Render thread", "Present thread", "Smooth motion",
                                             "Fullscreen", "Linear filtering", "Run-ahead", "VSync", "Volume -",
                                             "Volume +", "High-quality SPU"}));
  // The short list's VSync is a check box: ticked unless Off.
  m.settings.vsync = 1;
  Click("VSync");
  // Unticking writes 2, the same value as the combo's "Off".
  EXPECT_EQ(m.settings.vsync, 2);
  Click("Present thread");
  EXPECT_EQ(m.settings.present_thread, 1);
  Click("High-quality SPU");
  EXPECT_EQ(m.settings.hq_audio, 1);
}

TEST_F(FamilyPages, FullListRowsWriteTheirSettings) {
  Use("NINTENDO 64");
  LauncherModel& m = *model_;
  m.antialiasing_offered = 1;
  m.fmv_filter_offered = 1;
  m.rewind_offered = 1;
  m.skip_fmv_offered = 1;
  m.affine_smoothing_offered = 1;
  m.integer_scaling_offered = 1;
  Frames(2);
  EXPECT_TRUE(qel_any_display_option(&m));
  // The FMV filter is disabled and shows "Nearest" while antialiasing is off.
  m.settings.antialiasing = 0;
  Frames(1);
  ASSERT_TRUE(Drawn("FMV filtering"));
  EXPECT_FALSE(Item("FMV filtering").enabled);
  int32_t fmv = m.settings.fmv_filter;
  Click("FMV filtering");
  EXPECT_EQ(m.settings.fmv_filter, fmv);
  Click("Antialiasing");
  EXPECT_NE(m.settings.antialiasing, 0);
  Frames(1);
  EXPECT_TRUE(Item("FMV filtering").enabled);
  Click("FMV filtering");
  EXPECT_NE(m.settings.fmv_filter, fmv);
  Click("Skip FMVs");
  EXPECT_EQ(m.settings.skip_fmvs, 1);
  Click("Affine background smoothing");
  EXPECT_EQ(m.settings.affine_smoothing, 1);
  Click("Integer scaling");
  EXPECT_EQ(m.settings.integer_scaling, 1);
  // The rewind cycles follow the check box, in the frame it is clicked too.
  m.settings.rewind_enabled = 0;
  Frames(1);
  EXPECT_FALSE(Item("Rewind buffer").enabled);
  Click("Rewind");
  // No extra frame is drawn before checking the buffer row: the click's own frame already shows it
  // enabled.
  EXPECT_EQ(m.settings.rewind_enabled, 1);
  EXPECT_TRUE(Item("Rewind buffer").enabled);
  int32_t depth = m.settings.rewind_depth;
  Click("Rewind buffer");
  EXPECT_NE(m.settings.rewind_depth, depth);
}

TEST_F(FamilyPages, VolumeStepsStayWithinTheRange) {
  Use("SUPER NINTENDO");
  Frames(2);
  model_->settings.volume = 98;
  // 98 + 5 stops at 100, and 3 - 5 stops at 0.
  Click("Volume +");
  EXPECT_EQ(model_->settings.volume, 100);
  model_->settings.volume = 3;
  Click("Volume -");
  EXPECT_EQ(model_->settings.volume, 0);
}

TEST_F(FamilyPages, IdentitySectionEditsThePlayerName) {
  Use("NINTENDO DS");
  LauncherModel& m = *model_;
  m.online_identity_offered = 1;
  m.online_identity_note = "Shown to other players.";
  // The identity row is found through the profile's dashboard list and drawn directly, without the
  // settings page around it.
  const LauncherPageRow* identity = qel_find_page(m.profile->dashboard_pages, "identity", &m);
  ASSERT_NE(identity, nullptr);
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("identity_test", nullptr, ImGuiWindowFlags_NoDecoration);
    identity->draw(&m, &theme_);
    ImGui::End();
  };
  Frame(draw);
  Frame(draw);
  // Focuses the text field by its ImGui id, types "Ann", then draws two frames so the text reaches
  // settings.player_name.
  HeadlessImGui::Click("##identity_name", draw);
  ImGui::GetIO().AddInputCharactersUTF8("Ann");
  Frame(draw);
  Frame(draw);
  EXPECT_STREQ(m.settings.player_name, "Ann");
  m.online_identity_offered = 0;
  // With the offer withdrawn, the predicate hides the row, so the lookup returns null even though
  // the id is listed.
  EXPECT_EQ(qel_find_page(m.profile->dashboard_pages, "identity", &m), nullptr);
}

}  // namespace
