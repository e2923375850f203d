/*
 * Builds the launcher's QelTheme values. qel_theme_default copies in the default tables: 17 RGBA
 * colours, 11 metrics and scan lines on. qel_theme_for_console starts from those defaults and
 * overlays colours 0-12 from a console table, picked by a case-insensitive prefix of the key. It
 * also takes that table's scan-line value. Colours 13-16 and all metrics stay the defaults for
 * every console. The Game Boy tables also keep the default colour 10.
 */
#include "launcher/shell/theme.h"

#include <cstring>

namespace {

// An opaque colour; qel_theme_for_console gives each one an alpha of 1.0 when it copies it into
// the theme.
struct Rgb {
  float r, g, b;
};

// Colours 0-12 of a console theme; colour 10 of the Game Boy themes stays the default's.
struct ConsoleColors {
  // Only the first 13 roles can be replaced by a console, so there is no alpha here.
  Rgb colors[13];
  // When true, colour 10 is skipped and keeps the default purple; the {0, 0, 0} placed at index 10
  // of those tables is then never read.
  bool keeps_default_link;
  // Replaces the default's 1; the NES and Genesis tables set 1, the others 0.
  int32_t scanlines;
};

// Indexed by colour role. Elsewhere 7 is the accent, 8 the dark accent, 9 the button label, 12
// muted text, 14 the warning and 15 the highlight. Every entry has alpha 1.0 except the last,
// which has 0.18.
constexpr float kDefaultColors[kQelThemeColors][4] = {
    {0.039f, 0.051f, 0.086f, 1.0f}, {0.071f, 0.09f, 0.145f, 1.0f},  {0.078f, 0.102f, 0.157f, 1.0f},
    {0.125f, 0.165f, 0.243f, 1.0f}, {0.106f, 0.137f, 0.208f, 1.0f}, {0.145f, 0.188f, 0.278f, 1.0f},
    {0.169f, 0.208f, 0.314f, 1.0f}, {0.604f, 0.361f, 1.0f, 1.0f},   {0.431f, 0.247f, 0.812f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},       {0.604f, 0.361f, 1.0f, 1.0f},   {0.925f, 0.933f, 0.965f, 1.0f},
    {0.529f, 0.565f, 0.659f, 1.0f}, {0.275f, 0.89f, 0.608f, 1.0f},  {0.961f, 0.698f, 0.235f, 1.0f},
    {0.22f, 0.882f, 0.902f, 1.0f},  {0.0f, 0.0f, 0.0f, 0.18f},
};

// metrics[4] (6) is the big button's corner rounding and metrics[10] (2.5) its focus-ring
// thickness.
constexpr float kDefaultMetrics[kQelThemeMetrics] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};

constexpr ConsoleColors kPlayStation = {
    {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.11f, 0.153f, 0.251f},
     {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1.0f},
     {0.102f, 0.353f, 0.839f}, {1.0f, 1.0f, 1.0f}, {0.18f, 0.49f, 1.0f}, {0.91f, 0.925f, 0.961f},
     {0.494f, 0.541f, 0.639f}},
    false, 0};
constexpr ConsoleColors kGba = {
    {{0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
     {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
     {0.325f, 0.29f, 0.741f}, {1.0f, 1.0f, 1.0f}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
     {0.525f, 0.51f, 0.647f}},
    false, 0};
constexpr ConsoleColors kNds = {
    {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
     {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
     {0.047f, 0.553f, 0.667f}, {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
     {0.557f, 0.596f, 0.639f}},
    false, 0};
constexpr ConsoleColors kN64 = {
    {{0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
     {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
     {0.686f, 0.145f, 0.114f}, {1.0f, 1.0f, 1.0f}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
     {0.541f, 0.557f, 0.596f}},
    false, 0};
constexpr ConsoleColors kNes = {
    {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.18f},
     {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
     {0.659f, 0.118f, 0.09f}, {1.0f, 1.0f, 1.0f}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
     {0.541f, 0.557f, 0.588f}},
    false, 1};
constexpr ConsoleColors kGbc = {
    {{0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
     {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
     {0.643f, 0.157f, 0.451f}, {1.0f, 1.0f, 1.0f}, {0, 0, 0}, {0.937f, 0.918f, 0.945f},
     {0.596f, 0.541f, 0.62f}},
    true, 0};
constexpr ConsoleColors kGameBoy = {
    {{0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
     {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f},
     {0.376f, 0.51f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0, 0, 0}, {0.914f, 0.929f, 0.878f},
     {0.545f, 0.573f, 0.475f}},
    true, 0};
constexpr ConsoleColors kGenesis = {
    {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
     {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f},
     {0.055f, 0.451f, 0.702f}, {1.0f, 1.0f, 1.0f}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
     {0.498f, 0.545f, 0.643f}},
    false, 1};

// Only the key's lowercase ASCII letters are folded, so prefixes must be written in uppercase. A
// key shorter than the prefix fails at its terminator and is never read past it. For example,
// "gba_us" matches "GBA".
bool key_begins_with(const char* key, const char* prefix) {
  for (; *prefix; ++key, ++prefix) {
    char c = *key;
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if (c != *prefix) return false;  // also ends at the key's terminator
  }
  return true;
}

// The longer prefixes come first: "GBA" and "GBC" before "GB".
const ConsoleColors* console_colors_for(const char* key) {
  // A null key gets the default theme.
  if (!key) return nullptr;
  if (key_begins_with(key, "PS")) return &kPlayStation;
  if (key_begins_with(key, "GBA")) return &kGba;
  if (key_begins_with(key, "NDS")) return &kNds;
  if (key_begins_with(key, "N64")) return &kN64;
  if (key_begins_with(key, "NES")) return &kNes;
  if (key_begins_with(key, "GBC")) return &kGbc;
  // "GB" also matches "GBX..." but never "GBA" or "GBC", because those returned above; "snes"
  // matches none of the prefixes, so it falls through to null.
  if (key_begins_with(key, "GB")) return &kGameBoy;
  if (key_begins_with(key, "GE")) return &kGenesis;
  return nullptr;
}

}  // namespace

// Scan lines are on in the default; a null out does nothing.
void qel_theme_default(QelTheme* out) {
  if (!out) return;
  std::memcpy(out->colors, kDefaultColors, sizeof(out->colors));
  std::memcpy(out->metrics, kDefaultMetrics, sizeof(out->metrics));
  out->scanlines = 1;
}

QelTheme qel_theme_for_console(const char* key) {
  QelTheme theme;
  qel_theme_default(&theme);
  const ConsoleColors* console = console_colors_for(key);
  if (!console) return theme;
  for (int32_t i = 0; i < 13; ++i) {
    if (i == 10 && console->keeps_default_link) continue;
    theme.colors[i][0] = console->colors[i].r;
    theme.colors[i][1] = console->colors[i].g;
    theme.colors[i][2] = console->colors[i].b;
    theme.colors[i][3] = 1.0f;
  }
  theme.scanlines = console->scanlines;
  return theme;
}
