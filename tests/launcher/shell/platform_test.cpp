// The launcher platform layer: fitting and scaling the window, colour-keyed textures, the gamepad
// registry over an SDL virtual joystick, and the UI automation script.
#include "launcher/shell/platform.h"

#include <SDL3/SDL.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/platform_gl.h"
#include "tests/launcher/shell/launcher_window_fixture.h"

namespace {

// ---------------------------------------------------------------- fit before creation

struct FitCase {
  const char* bounds;
  int32_t width, height;
  int32_t fitted_width, fitted_height;
};

// Each case sets the usable bounds through QVT_FORCE_USABLE_BOUNDS and expects a fixed fitted
// size. The room is taken as the bounds less 64 in each direction: 900x700 gives 836x636. A window
// that does not fit is scaled by one factor, the smaller of the two room-to-size ratios. The
// fitted width is then raised to 820 where it falls short.
TEST(LauncherPlatformFit, ScalesIntoTheForcedUsableBounds) {
  // Worked case 2000x1000: the room is 1936x936 and f = min(1936/3000, 936/1000) ≈ 0.645, so 1000
  // becomes 645. For 1000x600 the room is 936x536 and f = 536/880, which gives a width of 670
  // (raised to 820) and a height of 536.
  const FitCase cases[] = {
      // room 836 x 636: f = 636/880, the width 795 is raised to 820
      {"900x700", 1100, 880, 820, 636},
      {"900x700", 800, 600, 800, 600},      // fits already
      {"2000x1000", 3000, 1000, 1936, 645},  // f = 1936/3000, nothing raised
      {"1000x600", 1100, 880, 820, 536},     // the height stays below 600: no room for it
      {"60x60", 1100, 880, 1100, 880},       // no room at all
  };
  // The environment variable is overwritten on each pass, so the cases do not depend on one
  // another.
  for (const FitCase& c : cases) {
    setenv("QVT_FORCE_USABLE_BOUNDS", c.bounds, 1);
    int32_t w = c.width, h = c.height;
    qel_platform_fit_bounds(&w, &h);
    EXPECT_EQ(w, c.fitted_width) << c.bounds << " " << c.width << "x" << c.height;
    EXPECT_EQ(h, c.fitted_height) << c.bounds << " " << c.width << "x" << c.height;
  }
  // The variable is cleared so that later tests in the process do not see forced bounds.
  unsetenv("QVT_FORCE_USABLE_BOUNDS");
}

// ---------------------------------------------------------------- window, scale, textures

using LauncherPlatformWindow = LauncherWindowTest;

// Each value is passed through QVT_FORCE_SCALE and followed by a rescale. The "4.5" case comes
// straight after "4" and expects 1, so a rejected value falls back to 1 rather than keeping the
// last accepted scale.
TEST_F(LauncherPlatformWindow, ForcedScaleIsTakenOnlyAboveOneUpToFour) {
  TW_OPEN_LAUNCHER_WINDOW(800, 600);
  ASSERT_EQ(platform_.pixel_width, 800);  // the offscreen display does not scale windows
  const struct {
    const char* value;
    float scale;
  } cases[] = {{"4", 4.0f}, {"4.5", 1.0f}, {"1", 1.0f}, {"", 1.0f}, {"2", 2.0f}};
  for (const auto& c : cases) {
    setenv("QVT_FORCE_SCALE", c.value, 1);
    // Worked numbers for "4": the logical size becomes 800/4 x 600/4 = 200x150, and point_scale
    // becomes 800/200 = 4.
    qel_platform_rescale(&platform_);
    EXPECT_EQ(platform_.ui_scale, c.scale) << c.value;
    // The launcher scales itself: fewer, larger logical units over the same pixels.
    EXPECT_EQ(platform_.logical_width, (int32_t)(800 / c.scale)) << c.value;
    EXPECT_EQ(platform_.logical_height, (int32_t)(600 / c.scale)) << c.value;
    // point_scale is checked against the integer logical width, not against ui_scale itself,
    // because the logical size is truncated.
    EXPECT_FLOAT_EQ(platform_.point_scale, 800.0f / (float)platform_.logical_width) << c.value;
  }
}

// A 24-bit, top-left-origin TGA of the given RGB pixels.
std::vector<uint8_t> Tga24(int width, int height, const std::vector<uint8_t>& rgb) {
  // The 18-byte TGA header starts zeroed. Byte 2 holds the image type, bytes 12–15 hold the width
  // and height little-endian (300 is written as 44, 1), byte 16 holds the bits per pixel, and bit
  // 5 of byte 17 selects top-left origin.
  std::vector<uint8_t> file(18, 0);
  file[2] = 2;  // uncompressed true colour
  file[12] = (uint8_t)width;
  file[13] = (uint8_t)(width >> 8);
  file[14] = (uint8_t)height;
  file[15] = (uint8_t)(height >> 8);
  file[16] = 24;
  file[17] = 0x20;  // rows top to bottom
  // TGA stores pixels as blue, green, red, so each RGB triple is written reversed. A trailing
  // partial triple fails the i + 2 test and is dropped.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    file.push_back(rgb[i + 2]);
    file.push_back(rgb[i + 1]);
    file.push_back(rgb[i]);
  }
  return file;
}

// Reads the texture back from GL and keeps every fourth byte, starting at index 3: one alpha per
// pixel in row order. It needs a current GL context, which the window fixture provides.
std::vector<uint8_t> TextureAlphas(const QelTexture& texture) {
  std::vector<uint8_t> rgba((size_t)texture.width * texture.height * 4);
  g_qel_gl.glBindTexture(GL_TEXTURE_2D, texture.name);
  // A pack alignment of 1 keeps the rows tightly packed, so the buffer of width*height*4 bytes
  // matches what glGetTexImage writes.
  g_qel_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  g_qel_gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // The texture is unbound after reading so the binding does not leak into later GL calls.
  g_qel_gl.glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<uint8_t> alphas;
  for (size_t i = 3; i < rgba.size(); i += 4) alphas.push_back(rgba[i]);
  return alphas;
}

// The keying compares each channel with the first pixel's colour and is inclusive of the
// tolerance. (124, 76, 100) differs by 24, 24 and 0 and so turns transparent. (125, 100, 100)
// differs by 25 in red and stays opaque.
TEST_F(LauncherPlatformWindow, KeyedTgaTurnsTheFirstPixelsColourTransparent) {
  TW_OPEN_LAUNCHER_WINDOW(320, 240);
  // The key (100, 100, 100) first; then one pixel per case around the tolerance of 24.
  const std::vector<uint8_t> rgb = {100, 100, 100,  // the key itself
                                    124, 76,  100,  // each channel within 24
                                    125, 100, 100,  // red 25 away
                                    100, 100, 75,   // blue 25 away
                                    90,  110, 100,  // within
                                    0,   0,   0};   // far
  // dir_ is the fixture's scratch directory, so the file goes away with the fixture.
  std::string path = dir_ + "/pad.tga";
  ASSERT_TRUE(tw_test::write_file(path, Tga24(3, 2, rgb)));

  QelTexture keyed = qel_texture_load_keyed(path.c_str(), 24);
  ASSERT_NE(keyed.name, 0u);
  EXPECT_EQ(keyed.width, 3);
  EXPECT_EQ(keyed.height, 2);
  // The six pixels are stored as 3 wide by 2 high, so the alphas read row by row: the key, within,
  // red 25 away / blue 25 away, within, far.
  EXPECT_EQ(TextureAlphas(keyed), (std::vector<uint8_t>{0, 0, 255, 255, 0, 255}));
  qel_texture_release(&keyed);
  // Releasing the texture zeroes its name, which the test relies on to tell a released texture
  // from a live one.
  EXPECT_EQ(keyed.name, 0u);

  QelTexture plain = qel_texture_load(path.c_str());
  ASSERT_NE(plain.name, 0u);
  EXPECT_EQ(TextureAlphas(plain), std::vector<uint8_t>(6, 255));
  qel_texture_release(&plain);

  // A negative tolerance keys the exact colour only.
  QelTexture exact = qel_texture_load_keyed(path.c_str(), -5);
  // With a tolerance of -5, only the key pixel itself matches; (124, 76, 100) and (90, 110, 100)
  // now stay opaque.
  EXPECT_EQ(TextureAlphas(exact), (std::vector<uint8_t>{0, 255, 255, 255, 255, 255}));
  qel_texture_release(&exact);

  // Missing or undecodable files give an empty texture.
  ASSERT_TRUE(tw_test::write_text(dir_ + "/junk.tga", "not an image"));
  // Both a missing file and a file that is not a TGA are expected to yield name 0 and width 0,
  // with no failure raised.
  for (std::string bad : {dir_ + "/absent.tga", dir_ + "/junk.tga"}) {
    QelTexture none = qel_texture_load_keyed(bad.c_str(), 24);
    EXPECT_EQ(none.name, 0u) << bad;
    EXPECT_EQ(none.width, 0) << bad;
  }
}

// ---------------------------------------------------------------- gamepads

class LauncherGamepads : public ::testing::Test {
 protected:
  // The dummy video driver lets SDL start without a display. The virtual joystick is typed as a
  // gamepad and gets every gamepad axis and button, so the launcher's refresh lists it as a pad.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "Launcher Test Pad";
    id_ = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id_, 0u) << SDL_GetError();
    // The test keeps its own handle to the virtual joystick so that it can drive the joystick's
    // axes and buttons.
    joystick_ = SDL_OpenJoystick(id_);
    ASSERT_NE(joystick_, nullptr) << SDL_GetError();
  }
  // Teardown runs in this order: the launcher's pads are closed first, then the test's handle is
  // closed and the joystick detached. The null and zero checks cover a test that has already
  // unplugged the pad itself.
  void TearDown() override {
    qel_gamepads_close_all();
    if (joystick_) SDL_CloseJoystick(joystick_);
    if (id_) SDL_DetachVirtualJoystick(id_);
    SDL_Quit();
  }
  // SDL_UpdateJoysticks is called right after the change so the new state can be read at once,
  // without waiting for an event loop.
  void SetAxis(int axis, int value) {
    SDL_SetJoystickVirtualAxis(joystick_, axis, (Sint16)value);
    SDL_UpdateJoysticks();
  }
  void SetButton(int button, bool down) {
    SDL_SetJoystickVirtualButton(joystick_, button, down);
    SDL_UpdateJoysticks();
  }

  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

// stderr is captured around the first refresh so the "gamepad opened" log line can be checked,
// including the id, the quoted name and the GUID string.
TEST_F(LauncherGamepads, VirtualPadIsListedWithItsGuidAndOpened) {
  QelGamepadItem items[kQelGamepadSlots];
  testing::internal::CaptureStderr();
  int32_t count = qel_gamepads_refresh(items, kQelGamepadSlots, false);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(count, 1);
  EXPECT_EQ(items[0].id, id_);
  EXPECT_STREQ(items[0].name, "Launcher Test Pad");
  // An SDL GUID string is 32 hex digits plus the terminator, so 40 bytes are enough.
  char guid[40];
  SDL_GUIDToString(SDL_GetJoystickGUIDForID(id_), guid, sizeof guid);
  EXPECT_STREQ(items[0].guid, guid);
  EXPECT_EQ(items[0].gyro_valid, 0);
  EXPECT_NE(log.find("[launcher] gamepad opened: id=" + std::to_string(id_) + " name=\"Launcher Test Pad\" guid=" + guid),
            std::string::npos)
      << log;
  EXPECT_GE(qel_gamepad_slot_find(id_), 0);

  // A second refresh keeps the open pad without opening it again.
  testing::internal::CaptureStderr();
  // The second capture must come back empty: an already open pad is kept without a second "opened"
  // line.
  EXPECT_EQ(qel_gamepads_refresh(items, kQelGamepadSlots, false), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Unplugged: the next refresh closes its slot.
  SDL_CloseJoystick(joystick_);
  joystick_ = nullptr;
  ASSERT_TRUE(SDL_DetachVirtualJoystick(id_));
  SDL_UpdateJoysticks();
  EXPECT_EQ(qel_gamepads_refresh(items, kQelGamepadSlots, false), 0);
  EXPECT_EQ(qel_gamepad_slot_find(id_), -1);
  // id_ is cleared so TearDown does not detach the joystick a second time.
  id_ = 0;
}

// The threshold is symmetric. A magnitude of 7999 is at rest and 8000 is not, whichever way the
// stick leans.
TEST_F(LauncherGamepads, AtRestUpToAxis7999AndWithNoButtonDown) {
  QelGamepadItem items[kQelGamepadSlots];
  ASSERT_EQ(qel_gamepads_refresh(items, kQelGamepadSlots, false), 1);
  const struct {
    int axis, value;
    bool at_rest;
  } cases[] = {{SDL_GAMEPAD_AXIS_LEFTX, 7999, true},   {SDL_GAMEPAD_AXIS_LEFTX, 8000, false},
               {SDL_GAMEPAD_AXIS_LEFTX, -7999, true},  {SDL_GAMEPAD_AXIS_LEFTX, -8000, false},
               {SDL_GAMEPAD_AXIS_RIGHTY, 8000, false}, {SDL_GAMEPAD_AXIS_RIGHTY, 0, true}};
  for (const auto& c : cases) {
    SetAxis(c.axis, c.value);
    EXPECT_EQ(qel_gamepad_at_rest(id_), c.at_rest) << "axis " << c.axis << " at " << c.value;
    // The axis is put back to 0 after each case, so only one axis is ever off centre.
    SetAxis(c.axis, 0);
  }
  EXPECT_EQ(qel_gamepad_buttons(id_), 0u);
  SetButton(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  SetButton(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_FALSE(qel_gamepad_at_rest(id_));
  // The button state is a bitmask with bit n set for SDL gamepad button n.
  EXPECT_EQ(qel_gamepad_buttons(id_), (1u << SDL_GAMEPAD_BUTTON_DPAD_UP) | (1u << SDL_GAMEPAD_BUTTON_SOUTH));
  SetButton(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
  SetButton(SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_TRUE(qel_gamepad_at_rest(id_));
  // An id with no open pad: at rest, nothing down.
  EXPECT_TRUE(qel_gamepad_at_rest(id_ + 1000));
  // An id with no open slot answers at rest with no buttons, rather than failing.
  EXPECT_EQ(qel_gamepad_buttons(id_ + 1000), 0u);
}

// ---------------------------------------------------------------- the UI script

class LauncherScript : public ModelTest {
 protected:
  // ModelTest::SetUp runs before SDL starts. SDL is started with events only, because the script
  // commands under test push SDL events. Init() is called last, once SDL is up.
  void SetUp() override {
    ModelTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    Init();
  }
  // QVT_SCRIPT is unset so the next test does not inherit the script. SDL is shut down before the
  // model fixture tears down.
  void TearDown() override {
    unsetenv("QVT_SCRIPT");
    SDL_Quit();
    ModelTest::TearDown();
  }
  // Loads the script; every load starts it from its first command.
  std::string Load(const char* script) {
    // The script text is passed through the environment, and stderr is captured so the caller can
    // check the "[dbg] script: N commands" line.
    setenv("QVT_SCRIPT", script, 1);
    testing::internal::CaptureStderr();
    qel_script_load();
    return testing::internal::GetCapturedStderr();
  }
  // Polls until the queue is empty, so each check sees only the events pushed by the step just
  // taken.
  std::vector<SDL_Event> Drain() {
    std::vector<SDL_Event> events;
    SDL_Event event;
    while (SDL_PollEvent(&event)) events.push_back(event);
    return events;
  }
  // Value-initialised to all zeros; the tests rely on this for a platform with no framebuffer.
  QelPlatform platform_{};
};

// "wait:2" holds the script for three steps in all: steps 1 to 3 return false with no action. quit
// runs on step 4, which returns true.
TEST_F(LauncherScript, WaitTwoThenQuitEndsOnTheFourthStep) {
  EXPECT_EQ(Load("wait:2;quit"), "[dbg] script: 2 commands\n");
  for (int step = 1; step <= 3; ++step) {
    EXPECT_FALSE(qel_script_step(&platform_, &m)) << step;
    EXPECT_EQ(m.action, kModelActionNone) << step;
  }
  EXPECT_TRUE(qel_script_step(&platform_, &m));
  EXPECT_EQ(m.action, kModelActionQuit);
  // With an action set the script rests.
  EXPECT_FALSE(qel_script_run_command(&platform_, &m));
}

// A second window run in the process (the in-game launcher) meets none of the first run's position
// or wait.
TEST_F(LauncherScript, ASecondLoadStartsFromItsFirstCommand) {
  // The first script is left mid-wait. The reload to "quit" must quit on its very first step,
  // which shows that no wait count survives a reload.
  Load("wait:3;quit");
  EXPECT_FALSE(qel_script_step(&platform_, &m));
  Load("quit");
  EXPECT_TRUE(qel_script_step(&platform_, &m));
  EXPECT_EQ(m.action, kModelActionQuit);
}

// The script splits into "view:credits " (leading spaces dropped, trailing space kept),
// "player:9", "player:-3", "frob" and "view:nowhere", which gives 5 commands. Empty pieces between
// semicolons are not counted.
TEST_F(LauncherScript, SplitsAtSemicolonsDroppingEmptyPiecesAndLeadingSpaces) {
  EXPECT_EQ(Load(";;  view:credits ;; player:9;player:-3;frob;view:nowhere;"), "[dbg] script: 5 commands\n");
  EXPECT_FALSE(qel_script_step(&platform_, &m));
  // "view:credits " keeps its trailing space: no such view.
  EXPECT_EQ(m.screen, kScreenDashboard);
  EXPECT_FALSE(qel_script_step(&platform_, &m));
  // player:9 is expected to leave 7 selected, and player:-3 to leave 0, so values past either end
  // are held at that end.
  EXPECT_EQ(m.selected_player, 7);
  EXPECT_FALSE(qel_script_step(&platform_, &m));
  EXPECT_EQ(m.selected_player, 0);
  testing::internal::CaptureStderr();
  // An unknown command is logged and consumed; the step still returns false and the script moves
  // on.
  EXPECT_FALSE(qel_script_step(&platform_, &m));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] unknown command: frob\n");
  EXPECT_FALSE(qel_script_step(&platform_, &m));
  EXPECT_EQ(m.screen, kScreenDashboard);
  // A step after the last command returns true, just as a quit step does.
  EXPECT_TRUE(qel_script_step(&platform_, &m));  // every command ran
}

// Script steps come in two forms. A step with no model leaves a model command such as
// view:settings in place, so it runs on the first step that does have a model. Input commands run
// in either form.
TEST_F(LauncherScript, ModelCommandsWaitWhileThePagesAreHidden) {
  Load("view:settings;key:escape;quit");
  // Without a model the view command stays pending, not consumed.
  EXPECT_FALSE(qel_script_step_unbound(&platform_));
  EXPECT_FALSE(qel_script_step_unbound(&platform_));
  EXPECT_FALSE(qel_script_step(&platform_, &m));
  EXPECT_EQ(m.screen, kScreenSettings);
  // Input commands run without one.
  EXPECT_FALSE(qel_script_step_unbound(&platform_));
  EXPECT_EQ(Drain().size(), 2u);
  // The unbound step returns true on quit, yet m.action stays none because no model was passed.
  EXPECT_TRUE(qel_script_step_unbound(&platform_));
  EXPECT_EQ(m.action, kModelActionNone);  // the unbound step leaves the action to its caller
}

TEST_F(LauncherScript, InputCommandsPushTheirEvents) {
  // Each command below is taken in turn. A key press pushes a down and an up event. Invalid
  // arguments are consumed and push nothing. A click pushes motion, then down, then up.
  Load("key:escape;key:Return;key:nosuchkey;padbutton:5;padbutton:32;padaxis:2,-300;padaxis:6,0;"
       "click:10.5,20;text:h\xc3\xa9llo;shot:x.png;quit");
  auto step = [&] { return qel_script_step(&platform_, &m); };

  EXPECT_FALSE(step());
  std::vector<SDL_Event> events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, (Uint32)SDL_EVENT_KEY_DOWN);
  EXPECT_EQ(events[0].key.key, SDLK_ESCAPE);
  EXPECT_EQ(events[0].key.scancode, SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(events[1].type, (Uint32)SDL_EVENT_KEY_UP);

  EXPECT_FALSE(step());
  events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key.key, SDLK_RETURN);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(step());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] unknown key: nosuchkey\n");
  EXPECT_TRUE(Drain().empty());

  EXPECT_FALSE(step());
  events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, (Uint32)SDL_EVENT_GAMEPAD_BUTTON_DOWN);
  EXPECT_EQ(events[0].gbutton.which, 42u);
  EXPECT_EQ(events[0].gbutton.button, 5);
  EXPECT_EQ(events[1].type, (Uint32)SDL_EVENT_GAMEPAD_BUTTON_UP);
  // A button index of 32 is rejected, and the step still returns false so the script carries on.
  EXPECT_FALSE(step());  // button 32 is out of range
  EXPECT_TRUE(Drain().empty());

  EXPECT_FALSE(step());
  events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, (Uint32)SDL_EVENT_GAMEPAD_AXIS_MOTION);
  EXPECT_EQ(events[0].gaxis.axis, 2);
  EXPECT_EQ(events[0].gaxis.value, -300);
  // Axis 6 is rejected in the same way, pushing nothing.
  EXPECT_FALSE(step());  // axis 6 is out of range
  EXPECT_TRUE(Drain().empty());

  // The click's coordinates keep their fraction: 10.5 arrives as 10.5 in the button event.
  EXPECT_FALSE(step());
  events = Drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, (Uint32)SDL_EVENT_MOUSE_MOTION);
  EXPECT_EQ(events[1].type, (Uint32)SDL_EVENT_MOUSE_BUTTON_DOWN);
  EXPECT_EQ(events[1].button.button, SDL_BUTTON_LEFT);
  EXPECT_EQ(events[1].button.clicks, 1);
  EXPECT_FLOAT_EQ(events[1].button.x, 10.5f);
  EXPECT_FLOAT_EQ(events[1].button.y, 20.0f);
  EXPECT_EQ(events[2].type, (Uint32)SDL_EVENT_MOUSE_BUTTON_UP);

  // The text command pushes a single text-input event carrying its bytes unchanged.
  EXPECT_FALSE(step());
  events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, (Uint32)SDL_EVENT_TEXT_INPUT);
  EXPECT_STREQ(events[0].text.text, "h\xc3\xa9llo");

  // No framebuffer here: the shot is skipped, the script goes on.
  EXPECT_FALSE(step());
  // The shot step is skipped because platform_ has no framebuffer; the next step is quit.
  EXPECT_TRUE(step());
}

// Modifier prefixes are matched without regard to case and each maps to its left-hand key. A '+'
// that ends the name is part of the key name, not a separator, so "Keypad +" is a key with no
// modifier.
TEST_F(LauncherScript, KeyCommandCarriesItsModifiersOnBothEvents) {
  static const struct {
    const char* command;
    SDL_Keycode key;
    uint16_t modifiers;
  } kCases[] = {
      {"key:ctrl+F12", SDLK_F12, SDL_KMOD_LCTRL},
      {"key:ctrl+shift+x", SDLK_X, SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT},
      {"key:Shift+Alt+Return", SDLK_RETURN, SDL_KMOD_LSHIFT | SDL_KMOD_LALT},
      {"key:q", SDLK_Q, 0},
      {"key:ctrl+escape", SDLK_ESCAPE, SDL_KMOD_LCTRL},
      {"key:Keypad +", SDLK_KP_PLUS, 0},  // a name that ends in '+' is no modifier
      {"key:ctrl+Keypad +", SDLK_KP_PLUS, SDL_KMOD_LCTRL},
  };
  // The cases are joined with ';' into one script, and two failing commands are added at the end,
  // so each step matches one case in order.
  std::string script;
  for (const auto& c : kCases) script += std::string(c.command) + ";";
  Load((script + "key:ctrl+;key:ctrl+nosuchkey").c_str());
  for (const auto& c : kCases) {
    EXPECT_FALSE(qel_script_step(&platform_, &m)) << c.command;
    std::vector<SDL_Event> events = Drain();
    // The modifiers must be on both the down and the up event, not only on the press.
    ASSERT_EQ(events.size(), 2u) << c.command;
    for (const SDL_Event& event : events) {
      EXPECT_EQ(event.key.key, c.key) << c.command;
      EXPECT_EQ(event.key.mod, c.modifiers) << c.command;
    }
    EXPECT_EQ(events[0].type, (Uint32)SDL_EVENT_KEY_DOWN) << c.command;
    EXPECT_EQ(events[1].type, (Uint32)SDL_EVENT_KEY_UP) << c.command;
  }
  // A prefix with nothing after it, or an unknown name after one, is reported as written.
  testing::internal::CaptureStderr();
  // Both failures are logged with the full command text, prefix included, and neither pushes an
  // event.
  EXPECT_FALSE(qel_script_step(&platform_, &m));
  EXPECT_FALSE(qel_script_step(&platform_, &m));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dbg] unknown key: ctrl+\n[dbg] unknown key: ctrl+nosuchkey\n");
  EXPECT_TRUE(Drain().empty());
}

// ---------------------------------------------------------------- asset paths

TEST(LauncherAssetPath, AbsolutePathsPassAndRelativeOnesGoBesideTheProgram) {
  // SDL's base path is expected to end in '/', so relative inputs are simply appended to it.
  std::string base = SDL_GetBasePath();
  ASSERT_FALSE(base.empty());
  ASSERT_EQ(base.back(), '/');
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"/usr/share\\fonts/a.ttf", "/usr/share/fonts/a.ttf"},
      {"\\\\server\\share", "//server/share"},
      {"C:\\Games\\pad.tga", "C:/Games/pad.tga"},
      {"assets\\fonts/LatoLatin-Regular.ttf", base + "assets/fonts/LatoLatin-Regular.ttf"},
      {"", base},
      {"C:pad.tga", base + "C:pad.tga"},
  };
  // Backslashes become '/'. A leading '/', a doubled separator, or a drive letter followed by a
  // separator all count as absolute and are left in place. Everything else, including "" and the
  // drive-relative "C:pad.tga", is placed under the base path.
  for (const auto& c : cases) EXPECT_EQ(qel_asset_path(c.in), c.out) << c.in;
}

}  // namespace
