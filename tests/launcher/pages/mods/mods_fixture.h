// The mods pages in a headless ImGui context over the fake provider: one full-screen window per
// frame, the frame's text captured through ImGui's log, and scripted file and folder pickers.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/mods/options.h"
#include "launcher/pages/mods/mods_screen.h"
#include "launcher/pages/settings/settings_screen.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/launcher/pages/mods/mods_fake_provider.h"

// Runs the mods page in a headless ImGui context against the fake provider bound to catalog_, so
// each test edits the catalog, draws, and then inspects text, item positions and the fake's log.
// SetUp builds a fresh LauncherModel that points at provider_. It also swaps the global file and
// folder picker hooks for captureless lambdas that go through the static active_fixture_, and
// TearDown puts the saved hooks back. Picker calls are recorded in requests_ and answered at once
// from answers_. Draw and ClickIn wrap drawing in the same full-screen "mods" window, and only
// Draw captures text_.
class ModsFixture : public HeadlessImGui {
 protected:
  // Order matters here: provider_ is built over catalog_ before the model points at it, and the
  // original hooks are saved before they are replaced so TearDown can restore them.
  void SetUp() override {
    HeadlessImGui::SetUp();
    model_ = std::make_unique<LauncherModel>();
    provider_ = mods_fake::Table(&catalog_);
    model_->mods_provider = &provider_;
    qel_mod_editors_reset();
    saved_open_ = g_qel_pick_open_file;
    saved_folder_ = g_qel_mods_pick_folder;
    // The lambdas below capture nothing, so they reach this fixture only through this pointer,
    // which must be set before any picker can fire.
    active_fixture_ = this;
    g_qel_pick_open_file = [](const char* title, const char* const* patterns, int32_t count, const char* description,
                              std::function<void(const char*)> done) {
      // A null title or description becomes an empty string, and folder is false for the file
      // picker.
      PickerRequest request{title ? title : "", {}, description ? description : "", false};
      for (int32_t i = 0; i < count; ++i) request.patterns.push_back(patterns[i]);
      active_fixture_->Answer(request, std::move(done));
    };
    g_qel_mods_pick_folder = [](const char* title, std::function<void(const char*)> done) {
      active_fixture_->Answer(PickerRequest{title ? title : "", {}, "", true}, std::move(done));
    };
  }
  void TearDown() override {
    g_qel_pick_open_file = saved_open_;
    g_qel_mods_pick_folder = saved_folder_;
    active_fixture_ = nullptr;
    qel_mod_editors_reset();
    HeadlessImGui::TearDown();
  }

  struct PickerRequest {
    std::string title;
    std::vector<std::string> patterns;
    std::string description;
    bool folder;
  };

  // Pickers answer at once with the next scripted answer (nullopt: cancelled).
  void Answer(const PickerRequest& request, std::function<void(const char*)> done) {
    // The request is recorded first, so a test can check it even when no answer is scripted.
    requests_.push_back(request);
    std::optional<std::string> answer;
    // An empty queue answers as a cancel, the same as a scripted nullopt.
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    // The callback runs synchronously, and the string it receives lives only until Answer returns.
    done(answer ? answer->c_str() : nullptr);
  }

  // Draws with `draw` inside one full-screen window and keeps the frame's text.
  void Draw(const std::function<void()>& draw) {
    Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      // The window name and flags match ClickIn, so controls get the same IDs whether drawn or
      // clicked.
      ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::LogToBuffer();
      draw();
      // The text is copied before LogFinish, which clears ImGui's log buffer.
      text_ = ImGui::GetCurrentContext()->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    });
  }
  std::function<void()> Page() {
    return [this] { qel_mods_page(model_.get(), &theme_); };
  }
  void DrawPage() { Draw(Page()); }
  // Clicks a control that `body` draws inside the full-screen window.
  void ClickIn(const std::string& label, const std::function<void()>& body) {
    // This does not log, so text_ still holds the last Draw's text.
    Click(label, [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration);
      body();
      ImGui::End();
    });
  }
  void ClickPage(const std::string& label) { ClickIn(label, Page()); }
  // This is a substring search over the last captured frame, so partial text also matches.
  bool Shows(const std::string& text) const { return text_.find(text) != std::string::npos; }

  mods_fake::Catalog catalog_;
  ModsProvider provider_{};
  std::unique_ptr<LauncherModel> model_;
  std::string text_;
  // Entries are consumed front first, one per picker call.
  std::deque<std::optional<std::string>> answers_;
  std::vector<PickerRequest> requests_;
  decltype(g_qel_pick_open_file) saved_open_ = nullptr;
  decltype(g_qel_mods_pick_folder) saved_folder_ = nullptr;
  // The hook lambdas share this pointer, so only one fixture may be live at a time.
  static inline ModsFixture* active_fixture_ = nullptr;
};
