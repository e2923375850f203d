// The mods hooks inside the emulation loop (frame tick, APU write filter) with their lists empty,
// which must not allocate; a resolution of 200 enabled features; the DEFLATE decoder and a package
// installation over 10 MiB; the parse of a manifest with thousands of features; and the provider
// list calls the launcher makes each frame.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "mods/mods.h"
#include "mods/mods_provider.h"
#include "mods/mods_runtime.h"
#include "services/digests.h"

// Empties the frame-tick callback list first so each timed call measures only the walk over an
// empty list; anything registered earlier in the process would otherwise be called every
// iteration.
static void BM_FrameTickEmpty(benchmark::State& state) {
  mods_frame_tick_callbacks().clear();
  for (auto _ : state) snes_mod_runtime_frame_tick_c();
}
BENCHMARK(BM_FrameTickEmpty);

static void BM_ApuWriteFilterEmpty(benchmark::State& state) {
  mods_apu_write_filters().clear();
  // The port walks the 64 addresses 0x2140 to 0x217F and wraps, so the filter never sees one fixed
  // port: 0x217F becomes 0x2140 | (0x2180 & 0x3F) = 0x2140.
  uint16_t port = 0x2140;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snes_mod_runtime_filter_apu_write_c(port, 0x55));
    port = (uint16_t)(0x2140 | ((port + 1) & 0x3F));
  }
}
BENCHMARK(BM_ApuWriteFilterEmpty);

// A manifest of n features, each with an option, a resource and a plugin claim: the duplicate checks
// and plugin look-ups must grow with n log n, not n squared (160,000 features once took a minute).
static void BM_ParseLargeManifest(benchmark::State& state) {
  const int64_t n = state.range(0);
  // The header names one target whose rom_sha256 is 64 characters, the length of a hex SHA-256, so
  // the parse reaches the feature tables instead of stopping at the target.
  std::string text = "format_version = 1\nid = \"big.pack\"\nversion = \"1.0.0\"\nname = \"Big\"\n"
                     "[[target]]\ngame_id = \"game\"\nrom_sha256 = \"" + std::string(64, 'a') + "\"\n";
  for (int64_t i = 0; i < n; ++i) {
    const std::string id = "f" + std::to_string(i);
    // The ids "p", "o" and "r" repeat under every feature, so the parse must accept them when they
    // sit under different features, or the benchmark stops with "the manifest was refused".
    text += "[[feature]]\nid = \"" + id + "\"\nname = \"F\"\n[[plugin]]\nfeature = \"" + id + "\"\nid = \"p\"\n";
    text += "[[option]]\nfeature = \"" + id + "\"\nid = \"o\"\nlabel = \"O\"\n";
    text += "[[resource]]\nfeature = \"" + id + "\"\nid = \"r\"\nlabel = \"R\"\n";
  }
  for (auto _ : state) {
    // A fresh manifest each iteration keeps earlier results from piling up. The text is built
    // once, outside the timed loop.
    ModManifest manifest;
    if (!mods_parse_manifest_text(text, manifest)) state.SkipWithError("the manifest was refused");
    benchmark::DoNotOptimize(manifest.features.size());
  }
  // Passes n to the fit that Complexity() makes, so the report shows the measured growth against
  // the feature count.
  state.SetComplexityN(n);
}
// A multiplier of 4 between 1 << 10 and 1 << 14 gives the three sizes 1024, 4096 and 16384
// features.
BENCHMARK(BM_ParseLargeManifest)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity();

// Only its address is registered for each plugin; calling it does nothing, so resolution cost is
// not mixed with plugin work.
static void PluginEntry(void) {}

// 20 packages of 10 enabled features; each claims a plugin, has a required folder resource (the
// root folder, so each check is one status call) and one boolean option.
static ModCatalog& catalog_of_200_features(void) {
  // This is the catalog that mods_catalog() returns, not a local copy. BM_ProviderFrame200Features
  // discards the reference this function returns and relies on the provider reading this same
  // catalog.
  ModCatalog& catalog = mods_catalog();
  mods_catalog_construct(catalog);
  catalog.game_id = "game";
  catalog.rom_sha256 = std::string(64, 'a');
  for (int p = 0; p < 20; ++p) {
    ModManifest m;
    m.format_version = 1;
    m.id = "pkg" + std::to_string(p);
    m.version = "1.0.0";
    // The target copies the catalog's game id and hash, so every package matches the running game.
    m.targets.push_back({catalog.game_id, catalog.rom_sha256});
    for (int f = 0; f < 10; ++f) {
      ModFeature feature;
      feature.id = "f" + std::to_string(f);
      feature.default_enabled = true;
      // The name is unique per package and feature, for example "plugin.3.7" for package 3,
      // feature 7, so all 200 registrations are distinct.
      std::string plugin = "plugin." + std::to_string(p) + "." + std::to_string(f);
      mods_register_trusted_plugin(plugin.c_str(), PluginEntry);
      feature.plugins.push_back(plugin);
      m.features.push_back(feature);
      ModResource resource;
      resource.feature = feature.id;
      resource.id = "r";
      resource.format = "folder";
      m.resources.push_back(resource);
      // The selection is keyed by package id, then feature id, then resource id; each of the 200
      // features gets its own path for resource "r".
      catalog.selection[m.id].features[feature.id].resource_paths["r"] = "/";
      ModOption option;
      option.feature = feature.id;
      option.id = "o";
      option.label = "Option";
      m.options.push_back(option);
    }
    // Packages are stored under their id and then their version.
    catalog.packages[m.id][m.version] = m;
  }
  // Resolves once so that current holds a result before the catalog is flagged initialised.
  catalog.current = mods_resolve(catalog);
  catalog.initialised = true;
  return catalog;
}

static void BM_Resolve200Features(benchmark::State& state) {
  ModCatalog& catalog = catalog_of_200_features();
  for (auto _ : state) benchmark::DoNotOptimize(mods_resolve(catalog));
  // Each resolve covers 20 packages × 10 features, hence 200 items per iteration.
  state.SetItemsProcessed((int64_t)state.iterations() * 200);
}
BENCHMARK(BM_Resolve200Features);

// What the mods page asks each frame: every package and feature record, each feature's options,
// resources and diagnostics.
static void BM_ProviderFrame200Features(benchmark::State& state) {
  // Only the side effect is needed: the provider reads the shared catalog this call fills.
  catalog_of_200_features();
  const ModsProvider* p = snes_mod_runtime_launcher_provider_c();
  ModsProviderPackage package;
  ModsProviderFeature feature;
  ModsProviderOption option;
  for (auto _ : state) {
    int32_t packages = p->provider_package_count(p->context);
    // The three record structs are declared once outside the loop and refilled on each call, so
    // the loop times the provider's reads, not allocation of new records.
    for (int32_t i = 0; i < packages; ++i) p->provider_package_get(p->context, i, &package);
    int32_t features = p->provider_feature_count(p->context);
    for (int32_t i = 0; i < features; ++i) {
      p->provider_feature_get(p->context, i, &feature);
      // No option count is asked for: k rises until the getter returns false, so each feature
      // costs one failing call beyond its options.
      for (int32_t k = 0; p->provider_feature_option_get(p->context, feature.package_id, feature.id, k, &option); ++k) {
      }
      benchmark::DoNotOptimize(p->provider_feature_resource_count(p->context, feature.package_id, feature.id));
      benchmark::DoNotOptimize(p->provider_diagnostic_count(p->context, feature.package_id, feature.id));
    }
  }
  state.SetItemsProcessed((int64_t)state.iterations() * 200);
}
BENCHMARK(BM_ProviderFrame200Features)->Unit(benchmark::kMicrosecond);

// 10 MiB of seeded data that compresses like game assets: runs of words, tables and noise.
static std::vector<uint8_t> corpus_10mib(void) {
  // A fixed seed gives the same corpus, and therefore the same compressed stream, on every run.
  std::mt19937 rng(31);
  std::vector<uint8_t> out;
  out.reserve(10u << 20);
  while (out.size() < (10u << 20)) {
    // Each run has one of four kinds and a length from 16 to 2063 bytes.
    uint32_t kind = rng() % 4, length = 16 + rng() % 2048;
    for (uint32_t i = 0; i < length; ++i) {
      // Kind 0 is random bytes, kind 1 letters 'a' to 'l', kind 2 a ramp 0 to 63 that repeats, and
      // kind 3 zeros.
      uint8_t byte = kind == 0 ? (uint8_t)rng() : kind == 1 ? (uint8_t)('a' + rng() % 12) : kind == 2 ? (uint8_t)(i & 0x3F) : 0;
      out.push_back(byte);
    }
  }
  // The last run overshoots, so the vector is cut back to exactly 10 × 1048576 = 10485760 bytes.
  out.resize(10u << 20);
  return out;
}

static std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data, int level) {
  z_stream z{};
  // Negative window bits (-15) make zlib write raw DEFLATE with no zlib header or Adler-32
  // trailer; that is the form ZIP entries and zip_inflate take.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is the worst-case output size, so the single Z_FINISH call below has room to
  // finish the stream in one pass.
  std::vector<uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

static void BM_Inflate10MiBLevel6(benchmark::State& state) {
  std::vector<uint8_t> data = corpus_10mib();
  std::vector<uint8_t> stream = raw_deflate(data, 6);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // The expected decompressed size is passed in, and out is reused across iterations.
    if (!zip_inflate(stream.data(), stream.size(), data.size(), out)) state.SkipWithError("inflate refused");
  }
  // Throughput is counted in decompressed bytes, not in compressed ones.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_Inflate10MiBLevel6)->Unit(benchmark::kMillisecond);

static void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  // Writes the low bytes first: value 0x04034b50 with bytes = 4 gives 50 4b 03 04.
  for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(value >> (8 * i)));
}

// A deflated ZIP of the named files.
static std::vector<uint8_t> zip_of(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
  // Local headers and data go into zip as each file is packed. Central-directory entries collect
  // in central and are appended after the last file.
  std::vector<uint8_t> zip, central;
  for (const auto& [name, data] : files) {
    std::vector<uint8_t> packed = raw_deflate(data, 6);
    // The offset is taken before the local header is written, so it points at that header's
    // signature.
    uint32_t crc = crc32_compute(data.data(), data.size()), offset = (uint32_t)zip.size();
    // Local header fields in order: signature, version needed 20, flags 0, method 8 (deflate),
    // then time and date written together as four zero bytes.
    put_le(zip, 0x04034b50, 4), put_le(zip, 20, 2), put_le(zip, 0, 2), put_le(zip, 8, 2), put_le(zip, 0, 4);
    put_le(zip, crc, 4), put_le(zip, (uint32_t)packed.size(), 4), put_le(zip, (uint32_t)data.size(), 4);
    put_le(zip, (uint32_t)name.size(), 2), put_le(zip, 0, 2);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), packed.begin(), packed.end());
    // Central entry fields in order: signature, version made by 20, version needed 20, flags 0,
    // method 8, time and date 0, CRC, both sizes, name length, extra, comment, disk, internal and
    // external attributes (all zero), then the local header's offset.
    put_le(central, 0x02014b50, 4), put_le(central, 20, 2), put_le(central, 20, 2), put_le(central, 0, 2);
    put_le(central, 8, 2), put_le(central, 0, 4), put_le(central, crc, 4), put_le(central, (uint32_t)packed.size(), 4);
    put_le(central, (uint32_t)data.size(), 4), put_le(central, (uint32_t)name.size(), 2), put_le(central, 0, 2);
    put_le(central, 0, 2), put_le(central, 0, 2), put_le(central, 0, 2), put_le(central, 0, 4);
    put_le(central, offset, 4);
    central.insert(central.end(), name.begin(), name.end());
  }
  // The central directory starts where the last file's data ends.
  uint32_t central_offset = (uint32_t)zip.size();
  zip.insert(zip.end(), central.begin(), central.end());
  // End-of-central-directory record: signature, both disk numbers as four zero bytes, the entry
  // count twice (this disk and total), the directory's size and offset, and an empty comment.
  put_le(zip, 0x06054b50, 4), put_le(zip, 0, 4), put_le(zip, (uint32_t)files.size(), 2);
  put_le(zip, (uint32_t)files.size(), 2), put_le(zip, (uint32_t)central.size(), 4), put_le(zip, central_offset, 4);
  put_le(zip, 0, 2);
  return zip;
}

// A 10 MiB package (eight asset files and the manifest) from archive to installed version.
static void BM_Install10MiBPackage(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The process id in the name keeps concurrent runs out of each other's directories.
  fs::path base = fs::temp_directory_path() / ("tw_bench_install_" + std::to_string(getpid()));
  fs::create_directories(base);
  std::vector<uint8_t> data = corpus_10mib();
  std::string manifest =
      "format_version = 1\nid = \"bench.pack\"\nversion = \"1.0.0\"\nname = \"Bench\"\n[[target]]\n"
      "game_id = \"game\"\nrom_sha256 = \"" + std::string(64, 'a') + "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files{
      {"manifest.toml", std::vector<uint8_t>(manifest.begin(), manifest.end())}};
  for (size_t i = 0; i < 8; ++i) {
    // 10485760 / 8 = 1310720 bytes per part; the division is exact, so the eight parts cover the
    // whole corpus.
    size_t part = data.size() / 8;
    files.push_back({"assets/part" + std::to_string(i) + ".bin",
                     std::vector<uint8_t>(data.begin() + (long)(i * part), data.begin() + (long)((i + 1) * part))});
  }
  std::vector<uint8_t> zip = zip_of(files);
  fs::path archive = base / "bench.wendpak";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // archive before the install reads it.
  std::ofstream(archive, std::ios::binary).write((const char*)zip.data(), (std::streamsize)zip.size());
  fs::path root = base / "mods";
  for (auto _ : state) {
    std::string error;
    if (!mods_install_package(root, archive, nullptr, nullptr, &error)) state.SkipWithError(error.c_str());
    // Removal is kept out of the timing, and each iteration then installs into an empty root.
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
  fs::remove_all(base);
}
BENCHMARK(BM_Install10MiBPackage)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
