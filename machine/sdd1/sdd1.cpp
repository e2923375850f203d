// The S-DD1's registers, bank windows, the DMA and CPU-read hand-out of decompressed blocks, and
// its save-state section.
#include "machine/sdd1/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/state_stream.h"

namespace {

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Read once; on when the variable is set and its first character is not '0'.
bool mmc_map_trace_enabled(void) {
  static const int on = [] {
    const char* value = std::getenv("KORVANE_MMC_MAP");
    return value && value[0] != '0' ? 1 : 0;
  }();
  return on;
}

// Limits the map trace to three fixed 4 KiB address ranges.
bool traced_mmc_address(uint32_t address) {
  return (address >= 0xC20000 && address <= 0xC20FFF) || (address >= 0xC2D000 && address <= 0xC2DFFF) ||
         (address >= 0xCA6000 && address <= 0xCA6FFF);
}

// A channel takes part only when its bit is set in both $4800 and $4801.
bool channel_enabled(const Sdd1* s, int channel) { return (s->dma_enable & s->decomp_enable) >> channel & 1; }

// Clears the pointer and counts after freeing, so a later drop or sdd1_free does not free the
// block twice.
void drop_channel_buffer(Sdd1Channel& c) {
  std::free(c.buffer);
  c.buffer = nullptr;
  c.length = c.position = 0;
}

void drop_shadow_buffer(Sdd1Shadow& s) {
  std::free(s.buffer);
  s.buffer = nullptr;
  s.length = s.position = 0;
}

void trace_first_bytes(const uint8_t* buffer, uint32_t length) {
  for (uint32_t i = 0; i < length && i < 16; i++) std::fprintf(stderr, "%02X ", buffer[i]);
  std::fprintf(stderr, "\n");
}

// A zero-filled block of `length` bytes decoded from `source`; null when it cannot be allocated.
uint8_t* decode_block(const Sdd1* s, uint32_t source, uint32_t length, uint32_t* input_end) {
  // calloc zeroes the block, so any byte the decoder leaves unwritten reads as 0. input_end may be
  // null.
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(length, 1));
  if (!buffer) return nullptr;
  uint32_t end = sdd1_decompress(s, source, buffer, length);
  if (input_end) *input_end = end;
  return buffer;
}

}  // namespace

bool sdd1_debug_enabled(void) {
  static const bool on = env_set("KORVANE_SDD1_DEBUG");
  return on;
}

Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size) {
  // calloc zeroes every register, channel and shadow. The ROM is only referenced; sdd1_free never
  // frees it.
  Sdd1* s = static_cast<Sdd1*>(std::calloc(1, sizeof(Sdd1)));
  if (!s) return nullptr;
  s->rom = rom;
  // A null ROM forces size 0, so every offset lookup returns -1 and arming is refused.
  s->rom_size = rom ? rom_size : 0;
  return s;
}

void sdd1_free(Sdd1* s) {
  if (!s) return;
  for (int i = 0; i < 8; i++) {
    drop_channel_buffer(s->channel[i]);
    drop_shadow_buffer(s->shadow[i]);
  }
  std::free(s);
}

void sdd1_reset(Sdd1* s) {
  s->dma_enable = s->decomp_enable = 0;
  // The MMC pages start as 0-3 in order, one per 1 MiB window.
  for (int i = 0; i < 4; i++) s->mmc[i] = (uint8_t)i;
  for (int i = 0; i < 8; i++) {
    // Buffers are freed before the memset clears their pointers, so no allocation is lost.
    drop_channel_buffer(s->channel[i]);
    drop_shadow_buffer(s->shadow[i]);
    std::memset(&s->channel[i], 0, sizeof s->channel[i]);
    std::memset(&s->shadow[i], 0, sizeof s->shadow[i]);
  }
}

void sdd1_serialize(Sdd1* s, StateStream* stream) {
  // One routine serves both save and load: 6 register bytes, then 14 bytes for each of the 8
  // channels, 118 in all. Copies in loaded let a save write the current values, while a load is
  // checked before it replaces anything.
  uint8_t registers[6] = {s->dma_enable, s->decomp_enable, s->mmc[0], s->mmc[1], s->mmc[2], s->mmc[3]};
  state_transfer(stream, registers, sizeof registers);
  Sdd1Channel loaded[8];
  for (int i = 0; i < 8; i++) {
    loaded[i] = s->channel[i];
    state_transfer_u8(stream, &loaded[i].armed);
    state_transfer_u32(stream, &loaded[i].source);
    state_transfer_u32(stream, &loaded[i].input_address);
    state_transfer_u32(stream, &loaded[i].remaining);
    state_transfer_u8(stream, &loaded[i].decompressed);
  }
  // Only a real byte-moving load with no stream error changes state; saves and size passes stop
  // here.
  if (!state_stream_loading(stream) || !state_stream_moves_bytes(stream) || stream->error) return;
  s->dma_enable = registers[0];
  s->decomp_enable = registers[1];
  // Applies the same 0x8F mask as a $4804-$4807 write.
  for (int i = 0; i < 4; i++) s->mmc[i] = registers[2 + i] & 0x8F;
  for (int i = 0; i < 8; i++) {
    Sdd1Channel& c = s->channel[i];
    const Sdd1Channel& l = loaded[i];
    // The same transfer coming back (a refused load putting the machine back) keeps its buffer.
    if (c.buffer && l.armed == c.armed && l.source == c.source && l.input_address == c.input_address &&
        l.remaining == c.remaining && l.decompressed == c.decompressed)
      continue;
    drop_channel_buffer(c);
    drop_shadow_buffer(s->shadow[i]);
    s->shadow[i].active = 0;
    c.armed = loaded[i].armed != 0;
    c.source = loaded[i].source & 0xFFFFFF;
    c.input_address = loaded[i].input_address & 0xFFFFFF;
    // Clamped to the 65536 bytes one block can hold.
    c.remaining = loaded[i].remaining > 65536 ? 65536 : loaded[i].remaining;
    c.decompressed = loaded[i].decompressed != 0;
    // Buffers are not saved: a channel whose block was already decoded cannot go on.
    if (c.decompressed) c.armed = 0;
  }
}

uint8_t sdd1_read(Sdd1* s, uint16_t address) {
  switch (address) {
    case 0x4800: return s->dma_enable;
    case 0x4801: return s->decomp_enable;
    case 0x4804:
    case 0x4805:
    case 0x4806:
    case 0x4807: return s->mmc[address - 0x4804];
    // Any other address, including $4802-$4803, reads 0.
    default: return 0;
  }
}

void sdd1_write(Sdd1* s, uint16_t address, uint8_t value) {
  if (address == 0x4800 || address == 0x4801) {
    static int traced = 0;
    if (sdd1_debug_enabled() && traced < 30) {
      traced++;
      std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", address & 1, value, address);
    }
  }
  switch (address) {
    case 0x4800: s->dma_enable = value; break;
    // Enabled channels get their shadow marked active. Other channels lose their shadow buffer, so
    // a later CPU read decodes afresh.
    case 0x4801:
      s->decomp_enable = value;
      for (int i = 0; i < 8; i++) {
        if (channel_enabled(s, i)) {
          s->shadow[i].active = 1;
        } else {
          drop_shadow_buffer(s->shadow[i]);
        }
      }
      break;
    case 0x4804:
    case 0x4805:
    case 0x4806:
    case 0x4807: s->mmc[address - 0x4804] = value & 0x8F; break;
    default: break;
  }
}

void sdd1_shadow_dma_reg(Sdd1* s, uint16_t address, uint8_t value) {
  // Mirrors DMA registers $43x2-$43x6, the A-bus address low/high/bank and the byte count. Bits
  // 4-6 of the address pick the channel: $4325 is channel 2's count low byte.
  if (address < 0x4300 || address > 0x437F) return;
  Sdd1Shadow& shadow = s->shadow[(address >> 4) & 7];
  uint8_t reg = address & 0xF;
  if (reg < 2 || reg > 6) return;
  static int traced = 0;
  if (sdd1_debug_enabled() && traced < 30) {
    traced++;
    std::fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", (address >> 4) & 7, address, value);
  }
  switch (reg) {
    case 2: shadow.source = (shadow.source & 0xFFFF00) | value; break;
    case 3: shadow.source = (shadow.source & 0xFF00FF) | (uint32_t)value << 8; break;
    case 4: shadow.source = (shadow.source & 0x00FFFF) | (uint32_t)value << 16; break;
    case 5: shadow.size = (uint16_t)((shadow.size & 0xFF00) | value); break;
    default: shadow.size = (uint16_t)((shadow.size & 0x00FF) | value << 8); break;
  }
}

void sdd1_arm_channel(Sdd1* s, uint8_t channel, uint32_t source, uint16_t size) {
  channel &= 7;
  // Refused unless the channel is enabled in both registers and a ROM is present. A size of 0
  // means 65536.
  if (!channel_enabled(s, channel) || !s->rom_size) return;
  Sdd1Channel& c = s->channel[channel];
  drop_channel_buffer(c);
  c.armed = 1;
  c.source = c.input_address = source & 0xFFFFFF;
  c.remaining = size ? size : 65536u;
  c.decompressed = 0;
}

bool sdd1_channel_armed(const Sdd1* s, uint8_t channel) {
  const Sdd1Channel& c = s->channel[channel & 7];
  return c.armed && c.remaining;
}

// Ends the transfer and clears the channel's $4801 bit; its buffer stays until the next arm, load
// or reset.
static void end_channel(Sdd1* s, uint8_t channel) {
  s->channel[channel].armed = 0;
  s->decomp_enable &= (uint8_t)~(1u << channel);
}

uint8_t sdd1_dma_byte(Sdd1* s, uint8_t channel) {
  channel &= 7;
  Sdd1Channel& c = s->channel[channel];
  if (!c.armed || !c.remaining) return 0;
  // The block is decoded on the first byte asked for, then bytes are handed out in order. A failed
  // allocation ends the channel and returns 0.
  if (!c.decompressed) {
    uint32_t length = c.remaining < 65536 ? c.remaining : 65536;
    uint32_t end = c.input_address;
    c.buffer = decode_block(s, c.input_address, length, &end);
    if (!c.buffer) {
      end_channel(s, channel);
      return 0;
    }
    c.length = length;
    c.position = 0;
    c.decompressed = 1;
    static int traced = 0;
    if (sdd1_debug_enabled() && traced < 10) {
      traced++;
      std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, c.input_address, length,
                   length);
      trace_first_bytes(c.buffer, length);
    }
    // input_address moves past the consumed compressed input while source keeps the start.
    c.input_address = end;
  }
  // Reads past the decoded length give 0.
  uint8_t byte = c.position < c.length ? c.buffer[c.position] : 0;
  c.position++;
  if (--c.remaining == 0) end_channel(s, channel);
  return byte;
}

bool sdd1_read_decompressed(Sdd1* s, uint32_t address, uint8_t* out) {
  address &= 0xFFFFFF;
  static int traced_calls = 0, traced_blocks = 0;
  if (sdd1_debug_enabled() && traced_calls < 20) {
    traced_calls++;
    std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address,
                 s->dma_enable & s->decomp_enable, s->dma_enable, s->decomp_enable);
  }
  for (int k = 0; k < 8; k++) {
    Sdd1Shadow& shadow = s->shadow[k];
    // The first enabled channel whose shadowed source equals the address serves it. Each read of
    // that address returns the next byte of one block of the shadowed size.
    if (!channel_enabled(s, k) || shadow.source != address) continue;
    if (!shadow.buffer) {
      uint32_t length = shadow.size ? shadow.size : 65536u;
      shadow.buffer = decode_block(s, address, length, nullptr);
      // False makes the caller fall back to the plain ROM byte.
      if (!shadow.buffer) return false;
      shadow.length = length;
      shadow.position = 0;
      if (sdd1_debug_enabled() && traced_blocks < 10) {
        traced_blocks++;
        std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", k, address, length);
        trace_first_bytes(shadow.buffer, length);
      }
    }
    *out = shadow.buffer[shadow.position++];
    // After the last byte, the buffer is freed and the shadow and its $4801 bit are cleared, so
    // later reads go back to ROM.
    if (shadow.position >= shadow.length) {
      drop_shadow_buffer(shadow);
      shadow.active = 0;
      s->decomp_enable &= (uint8_t)~(1u << k);
    }
    return true;
  }
  return false;
}

int64_t sdd1_rom_offset(const Sdd1* s, uint8_t bank, uint16_t address) {
  // Banks with bit 6 set and the lower half of any bank are not mapped here; each bank gives 32
  // KiB.
  if ((bank & 0x40) || address < 0x8000) return -1;
  uint32_t low_bank = bank & 0x7F;
  // Example: bank $21, address $9234. With bit 7 of mmc[1] set, low_bank becomes 1 and the offset
  // is $9234; otherwise it is $109234. Banks $80 and up test mmc[3].
  if (low_bank >= 0x20 && (s->mmc[bank & 0x80 ? 3 : 1] & 0x80)) low_bank &= 0x1F;
  uint32_t offset = low_bank << 15 | (address & 0x7FFF);
  return offset < s->rom_size ? (int64_t)offset : -1;
}

int64_t sdd1_mmc_offset(const Sdd1* s, uint32_t address) {
  address &= 0xFFFFFF;
  // Address bits 20-21 pick one of four MMC registers, whose low nibble is the 1 MiB ROM page.
  // Example: $D12345 uses mmc[1]; with mmc[1]=5 the offset is $512345.
  uint32_t offset = (uint32_t)(s->mmc[(address >> 20) & 3] & 0xF) << 20 | (address & 0xFFFFF);
  if (mmc_map_trace_enabled() && traced_mmc_address(address))
    std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address, offset, s->mmc[0],
                 s->mmc[1], s->mmc[2], s->mmc[3]);
  return offset < s->rom_size ? (int64_t)offset : -1;
}

uint8_t sdd1_mmc_read(const Sdd1* s, uint32_t address) {
  int64_t offset = sdd1_mmc_offset(s, address);
  // Out-of-range addresses read 0.
  uint8_t byte = offset < 0 ? 0 : s->rom[offset];
  static int traced = 0;
  if (sdd1_debug_enabled() && traced < 50) {
    traced++;
    std::fprintf(stderr,
                 "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                 "r4806=%02X r4807=%02X)\n",
                 address & 0xFFFFFF, (unsigned)((uint32_t)(s->mmc[(address >> 20) & 3] & 0xF) << 20 | (address & 0xFFFFF)),
                 s->rom_size, offset < 0 ? 0xFF : byte, s->mmc[0], s->mmc[1], s->mmc[2], s->mmc[3]);
  }
  return byte;
}
