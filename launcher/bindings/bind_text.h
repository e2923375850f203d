// Small pieces every binding store shares: whole-file reads and atomic publishing, line splitting,
// trimming and case-blind compares, and the label texts of keys and pad inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Heap copy (malloc) of the whole file with a terminating zero, or null (length 0) when it cannot
// be read. The caller frees it.
char* binds_read_file(const char* path, size_t* length);
// The whole file as text through the bounded reader (a regular file of at most
// kLauncherTextFileLimit bytes); false (text empty) when it is missing or refused, a refusal told
// on stderr.
bool binds_read_text(const std::string& path, std::string* text);
// Replaces the file whole through platform_publish_file. A file that is there but cannot be read is
// never replaced. A failure keeps the old file and prints one line on stderr; the result is true
// only when the file was written.
bool binds_publish_text(const std::string& path, const std::string& text);

// Lines split at '\n', a CR right before it (or at the very end) dropped; a final '\n' gives no
// empty last line.
std::vector<std::string> binds_split_lines(const std::string& text);
// Skips leading blanks and tabs and cuts trailing blanks, tabs, CR and LF in place; returns the start.
char* binds_trim(char* text);
// The same on a copy; `all_space` also trims every other white space character.
std::string binds_trim_text(const std::string& text, bool all_space = false);
// Equal ignoring ASCII case; the counted text and the NUL-terminated one must have one length.
bool binds_equal_nocase_n(const char* counted, size_t length, const char* text);
bool binds_equal_nocase(const std::string& a, const std::string& b);
std::string binds_lower(const std::string& text);
// The text with every control character (line breaks included) removed, so a device's name cannot
// add a line or a section to a file.
std::string binds_printable(const std::string& text);
// Copies text (null = "") into a fixed buffer, cut to fit and always terminated.
void binds_copy(char* out, size_t size, const char* text);
// True when the line, after blanks and tabs, begins with `key` followed by optional blanks or tabs
// and '='.
bool binds_line_sets_key(const std::string& line, const std::string& key, bool ignore_case);
// Parses a whole decimal integer (leading sign allowed, blanks around it); false when it is not one.
bool binds_parse_int(const std::string& text, int32_t* value);

// A key as the binding files write it: SDL's scancode name, "None" for 0 or a key without a name;
// with `mouse` 513..517 are "Mouse1".."Mouse5".
std::string binds_key_file_name(int32_t code, bool mouse);
// A store loads when it has not yet, or when an operation names another file.
struct BindsFileState {
  bool loaded;
  std::string path;
  bool needs_load(const char* wanted) const { return !loaded || path != wanted; }
};

// "(unbound)" for 0, "Mouse1".."Mouse5" for 513..517, else SDL's scancode name ("(unbound)" when
// it has none); cut to the buffer.
void binds_key_name(int32_t code, char* out, size_t size);
// kind 1: SDL's name of the button; kind 2: SDL's axis name with '+' or '-' by the sign; else
// "(unbound)".
void binds_pad_input_label(int32_t kind, int32_t index, int32_t sign, char* out, size_t size);
// A pad name is usable when it is not empty and not exactly "Gamepad".
bool binds_pad_name_usable(const char* name);
// "Controller", "Controller <guid>" or "Controller …<last 8 of the guid>".
void binds_default_pad_name(const char* guid, char* out, size_t size);
