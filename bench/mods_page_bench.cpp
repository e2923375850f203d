// One frame of the Mods screen's Features view with 200 features: every record is read, filtered
// and sorted each frame, the list and the selected feature's details drawn.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/mods/mods_screen.h"
#include "tests/launcher/pages/mods/mods_fake_provider.h"

namespace {

// Members are built in declaration order: the ImGui context first, and the catalog before the
// provider table that keeps its address. The destructor destroys the context.
struct FeaturesView {
  ImGuiContext* context = ImGui::CreateContext();
  mods_fake::Catalog catalog;
  ModsProvider provider = mods_fake::Table(&catalog);
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  QelTheme theme = qel_theme_for_console("snes");

  explicit FeaturesView(const char* search) {
    ImGuiIO& io = ImGui::GetIO();
    // A null ini filename stops ImGui from reading or writing a settings file between frames.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.Fonts->AddFontDefault();
    static const char* const kGroups[] = {"", "Visual", "Audio", "Gameplay", "Accessibility"};
    // 200 features spread over 7 packages (i % 7) and 5 groups, one of them empty. Names run from
    // "Feature 1000" down to "Feature 801".
    for (int i = 0; i < 200; ++i) {
      // Names in descending order so the sort has work to do.
      std::string name = "Feature " + std::to_string(1000 - i);
      mods_fake::Feature f = mods_fake::MakeFeature("pack." + std::to_string(i % 7), "f" + std::to_string(i), name,
                                                    kGroups[i % 5], i % 3 == 0);
      mods_fake::Put(f.record.description, "A feature that changes something about the game, described at length.");
      // Every fourth feature gets maturity 1, the rest 0.
      f.record.maturity = i % 4 == 0 ? 1 : 0;
      catalog.features.push_back(f);
    }
    model->mods_provider = &provider;
    launcher_copy_text(model->mods_search, sizeof model->mods_search, search);
  }
  ~FeaturesView() { ImGui::DestroyContext(context); }

  // One complete ImGui frame: a window that covers the display, the mods page inside it, then
  // Render, so layout and draw-list work are both timed.
  void Frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration);
    qel_mods_page(model.get(), &theme);
    ImGui::End();
    ImGui::Render();
  }
};

void BM_FeaturesViewFrame(benchmark::State& state) {
  FeaturesView view("");
  for (auto _ : state) view.Frame();
}
BENCHMARK(BM_FeaturesViewFrame);

void BM_FeaturesViewFrameSearching(benchmark::State& state) {
  // The same 200 features with a non-empty search, so the frame also pays for filtering.
  FeaturesView view("visual feature 9");
  for (auto _ : state) view.Frame();
}
BENCHMARK(BM_FeaturesViewFrameSearching);

}  // namespace

BENCHMARK_MAIN();
