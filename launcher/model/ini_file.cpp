/*
 * Rewrites an INI file so that one key of one section takes a new value while every other line
 * stays as it was, and reads files through a bounded reader. ini_set_key refuses control
 * characters, then reads the old text with launcher_read_file, where a missing file counts as
 * empty and any other failure stops the write. It builds the new text with ini_set_key_text and
 * hands it to platform_publish_file in one piece. ini_set_key_text splits the text with
 * ini_split_lines, finds the first header that matches the section, and either replaces or inserts
 * the entry there or appends a new section at the end.
 */
#include "launcher/model/ini_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_fs.h"

namespace {

// The longest "key = value" line written, and the longest section header.
constexpr size_t kMaxEntryLine = 767;
constexpr size_t kMaxHeaderLine = 95;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Returns the first index at or after `at` that is not a space or tab, or line.size() when only
// blanks remain.
size_t skip_blanks(const std::string& line, size_t at) {
  while (at < line.size() && is_blank(line[at])) ++at;
  return at;
}

// ASCII-only case-insensitive match of `word` at `at`. `at` must not exceed line.size(), because
// the length check subtracts unsigned values.
bool equal_nocase_at(const std::string& line, size_t at, const std::string& word) {
  if (line.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char a = line[at + i], b = word[i];
    if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The header name of `line` when it is a header (to the first ']', or to the end without one).
bool header_name(const std::string& line, std::string* name) {
  // Blanks before '[' are allowed. Text after ']' is ignored, so "  [Video] ; x" gives the name
  // "Video".
  size_t at = skip_blanks(line, 0);
  if (at >= line.size() || line[at] != '[') return false;
  size_t close = line.find(']', at + 1);
  *name = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
  return true;
}

// True when `line` from `at` begins with `key` as a whole word followed by optional blanks and '='.
bool entry_for_key_at(const std::string& line, size_t at, const std::string& key) {
  // The key matches without regard to case, so the key "volume" finds "Volume = 3".
  if (!equal_nocase_at(line, at, key)) return false;
  at = skip_blanks(line, at + key.size());
  return at < line.size() && line[at] == '=';
}

bool is_live_entry(const std::string& line, const std::string& key) {
  size_t at = skip_blanks(line, 0);
  // A line whose first non-blank is '#' is never live, even if a key follows.
  return !(at < line.size() && line[at] == '#') && entry_for_key_at(line, at, key);
}

bool is_commented_entry(const std::string& line, const std::string& key) {
  size_t at = skip_blanks(line, 0);
  if (at >= line.size() || line[at] != '#') return false;
  // Blanks may sit on either side of '#', as in "  #  volume = 3".
  return entry_for_key_at(line, skip_blanks(line, at + 1), key);
}

bool holds_control_character(const std::string& text) {
  // Tab (0x09) counts as a control character too, and so does DEL.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

LauncherFileRead launcher_read_file(const std::string& path, size_t limit, std::string* text, std::string* why) {
  // The output is cleared first, so on kMissing or kRefused the caller is left with empty text.
  if (text) text->clear();
  uint8_t* data = nullptr;
  size_t size = 0;
  PlatformReadStatus status = platform_read_regular_file(path.c_str(), limit, &data, &size);
  // errno is saved straight after the read, before anything else can change it. Every later
  // message and check uses this copy.
  int error_number = errno;
  if (status == kPlatformReadOk) {
    if (text) text->assign(reinterpret_cast<const char*>(data), size);
    // The buffer the platform reader returned is owned here and released once its bytes have been
    // copied.
    std::free(data);
    return LauncherFileRead::kOk;
  }
  // Only an open failure with ENOENT counts as missing. Any other open error, such as no
  // permission, falls through to kRefused.
  if (status == kPlatformReadCannotOpen && error_number == ENOENT) return LauncherFileRead::kMissing;
  if (why) {
    if (status == kPlatformReadNotFile)
      *why = "it is not a regular file (a folder, pipe or device)";
    else if (status == kPlatformReadTooLarge)
      *why = "it is larger than " + std::to_string(limit) + " bytes";
    else
      *why = std::string("it cannot be read (") + std::strerror(error_number) + ")";
  }
  return LauncherFileRead::kRefused;
}

bool launcher_file_replaceable(const std::string& path, size_t limit, std::string* why) {
  // A null text target reads only for the status, so nothing is kept.
  return launcher_read_file(path, limit, nullptr, why) != LauncherFileRead::kRefused;
}

// "a\r\nb" gives {"a","b"}, "a\n\nb\n" gives {"a","","b"}, and empty text gives no lines at all.
std::vector<std::string> ini_split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    // A CR before the LF, or at the very end of the file, belongs to the line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // After the last line, start jumps to the end so that the loop stops.
    start = last ? text.size() : end + 1;
  }
  return lines;
}

// For example, "[A]\nk=1\n[B]\n" with section "a", key "K" and value "2" finds the live "k=1" in
// [A] and gives "[A]\nK = 2\n[B]\n".
std::string ini_set_key_text(const std::string& old_text, const std::string& section, const std::string& key,
                             const std::string& value) {
  std::vector<std::string> lines = ini_split_lines(old_text);
  // The whole entry, value included, is cut to kMaxEntryLine characters.
  std::string entry = (key + " = " + value).substr(0, kMaxEntryLine);

  bool found = false;
  // Once the section is found, [begin, end) holds its body: from the line after its header to the
  // next header or the end of the file.
  size_t begin = 0, end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (!header_name(lines[i], &name)) continue;
    if (!found) {
      // Comparing lengths first makes this a whole-name match without regard to case, so [Video]
      // never matches "Vid".
      found = name.size() == section.size() && equal_nocase_at(name, 0, section);
      begin = i + 1;
    } else {
      end = i;
      break;
    }
  }

  if (found) {
    size_t at = end;
    // The first live entry wins. Only when there is none does the first commented-out entry get
    // reused, and that uncomments it.
    for (size_t i = begin; i < end && at == end; ++i)
      if (is_live_entry(lines[i], key)) at = i;
    for (size_t i = begin; i < end && at == end; ++i)
      if (is_commented_entry(lines[i], key)) at = i;
    if (at != end) {
      // The whole line is replaced, so any comment that followed the old value on that line is
      // lost.
      lines[at] = entry;
    } else {
      // After the section's last line with content, so the blank lines that close it stay after it.
      size_t insert = begin;
      for (size_t i = begin; i < end; ++i)
        if (skip_blanks(lines[i], 0) < lines[i].size()) insert = i + 1;
      lines.insert(lines.begin() + (std::ptrdiff_t)insert, entry);
    }
  } else {
    // A blank line separates the new section from the text before it, unless the file is empty or
    // already ends in a blank line.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(("[" + section + "]").substr(0, kMaxHeaderLine));
    lines.push_back(entry);
  }

  std::string text;
  // Every line, the last one included, ends in a single LF whatever line ends the file had before.
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

bool ini_set_key(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
  // A CR or LF in any of the three could split the entry into extra lines, so the write is refused
  // before the file is read.
  if (holds_control_character(section) || holds_control_character(key) || holds_control_character(value)) {
    // The names themselves are not echoed: they hold the very characters refused.
    std::fprintf(stderr, "%s: not written: a section, key or value holds a line break or another control character\n",
                 path.c_str());
    return false;
  }
  // Only a missing file counts as empty: one that is there but cannot be read is kept whole.
  std::string old_text, why;
  // Both kOk and kMissing go on to the rewrite. A missing file starts from empty text and gives
  // just the new section.
  if (launcher_read_file(path, kLauncherTextFileLimit, &old_text, &why) == LauncherFileRead::kRefused) {
    std::fprintf(stderr, "%s: [%s] %s not written: %s; the file is kept as it was\n", path.c_str(), section.c_str(),
                 key.c_str(), why.c_str());
    return false;
  }

  std::string text = ini_set_key_text(old_text, section, key, value);
  char error[256] = "";
  // The new text is published in one piece, so a failure leaves the old file as it was.
  if (!platform_publish_file(path.c_str(), text.data(), text.size(), error, sizeof error)) {
    std::fprintf(stderr, "%s: cannot write [%s] %s (the file is kept as it was): %s\n", path.c_str(),
                 section.c_str(), key.c_str(), error);
    return false;
  }
  return true;
}
