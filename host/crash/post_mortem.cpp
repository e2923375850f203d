/*
 * Turns a crash, a fatal error or a normal exit into one JSON report. OnSignal and
 * OnUnhandledException print a console account and call WritePostMortem; the atexit hook calls it
 * with "atexit"; FatalError leaves through std::exit so that hook runs. WritePostMortem takes the
 * owner lock, writes a minidump for crash reasons, opens the published stream and emits the
 * members in a fixed order through one ReportSink over a static buffer. It then keeps a copy when
 * the run crashed or recorded a fatal text. Console text goes through ConsoleLine and raw write
 * calls.
 */
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>

#include "host/config/host_fatal.h"
#include "host/crash/crash_report.h"
#include "host/crash/error_box.h"
#include "platform/crash.h"
#include "platform/platform.h"
#include "runtime/callstack.h"
#include "runtime/coverage/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "services/host_report.h"
#include "services/report_text.h"

namespace {

// The post-mortem lock: one report at a time. Its owner is a thread id, so a fault inside the
// writer (which re-enters through the fault handler) is seen and ends the process at once.
std::atomic<uint32_t> g_post_mortem_owner{0};
// Every report shares this buffer; the owner lock keeps two writers from using it at once.
char g_report_buffer[16384];
void (*g_member_hook)(const char* member) = nullptr;
// Empty until InstallCrashHooks sets it, so a fatal box raised earlier has an empty title.
const char* g_window_title_for_box = "";

constexpr int kThreadFrameLimit = 24;
constexpr int kThreadsMax = 256;
// How long a thread's suspension may take before that thread is left out of the report.
constexpr int kThreadAnswerMs = 250;

void console(const char* text) {
  size_t length = std::strlen(text);
  while (length > 0) {
    // write may send fewer bytes than asked, so the loop resends the rest; it gives up quietly on
    // an error or a zero return, since nothing else could report that.
    ssize_t n = ::write(2, text, length);
    if (n <= 0) return;
    text += n;
    length -= (size_t)n;
  }
}

// One console line, built in memory without stdio.
struct ConsoleLine {
  char text[768];
  ReportSink sink;
  ConsoleLine() { report_sink_init(&sink, -1, text, sizeof text); }
  void flush() { console(report_sink_text(&sink)); }
};

const char* current_func_or(const char* fallback) {
  return g_callstack_current_func ? g_callstack_current_func : fallback;
}

// Each member starts with what came before on disk, so a writer that fails midway leaves them.
void member(ReportSink* r, const char* name) {
  // The test hook runs after the flush, so a fault it injects leaves every earlier member on disk.
  report_flush(r);
  if (g_member_hook) g_member_hook(name);
}

// A pointer the way the report's readers know it: sixteen upper-case hexadecimal digits.
void put_pointer(ReportSink* sink, uint64_t value) { report_put_hex(sink, value, 16, true); }

void print_call_stack(void) {
  ConsoleLine line;
  report_put(&line.sink, "Trevant call stack (");
  report_put_i64(&line.sink, g_callstack_depth);
  report_put(&line.sink, " deep):\n");
  line.flush();
  int position = 0;
  // Names are walked from the top of g_callstack_names, so position 0 is the innermost function;
  // kCallstackMax bounds the printed frames even when the depth is larger.
  for (int i = g_callstack_depth - 1; i >= 0 && position < kCallstackMax; --i, ++position) {
    ConsoleLine frame;
    report_put(&frame.sink, "  [");
    report_put_i64(&frame.sink, position);
    report_put(&frame.sink, "] ");
    report_put(&frame.sink, g_callstack_names[i] ? g_callstack_names[i] : "(null)");
    report_put(&frame.sink, "\n");
    frame.flush();
  }
}

// A fault while this thread writes a report: the writer is broken, so end with the crash status.
void end_if_inside_writer(const PlatformFault* fault) {
  if (g_post_mortem_owner.load() != platform_thread_id()) return;
  console("\n*** fault inside the crash report writer; ending ***\n");
  // The exit status follows the shell's 128 + signal convention; for example, signal 6 gives 134.
  _exit(128 + fault->signal);
}

void write_seh(ReportSink* r, const PlatformFault* fault) {
  member(r, "seh");
  // Exit reports pass no fault, so they always write "seh": null.
  if (!fault || !fault->exception) {
    report_put(r, "  \"seh\": null,\n");
    return;
  }
  report_put(r, "  \"seh\": {\n    \"code\": ");
  report_put_u64(r, fault->code);
  report_put(r, ",\n    \"address\": ");
  report_put_u64(r, fault->address);
  report_put(r, ",\n    \"last_trevant_func\": ");
  report_put_string(r, current_func_or("(none)"), 256);
  // access and fault_addr appear only for an access violation whose access kind is known.
  if (fault->code == kExceptionAccessViolation && fault->access) {
    report_put(r, ",\n    \"access\": \"");
    report_put(r, fault->access);
    report_put(r, "\",\n    \"fault_addr\": ");
    report_put_u64(r, fault->fault_addr);
  }
  report_put(r, "\n  },\n");
}

void write_status(ReportSink* r) {
  member(r, "status");
  report_put(r, "  \"status\": {\n    \"frame\": ");
  report_put_i64(r, g_frame_counter);
  report_put(r, ",\n    \"main_cycles\": ");
  report_put_u64(r, g_main_cycles);
  // The trace and dbpb indices are written as fixed zeros, alongside the trace_recent and
  // dbpb_recent members that are written as disabled further down.
  report_put(r, ",\n    \"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n");
}

void put_field(ReportSink* r, const char* prefix, uint64_t value) {
  report_put(r, prefix);
  report_put_u64(r, value);
}

void WriteCpuAndWramSections(ReportSink* r) {
  member(r, "cpu");
  const CpuState& cpu = g_cpu;
  put_field(r, "  \"cpu\": {\"A\": ", cpu.a);
  put_field(r, ", \"X\": ", cpu.x);
  put_field(r, ", \"Y\": ", cpu.y);
  put_field(r, ", \"S\": ", cpu.s);
  put_field(r, ", \"D\": ", cpu.d);
  put_field(r, ",\n    \"DB\": ", cpu.db);
  put_field(r, ", \"PB\": ", cpu.pb);
  // P is packed from the separate flag fields by cpu_state_pack_p; the m, x and e flags are also
  // written on their own.
  put_field(r, ", \"P\": ", cpu_state_pack_p(&cpu));
  put_field(r, ",\n    \"m_flag\": ", cpu.flag_m);
  put_field(r, ", \"x_flag\": ", cpu.flag_x);
  put_field(r, ", \"emulation\": ", cpu.flag_e);
  report_put(r, "},\n");

  member(r, "wram");
  static const struct {
    const char* name;
    uint32_t offset;
    uint32_t count;
  } kWindows[] = {
      {"GameMode_0100", 0x0100, 16},     {"DP_0080", 0x0080, 32},           {"DP_low_0000", 0x0000, 32},
      {"sprite_type_009E", 0x009E, 12},  {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
      {"init_sig_7F8000", 0x18000, 4},
  };
  report_put(r, "  \"wram\": {\n");
  for (size_t w = 0; w < sizeof kWindows / sizeof kWindows[0]; ++w) {
    report_put(r, "    \"");
    report_put(r, kWindows[w].name);
    report_put(r, "\": [");
    for (uint32_t i = 0; i < kWindows[w].count; ++i) {
      if (i) report_put(r, ",");
      // Each window is count consecutive bytes of g_ram starting at offset; the last window gets
      // no trailing comma, so the object stays valid JSON.
      report_put_u64(r, g_ram[kWindows[w].offset + i]);
    }
    report_put(r, w + 1 < sizeof kWindows / sizeof kWindows[0] ? "],\n" : "]\n");
  }
  report_put(r, "  },\n");
}

void write_trevant_stack(ReportSink* r) {
  member(r, "trevant_stack");
  report_put(r, "  \"trevant_stack\": {\n    \"top\": ");
  report_put_i64(r, g_callstack_depth);
  report_put(r, ",\n    \"last_func\": ");
  report_put_string(r, current_func_or("(none)"), 256);
  report_put(r, ",\n    \"frames\": [");
  int written = 0;
  // Frames run innermost first, as on the console, with "?" for a missing name.
  for (int i = g_callstack_depth - 1; i >= 0 && written < kCallstackMax; --i, ++written) {
    if (written) report_put(r, ",");
    report_put_string(r, g_callstack_names[i] ? g_callstack_names[i] : "?", 256);
  }
  report_put(r, "]\n  },\n");
}

void WriteStackFrames(ReportSink* r, const PlatformRegisters* registers, int limit) {
  uint64_t pcs[kThreadFrameLimit];
  // pcs holds kThreadFrameLimit entries, so a larger limit is cut down to that.
  if (limit > kThreadFrameLimit) limit = kThreadFrameLimit;
  int count = platform_walk_stack(registers, pcs, limit);
  for (int i = 0; i < count; ++i) {
    // A return address may lie just past its function: name the call instruction's function.
    const char* name = platform_symbol_name(i == 0 ? pcs[i] : pcs[i] - 1);
    if (i) report_put(r, ",");
    report_put(r, "{\"i\":");
    report_put_i64(r, i);
    report_put(r, ",\"pc\":");
    report_put_u64(r, pcs[i]);
    report_put(r, ",\"name\":");
    report_put_string(r, name ? name : "?", 256);
    report_put(r, ",\"file\":");
    // File and line are not resolved here: every frame carries "?" and 0.
    report_put_string(r, "?", 512);
    report_put(r, ",\"line\":0}");
  }
}

void write_thread(ReportSink* r, bool first, uint32_t tid, const PlatformRegisters* registers) {
  char name[128];
  platform_thread_name(tid, name, sizeof name);
  report_put(r, first ? "    {\"tid\": " : ",\n    {\"tid\": ");
  report_put_u64(r, tid);
  report_put(r, ", \"name\": ");
  report_put_string(r, name, 256);
  put_field(r, ", \"rip\": ", registers->value[kRegRip]);
  put_field(r, ", \"rsp\": ", registers->value[kRegRsp]);
  put_field(r, ", \"rbp\": ", registers->value[kRegRbp]);
  report_put(r, ", \"frames\": [");
  WriteStackFrames(r, registers, kThreadFrameLimit);
  report_put(r, "]}");
}

void WriteThreadsSection(ReportSink* r, const PlatformFault* fault) {
  member(r, "threads");
  // Static, so the 1 KiB of thread ids stays off the thread's stack.
  static uint32_t tids[kThreadsMax];
  int count = platform_list_threads(tids, kThreadsMax);
  // A failed listing still closes the JSON properly: an empty array and an error string, with no
  // trailing comma because threads is the last member.
  if (count < 0) {
    report_put(r, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  report_put(r, "  \"threads\": [\n");
  // The failing (or exiting) thread first, from its signal context or from now.
  const uint32_t self = platform_thread_id();
  PlatformRegisters registers = {};
  if (fault)
    registers = fault->registers;
  else
    platform_capture_registers(&registers);
  write_thread(r, true, self, &registers);
  for (int i = 0; i < count; ++i) {
    // The calling thread was already written first, so it is skipped here.
    if (tids[i] == self) continue;
    // Each other thread holds still in a signal handler only while its own stack is read.
    if (!platform_thread_suspend(tids[i], &registers, kThreadAnswerMs)) continue;
    write_thread(r, false, tids[i], &registers);
    platform_thread_resume();
  }
  report_put(r, "\n  ]\n");
}

void write_timestamp(ReportSink* r) {
  member(r, "timestamp");
  report_put(r, "  \"timestamp\": \"");
  PlatformUtc now;
  if (platform_utc_now(&now)) {
    report_put_i64(r, now.year);
    // Parts below 10 get a leading zero (month 3 becomes "03"), giving the form
    // YYYY-MM-DDTHH:MM:SSZ.
    const int parts[5] = {now.month, now.day, now.hour, now.minute, now.second};
    const char* separators[5] = {"-", "-", "T", ":", ":"};
    for (int i = 0; i < 5; ++i) {
      report_put(r, separators[i]);
      if (parts[i] < 10) report_put(r, "0");
      report_put_i64(r, parts[i]);
    }
    report_put(r, "Z");
  } else {
    report_put(r, "?");
  }
  report_put(r, "\",\n");
}

// Who sent the signal: a breadcrumb, so it reaches the console and the report.
void note_sender(const PlatformFault* fault) {
  char text[128];
  ReportSink sink;
  report_sink_init(&sink, -1, text, sizeof text);
  report_put(&sink, "signal ");
  report_put_i64(&sink, fault->signal);
  report_put(&sink, " sent by process ");
  report_put_u64(&sink, fault->sender_pid);
  report_put(&sink, " (uid ");
  report_put_u64(&sink, fault->sender_uid);
  report_put(&sink, "), not a fault of this program");
  // The signal-safe breadcrumb is used because this runs inside the signal handler.
  host_breadcrumb_signal_safe(report_sink_text(&sink));
}

bool is_crash_reason(const char* reason) {
  return reason && (std::strcmp(reason, "seh") == 0 || std::strcmp(reason, "signal") == 0);
}

void acquire_post_mortem_lock(uint32_t self) {
  for (;;) {
    uint32_t expected = 0;
    // compare_exchange_strong overwrites expected when it fails, which is why expected is reset to
    // 0 on each pass.
    if (g_post_mortem_owner.compare_exchange_strong(expected, self)) return;
    struct timespec pause = {0, 1000 * 1000};
    // Another thread is writing; this one waits in 1 ms sleeps until that thread stores 0.
    nanosleep(&pause, nullptr);
  }
}

// A fault signal that a process sent is no fault of this program: it is reported as a signal.
void fault_handler(const PlatformFault* fault) {
  if (fault->sent) OnSignal(fault);
  else OnUnhandledException(fault);
}
void abort_handler(const PlatformFault* fault) { OnSignal(fault); }
void fatal_handler(const char* text, const char* reason) { FatalErrorWithReason(text, reason); }

}  // namespace

void WritePostMortem(const char* reason, const PlatformFault* fault) {
  const uint32_t self = platform_thread_id();
  if (g_post_mortem_owner.load() == self) {
    // Re-entered from inside the writer: a fault ends the process, anything else is dropped.
    if (fault) _exit(128 + fault->signal);
    return;
  }
  // The lock is held from here until each return below, and every path stores 0 before it leaves.
  acquire_post_mortem_lock(self);
  const bool crash = is_crash_reason(reason);
  // The minidump is written before the report file is opened, and only for "seh" and "signal".
  if (crash) host_report_write_minidump(fault);

  // A new file put in place before the first byte: whatever stood at the name (a planted link, a
  // FIFO) is replaced, never written through or waited on, and a writer that dies midway still
  // leaves the members it finished there.
  int error_number = 0;
  PlatformPublishResult failed_step = kPlatformPublishOk;
  int fd = platform_publish_stream(kPostMortemReportPath, kPostMortemTempPath, &error_number, &failed_step);
  if (fd < 0) {
    ConsoleLine line;
    report_put(&line.sink, "[post_mortem] cannot write ");
    // The name that failed: the temporary file when it could not be created, else the report.
    report_put(&line.sink, failed_step == kPlatformPublishOpenFailed ? kPostMortemTempPath : kPostMortemReportPath);
    report_put(&line.sink, ": ");
    // strerrordesc_np returns the untranslated description of an error number, or null for an
    // unknown one, hence the fallback.
    const char* why = strerrordesc_np(error_number);
    report_put(&line.sink, why ? why : "unknown error");
    report_put(&line.sink, "\n");
    line.flush();
    g_post_mortem_owner.store(0);
    return;
  }
  ReportSink sink;
  ReportSink* r = &sink;
  report_sink_init(r, fd, g_report_buffer, sizeof g_report_buffer);
  member(r, "reason");
  report_put(r, "{\n  \"reason\": ");
  report_put_string(r, reason ? reason : "unknown", 128);
  report_put(r, ",\n");
  write_timestamp(r);
  report_write_host_sections(r);
  // Whether a fatal text was recorded decides below whether this report is also kept as a copy.
  const bool has_fatal = report_write_breadcrumbs(r);
  write_seh(r, fault);
  write_status(r);
  WriteCpuAndWramSections(r);
  write_trevant_stack(r);
  report_write_stack_balance(r);
  report_write_unresolved_abandons(r);
  report_write_dispatch_log(r);
  report_write_disabled_sections(r);
  member(r, "execution_share");
  report_write_execution_share(r);
  // These four members are always written as disabled, so their keys appear in every report.
  for (const char* name : {"trace_recent", "dbpb_recent", "scoped_tripwire", "px_tripwire"}) {
    member(r, name);
    report_put(r, "  \"");
    report_put(r, name);
    report_put(r, "\": {\"disabled\": true},\n");
  }
  WriteThreadsSection(r, fault);
  report_put(r, "}\n");
  // The final flush writes whatever remains in the buffer before the descriptor is closed.
  report_flush(r);
  ::close(fd);

  // An exit after FatalError arrives here with reason "atexit" and has_fatal true, so its report
  // is kept too; a plain exit or a player error is not kept.
  if (crash || has_fatal) {
    if (const char* copy = host_report_keep_copy(kPostMortemReportPath)) {
      ConsoleLine line;
      report_put(&line.sink, "[post_mortem] crash report preserved: ");
      report_put(&line.sink, copy);
      report_put(&line.sink, "\n");
      line.flush();
    }
  }
  g_post_mortem_owner.store(0);
}

void PrintCpuState(void) {
  ConsoleLine line;
  ReportSink* s = &line.sink;
  const CpuState& cpu = g_cpu;
  const struct {
    const char* label;
    uint32_t value;
    int digits;
  } fields[] = {{"  CpuState: A=", cpu.a, 4},  {" X=", cpu.x, 4},   {" Y=", cpu.y, 4},
                {" S=", cpu.s, 4},              {" D=", cpu.d, 4},   {" DB=", cpu.db, 2},
                {" PB=", cpu.pb, 2},            {" P=", cpu_state_pack_p(&cpu), 2}};
  for (const auto& field : fields) {
    report_put(s, field.label);
    report_put_hex(s, field.value, field.digits, true);
  }
  put_field(s, " m=", cpu.flag_m);
  put_field(s, " x=", cpu.flag_x);
  put_field(s, " e=", cpu.flag_e);
  report_put(s, "\n");
  line.flush();
}

void OnSignal(const PlatformFault* fault) {
  end_if_inside_writer(fault);
  ConsoleLine line;
  report_put(&line.sink, "\n*** CRASH (signal ");
  report_put_i64(&line.sink, fault->signal);
  report_put(&line.sink, ") in trevant func: ");
  report_put(&line.sink, current_func_or("(unknown)"));
  report_put(&line.sink, " ***\n");
  line.flush();
  // Only a signal with a known sender pid gets the extra breadcrumb about its sender.
  if (fault->sender_pid) note_sender(fault);
  PrintCpuState();
  print_call_stack();
  // WritePostMortem returns once it is done, and _exit then ends the process without running the
  // atexit handlers a second time.
  WritePostMortem("signal", fault);
  _exit(128 + fault->signal);
}

void OnUnhandledException(const PlatformFault* fault) {
  end_if_inside_writer(fault);
  ConsoleLine line;
  report_put(&line.sink, "\n*** SEH CRASH code=0x");
  report_put_hex(&line.sink, fault->code, 8, true);
  report_put(&line.sink, " at ");
  put_pointer(&line.sink, fault->address);
  report_put(&line.sink, ", last trevant func: ");
  report_put(&line.sink, current_func_or("(unknown)"));
  report_put(&line.sink, " ***\n");
  if (fault->code == kExceptionAccessViolation && fault->access) {
    report_put(&line.sink, "    access violation: ");
    report_put(&line.sink, fault->access);
    report_put(&line.sink, " at 0x");
    put_pointer(&line.sink, fault->fault_addr);
    report_put(&line.sink, "\n");
  }
  line.flush();
  PrintCpuState();
  print_call_stack();
  WritePostMortem("seh", fault);
  // Here too the exit status is built from the fault's signal number, not from its exception code.
  _exit(128 + fault->signal);
}

void OnExitReport(void) { WritePostMortem("atexit", nullptr); }

bool FatalMessageBoxWanted(const char* current_video_driver, const char* requested_video_driver, const char* display,
                           const char* wayland_display, const char* ci) {
  // Any non-empty CI value suppresses the box, before anything about the display is looked at.
  if (ci && *ci) return false;
  // Once video is running, the current driver overrides the requested one; for example,
  // SDL_VIDEODRIVER=dummy with video not started gives no box.
  const char* driver = current_video_driver && *current_video_driver ? current_video_driver : requested_video_driver;
  if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return false;
  // A running video driver other than dummy or offscreen is enough; without one, DISPLAY or
  // WAYLAND_DISPLAY must be set.
  if (current_video_driver && *current_video_driver) return true;
  return (display && *display) || (wayland_display && *wayland_display);
}

void FatalMessageBoxText(const char* message, const char* reason, char* out, size_t size) {
  if (!out || size == 0) return;
  // snprintf cuts text longer than size and always terminates out, since size is non-zero here.
  if (reason && *reason)
    std::snprintf(out, size, "%s\n\n%s", message ? message : "", reason);
  else
    std::snprintf(out, size, "%s", message ? message : "");
}

static FatalMessageBoxFn g_message_box_for_test = nullptr;

void post_mortem_set_message_box_for_test(FatalMessageBoxFn box) { g_message_box_for_test = box; }

void FatalError(const char* message) { FatalErrorWithReason(message, nullptr); }

// The error box (where one can show) and the terminal line, then the end of the process.
[[noreturn]] static void ShowErrorAndExit(const char* message, const char* reason) {
  char text[2048];
  FatalMessageBoxText(message, reason, text, sizeof text);
  // SDL is asked for its current driver only once video has been initialised.
  const char* current = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  if (g_message_box_for_test)
    g_message_box_for_test(g_window_title_for_box, text);
  else if (FatalMessageBoxWanted(current, std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"),
                                 std::getenv("WAYLAND_DISPLAY"), std::getenv("CI")))
    ShowErrorBoxUntilClosed(g_window_title_for_box, text);
  std::fprintf(stderr, "Error: %s\n", message);
  std::fflush(stdout);
  std::fflush(stderr);
  // std::exit runs the OnExitReport hook registered by InstallCrashHooks, which writes the report.
  std::exit(1);
}

void FatalErrorWithReason(const char* message, const char* reason) {
  // A null message is replaced so that the report, the box and stderr all receive text.
  if (!message) message = "(null)";
  // Recording the fatal text here is what later makes the exit report be kept as a copy.
  host_report_fatal(message);
  ShowErrorAndExit(message, reason);
}

void PlayerErrorWithReason(const char* message, const char* reason) {
  if (!message) message = "(null)";
  // For example, message "bad file" with reason "missing" gives "refused: bad file: missing";
  // without a reason, the separator is left out too.
  host_breadcrumb("refused: %s%s%s", message, reason ? ": " : "", reason ? reason : "");
  ShowErrorAndExit(message, reason);
}

void InstallCrashHooks(const char* window_title) {
  g_window_title_for_box = window_title ? window_title : "";
  platform_crash_install(fault_handler, abort_handler);
  SetHostFatalHandler(fatal_handler);
  SetHostPlayerErrorHandler(PlayerErrorWithReason);
  static bool exit_hook = false;
  // The static flag keeps a second call from registering OnExitReport again, which would write the
  // report twice at exit.
  if (!exit_hook) {
    std::atexit(OnExitReport);
    exit_hook = true;
  }
}

void post_mortem_set_member_hook_for_test(void (*hook)(const char* member)) { g_member_hook = hook; }
