// The host bridge of the run window: the config.ini keys the launcher edits directly (imported
// before the window opens, rewritten after it closes when they changed), the window-size file
// "launcher-window.ini", and the netplay launch-record hand-off with its status file.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherSettings;
struct LauncherDescriptor;

enum BridgeValueType : int32_t {
  kBridgeInteger = 0,
  kBridgeBool,
  kBridgeString,
  kBridgeOutputMethod,   // "SDL", "SDL-Software", "OpenGL"
  kBridgeVsync,          // 1 on, 2 off, 3 adaptive
  kBridgeDisplayAspect,  // "4:3", "8:7", "1:1"
};

struct SettingsBridgeRow {
  const char* section;
  const char* key;
  size_t field_offset;  // into LauncherSettings
  size_t field_size;
  int32_t LauncherDescriptor::*capability;  // null: always bridged
  BridgeValueType type;
  int32_t min;
  int32_t max;
};

enum : int32_t { kSettingsBridgeRowCount = 26 };
extern const SettingsBridgeRow kSettingsBridgeRows[kSettingsBridgeRowCount];

// Reads the bridged keys of the descriptor's config.ini into the settings (SNES descriptors only).
void qel_import_config_ini(LauncherSettings* settings, const LauncherDescriptor* descriptor);
// Rewrites the bridged keys whose value differs from the snapshot taken before the window ran.
void qel_export_config_ini(const LauncherSettings* current, const LauncherSettings* snapshot,
                           const LauncherDescriptor* descriptor);
// Parses one value of the row into the settings; a value that does not parse changes nothing.
bool qel_bridge_parse_value(const SettingsBridgeRow* row, const char* text, LauncherSettings* settings);
// The text a value of the row is written as, or null when the row's value is not written as a word
// (strings) or lies outside the row's range.
const char* qel_bridge_value_word(const SettingsBridgeRow* row, int32_t value, char* buffer, size_t size);

// A window dimension in logical units: 200..16384, else 0.
int32_t qel_parse_window_dimension(const char* text);
// "launcher-window.ini" beside the descriptor's config.ini; false when there is no such path.
bool qel_window_size_path(const LauncherDescriptor* descriptor, char* out, size_t size);
// Replaces width and height only when the file gives both, valid.
void qel_window_size_read(const char* path, int32_t* width, int32_t* height);
// Writes the pair when both lie in 200..16384; otherwise the old file stays.
void qel_window_size_write(const char* path, int32_t width, int32_t height);

// Settles the launch record named by TREVANT_NETPLAY_LAUNCH without a window. False when there is
// none; else the result (LAUNCH or QUIT) is in *result and the status file is written.
bool qel_netplay_handoff(LauncherSettings* settings, const LauncherDescriptor* descriptor, const char* incoming_rom,
                         char* rom_out, size_t rom_out_size, int32_t* result);
// "<record>.status": {"ok":true} or {"ok":false,"why":"<reason>"} on one line.
void qel_handoff_write_status(const char* record_path, bool ok, const char* reason);
