// The MSU-1: a data file read through $2000-$2003 and numbered 44.1 kHz PCM tracks played
// through $2004-$2007, mixed on top of every host audio block. One process-wide record; not part
// of save states. The register and mix calls expect the caller to hold the emulator lock.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t kMsu1CarryFrames = 8;
constexpr uint32_t kMsu1BasePathSize = 1024;

struct Msu1Frame {
  int16_t left, right;
};

// Maps a track number to a file path (true with the path written); none is installed here.
typedef bool (*Msu1TrackResolver)(void* context, uint16_t track, char* path_out, uint32_t path_size);

struct Msu1 {
  uint8_t enabled;
  uint8_t auto_base;   // the base comes from the ROM path
  uint8_t base_known;
  char base_path[kMsu1BasePathSize];
  std::FILE* track_file;
  uint32_t loop_point;   // in frames
  uint32_t data_offset;  // 8 with a header, 0 without
  uint8_t playing;
  uint8_t repeat;
  uint8_t track_missing;
  uint8_t volume;
  uint8_t track_low;  // the value written to $2004
  std::FILE* data_file;
  uint8_t data_file_tried;
  uint8_t data_seek[4];
  Msu1Frame* resample_buffer;
  uint32_t resample_capacity;
  int32_t carried_frames;  // 0-8
  double resample_phase;
  Msu1Frame carry[kMsu1CarryFrames];
  Msu1TrackResolver track_resolver;
  void* track_resolver_context;
};

// The process-wide record (tests read it).
Msu1* msu1_state(void);

// Start-up: clears the record (closing its files), volume 255, then reads the configuration value
// (the pack decided by the mods system, else KORVANE_MSU1): null or "" leaves the MSU-1 off;
// "1", "on", "auto" or "true" (any case) waits for the ROM path; anything else is the base path,
// or a pack folder whose most common "<prefix>-<n>.pcm" prefix becomes the base.
void msu1_configure_value(const char* value);
// Auto mode only: the ROM path without its extension becomes the base.
void msu1_set_rom_path(const char* path);
bool msu1_active(void);
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
// Adds the playing track into interleaved stereo i16 frames at the host rate.
void msu1_mix_audio(int16_t* block, int32_t frames, double host_rate);
void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context);
