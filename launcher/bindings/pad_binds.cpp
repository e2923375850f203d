/*
 * Keeps per-controller gamepad mappings in an ini file for any console described by a
 * PadBindsSpec. Each spec pointer claims one PadBindsStore from a fixed table. pad_binds_open
 * fills that store from the file: a [mapping] default, plus one [mapping.<guid>] device per slot,
 * named from [gamepads]. It then repairs group conflicts and rewrites the file when it was
 * unreadable, repaired or missing the spec's marker lines. Every query and edit goes through open,
 * which rereads only when the path changes. Every edit ends in pad_binds_write, which regenerates
 * the managed sections and keeps other sections and devices that did not fit in a slot.
 */
#include "launcher/bindings/pad_binds.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/bindings/bind_text.h"

namespace {

// Action keys of every [mapping] section, index-parallel to kPsxDefaults, 24 entries each. Sources
// are lowercase SDL gamepad button names, or an axis name with - or + for its direction.
constexpr const char* kPsxActions[] = {"up",    "down",  "left",    "right",  "triangle", "circle",
                                       "cross", "square", "l1",     "l2",     "r1",       "r2",
                                       "l3",    "r3",    "start",   "select", "ls_up",    "ls_down",
                                       "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
constexpr const char* kPsxDefaults[] = {"dpup",   "dpdown",  "dpleft",  "dpright",  "y",       "b",
                                        "a",      "x",       "leftshoulder", "lefttrigger", "rightshoulder",
                                        "righttrigger", "leftstick", "rightstick", "start", "back",
                                        "lefty-", "lefty+",  "leftx-",  "leftx+",   "righty-", "righty+",
                                        "rightx-", "rightx+"};
// Null-terminated. A file where no line starts with ls_ or rs_ counts as outdated and is rewritten
// on open, which adds the stick action lines with their default sources.
constexpr const char* kPsxMarkers[] = {"ls_", "rs_", nullptr};
// Becomes the top of the file only when the old file kept no lines outside the managed sections.
constexpr const char kPsxHeader[] =
    "; Pellmoor input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "\n";

// Index-parallel to kN64Defaults, 18 entries each.
constexpr const char* kN64Actions[] = {"a",          "b",         "z",          "start",       "dpad_up",
                                       "dpad_down",  "dpad_left", "dpad_right", "l",           "r",
                                       "c_up",       "c_down",    "c_left",     "c_right",     "stick_up",
                                       "stick_down", "stick_left", "stick_right"};
constexpr const char* kN64Defaults[] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                        "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-",
                                        "righty+", "rightx-", "rightx+",      "lefty-",  "lefty+",  "leftx-",
                                        "leftx+"};
constexpr const char kN64Header[] =
    "; valdrum input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n"
    "\n";

}  // namespace

const PadBindsSpec kPsxPadSpec = {kPsxActions, kPsxDefaults, 24, 4, 10, 9, kPsxHeader, kPsxMarkers, 0};
// Unlike the PSX spec, this one passes no marker list, so an N64 file is never rewritten just for
// lacking marker lines.
const PadBindsSpec kN64PadSpec = {kN64Actions, kN64Defaults, 18, 4, 15, 0, kN64Header, nullptr, 4};

// All state for one spec's file. default_map is the [mapping] section, where an empty string means
// none. devices are the editable per-GUID slots. loaded and path let pad_binds_open skip
// rereading. has_marker records whether read saw a marker line.
struct PadBindsStore {
  const PadBindsSpec* spec;
  char default_map[kPadBindsMaxActions][48];
  PadDeviceMap devices[kPadBindsMaxDevices];
  bool loaded;
  char path[1024];
  // Devices the file holds beyond the 16 slots: not edited here, but their lines are kept on every
  // rewrite because the game runtime reads them.
  std::vector<std::string> overflow_guids;
  bool has_marker;
};

namespace {

// g_store_used marks claimed slots; a slot is claimed on first use of its spec and never released.
PadBindsStore g_stores[QEL_PAD_MAX_STORES];
bool g_store_used[QEL_PAD_MAX_STORES];

// Clamped so a spec with a bad count never indexes past the fixed source arrays.
int32_t action_count(const PadBindsSpec* spec) { return std::clamp(spec->action_count, 0, (int32_t)kPadBindsMaxActions); }

bool is_white(char c) { return std::isspace((unsigned char)c) != 0; }

std::string trim_white(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_white(text[begin])) ++begin;
  while (end > begin && is_white(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Takes the text after '[' up to the first ']' or the line's end, lowercased and cut to 95
// characters: "[Mapping.03AB]" gives "mapping.03ab". GUIDs from section headers are therefore
// lowercase.
std::string section_name_of(const std::string& line_after_blanks) {
  size_t close = line_after_blanks.find(']', 1);
  std::string name = line_after_blanks.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  return binds_lower(name.substr(0, 95));
}

bool is_overflow(const PadBindsStore* store, const std::string& guid) {
  return std::find(store->overflow_guids.begin(), store->overflow_guids.end(), guid) != store->overflow_guids.end();
}

void note_overflow(PadBindsStore* store, const std::string& guid) {
  if (!guid.empty() && !is_overflow(store, guid)) store->overflow_guids.push_back(guid);
}

// Exact, case-sensitive match among used slots; a null store or a null or empty GUID gives null.
// Unlike pad_binds_device_map it never creates a slot.
PadDeviceMap* find_device(PadBindsStore* store, const char* guid) {
  if (!store || !guid || !*guid) return nullptr;
  for (PadDeviceMap& device : store->devices)
    if (device.used && std::strcmp(device.guid, guid) == 0) return &device;
  return nullptr;
}

// A positive spec width wins. Otherwise the width is the longest action name but at least 11, the
// length of "name_custom", so device lines align; a longest name of 8 characters still gives 11.
int32_t key_width(const PadBindsSpec* spec) {
  if (spec->key_width > 0) return spec->key_width;
  int32_t width = 11;
  for (int32_t i = 0; i < action_count(spec); ++i) width = std::max(width, (int32_t)std::strlen(spec->action_names[i]));
  return width;
}

// Left-aligns the key in width columns: width 11 and key "up" give "up" plus nine spaces, then " =
// " and the value. Only the padded prefix passes through the 160-byte buffer.
std::string entry_line(int32_t width, const char* key, const std::string& value) {
  char line[160];
  std::snprintf(line, sizeof line, "%-*s = ", width, key);
  return line + value + "\n";
}

// Opens the store and finds or creates the GUID's device; null for an empty GUID or a full store.
PadDeviceMap* open_device(const PadBindsSpec* spec, const char* path, const char* guid, PadBindsStore** store_out) {
  // The store is reported even when no device results, though callers use it only together with a
  // device.
  PadBindsStore* store = pad_binds_open(spec, path);
  *store_out = store;
  if (!store || !guid || !*guid) return nullptr;
  return pad_binds_device_map(store, guid);
}

}  // namespace

// Returns the store already claimed by this spec pointer, or else claims and zeroes the first free
// slot. With every slot taken it logs to stderr and returns null, which the callers below turn
// into defaults or no action.
PadBindsStore* pad_binds_store_slot(const PadBindsSpec* spec) {
  for (int32_t i = 0; i < QEL_PAD_MAX_STORES; ++i)
    if (g_store_used[i] && g_stores[i].spec == spec) return &g_stores[i];
  for (int32_t i = 0; i < QEL_PAD_MAX_STORES; ++i)
    if (!g_store_used[i]) {
      g_store_used[i] = true;
      g_stores[i] = PadBindsStore{};
      g_stores[i].spec = spec;
      return &g_stores[i];
    }
  std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise QEL_PAD_MAX_STORES\n", (const void*)spec);
  return nullptr;
}

void pad_binds_default_map(const PadBindsSpec* spec, char (*sources)[48]) {
  for (int32_t i = 0; i < action_count(spec); ++i) binds_copy(sources[i], 48, spec->default_sources[i]);
}

// Returns the existing slot for the GUID, or fills the first unused one with the spec default
// deadzone and the spec default sources, each overlaid by a non-empty [mapping] entry. A GUID that
// gets a slot leaves the overflow list; with every slot used the result is null, and read then
// records the GUID as overflow.
PadDeviceMap* pad_binds_device_map(PadBindsStore* store, const char* guid) {
  if (!store || !guid || !*guid) return nullptr;
  if (PadDeviceMap* found = find_device(store, guid)) return found;
  for (PadDeviceMap& device : store->devices) {
    if (device.used) continue;
    device = PadDeviceMap{};
    device.used = true;
    binds_copy(device.guid, sizeof device.guid, guid);
    device.deadzone = store->spec->default_deadzone;
    pad_binds_default_map(store->spec, device.sources);
    for (int32_t i = 0; i < action_count(store->spec); ++i)
      if (store->default_map[i][0]) binds_copy(device.sources[i], 48, store->default_map[i]);
    store->overflow_guids.erase(std::remove(store->overflow_guids.begin(), store->overflow_guids.end(), device.guid),
                                store->overflow_guids.end());
    return &device;
  }
  return nullptr;
}

// Applies one key = value line to the matching action and ignores unknown keys. Only the first
// comma-separated source is kept, trimmed and lowercased, and "none" or "disabled" become empty: "
// A, B" yields "a". The value is cut to 47 characters so it fits the 48-byte row.
void pad_binds_parse_entry(const PadBindsSpec* spec, char (*sources)[48], const char* key, const char* value) {
  std::string name = binds_lower(std::string(key ? key : "").substr(0, 31));
  for (int32_t i = 0; i < action_count(spec); ++i) {
    if (name != spec->action_names[i]) continue;
    std::string text = std::string(value ? value : "").substr(0, 47);
    text = binds_lower(trim_white(text.substr(0, text.find(','))));
    if (text == "none" || text == "disabled") text.clear();
    binds_copy(sources[i], 48, text.c_str());
    return;
  }
}

// Within the spec's action group, a source equal to another group action's default, while that
// action still holds its own default, goes back to its own default, so one source does not sit on
// two actions. Example: slot i defaults to b and slot j to y; if i reads "y" while j still reads
// "y", i becomes "b". Empty and already-default sources are skipped. Returns whether anything
// changed.
bool pad_binds_repair_group(const PadBindsSpec* spec, char (*sources)[48]) {
  int32_t count = action_count(spec);
  int32_t begin = std::clamp(spec->group_start, 0, count);
  int32_t end = std::clamp(spec->group_start + spec->group_count, begin, count);
  bool changed = false;
  for (int32_t i = begin; i < end; ++i) {
    if (!sources[i][0] || std::strcmp(sources[i], spec->default_sources[i]) == 0) continue;
    for (int32_t j = begin; j < end; ++j) {
      if (j == i || std::strcmp(spec->default_sources[j], sources[i]) != 0) continue;
      if (std::strcmp(sources[j], spec->default_sources[j]) != 0) continue;
      binds_copy(sources[i], 48, spec->default_sources[i]);
      changed = true;
      break;
    }
  }
  return changed;
}

// Resets the store to spec defaults with no devices, then rebuilds it from the file; a null or
// unreadable path returns false and leaves the defaults. Devices get slots in the order their
// [mapping.<guid>] header or [gamepads] entry first appears; GUIDs beyond the slots become
// overflow.
bool pad_binds_read(PadBindsStore* store, const char* path) {
  const PadBindsSpec* spec = store->spec;
  for (auto& source : store->default_map) source[0] = '\0';
  pad_binds_default_map(spec, store->default_map);
  for (PadDeviceMap& device : store->devices) device = PadDeviceMap{};
  store->overflow_guids.clear();
  store->has_marker = false;
  std::string text;
  if (!path || !binds_read_text(path, &text)) return false;

  std::string section;
  for (std::string raw : binds_split_lines(text)) {
    std::string lead = raw.substr(raw.find_first_not_of(" \t\r\n\v\f") == std::string::npos
                                      ? raw.size()
                                      : raw.find_first_not_of(" \t\r\n\v\f"));
    // The marker check looks at every line after leading whitespace is stripped, comments included
    // and in any section.
    if (spec->marker_prefixes)
      for (const char* const* marker = spec->marker_prefixes; *marker; ++marker)
        if (lead.compare(0, std::strlen(*marker), *marker) == 0) store->has_marker = true;
    std::string line = trim_white(raw.substr(0, 255));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = section_name_of(line);
      // The header alone claims a slot, so the device is kept even if none of its lines parse; the
      // GUID is capped at 39 characters.
      if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) {
        std::string guid = section.substr(8, 39);
        if (!pad_binds_device_map(store, guid.c_str())) note_overflow(store, guid);
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim_white(line.substr(0, eq));
    std::string value = trim_white(line.substr(eq + 1));
    if (section == "gamepads") {
      std::string guid = binds_lower(key.substr(0, 39));
      if (guid.empty()) continue;
      PadDeviceMap* device = pad_binds_device_map(store, guid.c_str());
      if (device)
        binds_copy(device->name, sizeof device->name, value.c_str());
      else
        note_overflow(store, guid);
    } else if (section == "mapping") {
      pad_binds_parse_entry(spec, store->default_map, key.c_str(), value.c_str());
    } else if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) {
      // Looks up and never creates: a device whose header overflowed has no slot, and
      // pad_binds_write copies its lines verbatim instead.
      PadDeviceMap* device = find_device(store, section.substr(8, 39).c_str());
      if (!device) continue;
      std::string name = binds_lower(key.substr(0, 31));
      if (name == "deadzone") {
        // atoi gives 0 for a non-number; the result is clamped to 0..100.
        device->deadzone = std::clamp((int32_t)std::atoi(value.c_str()), 0, 100);
      } else if (name == "name_custom") {
        device->name_custom = std::atoi(value.c_str()) != 0 ? 1 : 0;
      } else if (name == "name") {
        // The [gamepads] name wins whichever section comes first, since that one is copied
        // unconditionally; write never emits a name line here.
        if (!device->name[0]) binds_copy(device->name, sizeof device->name, value.c_str());
      } else {
        pad_binds_parse_entry(spec, device->sources, key.c_str(), value.c_str());
      }
    }
  }
  return true;
}

// Regenerates the whole file in this order: retained text, [gamepads] names, [mapping], one
// [mapping.<guid>] per used slot, then overflow device sections. It is published in one call, and
// that result is returned.
bool pad_binds_write(PadBindsStore* store) {
  const PadBindsSpec* spec = store->spec;
  int32_t width = key_width(spec);
  int32_t count = action_count(spec);

  // What the old file holds outside the managed sections stays; so do the lines of devices beyond
  // the store's slots.
  std::string old_text, retained, overflow_names, overflow_sections;
  // A read failure leaves old_text empty, so nothing is retained and the spec header is used.
  binds_read_text(store->path, &old_text);
  // kKeep copies lines, kDrop discards sections rebuilt from memory, kGamepads keeps only overflow
  // entries, and kOverflowSection copies the section of a device with no slot.
  enum { kKeep, kDrop, kGamepads, kOverflowSection } mode = kKeep;
  size_t start = 0;
  while (start < old_text.size()) {
    size_t end = old_text.find('\n', start);
    if (end == std::string::npos) end = old_text.size();
    std::string piece = old_text.substr(start, end - start);
    start = end + 1;
    // Blank lines are dropped everywhere, kept sections included; the rebuilt sections add their
    // own blank separators.
    if (piece.empty()) continue;
    size_t at = piece.find_first_not_of(" \t");
    if (at != std::string::npos && piece[at] == '[') {
      std::string name = section_name_of(piece.substr(at));
      if (name == "gamepads") {
        mode = kGamepads;
      } else if (name == "mapping") {
        mode = kDrop;
      } else if (name.compare(0, 8, "mapping.") == 0) {
        // A mapping.<guid> section is kept whole only for an overflow GUID; otherwise it is
        // dropped, because the slot's section is regenerated.
        mode = is_overflow(store, name.substr(8, 39)) ? kOverflowSection : kDrop;
        if (mode == kOverflowSection) overflow_sections += piece + "\n";
        continue;
      } else {
        mode = kKeep;
      }
      // Headers of unmanaged sections are kept; [gamepads] and [mapping] headers are not, since
      // new ones are written.
      if (mode == kKeep) retained += piece + "\n";
      continue;
    }
    if (mode == kKeep) {
      retained += piece + "\n";
    } else if (mode == kOverflowSection) {
      overflow_sections += piece + "\n";
    } else if (mode == kGamepads) {
      size_t eq = piece.find('=');
      std::string guid = eq == std::string::npos ? "" : binds_lower(trim_white(piece.substr(0, eq)).substr(0, 39));
      // Only entries for overflow GUIDs survive from the old [gamepads]; comments and entries for
      // slotted devices are dropped and rebuilt.
      if (!guid.empty() && is_overflow(store, guid)) overflow_names += piece + "\n";
    }
  }

  // Lines before the first section start in kKeep, so a file's own leading comments replace the
  // spec header on every rewrite.
  std::string text = retained.empty() ? std::string(spec->header_text) : retained;
  if (!text.empty() && text.back() != '\n') text += '\n';

  std::string names;
  for (const PadDeviceMap& device : store->devices)
    if (device.used && device.name[0])
      names += binds_printable(device.guid) + " = " + binds_printable(device.name) + "\n";
  names += overflow_names;
  if (!names.empty()) text += "[gamepads]\n" + names + "\n";

  text += "[mapping]\n";
  for (int32_t i = 0; i < count; ++i)
    text += entry_line(width, spec->action_names[i], store->default_map[i][0] ? store->default_map[i] : "none");
  text += "\n";

  for (const PadDeviceMap& device : store->devices) {
    if (!device.used) continue;
    text += "[mapping." + binds_printable(device.guid) + "]\n";
    text += entry_line(width, "deadzone", std::to_string(std::clamp(device.deadzone, 0, 100)));
    text += entry_line(width, "name_custom", device.name_custom ? "1" : "0");
    for (int32_t i = 0; i < count; ++i)
      text += entry_line(width, spec->action_names[i], device.sources[i][0] ? binds_printable(device.sources[i]) : "none");
    text += "\n";
  }
  if (!overflow_sections.empty()) text += overflow_sections + "\n";
  return binds_publish_text(store->path, text);
}

// Returns the cached store when it is loaded for the same non-null path; otherwise it rereads, so
// a null path, meaning "input.ini", always rereads. The file is rewritten when it could not be
// read, when a group repair changed sources, or when the spec has markers and the file had none.
PadBindsStore* pad_binds_open(const PadBindsSpec* spec, const char* path) {
  PadBindsStore* store = pad_binds_store_slot(spec);
  if (!store) return nullptr;
  if (store->loaded && path && std::strcmp(path, store->path) == 0) return store;
  binds_copy(store->path, sizeof store->path, path ? path : "input.ini");
  bool readable = pad_binds_read(store, store->path);
  bool changed = pad_binds_repair_group(spec, store->default_map);
  for (PadDeviceMap& device : store->devices)
    if (device.used) changed = pad_binds_repair_group(spec, device.sources) || changed;
  bool outdated = spec->marker_prefixes && spec->marker_prefixes[0] && !store->has_marker;
  if (!readable || changed || outdated) pad_binds_write(store);
  store->loaded = true;
  return store;
}

// Clearing loaded makes the next open reread even when the path is unchanged.
PadBindsStore* pad_binds_reload(const PadBindsSpec* spec, const char* path) {
  PadBindsStore* store = pad_binds_store_slot(spec);
  if (!store) return nullptr;
  store->loaded = false;
  return pad_binds_open(spec, path);
}

// Joins name to file_path's folder, taken up to its last / or \: "cfg/game.ini" with "input.ini"
// gives "cfg/input.ini". With no separator or no file_path the result is just name; an empty name
// yields an empty string.
void pad_binds_sibling_path(const char* file_path, const char* name, char* out, size_t size) {
  if (!out || size == 0) return;
  if (!name || !*name) {
    out[0] = '\0';
    return;
  }
  std::string folder;
  if (file_path) {
    const char* slash = std::strrchr(file_path, '/');
    const char* back = std::strrchr(file_path, '\\');
    const char* last = slash > back ? slash : back;
    if (last) folder.assign(file_path, (size_t)(last - file_path + 1));
  }
  binds_copy(out, size, (folder + name).c_str());
}

// An unknown device gets the spec default without being added; stored values are clamped to
// 0..100.
int32_t pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* guid) {
  PadBindsStore* store = pad_binds_open(spec, path);
  PadDeviceMap* device = find_device(store, guid);
  return device ? std::clamp(device->deadzone, 0, 100) : spec->default_deadzone;
}

int32_t pad_binds_device_count(const PadBindsSpec* spec, const char* path) {
  PadBindsStore* store = pad_binds_open(spec, path);
  if (!store) return 0;
  int32_t count = 0;
  for (const PadDeviceMap& device : store->devices) count += device.used ? 1 : 0;
  return count;
}

// Finds the index-th used slot in slot order, the order device_count counts. A name that
// binds_pad_name_usable rejects is replaced by a fixed label, followed by the GUID's last 8
// characters when the GUID has at least 8.
bool pad_binds_device_at(const PadBindsSpec* spec, const char* path, int32_t index, char* guid, size_t guid_size,
                         char* name, size_t name_size) {
  PadBindsStore* store = pad_binds_open(spec, path);
  if (!store || index < 0) return false;
  for (const PadDeviceMap& device : store->devices) {
    if (!device.used || index-- > 0) continue;
    binds_copy(guid, guid_size, device.guid);
    if (binds_pad_name_usable(device.name)) {
      binds_copy(name, name_size, device.name);
    } else {
      size_t n = std::strlen(device.guid);
      std::string text = n >= 8 ? std::string("Controller \xE2\x80\xA6") + (device.guid + n - 8) : "Controller";
      binds_copy(name, name_size, text.c_str());
    }
    return true;
  }
  return false;
}

void pad_binds_device_name(const PadBindsSpec* spec, const char* path, const char* guid, char* out, size_t size) {
  PadDeviceMap* device = find_device(pad_binds_open(spec, path), guid);
  binds_copy(out, size, device ? device->name : "");
}

bool pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* guid) {
  PadDeviceMap* device = find_device(pad_binds_open(spec, path), guid);
  return device && device->name_custom;
}

// Falls back from the device's source to the [mapping] default, then the spec default, then
// "(unbound)". A device action set to none therefore shows the default it falls back to.
void pad_binds_binding_label(const PadBindsSpec* spec, const char* path, const char* guid, int32_t action, char* out,
                             size_t size) {
  PadBindsStore* store = pad_binds_open(spec, path);
  if (action < 0 || action >= action_count(spec)) {
    binds_copy(out, size, "(unbound)");
    return;
  }
  const char* text = "";
  if (PadDeviceMap* device = find_device(store, guid)) text = device->sources[action];
  if (!*text && store) text = store->default_map[action];
  if (!*text) text = spec->default_sources[action];
  binds_copy(out, size, *text ? text : "(unbound)");
}

// Clears the slot and rewrites the file, which drops the device's [gamepads] entry and its
// [mapping.<guid>] section; an unknown GUID changes nothing.
void pad_binds_forget_device(const PadBindsSpec* spec, const char* path, const char* guid) {
  PadBindsStore* store = pad_binds_open(spec, path);
  PadDeviceMap* device = find_device(store, guid);
  if (!device) return;
  *device = PadDeviceMap{};
  pad_binds_write(store);
}

// Creates the device on first sight. The SDL name replaces the stored one unless a custom name is
// set and non-empty. A negative deadzone keeps the current value, and anything above 100 becomes
// 100. The file is rewritten on every call that finds or creates a device.
void pad_binds_note_device(const PadBindsSpec* spec, const char* path, const char* guid, const char* sdl_name,
                           int32_t deadzone) {
  PadBindsStore* store;
  PadDeviceMap* device = open_device(spec, path, guid, &store);
  if (!device) return;
  if (binds_pad_name_usable(sdl_name) && (!device->name_custom || !device->name[0]))
    binds_copy(device->name, sizeof device->name, sdl_name);
  if (deadzone >= 0) device->deadzone = std::min(deadzone, 100);
  pad_binds_write(store);
}

// An empty name is ignored; otherwise the name is stored and marked custom, so later SDL names do
// not replace it.
void pad_binds_rename_device(const PadBindsSpec* spec, const char* path, const char* guid, const char* name) {
  if (!name || !*name) return;
  PadBindsStore* store;
  PadDeviceMap* device = open_device(spec, path, guid, &store);
  if (!device) return;
  binds_copy(device->name, sizeof device->name, name);
  device->name_custom = 1;
  pad_binds_write(store);
}

// Restores the spec defaults only, not the store's [mapping] entries that a newly created device
// starts from.
void pad_binds_reset_device(const PadBindsSpec* spec, const char* path, const char* guid) {
  PadBindsStore* store;
  PadDeviceMap* device = open_device(spec, path, guid, &store);
  if (!device) return;
  pad_binds_default_map(spec, device->sources);
  pad_binds_write(store);
}

// An empty name keeps the current one. A negative deadzone means the spec default, floored at 0,
// and values above 100 become 100. Returns whether the file was published.
bool pad_binds_save_device(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                           int32_t custom, int32_t deadzone) {
  PadBindsStore* store;
  PadDeviceMap* device = open_device(spec, path, guid, &store);
  if (!device) return false;
  if (name && *name) binds_copy(device->name, sizeof device->name, name);
  device->name_custom = custom ? 1 : 0;
  device->deadzone = std::min(deadzone >= 0 ? deadzone : std::max(spec->default_deadzone, 0), 100);
  return pad_binds_write(store);
}

// kind 1 stores the SDL button name for index. kind 2 stores the axis name plus - for a negative
// sign and + otherwise, so the left-stick Y axis with sign -1 gives "lefty-". Any other kind
// stores an empty source, which unbinds. An axis without an SDL name is written as "axis" plus the
// sign.
void pad_binds_set_binding(const PadBindsSpec* spec, const char* path, const char* guid, int32_t action, int32_t kind,
                           int32_t index, int32_t sign) {
  if (action < 0 || action >= action_count(spec)) return;
  PadBindsStore* store;
  PadDeviceMap* device = open_device(spec, path, guid, &store);
  if (!device) return;
  std::string source;
  if (kind == 1) {
    const char* name = SDL_GetGamepadStringForButton((SDL_GamepadButton)index);
    source = name ? name : "";
  } else if (kind == 2) {
    const char* name = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)index);
    source = std::string(name && *name ? name : "axis") + (sign < 0 ? '-' : '+');
  }
  binds_copy(device->sources[action], 48, source.c_str());
  pad_binds_write(store);
}

// ---- Per-spec wrappers. ----

int32_t psx_pad_deadzone(const char* path, const char* guid) { return pad_binds_deadzone(&kPsxPadSpec, path, guid); }
// Each wrapper fixes the spec, so all PSX calls share the one store claimed by kPsxPadSpec.
void psx_pad_forget(const char* path, const char* guid) { pad_binds_forget_device(&kPsxPadSpec, path, guid); }
void psx_pad_reload(const char* path) { pad_binds_reload(&kPsxPadSpec, path); }
bool psx_pad_device_at(const char* path, int32_t index, char* guid, size_t guid_size, char* name, size_t name_size) {
  return pad_binds_device_at(&kPsxPadSpec, path, index, guid, guid_size, name, name_size);
}
int32_t psx_pad_device_count(const char* path) { return pad_binds_device_count(&kPsxPadSpec, path); }
void psx_pad_binding_label(const char* path, const char* guid, int32_t action, char* out, size_t size) {
  pad_binds_binding_label(&kPsxPadSpec, path, guid, action, out, size);
}
void psx_pad_device_name(const char* path, const char* guid, char* out, size_t size) {
  pad_binds_device_name(&kPsxPadSpec, path, guid, out, size);
}
bool psx_pad_name_is_custom(const char* path, const char* guid) {
  return pad_binds_name_is_custom(&kPsxPadSpec, path, guid);
}
void psx_pad_note_device(const char* path, const char* guid, const char* sdl_name, int32_t deadzone) {
  pad_binds_note_device(&kPsxPadSpec, path, guid, sdl_name, deadzone);
}
void psx_pad_rename(const char* path, const char* guid, const char* name) {
  pad_binds_rename_device(&kPsxPadSpec, path, guid, name);
}
void psx_pad_reset(const char* path, const char* guid) { pad_binds_reset_device(&kPsxPadSpec, path, guid); }
bool psx_pad_save_device(const char* path, const char* guid, const char* name, int32_t custom, int32_t deadzone) {
  return pad_binds_save_device(&kPsxPadSpec, path, guid, name, custom, deadzone);
}
void psx_pad_set_binding(const char* path, const char* guid, int32_t action, int32_t kind, int32_t index, int32_t sign) {
  pad_binds_set_binding(&kPsxPadSpec, path, guid, action, kind, index, sign);
}

// The N64 wrappers likewise share the store claimed by kN64PadSpec.
void n64_pad_forget(const char* path, const char* guid) { pad_binds_forget_device(&kN64PadSpec, path, guid); }
void n64_pad_reload(const char* path) { pad_binds_reload(&kN64PadSpec, path); }
void n64_pad_binding_label(const char* path, const char* guid, int32_t action, char* out, size_t size) {
  pad_binds_binding_label(&kN64PadSpec, path, guid, action, out, size);
}
bool n64_pad_name_is_custom(const char* path, const char* guid) {
  return pad_binds_name_is_custom(&kN64PadSpec, path, guid);
}
void n64_pad_note_device(const char* path, const char* guid, const char* sdl_name, int32_t deadzone) {
  pad_binds_note_device(&kN64PadSpec, path, guid, sdl_name, deadzone);
}
void n64_pad_rename(const char* path, const char* guid, const char* name) {
  pad_binds_rename_device(&kN64PadSpec, path, guid, name);
}
void n64_pad_reset(const char* path, const char* guid) { pad_binds_reset_device(&kN64PadSpec, path, guid); }
bool n64_pad_save_device(const char* path, const char* guid, const char* name, int32_t custom, int32_t deadzone) {
  return pad_binds_save_device(&kN64PadSpec, path, guid, name, custom, deadzone);
}
void n64_pad_set_binding(const char* path, const char* guid, int32_t action, int32_t kind, int32_t index, int32_t sign) {
  pad_binds_set_binding(&kN64PadSpec, path, guid, action, kind, index, sign);
}
// Puts "input.ini" in the same folder as file_path.
void n64_pad_sibling_path(const char* file_path, char* out, size_t size) {
  pad_binds_sibling_path(file_path, "input.ini", out, size);
}
