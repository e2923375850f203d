// Milliseconds per frame of a three-pass GLSL preset drawn at 1024 x 896 (a 256 x 224 frame
// scaled 4x) on whatever OpenGL 3.3 the offscreen driver offers (Mesa's software renderer here).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/video/gl_functions.h"
#include "host/video/output.h"
#include "host/video/shader_preset.h"

namespace {

// One source serves both stages, selected by VERTEX or FRAGMENT. The fragment weights the centre
// texel 4 and each of its four neighbours 1; the weights sum to 8, so dividing by 8 keeps
// brightness.
const char* kPass =
    "#if defined(VERTEX)\n"
    "in vec4 VertexCoord; in vec4 TexCoord; out vec2 vTex; uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 vTex; out vec4 FragColor; uniform sampler2D Texture; uniform vec2 TextureSize;\n"
    "void main() {\n"
    "  vec2 d = 1.0 / TextureSize;\n"
    "  FragColor = (texture(Texture, vTex) * 4.0 + texture(Texture, vTex + vec2(d.x, 0.0)) +\n"
    "               texture(Texture, vTex - vec2(d.x, 0.0)) + texture(Texture, vTex + vec2(0.0, d.y)) +\n"
    "               texture(Texture, vTex - vec2(0.0, d.y))) / 8.0;\n"
    "}\n"
    "#endif\n";

void WriteText(const std::string& path, const char* text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A file that cannot be opened is silently skipped; the preset load below then fails and skips
  // the benchmark.
  if (!file) return;
  std::fputs(text, file);
  std::fclose(file);
}

void BM_ThreePassPresetAt1024x896(benchmark::State& state) {
  // The driver choice must be set before SDL_Init reads it.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // SDL3's SDL_Init returns true on success.
  if (!SDL_Init(SDL_INIT_VIDEO)) return state.SkipWithError(SDL_GetError());
  OutputBackendOps ops = {};
  GlOutputGetOps(&ops);
  SDL_Window* window = SDL_CreateWindow("bench", 1024, 896, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window || !ops.init(window)) return state.SkipWithError("no OpenGL 3.3 context");
  char dir_template[] = "/tmp/tw_shader_bench_XXXXXX";
  std::string dir = mkdtemp(dir_template);
  WriteText(dir + "/pass.glsl", kPass);
  // The first two passes each double their source, 256 × 224 → 512 × 448 → 1024 × 896; the third
  // pass gives no scale.
  WriteText(dir + "/three.glslp",
            "shaders = 3\nshader0 = pass.glsl\nshader1 = pass.glsl\nshader2 = pass.glsl\n"
            "scale_type0 = source\nscale0 = 2\nscale_type1 = source\nscale1 = 2\n");
  ShaderPreset* preset = LoadShaderPreset((dir + "/three.glslp").c_str());
  if (!preset) return state.SkipWithError("preset failed to load");
  std::vector<uint32_t> pixels(256 * 224);
  // A multiplicative hash spreads the values across pixels, and the mask clears the top byte of
  // each.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  GlFrameTexture frame = {0, 256, 224};
  // glGenTextures fills the zero name given above.
  gl.glGenTextures(1, &frame.name);
  ViewportRect rect = {0, 0, 1024, 896};
  for (auto _ : state) {
    gl.glBindTexture(GL_TEXTURE_2D, frame.name);
    // The frame is uploaded again each iteration, so the upload is timed along with the three
    // passes.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 224, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    RenderShaderPreset(preset, &frame, &rect, 1024, 896);
    uint32_t pixel = 0;
    // Reads one pixel at the centre of the 1024 × 896 target.
    gl.glReadPixels(512, 448, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);  // waits for the frame
    benchmark::DoNotOptimize(pixel);
  }
  gl.glDeleteTextures(1, &frame.name);
  FreeShaderPreset(preset);
  GlOutputDestroy();
  SDL_DestroyWindow(window);
  SDL_Quit();
}
// Wall-clock time is used, since the draw's work need not show up in the calling thread's CPU
// time.
BENCHMARK(BM_ThreePassPresetAt1024x896)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
