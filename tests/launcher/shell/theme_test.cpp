/*
 * Checks how console keys map to launcher themes by reading colour slots and the scanline flag
 * from what `qel_theme_for_console` and `qel_theme_default` return. The first test walks a table
 * of keys and expected colours, the second checks that console themes leave the status colours and
 * metrics as the default has them, and the third checks the red channel of colour 9 for three
 * handhelds.
 */
#include "launcher/shell/theme.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// One expected theme: `key` goes to `qel_theme_for_console`, and the two colours are compared by
// their first three channels only.
struct ThemeCase {
  const char* key;
  float accent[3];  // colour 7
  float link[3];    // colour 10
  int32_t scanlines;
};

constexpr float kDefaultAccent[3] = {0.604f, 0.361f, 1.0f};

// "Genesis", "GBA" and "NDS" expect the same themes as lowercase keys, so the case of a key does
// not matter. A null key and an empty key expect exactly what "snes" gives.
const ThemeCase kCases[] = {
    {"snes", {0.604f, 0.361f, 1.0f}, {0.604f, 0.361f, 1.0f}, 1},
    {nullptr, {0.604f, 0.361f, 1.0f}, {0.604f, 0.361f, 1.0f}, 1},
    {"", {0.604f, 0.361f, 1.0f}, {0.604f, 0.361f, 1.0f}, 1},
    {"Genesis", {0.09f, 0.635f, 0.902f}, {0.09f, 0.635f, 0.902f}, 1},
    {"ge", {0.09f, 0.635f, 0.902f}, {0.09f, 0.635f, 0.902f}, 1},
    {"gbc", {0.859f, 0.239f, 0.616f}, {0.604f, 0.361f, 1.0f}, 0},
    {"GBA", {0.463f, 0.427f, 0.945f}, {0.463f, 0.427f, 0.945f}, 0},
    {"gb", {0.545f, 0.675f, 0.059f}, {0.604f, 0.361f, 1.0f}, 0},
    {"psx", {0.18f, 0.49f, 1.0f}, {0.18f, 0.49f, 1.0f}, 0},
    {"n64", {0.878f, 0.227f, 0.184f}, {0.204f, 0.451f, 0.878f}, 0},
    {"nes", {0.898f, 0.196f, 0.153f}, {0.898f, 0.196f, 0.153f}, 1},
    {"NDS", {0.078f, 0.788f, 0.886f}, {0.329f, 0.573f, 0.929f}, 0},
    // "N6" is no N64 and "G" no Game Boy: the default.
    {"N6", {0.604f, 0.361f, 1.0f}, {0.604f, 0.361f, 1.0f}, 1},
    {"G", {0.604f, 0.361f, 1.0f}, {0.604f, 0.361f, 1.0f}, 1},
};

TEST(QelTheme, ConsoleKeysPickTheirTheme) {
  for (const ThemeCase& c : kCases) {
    SCOPED_TRACE(c.key ? c.key : "(null)");
    // Each case is traced by its key, so a failing key shows up in the test output, with "(null)"
    // standing in for the null key.
    QelTheme theme = qel_theme_for_console(c.key);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(theme.colors[7][i], c.accent[i]);
      EXPECT_FLOAT_EQ(theme.colors[10][i], c.link[i]);
    }
    EXPECT_EQ(theme.scanlines, c.scanlines);
  }
}

TEST(QelTheme, ConsoleThemesKeepStatusColoursAndMetrics) {
  QelTheme base;
  qel_theme_default(&base);
  EXPECT_FLOAT_EQ(base.metrics[7], 18.0f);  // the font size
  EXPECT_FLOAT_EQ(base.metrics[10], 2.5f);
  EXPECT_FLOAT_EQ(base.colors[16][3], 0.18f);
  // "ps" is in this list, so it too must move the accent away from the default, just as "psx" does
  // in the table.
  for (const char* key : {"ps", "gba", "nds", "n64", "nes", "gbc", "gb", "ge"}) {
    SCOPED_TRACE(key);
    QelTheme theme = qel_theme_for_console(key);
    // Four colours of four floats from slot 13 on, that is slots 13 to 16, must match the default
    // byte for byte.
    EXPECT_EQ(std::memcmp(theme.colors[13], base.colors[13], sizeof(float) * 4 * 4), 0);
    EXPECT_EQ(std::memcmp(theme.metrics, base.metrics, sizeof(base.metrics)), 0);
    EXPECT_NE(theme.colors[7][0], kDefaultAccent[0]);
    // Slots 0 to 12 must all be fully opaque, whatever the console.
    for (int colour = 0; colour < 13; ++colour) EXPECT_FLOAT_EQ(theme.colors[colour][3], 1.0f);
  }
}

// The test's name treats colour 9 as text drawn on the accent. Only its red channel is checked.
TEST(QelTheme, DarkTextOnTheAccentForNdsAndGameBoy) {
  EXPECT_LT(qel_theme_for_console("nds").colors[9][0], 0.1f);
  EXPECT_LT(qel_theme_for_console("gb").colors[9][0], 0.1f);
  EXPECT_FLOAT_EQ(qel_theme_for_console("gbc").colors[9][0], 1.0f);
}

}  // namespace
