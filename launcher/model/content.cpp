/*
 * Keeps the selected ROM or disc image in a LauncherModel: it reads and hashes the file, decides a
 * verdict and advice text, and manages multi-disc sets and readiness checks. It also reads and
 * writes the one-line path files remembered between runs. launcher_select_rom is the hub: it
 * clears the previous selection, reads and identifies the file, syncs the disc set, asks the host
 * to identify a disc, and refreshes the BIOS answer. The readiness functions then read only the
 * fields that pipeline has written. Remembered paths are written through PublishPathFile, which
 * deletes a file instead of writing it empty, and are also passed to the host's path callbacks.
 */
#include "launcher/model/content.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_digests.h"
#include "launcher/model/launcher_model.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "runtime/startup/launcher.h"
#include "runtime/startup/rom_identity.h"
#include "services/text_compare.h"

namespace {

// Shown when an SBI is chosen with no disc selected or without the host's attach_sbi hook.
constexpr const char* kSbiNeedsDisc = "Select a supported disc first, then select its matching SBI file.";
// The serial a disc gets when no identification of the host's names it.
constexpr const char* kFallbackSerial = "SLUS-00000";
// The most bytes of disc.cfg text written; a path line that would pass this is dropped together
// with every line after it.
constexpr size_t kDiscListCapacity = 4160;

// Also guarantees m->profile is non-null, which launcher_identify_disc relies on before
// dereferencing the profile.
bool IsDiscConsole(const LauncherModel* m) { return m->profile && m->profile->disc_console; }

// Case is ignored, so EndsWithNocase("GAME.SBI", ".sbi") is true; a suffix longer than the text is
// false.
bool EndsWithNocase(const char* text, const char* suffix) {
  size_t length = std::strlen(text), suffix_length = std::strlen(suffix);
  return length >= suffix_length && text_equals_nocase(text + length - suffix_length, suffix);
}

// A colon in the second character of a name longer than two characters, e.g. "C:rom.cfg", counts
// as carrying a drive.
bool HasDriveLetter(const char* name) { return std::strlen(name) > 2 && name[1] == ':'; }

// 0 is the value ClearIdentity leaves, so an unidentified disc is never acceptable; 3 is refused
// as well.
bool DiscVerdictAcceptable(const LauncherModel* m) { return m->disc_verdict != 0 && m->disc_verdict != 3; }

// launcher_select_rom writes "--" when no size could be measured, so a file with no known size
// never counts as chosen.
bool ContentChosen(const LauncherModel* m) {
  return m->rom_selected && m->rom_path[0] && std::strcmp(m->size_text, "--") != 0;
}

const char* MediaNoun(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// Resets every disc field a host identification fills, so a stale serial or digest never outlives
// its image.
void ClearIdentity(LauncherModel* m) {
  m->disc_serial[0] = '\0';
  m->disc_region[0] = '\0';
  m->disc_identified = 0;
  m->disc_verdict = 0;
  m->disc_verdict2 = 0;
  m->disc_digest_valid = 0;
  m->disc_digest[0] = '\0';
  m->disc_message[0] = '\0';
  m->disc_further = 0;
}

// Clears every per-file result, including the match flags, before the next file is read, so a
// failed read cannot leave an earlier verdict behind.
void ClearSelection(LauncherModel* m) {
  m->sha1[0] = '\0';
  m->patched_rom_path[0] = '\0';
  m->patched_rom_sha1[0] = '\0';
  m->size_text[0] = '\0';
  m->crc_match = m->sha256_match = m->sha1_match = 0;
  m->verdict = kRomVerdictNone;
  m->sha256[0] = '\0';
  m->crc32[0] = '\0';
  m->identified_as[0] = '\0';
  m->advice[0] = '\0';
  // A battery save's refusal and its battery RAM size belong to the ROM they were about.
  m->battery_save_error[0] = '\0';
  m->battery_save_notice[0] = '\0';
  m->battery_ram_rom[0] = '\0';
  m->battery_ram_size = 0;
}

// Size 0 leaves the text empty, and launcher_select_rom then shows "--". For 4,194,304 bytes this
// gives "4.00 MB (32 Mbit)"; the Mbit part is truncated by integer division.
void SetSizeText(LauncherModel* m, uint64_t size) {
  if (size > 0)
    std::snprintf(m->size_text, sizeof m->size_text, "%.2f MB (%ld Mbit)", (double)size / 1048576.0,
                  (long)(size * 8 / 1048576));
}

void Unreadable(LauncherModel* m, const char* advice) {
  m->verdict = kRomVerdictUnreadable;
  launcher_copy_text(m->advice, sizeof m->advice, advice);
}

// Reads and identifies the selected file; a disc image is only measured (the host identifies it).
void ReadSelection(LauncherModel* m) {
  // The file info is taken before reading so the too-large case can still show a size, and so a
  // failed open can tell a regular file from one that has gone.
  uint64_t file_size = 0;
  bool regular = platform_file_info(m->rom_path, &file_size, nullptr);
  // Disc images are never read here; only their size is shown, because launcher_identify_disc
  // hands identification to the host.
  if (IsDiscConsole(m)) {
    if (regular) SetSizeText(m, file_size);
    return;
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  // Reading is capped at kRomMaxFileSize; the whole buffer is then hashed, and it is freed on the
  // same path.
  switch (platform_read_regular_file(m->rom_path, kRomMaxFileSize, &data, &size)) {
    case kPlatformReadOk:
      if (size > 0) {
        SetSizeText(m, size);
        launcher_identify_file(m, data, size);
      } else {
        Unreadable(m, "This file is empty.");
      }
      std::free(data);
      return;
    case kPlatformReadTooLarge: {
      // Never read whole: nothing this large is a cartridge.
      SetSizeText(m, file_size);
      char advice[160];
      std::snprintf(advice, sizeof advice, "This file is too large to be a %s.", MediaNoun(m));
      Unreadable(m, advice);
      return;
    }
    // A path that exists but is not a regular file gets the plain "could not be read" advice.
    case kPlatformReadNotFile:
      Unreadable(m, "This file could not be read.");
      return;
    case kPlatformReadCannotOpen:
    default:
      // The message depends on whether the earlier info call found a regular file: an existing
      // file that would not open counts as unreadable, a missing one as moved or deleted.
      Unreadable(m, regular ? "This file could not be read."
                            : "This file could not be opened. It may have been moved or deleted.");
      return;
  }
}

// Attaches an SBI file to a disc; the image to use instead goes to path_out.
bool AttachSbi(LauncherModel* m, const char* disc_path, const char* sbi_path, char* path_out, size_t path_out_size) {
  // The error is cleared first, so a failed attach shows only its own message, or none when the
  // hook left its message empty.
  m->error[0] = '\0';
  if (!disc_path[0] || !m->attach_sbi) {
    launcher_copy_text(m->error, sizeof m->error, kSbiNeedsDisc);
    return false;
  }
  char message[256] = "";
  path_out[0] = '\0';
  // The host writes the image to use into path_out; both buffers are terminated here in case the
  // hook filled them to the end.
  if (!m->attach_sbi(disc_path, sbi_path, path_out, path_out_size, message, sizeof message)) {
    message[sizeof message - 1] = '\0';
    if (message[0]) launcher_copy_text(m->error, sizeof m->error, message);
    return false;
  }
  path_out[path_out_size - 1] = '\0';
  return true;
}

// The first line of a file (at most 1,023 characters) without its line break; false when empty.
bool ReadFirstLine(const char* file, char* line, size_t line_size) {
  // Reads at most line_size - 1 bytes, leaving room for the terminator, so one byte more than
  // 1,023 is never read.
  long got = platform_read_file_head(file, (uint8_t*)line, line_size - 1);
  if (got <= 0) return false;
  line[got] = '\0';
  // Cutting at the first line feed and then stripping trailing carriage returns accepts both "\n"
  // and "\r\n" files.
  line[std::strcspn(line, "\n")] = '\0';
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) line[--length] = '\0';
  return length > 0;
}

// A remembered-path file whose line names a file that opens.
bool ReadRememberedPath(const char* file, char* out, size_t out_size) {
  char line[1024];
  // The remembered path must still open; a path too long for out also counts as absent instead of
  // being cut short.
  if (!ReadFirstLine(file, line, sizeof line) || !platform_can_open(line)) return false;
  if (std::strlen(line) >= out_size) return false;
  std::memcpy(out, line, std::strlen(line) + 1);
  return true;
}

// The file beside the executable: the name itself when it carries a folder or a drive.
bool BesideExecutable(const char* name, char* out, size_t out_size) {
  char dir[1024];
  int n;
  // A name with its own folder or drive is used as given; otherwise it is joined to the
  // executable's folder, and falls back to the bare name when that folder is unknown.
  if (std::strpbrk(name, "/\\") || HasDriveLetter(name) || !launcher_exe_dir(dir, sizeof dir))
    n = std::snprintf(out, out_size, "%s", name);
  else
    n = std::snprintf(out, out_size, "%s/%s", dir, name);
  return n >= 0 && (size_t)n < out_size;
}

// A separator is added only when the folder does not already end in one: ("dir", "rom.cfg") gives
// "dir/rom.cfg" and ("dir/", "rom.cfg") gives the same. A null or empty folder yields the name
// alone, and false means the result was cut short.
bool JoinFile(const char* folder, const char* name, char* out, size_t out_size) {
  int n;
  if (folder && *folder) {
    char last = folder[std::strlen(folder) - 1];
    n = std::snprintf(out, out_size, "%s%s%s", folder, last == '/' || last == '\\' ? "" : "/", name);
  } else {
    n = std::snprintf(out, out_size, "%s", name);
  }
  return n >= 0 && (size_t)n < out_size;
}

// Writes text (lines already ending in a line feed) as the whole file, or deletes it when empty.
void PublishPathFile(const char* folder, const char* name, const std::string& text) {
  if (!name || !*name) return;
  char file[1100];
  if (!JoinFile(folder, name, file, sizeof file)) return;
  // Empty text removes the file, so a cleared selection is not offered again at the next start.
  if (text.empty()) {
    std::remove(file);
    return;
  }
  char error[160];
  if (!platform_publish_file(file, text.data(), text.size(), error, sizeof error))
    std::fprintf(stderr, "[launcher] could not write %s: %s\n", file, error);
}

// One path a line: a path holding a line break would be read back as two.
bool PathFitsOneLine(const char* path) {
  // Refusing here keeps ReadFirstLine from later returning only the part before the break.
  if (!std::strpbrk(path, "\r\n")) return true;
  std::fprintf(stderr, "[launcher] not remembering a path that contains a line break\n");
  return false;
}

// Returns an empty string for a null, empty or multi-line path, which PublishPathFile turns into
// deleting the file.
std::string PathLine(const char* path) {
  if (!path || !*path || !PathFitsOneLine(path)) return std::string();
  return std::string(path) + "\n";
}

// Compares raw 32-byte SHA-256 digests, the stride used for expected_sha256.
bool DigestsEqual(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 32) == 0; }

}  // namespace

// ---- Selection and identification. ----

const char* launcher_file_name_part(const char* path) {
  // Returns a pointer into path just past the last '/' or '\\', or path itself when there is none;
  // a path ending in a separator yields "".
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

bool launcher_is_sbi_file(const char* path) { return path && EndsWithNocase(path, ".sbi"); }

// Exact paths match first. Otherwise only the names after the last separator are compared with
// case ignored, each cut to 127 characters, so "C:\\Games\\A.CUE" and "/mnt/a.cue" count as the
// same file.
bool launcher_same_file_name(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  if (std::strcmp(a, b) == 0) return true;
  char left[128], right[128];
  launcher_copy_text(left, sizeof left, launcher_file_name_part(a));
  launcher_copy_text(right, sizeof right, launcher_file_name_part(b));
  return left[0] && text_equals_nocase(left, right);
}

// An identity row marked is_build_rom makes the check strict: any other file is then reported as
// wrong or unknown instead of merely unverified.
bool launcher_has_strict_identities(const LauncherModel* m) {
  if (!m) return false;
  for (int32_t i = 0; i < m->identity_count; ++i)
    if (m->identities[i].is_build_rom) return true;
  return false;
}

bool launcher_has_expected_identity(const LauncherModel* m) {
  if (!m) return false;
  return m->has_expected_crc32 || m->expected_sha256_count > 0 || m->expected_sha1_count > 0 ||
         launcher_has_strict_identities(m);
}

// An iNES file of more than 16 bytes that starts with "NES" and byte 0x1A loses its 16-byte
// header. Otherwise a size 512 past a multiple of 1024, e.g. 1,049,088 bytes, is taken to carry a
// 512-byte copier header.
size_t launcher_copier_header_size(const uint8_t* data, size_t size) {
  if (size > 16 && data[0] == 'N' && data[1] == 'E' && data[2] == 'S' && data[3] == 0x1A) return 16;
  return size % 1024 == 512 ? 512 : 0;
}

// Each hash the row lists must match, case ignored, while hashes it leaves empty are skipped. A
// row that lists no hash at all never matches.
bool launcher_identity_matches(const LauncherRomIdentity* row, const char* sha256, const char* sha1,
                               const char* crc) {
  if (!row) return false;
  const char* wanted[3] = {row->sha256, row->sha1, row->crc32};
  const char* have[3] = {sha256, sha1, crc};
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    if (!wanted[i] || !*wanted[i]) continue;
    any = true;
    if (!have[i] || !text_equals_nocase(wanted[i], have[i])) return false;
  }
  return any;
}

// A null buffer is accepted only with size 0, which hashes as empty. Every hash is taken over the
// body after the copier header, so a headered and an unheadered dump hash alike.
void launcher_identify_file(LauncherModel* m, const uint8_t* data, size_t size) {
  if (!m || (!data && size)) return;
  size_t header = data ? launcher_copier_header_size(data, size) : 0;
  const uint8_t* body = data ? data + header : data;
  size_t body_size = size - header;
  uint8_t sha256[32], sha1[20];
  launcher_sha256_digest(body, body_size, sha256);
  launcher_sha1_digest(body, body_size, sha1);
  uint32_t crc = launcher_crc32(body, body_size);
  // SHA-256 is written as lowercase hex and CRC32 as eight uppercase digits; every later
  // comparison ignores case, so either form matches.
  for (int i = 0; i < 32; ++i) std::snprintf(m->sha256 + 2 * i, 3, "%02x", sha256[i]);
  std::snprintf(m->crc32, sizeof m->crc32, "%08X", crc);
  launcher_sha1_hex(sha1, m->sha1);

  m->crc_match = m->has_expected_crc32 && m->expected_crc32 == crc ? 1 : 0;
  m->sha256_match = 0;
  // A single match among all the expected SHA-256 or SHA-1 values is enough for that hash.
  for (int32_t i = 0; i < m->expected_sha256_count && !m->sha256_match; ++i)
    m->sha256_match = DigestsEqual(m->expected_sha256 + 32 * (size_t)i, sha256) ? 1 : 0;
  m->sha1_match = 0;
  for (int32_t i = 0; i < m->expected_sha1_count && !m->sha1_match; ++i)
    m->sha1_match = m->expected_sha1[i] && text_equals_nocase(m->expected_sha1[i], m->sha1) ? 1 : 0;

  // The first matching identity row is taken, but a later build-ROM row replaces a non-build one,
  // so a file matching both is reported as the build ROM.
  const LauncherRomIdentity* taken = nullptr;
  for (int32_t i = 0; i < m->identity_count; ++i) {
    const LauncherRomIdentity* row = &m->identities[i];
    if (!launcher_identity_matches(row, m->sha256, m->sha1, m->crc32)) continue;
    if (!taken || (row->is_build_rom && !taken->is_build_rom)) taken = row;
  }
  if (taken) launcher_copy_text(m->identified_as, sizeof m->identified_as, taken->label);

  bool mismatch = false;
  // When expected hashes are configured, each kind that was configured must match for a verified
  // verdict; one miss marks a mismatch but identification continues.
  bool configured = m->has_expected_crc32 || m->expected_sha256_count > 0 || m->expected_sha1_count > 0;
  if (configured) {
    bool all = (!m->has_expected_crc32 || m->crc_match) && (m->expected_sha256_count <= 0 || m->sha256_match) &&
               (m->expected_sha1_count <= 0 || m->sha1_match);
    if (all) {
      m->verdict = kRomVerdictVerified;
      return;
    }
    mismatch = true;
  }
  // The archive test runs only when no identity row matched, and before the unverified branch, so
  // an archive never ends up merely unverified.
  if (!taken) {
    // An archive is no dump at all, whatever the hashes say: it ends identification here.
    const char* kind = rom_archive_kind(data, size);
    if (kind) {
      m->verdict = kRomVerdictArchive;
      std::snprintf(m->advice, sizeof m->advice,
                    "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                    MediaNoun(m), MediaNoun(m));
      return;
    }
  }
  // A build-ROM identity verifies the file even after an expected-hash mismatch.
  if (taken && taken->is_build_rom) {
    m->verdict = kRomVerdictVerified;
    return;
  }
  // With no mismatch and nothing strict to hold the file to, it is only unverified.
  bool strict = launcher_has_strict_identities(m);
  if (!mismatch && (m->identity_count == 0 || !strict)) {
    m->verdict = kRomVerdictUnverified;
    // Nothing to compare with; a file that cannot be a cartridge at all is still told before PLAY.
    if (m->profile && text_equals_nocase(m->profile->console_id, "snes"))
      rom_not_a_rom_reason(data, size, m->advice, sizeof m->advice);
    return;
  }
  // From here the file either matched a non-build row (wrong) or matched nothing under strict or
  // configured checks (unknown); both advise with the required-ROM text.
  char required[1024];
  launcher_required_rom_text(m, required, sizeof required);
  const char* title = m->title && *m->title ? m->title : "This game";
  m->advice[0] = '\0';
  if (taken) {
    m->verdict = kRomVerdictWrong;
    text_appendf(m->advice, sizeof m->advice, "This is %s. %s needs %s.",
                 taken->label && *taken->label ? taken->label : "a different ROM", title, required);
    if (taken->advice && *taken->advice) text_appendf(m->advice, sizeof m->advice, " %s", taken->advice);
  } else {
    m->verdict = kRomVerdictUnknown;
    char explanation[256] = "";
    // The host's explanation is used only when the hook exists, reports success and writes a
    // non-empty text.
    if (!m->explain_dump || !m->explain_dump(m->explain_dump_context, data, size, explanation, sizeof explanation))
      explanation[0] = '\0';
    explanation[sizeof explanation - 1] = '\0';
    if (explanation[0])
      text_appendf(m->advice, sizeof m->advice, "This file matches no known dump. %s %s needs %s.", explanation, title,
                   required);
    else
      text_appendf(m->advice, sizeof m->advice,
                   "This file matches no known dump: it may be another revision or region, a hack, a translation or "
                   "a bad dump. %s needs %s.",
                   title, required);
  }
  // The hint is appended after either advice.
  if (m->hint && *m->hint) text_appendf(m->advice, sizeof m->advice, " %s", m->hint);
}

// Lists every build-ROM row joined by " or ", each with its strongest hash present (SHA-256, then
// SHA-1, then CRC32). Only when there are none does it fall back to the first expected hash
// configured; empty output means nothing is required.
void launcher_required_rom_text(const LauncherModel* m, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  if (!m) return;
  bool first = true;
  for (int32_t i = 0; i < m->identity_count; ++i) {
    const LauncherRomIdentity& row = m->identities[i];
    if (!row.is_build_rom) continue;
    text_appendf(out, out_size, "%s%s", first ? "" : " or ", row.label && *row.label ? row.label : "the supported ROM");
    if (row.sha256 && *row.sha256)
      text_appendf(out, out_size, " (SHA-256 %s)", row.sha256);
    else if (row.sha1 && *row.sha1)
      text_appendf(out, out_size, " (SHA-1 %s)", row.sha1);
    else
      text_appendf(out, out_size, " (CRC32 %s)", row.crc32 ? row.crc32 : "");
    first = false;
  }
  if (!first) return;
  if (m->expected_sha256_count > 0) {
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", m->expected_sha256[i]);
    text_appendf(out, out_size, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (m->expected_sha1_count > 0 && m->expected_sha1[0]) {
    text_appendf(out, out_size, "the ROM it was built from (SHA-1 %s)", m->expected_sha1[0]);
  } else if (m->has_expected_crc32) {
    text_appendf(out, out_size, "the ROM it was built from (CRC32 %08X)", m->expected_crc32);
  }
}

// A null model or a selection without a verdict falls through to the default, which separates "not
// recognized" from "No ROM loaded" by whether a file is selected.
void launcher_rom_status_text(const LauncherModel* m, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  const char* noun = m ? MediaNoun(m) : "ROM";
  switch (m ? m->verdict : 0) {
    case kRomVerdictVerified: std::snprintf(out, out_size, "%s verified", noun); return;
    case kRomVerdictUnverified: std::snprintf(out, out_size, "%s not verified", noun); return;
    case kRomVerdictWrong: std::snprintf(out, out_size, "Wrong %s", noun); return;
    case kRomVerdictUnknown: std::snprintf(out, out_size, "%s not recognized", noun); return;
    case kRomVerdictArchive: std::snprintf(out, out_size, "Archive, not a %s", noun); return;
    case kRomVerdictUnreadable: std::snprintf(out, out_size, "%s unreadable", noun); return;
    default:
      if (m && m->rom_selected)
        std::snprintf(out, out_size, "%s not recognized", noun);
      else
        std::snprintf(out, out_size, "No %s loaded", noun);
  }
}

// Builds the multi-line report of status, file, hashes, identity, requirement and advice; the hash
// lines appear only once a file has been hashed. Returns the resulting length.
size_t launcher_rom_details_text(const LauncherModel* m, char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = '\0';
  if (!m) return 0;
  char status[96];
  launcher_rom_status_text(m, status, sizeof status);
  text_appendf(out, out_size, "%s: %s\n", qel_text(m->title), status);
  text_appendf(out, out_size, "File: %s\n", m->rom_path[0] ? m->rom_path : "(none)");
  if (m->sha256[0]) {
    text_appendf(out, out_size, "SHA-256: %s\n", m->sha256);
    text_appendf(out, out_size, "SHA-1: %s\n", m->sha1);
    text_appendf(out, out_size, "CRC32: %s\n", m->crc32);
  }
  if (m->identified_as[0]) text_appendf(out, out_size, "Identified as: %s\n", m->identified_as);
  char required[1024];
  launcher_required_rom_text(m, required, sizeof required);
  if (required[0]) text_appendf(out, out_size, "Required: %s\n", required);
  if (m->advice[0]) text_appendf(out, out_size, "%s\n", m->advice);
  return std::strlen(out);
}

bool launcher_rom_verified(const LauncherModel* m) { return m && m->rom_selected && m->verdict == kRomVerdictVerified; }

// The whole pipeline runs again on every call, even for the same path, so any change to the
// expected hashes can be applied by selecting the file again.
void launcher_select_rom(LauncherModel* m, const char* path) {
  if (!m) return;
  const char* wanted = path ? path : "";
  // While the ROM is locked, only a call for the current path is allowed through.
  if (m->rom_locked && std::strcmp(wanted, m->rom_path) != 0) return;
  m->error[0] = '\0';
  // An SBI is never selected itself: it is attached to the current disc, and the image the host
  // returns is selected instead. A returned name ending in .sbi is refused, which also stops the
  // recursion.
  if (launcher_is_sbi_file(wanted)) {
    char disc[512];
    if (AttachSbi(m, m->rom_selected ? m->rom_path : "", wanted, disc, sizeof disc) && !launcher_is_sbi_file(disc))
      launcher_select_rom(m, disc);
    return;
  }
  launcher_copy_text(m->rom_path, sizeof m->rom_path, wanted);
  m->rom_selected = m->rom_path[0] ? 1 : 0;
  launcher_copy_text(m->file_name, sizeof m->file_name, m->rom_selected ? launcher_file_name_part(m->rom_path) : "(none)");
  ClearSelection(m);
  if (m->rom_selected) ReadSelection(m);
  // The "--" marker is what ContentChosen tests, so a file with no measurable size cannot be
  // started.
  if (!m->size_text[0]) launcher_copy_text(m->size_text, sizeof m->size_text, "--");

  // The disc set is synced before disc identification, so the selected disc index and
  // settings.disc_number already follow the new path.
  launcher_disc_sync_selection(m);
  launcher_identify_disc(m);
  // The MSU-1 offer requires a CRC32 match with the expected dump and no patched copy already
  // written.
  m->msu1_offer_pending = m->msu1_capable && m->msu1_patch_path && *m->msu1_patch_path && m->rom_selected &&
                                  m->crc_match && !m->msu1_patched_written
                              ? 1
                              : 0;
  // The verification may depend on the content.
  if (m->needs_bios && m->verify_bios_with_context) launcher_bios_refresh(m);
}

const char* launcher_rom_path_field(LauncherModel* m) { return m ? m->rom_path : ""; }

// A written patched copy takes precedence over the selected file.
const char* launcher_chosen_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

// ---- Disc sets. ----

int32_t launcher_disc_count(const LauncherModel* m) { return m && m->discs ? m->disc_count : 0; }

// A disc without its own label gets "Disc N", formatted into the model's per-index buffer, so the
// pointer stays valid until that index is labelled again.
const char* launcher_disc_label(LauncherModel* m, int32_t index) {
  if (index < 0 || index >= launcher_disc_count(m)) return "";
  const char* label = m->discs[index].label;
  if (label && *label) return label;
  std::snprintf(m->disc_labels[index], sizeof m->disc_labels[index], "Disc %d", launcher_disc_number(m, index));
  return m->disc_labels[index];
}

// A disc_number of 0 or less falls back to the position, so index 0 becomes disc 1.
int32_t launcher_disc_number(const LauncherModel* m, int32_t index) {
  if (index < 0 || index >= launcher_disc_count(m)) return 0;
  int32_t number = m->discs[index].disc_number;
  return number > 0 ? number : index + 1;
}

// A path chosen for the disc overrides the descriptor's default path for it.
const char* launcher_disc_path(const LauncherModel* m, int32_t index) {
  if (index < 0 || index >= launcher_disc_count(m)) return "";
  if (m->disc_paths[index][0]) return m->disc_paths[index];
  return qel_text(m->discs[index].default_path);
}

bool launcher_disc_exists(const LauncherModel* m, int32_t index) {
  const char* path = launcher_disc_path(m, index);
  return path[0] && platform_can_open(path);
}

// Out-of-range selections are clamped into 0..count-1 rather than rejected; with no discs the
// result is -1.
int32_t launcher_selected_disc_index(const LauncherModel* m) {
  int32_t count = launcher_disc_count(m);
  return count <= 0 ? -1 : std::clamp(m->selected_disc, 0, count - 1);
}

const char* launcher_disc_file_name(const LauncherModel* m, int32_t index) {
  if (index < 0 || index >= launcher_disc_count(m)) return "";
  return launcher_file_name_part(qel_text(m->discs[index].default_path));
}

int32_t launcher_discs_present_count(const LauncherModel* m) {
  int32_t present = 0;
  for (int32_t i = 0; i < launcher_disc_count(m); ++i) present += launcher_disc_exists(m, i);
  return present;
}

// Selecting the disc already selected does nothing, so the file is not read and hashed again.
void launcher_select_disc(LauncherModel* m, int32_t index) {
  if (index < 0 || index >= launcher_disc_count(m) || index == m->selected_disc) return;
  m->selected_disc = index;
  launcher_select_rom(m, launcher_disc_path(m, index));
}

// A non-SBI path is stored as the disc's path. An SBI is first attached to the disc's current
// image, which is copied out because the store below overwrites the buffer it may point into. The
// selected disc is then reselected through a copy, since launcher_select_rom rewrites the model's
// path buffers.
void launcher_disc_sbi_set(LauncherModel* m, int32_t index, const char* path) {
  if (index < 0 || index >= launcher_disc_count(m)) return;
  const char* chosen = path ? path : "";
  char attached[512];
  if (launcher_is_sbi_file(chosen)) {
    char current[512];
    launcher_copy_text(current, sizeof current, launcher_disc_path(m, index));
    if (!AttachSbi(m, current, chosen, attached, sizeof attached)) return;
    chosen = attached;
  }
  launcher_copy_text(m->disc_paths[index], sizeof m->disc_paths[index], chosen);
  if (index == m->selected_disc) {
    char selected[512];
    launcher_copy_text(selected, sizeof selected, m->disc_paths[index]);
    launcher_select_rom(m, selected);
  }
}

// Replaces each case-insensitive token followed by from_number, optionally after one blank. The
// source's own spelling of the token is kept, and a following digit blocks the match so "Disc 10"
// is not taken for disc 1. "Game (Disc 1).cue" with "disc", true, 1 and 2 gives "Game (Disc
// 2).cue" and returns 1. It returns 0 when nothing was replaced or the result does not fit.
int32_t launcher_disc_name_variant(const char* source, const char* token, bool with_blank, int32_t from_number,
                                   int32_t to_number, char* out, size_t out_size) {
  if (!source || !token || !*token || !out || out_size == 0) return 0;
  char from[16], to[16];
  std::snprintf(from, sizeof from, "%d", from_number);
  std::snprintf(to, sizeof to, "%d", to_number);
  size_t token_length = std::strlen(token), from_length = std::strlen(from);
  std::string result;
  int32_t replacements = 0;
  for (size_t i = 0; source[i];) {
    size_t at = i;
    bool match = std::strlen(source + at) >= token_length;
    for (size_t k = 0; match && k < token_length; ++k)
      match = std::tolower((unsigned char)source[at + k]) == std::tolower((unsigned char)token[k]);
    if (match) {
      // With with_blank set the number starts one character later and the token must be followed
      // by a space.
      size_t number_at = at + token_length + (with_blank ? 1 : 0);
      if (with_blank && source[at + token_length] != ' ') match = false;
      if (match && std::strncmp(source + number_at, from, from_length) == 0 &&
          !(source[number_at + from_length] >= '0' && source[number_at + from_length] <= '9')) {
        result.append(source + at, number_at - at);
        result.append(to);
        i = number_at + from_length;
        ++replacements;
        continue;
      }
    }
    result.push_back(source[i++]);
  }
  if (result.size() >= out_size) return 0;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return replacements;
}

// The first disc that exists is the model: every missing disc is guessed by renaming its number in
// that path, trying "disc" then "cd", each with a blank before the number first. The first
// candidate that opens is stored. Returns how many discs were found; sets of fewer than two discs
// are skipped.
int32_t launcher_discs_autolocate(LauncherModel* m) {
  int32_t count = launcher_disc_count(m);
  if (count < 2) return 0;
  int32_t known = -1;
  for (int32_t i = 0; i < count && known < 0; ++i)
    if (launcher_disc_exists(m, i)) known = i;
  if (known < 0) return 0;
  char known_path[512];
  launcher_copy_text(known_path, sizeof known_path, launcher_disc_path(m, known));
  int32_t found = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (i == known || launcher_disc_exists(m, i)) continue;
    bool located = false;
    for (const char* token : {"disc", "cd"}) {
      for (bool blank : {true, false}) {
        char candidate[512];
        if (located) break;
        if (launcher_disc_name_variant(known_path, token, blank, launcher_disc_number(m, known),
                                       launcher_disc_number(m, i), candidate, sizeof candidate) > 0 &&
            platform_can_open(candidate)) {
          launcher_disc_sbi_set(m, i, candidate);
          located = true;
        }
      }
    }
    found += located;
  }
  return found;
}

// Afterwards selected_disc is valid or -1, and settings.disc_number holds the selected disc's
// 1-based number (0 without discs). A selected file matching no disc by name replaces the selected
// disc's path instead of being ignored.
void launcher_disc_sync_selection(LauncherModel* m) {
  if (!m) return;
  int32_t count = launcher_disc_count(m);
  if (count <= 0) {
    m->selected_disc = -1;
    m->settings.disc_number = 0;
    return;
  }
  if (m->selected_disc < 0 || m->selected_disc >= count) m->selected_disc = 0;
  if (m->rom_selected) {
    int32_t found = -1;
    for (int32_t i = 0; i < count && found < 0; ++i)
      if (launcher_same_file_name(launcher_disc_path(m, i), m->rom_path)) found = i;
    if (found >= 0)
      m->selected_disc = found;
    else
      launcher_copy_text(m->disc_paths[m->selected_disc], sizeof m->disc_paths[0], m->rom_path);
  }
  m->settings.disc_number = launcher_disc_number(m, m->selected_disc);
}

// Only disc consoles are identified here. The host's hook, when present, decides alone. Without it
// the profile's fallback runs, and a true return from the fallback ends identification. Failing
// both, a selected image gets the fixed serial, the subtitle or "NTSC-U" as region, and verdict 1.
void launcher_identify_disc(LauncherModel* m) {
  if (!m || !IsDiscConsole(m)) return;
  ClearIdentity(m);
  if (m->identify_disc) {
    if (!m->rom_selected) return;
    LauncherDiscIdentity identity;
    std::memset(&identity, 0, sizeof identity);
    // A disc the host could not identify stays unrecognised: the fallback below is only for
    // hosts without an identification of their own.
    if (!m->identify_disc(m->rom_path, &identity)) return;
    identity.serial[sizeof identity.serial - 1] = '\0';
    identity.region[sizeof identity.region - 1] = '\0';
    identity.digest[sizeof identity.digest - 1] = '\0';
    identity.message[sizeof identity.message - 1] = '\0';
    launcher_copy_text(m->disc_serial, sizeof m->disc_serial, identity.serial);
    launcher_copy_text(m->disc_region, sizeof m->disc_region, identity.region);
    m->disc_identified = identity.identified ? 1 : 0;
    m->disc_verdict = identity.verdict;
    m->disc_verdict2 = identity.verdict2;
    m->disc_digest_valid = identity.digest_valid;
    launcher_copy_text(m->disc_digest, sizeof m->disc_digest, identity.digest);
    launcher_copy_text(m->disc_message, sizeof m->disc_message, identity.message);
    m->disc_further = identity.further;
    // The host may ask to quit during identification; this sets both the exit flag and the quit
    // action.
    if (identity.exit_request) {
      m->exit_requested = 1;
      m->action = kModelActionQuit;
    }
    return;
  }
  if (m->profile->fallback_disc_identify) {
    LauncherDiscIdentity identity;
    std::memset(&identity, 0, sizeof identity);
    if (m->profile->fallback_disc_identify(m, &identity)) return;
  }
  if (!m->rom_selected) return;
  launcher_copy_text(m->disc_serial, sizeof m->disc_serial, kFallbackSerial);
  launcher_copy_text(m->disc_region, sizeof m->disc_region, m->subtitle && *m->subtitle ? m->subtitle : "NTSC-U");
  m->disc_identified = 1;
  m->disc_verdict = 1;
}

// ---- Readiness. ----

bool launcher_content_ready(const LauncherModel* m) {
  // Content is ready only when chosen with a known size, with no job running, and with a patch
  // file given when patching is on. The console-specific verdict checks follow, and last the BIOS
  // must be usable when one is needed.
  if (!m || !ContentChosen(m) || m->job_running) return false;
  if (m->rom_patches_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_file[0]) return false;
  if (IsDiscConsole(m)) {
    if (!DiscVerdictAcceptable(m)) return false;
  } else if (launcher_has_expected_identity(m) && m->verdict != kRomVerdictVerified) {
    return false;
  } else if (m->verdict == kRomVerdictArchive || m->verdict == kRomVerdictUnreadable) {
    return false;  // an archive or a file that could not be read is never a ROM to start
  }
  return !m->needs_bios || m->bios_usable;
}

// Disc consoles allow the mods page only once a selected disc has verdict 1; other consoles only
// need no exit request and no running job.
bool launcher_mods_page_allowed(const LauncherModel* m) {
  if (!m || m->exit_requested || m->job_running) return false;
  return !m->profile || !IsDiscConsole(m) || (m->rom_selected && m->disc_verdict == 1);
}

// Disc netplay further requires a non-empty valid digest, since that digest is what identifies the
// disc content.
bool launcher_netplay_content_ready(const LauncherModel* m) {
  if (!m || !m->netplay_available) return false;
  return !IsDiscConsole(m) ||
         (m->rom_selected && m->disc_verdict == 1 && m->disc_digest_valid && m->disc_digest[0] != '\0');
}

// A service answer above 1 is used, capped at 8. Otherwise the model's player count is clamped to
// 2..8 and 0 or less gives 2, e.g. 1 gives 2 and 12 gives 8.
int32_t launcher_netplay_max_players(const LauncherModel* m, int32_t lobby_type) {
  if (!m) return 2;
  const NetplayService* service = m->netplay;
  if (m->netplay_available && service && service->max_players) {
    int32_t answer = service->max_players(service->handle, 1, lobby_type);
    if (answer > 1) return std::min(answer, 8);
  }
  return m->players <= 0 ? 2 : std::clamp(m->players, 2, 8);
}

// A multi-disc set must have every disc present, and a disc console with netplay also needs a
// valid digest before setup is complete.
bool launcher_setup_complete(const LauncherModel* m) {
  if (!m || m->job_running || !m->rom_selected || !m->rom_path[0]) return false;
  if (m->needs_bios && !m->bios_usable) return false;
  int32_t discs = launcher_disc_count(m);
  if (discs >= 2 && launcher_discs_present_count(m) < discs) return false;
  if (m->setup_required && !m->sources_prepared) return false;
  if (IsDiscConsole(m)) {
    if (!DiscVerdictAcceptable(m)) return false;
    if (m->netplay_available && !m->disc_digest_valid) return false;
  }
  return true;
}

// Paths are remembered only once setup passes; the wizard then closes and its messages are
// cleared.
void launcher_setup_continue(LauncherModel* m) {
  if (!launcher_setup_complete(m)) return;
  launcher_remember_paths(m);
  m->setup_wizard_open = 0;
  m->status[0] = '\0';
  m->error[0] = '\0';
}

// ---- Remembered paths. ----

bool launcher_exe_dir(char* out, size_t out_size) {
  // Strips everything from the last separator; false when the module path has none or the folder
  // does not fit.
  if (!out || out_size == 0) return false;
  char module[1024];
  if (!launcher_module_path(module, sizeof module)) return false;
  char* cut = nullptr;
  for (char* p = module; *p; ++p)
    if (*p == '/' || *p == '\\') cut = p;
  if (!cut) return false;
  *cut = '\0';
  if (std::strlen(module) >= out_size) return false;
  std::memcpy(out, module, std::strlen(module) + 1);
  return true;
}

// The name is tried as given first, then beside the executable; names of 1,024 characters or more
// are refused.
bool launcher_read_path_file(const char* name, char* out, size_t out_size) {
  if (!name || !*name || std::strlen(name) >= 1024 || !out || out_size == 0) return false;
  if (ReadRememberedPath(name, out, out_size)) return true;
  char beside[1100];
  return BesideExecutable(name, beside, sizeof beside) && ReadRememberedPath(beside, out, out_size);
}

void launcher_write_path_file(const char* folder, const char* name, const char* path) {
  if (path && *path && !PathFitsOneLine(path)) return;
  PublishPathFile(folder, name, PathLine(path));
}

// Returns 0 without reading anything when the incoming path opens. Otherwise it tries the
// descriptor's file, then rom.cfg, then disc.cfg, and returns 1 as soon as one names a file that
// opens.
int32_t launcher_remembered_rom_path(const LauncherDescriptor* d, const char* incoming, char* out,
                                     size_t out_size) {
  const char* name = d && d->rom_path_file && *d->rom_path_file ? d->rom_path_file : "rom.cfg";
  if (incoming && *incoming && platform_can_open(incoming)) return 0;
  if (launcher_read_path_file(name, out, out_size)) return 1;
  if (!text_equals_nocase(launcher_file_name_part(name), "rom.cfg") && launcher_read_path_file("rom.cfg", out, out_size))
    return 1;
  if (std::strcmp(name, "disc.cfg") != 0 && launcher_read_path_file("disc.cfg", out, out_size)) return 1;
  return 0;
}

// Only a single-ROM, non-disc selection with no jobs offered that opens and is verified is stored,
// as an absolute path.
void launcher_remember_rom_path(LauncherModel* m) {
  if (!m || m->jobs_offered || m->disc_count > 1 || IsDiscConsole(m) || !m->rom_path[0]) return;
  if (!platform_can_open(m->rom_path)) return;
  // Only the verified dump is known to load; any other ROM is remembered by the game once it has
  // loaded, so a file that is no ROM never comes back at the next start.
  if (m->verdict != kRomVerdictVerified) return;
  char absolute[1024];
  if (!launcher_full_path(m->rom_path, absolute, sizeof absolute)) return;
  const char* name = m->rom_path_file && *m->rom_path_file ? m->rom_path_file : "rom.cfg";
  // The file is written under its name as given, and also beside the executable when the name
  // carries no folder or drive.
  launcher_write_path_file(nullptr, name, absolute);
  char dir[1024];
  if (std::strpbrk(name, "/\\") || HasDriveLetter(name) || !launcher_exe_dir(dir, sizeof dir))
    launcher_write_path_file(nullptr, name, absolute);
  else
    launcher_write_path_file(dir, name, absolute);
}

void launcher_remember_paths(LauncherModel* m) {
  if (!m) return;
  const char* rom = m->rom_selected ? m->rom_path : "";
  const char* bios = m->needs_bios ? m->settings.bios_path : "";
  int32_t discs = launcher_disc_count(m);
  std::string disc_text;
  if (discs >= 2 && launcher_discs_present_count(m) > 0) {
    for (int32_t i = 0; i < discs; ++i) {
      std::string line = PathLine(launcher_disc_path(m, i));
      // The first line that would pass the capacity ends the list, so no partial path is ever
      // written.
      if (disc_text.size() + line.size() > kDiscListCapacity) break;
      disc_text += line;
    }
  } else {
    disc_text = PathLine(rom);
  }
  if (!m->host_stores_paths) {
    char exe_dir[1024];
    char build_dir[512] = "";
    if (m->last_build_path[0]) {
      launcher_copy_text(build_dir, sizeof build_dir, m->last_build_path);
      char* cut = nullptr;
      for (char* p = build_dir; *p; ++p)
        if (*p == '/' || *p == '\\') cut = p;
      if (cut) *cut = '\0';
      else build_dir[0] = '\0';
    }
    // A null first folder means the bare file name, relative to the working folder; the other two
    // are skipped when unknown.
    const char* folders[3] = {nullptr, launcher_exe_dir(exe_dir, sizeof exe_dir) ? exe_dir : nullptr,
                              build_dir[0] ? build_dir : nullptr};
    for (int i = 0; i < 3; ++i) {
      if (i > 0 && !folders[i]) continue;
      PublishPathFile(folders[i], "rom.cfg", PathLine(rom));
      PublishPathFile(folders[i], "disc.cfg", disc_text);
      PublishPathFile(folders[i], "bios.cfg", PathLine(bios));
    }
  }
  // Hosts receive every disc path when the set has two or more discs and they take the list, else
  // the single ROM path with the disc count.
  if (discs >= 2 && m->disc_paths_chosen) {
    const char* paths[kLauncherMaxDiscs];
    for (int32_t i = 0; i < discs; ++i) paths[i] = launcher_disc_path(m, i);
    m->disc_paths_chosen(m->paths_context, paths, discs, bios);
  } else if (m->paths_chosen) {
    m->paths_chosen(m->paths_context, rom, bios, discs);
  }
}

// ---- Whole files. ----

bool launcher_read_whole_file(const char* path, uint8_t** data, size_t* size) {
  // Outputs are reset first, so a failure leaves null and 0. The same size cap as ROM reading
  // applies.
  if (!data || !size) return false;
  *data = nullptr;
  *size = 0;
  if (!path || !*path) return false;
  return platform_read_regular_file(path, kRomMaxFileSize, data, size) == kPlatformReadOk;
}

// Copies in 8 KiB chunks. A short write, a read error or a failed close of the output makes it
// return false.
bool launcher_copy_file(const char* from, const char* to) {
  if (!from || !to || !platform_is_file(from)) return false;
  FILE* in = std::fopen(from, "rb");
  if (!in) return false;
  FILE* out = std::fopen(to, "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char chunk[8192];
  bool ok = true;
  size_t got;
  while (ok && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0) ok = std::fwrite(chunk, 1, got, out) == got;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}
