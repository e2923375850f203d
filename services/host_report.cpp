/*
 * Keeps a fixed ring of recent timestamped host messages and one fatal message under one mutex,
 * for crash and exit reports. host_breadcrumb formats a line, stores it and echoes it to stderr.
 * host_breadcrumb_signal_safe skips printf formatting and only tries the lock, writing straight to
 * descriptor 2. Readers either visit entries oldest first under the lock, or copy everything into
 * a snapshot. The snapshot copies even when the lock is taken elsewhere.
 */
#include "services/host_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include "platform/platform.h"
#include "services/report_text.h"

namespace {

struct Breadcrumb {
  uint32_t t_ms;
  char text[kHostReportLineSize];
};

struct HostReport {
  Breadcrumb ring[kHostReportRingSize];
  // Counts every breadcrumb ever stored. The slot is write_idx modulo the ring size, so once the
  // ring is full the oldest entries are overwritten.
  uint32_t write_idx;
  // The first breadcrumb's clock plus 1 ms; 0 means none yet, and every time is relative to it.
  int64_t base_ms;
  char fatal_text[kHostReportFatalSize];
  int has_fatal;
  char game[64];
  char version[64];
};

// Constant-initialised, so the lock exists before main() and before any thread starts.
constinit std::mutex g_report_lock;
HostReport g_report = {{}, 0, 0, {}, 0, "unknown", "dev"};

// Copies at most dst_size - 1 bytes and always terminates, so dst_size must be at least 1.
void copy_cut(char* dst, size_t dst_size, const char* src) {
  size_t n = std::strlen(src);
  if (n > dst_size - 1) n = dst_size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Stores one ring entry (the lock held) and returns its offset.
uint32_t store_breadcrumb(const char* text) {
  // Readings start at 1 so that 0 can keep meaning "no breadcrumb yet".
  int64_t now_ms = (int64_t)platform_monotonic_ms() + 1;
  if (g_report.base_ms == 0) g_report.base_ms = now_ms;
  // Example: a first breadcrumb at clock 5000 ms sets base 5001 and time 0. A later one at 7250 ms
  // gets 2250, printed as "+2.250s".
  uint32_t t_ms = (uint32_t)(now_ms - g_report.base_ms);
  Breadcrumb& entry = g_report.ring[g_report.write_idx % kHostReportRingSize];
  entry.t_ms = t_ms;
  copy_cut(entry.text, sizeof entry.text, text);
  g_report.write_idx++;
  return t_ms;
}

}  // namespace

void host_breadcrumb(const char* format, ...) {
  char text[kHostReportLineSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);

  uint32_t t_ms;
  {
    std::lock_guard<std::mutex> guard(g_report_lock);
    t_ms = store_breadcrumb(text);
  }
  std::fprintf(stderr, "[host +%u.%03us] %s\n", t_ms / 1000, t_ms % 1000, text);
  // Both streams are flushed, so the line is out before the caller goes on.
  std::fflush(stdout);
  std::fflush(stderr);
}

void host_breadcrumb_signal_safe(const char* text) {
  if (!text) text = "";
  uint32_t t_ms = 0;
  // Never blocks. If the lock is held, the line is printed but not stored, and its time comes from
  // base_ms (0 before any breadcrumb).
  if (g_report_lock.try_lock()) {
    t_ms = store_breadcrumb(text);
    g_report_lock.unlock();
  } else if (g_report.base_ms != 0) {
    t_ms = (uint32_t)((int64_t)platform_monotonic_ms() + 1 - g_report.base_ms);
  }
  char line[kHostReportLineSize + 32];
  ReportSink sink;
  report_sink_init(&sink, -1, line, sizeof line);
  report_put(&sink, "[host +");
  report_put_u64(&sink, t_ms / 1000);
  report_put(&sink, ".");
  uint32_t ms = t_ms % 1000;
  // Always three digits, so 45 ms prints ".045".
  char digits[4] = {(char)('0' + ms / 100), (char)('0' + ms / 10 % 10), (char)('0' + ms % 10), 0};
  report_put(&sink, digits);
  report_put(&sink, "s] ");
  // Cut to the length a ring entry can hold.
  report_put_n(&sink, text, std::strlen(text) < kHostReportLineSize - 1 ? std::strlen(text) : kHostReportLineSize - 1);
  report_put(&sink, "\n");
  const char* out = report_sink_text(&sink);
  if (::write(2, out, std::strlen(out)) < 0) return;
}

void host_report_fatal(const char* text) {
  if (!text) text = "(null)";
  {
    std::lock_guard<std::mutex> guard(g_report_lock);
    copy_cut(g_report.fatal_text, sizeof g_report.fatal_text, text);
    g_report.has_fatal = 1;
  }
  // Logged after the guard is gone, because host_breadcrumb takes the same non-recursive lock.
  host_breadcrumb("FATAL: %s", text);
}

int host_report_has_fatal(void) {
  std::lock_guard<std::mutex> guard(g_report_lock);
  return g_report.has_fatal;
}

void host_report_set_identity(const char* game, const char* version) {
  // A null argument leaves that field as it was.
  if (game) copy_cut(g_report.game, sizeof g_report.game, game);
  if (version) copy_cut(g_report.version, sizeof g_report.version, version);
  host_breadcrumb("host_report: %s %s", g_report.game, g_report.version);
}

void host_report_visit_breadcrumbs(HostReportVisitor visitor, void* context) {
  std::lock_guard<std::mutex> guard(g_report_lock);
  // Example: with ring size N and write_idx N + 5, count is N, and the first entry visited is slot
  // 5 mod N, the oldest still kept.
  uint32_t count = g_report.write_idx < kHostReportRingSize ? g_report.write_idx : kHostReportRingSize;
  uint32_t first = g_report.write_idx - count;
  for (uint32_t i = 0; i < count; ++i) {
    const Breadcrumb& entry = g_report.ring[(first + i) % kHostReportRingSize];
    visitor(context, entry.t_ms, entry.text);
  }
}

uint32_t host_report_write_index(void) {
  std::lock_guard<std::mutex> guard(g_report_lock);
  return g_report.write_idx;
}

void host_report_copy_fatal(char* out, size_t out_size) {
  if (!out || !out_size) return;
  std::lock_guard<std::mutex> guard(g_report_lock);
  copy_cut(out, out_size, g_report.has_fatal ? g_report.fatal_text : "");
}

void host_report_snapshot(HostReportSnapshot* out) {
  // The copy goes ahead whether or not the lock was taken; it unlocks only if it locked.
  bool locked = g_report_lock.try_lock();
  out->write_idx = g_report.write_idx;
  out->count = out->write_idx < kHostReportRingSize ? out->write_idx : kHostReportRingSize;
  uint32_t first = out->write_idx - out->count;
  for (uint32_t i = 0; i < out->count; ++i) {
    const Breadcrumb& entry = g_report.ring[(first + i) % kHostReportRingSize];
    out->entries[i].t_ms = entry.t_ms;
    std::memcpy(out->entries[i].text, entry.text, sizeof entry.text);
    // Every copied string is terminated explicitly, even one caught mid-write.
    out->entries[i].text[kHostReportLineSize - 1] = '\0';
  }
  out->has_fatal = g_report.has_fatal;
  std::memcpy(out->fatal_text, g_report.fatal_text, sizeof out->fatal_text);
  out->fatal_text[kHostReportFatalSize - 1] = '\0';
  // A snapshot without a fatal carries an empty fatal text.
  if (!out->has_fatal) out->fatal_text[0] = '\0';
  if (locked) g_report_lock.unlock();
}

const char* host_report_game(void) { return g_report.game; }
const char* host_report_version(void) { return g_report.version; }

// Also clears base_ms, so the next breadcrumb starts a new time base at 0.
void host_report_reset(void) {
  std::lock_guard<std::mutex> guard(g_report_lock);
  std::memset(g_report.ring, 0, sizeof g_report.ring);
  g_report.write_idx = 0;
  g_report.base_ms = 0;
  g_report.fatal_text[0] = '\0';
  g_report.has_fatal = 0;
  copy_cut(g_report.game, sizeof g_report.game, "unknown");
  copy_cut(g_report.version, sizeof g_report.version, "dev");
}
