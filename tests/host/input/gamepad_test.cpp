// Gamepads through SDL's virtual joysticks on the dummy video driver: the choice of player, buttons
// into the input words, chords released as they were pressed, triggers with their two thresholds,
// removal; the stick as an 8-way pad; the [Controller] gestures.
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "host/config/host_config.h"
#include "host/input/gamepad.h"
#include "host/input/key_map.h"

namespace {

// Button indices as the virtual devices number them; the trigger test shows the left trigger held
// as bit 15 and the right as bit 16, past the real buttons.
enum { kSouth = 0, kEast = 1, kBack = 4, kStart = 6, kRightStick = 8, kL2 = 15 };

struct Gamepads : ::testing::Test {
  // The dummy video driver lets SDL start without a display; the variable is set before SDL_Init
  // so it applies.
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  // Each test starts with players 1 and 2 enabled, default bindings and no chosen pads; the final
  // Drain consumes events left by earlier tests so they do not reach this test's output.
  void SetUp() override {
    PadSlotsReset();
    SetSelfTestPad(0);
    g_pad_buttons = 0;
    for (int p = 0; p < 8; ++p) {
      g_pad_buttons_more[p] = 0;
      g_chosen_pad[p] = 0;
      g_config.enable_gamepad[p] = p < 2;
    }
    // The same deadzone that StickIsAnEightWayPad passes straight to PadStickDirection.
    g_config.gamepad_deadzone = 3277;
    SetPlayerCount(2);
    PadMapClear();
    ApplyDefaultPadBindings();
    Drain();
  }
  void TearDown() override {
    // Handles are closed, then the virtual devices detached, and the removal events drained so the
    // handler frees its slots before CloseGamepads.
    for (SDL_Joystick* handle : handles_) SDL_CloseJoystick(handle);
    for (SDL_JoystickID id : attached_) SDL_DetachVirtualJoystick(id);
    Drain();
    CloseGamepads();
    SetSelfTestPad(0);
  }

  // Runs the pending events through the handler and returns what it printed.
  std::string Drain() {
    // Stdout is captured around the whole poll loop, so every connection report printed by the
    // handler ends up in the returned text.
    testing::internal::CaptureStdout();
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleGamepadEvent(&event);
    return testing::internal::GetCapturedStdout();
  }

  // A virtual device (a gamepad, or a joystick SDL has no mapping for) and a handle to drive it.
  SDL_Joystick* Attach(const char* name, bool gamepad, int player_index = -1) {
    // SDL_INIT_INTERFACE zeroes the description and sets its version; an unknown-type device gets
    // 20 buttons so the raw path can be fed button numbers above 14.
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMEPAD : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 6;
    desc.nbuttons = gamepad ? 15 : 20;
    desc.name = name;
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(id, 0u) << SDL_GetError();
    attached_.push_back(id);
    SDL_Joystick* handle = SDL_OpenJoystick(id);
    EXPECT_NE(handle, nullptr) << SDL_GetError();
    handles_.push_back(handle);
    // SDL's player index is only a preference; the handler honours it when that player is enabled
    // and free.
    if (player_index >= 0) SDL_SetJoystickPlayerIndex(handle, player_index);
    return handle;
  }
  void Detach(SDL_Joystick* handle) {
    // The ID is read before the handle is closed, since the handle cannot be used afterwards.
    SDL_JoystickID id = SDL_GetJoystickID(handle);
    SDL_CloseJoystick(handle);
    std::erase(handles_, handle);
    SDL_DetachVirtualJoystick(id);
    std::erase(attached_, id);
  }
  std::string Button(SDL_Joystick* handle, int button, bool down) {
    SDL_SetJoystickVirtualButton(handle, button, down);
    return Drain();
  }
  void Axis(SDL_Joystick* handle, int axis, int16_t value) {
    SDL_SetJoystickVirtualAxis(handle, axis, value);
    Drain();
  }
  static int SlotOf(SDL_Joystick* handle) {
    // The slot index is the pointer difference into g_pad_slots; -1 means the pad has no slot.
    PadSlot* slot = FindPadSlot((int32_t)SDL_GetJoystickID(handle));
    return slot ? int(slot - g_pad_slots) : -1;
  }

  std::vector<SDL_JoystickID> attached_;
  std::vector<SDL_Joystick*> handles_;
};

TEST_F(Gamepads, SdlPlayerIndexChoosesThePlayerWhenItIsFree) {
  // Index 1 asks for player 2, which is free, so the first pad gets slot 1.
  SDL_Joystick* first = Attach("pad one", true, 1);
  EXPECT_NE(Drain().find("Found controller 'pad one' assigning to player 2\n"), std::string::npos);
  EXPECT_EQ(SlotOf(first), 1);
  // The second pad also asks for index 1, which is taken, so it falls back to the free enabled
  // player 1.
  SDL_Joystick* second = Attach("pad two", true, 1);
  EXPECT_NE(Drain().find("Found controller 'pad two' assigning to player 1\n"), std::string::npos);
  EXPECT_EQ(SlotOf(second), 0);
  // No enabled free player is left: the third pad is reported and stays without a slot.
  SDL_Joystick* third = Attach("pad three", true, 0);
  EXPECT_NE(Drain().find("Found controller 'pad three' assigning to player 0\n"), std::string::npos);
  EXPECT_EQ(SlotOf(third), -1);
  // A disabled player is never taken, even when its slot is free.
  Detach(second);
  Drain();
  // Player 1's slot is free again but disabled, so even a direct OpenGamepad leaves the third pad
  // unassigned.
  g_config.enable_gamepad[0] = 0;
  OpenGamepad((int32_t)SDL_GetJoystickID(third));
  EXPECT_EQ(SlotOf(third), -1);
}

TEST_F(Gamepads, PlayerChosenForAConnectedPadIsKeptForIt) {
  SDL_Joystick* a = Attach("pad A", true, 0);
  SDL_Joystick* b = Attach("pad B", true, 1);
  Drain();
  int32_t id_a = (int32_t)SDL_GetJoystickID(a), id_b = (int32_t)SDL_GetJoystickID(b);
  // g_chosen_pad holds the instance ID plus one, so the zero SetUp writes means no choice.
  g_chosen_pad[1] = id_a + 1;
  PadSlotsReset();  // both connected, neither assigned: B arrives first
  OpenGamepad(id_b);
  EXPECT_EQ(SlotOf(b), 0);  // player 2 is A's even though its slot is free
  EXPECT_TRUE(PlayerReservedForOtherPad(1, id_b));
  EXPECT_FALSE(PlayerReservedForOtherPad(1, id_a));
  OpenGamepad(id_a);
  EXPECT_EQ(SlotOf(a), 1);

  Detach(a);
  Drain();
  EXPECT_EQ(g_pad_slots[1].instance_id, -1);
  PadSlotsReset();
  OpenGamepad(id_b);
  EXPECT_EQ(SlotOf(b), 1);  // A is gone: B may take player 2
}

TEST_F(Gamepads, SelfTestPadIsTheOnlyOneAccepted) {
  SDL_Joystick* other = Attach("other pad", true, 0);
  SDL_Joystick* test = Attach("self-test pad", true, 1);
  // Set after attaching but before draining, so the connect events are handled with only this pad
  // accepted.
  SetSelfTestPad((int32_t)SDL_GetJoystickID(test));
  Drain();
  EXPECT_EQ(SlotOf(other), -1);
  EXPECT_EQ(SlotOf(test), 0);  // prefers player 1 whatever SDL's index says
}

TEST_F(Gamepads, ButtonsReachTheInputWordsAndRemovalReleasesThem) {
  SetPlayerCount(3);
  g_config.enable_gamepad[2] = 1;
  PadMapClear();
  ApplyDefaultPadBindings();
  SDL_Joystick* pad = Attach("pad", true, 0);
  SDL_Joystick* third = Attach("pad 3", true, 2);
  Drain();
  ASSERT_EQ(SlotOf(pad), 0);
  ASSERT_EQ(SlotOf(third), 2);
  Button(pad, kEast, true);
  // Player 1's bits sit in the low bits of g_pad_buttons, and player 3's in g_pad_buttons_more[2].
  EXPECT_EQ(g_pad_buttons, 0x100u);  // East is the SNES A button
  Button(third, kSouth, true);
  EXPECT_EQ(g_pad_buttons_more[2], 0x1);  // player 3's B
  Button(pad, 16, true);  // beyond the gamepad buttons: ignored
  Button(pad, kEast, false);
  EXPECT_EQ(g_pad_buttons, 0u);

  Button(pad, kStart, true);
  EXPECT_EQ(g_pad_buttons, 0x8u);
  // Start is still held; removal must clear its bit as well as free the slot.
  Detach(pad);
  Drain();
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(g_pad_slots[0].instance_id, -1);
}

TEST_F(Gamepads, ChordIsReleasedAsTheCommandItPressedInEitherOrder) {
  // Back+Start presses player 2's A; Back alone is player 1's Select, Start alone player 1's Start.
  AddPadBinding(kStart, int32_t(1) << kBack, kKeyCmd_ControlsP2 + 6);
  SDL_Joystick* pad = Attach("pad", true, 0);
  Drain();
  for (bool back_first : {true, false}) {
    Button(pad, kBack, true);
    Button(pad, kStart, true);
    EXPECT_EQ(g_pad_buttons, 0x4u | 0x100u << 12) << back_first;
    // Either release order must clear everything, so the release undoes the command the chord
    // pressed.
    Button(pad, back_first ? kBack : kStart, false);
    Button(pad, back_first ? kStart : kBack, false);
    EXPECT_EQ(g_pad_buttons, 0u) << back_first;
  }
}

TEST_F(Gamepads, TriggerPressesAtSixteenThousandAndReleasesBelowTwelve) {
  AddPadBinding(kL2, 0, kKeyCmd_Controls + 10);  // player 1's L
  SDL_Joystick* pad = Attach("pad", true, 0);
  Drain();
  PadSlot* slot = &g_pad_slots[0];
  struct Step {
    int16_t value;
    bool held;
  } steps[] = {{14000, false}, {0, false}, {20000, true}, {13000, true}, {11000, false}};
  for (const Step& step : steps) {
    // The virtual device's trigger is a full-range axis; SDL's gamepad reports it as 0..32767.
    Axis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, (int16_t)(step.value * 2 - 32768));
    EXPECT_EQ((slot->held >> kL2 & 1) != 0, step.held) << step.value;
    EXPECT_EQ((g_pad_buttons & 0x400u) != 0, step.held) << step.value;
  }
  // The thresholds themselves, and the right trigger as button 16.
  const Step edges[] = {{15999, false}, {16000, true}, {12000, true}, {11999, false}};
  for (const Step& step : edges) {
    // Axes 4 and 5 are the left and right triggers, fed straight to HandlePadAxis without going
    // through SDL.
    HandlePadAxis(slot, 4, step.value);
    EXPECT_EQ((slot->held >> kL2 & 1) != 0, step.held) << step.value;
  }
  HandlePadAxis(slot, 5, 32767);
  // The left trigger was released at 11999, so only the right trigger's bit 16 remains.
  EXPECT_EQ(slot->held, 1u << 16);
}

TEST_F(Gamepads, RawJoystickButtonsAxesAndRemoval) {
  SDL_Joystick* stick = Attach("plain stick", false);
  ASSERT_FALSE(SDL_IsGamepad(SDL_GetJoystickID(stick)));
  // A device SDL cannot map as a gamepad is still given a slot and marked as a raw joystick.
  EXPECT_EQ(Drain(), "Found unmapped raw joystick 'plain stick' assigning to player 1\n");
  ASSERT_EQ(SlotOf(stick), 0);
  EXPECT_TRUE(g_pad_slots[0].is_raw_joystick);
  Button(stick, kEast, true);
  EXPECT_EQ(g_pad_buttons, 0x100u);
  Button(stick, 15, true);  // raw buttons above 14 are ignored
  EXPECT_EQ(g_pad_slots[0].held, 1u << kEast);
  Axis(stick, 0, -20000);
  // Pushing axis 0 to -20000 gives 0x40, the same left bit the stick table below gives for
  // (-20000, 0).
  EXPECT_EQ(g_pad_slots[0].stick_bits, 0x40);
  Detach(stick);
  Drain();
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(g_pad_slots[0].instance_id, -1);
}

TEST_F(Gamepads, StickIsAnEightWayPad) {
  // From the axis cases, 0x10 is up, 0x20 down, 0x40 left and 0x80 right, and diagonals combine
  // two. (2000, 2000) and (3000, -1000) have both components inside 3277 and read 0, while (0,
  // -4000) is past it and reads up. (20000, 4000) and (-8000, -20000) stay single directions near
  // an axis.
  struct Case {
    int32_t x, y;
    uint8_t bits;
  } cases[] = {{20000, 20000, 0xA0},   {0, -4000, 0x10},      {2000, 2000, 0},       {-32768, -32768, 0x50},
               {32767, 32767, 0xA0},   {0, -20000, 0x10},     {20000, -20000, 0x90}, {20000, 0, 0x80},
               {20000, 4000, 0x80},    {20000, 20000, 0xA0},  {0, 20000, 0x20},      {-20000, 20000, 0x60},
               {-20000, 0, 0x40},      {-20000, -20000, 0x50}, {-8000, -20000, 0x10}, {3000, -1000, 0}};
  for (const Case& c : cases) EXPECT_EQ(PadStickDirection(c.x, c.y, 3277), c.bits) << c.x << "," << c.y;

  SDL_Joystick* pad = Attach("pad", true, 0);
  Drain();
  Axis(pad, SDL_GAMEPAD_AXIS_LEFTX, 20000);
  Axis(pad, SDL_GAMEPAD_AXIS_LEFTY, 20000);
  EXPECT_EQ(g_pad_slots[0].stick_bits, 0xA0);
  // The stick reaches only stick_bits; it is not mapped into the input words.
  EXPECT_EQ(g_pad_buttons, 0u);  // the stick does not go through the gamepad map
  Axis(pad, SDL_GAMEPAD_AXIS_LEFTX, 0);
  Axis(pad, SDL_GAMEPAD_AXIS_LEFTY, 0);
  EXPECT_EQ(g_pad_slots[0].stick_bits, 0);
}

TEST_F(Gamepads, NoDevicesSayHowToMakeThemVisibleOnLinux) {
  testing::internal::CaptureStdout();
  OpenGamepads();
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 checks a prefix: the report must start the output and list five enable
  // flags.
  EXPECT_EQ(out.rfind("[Gamepad] SDL reports 0 joystick(s). enable_gamepad=[1,1,0,0,0]\n", 0), 0u) << out;
  EXPECT_NE(out.find("[Gamepad] No joysticks detected. On Linux, plug the controller in BEFORE launching"),
            std::string::npos);
  EXPECT_NE(out.find("/dev/input/event*"), std::string::npos);
}

TEST_F(Gamepads, RescanReassignsAndForgetsHeldButtons) {
  SDL_Joystick* pad = Attach("pad", true, 1);
  Drain();
  Button(pad, kEast, true);
  // SDL index 1 put the pad on player 2, so its East bit is shifted by 12.
  EXPECT_EQ(g_pad_buttons, 0x100u << 12);
  testing::internal::CaptureStdout();
  // Rescanning lists the devices, drops held buttons, and puts the pad back on player 2.
  RescanGamepads();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[Gamepad]   #0 name=pad is_game_controller=1\n"), std::string::npos) << out;
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(SlotOf(pad), 1);
}

// A new run (the next one in the same process) starts with no button of the last run's pads held.
TEST_F(Gamepads, ResetForANewRunForgetsHeldButtons) {
  SetPlayerCount(3);
  g_config.enable_gamepad[2] = 1;
  PadMapClear();
  ApplyDefaultPadBindings();
  SDL_Joystick* pad = Attach("pad", true, 0);
  SDL_Joystick* third = Attach("pad 3", true, 2);
  Drain();
  Button(pad, kEast, true);
  Button(third, kSouth, true);
  ASSERT_EQ(g_pad_buttons, 0x100u);
  ASSERT_EQ(g_pad_buttons_more[2], 0x1);
  // The reset clears both input words and unassigns every pad, so nothing from the last run stays
  // held.
  PadSlotsReset();
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(g_pad_buttons_more[2], 0);
  EXPECT_EQ(SlotOf(pad), -1);
}

// One configured gesture text and the masks, enabled flag and stderr text it must produce.
struct GestureCase {
  const char* text;
  uint16_t snes_mask;
  int32_t pad_mask;
  bool enabled;
  const char* message;
};

TEST(PadGestures, ConfiguredTextOrTheDefault) {
  // Empty text takes the default silently and "none" disables it in any case; rejected text falls
  // back to the default with a notice that quotes it lowercased. "+" and spaces both separate
  // buttons, so "Back + L3 start" gives Select and Start (0xC) with L3 (0x80), and an all-SNES
  // gesture has pad_mask 0.
  const GestureCase cases[] = {
      {"", 0x4, 0x100, true, ""},
      {"none", 0, 0, false, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
      {"NONE", 0, 0, false, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
      {"R3", 0x4, 0x100, true, "[rewind] \"r3\" is not a usable gesture; using Select+R3\n"},
      {"Select+Q", 0x4, 0x100, true,
       "[rewind] unknown button \"q\" in [Controller] RewindGesture\n"
       "[rewind] \"select+q\" is not a usable gesture; using Select+R3\n"},
      {"Back + L3 start", 0xC, 0x80, true, ""},
      {"L+R+A+B", 0xD01, 0, true, ""},
  };
  for (const GestureCase& c : cases) {
    // Starts from non-zero values so each check shows ConfigurePadGestures writes that field,
    // latched included.
    PadGesture gesture = {0xFFFF, -1, 1, 1};
    testing::internal::CaptureStderr();
    ConfigurePadGestures(&gesture, c.text, "Select+R3", "rewind", "RewindGesture");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.text;
    EXPECT_EQ(gesture.snes_mask, c.snes_mask) << c.text;
    EXPECT_EQ(gesture.pad_mask, c.pad_mask) << c.text;
    EXPECT_EQ(gesture.enabled != 0, c.enabled) << c.text;
    EXPECT_EQ(gesture.latched, 0) << c.text;
  }
  PadGesture launcher = {};
  // A null text behaves like an empty one and takes the default.
  ConfigurePadGestures(&launcher, nullptr, "Select+L3", "launcher", "LauncherGesture");
  EXPECT_EQ(launcher.snes_mask, 0x4);
  EXPECT_EQ(launcher.pad_mask, 0x80);
}

// Fires only while every bit of both masks is held, then stays latched until the hold breaks;
// dropping Select unlatches, so the next full hold fires again. A zeroed gesture is disabled and
// never fires.
TEST(PadGestures, FiresOncePerHold) {
  PadGesture gesture = {};
  ConfigurePadGestures(&gesture, "", "Select+R3", "rewind", "RewindGesture");
  EXPECT_FALSE(PadGestureFires(&gesture, 0x4, 0));                    // R3 not held
  EXPECT_TRUE(PadGestureFires(&gesture, 0x4 | 0x80, 1u << kRightStick));
  EXPECT_FALSE(PadGestureFires(&gesture, 0x4 | 0x80, 1u << kRightStick));  // still held: latched
  EXPECT_FALSE(PadGestureFires(&gesture, 0, 1u << kRightStick));
  EXPECT_TRUE(PadGestureFires(&gesture, 0x4, 1u << kRightStick));
  PadGesture disabled = {};
  EXPECT_FALSE(PadGestureFires(&disabled, 0xFFFF, ~0u));
}

}  // namespace
