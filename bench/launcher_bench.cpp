// The settings page sizes each choice widget every frame by stepping its cycle on a scratch copy of
// the whole launcher model: one measurement per cycle, over a model with every option offered.
#include <benchmark/benchmark.h>

#include <memory>

#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"

namespace {

struct Cycle {
  const char* name;
  LauncherCycle cycle;
  LauncherCycleLabel label;
};

const Cycle kCycles[] = {
    {"antialiasing", launcher_antialiasing_cycle, launcher_antialiasing_label},
    {"display_aspect", launcher_display_aspect_cycle, launcher_display_aspect_label},
    {"screen_layout", launcher_screen_layout_cycle, launcher_screen_layout_label},
    {"fmv_filter", launcher_fmv_filter_cycle, launcher_fmv_filter_label},
    {"sample_rate", launcher_sample_rate_cycle, launcher_sample_rate_label},
    {"presentation_target", launcher_presentation_target_cycle, launcher_presentation_target_label},
    {"language", launcher_language_cycle, launcher_language_label},
    {"rewind_buffer", launcher_rewind_buffer_cycle, launcher_rewind_buffer_label},
    {"rewind_interval", launcher_rewind_interval_cycle, launcher_rewind_interval_label},
    {"scaling_filter", launcher_scaling_filter_cycle, launcher_scaling_filter_label},
    {"screen_model", launcher_screen_model_cycle, launcher_screen_model_label},
    {"supersampling", launcher_supersampling_cycle, launcher_supersampling_label},
    {"window_size", [](LauncherModel* m) { launcher_window_size_cycle(m); }, launcher_window_size_label},
    {"texture_filter", launcher_texture_filter_cycle, launcher_texture_filter_label},
    {"vsync", launcher_vsync_toggle, launcher_vsync_mode_label},
};

const char* const kAspects[] = {"4:3", "8:7", "1:1"};
const char* const kLayouts[] = {"Single", "Stacked", "Side by side"};
const char* const kLanguages[] = {"English", "Deutsch", "Français", "Español", "Italiano"};
const char* const kFilters[] = {"Nearest", "Bilinear", "xBR"};
const int32_t kFilterValues[] = {0, 1, 2};

std::unique_ptr<LauncherModel> RichModel() {
  LauncherDescriptor d{};
  d.window_size_capability = d.fmv_filter_capability = d.rewind_capability = d.sharp_fractional_capability = 1;
  d.texture_filter_capability = d.vsync_capability = d.screen_model_capability = 1;
  d.aspect_choices = kAspects;
  d.aspect_choice_count = 3;
  d.screen_layouts = kLayouts;
  d.screen_layout_count = 3;
  d.languages = kLanguages;
  d.language_count = 5;
  d.texture_filter_labels = kFilters;
  d.texture_filter_values = kFilterValues;
  d.texture_filter_count = 3;
  d.content_locked = 1;
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &d, nullptr);
  return model;
}

void Measure(const char*, void* user) { ++*static_cast<int64_t*>(user); }

void BM_MeasureChoiceLabels(benchmark::State& state) {
  const Cycle& cycle = kCycles[state.range(0)];
  state.SetLabel(cycle.name);
  auto model = RichModel();
  int64_t measured = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        launcher_measure_choice_labels(model.get(), cycle.cycle, cycle.label, Measure, &measured));
  state.counters["labels"] = benchmark::Counter((double)measured, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MeasureChoiceLabels)->DenseRange(0, sizeof kCycles / sizeof kCycles[0] - 1);

// Every cycle of the page once, as one frame of the settings page does.
void BM_MeasureSettingsPageFrame(benchmark::State& state) {
  auto model = RichModel();
  int64_t measured = 0;
  for (auto _ : state)
    for (const Cycle& cycle : kCycles)
      benchmark::DoNotOptimize(
          launcher_measure_choice_labels(model.get(), cycle.cycle, cycle.label, Measure, &measured));
}
BENCHMARK(BM_MeasureSettingsPageFrame);

}  // namespace

BENCHMARK_MAIN();
