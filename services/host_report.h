// The run's flight recorder: a ring of timestamped milestone lines (breadcrumbs) echoed to stderr,
// the one fatal text that ended the run, and the build's identity. Any thread may write.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t { kHostReportRingSize = 160, kHostReportLineSize = 192, kHostReportFatalSize = 512 };

void host_breadcrumb(const char* format, ...) __attribute__((format(printf, 1, 2)));
// For a signal handler: no formatting, no waiting. The line enters the ring only when the lock is
// free at once; it is always echoed (write(2)).
void host_breadcrumb_signal_safe(const char* text);
void host_report_fatal(const char* text);
int host_report_has_fatal(void);
void host_report_set_identity(const char* game, const char* version);

// Readers for the post-mortem report. The visitor runs under the report lock, oldest line first.
typedef void (*HostReportVisitor)(void* context, uint32_t t_ms, const char* text);
void host_report_visit_breadcrumbs(HostReportVisitor visitor, void* context);
uint32_t host_report_write_index(void);
// Copies the fatal text (empty when none) into out.
void host_report_copy_fatal(char* out, size_t out_size);
const char* host_report_game(void);
const char* host_report_version(void);

// A copy of the ring and the fatal text for the crash report. The lock is only tried: a crashing
// thread must never wait for it (it may hold it itself), so when it is busy the ring is read as it
// stands. Entries are oldest first.
struct HostReportSnapshot {
  uint32_t write_idx;
  uint32_t count;
  struct {
    uint32_t t_ms;
    char text[kHostReportLineSize];
  } entries[kHostReportRingSize];
  int has_fatal;
  char fatal_text[kHostReportFatalSize];
};
void host_report_snapshot(HostReportSnapshot* out);

// Forgets every breadcrumb, the fatal text and the identity (a new run in the same process).
void host_report_reset(void);
