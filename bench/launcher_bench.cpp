// The launcher model's costs: the settings page sizes each choice widget every frame by stepping
// its cycle on a scratch copy of the whole model (one measurement per cycle, over a model with
// every option offered), and PLAY applies a ROM patch of a few MiB (IPS and BPS).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "launcher/model/launcher_digests.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/rom_patch.h"
#include "launcher/model/settings_accessors.h"

namespace {

// Pairs a display name, used as the benchmark label, with the step and label functions that
// launcher_measure_choice_labels drives for one settings widget.
struct Cycle {
  const char* name;
  LauncherCycle cycle;
  LauncherCycleLabel label;
};

// The benchmark argument indexes this table, so entry order fixes the argument numbers 0 to 14.
// window_size goes through a capture-less lambda taking LauncherModel*, which converts to the
// LauncherCycle pointer. vsync uses its toggle as the cycle.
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

// These lists feed the descriptor in RichModel, whose counts (3, 3, 5 and 3) must match the array
// lengths.
const char* const kAspects[] = {"4:3", "8:7", "1:1"};
const char* const kLayouts[] = {"Single", "Stacked", "Side by side"};
const char* const kLanguages[] = {"English", "Deutsch", "Français", "Español", "Italiano"};
const char* const kFilters[] = {"Nearest", "Bilinear", "xBR"};
// Parallel to kFilters: the value at each index belongs to the label at the same index.
const int32_t kFilterValues[] = {0, 1, 2};

// Sets every capability flag and supplies every choice list, so each cycle has options to step
// through. The model is heap-allocated and reused across iterations.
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

// Counts calls into the int64_t behind user and lays out no text, so the time is spent on cycling
// the model.
void Measure(const char*, void* user) { ++*static_cast<int64_t*>(user); }

void BM_MeasureChoiceLabels(benchmark::State& state) {
  const Cycle& cycle = kCycles[state.range(0)];
  state.SetLabel(cycle.name);
  auto model = RichModel();
  int64_t measured = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        launcher_measure_choice_labels(model.get(), cycle.cycle, cycle.label, Measure, &measured));
  // kAvgIterations divides the total count by the iterations, giving the labels measured per call.
  state.counters["labels"] = benchmark::Counter((double)measured, benchmark::Counter::kAvgIterations);
}
// One instance per table entry. The sizeof expression keeps the range in step with kCycles.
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

// 4 MiB, 4,194,304 bytes, is the size of both the source and the patched target.
constexpr size_t kPatchedSize = 4u << 20;

// Each byte is bits 24 to 31 of the product, a fixed pseudo-random pattern.
std::vector<uint8_t> Source() {
  std::vector<uint8_t> source(kPatchedSize);
  for (size_t i = 0; i < source.size(); ++i) source[i] = (uint8_t)(i * 2654435761u >> 24);
  return source;
}

// Every byte of a 4 MiB ROM rewritten by 0xFFFF-byte records: a patch of just over 4 MiB.
std::vector<uint8_t> FourMiBIps() {
  // IPS layout: the "PATCH" header, records of a 3-byte big-endian offset, a 2-byte big-endian
  // size and the data, then "EOF".
  std::vector<uint8_t> patch = {'P', 'A', 'T', 'C', 'H'};
  // 64 full records cover 64 × 65,535 = 4,194,240 bytes, and a 65th record carries the last 64
  // bytes. Every offset stays below 0x400000, so none reads as the "EOF" marker.
  for (size_t offset = 0; offset < kPatchedSize; offset += 0xFFFF) {
    size_t size = kPatchedSize - offset < 0xFFFF ? kPatchedSize - offset : 0xFFFF;
    patch.insert(patch.end(), {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, (uint8_t)(size >> 8),
                               (uint8_t)size});
    for (size_t i = 0; i < size; ++i) patch.push_back((uint8_t)(offset + i));
  }
  patch.insert(patch.end(), {'E', 'O', 'F'});
  return patch;
}

// Writes the value 7 bits at a time, low bits first. The last byte is marked with 0x80, and one is
// subtracted after each earlier byte so that each value has only one encoding. For example, 127
// gives FF, and 128 gives 00 80.
void Number(std::vector<uint8_t>* patch, uint64_t value) {
  for (;;) {
    uint8_t x = value & 0x7F;
    value >>= 7;
    if (!value) {
      patch->push_back(0x80 | x);
      return;
    }
    patch->push_back(x);
    --value;
  }
}

// A 4 MiB target in 64 KiB TargetRead commands: a patch of just over 4 MiB with its CRCs.
std::vector<uint8_t> FourMiBBps(const std::vector<uint8_t>& source) {
  // After the "BPS1" magic come the source size, the target size and a metadata length of 0.
  std::vector<uint8_t> patch = {'B', 'P', 'S', '1'}, target;
  Number(&patch, source.size());
  Number(&patch, kPatchedSize);
  Number(&patch, 0);
  for (size_t done = 0; done < kPatchedSize; done += 65536) {
    // Command word (length − 1) << 2 | action, where action 1 reads bytes straight from the patch:
    // (65,535 << 2) | 1 = 262,141. 64 commands fill the 4 MiB.
    Number(&patch, (65536 - 1) << 2 | 1);
    for (size_t i = 0; i < 65536; ++i) {
      // done is a multiple of 65,536, so each byte is just (i × 7) & 0xFF. target keeps a copy so
      // its CRC can be written.
      patch.push_back((uint8_t)(done + i * 7));
      target.push_back((uint8_t)(done + i * 7));
    }
  }
  // Writes the value little-endian.
  auto put32 = [&patch](uint32_t v) {
    for (int i = 0; i < 4; ++i) patch.push_back((uint8_t)(v >> (8 * i)));
  };
  put32(launcher_crc32(source.data(), source.size()));
  put32(launcher_crc32(target.data(), target.size()));
  // This CRC covers everything written so far, including the two CRCs before it, so it must come
  // last.
  put32(launcher_crc32(patch.data(), patch.size()));
  return patch;
}

// Applies the patch and frees the output on each iteration. out starts null, so freeing it after a
// refusal does nothing. The byte rate counts patch bytes, not output bytes.
void ApplyPatch(benchmark::State& state, const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch) {
  for (auto _ : state) {
    uint8_t* out = nullptr;
    size_t size = 0;
    if (!rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size))
      state.SkipWithError("the patch was refused");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)patch.size());
}

void BM_ApplyIps4MiB(benchmark::State& state) { ApplyPatch(state, Source(), FourMiBIps()); }
BENCHMARK(BM_ApplyIps4MiB)->Unit(benchmark::kMillisecond);

// The patch embeds the CRC of this source, so the same vector is passed to both.
void BM_ApplyBps4MiB(benchmark::State& state) {
  std::vector<uint8_t> source = Source();
  ApplyPatch(state, source, FourMiBBps(source));
}
BENCHMARK(BM_ApplyBps4MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
