// The HG51B's data ROM: reciprocals, square roots, sines, arcsines, tangents and cosines, built
// from their closed forms in double precision and checked against a dump when one is at hand.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cx4/cx4.h"
#include "platform/platform_fs.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint32_t kDumpSize = 1024 * 3;

// Starts from the double-precision square root, which can be off by one for large inputs. It then
// steps the root down while its square exceeds the value and up while the next square still fits,
// so the result is the exact floor square root.
uint32_t isqrt64(uint64_t value) {
  uint64_t root = uint64_t(std::sqrt(double(value)));
  while (root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return uint32_t(root);
}

// Floors first and goes through int64_t so that negative products wrap into 24-bit two's
// complement; e.g. -1.5 floors to -2 and becomes 0xFFFFFE.
uint32_t floor24(double value) { return uint32_t(int64_t(std::floor(value))) & kMask24; }

// Tries one candidate: false when it cannot be opened or is short (after saying so).
// Only a regular file is read (a FIFO or a device named as the dump must not block start-up), and
// only its first 3,072 bytes count.
bool check_dump(Cx4* c, const char* path) {
  uint8_t bytes[kDumpSize];
  bool not_file = false;
  std::FILE* file = platform_open_regular_file(path, &not_file);
  if (!file) {
    if (not_file)
      std::fprintf(stderr, "[cx4] %s is not a regular file (a folder, pipe or device) \xE2\x80\x94 ignoring\n", path);
    return false;
  }
  size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  if (got < kDumpSize) {
    std::fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 \xE2\x80\x94 ignoring\n", path, unsigned(got));
    return false;
  }
  uint32_t differ = 0, first = 0, synth = 0, found = 0;
  uint32_t entries[1024];
  for (uint32_t k = 0; k < 1024; ++k) {
    // Each entry is three little-endian bytes, so entry k starts at byte 3k.
    entries[k] = uint32_t(bytes[3 * k]) | uint32_t(bytes[3 * k + 1]) << 8 | uint32_t(bytes[3 * k + 2]) << 16;
    // differ counts every mismatch, but the post-increment is zero only on the first one, so
    // first, synth and found describe only that first difference.
    if (entries[k] != c->data_rom[k] && differ++ == 0) {
      first = k;
      synth = c->data_rom[k];
      found = entries[k];
    }
  }
  if (!differ) {
    std::fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return true;
  }
  std::fprintf(stderr,
               "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n"
               "[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
               "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n"
               "[cx4] This means the closed-form model is wrong on this platform's\n"
               "[cx4] libm \xE2\x80\x94 please report it; see tests/test_cx4_datarom.\n\n",
               differ, path, first, synth, found);
  // On any mismatch the whole dump replaces the synthesised table, not just the entries that
  // differ.
  std::memcpy(c->data_rom, entries, sizeof entries);
  return true;
}

}  // namespace

uint32_t cx4_data_rom_entry(uint32_t index) {
  index &= 0x3FF;
  const double pi = 3.14159265358979323846;
  // Reciprocals: 0x800000 / index; e.g. index 2 gives 0x400000. Index 0 has no quotient and takes
  // the 24-bit maximum.
  if (index < 256) return index == 0 ? kMask24 : (0x800000u / index) & kMask24;
  // Square roots of (index - 256) scaled by 2^40, so the root comes out scaled by 2^20; e.g. index
  // 257 gives 0x100000.
  if (index < 512) return isqrt64(uint64_t(index - 256) << 40) & kMask24;
  if (index < 640) return floor24(std::sin((index - 512) * pi / 256) * 16777216.0);
  if (index < 768) return floor24(std::asin((index - 640) / 128.0) * 5340353.715440872);
  // Entry 64 is the tangent at a quarter of pi, exactly 1.0, so it is returned as 0x010000
  // directly instead of through floating point.
  if (index < 896) return index - 768 == 64 ? 0x010000 : floor24(std::tan((index - 768) * pi / 256) * 65536.0);
  // The cosine at 0 scaled by 2^24 is 0x1000000, one past 24 bits, so anything above the mask
  // clamps to 0xFFFFFF instead of wrapping to 0.
  double cosine = std::floor(std::cos((index - 896) * pi / 256) * 16777216.0);
  return cosine > double(kMask24) ? kMask24 : uint32_t(int64_t(cosine)) & kMask24;
}

int cx4_load_firmware(Cx4* c, const char* rom_path) {
  if (!c) return 0;
  // The table is always synthesised first; a dump found below can only overwrite it.
  for (uint32_t k = 0; k < 1024; ++k) c->data_rom[k] = cx4_data_rom_entry(k);
  // Set before any dump is checked, so RDROM sees a prepared table even when no candidate exists.
  c->data_rom_ready = 1;
  const char* named = std::getenv("KORVANE_CX4_ROM");
  // Search order: the environment variable, then the fixed relative names, then cx4.rom beside the
  // cartridge image. The first readable full-size candidate ends the search.
  if (named && *named && check_dump(c, named)) return 1;
  static const char* const kCandidates[] = {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"};
  for (const char* candidate : kCandidates)
    if (check_dump(c, candidate)) return 1;
  if (rom_path) {
    const char* slash = std::strrchr(rom_path, '/');
    // Length of the directory prefix including its slash. With no slash the prefix is empty and
    // cx4.rom is looked up relative to the working directory.
    int directory = slash ? int(slash - rom_path + 1) : 0;
    char path[4096];
    int written = std::snprintf(path, sizeof path, "%.*scx4.rom", directory, rom_path);
    // A failed or truncated format skips this candidate rather than opening a shortened name.
    if (written > 0 && size_t(written) < sizeof path && check_dump(c, path)) return 1;
  }
  std::fprintf(stderr, "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is required)\n");
  // Returns 1 whether or not a dump was found, since the synthesised table stands on its own.
  return 1;
}
