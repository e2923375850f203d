// The controller summary and configuration pages in a headless ImGui context: this build's SNES
// selection with its bindings in config.ini, seats and pads, the deadzone slider, Auto Map All with
// Escape and a held trigger, the saved-profile notes, and the other families' blocks and layouts.
#include "launcher/pages/settings/controller.h"

#include <SDL3/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/bindings/binds.h"
#include "launcher/bindings/console_stores.h"
#include "launcher/bindings/rebind_filter.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/pages/settings/settings_screen.h"
#include "mods/mods_provider.h"
#include "tests/launcher/bindings/binds_model.h"
#include "tests/launcher/support/fake_netplay_service.h"
#include "tests/launcher/support/lobby_records.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/launcher/support/key_events.h"
#include "tests/support/test_support.h"

namespace {

const char kGuidA[] = "030000005e0400008e02000000007801";
const char kGuidB[] = "03000000de280000ff11000001000000";
constexpr uint32_t kPadA = 5;
constexpr uint32_t kPadB = 6;

SDL_Event Axis(int axis, int16_t value, uint32_t which) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.which = which;
  e.gaxis.axis = (uint8_t)axis;
  e.gaxis.value = value;
  return e;
}

bool g_pad_rest = true;
bool StubAtRest(uint32_t) { return g_pad_rest; }
uint32_t StubButtons(uint32_t) { return 0; }

class ControllerPages : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    ASSERT_TRUE(scratch_.enter("controller_pages"));
    dir_ = scratch_.path();
    psx_keybinds_forget();
    n64_input_forget();
    nes_keybinds_forget();
    genesis_settings_forget();
    gb_prefs_forget();
    qel_controller_pages_reset();
    saved_registry_ = g_binds_pad_registry;
    g_binds_pad_registry = BindsPadRegistry{g_qel_gamepads, &g_qel_gamepad_count, StubAtRest, StubButtons};
    g_pad_rest = true;
    g_qel_gamepad_count = 0;
    binds_ = std::make_unique<BindsModel>();
  }
  void TearDown() override {
    qel_controller_pages_reset();
    g_qel_gamepad_count = 0;
    g_binds_pad_registry = saved_registry_;
    ASSERT_TRUE(scratch_.leave());
    HeadlessImGui::TearDown();
  }

  // The family's model with bindings loaded from the scratch folder; player 1 on pad A when asked.
  LauncherModel& Init(const char* console, bool on_pad_a = false) {
    binds_ = std::make_unique<BindsModel>();
    LauncherModel& m = binds_->Init(console, on_pad_a ? kGuidA : nullptr);
    if (on_pad_a) {
      m.pad_instance[0] = (int32_t)kPadA;
      std::snprintf(m.pad_name[0], sizeof m.pad_name[0], "Pad A");
    }
    binds_load(&m, "config.ini", nullptr);
    return m;
  }
  LauncherModel& M() { return binds_->m; }

  void AddPad(uint32_t id, const char* name, const char* guid) {
    QelGamepadItem& pad = g_qel_gamepads[g_qel_gamepad_count++];
    pad = QelGamepadItem{};
    pad.id = id;
    std::snprintf(pad.name, sizeof pad.name, "%s", name);
    std::snprintf(pad.guid, sizeof pad.guid, "%s", guid);
  }

  std::function<void()> Page(void (*page)(LauncherModel*, const QelTheme*)) {
    return [this, page] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("controller_test", nullptr, ImGuiWindowFlags_NoDecoration);
      page(&M(), &theme_);
      ImGui::End();
    };
  }
  std::function<void()> Config() { return Page(qel_controller_config_page); }
  std::function<void()> Summary() { return Page(qel_controller_page); }
  void Frames(const std::function<void()>& draw, int n) {
    for (int i = 0; i < n; ++i) Frame(draw);
  }
  void ClickAt(ImVec2 at, const std::function<void()>& draw) {
    MoveTo(at, draw);
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    Frame(draw);
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    Frame(draw);
  }
  // The click arms the sequence; the page starts the first capture on the next frame.
  void StartAutoMap() {
    Click("Auto Map All", Config());
    Frame(Config());
  }
  bool Filter(const SDL_Event& e) { return qel_rebind_event_filter(&M(), &e); }
  std::string File(const std::string& name) const { return tw_test::read_text(dir_ + "/" + name); }

  std::unique_ptr<BindsModel> binds_;
  BindsPadRegistry saved_registry_{};
  tw_test::ScratchWorkingDir scratch_;
  std::string dir_;
};

// ---- This build's selection ----

TEST_F(ControllerPages, SnesConfigPageShowsItsBlockAndAThreeColumnGrid) {
  LauncherModel& m = Init("snes");
  m.settings.source[0] = 1;
  Frames(Config(), 2);
  for (const char* label : {"##csrc", "Save Profile", "Rename", "Delete Profile", "##dz", "Auto Map All",
                            "Reset to Defaults"})
    EXPECT_TRUE(Drawn(label)) << label;
  for (const char* absent : {"Invert X", "##gyro_meter", "Map All Bindings", "##pakkind", "Rename Gamepad",
                             "Mouse acts as the Zapper", "cam:0"})
    EXPECT_FALSE(Drawn(absent)) << absent;
  // The profile buttons need a pad with a GUID.
  EXPECT_FALSE(Item("Save Profile").enabled);
  EXPECT_FALSE(Item("Delete Profile").enabled);
  // Columns Up/Down/Left/Right, A/B/X/Y, L/R/Start/Select.
  for (int a = 0; a < 12; ++a) ASSERT_TRUE(Drawn("bind:" + std::to_string(a))) << a;
  auto x = [this](int a) { return Item("bind:" + std::to_string(a)).min.x; };
  auto y = [this](int a) { return Item("bind:" + std::to_string(a)).min.y; };
  for (int col = 0; col < 3; ++col)
    for (int row = 1; row < 4; ++row) {
      EXPECT_EQ(x(col * 4 + row), x(col * 4)) << col << "," << row;
      EXPECT_GT(y(col * 4 + row), y(col * 4 + row - 1));
    }
  EXPECT_LT(x(0), x(4));
  EXPECT_LT(x(4), x(8));
  EXPECT_EQ(y(0), y(4));
  EXPECT_EQ(y(4), y(8));
}

// A seat on a pad edits its [GamepadMap] row in config.ini: page click, capture, filter, file.
TEST_F(ControllerPages, SnesPadRowsAreBoundThroughConfigIni) {
  AddPad(kPadA, "Pad A", kGuidA);
  LauncherModel& m = Init("snes", true);
  Frames(Config(), 2);
  EXPECT_TRUE(Item("Save Profile").enabled);
  Click("bind:0", Config());  // Up
  ASSERT_TRUE(m.capture.active);
  EXPECT_TRUE(m.capture.on_pad);
  EXPECT_EQ(m.capture.row, 0);
  EXPECT_TRUE(Filter(Axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30000, kPadA)));
  EXPECT_FALSE(m.capture.active);
  EXPECT_NE(File("config.ini").find("Controls = R2, DpadDown, DpadLeft, DpadRight"), std::string::npos)
      << File("config.ini");
  EXPECT_STREQ(m.labels.pad[0][0], "R2");
}

// A key a hotkey holds is refused: the row keeps listening, and the refusal is drawn in that row's
// cell, right under its button, where the player is looking; the next key is taken.
TEST_F(ControllerPages, AKeyAHotkeyHoldsIsRefusedUnderTheRowBeingEdited) {
  LauncherModel& m = Init("snes");
  m.settings.source[0] = 1;
  Frames(Config(), 2);
  Click("bind:3", Config());  // Right
  ASSERT_TRUE(m.capture.active);
  const std::string keys = File("keybinds.ini");
  EXPECT_TRUE(Filter(KeyPress(SDL_SCANCODE_F)));
  EXPECT_TRUE(m.capture.active);
  EXPECT_EQ(File("keybinds.ini"), keys);
  Frames(Config(), 2);
  const std::string refusal = "F is taken by FPS readout";
  ASSERT_TRUE(Drawn(refusal));
  const ObservedItem& text = Item(refusal);
  const ObservedItem& button = Item("bind:3");
  ExpectRightUnder(text, button);
  EXPECT_TRUE(Filter(KeyPress(SDL_SCANCODE_M)));
  EXPECT_FALSE(m.capture.active);
  EXPECT_STREQ(m.labels.key[0][3], "M");
  Frames(Config(), 2);
  EXPECT_FALSE(Drawn(refusal));
}

// Reset to Defaults brings player 1's A back to X, which Pause took meanwhile: nothing refused it,
// so the row tells it under A's button, inside the bindings card, in a capture refusal's words,
// and keeps telling it until one side moves. No key is changed behind the player's back.
TEST_F(ControllerPages, AKeyResetToDefaultsGivesToAHotkeyTooIsToldUnderTheRow) {
  ASSERT_TRUE(tw_test::write_text("keybinds.ini", "[player1]\na       = K\n"));
  ASSERT_TRUE(tw_test::write_text("config.ini", "[KeyMap]\nPause = X\n"));
  LauncherModel& m = Init("snes");
  m.settings.source[0] = 1;
  const std::string clash = "X is taken by Pause";
  Frames(Config(), 2);
  EXPECT_FALSE(Drawn(clash));
  Click("Reset to Defaults", Config());
  Frames(Config(), 2);
  EXPECT_STREQ(m.labels.key[0][4], "X");
  EXPECT_NE(File("config.ini").find("[KeyMap]\nPause = X\n"), std::string::npos) << File("config.ini");
  ASSERT_TRUE(Drawn(clash));
  const ObservedItem& text = Item(clash);
  const ObservedItem& button = Item("bind:4");
  ExpectRightUnder(text, button);
  const ImRect card = CardRect("cfg_binds");
  EXPECT_TRUE(card.Contains(ImRect(text.min, text.max))) << "the clash stays inside the bindings card";
  EXPECT_LT(text.max.y, Item("Reset to Defaults").min.y) << "above the buttons under the table";
  // A with another key: the clash is gone.
  Click("bind:4", Config());
  EXPECT_TRUE(Filter(KeyPress(SDL_SCANCODE_M)));
  Frames(Config(), 2);
  EXPECT_STREQ(m.labels.key[0][4], "M");
  EXPECT_FALSE(Drawn(clash));
}

// ---- Seats and pads ----

TEST_F(ControllerPages, ASecondSeatCannotPickTheFirstSeatsPad) {
  AddPad(kPadA, "Pad A", kGuidA);
  AddPad(kPadB, "Pad B", kGuidB);
  LauncherModel& m = Init("snes", true);
  auto draw = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("entries", nullptr, ImGuiWindowFlags_NoDecoration);
    qel_source_selector(&M(), 1);
    ImGui::End();
  };
  Frames(draw, 2);
  ASSERT_TRUE(Drawn("src:Pad A"));
  ASSERT_TRUE(Drawn("src:Pad B"));
  EXPECT_FALSE(Item("src:Pad A").enabled);
  EXPECT_TRUE(Item("src:Pad B").enabled);
  EXPECT_TRUE(Item("src:None").enabled);
  Click("src:Pad A", draw);
  EXPECT_EQ(m.settings.source[1], 0);
  EXPECT_STREQ(m.settings.pad_guid[1], "");
  Click("src:Pad B", draw);
  EXPECT_EQ(m.settings.source[1], 2);
  EXPECT_STREQ(m.settings.pad_guid[1], kGuidB);
  EXPECT_EQ(m.pad_instance[1], (int32_t)kPadB);
  // The first seat may still keep its own pad.
  auto first = [this] {
    ImGui::Begin("entries");
    qel_source_selector(&M(), 0);
    ImGui::End();
  };
  Frames(first, 2);
  EXPECT_TRUE(Item("src:Pad A").enabled);
  EXPECT_FALSE(Item("src:Pad B").enabled);
}

TEST_F(ControllerPages, NoPadLeavesADisabledEntry) {
  Init("snes");
  auto draw = [this] {
    ImGui::Begin("entries");
    qel_source_selector(&M(), 0);
    ImGui::End();
  };
  Frames(draw, 2);
  ASSERT_TRUE(Drawn("src:(no gamepad connected)"));
  EXPECT_FALSE(Item("src:(no gamepad connected)").enabled);
}

TEST_F(ControllerPages, SummaryTabsSelectASeatAndConfigureOpensIt) {
  LauncherModel& m = Init("snes");
  Frames(Summary(), 2);
  ASSERT_TRUE(Drawn("ptab0"));
  ASSERT_TRUE(Drawn("ptab1"));
  EXPECT_FALSE(Drawn("ptab2"));
  Click("ptab1", Summary());
  EXPECT_EQ(g_qel_controller_seat, 1);
  Frames(Summary(), 2);
  Click("Configure", Summary());
  EXPECT_EQ(m.selected_player, 1);
  EXPECT_EQ(m.screen, kScreenController);
  // One seat: no tabs.
  m.players = 1;
  Frames(Summary(), 2);
  EXPECT_FALSE(Drawn("ptab0"));
  EXPECT_EQ(g_qel_controller_seat, 0);
}

// The card says "connected" only for a source that is there: the keyboard always is; a gamepad
// seat needs a pad (its own when it names one), else it says "no gamepad"; no source "not assigned".
TEST_F(ControllerPages, TheCardSaysConnectedOnlyForASourceThatIsThere) {
  struct Case {
    int32_t source;
    const char* guid;
    bool pad_attached;
    const char* status;
  } cases[] = {{1, "", false, "status:connected"},         {2, "", false, "status:no gamepad"},
               {2, "", true, "status:connected"},          {2, kGuidB, true, "status:no gamepad"},
               {2, kGuidA, true, "status:connected"},      {0, "", true, "status:not assigned"}};
  for (const Case& c : cases) {
    g_qel_gamepad_count = 0;
    if (c.pad_attached) AddPad(kPadA, "Pad A", kGuidA);
    LauncherModel& m = Init("snes");
    m.settings.source[0] = c.source;
    std::snprintf(m.settings.pad_guid[0], sizeof m.settings.pad_guid[0], "%s", c.guid);
    m.pad_instance[0] = 0;
    g_qel_controller_seat = 0;
    Frames(Summary(), 2);
    EXPECT_TRUE(Drawn(c.status)) << c.source << " " << c.guid << " " << c.pad_attached;
  }
}

FakeMember Member(const char* name, int32_t slot) {
  FakeMember member;
  member.name = name;
  member.slot = slot;
  return member;
}

// Seat 0's card in a netplay build names the player's own netplay slot: the settled match's, or
// before a match settles the lobby member with the player's name.
TEST_F(ControllerPages, NetplayHeaderNamesThePlayersOwnSlot) {
  struct Case {
    const char* what;
    int32_t settle_result;
    int32_t ready;
    int32_t settled_slot;
    const char* settings_name;
    const char* saved_name;
    std::vector<FakeMember> members;
    const char* header;
  };
  const std::vector<Case> cases = {
      {"a settled match", 1, 1, 1, "Ann", "", {Member("Ann", 0)}, "PLAYER 2 / NETPLAY"},
      {"in the lobby, by the settings' name", 0, 0, 0, "Bea", "", {Member("Ann", 0), Member("Bea", 1)},
       "PLAYER 2 / NETPLAY"},
      {"in the lobby, by the service's name", 0, 0, 0, "", "Cid", {Member("Ann", 0), Member("Cid", 3)},
       "PLAYER 4 / NETPLAY"},
      {"a member without a slot: its place in the list", 0, 0, 0, "Bea", "",
       {Member("Ann", 0), Member("Dee", 1), Member("Bea", -1)}, "PLAYER 3 / NETPLAY"},
      {"no member of that name", 0, 0, 0, "Eve", "", {Member("Ann", 1)}, "PLAYER 1 / NETPLAY"},
      {"a record the service filled but not ready", 1, 0, 3, "Bea", "", {Member("Ann", 0), Member("Bea", 1)},
       "PLAYER 2 / NETPLAY"},
      {"a ready record without a local slot", 1, 1, -1, "Bea", "", {Member("Ann", 0), Member("Bea", 1)},
       "PLAYER 2 / NETPLAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeNetplayService fake;
    lobby_fake_fill_records(&fake);
    fake.settle_result = c.settle_result;
    fake.settled_record.ready = c.ready;
    fake.settled_record.local_slot = c.settled_slot;
    fake.saved_player_name = c.saved_name;
    fake.members = c.members;
    LauncherModel& m = Init("snes");
    m.netplay_available = 1;
    m.netplay = fake.table();
    std::snprintf(m.settings.player_name, sizeof m.settings.player_name, "%s", c.settings_name);
    Frames(Summary(), 2);
    EXPECT_TRUE(Drawn(c.header));
    m.netplay = nullptr;
  }
  // Without the member operations: slot 0.
  FakeNetplayService fake;
  fake.settle_result = 0;
  fake.members = {Member("Bea", 1)};
  fake.table()->member_count = nullptr;
  LauncherModel& m = Init("snes");
  m.netplay_available = 1;
  m.netplay = fake.table();
  std::snprintf(m.settings.player_name, sizeof m.settings.player_name, "Bea");
  Frames(Summary(), 2);
  EXPECT_TRUE(Drawn("PLAYER 1 / NETPLAY"));
  m.netplay = nullptr;
}

// ---- Deadzone ----

TEST_F(ControllerPages, DeadzoneSliderWidensAbove50AndNarrowsAgain) {
  LauncherModel& m = Init("snes");
  m.settings.deadzone_percent[0] = 30;
  Frames(Config(), 2);
  const ObservedItem slider = Item("##dz");
  ImVec2 right(slider.max.x - 1.0f, (slider.min.y + slider.max.y) * 0.5f);
  ImVec2 left(slider.min.x + 1.0f, right.y);
  ClickAt(right, Config());
  EXPECT_EQ(m.settings.deadzone_percent[0], 50);  // 0..50
  m.settings.deadzone_percent[0] = 80;
  Frames(Config(), 1);
  ClickAt(right, Config());
  EXPECT_EQ(m.settings.deadzone_percent[0], 100);  // above 50: 0..100
  ClickAt(left, Config());
  EXPECT_EQ(m.settings.deadzone_percent[0], 0);
  ClickAt(right, Config());
  EXPECT_EQ(m.settings.deadzone_percent[0], 50);  // back to 0..50
}

// ---- Auto Map All ----

TEST_F(ControllerPages, AutoMapAllWalksTheGridOneKeyAtATime) {
  LauncherModel& m = Init("snes");
  m.settings.source[0] = 1;
  Frames(Config(), 2);
  StartAutoMap();
  ASSERT_TRUE(m.capture.active);
  EXPECT_EQ(m.capture.row, 0);
  EXPECT_FALSE(m.capture.on_pad);
  EXPECT_TRUE(Drawn("Cancel Auto Map"));
  EXPECT_TRUE(Filter(KeyPress(SDL_SCANCODE_W)));
  Frame(Config());
  ASSERT_TRUE(m.capture.active);
  EXPECT_EQ(m.capture.row, 1);
  EXPECT_STREQ(m.labels.key[0][0], "W");
  // Cancel Auto Map ends the sequence.
  Click("Cancel Auto Map", Config());
  EXPECT_EQ(g_qel_automap_step, -1);
  EXPECT_FALSE(m.capture.active);
  Frames(Config(), 2);
  EXPECT_FALSE(m.capture.active);
  EXPECT_TRUE(Drawn("Auto Map All"));
}

// The capture filter takes the Escape, so the page learns of it from the capture state and stops
// the whole mapping, not just the one capture.
TEST_F(ControllerPages, EscapeDuringAutoMapEndsTheWholeMapping) {
  LauncherModel& m = Init("snes");
  m.settings.source[0] = 1;
  Frames(Config(), 2);
  StartAutoMap();
  ASSERT_TRUE(Filter(KeyPress(SDL_SCANCODE_W)));
  Frame(Config());
  ASSERT_EQ(m.capture.row, 1);
  EXPECT_TRUE(Filter(KeyPress(SDL_SCANCODE_ESCAPE)));  // consumed: ImGui never sees it
  Frames(Config(), 3);
  EXPECT_EQ(g_qel_automap_step, -1);
  EXPECT_EQ(g_qel_automap_player, -1);
  EXPECT_FALSE(m.capture.active);
  EXPECT_TRUE(Drawn("Auto Map All"));
  // An Escape from an earlier single capture does not stop the next mapping at once.
  Click("bind:5", Config());
  ASSERT_TRUE(Filter(KeyPress(SDL_SCANCODE_ESCAPE)));
  Frame(Config());
  StartAutoMap();
  EXPECT_TRUE(m.capture.active);
  EXPECT_EQ(m.capture.row, 0);
}

TEST_F(ControllerPages, EscapeBetweenCapturesEndsTheMappingToo) {
  AddPad(kPadA, "Pad A", kGuidA);
  LauncherModel& m = Init("snes", true);
  Frames(Config(), 2);
  StartAutoMap();
  ASSERT_TRUE(m.capture.active);
  ASSERT_TRUE(Filter(Axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30000, kPadA)));
  g_pad_rest = false;  // the trigger is still held: no capture runs, so ImGui gets the Escape
  Frame(Config());
  EXPECT_FALSE(m.capture.active);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  Frame(Config());
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  g_pad_rest = true;
  Frames(Config(), 2);
  EXPECT_EQ(g_qel_automap_step, -1);
  EXPECT_FALSE(m.capture.active);
}

// A held trigger binds one row: the next capture waits until the pad is back at rest.
TEST_F(ControllerPages, AHeldTriggerFillsOneRow) {
  AddPad(kPadA, "Pad A", kGuidA);
  LauncherModel& m = Init("snes", true);
  Frames(Config(), 2);
  StartAutoMap();
  ASSERT_TRUE(m.capture.active);
  ASSERT_TRUE(m.capture.on_pad);
  ASSERT_EQ(m.capture.row, 0);
  EXPECT_TRUE(Filter(Axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30000, kPadA)));
  g_pad_rest = false;
  for (int i = 0; i < 5; ++i) {
    Frame(Config());
    EXPECT_FALSE(m.capture.active);
    EXPECT_FALSE(Filter(Axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, (int16_t)(31000 + i), kPadA)));  // not taken
  }
  g_pad_rest = true;
  Frame(Config());
  ASSERT_TRUE(m.capture.active);
  EXPECT_EQ(m.capture.row, 1);
  EXPECT_NE(File("config.ini").find("Controls = R2, DpadDown, DpadLeft"), std::string::npos) << File("config.ini");
}

TEST_F(ControllerPages, AutoMapEndsAfterTheLastAction) {
  LauncherModel& m = Init("snes");
  m.settings.source[0] = 1;
  Frames(Config(), 2);
  StartAutoMap();
  // No key of a default hotkey (F is FPS readout's): the game would run both, so it is refused.
  const SDL_Scancode keys[12] = {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D,
                                 SDL_SCANCODE_E, SDL_SCANCODE_M, SDL_SCANCODE_G, SDL_SCANCODE_H,
                                 SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L};
  for (int a = 0; a < 12; ++a) {
    ASSERT_TRUE(m.capture.active) << a;
    ASSERT_EQ(m.capture.row, a);
    ASSERT_TRUE(Filter(KeyPress(keys[a])));
    Frame(Config());
  }
  EXPECT_EQ(g_qel_automap_step, -1);
  EXPECT_FALSE(m.capture.active);
  EXPECT_STREQ(m.labels.key[0][11], "L");
}

// ---- Saved-profile notes ----

TEST_F(ControllerPages, ProfileSavedShowsOnlyAfterTheFileWasWritten) {
  struct Case {
    const char* console;
    bool on_pad;
    const char* file;
    int32_t note;
    const char* success;  // null: the family shows no success note
  };
  const Case cases[] = {
      {"n64", true, "input.ini", kQelSaveNoteN64Pad, "Input Profile Saved!"},
      {"psx", true, "input.ini", kQelSaveNotePsxPad, "Input Profile Saved!"},
      {"psx", false, "keybinds.ini", kQelSaveNotePsxKeyboard, "Input Profile Saved!"},
      {"snes", true, "config.ini", kQelSaveNoteSnes, nullptr},
  };
  for (const Case& c : cases) {
    for (bool blocked : {false, true}) {
      SCOPED_TRACE(std::string(c.console) + (c.on_pad ? " pad" : " keyboard") + (blocked ? " blocked" : ""));
      std::filesystem::remove_all(dir_ + "/" + c.file + ".tmp");
      std::filesystem::remove(dir_ + "/" + c.file);
      psx_keybinds_forget();
      qel_controller_pages_reset();
      AddPad(kPadA, "Pad A", kGuidA);
      LauncherModel& m = Init(c.console, c.on_pad);
      if (!c.on_pad) m.settings.source[0] = 1;
      g_qel_gamepad_count = 0;
      if (blocked) {
        ASSERT_EQ(mkdir((dir_ + "/" + c.file + ".tmp").c_str(), 0755), 0);
      }
      Frames(Config(), 2);
      EXPECT_EQ(qel_save_note_text(c.note), nullptr);
      const std::string before = File(c.file);
      Click("Save Profile", Config());
      const char* note = qel_save_note_text(c.note);
      if (blocked) {
        ASSERT_NE(note, nullptr);
        EXPECT_NE(std::string(note).find("Could not save"), std::string::npos);
        EXPECT_EQ(File(c.file), before);  // kept as it was
      } else {
        EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + c.file));
        if (c.success) {
          EXPECT_STREQ(note, c.success);
        } else {
          EXPECT_EQ(note, nullptr);
        }
      }
      Frames(Config(), 160);  // 2.5 s at 60 frames a second
      EXPECT_EQ(qel_save_note_text(c.note), nullptr);
    }
  }
  std::filesystem::remove_all(dir_ + "/config.ini.tmp");
}

TEST_F(ControllerPages, RenameOkIsDisabledWhileTheNameIsEmpty) {
  AddPad(kPadA, "Pad A", kGuidA);
  LauncherModel& m = Init("snes", true);
  m.pad_name[0][0] = '\0';
  Frames(Config(), 2);
  Click("Rename", Config());
  Frames(Config(), 2);
  ASSERT_TRUE(Drawn("OK"));
  EXPECT_FALSE(Item("OK").enabled);
  Click("Cancel", Config());
  Frames(Config(), 2);
  EXPECT_FALSE(Drawn("OK"));
  // With a name, OK stores it as the pad's profile name.
  std::snprintf(m.pad_name[0], sizeof m.pad_name[0], "Couch Pad");
  Click("Rename", Config());
  Frames(Config(), 2);
  ASSERT_TRUE(Item("OK").enabled);
  Click("OK", Config());
  EXPECT_NE(File("config.ini").find("Name = Couch Pad"), std::string::npos) << File("config.ini");
  EXPECT_NE(File("config.ini").find("NameCustom = 1"), std::string::npos);
}

// ---- Other families ----

TEST_F(ControllerPages, PlayStationKeyboardLayoutHasTwoSlotsInThreeColumnsOfEight) {
  LauncherModel& m = Init("psx");
  m.settings.source[0] = 1;
  Frames(Config(), 2);
  EXPECT_TRUE(Drawn("Map All Bindings"));
  EXPECT_FALSE(Drawn("Auto Map All"));
  EXPECT_FALSE(Item("Rename Gamepad").enabled);
  auto at = [this](int a, int slot) { return Item("bind:" + std::to_string(a) + ":" + std::to_string(slot)).min; };
  EXPECT_EQ(at(0, 0).x, at(16, 0).x);  // Up and L-Stick Up share the first column
  EXPECT_EQ(at(6, 0).y, at(0, 0).y);   // Cross heads the second
  EXPECT_GT(at(6, 0).x, at(0, 0).x);
  EXPECT_GT(at(8, 0).x, at(6, 0).x);   // L1 heads the third
  EXPECT_GT(at(0, 1).x, at(0, 0).x);
  EXPECT_EQ(Item("bind:0:0").max.x - Item("bind:0:0").min.x, 112.0f);
  Click("bind:4:1", Config());
  EXPECT_TRUE(m.capture.active);
  EXPECT_EQ(m.capture.row, 4);
  EXPECT_EQ(m.capture.slot, 1);
}

TEST_F(ControllerPages, PlayStationPadLayoutAndProfileButtons) {
  AddPad(kPadA, "Pad A", kGuidA);
  LauncherModel& m = Init("psx", true);
  Frames(Config(), 2);
  EXPECT_TRUE(Drawn("bind:23"));
  EXPECT_EQ(Item("bind:0").max.x - Item("bind:0").min.x, 140.0f);
  EXPECT_TRUE(Item("Rename Gamepad").enabled);
  EXPECT_TRUE(Item("Delete Gamepad").enabled);
  EXPECT_FALSE(Drawn("Rename"));
  g_pad_rest = false;  // the click's pad still holds a button: the capture waits for release
  Click("bind:7", Config());
  EXPECT_TRUE(m.capture.active);
  EXPECT_TRUE(m.capture.on_pad);
  EXPECT_TRUE(m.capture.wait_pad_release);
}

TEST_F(ControllerPages, N64BlocksFollowTheDescriptor) {
  LauncherModel& m = Init("n64");
  m.settings.source[0] = 1;
  m.mouse_offered = 1;
  m.motion_offered = 1;
  m.light_gun_offered = 1;
  Frames(Config(), 2);
  for (const char* label : {"Invert X", "Invert Y", "##msens", "##mbtn0", "##mbtn2", "##gyro_meter", "##gyrosens",
                            "Mouse acts as the Zapper", "Rename Gamepad", "Delete Gamepad", "Auto Map All"})
    EXPECT_TRUE(Drawn(label)) << label;
  EXPECT_TRUE(Drawn("##pakkind"));  // the N64 seats have pak ports
  Click("Invert X", Config());
  EXPECT_EQ(m.settings.mouse_invert_x, 1);
  // Player 2 has no motion block; a hidden binding table ends the page before the Zapper.
  m.selected_player = 1;
  m.hide_binding_table = 1;
  Frames(Config(), 2);
  EXPECT_FALSE(Drawn("##gyro_meter"));
  EXPECT_FALSE(Drawn("Auto Map All"));
  EXPECT_FALSE(Drawn("Mouse acts as the Zapper"));
  // A seat beyond the pak ports has no pak block.
  m.selected_player = 3;
  m.players = 4;
  Frames(Config(), 2);
  EXPECT_TRUE(Drawn("##pakkind"));
  m.players = 2;
  m.selected_player = 2;
  Frames(Config(), 2);
  EXPECT_FALSE(Drawn("##pakkind"));
}

TEST_F(ControllerPages, GridThatDoesNotFitFallsBackToColumnsByWidth) {
  LauncherModel& m = Init("nes");
  m.settings.source[0] = 1;
  Frames(Config(), 2);
  for (int a = 0; a < 8; ++a) ASSERT_TRUE(Drawn("bind:" + std::to_string(a))) << a;
  // 1100 px fit four columns of one-slot cells, filled row by row.
  EXPECT_EQ(Item("bind:0").min.y, Item("bind:3").min.y);
  EXPECT_GT(Item("bind:4").min.y, Item("bind:3").min.y);
  EXPECT_EQ(Item("bind:4").min.x, Item("bind:0").min.x);
}

int32_t CameraFeatureCount(void*) { return 2; }
int32_t CameraFeatureGet(void*, int32_t index, ModsProviderFeature* out) {
  std::snprintf(out->id, sizeof out->id, "f%d", index);
  out->enabled = 1;
  out->camera_controls = index == 1;
  return 1;
}

TEST_F(ControllerPages, CameraBlockForAnEnabledCameraFeature) {
  LauncherModel& m = Init("nes");
  m.settings.source[0] = 1;
  Frames(Config(), 2);
  EXPECT_FALSE(Drawn("cam:0"));
  ModsProvider mods{};
  mods.provider_feature_count = CameraFeatureCount;
  mods.provider_feature_get = CameraFeatureGet;
  m.mods_provider = &mods;
  Frames(Config(), 2);
  ASSERT_TRUE(Drawn("cam:0"));
  ASSERT_TRUE(Drawn("cam:11"));
  Click("cam:3", Config());
  EXPECT_TRUE(m.capture.extra_key_active);
  EXPECT_EQ(m.capture.extra_key_index, 3);
  EXPECT_TRUE(Filter(KeyPress(SDL_SCANCODE_KP_6)));
  EXPECT_FALSE(m.capture.extra_key_active);
  m.mods_provider = nullptr;
}

TEST_F(ControllerPages, PadStylesFromTheProfileOrTheBuiltInPair) {
  LauncherModel& m = Init("genesis");
  m.controller_type_offered = 1;
  m.controller_type_per_player = 1;
  Frames(Summary(), 2);
  ASSERT_TRUE(Drawn("style:3-Button"));
  ASSERT_TRUE(Drawn("style:6-Button"));
  Click("style:6-Button", Summary());
  EXPECT_EQ(m.settings.controller_type[0], 1);
  // Without a list: "Analog" and "D-Pad", Analog greyed for a keyboard seat.
  LauncherModel& snes = Init("snes");
  snes.controller_type_offered = 1;
  snes.controller_type_per_player = 1;
  snes.settings.source[0] = 1;
  Frames(Summary(), 2);
  ASSERT_TRUE(Drawn("style:Analog"));
  EXPECT_FALSE(Item("style:Analog").enabled);
  EXPECT_TRUE(Item("style:D-Pad").enabled);
}

// A family that keeps its bindings in the settings: the table shows and captures the settings' codes.
TEST_F(ControllerPages, SettingsBindingsShowAndTakeTheSettingsCodes) {
  AddPad(kPadA, "Pad A", kGuidA);
  LauncherModel& m = Init("nds", true);
  ASSERT_TRUE(m.bindings_in_settings);
  Frames(Config(), 2);
  ASSERT_TRUE(Drawn("bind:11"));
  EXPECT_FALSE(Drawn("bind:12"));
  Click("bind:4", Config());
  ASSERT_TRUE(m.capture.active);
  ASSERT_TRUE(m.capture.on_pad);
  SDL_Event press{};
  press.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  press.gbutton.which = kPadA;
  press.gbutton.button = SDL_GAMEPAD_BUTTON_EAST;
  press.gbutton.down = true;
  EXPECT_TRUE(Filter(press));
  EXPECT_EQ(m.settings.pad_binds[0][4], SDL_GAMEPAD_BUTTON_EAST + 1);
  // A keyboard seat edits the key codes.
  m.settings.source[0] = 1;
  Frames(Config(), 2);
  Click("bind:5", Config());
  ASSERT_TRUE(m.capture.active);
  EXPECT_FALSE(m.capture.on_pad);
  EXPECT_TRUE(Filter(KeyPress(SDL_SCANCODE_J)));
  EXPECT_EQ(m.settings.key_binds[0][5], SDL_SCANCODE_J);
}

TEST(ControllerPageTable, RowsDrawTheControllerPages) {
  EXPECT_EQ(g_qel_page_rows[1].draw, qel_section_controller_draw);
  EXPECT_EQ(g_qel_page_rows[11].draw, qel_section_controller_config_draw);
}

}  // namespace
