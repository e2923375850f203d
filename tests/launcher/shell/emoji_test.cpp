// Colour emoji: the cluster rules, encode and decode, the registry's limits, the flag sheet's cells,
// the colour-font rasteriser's pixels, and emoji text drawn in colour in a real launcher window.
#include "launcher/shell/emoji.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/shell/frame_loop.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/shell/theme.h"
#include "tests/launcher/shell/launcher_window_fixture.h"
#include "tests/support/test_support.h"

namespace {

// UTF-8 of a list of code points.
std::string U(std::initializer_list<uint32_t> code_points) {
  // Encodes each code point by range into one to four UTF-8 bytes, with no checks on surrogates or
  // values past U+10FFFF. For example, 0x1F600 takes the four-byte branch and gives F0 9F 98 80,
  // the bytes the decode test below expects.
  std::string s;
  for (uint32_t c : code_points) {
    if (c < 0x80) {
      s += (char)c;
    } else if (c < 0x800) {
      s += (char)(0xC0 | (c >> 6));
      s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += (char)(0xE0 | (c >> 12));
      s += (char)(0x80 | ((c >> 6) & 0x3F));
      s += (char)(0x80 | (c & 0x3F));
    } else {
      s += (char)(0xF0 | (c >> 18));
      s += (char)(0x80 | ((c >> 12) & 0x3F));
      s += (char)(0x80 | ((c >> 6) & 0x3F));
      s += (char)(0x80 | (c & 0x3F));
    }
  }
  return s;
}

const std::string kGrin = U({0x1F600});
// Three four-byte people joined by two three-byte ZWJs make 18 bytes, the length the cluster and
// decode cases rely on.
const std::string kFamily = U({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});

bool ColourFontPresent() { return emoji_color_available(); }

// Skips the test, naming the configured font path or "?", when the colour rasteriser has no font
// to draw from.
#define TW_REQUIRE_COLOUR_FONT() \
  TW_REQUIRE_OR_SKIP(ColourFontPresent(), "no colour emoji font at " << (g_emoji_font_path ? g_emoji_font_path : "?"))

class Emoji : public testing::Test {
 protected:
  // Code points are handed out from 0xF0000 in order of first registration, so each test starts
  // with an empty registry and a clear dirty flag to get predictable values.
  void SetUp() override {
    qel_emoji_registry_reset();
    g_qel_font_atlas_dirty = 0;
  }
  void TearDown() override { qel_emoji_registry_reset(); }
};

// ---------------------------------------------------------------- clusters

TEST(EmojiClusters, FollowTheSequenceRules) {
  struct Case {
    const char* what;
    std::string text;
    bool found;
    size_t position, length;
  };
  const std::string family_tail = kFamily + U({0x200D});
  // Lengths are in bytes. '1'+FE0F+20E3 is 1+3+3=7, heart+FE0F is 3+3=6, 261D+FE0F+skin tone is
  // 3+3+4=10, and the seven-code-point tag sequence is 7*4=28. An unterminated tag run leaves only
  // the black flag's 4 bytes, and the invalid-bytes case finds the grin at offset 2.
  const Case cases[] = {
      {"keycap with FE0F", U({'1', 0xFE0F, 0x20E3}), true, 0, 7},
      {"keycap without FE0F", U({'#', 0x20E3}), true, 0, 4},
      {"1 alone", "1", false, 0, 0},
      {"heart alone", U({0x2764}), false, 0, 0},
      {"heart with FE0F", U({0x2764, 0xFE0F}), true, 0, 6},
      {"heart with FE0F and skin tone", U({0x261D, 0xFE0F, 0x1F3FD}), true, 0, 10},
      {"ZWJ family", "a" + kFamily + "b", true, 1, kFamily.size()},
      {"trailing ZWJ stays text", family_tail, true, 0, kFamily.size()},
      {"regional pair", U({0x1F1EF, 0x1F1F5}), true, 0, 8},
      {"lone regional", U({'x', 0x1F1EF, 'y'}), true, 1, 4},
      {"three regionals: a pair first", U({0x1F1EF, 0x1F1F5, 0x1F1EB}), true, 0, 8},
      {"skin tone", U({0x1F44D, 0x1F3FD}), true, 0, 8},
      {"tag sequence", U({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), true, 0, 28},
      {"unterminated tags left out", U({0x1F3F4, 0xE0067, 0xE0062}), true, 0, 4},
      {"plain text", "hello", false, 0, 0},
      {"after invalid bytes", "\xFF\x80" + kGrin, true, 2, 4},
  };
  for (const Case& c : cases) {
    // The 99s show whether the call left its outputs untouched.
    size_t position = 99, length = 99;
    bool found = emoji_next_cluster(c.text.data(), c.text.size(), 0, &position, &length);
    EXPECT_EQ(found, c.found) << c.what;
    // A mismatch on found is already reported, and position and length mean nothing without a
    // cluster.
    if (!found || !c.found) continue;
    EXPECT_EQ(position, c.position) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
  }
}

TEST(EmojiClusters, Utf8DecodeOneTakesWholeSequencesOnly) {
  uint32_t c = 1;
  // Empty input consumes nothing and still sets the code point to 0.
  EXPECT_EQ(utf8_decode_one("", 0, &c), 0);
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(utf8_decode_one("\xF0\x9F\x98\x80", 4, &c), 4);
  EXPECT_EQ(c, 0x1F600u);
  // A cut or broken sequence consumes one byte and yields U+FFFD, so a caller always advances past
  // bad input.
  EXPECT_EQ(utf8_decode_one("\xF0\x9F\x98\x80", 3, &c), 1);  // cut short
  EXPECT_EQ(c, 0xFFFDu);
  EXPECT_EQ(utf8_decode_one("\xC3\x28", 2, &c), 1);  // bad continuation
  EXPECT_EQ(c, 0xFFFDu);
}

// ---------------------------------------------------------------- registry, encode, decode

TEST_F(Emoji, NothingRegistersBeforeTheFirstAtlas) {
  // Until an atlas is registered, registration returns 0 and encode copies its input unchanged.
  EXPECT_EQ(qel_emoji_register_glyph(kGrin.data(), kGrin.size()), 0u);
  char out[64];
  EXPECT_STREQ(qel_emoji_encode(("a" + kGrin).c_str(), out, sizeof(out)), ("a" + kGrin).c_str());
}

TEST_F(Emoji, EncodeAndDecodeRoundTrip) {
  TW_REQUIRE_COLOUR_FONT();
  qel_emoji_register_atlas(nullptr, nullptr, 16.0f);
  const std::string text = "Hi " + kGrin + " 1 and " + kFamily + U({0x200D}) + "!" + U({0x2764});
  char encoded[128], decoded[128];
  qel_emoji_encode(text.c_str(), encoded, sizeof(encoded));
  // The grin gets 0xF0000 and the family 0xF0001. The trailing ZWJ stays text, and the heart
  // without FE0F is not a cluster, so it stays as it is.
  const std::string expected = "Hi " + U({0xF0000}) + " 1 and " + U({0xF0001, 0x200D}) + "!" + U({0x2764});
  EXPECT_EQ(std::string(encoded), expected);
  // Registering new glyphs during encode marks the font atlas for rebuilding.
  EXPECT_TRUE(g_qel_font_atlas_dirty);
  EXPECT_EQ(std::string(qel_emoji_decode(encoded, decoded, sizeof(decoded))), text);
  // The same sequence keeps its code point.
  EXPECT_EQ(qel_emoji_register_glyph(kGrin.data(), kGrin.size()), 0xF0000u);
  // Two entries: the grin and the family, with the repeat registration adding none.
  EXPECT_EQ(qel_emoji_entry_count(), 2);
  // A glyph that does not fit whole ends the output; decode never cuts a sequence.
  EXPECT_STREQ(qel_emoji_encode(("ab" + kGrin).c_str(), encoded, 5), "ab");
  // The family's 18 bytes cannot fit after 'x' in 10, so decode writes only "x".
  EXPECT_STREQ(qel_emoji_decode(U({'x', 0xF0001}).c_str(), decoded, 10), "x");
  EXPECT_STREQ(qel_emoji_encode(nullptr, encoded, sizeof(encoded)), "");
}

TEST_F(Emoji, The1025thDistinctEmojiStaysText) {
  TW_REQUIRE_COLOUR_FONT();
  // A 2-pixel size keeps bitmaps tiny, so the entry limit is reached long before the byte budget.
  qel_emoji_register_atlas(nullptr, nullptr, 2.0f);
  int32_t made = 0;
  // The grin is skipped so that it is still unregistered when the table fills.
  for (uint32_t c = 0x1F300; made < kEmojiMaxEntries && c <= 0x1F9FF; ++c) {
    if (c == 0x1F600) continue;
    std::string s = U({c});
    qel_emoji_register_glyph(s.data(), s.size());
    ++made;
  }
  ASSERT_EQ(qel_emoji_entry_count(), kEmojiMaxEntries);
  // At the limit, a new sequence gets 0 and adds no entry, and encode leaves it as plain UTF-8.
  EXPECT_EQ(qel_emoji_register_glyph(kGrin.data(), kGrin.size()), 0u);
  EXPECT_EQ(qel_emoji_entry_count(), kEmojiMaxEntries);
  char out[32];
  EXPECT_EQ(std::string(qel_emoji_encode(kGrin.c_str(), out, sizeof(out))), kGrin);
  // Earlier entries keep theirs.
  std::string first = U({0x1F300});
  EXPECT_EQ(qel_emoji_register_glyph(first.data(), first.size()), 0xF0000u);
}

TEST_F(Emoji, NothingNewPastEightMebibytesOfBitmaps) {
  TW_REQUIRE_COLOUR_FONT();
  // At 700 pixels a handful of bitmaps exhausts the byte budget. The loop gives up after 20
  // accepted glyphs.
  qel_emoji_register_atlas(nullptr, nullptr, 700.0f);
  uint32_t c = 0x1F600;
  int32_t glyphs = 0;
  while (qel_emoji_total_bytes() < kEmojiMaxBytes && glyphs < 20) {
    std::string s = U({c++});
    // Code points the font cannot draw register as 0 and are not counted.
    if (qel_emoji_register_glyph(s.data(), s.size())) ++glyphs;
  }
  // The loop only ends below 20 glyphs once the total has reached the budget, so the glyph that
  // crossed it was kept.
  ASSERT_GE(qel_emoji_total_bytes(), kEmojiMaxBytes);
  EXPECT_LT(glyphs, 20);
  size_t total = qel_emoji_total_bytes();
  int32_t entries = qel_emoji_entry_count();
  std::string next = U({c});
  EXPECT_EQ(qel_emoji_register_glyph(next.data(), next.size()), 0u);
  EXPECT_EQ(qel_emoji_total_bytes(), total);
  EXPECT_EQ(qel_emoji_entry_count(), entries);
  // A new size re-rasterises within the same budget: small glyphs all fit again.
  qel_emoji_register_atlas(nullptr, nullptr, 16.0f);
  EXPECT_LT(qel_emoji_total_bytes(), kEmojiMaxBytes);
  EXPECT_NE(qel_emoji_entry_bitmap(kEmojiFirstCodePoint + (uint32_t)entries - 1), nullptr);
}

TEST_F(Emoji, InputCallbackRewritesTypedEmojiAndMovesTheCursor) {
  TW_REQUIRE_COLOUR_FONT();
  qel_emoji_register_atlas(nullptr, nullptr, 16.0f);
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800.0f, 600.0f);
  io.DeltaTime = 1.0f / 60.0f;
  // With the renderer-has-textures flag, glyphs are baked on demand and nothing needs uploading in
  // this headless context.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.Fonts->AddFontDefault();
  char buffer[64] = "";
  ImGuiID id = 0;
  auto frame = [&] {
    ImGui::NewFrame();
    ImGui::Begin("edit");
    // Focus is requested only while nothing is active, so the input keeps keyboard focus across
    // frames.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##chat", buffer, sizeof(buffer), ImGuiInputTextFlags_CallbackEdit, qel_emoji_input_callback);
    id = ImGui::GetItemID();
    ImGui::End();
    ImGui::Render();
  };
  // Two frames let the input take focus before any characters arrive.
  frame();
  frame();
  io.AddInputCharactersUTF8(("ab" + kFamily).c_str());
  // Queued characters are consumed on the next frame, and the edit callback rewrites the buffer
  // during it.
  frame();
  frame();
  EXPECT_EQ(std::string(buffer), "ab" + U({0xF0000}));
  ImGuiInputTextState* state = ImGui::GetInputTextState(id);
  ASSERT_NE(state, nullptr);
  // "ab" (2 bytes) plus the four-byte private-use code point puts the cursor at 6, not after the
  // family's original 18 bytes.
  EXPECT_EQ(state->GetCursorPos(), 6);
  // Plain text after it is left alone and the glyph stays.
  io.AddInputCharactersUTF8("c");
  frame();
  frame();
  EXPECT_EQ(std::string(buffer), "ab" + U({0xF0000}) + "c");
  ImGui::DestroyContext(context);
}

// ---------------------------------------------------------------- flag sheet

TEST_F(Emoji, FlagSheetCellsAndRendering) {
  std::string dir = tw_test::make_temp_dir("emoji_sheet");
  // 260 x 130: cells of 10 x 5; only J,P (row J, column P) holds pixels, opaque red.
  std::vector<uint8_t> sheet(260 * 130 * 4, 0);
  // Row J is index 9 (y 45..49) and column P is index 15 (x 150..159).
  for (int y = 9 * 5; y < 10 * 5; ++y)
    for (int x = 15 * 10; x < 16 * 10; ++x) {
      uint8_t* p = &sheet[((size_t)y * 260 + x) * 4];
      p[0] = 200;
      p[3] = 255;
    }
  std::string good = dir + "/flags.png", bad = dir + "/bad.png";
  ASSERT_TRUE(stbi_write_png(good.c_str(), 260, 130, 4, sheet.data(), 260 * 4));
  std::vector<uint8_t> wrong(250 * 260 * 4, 255);
  ASSERT_TRUE(stbi_write_png(bad.c_str(), 250, 260, 4, wrong.data(), 250 * 4));

  ASSERT_TRUE(emoji_flag_sheet_load(good.c_str()));
  int32_t cw = 0, ch = 0;
  emoji_flag_sheet_cell_size(&cw, &ch);
  EXPECT_EQ(cw, 10);
  EXPECT_EQ(ch, 5);
  EXPECT_FALSE(emoji_flag_sheet_load(bad.c_str()));
  // After the failed load, the earlier sheet's cell size and availability still hold.
  emoji_flag_sheet_cell_size(&cw, &ch);  // the previous sheet stays
  EXPECT_EQ(cw, 10);
  EXPECT_TRUE(emoji_flag_sheet_loaded());
  // Lower-case letters find the same cell as upper case.
  EXPECT_TRUE(emoji_flag_available('j', 'p'));
  // J,Q's cell is all transparent and '1' is not a letter, so neither is available.
  EXPECT_FALSE(emoji_flag_available('J', 'Q'));
  EXPECT_FALSE(emoji_flag_available('1', 'P'));

  std::string jp = U({0x1F1EF, 0x1F1F5});
  char first = 0, second = 0;
  ASSERT_TRUE(emoji_flag_letters(jp.data(), jp.size(), &first, &second));
  EXPECT_EQ(first, 'J');
  EXPECT_EQ(second, 'P');
  EmojiBitmap bitmap;
  // Scaling the 10 x 5 cell to height 10 gives width 20. Every pixel comes from the solid red
  // cell.
  ASSERT_TRUE(emoji_rasterize(jp.data(), jp.size(), 10, &bitmap));
  EXPECT_EQ(bitmap.width, 20);  // height 10, the cell's 2:1 shape
  EXPECT_EQ(bitmap.height, 10);
  for (int i = 0; i < bitmap.width * bitmap.height; ++i) {
    const uint8_t* p = bitmap.pixels + i * 4;
    ASSERT_EQ(p[0], 200);
    ASSERT_EQ(p[1], 0);
    ASSERT_EQ(p[3], 255);
  }
  emoji_bitmap_free(&bitmap);
  // Freeing also clears the pointer and size, so freeing twice or reading afterwards sees an empty
  // bitmap.
  EXPECT_EQ(bitmap.pixels, nullptr);
  EXPECT_EQ(bitmap.width, 0);
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- the colour-font rasteriser

TEST(EmojiRaster, GrinningFaceIsColouredWithSoftStraightAlphaEdges) {
  TW_REQUIRE_COLOUR_FONT();
  EXPECT_STREQ(emoji_backend_name(), "freetype");
  EmojiBitmap bitmap;
  ASSERT_TRUE(emoji_dwrite_render(kGrin.data(), kGrin.size(), 64, &bitmap));
  EXPECT_EQ(bitmap.height, 64);
  EXPECT_GT(bitmap.width, 48);
  EXPECT_LT(bitmap.width, 90);
  int yellow = 0, soft = 0, soft_bright = 0;
  for (int i = 0; i < bitmap.width * bitmap.height; ++i) {
    const uint8_t* p = bitmap.pixels + i * 4;
    if (p[3] == 255 && p[0] > 200 && p[1] > 140 && p[2] < 100) ++yellow;
    if (p[3] > 0 && p[3] < 128) {
      ++soft;
      // Premultiplied colour could not exceed its alpha; straight colour keeps the face's yellow.
      if (std::max({p[0], p[1], p[2]}) > p[3] + 40) ++soft_bright;
    }
  }
  // More than a quarter of the 64 x 64 area (1024 pixels) must be opaque yellow.
  EXPECT_GT(yellow, 64 * 64 / 4);
  EXPECT_GT(soft, 20);
  // More than half of the soft edge pixels must be brighter than their alpha allows under
  // premultiplication.
  EXPECT_GT(soft_bright, soft / 2);
  emoji_bitmap_free(&bitmap);
}

TEST(EmojiRaster, SequencesShapeIntoOneGlyph) {
  TW_REQUIRE_COLOUR_FONT();
  EmojiBitmap single;
  ASSERT_TRUE(emoji_dwrite_render(kGrin.data(), kGrin.size(), 32, &single));
  const std::string sequences[] = {kFamily, U({0x1F44D, 0x1F3FD}), U({'1', 0xFE0F, 0x20E3}), U({0x1F1EB, 0x1F1F7})};
  for (const std::string& s : sequences) {
    EmojiBitmap bitmap;
    ASSERT_TRUE(emoji_dwrite_render(s.data(), s.size(), 32, &bitmap)) << s;
    EXPECT_EQ(bitmap.height, 32) << s;
    // Separate glyphs would lie side by side: two or three widths.
    EXPECT_LT(bitmap.width, single.width * 3 / 2) << s;
    emoji_bitmap_free(&bitmap);
  }
  EmojiBitmap none;
  // Empty text and a 2000-pixel size both fail to render.
  EXPECT_FALSE(emoji_dwrite_render("", 0, 32, &none));
  EXPECT_FALSE(emoji_dwrite_render(kGrin.data(), kGrin.size(), 2000, &none));
  emoji_bitmap_free(&single);
}

// ---------------------------------------------------------------- in the launcher window

struct EmojiProbe {
  int frames = 0;
  ImVec2 min, max;
};
EmojiProbe g_emoji_probe;

// Stands in for the setup-wizard page each frame. It encodes the text through the shell's emoji
// hook and records the drawn text's rectangle for the pixel check.
void DrawEmojiText(LauncherModel*, const QelTheme*) {
  ++g_emoji_probe.frames;
  char encoded[128];
  std::string text = "Hello " + kGrin + " " + kFamily;
  g_qel_emoji_ops.encode(text.c_str(), encoded, sizeof(encoded));
  ImGui::SetNextWindowPos(ImVec2(20, 20));
  ImGui::Begin("emoji", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoDecoration);
  // A null font keeps the current font, drawn at 48 pixels.
  ImGui::PushFont(nullptr, 48.0f);
  ImGui::TextUnformatted(encoded);
  g_emoji_probe.min = ImGui::GetItemRectMin();
  g_emoji_probe.max = ImGui::GetItemRectMax();
  ImGui::PopFont();
  ImGui::End();
}

using EmojiWindow = LauncherWindowTest;

TEST_F(EmojiWindow, EmojiTextIsDrawnInColour) {
  TW_REQUIRE_COLOUR_FONT();
  // Starting from an empty registry makes the grin and the family the only two entries afterwards.
  qel_emoji_registry_reset();
  g_emoji_probe = EmojiProbe{};
  // The hook is restored to null after the run so that later tests draw the normal page.
  g_qel_page_ops.setup_wizard = DrawEmojiText;
  std::string shot = dir_ + "/emoji.png";
  const char* keep = getenv("TW_EMOJI_SHOT");  // a copy to look at
  setenv("QVT_TEST_HIDDEN", "1", 1);
  // The script waits 4 frames, saves a screenshot, then quits.
  setenv("QVT_SCRIPT", ("wait:4;shot:" + shot + ";quit").c_str(), 1);
  Init(tw_test::fixture_path("minimal_lorom").c_str());
  TW_OPEN_LAUNCHER_WINDOW(900, 700);
  QelTheme theme = qel_theme_for_console("snes");
  // The backend reports its colour emoji backend on stderr, which is captured to check for
  // freetype.
  testing::internal::CaptureStderr();
  qel_backend_run(&platform_, &m, &theme);
  std::string log = testing::internal::GetCapturedStderr();
  g_qel_page_ops.setup_wizard = nullptr;
  EXPECT_NE(log.find("[qel] color emoji backend: freetype"), std::string::npos) << log;
  EXPECT_EQ(qel_emoji_entry_count(), 2);

  int w = 0, h = 0, channels = 0;
  // Loaded as 3 channels, so each pixel is 3 bytes in the indexing below.
  uint8_t* png = stbi_load(shot.c_str(), &w, &h, &channels, 3);
  ASSERT_NE(png, nullptr) << stbi_failure_reason();
  if (keep) SDL_CopyFile(shot.c_str(), keep);
  ASSERT_GT(g_emoji_probe.max.x, g_emoji_probe.min.x);
  // The grinning face's yellow inside the text's rectangle (the window's scale is 1).
  int yellow = 0;
  // The scan is bounded by both the text's rectangle and the screenshot's size.
  for (int y = (int)g_emoji_probe.min.y; y < (int)g_emoji_probe.max.y && y < h; ++y)
    for (int x = (int)g_emoji_probe.min.x; x < (int)g_emoji_probe.max.x && x < w; ++x) {
      const uint8_t* p = png + ((size_t)y * w + x) * 3;
      if (p[0] > 200 && p[1] > 140 && p[2] < 100) ++yellow;
    }
  stbi_image_free(png);
  // At least 400 yellow pixels inside the text show the grin was drawn in colour rather than as a
  // monochrome glyph.
  EXPECT_GT(yellow, 400);
  qel_emoji_registry_reset();
}

}  // namespace
