// The board maps: plain LoROM and HiROM, and the coprocessor boards that build on them.
#include "machine/cart/cart.h"

static inline bool bank_is_system(uint8_t bank) { return (bank & 0x40) == 0; }  // $00-$3F, $80-$BF

// Banks $70-$7D and $F0-$FF carry LoROM SRAM in their low halves; $7E and $7F stay out, as the ROM
// maps also refuse them.
static inline bool lorom_sram_bank(uint8_t bank) {
  return (bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0;
}

static inline bool lorom_is_sram(const Cart* cart, uint8_t bank, uint16_t address) {
  return cart->sram_size && lorom_sram_bank(bank) && address < 0x8000;
}

// Each SRAM bank adds 32 KiB chosen by the bank's low nibble, and the mask assumes a power-of-two
// sram_size. Bank $71, $0010 with 8 KiB gives 0x8010, masked to 0x0010.
static inline uint32_t lorom_sram_offset(const Cart* cart, uint8_t bank, uint16_t address) {
  return ((((uint32_t)bank & 0x0F) << 15) + address) & (cart->sram_size - 1);
}

static inline bool hirom_is_sram(const Cart* cart, uint8_t bank, uint16_t address) {
  return cart->sram_size && bank_is_system(bank) && address >= 0x6000 && address < 0x8000;
}

// Each system bank adds an 8 KiB slice from its $6000-$7FFF window, chosen by its low six bits.
// Bank $21, $6004 with 32 KiB gives 0x42004, masked to 0x2004.
static inline uint32_t hirom_sram_offset(const Cart* cart, uint8_t bank, uint16_t address) {
  return ((((uint32_t)bank & 0x3F) << 13) + (address & 0x1FFF)) & (cart->sram_size - 1);
}

// ROM offset of a LoROM address, or -1 when it is not ROM. `sram_excludes` keeps the SRAM banks'
// low halves out of ROM while SRAM exists.
static int64_t lorom_rom_offset(const Cart* cart, uint8_t bank, uint16_t address, bool sram_excludes) {
  // -1 tells the callers that the address has no ROM behind it.
  if (!cart->rom_size || bank == 0x7E || bank == 0x7F) return -1;
  // The low halves of system banks are not cartridge ROM.
  if (address < 0x8000 && bank_is_system(bank)) return -1;
  if (sram_excludes && address < 0x8000 && cart->sram_size && lorom_sram_bank(bank)) return -1;
  // 32 KiB per bank, with bank bit 7 dropped so $80-$FF mirror $00-$7F. Bank $81, $8000 gives
  // 0x8000 before the mask.
  return ((((uint32_t)bank & 0x7F) << 15) + (address & 0x7FFF)) & (cart->rom_size - 1);
}

static int64_t hirom_rom_offset(const Cart* cart, uint8_t bank, uint16_t address) {
  if (!cart->rom_size || bank == 0x7E || bank == 0x7F) return -1;
  if (address < 0x8000 && bank_is_system(bank)) return -1;
  // 64 KiB per bank from the low six bits, so system banks show only their upper halves. Bank $C1,
  // $1234 gives 0x11234 before the mask.
  return ((((uint32_t)bank & 0x3F) << 16) + address) & (cart->rom_size - 1);
}

uint8_t cart_read_lorom(Cart* cart, uint8_t bank, uint16_t address) {
  if (lorom_is_sram(cart, bank, address)) return cart->sram[lorom_sram_offset(cart, bank, address)];
  int64_t offset = lorom_rom_offset(cart, bank, address, true);
  // Addresses with neither SRAM nor ROM behind them read as 0.
  return offset < 0 ? 0 : cart->rom[offset];
}

uint8_t cart_read_hirom(Cart* cart, uint8_t bank, uint16_t address) {
  if (hirom_is_sram(cart, bank, address)) return cart->sram[hirom_sram_offset(cart, bank, address)];
  int64_t offset = hirom_rom_offset(cart, bank, address);
  return offset < 0 ? 0 : cart->rom[offset];
}

// Writes outside SRAM are dropped, so ROM never changes.
void cart_write_lorom(Cart* cart, uint8_t bank, uint16_t address, uint8_t value) {
  if (lorom_is_sram(cart, bank, address)) cart->sram[lorom_sram_offset(cart, bank, address)] = value;
}

void cart_write_hirom(Cart* cart, uint8_t bank, uint16_t address, uint8_t value) {
  if (hirom_is_sram(cart, bank, address)) cart->sram[hirom_sram_offset(cart, bank, address)] = value;
}

// The board types for which cart_read and cart_write call cart_catch_up before they touch the
// board. SuperFX is not in the list.
static inline bool catches_up(CartType type) {
  return type == kCartCx4 || type == kCartDsp1 || type == kCartDsp1HiRom || type == kCartSa1 || type == kCartSdd1;
}

static inline void catch_up_before_access(Cart* cart) {
  // A null clock_source passes 0 as the time.
  if (catches_up(cart->type)) cart_catch_up(cart, cart->clock_source ? *cart->clock_source : 0);
}

// A read of a coprocessor window, or -1 when no unit answers.
static inline int unit_read(Cart* cart, CartWindow window, uint32_t address) {
  // -1 means that no unit, ops table or read op is present. Each caller then chooses its own
  // fallback byte.
  void* unit = cart_coprocessor(cart);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  if (!unit || !ops || !ops->read) return -1;
  return ops->read(unit, window, address);
}

static inline void unit_write(Cart* cart, CartWindow window, uint32_t address, uint8_t value) {
  void* unit = cart_coprocessor(cart);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  if (unit && ops && ops->write) ops->write(unit, window, address, value);
}

static inline int64_t unit_rom_offset(Cart* cart, CartWindow window, uint32_t address) {
  void* unit = cart_coprocessor(cart);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  if (!unit || !ops || !ops->rom_offset) return -1;
  return ops->rom_offset(unit, window, address);
}

// Turns -1 and out-of-range offsets into null, so callers can pass a unit's offset without
// checking it first.
static inline const uint8_t* rom_at(const Cart* cart, int64_t offset) {
  return offset < 0 || (uint64_t)offset >= cart->rom_size ? nullptr : cart->rom + offset;
}

// A window with no unit to answer reads as 0.
static inline uint8_t window_byte(int value) { return value < 0 ? 0 : (uint8_t)value; }

// The DSP-1 ports sit at $6000-$7FFF of banks $00-$1F and $80-$9F.
static inline bool dsp1_port_window(uint8_t bank, uint16_t address) {
  uint8_t low = bank & 0x7F;
  return low <= 0x1F && address >= 0x6000 && address < 0x8000;
}

// The DSP-1 SRAM sits at $6000-$7FFF of banks $20-$3F and $A0-$BF, and only while SRAM exists.
static inline bool dsp1_sram_window(const Cart* cart, uint8_t bank, uint16_t address) {
  uint8_t low = bank & 0x7F;
  return cart->sram_size && low >= 0x20 && low <= 0x3F && address >= 0x6000 && address < 0x8000;
}

static inline bool sdd1_register_window(uint8_t bank, uint16_t address) {
  return bank_is_system(bank) && address >= 0x4800 && address <= 0x4807;
}

// The GSU's ROM offset behind an S-CPU address, or -1 where superfx_read answers something else.
static int64_t superfx_rom_offset(uint8_t bank, uint16_t address) {
  const uint8_t low = bank & 0x7F;
  // The tests run in the same order as in superfx_read, so every -1 is a window that superfx_read
  // sends to the registers or to RAM.
  if (bank_is_system(bank) && address >= 0x3000 && address < 0x3300) return -1;
  if (bank == 0x70 || bank == 0x71 || bank == 0xF0 || bank == 0xF1) return -1;
  if (address >= 0x6000 && address < 0x8000 && bank_is_system(bank)) return -1;
  // In banks $40-$7F and $C0-$FF each bank gives 64 KiB, counted from bank $40; other banks give
  // 32 KiB in LoROM style. Bank $01, $8000 gives 0x8000, and bank $41, $8000 gives 0x18000.
  if (address >= 0x8000) return (bank & 0x40) ? (((int64_t)low - 0x40) << 16) + address : ((int64_t)low << 15) + (address & 0x7FFF);
  if (bank & 0x40) return (((int64_t)low - 0x40) << 16) + address;
  return -1;
}

// Gives the S-CPU a direct ROM pointer on a SuperFX board. It returns null unless a GSU, a ROM and
// the read and cpu_has_rom ops are all present, and also at addresses that are not ROM.
const uint8_t* cart_cpu_rom_pointer(Cart* cart, uint8_t bank, uint16_t address) {
  if (cart->type != kCartSuperFx || !cart->gsu || !cart->rom || !cart->rom_size) return nullptr;
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  if (!ops || !ops->read || !ops->cpu_has_rom) return nullptr;
  const int64_t offset = superfx_rom_offset(bank, address);
  // The GSU masks ROM offsets to the ROM's (power-of-two) size.
  return offset < 0 ? nullptr : cart->rom + ((uint64_t)offset & (cart->rom_size - 1));
}

// Returns the SRAM byte behind bank:address and writes to first/last the addresses in that bank
// over which the RAM offsets run on linearly. It returns null unless this is a SuperFX board with
// SRAM whose GSU reports CPU RAM access and the address lies in a RAM window.
const uint8_t* cart_cpu_ram_run(Cart* cart, uint8_t bank, uint16_t address, uint16_t* first, uint16_t* last) {
  if (cart->type != kCartSuperFx || !cart->gsu || !cart->sram || !cart->sram_size) return nullptr;
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  if (!ops || !ops->read || !ops->cpu_has_ram || !ops->cpu_has_ram(cart->gsu)) return nullptr;
  // The GSU masks RAM offsets to the (power-of-two) size; other sizes leave holes.
  const uint32_t mask = cart->sram_size - 1;
  if (cart->sram_size & mask) return nullptr;
  uint32_t offset;
  uint16_t low, high;  // the window in the bank
  if (bank == 0x70 || bank == 0x71 || bank == 0xF0 || bank == 0xF1) {
    // Banks $70 and $F0 give the first 64 KiB, and banks $71 and $F1 give the second.
    offset = (((uint32_t)bank & 1) << 16) + address;
    low = 0x0000;
    high = 0xFFFF;
  } else if (bank_is_system(bank) && address >= 0x6000 && address < 0x8000) {
    offset = address & 0x1FFF;
    low = 0x6000;
    high = 0x7FFF;
  } else {
    return nullptr;
  }
  // Within the window the offsets run on until the mask wraps them.
  if (mask < (uint32_t)(high - low)) {
    low = (uint16_t)(address & ~mask);
    high = (uint16_t)(low | mask);
  }
  *first = low;
  *last = high;
  return cart->sram + (offset & mask);
}

// The checks run registers first, then the RAM banks, the RAM window of the system banks and
// finally ROM, so a register address never reaches ROM.
static uint8_t superfx_read(Cart* cart, uint8_t bank, uint16_t address) {
  uint8_t low = bank & 0x7F;
  if (bank_is_system(bank) && address >= 0x3000 && address < 0x3300)
    return window_byte(unit_read(cart, kCartWindowGsuRegister, address));
  if (bank == 0x70 || bank == 0x71 || bank == 0xF0 || bank == 0xF1)
    return window_byte(unit_read(cart, kCartWindowGsuRam, (((uint32_t)bank & 1) << 16) + address));
  if (address >= 0x6000 && address < 0x8000 && bank_is_system(bank))
    return window_byte(unit_read(cart, kCartWindowGsuRam, address & 0x1FFF));
  if (address >= 0x8000) {
    uint32_t offset = (bank & 0x40) ? (((uint32_t)low - 0x40) << 16) + address : ((uint32_t)low << 15) + (address & 0x7FFF);
    return window_byte(unit_read(cart, kCartWindowGsuRom, offset));
  }
  if (bank & 0x40) return window_byte(unit_read(cart, kCartWindowGsuRom, (((uint32_t)low - 0x40) << 16) + address));
  // The low halves of system banks outside those windows read 0.
  return 0;
}

// Writes into the ROM regions are dropped.
static void superfx_write(Cart* cart, uint8_t bank, uint16_t address, uint8_t value) {
  if (bank_is_system(bank) && address >= 0x3000 && address < 0x3300)
    unit_write(cart, kCartWindowGsuRegister, address, value);
  else if (bank == 0x70 || bank == 0x71 || bank == 0xF0 || bank == 0xF1)
    unit_write(cart, kCartWindowGsuRam, (((uint32_t)bank & 1) << 16) + address, value);
  else if (address >= 0x6000 && address < 0x8000 && bank_is_system(bank))
    unit_write(cart, kCartWindowGsuRam, address & 0x1FFF, value);
}

// Catches the unit up first so that its state is current before the switch sends the access to its
// board.
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t address) {
  catch_up_before_access(cart);
  switch (cart->type) {
    case kCartLoRom: return cart_read_lorom(cart, bank, address);
    case kCartHiRom: return cart_read_hirom(cart, bank, address);
    case kCartSuperFx: return superfx_read(cart, bank, address);
    case kCartCx4:
      if (address >= 0x6000 && address < 0x8000 && bank_is_system(bank))
        return window_byte(unit_read(cart, kCartWindowCx4Register, address));
      // The unit may answer $FFC0 and up in banks $00 and $80. A negative answer falls through to
      // ROM.
      if ((bank & 0x7F) == 0 && address >= 0xFFC0) {
        int vector = unit_read(cart, kCartWindowCx4Vector, address);
        if (vector >= 0) return (uint8_t)vector;
      }
      return cart_read_lorom(cart, bank, address);
    case kCartDsp1:
    case kCartDsp1HiRom:
      if (dsp1_port_window(bank, address))
        return window_byte(unit_read(cart, kCartWindowDsp1Port, (address >> 12) & 1));
      // The offset ignores the bank, so every bank in the window shows the same SRAM, at most 8
      // KiB of it.
      if (dsp1_sram_window(cart, bank, address)) return cart->sram[address & 0x1FFF & (cart->sram_size - 1)];
      return cart->type == kCartDsp1HiRom ? cart_read_hirom(cart, bank, address) : cart_read_lorom(cart, bank, address);
    case kCartSa1: {
      int value = unit_read(cart, kCartWindowSa1Bus, ((uint32_t)bank << 16) | address);
      // The whole bus goes through the unit. With a unit, a missing answer reads as $FF; without
      // one, every read is 0.
      return cart_coprocessor(cart) ? (value < 0 ? 0xFF : (uint8_t)value) : 0;
    }
    case kCartSdd1:
      if (sdd1_register_window(bank, address)) return window_byte(unit_read(cart, kCartWindowSdd1Register, address));
      // Banks $C0-$FF ask the unit first and fall back to LoROM only on -1.
      if (bank >= 0xC0) {
        int value = unit_read(cart, kCartWindowSdd1Rom, ((uint32_t)bank << 16) | address);
        if (value >= 0) return (uint8_t)value;
      } else if (address >= 0x8000) {
        // The unit may remap banks $20-$3F and $A0-$BF onto the first megabyte.
        const uint8_t* remapped = rom_at(cart, unit_rom_offset(cart, kCartWindowSdd1Rom, ((uint32_t)bank << 16) | address));
        if (remapped) return *remapped;
      }
      return cart_read_lorom(cart, bank, address);
    default: return 0;
  }
}

void cart_write(Cart* cart, uint8_t bank, uint16_t address, uint8_t value) {
  catch_up_before_access(cart);
  switch (cart->type) {
    case kCartLoRom: cart_write_lorom(cart, bank, address, value); break;
    case kCartHiRom: cart_write_hirom(cart, bank, address, value); break;
    case kCartSuperFx: superfx_write(cart, bank, address, value); break;
    case kCartCx4:
      if (address >= 0x6000 && address < 0x8000 && bank_is_system(bank))
        unit_write(cart, kCartWindowCx4Register, address, value);
      else cart_write_lorom(cart, bank, address, value);
      break;
    case kCartDsp1:
    case kCartDsp1HiRom:
      if (dsp1_port_window(bank, address)) unit_write(cart, kCartWindowDsp1Port, (address >> 12) & 1, value);
      else if (dsp1_sram_window(cart, bank, address)) cart->sram[address & 0x1FFF & (cart->sram_size - 1)] = value;
      else if (cart->type == kCartDsp1HiRom) cart_write_hirom(cart, bank, address, value);
      else cart_write_lorom(cart, bank, address, value);
      break;
    // Every SA-1 write goes to the unit. With no unit, the write is lost.
    case kCartSa1: unit_write(cart, kCartWindowSa1Bus, ((uint32_t)bank << 16) | address, value); break;
    case kCartSdd1:
      if (sdd1_register_window(bank, address)) unit_write(cart, kCartWindowSdd1Register, address, value);
      else cart_write_lorom(cart, bank, address, value);
      break;
    default: break;
  }
}


// Gives a direct pointer to the byte a read at bank:address would return. It returns null for
// registers, ports, SRAM windows and unmapped addresses, where no plain array stands behind the
// read.
const uint8_t* cart_rom_pointer(Cart* cart, uint8_t bank, uint16_t address) {
  switch (cart->type) {
    case kCartLoRom: return rom_at(cart, lorom_rom_offset(cart, bank, address, true));
    case kCartHiRom: return rom_at(cart, hirom_rom_offset(cart, bank, address));
    case kCartCx4: {
      if (address >= 0x8000 || !bank_is_system(bank)) return rom_at(cart, lorom_rom_offset(cart, bank, address, true));
      void* unit = cart_coprocessor(cart);
      const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
      // Addresses below $6000 in system banks have nothing to point at.
      if (address < 0x6000 || !unit || !ops || !ops->cx4_ram_pointer) return nullptr;
      return ops->cx4_ram_pointer(unit, address);  // the data RAM; null over the registers
    }
    case kCartDsp1:
    case kCartDsp1HiRom:
      if (dsp1_port_window(bank, address) || dsp1_sram_window(cart, bank, address)) return nullptr;
      if (cart->type == kCartDsp1HiRom) return rom_at(cart, hirom_rom_offset(cart, bank, address));
      return rom_at(cart, lorom_rom_offset(cart, bank, address, false));
    case kCartSa1: return rom_at(cart, unit_rom_offset(cart, kCartWindowSa1Bus, ((uint32_t)bank << 16) | address));
    case kCartSdd1: {
      if (sdd1_register_window(bank, address)) return nullptr;
      // Banks $C0-$FF are the unit's alone; elsewhere its offset comes before the LoROM map.
      const uint8_t* banked = rom_at(cart, unit_rom_offset(cart, kCartWindowSdd1Rom, ((uint32_t)bank << 16) | address));
      // A unit offset comes first, and banks $C0-$FF never fall back to LoROM.
      if (banked || bank >= 0xC0) return banked;
      if (address >= 0x8000 || !bank_is_system(bank)) return rom_at(cart, lorom_rom_offset(cart, bank, address, true));
      // The low halves of system banks outside the registers have no ROM.
      return nullptr;
    }
    default: return nullptr;  // unknown boards and SuperFX (its DMA goes through the read)
  }
}
