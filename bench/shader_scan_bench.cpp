// The display page's shader picker walks its folder on every frame that draws it: the scan alone
// over 200 presets (ten folders of twenty, beside a hidden folder of passes), and a whole frame of
// the picker whose stored preset sorts last, so the preview compares it with every listed preset.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/theme.h"
#include "launcher/pages/settings/settings_screen.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const char* text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fputs(text, file);
  std::fclose(file);
}

// A scratch "assets/shaders" with 200 presets; the picker looks there until it is destroyed.
struct PresetTree {
  std::string root;
  PresetTree() {
    char dir_template[] = "/tmp/tw_shader_scan_bench_XXXXXX";
    root = mkdtemp(dir_template);
    fs::path shaders = fs::path(root) / "assets" / "shaders";
    fs::create_directories(shaders / "_passes");
    for (int pass = 0; pass < 8; ++pass) WriteText(shaders / "_passes" / ("pass" + std::to_string(pass) + ".glsl"), "");
    for (int folder = 0; folder < 10; ++folder) {
      fs::path sub = shaders / ("family-" + std::to_string(folder));
      fs::create_directories(sub);
      for (int preset = 0; preset < 20; ++preset)
        WriteText(sub / ("preset_" + std::to_string(preset) + ".glslp"), "shaders = 1\nshader0 = ../_passes/pass0.glsl\n");
    }
    qel_shader_root_set(root.c_str());
  }
  ~PresetTree() {
    qel_shader_root_set(nullptr);
    fs::remove_all(root);
  }
};

void BM_ShaderScan200Presets(benchmark::State& state) {
  PresetTree tree;
  for (auto _ : state) {
    qel_shader_scan();
    benchmark::DoNotOptimize(g_qel_shader_presets.data());
  }
  if (g_qel_shader_presets.size() != 200) state.SkipWithError("the scan did not list 200 presets");
}
BENCHMARK(BM_ShaderScan200Presets)->Unit(benchmark::kMicrosecond);

void BM_ShaderPickerFrame200Presets(benchmark::State& state) {
  PresetTree tree;
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1100.0f, 880.0f);
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.Fonts->AddFontDefault();
  QelTheme theme = qel_theme_for_console("snes");
  LauncherModel model{};
  model.shader_offered = 1;
  model.platform_name = "SUPER NINTENDO";
  std::snprintf(model.settings.shader, sizeof model.settings.shader, "%s",
                "assets/shaders/family-9/preset_9.glslp");  // "Family 9 Preset 9": last in the list
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::Begin("picker");
    qel_shader_section(&model, &theme, 0.0f);
    ImGui::End();
    ImGui::Render();
  }
  ImGui::DestroyContext(context);
}
BENCHMARK(BM_ShaderPickerFrame200Presets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
