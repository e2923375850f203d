// Small text helpers for the key and pad list parsers (values arrive already split from their keys).
#pragma once

#include <cstddef>

namespace input_text {

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline bool equals_nocase(const char* a, const char* b) {
  while (*a && fold(*a) == fold(*b)) ++a, ++b;
  return fold(*a) == fold(*b);
}

// The rest of text after prefix (any case), or null.
inline const char* skip_prefix_nocase(const char* text, const char* prefix) {
  while (*prefix) {
    if (fold(*text) != fold(*prefix)) return nullptr;
    ++text, ++prefix;
  }
  return text;
}

// Splits a comma list in place: skips leading blanks, cuts at the next comma (cursor moves past it,
// or becomes null at the end) and returns the item with trailing blanks kept; null when done.
inline char* next_item(char** cursor) {
  char* s = *cursor;
  if (!s) return nullptr;
  while (*s == ' ' || *s == '\t') ++s;
  char* end = s;
  while (*end && *end != ',') ++end;
  if (*end == ',') {
    *end = 0;
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return s;
}

}  // namespace input_text
