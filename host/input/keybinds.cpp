/*
 * Holds two in-memory copies of the keyboard bindings, the host's eight players of twelve rows and
 * the launcher's two players of sixteen, and moves them to and from keybinds.ini. Loading reads
 * the whole file through ReadKeybindsText, and ParseText walks its [playerN] sections, handing
 * each recognised row to a lambda that stores it into the matching copy. A file that is missing is
 * then written back with the current values. Writing builds the text in a TextBuffer, a header and
 * then one section per player, and hands it to Publish. keybinds_read_pad combines the host copy
 * with SDL's keyboard state into a pad word each time it is called.
 */
#include "host/input/keybinds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>

#include "host/config/text_util.h"
#include "host/input/key_names.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"

namespace {

// Key names in the file, indexed by row. The host reads and writes only the first kKeybindsRows of
// them, so the host parser skips l2, r2, l3 and r3 lines.
const char* const kRowNames[kLauncherKeybindsRows] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                      "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// The pad-word bit each host row sets while its key is held, in kRowNames order.
const uint16_t kRowBits[kKeybindsRows] = {0x100, 0x1, 0x200, 0x2, 0x400, 0x800, 0x8, 0x4, 0x10, 0x20, 0x40, 0x80};
// Defaults for both copies; the host takes only the first twelve entries.
const int32_t kDefaultKeys[kLauncherKeybindsRows] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// Written at the top of every host-written file; the reader skips these lines as '#' comments.
const char* const kHostHeader[] = {
    "# SNES Controller Keybinds",
    "# Edit values to customize. Restart the game to apply.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
    "#",
    "# Both players default to the same keys. Only a player whose Input",
    "# source is Keyboard reads them, so this is not a conflict unless you",
    "# put BOTH players on the keyboard -- rebind one if you do.",
};
// The launcher's header, which adds the note on the four extra rows.
const char* const kLauncherHeader[] = {
    "# Controller Keybinds",
    "# Edit values to customize. Restart the game to apply.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
    "#",
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than",
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.",
    "#",
    "# Both players default to the same keys. Only a player whose Input",
    "# source is Keyboard reads them, so this is not a conflict unless you",
    "# put BOTH players on the keyboard -- rebind one if you do.",
};

// kLineLimit is the longest line the parser keeps; kPathSize sizes both remembered paths.
enum : size_t { kPathSize = 512, kLineLimit = 255 };

// Only players 1 and 2 start with keys; players 3 to 8 start all zero, that is, unbound.
KeybindsPlayer g_players[kKeybindsPlayers] = {{{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79}},
                                              {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79}}};
// Used until keybinds_use_config or keybinds_load points it beside a configuration.
char g_host_path[kPathSize] = "keybinds.ini";
int32_t g_launcher[kLauncherKeybindsPlayers][kLauncherKeybindsRows] = {
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
// Empty until launcher_keybinds_load fills it; while it is empty, launcher_keybinds_save falls
// back to the bare file name.
char g_launcher_path[kPathSize];

void ResetHostPlayers(void) {
  // Clearing first leaves players 3 to 8 unbound. Only the first two players get kDefaultKeys, and
  // only its first twelve entries, because the copy is the size of one player's row array.
  std::memset(g_players, 0, sizeof g_players);
  for (int p = 0; p < 2; ++p) std::memcpy(g_players[p].scancode, kDefaultKeys, sizeof g_players[p].scancode);
}

// The section a header names: 0..7 for player1..player8 (exact names), -1 for anything else.
// max_player limits which players the reader owns.
int SectionPlayer(const char* line, int max_player) {
  // A header without ']' is measured to the end of the line, and text after ']' is ignored.
  // Example: "[player3]" has length 7 and digit 3, giving index 2, but gives -1 when max_player is
  // 2, as for the launcher. "[player10]" has length 8 and is rejected.
  const char* end = std::strchr(line + 1, ']');
  size_t length = end ? (size_t)(end - (line + 1)) : std::strlen(line + 1);
  if (length != 7 || std::strncmp(line + 1, "player", 6) != 0) return -1;
  int digit = line[7] - '0';
  if (digit < 1 || digit > max_player) return -1;
  return digit - 1;
}

// keybinds.ini is a few hundred bytes; anything near this size is not a bindings file.
constexpr size_t kKeybindsFileLimit = 1u << 20;

enum class KeybindsRead { kOk, kMissing, kRefused };

// The whole file, or why not. Only a regular file of at most kKeybindsFileLimit bytes is read, so
// a FIFO or a link to a device can neither block nor fill memory; a refusal is reported once here.
KeybindsRead ReadKeybindsText(const char* path, char** text, size_t* length) {
  *text = nullptr;
  *length = 0;
  // A null or empty path is reported as missing without a read being tried.
  if (!path || !*path) return KeybindsRead::kMissing;
  uint8_t* data = nullptr;
  switch (platform_read_regular_file(path, kKeybindsFileLimit, &data, length)) {
    case kPlatformReadOk:
      *text = (char*)data;
      return KeybindsRead::kOk;
    case kPlatformReadNotFile:
      std::printf("[Keybinds] %s is not a regular file (a folder, pipe or device); not read, defaults kept\n", path);
      return KeybindsRead::kRefused;
    case kPlatformReadTooLarge:
      std::printf("[Keybinds] %s is larger than %zu bytes; not read, defaults kept\n", path, kKeybindsFileLimit);
      return KeybindsRead::kRefused;
    default:
      // Only a failure that leaves errno at ENOENT counts as missing. Every other failure is a
      // refusal, so the load functions will not overwrite the file.
      if (errno == ENOENT) return KeybindsRead::kMissing;
      std::printf("[Keybinds] %s cannot be read (%s); defaults kept\n", path, std::strerror(errno));
      return KeybindsRead::kRefused;
  }
}

// Lines of at most 255 characters (an overlong line keeps its start, the rest is dropped); calls
// visit(player, row, scancode) for every binding in a section the reader owns.
template <typename Visit>
void ParseText(const char* path, const char* text, size_t length, int max_player, int row_count, Visit visit) {
  char buffer[kLineLimit + 2];
  // Stays -1 until a valid owned header is seen; lines under an unowned or malformed header are
  // skipped until the next header.
  int player = -1;
  size_t pos = 0;
  while (text_next_bounded_line(text, length, &pos, buffer, sizeof buffer)) {
    char* line = keybinds_trim(buffer);
    // Blank lines and lines that start with '#' or ';' are comments.
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      player = SectionPlayer(line, max_player);
      continue;
    }
    char* equals = std::strchr(line, '=');
    // A line without '=' or outside an owned section is ignored.
    if (!equals || player < 0) continue;
    *equals = '\0';
    char* key = keybinds_trim(line);
    char* value = keybinds_trim(equals + 1);
    // Row names match case-insensitively; the value is passed as written to the name lookup.
    for (char* p = key; *p; ++p) *p = (char)std::tolower((unsigned char)*p);
    // A key that names no row below row_count is dropped. A repeated key overwrites the earlier
    // binding, and a value that names no key stores 0, which unbinds the row.
    for (int row = 0; row < row_count; ++row) {
      if (std::strcmp(key, kRowNames[row]) == 0) {
        visit(player, row, keybinds_scancode_from_name(value));
        break;
      }
    }
  }
  // Printed for every file that was read, even one that bound nothing.
  std::printf("[Keybinds] Loaded %s\n", path);
}

template <typename Visit>
KeybindsRead ParseFile(const char* path, int max_player, int row_count, Visit visit) {
  char* text = nullptr;
  size_t length = 0;
  // The read result is passed back so the load functions can tell a missing file from a refused
  // one; text stays null unless the read succeeded.
  KeybindsRead read = ReadKeybindsText(path, &text, &length);
  if (read == KeybindsRead::kOk) ParseText(path, text, length, max_player, row_count, visit);
  std::free(text);
  return read;
}

void AppendRows(TextBuffer* text, const char* section, const int32_t* codes, int row_count) {
  char line[96];
  std::snprintf(line, sizeof line, "[%s]\n", section);
  TextBufferAppend(text, line);
  for (int row = 0; row < row_count; ++row) {
    // Scancodes outside 1..SDL_SCANCODE_COUNT-1, and codes SDL has no name for, are written as
    // None.
    const char* name = codes[row] > 0 && codes[row] < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)codes[row])
                                                                          : "";
    // %-7s pads the row name so the '=' signs line up.
    std::snprintf(line, sizeof line, "%-7s = %s\n", kRowNames[row], name && *name ? name : "None");
    TextBufferAppend(text, line);
  }
  TextBufferAppend(text, "\n");
}

void AppendHeader(TextBuffer* text, const char* const* lines, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    TextBufferAppend(text, lines[i]);
    TextBufferAppend(text, "\n");
  }
  TextBufferAppend(text, "\n");
}

// Readers see the old file or the new one; a file that cannot be written is left alone.
void Publish(const char* path, TextBuffer* text) {
  if (platform_publish_file(path, text->data ? text->data : "", text->length, nullptr, 0))
    std::printf("[Keybinds] Wrote %s\n", path);
  TextBufferFree(text);
}

// The [player3]..[player8] sections of an existing file, verbatim, so that a writer that owns only
// players 1 and 2 does not drop them. kRefused when the file is there but cannot be read.
KeybindsRead AppendOtherPlayers(TextBuffer* text, const char* path) {
  size_t length = 0;
  char* old = nullptr;
  KeybindsRead read = ReadKeybindsText(path, &old, &length);
  // A missing file leaves nothing to keep and passes on kMissing. A refused file passes on
  // kRefused so the writer can leave it untouched.
  if (read != KeybindsRead::kOk) return read;
  bool keep = false;
  // Splits the buffer in place at each newline. Each header line decides whether the lines after
  // it are copied.
  for (char* line = old; line && *line;) {
    char* newline = std::strchr(line, '\n');
    if (newline) *newline = '\0';
    char* next = newline ? newline + 1 : nullptr;
    char* trimmed = line;
    while (*trimmed == ' ' || *trimmed == '\t') ++trimmed;
    if (*trimmed == '[') {
      int player = SectionPlayer(trimmed, kKeybindsPlayers);
      // Index 2 and up is [player3]..[player8]. Any other header, unknown sections included, stops
      // copying, and lines before the first header are never copied.
      keep = player >= 2;
    }
    if (keep) {
      size_t n = std::strlen(line);
      while (n && (line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t')) line[--n] = '\0';
      TextBufferAppend(text, line);
      TextBufferAppend(text, "\n");
    }
    line = next;
  }
  std::free(old);
  return read;
}

// Only 2 selects the second launcher copy; 1 and every other value, such as 0 or 3, select the
// first.
int LauncherPlayer(int32_t player) { return player == 2 ? 1 : 0; }

// The host copy takes all eight players and the twelve SNES rows.
KeybindsRead ParseHost(const char* path) {
  return ParseFile(path, kKeybindsPlayers, kKeybindsRows,
                   [](int player, int row, int32_t code) { g_players[player].scancode[row] = code; });
}

// The launcher copy takes players 1 and 2 with all sixteen rows.
KeybindsRead ParseLauncher(const char* path) {
  return ParseFile(path, kLauncherKeybindsPlayers, kLauncherKeybindsRows,
                   [](int player, int row, int32_t code) { g_launcher[player][row] = code; });
}

}  // namespace

// Moves the kept text to the start of the buffer, so the returned pointer is always text itself
// and callers keep using their own buffer.
char* keybinds_trim(char* text) {
  if (!text) return text;
  char* start = text;
  while (*start && std::isspace((unsigned char)*start)) ++start;
  size_t length = std::strlen(start);
  while (length && std::isspace((unsigned char)start[length - 1])) --length;
  std::memmove(text, start, length);
  text[length] = '\0';
  return text;
}

void keybinds_path_for(const char* config_path, char* out, size_t out_size) {
  const char* slash = nullptr;
  if (config_path)
    for (const char* p = config_path; *p; ++p)
      if (*p == '/' || *p == '\\') slash = p;
  // Example: "cfg/config.ini" has its last separator at index 3, so dir_length is 4 and the result
  // is "cfg/keybinds.ini". The 12 is strlen("keybinds.ini"), and the strict comparison leaves a
  // byte for the terminator.
  size_t dir_length = slash ? (size_t)(slash - config_path) + 1 : 0;
  if (dir_length && dir_length + std::strlen("keybinds.ini") < kPathSize && dir_length + 12 < out_size) {
    std::memcpy(out, config_path, dir_length);
    std::snprintf(out + dir_length, out_size - dir_length, "keybinds.ini");
    return;
  }
  std::snprintf(out, out_size, "keybinds.ini");
}

void keybinds_use_config(const char* config_path) { keybinds_path_for(config_path, g_host_path, sizeof g_host_path); }
const char* keybinds_path(void) { return g_host_path; }

const KeybindsPlayer* keybinds_player(int32_t player) {
  return player >= 1 && player <= kKeybindsPlayers ? &g_players[player - 1] : nullptr;
}

void keybinds_load(const char* config_path) {
  keybinds_use_config(config_path);
  // Resetting before parsing means rows the file does not name keep their defaults (players 1 and
  // 2) or stay unbound (3 to 8), and bindings from an earlier load do not linger.
  ResetHostPlayers();
  // Only a missing file is written with the defaults; one that is there but refused stays as it is.
  if (ParseHost(g_host_path) == KeybindsRead::kMissing) keybinds_write(g_host_path);
}

// Parses over the current values without a reset, so only the rows the file names change.
void keybinds_parse(const char* path) { ParseHost(path); }

void keybinds_write(const char* path) {
  if (!path) return;
  TextBuffer text = {};
  AppendHeader(&text, kHostHeader, sizeof kHostHeader / sizeof kHostHeader[0]);
  char section[16];
  for (int p = 0; p < kKeybindsPlayers; ++p) {
    // Players 1 and 2 are always written; a later player is written only when at least one of its
    // rows is bound.
    bool any = p < 2;
    for (int row = 0; row < kKeybindsRows && !any; ++row) any = g_players[p].scancode[row] != 0;
    if (!any) continue;
    std::snprintf(section, sizeof section, "player%d", p + 1);
    AppendRows(&text, section, g_players[p].scancode, kKeybindsRows);
  }
  Publish(path, &text);
}

uint16_t keybinds_read_pad(const bool* keyboard_state, int32_t player) {
  if (!keyboard_state) return 0;
  // An out-of-range player number reads player 1's table instead of failing.
  const KeybindsPlayer* table = &g_players[player >= 1 && player <= kKeybindsPlayers ? player - 1 : 0];
  uint16_t word = 0;
  for (int row = 0; row < kKeybindsRows; ++row) {
    int32_t code = table->scancode[row];
    // Codes of 0 or outside SDL's scancode range are never looked up in keyboard_state. Several
    // held rows OR their bits together into one word.
    if (code > 0 && code < SDL_SCANCODE_COUNT && keyboard_state[code]) word |= kRowBits[row];
  }
  return word;
}

void launcher_keybinds_load(const char* config_path) {
  // Without a path the launcher takes the host's file, so both always edit the same one.
  if (config_path)
    keybinds_path_for(config_path, g_launcher_path, sizeof g_launcher_path);
  else
    std::snprintf(g_launcher_path, sizeof g_launcher_path, "%s", g_host_path);
  // Unlike keybinds_load, nothing is reset first, so rows the file does not name keep the
  // launcher's current values.
  if (ParseLauncher(g_launcher_path) == KeybindsRead::kMissing) launcher_keybinds_write(g_launcher_path);
}

void launcher_keybinds_parse(const char* path) { ParseLauncher(path); }

void launcher_keybinds_write(const char* path) {
  if (!path) return;
  TextBuffer text = {};
  AppendHeader(&text, kLauncherHeader, sizeof kLauncherHeader / sizeof kLauncherHeader[0]);
  // Both launcher players are always written in full, with unbound rows as None.
  AppendRows(&text, "player1", g_launcher[0], kLauncherKeybindsRows);
  AppendRows(&text, "player2", g_launcher[1], kLauncherKeybindsRows);
  // Only a missing file is created: one that is there but was refused keeps the player's bindings.
  if (AppendOtherPlayers(&text, path) == KeybindsRead::kRefused) {
    std::printf("[Keybinds] %s not written: it could not be read, so it is kept as it was\n", path);
    TextBufferFree(&text);
    return;
  }
  Publish(path, &text);
}

int32_t launcher_keybinds_get(int32_t player, int32_t row) {
  // The row is checked; the player goes through LauncherPlayer, so any number other than 2 reads
  // player 1.
  if (row < 0 || row >= kLauncherKeybindsRows) return 0;
  return g_launcher[LauncherPlayer(player)][row];
}

void launcher_keybinds_set(int32_t player, int32_t row, int32_t scancode) {
  if (row < 0 || row >= kLauncherKeybindsRows) return;
  // The scancode is stored unchecked; AppendRows writes an out-of-range one as None.
  g_launcher[LauncherPlayer(player)][row] = scancode;
}

void launcher_keybinds_reset_player(int32_t player) {
  // Copies all sixteen default rows, l2 to r3 included.
  std::memcpy(g_launcher[LauncherPlayer(player)], kDefaultKeys, sizeof kDefaultKeys);
}

void launcher_keybinds_save(void) { launcher_keybinds_write(g_launcher_path[0] ? g_launcher_path : "keybinds.ini"); }

const char* launcher_keybinds_path(void) { return g_launcher_path; }
