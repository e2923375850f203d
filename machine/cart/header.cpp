// What a ROM image is before anything is loaded: its header candidates and their scores, the
// board kind and the battery RAM the board gets. Nothing here touches a machine, so the launcher
// can ask the same questions of a ROM file that the loader asks.
#include <cstring>

#include "machine/cart/cart.h"

void cart_read_header(const uint8_t* image, uint32_t size, uint32_t offset, CartHeader* header) {
  std::memset(header, 0, sizeof *header);
  header->score = -50;
  if (!image || offset < 3 || offset > size || size - offset < 0x40) return;
  const uint8_t* h = image + offset;
  header->maker = h[0x1A];
  header->version = header->maker == 0x33 ? 3 : (h[0x14] == 0 ? 2 : 1);
  for (int i = 0; i < 21; ++i) header->name[i] = (h[i] >= 0x20 && h[i] <= 0x7E) ? (char)h[i] : '.';
  header->name[21] = 0;
  header->map_mode = h[0x15];
  header->cart_type = h[0x16];
  header->coprocessor = h[0x16] >> 4;
  header->chips = h[0x16] & 0x0F;
  // Sizes past 2 GiB saturate instead of wrapping to 0; the loader clamps to the board anyway.
  unsigned ram_shift = h[0x18] & 31;
  header->ram_size = ram_shift <= 21 ? 1024u << ram_shift : 0x80000000u;
  header->region = h[0x19];
  header->checksum_complement = (uint16_t)(h[0x1C] | h[0x1D] << 8);
  header->checksum = (uint16_t)(h[0x1E] | h[0x1F] << 8);
  if (header->version == 3) {
    unsigned shift = image[offset - 3] & 31;
    header->expansion_ram_size = shift <= 21 ? 1024u << shift : 0x80000000u;
  }
  if (header->version >= 2) header->sub_type = image[offset - 1];
  header->board_guess = offset < 0x9000 ? kCartLoRom : kCartHiRom;

  int score = 0;
  unsigned speed = header->map_mode >> 4, map = header->map_mode & 0x0F;
  score += (speed == 2 || speed == 3) ? 5 : -4;
  score += (map <= 3 || map == 5) ? 5 : -2;
  score += (header->coprocessor <= 5 || header->coprocessor >= 14) ? 5 : -2;
  score += (header->chips <= 6 || header->chips == 9 || header->chips == 10) ? 5 : -2;
  score += header->region <= 0x14 ? 5 : -2;
  score += (uint16_t)(header->checksum + header->checksum_complement) == 0xFFFF ? 8 : -6;
  uint16_t reset_vector = (uint16_t)(h[0x3C] | h[0x3D] << 8);
  score += reset_vector >= 0x8000 ? 8 : -20;
  uint64_t opcode_offset = (uint64_t)offset - 0x7FC0 + (reset_vector & 0x7FFF);
  if (opcode_offset >= size) {
    score -= 20;
  } else {
    uint8_t opcode = image[opcode_offset];
    if (opcode == 0x78 || opcode == 0x18) score += 6;
    else if (opcode == 0x4C || opcode == 0x5C || opcode == 0x9C) score += 3;
    else if (opcode == 0x00 || opcode == 0xFF || opcode == 0xDB) score -= 6;
  }
  header->score = (int16_t)score;
}

static uint32_t round_up_to_power_of_two(uint64_t size) {
  uint64_t p = 1;
  while (p < size) p <<= 1;
  return p > 0x80000000u ? 0x80000000u : (uint32_t)p;
}

// What the board may have: the header's sizes are powers of two already; a plugin's synthetic
// size is rounded up (the maps mask with size - 1); both are clamped to what the board addresses.
static int32_t sram_size_for(CartType type, const CartHeader& header, int32_t synthetic) {
  uint32_t synthetic_size = synthetic > 0 ? round_up_to_power_of_two((uint64_t)synthetic) : 0;
  uint32_t size = 0;
  switch (type) {
    case kCartSuperFx:
      if (header.version == 3 && header.expansion_ram_size >= 1025 && header.expansion_ram_size <= 262144)
        size = header.expansion_ram_size;
      else size = header.ram_size > 1024 ? header.ram_size : 65536;
      break;
    case kCartCx4: size = synthetic_size; break;
    case kCartDsp1:
    case kCartDsp1HiRom:
    case kCartSa1:
    case kCartSdd1: size = header.ram_size > 1024 ? header.ram_size : synthetic_size; break;
    case kCartLoRom:
    case kCartHiRom: size = (header.chips != 0 && header.ram_size != 0) ? header.ram_size : synthetic_size; break;
    default: size = 0; break;
  }
  uint32_t limit = cart_max_sram_size(type);
  if (size > limit) size = limit;
  return (int32_t)size;
}

uint32_t cart_max_sram_size(CartType type) {
  switch (type) {
    case kCartSuperFx: return 262144;     // expansion RAM up to 256 KiB
    case kCartDsp1:
    case kCartDsp1HiRom: return 8192;     // the DSP-1 boards' SRAM window is $6000-$7FFF of one bank
    case kCartSa1: return 262144;         // BW-RAM
    case kCartLoRom:
    case kCartHiRom:
    case kCartCx4:
    case kCartSdd1: return 524288;        // 16 banks x 32 KiB (LoROM) / 64 x 8 KiB (HiROM)
    default: return 0;
  }
}

static bool name_starts_with(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

bool cart_identify_image(const uint8_t* image, uint32_t size, int32_t synthetic_sram_size, CartImageInfo* info) {
  if (!info) return false;
  std::memset(info, 0, sizeof *info);
  info->type = kCartUnknown;
  if (!image || size < 32768) return false;
  static const uint32_t kCandidates[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
  CartHeader headers[4];
  // A candidate the image is too short for comes back unscored (-50).
  for (int i = 0; i < 4; ++i) cart_read_header(image, size, kCandidates[i], &headers[i]);
  int best = 0;
  int best_score = headers[0].score < 0 ? 0 : headers[0].score;
  for (int i = 1; i < 4; ++i) {
    if (headers[i].score > best_score) {
      best = i;
      best_score = headers[i].score;
    }
  }
  const CartHeader& header = headers[best];
  info->header = header;
  info->copier_bytes = (best == 1 || best == 3) ? 512 : 0;  // a 512-byte copier header sits in front

  CartType type = header.board_guess;
  if (header.coprocessor == 1) type = kCartSuperFx;
  else if (header.coprocessor == 3) type = kCartSa1;
  else if (header.coprocessor == 0xF && header.sub_type == 0x10) type = kCartCx4;
  if (header.coprocessor == 0 && (header.chips == 3 || header.chips == 5)) {
    if (header.map_mode == 0x20 && header.chips == 3) type = kCartDsp1;
    else if (std::strcmp(header.name, "SUPER MARIO KART     ") == 0 && header.map_mode == 0x31 && header.chips == 5)
      type = kCartDsp1HiRom;
    else
      return false;  // an NEC DSP board the runtime does not model
  }
  if ((header.coprocessor == 4 && (header.chips == 3 || header.chips == 5) && header.maker == 0x33) ||
      name_starts_with(header.name, "STAR OCEAN") || name_starts_with(header.name, "STREET FIGHTER ALPHA2") ||
      name_starts_with(header.name, "STREET FIGHTER ZERO2"))
    type = kCartSdd1;
  info->type = type;
  info->sram_size = sram_size_for(type, header, synthetic_sram_size);
  return true;
}
