// Builders for uPD77C25 words and the DSP-1 firmware images the tests run: one builder per
// instruction format, the two byte orders of the image, and three small programs.
#pragma once

#include <cstdint>
#include <vector>

namespace dsp1_asm {

enum : uint8_t {
  kSrcTrb = 0, kSrcA, kSrcB, kSrcTr, kSrcDp, kSrcRp, kSrcRom, kSrcSgn,
  kSrcDrRqm, kSrcDr, kSrcSr, kSrcSi, kSrcSi2, kSrcK, kSrcL, kSrcRam,
};
enum : uint8_t {
  kDstNone = 0, kDstA, kDstB, kDstTr, kDstDp, kDstRp, kDstDr, kDstSr,
  kDstSo, kDstSo2, kDstK, kDstKlr, kDstKlm, kDstL, kDstTrb, kDstRam,
};
enum : uint16_t { kJumpToSo = 0x000, kRqmClear = 0x0BC, kRqmSet = 0x0BE, kAlways = 0x100, kCall = 0x140 };
enum : uint8_t { kAluNone = 0, kAluOr = 1 };
enum : uint8_t { kPRam = 0, kPSource = 1, kPM = 2, kPN = 3 };

inline uint32_t Op(uint8_t alu, uint8_t p_select, uint8_t source, uint8_t destination, uint8_t dpl = 0,
                   uint8_t dph_mask = 0, uint8_t rp_decrement = 0, uint8_t use_b = 0) {
  return uint32_t(p_select & 3) << 20 | uint32_t(alu & 15) << 16 | uint32_t(use_b & 1) << 15 |
         uint32_t(dpl & 3) << 13 | uint32_t(dph_mask & 15) << 9 | uint32_t(rp_decrement & 1) << 8 |
         uint32_t(source & 15) << 4 | (destination & 15u);
}
inline uint32_t Rt(uint8_t alu, uint8_t p_select, uint8_t source, uint8_t destination) {
  return 1u << 22 | Op(alu, p_select, source, destination);
}
inline uint32_t Jp(uint16_t condition, uint16_t target) {
  return 2u << 22 | uint32_t(condition & 0x1FF) << 13 | uint32_t(target & 0x7FF) << 2;
}
inline uint32_t Ld(uint16_t immediate, uint8_t destination) {
  return 3u << 22 | uint32_t(immediate) << 6 | (destination & 15u);
}

// The 8,192-byte image: 2,048 program words of 3 bytes, then 1,024 data words of 2 bytes, least
// significant byte first, or reversed (most significant first).
inline std::vector<uint8_t> FirmwareImage(const std::vector<uint32_t>& program, const std::vector<uint16_t>& data,
                                          bool reversed) {
  std::vector<uint8_t> image(8192, 0);
  for (size_t i = 0; i < 2048; ++i) {
    uint32_t w = i < program.size() ? program[i] : 0;
    uint8_t b[3] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)};
    for (int j = 0; j < 3; ++j) image[3 * i + j] = reversed ? b[2 - j] : b[j];
  }
  for (size_t i = 0; i < 1024; ++i) {
    uint16_t w = i < data.size() ? data[i] : 0;
    image[6144 + 2 * i] = reversed ? uint8_t(w >> 8) : uint8_t(w);
    image[6144 + 2 * i + 1] = reversed ? uint8_t(w) : uint8_t(w >> 8);
  }
  return image;
}

// Waits for a command byte (8-bit port), then in 16-bit mode reads K and L and offers M, then N
// of their product; again and again.
inline std::vector<uint32_t> MultiplyFirmware() {
  return {
      Ld(0x0400, kDstSr),                   // 0: 8-bit port (DRC)
      Op(kAluNone, 0, kSrcDrRqm, kDstNone), // 1: ask for the command byte
      Jp(kRqmSet, 2),                       // 2: until it is written
      Ld(0x0000, kDstSr),                   // 3: 16-bit port
      Op(kAluNone, 0, kSrcDrRqm, kDstNone), // 4: ask for K
      Jp(kRqmSet, 5),                       // 5
      Op(kAluNone, 0, kSrcDr, kDstK),       // 6
      Op(kAluNone, 0, kSrcDrRqm, kDstNone), // 7: ask for L
      Jp(kRqmSet, 8),                       // 8
      Op(kAluNone, 0, kSrcDr, kDstL),       // 9
      Ld(0x0000, kDstA),                    // 10
      Op(kAluOr, kPM, kSrcTrb, kDstNone),   // 11: A := M
      Op(kAluNone, 0, kSrcA, kDstDr),       // 12: offer it
      Jp(kRqmSet, 13),                      // 13: until it is read
      Ld(0x0000, kDstA),                    // 14
      Op(kAluOr, kPN, kSrcTrb, kDstNone),   // 15: A := N
      Op(kAluNone, 0, kSrcA, kDstDr),       // 16
      Jp(kRqmSet, 17),                      // 17
      Jp(kAlways, 0),                       // 18
  };
}

// Echoes a byte in 8-bit mode, then a word in 16-bit mode; again and again.
inline std::vector<uint32_t> EchoFirmware() {
  return {
      Ld(0x0400, kDstSr),                   // 0
      Op(kAluNone, 0, kSrcDrRqm, kDstNone), // 1
      Jp(kRqmSet, 2),                       // 2
      Op(kAluNone, 0, kSrcDr, kDstA),       // 3
      Op(kAluNone, 0, kSrcA, kDstDr),       // 4
      Jp(kRqmSet, 5),                       // 5
      Ld(0x0000, kDstSr),                   // 6
      Op(kAluNone, 0, kSrcDrRqm, kDstNone), // 7
      Jp(kRqmSet, 8),                       // 8
      Op(kAluNone, 0, kSrcDr, kDstA),       // 9
      Op(kAluNone, 0, kSrcA, kDstDr),       // 10
      Jp(kRqmSet, 11),                      // 11
      Jp(kAlways, 0),                       // 12
  };
}

// Counts for ever in A (16-bit port) and offers every count on the data port: what the S-CPU
// reads is the chip's time in steps.
inline std::vector<uint32_t> CounterFirmware() {
  return {
      Ld(0x0000, kDstSr),               // 0: 16-bit port
      Op(9, 0, kSrcA, kDstDr),          // 1: A + 1 (the count before it to DR)
      Jp(kAlways, 1),                   // 2
  };
}

}  // namespace dsp1_asm
