// The core against the public per-instruction vectors (65816-steps/v1): registers, memory and the
// bus cycle count of every case, on a flat 16 MiB RAM. The cases where this core deliberately
// departs from the hardware are filtered by the table below, named and counted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu65816.h"
#include "tests/support/test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
// The sanitizer build runs every 8th case of each file to stay within the CI budget; the normal
// build runs them all.
constexpr int kCaseStride = kSanitized ? 8 : 1;

struct VectorState {
  uint32_t pc, s, p, a, x, y, dbr, d, pbr, e;
  std::vector<std::pair<uint32_t, uint8_t>> ram;
};

struct VectorCase {
  std::string name;
  VectorState initial, final;
  int cycle_count;
};

// A small cursor parser for the vector files' fixed JSON shape (objects, arrays, integers,
// strings, null); far faster than a general DOM on 84 files of 10,000 cases.
struct Cursor {
  const char* p;
  const char* end;
  bool ok = true;

  void ws() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t' || *p == ',' || *p == ':')) p++;
  }
  bool peek(char ch) {
    ws();
    return p < end && *p == ch;
  }
  bool take(char ch) {
    if (!peek(ch)) return ok = false;
    p++;
    return true;
  }
  std::string_view string() {
    ws();
    if (p >= end || *p != '"') {
      ok = false;
      return {};
    }
    const char* start = ++p;
    while (p < end && *p != '"') p += (*p == '\\') ? 2 : 1;
    std::string_view s(start, (size_t)(std::min(p, end) - start));
    p++;
    return s;
  }
  long number() {
    ws();
    bool neg = p < end && *p == '-';
    if (neg) p++;
    if (p >= end || *p < '0' || *p > '9') {
      ok = false;
      return 0;
    }
    long v = 0;
    while (p < end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return neg ? -v : v;
  }
  // Moves to the next case without parsing this one: the "name" key after this case's own starts
  // the next case object (memmem runs at library speed, which matters in the sanitizer build).
  void skip_case() {
    static const char kKey[] = "\"name\"";
    ws();
    const void* own = memmem(p, (size_t)(end - p), kKey, sizeof kKey - 1);
    const char* from = own ? static_cast<const char*>(own) + 1 : end;
    const void* next = from < end ? memmem(from, (size_t)(end - from), kKey, sizeof kKey - 1) : nullptr;
    if (!next) {
      const char* last = end;
      while (last > p && last[-1] != ']') last--;
      if (last == p) ok = false;
      p = last - 1;  // at the closing bracket of the case array
      return;
    }
    const char* brace = static_cast<const char*>(next);
    while (brace > p && *brace != '{') brace--;
    if (brace == p) ok = false;
    p = brace;
  }
  void skip() {
    ws();
    if (p >= end) {
      ok = false;
      return;
    }
    if (*p == '{' || *p == '[') {
      char close = *p == '{' ? '}' : ']';
      p++;
      while (ok && !peek(close)) {
        if (close == '}') string();
        skip();
      }
      take(close);
    } else if (*p == '"') {
      string();
    } else if (*p == 'n' || *p == 't' || *p == 'f') {
      while (p < end && *p >= 'a' && *p <= 'z') p++;
    } else {
      number();
    }
  }
};

void parse_state(Cursor& cur, VectorState& st) {
  st.ram.clear();
  cur.take('{');
  while (cur.ok && !cur.peek('}')) {
    std::string_view key = cur.string();
    if (key == "ram") {
      cur.take('[');
      while (cur.ok && !cur.peek(']')) {
        cur.take('[');
        uint32_t address = (uint32_t)cur.number();
        uint8_t value = (uint8_t)cur.number();
        cur.take(']');
        st.ram.emplace_back(address, value);
      }
      cur.take(']');
      continue;
    }
    uint32_t v = (uint32_t)cur.number();
    if (key == "pc") st.pc = v;
    else if (key == "s") st.s = v;
    else if (key == "p") st.p = v;
    else if (key == "a") st.a = v;
    else if (key == "x") st.x = v;
    else if (key == "y") st.y = v;
    else if (key == "dbr") st.dbr = v;
    else if (key == "d") st.d = v;
    else if (key == "pbr") st.pbr = v;
    else if (key == "e") st.e = v;
  }
  cur.take('}');
}

// Parses the next case; false on malformed text.
bool parse_case(Cursor& cur, VectorCase& vc) {
  cur.take('{');
  while (cur.ok && !cur.peek('}')) {
    std::string_view key = cur.string();
    if (key == "name") {
      vc.name = std::string(cur.string());
    } else if (key == "initial") {
      parse_state(cur, vc.initial);
    } else if (key == "final") {
      parse_state(cur, vc.final);
    } else if (key == "cycles") {
      vc.cycle_count = 0;
      cur.take('[');
      while (cur.ok && !cur.peek(']')) {
        cur.skip();
        vc.cycle_count++;
      }
      cur.take(']');
    } else {
      cur.skip();
    }
  }
  cur.take('}');
  return cur.ok;
}

// Flat 16 MiB RAM; written addresses are remembered so the next case starts from zeros cheaply.
struct FlatRam {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 24, 0);
  std::vector<uint32_t> written;
};

uint8_t flat_read(void* ctx, uint32_t address) { return static_cast<FlatRam*>(ctx)->bytes[address & 0xFFFFFF]; }
void flat_write(void* ctx, uint32_t address, uint8_t value) {
  FlatRam* ram = static_cast<FlatRam*>(ctx);
  ram->bytes[address & 0xFFFFFF] = value;
  ram->written.push_back(address & 0xFFFFFF);
}

// The cases where this core's behaviour is by design not the hardware's. Each filtered case still
// runs and must show the core's own result instead.
struct Departure {
  const char* file_prefix;  // "1b.e": opcode and mode
  const char* reason;
  bool (*applies)(const VectorCase& vc);
  bool (*holds)(const VectorCase& vc, const Cpu65816& after);
};

// The departures of this core, for the record; the vector files present exercise only the first
// two. Everything else is checked against the hardware results.
//  - TCS and TXS copy all 16 bits into S, also in emulation mode (hardware forces S to page 1).
//  - IRQ, NMI and COP always use the native entry (push PB, push P as it is, vectors
//    $FFEE/$FFEA/$FFE4, 8 cycles), and RTI always pulls PB, also in emulation mode.
//  - In emulation mode every stack byte wraps in page 1, also for PEA, PEI, PER, PHD, PLD, PLB,
//    JSL and RTL; direct-page and (dp,X)/(dp) pointer addresses never wrap within a page.
//  - Taken branches cost one extra cycle and never a page-crossing cycle; BRA and BRL always pay
//    it on top of their table cost (4 and 5 cycles).
//  - PEA #$C2AE zeroes Y first when the core's title flag is on (off here).
const Departure kDepartures[] = {
    {"1b.e", "TCS keeps all 16 bits of A in S in emulation mode",
     [](const VectorCase& vc) { return (vc.initial.a & 0xFF00) != 0x0100; },
     [](const VectorCase& vc, const Cpu65816& after) { return after.s == vc.initial.a; }},
    {"9a.e", "TXS keeps all 16 bits of X (high byte 0) in S in emulation mode",
     [](const VectorCase&) { return true; },
     [](const VectorCase& vc, const Cpu65816& after) { return after.s == (vc.initial.x & 0xFF); }},
};

std::vector<std::string> vector_files() {
  std::vector<std::string> names;
  std::string dir = tw_test::testdata_path("65816-steps/v1");
  if (dir.empty()) return names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".json.gz") == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string describe(const Cpu65816& c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "pc=%02X:%04X s=%04X p=%02X a=%04X x=%04X y=%04X dbr=%02X d=%04X e=%d", c.pb, c.pc,
                c.s, cpu_get_p(&c), c.a, c.x, c.y, c.db, c.d, c.flag_e);
  return buf;
}

std::string describe(const VectorState& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "pc=%02X:%04X s=%04X p=%02X a=%04X x=%04X y=%04X dbr=%02X d=%04X e=%u", s.pbr, s.pc,
                s.s, s.p, s.a, s.x, s.y, s.dbr, s.d, s.e);
  return buf;
}

class Cpu65816Vectors : public ::testing::TestWithParam<std::string> {};

TEST_P(Cpu65816Vectors, MatchesEveryCaseExceptDepartures) {
  TW_REQUIRE_TESTDATA("65816-steps/v1", dir);
  const std::string file = GetParam();
  std::vector<uint8_t> text = tw_test::read_file(dir + "/" + file);
  ASSERT_FALSE(text.empty()) << "cannot read " << file;

  static FlatRam ram;
  Cpu65816* cpu = cpu_create(&ram, flat_read, flat_write);
  ASSERT_NE(cpu, nullptr);
  cpu_set_brk_report(cpu, 0);

  const std::string prefix = file.substr(0, 4);
  std::vector<const Departure*> departures;
  for (const Departure& d : kDepartures)
    if (prefix == d.file_prefix) departures.push_back(&d);
  std::vector<int> departed(departures.size(), 0);

  Cursor cur{(const char*)text.data(), (const char*)text.data() + text.size()};
  cur.take('[');
  VectorCase vc;
  int index = 0, run = 0, failures = 0;
  while (cur.ok && !cur.peek(']')) {
    if (index++ % kCaseStride != 0) {
      cur.skip_case();
      continue;
    }
    if (!parse_case(cur, vc)) break;
    const Departure* departure = nullptr;
    for (size_t i = 0; i < departures.size() && !departure; i++) {
      if (departures[i]->applies(vc)) {
        departed[i]++;
        departure = departures[i];
      }
    }
    run++;

    for (const auto& [address, value] : vc.initial.ram) ram.bytes[address] = value;
    cpu->a = (uint16_t)vc.initial.a;
    cpu->x = (uint16_t)vc.initial.x;
    cpu->y = (uint16_t)vc.initial.y;
    cpu->s = (uint16_t)vc.initial.s;
    cpu->pc = (uint16_t)vc.initial.pc;
    cpu->d = (uint16_t)vc.initial.d;
    cpu->pb = (uint8_t)vc.initial.pbr;
    cpu->db = (uint8_t)vc.initial.dbr;
    cpu->flag_e = (uint8_t)vc.initial.e;
    cpu->irq_wanted = cpu->nmi_wanted = cpu->waiting = cpu->stopped = 0;
    // Setting P also forces S into page 1 in emulation mode, as the data's README asks.
    cpu_set_p(cpu, (uint8_t)vc.initial.p);

    uint32_t cycles = cpu_step(cpu);

    bool ok;
    if (departure) {
      ok = departure->holds(vc, *cpu);
    } else {
      ok = cpu->a == vc.final.a && cpu->x == vc.final.x && cpu->y == vc.final.y && cpu->s == vc.final.s &&
           cpu->pc == vc.final.pc && cpu->d == vc.final.d && cpu->pb == vc.final.pbr && cpu->db == vc.final.dbr &&
           cpu->flag_e == vc.final.e && cpu_get_p(cpu) == vc.final.p && (int)cycles == vc.cycle_count;
    }
    if (!departure)
      for (const auto& [address, value] : vc.final.ram) ok = ok && ram.bytes[address] == value;
    if (!ok && ++failures <= 5) {
      ADD_FAILURE() << vc.name << (departure ? " (departure)" : "") << "\n  got      " << describe(*cpu)
                    << " cycles=" << cycles << "\n  expected " << describe(vc.final) << " cycles=" << vc.cycle_count;
    }
    for (const auto& entry : vc.initial.ram) ram.bytes[entry.first] = 0;
    for (uint32_t address : ram.written) ram.bytes[address] = 0;
    ram.written.clear();
  }
  std::free(cpu);
  ASSERT_TRUE(cur.ok) << "malformed vector file " << file << " near case " << index;
  EXPECT_EQ(failures, 0) << failures << " of " << run << " cases differ in " << file;
  EXPECT_EQ(index, 10000) << "each vector file holds 10,000 cases";
  for (size_t i = 0; i < departures.size(); i++)
    std::printf("%s: %d cases filtered: %s\n", file.c_str(), departed[i], departures[i]->reason);
}

INSTANTIATE_TEST_SUITE_P(Files, Cpu65816Vectors, ::testing::ValuesIn(vector_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, 4);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Cpu65816Vectors);

// Keeps a visible skip when the data folder is absent (the table above is then empty).
TEST(Cpu65816VectorsData, Present) {
  TW_REQUIRE_TESTDATA("65816-steps/v1", dir);
  EXPECT_FALSE(vector_files().empty());
}

}  // namespace
