// Runs a cartridge headless: snes_frames ROM N [--ppm out.ppm]. Creates the machine with the
// title's glue, runs and renders N guest frames, and prints guest frames per second; --ppm writes
// the last frame's picture (256x224, binary PPM).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_machine.h"
#include "game/title_glue.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/game_info.h"
#include "runtime/bridge/snes_runtime.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;

// Each 32-bit pixel drops its top byte and writes red, green and blue as three bytes. The result
// is false only when open or fclose fails; individual fwrite calls are not checked.
bool write_ppm(const char* path, const std::vector<uint32_t>& pixels) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
  for (uint32_t pixel : pixels) {
    const uint8_t rgb[3] = {(uint8_t)(pixel >> 16), (uint8_t)(pixel >> 8), (uint8_t)pixel};
    std::fwrite(rgb, 1, 3, file);
  }
  return std::fclose(file) == 0;
}

int usage() {
  std::fprintf(stderr, "usage: snes_frames ROM N [--ppm out.ppm]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Only 3 or 5 arguments pass, so "--ppm" must be the fourth argument with its path fifth.
  if (argc != 3 && argc != 5) return usage();
  const char* ppm_path = nullptr;
  if (argc == 5) {
    if (std::strcmp(argv[3], "--ppm") != 0) return usage();
    ppm_path = argv[4];
  }
  char* end = nullptr;
  const long frames = std::strtol(argv[2], &end, 10);
  // strtol leaves end at the first unparsed character, so "12x" or an empty argument fails here,
  // as does any count outside 1..10000000.
  if (!end || *end || frames < 1 || frames > 10000000) {
    std::fprintf(stderr, "snes_frames: N must be a whole number from 1 to 10000000, got '%s'\n", argv[2]);
    return 2;
  }
  std::vector<uint8_t> rom;
  Snes* snes = bench_load_machine("snes_frames", argv[1], &rom);
  if (!snes) return 1;
  std::vector<uint32_t> pixels(kWidth * kHeight);
  // The pitch is in bytes: 256 pixels of 4 bytes each. Without a PPU the frames still run, but the
  // zero-filled pixels stay black.
  if (snes->ppu) ppu_set_output(snes->ppu, pixels.data(), kWidth * 4, kPpuFlagLineRenderer);

  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < frames; ++i) {
    snes_run_frame(0);
    g_thornwake_game_info.render_frame();
  }
  // Only the run-and-render loop is timed, not loading. A zero elapsed time prints a rate of 0
  // instead of dividing by zero.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld guest frames in %.3f s: %.1f guest frames per second\n", frames, seconds,
              seconds > 0 ? frames / seconds : 0.0);
  if (ppm_path && !write_ppm(ppm_path, pixels)) {
    std::fprintf(stderr, "snes_frames: cannot write '%s'\n", ppm_path);
    return 1;
  }
  return 0;
}
