// The whole program in this process (real runtime, a picture-unit demo, OpenGL through Mesa under
// SDL's offscreen driver) with config.ini naming an inverting GLSL preset: the screenshot of the
// window is the demo's picture inverted.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "host/desktop_host.h"
#include "host/host_seams.h"
#include "host/video/output.h"
#include "host/video/present.h"
#include "host/launcher_records.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/support/test_support.h"

namespace {

void (*g_real_run_frame)(uint32_t) = nullptr;
int g_frames = 0;
int g_shot_frame = 60;

// Asks for the screenshot as the Screenshot key would, on the frame the PPM is taken.
void RunFrameThenAskForAScreenshot(uint32_t input) {
  g_real_run_frame(input);
  // The GL driver is loaded by now; it must stay so its allocations stay reachable after SDL_Quit.
  if (++g_frames == 1) tw_test::KeepLoadedLibrariesResident();
  if (g_frames == g_shot_frame) RequestScreenshot();
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

const char kInvertPass[] =
    "#if defined(VERTEX)\n"
    "in vec4 VertexCoord; in vec4 TexCoord; out vec2 vTex; uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 vTex; out vec4 FragColor; uniform sampler2D Texture;\n"
    "void main() { FragColor = vec4(1.0 - texture(Texture, vTex).rgb, 1.0); }\n"
    "#endif\n";

// The launcher stand-in: the player chose the inverting preset and nearest scaling, then PLAY.
std::string g_launcher_shader;
int32_t ChooseShaderThenPlay(const char*, LauncherSettings* settings, LauncherDescriptor*, const char*,
                             const char* initial, char* rom_out, size_t size) {
  std::snprintf(settings->shader, sizeof settings->shader, "%s", g_launcher_shader.c_str());
  settings->linear_filtering = 0;
  std::snprintf(rom_out, size, "%s", initial ? initial : "");
  return kLauncherActionLaunch;
}

class HostShaderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("host_shader");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_TRUE(tw_test::write_text(dir_ + "/invert.glsl", kInvertPass));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The whole program on the ROM with the screenshot taken at `shot_frame`; skips without an OpenGL
  // context. Checks that the window's picture is the frame inverted (and lit in at least `min_lit`
  // pixels: an early frame may still be dark).
  void RunAndExpectInvertedShot(const std::string& config_text, const std::vector<std::string>& options,
                                const std::string& rom, int shot_frame, int min_lit) {
    std::string config = dir_ + "/config.ini";
    ASSERT_TRUE(tw_test::write_text(config, config_text));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("KORVANE_RUN_FRAMES", std::to_string(shot_frame + 2).c_str(), 1);
    setenv("KORVANE_SCREENSHOT", (dir_ + "/frame.ppm").c_str(), 1);
    setenv("KORVANE_SCREENSHOT_FRAME", std::to_string(shot_frame).c_str(), 1);
    g_frames = 0;
    g_shot_frame = shot_frame;
    g_real_run_frame = g_host_runtime.run_frame;
    g_host_runtime.run_frame = RunFrameThenAskForAScreenshot;

    std::vector<std::string> args = {"thornwake"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--config", config, rom});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    GameDescriptor descriptor = g_thornwake_descriptor;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = korvane_desktop_main(&descriptor, int(args.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    HostSeamsReset();
    for (const char* name : {"KORVANE_RUN_FRAMES", "KORVANE_SCREENSHOT", "KORVANE_SCREENSHOT_FRAME"}) unsetenv(name);
    ASSERT_EQ(code, 0) << out << err;
    if ((out + err).find("renderer initialized: opengl") == std::string::npos)
      GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver:\n" << out << err;

    std::vector<uint8_t> ppm = tw_test::read_file(dir_ + "/frame.ppm");
    const std::string header = "P6\n256 224\n255\n";
    ASSERT_GE(ppm.size(), header.size() + 256 * 224 * 3) << out << err;
    std::string shot = GlLastScreenshotPath();
    ASSERT_FALSE(shot.empty()) << out << err;
    std::vector<uint8_t> bmp = tw_test::read_file(shot);
    ASSERT_GE(bmp.size(), 54u);
    uint32_t w = Le32(bmp, 18), h = Le32(bmp, 22);
    ASSERT_GE(w, 256u);
    ASSERT_GE(h, 224u);
    ASSERT_EQ(bmp.size(), 54u + size_t(w) * h * 4);
    // Nearest sampling: the window pixel's centre picks the frame pixel; centres that fall within a
    // hair of a pixel edge could round either way and are left out.
    auto source_index = [](uint32_t at, uint32_t window, uint32_t frame, uint32_t* index) {
      double position = (at + 0.5) * frame / window;
      *index = uint32_t(position);
      double fraction = position - *index;
      return fraction > 0.01 && fraction < 0.99;
    };
    int differing = 0, lit = 0;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t sx, sy;
        if (!source_index(x, w, 256, &sx) || !source_index(y, h, 224, &sy)) continue;
        const uint8_t* shown = &bmp[54 + (size_t(h - 1 - y) * w + x) * 4];  // BGRA, bottom-up
        const uint8_t* source = &ppm[header.size() + (size_t(sy) * 256 + sx) * 3];  // RGB
        bool same = shown[2] == 255 - source[0] && shown[1] == 255 - source[1] && shown[0] == 255 - source[2];
        differing += !same;
        lit += source[0] | source[1] | source[2] ? 1 : 0;
      }
    }
    EXPECT_GE(lit, min_lit) << "the demo drew no text by frame " << shot_frame;
    EXPECT_EQ(differing, 0);
  }

  std::string dir_;
};

const char kOpenGlConfig[] =
    "[General]\nAutosave = 0\n[Graphics]\nOutputMethod = OpenGL\nIgnoreAspectRatio = 1\n"
    "LinearFiltering = 0\n[Sound]\nEnableAudio = 0\n";

TEST_F(HostShaderRun, ScreenshotThroughAnInvertingPresetIsThePictureInverted) {
  TW_REQUIRE_TESTDATA("roms/ppu/HelloWorld/HelloWorld.sfc", rom);
  RunAndExpectInvertedShot(std::string(kOpenGlConfig) + "[Graphics]\nShader = " + dir_ + "/invert.glsl\n",
                           {"--no-launcher"}, rom, 60, 201);
}

// The config names no shader; the launcher's choice is what the game PLAY starts draws through,
// from its first frames on (not only at the next start).
TEST_F(HostShaderRun, ShaderChosenInTheLauncherDrawsTheGameItStarts) {
  TW_REQUIRE_TESTDATA("roms/ppu/HelloWorld/HelloWorld.sfc", rom);
  g_launcher_shader = dir_ + "/invert.glsl";
  HostSeamsReset();
  g_host_launcher.run_window = ChooseShaderThenPlay;
  RunAndExpectInvertedShot(kOpenGlConfig, {"--launcher"}, rom, 1, 0);
}

}  // namespace
