/*
 * Emulates the MSU-1 from one process-wide record. Configuration sets or detects a base path.
 * Register writes seek in the base's .msu data file and open numbered .pcm tracks, and reads
 * return status, data bytes and an identification string. A track is opened by a write to offset 5
 * and read only as msu1_mix_audio needs frames; that function resamples from 44.1 kHz to the host
 * rate by linear interpolation and adds the result into the host block. Up to eight unconsumed
 * source frames and the fractional position carry between mix calls, so consecutive blocks join
 * without a gap.
 */
#include "machine/msu1/msu1.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform_fs.h"

namespace {

Msu1 g_msu1 = {};

bool equals_nocase(const char* a, const char* b) {
  // Case folding is ASCII only, and both strings must end together, so "onx" does not match "on".
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

void close_files(Msu1* msu) {
  if (msu->track_file) std::fclose(msu->track_file);
  if (msu->data_file) std::fclose(msu->data_file);
  msu->track_file = nullptr;
  msu->data_file = nullptr;
}

// The candidate prefix of a pack file name ("a-12.pcm" gives "a"), or false.
bool track_prefix(const std::string& name, std::string* prefix) {
  // Seven characters is the length of "a-1.pcm". Names such as "theme.pcm" (no digits) or
  // "a12.pcm" (no hyphen) give false.
  if (name.size() < 7) return false;
  size_t dot = name.size() - 4;
  if (name[dot] != '.' || !equals_nocase(name.c_str() + dot + 1, "pcm")) return false;
  size_t digits = dot;
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  if (digits == dot || digits == 0 || name[digits - 1] != '-') return false;
  *prefix = name.substr(0, digits - 1);
  return true;
}

// An explicit base naming a folder: the prefix with the most track files in it becomes the base.
void detect_pack_folder(Msu1* msu) {
  std::error_code error;
  std::string folder = msu->base_path;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return;
  struct Candidate {
    std::string prefix;
    int count;
  } candidates[16];
  // Only the first 16 distinct prefixes are tracked; a new prefix found after that is dropped,
  // while known ones keep counting.
  int candidate_count = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string prefix;
    if (!track_prefix(it->path().filename().string(), &prefix)) continue;
    int found = -1;
    for (int i = 0; i < candidate_count && found < 0; ++i)
      if (candidates[i].prefix == prefix) found = i;
    if (found >= 0) {
      candidates[found].count++;
    } else if (candidate_count < 16) {
      candidates[candidate_count++] = Candidate{prefix, 1};
    }
  }
  // Directory order is the filesystem's; among equal counts the smallest prefix wins, so the
  // choice does not depend on it.
  int best = -1;
  for (int i = 0; i < candidate_count; ++i) {
    if (best < 0 || candidates[i].count > candidates[best].count ||
        (candidates[i].count == candidates[best].count && candidates[i].prefix < candidates[best].prefix))
      best = i;
  }
  if (best < 0) return;
  // Example: a folder "pack" holding a-1.pcm, a-2.pcm and b-1.pcm gives the base "pack/a".
  // snprintf truncates to the buffer size.
  std::snprintf(msu->base_path, sizeof msu->base_path, "%s/%s", folder.c_str(), candidates[best].prefix.c_str());
  std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", msu->base_path, candidates[best].count);
  std::fflush(stdout);
}

// Pack files are streamed, not read whole; only a regular file is opened, so a FIFO or a device
// in the pack cannot block the emulation thread. The refusal is told a few times per process.
std::FILE* open_pack_file(const char* path) {
  static int refusals_told = 0;
  bool not_file = false;
  std::FILE* file = platform_open_regular_file(path, &not_file);
  // Messages stop after eight refusals. A file that fails to open for another reason comes back
  // null silently.
  if (!file && not_file && refusals_told < 8) {
    ++refusals_told;
    std::fprintf(stderr, "[MSU-1] %s is not a regular file (a folder, pipe or device); ignored\n", path);
  }
  return file;
}

void open_data_file(Msu1* msu) {
  // The file is tried once per configuration; a missing one is not looked for again until
  // msu1_configure_value resets the record.
  if (msu->data_file_tried) return;
  msu->data_file_tried = 1;
  std::string path = std::string(msu->base_path) + ".msu";
  msu->data_file = open_pack_file(path.c_str());
}

void select_track(Msu1* msu, uint8_t high) {
  // The old track is closed and the playback state cleared before the new one is looked up, so a
  // missing track leaves nothing playing.
  if (msu->track_file) std::fclose(msu->track_file);
  msu->track_file = nullptr;
  msu->playing = 0;
  msu->resample_phase = 0;
  msu->track_missing = 0;
  msu->carried_frames = 0;
  // Example: $2004 = 0x05 then $2005 = 0x01 gives track 261, opened as "<base>-261.pcm" unless the
  // resolver supplies a path. The extra 16 bytes fit "-65535.pcm".
  uint16_t track = uint16_t(high << 8 | msu->track_low);
  char path[kMsu1BasePathSize + 16];
  if (!msu->track_resolver || !msu->track_resolver(msu->track_resolver_context, track, path, sizeof path))
    std::snprintf(path, sizeof path, "%s-%u.pcm", msu->base_path, unsigned(track));
  msu->track_file = open_pack_file(path);
  if (!msu->track_file) {
    msu->track_missing = 1;
    return;
  }
  uint8_t header[8];
  // With the "MSU1" header, a little-endian loop point in frames follows and samples start at byte
  // 8. Any other file is rewound and played from byte 0 with loop point 0.
  if (std::fread(header, 1, 8, msu->track_file) == 8 && std::memcmp(header, "MSU1", 4) == 0) {
    msu->loop_point = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                      uint32_t(header[7]) << 24;
    msu->data_offset = 8;
  } else {
    msu->loop_point = 0;
    msu->data_offset = 0;
    std::rewind(msu->track_file);
  }
}

// Reads up to `count` frames; returns how many whole frames came.
uint32_t read_frames(std::FILE* file, Msu1Frame* out, uint32_t count) {
  // Each frame is four bytes, left then right, little-endian. Reads go in chunks of 256 frames, a
  // trailing partial frame is not counted, and a short read ends the loop.
  uint8_t bytes[4 * 256];
  uint32_t got = 0;
  while (got < count) {
    uint32_t want = count - got < 256 ? count - got : 256;
    size_t n = std::fread(bytes, 4, want, file);
    for (size_t i = 0; i < n; ++i) {
      out[got + i].left = int16_t(uint16_t(bytes[4 * i] | bytes[4 * i + 1] << 8));
      out[got + i].right = int16_t(uint16_t(bytes[4 * i + 2] | bytes[4 * i + 3] << 8));
    }
    got += uint32_t(n);
    if (n < want) break;
  }
  return got;
}

int16_t clamp16(int32_t value) { return int16_t(value < -32768 ? -32768 : value > 32767 ? 32767 : value); }

}  // namespace

Msu1* msu1_state(void) { return &g_msu1; }

void msu1_configure_value(const char* value) {
  Msu1* msu = &g_msu1;
  close_files(msu);
  // The buffer is freed and the record zeroed whole, which also drops an installed track resolver,
  // so msu1_set_track_resolver must be called afterwards.
  std::free(msu->resample_buffer);
  *msu = Msu1{};
  msu->volume = 255;
  if (!value || !*value) return;
  msu->enabled = 1;
  if (equals_nocase(value, "1") || equals_nocase(value, "on") || equals_nocase(value, "auto") ||
      equals_nocase(value, "true")) {
    msu->auto_base = 1;
    std::printf("[MSU-1] enabled: base='%s'\n", "(awaiting ROM path)");
  } else {
    std::snprintf(msu->base_path, sizeof msu->base_path, "%s", value);
    msu->base_known = 1;
    detect_pack_folder(msu);
    std::printf("[MSU-1] enabled: base='%s'\n", msu->base_path);
  }
  std::fflush(stdout);
}

void msu1_set_rom_path(const char* path) {
  Msu1* msu = &g_msu1;
  // Only auto mode uses this, and only the first path counts, since base_known then blocks later
  // ones.
  if (!msu->auto_base || msu->base_known || !path || !*path) return;
  std::snprintf(msu->base_path, sizeof msu->base_path, "%s", path);
  char* dot = std::strrchr(msu->base_path, '.');
  char* slash = std::strrchr(msu->base_path, '/');
  char* backslash = std::strrchr(msu->base_path, '\\');
  // The extension is cut only when the last dot follows the last separator: "games/x.sfc" gives
  // "games/x", while "dir.v2/game" stays whole.
  if (dot && (!slash || dot > slash) && (!backslash || dot > backslash)) *dot = '\0';
  msu->base_known = 1;
}

bool msu1_active(void) { return g_msu1.enabled && g_msu1.base_known; }

void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context) {
  g_msu1.track_resolver = resolver;
  g_msu1.track_resolver_context = context;
}

uint8_t msu1_read(uint16_t address) {
  Msu1* msu = &g_msu1;
  if (!msu1_active()) return 0;
  switch (address & 7) {
    case 0:
      // Bit 0 is always set; bit 3 reports a missing track, bit 4 playing and bit 5 repeat.
      return uint8_t(1 | msu->track_missing << 3 | msu->playing << 4 | msu->repeat << 5);
    case 1: {
      open_data_file(msu);
      if (!msu->data_file) return 0;
      // Each read consumes the byte at the file's current position; end of file reads 0.
      int byte = std::fgetc(msu->data_file);
      return byte == EOF ? 0 : uint8_t(byte);
    }
    default:
      return uint8_t("S-MSU1"[(address & 7) - 2]);
  }
}

void msu1_write(uint16_t address, uint8_t value) {
  Msu1* msu = &g_msu1;
  if (!msu1_active()) return;
  switch (address & 7) {
    case 0:
    case 1:
    case 2:
      // The seek offset is built little-endian from offsets 0-3, and only the write to offset 3
      // performs the seek.
      msu->data_seek[address & 7] = value;
      break;
    case 3: {
      msu->data_seek[3] = value;
      open_data_file(msu);
      uint32_t offset = uint32_t(msu->data_seek[0]) | uint32_t(msu->data_seek[1]) << 8 |
                        uint32_t(msu->data_seek[2]) << 16 | uint32_t(msu->data_seek[3]) << 24;
      if (msu->data_file) std::fseek(msu->data_file, long(offset), SEEK_SET);
      break;
    }
    case 4:
      msu->track_low = value;
      break;
    case 5:
      select_track(msu, value);
      break;
    case 6:
      msu->volume = value;
      break;
    case 7:
      msu->repeat = (value >> 1) & 1;
      // Bit 1 sets repeat. Bit 0 starts playback only when a track file is open, and clearing it
      // stops playback.
      msu->playing = (value & 1) && msu->track_file && !msu->track_missing;
      break;
  }
}

void msu1_mix_audio(int16_t* block, int32_t frames, double host_rate) {
  Msu1* msu = &g_msu1;
  if (!msu->enabled || !msu->base_known || !msu->playing || !msu->track_file || !block || frames < 1) return;
  // step is source frames per host frame; a host rate below 1 is treated as 44100.
  double step = 44100.0 / (host_rate < 1 ? 44100.0 : host_rate);
  double phase = msu->resample_phase;
  // The last output frame sits at (frames-1)*step+phase, and interpolation reads one frame past
  // it. Example: 480 frames at 48000 Hz with phase 0 gives step 0.91875, c 440 and n 442.
  int64_t c = int64_t((frames - 1) * step + phase);
  uint32_t n = uint32_t(c + 2 > 2 ? c + 2 : 2);
  // The buffer only grows. If it cannot grow, the block stays unmixed and no track data is
  // consumed.
  if (n > msu->resample_capacity) {
    auto* grown = static_cast<Msu1Frame*>(std::realloc(msu->resample_buffer, size_t(n) * sizeof(Msu1Frame)));
    if (!grown) return;
    msu->resample_buffer = grown;
    msu->resample_capacity = n;
  }
  Msu1Frame* source = msu->resample_buffer;
  uint32_t have = uint32_t(msu->carried_frames) < n ? uint32_t(msu->carried_frames) : n;
  std::memcpy(source, msu->carry, have * sizeof(Msu1Frame));
  have += read_frames(msu->track_file, source + have, n - have);
  // With repeat, a short read seeks once to the loop point (the data offset plus four bytes per
  // frame) and fills the rest from there.
  if (have < n && msu->repeat) {
    if (std::fseek(msu->track_file, long(msu->data_offset) + long(msu->loop_point) * 4, SEEK_SET) == 0)
      have += read_frames(msu->track_file, source + have, n - have);
  }
  // If frames are still missing, playback stops and the tail becomes silence, but this block still
  // mixes what was read.
  if (have < n) {
    msu->playing = 0;
    std::memset(source + have, 0, (n - have) * sizeof(Msu1Frame));
  }
  // At volume 0 nothing is added, yet frames are still read and consumed, so the track keeps
  // advancing.
  if (msu->volume) {
    for (int32_t i = 0; i < frames; ++i) {
      double position = i * step + phase;
      uint32_t g = uint32_t(position);
      double f = position - g;
      // Both interpolation points are clamped to the last buffered frame. The volume scales 0-255
      // onto 0-1.
      const Msu1Frame& a = source[g < n - 1 ? g : n - 1];
      const Msu1Frame& b = source[g + 1 < n - 1 ? g + 1 : n - 1];
      int32_t left = int32_t((b.left - a.left) * f + a.left);
      int32_t right = int32_t((b.right - a.right) * f + a.right);
      block[2 * i] = clamp16(block[2 * i] + left * msu->volume / 255);
      block[2 * i + 1] = clamp16(block[2 * i + 1] + right * msu->volume / 255);
    }
  }
  // Continuing the example, end is 441.0: 441 frames are consumed, frame 441 is carried, and the
  // phase returns to 0.
  double end = frames * step + phase;
  uint32_t consumed = uint32_t(end) < n ? uint32_t(end) : n;
  uint32_t leftover = n - consumed < uint32_t(kMsu1CarryFrames) ? n - consumed : uint32_t(kMsu1CarryFrames);
  std::memcpy(msu->carry, source + consumed, leftover * sizeof(Msu1Frame));
  msu->carried_frames = int32_t(leftover);
  msu->resample_phase = end - consumed;
}
