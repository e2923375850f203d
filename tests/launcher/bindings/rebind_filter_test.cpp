// The capture filter: a table of hand-built SDL events (and real virtual pads where the pad's state
// matters) against what is consumed, which file changes and what capture stays armed.
#include "launcher/bindings/rebind_filter.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "launcher/bindings/binds.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/model/players.h"
#include "launcher/shell/platform.h"
#include "tests/launcher/bindings/binds_fixture.h"
#include "tests/launcher/bindings/binds_model.h"
#include "tests/launcher/support/key_events.h"

namespace {

// The GUID given to the model for pad consoles, and the instance id that Load puts in
// pad_instance[0].
const char kGuid[] = "030000005e0400008e02000000007801";
constexpr uint32_t kPadId = 5;

// The event carries the pad instance in "which", so the filter can ignore other pads, as in the
// "other pads" case.
SDL_Event Button(int button, uint32_t which = kPadId, bool down = true) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
  e.gbutton.which = which;
  e.gbutton.button = (uint8_t)button;
  e.gbutton.down = down;
  return e;
}
SDL_Event Axis(int axis, int16_t value, uint32_t which = kPadId) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.which = which;
  e.gaxis.axis = (uint8_t)axis;
  e.gaxis.value = value;
  return e;
}
// Mouse events carry only the button number, with no device id.
SDL_Event Mouse(int button) {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.button = (uint8_t)button;
  return e;
}

class RebindFilterTest : public BindsTest {
 protected:
  static void SetUpTestSuite() {
    // The dummy video driver is set before SDL_Init, so the suite needs no display. Init runs once
    // per suite.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
  void TearDown() override {
    // Gamepads are closed before their virtual joysticks are detached.
    for (SDL_Gamepad* pad : pads_) SDL_CloseGamepad(pad);
    for (SDL_JoystickID id : attached_) SDL_DetachVirtualJoystick(id);
    // The registry can point into a test's local arrays, so it is cleared before those go out of
    // scope.
    g_binds_pad_registry = {};
    BindsTest::TearDown();
  }

  LauncherModel& Load(const char* console, bool on_pad) {
    // Every case starts from the same config.ini, with one [GamepadMap] entry.
    Write("config.ini", "[GamepadMap]\nControls = DpadUp\n");
    LauncherModel& m = model_.Init(console, on_pad ? kGuid : nullptr);
    // The filter matches pad events against this instance id.
    if (on_pad) m.pad_instance[0] = (int32_t)kPadId;
    binds_load(&m, "config.ini", nullptr);
    return m;
  }

  // A virtual gamepad opened as SDL's gamepad; its GUID is the same at every attach.
  SDL_JoystickID AttachPad() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = "Virtual Pad";
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(id, 0u) << SDL_GetError();
    attached_.push_back(id);
    SDL_Gamepad* pad = SDL_OpenGamepad(id);
    EXPECT_NE(pad, nullptr) << SDL_GetError();
    pads_.push_back(pad);
    return id;
  }
  void DetachPad(SDL_JoystickID id) {
    // The pad is closed and removed from both lists, so TearDown does not close or detach it a
    // second time.
    for (size_t i = 0; i < pads_.size(); ++i)
      if (SDL_GetGamepadID(pads_[i]) == id) {
        SDL_CloseGamepad(pads_[i]);
        pads_.erase(pads_.begin() + (long)i);
        break;
      }
    SDL_DetachVirtualJoystick(id);
    std::erase(attached_, id);
  }
  void SetButton(SDL_JoystickID id, int button, bool down) {
    SDL_SetJoystickVirtualButton(SDL_GetJoystickFromID(id), button, down);
    // SDL_UpdateGamepads makes SDL's view of the pad match the virtual state set just above.
    SDL_UpdateGamepads();
  }
  void SetAxis(SDL_JoystickID id, int axis, int16_t value) {
    SDL_SetJoystickVirtualAxis(SDL_GetJoystickFromID(id), axis, value);
    SDL_UpdateGamepads();
  }
  // The registry entry of a connected pad.
  static QelGamepadItem Item(SDL_JoystickID id) {
    QelGamepadItem item{};
    item.id = id;
    std::snprintf(item.name, sizeof item.name, "%s", SDL_GetJoystickNameForID(id));
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), item.guid, sizeof item.guid);
    return item;
  }

  BindsModel model_;
  std::vector<SDL_JoystickID> attached_;
  std::vector<SDL_Gamepad*> pads_;
};

// What is armed after an event: r row capture, p pad row capture, h hotkey, e extra key, g guided.
std::string Armed(const LauncherModel& m) {
  std::string s;
  if (m.capture.active) s += m.capture.on_pad ? "p" : "r";
  if (m.capture.hotkey_active) s += "h";
  if (m.capture.extra_key_active) s += "e";
  if (m.capture.guided) s += "g";
  return s;
}

TEST_F(RebindFilterTest, EventTable) {
  using Arm = std::function<void(LauncherModel*)>;
  const Arm none = [](LauncherModel*) {};
  const Arm key_row = [](LauncherModel* m) { launcher_key_capture_begin(m, 4); };
  const Arm hotkey = [](LauncherModel* m) { launcher_hotkey_capture_begin(m, 1); };
  const Arm extra = [](LauncherModel* m) { launcher_extra_key_capture_begin(m, 0); };
  // Both flags are set after the two begins, so all three captures are armed at once whatever each
  // begin does to the others.
  const Arm all_three = [](LauncherModel* m) {
    launcher_hotkey_capture_begin(m, 1);
    launcher_key_capture_begin(m, 4);
    m->capture.hotkey_active = 1;
    m->capture.extra_key_active = 1;
  };
  auto pad_row = [](int row) { return [row](LauncherModel* m) { launcher_pad_capture_begin(m, row); }; };
  auto slot_row = [](int row, int slot) {
    return [row, slot](LauncherModel* m) { launcher_binding_capture_begin_slot(m, row, slot); };
  };
  struct Case {
    const char* what;
    const char* console;
    bool on_pad;
    Arm arm;
    std::vector<SDL_Event> events;
    // The table's values are taken from this loop: a stick push needs a magnitude of at least
    // 20,000. On the PlayStation, sticks (axis 1) only count on stick rows, while triggers (axis
    // 5) count on any row. Row 0 accepts only d-pad up (SDL button 11), and cross ignores d-pad
    // buttons.
    bool consumed;  // by the last event
    const char* changed;
    const char* armed;
  } cases[] = {
      {"escape, nothing armed", "snes", false, none, {KeyPress(SDL_SCANCODE_ESCAPE)}, false, "", ""},
      {"escape cancels all three", "nes", false, all_three, {KeyPress(SDL_SCANCODE_ESCAPE)}, true, "", ""},
      {"escape, hotkey", "snes", false, hotkey, {KeyPress(SDL_SCANCODE_ESCAPE)}, true, "", ""},
      {"escape, extra key", "nes", false, extra, {KeyPress(SDL_SCANCODE_ESCAPE)}, true, "", ""},
      {"a key stores the row", "snes", false, key_row, {KeyPress(SDL_SCANCODE_Q)}, true, "keybinds.ini", ""},
      {"clicks wait", "snes", false, key_row, {Mouse(1)}, true, "", "r"},
      {"mouse on two-key consoles", "psx", false, slot_row(7, 1), {Mouse(3)}, true, "keybinds.ini", ""},
      {"backspace unbinds", "snes", false, key_row, {KeyPress(SDL_SCANCODE_BACKSPACE)}, true, "keybinds.ini", ""},
      {"held backspace does not", "snes", false, key_row, {KeyPress(SDL_SCANCODE_BACKSPACE, SDL_KMOD_NONE, true)}, true, "",
       "r"},
      {"ctrl alone waits", "snes", false, hotkey, {KeyPress(SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL)}, true, "", "h"},
      {"ctrl+r", "snes", false, hotkey, {KeyPress(SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL), KeyPress(SDL_SCANCODE_R, SDL_KMOD_LCTRL)},
       true, "config.ini", ""},
      {"comma is refused", "snes", false, hotkey, {KeyPress(SDL_SCANCODE_COMMA, SDL_KMOD_LCTRL)}, true, "", "h"},
      {"backspace stores None", "snes", false, hotkey, {KeyPress(SDL_SCANCODE_BACKSPACE)}, true, "config.ini", ""},
      {"camera key", "nes", false, extra, {KeyPress(SDL_SCANCODE_K)}, true, "keybinds.ini", ""},
      {"19,999 is ignored", "psx", true, pad_row(18), {Axis(0, -19999), Axis(0, 19999)}, true, "", "p"},
      {"-20,000 is taken", "psx", true, pad_row(18), {Axis(0, -20000)}, true, "input.ini", ""},
      {"20,000 is taken", "psx", true, pad_row(19), {Axis(0, 20000)}, true, "input.ini", ""},
      {"sticks only on stick rows", "psx", true, pad_row(6), {Axis(1, 30000)}, true, "", "p"},
      {"triggers on any row", "psx", true, pad_row(6), {Axis(5, 30000)}, true, "input.ini", ""},
      {"up takes only d-pad up", "psx", true, pad_row(0), {Button(0), Button(12)}, true, "", "p"},
      {"up: d-pad up", "psx", true, pad_row(0), {Button(11)}, true, "input.ini", ""},
      {"cross ignores the d-pad", "psx", true, pad_row(6), {Button(11), Button(14)}, true, "", "p"},
      {"other pads are ignored", "psx", true, pad_row(6), {Button(0, kPadId + 1)}, true, "", "p"},
      {"keys wait on a pad row", "psx", true, pad_row(6), {KeyPress(SDL_SCANCODE_Q)}, true, "", "p"},
      {"snes stick is refused, capture ends", "snes", true, pad_row(4), {Axis(0, -25000)}, true, "", ""},
      {"snes pad button", "snes", true, pad_row(4), {Button(2)}, true, "config.ini", ""},
      {"pad backspace unbinds", "snes", true, pad_row(4), {KeyPress(SDL_SCANCODE_BACKSPACE)}, true, "config.ini", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case works in its own folder, so the before and after snapshots see only that case's
    // files.
    const std::string folder = EnterFolder("case" + std::to_string(n++));
    // A fresh model per case, so no capture state carries over.
    model_ = BindsModel{};
    LauncherModel& m = Load(c.console, c.on_pad);
    c.arm(&m);
    const auto before = Snapshot(folder);
    bool consumed = false;
    for (const SDL_Event& e : c.events) consumed = qel_rebind_event_filter(&m, &e);
    const auto after = Snapshot(folder);
    EXPECT_EQ(consumed, c.consumed) << c.what;
    EXPECT_EQ(Changed(before, after), c.changed) << c.what;
    EXPECT_EQ(Armed(m), c.armed) << c.what;
    // A page running a sequence of captures learns of the Escape the filter took.
    bool escape_taken = std::string(c.what).rfind("escape", 0) == 0 && c.consumed;
    EXPECT_EQ(m.capture.escape_cancelled != 0, escape_taken) << c.what;
    // Back to the fixture folder, so the next EnterFolder starts from the same place.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
}

TEST_F(RebindFilterTest, WrittenValuesOfTheTable) {
  LauncherModel& m = Load("psx", true);
  // The secondary slot of action 7 (square) takes the right mouse button.
  launcher_binding_capture_begin_slot(&m, 7, 1);
  SDL_Event click = Mouse(3);
  qel_rebind_event_filter(&m, &click);
  EXPECT_STREQ(m.labels.key_secondary[0][7], "Mouse3");
  launcher_pad_capture_begin(&m, 18);
  SDL_Event push = Axis(0, -20000);
  qel_rebind_event_filter(&m, &push);
  EXPECT_STREQ(m.labels.pad[0][18], "leftx-");
  launcher_hotkey_capture_begin(&m, 1);
  // Ctrl alone keeps the hotkey capture waiting. The X with Ctrl and Shift completes it.
  SDL_Event ctrl = KeyPress(SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL), shift_x = KeyPress(SDL_SCANCODE_X, SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT);
  qel_rebind_event_filter(&m, &ctrl);
  qel_rebind_event_filter(&m, &shift_x);
  EXPECT_STREQ(m.labels.hotkey[1], "Ctrl+Shift+X");
  // Hotkey 1 is written to config.ini as the Reset entry.
  EXPECT_NE(Read("config.ini").find("Reset = Ctrl+Shift+X\n"), std::string::npos);
}

TEST_F(RebindFilterTest, GuidedSequenceWaitsForThePadToRest) {
  LauncherModel& m = Load("psx", true);
  SDL_JoystickID id = AttachPad();
  m.pad_instance[0] = (int32_t)id;
  // Guided mapping starts with the first pad row, row 0.
  launcher_map_all_bindings_begin(&m);
  ASSERT_TRUE(m.capture.on_pad);
  ASSERT_EQ(m.capture.row, 0);
  SDL_Event up = Button(11, id);
  // The virtual pad's state is set to match each event, so SDL's view of the pad agrees with it.
  SetButton(id, 11, true);
  EXPECT_TRUE(qel_rebind_event_filter(&m, &up));
  // Storing row 0 moves to row 1 and waits for the pad to come to rest before taking more input.
  EXPECT_EQ(m.capture.row, 1);
  EXPECT_TRUE(m.capture.wait_pad_release);
  // Still held, then a stick just outside the rest zone: the wait stays and nothing is stored.
  SDL_Event down = Button(12, id);
  // Down arrives while up is still held, so it is ignored during the wait.
  qel_rebind_event_filter(&m, &down);
  SetButton(id, 11, false);
  // 8000 is just outside the rest zone, so the release alone does not end the wait.
  SetAxis(id, 0, 8000);
  SDL_Event release = Button(11, id, false);
  qel_rebind_event_filter(&m, &release);
  EXPECT_TRUE(m.capture.wait_pad_release);
  EXPECT_EQ(m.capture.row, 1);
  // Within +-7,999 the pad is at rest: the wait clears, the event itself is not used.
  SetAxis(id, 0, -7999);
  SDL_Event drift = Axis(0, -7999, id);
  qel_rebind_event_filter(&m, &drift);
  EXPECT_FALSE(m.capture.wait_pad_release);
  EXPECT_EQ(m.capture.row, 1);
  // Now that the wait is over, the same down event is stored for row 1, so the label reads
  // "dpdown".
  qel_rebind_event_filter(&m, &down);
  EXPECT_EQ(m.capture.row, 2);
  char label[32];
  psx_pad_binding_label(binds_psx_pad_store_path(), kGuid, 1, label, sizeof label);
  EXPECT_STREQ(label, "dpdown");
}

TEST_F(RebindFilterTest, AssistChordsNeedSelectAndAButton) {
  // The model keeps a pointer to the action names, so the array is static to outlive this test's
  // statements.
  model_.d.assist_action_count = 2;
  static const char* kActions[] = {"Slow", "Skip"};
  model_.d.assist_actions = kActions;
  LauncherModel& m = Load("snes", false);
  SDL_JoystickID id = AttachPad();
  launcher_assist_capture_begin(&m, 1, 1);
  SDL_Event select = Button(SDL_GAMEPAD_BUTTON_BACK, id);
  SetButton(id, SDL_GAMEPAD_BUTTON_BACK, true);
  qel_rebind_event_filter(&m, &select);
  // Select is held and its button event arrives, but no chord is stored yet.
  EXPECT_EQ(Armed(m), "p");  // Select alone is the chord's modifier
  SDL_Event a = Button(SDL_GAMEPAD_BUTTON_SOUTH, id);
  qel_rebind_event_filter(&m, &a);
  // Chords are 1000 plus a bit for each button: Back is bit 4 (16) and South is bit 0 (1), so the
  // code is 1017.
  EXPECT_EQ(m.settings.assist_pads[1], 1000 + (1 << SDL_GAMEPAD_BUTTON_BACK) + (1 << SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_EQ(Armed(m), "");
  char label[32];
  qel_pad_binding_label(m.settings.assist_pads[1], label, sizeof label);
  EXPECT_STREQ(label, "a + select");
  // A plain axis push.
  launcher_assist_capture_begin(&m, 0, 1);
  SDL_Event push = Axis(1, -20000, id);
  qel_rebind_event_filter(&m, &push);
  // Axis codes are 100 plus twice the axis, plus 1 when positive: axis 1 pushed negative gives 100
  // + 2 + 0 = 102.
  EXPECT_EQ(m.settings.assist_pads[0], 102);
}

TEST_F(RebindFilterTest, PadPluggedInAgainIsStillCaptured) {
  model_.s.source[0] = 2;
  LauncherModel& m = Load("snes", false);
  SDL_JoystickID first = AttachPad();
  QelGamepadItem items[1] = {Item(first)};
  int32_t count = 1;
  // The registry points at this test's items and count. TearDown clears it.
  g_binds_pad_registry.items = items;
  g_binds_pad_registry.count = &count;
  binds_snes_assign_pads(&m, items, count);
  ASSERT_EQ(m.pad_instance[0], (int32_t)first);
  // The pad's profile names it, so its name no longer comes from SDL; its id still must.
  binds_snes_rename_pad(&m, 1, "Couch Pad");
  DetachPad(first);
  SDL_JoystickID second = AttachPad();
  ASSERT_NE(second, first);
  items[0] = Item(second);
  // Assigning again after the new attach must move player 0 to the new instance id.
  binds_snes_assign_pads(&m, items, count);
  launcher_pad_capture_begin(&m, 4);
  SDL_Event press = Button(SDL_GAMEPAD_BUTTON_EAST, second);
  qel_rebind_event_filter(&m, &press);
  EXPECT_EQ(Armed(m), "");
  EXPECT_STREQ(m.labels.pad[0][4], "B");
  EXPECT_STREQ(m.pad_name[0], "Couch Pad");
  // The chosen gamepad is stored as the new instance id plus one.
  EXPECT_EQ(m.settings.chosen_gamepad[0], (int32_t)second + 1);
}

TEST_F(RebindFilterTest, PadCodeLabels) {
  struct Case {
    int32_t code;
    const char* label;
  } cases[] = {{0, "(unbound)"}, {-3, "(unbound)"}, {1, "a"},  {5, "select"}, {10, "l1"}, {11, "r1"},  {99, "button"},
               {101, "leftx+"},  {100, "leftx-"},   {998, "axis-"}, {1000, "(unbound)"}, {1000 + 0x201, "a + l1"}};
  for (const Case& c : cases) {
    char out[32];
    qel_pad_binding_label(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.code;
  }
}

}  // namespace
