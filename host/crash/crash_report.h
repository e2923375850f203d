// The run's last word: crash hooks, the fatal-error exit and the post-mortem report
// "last_run_report.json" written on every exit, with the minidump and the kept copy of a crash.
// The writer builds its text without allocation or stdio, so the signal path can use it.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformFault;
struct ReportSink;

constexpr const char* kPostMortemReportPath = "last_run_report.json";
// The name the new report file is created under, an instant before it takes the report's name.
constexpr const char* kPostMortemTempPath = "last_run_report.json.tmp";

// Installs the abort and fault handlers and the exit hook, and routes HostFatalError here;
// `window_title` (kept, not copied) titles FatalError's message box. Early in start-up;
// installing again only renews the signal handlers.
void InstallCrashHooks(const char* window_title);

// Writes the report. `reason` null means "unknown"; "seh" and "signal" make it a crash report
// (minidump first, then a kept copy). `fault` carries the failing thread's signal context; its
// "seh" object is written only for a hardware fault.
void WritePostMortem(const char* reason, const PlatformFault* fault);

void OnExitReport(void);
// Crash handlers: console account, report, _exit(128 + signal). OnSignal takes SIGABRT and the
// fault signals another process sent; OnUnhandledException the faults of this program.
void OnSignal(const PlatformFault* fault);
void OnUnhandledException(const PlatformFault* fault);
// Records the fatal text, shows a message box on a real display, prints "Error: <message>" and
// exits with status 1 (the exit hook then writes the report and keeps its copy).
[[noreturn]] void FatalError(const char* message);
// The same with the cause the player can act on (a ROM that is an archive, a missing file): the
// box shows it under the message; the report and stderr keep the message alone.
[[noreturn]] void FatalErrorWithReason(const char* message, const char* reason);
// The same box and line for a player's mistake: no fatal mark, so no crash report is kept.
[[noreturn]] void PlayerErrorWithReason(const char* message, const char* reason);
// The box's text: the message, then a blank line and the reason when there is one.
void FatalMessageBoxText(const char* message, const char* reason, char* out, size_t size);
// Tests: receives the box's title and text in place of the system's box, on any display.
typedef void (*FatalMessageBoxFn)(const char* title, const char* text);
void post_mortem_set_message_box_for_test(FatalMessageBoxFn box);
void PrintCpuState(void);

// The message box is for a player at a real display: never on SDL's dummy or offscreen drivers
// (current, or asked for when video is not started), never without a display, never in CI.
bool FatalMessageBoxWanted(const char* current_video_driver, const char* requested_video_driver,
                           const char* display, const char* wayland_display, const char* ci);

// The host's SDL drivers for the "sdl" section (remembered: the report never calls into SDL).
void report_note_sdl_drivers(const char* video_driver, const char* audio_driver);

// Sections written beside the post-mortem writer's own.
void report_write_host_sections(ReportSink* report);
void report_write_build(ReportSink* report);
void report_write_os(ReportSink* report);
void report_write_sdl(ReportSink* report);
void report_write_modules(ReportSink* report);
// "breadcrumbs" and, when a fatal text was recorded, "fatal". Returns whether one was.
bool report_write_breadcrumbs(ReportSink* report);
void report_write_stack_balance(ReportSink* report);
void report_write_unresolved_abandons(ReportSink* report);
void report_write_dispatch_log(ReportSink* report);
void report_write_disabled_sections(ReportSink* report);

// Crash artefacts in the crash directory "."; each name holds the UTC second and, when that name
// is taken, a counter; files are created exclusively, so none replaces another. Null on failure.
const char* host_report_keep_copy(const char* report_path);
const char* host_report_write_minidump(const PlatformFault* fault);
// "%Y%m%d_%H%M%S" now, or "unknown".
void report_utc_stamp(char* out, size_t size);

// KORVANE_CRASH_TEST: once per main-loop iteration; from the 120th call "die" ends the run through
// FatalError, any other text with a write to address zero.
void host_report_crash_drill(void);
constexpr uint32_t kCrashDrillIteration = 120;

// Tests: a function run between the report's members (to inject a fault in the writer).
void post_mortem_set_member_hook_for_test(void (*hook)(const char* member));
