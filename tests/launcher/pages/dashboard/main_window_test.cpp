/*
 * Tests the launcher's main window in a headless ImGui context. The page table is replaced by rows
 * that only record which window they were drawn in, the cursor position and two layout flags.
 * Tests set the model and profile, run frames through qel_main_window at a chosen display width,
 * and check placements, drawn items or the model fields that clicks change (action, screen, open
 * questions). The page table, prepare worker, FMV job starter and page ops are global hooks that
 * tests may set, and TearDown resets all of them. qel_play_disabled_reason and qel_lobby_mods_line
 * are also called directly, with no frame drawn.
 */
#include "launcher/pages/dashboard/main_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/prepare_worker.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/shell/page_table.h"
#include "mods/mods_provider.h"
#include "tests/launcher/support/headless_imgui.h"

namespace {

// Where each dashboard row was drawn, and the layout flags it saw.
struct Placement {
  std::string id;
  std::string window;
  ImVec2 at;
  uint8_t card_layout;
  uint8_t in_dashboard_card;
};
std::vector<Placement> g_placements;

// Indexed by the template argument of record_row, in the same order as kTestTable.
const char* const kRowIds[] = {"game", "controller", "identity", "save", "tpak", "controller_config"};

template <int Row>
void record_row(LauncherModel*, const QelTheme*) {
  g_placements.push_back(Placement{kRowIds[Row], ImGui::GetCurrentWindow()->Name, ImGui::GetCursorScreenPos(),
                                   g_qel_game_card_layout, g_qel_in_dashboard_card});
  ImGui::Dummy(ImVec2(120.0f, 60.0f));
}

// Ends with a row whose id is null. Only ids listed in the profile's page lists are drawn.
const LauncherPageRow kTestTable[] = {
    {"game", 0, 0, nullptr, record_row<0>},     {"controller", 0, 1, nullptr, record_row<1>},
    {"identity", 0, 1, nullptr, record_row<2>}, {"save", 0, 2, nullptr, record_row<3>},
    {"tpak", 0, 1, nullptr, record_row<4>},     {"controller_config", 2, 2, nullptr, record_row<5>},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Each page list ends with a null entry.
const char* const kSnesDashboard[] = {"game", "controller", nullptr};
const char* const kSaveDashboard[] = {"game", "controller", "save", nullptr};
const char* const kNoControllerDashboard[] = {"game", "save", nullptr};
const char* const kControllerScreen[] = {"controller_config", nullptr};

class MainWindow : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    model_ = std::make_unique<LauncherModel>();
    profile_.console_id = "snes";
    profile_.dashboard_pages = kSnesDashboard;
    profile_.controller_pages = kControllerScreen;
    model_->profile = &profile_;
    model_->title = "Thornwake Saga";
    model_->platform_name = "SUPER NINTENDO";
    model_->players = 2;
    // Points at the recording table; TearDown sets it back to null.
    g_qel_page_table = kTestTable;
    g_placements.clear();
  }
  void TearDown() override {
    g_qel_page_table = nullptr;
    g_qel_prepare_worker = nullptr;
    g_qel_start_fmv_optimize_job = nullptr;
    g_qel_page_ops = QelPageOps{};
    HeadlessImGui::TearDown();
  }

  void SetWidth(float width) {
    width_ = width;
    // Also sets ImGui's display size, so ImGui and the width given to qel_main_window agree; the
    // height stays 880.
    ImGui::GetIO().DisplaySize = ImVec2(width, 880.0f);
  }
  // A ROM chosen and readable, no identity expected: PLAY is enabled.
  void SelectRom() {
    LauncherModel& m = *model_;
    m.rom_selected = 1;
    std::strcpy(m.rom_path, "/roms/thornwake.sfc");
    std::strcpy(m.size_text, "1.0 MiB");
  }
  std::function<void()> Draw() {
    return [this] { qel_main_window(model_.get(), &theme_, width_); };
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame(Draw());
  }
  // g_placements builds up over frames, so this returns the earliest recorded frame's placement
  // for the id.
  const Placement* Placed(const char* id) const {
    for (const Placement& p : g_placements)
      if (p.id == id) return &p;
    return nullptr;
  }
  void Click(const std::string& label) { HeadlessImGui::Click(label, Draw()); }

  std::unique_ptr<LauncherModel> model_;
  ConsoleProfile profile_{};
  float width_ = 1100.0f;
};

// ImGui names child windows with "/<name>_" inside the full name, so the search looks for that
// pattern.
bool in_child(const Placement* p, const char* child) {
  return p && p->window.find(std::string("/") + child + "_") != std::string::npos;
}

TEST_F(MainWindow, DashboardHasTwoColumnsFrom820) {
  SetWidth(820.0f);
  Frames(2);
  const Placement* game = Placed("game");
  const Placement* controller = Placed("controller");
  ASSERT_TRUE(game && controller);
  EXPECT_TRUE(in_child(game, "dash_l")) << game->window;
  EXPECT_TRUE(in_child(controller, "dash_r")) << controller->window;
  EXPECT_FLOAT_EQ(game->at.y, controller->at.y);
  // The left column is 400 wide, followed by the gap held in theme_.metrics[2].
  EXPECT_FLOAT_EQ(controller->at.x, game->at.x + 400.0f + theme_.metrics[2]);
  EXPECT_EQ(game->card_layout, 1);  // no save card: the wide game card

  g_placements.clear();
  SetWidth(819.0f);
  Frames(2);
  game = Placed("game");
  controller = Placed("controller");
  ASSERT_TRUE(game && controller);
  EXPECT_FALSE(in_child(game, "dash_l"));
  EXPECT_TRUE(in_child(game, "body")) << game->window;
  EXPECT_EQ(game->window, controller->window);
  EXPECT_FLOAT_EQ(game->at.x, controller->at.x);
  // In one column the controller is stacked below the game's 60-pixel dummy.
  EXPECT_GT(controller->at.y, game->at.y + 60.0f);
  EXPECT_EQ(game->card_layout, 0);
}

TEST_F(MainWindow, WideDashboardWithASaveCard) {
  profile_.dashboard_pages = kSaveDashboard;
  SetWidth(1100.0f);
  Frames(2);
  const Placement* controller = Placed("controller");
  const Placement* save = Placed("save");
  ASSERT_TRUE(controller && save);
  // With a save card in the dashboard, the game card uses layout 0 and not the wide layout 1.
  EXPECT_EQ(Placed("game")->card_layout, 0);
  EXPECT_TRUE(in_child(controller, "dash_r"));
  EXPECT_FALSE(in_child(controller, "dash_ctrl"));
  EXPECT_EQ(save->in_dashboard_card, 0);

  // Three seats: the controller card gets its own fixed region and the save card its compact form.
  g_placements.clear();
  model_->players = 3;
  Frames(2);
  controller = Placed("controller");
  save = Placed("save");
  ASSERT_TRUE(controller && save);
  EXPECT_TRUE(in_child(controller, "dash_ctrl")) << controller->window;
  EXPECT_EQ(save->in_dashboard_card, 1);
  // The flag is set only while the save row draws and is back to 0 once the frame ends.
  EXPECT_EQ(g_qel_in_dashboard_card, 0);
  ImGuiWindow* ctrl = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::strstr(w->Name, "/dash_ctrl_")) ctrl = w;
  ASSERT_NE(ctrl, nullptr);
  EXPECT_GE(ctrl->Size.y, 100.0f);
  // The save card starts below the whole fixed controller region, within one pixel.
  EXPECT_GT(save->at.y, controller->at.y + ctrl->Size.y - 1.0f);
}

TEST_F(MainWindow, WideDashboardWithoutControllerShowsOnlyTheGame) {
  profile_.dashboard_pages = kNoControllerDashboard;
  SetWidth(1100.0f);
  Frames(2);
  EXPECT_NE(Placed("game"), nullptr);
  EXPECT_EQ(Placed("save"), nullptr);
  // Two frames, with the game row once in each; the save row is never drawn in this layout.
  EXPECT_EQ(g_placements.size(), 2u);  // the game card, once per frame
}

struct ReasonCase {
  const char* name;
  std::function<void(LauncherModel&, ConsoleProfile&)> setup;
  const char* reason;
};

TEST_F(MainWindow, DisabledPlayExplainsTheFirstReasonThatApplies) {
  auto rom = [](LauncherModel& m) {
    m.rom_selected = 1;
    std::strcpy(m.rom_path, "/roms/x.sfc");
    std::strcpy(m.size_text, "1.0 MiB");
  };
  // The cases list reasons in priority order. Each case sets flags that would trigger later
  // reasons as well, such as a running job, so the expected text proves which reason comes first.
  const std::vector<ReasonCase> cases = {
      {"system file before everything",
       [](LauncherModel& m, ConsoleProfile&) {
         m.needs_bios = 1;
         m.system_file_noun = "SCPH1001.BIN";
         m.job_running = 1;
       },
       "Select the SCPH1001.BIN first"},
      {"unusable BIOS",
       [&](LauncherModel& m, ConsoleProfile&) {
         rom(m);
         m.needs_bios = 1;
         m.bios_settled = 1;
       },
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
      {"no ROM before a running job",
       [](LauncherModel& m, ConsoleProfile&) { m.job_running = 1; },
       "Select a valid ROM first"},
      {"no size read, with the media noun",
       [&](LauncherModel& m, ConsoleProfile&) {
         rom(m);
         std::strcpy(m.size_text, "--");
         m.media_noun = "disc image";
       },
       "Select a valid disc image first"},
      {"failed disc verdict",
       [&](LauncherModel& m, ConsoleProfile& p) {
         rom(m);
         p.disc_console = 1;
         m.disc_verdict = 3;
         m.media_noun = "disc";
         m.job_running = 1;
       },
       "Select a verified disc first"},
      {"running job",
       [&](LauncherModel& m, ConsoleProfile&) {
         rom(m);
         m.job_running = 1;
         std::strcpy(m.advice, "Try another dump.");
       },
       "Wait for the current setup job to finish"},
      {"otherwise", [&](LauncherModel& m, ConsoleProfile&) { rom(m); }, "Select a valid ROM first"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model and profile for each case, so no flag carries over from one case to the next.
    LauncherModel m{};
    ConsoleProfile profile{};
    m.profile = &profile;
    c.setup(m, profile);
    char reason[1400];
    EXPECT_STREQ(qel_play_disabled_reason(&m, reason, sizeof reason), c.reason);
  }
  // Advice: the verdict line, then the advice below it.
  LauncherModel m{};
  rom(m);
  std::strcpy(m.advice, "This dump has a copier header.");
  char reason[1400];
  std::string text = qel_play_disabled_reason(&m, reason, sizeof reason);
  size_t newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos);
  // A non-empty verdict line comes before the newline, and the advice follows it unchanged.
  EXPECT_GT(newline, 0u);
  EXPECT_EQ(text.substr(newline + 1), "This dump has a copier header.");
}

TEST_F(MainWindow, HoveringTheDisabledPlayShowsItsTooltipAndAClickOpensTheWizard) {
  Frames(2);
  ASSERT_TRUE(Drawn("PLAY"));
  EXPECT_FALSE(Item("PLAY").enabled);
  const ObservedItem play = Item("PLAY");
  MoveTo(ImVec2((play.min.x + play.max.x) / 2, (play.min.y + play.max.y) / 2), Draw());
  Frames(1);
  // ImGui's first tooltip window, which is active while the disabled PLAY is hovered.
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(tooltip->Active);

  // A disabled PLAY does nothing on its own. With jobs offered it opens the setup wizard, but
  // still sets no action.
  Click("PLAY");  // without jobs nothing happens
  EXPECT_EQ(model_->setup_wizard_open, 0);
  EXPECT_EQ(model_->action, 0);
  model_->jobs_offered = 1;
  Click("PLAY");
  EXPECT_EQ(model_->setup_wizard_open, 1);
  EXPECT_EQ(model_->action, 0);
}

TEST_F(MainWindow, HostedShowsResumeAndQuitGameWithoutNetplay) {
  model_->hosted = 1;
  model_->netplay_available = 1;
  SelectRom();
  Frames(2);
  EXPECT_TRUE(Drawn("RESUME"));
  EXPECT_TRUE(Drawn("QUIT GAME"));
  EXPECT_FALSE(Drawn("PLAY"));
  // While hosted, NETPLAY is hidden even though netplay is available.
  EXPECT_FALSE(Drawn("NETPLAY"));
  EXPECT_LT(Item("QUIT GAME").max.x, Item("RESUME").min.x);
  Click("QUIT GAME");
  EXPECT_EQ(model_->action, kModelActionQuit);
}

TEST_F(MainWindow, NetplayButtonLeadsToTheModeScreen) {
  model_->netplay_available = 1;
  Frames(2);
  EXPECT_TRUE(Drawn("PLAY"));
  EXPECT_FALSE(Drawn("QUIT GAME"));
  ASSERT_TRUE(Drawn("NETPLAY"));
  Click("NETPLAY");
  EXPECT_EQ(model_->screen, kScreenNetplayMode);
  Frames(1);
  // The mode screen has no PLAY button of its own.
  EXPECT_FALSE(Drawn("PLAY"));  // not on the netplay mode screen
}

TEST_F(MainWindow, PlayWithoutModsLaunches) {
  SelectRom();
  Frames(2);
  ASSERT_TRUE(Item("PLAY").enabled);
  Click("PLAY");
  EXPECT_EQ(model_->action, kModelActionPlay);
}

TEST_F(MainWindow, PlayForTheBiosDialogOpensItAndAppliesNoPatch) {
  SelectRom();
  model_->needs_bios = 1;
  model_->bios_needs_prepare = 1;
  std::strcpy(model_->settings.bios_path, "/bios/scph1001.bin");
  model_->rom_patches_offered = 1;
  model_->settings.rom_patch_enabled = 1;
  std::strcpy(model_->settings.rom_patch_file, "/patches/fix.ips");
  Frames(2);
  ASSERT_TRUE(Item("PLAY").enabled);
  Click("PLAY");
  EXPECT_EQ(model_->bios_not_ready_open, 1);
  // The BIOS dialog opens first, and the patch status is untouched, so no patch was tried.
  EXPECT_EQ(model_->patch_status[0], 0);
  EXPECT_EQ(model_->action, 0);
}

TEST_F(MainWindow, PlayWithAFailingPatchShowsThePatchSection) {
  SelectRom();
  model_->rom_patches_offered = 1;
  model_->settings.rom_patch_enabled = 1;
  std::strcpy(model_->settings.rom_patch_file, "/patches/fix.ips");  // the ROM is not verified
  Frames(2);
  ASSERT_TRUE(Item("PLAY").enabled);
  Click("PLAY");
  EXPECT_EQ(model_->action, 0);
  EXPECT_EQ(model_->screen, kScreenMods);
  // Patching an unverified ROM fails, leaves a status, and opens the mods screen instead of
  // launching.
  EXPECT_NE(model_->patch_status[0], 0);
}

// Features for the lobby line: the names, which are enabled and which the mods page can use.
struct FakeFeatures {
  const char* names[4];
  int32_t enabled[4];
  bool usable[4];
  int32_t count;
};

int32_t feature_count(void* context) { return ((FakeFeatures*)context)->count; }
// The index is written as the id, so feature_usable can find its entry from the feature alone.
int32_t feature_get(void* context, int32_t index, ModsProviderFeature* out) {
  FakeFeatures* fake = (FakeFeatures*)context;
  std::memset(out, 0, sizeof *out);
  std::strcpy(out->name, fake->names[index]);
  std::snprintf(out->id, sizeof out->id, "%d", index);
  out->enabled = fake->enabled[index];
  return 1;
}
// feature_usable gets no context argument, so it reads the current case through this global.
FakeFeatures* g_features = nullptr;
bool feature_usable(const LauncherModel*, const void* feature) {
  return g_features->usable[std::atoi(((const ModsProviderFeature*)feature)->id)];
}

TEST_F(MainWindow, LobbyLineCountsEnabledUsableFeatures) {
  struct LineCase {
    FakeFeatures features;
    const char* line;
  };
  const LineCase cases[] = {
      {{{"Widescreen", "Fast text"}, {0, 0}, {true, true}, 2}, "Mods: vanilla match"},
      {{{"Widescreen", "Fast text"}, {0, 1}, {true, true}, 2}, "Mods: Fast text"},
      {{{"Widescreen", "Fast text", "Hard mode", "Old font"}, {1, 1, 1, 1}, {true, false, true, true}, 4},
       "Mods: Widescreen +2 more"},
  };
  g_qel_page_ops.mod_feature_usable = feature_usable;
  char line[192];
  // With no mods provider the line is just "LOBBY".
  EXPECT_STREQ(qel_lobby_mods_line(model_.get(), line, sizeof line), "LOBBY");
  for (const LineCase& c : cases) {
    // A mutable copy for the provider's non-const context. The model's pointer is cleared before
    // provider and features leave scope.
    FakeFeatures features = c.features;
    g_features = &features;
    ModsProvider provider{};
    provider.context = &features;
    provider.provider_feature_count = feature_count;
    provider.provider_feature_get = feature_get;
    model_->mods_provider = &provider;
    EXPECT_STREQ(qel_lobby_mods_line(model_.get(), line, sizeof line), c.line);
    model_->mods_provider = nullptr;
  }
  g_features = nullptr;
}

// An empty error text makes the status fall back to the generic failure message.
const char* empty_error(void*) { return ""; }
int32_t failing_commit(void*, const char*) { return 0; }

TEST_F(MainWindow, PlayWithAFailingCommitShowsTheModsScreen) {
  SelectRom();
  ModsProvider provider{};
  provider.provider_commit = failing_commit;
  provider.provider_error = empty_error;
  model_->mods_provider = &provider;
  PrepareWorker worker;
  g_qel_prepare_worker = &worker;
  Frames(2);
  Click("PLAY");
  EXPECT_EQ(model_->action, 0);
  EXPECT_EQ(model_->screen, kScreenMods);
  EXPECT_STREQ(model_->mods_status, "The mod operation failed.");
}

TEST_F(MainWindow, ModsButtonFollowsTheProviderAndItsPermission) {
  Frames(2);
  EXPECT_TRUE(Drawn("Settings"));
  EXPECT_FALSE(Drawn("Mods"));
  ModsProvider provider{};
  model_->mods_provider = &provider;
  // While exit is requested the Mods button is drawn but disabled, and clicking it leaves the
  // screen unchanged.
  model_->exit_requested = 1;  // mods not allowed
  Frames(1);
  ASSERT_TRUE(Drawn("Mods"));
  EXPECT_FALSE(Item("Mods").enabled);
  Click("Mods");
  EXPECT_EQ(model_->screen, kScreenDashboard);
  model_->exit_requested = 0;
  Frames(1);
  Click("Mods");
  EXPECT_EQ(model_->screen, kScreenMods);
}

TEST_F(MainWindow, BackFromTheLobbyListGoesToTheModeScreen) {
  model_->netplay_available = 1;
  model_->screen = kScreenLobbyList;
  Frames(2);
  EXPECT_TRUE(Drawn("Set player name"));
  ASSERT_TRUE(Drawn("< Back"));
  // "Set player name" sits to the left of the back button.
  EXPECT_LT(Item("Set player name").max.x, Item("< Back").min.x);
  Click("< Back");
  EXPECT_EQ(model_->screen, kScreenNetplayMode);
  Frames(1);
  Click("< Back");
  EXPECT_EQ(model_->screen, kScreenDashboard);
}

TEST_F(MainWindow, LeavingALobbyReturnsToTheListInTheSameFrame) {
  model_->netplay_available = 1;
  model_->screen = kScreenLobbyRoom;
  // A lobby room with no lobby behind it falls back to the list within the frame itself.
  Frames(1);
  EXPECT_EQ(model_->screen, kScreenLobbyList);
}

TEST_F(MainWindow, NetplayFooterNarrowAndWide) {
  model_->netplay_available = 1;
  model_->screen = kScreenLobbyList;
  SetWidth(700.0f);
  Frames(2);
  // At 700 pixels the footer actions collapse into one Actions menu; at 1100 each gets its own
  // button.
  EXPECT_TRUE(Drawn("Actions##np_footer"));
  EXPECT_FALSE(Drawn("Host Lobby"));
  SetWidth(1100.0f);
  Frames(1);
  EXPECT_FALSE(Drawn("Actions##np_footer"));
  EXPECT_TRUE(Drawn("Host Lobby"));
  EXPECT_TRUE(Drawn("Network Settings"));
  EXPECT_TRUE(Drawn("Refresh"));
  EXPECT_TRUE(Drawn("Automatch"));
  EXPECT_FALSE(Item("Automatch").enabled);  // no service
}

TEST_F(MainWindow, RestoreDefaultsQuestion) {
  model_->has_defaults = 1;
  model_->defaults.volume = 80;
  model_->settings.volume = 20;
  model_->restore_defaults_open = 1;
  // Three frames let the modal open before its buttons can be clicked.
  Frames(3);
  ASSERT_TRUE(Drawn("Cancel"));
  Click("Cancel");
  EXPECT_EQ(model_->restore_defaults_open, 0);
  EXPECT_EQ(model_->settings.volume, 20);
  Frames(2);
  // After Cancel, the popup is closed again within two frames.
  EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());

  model_->restore_defaults_open = 1;
  Frames(3);
  ASSERT_TRUE(Drawn("Restore Defaults"));
  Click("Restore Defaults");
  EXPECT_EQ(model_->restore_defaults_open, 0);
  // Restoring copies the defaults over the settings, so 20 becomes 80.
  EXPECT_EQ(model_->settings.volume, 80);
}

TEST_F(MainWindow, SkipLauncherCheckBoxAsksThenConfirms) {
  Frames(2);
  Click("Skip launcher on boot");
  // Turning it on only raises the question; the setting changes only after confirmation.
  EXPECT_EQ(model_->skip_launcher_question, 1);
  EXPECT_EQ(model_->settings.skip_launcher, 0);
  Frames(3);
  ASSERT_TRUE(Drawn("Skip on Boot"));
  Click("Skip on Boot");
  EXPECT_EQ(model_->skip_launcher_question, 0);
  EXPECT_EQ(model_->settings.skip_launcher, 1);
  // Turning it off needs no question.
  Frames(3);
  Click("Skip launcher on boot");
  EXPECT_EQ(model_->settings.skip_launcher, 0);
  EXPECT_EQ(model_->skip_launcher_question, 0);
}

int g_fmv_jobs_started = 0;
// Clears the question, so the dialog closes once a job has started.
void start_fmv_job(LauncherModel* model) {
  ++g_fmv_jobs_started;
  model->fmv_optimize_question = 0;
}

TEST_F(MainWindow, FmvQuestionStartsItsJobOrIsDismissed) {
  model_->fmv_optimize_question = 1;
  Frames(3);
  ASSERT_TRUE(Drawn("Start training"));
  // With no starter installed, the Start button is disabled, but Cancel still clears the question.
  EXPECT_FALSE(Item("Start training").enabled);  // no job runner in the program
  Click("Cancel");
  EXPECT_EQ(model_->fmv_optimize_question, 0);

  g_fmv_jobs_started = 0;
  g_qel_start_fmv_optimize_job = start_fmv_job;
  model_->fmv_optimize_question = 1;
  Frames(4);
  ASSERT_TRUE(Item("Start training").enabled);
  Click("Start training");
  EXPECT_EQ(g_fmv_jobs_started, 1);
}

TEST_F(MainWindow, NoQuestionWhilePreparationRuns) {
  PrepareWorker worker;
  // While preparation runs, no question is shown and no popup opens. running is reset at the end
  // of the test.
  worker.running = 1;
  g_qel_prepare_worker = &worker;
  model_->restore_defaults_open = 1;
  Frames(3);
  EXPECT_FALSE(Drawn("Restore Defaults"));
  EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
  worker.running = 0;
}

TEST_F(MainWindow, ControllerScreenDrawsItsListedPage) {
  model_->screen = kScreenController;
  Frames(1);
  const Placement* page = Placed("controller_config");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(in_child(page, "body"));
  g_placements.clear();
  // An empty controller list draws no page at all.
  const char* const unlisted[] = {nullptr};
  profile_.controller_pages = unlisted;
  Frames(1);
  EXPECT_TRUE(g_placements.empty());
}

TEST_F(MainWindow, CreditsScreenWithoutCredits) {
  model_->screen = kScreenCredits;
  Frames(2);
  EXPECT_TRUE(Drawn("< Back"));
  bool credits_page = false;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    credits_page |= std::strstr(w->Name, "/credits_page_") != nullptr && w->Active;
  EXPECT_TRUE(credits_page);
}

}  // namespace
