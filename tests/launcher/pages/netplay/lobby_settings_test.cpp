/*
 * Exercises the lobby's match settings, mod-file checks, mods panel and host PLAY footer
 * headlessly against the fake lobby service, using a mods provider that answers per-feature file
 * queries from a static table. The LobbySettings fixture points the model at that provider and
 * resets the file-prompt globals before each test. Its helpers return draw lambdas, so Frame and
 * Click can redraw identical content on every frame. LobbyModsDialog reuses the fixture and adds
 * feature callbacks to the same provider for the mods panel.
 */
#include "launcher/pages/netplay/lobby_settings.h"

#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mods_provider.h"
#include "tests/launcher/pages/netplay/lobby_fixture.h"

namespace {

// A mods provider whose features each need the files listed for them; a file is missing until ready.
struct FileNeed {
  std::string package;
  std::string feature;
  std::string id;
  std::string label;
  // Zero keeps the file missing; Get copies this into the resource's ready flag.
  int32_t ready = 0;
};
struct ResourceProvider {
  // Static so the plain function pointers in the provider table can reach it; it outlives each
  // test, so SetUp clears it.
  static inline std::vector<FileNeed> needs;
  static inline std::vector<std::string> asked;  // "package/feature" per count query

  // Counts entries matching both package and feature, e.g. needs pkg/a, pkg/b, pkg/b give 2 for
  // "pkg","b", and logs every query so a test can check which features were asked about.
  static int32_t Count(void*, const char* package, const char* feature) {
    asked.push_back(std::string(package) + "/" + feature);
    int32_t n = 0;
    for (const FileNeed& need : needs) n += need.package == package && need.feature == feature;
    return n;
  }
  static int32_t Get(void*, const char* package, const char* feature, int32_t index, ModsProviderResource* out) {
    // Zeroed first so a lookup past the last match hands back an empty resource along with the 0
    // result.
    memset(out, 0, sizeof(*out));
    for (const FileNeed& need : needs) {
      // Because of short-circuiting, index drops only on entries of this package and feature, so
      // it counts among matches alone: for index 1 of pkg/b the first pkg/b entry turns 1 into 0
      // and is skipped, and the second one is returned.
      if (need.package != package || need.feature != feature || index-- != 0) continue;
      snprintf(out->id, sizeof(out->id), "%s", need.id.c_str());
      snprintf(out->label, sizeof(out->label), "%s", need.label.c_str());
      // Every file this provider reports is marked required; only ready tells them apart.
      out->required = 1;
      out->ready = need.ready;
      return 1;
    }
    return 0;
  }
  // Only the two resource callbacks are set and the rest stay null; LobbyModsDialog fills in the
  // feature callbacks later on the copy the fixture holds.
  static ModsProvider Table() {
    ModsProvider provider{};
    provider.provider_feature_resource_count = Count;
    provider.provider_feature_resource_get = Get;
    return provider;
  }
};

class LobbySettings : public LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    ResourceProvider::needs.clear();
    ResourceProvider::asked.clear();
    provider_ = ResourceProvider::Table();
    // The model keeps a pointer to this member copy, so it stays valid for the whole test.
    model_->mods_provider = &provider_;
    // These globals carry the files prompt's state across frames and would leak between tests
    // without a reset.
    g_qel_mod_files_prompt_open = 0;
    g_qel_missing_files_key.clear();
  }
  std::function<void()> MatchSettingsDraw(bool host) {
    return [this, host] {
      // A fixed origin and size keep item rectangles the same between frames, so a click lands
      // where the control was last drawn.
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600.0f, 500.0f));
      ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
      qel_lobby_match_settings(model_.get(), &theme_, fake_.table(), host);
      ImGui::End();
    };
  }
  std::function<void()> FilesDraw() {
    return [this] { qel_lobby_mod_files_needed(model_.get(), &theme_, fake_.table(), true); };
  }
  // Clicks into the field, queues the text, then presses and releases Enter, each on its own
  // frame, so the typed value is committed before the caller reads it.
  void Type(const std::string& field, const char* text, const std::function<void()>& draw) {
    Click(field, draw);
    ImGui::GetIO().AddInputCharactersUTF8(text);
    Frame(draw);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    Frame(draw);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    Frame(draw);
  }
  FakeLobbyMod InstalledMod(const char* id, const char* features) {
    FakeLobbyMod mod;
    mod.id = id;
    mod.name = id;
    mod.installed = 1;
    mod.feature_ids = features;
    return mod;
  }
  ModsProvider provider_{};
};

// Typed values are clamped before they reach both the model and the service: delay 25 becomes 20
// and 1 becomes 2, prediction 40 becomes 16 and 0 becomes 2.
TEST_F(LobbySettings, TypedInputDelayAndPredictionAreClampedAndSent) {
  model_->manual_input_delay = 1;
  model_->manual_input_prediction = 1;
  fake_.rollback_enabled = 1;  // prediction is locked under delay-sync
  auto draw = MatchSettingsDraw(true);
  // Two frames first so the window and fields have settled into place before the first click.
  Frame(draw);
  Frame(draw);
  const struct {
    const char* field;
    const char* typed;
    int32_t stored;
  } cases[] = {{"##lobby_input_delay", "25", 20},
               {"##lobby_input_delay", "1", 2},
               {"##lobby_input_prediction", "40", 16},
               {"##lobby_input_prediction", "0", 2}};
  for (const auto& c : cases) {
    Type(c.field, c.typed, draw);
    bool delay = std::strcmp(c.field, "##lobby_input_delay") == 0;
    EXPECT_EQ(delay ? model_->input_delay : model_->input_prediction, c.stored) << c.field << " " << c.typed;
    EXPECT_EQ(delay ? fake_.input_delay : fake_.input_prediction, c.stored) << c.field << " " << c.typed;
  }
}

// The host copies the service's delay once (9) and then keeps its own value when the service later
// says 12. A guest follows the service on every frame, and a guest value of 30 is clamped to 20.
TEST_F(LobbySettings, GuestsFollowTheServiceWhileTheHostReadsItOncePerOpening) {
  fake_.input_delay = 9;
  Frame(MatchSettingsDraw(true));
  EXPECT_EQ(model_->input_delay, 9);
  fake_.input_delay = 12;
  Frame(MatchSettingsDraw(true));
  EXPECT_EQ(model_->input_delay, 9);  // the host's own edits are not overwritten
  Frame(MatchSettingsDraw(false));
  EXPECT_EQ(model_->input_delay, 12);
  fake_.input_delay = 30;
  Frame(MatchSettingsDraw(false));
  EXPECT_EQ(model_->input_delay, 20);
}

// "a,,b" queries only pkg/a and pkg/b, skipping the empty piece. rom and rom2 share a label and
// come back as one entry keeping the first feature, a. bios is ready and left out.
TEST_F(LobbySettings, FeatureIdsSkipEmptyPiecesAndFilesAreListedOnce) {
  ResourceProvider::needs = {{"pkg", "a", "rom", "Other game ROM"}, {"pkg", "b", "rom2", "Other game ROM"},
                             {"pkg", "b", "bios", "BIOS", 1}};
  fake_.lobby_mods = {InstalledMod("pkg", "a,,b")};
  std::vector<MissingModFile> list = qel_lobby_missing_files(model_.get(), fake_.table());
  EXPECT_EQ(ResourceProvider::asked, (std::vector<std::string>{"pkg/a", "pkg/b"}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].resource.label, "Other game ROM");
  EXPECT_EQ(list[0].feature_id, "a");
}

// Entries are split on ';' and empty ones skipped. A package/feature with files yields their
// labels, one without files yields the feature name ("plain"), and an entry without a slash such
// as "other" adds nothing.
TEST_F(LobbySettings, ModsTextNamesRequiredFilesOrTheFeature) {
  ResourceProvider::needs = {{"pkg", "feat", "r1", "Disc one"}, {"pkg", "feat", "r2", "Disc two"}};
  EXPECT_EQ(qel_lobby_mods_text(model_.get(), "pkg/feat;other"), "Disc one, Disc two");
  EXPECT_EQ(qel_lobby_mods_text(model_.get(), "pkg/plain;;pkg/feat"), "plain, Disc one, Disc two");
  EXPECT_EQ(qel_lobby_mods_text(model_.get(), ""), "");
}

TEST_F(LobbySettings, FilesPromptReopensOnlyWhenTheListGrows) {
  ResourceProvider::needs = {{"pkg", "a", "r1", "First file"}};
  fake_.lobby_mods = {InstalledMod("pkg", "a")};
  // The prompt appears only on the second frame, once the missing list has been taken in.
  Frame(FilesDraw());
  Frame(FilesDraw());
  ASSERT_TRUE(Drawn("Later"));
  Click("Later", FilesDraw());
  EXPECT_EQ(g_qel_mod_files_prompt_open, 0);
  Frame(FilesDraw());
  EXPECT_FALSE(Drawn("Later"));

  // A second missing file makes the list longer than when the prompt was dismissed, so it opens
  // again.
  ResourceProvider::needs.push_back({"pkg", "a", "r2", "Second file"});
  Frame(FilesDraw());
  Frame(FilesDraw());
  EXPECT_TRUE(Drawn("Later"));
  Click("Later", FilesDraw());

  ResourceProvider::needs.pop_back();  // one became ready: fewer, so no prompt
  Frame(FilesDraw());
  Frame(FilesDraw());
  EXPECT_FALSE(Drawn("Later"));
  EXPECT_EQ(g_qel_mod_files_prompt_open, 0);
}

}  // namespace

namespace {

// One feature the host may switch, remembering what was asked of it.
struct FeatureProvider {
  static inline int32_t enabled = 0;
  static inline int32_t enable_calls = 0;
  static int32_t Count(void*) { return 1; }
  static int32_t Get(void*, int32_t index, ModsProviderFeature* out) {
    memset(out, 0, sizeof(*out));
    if (index != 0) return 0;
    snprintf(out->id, sizeof(out->id), "%s", "turbo");
    snprintf(out->package_id, sizeof(out->package_id), "%s", "pkg");
    snprintf(out->name, sizeof(out->name), "%s", "Turbo");
    out->enabled = enabled;
    return 1;
  }
  static int32_t Enable(void*, const char*, const char*, int32_t on) {
    ++enable_calls;
    enabled = on;
    return 1;
  }
};

// Inherits the resource provider setup, so the panel also sees the file needs of any test that
// sets them.
class LobbyModsDialog : public LobbySettings {
 protected:
  std::function<void()> Draw(bool host) {
    return [this, host] { qel_lobby_mods_panel(model_.get(), &theme_, fake_.table(), host); };
  }
};

TEST_F(LobbyModsDialog, TheHostsSwitchReachesTheProviderAndTellsTheRoom) {
  FeatureProvider::enabled = 0;
  FeatureProvider::enable_calls = 0;
  // Set after SetUp built the table, so they are added to the provider_ the model already points
  // at.
  provider_.provider_feature_count = FeatureProvider::Count;
  provider_.provider_feature_get = FeatureProvider::Get;
  provider_.provider_feature_enable = FeatureProvider::Enable;
  model_->lobby_mods_open = 1;
  Frame(Draw(true));
  Frame(Draw(true));
  ASSERT_TRUE(Drawn("en:pkg/turbo"));
  // A host click on the feature's switch calls Enable once with on and tells the service through
  // lobby_mods_changed.
  Click("en:pkg/turbo", Draw(true));
  EXPECT_EQ(FeatureProvider::enable_calls, 1);
  EXPECT_EQ(FeatureProvider::enabled, 1);
  EXPECT_TRUE(fake_.called("lobby_mods_changed"));
  Click("Close", Draw(true));
  EXPECT_EQ(model_->lobby_mods_open, 0);
}

TEST_F(LobbyModsDialog, AGuestFetchesMissingModsOnlyWhereDownloadsAreSupported) {
  FakeLobbyMod missing;
  missing.id = "pkg";
  missing.name = "Pkg";
  missing.version = "1.0";
  // Two identical missing entries feed the panel, which still draws a single Download All.
  fake_.lobby_mods = {missing, missing};
  model_->lobby_mods_open = 1;
  Frame(Draw(false));
  Frame(Draw(false));
  ASSERT_TRUE(Drawn("Download All"));
  Click("Download All", Draw(false));
  EXPECT_TRUE(fake_.called("download_missing_mods"));

  // With downloads unsupported the bulk button is gone and each mod's own get button is drawn but
  // disabled.
  fake_.mod_downloads_supported = 0;
  for (FakeLobbyMod& mod : fake_.lobby_mods) mod.progress = -1;
  Frame(Draw(false));
  EXPECT_FALSE(Drawn("Download All"));
  ASSERT_TRUE(Drawn("get:pkg"));
  EXPECT_FALSE(Item("get:pkg").enabled);
}

}  // namespace

namespace {

// The host's PLAY waits while mod files are missing here or a guest still has files to select, and
// says which when hovered.
TEST_F(LobbySettings, HostPlayWaitsForModFilesHereAndAtTheGuests) {
  HostWithGuest();
  SelectRom();
  fake_.lobby_mods = {InstalledMod("pkg", "a")};
  // The window is wider than the 1000-unit footer width passed in, so PLAY is not clipped.
  auto footer = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100.0f, 80.0f));
    ImGui::Begin("footer", nullptr, ImGuiWindowFlags_NoDecoration);
    qel_lobby_footer(model_.get(), &theme_, 10.0f, 46.0f, 1000.0f);
    ImGui::End();
  };
  // Hovers the middle of PLAY, then logs one frame's drawn text to the ImGui buffer and copies it
  // before LogFinish, so the tooltip's wording can be searched.
  auto hover_text = [&] {
    const ObservedItem& play = Item("##lobby_play");
    MoveTo(ImVec2((play.min.x + play.max.x) * 0.5f, (play.min.y + play.max.y) * 0.5f), footer);
    std::string text;
    Frame([&] {
      ImGui::LogToBuffer();
      footer();
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
    });
    return text;
  };
  const struct {
    int32_t ready_here;        // the file this lobby's mod needs is selected here
    int32_t guest_needs_files;
    const char* why;           // null: PLAY is enabled
  } cases[] = {
      {0, 0, "Select the files this lobby's mods need first"},
      {1, 1, "Waiting for every player to select the files this lobby's mods need"},
      {1, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why ? c.why : "enabled");
    // ready_here becomes the only file's ready flag: 0 keeps this machine short of a file.
    ResourceProvider::needs = {{"pkg", "a", "rom", "Other game ROM", c.ready_here}};
    fake_.members[1].mods_known = 1;
    fake_.members[1].needs_files = c.guest_needs_files;
    // A guest with files still to select names the feature it needs; an empty list goes with
    // needs_files 0.
    fake_.members[1].needed_features = c.guest_needs_files ? "pkg/a" : "";
    Frame(footer);
    ASSERT_TRUE(Drawn("##lobby_play"));
    EXPECT_EQ(Item("##lobby_play").enabled, c.why == nullptr);
    if (c.why) EXPECT_NE(hover_text().find(c.why), std::string::npos);
  }
}

}  // namespace
