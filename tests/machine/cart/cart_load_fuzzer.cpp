// Fuzzes the cartridge loader on images up to the largest size the host reads: header candidates,
// board choice, mirroring, SRAM sizing, and then every board map with reads, writes and ROM
// pointers across the banks.
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader reports every image on stdout.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> wram(kSnesWramSize);
  static Snes* snes = snes_create(wram.data());
  if (size < 2) return 0;
  // Up to the largest image the host reads: 16 MiB with a copier header.
  static const uint32_t kSizes[] = {0x7FFF,   0x8000,   0x8200,   0xC000,   0x10000,   0x10200,   0x18000,
                                    0x20200,  0x30000,  0x100000, 0x180200, 0x300000,  0x400000,  0x400200,
                                    0x600000, 0x800000, 0x800200, 0xC00000, 0x1000000, 0x1000200};
  uint32_t image_size = kSizes[data[0] % (sizeof kSizes / sizeof kSizes[0])];
  static std::vector<uint8_t> image;
  image.assign(image_size, 0);
  // Tile the input over the image so every header candidate sees fuzzed bytes.
  const uint8_t* tile = data + 1;
  size_t tile_size = size - 1;
  for (uint32_t at = 0; at < image_size; at += (uint32_t)tile_size)
    std::memcpy(image.data() + at, tile, image_size - at < tile_size ? image_size - at : tile_size);
  if (!snes_load(snes, image.data(), (int32_t)image.size())) return 0;
  Cart* cart = snes->cart;
  for (unsigned bank = 0; bank < 256; bank += 3) {
    for (unsigned address = 0; address < 0x10000; address += 0x0FFF) {
      cart_write(cart, (uint8_t)bank, (uint16_t)address, (uint8_t)(bank ^ address));
      volatile uint8_t byte = cart_read(cart, (uint8_t)bank, (uint16_t)address);
      (void)byte;
      const uint8_t* p = cart_rom_pointer(cart, (uint8_t)bank, (uint16_t)address);
      if (p && (p < cart->rom || p >= cart->rom + cart->rom_size)) __builtin_trap();
    }
  }
  return 0;
}
