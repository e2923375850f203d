// input.ini: one console family's gamepad layout (the [mapping] every pad starts from) and one
// layout per pad model it has seen, keyed by SDL joystick GUID, with a display name, a deadzone and
// a flag for names the player chose. The family's game runtime reads the same file; the launcher
// rewrites it whole after every change and keeps the lines of sections it does not manage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum : int32_t { kPadBindsMaxActions = 24, kPadBindsMaxDevices = 16, QEL_PAD_MAX_STORES = 4 };

struct PadBindsSpec {
  const char* const* action_names;
  const char* const* default_sources;
  int32_t action_count;
  int32_t group_count;  // actions in the exclusive group (the four directions)
  int32_t default_deadzone;
  int32_t key_width;  // 0 or less: the longest action name, at least 11
  const char* header_text;
  const char* const* marker_prefixes;  // null-terminated, or null
  int32_t group_start;
};

extern const PadBindsSpec kPsxPadSpec;
extern const PadBindsSpec kN64PadSpec;

struct PadDeviceMap {
  char guid[40];
  char name[64];
  int32_t name_custom;
  int32_t deadzone;
  char sources[kPadBindsMaxActions][48];
  bool used;
};

struct PadBindsStore;

PadBindsStore* pad_binds_store_slot(const PadBindsSpec* spec);
PadBindsStore* pad_binds_open(const PadBindsSpec* spec, const char* path);
PadBindsStore* pad_binds_reload(const PadBindsSpec* spec, const char* path);
// Reads the file into the store (defaults when it cannot be opened); false when it could not.
bool pad_binds_read(PadBindsStore* store, const char* path);
// Rewrites the whole file at the store's path; false when it could not be written.
bool pad_binds_write(PadBindsStore* store);
void pad_binds_parse_entry(const PadBindsSpec* spec, char (*sources)[48], const char* key, const char* value);
void pad_binds_default_map(const PadBindsSpec* spec, char (*sources)[48]);
PadDeviceMap* pad_binds_device_map(PadBindsStore* store, const char* guid);
bool pad_binds_repair_group(const PadBindsSpec* spec, char (*sources)[48]);
void pad_binds_sibling_path(const char* file_path, const char* name, char* out, size_t size);

int32_t pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* guid);
int32_t pad_binds_device_count(const PadBindsSpec* spec, const char* path);
bool pad_binds_device_at(const PadBindsSpec* spec, const char* path, int32_t index, char* guid, size_t guid_size,
                         char* name, size_t name_size);
void pad_binds_device_name(const PadBindsSpec* spec, const char* path, const char* guid, char* out, size_t size);
bool pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* guid);
void pad_binds_binding_label(const PadBindsSpec* spec, const char* path, const char* guid, int32_t action, char* out,
                             size_t size);
void pad_binds_forget_device(const PadBindsSpec* spec, const char* path, const char* guid);
void pad_binds_note_device(const PadBindsSpec* spec, const char* path, const char* guid, const char* sdl_name,
                           int32_t deadzone);
void pad_binds_rename_device(const PadBindsSpec* spec, const char* path, const char* guid, const char* name);
void pad_binds_reset_device(const PadBindsSpec* spec, const char* path, const char* guid);
bool pad_binds_save_device(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                           int32_t custom, int32_t deadzone);
void pad_binds_set_binding(const PadBindsSpec* spec, const char* path, const char* guid, int32_t action, int32_t kind,
                           int32_t index, int32_t sign);

// PlayStation wrappers.
int32_t psx_pad_deadzone(const char* path, const char* guid);
void psx_pad_forget(const char* path, const char* guid);
void psx_pad_reload(const char* path);
bool psx_pad_device_at(const char* path, int32_t index, char* guid, size_t guid_size, char* name, size_t name_size);
int32_t psx_pad_device_count(const char* path);
void psx_pad_binding_label(const char* path, const char* guid, int32_t action, char* out, size_t size);
void psx_pad_device_name(const char* path, const char* guid, char* out, size_t size);
bool psx_pad_name_is_custom(const char* path, const char* guid);
void psx_pad_note_device(const char* path, const char* guid, const char* sdl_name, int32_t deadzone);
void psx_pad_rename(const char* path, const char* guid, const char* name);
void psx_pad_reset(const char* path, const char* guid);
bool psx_pad_save_device(const char* path, const char* guid, const char* name, int32_t custom, int32_t deadzone);
void psx_pad_set_binding(const char* path, const char* guid, int32_t action, int32_t kind, int32_t index, int32_t sign);

// N64 wrappers.
void n64_pad_forget(const char* path, const char* guid);
void n64_pad_reload(const char* path);
void n64_pad_binding_label(const char* path, const char* guid, int32_t action, char* out, size_t size);
bool n64_pad_name_is_custom(const char* path, const char* guid);
void n64_pad_note_device(const char* path, const char* guid, const char* sdl_name, int32_t deadzone);
void n64_pad_rename(const char* path, const char* guid, const char* name);
void n64_pad_reset(const char* path, const char* guid);
bool n64_pad_save_device(const char* path, const char* guid, const char* name, int32_t custom, int32_t deadzone);
void n64_pad_set_binding(const char* path, const char* guid, int32_t action, int32_t kind, int32_t index, int32_t sign);
void n64_pad_sibling_path(const char* file_path, char* out, size_t size);
