// The PPU save-state section: tag, size, register block, then CGRAM, OAM and VRAM as one block.
#include <cstring>
#include <vector>

#include "machine/ppu/ppu.h"
#include "services/state_stream.h"

namespace {

constexpr uint32_t kPpuStateTag = 0x30555050;  // "PPU0" in file byte order
constexpr size_t kMemoryBytes = 66592;
constexpr uint32_t kPpuStateSize = 64 + kMemoryBytes;

uint8_t* memory_block(Ppu* ppu) { return reinterpret_cast<uint8_t*>(ppu->cgram); }

}  // namespace

void ppu_serialize(Ppu* ppu, StateStream* stream) {
  uint32_t tag = kPpuStateTag;
  uint32_t size = kPpuStateSize;
  state_transfer_u32(stream, &tag);
  state_transfer_u32(stream, &size);
  if (state_stream_saving(stream)) {
    state_transfer(stream, &ppu->regs, sizeof ppu->regs);
    state_transfer(stream, memory_block(ppu), kMemoryBytes);
    return;
  }
  // Another section, or another layout of this one, is refused before a byte of it is taken.
  if (tag != kPpuStateTag || size != kPpuStateSize) {
    stream->error = 1;
    return;
  }
  // Load into a scratch copy first: a short or corrupt stream leaves the PPU as it was.
  PpuRegisters regs;
  std::vector<uint8_t> memories(kMemoryBytes);
  state_transfer(stream, &regs, sizeof regs);
  state_transfer(stream, memories.data(), kMemoryBytes);
  if (stream->error || !state_stream_moves_bytes(stream)) return;
  const uint8_t* old_block = memory_block(ppu);
  const size_t oam_begin = sizeof ppu->cgram;
  const size_t vram_begin = oam_begin + sizeof ppu->oam + sizeof ppu->oam_high;
  bool oam_changed = std::memcmp(old_block + oam_begin, memories.data() + oam_begin, vram_begin - oam_begin) != 0;
  bool vram_changed = std::memcmp(old_block + vram_begin, memories.data() + vram_begin, kMemoryBytes - vram_begin) != 0;
  ppu->regs = regs;
  std::memcpy(memory_block(ppu), memories.data(), kMemoryBytes);
  if (vram_changed) ppu->vram_change_count++;
  if (oam_changed) ppu->oam_change_count++;
}
