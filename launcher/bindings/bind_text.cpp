#include "launcher/bindings/bind_text.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/ini_file.h"
#include "platform/platform.h"

char* binds_read_file(const char* path, size_t* length) {
  if (length) *length = 0;
  std::string text;
  if (!path || !binds_read_text(path, &text)) return nullptr;
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  if (length) *length = text.size();
  return copy;
}

bool binds_read_text(const std::string& path, std::string* text) {
  std::string why;
  switch (launcher_read_file(path, kLauncherTextFileLimit, text, &why)) {
    case LauncherFileRead::kOk:
      return true;
    case LauncherFileRead::kRefused: {
      // Told once: some readers run every frame.
      static std::string last_told;
      if (last_told != path + '\n' + why)
        std::fprintf(stderr, "%s: not read: %s; the bindings keep their defaults\n", path.c_str(), why.c_str());
      last_told = path + '\n' + why;
      return false;
    }
    default:
      return false;
  }
}

bool binds_publish_text(const std::string& path, const std::string& text) {
  std::string why;
  // A file that is there but was not read would lose every binding it holds.
  if (!launcher_file_replaceable(path, kLauncherTextFileLimit, &why)) {
    std::fprintf(stderr, "%s: bindings not written: %s; the file is kept as it was\n", path.c_str(), why.c_str());
    return false;
  }
  char error[256] = "";
  if (platform_publish_file(path.c_str(), text.data(), text.size(), error, sizeof error)) return true;
  std::fprintf(stderr, "%s: cannot write the bindings (the file is kept as it was): %s\n", path.c_str(), error);
  return false;
}

std::vector<std::string> binds_split_lines(const std::string& text) { return ini_split_lines(text); }

char* binds_trim(char* text) {
  if (!text) return text;
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  text[n] = '\0';
  return text;
}

namespace {

bool is_trim_space(char c, bool all_space) {
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
  return all_space && (c == '\v' || c == '\f');
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

}  // namespace

std::string binds_trim_text(const std::string& text, bool all_space) {
  size_t begin = 0, end = text.size();
  // Leading CR and LF only count as white space where every kind does.
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || (all_space && is_trim_space(text[begin], true))))
    ++begin;
  while (end > begin && is_trim_space(text[end - 1], all_space)) --end;
  return text.substr(begin, end - begin);
}

bool binds_equal_nocase_n(const char* counted, size_t length, const char* text) {
  if (!counted || !text || std::strlen(text) != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (lower_ascii(counted[i]) != lower_ascii(text[i])) return false;
  return true;
}

bool binds_equal_nocase(const std::string& a, const std::string& b) {
  return binds_equal_nocase_n(a.data(), a.size(), b.c_str()) && b.size() == std::strlen(b.c_str());
}

std::string binds_lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = lower_ascii(c);
  return out;
}

std::string binds_printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    if (c >= 0x20 && c != 0x7f) out += (char)c;
  return out;
}

void binds_copy(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%s", text ? text : "");
}

bool binds_line_sets_key(const std::string& line, const std::string& key, bool ignore_case) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (line.size() - at < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char a = line[at + i], b = key[i];
    if (ignore_case ? lower_ascii(a) != lower_ascii(b) : a != b) return false;
  }
  at += key.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at < line.size() && line[at] == '=';
}

bool binds_parse_int(const std::string& text, int32_t* value) {
  std::string t = binds_trim_text(text, true);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long parsed = std::strtol(t.c_str(), &end, 10);
  if (end == t.c_str() || *end != '\0' || errno == ERANGE) return false;
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = (int32_t)parsed;
  return true;
}

std::string binds_key_file_name(int32_t code, bool mouse) {
  if (mouse && code >= 513 && code <= 517) return "Mouse" + std::to_string(code - 512);
  const char* name = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : "";
  return name && *name ? name : "None";
}

void binds_key_name(int32_t code, char* out, size_t size) {
  if (code >= 513 && code <= 517) {
    char name[16];
    std::snprintf(name, sizeof name, "Mouse%d", code - 512);
    binds_copy(out, size, name);
    return;
  }
  const char* name = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : "";
  binds_copy(out, size, name && *name ? name : "(unbound)");
}

void binds_pad_input_label(int32_t kind, int32_t index, int32_t sign, char* out, size_t size) {
  if (kind == 1) {
    const char* name = SDL_GetGamepadStringForButton((SDL_GamepadButton)index);
    binds_copy(out, size, name && *name ? name : "(unbound)");
  } else if (kind == 2) {
    const char* name = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)index);
    char text[32];
    std::snprintf(text, sizeof text, "%s%c", name && *name ? name : "axis", sign < 0 ? '-' : '+');
    binds_copy(out, size, text);
  } else {
    binds_copy(out, size, "(unbound)");
  }
}

bool binds_pad_name_usable(const char* name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

void binds_default_pad_name(const char* guid, char* out, size_t size) {
  size_t n = guid ? std::strlen(guid) : 0;
  char text[96];
  if (n == 0)
    std::snprintf(text, sizeof text, "Controller");
  else if (n < 8)
    std::snprintf(text, sizeof text, "Controller %s", guid);
  else
    std::snprintf(text, sizeof text, "Controller \xE2\x80\xA6%s", guid + n - 8);
  binds_copy(out, size, text);
}
