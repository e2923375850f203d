// The binding-file readers on any bytes: the launcher copy of keybinds.ini, the PlayStation
// keybinds.ini, the N64 input.cfg, the NES keybinds.ini, the Genesis settings.ini, the Game Boy
// runtime_prefs.ini, input.ini of both pad families and the SNES keys of config.ini. The first byte
// picks the reader; the rest is the file, read from disk as the launcher reads it. No read outside
// a buffer, and every value read back stays within its table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/input/keybinds.h"
#include "launcher/bindings/binds.h"
#include "launcher/bindings/console_stores.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"

namespace {

constexpr const char* kFile = "fuzz_binding_file.ini";

bool WriteInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(kFile, "wb");
  if (!file) return false;
  bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

void CheckLabel(const char* label, size_t size) {
  if (std::strlen(label) >= size) std::abort();
}

// The SNES readers find config.ini through the path binds_load remembered.
LauncherModel* SnesModel() {
  static LauncherDescriptor descriptor{};
  static LauncherSettings settings{};
  static LauncherModel model{};
  static bool ready = false;
  if (!ready) {
    launcher_descriptor_set_console("snes", &descriptor);
    launcher_model_init(&model, &settings, &descriptor, nullptr);
    binds_load(&model, kFile, nullptr);
    ready = true;
  }
  return &model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !WriteInput(data + 1, size - 1)) return 0;
  char label[64];
  const char* guid = "030000005e0400008e02000014010000";
  switch (data[0] % 9) {
    case 0:
      launcher_keybinds_parse(kFile);
      keybinds_parse(kFile);
      for (int32_t row = 0; row < kLauncherKeybindsRows; ++row)
        if (launcher_keybinds_get(1, row) < 0) std::abort();
      break;
    case 1:
      psx_keybinds_defaults();
      psx_keybinds_read(kFile);
      break;
    case 2:
      n64_input_read(kFile);
      break;
    case 3:
      nes_keybinds_read(kFile);
      break;
    case 4:
      genesis_settings_read(kFile);
      break;
    case 5:
      gb_prefs_read(kFile);
      gb_prefs_resolve_conflicts();
      break;
    case 6:
      psx_pad_reload(kFile);
      if (psx_pad_device_count(kFile) > kPadBindsMaxDevices) std::abort();
      for (int32_t action = 0; action < kPadBindsMaxActions; ++action) {
        psx_pad_binding_label(kFile, guid, action, label, sizeof label);
        CheckLabel(label, sizeof label);
      }
      break;
    case 7:
      n64_pad_reload(kFile);
      n64_pad_binding_label(kFile, guid, 0, label, sizeof label);
      CheckLabel(label, sizeof label);
      break;
    default: {
      LauncherModel* model = SnesModel();
      char names[kSnesPadEntries][kSnesPadNameSize];
      binds_snes_read_gamepad_map(0, names);
      for (const auto& name : names) CheckLabel(name, kSnesPadNameSize);
      binds_snes_read_pad_profile_key(guid, "Controls", label, sizeof label);
      CheckLabel(label, sizeof label);
      binds_refresh_hotkey_labels(model);
      for (const auto& hotkey : model->labels.hotkey) CheckLabel(hotkey, kLauncherLabelSize);
      break;
    }
  }
  return 0;
}
