// The cartridge: header detection, board kind, ROM mirroring, battery RAM (SRAM) and the per-board
// read, write and ROM-pointer maps. Coprocessor boards are recognised here; the coprocessors
// themselves plug in through CartCoprocessorOps (one table per board kind), so a board whose
// coprocessor is not built answers its coprocessor windows as unmapped (0, writes dropped).
#pragma once

#include <cstdint>

struct Snes;
struct StateStream;
struct Gsu;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

typedef uint8_t CartType;
constexpr CartType kCartUnknown = 0;
constexpr CartType kCartLoRom = 1;
constexpr CartType kCartHiRom = 2;
constexpr CartType kCartSuperFx = 3;
constexpr CartType kCartCx4 = 4;
constexpr CartType kCartDsp1 = 5;
constexpr CartType kCartDsp1HiRom = 6;
constexpr CartType kCartSa1 = 7;
constexpr CartType kCartSdd1 = 8;
constexpr unsigned kCartTypeCount = 9;

// The runtime's mapper name; "unknown" for values above 8.
const char* cart_type_name(unsigned type);

struct Cart;

// Coprocessor windows the board maps hand to a coprocessor.
typedef uint8_t CartWindow;
enum : uint8_t {
  kCartWindowGsuRegister,  // address = $3000-$32FF
  kCartWindowGsuRam,       // address = RAM offset
  kCartWindowGsuRom,       // address = ROM offset
  kCartWindowCx4Register,  // address = $6000-$7FFF
  kCartWindowCx4Vector,    // address = $FFC0-$FFFF; answered only while the CX4 is busy
  kCartWindowDsp1Port,     // address = 0 data, 1 status
  kCartWindowSa1Bus,       // address = bank << 16 | address; open-bus default $FF
  kCartWindowSdd1Register, // address = $4800-$4807
  // address = bank << 16 | address: reads in banks $C0-$FF (decompressed or banked ROM byte); ROM
  // offsets there and, for the other banks, the S-DD1's own ROM offset before the LoROM fallback.
  kCartWindowSdd1Rom,
};

// One coprocessor kind. Every slot may be null. `read` returns -1 when the unit has no byte there
// (the board map then answers); `rom_offset` returns -1 for "no ROM pointer from the unit".
struct CartCoprocessorOps {
  void* (*create)(Cart* cart);  // ROM and SRAM are in place; null = not created
  void (*destroy)(void* unit);
  void (*reset)(void* unit);
  void (*catch_up)(void* unit, uint64_t master_clock, uint32_t last_cpu_address);
  void (*serialize)(void* unit, StateStream* stream);
  // The whole state is in, the runtime's CPU context included: `master_clock` is the loaded clock,
  // which the unit's own clock is lined up with (a section alone cannot, since the CPU context is
  // applied after it).
  void (*state_loaded)(void* unit, uint64_t master_clock);
  int (*read)(void* unit, CartWindow window, uint32_t address);
  void (*write)(void* unit, CartWindow window, uint32_t address, uint8_t value);
  int64_t (*rom_offset)(void* unit, CartWindow window, uint32_t address);
  // The unit's own RAM behind a window address (the CX4's data RAM at $6000-$7FFF), or null.
  uint8_t* (*cx4_ram_pointer)(void* unit, uint32_t address);
  // The S-DD1's DMA hand-off and register shadow.
  void (*dma_arm_channel)(void* unit, uint8_t channel, uint32_t source, uint16_t byte_count);
  int (*dma_channel_armed)(void* unit, uint8_t channel);
  uint8_t (*dma_byte)(void* unit, uint8_t channel, uint8_t bank, uint8_t b_address);
  void (*register_shadow_write)(void* unit, uint16_t address, uint8_t value);
  uint8_t (*register_peek)(void* unit, uint16_t address);  // debug lines only
  // The unit's interrupt line to the S-CPU.
  bool (*irq_pending)(void* unit);
  // False while the unit has taken the ROM from the S-CPU (the GSU running with RON set).
  bool (*cpu_has_rom)(void* unit);
  // False while the unit has taken Game Pak RAM from the S-CPU (the GSU running with RAN set).
  bool (*cpu_has_ram)(void* unit);
};

struct Cart {
  Snes* machine;
  CartType type;
  uint8_t* rom;
  uint32_t rom_size;     // a power of two, at least 32,768
  uint32_t loaded_size;  // the dump without its copier header, before mirroring
  uint8_t* sram;         // null when the size is 0
  uint32_t sram_size;    // 0 or a power of two
  const uint64_t* clock_source;
  uint32_t last_cpu_address;
  Gsu* gsu;
  Cx4* cx4;
  Dsp1* dsp1;
  Sa1* sa1;
  Sdd1* sdd1;
  // The board kind's table as cart_load found it: the unit it created only ever meets these
  // operations (its destroy among them), whatever is installed for the kind afterwards.
  CartCoprocessorOps ops;
  bool has_ops;
};

struct CartHeader {
  uint8_t version;  // 1, 2 or 3
  char name[22];    // 21 characters, unprintable ones as '.', NUL-terminated
  uint8_t map_mode;  // byte $15: high nibble speed, low nibble map
  uint8_t cart_type;  // byte $16: high nibble coprocessor, low nibble chips
  uint8_t coprocessor;
  uint8_t chips;
  uint32_t ram_size;  // 1,024 << (byte $18 & 31), in 32 bits (0 when it overflows)
  uint32_t expansion_ram_size;  // version 3 only
  uint8_t region;
  uint8_t maker;
  uint16_t checksum_complement;
  uint16_t checksum;
  uint8_t sub_type;  // versions 2 and 3: the byte before the header
  CartType board_guess;
  int16_t score;  // -50 until scored
};

// Installs the table for one board kind (3-8); null removes it. Takes effect at the next cart_load.
void cart_set_coprocessor_ops(CartType type, const CartCoprocessorOps* ops);

Cart* cart_create(Snes* machine);
void cart_destroy(Cart* cart);
void cart_load(Cart* cart, CartType type, const uint8_t* rom, uint32_t rom_size, int32_t sram_size);
void cart_reset(Cart* cart);
void cart_serialize(Cart* cart, StateStream* stream);
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t address);
void cart_write(Cart* cart, uint8_t bank, uint16_t address, uint8_t value);
const uint8_t* cart_rom_pointer(Cart* cart, uint8_t bank, uint16_t address);
// SuperFX boards, whose GSU can take the ROM from the S-CPU: the ROM byte the S-CPU reads at
// bank:address while the ROM is its own (null where that is not ROM, or on other boards), and
// whether it is its own now (always on boards without such a unit).
const uint8_t* cart_cpu_rom_pointer(Cart* cart, uint8_t bank, uint16_t address);
bool cart_cpu_has_rom(Cart* cart);
// SuperFX boards: the Game Pak RAM byte the S-CPU reads at bank:address while the RAM is its own,
// and the addresses [*first, *last] of that bank that lie contiguous with it; null where that is
// not Game Pak RAM, while the GSU holds it, or on other boards.
const uint8_t* cart_cpu_ram_run(Cart* cart, uint8_t bank, uint16_t address, uint16_t* first, uint16_t* last);
// One process-wide listener (the interpreter's read pages) told each time the S-CPU loses or
// regains the ROM, and after a reset or state load of the unit; null removes it. The units call
// cart_note_rom_owner.
void cart_set_rom_owner_listener(void (*listener)(Cart* cart));
void cart_note_rom_owner(Cart* cart);
uint8_t cart_read_lorom(Cart* cart, uint8_t bank, uint16_t address);
uint8_t cart_read_hirom(Cart* cart, uint8_t bank, uint16_t address);
void cart_write_lorom(Cart* cart, uint8_t bank, uint16_t address, uint8_t value);
void cart_write_hirom(Cart* cart, uint8_t bank, uint16_t address, uint8_t value);
// After a state load, once everything the state carries is in: the coprocessor's clock against the
// loaded master clock.
void cart_state_loaded(Cart* cart, uint64_t master_clock);
void cart_note_access(Cart* cart, uint8_t bank, uint16_t address);
void cart_set_clock_source(Cart* cart, const uint64_t* clock);
void cart_read_header(const uint8_t* image, uint32_t size, uint32_t offset, CartHeader* header);

// The coprocessor unit present (whichever of the five pointers is set), or null.
// Inline: the CPU catches the unit up after each of its instructions.
inline void* cart_coprocessor(const Cart* cart) {
  if (cart->gsu) return cart->gsu;
  if (cart->cx4) return cart->cx4;
  if (cart->dsp1) return cart->dsp1;
  if (cart->sa1) return cart->sa1;
  if (cart->sdd1) return cart->sdd1;
  return nullptr;
}
inline const CartCoprocessorOps* cart_coprocessor_ops(const Cart* cart) { return cart->has_ops ? &cart->ops : nullptr; }
// Brings the coprocessor unit up to the master clock (nothing without one).
inline void cart_catch_up(Cart* cart, uint64_t master_clock) {
  void* unit = cart_coprocessor(cart);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  if (unit && ops && ops->catch_up) ops->catch_up(unit, master_clock, cart->last_cpu_address);
}

// The largest SRAM the board's maps can address; sizes above it are clamped.
uint32_t cart_max_sram_size(CartType type);

// What the loader makes of a ROM image (header.cpp): the header candidate it picked, whether a
// 512-byte copier header sits in front, the board kind and the battery RAM the board gets (with a
// plugin's synthetic size where the board takes one). False, with the type kCartUnknown, for an
// image under 32 KiB or an NEC DSP board the runtime does not model.
struct CartImageInfo {
  CartHeader header;
  uint32_t copier_bytes;  // 0 or 512
  CartType type;
  int32_t sram_size;  // 0: no battery RAM
};
bool cart_identify_image(const uint8_t* image, uint32_t size, int32_t synthetic_sram_size, CartImageInfo* info);

// Loads a ROM image (with or without a 512-byte copier header) into the machine's cartridge.
bool snes_load(Snes* snes, const uint8_t* image, int32_t size);
