// A launcher model of one console family for the binding tests (no ROM, so nothing is remembered).
#pragma once

#include <cstring>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"

struct BindsModel {
  LauncherDescriptor d{};
  LauncherSettings s{};
  LauncherModel m{};

  // Builds the model for the console id; `pad_guid`, when given, puts player 1 on that pad.
  LauncherModel& Init(const char* console_id, const char* pad_guid = nullptr) {
    launcher_descriptor_set_console(console_id, &d);
    if (pad_guid) {
      s.source[0] = 2;
      std::snprintf(s.pad_guid[0], sizeof s.pad_guid[0], "%s", pad_guid);
    }
    launcher_model_init(&m, &s, &d, nullptr);
    return m;
  }
};
