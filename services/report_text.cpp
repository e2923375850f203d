/*
 * Builds crash-report text without the C library's formatting: JSON escaping into a caller's
 * buffer, and a ReportSink that gathers bytes in a fixed buffer and either drains it to a
 * descriptor with write(2) when full or, for fd < 0, keeps it in memory. Each number writer builds
 * its digits in a small stack array and hands them to report_put_n, so all output takes one path
 * and nothing is allocated.
 */
#include "services/report_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

size_t report_json_escape(const char* text, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  size_t length = 0;
  static const char kHex[] = "0123456789abcdef";
  if (text && capacity >= 7) {
    for (const unsigned char* p = (const unsigned char*)text; *p && length <= capacity - 7; ++p) {
      unsigned char c = *p;
      if (c == '\\' || c == '"') {
        out[length++] = '\\';
        out[length++] = (char)c;
      } else if (c == '\n' || c == '\r' || c == '\t') {
        out[length++] = '\\';
        out[length++] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
      } else if (c < 0x20) {
        std::memcpy(out + length, "\\u00", 4);
        out[length + 4] = kHex[c >> 4];
        out[length + 5] = kHex[c & 15];
        length += 6;
      } else {
        out[length++] = (char)c;
      }
    }
  }
  out[length] = '\0';
  return length;
}

void report_sink_init(ReportSink* sink, int fd, char* buffer, size_t capacity) {
  sink->fd = fd;
  sink->length = 0;
  sink->capacity = capacity;
  sink->buffer = buffer;
  sink->failed = false;
}

static void write_all(ReportSink* sink, const char* data, size_t length) {
  while (length > 0 && !sink->failed) {
    ssize_t n = ::write(sink->fd, data, length);
    // An interrupted call is retried; a zero or other negative return marks the sink failed, which
    // also stops every later write_all.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink->failed = true;
      return;
    }
    data += n;
    length -= (size_t)n;
  }
}

bool report_flush(ReportSink* sink) {
  if (sink->fd >= 0) {
    write_all(sink, sink->buffer, sink->length);
    // The buffer is emptied even after a failure, so later puts keep filling it and their bytes
    // are discarded.
    sink->length = 0;
  }
  return !sink->failed;
}

void report_put_n(ReportSink* sink, const char* text, size_t length) {
  while (length > 0) {
    size_t room = sink->capacity - sink->length;
    // For a memory sink the last byte never receives text, so report_sink_text can always
    // terminate; text past it is dropped, not flushed.
    if (sink->fd < 0 && room <= 1) return;  // a memory sink keeps one byte for the terminator
    if (room == 0) {
      report_flush(sink);
      continue;
    }
    size_t n = length < room ? length : room;
    if (sink->fd < 0 && n > room - 1) n = room - 1;
    std::memcpy(sink->buffer + sink->length, text, n);
    sink->length += n;
    text += n;
    length -= n;
  }
}

void report_put(ReportSink* sink, const char* text) {
  if (text) report_put_n(sink, text, std::strlen(text));
}

void report_put_u64(ReportSink* sink, uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[sizeof digits - 1 - n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  report_put_n(sink, digits + sizeof digits - n, (size_t)n);
}

void report_put_i64(ReportSink* sink, int64_t value) {
  if (value < 0) {
    report_put_n(sink, "-", 1);
    // Negating in unsigned arithmetic keeps INT64_MIN valid: its magnitude 9223372036854775808
    // does not fit in int64_t but does in uint64_t.
    report_put_u64(sink, 0 - (uint64_t)value);
  } else {
    report_put_u64(sink, (uint64_t)value);
  }
}

void report_put_hex(ReportSink* sink, uint64_t value, int digits, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char text[16];
  int n = 0;
  do {
    text[sizeof text - 1 - n++] = set[value & 15];
    value >>= 4;
  } while (value && n < 16);
  // Leading zeros pad to the requested width, capped at 16 digits; a value wider than `digits`
  // still gets all its digits.
  for (; n < digits && n < 16; ++n) text[sizeof text - 1 - n] = '0';
  report_put_n(sink, text + sizeof text - n, (size_t)n);
}

void report_put_fixed4(ReportSink* sink, double value) {
  if (value != value) {
    report_put(sink, "nan");
    return;
  }
  if (value < 0) {
    report_put_n(sink, "-", 1);
    value = -value;
  }
  // The clamp keeps value * 10000 at most 1e18, within uint64_t. For 2.71828, scaled is 27183,
  // printed as 2 then .7183.
  if (value >= 1e14) value = 1e14;
  uint64_t scaled = (uint64_t)(value * 10000.0 + 0.5);
  report_put_u64(sink, scaled / 10000);
  char fraction[5] = {'.', 0, 0, 0, 0};
  uint64_t rest = scaled % 10000;
  for (int i = 4; i >= 1; --i, rest /= 10) fraction[i] = (char)('0' + rest % 10);
  report_put_n(sink, fraction, 5);
}

void report_put_string(ReportSink* sink, const char* text, size_t capacity) {
  char escaped[1024];
  // The escape is capped at the stack buffer's 1024 bytes whatever the caller asks for.
  if (capacity > sizeof escaped) capacity = sizeof escaped;
  size_t n = report_json_escape(text, escaped, capacity);
  report_put_n(sink, "\"", 1);
  report_put_n(sink, escaped, n);
  report_put_n(sink, "\"", 1);
}

const char* report_sink_text(ReportSink* sink) {
  if (sink->capacity == 0) return "";
  size_t end = sink->length < sink->capacity ? sink->length : sink->capacity - 1;
  sink->buffer[end] = '\0';
  return sink->buffer;
}
