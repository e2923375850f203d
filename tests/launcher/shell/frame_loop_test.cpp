// The launcher's frame loop in a real (hidden) window over a model from launcher_model_init: the
// automation script with a screenshot, smoke frames, and PLAY's preparation on the worker thread
// with a close while it runs.
#include "launcher/shell/frame_loop.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <stb/stb_image.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/frame_loop_internal.h"
#include "launcher/shell/prepare_worker.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/shell/theme.h"
#include "launcher/pages/dashboard/main_window.h"
#include "mods/mods_provider.h"
#include "tests/launcher/shell/launcher_window_fixture.h"

namespace {

namespace fs = std::filesystem;

// What the test sees of each drawn main-window frame: PLAY's rectangle from the window's item
// observer, and a count of frames through a modal slot the main window calls after its footer.
struct FrameProbe {
  int frames = 0;
  bool found_play = false;
  bool play_enabled = false;
  ImVec2 play_min, play_max;
  void (*on_frame)(LauncherModel* model) = nullptr;
};
FrameProbe g_probe;

void ObserveItem(const char* label, ImVec2 min, ImVec2 max, bool enabled) {
  if (std::string(label) != "PLAY") return;
  g_probe.found_play = true;
  g_probe.play_enabled = enabled;
  g_probe.play_min = min;
  g_probe.play_max = max;
}

void ProbeFrame(LauncherModel* model, const QelTheme*) {
  ++g_probe.frames;
  if (g_probe.on_frame) g_probe.on_frame(model);
}

class LauncherFrameLoop : public LauncherWindowTest {
 protected:
  void SetUp() override {
    LauncherWindowTest::SetUp();
    g_probe = FrameProbe{};
    g_qel_page_ops.setup_wizard = ProbeFrame;
    g_qel_item_observer = ObserveItem;
    theme_ = qel_theme_for_console("snes");
  }
  void TearDown() override {
    g_qel_page_ops.setup_wizard = nullptr;
    g_qel_item_observer = nullptr;
    LauncherWindowTest::TearDown();
  }
  // The model with the fixture cartridge chosen (no expected identity: PLAY is enabled).
  void InitWithRom() { Init(tw_test::fixture_path("minimal_lorom").c_str()); }

  int32_t Run(std::string* log = nullptr) {
    testing::internal::CaptureStderr();
    int32_t action = qel_backend_run(&platform_, &m, &theme_);
    std::string text = testing::internal::GetCapturedStderr();
    if (log) *log = text;
    return action;
  }

  QelTheme theme_{};
};

struct Rgb {
  int r, g, b;
};

Rgb Pixel(const uint8_t* png, int width, int x, int y) {
  const uint8_t* p = png + ((size_t)y * width + x) * 3;
  return Rgb{p[0], p[1], p[2]};
}

Rgb ThemeRgb(const QelTheme& theme, int index) {
  const float* c = theme.colors[index];
  return Rgb{(int)std::lround(c[0] * 255), (int)std::lround(c[1] * 255), (int)std::lround(c[2] * 255)};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

::testing::AssertionResult ColourNear(Rgb actual, Rgb expected, int tolerance) {
  if (Near(actual, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.r << "," << actual.g << "," << actual.b << ") vs ("
                                       << expected.r << "," << expected.g << "," << expected.b << ")";
}

// A row the backdrop's scan lines (every third row from the top) leave alone.
int OffScanline(int y) { return y % 3 == 0 ? y - 1 : y; }

TEST_F(LauncherFrameLoop, ScriptTakesAScreenshotAndQuits) {
  std::string shot = dir_ + "/s.png";
  setenv("QVT_TEST_HIDDEN", "1", 1);
  setenv("QVT_SCRIPT", ("wait:3;shot:" + shot + ";quit").c_str(), 1);
  InitWithRom();
  TW_OPEN_LAUNCHER_WINDOW(900, 700);
  EXPECT_TRUE(SDL_GetWindowFlags(platform_.window) & SDL_WINDOW_HIDDEN);
  int width = platform_.pixel_width, height = platform_.pixel_height;

  std::string log;
  EXPECT_EQ(Run(&log), kModelActionQuit);
  std::string line = "[dbg] shot -> " + shot + " (" + std::to_string(width) + "x" + std::to_string(height) + ")\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find("[dbg] script: 3 commands\n"), std::string::npos) << log;
  EXPECT_EQ(g_probe.frames, 6);  // the wait, three idle frames, the shot, the quit

  int w = 0, h = 0, channels = 0;
  uint8_t* png = stbi_load(shot.c_str(), &w, &h, &channels, 3);
  ASSERT_NE(png, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  // The window's bottom padding shows the backdrop, which ends in the theme's colour 0.
  EXPECT_TRUE(ColourNear(Pixel(png, w, w / 2, OffScanline(h - 5)), ThemeRgb(theme_, 0), 2));
  // PLAY's face starts in the accent at its top edge.
  ASSERT_TRUE(g_probe.found_play);
  EXPECT_TRUE(g_probe.play_enabled);
  int x = (int)g_probe.play_min.x + 12;
  int y = OffScanline((int)g_probe.play_min.y + 4);
  float t = (y + 0.5f - g_probe.play_min.y) / (g_probe.play_max.y - g_probe.play_min.y);
  Rgb accent = ThemeRgb(theme_, 7), dark = ThemeRgb(theme_, 8);
  Rgb expected{(int)std::lround(accent.r + (dark.r - accent.r) * t), (int)std::lround(accent.g + (dark.g - accent.g) * t),
               (int)std::lround(accent.b + (dark.b - accent.b) * t)};
  EXPECT_TRUE(ColourNear(Pixel(png, w, x, y), expected, 4)) << "at " << x << "," << y;
  stbi_image_free(png);
}

TEST_F(LauncherFrameLoop, SmokeFramesCloseAfterThreeFrames) {
  const struct {
    bool hosted;
    int32_t action;
  } cases[] = {{false, kModelActionQuit}, {true, kModelActionPlay}};
  setenv("QVT_SMOKE_FRAMES", "3", 1);
  TW_OPEN_LAUNCHER_WINDOW(900, 700);
  for (const auto& c : cases) {
    d.hosted = c.hosted ? 1 : 0;
    Init();
    g_probe.frames = 0;
    platform_.close_requested = 0;
    // Over a running game closing goes back to the game.
    EXPECT_EQ(Run(), c.action) << "hosted " << c.hosted;
    EXPECT_EQ(g_probe.frames, 3) << "hosted " << c.hosted;
  }
}

// ---------------------------------------------------------------- preparation on the worker

// A provider that prepares in the background; its commit runs on the worker thread and, when
// asked, closes the window while it runs and waits until the loop has taken that close.
struct SlowProvider {
  ModsProvider table{};
  std::atomic<int> commits{0};
  std::atomic<bool> prepared{false};
  std::atomic<bool> close_during_commit{false};
  std::atomic<bool> close_taken{false};
  std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<bool> commit_on_main{false};

  SlowProvider() {
    table.context = this;
    table.background_preparation = 1;
    table.provider_commit = [](void* context, const char*) -> int32_t {
      auto* self = static_cast<SlowProvider*>(context);
      self->commits++;
      if (std::this_thread::get_id() == self->main_thread) self->commit_on_main = true;
      if (self->close_during_commit) {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        // The loop has taken the close once the event left the queue.
        Uint64 deadline = SDL_GetTicks() + 60000;
        while (SDL_PeepEvents(&quit, 1, SDL_PEEKEVENT, SDL_EVENT_QUIT, SDL_EVENT_QUIT) > 0 && SDL_GetTicks() < deadline)
          SDL_Delay(1);
        self->close_taken = SDL_PeepEvents(&quit, 1, SDL_PEEKEVENT, SDL_EVENT_QUIT, SDL_EVENT_QUIT) == 0;
      }
      self->prepared = true;
      return 1;
    };
    table.prepare = [](void* context, const char*) -> int32_t {
      return static_cast<SlowProvider*>(context)->prepared ? 1 : 0;
    };
    table.preparation_token = [](void* context) -> void* { return context; };
  }
};

// The footer's PLAY calls qel_commit_play; the probe presses it on the first frame.
void PressPlayOnce(LauncherModel* model) {
  if (g_probe.frames == 1) qel_commit_play(model);
}

TEST_F(LauncherFrameLoop, CloseDuringPreparationWaitsForTheWorkerAndEndsWithoutPlay) {
  const struct {
    bool close;
    int32_t action;
  } cases[] = {{false, kModelActionPlay}, {true, kModelActionQuit}};
  TW_OPEN_LAUNCHER_WINDOW(900, 700);
  for (const auto& c : cases) {
    SlowProvider provider;
    provider.close_during_commit = c.close;
    d.mods_provider = &provider.table;
    InitWithRom();
    platform_.close_requested = 0;
    g_probe.frames = 0;
    g_probe.on_frame = PressPlayOnce;
    EXPECT_EQ(Run(), c.action) << "close " << c.close;
    EXPECT_EQ(provider.commits.load(), 1) << "close " << c.close;
    EXPECT_FALSE(provider.commit_on_main) << "the commit ran on the loop's thread";
    EXPECT_EQ(provider.close_taken.load(), c.close);
    EXPECT_EQ(g_qel_prepare_worker, nullptr);
  }
}

// ---------------------------------------------------------------- fonts

std::vector<uint8_t> LauncherFont(const char* name) {
  return tw_test::read_file(qel_asset_path((std::string("assets/fonts/") + name).c_str()));
}

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t)bytes[at] << 24 | (uint32_t)bytes[at + 1] << 16 | (uint32_t)bytes[at + 2] << 8 | bytes[at + 3];
}

void PutBigEndian32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = (uint8_t)(value >> (24 - 8 * i));
}

// The directory entry (its offset in the file) of table `tag`; 0 when there is none.
size_t TableEntry(const std::vector<uint8_t>& font, const char* tag) {
  const size_t tables = (size_t)font[4] << 8 | font[5];
  for (size_t i = 0; i < tables; ++i)
    if (std::memcmp(&font[12 + 16 * i], tag, 4) == 0) return 12 + 16 * i;
  return 0;
}

// `font` as the only face of a TrueType collection: a collection header in front, every table
// offset moved by its size.
std::vector<uint8_t> AsCollection(const std::vector<uint8_t>& font) {
  std::vector<uint8_t> collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  collection.insert(collection.end(), font.begin(), font.end());
  const size_t tables = (size_t)font[4] << 8 | font[5];
  for (size_t i = 0; i < tables; ++i) {
    size_t offset_at = 16 + 12 + 16 * i + 8;
    PutBigEndian32(&collection, offset_at, BigEndian32(collection, offset_at) + 16);
  }
  return collection;
}

// `font` with a variation-sequence map (cmap format 14, as many fonts carry) added to its character
// map among the others (in sorted order) or last: the map is copied, grown by the record and
// the subtable, to the file's end.
std::vector<uint8_t> WithVariationMap(const std::vector<uint8_t>& font, bool last) {
  const size_t entry = TableEntry(font, "cmap");
  const size_t offset = BigEndian32(font, entry + 8), length = BigEndian32(font, entry + 12);
  std::vector<uint8_t> cmap(font.begin() + (std::ptrdiff_t)offset, font.begin() + (std::ptrdiff_t)(offset + length));
  const size_t records = (size_t)cmap[2] << 8 | cmap[3];
  for (size_t i = 0; i < records; ++i) PutBigEndian32(&cmap, 4 + 8 * i + 4, BigEndian32(cmap, 4 + 8 * i + 4) + 8);
  const size_t position = last ? records : 1;  // after the first (Unicode) record, in sorted order
  std::vector<uint8_t> record = {0, 0, 0, 5, 0, 0, 0, 0};  // Unicode, variation sequences
  cmap.insert(cmap.begin() + (std::ptrdiff_t)(4 + 8 * position), record.begin(), record.end());
  PutBigEndian32(&cmap, 4 + 8 * position + 4, (uint32_t)cmap.size());
  cmap[2] = (uint8_t)((records + 1) >> 8);
  cmap[3] = (uint8_t)(records + 1);
  const uint8_t variation_map[] = {0, 14, 0, 0, 0, 10, 0, 0, 0, 0};  // format, length, no selectors
  cmap.insert(cmap.end(), std::begin(variation_map), std::end(variation_map));
  std::vector<uint8_t> out = font;
  out.resize((out.size() + 3) & ~(size_t)3);
  PutBigEndian32(&out, entry + 8, (uint32_t)out.size());
  PutBigEndian32(&out, entry + 12, (uint32_t)cmap.size());
  out.insert(out.end(), cmap.begin(), cmap.end());
  return out;
}

// `font` with its last glyph location (the end of the last outline) a few bytes past the end of
// glyf, every other location left inside it.
std::vector<uint8_t> WithLastLocationPastOutlines(const std::vector<uint8_t>& font) {
  auto table = [&font](const char* tag) { return (size_t)BigEndian32(font, TableEntry(font, tag) + 8); };
  const size_t head = table("head"), maxp = table("maxp"), loca = table("loca");
  const uint32_t outlines = BigEndian32(font, TableEntry(font, "glyf") + 12);
  const size_t glyphs = (size_t)font[maxp + 4] << 8 | font[maxp + 5];
  std::vector<uint8_t> out = font;
  if (font[head + 50] != 0 || font[head + 51] != 0) {
    PutBigEndian32(&out, loca + 4 * glyphs, outlines + 4);
  } else {
    const uint32_t halves = (outlines + 4) / 2;  // short locations count 16-bit words
    out[loca + 2 * glyphs] = (uint8_t)(halves >> 8);
    out[loca + 2 * glyphs + 1] = (uint8_t)halves;
  }
  return out;
}

// The atlas from one main font file (no merged fonts) in a headless ImGui context: which font is
// the main one, and how many of the label's letters come out as drawn glyphs.
struct AtlasResult {
  std::string main_source;
  int drawn_glyphs = 0;
};

AtlasResult BuildAtlasAndDrawLabel(const std::string& main_font) {
  AtlasResult result;
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800.0f, 600.0f);
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // glyphs baked on demand, nothing uploads
  QelTheme theme = qel_theme_for_console("snes");
  testing::internal::CaptureStderr();
  qel_apply_font_atlas(&theme, 1.0f, main_font.c_str(), "", "", "");
  testing::internal::GetCapturedStderr();
  if (io.Fonts->Sources.Size > 0) result.main_source = io.Fonts->Sources[0].Name;
  const char* label = "PLAY";
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    ImGui::Begin("label", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    int before = draw->VtxBuffer.Size;
    ImGui::TextUnformatted(label);
    result.drawn_glyphs = (draw->VtxBuffer.Size - before) / 4;  // a quad per drawn glyph
    ImGui::End();
    ImGui::Render();
  }
  ImGui::DestroyContext(context);
  return result;
}

// A main font cut short inside its tables, or one without basic Latin letters, would load and draw
// blank labels: it is refused and ImGui's built-in font draws them. Whole fonts, also inside a
// collection, still load.
TEST(LauncherFontAtlas, AFontThatCannotDrawItsLettersGivesWayToTheBuiltInFont) {
  const std::vector<uint8_t> lato = LauncherFont("LatoLatin-Regular.ttf");
  const std::vector<uint8_t> symbols = LauncherFont("NotoSansSymbols2-Regular.ttf");
  TW_REQUIRE_OR_SKIP(lato.size() > 65536 && !symbols.empty(), "no launcher fonts beside the test");
  const std::vector<uint8_t> collection = AsCollection(lato);
  auto cut = [](const std::vector<uint8_t>& font, size_t length) {
    return std::vector<uint8_t>(font.begin(), font.begin() + (std::ptrdiff_t)length);
  };
  // glyf made shorter in the directory: every table in the file, but loca pointing past glyf.
  std::vector<uint8_t> short_glyf = lato;
  size_t glyf = TableEntry(short_glyf, "glyf");
  ASSERT_NE(glyf, 0u);
  PutBigEndian32(&short_glyf, glyf + 12, BigEndian32(short_glyf, glyf + 12) / 2);
  const std::string kBuiltIn = "ProggyClean.ttf";
  const struct {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;
    bool loads;
  } cases[] = {
      {"the whole font", "main.ttf", lato, true},
      {"cut at 64 KiB", "main.ttf", cut(lato, 65536), false},
      {"cut one byte short", "main.ttf", cut(lato, lato.size() - 1), false},
      {"its outlines shortened under its glyph locations", "main.ttf", short_glyf, false},
      {"only its last glyph location past its outlines", "main.ttf", WithLastLocationPastOutlines(lato), false},
      {"a symbols font without Latin letters", "main.ttf", symbols, false},
      {"a variation-sequence map among its Unicode maps", "main.ttf", WithVariationMap(lato, false), true},
      // The rasteriser takes the last Unicode map, which maps no letters then.
      {"a variation-sequence map as its last Unicode map", "main.ttf", WithVariationMap(lato, true), false},
      {"the whole font inside a collection", "main.ttc", collection, true},
      {"a collection cut at 64 KiB", "main.ttc", cut(collection, 65536), false},
  };
  std::string dir = tw_test::make_temp_dir("font_atlas");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/" + c.file;
    ASSERT_TRUE(tw_test::write_file(path, c.bytes));
    AtlasResult result = BuildAtlasAndDrawLabel(path);
    EXPECT_EQ(result.main_source, c.loads ? std::string(c.file) : kBuiltIn);
    EXPECT_EQ(result.drawn_glyphs, 4);
  }
  fs::remove_all(dir);
}

TEST(LauncherPrepareModal, SaysTheWindowClosesOnceTheWorkerIsDone) {
  PrepareWorker worker;
  EXPECT_STREQ(qel_prepare_modal_message(&worker), "Checking and preparing your selected content. Please wait.");
  worker.close_requested = 1;
  EXPECT_STREQ(qel_prepare_modal_message(&worker), "Closing when preparation finishes.");
}

}  // namespace
