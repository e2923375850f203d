// A Dear ImGui context without a window or renderer: the display size is set, the default font is
// built, and each frame runs NewFrame, the drawing under test and Render. Clicks go through ImGui's
// own input queue at the centre of a control's recorded rectangle.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "launcher/shell/theme.h"
#include "launcher/pages/dashboard/main_window.h"

struct ObservedItem {
  ImVec2 min;
  ImVec2 max;
  bool enabled;
  int frame;
};

// A line that belongs to a control (a refusal, a clash) starts right under it and overlaps it
// across: where the player looks, not somewhere else on the page.
inline void ExpectRightUnder(const ObservedItem& text, const ObservedItem& control) {
  EXPECT_GE(text.min.y, control.max.y - 0.5f);
  EXPECT_LE(text.min.y, control.max.y + 12.0f);
  EXPECT_LT(text.min.x, control.max.x);
  EXPECT_GT(text.max.x, control.min.x);
}

// The rectangle of the bordered region (card) drawn under that id in the last frame.
inline ImRect CardRect(const char* name) {
  const std::string part = std::string("/") + name + "_";
  for (ImGuiWindow* window : GImGui->Windows)
    if (std::strstr(window->Name, part.c_str()) && window->Active) return window->Rect();
  ADD_FAILURE() << "no card " << name;
  return ImRect();
}

class HeadlessImGui : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1100.0f, 880.0f);
    io.DeltaTime = 1.0f / 60.0f;
    // The atlas grows on demand; nothing uploads it here.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.Fonts->AddFontDefault();
    theme_ = qel_theme_for_console("snes");
    g_qel_theme = &theme_;
    active_ = this;
    g_qel_item_observer = &HeadlessImGui::Observe;
  }

  void TearDown() override {
    g_qel_item_observer = nullptr;
    g_qel_theme = nullptr;
    active_ = nullptr;
    ImGui::DestroyContext(context_);
  }

  void Frame(const std::function<void()>& draw) {
    ++frame_;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }

  // Whether a control with this label was drawn in the last frame.
  bool Drawn(const std::string& label) const {
    auto it = items_.find(label);
    return it != items_.end() && it->second.frame == frame_;
  }
  const ObservedItem& Item(const std::string& label) const { return items_.at(label); }

  void MoveTo(ImVec2 at, const std::function<void()>& draw) {
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    Frame(draw);
  }

  // Presses and releases the left button over the control's centre, a frame for each step.
  void Click(const std::string& label, const std::function<void()>& draw) {
    ASSERT_TRUE(Drawn(label)) << label;
    const ObservedItem& item = Item(label);
    ImVec2 centre((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
    MoveTo(centre, draw);
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    Frame(draw);
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    Frame(draw);
  }

  static void Observe(const char* label, ImVec2 min, ImVec2 max, bool enabled) {
    if (active_) active_->items_[label] = ObservedItem{min, max, enabled, active_->frame_};
  }

  ImGuiContext* context_ = nullptr;
  QelTheme theme_{};
  int frame_ = 0;
  std::map<std::string, ObservedItem> items_;
  static inline HeadlessImGui* active_ = nullptr;
};
