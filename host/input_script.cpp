/*
 * Runs a text script of timed inputs and checks during a run. LoadInputScript resets the shared
 * g_script, reads the file whole and turns each line into a ScriptEntry through ParseLine; waits
 * gather in pending_wait and attach to the next entry created. StepInputScript is called once per
 * frame. It reapplies force pokes and counts down the current entry's wait. It then either runs an
 * instant entry and moves on in the same frame, or acts on a timed entry for its hold frames and
 * returns the buttons pressed. InputScriptReset frees every entry and poke.
 */
#include "host/input_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game_descriptor.h"
#include "host/config/text_util.h"
#include "host/host_loop.h"
#include "host/host_seams.h"
#include "host/input/key_map.h"
#include "host/video/present.h"
#include "platform/platform_fs.h"
#include "runtime/cpu_state.h"
#include "runtime/dumps/dumps.h"

namespace {

// The low 24 bits of a kind are pressed buttons (player 1 in bits 0-11, player 2 in 12-23), and
// the high bits select an action. Loadstate keeps its slot in the low four bits, and kinds in
// kKindInstant finish in the frame they start.
enum : uint32_t {
  kKindButtons = 0x00FFFFFFu,
  kKindTurbo = 0x01000000u,  // bit 0 on; with key_command set, the renderer toggle
  kKindQuit = 0x02000000u,
  kKindDump = 0x04000000u,
  kKindUntil = 0x08000000u,
  kKindReset = 0x10000000u,
  kKindForcePoke = 0x20000000u,
  kKindPoke = 0x40000000u,
  kKindLoadState = 0x80000000u,
  kKindInstant = kKindTurbo | kKindQuit | kKindDump | kKindUntil,
};

// Frames an until waits when its line gives no timeout.
constexpr int32_t kDefaultUntilTimeout = 36000;
constexpr int32_t kMaxScriptWait = 0x7FFFFFFF;  // the largest countdown an entry holds
constexpr size_t kScriptFileLimit = 16u << 20;

// One script line. wait is the frames counted down before the entry starts, and hold is the frames
// a timed entry acts. data, dump_name and the compare fields serve only their own kinds, and
// InputScriptReset frees the heap parts.
struct ScriptEntry {
  uint32_t kind;
  int32_t hold;
  int32_t wait;
  uint32_t address;
  uint8_t* data;
  int32_t length;
  uint8_t compare_width;
  uint8_t negate;
  uint16_t compare_value;
  int32_t timeout;
  int32_t elapsed;
  char* dump_name;
  int32_t key_command;
};

// A private copy of a forcepoke's bytes, written every frame until reset.
struct ForcePoke {
  uint32_t address;
  uint8_t* data;
  int32_t length;
};

struct Script {
  ScriptEntry* entries;
  int32_t count;
  int32_t capacity;
  int32_t index;
  bool acting;  // else waiting before the current entry
  // Frames left of the current wait, or of the hold once acting.
  int32_t countdown;
  bool stop;
  bool timed_out;
  // Bit 0 is set once a press names a player 1 button, bit 1 for player 2.
  uint32_t pads;
  ForcePoke* pokes;
  int32_t poke_count;
  int32_t poke_capacity;
  bool wait_cap_told;  // the capped-wait message is printed once per script
};

Script g_script = {};

// Doubles the capacity, starting at first; on failure the array and capacity are left as they
// were.
bool GrowTo(void** array, int32_t* capacity, int32_t needed, int32_t first, size_t item) {
  if (needed <= *capacity) return true;
  int32_t grown = *capacity ? *capacity * 2 : first;
  void* larger = std::realloc(*array, (size_t)grown * item);
  if (!larger) return false;
  *array = larger;
  *capacity = grown;
  return true;
}

// On failure pending_wait is kept, so the wait carries over to the next entry that is created.
ScriptEntry* NewEntry(uint32_t kind, int32_t hold, int64_t* pending_wait) {
  if (!GrowTo((void**)&g_script.entries, &g_script.capacity, g_script.count + 1, 64, sizeof(ScriptEntry)))
    return nullptr;
  ScriptEntry* entry = &g_script.entries[g_script.count++];
  *entry = ScriptEntry{};
  entry->kind = kind;
  entry->hold = hold;
  // AddWait keeps pending_wait within the int32 range, so the cast keeps its value.
  entry->wait = (int32_t)*pending_wait;
  *pending_wait = 0;
  return entry;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An even number of hex digits, at least one byte, that fits in work RAM at the address; else
// null (the line is dropped).
uint8_t* ParseHexBytes(const char* hex, uint32_t address, int32_t* length) {
  size_t digits = std::strlen(hex);
  // Example: "0A0B" at address 0x10 gives the two bytes 0x0A and 0x0B, provided 0x12 is within
  // kWramSize; "ABC" is rejected for its odd length.
  if (digits == 0 || digits % 2 != 0 || address + digits / 2 > kWramSize) return nullptr;
  uint8_t* bytes = (uint8_t*)std::malloc(digits / 2);
  if (!bytes) return nullptr;
  for (size_t i = 0; i < digits / 2; ++i) {
    int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      std::free(bytes);
      return nullptr;
    }
    bytes[i] = (uint8_t)(high << 4 | low);
  }
  *length = (int32_t)(digits / 2);
  return bytes;
}

uint32_t ParseOneButton(const char* name) {
  int shift = 0;
  // A "p2:" prefix moves the bit up twelve places; no prefix means player 1. Example: "p2:a" finds
  // a at bit 8 and returns 0x100 << 12 = 0x100000.
  if (std::strncmp(name, "p1:", 3) == 0) {
    name += 3;
  } else if (std::strncmp(name, "p2:", 3) == 0) {
    name += 3;
    shift = 12;
  }
  static const char* const kNames[12] = {"b", "y", "select", "start", "up", "down", "left", "right", "a", "x", "l", "r"};
  for (uint32_t bit = 0; bit < 12; ++bit)
    if (std::strcmp(name, kNames[bit]) == 0) return (1u << bit) << shift;
  // An unknown name adds no bit but leaves the rest of the list in force.
  std::fprintf(stderr, "script: unknown button '%s'\n", name);
  return 0;
}

void ChompLine(char* line) {
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

void StopWhileLoading(void) {
  // A malformed line stops the whole script and reports it through InputScriptTimedOut.
  g_script.stop = true;
  g_script.timed_out = true;
}

// Waits add up in 64 bits and stop at the cap (in either direction), so no sum of "wait" lines
// can overflow; a countdown of the cap is already years of frames.
void AddWait(int64_t* pending_wait, long long frames) {
  const int64_t cap = kMaxScriptWait;
  // Example: "wait 10" then "wait -4" leaves 6 pending for the next entry. A negative total also
  // reaches the entry, and StepInputScript treats any wait of 0 or less as none.
  bool capped = frames > cap || frames < -cap;
  if (frames > cap) frames = cap;
  if (frames < -cap) frames = -cap;
  int64_t sum = *pending_wait + frames;
  capped |= sum > cap || sum < -cap;
  if (capped && !g_script.wait_cap_told) {
    g_script.wait_cap_told = true;
    std::fprintf(stderr, "script: waits add up to more than %lld frames; capped\n", (long long)cap);
  }
  if (sum > cap) sum = cap;
  if (sum < -cap) sum = -cap;
  *pending_wait = sum;
}

// A dump name is a path below the dump folder: not absolute, no ".." step.
bool DumpNameStaysInside(const char* name) {
  // Example: "a/../b" is refused at its ".." part, while "..x" is a plain name and passes.
  if (name[0] == '/' || name[0] == '\\') return false;
  for (const char* part = name; *part;) {
    size_t length = std::strcspn(part, "/\\");
    if (length == 2 && part[0] == '.' && part[1] == '.') return false;
    part += length;
    if (*part) ++part;
  }
  return true;
}

void ParseLine(char* line, int64_t* pending_wait) {
  // A '#' anywhere ends the line's content.
  if (char* comment = std::strchr(line, '#')) *comment = '\0';
  ChompLine(line);
  char command[64] = {}, argument[64] = {};
  int number = 0;
  // Only command and argument are used from this scan; each command rescans the line for its own
  // fields.
  int fields = std::sscanf(line, "%63s %63s %d", command, argument, &number);
  if (fields < 1) return;

  if (std::strcmp(command, "wait") == 0) {
    long long frames = 0;
    if (std::sscanf(line, "%*s %lld", &frames) == 1) AddWait(pending_wait, frames);
  } else if (std::strcmp(command, "turbo") == 0) {
    bool on = std::strcmp(argument, "on") == 0;
    if (!on && std::strcmp(argument, "off") != 0) {
      std::fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s\n", line);
      StopWhileLoading();
      return;
    }
    // The on/off state rides in bit 0 of the kind.
    NewEntry(kKindTurbo | (on ? 1u : 0u), 1, pending_wait);
  } else if (std::strcmp(command, "renderer") == 0) {
    if (std::strcmp(argument, "toggle") != 0) {
      std::fprintf(stderr, "script: expected 'renderer toggle': %s\n", line);
      StopWhileLoading();
      return;
    }
    // A renderer toggle shares the turbo kind and is told apart by key_command.
    if (ScriptEntry* entry = NewEntry(kKindTurbo, 1, pending_wait)) entry->key_command = kKeyCmd_ToggleRenderer;
  } else if (std::strcmp(command, "loadstate") == 0) {
    int slot = 0;
    std::sscanf(line, "%*s %d", &slot);
    // A missing slot gives 0, and only the low four bits count, so 17 runs slot 1.
    NewEntry(kKindLoadState | ((uint32_t)slot & 15u), 1, pending_wait);
  } else if (std::strcmp(command, "reset") == 0) {
    NewEntry(kKindReset, 1, pending_wait);
  } else if (std::strcmp(command, "forcepoke") == 0 || std::strcmp(command, "poke") == 0 ||
             std::strcmp(command, "pokefor") == 0) {
    unsigned address = 0;
    char hex[256] = {};
    int hold = 1;
    int read = std::sscanf(line, "%*s %x %255s %d", &address, hex, &hold);
    if (read < 2) return;
    int32_t length = 0;
    uint8_t* bytes = address < kWramSize ? ParseHexBytes(hex, address, &length) : nullptr;
    if (!bytes) return;
    // forcepoke is the only one of the three commands that starts with 'f'.
    bool force = command[0] == 'f';
    // Only pokefor takes a hold, and only one of at least 1; a plain poke or forcepoke acts for
    // one frame.
    if (std::strcmp(command, "pokefor") != 0 || read < 3 || hold < 1) hold = 1;
    ScriptEntry* entry = NewEntry(force ? kKindForcePoke : kKindPoke, hold, pending_wait);
    if (!entry) {
      std::free(bytes);
      return;
    }
    entry->address = address;
    entry->data = bytes;
    entry->length = length;
  } else if (std::strcmp(command, "until") == 0 || std::strcmp(command, "until16") == 0) {
    unsigned address = 0, value = 0;
    char op[8] = {};
    int timeout = kDefaultUntilTimeout;
    // "until16" has '1' at index 5 and compares two bytes; "until" has its terminator there and
    // compares one.
    uint8_t width = command[5] == '1' ? 2 : 1;
    int read = std::sscanf(line, "%*s %x %7s %x %d", &address, op, &value, &timeout);
    bool equal = std::strcmp(op, "==") == 0, differ = std::strcmp(op, "!=") == 0;
    // Both compared bytes must lie in work RAM, and only == and != are accepted.
    if (read < 3 || address >= kWramSize || address + width > kWramSize || (!equal && !differ)) {
      std::fprintf(stderr, "script: bad %s line: %s\n", command, line);
      return;
    }
    ScriptEntry* entry = NewEntry(kKindUntil, 1, pending_wait);
    if (!entry) return;
    entry->address = address;
    entry->compare_width = width;
    entry->negate = differ ? 1 : 0;
    entry->compare_value = (uint16_t)value;
    entry->timeout = read >= 4 ? timeout : kDefaultUntilTimeout;
  } else if (std::strcmp(command, "dump") == 0) {
    char name[64] = {};
    if (std::sscanf(line, "%*s %63s", name) != 1) return;
    if (!DumpNameStaysInside(name)) {
      std::fprintf(stderr, "script: dump name '%s' leaves the dump folder (absolute or with '..'); line dropped\n", name);
      return;
    }
    ScriptEntry* entry = NewEntry(kKindDump, 1, pending_wait);
    if (!entry) return;
    size_t size = std::strlen(name) + 1;
    entry->dump_name = (char*)std::malloc(size);
    // If the copy fails, the entry stays without a name and RunDump skips it.
    if (entry->dump_name) std::memcpy(entry->dump_name, name, size);
  } else if (std::strcmp(command, "quit") == 0) {
    NewEntry(kKindQuit, 1, pending_wait);
  } else if (std::strcmp(command, "press") == 0) {
    int hold = 1;
    std::sscanf(line, "%*s %*s %d", &hold);
    uint32_t buttons = ParseScriptButtons(argument) & kKindButtons;
    if (buttons & 0xFFFu) g_script.pads |= 1u;
    if (buttons & 0xFFF000u) g_script.pads |= 2u;
    // A press with no known button still holds for its frames, with nothing pressed.
    NewEntry(buttons, hold, pending_wait);
  } else {
    // An unknown command is reported and dropped; unlike a bad turbo or renderer line, it does not
    // stop the script.
    std::fprintf(stderr, "script: unknown command '%s'\n", command);
  }
}

uint32_t FrameNumber(void) { return (uint32_t)g_frame_counter; }

void EnterEntry(int32_t index) {
  // Past the last entry only the index moves, which ends StepInputScript's stepping.
  g_script.index = index;
  if (index < g_script.count) {
    g_script.acting = false;
    g_script.countdown = g_script.entries[index].wait;
  }
}

// "until": true when the run may go on to the next entry.
bool UntilHolds(ScriptEntry* entry) {
  uint16_t value = g_ram[entry->address];
  // The 16-bit value is little-endian: the byte at address is the low half.
  if (entry->compare_width == 2) value = (uint16_t)(value | g_ram[entry->address + 1] << 8);
  bool holds = (value == entry->compare_value) != (entry->negate != 0);
  if (!holds) {
    // elapsed counts the frames the condition failed. The script stops once elapsed passes
    // timeout, so a timeout of 0 stops on the first failing frame.
    if (++entry->elapsed > entry->timeout) {
      std::fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", FrameNumber(), entry->address,
                   entry->timeout);
      g_script.timed_out = true;
      g_script.stop = true;
    }
    return false;
  }
  std::fprintf(stderr, "script f=%u until %05X ok after %d frames\n", FrameNumber(), entry->address, entry->elapsed);
  return true;
}

void RunDump(const ScriptEntry* entry) {
  const char* dir = std::getenv("KORVANE_DUMP_DIR");
  bool wide = g_game_descriptor && g_game_descriptor->widescreen;
  // Four bytes per pixel, across the output width in widescreen and across 256 pixels otherwise.
  int32_t pitch = 4 * (wide ? g_output_width : 256);
  if (!entry->dump_name) return;
  // Without the dump-folder environment variable the folder is the empty string; a nonzero result
  // is reported as partial.
  int result = state_dump(dir ? dir : "", entry->dump_name, g_framebuffer, pitch, g_widescreen_margin,
                          g_output_height, FrameNumber());
  std::fprintf(stderr, "script f=%u dump %s %s\n", FrameNumber(), entry->dump_name, result ? "partial" : "ok");
}

void RunToggle(const ScriptEntry* entry) {
  if (entry->key_command) {
    HandleCommand((KeyCommand)entry->key_command, 1);
    std::fprintf(stderr, "script f=%u renderer=%s\n", FrameNumber(), (g_ppu_render_flags & 1u) ? "new" : "reference");
  } else {
    HostSetFastForward(entry->kind & 1u);
    std::fprintf(stderr, "script f=%u turbo %s\n", FrameNumber(), (entry->kind & 1u) ? "on" : "off");
  }
}

void AddForcePoke(const ScriptEntry* entry) {
  if (!GrowTo((void**)&g_script.pokes, &g_script.poke_capacity, g_script.poke_count + 1, 8, sizeof(ForcePoke)))
    return;
  ForcePoke* poke = &g_script.pokes[g_script.poke_count];
  // The poke keeps its own copy because InputScriptReset frees the entry's data separately. If
  // either allocation fails, the poke is dropped without a message.
  poke->data = (uint8_t*)std::malloc((size_t)entry->length);
  if (!poke->data) return;
  std::memcpy(poke->data, entry->data, (size_t)entry->length);
  poke->address = entry->address;
  poke->length = entry->length;
  g_script.poke_count++;
}

// The acting frame of a non-instant entry; the press's buttons, else 0.
uint32_t Act(const ScriptEntry* entry) {
  // Checked in this order, so each kind runs one action; any other kind is a press.
  uint32_t kind = entry->kind;
  if (kind & kKindLoadState) {
    if (g_host_runtime.state_slot_command) g_host_runtime.state_slot_command(2, (int32_t)(kind & 15u));
    ResyncAfterStateLoad();
  } else if (kind & kKindReset) {
    ResetConsole();
  } else if (kind & kKindPoke) {
    // The bounds are checked again here, at write time, besides at parse time.
    if (entry->address + (uint32_t)entry->length <= kWramSize)
      std::memcpy(g_ram + entry->address, entry->data, (size_t)entry->length);
  } else if (kind & kKindForcePoke) {
    AddForcePoke(entry);
  } else {
    return kind & kKindButtons;
  }
  return 0;
}

}  // namespace

uint32_t ParseScriptButtons(const char* text) {
  if (!text) return 0;
  uint32_t mask = 0;
  const char* part = text;
  while (*part) {
    size_t length = std::strcspn(part, "+,|");
    // An empty part, as in "a++b" or after a leading separator, or a name over 31 characters voids
    // the whole list.
    if (length == 0 || length > 31) return 0;
    char name[32];
    std::memcpy(name, part, length);
    name[length] = '\0';
    mask |= ParseOneButton(name);
    part += length;
    if (*part) part++;  // a separator at the very end is ignored
  }
  return mask;
}

bool LoadInputScript(const char* path) {
  InputScriptReset();
  uint8_t* text = nullptr;
  size_t length = 0;
  // Read whole through the regular-file check: a FIFO or a device given as the script must not
  // block start-up or fill memory.
  switch (path ? platform_read_regular_file(path, kScriptFileLimit, &text, &length) : kPlatformReadCannotOpen) {
    case kPlatformReadOk:
      break;
    case kPlatformReadNotFile:
      std::fprintf(stderr, "script: '%s' is not a regular file (a folder, pipe or device); running without a script\n",
                   path);
      return false;
    case kPlatformReadTooLarge:
      std::fprintf(stderr, "script: '%s' is larger than %zu MiB; running without a script\n", path,
                   kScriptFileLimit >> 20);
      return false;
    default:
      std::fprintf(stderr, "script: cannot open '%s'\n", path ? path : "");
      return false;
  }
  char line[256];
  int64_t pending_wait = 0;
  // Lines hold up to 255 characters; the rest of a longer one is dropped.
  size_t pos = 0;
  while (text_next_bounded_line((const char*)text, length, &pos, line, sizeof line)) ParseLine(line, &pending_wait);
  std::free(text);
  // A script whose lines gave no entries still returns true, and StepInputScript then returns 0
  // every frame.
  if (g_script.count > 0) {
    EnterEntry(0);
    std::fprintf(stderr, "script: loaded %d entries from '%s'\n", g_script.count, path);
  }
  return true;
}

void ApplyScriptForcePokes(void) {
  for (int32_t i = 0; i < g_script.poke_count; ++i) {
    const ForcePoke& poke = g_script.pokes[i];
    if (poke.address + (uint32_t)poke.length <= kWramSize)
      std::memcpy(g_ram + poke.address, poke.data, (size_t)poke.length);
  }
}

uint32_t StepInputScript(void) {
  // Force pokes go first and run even after the script has stopped or ended, so their values hold
  // for the rest of the run.
  ApplyScriptForcePokes();
  if (g_script.count == 0 || g_script.stop) return 0;
  while (g_script.index < g_script.count) {
    ScriptEntry* entry = &g_script.entries[g_script.index];
    if (!g_script.acting) {
      // Each call spends one frame of the wait; a wait of 0 or less passes at once.
      if (g_script.countdown > 0) {
        g_script.countdown--;
        return 0;
      }
      g_script.countdown = entry->hold;
      g_script.acting = true;
    }
    // A timed entry leaves the loop to act below. Instant entries run now and the loop moves to
    // the next one, so several instant entries can finish in one frame.
    if (!(entry->kind & kKindInstant)) break;
    if (entry->kind & kKindUntil) {
      // A failing until keeps its index and is checked again next frame, its wait already spent.
      if (!UntilHolds(entry)) return 0;
    } else if (entry->kind & kKindDump) {
      RunDump(entry);
    } else if (entry->kind & kKindTurbo) {
      RunToggle(entry);
    } else if (entry->kind & kKindQuit) {
      std::fprintf(stderr, "script f=%u quit\n", FrameNumber());
      g_script.stop = true;
    }
    EnterEntry(g_script.index + 1);
    if (g_script.stop) return 0;
  }
  if (g_script.index >= g_script.count) return 0;
  // Example for "press a 3" after "wait 2": calls 1 and 2 spend the wait, and calls 3 to 5 return
  // a's bit while countdown falls from 3 to 0. Call 6 returns 0 and enters the next entry. A hold
  // of 0 or less never acts.
  if (g_script.countdown < 1) {
    EnterEntry(g_script.index + 1);
    return 0;
  }
  g_script.countdown--;
  return Act(&g_script.entries[g_script.index]);
}

bool InputScriptStopped(void) { return g_script.stop; }
bool InputScriptTimedOut(void) { return g_script.timed_out; }
uint32_t InputScriptPads(void) { return g_script.pads; }

void InputScriptReset(void) {
  for (int32_t i = 0; i < g_script.count; ++i) {
    std::free(g_script.entries[i].data);
    std::free(g_script.entries[i].dump_name);
  }
  for (int32_t i = 0; i < g_script.poke_count; ++i) std::free(g_script.pokes[i].data);
  std::free(g_script.entries);
  std::free(g_script.pokes);
  // Zeroing also clears stop, timed_out, pads and the capped-wait flag, so the next script starts
  // fresh.
  g_script = Script{};
}
