// A headless ImGui frame around one page body: a window of a chosen width without padding, so the
// body's available width is that width, and the text the body drew in the last frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "tests/launcher/support/headless_imgui.h"

class PageBody : public HeadlessImGui {
 protected:
  // A fresh model over an empty descriptor of that platform (its console profile).
  LauncherModel& Use(const char* platform) {
    LauncherDescriptor d{};
    d.platform_name = platform;
    LauncherSettings s{};
    launcher_model_init(model_.get(), &s, &d, nullptr);
    return *model_;
  }
  std::function<void()> Draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width_, ImGui::GetIO().DisplaySize.y));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("page_body", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::PopStyleVar();
      ImGui::LogToBuffer();
      body_();
      text_ = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    };
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame(Draw());
  }
  // Regions that grow to their content settle over a frame or two before a click aims.
  void Click(const std::string& label) {
    Frames(2);
    HeadlessImGui::Click(label, Draw());
  }
  // Clicks a point of a control: at `fraction` of its width, in the middle of its height.
  void ClickAt(const std::string& label, float fraction) {
    Frames(2);
    ASSERT_TRUE(Drawn(label)) << label;
    const ObservedItem& item = Item(label);
    MoveTo(ImVec2(item.min.x + (item.max.x - item.min.x) * fraction, (item.min.y + item.max.y) * 0.5f), Draw());
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    Frames(1);
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    Frames(1);
  }
  bool Shows(const std::string& text) const { return text_.find(text) != std::string::npos; }

  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  float width_ = 1100.0f;
  std::function<void()> body_ = [] {};
  std::string text_;  // what the body drew in the last frame
};
