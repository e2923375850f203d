// Text for crash reports, built without the C library's formatting or allocation so that it can
// run inside a signal handler: JSON escaping, decimal and hexadecimal numbers, and a buffered
// writer over a file descriptor (or over memory alone).
#pragma once

#include <cstddef>
#include <cstdint>

// Escapes `text` into `out` (capacity at least 7): backslash and quote get a backslash; line
// feed, carriage return and tab become \n, \r, \t; other bytes below 0x20 become \u00xx; every
// other byte is copied unchanged. Stops before the next character once the output holds more than
// capacity - 7 bytes, so an escape is never cut. Null text is empty. Returns the length written.
size_t report_json_escape(const char* text, char* out, size_t capacity);

// A buffered writer. With fd < 0 it only fills the buffer (cut at its end) for later use.
struct ReportSink {
  int fd;
  size_t length;
  size_t capacity;
  char* buffer;
  bool failed;  // a write(2) to the descriptor failed; later output is dropped
};

void report_sink_init(ReportSink* sink, int fd, char* buffer, size_t capacity);
void report_put_n(ReportSink* sink, const char* text, size_t length);
void report_put(ReportSink* sink, const char* text);
void report_put_u64(ReportSink* sink, uint64_t value);
void report_put_i64(ReportSink* sink, int64_t value);
// `digits` hexadecimal digits (more when the value needs them), upper or lower case.
void report_put_hex(ReportSink* sink, uint64_t value, int digits, bool upper);
// A value with four decimals, rounded to the nearest (as "%.4f" for ordinary magnitudes).
void report_put_fixed4(ReportSink* sink, double value);
// "text" with its quotes, escaped into `capacity` bytes first.
void report_put_string(ReportSink* sink, const char* text, size_t capacity);
// Writes out what the buffer holds (nothing for a memory sink); false once a write failed.
bool report_flush(ReportSink* sink);
// The memory sink's text, NUL-terminated (the last byte is sacrificed when it is full).
const char* report_sink_text(ReportSink* sink);
