// The netplay hand-off: a match negotiated outside this process arrives as a launch record named
// by TREVANT_NETPLAY_LAUNCH; the launcher settles it through the netplay service without opening
// its window and leaves a status file that whoever wrote the record reads.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/launcher_records.h"
#include "launcher/model/netplay_service.h"
#include "launcher/shell/run_window.h"
#include "launcher/shell/settings_bridge.h"
#include "mods/mods_provider.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"

namespace {

constexpr size_t kMaxRecordBytes = 4194304;
constexpr size_t kSessionIdOffset = 140;

// The whole record as text, or an empty string with the reason filled. Read through the bounded
// reader: a FIFO or a device in its place is refused at once instead of holding the hand-off.
std::string ReadRecord(const char* path, char* reason, size_t reason_size) {
  uint8_t* data = nullptr;
  size_t size = 0;
  PlatformReadStatus status = platform_read_regular_file(path, kMaxRecordBytes, &data, &size);
  if (status == kPlatformReadTooLarge || (status == kPlatformReadOk && size == 0)) {
    std::free(data);
    snprintf(reason, reason_size, "the launch record %s is empty or too large", path);
    return std::string();
  }
  if (status != kPlatformReadOk) {
    snprintf(reason, reason_size, "cannot read the launch record %s", path);
    return std::string();
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  std::free(data);
  return text;
}

// The hand-off itself; true with the settled record, else false with the reason.
bool Settle(const char* record_path, const LauncherDescriptor* descriptor, const char* rom,
            NetplayMatchRecord* record, char* reason, size_t reason_size) {
  const NetplayService* service = descriptor ? descriptor->netplay_service : nullptr;
  if (!service || !service->accept_launch_record || !service->settle_match) {
    snprintf(reason, reason_size,
             "this build of the game cannot start a match it did not negotiate itself; update the game");
    return false;
  }
  std::string text = ReadRecord(record_path, reason, reason_size);
  if (text.empty()) return false;
  char refusal[512] = "";
  if (service->accept_launch_record(service->handle, text.c_str(), refusal, sizeof refusal) != 0) {
    snprintf(reason, reason_size, "%s", refusal[0] ? refusal : "the game refused the launch record");
    return false;
  }
  memset(record, 0, sizeof *record);
  if (service->settle_match(service->handle, record) == 0 || record->ready == 0) {
    const char* pending = service->pending_error ? service->pending_error(service->handle) : nullptr;
    bool said = pending && *pending;
    snprintf(reason, reason_size, "the game could not settle the match%s%s", said ? ": " : "", said ? pending : "");
    return false;
  }
  const ModsProvider* provider = descriptor->mods_provider;
  if (provider && provider->match_mods && provider->match_mods(provider->context, rom) == 0) {
    snprintf(reason, reason_size, "the game's mods could not be cleared for the match");
    return false;
  }
  return true;
}

}  // namespace

void qel_handoff_write_status(const char* record_path, bool ok, const char* reason) {
  if (!record_path) return;
  char path[1100];
  int length = snprintf(path, sizeof path, "%s.status", record_path);
  if (length < 0 || (size_t)length >= sizeof path) return;
  std::string line = ok ? "{\"ok\":true}" : "{\"ok\":false,\"why\":\"";
  if (!ok) {
    for (const char* c = reason ? reason : ""; *c; ++c) {
      unsigned char byte = (unsigned char)*c;
      if (byte < 0x20) {
        line += ' ';
        continue;
      }
      if (byte == '"' || byte == '\\') line += '\\';
      line += (char)byte;
    }
    line += "\"}";
  }
  line += '\n';
  // Published whole, never through a link planted at the name.
  char error[256] = "";
  if (!platform_publish_file(path, line.data(), line.size(), error, sizeof error))
    fprintf(stderr, "netplay handoff: cannot write %s: %s\n", path, error);
}

bool qel_netplay_handoff(LauncherSettings* settings, const LauncherDescriptor* descriptor, const char* incoming_rom,
                         char* rom_out, size_t rom_out_size, int32_t* result) {
  const char* variable = getenv("TREVANT_NETPLAY_LAUNCH");
  if (!variable || !*variable) return false;
  char record_path[1024];
  snprintf(record_path, sizeof record_path, "%s", variable);
  // At once: a relaunch of this process must not settle the same record again.
  unsetenv("TREVANT_NETPLAY_LAUNCH");
  if (result) *result = kQelActionQuit;

  const char* rom = incoming_rom ? incoming_rom : "";
  NetplayMatchRecord record;
  char reason[1200] = "";  // room for the longest record path in a message
  if (!Settle(record_path, descriptor, rom, &record, reason, sizeof reason)) {
    fprintf(stderr, "netplay handoff: %s\n", reason);
    qel_handoff_write_status(record_path, false, reason);
    return true;
  }
  const NetplayService* service = descriptor->netplay_service;
  if (service->match_taken) service->match_taken(service->handle);
  if (settings) settings->netplay_match = record;
  if (rom_out && rom_out_size > 0) snprintf(rom_out, rom_out_size, "%s", rom);
  uint32_t session = 0;
  memcpy(&session, reinterpret_cast<const uint8_t*>(&record) + kSessionIdOffset, sizeof session);
  fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, session, record.local_slot);
  qel_handoff_write_status(record_path, true, nullptr);
  if (result) *result = kQelActionLaunch;
  return true;
}
