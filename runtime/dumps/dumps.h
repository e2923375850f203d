// Frame captures, frame dumps and state dumps: developer outputs that write pictures and machine
// memories to files so runs can be compared frame by frame outside the program.
//   - The frame BMP capture (KORVANE_FRAME_BMP and companions) runs after the present stage's frame
//     copy over the copied pixels.
//   - The frame dump (--framedump <dir>) writes, per guest frame in range, a JSON summary with the
//     WRAM CRC and the WRAM image; with KORVANE_FRAMEDUMP_PIXELS=1 the presented picture, and with
//     KORVANE_FRAMEDUMP_VIDEO=1 as well VRAM, CGRAM and a PPU register summary.
//   - The state dump writes one complete set of files describing the machine at one moment.
// Pixels are 32-bit words stored B, G, R, X in memory. Emulation thread only.
#pragma once

#include <cstdint>

struct Ppu;

// ---- Frame BMP capture ----
// After the present stage copied a frame (rows pitch_bytes apart, width x height pixels): writes
// the BMP files the switches ask for at this point. Never reports failure.
void frame_bmp_capture(const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height);
// A 32-bit top-down BMP of the frame; false when the file cannot be written whole.
bool frame_bmp_write(const char* path, const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height);
// Forgets the switches and counters, so the next capture reads them again (tests).
void frame_bmp_reset(void);

// ---- Frame dump ----
// Reads the frame-dump switches, creates the directory (one level), installs the runtime's frame
// hook and prints "framedump: writing to '%s' frames %u..%u".
void framedump_init(const char* directory);
// The frame hook: frame_%06u.json and frame_%06u_wram.bin for frames in range.
void framedump_write_frame(int32_t frame, const uint8_t* wram);
bool framedump_write_frame_json(const char* path, uint32_t frame, const uint8_t* wram);
// The presented picture of a frame (pixels flag on, frame in range): frame_%06u.bmp.
void framedump_write_bmp(uint32_t frame, const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height);
// VRAM, CGRAM and the PPU JSON of a frame (pixels flag and KORVANE_FRAMEDUMP_VIDEO=1).
void framedump_write_video_state(uint32_t frame, const Ppu* ppu);
// The present stage's hook: both of the above for the machine's PPU.
void framedump_present(const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, uint32_t frame);
// Off again: no directory, the frame hook removed (tests).
void framedump_reset(void);

// ---- State dump ----
// Writes the state-dump file set named directory + "/" + name + suffix (no directory part when
// the directory is empty). Returns 0, or -1 when any of the picture and memory files (.fb.*,
// .wram.bin, .vram.bin, .cgram.bin, .oam.bin, .sram.bin) failed to be written whole.
int state_dump(const char* directory, const char* name, const uint32_t* pixels, int32_t pitch_bytes,
               int32_t first_column, int32_t height, uint32_t frame);
