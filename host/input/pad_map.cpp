// The gamepad map: per player and button, a chain of {held-buttons mask, command}, longest chord
// first so that a chord wins over the plain button it ends with.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/host_fatal.h"
#include "host/config/host_config.h"
#include "host/config/text_util.h"
#include "host/input/key_map.h"

// One binding in a chain, matching when every button in held_mask is down. next is a 1-based index
// into g_pad_entries, so the zero-filled heads read as empty chains.
struct PadMapEntry {
  int32_t held_mask;
  uint16_t command;
  uint16_t next;  // index + 1, 0 = end of chain
};

// The map holds at most kPadMapLimit bindings; a config.ini that asks for more loses the excess.
enum : uint32_t { kPadMapGrowth = 64, kPadMapLimit = 1024 };

// One chain head per player and button, indexed by player * kPadButtonCount + button.
static uint16_t g_pad_heads[kPadChainCount];
static PadMapEntry* g_pad_entries = nullptr;
static size_t g_pad_entry_count = 0;
static size_t g_pad_entry_capacity = 0;
// Bit p is set once config.ini named any row for player p; ApplyDefaultPadBindings skips those
// players.
static uint8_t g_pad_configured = 0;

size_t PadMapEntryCount(void) { return g_pad_entry_count; }
uint8_t PadConfiguredMask(void) { return g_pad_configured; }

// The entry storage is kept for reuse; only the count and the links are reset.
void PadMapClear(void) {
  std::memset(g_pad_heads, 0, sizeof(g_pad_heads));
  g_pad_entry_count = 0;
  g_pad_configured = 0;
}

// Gives the player index of a command: a range of twelve each for players 1 and 2, then blocks of
// twelve from 81. Example: 93 gives (93 - 81) / 12 + 2 = 3, the fourth player. Other commands give
// -1.
int CommandPlayerIndex(KeyCommand command) {
  if (command >= 1 && command <= 12) return 0;
  if (command >= 13 && command <= 24) return 1;
  if (command >= 81 && command <= 152) return (command - 81) / 12 + 2;
  return -1;
}

bool AddPadBinding(uint32_t chain, int32_t held_mask, KeyCommand command) {
  // A binding for an out-of-range chain is dropped but reported as success, so it does not end the
  // caller's list.
  if (chain >= kPadChainCount) return true;
  if (g_pad_entry_count >= kPadMapLimit) return false;
  if (g_pad_entry_count == g_pad_entry_capacity) {
    size_t capacity = g_pad_entry_capacity + kPadMapGrowth;
    void* grown = std::realloc(g_pad_entries, capacity * sizeof(PadMapEntry));
    if (!grown) HostFatalError("realloc failure");
    g_pad_entries = static_cast<PadMapEntry*>(grown);
    g_pad_entry_capacity = capacity;
  }
  PadMapEntry* entry = &g_pad_entries[g_pad_entry_count++];
  entry->held_mask = held_mask;
  entry->command = command;
  int bits = std::popcount(uint32_t(held_mask));
  uint16_t* link = &g_pad_heads[chain];
  // Walks past entries with more held buttons, so the new entry goes before the first one with as
  // many or fewer, and among equal chord sizes the newest comes first. Example: in a chain of
  // Back+Start (two) and a plain binding (zero), a Back chord (one) lands between them.
  while (*link && std::popcount(uint32_t(g_pad_entries[*link - 1].held_mask)) > bits)
    link = &g_pad_entries[*link - 1].next;
  entry->next = *link;
  *link = uint16_t(g_pad_entry_count);
  return true;
}

KeyCommand FindPadCommand(uint32_t chain, int32_t held_mask) {
  if (chain >= kPadChainCount) return 0;
  for (uint16_t i = g_pad_heads[chain]; i; i = g_pad_entries[i - 1].next) {
    const PadMapEntry& entry = g_pad_entries[i - 1];
    // The first entry whose held buttons are all down wins, and a mask of 0 always matches. An
    // entry stored with command 0 returns 0 for its chord without trying shorter ones.
    if ((entry.held_mask & held_mask) == entry.held_mask) return entry.command;
  }
  return 0;
}

KeyCommand PlayerFirstCommand(int player) {
  if (player == 0) return kKeyCmd_Controls;
  if (player == 1) return kKeyCmd_ControlsP2;
  return KeyCommand(kKeyCmd_ControlsP3 + (player - 2) * 12);
}

void ApplyDefaultPadBindings(void) {
  // d-pad, Back, Start, East (A), South (B), North (X), West (Y), shoulders.
  static const uint8_t kDefaultButtons[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};
  // A player that config.ini touched keeps only what it gave, even if that was nothing.
  for (int player = 0; player < GetPlayerCount(); ++player) {
    if (g_pad_configured & (1u << player)) continue;
    KeyCommand first = PlayerFirstCommand(player);
    for (int i = 0; i < 12; ++i)
      AddPadBinding(uint32_t(player) * kPadButtonCount + kDefaultButtons[i], 0, KeyCommand(first + i));
  }
}

int FindPadButtonName(const char* text, size_t* name_length) {
  static const struct {
    const char* name;
    int button;
  } kNames[] = {{"Back", 4},      {"Guide", 5},     {"Start", 6},       {"L3", 7},  {"R3", 8},  {"L1", 9},
                {"R1", 10},       {"DpadUp", 11},   {"DpadDown", 12},   {"DpadLeft", 13},
                {"DpadRight", 14}, {"L2", 15},       {"R2", 16},         {"Lb", 9},  {"Rb", 10}, {"A", 0},
                {"B", 1},         {"X", 2},         {"Y", 3}};
  for (const auto& entry : kNames) {
    // Matching is by case-insensitive prefix, so a longer name must come before a shorter name it
    // starts with: Back is tried before B. A leftover tail such as "Ax" then fails in ParseChord.
    if (text_skip_prefix_nocase(text, entry.name)) {
      if (name_length) *name_length = std::strlen(entry.name);
      return entry.button;
    }
  }
  return -1;
}

// One chord item ("Back + Start"): the held mask and the bound (last) button; false when malformed.
static bool ParseChord(const char* item, int32_t* held_mask, int* button) {
  int32_t mask = 0;
  const char* p = item;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    size_t length = 0;
    int found = FindPadButtonName(p, &length);
    if (found < 0) return false;
    p += length;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+') {
      // Every name before a '+' joins the held mask, and the last name is the bound button.
      // Example: "Back + Start" gives mask 1 << 4 = 16 and button 6.
      mask |= int32_t(1) << found;
      ++p;
      continue;
    }
    if (*p != 0) return false;
    *held_mask = mask;
    *button = found;
    return true;
  }
}

bool PadMapApplyLine(const char* key, const char* value) {
  int row = FindKeyCommandRow(key);
  if (row < 0) return false;
  const KeyCommandRow& r = kKeyCommandRows[row];
  int player = CommandPlayerIndex(r.first);
  // The player counts as configured even when the value binds nothing, which turns off that
  // player's defaults.
  if (player >= 0) g_pad_configured |= uint8_t(1u << player);
  // Hotkey rows listen on player 1's pad.
  uint32_t chain_base = uint32_t(player < 0 ? 0 : player) * kPadButtonCount;
  // A row with first 0 and count 65535 binds every item to command 0.
  bool null_row = r.first == 0 && r.count == 65535;
  char* copy = strdup(value ? value : "");
  if (!copy) HostFatalError("realloc failure");
  char* cursor = copy;
  uint32_t taken = 0;
  while (taken < r.count) {
    char* item = text_next_token(&cursor, ',');
    if (!item) break;
    KeyCommand command = null_row ? 0 : KeyCommand(r.first + taken);
    // Each comma item uses up the next command even when it is empty or malformed, so each
    // position in the list stays tied to its command. Items beyond r.count are ignored.
    ++taken;
    size_t length = std::strlen(item);
    while (length && (item[length - 1] == ' ' || item[length - 1] == '\t')) item[--length] = 0;
    if (!length) continue;
    int32_t held = 0;
    int button = 0;
    if (!ParseChord(item, &held, &button)) {
      std::fprintf(stderr, "Unknown gamepad button: '%s'\n", item);
      continue;
    }
    if (!AddPadBinding(chain_base + uint32_t(button), held, command)) {
      std::fprintf(stderr, "Too many gamepad bindings (at most %u): the rest of this list is ignored\n",
                   (unsigned)kPadMapLimit);
      std::free(copy);
      return false;  // the config reader names the line
    }
  }
  std::free(copy);
  return true;
}
