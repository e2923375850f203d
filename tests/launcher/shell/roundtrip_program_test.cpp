// Round trips through the built program: what the launcher window stores, driven by its automation
// script under Xvfb, is what the game's next run uses. The program runs from a scratch folder with
// its configuration in another folder and a working folder of its own, so every file it writes
// shows where it went.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/support/program_automation.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using launcher_automation::LastItemRect;
using tw_test::ChildResult;

const char kXdotool[] = "/usr/bin/xdotool";

class RoundTripProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("roundtrip");
    ASSERT_FALSE(dir_.empty());
    for (const char* sub : {"/bin", "/cfg", "/work", "/bin/assets"}) fs::create_directory(dir_ + sub);
    program_ = tw_test::copy_program(TW_THORNWAKE_PATH, dir_ + "/bin");
    ASSERT_FALSE(program_.empty());
    // The fonts the build places beside the program; the rest of assets/ belongs to the test.
    fs::path fonts = fs::path(TW_THORNWAKE_PATH).parent_path() / "assets" / "fonts";
    if (fs::exists(fonts)) fs::create_directory_symlink(fonts, dir_ + "/bin/assets/fonts");
    config_ = dir_ + "/cfg/config.ini";
    work_ = dir_ + "/work";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void UseRom(const char* fixture) {
    rom_ = dir_ + "/game.sfc";
    fs::copy_file(tw_test::fixture_path(fixture), rom_, fs::copy_options::overwrite_existing);
  }

  // A program under Xvfb on the scratch configuration, its launcher window run by the script.
  ChildResult Run(const std::string& program, const char* launcher_switch, const std::string& script,
                  std::vector<std::string> env) {
    launcher_automation::AddXvfbProgramEnv(&env);
    env.push_back("QVT_SCRIPT=" + script);
    return tw_test::run_child_on_xvfb(program, {launcher_switch, "--config", config_, rom_}, env, work_, 300);
  }
  ChildResult Launcher(const std::string& script, std::vector<std::string> env = {}) {
    return Run(program_, "--launcher", script, env);
  }

  static bool WindowOpened(const ChildResult& result) {
    return result.output.find("launcher: action=2") == std::string::npos;
  }

  // "click:x,y" at the middle of the labelled control of an earlier run's item list.
  static std::string ClickOn(const ChildResult& look, const std::string& label) {
    int rect[4];
    bool enabled = false;
    if (!LastItemRect(look.output, label, rect, &enabled) || !enabled) return "";
    return "click:" + std::to_string((rect[0] + rect[2]) / 2) + "," + std::to_string((rect[1] + rect[3]) / 2);
  }

  std::string dir_, program_, config_, work_, rom_;
};

// The key and value of every entry, by "section/key".
std::map<std::string, std::string> IniEntries(const std::string& path) {
  std::map<std::string, std::string> entries;
  std::istringstream lines(tw_test::read_text(path));
  std::string line, section;
  auto trim = [](std::string text) {
    size_t begin = text.find_first_not_of(" \t\r");
    size_t end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
  };
  while (std::getline(lines, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos) entries[section + "/" + trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return entries;
}

// The third column of a state trace: the guest's A register, here the joypad word it read.
std::vector<std::string> TracedA(const std::string& path) {
  std::vector<std::string> values;
  std::istringstream lines(tw_test::read_text(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> columns;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) columns.push_back(cell);
    if (columns.size() > 2) values.push_back(columns[2]);
  }
  return values;
}

// The game in a real X window: once it is mapped, Q goes down through the X server's test
// extension and stays down until the trace shows the A button, then comes up until the trace
// shows it released; a TERM ends the game the way closing its window does, so the trace is
// complete. Each wait gives up after two minutes.
const char kPressQ[] = R"(#!/bin/sh
program=$1; config=$2; rom=$3; trace=$4
"$program" --no-launcher --config "$config" "$rom" &
pid=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --pid $pid | head -n 1)
if [ -z "$window" ]; then kill -TERM $pid; wait $pid; echo "press: no game window"; exit 3; fi
xdotool windowfocus --sync "$window"
xdotool keydown q
await() {
  tries=0
  until awk -F, "$1" "$trace" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 1200 ]; then echo "press: $2"; break; fi
    sleep 0.1
  done
}
await '$3 == "0080" { down = 1 } END { exit !down }' "A never reached the game"
xdotool keyup q
await '$3 == "0080" { down = 1 } down && $3 == "0000" { up = 1 } END { exit !up }' "A was never let go"
kill -TERM $pid
wait $pid
)";

TEST_F(RoundTripProgram, KeyAndHotkeyCapturedInTheLauncherReachTheGame) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  TW_REQUIRE_OR_SKIP(fs::exists(kXdotool), "xdotool is not installed (scripts/setup-deps.sh)");
  UseRom("joypad_echo");
  // Player 1 on the keyboard (an untouched config.ini puts player 1 on a gamepad), and a key file
  // whose players 3 to 8 only the host reads.
  ASSERT_TRUE(tw_test::write_text(config_, "[Controller]\nSourceP1 = 1\n\n[GamepadMap]\nEnableGamepad1 = false\n"));
  std::string others;
  for (int player = 3; player <= 8; ++player)
    others += "[player" + std::to_string(player) + "]\na       = " + std::string(1, char('0' + player)) +
              "\nstart   = F" + std::to_string(player) + "\n\n";
  const std::string keybinds = dir_ + "/cfg/keybinds.ini";
  ASSERT_TRUE(tw_test::write_text(keybinds, "[player1]\na       = X\n\n[player2]\na       = X\n\n" + others));

  const std::string controller = "wait:5;view:controller;player:0;wait:5;";
  ChildResult look = Launcher(controller + "quit", {"QVT_DEBUG_ITEMS=1"});
  REQUIRE_DISPLAY(WindowOpened(look), "the launcher window could not open under Xvfb:\n" + look.output);
  std::string play = ClickOn(look, "PLAY"), bind_a = ClickOn(look, "bind:4");  // row 4: A
  ASSERT_FALSE(play.empty() || bind_a.empty()) << look.output;

  // Player 1's A button on the controller page takes Q; Reset (hotkey 1), whose page is not in
  // this window, is armed by the script and takes Ctrl+F12. Then PLAY, which hands the settings to
  // the game and writes them back. A missed click runs out the wait and quits.
  ChildResult bind = Launcher(controller + bind_a + ";wait:3;key:q;wait:3;caphk:1;key:ctrl+F12;wait:3;" + play +
                                  ";wait:300",
                              {"KORVANE_RUN_FRAMES=30"});
  ASSERT_EQ(bind.code, 0) << bind.output;
  ASSERT_NE(bind.output.find("launcher: action=0"), std::string::npos) << bind.output;
  EXPECT_NE(bind.output.find("RUN_FRAMES reached"), std::string::npos) << bind.output;
  EXPECT_EQ(IniEntries(config_)["KeyMap/Reset"], "Ctrl+F12") << tw_test::read_text(config_);
  std::map<std::string, std::string> keys = IniEntries(keybinds);
  EXPECT_EQ(keys["player1/a"], "Q") << tw_test::read_text(keybinds);

  // The game's next run on that configuration: the hotkey as the host reads it, and Q as A.
  const std::string trace = dir_ + "/trace.csv";
  ASSERT_TRUE(tw_test::write_text(dir_ + "/press.sh", kPressQ));
  std::vector<std::string> env = {"KORVANE_KEYMAP_DUMP=1", "KORVANE_STATE_TRACE=" + trace};
  launcher_automation::AddXvfbProgramEnv(&env);
  ChildResult game =
      tw_test::run_child_on_xvfb("/bin/sh", {dir_ + "/press.sh", program_, config_, rom_, trace}, env, work_, 300);
  ASSERT_EQ(game.code, 0) << game.output;
  EXPECT_NE(game.output.find("[keymap] Reset = Ctrl+F12\n"), std::string::npos) << game.output;
  std::vector<std::string> pads = TracedA(trace);
  ASSERT_FALSE(pads.empty()) << game.output;
  size_t pressed = 0;
  for (const std::string& pad : pads) {
    EXPECT_TRUE(pad == "0000" || pad == "0080") << pad;  // A alone, or nothing
    pressed += pad == "0080";
  }
  EXPECT_GT(pressed, 0u) << game.output;
  EXPECT_EQ(pads.back(), "0000") << "Q was let go before the game ended";

  // Players 3 to 8 came through both writes as they were; the working folder got no key file.
  std::string now = tw_test::read_text(keybinds);
  size_t kept = now.find("[player3]");
  ASSERT_NE(kept, std::string::npos) << now;
  EXPECT_EQ(now.substr(kept), others) << now;
  EXPECT_FALSE(fs::exists(work_ + "/keybinds.ini"));
  EXPECT_FALSE(fs::exists(dir_ + "/bin/keybinds.ini"));
}

// In the game a key does everything it is bound to, so the launcher keeps a hotkey off a key a
// player's control holds and a control off a key a hotkey holds. Driven through the real window:
// Reset on player 1's Left key is refused right under the Reset button and config.ini keeps its
// Reset; player 1's Right on FPS readout's key is refused under that row; once Left moved away,
// its old key is Reset's.
TEST_F(RoundTripProgram, AHotkeyAndAControlNeverShareAKey) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  UseRom("minimal_lorom");
  ASSERT_TRUE(tw_test::write_text(config_, "[Controller]\nSourceP1 = 1\n\n[GamepadMap]\nEnableGamepad1 = false\n\n"
                                           "[KeyMap]\nReset = Ctrl+r\nDisplayPerf = f\n"));
  const std::string keybinds = dir_ + "/cfg/keybinds.ini";
  ASSERT_TRUE(tw_test::write_text(keybinds, "[player1]\nleft    = J\nright   = F\n"));

  const std::string settings = "wait:5;view:settings;wait:5;", controller = "wait:3;view:controller;player:0;wait:5;";
  ChildResult look = Launcher(settings + controller + "quit", {"QVT_DEBUG_ITEMS=1"});
  REQUIRE_DISPLAY(WindowOpened(look), "the launcher window could not open under Xvfb:\n" + look.output);
  const std::string reset = ClickOn(look, "Hotkey: Reset"), left = ClickOn(look, "bind:2"),
                    right = ClickOn(look, "bind:3");
  ASSERT_FALSE(reset.empty() || left.empty() || right.empty()) << look.output;

  ChildResult refused = Launcher(settings + reset + ";wait:3;key:j;wait:5;key:escape;" + controller + right +
                                     ";wait:3;key:f;wait:5;key:escape;wait:3;quit",
                                 {"QVT_DEBUG_ITEMS=1"});
  ASSERT_EQ(refused.code, 0) << refused.output;
  EXPECT_EQ(IniEntries(config_)["KeyMap/Reset"], "Ctrl+r") << tw_test::read_text(config_);
  std::map<std::string, std::string> keys = IniEntries(keybinds);
  EXPECT_EQ(keys["player1/left"], "J") << tw_test::read_text(keybinds);
  EXPECT_EQ(keys["player1/right"], "F") << tw_test::read_text(keybinds);
  // Each refusal is drawn in the window, just under the control that was listening.
  const struct {
    const char* refusal;
    const char* control;
  } shown[] = {{"J is taken by Player 1 Left", "Hotkey: Reset"}, {"F is taken by FPS readout", "bind:3"}};
  for (const auto& s : shown) {
    int text[4], control[4];
    bool enabled = false;
    ASSERT_TRUE(LastItemRect(refused.output, s.refusal, text, &enabled)) << s.refusal << "\n" << refused.output;
    ASSERT_TRUE(LastItemRect(refused.output, s.control, control, &enabled)) << s.control;
    EXPECT_GE(text[1], control[3] - 1) << s.refusal;
    EXPECT_LE(text[1], control[3] + 12) << s.refusal;
    EXPECT_LT(text[0], control[2]) << s.refusal;
    EXPECT_GT(text[2], control[0]) << s.refusal;
  }

  // Left moves to H: J is free, and Reset takes it.
  ChildResult freed =
      Launcher(controller + left + ";wait:3;key:h;wait:3;" + settings + reset + ";wait:3;key:j;wait:5;quit");
  ASSERT_EQ(freed.code, 0) << freed.output;
  EXPECT_EQ(IniEntries(keybinds)["player1/left"], "H") << tw_test::read_text(keybinds);
  EXPECT_EQ(IniEntries(config_)["KeyMap/Reset"], "J") << tw_test::read_text(config_);
}

// One preset pass: the picture half as bright under a violet veil.
const char kGlowPass[] =
    "#if defined(VERTEX)\n"
    "in vec4 VertexCoord; in vec4 TexCoord; out vec2 vTex; uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 vTex; out vec4 FragColor; uniform sampler2D Texture;\n"
    "void main() { FragColor = texture(Texture, vTex) * 0.5 + vec4(0.25, 0.0, 0.25, 0.5); }\n"
    "#endif\n";

TEST_F(RoundTripProgram, DisplayPageChoicesReachConfigAndTheNextRun) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  UseRom("minimal_lorom");
  // The program's shader folder holds a preset (its pass under a hidden folder) and one more.
  const std::string shaders = dir_ + "/bin/assets/shaders";
  fs::create_directories(shaders + "/crt/_passes");
  ASSERT_TRUE(tw_test::write_text(shaders + "/crt/_passes/glow.glsl", kGlowPass));
  const std::string preset = shaders + "/crt/soft-glow.glslp";
  ASSERT_TRUE(tw_test::write_text(preset, "shaders = 1\nshader0 = _passes/glow.glsl\n"));
  ASSERT_TRUE(tw_test::write_text(shaders + "/plain.glslp", "shaders = 1\nshader0 = crt/_passes/glow.glsl\n"));
  // OpenGL output, and a volume with room to rise.
  ASSERT_TRUE(tw_test::write_text(config_, "[Graphics]\nOutputMethod = OpenGL\n\n[Sound]\nVolume = 60\n"));

  // Where the controls are: closed, then with each list open. The first run also writes the
  // launcher's own keys, so the configuration compared below is the one the window starts from.
  const std::string settings = "wait:5;view:settings;wait:3;";
  ChildResult look = Launcher(settings + "quit", {"QVT_DEBUG_ITEMS=1"});
  REQUIRE_DISPLAY(WindowOpened(look), "the launcher window could not open under Xvfb:\n" + look.output);
  std::string vsync = ClickOn(look, "VSync"), volume_up = ClickOn(look, "Volume +");
  std::string shader = ClickOn(look, "Shader"), play = ClickOn(look, "PLAY");
  for (const std::string* click : {&vsync, &volume_up, &shader, &play}) ASSERT_FALSE(click->empty()) << look.output;
  ChildResult vsync_open = Launcher(settings + vsync + ";wait:3;quit", {"QVT_DEBUG_ITEMS=1"});
  std::string vsync_off = ClickOn(vsync_open, "VSync: Off");
  ASSERT_FALSE(vsync_off.empty()) << vsync_open.output;
  ChildResult shader_open = Launcher(settings + shader + ";wait:3;quit", {"QVT_DEBUG_ITEMS=1"});
  std::string glow = ClickOn(shader_open, "Shader: Crt Soft Glow");
  ASSERT_FALSE(glow.empty()) << shader_open.output;
  const std::map<std::string, std::string> before = IniEntries(config_);

  ChildResult change = Launcher(settings + vsync + ";wait:3;" + vsync_off + ";wait:3;" + volume_up + ";wait:3;" +
                                    shader + ";wait:3;" + glow + ";wait:3;" + play + ";wait:300",
                                {"KORVANE_RUN_FRAMES=30"});
  ASSERT_EQ(change.code, 0) << change.output;
  ASSERT_NE(change.output.find("launcher: action=0"), std::string::npos) << change.output;

  // Exactly the three keys changed; none came or went.
  std::map<std::string, std::string> after = IniEntries(config_), expected = before;
  expected["Graphics/VSync"] = "0";
  expected["Sound/Volume"] = "65";
  expected["Graphics/Shader"] = "assets/shaders/crt/soft-glow.glslp";  // beside the program, as stored
  EXPECT_EQ(after, expected) << tw_test::read_text(config_);
  EXPECT_NE(before.at("Graphics/VSync"), "0");

  // The next run draws through OpenGL on the offscreen driver from another working folder: the
  // preset loads without a word. The same file broken shows that it is the one being read.
  auto next_run = [&] {
    return tw_test::run_child(program_, {"--no-launcher", "--config", config_, rom_},
                              // The GL driver keeps allocations past exit (see AddXvfbProgramEnv).
                              {"SDL_VIDEODRIVER=offscreen", "KORVANE_RUN_FRAMES=10", "LSAN_OPTIONS=detect_leaks=0"},
                              work_, "", 300);
  };
  ChildResult next = next_run();
  ASSERT_EQ(next.code, 0) << next.output;
  REQUIRE_DISPLAY(next.output.find("renderer initialized: opengl") != std::string::npos,
                  "no OpenGL output on the offscreen driver:\n" + next.output);
  EXPECT_EQ(next.output.find("glow"), std::string::npos) << next.output;
  EXPECT_EQ(next.output.find("Shader presets are not available"), std::string::npos) << next.output;
  ASSERT_TRUE(tw_test::write_text(preset, "not a preset\n"));
  ChildResult broken = next_run();
  EXPECT_NE(broken.output.find("soft-glow.glslp:1: Expecting key=value"), std::string::npos) << broken.output;
}

// Over a running game: the game's program with its in-game launcher on opens the real launcher
// window at frame 5; run-ahead chosen there applies to the game as it resumes, in the same process.
TEST_F(RoundTripProgram, RunAheadChosenOverARunningGameReachesItWithoutARestart) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  UseRom("minimal_lorom");
  const std::string child = tw_test::copy_program(TW_INGAME_CHILD_PATH, dir_ + "/bin");
  ASSERT_FALSE(child.empty());
  ASSERT_TRUE(tw_test::write_text(config_, "[General]\nAutosave = 0\n"));
  auto in_game = [&](const std::string& script, std::vector<std::string> env) {
    env.push_back("KORVANE_INGAME_LAUNCHER_SELFTEST=5");
    return Run(child, "--no-launcher", "wait:5;view:settings;wait:3;" + script, env);
  };

  ChildResult look = in_game("quit", {"QVT_DEBUG_ITEMS=1", "KORVANE_RUN_FRAMES=600"});
  REQUIRE_DISPLAY(look.output.find("in-game launcher OPEN") != std::string::npos && WindowOpened(look),
                  "the in-game launcher window could not open under Xvfb:\n" + look.output);
  std::string run_ahead = ClickOn(look, "Run-ahead"), resume = ClickOn(look, "RESUME");
  ASSERT_FALSE(run_ahead.empty() || resume.empty()) << look.output;
  ChildResult open = in_game(run_ahead + ";wait:3;quit", {"QVT_DEBUG_ITEMS=1", "KORVANE_RUN_FRAMES=600"});
  std::string two_frames = ClickOn(open, "Run-ahead: 2 frames");
  ASSERT_FALSE(two_frames.empty()) << open.output;

  // A missed click runs out the wait and quits the game from the launcher.
  ChildResult run = in_game(run_ahead + ";wait:3;" + two_frames + ";wait:3;" + resume + ";wait:300",
                            {"KORVANE_RUN_FRAMES=60"});
  ASSERT_EQ(run.code, 0) << run.output;
  size_t closed = run.output.find("in-game launcher CLOSED - settings applied, guest resuming");
  ASSERT_NE(closed, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[runahead] 2 frame(s)"), std::string::npos) << run.output;
  // The game runs ahead from then on, and no second process started.
  EXPECT_NE(run.output.find("[runahead] snapshot buffer is", closed), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("exit: RUN_FRAMES reached after 60 frames"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("host_report:"), run.output.rfind("host_report:")) << run.output;
  EXPECT_EQ(run.output.find("restart"), std::string::npos) << run.output;
  EXPECT_EQ(IniEntries(config_)["General/RunAhead"], "2") << tw_test::read_text(config_);
}

}  // namespace
