/*
 * Tests the launcher's drawing helpers in headless ImGui frames. Each test draws inside InWindow,
 * a borderless window of a chosen size at the origin. It then checks item rectangles, vertex data
 * or returned strings against widths measured with the same font, so the expectations hold for
 * whatever font the fixture loads. Tests that set globals such as g_qel_page_table or
 * g_qel_page_ops.verdict_badge clear them at the end so later tests see none of it.
 */
#include "launcher/widgets/widgets.h"

#include <cstring>
#include <map>
#include <string>

#include "launcher/shell/shell_seams.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/shell/page_table.h"
#include "launcher/widgets/setting_row.h"
#include "tests/launcher/support/headless_imgui.h"

namespace {

// These are the bytes the ellipsizer puts in front of a shortened text; the tests compare prefixes
// and widths against them.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// Measures with the current font, so it is only meaningful inside a frame.
float width_of(const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; }

class Widgets : public HeadlessImGui {
 protected:
  // Runs the body inside a plain window of the given size at the origin.
  void InWindow(ImVec2 size, const std::function<void()>& body) {
    // Position and size are set before Begin in every frame, so repeated calls lay out
    // identically.
    Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(size);
      ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration);
      body();
      ImGui::End();
    });
  }
};

// A 400-character path of two-byte characters, ending in a file name that must survive.
std::string long_utf8_path() {
  // Worked count: the path starts at 1 character. Each pass of the first loop adds 5 characters in
  // 7 bytes, and 76 passes reach 381. The second loop adds ten two-byte characters to reach 391,
  // and "/game.sfc" brings the total to 400.
  std::string path = "/";
  int characters = 1;
  while (characters < 380) {
    path += "d\xC3\xA9j\xC3\xA0/";  // "déjà/": 5 characters
    characters += 5;
  }
  while (characters < 400 - 9) {
    path += "\xC3\xA9";
    ++characters;
  }
  path += "/game.sfc";
  return path;
}

TEST_F(Widgets, LongUtf8PathKeepsItsEnd) {
  std::string path = long_utf8_path();
  char out[1024];
  InWindow(ImVec2(400, 300), [&] { qel_ellipsize_front(path.c_str(), 200.0f, out, sizeof out); });
  std::string fitted = out;
  ASSERT_EQ(fitted.rfind(kEllipsis, 0), 0u) << fitted;
  std::string tail = fitted.substr(std::strlen(kEllipsis));
  ASSERT_FALSE(tail.empty());
  // An end of a valid text is valid when it starts on a character, not inside one.
  EXPECT_NE((unsigned char)tail[0] & 0xC0, 0x80);
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  EXPECT_NE(tail.find("/game.sfc"), std::string::npos);
  EXPECT_LE(width_of(fitted), 200.0f);
  // The longest end that fits: one more character would not.
  size_t longer = path.size() - tail.size() - 1;
  while (((unsigned char)path[longer] & 0xC0) == 0x80) --longer;
  EXPECT_GT(width_of(kEllipsis + path.substr(longer)), 200.0f);
}

TEST_F(Widgets, EllipsisCases) {
  char out[64];
  InWindow(ImVec2(400, 300), [&] {
    EXPECT_STREQ(qel_ellipsize_front("short.sfc", 200.0f, out, sizeof out), "short.sfc");
    // Narrower than the ellipsis and one character: the ellipsis alone.
    float narrow = width_of(std::string(kEllipsis) + "c") - 0.5f;
    EXPECT_STREQ(qel_ellipsize_front("/abc/def", narrow, out, sizeof out), kEllipsis);
    EXPECT_STREQ(qel_ellipsize_front(nullptr, 200.0f, out, sizeof out), "");
    // An output too small for the fitted text is cut between characters.
    char small[4];
    // Three two-byte characters are 6 bytes, and a 4-byte buffer holds 3 plus the terminator.
    // Keeping 3 would split the second character, so only the first one's 2 bytes are kept.
    qel_ellipsize_front("\xC3\xA9\xC3\xA9\xC3\xA9", 1000.0f, small, sizeof small);
    EXPECT_STREQ(small, "\xC3\xA9");
  });
}

struct CoverCase {
  int32_t width, height;
  float drawn_w, drawn_h, offset;
};

TEST_F(Widgets, CoverArtFitsTheBox) {
  // Traced into a 300x300 box: 500x1000 scales by 0.3 to 150x300, centred at (300-150)/2 = 75.
  // 1000x500 becomes 300x150 and fills the width, so its offset is 0. No texture gives 0.72 x 300
  // = 216 wide, centred at 42.
  const CoverCase cases[] = {
      {500, 1000, 150, 300, 75},
      {1000, 500, 300, 150, 0},
      {0, 0, 216, 300, 42},  // no texture: the drawn case, 0.72 of the height
  };
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.width);
    // A texture ID of 0 stands for no texture, so only cases with a width get a nonzero ID.
    QelTexture texture{c.width ? 7u : 0u, c.width, c.height};
    ImVec2 start, min, max;
    InWindow(ImVec2(600, 600), [&] {
      start = ImGui::GetCursorScreenPos();
      qel_draw_cover_art(&texture, 300.0f, 300.0f);
      min = ImGui::GetItemRectMin();
      max = ImGui::GetItemRectMax();
    });
    EXPECT_FLOAT_EQ(max.x - min.x, c.drawn_w);
    EXPECT_FLOAT_EQ(max.y - min.y, c.drawn_h);
    EXPECT_FLOAT_EQ(min.x - start.x, c.offset);
  }
}

TEST_F(Widgets, ImageFitKeepsTheAspect) {
  // Fitting 200x100 into 44x33: the width allows a scale of 0.22 and the height 0.33. The smaller
  // one wins, giving 44x22. With no texture, the whole box is taken.
  QelTexture texture{9u, 200, 100};
  ImVec2 size;
  InWindow(ImVec2(600, 600), [&] {
    qel_draw_image_fit(&texture, 44.0f, 33.0f);
    size = ImGui::GetItemRectSize();
  });
  EXPECT_FLOAT_EQ(size.x, 44.0f);
  EXPECT_FLOAT_EQ(size.y, 22.0f);
  QelTexture none{};
  InWindow(ImVec2(600, 600), [&] {
    qel_draw_image_fit(&none, 44.0f, 33.0f);
    size = ImGui::GetItemRectSize();
  });
  EXPECT_FLOAT_EQ(size.x, 44.0f);
  EXPECT_FLOAT_EQ(size.y, 33.0f);
}

TEST_F(Widgets, GlowLayersGrowAndFade) {
  InWindow(ImVec2(600, 600), [&] {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Without the anti-aliased feather, no vertices fall outside a layer's outline, so each
    // layer's vertex extent equals its rectangle.
    draw->Flags &= ~ImDrawListFlags_AntiAliasedFill;  // vertices exactly on each layer's outline
    int first = draw->VtxBuffer.Size;
    qel_glow_rect(draw, ImVec2(100, 100), ImVec2(200, 150), 0.0f, ImVec4(1, 0, 0, 1), 10.0f, 4);
    // Each layer has its own alpha: gather each one's extent.
    std::map<int, ImRect> layers;
    for (int i = first; i < draw->VtxBuffer.Size; ++i) {
      const ImDrawVert& v = draw->VtxBuffer[i];
      int alpha = (int)(v.col >> IM_COL32_A_SHIFT);
      auto it = layers.find(alpha);
      if (it == layers.end()) layers[alpha] = ImRect(v.pos, v.pos);
      else it->second.Add(v.pos);
    }
    ASSERT_EQ(layers.size(), 4u);
    const ImRect& outer = layers.begin()->second;  // the faintest
    const ImRect& inner = layers.rbegin()->second;
    // The faintest layer reaches 8 px beyond the 100..200 x 100..150 rectangle on every side, and
    // the strongest 2 px. The strongest is fully opaque; the faintest is about a quarter of that.
    EXPECT_FLOAT_EQ(outer.Min.x, 92.0f);
    EXPECT_FLOAT_EQ(outer.Min.y, 92.0f);
    EXPECT_FLOAT_EQ(outer.Max.x, 208.0f);
    EXPECT_FLOAT_EQ(outer.Max.y, 158.0f);
    EXPECT_FLOAT_EQ(inner.Min.x, 98.0f);
    EXPECT_EQ(layers.rbegin()->first, 255);
    EXPECT_NEAR(layers.begin()->first, 255 / 4.0, 1.0);
    int before = draw->VtxBuffer.Size;
    // Zero layers adds no vertices at all.
    qel_glow_rect(draw, ImVec2(0, 0), ImVec2(10, 10), 0.0f, ImVec4(1, 0, 0, 1), 1.0f, 0);
    EXPECT_EQ(draw->VtxBuffer.Size, before);
  });
}

TEST_F(Widgets, ComboWidthStaysWithinItsBounds) {
  struct ComboCase {
    float window_width;
    float widest;
    bool arrow;
  };
  const ComboCase cases[] = {
      {900, 10, false}, {900, 10, true}, {900, 300, true}, {900, 700, true}, {330, 300, true}, {200, 300, false},
      {120, 40, true},
  };
  for (const ComboCase& c : cases) {
    SCOPED_TRACE(c.window_width);
    SCOPED_TRACE(c.widest);
    InWindow(ImVec2(c.window_width, 200), [&] {
      const ImGuiStyle& style = ImGui::GetStyle();
      // The natural width is padding on both sides plus the widest item plus the arrow's square.
      // The result is held to at least 150 and, when there is more than 150 free, to at most the
      // free width. For example, widest 10 without an arrow is far under 150, so it gets 150.
      float natural = 2 * style.FramePadding.x + c.widest + (c.arrow ? ImGui::GetFrameHeight() : 0.0f);
      // The free width is what remains after the label and the theme's gap are taken from the
      // region.
      float free = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("Sample rate").x - theme_.metrics[2];
      float width = qel_combo_width("Sample rate", &theme_, c.widest, c.arrow);
      EXPECT_GE(width, 150.0f);
      if (free > 150.0f) {
        EXPECT_LE(width, free);
      }
      if (natural >= 150.0f && natural <= free) {
        EXPECT_FLOAT_EQ(width, natural);
      }
      if (natural < 150.0f || (natural > free && free <= 150.0f)) {
        EXPECT_FLOAT_EQ(width, 150.0f);
      }
      if (natural > free && free > 150.0f) {
        EXPECT_FLOAT_EQ(width, free);
      }
    });
  }
}

// A row of two buttons laid out by qel_row_next (or qel_row_next_right): the second stays beside the
// first only when it fits whole; one that would run past the region's right edge, by a pixel or
// by twelve, starts a new line; one wider than a whole line is given the line.
TEST_F(Widgets, RowFlowKeepsEveryItemInsideItsRegion) {
  constexpr float kFirst = 120.0f;
  constexpr float kLineWider = 1000.0f;  // past the edge even alone on a line
  const struct {
    const char* name;
    float over;  // how far past the right edge the second button would end beside the first
    bool right_aligned;
    bool same_line;
  } cases[] = {
      {"fits with room", -40.0f, false, true},
      {"fits exactly", 0.0f, false, true},
      {"a pixel over", 1.0f, false, false},
      {"12 px over", 12.0f, false, false},
      {"wider than a line", kLineWider, false, false},
      {"right-aligned, fits", -40.0f, true, true},
      {"right-aligned, 12 px over", 12.0f, true, false},
      {"right-aligned, wider than a line", kLineWider, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float left = 0.0f, right = 0.0f, wanted = 0.0f, used = 0.0f;
    ImVec2 first_min, first_max, second_min, second_max;
    InWindow(ImVec2(400, 200), [&] {
      const float spacing = ImGui::GetStyle().ItemSpacing.x;
      left = ImGui::GetCursorScreenPos().x;
      right = left + ImGui::GetContentRegionAvail().x;
      ImGui::Button("##first", ImVec2(kFirst, 0.0f));
      first_min = ImGui::GetItemRectMin();
      first_max = ImGui::GetItemRectMax();
      // Chosen so the second button would end exactly c.over pixels past the right edge if placed
      // beside the first. For example, -40 leaves 40 px spare, while 1 ends one pixel out and must
      // move to a new line.
      wanted = right - (first_max.x + spacing) + c.over;
      used = c.right_aligned ? qel_row_next_right(wanted, spacing) : qel_row_next(wanted, spacing);
      ImGui::Button("##second", ImVec2(used, 0.0f));
      second_min = ImGui::GetItemRectMin();
      second_max = ImGui::GetItemRectMax();
    });
    // The half-pixel slack allows for rounding of item positions.
    EXPECT_LE(second_max.x, right + 0.5f) << "ends " << second_max.x - right << " px past the right edge";
    EXPECT_GE(second_min.x, left - 0.5f);
    if (c.same_line) {
      EXPECT_FLOAT_EQ(second_min.y, first_min.y);
    } else {
      EXPECT_GE(second_min.y, first_max.y);
    }
    // The requested width is kept, except when it exceeds a whole line; then it becomes the full
    // line width, right - left.
    EXPECT_FLOAT_EQ(used, c.over == kLineWider ? right - left : wanted);
    if (c.right_aligned) {
      // A right-aligned item ends at the region's right edge whether it stays on the line or
      // wraps.
      EXPECT_NEAR(second_max.x, right, 0.5f);
    }
  }
}

// A predicate that always refuses, used to show that a page in the table and in the list is still
// hidden by it.
bool never(const LauncherModel*) { return false; }
void draw_nothing(LauncherModel*, const QelTheme*) {}

TEST_F(Widgets, FindPageNeedsTheListTheTableAndThePredicate) {
  // The all-null row ends the table. Rows are matched on the first field, the fourth is the
  // predicate (null is treated as allowed), and the last is the draw function.
  const LauncherPageRow table[] = {
      {"game", 0, 0, nullptr, draw_nothing},
      {"controller", 0, 1, nullptr, draw_nothing},
      {"save", 0, 2, never, draw_nothing},
      {nullptr, 0, 0, nullptr, nullptr},
  };
  // The list of allowed names is null-terminated. "tpak" is listed but not in the table.
  const char* const listed[] = {"game", "save", "tpak", nullptr};
  // The global table is what qel_find_page searches, so it is set for this test and cleared
  // afterwards.
  g_qel_page_table = table;
  EXPECT_EQ(qel_find_page(listed, "game", nullptr), &table[0]);
  EXPECT_EQ(qel_find_page(listed, "controller", nullptr), nullptr);  // in the table, not listed
  EXPECT_EQ(qel_find_page(listed, "save", nullptr), nullptr);        // its predicate says no
  EXPECT_EQ(qel_find_page(listed, "tpak", nullptr), nullptr);        // listed, not in the table
  EXPECT_EQ(qel_find_page(nullptr, "game", nullptr), nullptr);
  EXPECT_EQ(qel_find_page(listed, nullptr, nullptr), nullptr);
  g_qel_page_table = nullptr;
  EXPECT_EQ(qel_find_page(listed, "game", nullptr), nullptr);
}

// -1 means the badge hook has not been called.
int32_t g_badge_verdict = -1;
void record_badge(int32_t verdict, const QelTheme*) { g_badge_verdict = verdict; }

TEST_F(Widgets, DetailRowShowsTheBadgeOnlyWhenAsked) {
  g_qel_page_ops.verdict_badge = record_badge;
  InWindow(ImVec2(600, 300), [&] {
    ASSERT_TRUE(ImGui::BeginTable("details", 3));
    // The badge is drawn only when the fourth argument is true; the last argument is the verdict
    // passed to the hook.
    qel_detail_row("SHA-1", "abc", &theme_, false, 2);
    EXPECT_EQ(g_badge_verdict, -1);
    qel_detail_row("CRC32", "def", &theme_, true, 3);
    EXPECT_EQ(g_badge_verdict, 3);
    qel_detail_row(nullptr, nullptr, &theme_, false, 0);
    ImGui::EndTable();
  });
  g_qel_page_ops.verdict_badge = nullptr;
  g_badge_verdict = -1;
}

TEST_F(Widgets, LowerCaseHelpers) {
  // The array is writable because qel_lower_string lowers in place and returns the same buffer.
  char text[] = "Mixed CASE.SFC";
  EXPECT_STREQ(qel_lower_string(text), "mixed case.sfc");
  // The copy is heap memory released with std::free, and a null input gives null rather than a
  // copy.
  char* copy = qel_lower_copy("ABC");
  EXPECT_STREQ(copy, "abc");
  std::free(copy);
  EXPECT_EQ(qel_lower_copy(nullptr), nullptr);
}

TEST_F(Widgets, FontFileIsSkippedWhenItCannotBeUsed) {
  static const ImWchar kRanges[] = {0x2190, 0x21FF, 0};
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // The source count is taken before the calls. A null path, an empty path, a missing file and
  // null ranges must each add no source to the atlas.
  int sources = atlas->Sources.Size;
  qel_add_font_file(nullptr, 18.0f, 1.0f, kRanges);
  qel_add_font_file("", 18.0f, 1.0f, kRanges);
  qel_add_font_file("/nonexistent/NotoSansSymbols2-Regular.ttf", 18.0f, 1.0f, kRanges);
  qel_add_font_file("/nonexistent/x.ttf", 18.0f, 1.0f, nullptr);
  EXPECT_EQ(atlas->Sources.Size, sources);
}

TEST_F(Widgets, SectionHeaderSpacesItsLetters) {
  float plain = 0.0f;
  float drawn = 0.0f;
  InWindow(ImVec2(600, 300), [&] {
    plain = ImGui::CalcTextSize("CREDITS").x;
    ImVec2 start = ImGui::GetCursorScreenPos();
    qel_section_header("CREDITS");
    drawn = ImGui::GetItemRectMax().x - start.x;
  });
  // The bar and its 10-unit indent, then 2.2 after each of the seven letters.
  EXPECT_NEAR(drawn, 10.0f + plain + 7 * 2.2f, 0.01f);
}

}  // namespace

namespace {

// Each item pairs a value with its label. The selection is found by value, not by index.
const QelComboItem kRates[] = {{32000, "32000 Hz"}, {44100, "44100 Hz"}, {48000, "48000 Hz (studio)"}};

TEST_F(Widgets, LabeledComboEndsAtTheRightEdgeAndKeepsTheValue) {
  float right_edge = 0.0f;
  ImVec2 combo_max;
  float combo_width = 0.0f;
  int32_t chosen = 0;
  auto draw = [&] {
    right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    // With no click, the combo returns the current value it was given.
    chosen = qel_labeled_combo("Sample rate", &theme_, "##rate", kRates, 3, 44100);
    combo_max = ImGui::GetItemRectMax();
    combo_width = ImGui::GetItemRectSize().x;
  };
  InWindow(ImVec2(700, 200), draw);
  EXPECT_EQ(chosen, 44100);
  // The combo is placed so its right side meets the region's right edge, within half a pixel.
  EXPECT_NEAR(combo_max.x, right_edge, 0.5f);
  EXPECT_GE(combo_width, 150.0f);
  // A value no item has: nothing is chosen and the current value comes back.
  InWindow(ImVec2(700, 200), [&] { chosen = qel_labeled_combo("Sample rate", &theme_, "##rate", kRates, 3, 22050); });
  EXPECT_EQ(chosen, 22050);
}

TEST_F(Widgets, SettingLabelsShowTheirHelpOnHover) {
  ImVec2 volume_centre, other_centre;
  // Takes the centre of the last item's rectangle.
  auto centre = [] { return ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                   (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2); };
  auto draw = [&] {
    qel_setting_label("Volume", &theme_, 150.0f);
    volume_centre = centre();  // the label is the last item until the control follows
    ImGui::Button("##v", ImVec2(150, 0));
    qel_setting_label("Frame blending", &theme_, 150.0f);
    other_centre = centre();
    ImGui::Button("##f", ImVec2(150, 0));
  };
  InWindow(ImVec2(700, 200), draw);
  // Moves the mouse, then draws two frames so the hover registers and the tooltip window is
  // created. "##Tooltip_00" is the name ImGui gives the first tooltip window, and Active means it
  // was drawn in the latest frame.
  auto tooltip_shown = [&](ImVec2 at) {
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    InWindow(ImVec2(700, 200), draw);
    InWindow(ImVec2(700, 200), draw);
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    return tooltip && tooltip->Active;
  };
  EXPECT_TRUE(tooltip_shown(volume_centre));
  // "Frame blending" has no help text (qel_setting_help returns null), so hovering it shows no
  // tooltip.
  EXPECT_FALSE(tooltip_shown(other_centre));
  EXPECT_STREQ(qel_setting_help("Volume"), "Adjust output volume without changing game speed.");
  EXPECT_EQ(qel_setting_help("Frame blending"), nullptr);
}

}  // namespace
