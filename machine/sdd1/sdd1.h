// The S-DD1: the ROM bank windows of banks $C0-$FF, the registers $4800-$4807 and the graphics
// decompressor that serves DMA transfers (and CPU reads of a shadowed DMA source) from ROM.
#pragma once

#include <cstdint>

struct StateStream;

struct Sdd1Channel {
  uint8_t armed;
  uint32_t source;
  uint32_t input_address;
  uint32_t remaining;
  uint8_t decompressed;
  uint8_t* buffer;
  uint32_t length;
  uint32_t position;
};

struct Sdd1Shadow {
  uint32_t source;
  uint16_t size;
  uint8_t active;
  uint8_t* buffer;
  uint32_t length;
  uint32_t position;
};

struct Sdd1 {
  uint8_t dma_enable;     // $4800
  uint8_t decomp_enable;  // $4801
  uint8_t mmc[4];         // $4804-$4807
  const uint8_t* rom;
  uint32_t rom_size;
  Sdd1Channel channel[8];
  Sdd1Shadow shadow[8];
};

// Bytes of the save-state section.
enum : uint32_t { kSdd1StateBytes = 118 };

Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size);
void sdd1_free(Sdd1* sdd1);
void sdd1_reset(Sdd1* sdd1);
void sdd1_serialize(Sdd1* sdd1, StateStream* stream);
uint8_t sdd1_read(Sdd1* sdd1, uint16_t address);
void sdd1_write(Sdd1* sdd1, uint16_t address, uint8_t value);
void sdd1_shadow_dma_reg(Sdd1* sdd1, uint16_t address, uint8_t value);
void sdd1_arm_channel(Sdd1* sdd1, uint8_t channel, uint32_t source, uint16_t size);
bool sdd1_channel_armed(const Sdd1* sdd1, uint8_t channel);
uint8_t sdd1_dma_byte(Sdd1* sdd1, uint8_t channel);
bool sdd1_read_decompressed(Sdd1* sdd1, uint32_t address, uint8_t* out);
int64_t sdd1_rom_offset(const Sdd1* sdd1, uint8_t bank, uint16_t address);
int64_t sdd1_mmc_offset(const Sdd1* sdd1, uint32_t address);
uint8_t sdd1_mmc_read(const Sdd1* sdd1, uint32_t address);

// Decodes `length` bytes of the compressed block at the 24-bit `source` into `out` (through the
// bank windows); returns the address just past the compressed input consumed.
uint32_t sdd1_decompress(const Sdd1* sdd1, uint32_t source, uint8_t* out, uint32_t length);

// The debug switch (KORVANE_SDD1_DEBUG), read once.
bool sdd1_debug_enabled(void);

struct CartCoprocessorOps;
// The table the cartridge uses for S-DD1 boards.
const CartCoprocessorOps* sdd1_cart_ops(void);
