// GLSL shader presets: the preset and source readers without GL, then real passes through Mesa's
// OpenGL 3.3 core under SDL's offscreen driver, read back from the window.
#include "host/video/shader_preset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "host/video/gl_functions.h"
#include "host/video/output.h"
#include "host/video/present.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/support/test_support.h"

namespace {

// A pass in the usual two-stage form: the vertex stage maps the quad and passes the texture
// coordinate on; the fragment stage is the body given.
std::string PassSource(const std::string& fragment_declarations, const std::string& fragment_main,
                       const std::string& version_line = "") {
  // The version line goes first so that a #version stays the first line; which stage is compiled
  // depends on whether VERTEX or FRAGMENT is defined.
  return version_line +
         "#if defined(VERTEX)\n"
         "in vec4 VertexCoord;\n"
         "in vec4 TexCoord;\n"
         "out vec2 vTex;\n"
         "uniform mat4 MVPMatrix;\n"
         "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord.xy; }\n"
         "#elif defined(FRAGMENT)\n"
         "in vec2 vTex;\n"
         "out vec4 FragColor;\n"
         "uniform sampler2D Texture;\n" +
         fragment_declarations + "\nvoid main() { " + fragment_main + " }\n#endif\n";
}

const char* kCopyMain = "FragColor = texture(Texture, vTex);";
// Inverts the colour and forces alpha to 1, so the shown picture is ~pixel masked to 24 bits.
const char* kInvertMain = "vec4 c = texture(Texture, vTex); FragColor = vec4(1.0 - c.rgb, 1.0);";

// Parses a preset text written to a file of the temp folder, keeping what was printed.
struct ParsedPreset {
  // Zero-initialised, so pass_count and the arrays read as empty when parsing fails early.
  ShaderPreset preset = {};
  bool ok = false;
  std::string err;
  std::string dir;
  ~ParsedPreset() {
    // FreeShaderPreset is handed a calloc'd copy, the same kind of heap pointer that
    // LoadShaderPreset returns in the GL tests.
    ShaderPreset* copy = static_cast<ShaderPreset*>(std::calloc(1, sizeof(ShaderPreset)));
    *copy = preset;
    FreeShaderPreset(copy);  // frees the copy's memory; no GL object exists yet
  }
};

void Parse(const std::string& text, ParsedPreset* out) {
  out->dir = tw_test::make_temp_dir("preset");
  std::string path = out->dir + "/test.glslp";
  // On failure the ASSERT returns from Parse early, leaving ok false and err empty.
  ASSERT_TRUE(tw_test::write_text(path, text));
  testing::internal::CaptureStderr();
  // Messages are captured so the cases can compare them, with the preset's path in front.
  out->ok = ParseShaderPreset(&out->preset, path.c_str());
  out->err = testing::internal::GetCapturedStderr();
}

// "shaders" must be the first key, and line numbers count comments and blank lines (so the error
// in case two is at :3); counts 1 to 20 are accepted, while unknown or malformed later lines are
// only reported.
TEST(ShaderPresetParse, RefusedHeadsAndUnknownKeys) {
  struct Case {
    const char* text;
    bool ok;
    int passes;
    const char* message;  // printed with the preset's path before it
  } cases[] = {
      {"scale0 = 2\nshaders = 1\n", false, 0, ":1: Expecting 'shaders'\n"},
      {"# comment\n\nshaders = 0\n", false, 0, ":3: Expecting 'shaders'\n"},
      {"shaders = 21\n", false, 0, ":1: Expecting 'shaders'\n"},
      {"shaders = 20\n", true, 20, ""},
      {"shaders = 3\nshader3 = x.glsl\n", true, 3, ":2: Unknown key 'shader3'\n"},
      {"shaders = 1\nnonsense\n", true, 1, ":2: Expecting key=value\n"},
      {"shaders = 1\nShader0 = a.glsl\n", true, 1, ":2: Unknown key 'Shader0'\n"},  // keys keep their case
      {"shaders = 2\nscale_x1x = 2\n", true, 2, ":2: Unknown key 'scale_x1x'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedPreset parsed;
    Parse(c.text, &parsed);
    EXPECT_EQ(parsed.ok, c.ok);
    // A refused preset keeps a pass count of zero.
    EXPECT_EQ(parsed.preset.pass_count, c.passes);
    if (*c.message)
      EXPECT_EQ(parsed.err, parsed.dir + "/test.glslp" + c.message);
    else
      EXPECT_EQ(parsed.err, "");
  }
}

TEST(ShaderPresetParse, PassTextureAndParameterKeys) {
  ParsedPreset parsed;
  Parse("shaders = 2\n"
        "shader0 = \"my pass.glsl\"   # quoted\n"
        "shader1 = /abs/two.glsl\n"
        "filter_linear0 = true\n"
        "filter_linear1 = maybe\n"
        "scale_type0 = Viewport\n"
        "scale_type_y1 = absolute\n"
        "scale_x1 = 0.5\n"
        "scale1 = 3\n"
        "scale_y1 = 7\n"
        "wrap_mode0 = clamp\n"
        "wrap_mode1 = REPEAT\n"
        "mipmap_input1 = yes\n"
        "frame_count_mod0 = 2\n"
        "float_framebuffer0 = 1\n"
        "srgb_framebuffer1 = on\n"
        "alias0 = first\n"
        "textures = \"lut;other\"\n"
        "lut = images/lut.png\n"
        "lut_wrap_mode = repeat\n"
        "lut_linear = true\n"
        "other_mipmap = 1\n"
        "lutx = 1\n"
        "parameters = \"gain;bias\"\n"
        "gain = 0.75\n"
        "textures = third\n",
        &parsed);
  ASSERT_TRUE(parsed.ok) << parsed.err;
  const std::string dir = parsed.dir + "/";
  ShaderPreset& p = parsed.preset;
  ASSERT_EQ(p.pass_count, 2);
  // shader0's settings land in passes[1] and shader1's in passes[2].
  const ShaderPass& a = p.passes[1];
  const ShaderPass& b = p.passes[2];
  // A relative path is joined to the preset's folder with its quotes removed and the trailing #
  // comment dropped; an absolute path is kept as written.
  EXPECT_STREQ(a.shader_path, (dir + "my pass.glsl").c_str());
  EXPECT_STREQ(b.shader_path, "/abs/two.glsl");
  EXPECT_EQ(a.filter, uint32_t(GL_LINEAR));
  // "maybe" is not read as true, so pass 1 keeps nearest filtering.
  EXPECT_EQ(b.filter, uint32_t(GL_NEAREST));
  EXPECT_EQ(a.scale_type_x, kScaleViewport);
  // scale_type0 sets both axes, while scale_type_y1 sets only y and leaves x unset.
  EXPECT_EQ(a.scale_type_y, kScaleViewport);
  EXPECT_EQ(b.scale_type_x, kScaleUnset);
  EXPECT_EQ(b.scale_type_y, kScaleAbsolute);
  // Pass 0 keeps the default scale of 1; for pass 1 the later lines win, so scale_x1 = 0.5 is
  // overwritten by scale1 = 3, and scale_y1 = 7 then replaces y.
  EXPECT_FLOAT_EQ(a.scale_x, 1.0f);
  EXPECT_FLOAT_EQ(b.scale_x, 3.0f);
  EXPECT_FLOAT_EQ(b.scale_y, 7.0f);
  // "clamp" maps to clamp-to-edge, and REPEAT is matched regardless of case.
  EXPECT_EQ(a.wrap_mode, uint32_t(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(b.wrap_mode, uint32_t(GL_REPEAT));
  EXPECT_EQ(a.mipmap_input, 0);
  EXPECT_EQ(b.mipmap_input, 1);
  EXPECT_EQ(a.frame_count_mod, 2);
  EXPECT_EQ(a.float_framebuffer, 1);
  EXPECT_EQ(b.srgb_framebuffer, 1);
  // "lut;other" declares two textures; lut takes its path, wrap mode and filter from its own keys.
  ASSERT_EQ(p.lut_count, 2);
  EXPECT_STREQ(p.luts[0].path, (dir + "images/lut.png").c_str());
  EXPECT_EQ(p.luts[0].wrap_mode, uint32_t(GL_REPEAT));
  EXPECT_EQ(p.luts[0].filter, uint32_t(GL_LINEAR));
  EXPECT_EQ(p.luts[1].mipmap, 1);
  // "other" has no path line, so its path stays null and its wrap mode keeps the clamp-to-border
  // default.
  EXPECT_EQ(p.luts[1].path, nullptr);
  EXPECT_EQ(p.luts[1].wrap_mode, uint32_t(GL_CLAMP_TO_BORDER));
  // "gain;bias" declares two parameters; only gain has a value line, so only gain is marked as set
  // by the preset.
  ASSERT_EQ(p.param_count, 2);
  EXPECT_STREQ(p.params[0].name, "gain");
  EXPECT_EQ(p.params[0].set_by_preset, 1);
  EXPECT_FLOAT_EQ(p.params[0].value, 0.75f);
  EXPECT_EQ(p.params[1].set_by_preset, 0);
  // "lutx" is no key of the texture "lut"; a second "textures" line is not a declaration.
  EXPECT_EQ(parsed.err, dir + "test.glslp:23: Unknown key 'lutx'\n" + dir + "test.glslp:26: Unknown key 'textures'\n");
}

// Wrap modes are matched regardless of case, with "clamp" as a synonym of clamp_to_edge; anything
// else, "mirrored" and empty text included, falls back to clamp_to_border.
TEST(ShaderPresetParse, WrapModes) {
  struct Case {
    const char* text;
    uint32_t mode;
  } cases[] = {{"repeat", GL_REPEAT},         {"clamp_to_edge", GL_CLAMP_TO_EDGE}, {"CLAMP", GL_CLAMP_TO_EDGE},
               {"clamp_to_border", GL_CLAMP_TO_BORDER}, {"mirrored", GL_CLAMP_TO_BORDER}, {"", GL_CLAMP_TO_BORDER}};
  for (const Case& c : cases) EXPECT_EQ(ParseWrapMode(c.text), c.mode) << c.text;
}

// Reads a source that has includes and parameter lines, merging the parameters into a preset that
// already holds one.
TEST(ShaderSource, IncludesAndParameterLines) {
  std::string dir = tw_test::make_temp_dir("glslsrc");
  std::filesystem::create_directory(dir + "/sub");
  ASSERT_TRUE(tw_test::write_text(dir + "/sub/common.inc", "  float shared_value;\n#include \"deeper.inc\"\n"));
  ASSERT_TRUE(tw_test::write_text(dir + "/sub/deeper.inc", "\tint deeper;"));
  ASSERT_TRUE(tw_test::write_text(dir + "/main.glsl",
                                  "#version 330\n"
                                  "   #pragma parameter gain \"Output gain\" 0.5 0.0 2.0 0.1\n"
                                  "#pragma parameter bias \"Bias\" 0.25 -1.0 1.0\n"
                                  "#include \"sub/common.inc\"\n"
                                  "#pragma once\n"
                                  "void main() {}\n"));
  ShaderPreset preset = {};
  // The first parameter added sits at params[0], which the next line sets as the preset's own
  // value.
  FindOrAddShaderParam(&preset, "bias")->set_by_preset = 1;  // the preset's value stays
  preset.params[0].value = 3.0f;
  ByteBuffer out = {};
  ASSERT_TRUE(ReadShaderSource(&preset, (dir + "/main.glsl").c_str(), &out));
  std::string text(reinterpret_cast<char*>(out.data), out.length);
  bytebuf_free(&out);
  EXPECT_EQ(text, "#version 330\nfloat shared_value;\nint deeper;\n#pragma once\nvoid main() {}\n");
  ASSERT_EQ(preset.param_count, 2);
  EXPECT_STREQ(preset.params[1].name, "gain");
  EXPECT_FLOAT_EQ(preset.params[1].value, 0.5f);
  EXPECT_FLOAT_EQ(preset.params[1].minimum, 0.0f);
  EXPECT_FLOAT_EQ(preset.params[1].maximum, 2.0f);
  EXPECT_FLOAT_EQ(preset.params[0].value, 3.0f);
  EXPECT_FLOAT_EQ(preset.params[0].minimum, -1.0f);
  EXPECT_FLOAT_EQ(preset.params[0].maximum, 1.0f);
  // The stack preset is freed by hand: each name and the params array go back with std::free.
  for (int i = 0; i < preset.param_count; ++i) std::free(preset.params[i].name);
  std::free(preset.params);
}

// ReadShaderSource also takes a null preset, for reading a source with no parameters to collect.
TEST(ShaderSource, IncludeLoopsAndMissingFilesFailNamingTheFile) {
  std::string dir = tw_test::make_temp_dir("glslloop");
  ASSERT_TRUE(tw_test::write_text(dir + "/a.glsl", "#include \"b.glsl\"\n"));
  ASSERT_TRUE(tw_test::write_text(dir + "/b.glsl", "#include a.glsl\n"));
  ASSERT_TRUE(tw_test::write_text(dir + "/self.glsl", "#include \"./self.glsl\"\n"));
  ASSERT_TRUE(tw_test::write_text(dir + "/missing.glsl", "x\n#include \"nowhere.glsl\"\n"));
  struct Case {
    const char* file;
    std::string message;
  } cases[] = {
      {"a.glsl", dir + "/a.glsl: #include loop back to a file being read\n"},
      // "./self.glsl" names the same file under another spelling: the depth limit ends it.
      {"self.glsl", "#include nested more than 16 deep\n"},
      {"missing.glsl", "Unable to read file '" + dir + "/nowhere.glsl'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ByteBuffer out = {};
    testing::internal::CaptureStderr();
    // a.glsl includes b.glsl, which includes a.glsl again without quotes; the loop is reported
    // under the name of the file re-entered.
    bool ok = ReadShaderSource(nullptr, (dir + "/" + c.file).c_str(), &out);
    std::string err = testing::internal::GetCapturedStderr();
    bytebuf_free(&out);
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// The sources of one preset read at most 4 MiB in all, every #include counted each time: includes
// that multiply a large file are refused with the file named, not expanded to tens of megabytes.
TEST(ShaderSource, ExpansionPastFourMebibytesIsRefusedNamingTheFile) {
  std::string dir = tw_test::make_temp_dir("glslbig");
  // The 54-character padding gives each line a distinct, long declaration for the size test.
  const std::string line = "float pad_" + std::string(54, 'x') + ";\n";  // 64 bytes
  std::string big;
  while (big.size() < (512u << 10)) big += line;
  ASSERT_TRUE(tw_test::write_text(dir + "/big.inc", big));
  // Six levels of two includes each: 64 reads of the 512 KiB file.
  for (int level = 0; level < 6; ++level) {
    // Each level includes the next twice and the last level includes big.inc twice, so the
    // expansion doubles six times over.
    std::string next = level == 5 ? "big.inc" : "level" + std::to_string(level + 1) + ".glsl";
    ASSERT_TRUE(tw_test::write_text(dir + "/level" + std::to_string(level) + ".glsl",
                                    "#include \"" + next + "\"\n#include \"" + next + "\"\n"));
  }
  ByteBuffer out = {};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadShaderSource(nullptr, (dir + "/level0.glsl").c_str(), &out));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(dir + "/big.inc: the shader source with its #includes is larger than 4 MiB; not loaded\n"),
            std::string::npos)
      << err;
  // Even when refused, the output buffer never grows past the 4 MiB limit.
  EXPECT_LE(out.length, size_t(4) << 20);
  bytebuf_free(&out);

  // The limit is the preset's, not each pass's: two passes of 3 MiB each pass it together.
  std::string three;
  while (three.size() < (3u << 20)) three += line;
  // The file is just over 3 MiB, so one read fits the limit and two do not.
  ASSERT_TRUE(tw_test::write_text(dir + "/three.glsl", three));
  ShaderPreset preset = {};
  ByteBuffer first = {}, second = {};
  // The same preset is passed to both reads, so its running total carries from the first read to
  // the second.
  EXPECT_TRUE(ReadShaderSource(&preset, (dir + "/three.glsl").c_str(), &first));
  EXPECT_EQ(first.length, three.size());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadShaderSource(&preset, (dir + "/three.glsl").c_str(), &second));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(dir + "/three.glsl: the shader source with its #includes is larger than 4 MiB"), std::string::npos)
      << err;
  bytebuf_free(&first);
  bytebuf_free(&second);
}

// ---- Through OpenGL ----

struct ShaderPresetGl : tw_test::GlWindowTest {
  // A temp folder per test, and every preset loaded, which TearDown frees before the base teardown
  // destroys the GL output.
  std::string dir;
  std::vector<ShaderPreset*> loaded;

  void SetUp() override { dir = tw_test::make_temp_dir("glpreset"); }
  void TearDown() override {
    // The presets are freed first, while the GL context of the base fixture still exists for any
    // GL objects they hold.
    for (ShaderPreset* preset : loaded) FreeShaderPreset(preset);
    GlWindowTest::TearDown();
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    EXPECT_TRUE(tw_test::write_text(path, text));
    return path;
  }

  // Prints are captured so a test can check them; a failed load returns null and is not tracked.
  ShaderPreset* Load(const std::string& path, std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    ShaderPreset* preset = LoadShaderPreset(path.c_str());
    std::string printed = testing::internal::GetCapturedStderr();
    if (err) *err = printed;
    if (preset) loaded.push_back(preset);
    return preset;
  }

  // A frame texture holding the 0xAARRGGBB words, as the backend uploads them.
  GlFrameTexture Upload(const std::vector<uint32_t>& pixels, int w, int h, GlFrameTexture texture = {0, 0, 0}) {
    // An existing texture name is reused, so a test can re-upload into the same texture.
    if (!texture.name) gl.glGenTextures(1, &texture.name);
    gl.glBindTexture(GL_TEXTURE_2D, texture.name);
    // BGRA with UNSIGNED_INT_8_8_8_8_REV reads each 32-bit word as 0xAARRGGBB, matching the frame
    // words on any byte order.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    texture.width = uint16_t(w);
    texture.height = uint16_t(h);
    return texture;
  }

  // The window's pixels as 0xRRGGBB words, row 0 at the top.
  std::vector<uint32_t> ReadWindow(int w, int h) {
    std::vector<uint32_t> bottom_up(size_t(w) * h);
    // glReadPixels returns the bottom row first; the loop below flips the rows and masks off
    // alpha.
    gl.glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bottom_up.data());
    std::vector<uint32_t> top_down(bottom_up.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) top_down[size_t(y) * w + x] = bottom_up[size_t(h - 1 - y) * w + x] & 0xFFFFFF;
    return top_down;
  }
};

// XORs x and y multiplied by different constants for varied 24-bit pixels.
std::vector<uint32_t> Pattern(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = ((uint32_t(x) * 0x00010307u) ^ (uint32_t(y) * 0x00070301u)) & 0xFFFFFF;
  return p;
}

// With the preset set before OpenGl, the backend loads it at init; after invert then copy the
// window must hold exactly ~frame.
TEST_F(ShaderPresetGl, TwoPassInvertThenCopyThroughTheBackend) {
  Write("invert.glsl", PassSource("", kInvertMain));
  Write("copy.glsl", PassSource("", kCopyMain));
  std::string preset =
      Write("invert.glslp", "shaders = 2\nshader0 = invert.glsl\nshader1 = copy.glsl\nwrap_mode0 = clamp\n");
  g_video_settings.shader = preset.c_str();
  g_video_settings.ignore_aspect_ratio = 1;
  g_video_settings.linear_filtering = 0;
  g_video_title.width = 256;
  g_video_title.height = 224;
  std::string reason;
  // Anything printed while opening, such as a shader error, is captured so the test can require
  // that nothing was printed.
  testing::internal::CaptureStderr();
  bool opened = OpenGl(256, 224, &reason);
  std::string err = testing::internal::GetCapturedStderr();
  if (!opened) GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver: " << reason;
  EXPECT_EQ(err, "");
  std::vector<uint32_t> frame = Pattern(256, 224);
  // Three frames are presented, with GL's error state checked after each one.
  for (uint32_t f = 1; f <= 3; ++f) {
    PresentSource source = {frame.data(), frame.size(), 256, f, f};
    PresentFrame(&source);
    ASSERT_EQ(get_error(), GLenum(GL_NO_ERROR)) << "frame " << f;
  }
  std::vector<uint32_t> shown = ReadWindow(256, 224);
  int mismatches = 0;
  // An exact match needs the 1:1 title, window and nearest-filter setup above.
  for (size_t i = 0; i < frame.size(); ++i) mismatches += shown[i] != (~frame[i] & 0xFFFFFF);
  EXPECT_EQ(mismatches, 0);
}

// Worked sizes from a 256×224 source in a 640×480 viewport: pass 0 is 0.5 of the viewport wide and
// keeps the source height, 320×224.
TEST_F(ShaderPresetGl, PassSizesFollowTheirScaleTypesAndStayWithinTextureLimits) {
  TW_OPEN_GL_OR_SKIP(640, 480);
  Write("copy.glsl", PassSource("", kCopyMain));
  ShaderPreset* preset = Load(Write("sizes.glslp",
                                    "shaders = 5\n"
                                    "shader0 = copy.glsl\nshader1 = copy.glsl\nshader2 = copy.glsl\n"
                                    "shader3 = copy.glsl\nshader4 = copy.glsl\n"
                                    "scale_type_x0 = viewport\nscale_x0 = 0.5\n"
                                    "scale_type2 = absolute\nscale_x2 = 0\nscale_y2 = 1e9\n"
                                    "scale_type_x3 = source\nscale_x3 = 2.75\n"));
  ASSERT_NE(preset, nullptr);
  // Pass 1 has no scale keys and keeps its source size of 320×224; pass 2's absolute 0 × 1e9 is
  // held at 1 × the GL maximum texture size; pass 3 takes 2.75 of pass 2's width of 1, which comes
  // to 2; and the last pass fills the 640×480 viewport.
  GlFrameTexture frame = Upload(Pattern(256, 224), 256, 224);
  ViewportRect rect = {0, 0, 640, 480};
  RenderShaderPreset(preset, &frame, &rect, 640, 480);
  EXPECT_EQ(get_error(), GLenum(GL_NO_ERROR));
  GLint max_size = 0;
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  struct Size {
    int w, h;
  } expected[] = {{320, 224}, {320, 224}, {1, max_size}, {2, max_size}, {640, 480}};
  // Pass i's size is stored in passes[i + 1].
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(preset->passes[i + 1].width, expected[i].w) << "pass " << i;
    EXPECT_EQ(preset->passes[i + 1].height, expected[i].h) << "pass " << i;
  }
  gl.glDeleteTextures(1, &frame.name);
}

TEST_F(ShaderPresetGl, HistoryHoldsTheFramesThePassesRead) {
  // Pass 0 shows the frame three back in the history.
  Write("prev3.glsl", PassSource("uniform sampler2D Prev3Texture;", "FragColor = texture(Prev3Texture, vTex);"));
  // The condition is never true, since alpha is never below -1, but it keeps PrevTexture in use so
  // pass 1 also reads the history.
  Write("prev.glsl", PassSource("uniform sampler2D PrevTexture;",
                                "FragColor = texture(Texture, vTex);"
                                " if (texture(PrevTexture, vTex).a < -1.0) FragColor = vec4(0.0);"));
  std::string path = Write("history.glslp", "shaders = 2\nshader0 = prev3.glsl\nshader1 = prev.glsl\n");
  g_video_settings.shader = path.c_str();
  g_video_settings.ignore_aspect_ratio = 1;
  g_video_title.width = 64;
  g_video_title.height = 64;
  TW_OPEN_GL_OR_SKIP(64, 64);
  // A distinct flat colour for each frame number.
  auto colour = [](uint32_t f) { return (f * 0x00231507u + 0x00102030u) & 0xFFFFFF; };
  std::vector<uint32_t> shown;
  for (uint32_t f = 1; f <= 12; ++f) {
    std::vector<uint32_t> frame(64 * 64, colour(f));
    PresentSource source = {frame.data(), frame.size(), 64, f, f};
    PresentFrame(&source);
    ASSERT_EQ(get_error(), GLenum(GL_NO_ERROR)) << "frame " << f;
    // The centre pixel is enough, because each frame is a single flat colour.
    shown.push_back(ReadWindow(64, 64)[32 * 64 + 32]);
  }
  // Prev3 is the frame uploaded four frames before the one being shown.
  for (uint32_t f = 6; f <= 12; ++f) EXPECT_EQ(shown[f - 1], colour(f - 4)) << "frame " << f;

  // Loaded again apart from the backend, the same preset reports a history of four frames for
  // Prev3.
  ShaderPreset* direct = Load(path);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->history_depth, 4);
}

TEST_F(ShaderPresetGl, FrameCountWrapsAtItsModulus) {
  TW_OPEN_GL_OR_SKIP(16, 16);
  // FrameCount and FrameDirection are written as quarters into red and green, and the output width
  // as a 64th into blue.
  Write("count.glsl", PassSource("uniform int FrameCount; uniform int FrameDirection; uniform vec2 OutputSize;",
                                 "FragColor = vec4(float(FrameCount) / 4.0, float(FrameDirection) / 4.0,"
                                 " OutputSize.x / 64.0, 1.0);"));
  // With frame_count_mod0 = 2, the count runs 0, 1, 0, 1 from the first render.
  ShaderPreset* preset = Load(Write("count.glslp", "shaders = 1\nshader0 = count.glsl\nframe_count_mod0 = 2\n"));
  ASSERT_NE(preset, nullptr);
  GlFrameTexture frame = Upload(std::vector<uint32_t>(16 * 16, 0), 16, 16);
  ViewportRect rect = {0, 0, 16, 16};
  std::vector<uint32_t> counts;
  for (int f = 0; f < 5; ++f) {
    RenderShaderPreset(preset, &frame, &rect, 16, 16);
    uint32_t pixel = ReadWindow(16, 16)[0];
    // Each step of the count is 0.25 of full scale, 0x40, so dividing red by 0x40 recovers it.
    counts.push_back(((pixel >> 16) & 0xFF) / 0x40);
    EXPECT_NEAR(int((pixel >> 8) & 0xFF), 0x40, 1);  // FrameDirection 1
    EXPECT_NEAR(int(pixel & 0xFF), 0x40, 1);         // OutputSize 16
  }
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 1, 0, 1, 0}));
  EXPECT_EQ(get_error(), GLenum(GL_NO_ERROR));
  gl.glDeleteTextures(1, &frame.name);
}

TEST_F(ShaderPresetGl, LookUpImagesOfOddWidthsAndGreyLevelsSampleRight) {
  // The 96×32 window holds the RGB image in its left half and the grey image in its right.
  TW_OPEN_GL_OR_SKIP(96, 32);
  // 3 x 2 RGB: rows of 9 bytes, not a whole number of words. 3 x 2 grey.
  const uint8_t rgb[18] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  // A one-channel grey image, whose value must come back in all three colour channels.
  const uint8_t grey[6] = {0, 100, 200, 30, 60, 90};
  // Rows of 9 bytes are not a multiple of 4, so the upload must not assume 4-byte row alignment.
  ASSERT_TRUE(stbi_write_png((dir + "/rgb.png").c_str(), 3, 2, 3, rgb, 9));
  ASSERT_TRUE(stbi_write_png((dir + "/grey.png").c_str(), 3, 2, 1, grey, 3));
  Write("lut.glsl", PassSource("uniform sampler2D rgb; uniform sampler2D grey;",
                               "FragColor = vTex.x < 0.5 ? texture(rgb, vec2(vTex.x * 2.0, vTex.y))"
                               " : texture(grey, vec2(vTex.x * 2.0 - 1.0, vTex.y));"));
  ShaderPreset* preset = Load(Write("lut.glslp",
                                    "shaders = 1\nshader0 = lut.glsl\ntextures = rgb;grey\n"
                                    "rgb = rgb.png\ngrey = grey.png\ngrey_wrap_mode = clamp\n"));
  ASSERT_NE(preset, nullptr);
  // The shader never reads Texture, so a 2×2 blank frame is enough.
  GlFrameTexture frame = Upload(std::vector<uint32_t>(4, 0), 2, 2);
  ViewportRect rect = {0, 0, 96, 32};
  RenderShaderPreset(preset, &frame, &rect, 96, 32);
  EXPECT_EQ(get_error(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> shown = ReadWindow(96, 32);
  // Each half is 48 pixels wide: 16 per texel; each row of texels 16 pixels high.
  for (int ty = 0; ty < 2; ++ty) {
    for (int tx = 0; tx < 3; ++tx) {
      const uint8_t* c = rgb + (ty * 3 + tx) * 3;
      // Each texel covers 16×16 window pixels, so +8 samples its centre, well away from
      // neighbouring texels.
      EXPECT_EQ(shown[size_t(ty * 16 + 8) * 96 + tx * 16 + 8], uint32_t(c[0] << 16 | c[1] << 8 | c[2]))
          << "rgb texel " << tx << "," << ty;
      uint32_t g = grey[ty * 3 + tx];
      EXPECT_EQ(shown[size_t(ty * 16 + 8) * 96 + 48 + tx * 16 + 8], g << 16 | g << 8 | g)
          << "grey texel " << tx << "," << ty;
    }
  }
  gl.glDeleteTextures(1, &frame.name);
}

TEST_F(ShaderPresetGl, FloatAndSrgbPassesCarryThePicture) {
  TW_OPEN_GL_OR_SKIP(64, 64);
  Write("copy.glsl", PassSource("", kCopyMain));
  // A float target, an sRGB target and a mipmapped input in turn must still carry the picture.
  ShaderPreset* preset = Load(Write("formats.glslp",
                                    "shaders = 3\nshader0 = copy.glsl\nshader1 = copy.glsl\nshader2 = copy.glsl\n"
                                    "float_framebuffer0 = true\nsrgb_framebuffer1 = true\nmipmap_input2 = true\n"));
  ASSERT_NE(preset, nullptr);
  std::vector<uint32_t> pixels = Pattern(64, 64);
  GlFrameTexture frame = Upload(pixels, 64, 64);
  ViewportRect rect = {0, 0, 64, 64};
  // Three renders run each pass more than once before the picture is read.
  for (int f = 0; f < 3; ++f) {
    RenderShaderPreset(preset, &frame, &rect, 64, 64);
    ASSERT_EQ(get_error(), GLenum(GL_NO_ERROR)) << "frame " << f;
  }
  std::vector<uint32_t> shown = ReadWindow(64, 64);
  int worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      worst = std::max(worst, std::abs(int((shown[i] >> shift) & 0xFF) - int((pixels[i] >> shift) & 0xFF)));
  EXPECT_LE(worst, 2);  // sRGB encoding rounds on the way in and out
  gl.glDeleteTextures(1, &frame.name);
}

TEST_F(ShaderPresetGl, ParametersAreClampedAndVersionLinesKept) {
  TW_OPEN_GL_OR_SKIP(16, 16);
  Write("params.glsl", "#version 150\n#pragma parameter strength \"Strength\" 0.5 0.0 2.0\n" +
                           PassSource("uniform float strength; uniform float loose; uniform float untouched;",
                                      "FragColor = vec4(strength / 4.0, loose, untouched / 4.0, 1.0);"));
  std::string err;
  ShaderPreset* preset = Load(Write("params.glslp",
                                    "shaders = 1\nshader0 = params.glsl\nparameters = \"strength;loose;untouched\"\n"
                                    "strength = 3\nloose = 0.7\n"),
                              &err);
  ASSERT_NE(preset, nullptr) << err;
  EXPECT_EQ(err, "");  // the #version 150 line went first, ahead of the defines
  ASSERT_EQ(preset->param_count, 3);
  EXPECT_FLOAT_EQ(preset->params[0].value, 2.0f);  // the maximum
  EXPECT_FLOAT_EQ(preset->params[1].value, 0.0f);  // no #pragma line: range 0..0
  EXPECT_FLOAT_EQ(preset->params[2].value, 0.0f);
  GlFrameTexture frame = Upload(std::vector<uint32_t>(4, 0), 2, 2);
  ViewportRect rect = {0, 0, 16, 16};
  RenderShaderPreset(preset, &frame, &rect, 16, 16);
  EXPECT_EQ(get_error(), GLenum(GL_NO_ERROR));
  // strength is 2 after clamping, so red is 2 / 4 = 0.5, about 0x80.
  EXPECT_NEAR(int(ReadWindow(16, 16)[0] >> 16), 0x80, 1);
  gl.glDeleteTextures(1, &frame.name);
}

// Each broken preset must fail to load and print its own reason: an include loop, a missing shader
// line, a compile error, an empty source or a missing preset file.
TEST_F(ShaderPresetGl, LoadFailuresPrintTheirReason) {
  TW_OPEN_GL_OR_SKIP(16, 16);
  Write("a.glsl", "#include \"b.glsl\"\n");
  Write("b.glsl", "#include \"a.glsl\"\n");
  Write("broken.glsl", PassSource("", "FragColor = no_such_thing;"));
  Write("copy.glsl", PassSource("", kCopyMain));
  struct Case {
    std::string file, text, message;
  } cases[] = {
      {"loop.glslp", "shaders = 1\nshader0 = a.glsl\n", dir + "/a.glsl: #include loop back to a file being read\n"},
      {"noshader.glslp", "shaders = 2\nshader0 = copy.glsl\n", "shader1 attribute missing\n"},
      {"broken.glslp", "shaders = 1\nshader0 = broken.glsl\n",
       "Error compiling fragment shader in file '" + dir + "/broken.glsl'"},
      {"empty.glslp", "shaders = 1\nshader0 = empty.glsl\n", "Couldn't read shader in file '" + dir + "/empty.glsl'\n"},
      {"missing.glslp", "", "Unable to read file '" + dir + "/missing.glslp'\n"},
  };
  // The empty source file is written once, before the cases run.
  Write("empty.glsl", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir + "/" + c.file;
    // missing.glslp has no text, so it is never written and its load fails on the missing file.
    if (!c.text.empty()) Write(c.file, c.text);
    std::string err;
    EXPECT_EQ(Load(path, &err), nullptr);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // The shader0 pass of noshader.glslp compiled; the failure at shader1 deleted it again.
  EXPECT_EQ(get_error(), GLenum(GL_NO_ERROR));
}

// A preset that fails to load leaves the picture unshaded, and it is tried again only when the
// shader path changes.
TEST_F(ShaderPresetGl, FailedPresetLeavesThePlainPictureUntilThePathChanges) {
  std::string missing = dir + "/missing.glslp";
  g_video_settings.shader = missing.c_str();
  g_video_settings.ignore_aspect_ratio = 1;
  g_video_title.width = 32;
  g_video_title.height = 32;
  std::string reason;
  testing::internal::CaptureStderr();
  if (!OpenGl(32, 32, &reason)) {
    // The capture must be ended before skipping so stderr is not left captured.
    testing::internal::GetCapturedStderr();
    GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver: " << reason;
  }
  std::vector<uint32_t> frame = Pattern(32, 32);
  PresentSource source = {frame.data(), frame.size(), 32, 1, 1};
  PresentFrame(&source);
  std::vector<uint32_t> shown = ReadWindow(32, 32);
  // The path has not changed here, so no second message is printed.
  GlOutputApplyVSync(0);  // reloads only a changed path
  std::string other = dir + "/other.glslp";
  g_video_settings.shader = other.c_str();
  GlOutputApplyVSync(0);
  std::string err = testing::internal::GetCapturedStderr();
  // The unshaded picture must be the frame exactly.
  EXPECT_EQ(shown, frame);
  // Exactly two messages: one from init and one from the changed path.
  EXPECT_EQ(err, "Unable to read file '" + missing + "'\nUnable to read file '" + other + "'\n");
}

// A bundled preset ("assets/shaders/...") is found beside the program, whatever the working folder.
TEST_F(ShaderPresetGl, BundledPathsResolveBesideTheProgram) {
  // Writes a source under the program's own assets folder, then loads it by its relative name from
  // a working folder that holds no assets.
  TW_OPEN_GL_OR_SKIP(16, 16);
  const char* base = SDL_GetBasePath();
  ASSERT_NE(base, nullptr);
  // The process id keeps the file name apart from other test runs using the same program folder.
  std::string name = "assets/shaders/tw_test_" + std::to_string(getpid()) + ".glsl";
  std::filesystem::create_directories(std::string(base) + "assets/shaders");
  ASSERT_TRUE(tw_test::write_text(std::string(base) + name, PassSource("", kCopyMain)));
  // The base fixture's teardown restores the working folder saved at its construction.
  std::filesystem::current_path(dir);  // no assets folder here
  std::string err;
  ShaderPreset* preset = Load(name, &err);
  // The file is removed before the asserts so it is gone even if the load failed.
  std::filesystem::remove(std::string(base) + name);
  ASSERT_NE(preset, nullptr) << err;
  EXPECT_EQ(preset->pass_count, 1);
}

}  // namespace
