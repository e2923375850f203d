/*
 * Cuts a writable text in place with NUL bytes, line by line, token by token or word by word,
 * returning pointers into that text and advancing a cursor. It also reads whole files with a size
 * limit, parses bools and prefixes, builds paths, and grows text and byte buffers. Every
 * allocation failure ends the process through text_fatal.
 */
#include "host/config/text_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/host_fatal.h"
#include "platform/platform_fs.h"

void text_fatal(const char* message) { HostFatalError(message); }

char* text_read_file(const char* path, size_t* out_length) {
  uint8_t* data = nullptr;
  size_t length = 0;
  // Each refusal maps to its own errno; any other failure keeps the platform's errno, or sets EIO
  // when the platform left none.
  switch (platform_read_regular_file(path, kTextReadLimit, &data, &length)) {
    case kPlatformReadOk:
      if (out_length) *out_length = length;
      return (char*)data;
    case kPlatformReadNotFile:
      errno = EINVAL;
      return nullptr;
    case kPlatformReadTooLarge:
      errno = EFBIG;
      return nullptr;
    default:
      if (errno == 0) errno = EIO;
      return nullptr;
  }
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

char* text_next_line(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* line = *cursor;
  char* newline = std::strchr(line, '\n');
  if (newline) {
    *newline = '\0';
    *cursor = newline + 1;
  } else {
    *cursor = nullptr;
  }
  // A '#' anywhere, even inside quotes, ends the line's content.
  if (char* hash = std::strchr(line, '#')) *hash = '\0';
  size_t length = std::strlen(line);
  // Both ends lose blanks and CR, so "  a = 1 \r" becomes "a = 1".
  while (length > 0 && (is_blank(line[length - 1]) || line[length - 1] == '\r' || line[length - 1] == '\n'))
    line[--length] = '\0';
  while (is_blank(*line)) ++line;
  return line;
}

bool text_next_bounded_line(const char* text, size_t length, size_t* pos, char* out, size_t out_size) {
  if (!text || *pos >= length || out_size == 0) return false;
  const char* start = text + *pos;
  const char* newline = static_cast<const char*>(std::memchr(start, '\n', length - *pos));
  // A last line without '\n' runs to length, and pos moves past the whole line even when out keeps
  // only part of it.
  size_t line_length = newline ? size_t(newline - start) : length - *pos;
  *pos += line_length + (newline ? 1 : 0);
  size_t kept = line_length < out_size - 1 ? line_length : out_size - 1;
  std::memcpy(out, start, kept);
  out[kept] = '\0';
  return true;
}

char* text_next_token(char** cursor, char separator) {
  if (!cursor || !*cursor) return nullptr;
  char* token = *cursor;
  while (is_blank(*token)) ++token;
  // Blanks before the token are skipped, but blanks before the separator stay; the last token sets
  // the cursor to null.
  char* end = std::strchr(token, separator);
  if (end) {
    *end = '\0';
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return token;
}

char* text_next_word(char** cursor) {
  static char empty[1] = {'\0'};
  if (!cursor || !*cursor) return empty;
  char* p = *cursor;
  while (is_blank(*p)) ++p;
  char* word;
  // A quoted word may hold blanks; an unclosed quote runs to the end of the text.
  if (*p == '"') {
    word = ++p;
    while (*p && *p != '"') ++p;
  } else {
    word = p;
    while (*p && !is_blank(*p)) ++p;
  }
  // Only a real terminator is overwritten, so the cursor never moves past the text's NUL.
  if (*p) *p++ = '\0';
  while (is_blank(*p)) ++p;
  *cursor = p;
  return word;
}

char* text_split_key_value(char* line) {
  if (!line) return nullptr;
  char* equals = std::strchr(line, '=');
  if (!equals) return nullptr;
  // The key's trailing blanks are cut off by moving its NUL back to the first of them.
  char* key_end = equals;
  while (key_end > line && is_blank(key_end[-1])) --key_end;
  *key_end = '\0';
  char* value = equals + 1;
  while (is_blank(*value)) ++value;
  return value;
}

int text_parse_bool(const char* text, uint8_t* out) {
  static const struct {
    const char* text;
    uint8_t value;
  } kWords[] = {{"0", 0},  {"1", 1},   {"true", 1}, {"false", 0},
                {"on", 1}, {"off", 0}, {"yes", 1},  {"no", 0}};
  if (!text) return 0;
  for (const auto& word : kWords) {
    if (!text_equals_nocase(text, word.text)) continue;
    // Without out, a refused word and "0" both return 0.
    if (!out) return word.value;
    *out = word.value;
    return 1;
  }
  return 0;
}

static char fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

const char* text_skip_prefix(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  size_t n = std::strlen(prefix);
  return std::strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

const char* text_skip_prefix_nocase(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++text, ++prefix)
    if (!*text || fold(*text) != fold(*prefix)) return nullptr;
  return text;
}

char* text_path_with_file(const char* path, const char* name) {
  if (!name) name = "";
  size_t dir_length = 0;
  // dir_length ends just after the last '/' or '\\': "cfg/a.ini" with "b.ini" gives "cfg/b.ini",
  // and a path with no separator gives name alone.
  for (size_t i = 0; path && path[i]; ++i)
    if (path[i] == '/' || path[i] == '\\') dir_length = i + 1;
  size_t name_length = std::strlen(name);
  char* result = (char*)std::malloc(dir_length + name_length + 1);
  if (!result) text_fatal("malloc failed");
  if (dir_length) std::memcpy(result, path, dir_length);
  std::memcpy(result + dir_length, name, name_length + 1);
  return result;
}

void text_assign_copy(char** slot, const char* text) {
  char* copy = nullptr;
  if (text) {
    size_t n = std::strlen(text) + 1;
    copy = (char*)std::malloc(n);
    if (!copy) text_fatal("malloc failed");
    std::memcpy(copy, text, n);
  }
  // The copy is made before the old text is freed, so text may point into the string it replaces.
  std::free(*slot);
  *slot = copy;
}

void text_free(char** slot) {
  std::free(*slot);
  *slot = nullptr;
}

void TextBufferAppend(TextBuffer* buffer, const char* text) {
  size_t n = std::strlen(text);
  size_t needed = buffer->length + n;
  if (needed + 1 > buffer->capacity) {
    // Doubling keeps appends amortised; appending 3 bytes to an empty buffer allocates 8.
    size_t capacity = needed * 2 + 2;
    char* grown = (char*)std::realloc(buffer->data, capacity);
    if (!grown) text_fatal("realloc failure");
    buffer->data = grown;
    buffer->capacity = capacity;
  }
  std::memcpy(buffer->data + buffer->length, text, n + 1);
  buffer->length = needed;
}

void TextBufferFree(TextBuffer* buffer) {
  std::free(buffer->data);
  *buffer = TextBuffer{};
}

void bytebuf_append(ByteBuffer* buffer, const void* bytes, size_t n) {
  size_t needed = buffer->length + n;
  if (needed > buffer->capacity) {
    // Growth is by half plus 8, or to exactly needed when that is more: from empty, a 20-byte
    // append allocates 20.
    size_t capacity = buffer->capacity + buffer->capacity / 2 + 8;
    if (capacity < needed) capacity = needed;
    uint8_t* grown = (uint8_t*)std::realloc(buffer->data, capacity);
    if (!grown) text_fatal("memory allocation failed");
    buffer->data = grown;
    buffer->capacity = capacity;
  }
  if (n) std::memcpy(buffer->data + buffer->length, bytes, n);
  buffer->length = needed;
}

void bytebuf_free(ByteBuffer* buffer) {
  std::free(buffer->data);
  *buffer = ByteBuffer{};
}
