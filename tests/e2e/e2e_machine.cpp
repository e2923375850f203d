/*
 * Drives the whole emulated machine for end-to-end tests: load_cartridge resets the bridge,
 * installs a low-level game info and boots the ROM through SnesInit, pointing the PPU's output at
 * one shared pixel buffer. render runs that game info's render pass into the buffer, and the other
 * readers inspect the global machine, so load_cartridge must succeed before any of them. The PNG
 * helpers and compare work on 0x00RRGGBB pixels.
 */
#include "tests/e2e/e2e_machine.h"

#include <cstdlib>
#include <utility>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/machine_api.h"
#include "runtime/cpu_state.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/png.h"
#include "tests/support/test_support.h"

namespace e2e {

namespace {

// Plain low-level emulation: no compiled title code, so any cartridge runs in the interpreter.
const GameInfo g_e2e_game_info = lle_game_info("e2e");
// The single picture every render writes into, kWidth * kHeight pixels, reused across loads.
std::vector<uint32_t> g_pixels(kWidth * kHeight);

}  // namespace

bool load_cartridge(const std::string& path, uint32_t renderer_flags) {
  const std::vector<uint8_t> rom = tw_test::read_file(path);
  if (rom.empty()) return false;
  // Earlier machine state is cleared before the game info is set, so a test can load one cartridge
  // after another.
  bridge_test::reset_bridge_state();
  snes_set_game_info(&g_e2e_game_info);
  Snes* snes = SnesInit(rom.data(), static_cast<int32_t>(rom.size()));
  if (!snes || !snes->ppu) return false;
  std::fill(g_pixels.begin(), g_pixels.end(), 0u);
  // The pitch is in bytes: four per 32-bit pixel.
  ppu_set_output(snes->ppu, g_pixels.data(), kWidth * 4, renderer_flags);
  return true;
}

void run_frame(uint32_t input) { snes_run_frame(input); }

uint8_t ppu_mosaic() { return g_snes->ppu->regs.mosaic; }

uint16_t wram_word(uint32_t address) { return (uint16_t)(g_ram[address] | g_ram[address + 1] << 8); }

const std::vector<uint32_t>& render() {
  g_e2e_game_info.render_frame();
  return g_pixels;
}

uint32_t vram_change_count() { return g_snes->ppu->vram_change_count; }

// BG1SC bits 2-7 give the map base in units of 1 K words: 0x7C becomes word address 0x7C00.
uint16_t bg1_tilemap_base() { return static_cast<uint16_t>((g_snes->ppu->regs.bgsc[0] & 0xFC) << 8); }

std::string screen_text(uint16_t word_base) { return tw_test::tilemap_text(g_snes->ppu->vram, word_base); }

int run_until_settled(int max_frames, int quiet) {
  uint32_t last = vram_change_count();
  int still = 0;
  int frames = 0;
  while (frames < max_frames && still < quiet) {
    run_frame();
    ++frames;
    const uint32_t now = vram_change_count();
    // Any VRAM change restarts the quiet count; with quiet 3 the loop ends after three frames in a
    // row with an unchanged count, or at max_frames.
    still = now == last ? still + 1 : 0;
    last = now;
  }
  return frames;
}

std::vector<uint32_t> load_png(const std::string& path) {
  tw_test::Picture picture;
  // A picture of any other size is refused as if it could not be read.
  if (!tw_test::load_png(path, &picture) || picture.width != kWidth || picture.height != kHeight) return {};
  return std::move(picture.pixels);
}

bool write_png(const std::string& path, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Keeps red, green and blue and drops the top byte.
    rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  return stbi_write_png(path.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3) != 0;
}

PictureDiff compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
  PictureDiff diff = {0, 0};
  // With different sizes, every pixel of the larger picture counts as differing, with the worst
  // possible delta.
  if (a.size() != b.size()) return {static_cast<int>(a.size() > b.size() ? a.size() : b.size()), 255};
  for (size_t i = 0; i < a.size(); ++i) {
    int worst = 0;
    // Shifts 0, 8 and 16 cover blue, green and red; the top byte is not compared.
    for (int shift = 0; shift <= 16; shift += 8) {
      const int d = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
      if (d > worst) worst = d;
    }
    if (worst > diff.max_channel_delta) diff.max_channel_delta = worst;
    if (worst > tolerance) ++diff.differing_pixels;
  }
  return diff;
}

void dump_if_asked(const std::string& name, const std::vector<uint32_t>& pixels) {
  const char* dir = std::getenv("TW_E2E_DUMP_DIR");
  // An unset or empty variable writes nothing.
  if (dir && *dir) write_png(std::string(dir) + "/" + name + ".png", pixels);
}

}  // namespace e2e
