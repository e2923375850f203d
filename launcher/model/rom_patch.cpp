/*
 * Applies IPS, IPS32 and BPS patches to a ROM's bytes after its copier header is removed, and
 * keeps the player's patch choice in the model. rom_patch_apply picks the applier by the "BPS1"
 * magic. Both appliers build into an Output, which zero-fills as it grows and refuses sizes past
 * kRomMaxFileSize, then hand its buffer to the caller. launcher_rom_patch_apply checks the ROM,
 * applies the chosen patch, names a cache file from the source and patch SHA-1s, publishes it
 * through a temporary file and records the result in the model and settings; the setters and
 * toggle forget that result so the next PLAY applies again. launcher_write_msu1_patched_rom does
 * the same with the MSU-1 IPS patch, writing beside the ROM and selecting the copy.
 */
#include "launcher/model/rom_patch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/content.h"
#include "launcher/model/launcher_digests.h"
#include "launcher/model/launcher_model.h"
#include "platform/platform.h"
#include "runtime/startup/rom_identity.h"
#include "services/text_compare.h"

// Handed to platform_publish_file_via on every Publish, for the cache file and the MSU-1 copy
// alike.
int (*g_launcher_publish_rename)(const char* from, const char* to) = nullptr;

namespace {

// Most significant byte first: bytes 01 02 03 with width 3 give 0x010203; widths up to 4 fit the
// result.
uint32_t ReadBigEndian(const uint8_t* p, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | p[i];
  return value;
}

// BPS footers store their three CRC32s least significant byte first.
uint32_t ReadLittle32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// An output buffer that doubles as it grows, never past the largest ROM.
struct Output {
  uint8_t* data = nullptr;
  size_t capacity = 0;
  size_t length = 0;

  ~Output() { std::free(data); }
  // Growth starts from the current capacity (or 1) and doubles until it covers `wanted`: capacity
  // 4096 and wanted 5000 give 8192. Near SIZE_MAX it takes `wanted` itself. When realloc fails,
  // the old buffer stays owned and unchanged.
  bool Reserve(size_t wanted) {
    if (wanted <= capacity) return true;
    size_t grown = capacity ? capacity : 1;
    while (grown < wanted) grown = grown > SIZE_MAX / 2 ? wanted : grown * 2;
    uint8_t* bigger = static_cast<uint8_t*>(std::realloc(data, grown));
    if (!bigger) return false;
    // Output never carries bytes nobody wrote.
    std::memset(bigger + capacity, 0, grown - capacity);
    data = bigger;
    capacity = grown;
    return true;
  }
  // Ownership moves to the caller; nulling data keeps the destructor from freeing the buffer it
  // just handed over.
  void Hand(uint8_t** out, size_t* out_size) {
    *out = data;
    *out_size = length;
    data = nullptr;
  }
};

// A BPS variable-length number; false past the end or when it would overflow.
bool ReadNumber(const uint8_t* patch, size_t end, size_t* pos, uint64_t* value) {
  // Each byte adds (x & 0x7F) * shift; a byte with bit 7 set ends the number, otherwise shift
  // grows by 128 and is added once more, so no value has two encodings. Bytes 05 81: data 5, shift
  // 128, data 133, then 1*128 gives 261. More than 10 bytes is rejected.
  uint64_t data = 0, shift = 1;
  for (int i = 0; i < 10; ++i) {
    if (*pos >= end) return false;
    uint8_t x = patch[(*pos)++];
    uint64_t part = x & 0x7F;
    if (part && shift > UINT64_MAX / part) return false;
    if (data > UINT64_MAX - part * shift) return false;
    data += part * shift;
    if (x & 0x80) {
      *value = data;
      return true;
    }
    if (shift > (UINT64_MAX >> 7)) return false;
    shift <<= 7;
    if (data > UINT64_MAX - shift) return false;
    data += shift;
  }
  return false;
}

// Moves a relative offset by a signed step (bit 0 the sign); false when it leaves 0..limit.
bool MoveOffset(uint64_t encoded, uint64_t* offset, uint64_t limit) {
  // Encoded 7 gives magnitude 3 and a backward move; encoded 6 moves 3 forward. A move below 0 or
  // past limit is refused, and offset is left unchanged.
  uint64_t magnitude = encoded >> 1;
  if (encoded & 1) {
    if (magnitude > *offset) return false;
    *offset -= magnitude;
  } else {
    if (magnitude > limit || *offset > limit - magnitude) return false;
    *offset += magnitude;
  }
  return true;
}

void SetStatus(LauncherModel* m, const char* text) { launcher_copy_text(m->patch_status, sizeof m->patch_status, text); }

// The bytes the identification hashed: the ROM without its copier header.
const uint8_t* VerifiedBytes(const uint8_t* rom, size_t size, size_t* body_size) {
  // The patch applies to the same bytes the identification hashed, so a headered dump and a bare
  // one take the same patch.
  size_t header = launcher_copier_header_size(rom, size);
  *body_size = size - header;
  return rom + header;
}

// Only the model's runtime record; the saved settings keep their own digests.
void ForgetPatchedRom(LauncherModel* m) {
  m->patched_rom_path[0] = '\0';
  m->patched_rom_sha1[0] = '\0';
}

// Writes through "<path>.tmp" and one rename; the temporary file never outlives a failure.
PlatformPublishResult Publish(const char* path, const uint8_t* data, size_t size) {
  char temp[1100];
  // A path too long for the buffer is reported as an open failure, and no file is touched.
  int n = std::snprintf(temp, sizeof temp, "%s.tmp", path);
  if (n < 0 || (size_t)n >= sizeof temp) return kPlatformPublishOpenFailed;
  PlatformPublishResult result = platform_publish_file_via(path, temp, data, size, g_launcher_publish_rename, nullptr);
  // Any failure removes the temporary name, whatever step failed.
  if (result != kPlatformPublishOk) std::remove(temp);
  return result;
}

}  // namespace

bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
  if (!out || !out_size) return false;
  *out = nullptr;
  *out_size = 0;
  // Besides null pointers, a patch of 4 bytes or fewer and a source larger than the largest ROM
  // are refused before anything is allocated.
  if ((!source && source_size) || !patch || patch_size <= 4 || source_size > kRomMaxFileSize) return false;
  bool ips32;
  // IPS32 uses 4-byte offsets and the "EEOF" marker; plain IPS uses 3-byte offsets and "EOF".
  if (patch_size >= 5 && std::memcmp(patch, "IPS32", 5) == 0)
    ips32 = true;
  else if (patch_size >= 5 && std::memcmp(patch, "PATCH", 5) == 0)
    ips32 = false;
  else
    return false;
  // The smallest patch is the 5-byte magic followed by the marker alone.
  if (patch_size < (ips32 ? 9u : 8u)) return false;
  const int width = ips32 ? 4 : 3;
  const char* marker = ips32 ? "EEOF" : "EOF";

  Output output;
  // An empty source still gets a buffer, so the later memcpy and memset never see a null pointer.
  if (!output.Reserve(source_size ? source_size : 4096)) return false;
  if (source_size) std::memcpy(output.data, source, source_size);
  output.length = source_size;
  size_t pos = 5;
  for (;;) {
    // Bytes matching the marker where a record would start end the patch; the check comes before a
    // record is read.
    if (patch_size - pos >= (size_t)width && std::memcmp(patch + pos, marker, width) == 0) break;
    if (patch_size - pos < (size_t)width + 2) return false;
    uint64_t offset = ReadBigEndian(patch + pos, width);
    size_t size = ReadBigEndian(patch + pos + width, 2);
    pos += width + 2;
    const uint8_t* bytes = nullptr;
    size_t count = size;
    uint8_t fill = 0;
    // A nonzero size is followed by that many literal bytes. A zero size marks a run: a 2-byte
    // count, then one fill byte.
    if (size > 0) {
      if (patch_size - pos < size) return false;
      bytes = patch + pos;
      pos += size;
    } else {
      if (patch_size - pos < 3) return false;
      count = ReadBigEndian(patch + pos, 2);
      fill = patch[pos + 2];
      pos += 3;
    }
    // A patch may describe any size; the output never exceeds the largest ROM.
    if (offset + count > kRomMaxFileSize) return false;
    size_t end = (size_t)(offset + count);
    if (!output.Reserve(end)) return false;
    // A record past the current end zero-fills the gap: with a 1000-byte source, offset 1200 and
    // count 16, bytes 1000..1199 become 0 and the length becomes 1216.
    if (offset > output.length) std::memset(output.data + output.length, 0, (size_t)offset - output.length);
    if (bytes)
      std::memcpy(output.data + offset, bytes, count);
    else
      std::memset(output.data + offset, fill, count);
    // The length only grows; no record shortens the output.
    if (end > output.length) output.length = end;
    // The end marker may be missing after the last record.
    if (patch_size - pos < (size_t)width) break;
  }
  output.Hand(out, out_size);
  return true;
}

bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
  if (!out || !out_size) return false;
  *out = nullptr;
  *out_size = 0;
  // Nineteen bytes is the least a patch can be: the magic, three one-byte numbers and the 12-byte
  // footer.
  if ((!source && source_size) || !patch || patch_size <= 18 || std::memcmp(patch, "BPS1", 4) != 0) return false;
  // Every later read is bounded by `end`, so no command reaches into the footer.
  const size_t end = patch_size - 12;
  const uint8_t* footer = patch + end;
  // The patch's own CRC covers everything but its last 4 bytes. The source CRC is checked before
  // decoding, so a wrong ROM is refused at once.
  if (launcher_crc32(patch, patch_size - 4) != ReadLittle32(footer + 8)) return false;
  if (launcher_crc32(source, source_size) != ReadLittle32(footer)) return false;
  size_t pos = 4;
  uint64_t declared_source = 0, target_size = 0, metadata = 0;
  if (!ReadNumber(patch, end, &pos, &declared_source) || declared_source != source_size) return false;
  if (!ReadNumber(patch, end, &pos, &target_size) || target_size > kRomMaxFileSize) return false;
  // Metadata is skipped unread, but it must fit before the footer.
  if (!ReadNumber(patch, end, &pos, &metadata) || metadata > end - pos) return false;
  pos += (size_t)metadata;

  Output output;
  // Reserving at least 1 byte keeps target non-null for an empty target.
  if (!output.Reserve(target_size ? (size_t)target_size : 1)) return false;
  uint8_t* target = output.data;
  uint64_t written = 0, source_offset = 0, target_offset = 0;
  while (written < target_size) {
    uint64_t command = 0;
    if (!ReadNumber(patch, end, &pos, &command)) return false;
    // The low two bits pick the action and the rest is the length minus one: command 0x0D is
    // TargetRead of 4 bytes.
    uint64_t length = (command >> 2) + 1;
    if (length > target_size - written) return false;
    switch (command & 3) {
      case 0:  // SourceRead: the source's bytes at the same position
        // SourceRead reads the source at the output's own position, so it cannot read past the
        // source's end.
        if (written > source_size || length > source_size - written) return false;
        std::memcpy(target + written, source + written, (size_t)length);
        break;
      case 1:  // TargetRead: bytes of the patch
        if (length > end - pos) return false;
        std::memcpy(target + written, patch + pos, (size_t)length);
        pos += (size_t)length;
        break;
      case 2: {  // SourceCopy
        uint64_t step = 0;
        // SourceCopy's offset moves relative to where the previous SourceCopy ended, bounded by
        // the source size.
        if (!ReadNumber(patch, end, &pos, &step) || !MoveOffset(step, &source_offset, source_size)) return false;
        if (source_offset > source_size || length > source_size - source_offset) return false;
        std::memcpy(target + written, source + source_offset, (size_t)length);
        source_offset += length;
        break;
      }
      default: {  // TargetCopy: output already produced, byte by byte (it may overlap itself)
        uint64_t step = 0;
        if (!ReadNumber(patch, end, &pos, &step) || !MoveOffset(step, &target_offset, target_size)) return false;
        // The copy must start in bytes already written. Copying byte by byte lets an offset of
        // written-1 repeat one byte `length` times.
        if (target_offset >= written) return false;
        for (uint64_t i = 0; i < length; ++i) target[written + i] = target[target_offset + i];
        target_offset += length;
        break;
      }
    }
    written += length;
  }
  // The commands must end exactly at the footer, and the result must match the target CRC.
  if (pos != end || launcher_crc32(target, (size_t)target_size) != ReadLittle32(footer + 4)) return false;
  output.length = (size_t)target_size;
  output.Hand(out, out_size);
  return true;
}

bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     uint8_t** out, size_t* out_size) {
  // Anything that is not BPS goes to the IPS applier, which refuses an unknown magic itself.
  if (patch && patch_size >= 4 && std::memcmp(patch, "BPS1", 4) == 0)
    return bps_apply(source, source_size, patch, patch_size, out, out_size);
  return ips_apply(source, source_size, patch, patch_size, out, out_size);
}

bool launcher_patched_rom_cache_name(const char* cache_dir, const char* source_path, const char* source_sha1,
                                     const char* patch_sha1, char* out, size_t out_size) {
  if (!cache_dir || !source_path || !source_sha1 || !patch_sha1 || !out || out_size == 0) return false;
  const char* name = launcher_file_name_part(source_path);
  const char* dot = std::strrchr(name, '.');
  // An extension of up to 12 characters, dot included, is kept; otherwise ".rom" is used. For a
  // cache dir "cache", source "roms/Game.sfc" and digests S and P, the name is "cache/S-P.sfc".
  const char* extension = dot && std::strlen(dot) <= 12 ? dot : ".rom";
  size_t dir_length = std::strlen(cache_dir);
  bool separator = dir_length > 0 && (cache_dir[dir_length - 1] == '/' || cache_dir[dir_length - 1] == '\\');
  int n = std::snprintf(out, out_size, "%s%s%s-%s%s", cache_dir, separator ? "" : "/", source_sha1, patch_sha1,
                        extension);
  // An output that does not fit is emptied rather than left truncated.
  if (n < 0 || (size_t)n >= out_size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool launcher_rom_patch_apply(LauncherModel* m) {
  if (!m) return false;
  LauncherSettings& s = m->settings;
  // With no patch wanted, the plain ROM is recorded as the source and the digests are cleared;
  // true lets PLAY go on unpatched.
  if (!m->rom_patches_offered || !s.rom_patch_enabled) {
    ForgetPatchedRom(m);
    launcher_copy_text(s.rom_patch_source, sizeof s.rom_patch_source, m->rom_path);
    s.patched_rom_sha1[0] = '\0';
    s.patched_rom_crc32[0] = '\0';
    return true;
  }
  // Only a verified ROM with a SHA-1 may be patched; that SHA-1 also names the cache file.
  if (!m->rom_selected || m->verdict != kRomVerdictVerified || !m->sha1[0]) {
    SetStatus(m, "The source ROM must verify before applying a patch.");
    return false;
  }
  if (!s.rom_patch_file[0] || !m->patched_rom_cache_dir || !*m->patched_rom_cache_dir) {
    SetStatus(m, "Patch file or cache directory is unavailable.");
    return false;
  }
  uint8_t *rom = nullptr, *patch = nullptr;
  size_t rom_size = 0, patch_size = 0;
  if (!launcher_read_whole_file(m->rom_path, &rom, &rom_size) ||
      !launcher_read_whole_file(s.rom_patch_file, &patch, &patch_size)) {
    std::free(rom);
    std::free(patch);
    SetStatus(m, "Could not read the source ROM or patch file.");
    return false;
  }
  size_t body_size = 0;
  const uint8_t* body = VerifiedBytes(rom, rom_size, &body_size);
  uint8_t* output = nullptr;
  size_t output_size = 0;
  bool applied = rom_patch_apply(body, body_size, patch, patch_size, &output, &output_size);
  uint8_t digest[20];
  char patch_sha1[41], output_sha1[41];
  // The patch's SHA-1 is taken before its buffer is freed, because the cache name needs it.
  launcher_sha1_digest(patch, patch_size, digest);
  launcher_sha1_hex(digest, patch_sha1);
  std::free(rom);
  std::free(patch);
  if (!applied) {
    SetStatus(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    return false;
  }
  launcher_sha1_digest(output, output_size, digest);
  launcher_sha1_hex(digest, output_sha1);
  // When the build names one expected result, any other output is refused; the hex digests are
  // compared without regard to case.
  if (m->expected_patched_sha1 && *m->expected_patched_sha1 &&
      !text_equals_nocase(m->expected_patched_sha1, output_sha1)) {
    std::free(output);
    SetStatus(m, "This executable was built for a different patch release.");
    return false;
  }
  // The CRC is stored as eight lowercase hex digits.
  std::snprintf(s.patched_rom_crc32, sizeof s.patched_rom_crc32, "%08x", launcher_crc32(output, output_size));
  char cache[512];
  if (!launcher_patched_rom_cache_name(m->patched_rom_cache_dir, m->rom_path, m->sha1, patch_sha1, cache,
                                      sizeof cache)) {
    std::free(output);
    SetStatus(m, "The patched-ROM cache path is too long.");
    return false;
  }
  PlatformPublishResult published = Publish(cache, output, output_size);
  std::free(output);
  if (published != kPlatformPublishOk) {
    SetStatus(m, published == kPlatformPublishRenameFailed ? "Could not publish the patched-ROM cache."
                                                           : "Could not write the patched-ROM cache.");
    return false;
  }
  // The model and settings change only after the cache file is published.
  launcher_copy_text(m->patched_rom_path, sizeof m->patched_rom_path, cache);
  launcher_copy_text(m->patched_rom_sha1, sizeof m->patched_rom_sha1, output_sha1);
  launcher_copy_text(s.rom_patch_source, sizeof s.rom_patch_source, m->rom_path);
  launcher_copy_text(s.patched_rom_sha1, sizeof s.patched_rom_sha1, output_sha1);
  SetStatus(m, "Patch prepared and checksum-verified.");
  return true;
}

void launcher_rom_patch_file_set(LauncherModel* m, const char* path) {
  if (!m || !m->rom_patches_offered) return;
  launcher_copy_text(m->settings.rom_patch_file, sizeof m->settings.rom_patch_file, path);
  // Choosing a file turns patching on, and an empty path turns it off; the old patched copy is
  // forgotten either way.
  m->settings.rom_patch_enabled = m->settings.rom_patch_file[0] ? 1 : 0;
  ForgetPatchedRom(m);
  m->patch_status[0] = '\0';
}

void launcher_rom_patch_toggle(LauncherModel* m) {
  if (!m || !m->rom_patches_offered) return;
  // Patching cannot be turned on without a file; it is forced off and the player is told why.
  if (!m->settings.rom_patch_file[0]) {
    m->settings.rom_patch_enabled = 0;
    SetStatus(m, "Select a patch file first.");
    return;
  }
  m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
  ForgetPatchedRom(m);
}

// Unlike the setter and toggle, clearing works even when patches are not offered.
void launcher_rom_patch_clear(LauncherModel* m) {
  if (!m) return;
  LauncherSettings& s = m->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_file[0] = '\0';
  s.rom_patch_source[0] = '\0';
  s.patched_rom_sha1[0] = '\0';
  s.patched_rom_crc32[0] = '\0';
  ForgetPatchedRom(m);
  m->patch_status[0] = '\0';
}

void launcher_write_msu1_patched_rom(LauncherModel* m) {
  // Runs only while the MSU-1 offer is pending and a ROM is chosen; failures are told on stderr
  // only, with no status line.
  if (!m || !m->msu1_offer_pending || !m->rom_selected || !m->msu1_patch_path || !*m->msu1_patch_path) return;
  uint8_t *rom = nullptr, *patch = nullptr;
  size_t rom_size = 0, patch_size = 0;
  if (!launcher_read_whole_file(m->rom_path, &rom, &rom_size) ||
      !launcher_read_whole_file(m->msu1_patch_path, &patch, &patch_size)) {
    std::free(rom);
    std::free(patch);
    return;
  }
  size_t body_size = 0;
  const uint8_t* body = VerifiedBytes(rom, rom_size, &body_size);
  uint8_t* output = nullptr;
  size_t output_size = 0;
  // This path always uses the IPS applier, so a BPS file here is refused.
  bool applied = ips_apply(body, body_size, patch, patch_size, &output, &output_size);
  std::free(rom);
  std::free(patch);
  if (!applied) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  // Beside the ROM: its name without the last extension, ".msu1", then that extension.
  const char* name = launcher_file_name_part(m->rom_path);
  const char* dot = std::strrchr(name, '.');
  // "dir/Game.sfc" becomes "dir/Game.msu1.sfc"; a name with no dot, "dir/Game", becomes
  // "dir/Game.msu1".
  int stem = (int)((dot ? dot : name + std::strlen(name)) - name);
  char target[600];
  int n = std::snprintf(target, sizeof target, "%.*s%.*s.msu1%s", (int)(name - m->rom_path), m->rom_path, stem, name,
                        dot ? dot : "");
  if (n < 0 || (size_t)n >= sizeof target) {
    std::free(output);
    std::fprintf(stderr, "launcher: cannot write %s\n", m->rom_path);
    return;
  }
  PlatformPublishResult published = Publish(target, output, output_size);
  std::free(output);
  if (published != kPlatformPublishOk) {
    // The temporary name is the one that could not be made when the open failed.
    if (published == kPlatformPublishOpenFailed)
      std::fprintf(stderr, "launcher: cannot create %s.tmp\n", target);
    else
      std::fprintf(stderr, published == kPlatformPublishWriteFailed ? "launcher: short write to %s\n"
                                                                    : "launcher: cannot write %s\n",
                   target);
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
  // The written copy then becomes the selected ROM.
  m->msu1_patched_written = 1;
  launcher_select_rom(m, target);
}

void launcher_msu1_patch_skip(LauncherModel* m) {
  if (!m || !m->msu1_offer_pending) return;
  // Skipping sets the same written flag that a successful patch sets, and also clears the pending
  // offer.
  m->msu1_offer_pending = 0;
  m->msu1_patched_written = 1;
}
