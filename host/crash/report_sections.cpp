/*
 * Writes the host's sections of a JSON crash report into a ReportSink and creates the crash
 * artefacts: the kept copy of the report and the minidump. Each section writer appends lines that
 * end in ",\n", so the caller supplies the enclosing braces and the order. SDL driver names and
 * the linked SDL version are cached beforehand in statics, so writing the report needs no fresh
 * SDL query. Artefacts get unique names from a UTC stamp and exclusive creation. The paths
 * returned to callers point into static buffers that the next call overwrites. The crash drill,
 * armed by an environment variable, faults on purpose to test the whole path.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>

#include "host/crash/crash_report.h"
#include "platform/crash.h"
#include "runtime/callstack.h"
#include "services/host_report.h"
#include "services/report_text.h"

namespace {

// Artefacts land in the process's working directory, whatever that is at crash time.
constexpr const char* kCrashDirectory = ".";
// Modules beyond this count are visited but dropped without any output.
constexpr int kModulesMax = 256;

char g_sdl_video[64] = "";
char g_sdl_audio[64] = "";
// host_report_keep_copy and host_report_write_minidump return pointers into these two buffers, so
// each call replaces the path the previous call returned.
char g_copy_path[768];
char g_minidump_path[768];
HostReportSnapshot g_breadcrumbs;  // large: kept out of the (alternate) signal stack

void put_field_u64(ReportSink* r, const char* prefix, uint64_t value) {
  report_put(r, prefix);
  report_put_u64(r, value);
}

// "%s/<prefix><stamp><suffix>", with "_<n>" before the suffix from the second try on, created
// exclusively so that two artefacts of one second never replace each other.
int create_artefact(char* path, size_t size, const char* prefix, const char* suffix) {
  char stamp[32];
  report_utc_stamp(stamp, sizeof stamp);
  // Only EEXIST leads to another try, with "_2", "_3" and so on before the suffix, up to "_999";
  // after that the function gives up with -1.
  for (int attempt = 1; attempt < 1000; ++attempt) {
    ReportSink name;
    report_sink_init(&name, -1, path, size);
    report_put(&name, kCrashDirectory);
    report_put(&name, "/");
    report_put(&name, prefix);
    report_put(&name, stamp);
    if (attempt > 1) {
      report_put(&name, "_");
      report_put_i64(&name, attempt);
    }
    report_put(&name, suffix);
    report_sink_text(&name);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A descriptor, or any error other than a name already taken, ends the loop at once, so errno
    // still holds the cause for the caller.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

struct ModuleList {
  ReportSink* report;
  int count;
};

void put_module(void* context, uint64_t base, uint64_t size, const char* path) {
  ModuleList* list = (ModuleList*)context;
  // At the cap the count stops at kModulesMax, so the closing code still sees entries and adds the
  // newline.
  if (list->count >= kModulesMax) return;
  ReportSink* r = list->report;
  // The count decides the separator, so commas fall only between entries and never after the last
  // one.
  report_put(r, list->count ? ",\n    {\"base\": " : "    {\"base\": ");
  report_put_u64(r, base);
  put_field_u64(r, ", \"size\": ", size);
  report_put(r, ", \"path\": ");
  report_put_string(r, path, 1024);
  report_put(r, "}");
  list->count++;
}

void copy_name(char* out, size_t size, const char* name) {
  size_t n = name ? std::strlen(name) : 0;
  // Cutting at size - 1 keeps room for the terminator, and a null name becomes an empty string;
  // size must be at least 1.
  if (n >= size) n = size - 1;
  if (n) std::memcpy(out, name, n);
  out[n] = '\0';
}

// The drill's fault: a write through a pointer the compiler cannot see is null. Sanitizers are
// kept out so that the write itself faults.
__attribute__((noinline, no_sanitize("address", "undefined"))) void crash_drill_write_zero(void) {
  volatile int* volatile target = nullptr;
  *target = 1;
}

}  // namespace

// Builds "YYYYMMDD_HHMMSS", padding each part after the year to two digits. For example, month 3,
// day 7 and hour 9 give "0307_09…", with the underscore placed before index 2, the hour. When the
// clock cannot be read, the stamp is "unknown".
void report_utc_stamp(char* out, size_t size) {
  ReportSink sink;
  report_sink_init(&sink, -1, out, size);
  PlatformUtc now;
  if (!platform_utc_now(&now)) {
    report_put(&sink, "unknown");
  } else {
    report_put_i64(&sink, now.year);
    const int parts[5] = {now.month, now.day, now.hour, now.minute, now.second};
    for (int i = 0; i < 5; ++i) {
      if (i == 2) report_put(&sink, "_");
      if (parts[i] < 10) report_put(&sink, "0");
      report_put_i64(&sink, parts[i]);
    }
  }
  report_sink_text(&sink);
}

void report_note_sdl_drivers(const char* video_driver, const char* audio_driver) {
  copy_name(g_sdl_video, sizeof g_sdl_video, video_driver);
  copy_name(g_sdl_audio, sizeof g_sdl_audio, audio_driver);
}

void report_write_build(ReportSink* r) {
  report_put(r, "  \"build\": {\"game\": ");
  report_put_string(r, host_report_game(), 128);
  report_put(r, ", \"version\": ");
  report_put_string(r, host_report_version(), 128);
  // The link time stamp belongs to another executable format; ours carries none.
  report_put(r, ", \"pe_timestamp\": 0},\n");
}

void report_write_os(ReportSink* r) {
  PlatformOsInfo os;
  platform_os_info(&os);
  report_put(r, "  \"os\": {\"platform\": \"linux\", \"version\": ");
  report_put_string(r, os.version, 64);
  put_field_u64(r, ", \"arch\": ", os.arch);
  put_field_u64(r, ", \"cpus\": ", os.cpus);
  report_put(r, ", \"cpu_brand\": ");
  report_put_string(r, os.cpu_brand, 128);
  put_field_u64(r, ", \"ram_total_mb\": ", os.ram_total >> 20);
  put_field_u64(r, ", \"ram_avail_mb\": ", os.ram_avail >> 20);
  report_put(r, "},\n");
}

void report_write_sdl(ReportSink* r) {
  // SDL is asked once, before any crash, so the report never calls into it.
  static int linked = -1;
  // The version is cached on the first call. SDL3 packs it as major*1000000 + minor*1000 + micro,
  // so 3002010 splits below into 3.2.10.
  if (linked < 0) linked = SDL_GetVersion();
  report_put(r, "  \"sdl\": {\"compiled\": \"");
  report_put_u64(r, SDL_MAJOR_VERSION);
  report_put(r, ".");
  report_put_u64(r, SDL_MINOR_VERSION);
  report_put(r, ".");
  report_put_u64(r, SDL_MICRO_VERSION);
  report_put(r, "\", \"linked\": \"");
  report_put_u64(r, (uint64_t)linked / 1000000);
  report_put(r, ".");
  report_put_u64(r, (uint64_t)linked / 1000 % 1000);
  report_put(r, ".");
  report_put_u64(r, (uint64_t)linked % 1000);
  report_put(r, "\", \"video_driver\": ");
  // A driver that was never noted, or was null, shows as "(none)".
  report_put_string(r, g_sdl_video[0] ? g_sdl_video : "(none)", 64);
  report_put(r, ", \"audio_driver\": ");
  report_put_string(r, g_sdl_audio[0] ? g_sdl_audio : "(none)", 64);
  report_put(r, "},\n");
}

void report_write_modules(ReportSink* r) {
  report_put(r, "  \"modules\": [\n");
  ModuleList list = {r, 0};
  platform_visit_modules(put_module, &list);
  // With entries written, the last one still needs its newline before the bracket; an empty list
  // gets none.
  report_put(r, list.count ? "\n  ],\n" : "  ],\n");
}

// Returns true only when the snapshot holds a fatal message, which is then written as a separate
// "fatal" key.
bool report_write_breadcrumbs(ReportSink* r) {
  HostReportSnapshot* snapshot = &g_breadcrumbs;
  host_report_snapshot(snapshot);
  put_field_u64(r, "  \"breadcrumbs\": {\"write_idx\": ", snapshot->write_idx);
  report_put(r, ", \"events\": [\n");
  for (uint32_t i = 0; i < snapshot->count; ++i) {
    put_field_u64(r, i ? ",\n    {\"t_ms\": " : "    {\"t_ms\": ", snapshot->entries[i].t_ms);
    report_put(r, ", \"msg\": ");
    report_put_string(r, snapshot->entries[i].text, 384);
    report_put(r, "}");
  }
  report_put(r, snapshot->count ? "\n  ]},\n" : "  ]},\n");
  if (!snapshot->has_fatal) return false;
  report_put(r, "  \"fatal\": ");
  report_put_string(r, snapshot->fatal_text, 1024);
  report_put(r, ",\n");
  return true;
}

void report_write_host_sections(ReportSink* r) {
  report_write_build(r);
  report_write_os(r);
  report_write_sdl(r);
  report_write_modules(r);
}

void report_write_stack_balance(ReportSink* r) {
  report_put(r, "  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n");
}

void report_write_unresolved_abandons(ReportSink* r) {
  const AbandonTable* table = abandon_table();
  put_field_u64(r, "  \"unresolved_abandons\": {\n    \"total_hits\": ", table->total_hits);
  report_put(r, ",\n    \"distinct_sites\": ");
  report_put_i64(r, table->distinct);
  put_field_u64(r, ",\n    \"overflowed_hits\": ", table->overflowed_hits);
  report_put(r, ",\n    \"sites\": [\n");
  // distinct counts every site ever seen, but the table holds at most kAbandonSitesMax of them.
  // "distinct_sites" can therefore exceed the number of entries listed.
  int count = table->distinct < kAbandonSitesMax ? table->distinct : kAbandonSitesMax;
  for (int i = 0; i < count; ++i) {
    const AbandonSite& site = table->sites[i];
    report_put(r, i ? ",\n      {\"site\": \"0x" : "      {\"site\": \"0x");
    report_put_hex(r, site.site, 6, true);
    put_field_u64(r, "\", \"hits\": ", site.hits);
    report_put(r, ", \"first_frame\": ");
    report_put_i64(r, site.first_frame);
    report_put(r, ", \"last_frame\": ");
    report_put_i64(r, site.last_frame);
    put_field_u64(r, ", \"last_hrv\": ", site.last_hrv);
    report_put(r, "}");
  }
  report_put(r, count ? "\n    ]\n  },\n" : "    ]\n  },\n");
}

void report_write_dispatch_log(ReportSink* r) {
  report_put(r, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

void report_write_disabled_sections(ReportSink* r) {
  report_put(r, "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n");
  report_put(r, "  \"wram_probes\": {\"disabled\":true},\n");
  report_put(r, "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
}

const char* host_report_keep_copy(const char* report_path) {
  // Only the regular file the writer just put there: a link or FIFO swapped in is not read.
  int source = ::open(report_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return nullptr;
  struct stat st;
  // The mode is checked on the open descriptor itself, so the file cannot be swapped between the
  // check and the read.
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(source);
    return nullptr;
  }
  int copy = create_artefact(g_copy_path, sizeof g_copy_path, "crash_report_", ".json");
  if (copy < 0) {
    ::close(source);
    return nullptr;
  }
  // The block is static, which keeps 4 KiB off the crashing thread's stack; as a result the
  // function is not reentrant.
  static char block[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(source, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 is end of file and counts as success; any other error except EINTR counts as
    // failure.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // Short writes are resumed from done. A write of 0 is treated as failure, so the loop cannot
    // spin.
    for (ssize_t done = 0; done < n && ok;) {
      ssize_t w = ::write(copy, block + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
    if (!ok) break;
  }
  ::close(source);
  // close can report a write error that surfaced late, so its result joins ok. On failure the
  // partial copy is unlinked rather than left behind truncated.
  ok = ::close(copy) == 0 && ok;
  if (!ok) {
    ::unlink(g_copy_path);
    return nullptr;
  }
  return g_copy_path;
}

const char* host_report_write_minidump(const PlatformFault* fault) {
  PlatformFault now;
  // Without a fault record, the current thread's registers are captured and its instruction
  // pointer serves as the fault address.
  if (!fault) {
    std::memset(&now, 0, sizeof now);
    now.tid = platform_thread_id();
    platform_capture_registers(&now.registers);
    now.address = now.registers.value[kRegRip];
    fault = &now;
  }
  int fd = create_artefact(g_minidump_path, sizeof g_minidump_path, "crash_minidump_", ".dmp");
  if (fd < 0) return nullptr;
  bool ok = platform_write_minidump(fd, fault);
  // As with the report copy, a failed write or close unlinks the incomplete minidump file.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(g_minidump_path);
    return nullptr;
  }
  char line[kHostReportLineSize];
  ReportSink sink;
  report_sink_init(&sink, -1, line, sizeof line);
  report_put(&sink, "minidump written: ");
  report_put(&sink, g_minidump_path);
  host_breadcrumb_signal_safe(report_sink_text(&sink));
  return g_minidump_path;
}

void host_report_crash_drill(void) {
  // A value of -1 means the environment has not been read yet; it is read once, on the first call.
  static int armed = -1;
  static const char* mode = nullptr;
  static uint32_t calls = 0;
  if (armed < 0) {
    mode = std::getenv("KORVANE_CRASH_TEST");
    armed = mode && *mode ? 1 : 0;
  }
  // The drill fires on the kCrashDrillIteration-th call, and again on every later call if that one
  // returns. "die" raises a FatalError; any other non-empty value performs the null write.
  if (!armed || ++calls < kCrashDrillIteration) return;
  host_breadcrumb("KORVANE_CRASH_TEST firing (mode=%s)", mode);
  if (std::strcmp(mode, "die") == 0) FatalError("KORVANE_CRASH_TEST=die drill");
  crash_drill_write_zero();
}
