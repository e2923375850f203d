// The whole machine for the end-to-end tests: a cartridge loaded through SnesInit, guest frames run
// by the frame driver and pictures made by the render pass, plus the screen helpers the test ROMs
// need (BG1 tilemap text, reference-picture comparison).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/ppu/ppu.h"

namespace e2e {

constexpr int kWidth = 256;
constexpr int kHeight = 224;

// Loads the cartridge at `path` as the only machine; false when it cannot be read or is refused.
// The picture is drawn with `renderer_flags` (kPpuFlag*).
bool load_cartridge(const std::string& path, uint32_t renderer_flags = kPpuFlagLineRenderer);
// One guest frame with player 1's buttons in the pad's serial order (bits 0-11: B, Y, Select, Start,
// Up, Down, Left, Right, A, X, L, R).
void run_frame(uint32_t input = 0);
// The machine's PPU register block (for demos driven by the joypad).
uint8_t ppu_mosaic();
// A little-endian word of work RAM (a demo's own variables).
uint16_t wram_word(uint32_t address);
// The render pass over the last frame; the picture is 0x00RRGGBB, kWidth x kHeight.
const std::vector<uint32_t>& render();
// The PPU's count of VRAM changes (a ROM has settled once it stops moving).
uint32_t vram_change_count();
// The 32x32 text page (tw_test::tilemap_text) of the tilemap at VRAM word address `word_base`. The
// default is the test ROMs' page at VRAM byte address $F800.
std::string screen_text(uint16_t word_base = 0x7C00);
// VRAM word address of BG1's tilemap (BG1SC).
uint16_t bg1_tilemap_base();
// Runs frames until the VRAM has not changed for `quiet` frames or `max_frames` have run, and
// returns the number of frames run.
int run_until_settled(int max_frames, int quiet);

// A 256x224 picture read from a PNG as 0x00RRGGBB; empty on failure.
std::vector<uint32_t> load_png(const std::string& path);
// Writes a picture as PNG (the tests' own inspection output).
bool write_png(const std::string& path, const std::vector<uint32_t>& pixels);

struct PictureDiff {
  int differing_pixels;  // pixels with any channel beyond the tolerance
  int max_channel_delta;
};
// Channel-by-channel comparison; a pixel differs when a channel is more than `tolerance` apart.
PictureDiff compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance);

// Saves `pixels` to $TW_E2E_DUMP_DIR/<name>.png when that variable is set (inspection aid).
void dump_if_asked(const std::string& name, const std::vector<uint32_t>& pixels);

}  // namespace e2e
