// Small pieces of the run window that the rest of the launcher shares: boot-timing marks, the
// rebuild argument and the text helpers.
#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/launcher_records.h"
#include "launcher/shell/run_window.h"
#include "launcher/shell/run_window_internal.h"

namespace {

// Holds the rebuild argument between qel_rebuild_argument_set and qel_rebuild_argument; longer
// text is truncated to 511 characters plus the NUL.
char g_rebuild_argument[512];

// Decided once, on the first mark. frequency, start and last are performance-counter ticks.
struct BootTiming {
  bool decided;
  bool on;
  uint64_t frequency;
  uint64_t start;
  uint64_t last;
};
BootTiming g_boot;

bool BootTimingSwitch() {
  const char* value = getenv("PSX_LAUNCHER_BOOT_TIMING");
  // The first variable wins when it is set and non-empty; a value starting with '0' turns timing
  // off.
  if (!value || !*value) value = getenv("QVT_BOOT_TIMING");
  return value && *value && *value != '0';
}

}  // namespace

void qel_boot_mark(const char* label) {
  if (!g_boot.decided) {
    g_boot.decided = true;
    g_boot.frequency = SDL_GetPerformanceFrequency();
    // A zero frequency would divide by zero below, so it also turns timing off.
    g_boot.on = BootTimingSwitch() && g_boot.frequency != 0;
    if (g_boot.on) g_boot.start = g_boot.last = SDL_GetPerformanceCounter();
  }
  if (!g_boot.on) return;
  uint64_t now = SDL_GetPerformanceCounter();
  // Ticks become milliseconds: for example, 3,000,000 ticks at a frequency of 1,000,000,000 give
  // 3.0 ms.
  double since_last = (double)(now - g_boot.last) * 1000.0 / (double)g_boot.frequency;
  double since_start = (double)(now - g_boot.start) * 1000.0 / (double)g_boot.frequency;
  fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_last, since_start,
          (label && *label) ? label : "?");
  g_boot.last = now;
  fflush(stderr);
}

bool qel_rebuild_argument(char* out, size_t size) {
  if (!out || size == 0 || !g_rebuild_argument[0]) return false;
  snprintf(out, size, "%s", g_rebuild_argument);
  return true;
}

void qel_rebuild_argument_set(const char* text) {
  snprintf(g_rebuild_argument, sizeof g_rebuild_argument, "%s", text ? text : "");
}

bool qel_equal_nocase(const char* a, const char* b) {
  // Two nulls are equal and one null is not. Otherwise the strings are equal only when both end
  // together, so "abc" against "ab" is false.
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b) {
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  }
  return *a == *b;
}

bool qel_descriptor_is_snes(const LauncherDescriptor* descriptor) {
  return descriptor && descriptor->platform_name && qel_equal_nocase(descriptor->platform_name, "SUPER NINTENDO");
}

// Needs a non-null pointer. For example, "  a b \n" yields "a b", with the trailing space cut in
// place.
char* qel_trim(char* text) {
  while (*text && isspace((unsigned char)*text)) ++text;
  size_t n = strlen(text);
  while (n > 0 && isspace((unsigned char)text[n - 1])) text[--n] = '\0';
  return text;
}
