// Loading a ROM image into the cartridge: what header.cpp finds in it, then mirroring to a power
// of two.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"

// Identifies the board through cart_identify_image, copies the image without any copier header
// into a buffer grown to a power of two, and hands it to cart_load; it prints why and returns
// false when the image is too short, the board is unsupported or the buffer cannot be allocated.
bool snes_load(Snes* snes, const uint8_t* image, int32_t size) {
  if (!snes || !snes->cart) return false;
  if (!image || size < 32768) {
    std::printf("Failed to load rom: rom too small (%d bytes)\n", size);
    return false;
  }
  CartImageInfo info;
  // The return value is not needed: every failure here leaves info.type at kCartUnknown, which the
  // check below catches.
  cart_identify_image(image, (uint32_t)size, snes_runtime_hooks()->synthetic_sram_size(), &info);
  const CartHeader& header = info.header;
  image += info.copier_bytes;
  uint32_t n = (uint32_t)size - info.copier_bytes;
  CartType type = info.type;
  if (type == kCartUnknown) {
    std::printf("Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n", header.map_mode,
                header.cart_type);
    return false;
  }
  if (header.coprocessor == 0xF && header.sub_type != 0x10)
    std::printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xE2\x80\x94 its register window is "
                "unbacked; expect off-rails reads.\n",
                header.sub_type);
  std::printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", header.name, header.coprocessor,
              header.chips, header.maker, type);

  // Starts at 32 KiB and doubles until it covers n; for example, n = 0x60000 gives 0x80000.
  uint32_t rom_size = 32768;
  while (rom_size < n) rom_size <<= 1;
  uint8_t* rom = static_cast<uint8_t*>(std::malloc(rom_size));
  if (!rom) {
    std::printf("Failed to load rom: cannot allocate %u bytes\n", rom_size);
    return false;
  }
  std::memcpy(rom, image, n);
  uint32_t filled = n;
  // Fills the tail by walking the set bits of the fill count from the lowest up and copying the
  // last `bit` bytes again. With 0x60000 bytes in 0x80000, bit 0x20000 is set, so 0x40000-0x5FFFF
  // is copied to 0x60000. `bit != 0` stops the loop if the shift runs out.
  for (uint32_t bit = 1; filled != rom_size && bit != 0; bit <<= 1) {
    if (filled & bit) {
      std::memcpy(rom + filled, rom + filled - bit, bit);
      filled += bit;
    }
  }

  // cart_load receives the buffer, and the buffer is freed right after, so the cart keeps its own
  // copy.
  cart_load(snes->cart, type, rom, rom_size, info.sram_size);
  std::free(rom);
  snes->cart->loaded_size = n;
  if (type >= kCartSuperFx && !cart_coprocessor(snes->cart))
    std::printf("[snes_load] the %s coprocessor is not built in: its windows read 0 and ignore writes\n",
                cart_type_name(type));
  return true;
}
