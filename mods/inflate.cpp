// Raw DEFLATE (RFC 1951) into a buffer whose final size is known in advance. The decoder never
// produces a byte past that size, so a hostile stream cannot grow memory beyond what the archive's
// central directory declared; it refuses rather than explains.
#include <cstring>

#include "mods/mods.h"

namespace {

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits least significant first, refilled a byte at a time. Past the end the buffer is fed zero
// bytes; `overrun()` tells whether any of them were consumed, which refuses the stream.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void refill() {
    while (count_ <= 56) {
      uint64_t byte = pos_ < size_ ? data_[pos_] : 0;
      ++pos_;
      bits_ |= byte << count_;
      count_ += 8;
    }
  }
  uint32_t peek(int n) const { return (uint32_t)(bits_ & ((1ull << n) - 1)); }
  void drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }
  uint32_t take(int n) {
    if (count_ < n) refill();
    uint32_t value = peek(n);
    drop(n);
    return value;
  }
  bool overrun() const { return pos_ * 8 - (size_t)count_ > size_ * 8; }
  // Drops the partial byte and returns the offset of the next whole byte, emptying the buffer.
  size_t align_to_byte() {
    size_t next = pos_ - (size_t)(count_ / 8);
    bits_ = 0;
    count_ = 0;
    pos_ = next;
    return next;
  }
  void skip_bytes(size_t at) { pos_ = at; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t bits_ = 0;
  int count_ = 0;
};

uint32_t reverse_bits(uint32_t code, int length) {
  uint32_t out = 0;
  for (int i = 0; i < length; ++i) out |= ((code >> i) & 1u) << (length - 1 - i);
  return out;
}

// One symbol: the fast table first, else the canonical walk one bit at a time up to 15 bits.
// -1 when no code matches.
int decode_symbol(BitReader& in, const ZipHuffman& table) {
  in.refill();
  uint16_t fast = table.fast[in.peek(ZipHuffman::kFastBits)];
  if (fast) {
    in.drop(fast & 15);
    return fast >> 4;
  }
  int code = 0, first = 0, index = 0;
  uint32_t bits = in.peek(15);
  for (int length = 1; length <= 15; ++length) {
    code |= (int)((bits >> (length - 1)) & 1u);
    int count = table.count[length];
    if (code - first < count) {
      int slot = index + code - first;
      if (slot >= (int)table.symbol_count) return -1;
      in.drop(length);
      return table.symbol[slot];
    }
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return -1;
}

class Inflater {
 public:
  Inflater(const uint8_t* data, size_t size, size_t expected, uint8_t* out)
      : in_(data, size), data_(data), size_(size), expected_(expected), out_(out) {}

  bool run() {
    bool final_block = false;
    while (!final_block) {
      final_block = in_.take(1) != 0;
      uint32_t type = in_.take(2);
      if (in_.overrun()) return false;
      bool ok = false;
      if (type == 0) ok = stored();
      else if (type == 1) ok = fixed();
      else if (type == 2) ok = dynamic();
      if (!ok || in_.overrun()) return false;
    }
    return produced_ == expected_;
  }
  size_t produced() const { return produced_; }

 private:
  bool stored() {
    size_t at = in_.align_to_byte();
    if (at > size_ || size_ - at < 4) return false;
    const uint8_t* header = data_at(at);
    uint32_t length = header[0] | (uint32_t)header[1] << 8;
    uint32_t complement = header[2] | (uint32_t)header[3] << 8;
    if ((length ^ 0xFFFFu) != complement) return false;
    if (length > expected_ - produced_) return false;
    at += 4;
    if (size_ - at < length) return false;
    if (length) std::memcpy(out_ + produced_, data_at(at), length);
    produced_ += length;
    in_.skip_bytes(at + length);
    return true;
  }

  bool fixed() {
    struct FixedTables {
      ZipHuffman literal, distance;
      FixedTables() {
        uint8_t lengths[288 + 32];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        std::memset(lengths + 288, 5, 32);
        zip_build_huffman(lengths, 288, literal);
        zip_build_huffman(lengths + 288, 32, distance);
      }
    };
    static const FixedTables tables;
    return codes(tables.literal, tables.distance, true);
  }

  bool dynamic() {
    uint32_t literal_count = in_.take(5) + 257;
    uint32_t distance_count = in_.take(5) + 1;
    uint32_t code_length_count = in_.take(4) + 4;
    uint8_t code_lengths[19] = {};
    for (uint32_t i = 0; i < code_length_count; ++i) code_lengths[kCodeLengthOrder[i]] = (uint8_t)in_.take(3);
    if (in_.overrun()) return false;
    ZipHuffman code_length_table;
    if (!zip_build_huffman(code_lengths, 19, code_length_table)) return false;
    uint8_t lengths[288 + 32] = {};
    uint32_t total = literal_count + distance_count;
    for (uint32_t i = 0; i < total;) {
      int symbol = decode_symbol(in_, code_length_table);
      if (symbol < 0 || in_.overrun()) return false;
      if (symbol < 16) {
        lengths[i++] = (uint8_t)symbol;
        continue;
      }
      uint8_t value = 0;
      uint32_t repeat;
      if (symbol == 16) {
        if (i == 0) return false;
        value = lengths[i - 1];
        repeat = 3 + in_.take(2);
      } else if (symbol == 17) {
        repeat = 3 + in_.take(3);
      } else {
        repeat = 11 + in_.take(7);
      }
      if (repeat > total - i) return false;
      std::memset(lengths + i, value, repeat);
      i += repeat;
    }
    if (in_.overrun()) return false;
    ZipHuffman literal, distance;
    if (!zip_build_huffman(lengths, literal_count, literal)) return false;
    // A distance code without any code (RFC 1951, 3.2.7) makes a block of literals only.
    bool has_distances = false;
    for (uint32_t i = 0; i < distance_count; ++i) has_distances |= lengths[literal_count + i] != 0;
    if (has_distances && !zip_build_huffman(lengths + literal_count, distance_count, distance)) return false;
    return codes(literal, distance, has_distances);
  }

  bool codes(const ZipHuffman& literal, const ZipHuffman& distance, bool has_distances) {
    for (;;) {
      int symbol = decode_symbol(in_, literal);
      if (symbol < 0 || in_.overrun()) return false;
      if (symbol < 256) {
        if (produced_ == expected_) return false;
        out_[produced_++] = (uint8_t)symbol;
        continue;
      }
      if (symbol == 256) return true;
      if (symbol > 285 || !has_distances) return false;
      uint32_t length = kLengthBase[symbol - 257] + in_.take(kLengthExtra[symbol - 257]);
      int code = decode_symbol(in_, distance);
      if (code < 0 || code > 29) return false;
      uint32_t back = kDistanceBase[code] + in_.take(kDistanceExtra[code]);
      if (in_.overrun()) return false;
      if (back > produced_ || length > expected_ - produced_) return false;
      uint8_t* to = out_ + produced_;
      const uint8_t* from = to - back;
      // Byte by byte: a copy that overlaps itself repeats the bytes it has just written.
      for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
      produced_ += length;
    }
  }

  const uint8_t* data_at(size_t at) const { return data_ + at; }

  BitReader in_;
  const uint8_t* data_;
  size_t size_;
  size_t expected_;
  uint8_t* out_;
  size_t produced_ = 0;
};

}  // namespace

bool zip_build_huffman(const uint8_t* lengths, size_t count, ZipHuffman& table) {
  table = ZipHuffman();
  if (count > 320) return false;
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] > 15) return false;
    ++table.count[lengths[i]];
  }
  if (table.count[0] == count) return false;
  int left = 1;
  for (int length = 1; length <= 15; ++length) {
    left <<= 1;
    left -= table.count[length];
    if (left < 0) return false;
  }
  uint16_t offsets[16] = {};
  for (int length = 1; length < 15; ++length) offsets[length + 1] = (uint16_t)(offsets[length] + table.count[length]);
  table.count[0] = 0;
  for (size_t i = 0; i < count; ++i)
    if (lengths[i]) table.symbol[offsets[lengths[i]]++] = (uint16_t)i;
  table.symbol_count = offsets[15];
  // Canonical codes in order; each short one fills every fast slot whose low bits are its code.
  uint32_t code = 0;
  size_t index = 0;
  for (int length = 1; length <= 15; ++length) {
    for (int k = 0; k < table.count[length]; ++k, ++index, ++code) {
      if (length > ZipHuffman::kFastBits) continue;
      uint32_t reversed = reverse_bits(code, length);
      uint16_t entry = (uint16_t)(table.symbol[index] << 4 | length);
      for (uint32_t slot = reversed; slot < (1u << ZipHuffman::kFastBits); slot += 1u << length) table.fast[slot] = entry;
    }
    code <<= 1;
  }
  return true;
}

bool zip_build_huffman(const std::vector<uint8_t>& lengths, ZipHuffman& table) {
  return zip_build_huffman(lengths.data(), lengths.size(), table);
}

bool zip_inflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out) {
  out.clear();
  // DEFLATE gives at most 258 bytes for a two-bit length and distance pair, 1032 bytes per input
  // byte: a larger claim cannot be met, so it is refused before its output is allocated.
  constexpr uint64_t kMaxRatio = 1032;
  if ((uint64_t)expected > ((uint64_t)size + 1) * kMaxRatio) return false;
  out.resize(expected);
  Inflater inflater(data, size, expected, out.data());
  bool ok = inflater.run();
  out.resize(inflater.produced());
  return ok;
}
