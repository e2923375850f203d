/*
 * Scans one config file line by line, tracking whether the current [header] names the wanted
 * section, and hands each key/value line inside it to the visitor; the text read is freed before
 * returning.
 */
#include "host/config/config_section.h"

#include <cstdlib>
#include <cstring>

#include "host/config/text_util.h"

bool ConfigReadSection(const char* path, const char* section, void (*visit)(const char* key, const char* value)) {
  char* text = path ? text_read_file(path, nullptr) : nullptr;
  if (!text) return false;
  bool inside = false;
  char* cursor = text;
  while (char* line = text_next_line(&cursor)) {
    if (!*line) continue;
    if (line[0] == '[') {
      char* close = std::strchr(line, ']');
      if (close) *close = '\0';
      // A header without a closing ']' ends the section match rather than starting one.
      inside = close && text_equals_nocase(line + 1, section);
      continue;
    }
    if (!inside) continue;
    char* value = text_split_key_value(line);
    if (value) visit(line, value);
  }
  std::free(text);
  return true;
}
