// The mods hooks inside the emulation loop (frame tick, APU write filter) with their lists empty,
// which must not allocate, and a resolution of 200 enabled features.
#include <benchmark/benchmark.h>

#include <string>

#include "mods/mods.h"
#include "mods/mods_runtime.h"

static void BM_FrameTickEmpty(benchmark::State& state) {
  mods_frame_tick_callbacks().clear();
  for (auto _ : state) snes_mod_runtime_frame_tick_c();
}
BENCHMARK(BM_FrameTickEmpty);

static void BM_ApuWriteFilterEmpty(benchmark::State& state) {
  mods_apu_write_filters().clear();
  uint16_t port = 0x2140;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snes_mod_runtime_filter_apu_write_c(port, 0x55));
    port = (uint16_t)(0x2140 | ((port + 1) & 0x3F));
  }
}
BENCHMARK(BM_ApuWriteFilterEmpty);

static void PluginEntry(void) {}

// 20 packages of 10 enabled features; each claims a plugin and has a required folder resource
// (the root folder, so each check is one status call).
static void BM_Resolve200Features(benchmark::State& state) {
  ModCatalog& catalog = mods_catalog();
  mods_catalog_construct(catalog);
  catalog.game_id = "game";
  catalog.rom_sha256 = std::string(64, 'a');
  for (int p = 0; p < 20; ++p) {
    ModManifest m;
    m.format_version = 1;
    m.id = "pkg" + std::to_string(p);
    m.version = "1.0.0";
    m.targets.push_back({catalog.game_id, catalog.rom_sha256});
    for (int f = 0; f < 10; ++f) {
      ModFeature feature;
      feature.id = "f" + std::to_string(f);
      feature.default_enabled = true;
      std::string plugin = "plugin." + std::to_string(p) + "." + std::to_string(f);
      mods_register_trusted_plugin(plugin.c_str(), PluginEntry);
      feature.plugins.push_back(plugin);
      m.features.push_back(feature);
      ModResource resource;
      resource.feature = feature.id;
      resource.id = "r";
      resource.format = "folder";
      m.resources.push_back(resource);
      catalog.selection[m.id].features[feature.id].resource_paths["r"] = "/";
    }
    catalog.packages[m.id][m.version] = m;
  }
  for (auto _ : state) benchmark::DoNotOptimize(mods_resolve(catalog));
  state.SetItemsProcessed((int64_t)state.iterations() * 200);
}
BENCHMARK(BM_Resolve200Features);

BENCHMARK_MAIN();
