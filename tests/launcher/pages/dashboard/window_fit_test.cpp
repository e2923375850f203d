// Every control and every line of the dashboard's cards and of the controller screen lies inside its
// card, at the window's default size and at the smallest sizes it takes: this build's descriptor,
// the launcher's own fonts loaded as the frame loop loads them, the whole main window drawn in a
// headless ImGui context, and the rectangles ImGui recorded for the items, windows and tables.
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"
#include "host/host_seams.h"
#include "host/launcher_handoff.h"
#include "launcher/launcher_install.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/save_media.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/platform.h"
#include "launcher/widgets/widgets.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct WindowSize {
  const char* name;
  float width, height;
};
// The run window's default; the smallest the platform fits the window to on a display with room
// (the two-column dashboard's narrowest); the one-column dashboard just below it; and a window
// fitted to a small display (640 x 480), below the platform's floor.
const WindowSize kSizes[] = {
    {"default", 1100.0f, 880.0f},
    {"smallest_fitted", 820.0f, 600.0f},
    {"one_column", 819.0f, 600.0f},
    {"small_display", 640.0f, 480.0f},
};

struct Screen {
  const char* name;
  int32_t screen;
};
const Screen kScreens[] = {{"dashboard", kScreenDashboard}, {"controller", kScreenController}};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }
void PrintTo(const WindowSize& size, std::ostream* out) { *out << size.width << " x " << size.height; }

// What the save row and the controller rows show: their texts differ in width.
enum class State { kNoRom, kRomNoSave, kRomWithSave };
const char* StateName(State state) {
  return state == State::kNoRom ? "no ROM" : state == State::kRomNoSave ? "ROM without save" : "ROM with save";
}

struct Seen {
  std::string label;
  ImVec2 min, max;
  ImGuiWindow* window;
  bool control;  // an interactive item (a button, box or field), not text or a spacer
};
std::vector<Seen> g_seen;
int g_seen_frame = -1;

void ObserveWithWindow(const char* label, ImVec2 min, ImVec2 max, bool) {
  if (ImGui::GetFrameCount() != g_seen_frame) {
    g_seen.clear();
    g_seen_frame = ImGui::GetFrameCount();
  }
  // A region scrolled wholly out of sight submits nothing: its "last item" is stale.
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  g_seen.push_back(Seen{label, min, max, ImGui::GetCurrentWindow(), ImGui::GetItemID() != 0});
}

// The window's name without ImGui's id suffixes: "##launcher/body/dash_l/game".
std::string Readable(const ImGuiWindow* window) {
  std::string out;
  std::string name = window->Name;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!out.empty()) {
      size_t id = part.rfind('_');
      if (id != std::string::npos) part.resize(id);
      out += "/";
    }
    out += part;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// The part of a window that its content may use: inside the padding across, and down to where
// scrolling reaches (a region taller than its content scrolls; nothing scrolls sideways).
struct Room {
  float x0, x1, y0, y1;
};
Room RoomOf(const ImGuiWindow* w) {
  return Room{w->WorkRect.Min.x, w->WorkRect.Max.x, w->InnerRect.Min.y - w->Scroll.y,
              w->InnerRect.Max.y + (w->ScrollMax.y - w->Scroll.y)};
}

constexpr float kSlack = 0.5f;  // measured widths add up with rounding

bool Inside(ImVec2 min, ImVec2 max, const Room& room) {
  return min.x >= room.x0 - kSlack && max.x <= room.x1 + kSlack && min.y >= room.y0 - kSlack &&
         max.y <= room.y1 + kSlack;
}

std::string Span(float a, float b) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f..%.1f", a, b);
  return text;
}

class WindowFit : public HeadlessImGui,
                  public ::testing::WithParamInterface<std::tuple<Screen, WindowSize>> {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    g_qel_item_observer = ObserveWithWindow;
    ASSERT_TRUE(scratch_.enter("window_fit"));
    dir_ = scratch_.path();
    ConfigReset();
    HostSeamsReset();
    g_game_descriptor = &g_thornwake_descriptor;
    launcher_install_host_ops();
  }
  void TearDown() override {
    g_game_descriptor = nullptr;
    ConfigReset();
    HostSeamsReset();
    EXPECT_TRUE(scratch_.leave());
    HeadlessImGui::TearDown();
  }

  // The launcher's fonts from beside this program, as the frame loop finds and builds them.
  bool LoadLauncherFonts(std::string* missing) {
    // Each path is copied at once: the resolver answers in one buffer.
    std::string main = qel_asset_path("assets/fonts/LatoLatin-Regular.ttf");
    std::string japanese = qel_asset_path("assets/fonts/NotoSansJP-Subset.ttf");
    std::string symbols = qel_asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf");
    std::string emoji = qel_asset_path("assets/fonts/OpenMoji-black-glyf.ttf");
    if (!fs::exists(main)) {
      *missing = main;
      return false;
    }
    qel_apply_font_atlas(&theme_, 1.0f, main.c_str(), japanese.c_str(), symbols.c_str(), emoji.c_str());
    return true;
  }

  // A fresh model of this build in the given state, as the run window makes it.
  void MakeModel(State state) {
    model_ = std::make_unique<LauncherModel>();
    settings_ = LauncherSettings{};
    descriptor_ = LauncherDescriptor{};
    BuildLauncherDescriptor(&settings_, &descriptor_, nullptr, 0);
    launcher_model_init(model_.get(), &settings_, &descriptor_, nullptr);
    if (state == State::kNoRom) return;
    std::string rom = dir_ + "/A Rather Long Name For The Game Cartridge Dump (Rev 1).sfc";
    std::error_code ec;
    fs::copy_file(tw_test::fixture_path("minimal_lorom"), rom, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    launcher_select_rom(model_.get(), rom.c_str());
    // Player 1 on a pad with a GUID: the pad-profile buttons are live.
    model_->settings.source[0] = 2;
    std::snprintf(model_->settings.pad_guid[0], sizeof model_->settings.pad_guid[0], "%s",
                  "030000005e0400008e02000010010000");
    if (state != State::kRomWithSave) return;
    char save[1024];
    ASSERT_TRUE(launcher_battery_save_file(model_.get(), save, sizeof save));
    fs::create_directories(fs::path(save).parent_path(), ec);
    ASSERT_TRUE(tw_test::write_text(save, "battery"));
  }

  void DrawFrames(const WindowSize& size, int32_t screen, int count) {
    ImGui::GetIO().DisplaySize = ImVec2(size.width, size.height);
    model_->screen = screen;
    for (int i = 0; i < count; ++i) Frame([&] { qel_main_window(model_.get(), &theme_, size.width); });
  }

  // The main window's body region, which scrolls the page.
  static ImGuiWindow* Body() {
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->ParentWindow && std::strcmp(w->ParentWindow->Name, "##launcher") == 0 &&
          std::strncmp(w->Name, "##launcher/body_", 16) == 0)
        return w;
    return nullptr;
  }

  // Every way the last frame ran out of a card, one line each.
  std::vector<std::string> Overruns() const {
    std::vector<std::string> out;
    ImGuiContext& g = *GImGui;
    auto drawn = [&](const ImGuiWindow* w) {
      return w->LastFrameActive == g.FrameCount && w->RootWindow && std::strcmp(w->RootWindow->Name, "##launcher") == 0;
    };
    for (ImGuiWindow* w : g.Windows) {
      if (!drawn(w) || !(w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
      // The card within its parent's content across.
      Room parent = RoomOf(w->ParentWindow);
      if (w->Rect().Min.x < parent.x0 - kSlack || w->Rect().Max.x > parent.x1 + kSlack)
        out.push_back("card " + Readable(w) + " " + Span(w->Rect().Min.x, w->Rect().Max.x) + " outside " +
                      Readable(w->ParentWindow) + " " + Span(parent.x0, parent.x1));
      // Whatever was laid out in the card, labelled or not.
      Room room = RoomOf(w);
      if (w->DC.CursorMaxPos.x > room.x1 + kSlack)
        out.push_back("content of " + Readable(w) + " reaches " + Span(room.x0, w->DC.CursorMaxPos.x) + " past " +
                      Span(room.x0, room.x1));
    }
    for (const Seen& item : g_seen) {
      if (g_seen_frame != g.FrameCount || !drawn(item.window)) continue;
      // A control named by the text it shows holds that text with its frame padding: nothing clips it.
      bool shows_label = item.control && item.label.find("##") == std::string::npos &&
                         item.label.find(':') == std::string::npos;
      float text = ImGui::CalcTextSize(item.label.c_str()).x + 2.0f * g.Style.FramePadding.x;
      if (shows_label && item.max.x - item.min.x < text - kSlack)
        out.push_back("item \"" + item.label + "\" is " + std::to_string((int)(item.max.x - item.min.x)) +
                      " wide; its label needs " + std::to_string((int)text));
      if (!(item.window->Flags & ImGuiWindowFlags_ChildWindow)) continue;
      Room room = RoomOf(item.window);
      if (!Inside(item.min, item.max, room))
        out.push_back("item \"" + item.label + "\" " + Span(item.min.x, item.max.x) + " x " +
                      Span(item.min.y, item.max.y) + " outside " + Readable(item.window) + " " +
                      Span(room.x0, room.x1) + " x " + Span(room.y0, room.y1));
    }
    // Table cells clip what runs past their column: a cut the window does not see.
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
      ImGuiTable* table = g.Tables.TryGetMapData(i);
      if (!table || table->LastFrameActive != g.FrameCount || !drawn(table->OuterWindow)) continue;
      Room room = RoomOf(table->OuterWindow);
      if (table->OuterRect.Max.x > room.x1 + kSlack)
        out.push_back("table in " + Readable(table->OuterWindow) + " " +
                      Span(table->OuterRect.Min.x, table->OuterRect.Max.x) + " past " + Span(room.x0, room.x1));
      for (int c = 0; c < table->ColumnsCount; ++c) {
        const ImGuiTableColumn& column = table->Columns[c];
        if (!column.IsVisibleX) continue;
        float content = std::max(column.ContentMaxXFrozen, column.ContentMaxXUnfrozen);
        if (content > column.WorkMaxX + kSlack)
          out.push_back("cell text in column " + std::to_string(c) + " of a table in " +
                        Readable(table->OuterWindow) + " reaches " + Span(column.WorkMinX, content) + " past " +
                        Span(column.WorkMinX, column.WorkMaxX));
      }
    }
    return out;
  }

  tw_test::ScratchWorkingDir scratch_;
  std::string dir_;
  std::unique_ptr<LauncherModel> model_;
  LauncherSettings settings_{};
  LauncherDescriptor descriptor_{};
};

TEST_P(WindowFit, EveryRowStaysInsideItsCard) {
  const Screen& screen = std::get<0>(GetParam());
  const WindowSize& size = std::get<1>(GetParam());
  std::string missing;
  TW_REQUIRE_OR_SKIP(LoadLauncherFonts(&missing), "the launcher's fonts are not beside the test program: " << missing);
  for (State state : {State::kNoRom, State::kRomNoSave, State::kRomWithSave}) {
    SCOPED_TRACE(StateName(state));
    MakeModel(state);
    // Regions that grow to their content settle over a few frames.
    DrawFrames(size, screen.screen, 4);
    ASSERT_FALSE(g_seen.empty()) << "nothing was drawn";
    // Cards scrolled out of sight lay nothing out: the body is walked down half a view at a time.
    std::string report;
    std::set<std::string> told;  // each overrun once, wherever the walk first met it
    for (int step = 0; step < 64; ++step) {
      ImGuiWindow* body = Body();
      ASSERT_NE(body, nullptr);
      for (const std::string& line : Overruns()) {
        std::string what = line.substr(0, line.find_first_of("0123456789"));
        if (told.insert(what).second)
          report += "\n  (body scrolled to " + std::to_string((int)body->Scroll.y) + ") " + line;
      }
      if (body->Scroll.y >= body->ScrollMax.y) break;
      ImGui::SetScrollY(body, std::min(body->ScrollMax.y, body->Scroll.y + 0.5f * body->InnerRect.GetHeight()));
      DrawFrames(size, screen.screen, 2);
    }
    EXPECT_TRUE(report.empty()) << screen.name << " at " << size.width << " x " << size.height << ", "
                                << StateName(state) << ":" << report;
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Screen, WindowSize>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(PagesAndSizes, WindowFit,
                         ::testing::Combine(::testing::ValuesIn(kScreens), ::testing::ValuesIn(kSizes)), CaseName);

}  // namespace
