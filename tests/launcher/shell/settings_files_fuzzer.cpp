// The launcher's own settings readers on any bytes: launcher-window.ini, moderation.ini, the network
// settings file and the config.ini import. The first byte picks the reader; the rest is the file,
// read from disk as the launcher reads it. No read outside a buffer, and what is read back keeps
// its bounds: a window size of 200..16384 or the default, at most 512 listed ids of 1..39
// characters, texts that fit their fields.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/launcher_records.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/settings_bridge.h"
#include "launcher/pages/netplay/support.h"

namespace {

bool WriteInput(const char* path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

void CheckText(const char* text, size_t size) {
  if (!std::memchr(text, '\0', size)) std::abort();
}

bool SizeInRange(int32_t value) { return value >= 200 && value <= 16384; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* file = data + 1;
  size_t length = size - 1;
  switch (data[0] % 4) {
    case 0: {
      if (!WriteInput("launcher-window.ini", file, length)) return 0;
      int32_t width = 1100, height = 880;
      qel_window_size_read("launcher-window.ini", &width, &height);
      bool kept = width == 1100 && height == 880;
      if (!kept && !(SizeInRange(width) && SizeInRange(height))) std::abort();
      break;
    }
    case 1: {
      if (!WriteInput("moderation.ini", file, length)) return 0;
      moderation_reset();
      moderation_load(".");
      int32_t count = moderation_count();
      if (count < 0 || count > 512) std::abort();
      for (int32_t i = 0; i < count; ++i) {
        char id[40], label[64];
        int32_t kind = 0;
        if (!moderation_entry_at(i, id, sizeof id, label, sizeof label, &kind)) std::abort();
        size_t id_length = std::strlen(id);
        if (id_length == 0 || id_length > 39 || (kind != 1 && kind != 2)) std::abort();
      }
      char list[256];
      moderation_blocked_list(list, sizeof list);
      CheckText(list, sizeof list);
      break;
    }
    case 2: {
      mkdir("saves", 0755);
      mkdir("saves/netplay", 0755);
      if (!WriteInput(kNetplaySettingsPath, file, length)) return 0;
      auto model = std::make_unique<LauncherModel>();
      qel_netplay_load_settings(model.get());
      CheckText(model->lobby_url, sizeof model->lobby_url);
      CheckText(model->preferred_ip, sizeof model->preferred_ip);
      CheckText(model->advertised_ip, sizeof model->advertised_ip);
      CheckText(model->host_port, sizeof model->host_port);
      break;
    }
    default: {
      if (!WriteInput("config.ini", file, length)) return 0;
      LauncherDescriptor descriptor{};
      descriptor.platform_name = "SUPER NINTENDO";
      descriptor.config_path = "config.ini";
      descriptor.shader_capability = 1;
      auto settings = std::make_unique<LauncherSettings>();
      qel_import_config_ini(settings.get(), &descriptor);
      CheckText(settings->shader, sizeof settings->shader);
      break;
    }
  }
  return 0;
}
