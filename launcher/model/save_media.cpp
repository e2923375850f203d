#include "launcher/model/save_media.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"

namespace {

constexpr char kPasswordMagic[8] = {'K', 'V', 'H', 'P', 'A', 'S', 'S', '\0'};

// Reads `size` bytes at `offset` of a regular file; false when they are not all there.
bool ReadAt(const char* path, long offset, uint8_t* out, size_t size) {
  if (!platform_is_file(path)) return false;
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bool ok = std::fseek(file, offset, SEEK_SET) == 0 && std::fread(out, 1, size, file) == size;
  std::fclose(file);
  return ok;
}

}  // namespace

uint8_t launcher_password_checksum(const uint8_t digits[12]) {
  uint8_t h = 0x9A;
  for (int i = 0; i < 11; ++i) h = (uint8_t)((h ^ digits[i]) * 33);
  return (uint8_t)(h ^ digits[11]);
}

void launcher_password_load(LauncherModel* m) {
  if (!m) return;
  m->password[0] = '\0';
  if (m->password_record_path && *m->password_record_path) {
    uint8_t record[kPasswordRecordSize];
    if (!ReadAt(m->password_record_path, m->password_record_offset, record, sizeof record)) return;
    if (std::memcmp(record, kPasswordMagic, sizeof kPasswordMagic) != 0 || record[8] != 1) return;
    const uint8_t* d = record + 9;
    for (int i = 0; i < 12; ++i)
      if (d[i] < 1 || d[i] > 8) return;
    if (launcher_password_checksum(d) != record[21]) return;
    std::snprintf(m->password, sizeof m->password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5],
                  d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  if (m->password_text_path && *m->password_text_path) {
    uint8_t head[128];
    long got = platform_read_file_head(m->password_text_path, head, sizeof head - 1);
    if (got <= 0) return;
    head[got] = '\0';
    size_t length = std::strcspn((const char*)head, "\n");
    while (length > 0 && (head[length - 1] == '\r' || head[length - 1] == '\n')) --length;
    head[length] = '\0';
    launcher_copy_text(m->password, sizeof m->password, (const char*)head);
  }
}

void launcher_memcard_scan(LauncherModel* m, int32_t slot) {
  if (!m || slot < 0 || slot > 1) return;
  m->memcard_scanned[slot] = 0;
  m->memcard_formatted[slot] = 0;
  const char* path = m->settings.memory_card_path[slot];
  if (!m->scan_memory_card || !path[0]) return;
  LauncherMemcardScan result;
  std::memset(&result, 0, sizeof result);
  if (!m->scan_memory_card(path, &result)) return;
  uint16_t mask = 0;
  for (int i = 0; i < 15; ++i)
    if (result.block_used[i]) mask |= (uint16_t)(1u << i);
  m->memcard_mask[slot] = mask;
  m->memcard_scanned[slot] = 1;
  m->memcard_formatted[slot] = result.formatted ? 1 : 0;
}

void launcher_tpak_scan(LauncherModel* m, int32_t controller) {
  if (!m || controller < 0 || controller > 3) return;
  std::memset(&m->tpak_info[controller], 0, sizeof m->tpak_info[controller]);
  m->tpak_valid[controller] = 0;
  const char* rom = m->settings.transfer_pak_rom[controller];
  if (!m->scan_transfer_pak || !rom[0]) return;
  const char* save = m->settings.transfer_pak_save[controller];
  LauncherTransferPakInfo info;
  std::memset(&info, 0, sizeof info);
  if (!m->scan_transfer_pak(rom, save[0] ? save : nullptr, &info)) return;
  m->tpak_info[controller] = info;
  m->tpak_valid[controller] = 1;
}
