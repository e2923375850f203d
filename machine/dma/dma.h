// The DMA unit: eight channels of registers $4300-$437F, general DMA (MDMAEN $420B) and HDMA
// (HDMAEN $420C). Every byte moves through the machine's bus calls, so a DMA into the picture
// unit is logged and applied like a CPU write; the picture unit learns who wrote through the
// write-source tag (seams.h: ppu_set_write_source).
#pragma once

#include <cstddef>
#include <cstdint>

struct Snes;
struct StateStream;

// The same 26 bytes are the channel's part of the save-state section.
struct DmaChannel {
  uint8_t b_address;
  uint8_t reserved0;
  uint16_t a_address;      // HDMA: the table start
  uint8_t a_bank;          // HDMA: the table bank
  uint8_t reserved1;
  uint16_t byte_count;     // HDMA: the indirect address
  uint8_t indirect_bank;
  uint8_t reserved2;
  uint16_t table_address;
  uint8_t line_counter;
  uint8_t spare;           // $43xB / $43xF
  uint8_t armed;
  uint8_t hdma_enabled;
  uint8_t mode;            // 0-7
  uint8_t fixed;
  uint8_t decrement;
  uint8_t indirect;
  uint8_t b_to_a;
  uint8_t dmap_bit5;
  uint8_t hdma_do_transfer;
  uint8_t hdma_terminated;
  uint8_t unit_index;      // 0-3
  uint8_t reserved3;
};
static_assert(sizeof(DmaChannel) == 26, "DmaChannel is saved byte for byte");
static_assert(offsetof(DmaChannel, a_address) == 2 && offsetof(DmaChannel, a_bank) == 4 &&
                  offsetof(DmaChannel, byte_count) == 6 && offsetof(DmaChannel, indirect_bank) == 8 &&
                  offsetof(DmaChannel, table_address) == 10 && offsetof(DmaChannel, line_counter) == 12 &&
                  offsetof(DmaChannel, armed) == 14 && offsetof(DmaChannel, mode) == 16 &&
                  offsetof(DmaChannel, b_to_a) == 20 && offsetof(DmaChannel, hdma_do_transfer) == 22 &&
                  offsetof(DmaChannel, unit_index) == 24,
              "DmaChannel layout");

struct Dma {
  Snes* snes;
  uint8_t hdma_init_mask;  // bit n: channel n was enabled mid-frame and loads its table next line
  DmaChannel channels[8];
  uint32_t step_budget;
  uint8_t active;
  // HDMA followed live while the transfers themselves are left to the render pass: only the bytes
  // it reads are of interest (the last one stays on the bus). Not part of the state section.
  DmaChannel hdma_shadow[8];
  uint8_t shadow_init_mask;
};

constexpr uint32_t kDmaStateSize = 222;
constexpr uint32_t kDmaOldStateSize = 216;

Dma* dma_create(Snes* snes);
void dma_destroy(Dma* dma);
void dma_reset(Dma* dma);
uint8_t dma_read_reg(Dma* dma, uint16_t address);
void dma_write_reg(Dma* dma, uint16_t address, uint8_t value);
void dma_write_enable(Dma* dma, uint8_t value, uint8_t is_hdmaen);
uint8_t dma_step(Dma* dma);
// Runs the general DMA to its end: the same bytes, registers and budget as calling dma_step
// until it returns 0, a byte per iteration.
void dma_run_general(Dma* dma);
// General DMA in pieces, for a machine that lets HDMA cut in (a channel HDMA touches stops its
// general DMA where it stands). The armed channels as a mask; the lowest armed channel (-1: none);
// the bytes an armed channel still has to move (a count of 0 is 65,536).
uint8_t dma_general_armed(const Dma* dma);
int dma_general_channel(const Dma* dma);
uint32_t dma_general_bytes_left(const Dma* dma, int ch);
// Moves up to `bytes` bytes of channel `ch`; returns the bytes moved (fewer when it finished).
uint32_t dma_general_transfer(Dma* dma, int ch, uint32_t bytes);
// Disarms the channels: byte count and address keep what was not moved.
void dma_general_stop(Dma* dma, uint8_t channels);
// The transfer is over: inactive, no idle steps owed.
void dma_general_end(Dma* dma);
// The channels HDMA touches at its frame set-up (every enabled one) and at its next line (the
// enabled ones still running their table or about to load it); `shadow`: HDMA is left to the
// render pass, so the live shadow tells where the tables stand.
uint8_t hdma_setup_channels(const Dma* dma);
uint8_t hdma_line_channels(const Dma* dma, bool shadow);
void dma_transfer_byte(Dma* dma, uint16_t a_address, uint8_t a_bank, uint8_t b_address, uint8_t b_to_a,
                       uint8_t channel);
void hdma_init_frame(Dma* dma);
void hdma_run_line(Dma* dma);
void hdma_preload_line(Dma* dma);
// The live shadow of HDMA (frame set-up, one line): reads the table bytes HDMA would read, moves
// nothing, and returns the last byte read, or -1 when none was.
int hdma_shadow_init_frame(Dma* dma);
int hdma_shadow_run_line(Dma* dma);
uint8_t dma_get_hdma_init_mask(Dma* dma);
void dma_set_hdma_init_mask(Dma* dma, uint8_t mask);

// The DMA section. dma_serialize takes the layout decision from snes_state_has_old_dma_layout;
// the machine, which must read its timing block in the matching layout, decides once and passes
// the answer to dma_serialize_layout. A load masks the mode to 3 bits and the unit index to 2.
void dma_serialize(Dma* dma, StateStream* stream);
void dma_serialize_layout(Dma* dma, StateStream* stream, bool old_layout);

// Bytes each transfer mode moves per HDMA unit, and the B-address offsets of its four units.
extern const uint8_t kDmaHdmaUnitSize[8];
extern const uint8_t kDmaUnitOffsets[8][4];
