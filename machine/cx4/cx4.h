// The CX4: a Hitachi HG51B S169 with a 24-bit accumulator, sixteen 24-bit registers, a 48-bit
// multiplier, 3 KiB of data RAM shared with the S-CPU, a two-page instruction cache filled from
// cartridge ROM, a DMA engine, an 8-level call stack and a 1,024-entry data ROM synthesised from
// closed forms. Runs at 20 MHz against the master clock, caught up before every S-CPU access.
#pragma once

#include <cstdint>

struct StateStream;

constexpr uint32_t kCx4ClockHz = 20000000;
constexpr uint32_t kCx4MasterHz = 21477272;
constexpr uint32_t kCx4SectionSize = 4337;
constexpr uint32_t kCx4DataRamSize = 3072;
constexpr int64_t kCx4GuardSlack = 4096;

struct Cx4 {
  uint16_t cache[2][256];
  uint32_t data_rom[1024];
  uint8_t data_ram[kCx4DataRamSize];
  uint16_t pb;
  uint8_t pc;
  uint8_t n, z, c, v, i;
  uint32_t a;
  uint16_t p;
  uint64_t mul;
  uint32_t mdr, rom_data, ram_data, mar, dpr;
  uint32_t gpr[16];
  uint8_t lock, halted, irq_disable, rom_config;
  uint8_t vectors[32];
  uint8_t rom_wait, ram_wait;
  uint8_t suspend_enable, suspend_cycles;
  uint8_t cache_load, cache_page;
  uint8_t cache_lock[2];
  uint32_t cache_tag[2];
  uint32_t program_base;
  uint16_t program_page;
  uint8_t last_pc;
  uint8_t dma_busy;
  uint32_t dma_source, dma_target;
  uint16_t dma_length;
  uint8_t bus_enable, bus_read, bus_write, bus_wait;
  uint32_t bus_address;
  uint32_t stack[8];
  const uint8_t* rom;
  uint32_t rom_size;
  uint8_t* sram;
  uint32_t sram_size;
  uint8_t irq_pending;
  uint8_t data_rom_ready;
  uint8_t data_rom_warned;  // the read-before-prepared message, once per chip
  uint64_t clock_last;
  int64_t owed;
  uint32_t remainder;
  uint32_t running;
  // Not saved: where the cartridge keeps its clock source (read at each reset, since the runtime
  // may repoint it after the chip is created), and a flag set by a load until the loaded master
  // clock becomes the anchor (the section carries no clock).
  const uint64_t* const* clock_source;
  uint8_t anchor_pending;
};

Cx4* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size);
void cx4_destroy(Cx4* cx4);
// Synthesises the data ROM and checks it against the first dump found; 0 only for a null chip.
int cx4_load_firmware(Cx4* cx4, const char* rom_path);
// The closed form of one data-ROM entry (0-1023).
uint32_t cx4_data_rom_entry(uint32_t index);
// Registers, stack, cache and data RAM cleared; the clock anchored to the clock source.
void cx4_reset(Cx4* cx4);
void cx4_serialize(Cx4* cx4, StateStream* stream);
// After a load, with the loaded master clock: the chip's anchor. States are taken between frames,
// where the chip has been run up to the CPU's clock, so the chip goes on from there. A run before
// this call takes its own clock as the anchor instead.
void cx4_state_loaded(Cx4* cx4, uint64_t master_clock);
void cx4_run_to_clock(Cx4* cx4, uint64_t master_clock);
// Runs up to `step_limit` steps while cycles are owed; when the limit is used up with cycles still
// owed, prints the guard message (once per process) and drops them. The clock run uses owed + 4,096.
void cx4_run_owed(Cx4* cx4, int64_t step_limit);
uint8_t cx4_read(Cx4* cx4, uint32_t address);
void cx4_write(Cx4* cx4, uint32_t address, uint8_t value);
uint8_t cx4_read_vector(Cx4* cx4, uint32_t address);
bool cx4_busy(const Cx4* cx4);
bool cx4_irq_pending(const Cx4* cx4);
uint8_t* cx4_ram_pointer(Cx4* cx4, uint32_t address);
uint8_t cx4_status(const Cx4* cx4);
// Installs the CX4 into the cartridge for CX4 boards.
void cx4_install_cart_ops(void);
