// The config.ini keys the launcher edits directly, and the window-size file.
#include "launcher/shell/settings_bridge.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config/text_util.h"
#include "host/launcher_records.h"
#include "launcher/model/ini_file.h"
#include "launcher/shell/run_window.h"
#include "platform/platform.h"

namespace {

// Each row locates its field by byte offset and size. For example, BRIDGE_ELEMENT(source, 1) gives
// the offset of source[1] and the size of one element, so the player 1 and player 2 rows share one
// array field.
#define BRIDGE_FIELD(field) offsetof(LauncherSettings, field), sizeof(LauncherSettings::field)
#define BRIDGE_ELEMENT(field, index) \
  offsetof(LauncherSettings, field) + (index) * sizeof(LauncherSettings::field[0]), sizeof(LauncherSettings::field[0])

using D = LauncherDescriptor;

}  // namespace

// Maps each section and key to a LauncherSettings field. Each row also names an optional
// descriptor capability that must be nonzero for the row to be imported or exported, a value kind,
// and an inclusive min..max range that bounds numbers on import and every numeric kind on export.
const SettingsBridgeRow kSettingsBridgeRows[kSettingsBridgeRowCount] = {
    {"Graphics", "WindowScale", BRIDGE_FIELD(window_scale), nullptr, kBridgeInteger, 1, 8},
    {"Graphics", "Fullscreen", BRIDGE_FIELD(fullscreen), nullptr, kBridgeInteger, 0, 2},
    {"Graphics", "IgnoreAspectRatio", BRIDGE_FIELD(ignore_aspect_ratio), nullptr, kBridgeBool, 0, 1},
    {"Graphics", "LinearFiltering", BRIDGE_FIELD(linear_filtering), nullptr, kBridgeBool, 0, 1},
    {"Graphics", "OutputMethod", BRIDGE_FIELD(output_method), nullptr, kBridgeOutputMethod, 0, 2},
    {"Graphics", "Shader", BRIDGE_FIELD(shader), &D::shader_capability, kBridgeString, 0, 0},
    {"Graphics", "DisplayAspect", BRIDGE_FIELD(display_aspect), &D::display_aspect_capability, kBridgeDisplayAspect, 0, 2},
    {"Graphics", "FrameBlend", BRIDGE_FIELD(frame_blend), &D::frame_blend_capability, kBridgeBool, 0, 1},
    {"Graphics", "VSync", BRIDGE_FIELD(vsync), &D::vsync_capability, kBridgeVsync, 1, 3},
    {"Graphics", "Renderer", BRIDGE_FIELD(renderer_name), &D::renderer_capability, kBridgeString, 0, 0},
    {"Sound", "EnableAudio", BRIDGE_FIELD(enable_audio), nullptr, kBridgeBool, 0, 1},
    {"Sound", "AudioFreq", BRIDGE_FIELD(audio_freq), nullptr, kBridgeInteger, 8000, 96000},
    {"Sound", "Volume", BRIDGE_FIELD(volume), nullptr, kBridgeInteger, 0, 100},
    {"Sound", "Msu1Enabled", BRIDGE_FIELD(msu1_enabled), &D::msu1_supported, kBridgeBool, 0, 1},
    {"Sound", "Msu1Dir", BRIDGE_FIELD(msu1_folder), &D::msu1_supported, kBridgeString, 0, 0},
    {"General", "SkipLauncher", BRIDGE_FIELD(skip_launcher), nullptr, kBridgeBool, 0, 1},
    {"General", "RunAhead", BRIDGE_FIELD(run_ahead), &D::run_ahead_capability, kBridgeInteger, 0, 4},
    {"Rewind", "Enabled", BRIDGE_FIELD(rewind_enabled), &D::rewind_capability, kBridgeBool, 0, 1},
    {"Rewind", "Depth", BRIDGE_FIELD(rewind_depth), &D::rewind_capability, kBridgeInteger, 1, 600},
    {"Rewind", "Interval", BRIDGE_FIELD(rewind_interval), &D::rewind_capability, kBridgeInteger, 1, 60},
    {"Controller", "SourceP1", BRIDGE_ELEMENT(source, 0), nullptr, kBridgeInteger, 0, 2},
    {"Controller", "SourceP2", BRIDGE_ELEMENT(source, 1), nullptr, kBridgeInteger, 0, 2},
    {"GamepadMap", "Deadzone", BRIDGE_ELEMENT(deadzone_percent, 0), nullptr, kBridgeInteger, 0, 100},
    {"GamepadMap", "DeadzoneP2", BRIDGE_ELEMENT(deadzone_percent, 1), nullptr, kBridgeInteger, 0, 100},
    {"Controller", "GuidP1", BRIDGE_ELEMENT(pad_guid, 0), nullptr, kBridgeString, 0, 0},
    {"Controller", "GuidP2", BRIDGE_ELEMENT(pad_guid, 1), nullptr, kBridgeString, 0, 0},
};

#undef BRIDGE_FIELD
#undef BRIDGE_ELEMENT

namespace {

struct ValueWord {
  const char* word;
  int32_t value;
};
// The first word of each value is the one written; the rest are only read.
const ValueWord kOutputMethodWords[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
// "1" and "true" read as 1, while "0" and "false" read as 2. On export 1 writes "1", 2 writes "0"
// and 3 writes "adaptive".
const ValueWord kVsyncWords[] = {{"1", 1}, {"0", 2}, {"adaptive", 3}, {"true", 1}, {"false", 2}};
// Several spellings map to each value; export writes "4:3", "8:7" or "1:1" because those come
// first.
const ValueWord kAspectWords[] = {{"4:3", 0}, {"8:7", 1}, {"1:1", 2}, {"CRT", 0}, {"0", 0},
                                  {"SquarePixels", 1}, {"1", 1}, {"SquareFrame", 2}, {"2", 2}};

// A linear, case-insensitive match; on false, *out is left unchanged.
template <size_t N>
bool WordValue(const ValueWord (&words)[N], const char* text, int32_t* out) {
  for (const ValueWord& w : words) {
    if (qel_equal_nocase(w.word, text)) {
      *out = w.value;
      return true;
    }
  }
  return false;
}

// Returns the first entry with the value, so table order decides the word written; null for a
// value the table does not list.
template <size_t N>
const char* ValueText(const ValueWord (&words)[N], int32_t value) {
  for (const ValueWord& w : words)
    if (w.value == value) return w.word;
  return nullptr;
}

// The whole text must be a decimal within [min, max]: "12" passes, while "12px", "" and
// out-of-range values fail. errno is reset so that ERANGE reflects only this call.
bool ParseDecimal(const char* text, int32_t min, int32_t max, int32_t* out) {
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < min || value > max) return false;
  *out = (int32_t)value;
  return true;
}

char* FieldOf(LauncherSettings* settings, const SettingsBridgeRow* row) {
  return reinterpret_cast<char*>(settings) + row->field_offset;
}
const char* FieldOf(const LauncherSettings* settings, const SettingsBridgeRow* row) {
  return reinterpret_cast<const char*>(settings) + row->field_offset;
}
// Numeric fields are read as an int32_t through memcpy, which needs no alignment at the computed
// byte offset.
int32_t IntegerOf(const LauncherSettings* settings, const SettingsBridgeRow* row) {
  int32_t value;
  memcpy(&value, FieldOf(settings, row), sizeof value);
  return value;
}

// A row with a capability needs a non-null descriptor; rows without one are always offered.
bool RowOffered(const SettingsBridgeRow* row, const LauncherDescriptor* descriptor) {
  return !row->capability || descriptor->*(row->capability) != 0;
}

const char* ConfigPath(const LauncherDescriptor* descriptor) {
  return descriptor->config_path ? descriptor->config_path : "config.ini";
}

const SettingsBridgeRow* FindRow(const char* section, const char* key) {
  // Both names are compared case-insensitively, and the first matching row wins.
  for (const SettingsBridgeRow& row : kSettingsBridgeRows)
    if (qel_equal_nocase(row.section, section) && qel_equal_nocase(row.key, key)) return &row;
  return nullptr;
}

// The next line of `text` from *pos without its newline, copied into `line` (size bytes with the
// NUL). A line that does not fit is skipped whole and reported as too long. False at the end.
bool NextLine(const std::string& text, size_t* pos, char* line, size_t size, bool* too_long) {
  if (*pos >= text.size()) return false;
  size_t end = text.find('\n', *pos);
  bool has_newline = end != std::string::npos;
  if (!has_newline) end = text.size();
  size_t length = end - *pos;
  *too_long = length + (has_newline ? 1 : 0) > size - 1;
  if (!*too_long) {
    memcpy(line, text.data() + *pos, length);
    line[length] = '\0';
  }
  *pos = has_newline ? end + 1 : end;
  return true;
}

void ImportLine(char* raw, char* section, size_t section_size, LauncherSettings* settings,
                const LauncherDescriptor* descriptor) {
  // Blank and comment lines are skipped, and a [section] line sets the section for the lines after
  // it. key = value is applied only when a row exists for the current section and key and is
  // offered. A value that fails to parse is ignored, so the host's value stays.
  char* line = qel_trim(raw);
  if (!*line || *line == '#' || *line == ';') return;
  if (*line == '[') {
    char* close = strchr(line, ']');
    if (!close) {
      section[0] = '\0';  // matches no row until the next section line
      return;
    }
    *close = '\0';
    // A section name longer than 63 characters is truncated to fit the buffer.
    snprintf(section, section_size, "%s", qel_trim(line + 1));
    return;
  }
  char* equals = strchr(line, '=');
  if (!equals) return;
  *equals = '\0';
  const char* key = qel_trim(line);
  char* value = qel_trim(equals + 1);
  const SettingsBridgeRow* row = FindRow(section, key);
  if (!row || !RowOffered(row, descriptor)) return;
  if (row->type != kBridgeString) {
    // Paths may hold '#' or ';'; every other value may carry a trailing comment.
    value[strcspn(value, "#;")] = '\0';
    value = qel_trim(value);
  }
  qel_bridge_parse_value(row, value, settings);
}

}  // namespace

// The field is written only on success, so a bad value leaves the previous setting. A string must
// fit with its NUL, so a 64-byte field takes at most 63 characters. Bools accept true or false
// case-insensitively, or a decimal within the row's range.
bool qel_bridge_parse_value(const SettingsBridgeRow* row, const char* text, LauncherSettings* settings) {
  if (!row || !text || !settings) return false;
  int32_t value = 0;
  switch (row->type) {
    case kBridgeString: {
      size_t length = strlen(text);
      if (length >= row->field_size) return false;
      memcpy(FieldOf(settings, row), text, length + 1);
      return true;
    }
    case kBridgeInteger:
      if (!ParseDecimal(text, row->min, row->max, &value)) return false;
      break;
    case kBridgeBool:
      if (qel_equal_nocase(text, "true")) {
        value = 1;
      } else if (qel_equal_nocase(text, "false")) {
        value = 0;
      } else if (!ParseDecimal(text, row->min, row->max, &value)) {
        return false;
      }
      break;
    case kBridgeOutputMethod:
      if (!WordValue(kOutputMethodWords, text, &value)) return false;
      break;
    case kBridgeVsync:
      if (!WordValue(kVsyncWords, text, &value)) return false;
      break;
    case kBridgeDisplayAspect:
      if (!WordValue(kAspectWords, text, &value)) return false;
      break;
    default:
      return false;
  }
  // Every non-string kind is stored as an int32_t.
  memcpy(FieldOf(settings, row), &value, sizeof value);
  return true;
}

// Returns the word to write for a numeric row. It returns null for string rows, for values outside
// [min, max] and for values with no word in the table. Integers and bools are formatted into
// buffer as decimals, so a bool writes "1" or "0".
const char* qel_bridge_value_word(const SettingsBridgeRow* row, int32_t value, char* buffer, size_t size) {
  if (!row || row->type == kBridgeString || value < row->min || value > row->max) return nullptr;
  switch (row->type) {
    case kBridgeOutputMethod:
      return ValueText(kOutputMethodWords, value);
    case kBridgeVsync:
      return ValueText(kVsyncWords, value);
    case kBridgeDisplayAspect:
      return ValueText(kAspectWords, value);
    default:
      snprintf(buffer, size, "%d", value);
      return buffer;
  }
}

void qel_import_config_ini(LauncherSettings* settings, const LauncherDescriptor* descriptor) {
  // Runs only for SNES descriptors. The file is read once into memory and each recognized line is
  // applied in order, so a key listed twice takes its later valid value.
  if (!settings || !qel_descriptor_is_snes(descriptor)) return;
  // A file that is missing, or refused by the bounded reader, is skipped: the host's values stay.
  std::string text;
  if (launcher_read_file(ConfigPath(descriptor), kLauncherTextFileLimit, &text) != LauncherFileRead::kOk) return;
  char line[2048];
  // The section starts empty, so keys that appear before any section header match no row.
  char section[64] = "";
  bool too_long = false;
  size_t pos = 0;
  while (NextLine(text, &pos, line, sizeof line, &too_long)) {
    if (!too_long) ImportLine(line, section, sizeof section, settings, descriptor);
  }
}

void qel_export_config_ini(const LauncherSettings* current, const LauncherSettings* snapshot,
                           const LauncherDescriptor* descriptor) {
  // Writes only the keys whose value differs between the snapshot and the current settings, each
  // through its own ini_set_key call; unchanged keys are not written.
  if (!current || !snapshot || !qel_descriptor_is_snes(descriptor)) return;
  const std::string path = ConfigPath(descriptor);
  for (const SettingsBridgeRow& row : kSettingsBridgeRows) {
    if (!RowOffered(&row, descriptor)) continue;
    if (row.type == kBridgeString) {
      const char* now = FieldOf(current, &row);
      const char* before = FieldOf(snapshot, &row);
      // A string field with no NUL within its size is not written, and neither is one that holds a
      // line break, which would split the INI line.
      if (!memchr(now, '\0', row.field_size) || !memchr(before, '\0', row.field_size)) continue;
      if (strcmp(now, before) == 0 || strpbrk(now, "\r\n")) continue;
      ini_set_key(path, row.section, row.key, now);
      continue;
    }
    int32_t value = IntegerOf(current, &row);
    if (value == IntegerOf(snapshot, &row)) continue;
    char number[16];
    const char* word = qel_bridge_value_word(&row, value, number, sizeof number);
    // A value that has no word, such as one out of range, is not written.
    if (word) ini_set_key(path, row.section, row.key, word);
  }
  // A source of 2 also drives the EnableGamepad keys: changing SourceP1 to 2 writes
  // EnableGamepad1=true, and changing it to any other value writes false.
  static const char* const kEnableKeys[2] = {"EnableGamepad1", "EnableGamepad2"};
  for (int player = 0; player < 2; ++player) {
    if (current->source[player] == snapshot->source[player]) continue;
    ini_set_key(path, "GamepadMap", kEnableKeys[player], current->source[player] == 2 ? "true" : "false");
  }
}

// Returns 0 for anything that is not a whole decimal in 200..16384. Trailing white space is
// allowed, so "1280\r" gives 1280, while "1280px" gives 0.
int32_t qel_parse_window_dimension(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < 200 || value > 16384) return 0;
  if (end[strspn(end, " \t\r\n")] != '\0') return 0;
  return (int32_t)value;
}

// Places launcher-window.ini in the folder of config_path, cutting after whichever '/' or '\\'
// comes last; a bare file name gives just "launcher-window.ini". False when there is no
// config_path, or when the result would exceed 1024 characters or out's size.
bool qel_window_size_path(const LauncherDescriptor* descriptor, char* out, size_t size) {
  if (!descriptor || !descriptor->config_path || !out || size == 0) return false;
  static const char kName[] = "launcher-window.ini";
  const char* path = descriptor->config_path;
  const char* slash = strrchr(path, '/');
  const char* backslash = strrchr(path, '\\');
  const char* cut = slash > backslash ? slash : backslash;
  size_t folder = cut ? (size_t)(cut - path) + 1 : 0;
  if (folder + sizeof kName - 1 > 1024 || folder + sizeof kName > size) return false;
  memcpy(out, path, folder);
  memcpy(out + folder, kName, sizeof kName);
  return true;
}

// *width and *height keep their given values unless both keys parse. The last occurrence of each
// key decides its value.
void qel_window_size_read(const char* path, int32_t* width, int32_t* height) {
  std::string text;
  if (!path || launcher_read_file(path, kLauncherTextFileLimit, &text) != LauncherFileRead::kOk) return;
  int32_t file_width = 0, file_height = 0;
  char line[256];
  size_t pos = 0;
  while (text_next_bounded_line(text.data(), text.size(), &pos, line, sizeof line)) {
    if (strncmp(line, "logical_width=", 14) == 0) file_width = qel_parse_window_dimension(line + 14);
    if (strncmp(line, "logical_height=", 15) == 0) file_height = qel_parse_window_dimension(line + 15);
  }
  // Both or neither: half a remembered size would give a window of no one's choosing.
  if (file_width && file_height) {
    *width = file_width;
    *height = file_height;
  }
}

void qel_window_size_write(const char* path, int32_t width, int32_t height) {
  // Sizes outside 200..16384 are not written, matching what qel_window_size_read accepts.
  if (!path || width < 200 || width > 16384 || height < 200 || height > 16384) return;
  char text[128];
  // With five-digit sizes the text is at most 84 bytes, so the 128-byte buffer always holds it
  // whole and length is its true size.
  int length = snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                        width, height);
  // Published whole, so a failed write keeps the size the player had; a file that is there but was
  // not read is kept too. No message: the size is a nicety.
  if (!launcher_file_replaceable(path, kLauncherTextFileLimit)) return;
  char error[256];
  // Any error text is collected here and not shown.
  platform_publish_file(path, text, (size_t)length, error, sizeof error);
}
