// The launcher's colour theme: 17 RGBA colours, 11 layout metrics and the backdrop scan-line flag,
// chosen by the console's key. The frame loop keeps one copy per run and points g_qel_theme at it.
#pragma once

#include <cstdint>

enum : int32_t {
  kQelThemeColors = 17,
  kQelThemeMetrics = 11,
};

struct QelTheme {
  float colors[kQelThemeColors][4];
  // Metric n of the tables is metrics[n - 1] (metric 8, the font size, is metrics[7]).
  float metrics[kQelThemeMetrics];
  int32_t scanlines;
};

// The theme of the frame loop that is running; null outside it.
extern const QelTheme* g_qel_theme;

void qel_theme_default(QelTheme* out);
// PS, GBA, NDS, N64, NES, GBC, GB and GE prefixes pick their console's theme (ASCII case ignored);
// anything else, a null key and "snes" the default.
QelTheme qel_theme_for_console(const char* key);
