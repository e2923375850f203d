// What the netplay pages share and that draws nothing: the UDP port probe and address texts, the
// network settings file, the moderation list (players the user ignores or blocks, in
// moderation.ini) with the blocked-list push, and the texts of the service's lobby error codes.
// Main thread only; the moderation list and the blocked-list memory are process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct NetplayService;

// ---------------------------------------------------------------- ports and addresses
// The number after the last ':' when it is 1..65535; 7777 for a null or empty text, no ':',
// nothing after the last ':', or a number out of range.
int32_t netplay_port_from_address(const char* address);
// Rewrites the buffer as "host:port" (the host part is the text before the last ':', cut to 63
// characters, "0.0.0.0" when empty); 0 on success, -1 for a size of 3 or less, a port outside
// 1..65535, or a result that does not fit (the buffer is then unchanged).
int32_t netplay_address_with_port(char* buffer, size_t size, int32_t port);
// The first port of base, base+1, ... that can be bound (a base outside 1..65535 becomes 7777, a
// count below 1 becomes 32); stops after the count or past 65535; -1 when none.
int32_t netplay_find_free_port(int32_t base, int32_t tries);
bool netplay_udp_port_free(int32_t port);
// "0.0.0.0:%d" with the first free port of 7778..7809; -1 when none is free, the buffer is null
// or under 16 bytes.
int32_t netplay_local_bind_address(char* buffer, size_t size);
// True when the text is all digits and names a port of 1..65535 ("07777" is 7777).
bool netplay_port_text_valid(const char* text);

// ---------------------------------------------------------------- network settings file
// "saves/netplay/network settings" in the working folder: lobby_url, preferred_ip, preferred_port.
extern const char* const kNetplaySettingsPath;
void qel_netplay_load_settings(LauncherModel* model);
// Publishes the three lines whole (never a torn file); false with the reason in netplay_status.
bool qel_netplay_save_settings(LauncherModel* model);

// ---------------------------------------------------------------- moderation list
enum ModerationKind : int32_t { kModerationNone = 0, kModerationIgnored = 1, kModerationBlocked = 2 };
struct ModerationEntry {
  char player_id[40];  // the lobby server's opaque account id
  char label[64];      // the name the player had when listed; never compared
  int32_t kind;        // ModerationKind
};
constexpr int32_t kModerationMaxEntries = 512;

// Reads "<folder>/moderation.ini" (null or empty: "."; a folder that takes no new file: the working
// folder) and remembers the path for saving; a missing file leaves an empty, loaded list. A file
// that is there but refused by the bounded reader (a folder, pipe, device, a file over 1 MiB, no
// permission) leaves an empty list that is never saved over it.
void moderation_load(const char* folder);
// Publishes the list to the remembered path; -1 when it was never loaded, its file was refused, or
// the write failed (the file is then unchanged), else 0.
int32_t moderation_save(void);
// Lists (kind 1 or 2) or unlists (kind 0) a player and saves. Ids that could not be read back from
// the file (holding '=' or control characters, blank at either end, or starting a comment or a
// section line) are refused; control characters are dropped from the label. 0 when the list
// changed and was saved, -1 otherwise.
int32_t moderation_set(const char* id, const char* label, int32_t kind);
int32_t moderation_count(void);
int32_t moderation_entry_at(int32_t index, char* id, size_t id_size, char* label, size_t label_size, int32_t* kind);
bool moderation_is_blocked(const char* id);
bool moderation_is_listed(const char* id);
int32_t moderation_kind(const char* id);
// The blocked ids joined by ';' into the buffer (an id goes in only with its separator and the
// terminating zero; after the first that does not fit, none); the length the whole list needs, so
// a result of the size or more means the buffer was too small.
size_t moderation_blocked_list(char* buffer, size_t size);
char* moderation_trim(char* text);
// The remembered path ("" before a load).
const char* moderation_path(void);
// Forgets the list, its path and the loaded flag (tests).
void moderation_reset(void);

// Once per frame on the lobby list: sends the whole blocked list to the service while connected,
// once per connection and again whenever it changes.
void qel_netplay_push_blocked(LauncherModel* model);
// Forgets what was sent (tests).
void qel_netplay_blocked_reset(void);

// ---------------------------------------------------------------- lobby error texts
// Takes the service's pending error code, puts its text where it belongs and consumes it.
void qel_netplay_error_text(LauncherModel* model, const NetplayService* service);
// The text of a start-refusal code (relay: the service's relay hint); null for any other code.
const char* launcher_netplay_start_error_text(const char* code, bool relay);
