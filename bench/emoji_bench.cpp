// Rebuilding the launcher's font atlas with 200 registered colour emoji: the new-glyph rebuild (the
// bitmaps are kept, the atlas bakes each glyph again) and the scale change (every bitmap is
// rasterised again at the new size).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "launcher/shell/emoji.h"

namespace {

std::string Utf8(uint32_t c) {
  std::string s;
  s += (char)(0xF0 | (c >> 18));
  s += (char)(0x80 | ((c >> 12) & 0x3F));
  s += (char)(0x80 | ((c >> 6) & 0x3F));
  s += (char)(0x80 | (c & 0x3F));
  return s;
}

struct AtlasWith200Emoji {
  ImGuiContext* context = ImGui::CreateContext();
  AtlasWith200Emoji() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    qel_emoji_registry_reset();
    qel_emoji_register_atlas(nullptr, nullptr, 16.0f);
    for (uint32_t c = 0x1F600; qel_emoji_entry_count() < 200; ++c) {
      std::string s = Utf8(c);
      qel_emoji_register_glyph(s.data(), s.size());
    }
  }
  ~AtlasWith200Emoji() {
    ImGui::DestroyContext(context);
    qel_emoji_registry_reset();
  }
  // What the frame loop's rebuild and its first frame do with the glyphs.
  void Rebuild(float size) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    ImFontConfig config;
    config.SizePixels = size;
    ImFont* font = atlas->AddFontDefault(&config);
    qel_emoji_register_atlas(atlas, font, size);
    ImFontBaked* baked = font->GetFontBaked(size);
    for (int32_t i = 0; i < qel_emoji_entry_count(); ++i) benchmark::DoNotOptimize(baked->FindGlyph(0xF0000 + i));
  }
};

void BM_EmojiAtlasRebuild(benchmark::State& state) {
  AtlasWith200Emoji atlas;
  if (!emoji_color_available()) state.SkipWithError("no colour emoji font");
  for (auto _ : state) atlas.Rebuild(16.0f);
}
BENCHMARK(BM_EmojiAtlasRebuild)->Unit(benchmark::kMillisecond);

void BM_EmojiAtlasScaleChange(benchmark::State& state) {
  AtlasWith200Emoji atlas;
  if (!emoji_color_available()) state.SkipWithError("no colour emoji font");
  float size = 16.0f;
  for (auto _ : state) {
    size = size == 16.0f ? 24.0f : 16.0f;
    atlas.Rebuild(size);
  }
}
BENCHMARK(BM_EmojiAtlasScaleChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
