/*
 * Reads candidate ROM files and judges them by their content. It first rejects empty files, files
 * too large to read, non-files and archive formats. It then hashes the image, after skipping a
 * 512-byte copier header when one is present, and matches the hashes against a table of known
 * dumps. rom_identify writes the hashes and the matching row into RomCheckResult and writes a
 * message for the player that names the expected dump and, where a header can be scored, what the
 * file's own header says. Header scoring and the 16-bit checksum are shared with
 * rom_not_a_rom_reason, which decides whether a file looks like a SNES ROM at all.
 */
#include "runtime/startup/rom_identity.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_fs.h"
#include "services/digests.h"
#include "services/text_compare.h"

const char* const kRomExpectedUnknown = "unknown";

// Appends formatted text after what out already holds and returns the new length; a full buffer is
// left unchanged, and text that does not fit is cut by vsnprintf and stays terminated.
size_t text_appendf(char* text, size_t size, const char* format, ...) {
  if (!text || size == 0) return 0;
  size_t length = std::strlen(text);
  if (length + 1 >= size) return length;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + length, size - length, format, args);
  va_end(args);
  return std::strlen(text);
}

bool file_exists(const char* path) { return platform_can_open(path); }

static bool has_text(const char* text) { return text && *text; }

// Looks only at the leading bytes, so a caller can pass just a file's head.
const char* rom_archive_kind(const uint8_t* data, size_t size) {
  if (!data) return nullptr;
  // "PK" followed by one of three byte pairs (3,4, 5,6 or 7,8) is reported as ZIP.
  if (size >= 4 && data[0] == 'P' && data[1] == 'K' &&
      ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6) || (data[2] == 7 && data[3] == 8)))
    return "ZIP";
  if (size >= 6) {
    static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static const uint8_t kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    if (!std::memcmp(data, k7z, 6)) return "7-Zip";
    if (!std::memcmp(data, kRar, 6)) return "RAR";
  }
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) return "gzip";
  return nullptr;
}

// An index of -1 means no known-dump row matched; the message is emptied so that text_appendf can
// build on it.
static void clear_result(RomCheckResult* result, char* message, size_t message_size) {
  std::memset(result, 0, sizeof *result);
  result->index = -1;
  if (message && message_size) message[0] = '\0';
}

static void set_message(char* message, size_t message_size, const char* text) {
  if (message && message_size) std::snprintf(message, message_size, "%s", text);
}

// With a title the message tells the player what to do next; without one it is the shorter form.
static RomCheckStatus report_archive(RomCheckResult* result, const char* kind, const char* title, char* message,
                                     size_t message_size) {
  result->archive_kind = kind;
  result->status = kRomCheckArchive;
  if (message && message_size) {
    if (has_text(title))
      std::snprintf(message, message_size,
                    "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file that "
                    "was inside.",
                    kind);
    else
      std::snprintf(message, message_size, "This is a %s archive: extract the ROM from it first.", kind);
  }
  return kRomCheckArchive;
}

// On kRomCheckVerified the caller owns *data and must free it; on every other status no data is
// handed back.
RomCheckStatus rom_read_file(const char* path, const char* title, uint8_t** data, size_t* size,
                             RomCheckResult* result, char* message, size_t message_size) {
  RomCheckResult local;
  if (!result) result = &local;
  clear_result(result, message, message_size);
  PlatformReadStatus read = platform_read_regular_file(path, kRomMaxFileSize, data, size);
  if (read == kPlatformReadOk) return kRomCheckVerified;
  result->status = kRomCheckUnreadable;
  if (read == kPlatformReadTooLarge) {
    // Too big to be a cartridge image: look at the magic only, never read it whole.
    uint8_t head[8] = {0};
    long got = platform_read_file_head(path, head, sizeof head);
    if (const char* kind = got > 0 ? rom_archive_kind(head, (size_t)got) : nullptr)
      return report_archive(result, kind, title, message, message_size);
    set_message(message, message_size,
                has_text(title) ? "This file is too large to be a SNES ROM (more than 16 MiB)."
                                : "Cannot read this file (it is too large to be a ROM).");
  } else if (read == kPlatformReadNotFile) {
    set_message(message, message_size,
                has_text(title) ? "This is not a file but a folder, a pipe or a device. Select the ROM file itself."
                                : "Cannot read this: it is not a file.");
  } else {
    set_message(message, message_size,
                has_text(title) ? "This file could not be read. It may have been moved or deleted."
                                : "Cannot read this file.");
  }
  return kRomCheckUnreadable;
}

static RomCheckStatus report_empty(RomCheckResult* result, const char* title, char* message, size_t message_size) {
  result->status = kRomCheckUnreadable;
  set_message(message, message_size, has_text(title) ? "This file is empty." : "Cannot read this file (it is empty).");
  return kRomCheckUnreadable;
}

// Checks only that the image is non-empty and not an archive; the cartridge header is not
// examined.
RomCheckStatus rom_image_holds_rom(const uint8_t* data, size_t size, const char* title, RomCheckResult* result,
                                   char* message, size_t message_size) {
  RomCheckResult local;
  if (!result) result = &local;
  clear_result(result, message, message_size);
  if (!data || size == 0) return report_empty(result, title, message, message_size);
  if (const char* kind = rom_archive_kind(data, size)) return report_archive(result, kind, title, message, message_size);
  return kRomCheckVerified;
}

bool rom_not_a_rom_reason(const uint8_t* data, size_t size, char* reason, size_t reason_size) {
  if (reason && reason_size) reason[0] = '\0';
  const size_t kSmallestCartridge = 32768;
  // A size that is 512 more than a multiple of 1024 is taken to carry a 512-byte copier header.
  // For example, 524800 bytes gives a body of 524288.
  size_t body = size % 1024 == 512 ? size - 512 : size;
  if (!data || body < kSmallestCartridge) {
    if (reason && reason_size)
      std::snprintf(reason, reason_size,
                    "not a SNES ROM: the file holds %zu bytes, fewer than the 32 KiB of the smallest cartridge", size);
    return true;
  }
  const uint8_t* image = data + (size - body);
  static const size_t kCandidates[2] = {0x7FC0, 0xFFC0};
  for (size_t offset : kCandidates)
    if (rom_score_header(image, body, offset) >= 2) return false;
  if (reason && reason_size)
    std::snprintf(reason, reason_size,
                  "not a SNES ROM: no cartridge header at $7FC0 or $FFC0 (a SNES ROM names its map mode there)");
  return true;
}

// Returns an image the caller frees, or null with *size set to 0 when reading or the archive check
// fails.
uint8_t* rom_load_image(const char* path, const char* title, size_t* size, char* message, size_t message_size) {
  uint8_t* image = nullptr;
  size_t image_size = 0;
  RomCheckStatus status = rom_read_file(path, title, &image, &image_size, nullptr, message, message_size);
  if (status == kRomCheckVerified)
    status = rom_image_holds_rom(image, image_size, title, nullptr, message, message_size);
  if (status != kRomCheckVerified) {
    std::free(image);
    image = nullptr;
    image_size = 0;
  }
  if (size) *size = image_size;
  return image;
}

RomCheckStatus rom_check_file(const char* path, const RomIdentity* rows, int32_t count, const char* expected_sha256,
                              const char* title, const char* hint, RomCheckResult* result, char* message,
                              size_t message_size) {
  RomCheckResult local;
  if (!result) result = &local;
  clear_result(result, message, message_size);
  // With no expected hash the file is neither read nor hashed, and result keeps its cleared state.
  if (!has_text(expected_sha256)) return kRomCheckVerified;

  uint8_t* data = nullptr;
  size_t file_size = 0;
  RomCheckStatus status = rom_read_file(path, title, &data, &file_size, result, message, message_size);
  if (status != kRomCheckVerified) return status;
  status = rom_identify(data, file_size, rows, count, expected_sha256, title, hint, result, message, message_size);
  std::free(data);
  return status;
}

RomCheckStatus rom_identify(const uint8_t* data, size_t size, const RomIdentity* rows, int32_t count,
                            const char* expected, const char* title, const char* hint, RomCheckResult* result,
                            char* message, size_t message_size) {
  RomCheckResult local;
  if (!result) result = &local;
  clear_result(result, message, message_size);
  const bool titled = has_text(title);
  if (!data || size == 0) return report_empty(result, title, message, message_size);
  // The same copier-header rule as rom_not_a_rom_reason, so the hashes cover the cartridge image
  // only.
  const size_t skip = size % 1024 == 512 ? 512 : 0;
  const uint8_t* image = data + skip;
  const size_t image_size = size - skip;
  uint8_t digest[32];
  sha256_digest(image, image_size, digest);
  digest_to_hex(digest, 32, result->sha256);
  sha1_digest(image, image_size, digest);
  digest_to_hex(digest, 20, result->sha1);
  std::snprintf(result->crc32, sizeof result->crc32, "%08X", (unsigned)crc32_compute(image, image_size));

  for (int32_t i = 0; rows && i < count; ++i) {
    if (!rom_known_dump_matches(&rows[i], result->sha256, result->sha1, result->crc32)) continue;
    // The first matching row is kept, but a later matching row whose sha256 equals expected
    // replaces it, so the expected dump's own row is preferred.
    if (result->index < 0 || (has_text(rows[i].sha256) && text_equals_nocase(rows[i].sha256, expected))) result->index = i;
  }
  // The comparison ignores case, so an upper-case expected hex still matches the digest text.
  if (!has_text(expected) || text_equals_nocase(result->sha256, expected)) {
    result->status = kRomCheckVerified;
    return kRomCheckVerified;
  }
  if (result->index < 0) {
    // The archive test runs only when no known row matched; it uses the whole data, copier bytes
    // included.
    if (const char* kind = rom_archive_kind(data, size)) return report_archive(result, kind, title, message, message_size);
  }
  result->status = result->index < 0 ? kRomCheckNotRecognised : kRomCheckWrongDump;
  // Without a message buffer the status is all the caller gets.
  if (!message || !message_size) return result->status;

  const int32_t expected_row = rom_find_known_dump(rows, count, expected);
  const char* needs_label =
      expected_row >= 0 && has_text(rows[expected_row].label) ? rows[expected_row].label : "the original ROM";
  char needs[512];
  std::snprintf(needs, sizeof needs, "%s (SHA-256 %s)", needs_label, expected);

  // No row matched: the message may lead with what the header says, followed by the computed
  // SHA-256 in the titled form.
  if (result->index < 0) {
    char description[320];
    int described = rom_describe_header(image, image_size, titled ? 0 : 1, description, sizeof description);
    // The untitled form is a single line: "Not a known dump (header ...). Select ...".
    if (!titled) {
      text_appendf(message, message_size, "Not a known dump");
      if (described) text_appendf(message, message_size, " (%s)", description);
      text_appendf(message, message_size, ". Select %s.", needs);
      return result->status;
    }
    if (described) text_appendf(message, message_size, "%s ", description);
    text_appendf(message, message_size,
                 "This file does not match any known dump (its SHA-256 is %s). It may be another revision or "
                 "region, a hack, a translation or a bad dump. %s needs %s.",
                 result->sha256, title, needs);
  } else {
    const RomIdentity& row = rows[result->index];
    const char* name = has_text(row.label) ? row.label : "a different ROM";
    if (!titled) {
      text_appendf(message, message_size, "Wrong ROM: this is %s. Select %s.", name, needs);
      return result->status;
    }
    text_appendf(message, message_size, "This is %s. %s needs %s.", name, title, needs);
    // A row's advice is added only in the titled form, before the caller's hint.
    if (has_text(row.advice)) text_appendf(message, message_size, " %s", row.advice);
  }
  if (has_text(hint)) text_appendf(message, message_size, " %s", hint);
  return result->status;
}

int32_t rom_find_known_dump(const RomIdentity* rows, int32_t count, const char* sha256_hex) {
  for (int32_t i = 0; rows && i < count; ++i)
    if (has_text(rows[i].sha256) && text_equals_nocase(rows[i].sha256, sha256_hex)) return i;
  return -1;
}

// Every non-empty field in the row must match, and at least one field must be present, so a row
// with all three fields empty never matches.
bool rom_known_dump_matches(const RomIdentity* row, const char* sha256_hex, const char* sha1_hex,
                            const char* crc32_hex) {
  if (!row) return false;
  const char* fields[3] = {row->sha256, row->sha1, row->crc32};
  const char* values[3] = {sha256_hex, sha1_hex, crc32_hex};
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    if (!has_text(fields[i])) continue;
    any = true;
    if (!text_equals_nocase(fields[i], values[i])) return false;
  }
  return any;
}

static uint16_t read_u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Scores a 64-byte header at offset. Complement and checksum words that XOR to 0xFFFF give 4; a
// map mode with 0x20 in its top three bits and a low nibble that fits the slot sets 6 or 2,
// replacing the score instead of adding to it. At least 19 printable title bytes add 2, and a word
// at +60 of 0x8000 or more sets bit 0. A valid header thus scores 6 + 2 | 1 = 9.
int rom_score_header(const uint8_t* data, size_t size, size_t offset) {
  if (!data || size < offset + 64) return -1;
  const uint8_t* h = data + offset;
  const bool complement_ok = (read_u16(h + 28) ^ read_u16(h + 30)) == 0xFFFF;
  int score = complement_ok ? 4 : 0;
  const uint8_t map_mode = h[21];
  const uint8_t nibble = map_mode & 0x0F;
  // Only the low 16 bits decide the slot, so 0x40FFC0 is treated like 0xFFC0.
  const bool hirom_slot = (offset & 0xFFFF) == 0xFFC0;
  const bool nibble_fits = hirom_slot ? (nibble == 1 || nibble == 5) : (nibble == 0 || nibble == 2 || nibble == 3);
  if ((map_mode & 0xE0) == 0x20 && nibble_fits) score = complement_ok ? 6 : 2;
  int printable = 0;
  for (int i = 0; i < 21; ++i)
    if ((h[i] >= 32 && h[i] <= 126) || (h[i] >= 0xA0 && h[i] <= 0xDF)) ++printable;
  if (printable >= 19) score += 2;
  if (read_u16(h + 60) >= 0x8000) score |= 1;
  return score;
}

// Sums the bytes of the largest power-of-two prefix, then sums the remainder repeated to the same
// length. For 0x180000 bytes, n is 0x100000 and the last 0x80000 bytes are counted twice. The
// total is cut to 16 bits.
uint16_t rom_header_checksum(const uint8_t* data, size_t size) {
  if (!data || size == 0) return 0;
  size_t n = 1;
  while (n * 2 <= size) n *= 2;
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += data[i];
  if (size > n) {
    const size_t rest = size - n;
    for (size_t i = 0; i < n; ++i) sum += data[n + i % rest];
  }
  return (uint16_t)sum;
}

// Indexed by the header byte at +25; values of 18 or more give no region name.
static const char* const kRegionNames[18] = {
    "Japan",  "North America", "Europe",    "Sweden",      "Finland",       "Denmark",
    "France", "Netherlands",   "Spain",     "Germany",     "Italy",         "China",
    "Indonesia", "South Korea", "International", "Canada", "Brazil", "Australia"};

static int describe(const uint8_t* data, size_t size, int form, char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = '\0';
  static const size_t kCandidates[4] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};
  int best = -1;
  size_t best_offset = 0;
  // The strict > keeps the earlier offset on a tie.
  for (size_t offset : kCandidates) {
    int score = rom_score_header(data, size, offset);
    if (score > best) {
      best = score;
      best_offset = offset;
    }
  }
  // Without matching complement and checksum words the score is at most 5, so only such headers
  // are described.
  if (best < 6) return 0;
  const uint8_t* h = data + best_offset;
  char title[22];
  // Non-ASCII bytes and '"' become spaces so that the title can sit inside the quoted text;
  // trailing spaces are trimmed.
  for (int i = 0; i < 21; ++i) title[i] = (h[i] < 32 || h[i] > 126 || h[i] == '"') ? ' ' : (char)h[i];
  int length = 21;
  while (length > 0 && title[length - 1] == ' ') --length;
  title[length] = '\0';
  const char* region = h[25] < 18 ? kRegionNames[h[25]] : nullptr;
  const uint16_t complement = read_u16(h + 28), checksum = read_u16(h + 30);
  // Valid needs the complement pair and a checksum equal to the one rom_header_checksum computes
  // over all of data.
  const bool valid = (complement ^ checksum) == 0xFFFF && checksum == rom_header_checksum(data, size);
  // Form 1 is the comma-separated fragment used inside parentheses; form 0 is a full sentence.
  if (form == 1) {
    text_appendf(out, out_size, "header \"%s\" v1.%u", title, (unsigned)h[27]);
    if (region) text_appendf(out, out_size, ", %s", region);
    if (!valid) text_appendf(out, out_size, ", checksum mismatch");
  } else {
    text_appendf(out, out_size, "Its header reads \"%s\" v1.%u", title, (unsigned)h[27]);
    if (region) text_appendf(out, out_size, " (%s)", region);
    text_appendf(out, out_size, "%s",
                 valid ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  }
  return 1;
}

int rom_describe_header(const uint8_t* data, size_t size, int short_form, char* out, size_t out_size) {
  return describe(data, size, short_form ? 1 : 0, out, out_size);
}

int rom_describe_header_text(const uint8_t* data, size_t size, char* out, size_t out_size) {
  return describe(data, size, 0, out, out_size);
}
