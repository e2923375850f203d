// A real launcher window (SDL's offscreen driver, Mesa GL) over a scratch folder where no desktop
// dialog program can run, so every file pick opens the built-in browser. The test's own drawing
// goes through the netplay-dialogs slot; every button's rectangle is recorded by label; each Run
// is one window run driven by a QVT_SCRIPT.
#pragma once

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/launcher_records.h"
#include "launcher/shell/run_window.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/dashboard/main_window.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/support/test_support.h"

class BrowserWindowTest : public ::testing::Test {
 protected:
  // The scratch folder becomes the working folder (the launcher keeps rom.cfg and keybinds.ini
  // there); `page` is drawn every frame after the footer.
  void SetUpWindow(const char* tag, QelPageFn page) {
    dir_ = tw_test::make_temp_dir(tag);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    config_ = dir_ + "/config.ini";
    rom_file_ = dir_ + "/rom.cfg";
    descriptor_.platform_name = "SUPER NINTENDO";
    descriptor_.console_id = "snes";
    descriptor_.config_path = config_.c_str();
    // The chosen ROM is remembered in the scratch folder, never beside the test program.
    descriptor_.rom_path_file = rom_file_.c_str();
    descriptor_.host_stores_paths = 1;
    settings_ = std::make_unique<LauncherSettings>();
    // No dialog program can run: the zenity driver finds none on this PATH.
    Keep("PATH", dir_ + "/empty");
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
    Keep("SDL_VIDEODRIVER", "offscreen");
    SetEnv("QVT_TEST_HIDDEN", "1");
    SetEnv("QVT_FORCE_USABLE_BOUNDS", "2000x1600");
    tw_test::KeepGlDriverResident();
    qel_file_picker_install();
    saved_dialogs_ = g_qel_page_ops.netplay_dialogs;
    g_qel_page_ops.netplay_dialogs = page;
    g_qel_item_observer = Record;
    g_qel_native_picker_failed = 0;
  }

  void TearDown() override {
    g_qel_item_observer = nullptr;
    g_qel_page_ops.netplay_dialogs = saved_dialogs_;
    qel_browser_reset(nullptr);
    for (const char* name : {"QVT_SCRIPT", "QVT_TEST_HIDDEN", "QVT_FORCE_USABLE_BOUNDS"}) UnsetEnv(name);
    for (const auto& [name, value] : kept_) {
      if (value.empty())
        UnsetEnv(name.c_str());
      else
        SetEnv(name.c_str(), value);
    }
    SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
    SDL_Quit();
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // SDL reads its own copy of the environment, taken once: both change.
  static void SetEnv(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value.c_str(), true);
  }
  static void UnsetEnv(const char* name) {
    unsetenv(name);
    SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name);
  }
  // Sets a variable that TearDown puts back as it was.
  void Keep(const char* name, const std::string& value) {
    if (!kept_.count(name)) {
      const char* old = getenv(name);
      kept_[name] = old ? old : "";
    }
    SetEnv(name, value);
  }

  // One window run with the script; the last run's rectangles are forgotten and the browser closed.
  int32_t Run(const std::string& script) {
    rects_.clear();
    enabled_.clear();
    qel_browser_reset(nullptr);
    SetEnv("QVT_SCRIPT", script);
    return qel_run_window("Browser window test", settings_.get(), &descriptor_, ".", nullptr, rom_out_,
                          sizeof rom_out_);
  }

  static std::string Centre(const std::string& label) {
    const ImVec4& r = rects_.at(label);
    return std::to_string((int)((r.x + r.z) / 2)) + "," + std::to_string((int)((r.y + r.w) / 2));
  }

  static void Record(const char* label, ImVec2 min, ImVec2 max, bool enabled) {
    rects_[label] = ImVec4(min.x, min.y, max.x, max.y);
    enabled_[label] = enabled;
  }

  static inline std::map<std::string, ImVec4> rects_;
  static inline std::map<std::string, bool> enabled_;
  std::string dir_, config_, rom_file_;
  std::filesystem::path old_cwd_;
  std::map<std::string, std::string> kept_;
  LauncherDescriptor descriptor_{};
  std::unique_ptr<LauncherSettings> settings_;
  QelPageFn saved_dialogs_ = nullptr;
  char rom_out_[1024] = "";
};
