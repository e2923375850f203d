// Small text helpers shared by the config.ini, key-map and shader-preset readers. A cursor is a
// char* into a writable text that each call advances and sets to null at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/text_compare.h"

// The whole file with a NUL after the last byte (free with std::free); null when it cannot be
// opened or read, with errno kept from the failing call (ENOENT for a missing file). Only a
// regular file of at most kTextReadLimit bytes is read: anything else gives null with errno
// EINVAL (a folder, pipe or device) or EFBIG (too large), before a byte is read.
enum : size_t { kTextReadLimit = 64u << 20 };
char* text_read_file(const char* path, size_t* out_length);

char* text_next_line(char** cursor);
// The next line of `length` bytes of text from *pos (its '\n' dropped), copied into out and cut to
// out_size - 1 bytes; the rest of a longer line is skipped. False when no line is left.
bool text_next_bounded_line(const char* text, size_t length, size_t* pos, char* out, size_t out_size);
char* text_next_token(char** cursor, char separator);
char* text_next_word(char** cursor);
char* text_split_key_value(char* line);

// "0", "1", "true", "false", "on", "off", "yes", "no" in any case. With out: stores 0 or 1 and
// returns 1, or returns 0 for anything else. Without out: returns the parsed value (0 when refused).
int text_parse_bool(const char* text, uint8_t* out);

const char* text_skip_prefix(const char* text, const char* prefix);
const char* text_skip_prefix_nocase(const char* text, const char* prefix);
// New string (free with std::free): the folder part of path followed by name.
char* text_path_with_file(const char* path, const char* name);
void text_assign_copy(char** slot, const char* text);
void text_free(char** slot);

// Ends the process after an unrecoverable failure (allocation): the host's fatal stop.
[[noreturn]] void text_fatal(const char* message);

struct TextBuffer {
  char* data;
  size_t length;
  size_t capacity;
};
void TextBufferAppend(TextBuffer* buffer, const char* text);
void TextBufferFree(TextBuffer* buffer);

struct ByteBuffer {
  uint8_t* data;
  size_t length;
  size_t capacity;
};
void bytebuf_append(ByteBuffer* buffer, const void* bytes, size_t n);
void bytebuf_free(ByteBuffer* buffer);
