// The SA-1: a second 65816 at half the master clock with 2 KiB of I-RAM, the cartridge's BW-RAM
// (and its bitmap view), the Super MMC ROM banking, the H/V timer, the arithmetic unit,
// variable-length bit reads, normal DMA, character conversion and the message and interrupt
// registers in both directions.
#pragma once

#include <cstddef>
#include <cstdint>

struct Cpu65816;
struct StateStream;
struct CartCoprocessorOps;

// The register block, saved byte for byte (flags are 0 or 1).
struct Sa1Registers {
  uint8_t sa1_irq_requested;      // $2200 bit 7
  uint8_t sa1_wait;               // $2200 bit 6
  uint8_t sa1_held_in_reset;      // $2200 bit 5
  uint8_t sa1_nmi_requested;      // $2200 bit 4
  uint8_t message_to_sa1;         // $2200 bits 0-3
  uint8_t scpu_irq_enable;        // $2201 bit 7
  uint8_t scpu_chdma_irq_enable;  // $2201 bit 5
  uint8_t reserved7;
  uint16_t sa1_reset_vector;  // $2203/$2204
  uint16_t sa1_nmi_vector;    // $2205/$2206
  uint16_t sa1_irq_vector;    // $2207/$2208
  uint8_t scpu_irq_requested;     // $2209 bit 7
  uint8_t scpu_irq_vector_replaced;  // $2209 bit 6
  uint8_t scpu_nmi_vector_replaced;  // $2209 bit 4
  uint8_t message_to_scpu;        // $2209 bits 0-3
  uint8_t sa1_irq_enable;         // $220A bit 7
  uint8_t timer_irq_enable;       // $220A bit 6
  uint8_t dma_irq_enable;         // $220A bit 5
  uint8_t sa1_nmi_enable;         // $220A bit 4
  uint16_t scpu_nmi_vector;  // $220C/$220D
  uint16_t scpu_irq_vector;  // $220E/$220F
  uint8_t timer_linear;    // $2210 bit 7
  uint8_t timer_v_enable;  // $2210 bit 1
  uint8_t timer_h_enable;  // $2210 bit 0
  uint8_t reserved29;
  uint16_t timer_h_compare;  // $2212/$2213
  uint16_t timer_v_compare;  // $2214/$2215
  uint8_t mmc_banked[4];  // $2220-$2223 bit 7
  uint8_t mmc_bank[4];    // $2220-$2223 bits 0-2
  uint8_t scpu_bwram_block;         // $2224 bits 0-4
  uint8_t sa1_bwram_bitmap;         // $2225 bit 7
  uint8_t sa1_bwram_block;          // $2225 bits 0-6
  uint8_t scpu_bwram_write_enable;  // $2226 bit 7
  uint8_t sa1_bwram_write_enable;   // $2227 bit 7
  uint8_t bwram_protect_code;       // $2228 bits 0-3
  uint8_t scpu_iram_write_enable;   // $2229
  uint8_t sa1_iram_write_enable;    // $222A
  uint8_t dma_enable;               // $2230 bit 7
  uint8_t dma_priority;             // $2230 bit 6
  uint8_t char_conversion;          // $2230 bit 5
  uint8_t char_conversion_type1;    // $2230 bit 4
  uint8_t dma_dest_bwram;           // $2230 bit 2
  uint8_t dma_source_device;        // $2230 bits 0-1
  uint8_t char_conversion_end;      // $2231 bit 7
  uint8_t vram_width_code;          // $2231 bits 2-4, 0-5
  uint8_t depth_code;               // $2231 bits 0-1: 0 8bpp, 1 4bpp, 2 2bpp
  uint8_t reserved59;
  uint32_t dma_source;       // $2232-$2234
  uint32_t dma_destination;  // $2235-$2237
  uint16_t dma_count;        // $2238/$2239, 0 = 65,536
  uint8_t bitmap_2bpp;       // $223F bit 7
  uint8_t bitmap_file[16];   // $2240-$224F
  uint8_t accumulate_mode;   // $2250 bit 1
  uint8_t divide_mode;       // $2250 bit 0
  uint8_t reserved89;
  int16_t math_a;  // $2251/$2252
  int16_t math_b;  // $2253/$2254
  uint8_t reserved94[2];
  uint64_t math_result;  // 40 bits used
  uint8_t math_overflow;
  uint8_t vl_auto_increment;  // $2258 bit 7
  uint8_t vl_bit_count;       // 1-16
  uint8_t vl_bit_position;    // 0-7
  uint32_t vl_address;        // $2259-$225B
  uint8_t scpu_irq_flag;
  uint8_t scpu_chdma_irq_flag;
  uint8_t sa1_irq_flag;
  uint8_t timer_irq_flag;
  uint8_t dma_irq_flag;
  uint8_t sa1_nmi_flag;
  uint16_t latched_h;
  uint16_t latched_v;
  uint8_t reserved122[6];
};
static_assert(sizeof(Sa1Registers) == 128, "the register block is saved byte for byte");
static_assert(offsetof(Sa1Registers, sa1_reset_vector) == 8 && offsetof(Sa1Registers, scpu_nmi_vector) == 22 &&
                  offsetof(Sa1Registers, mmc_banked) == 34 && offsetof(Sa1Registers, dma_source) == 60 &&
                  offsetof(Sa1Registers, dma_count) == 68 && offsetof(Sa1Registers, bitmap_file) == 71 &&
                  offsetof(Sa1Registers, math_a) == 90 && offsetof(Sa1Registers, math_result) == 96 &&
                  offsetof(Sa1Registers, vl_address) == 108 && offsetof(Sa1Registers, scpu_irq_flag) == 112 &&
                  offsetof(Sa1Registers, latched_h) == 118,
              "register block offsets");

enum : uint8_t { kSa1DeliverNone = 0, kSa1DeliverNmi = 1, kSa1DeliverIrq = 2 };

struct Sa1 {
  const uint8_t* rom;
  uint32_t rom_size;
  uint8_t* bwram;
  uint32_t bwram_size;
  uint8_t iram[2048];
  Cpu65816* cpu;
  Sa1Registers regs;
  uint64_t clock;  // master cycles
  uint64_t instructions;
  uint32_t timer_h;
  uint16_t timer_v;
  uint8_t conversion2_row;
  uint8_t conversion1_active;
  uint8_t open_bus;
  uint8_t delivering;
  uint32_t extra_cycles;
  uint32_t last_scpu_address;
  // Not saved: where the cartridge's clock source pointer lives (reset anchors the clock to it),
  // and whether the loaded clock is still to be checked against the loaded master clock.
  const uint64_t* const* clock_anchor;
  uint8_t check_clock_after_load;
  // Not saved: the SA-1 bus's plain ROM pages (4 KiB, by address >> 12; null where a read needs
  // the full decode) and the Super MMC registers they were built from, rebuilt when those differ.
  // Creation leaves every page null (correct, only slower) under a key no register block has.
  uint64_t rom_pages_key;
  const uint8_t* rom_pages[4096];
};
static_assert(offsetof(Sa1Registers, mmc_bank) == offsetof(Sa1Registers, mmc_banked) + 4,
              "the ROM page key reads both banking arrays as one word");

// Bytes of the save-state section.
enum : uint32_t { kSa1StateBytes = 2238 };
// One frame of master cycles: a loaded clock further than this from the cartridge's is re-anchored.
constexpr uint64_t kSa1ClockSlack = 357368;

Sa1* sa1_create(const uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);
void sa1_free(Sa1* sa1);
void sa1_reset(Sa1* sa1);
void sa1_serialize(Sa1* sa1, StateStream* stream);
// After a load, with the loaded master clock: an SA-1 clock further than kSa1ClockSlack from it is
// anchored to it. A catch-up before this call checks against its own target instead.
void sa1_state_loaded(Sa1* sa1, uint64_t master_clock);
void sa1_run_to_clock(Sa1* sa1, uint64_t master_clock);
void sa1_note_scpu_address(Sa1* sa1, uint32_t address);
bool sa1_scpu_irq_pending(const Sa1* sa1);
uint8_t sa1_read(Sa1* sa1, uint8_t bank, uint16_t address, uint8_t open_bus);
void sa1_write(Sa1* sa1, uint8_t bank, uint16_t address, uint8_t value);
const uint8_t* sa1_rom_pointer(Sa1* sa1, uint8_t bank, uint16_t address);
uint8_t sa1_cpu_read(Sa1* sa1, uint32_t address);
void sa1_cpu_write(Sa1* sa1, uint32_t address, uint8_t value);

// Internals shared by the SA-1's files.
// An S-CPU read: the byte, or -1 for "open bus".
int sa1_scpu_read(Sa1* sa1, uint8_t bank, uint16_t address);
// ROM offset through the Super MMC for a bank/address, or -1 (no ROM there).
int64_t sa1_mmc_offset(const Sa1* sa1, uint8_t bank, uint16_t address);
void sa1_register_write(Sa1* sa1, uint16_t address, uint8_t value);
uint8_t sa1_register_read(Sa1* sa1, uint16_t address);
void sa1_run_dma(Sa1* sa1);
void sa1_conversion2_row(Sa1* sa1, int half);
uint8_t sa1_conversion1_read(Sa1* sa1, uint32_t bwram_address);
uint8_t sa1_bwram_read(const Sa1* sa1, uint32_t address);
void sa1_bwram_write(Sa1* sa1, uint32_t address, uint8_t value);
uint8_t sa1_bitmap_read(const Sa1* sa1, uint32_t pixel);
void sa1_bitmap_write(Sa1* sa1, uint32_t pixel, uint8_t value);
void sa1_advance_timers(Sa1* sa1, uint64_t master_cycles);

// The table the cartridge uses for SA-1 boards.
const CartCoprocessorOps* sa1_cart_ops(void);
