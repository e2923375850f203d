// The raw DEFLATE decoder: zlib's streams at every level and strategy decode to their input and to
// nothing else; hand-built streams for each refusal and edge case.
#include <filesystem>
#include <map>

#include "mods/mods.h"
#include "tests/mods/archive_test_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace mods_archive_test;

namespace {

// Bits least significant first; Huffman codes go most significant bit first.
class BitWriter {
 public:
  void bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit(i < 32 ? (value >> i) & 1 : 0);
  }
  void code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) bit((code >> i) & 1);
  }
  void align() {
    while (used_ != 0) bit(0);
  }
  void byte(uint8_t b) { bits(b, 8); }
  std::vector<uint8_t> bytes() const { return out_; }

 private:
  void bit(uint32_t b) {
    if (used_ == 0) out_.push_back(0);
    out_.back() |= (uint8_t)(b << used_);
    used_ = (used_ + 1) & 7;
  }
  std::vector<uint8_t> out_;
  int used_ = 0;
};

// Fixed-code symbols (RFC 1951 3.2.6).
void fixed_literal(BitWriter& w, int symbol) {
  if (symbol < 144) w.code(0x30 + symbol, 8);
  else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
  else if (symbol < 280) w.code(symbol - 256, 7);
  else w.code(0xC0 + symbol - 280, 8);
}

// Canonical codes for a list of lengths, as the encoder assigns them.
std::map<int, std::pair<uint32_t, int>> canonical(const std::vector<uint8_t>& lengths) {
  std::map<int, std::pair<uint32_t, int>> out;
  uint32_t code = 0;
  for (int length = 1; length <= 15; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == length) out[(int)s] = {code++, length};
    code <<= 1;
  }
  return out;
}

// A final dynamic block: the code-length code has 0:3, 1:2, 2:2, 17:3, 18:2; `literal` and
// `distance` lengths use only 0, 1 and 2; `body` is literal/length symbols, -1-d a distance code d.
std::vector<uint8_t> dynamic_block(const std::vector<uint8_t>& literal, const std::vector<uint8_t>& distance,
                                   const std::vector<int>& body) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits((uint32_t)literal.size() - 257, 5);
  w.bits((uint32_t)distance.size() - 1, 5);
  const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<uint8_t> cl(19, 0);
  cl[0] = 3, cl[1] = 2, cl[2] = 2, cl[17] = 3, cl[18] = 2;
  w.bits(18 - 4, 4);
  for (int i = 0; i < 18; ++i) w.bits(cl[order[i]], 3);
  auto cl_codes = canonical(cl);
  auto emit = [&](int symbol) { w.code(cl_codes[symbol].first, cl_codes[symbol].second); };
  std::vector<uint8_t> all(literal);
  all.insert(all.end(), distance.begin(), distance.end());
  for (size_t i = 0; i < all.size();) {
    size_t run = 0;
    while (i + run < all.size() && all[i + run] == 0 && run < 138) ++run;
    if (run >= 11) {
      emit(18), w.bits((uint32_t)run - 11, 7);
    } else if (run >= 3) {
      emit(17), w.bits((uint32_t)run - 3, 3);
    } else {
      emit(all[i]);
      run = 1;
    }
    i += run;
  }
  auto lit_codes = canonical(literal);
  auto dist_codes = canonical(distance);
  for (int symbol : body) {
    if (symbol < 0) w.code(dist_codes[-1 - symbol].first, dist_codes[-1 - symbol].second);
    else w.code(lit_codes[symbol].first, lit_codes[symbol].second);
  }
  return w.bytes();
}

bool inflate(const std::vector<uint8_t>& stream, size_t expected, std::vector<uint8_t>* out = nullptr) {
  std::vector<uint8_t> local;
  return zip_inflate(stream.data(), stream.size(), expected, out ? *out : local);
}

}  // namespace

TEST(InflateTest, ZlibStreamsAtEveryLevelAndStrategyDecodeExactly) {
  TW_REQUIRE_PYTHON3();
  fs::path dir = tw_test::make_temp_dir("inflate_oracle");
  ASSERT_TRUE(run_oracle("zlib_streams.py", {dir.string()}));
  int streams = 0;
  for (const auto& file : fs::directory_iterator(dir)) {
    if (file.path().extension() != ".deflate") continue;
    std::string stem = file.path().stem().string();
    std::vector<uint8_t> raw = tw_test::read_file((dir / (stem.substr(0, stem.find('-')) + ".raw")).string());
    std::vector<uint8_t> stream = tw_test::read_file(file.path().string());
    std::vector<uint8_t> out;
    EXPECT_TRUE(inflate(stream, raw.size(), &out)) << stem;
    EXPECT_TRUE(out == raw) << stem;
    EXPECT_FALSE(inflate(stream, raw.size() + 1)) << stem;
    if (!raw.empty()) {
      EXPECT_FALSE(inflate(stream, raw.size() - 1)) << stem;
    }
    // Cut short anywhere, the stream is refused.
    if (stream.size() > 1 && !raw.empty()) {
      std::vector<uint8_t> cut(stream.begin(), stream.end() - 1);
      EXPECT_FALSE(inflate(cut, raw.size())) << stem;
    }
    ++streams;
  }
  EXPECT_EQ(streams, 6 * (10 * 5 + 1));
  fs::remove_all(dir);
}

TEST(InflateTest, OneLiteralAndALongCopyGive259EqualBytes) {
  BitWriter w;
  w.bits(1, 1), w.bits(1, 2);
  fixed_literal(w, 'q');
  fixed_literal(w, 285);  // length 258
  w.code(0, 5);           // distance 1
  fixed_literal(w, 256);
  std::vector<uint8_t> out;
  ASSERT_TRUE(inflate(w.bytes(), 259, &out));
  EXPECT_EQ(out, std::vector<uint8_t>(259, 'q'));
  EXPECT_FALSE(inflate(w.bytes(), 258));
  EXPECT_FALSE(inflate(w.bytes(), 260));
}

// A 2-byte stream that claims 4 GiB: refused before its output is allocated (a 200-byte zip made
// the extractor take gigabytes).
TEST(InflateTest, AClaimNoStreamOfItsSizeCanReachIsRefusedWithoutAllocating) {
  const std::vector<uint8_t> empty_fixed_block = {0x03, 0x00};
  std::vector<uint8_t> out;
  EXPECT_FALSE(inflate(empty_fixed_block, 0xFFFFFFFFu, &out));
  EXPECT_EQ(out.capacity(), 0u);
  EXPECT_TRUE(inflate(empty_fixed_block, 0));
}

TEST(InflateTest, StoredBlocks) {
  BitWriter empty;
  empty.bits(1, 1), empty.bits(0, 2), empty.align();
  for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) empty.byte(b);
  EXPECT_TRUE(inflate(empty.bytes(), 0));
  EXPECT_FALSE(inflate(empty.bytes(), 1));

  // Two stored blocks, then bytes after the final block that are ignored.
  std::vector<uint8_t> two = {0x00, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b', 0x01, 0x01, 0x00, 0xFE, 0xFF, 'c', 0x55};
  std::vector<uint8_t> out;
  ASSERT_TRUE(inflate(two, 3, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  EXPECT_FALSE(inflate(two, 2));  // the first block alone fills it

  std::vector<uint8_t> same = {0x01, 0x01, 0x00, 0x01, 0x00, 'x'};
  EXPECT_FALSE(inflate(same, 1));
  std::vector<uint8_t> short_payload = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'x', 'y'};
  EXPECT_FALSE(inflate(short_payload, 3));
  std::vector<uint8_t> short_header = {0x01, 0x03, 0x00, 0xFC};
  EXPECT_FALSE(inflate(short_header, 3));
}

TEST(InflateTest, FixedBlockRefusals) {
  struct Case {
    const char* what;
    std::vector<int> symbols;  // literal/length symbols; -1-d writes distance code d
    size_t expected;
  };
  const Case cases[] = {
      {"symbol 286", {'a', 286, -1, 256}, 4},
      {"symbol 287", {'a', 287, -1, 256}, 4},
      {"distance code 30", {'a', 257, -31, 256}, 4},
      {"distance code 31", {'a', 257, -32, 256}, 4},
      {"distance beyond the output", {'a', 257, -2, 256}, 4},  // distance 2 after one byte
      {"copy past the expected size", {'a', 258, -1, 256}, 4},  // 1 + 4 bytes into 4
      {"literal past the expected size", {'a', 'b', 256}, 1},
      {"no end of block", {'a'}, 1},
      {"ends short", {'a', 256}, 2},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.bits(1, 1), w.bits(1, 2);
    for (int symbol : c.symbols) {
      if (symbol < 0) w.code((uint32_t)(-1 - symbol), 5);
      else fixed_literal(w, symbol);
    }
    EXPECT_FALSE(inflate(w.bytes(), c.expected)) << c.what;
  }
  BitWriter reserved;
  reserved.bits(1, 1), reserved.bits(3, 2), reserved.bits(0, 13);
  EXPECT_FALSE(inflate(reserved.bytes(), 0));
  EXPECT_FALSE(inflate({}, 0));
}

TEST(InflateTest, DynamicBlocks) {
  std::vector<uint8_t> literal(257, 0);
  literal['a'] = 1, literal['b'] = 2, literal[256] = 2;
  std::vector<uint8_t> out;
  // One distance code of length zero: literals only.
  ASSERT_TRUE(inflate(dynamic_block(literal, {0}, {'a', 'b', 'b', 'a', 256}), 4, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abba");
  EXPECT_TRUE(inflate(dynamic_block(literal, {0, 0, 0}, {'a', 256}), 1));

  // Without distances a length symbol has nothing to copy from.
  std::vector<uint8_t> with_length(258, 0);
  with_length['a'] = 1, with_length[256] = 2, with_length[257] = 2;
  EXPECT_FALSE(inflate(dynamic_block(with_length, {0}, {'a', 257, 256}), 4));
  // A distance code with a single code of length 1 is accepted.
  ASSERT_TRUE(inflate(dynamic_block(with_length, {1}, {'a', 257, -1, 256}), 4, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "aaaa");

  // A literal/length code with no codes at all, or an over-subscribed one.
  EXPECT_FALSE(inflate(dynamic_block(std::vector<uint8_t>(257, 0), {1}, {}), 0));
  std::vector<uint8_t> over(257, 0);
  over['a'] = 1, over['b'] = 1, over[256] = 1;
  EXPECT_FALSE(inflate(dynamic_block(over, {1}, {'a', 256}), 1));
}

TEST(InflateTest, CodeLengthRepeatsAreBounded) {
  auto header = [](BitWriter& w) {
    w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5);
    // Code-length code: 16 and 18 and 1, each 2 bits (codes 00 = 1, 01 = 16, 10 = 18).
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.bits(18 - 4, 4);
    for (int i = 0; i < 18; ++i) {
      int s = order[i];
      w.bits(s == 16 || s == 18 || s == 1 ? 2 : 0, 3);
    }
  };
  BitWriter no_previous;
  header(no_previous);
  no_previous.code(1, 2), no_previous.bits(0, 2);  // 16 first: nothing to repeat
  no_previous.bits(0, 64);
  EXPECT_FALSE(inflate(no_previous.bytes(), 0));

  BitWriter too_long;
  header(too_long);
  too_long.code(2, 2), too_long.bits(127, 7);  // 138 zeros
  too_long.code(2, 2), too_long.bits(127, 7);  // 276: past 258 lengths
  too_long.bits(0, 64);
  EXPECT_FALSE(inflate(too_long.bytes(), 0));
}

TEST(InflateTest, HuffmanTables) {
  ZipHuffman table;
  EXPECT_TRUE(zip_build_huffman(std::vector<uint8_t>{1}, table));  // incomplete is fine
  EXPECT_TRUE(zip_build_huffman(std::vector<uint8_t>{2, 1, 3, 3}, table));
  EXPECT_EQ(table.symbol_count, 4);
  EXPECT_EQ(table.symbol[0], 1);
  EXPECT_EQ(table.symbol[1], 0);
  EXPECT_FALSE(zip_build_huffman(std::vector<uint8_t>{0, 0, 0}, table));
  EXPECT_FALSE(zip_build_huffman(std::vector<uint8_t>{1, 1, 1}, table));
  EXPECT_FALSE(zip_build_huffman(std::vector<uint8_t>{16, 1}, table));
  std::vector<uint8_t> deep(16, 15);
  EXPECT_TRUE(zip_build_huffman(deep, table));
}

// The decoder is our own: the mods library asks the linker for no zlib function.
TEST(InflateTest, TheModsLibraryNeedsNoZlib) {
  std::string command = std::string("nm -u ") + shell_quote(TW_MODS_LIBRARY) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string symbols;
  char line[512];
  int undefined = 0;
  while (fgets(line, sizeof line, pipe)) {
    std::string name(line);
    size_t mark = name.find(" U ");
    if (mark == std::string::npos) continue;  // member headers and blank lines
    name = name.substr(mark + 3);
    name.erase(name.find_last_not_of("\r\n") + 1);
    if (name.empty()) continue;
    ++undefined;
    static const char* const kZlib[] = {"inflate", "deflate", "uncompress", "compress", "crc32", "adler32",
                                        "zlibVersion", "zError", "gz", "get_crc_table"};
    for (const char* prefix : kZlib)
      if (name.rfind(prefix, 0) == 0) symbols += name + " ";
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_GT(undefined, 0);  // nm did list the library's needs
  EXPECT_EQ(symbols, "");
}
