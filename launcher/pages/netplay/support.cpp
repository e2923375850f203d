/*
 * Shared helpers for the netplay pages that draw nothing: port parsing and probing, the network
 * settings file, a process-wide moderation list and the lobby error texts. Port text goes through
 * ParsePortDigits, and each caller range-checks the result; addresses are rebuilt in a scratch
 * buffer and copied back only when they fit. The moderation list lives in g_moderation:
 * moderation_load must run first to set the path and the loaded flag, moderation_set edits and
 * saves it, and qel_netplay_push_blocked turns its blocked entries into the ';' text sent to the
 * service. Error codes read from the service are copied, turned into model state or status text,
 * then cleared.
 */
#include "launcher/pages/netplay/support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/text_util.h"
#include "launcher/model/ini_file.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/netplay_service.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "platform/platform_net.h"
#include "platform/process.h"

// ---------------------------------------------------------------- ports and addresses

namespace {

// Used whenever an address has no readable port, or a search base is out of range.
constexpr int32_t kDefaultPort = 7777;

// The digits of text as a number of at most 6 digits; -1 for anything else.
int32_t ParsePortDigits(const char* text) {
  // Null or empty gives -1. Each character is checked before it is added, and callers range-check
  // the result to 1..65535. Leading zeros never raise the value, so "0007777" parses as 7777.
  if (!text || !*text) return -1;
  int32_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    // Keeps the value far from int32 overflow: a seventh digit is accepted only after a six-digit
    // prefix of at most 100000, so "1234567" fails here on its last digit.
    if (value > 100000) return -1;
    value = value * 10 + (*p - '0');
  }
  return value;
}

}  // namespace

int32_t netplay_port_from_address(const char* address) {
  if (!address || !*address) return kDefaultPort;
  // The last ':' is taken, so "host:1:8000" reads 8000; a trailing colon ("host:") or a non-digit
  // port ("host:80a") falls back to the default.
  const char* colon = std::strrchr(address, ':');
  if (!colon || !colon[1]) return kDefaultPort;
  int32_t port = ParsePortDigits(colon + 1);
  // A parse of -1, 0, or a value such as 70000 becomes 7777.
  return port >= 1 && port <= 65535 ? port : kDefaultPort;
}

int32_t netplay_address_with_port(char* buffer, size_t size, int32_t port) {
  // The buffer must hold a zero-terminated text within size bytes; strnlen stops at size if it is
  // not terminated.
  if (!buffer || size <= 3 || port < 1 || port > 65535) return -1;
  std::string host(buffer, strnlen(buffer, size));
  size_t colon = host.rfind(':');
  if (colon != std::string::npos) host.resize(colon);
  if (host.size() > 63) host.resize(63);
  if (host.empty()) host = "0.0.0.0";
  // 63 host characters, the ':' and at most five digits always fit in 96 bytes, so only the check
  // against size below can fail.
  char text[96];
  int n = std::snprintf(text, sizeof text, "%s:%d", host.c_str(), port);
  if (n < 0 || (size_t)n >= size) return -1;
  std::memcpy(buffer, text, (size_t)n + 1);
  return 0;
}

bool netplay_udp_port_free(int32_t port) { return platform_udp_port_bindable(port); }

int32_t netplay_find_free_port(int32_t base, int32_t tries) {
  // Example: base 65530 with 32 tries probes only 65530..65535, because the loop also stops past
  // 65535.
  if (base < 1 || base > 65535) base = kDefaultPort;
  if (tries < 1) tries = 32;
  for (int32_t i = 0; i < tries && base + i <= 65535; ++i)
    if (netplay_udp_port_free(base + i)) return base + i;
  return -1;
}

int32_t netplay_local_bind_address(char* buffer, size_t size) {
  if (!buffer || size < 16) return -1;
  // Probes 7778 up to 7809; 7777 itself is never offered here.
  int32_t port = netplay_find_free_port(7778, 32);
  if (port < 0) return -1;
  int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
  // The snprintf count is checked, so a truncated address gives -1 rather than a short text.
  return n < 0 || (size_t)n >= size ? -1 : 0;
}

bool netplay_port_text_valid(const char* text) {
  int32_t port = ParsePortDigits(text);
  return port >= 1 && port <= 65535;
}

// ---------------------------------------------------------------- network settings file

const char* const kNetplaySettingsPath = "saves/netplay/network settings";

void qel_netplay_load_settings(LauncherModel* m) {
  // Keys are matched exactly. Lines with no '=' or an empty value are skipped, so a key written
  // empty keeps the model's current value; a later line of the same key overwrites an earlier one.
  if (!m) return;
  // Through the bounded reader: a pipe or a device in its place is skipped like a missing file.
  std::string text;
  if (launcher_read_file(kNetplaySettingsPath, kLauncherTextFileLimit, &text) != LauncherFileRead::kOk) return;
  char line[320];
  size_t pos = 0;
  while (text_next_bounded_line(text.data(), text.size(), &pos, line, sizeof line)) {
    // Cuts at the first CR, so files with CRLF endings still give clean values.
    line[std::strcspn(line, "\r")] = 0;
    // The line is split in place: line becomes the key and value points just past the '='.
    char* equals = std::strchr(line, '=');
    if (!equals) continue;
    *equals = 0;
    const char* value = equals + 1;
    if (!*value) continue;
    if (std::strcmp(line, "lobby_url") == 0) {
      launcher_copy_text(m->lobby_url, sizeof m->lobby_url, value);
    } else if (std::strcmp(line, "preferred_ip") == 0) {
      // One preferred_ip line fills both advertised_ip and preferred_ip.
      launcher_copy_text(m->advertised_ip, sizeof m->advertised_ip, value);
      launcher_copy_text(m->preferred_ip, sizeof m->preferred_ip, value);
    } else if (std::strcmp(line, "preferred_port") == 0) {
      launcher_copy_text(m->host_port, sizeof m->host_port, value);
    }
  }
  // Only a non-empty URL is handed to the service, and only when netplay is available and the
  // service offers the setter.
  const NetplayService* service = m->netplay;
  if (m->netplay_available && service && service->set_lobby_url && m->lobby_url[0])
    service->set_lobby_url(service->handle, m->lobby_url);
}

bool qel_netplay_save_settings(LauncherModel* m) {
  if (!m) return false;
  // Both folders are created before the write. Their results are not checked, so a failure shows
  // up as a publish error below.
  platform_make_directory("saves");
  platform_make_directory("saves/netplay");
  std::string text;
  text += "lobby_url=" + std::string(m->lobby_url) + "\n";
  // An empty preferred_ip falls back to advertised_ip, so the next load gets back the address that
  // was advertised.
  text += "preferred_ip=" + std::string(m->preferred_ip[0] ? m->preferred_ip : m->advertised_ip) + "\n";
  text += "preferred_port=" + std::string(m->host_port) + "\n";
  std::string why;
  // Checked before publishing: a path that cannot be replaced keeps its contents, and the reason
  // goes into netplay_status.
  if (!launcher_file_replaceable(kNetplaySettingsPath, kLauncherTextFileLimit, &why)) {
    std::snprintf(m->netplay_status, sizeof m->netplay_status, "Network settings not saved: %s", why.c_str());
    return false;
  }
  // error starts empty, so the status text is well formed even if the platform call writes nothing
  // into it.
  char error[256] = "";
  if (platform_publish_file(kNetplaySettingsPath, text.data(), text.size(), error, sizeof error)) return true;
  std::snprintf(m->netplay_status, sizeof m->netplay_status, "Could not save the network settings: %s", error);
  return false;
}

// ---------------------------------------------------------------- moderation list

namespace {

// entries[0..count) are the live entries, in file order until the swap-remove in moderation_set
// reorders them. loaded gates saving until moderation_load has set path.
struct ModerationList {
  ModerationEntry entries[kModerationMaxEntries];
  int32_t count = 0;
  bool loaded = false;
  bool refused = false;  // the file is there but was not read
  char path[1024] = "";
};
ModerationList g_moderation;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Linear search by exact id, where the first match wins; an id listed twice in the file is found
// only at its first position. Null or empty ids never match.
int32_t FindEntry(const char* id) {
  if (!id || !*id) return -1;
  for (int32_t i = 0; i < g_moderation.count; ++i)
    if (std::strcmp(g_moderation.entries[i].player_id, id) == 0) return i;
  return -1;
}

// Whether the id would come back unchanged from a "id = label" line of the file.
bool IdStorable(const char* id) {
  size_t length = std::strlen(id);
  if (length == 0 || length > 39) return false;
  if (id[0] == '#' || id[0] == ';' || id[0] == '[') return false;
  if (IsBlank(id[0]) || IsBlank(id[length - 1])) return false;
  for (const char* p = id; *p; ++p)
    if (*p == '=' || IsControl((unsigned char)*p)) return false;
  return true;
}

// The label without control characters (a peer's name never starts a line of its own), cut to fit.
void CopyLabel(char* out, size_t out_size, const char* label) {
  // Keeps at most out_size - 1 characters and always terminates. Control characters are skipped,
  // not replaced, so "Al\nice" is stored as "Alice".
  size_t n = 0;
  for (const char* p = label; *p && n + 1 < out_size; ++p)
    if (!IsControl((unsigned char)*p)) out[n++] = *p;
  out[n] = 0;
}

void AppendEntry(const char* id, const char* label, int32_t kind) {
  // Takes the next slot without a bound check; both callers test count against
  // kModerationMaxEntries first.
  ModerationEntry& e = g_moderation.entries[g_moderation.count++];
  // Zeroing first leaves no stale bytes of an earlier entry behind the new texts.
  std::memset(&e, 0, sizeof e);
  launcher_copy_text(e.player_id, sizeof e.player_id, id);
  CopyLabel(e.label, sizeof e.label, label);
  e.kind = kind;
}

}  // namespace

char* moderation_trim(char* text) {
  if (!text) return text;
  // Trims in place and returns the same pointer: blanks go from the start, and blanks, CR and LF
  // from the end. Example: "  abc = x \r" becomes "abc = x".
  char* start = text;
  while (IsBlank(*start)) ++start;
  size_t length = std::strlen(start);
  while (length > 0 && (IsBlank(start[length - 1]) || start[length - 1] == '\r' || start[length - 1] == '\n')) --length;
  // memmove, because start and text overlap when leading blanks were skipped.
  std::memmove(text, start, length);
  text[length] = 0;
  return text;
}

void moderation_reset(void) {
  g_moderation.count = 0;
  g_moderation.loaded = false;
  g_moderation.refused = false;
  g_moderation.path[0] = 0;
}

const char* moderation_path(void) { return g_moderation.path; }

void moderation_load(const char* folder) {
  // A null or empty folder means the working folder.
  std::string dir = folder && *folder ? folder : ".";
  // The writability probe gets a trailing separator; a folder that cannot take a new file falls
  // back to ".".
  std::string probe = dir.back() == '/' || dir.back() == '\\' ? dir : dir + "/";
  if (dir != "." && !platform_probe_writable_dir(probe.c_str())) dir = ".";
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  std::snprintf(g_moderation.path, sizeof g_moderation.path, "%s/moderation.ini", dir.c_str());
  // loaded is set before reading, so a missing file still leaves a list that can be edited and
  // saved; only the refused case blocks saving.
  g_moderation.count = 0;
  g_moderation.loaded = true;
  std::string text, why;
  g_moderation.refused = false;
  switch (launcher_read_file(g_moderation.path, kLauncherTextFileLimit, &text, &why)) {
    case LauncherFileRead::kOk:
      break;
    case LauncherFileRead::kRefused:
      // The list stays empty; saving it would put that empty list over the players listed there.
      g_moderation.refused = true;
      std::fprintf(stderr, "%s: not read: %s; it is kept as it was and not saved over\n", g_moderation.path,
                   why.c_str());
      return;
    // Any other read result leaves the list empty and loaded.
    default:
      return;
  }
  char line[512];
  // kind stays kModerationNone before the first section and becomes it under any section other
  // than [ignored] or [blocked], so those lines are skipped.
  int32_t kind = kModerationNone;
  size_t pos = 0;
  while (text_next_bounded_line(text.data(), text.size(), &pos, line, sizeof line)) {
    moderation_trim(line);
    // After trimming, blank lines and lines starting with '#' or ';' are comments.
    if (!line[0] || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      kind = std::strcmp(line, "[ignored]") == 0   ? kModerationIgnored
             : std::strcmp(line, "[blocked]") == 0 ? kModerationBlocked
                                                   : kModerationNone;
      continue;
    }
    if (kind == kModerationNone) continue;
    // Entries past kModerationMaxEntries are dropped, and reading stops there.
    if (g_moderation.count >= kModerationMaxEntries) break;
    // Example: "abc123 = Some Name" gives the id "abc123" and the label "Some Name"; a line
    // without '=' is an id with an empty label.
    char* equals = std::strchr(line, '=');
    const char* label = "";
    if (equals) {
      *equals = 0;
      label = moderation_trim(equals + 1);
    }
    moderation_trim(line);
    // Ids longer than player_id can hold are skipped, not shortened. An id listed twice is
    // appended twice.
    if (!line[0] || std::strlen(line) > 39) continue;
    AppendEntry(line, label, kind);
  }
}

int32_t moderation_save(void) {
  // When the list was never loaded or its file was refused, nothing is written, so an unread file
  // is never replaced by an empty list.
  if (!g_moderation.loaded || g_moderation.refused) return -1;
  if (!launcher_file_replaceable(g_moderation.path, kLauncherTextFileLimit)) return -1;
  std::string text =
      "# Players you have chosen not to hear from, or not to meet.\n"
      "#\n"
      "# The key on the left is an opaque account id from the lobby server.\n"
      "# The name on the right is only a LABEL, so this file is readable --\n"
      "# it is never matched on, and it is whatever the player was last\n"
      "# called. Renaming does not escape this list, and nobody inherits an\n"
      "# entry by taking a name.\n"
      "#\n"
      "#   [ignored]  their chat is hidden\n"
      "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
      "#              pair you\n"
      "#\n"
      "# Written by the launcher; safe to edit by hand while it is closed.\n";
  // Ignored entries are written before blocked ones. Each group gets its section header only when
  // it has at least one entry, and keeps the in-memory order.
  for (int32_t kind : {kModerationIgnored, kModerationBlocked}) {
    bool any = false;
    for (int32_t i = 0; i < g_moderation.count; ++i) {
      const ModerationEntry& e = g_moderation.entries[i];
      if (e.kind != kind) continue;
      if (!any) text += kind == kModerationIgnored ? "\n[ignored]\n" : "\n[blocked]\n";
      any = true;
      // moderation_load trims the blanks around '=' back off, so an id accepted by IdStorable
      // reads back unchanged.
      text += std::string(e.player_id) + " = " + e.label + "\n";
    }
  }
  // No reason is kept on failure; -1 is the only signal.
  return platform_publish_file(g_moderation.path, text.data(), text.size(), nullptr, 0) ? 0 : -1;
}

int32_t moderation_set(const char* id, const char* label, int32_t kind) {
  if (!id || !*id) return -1;
  int32_t index = FindEntry(id);
  // Unlisting moves the last entry into the freed slot, so order is not kept. The in-memory list
  // changes even when the save then fails and -1 is returned.
  if (kind == kModerationNone) {
    if (index < 0) return -1;
    g_moderation.entries[index] = g_moderation.entries[g_moderation.count - 1];
    --g_moderation.count;
    return moderation_save();
  }
  if (kind != kModerationIgnored && kind != kModerationBlocked) return -1;
  if (index < 0) {
    // A new id must survive a round trip through the file and needs a free slot. An id already
    // listed skips these checks and only has its kind and label changed.
    if (!IdStorable(id) || g_moderation.count >= kModerationMaxEntries) return -1;
    AppendEntry(id, "", kind);
    index = g_moderation.count - 1;
  }
  ModerationEntry& e = g_moderation.entries[index];
  // A null or empty label keeps the stored one, so relisting without a name keeps the last known
  // label.
  if (label && *label) CopyLabel(e.label, sizeof e.label, label);
  e.kind = kind;
  return moderation_save();
}

int32_t moderation_count(void) { return g_moderation.count; }

int32_t moderation_entry_at(int32_t index, char* id, size_t id_size, char* label, size_t label_size, int32_t* kind) {
  // An index outside 0..count-1 gives 0 and leaves every output untouched; otherwise each non-null
  // output is filled and 1 is returned.
  if (index < 0 || index >= g_moderation.count) return 0;
  const ModerationEntry& e = g_moderation.entries[index];
  if (id && id_size) launcher_copy_text(id, id_size, e.player_id);
  if (label && label_size) launcher_copy_text(label, label_size, e.label);
  if (kind) *kind = e.kind;
  return 1;
}

int32_t moderation_kind(const char* id) {
  // Unknown, null or empty ids report kModerationNone.
  int32_t index = FindEntry(id);
  return index < 0 ? kModerationNone : g_moderation.entries[index].kind;
}
bool moderation_is_blocked(const char* id) { return moderation_kind(id) == kModerationBlocked; }
bool moderation_is_listed(const char* id) { return moderation_kind(id) != kModerationNone; }

size_t moderation_blocked_list(char* buffer, size_t size) {
  // The buffer is emptied first, so even a too-small buffer holds a valid, possibly shorter, list.
  if (buffer && size) buffer[0] = 0;
  size_t needed = 0;
  size_t written = 0;
  // With no buffer the loop only counts; qel_netplay_push_blocked uses this to size its
  // allocation.
  bool full = !buffer || size == 0;
  for (int32_t i = 0; i < g_moderation.count; ++i) {
    const ModerationEntry& e = g_moderation.entries[i];
    if (e.kind != kModerationBlocked) continue;
    size_t length = std::strlen(e.player_id);
    size_t separator = needed > 0 ? 1 : 0;
    needed += separator + length;
    if (full) continue;
    // After the first id that does not fit, full stops all further writes while needed keeps
    // counting. Example: with blocked "a" and "bc" and size 4, "a" takes 2 bytes, and "bc" needs
    // 1+2+1 more and does not fit. The buffer holds "a" and 4 is returned, not below size, so the
    // caller can tell the list was cut.
    if (written + separator + length + 1 > size) {
      full = true;
      continue;
    }
    if (separator) buffer[written++] = ';';
    std::memcpy(buffer + written, e.player_id, length);
    written += length;
    buffer[written] = 0;
  }
  return needed;
}

namespace {
// What the service was last sent during this connection.
bool g_qel_blocked_sent = false;
std::string g_qel_blocked_last;
}  // namespace

void qel_netplay_blocked_reset(void) {
  g_qel_blocked_sent = false;
  g_qel_blocked_last.clear();
}

void qel_netplay_push_blocked(LauncherModel* m) {
  if (!m || !m->netplay_available || !m->netplay || !m->netplay->set_blocked_players) return;
  const NetplayService* service = m->netplay;
  // While disconnected nothing is sent and the memory is cleared, so a reconnect always pushes the
  // list even if it did not change.
  bool connected = service->is_connected && service->is_connected(service->handle);
  if (!connected) {
    qel_netplay_blocked_reset();
    return;
  }
  // Sized from the builder's own answer, so the list always reaches the service whole.
  std::vector<char> list(moderation_blocked_list(nullptr, 0) + 1);
  moderation_blocked_list(list.data(), list.size());
  // An unchanged list is skipped, so the service is called only on connect and on each change; an
  // empty list is sent once too.
  if (g_qel_blocked_sent && g_qel_blocked_last == list.data()) return;
  service->set_blocked_players(service->handle, list.data());
  g_qel_blocked_sent = true;
  g_qel_blocked_last = list.data();
}

// ---------------------------------------------------------------- lobby error texts

const char* launcher_netplay_start_error_text(const char* code, bool relay) {
  // Null for a null code and for any code not listed here, so ApplyErrorCode can go on to its
  // table.
  if (!code) return nullptr;
  if (std::strcmp(code, "ice_not_connected") == 0)
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
           "host.";
  if (std::strcmp(code, "host_relay_unproven") == 0)
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
           "connected, then press Play again.";
  if (std::strcmp(code, "host_relay_spectators") == 0)
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  if (std::strcmp(code, "relay_unavailable") == 0)
    return relay ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                   "show connected and remove any spectators."
                 : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                   "found. Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}

namespace {

// Pairs a lobby error code with the status text shown for it.
struct ErrorText {
  const char* code;
  const char* text;
};

// The codes whose text goes to netplay_status unchanged, after the start refusals.
constexpr ErrorText kStatusTexts[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy trevant-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

void SetStatus(LauncherModel* m, const char* text) { launcher_copy_text(m->netplay_status, sizeof m->netplay_status, text); }

// Codes are tried in a fixed order. The two name rejections set their error text and open their
// dialog instead of writing status. Then come the fixed texts, the start refusals, the table and
// the cooldown. Any other code is shown raw, so "xyz" gives "Lobby error: xyz".
void ApplyErrorCode(LauncherModel* m, const NetplayService* service, const char* code) {
  if (std::strcmp(code, "name_rejected") == 0) {
    launcher_copy_text(m->name_error, sizeof m->name_error, "That name can't be used. Please pick another one.");
    // The rejected name is cleared, and the name dialog is flagged open and prompted.
    m->settings.player_name[0] = 0;
    m->name_modal_open = 1;
    m->name_prompted = 1;
    return;
  }
  if (std::strcmp(code, "lobby_name_rejected") == 0) {
    launcher_copy_text(m->lobby_name_error, sizeof m->lobby_name_error,
                       "That lobby name can't be used. Please rename the lobby.");
    m->host_modal_open = 1;
    return;
  }
  if (std::strcmp(code, "password_invalid") == 0)
    return SetStatus(m, "That password can't be used. Use a shorter one without control characters.");
  if (std::strcmp(code, "need_players") == 0) return SetStatus(m, "Need two players before starting.");
  if (std::strcmp(code, "missing_endpoints") == 0)
    return SetStatus(m, "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play.");
  // The relay hint is read only for codes past the fixed texts; a service without relay_hint
  // counts as false.
  bool relay = service->relay_hint && service->relay_hint(service->handle);
  if (const char* start = launcher_netplay_start_error_text(code, relay)) return SetStatus(m, start);
  for (const ErrorText& entry : kStatusTexts)
    if (std::strcmp(code, entry.code) == 0) return SetStatus(m, entry.text);
  if (std::strcmp(code, "cooldown") == 0) {
    // The service's own matchmaking message is preferred; with none, or an empty one, a fixed
    // cooldown text is shown.
    const char* message = service->matchmaking_message ? service->matchmaking_message(service->handle) : nullptr;
    std::snprintf(m->netplay_status, sizeof m->netplay_status, "Matchmaking: %s",
                  message && *message ? message : "Cooldown For Declining");
    return;
  }
  std::snprintf(m->netplay_status, sizeof m->netplay_status, "Lobby error: %s", code);
}

}  // namespace

void qel_netplay_error_text(LauncherModel* m, const NetplayService* service) {
  // Nothing happens without a service, its pending_error hook, or a non-empty code.
  if (!m || !service || !service->pending_error) return;
  const char* pending = service->pending_error(service->handle);
  if (!pending || !*pending) return;
  std::string code = pending;  // borrowed until the next call
  // The copy keeps the code valid while ApplyErrorCode calls other service hooks.
  ApplyErrorCode(m, service, code.c_str());
  // Cleared only after the text is applied. A service without clear_error keeps the code pending,
  // so it is applied again on every call.
  if (service->clear_error) service->clear_error(service->handle);
}
