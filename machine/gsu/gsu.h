// The SuperFX (GSU): a 16-bit RISC coprocessor with sixteen registers, a 512-byte code cache, a ROM
// read buffer, a RAM write buffer and a bitplane plot unit drawing into Game Pak RAM. It counts in
// master cycles against the machine's clock and is caught up before every S-CPU register access.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;

constexpr uint32_t kGsuSectionSize = 696;
constexpr uint32_t kGsuStepCap = 2000000;           // steps per run-to-clock call
constexpr uint64_t kGsuResyncDistance = 357368;     // one frame of master cycles
constexpr uint32_t kGsuStartRingSize = 4096;

// Status flag register bits.
enum : uint16_t {
  kGsuSfrZ = 1u << 1,
  kGsuSfrCy = 1u << 2,
  kGsuSfrS = 1u << 3,
  kGsuSfrOv = 1u << 4,
  kGsuSfrG = 1u << 5,
  kGsuSfrR = 1u << 6,
  kGsuSfrAlt1 = 1u << 8,
  kGsuSfrAlt2 = 1u << 9,
  kGsuSfrIl = 1u << 10,
  kGsuSfrIh = 1u << 11,
  kGsuSfrB = 1u << 12,
  kGsuSfrIrq = 1u << 15,
};

struct GsuRegister {
  uint16_t value;
  uint8_t modified;
  uint8_t zero;
};

// One pixel cache: the 8-pixel line it holds (offset $FFFF = none), which pixels are set, and the
// colour of each (index 7 - (x & 7)).
struct GsuPixelCache {
  uint16_t offset;
  uint8_t bitpend;
  uint8_t data[8];
  uint8_t zero;
};

struct GsuStartRecord {
  uint64_t start_master;
  uint64_t stop_master;  // 0 until the GSU stops
  uint32_t pc24;         // PBR:R15 at the start
};

struct Gsu {
  uint8_t* rom;  // not owned
  uint32_t rom_size, rom_mask;
  uint8_t* ram;  // the cartridge's SRAM, not owned
  uint32_t ram_size, ram_mask;

  // From r to irq_pending: the 696-byte save-state section, in its own byte order (little-endian).
  GsuRegister r[16];
  uint16_t sfr;
  uint8_t pbr, rombr, rambr, zero0;
  uint16_t cbr;
  uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  uint8_t pipe, zero1;
  uint16_t ram_addr;
  uint8_t sreg, dreg, zero2[2];
  uint32_t rom_wait;
  uint8_t rom_byte, zero3[3];
  uint32_t ram_wait;
  uint16_t ram_wr_addr;
  uint8_t ram_wr_byte;
  uint8_t cache[512];
  uint8_t cache_valid[32];
  uint8_t zero4;
  GsuPixelCache pix_primary;
  GsuPixelCache pix_secondary;
  uint64_t clock_sync;
  int64_t budget;
  uint8_t irq_pending;
  uint8_t zero5[7];

  // Not saved.
  uint32_t pc24;  // PBR:R15 of the instruction being fetched; 0xFFFFFFFF when stopped
  // Where the cartridge keeps its clock source (read at reset, since the runtime may repoint it
  // after the chip is created); null for a chip outside a cartridge.
  const uint64_t* const* clock_source;
  uint64_t steps;  // steps executed since creation (diagnostics and benchmarks)
  // Set by a section load: the loaded clock_sync is checked once the whole state is in.
  uint8_t clock_check_pending;
  // Told when the S-CPU loses or regains the ROM (gsu_cpu_has_rom changes), and after a reset or
  // a section load; null: nobody listens.
  void (*rom_owner_changed)(void* ctx);
  void* rom_owner_ctx;
};

static_assert(offsetof(Gsu, zero5) + sizeof(Gsu::zero5) - offsetof(Gsu, r) == kGsuSectionSize,
              "the saved block is 696 bytes");

Gsu* gsu_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void gsu_free(Gsu* gsu);
// Back to the creation values; the clock is anchored to the clock source, so a reset late in a run
// owes nothing for the time before it.
void gsu_reset(Gsu* gsu);
void gsu_serialize(Gsu* gsu, StateStream* stream);
// After a load, with the loaded master clock: a sync clock further than kGsuResyncDistance from it
// (a state of another run, or from far back in this one) is anchored to it. A catch-up before this
// call checks against its own target instead.
void gsu_state_loaded(Gsu* gsu, uint64_t master_clock);
// Runs the GSU for the master cycles since the last call (at most kGsuStepCap steps).
void gsu_run_to_clock(Gsu* gsu, uint64_t master_clock);

// The S-CPU's side: $3000-$32FF, Game Pak RAM and ROM.
uint8_t gsu_read_reg(Gsu* gsu, uint32_t address);
void gsu_write_reg(Gsu* gsu, uint32_t address, uint8_t value);
uint8_t gsu_read_ram(Gsu* gsu, uint32_t offset, uint8_t open_bus);
void gsu_write_ram(Gsu* gsu, uint32_t offset, uint8_t value);
uint8_t gsu_read_rom(Gsu* gsu, uint32_t address);
bool gsu_irq_pending(const Gsu* gsu);
// False while the GSU runs with RON set: the S-CPU then reads the fixed vector pattern, not ROM.
bool gsu_cpu_has_rom(const Gsu* gsu);
// False while the GSU runs with RAN set: the S-CPU then reads 0 from Game Pak RAM.
bool gsu_cpu_has_ram(const Gsu* gsu);

// The GSU's own 24-bit bus (instruction fetch, cache fill, ROM buffer, plot reads).
uint8_t gsu_bus_read(const Gsu* gsu, uint32_t address);

// Copies the newest min(capacity, starts, 4,096) entries of the process-wide start ring, oldest
// first; returns how many were copied.
uint32_t gsu_start_log_query(GsuStartRecord* out, uint32_t capacity);

// Installs the GSU into the cartridge for SuperFX boards.
void gsu_install_cart_ops(void);
