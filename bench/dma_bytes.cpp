// General DMA work per byte: dma_bytes ROM N. Loads the cartridge as snes_frames does, then runs N
// general DMAs of 32 KiB each (alternately WRAM and ROM to the VRAM data port, mode 1) through
// MDMAEN writes, and prints the bytes moved. bench/frame_work.sh runs it under callgrind twice and
// divides the difference by the bytes.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_machine.h"
#include "game/title_glue.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/game_info.h"
#include "runtime/bridge/snes_runtime.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dma_bytes ROM N\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  if (count < 0 || count > 100000) {
    std::fprintf(stderr, "dma_bytes: N must be 0-100000\n");
    return 2;
  }
  std::vector<uint8_t> rom;
  Snes* snes = bench_load_machine("dma_bytes", argv[1], &rom);
  if (!snes) return 1;
  snes_run_frame(0);
  snes_write(snes, 0x002115, 0x80);  // VRAM port: increment after the high byte
  for (long i = 0; i < count; ++i) {
    snes_write(snes, 0x002116, 0x00);
    snes_write(snes, 0x002117, 0x00);
    snes_write(snes, 0x004300, 0x01);
    snes_write(snes, 0x004301, 0x18);
    snes_write(snes, 0x004302, 0x00);
    snes_write(snes, 0x004303, (i & 1) ? 0x80 : 0x00);
    snes_write(snes, 0x004304, (i & 1) ? 0x80 : 0x7E);
    snes_write(snes, 0x004305, 0x00);
    snes_write(snes, 0x004306, 0x80);
    snes_write(snes, 0x00420B, 0x01);
  }
  std::printf("%ld bytes\n", count * 32768);
  return 0;
}
