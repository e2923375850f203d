// A launcher model whose descriptor offers netplay through the fake service, inside a scratch
// working folder (the network settings file and moderation.ini land there), with the process-wide
// moderation list and blocked-list memory forgotten before and after.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/launcher_records.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/netplay/support.h"
#include "tests/launcher/support/fake_netplay_service.h"
#include "tests/support/test_support.h"

class NetplayScratch {
 public:
  explicit NetplayScratch(const std::string& tag) {
    char here[4096];
    previous_ = getcwd(here, sizeof here) ? here : ".";
    dir_ = tw_test::make_temp_dir(tag);
    if (chdir(dir_.c_str()) != 0) dir_.clear();
    moderation_reset();
    qel_netplay_blocked_reset();
  }
  ~NetplayScratch() {
    moderation_reset();
    qel_netplay_blocked_reset();
    if (chdir(previous_.c_str()) != 0) return;
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string previous_;
  std::string dir_;
};

// The model over the fake; Init() again after changing the fake's answers or the settings.
struct NetplayModel {
  NetplayModel() {
    descriptor.platform_name = "SUPER NINTENDO";
    descriptor.netplay_capability = 1;
    descriptor.netplay_service = fake.table();
  }
  void Init() { launcher_model_init(model.get(), settings.get(), &descriptor, nullptr); }

  FakeNetplayService fake;
  LauncherDescriptor descriptor{};
  std::unique_ptr<LauncherSettings> settings = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};
