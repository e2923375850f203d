// The SPC700 core against the public per-instruction vectors: 256 opcodes x 1,000 cases on a flat
// 64 KiB RAM, comparing registers, PSW, memory, the instruction's cycle count and the cycle, address,
// value and direction of every bus access the core makes. The files are
// read with a small scanner for their fixed shape, which keeps the sanitizer build quick.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "machine/apu/spc700.h"
#include "tests/support/test_support.h"

namespace {

// Registers as read from one state object; ram lists only the (address, value) pairs the case
// names, and any key other than pc, a, x, y, sp, psw or ram is read as an integer and dropped.
struct VectorState {
  int pc = 0, a = 0, x = 0, y = 0, sp = 0, psw = 0;
  std::vector<std::pair<int, int>> ram;
};

// One recorded bus cycle; -1 stands for null.
struct VectorCycle {
  // A value of -1 from a null entry makes the access check skip the value comparison for that
  // cycle.
  int address = -1, value = -1;
  char kind = 0;  // 'r', 'w' or 'i' (wait)
};

// cycles counts the entries of the "cycles" array, so it always equals bus.size(); bus is indexed
// by the cycle number each core access reports.
struct VectorCase {
  std::string name;
  VectorState initial, final;
  std::vector<VectorCycle> bus;
  size_t cycles = 0;
};

// Reads one JSON document of the vector files' shape; `ok` turns false on anything unexpected.
struct Scanner {
  // The text is scanned from p up to end, one past the last byte, so no terminator is needed.
  const char* p;
  const char* end;
  bool ok = true;

  void skip_ws() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  }
  bool take(char c) {
    skip_ws();
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) ok = false;
  }
  // Returns the raw bytes between the quotes without unescaping; a backslash steps over the next
  // character so an escaped quote does not close the string, and the view points into the scanned
  // buffer.
  std::string_view string() {
    skip_ws();
    if (p >= end || *p != '"') {
      ok = false;
      return {};
    }
    const char* start = ++p;
    while (p < end && *p != '"') p += *p == '\\' ? 2 : 1;
    if (p >= end) {
      ok = false;
      return {};
    }
    return std::string_view(start, (size_t)(p++ - start));
  }
  // Accepts an optional minus and decimal digits only; no fraction or exponent is read, and the
  // character after the digits is left for the caller.
  int integer() {
    skip_ws();
    bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (p >= end || *p < '0' || *p > '9') {
      ok = false;
      return 0;
    }
    int value = 0;
    while (p < end && *p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    return negative ? -value : value;
  }
  // A leading 'n' is taken as null and skipped by skip_value's scalar branch up to the next
  // separator.
  int integer_or_null() {
    skip_ws();
    if (p < end && *p == 'n') {
      skip_value();
      return -1;
    }
    return integer();
  }
  // A bus cycle is a three-element array [address, value, kind]; any kind other than "read" or
  // "write" becomes 'i'.
  VectorCycle cycle() {
    VectorCycle out;
    expect('[');
    out.address = integer_or_null();
    expect(',');
    out.value = integer_or_null();
    expect(',');
    std::string_view kind = string();
    out.kind = kind == "read" ? 'r' : kind == "write" ? 'w' : 'i';
    expect(']');
    return out;
  }
  // Any value, discarded.
  void skip_value() {
    skip_ws();
    if (p >= end) {
      ok = false;
    } else if (*p == '"') {
      string();
    } else if (*p == '[' || *p == '{') {
      // Containers are skipped recursively; an object's keys are read as strings before each
      // value, and an empty container returns at once.
      char close = *p == '[' ? ']' : '}';
      bool object = *p == '{';
      ++p;
      if (take(close)) return;
      do {
        if (object) {
          string();
          expect(':');
        }
        skip_value();
      } while (ok && take(','));
      expect(close);
    } else {
      while (p < end && *p != ',' && *p != ']' && *p != '}') ++p;
    }
  }
  // Needs at least one key inside the braces; the loop stops at the first key not followed by a
  // comma or once ok turns false.
  void state(VectorState* out) {
    expect('{');
    do {
      std::string_view key = string();
      expect(':');
      if (key == "ram") {
        expect('[');
        if (!take(']')) {
          do {
            expect('[');
            int address = integer();
            expect(',');
            int value = integer();
            expect(']');
            out->ram.emplace_back(address, value);
          } while (ok && take(','));
          expect(']');
        }
      } else {
        int value = integer();
        if (key == "pc") out->pc = value;
        else if (key == "a") out->a = value;
        else if (key == "x") out->x = value;
        else if (key == "y") out->y = value;
        else if (key == "sp") out->sp = value;
        else if (key == "psw") out->psw = value;
      }
    } while (ok && take(','));
    expect('}');
  }
  // Expects a top-level array of case objects; a case is pushed even when parsing stopped midway,
  // so callers must check ok before trusting the result.
  std::vector<VectorCase> cases() {
    std::vector<VectorCase> all;
    expect('[');
    do {
      VectorCase c;
      expect('{');
      do {
        std::string_view key = string();
        expect(':');
        if (key == "name") {
          c.name = std::string(string());
        } else if (key == "initial") {
          state(&c.initial);
        } else if (key == "final") {
          state(&c.final);
        } else if (key == "cycles") {
          expect('[');
          if (!take(']')) {
            do {
              c.bus.push_back(cycle());
              c.cycles++;
            } while (ok && take(','));
            expect(']');
          }
        } else {
          skip_value();
        }
      } while (ok && take(','));
      expect('}');
      all.push_back(std::move(c));
    } while (ok && take(','));
    expect(']');
    return all;
  }
};

// Runs every case of one opcode; returns the number that failed (the first few are reported).
int run_opcode_file(int opcode, const std::vector<uint8_t>& text) {
  Scanner scanner{reinterpret_cast<const char*>(text.data()), reinterpret_cast<const char*>(text.data()) + text.size()};
  std::vector<VectorCase> cases = scanner.cases();
  EXPECT_TRUE(scanner.ok) << "malformed vector file for opcode " << opcode;
  EXPECT_EQ(cases.size(), 1000u);

  // Static and shared by every case: it is kept all-zero between cases by zeroing, at the end of
  // each case, the addresses its initial and final states list rather than the whole 64 KiB.
  static uint8_t ram[65536];
  int failures = 0;
  for (const VectorCase& c : cases) {
    Spc700 spc{};
    spc.a = (uint8_t)c.initial.a;
    spc.x = (uint8_t)c.initial.x;
    spc.y = (uint8_t)c.initial.y;
    spc.sp = (uint8_t)c.initial.sp;
    spc.pc = (uint16_t)c.initial.pc;
    spc_set_psw(&spc, (uint8_t)c.initial.psw);
    for (const auto& [address, value] : c.initial.ram) ram[address & 0xFFFF] = (uint8_t)value;

    // The log holds at most 16 accesses; accesses can report more than were stored, which the
    // accesses check flags.
    SpcBusAccess log[16];
    uint32_t accesses = 0;
    size_t cycles = spc_step_flat_ram_traced(&spc, ram, log, 16, &accesses);
    // The two opcodes that halt the core take 3 cycles; the remaining recorded cycles are spent
    // stepping the halted core until the vector's count is reached.
    if (opcode == 0xEF || opcode == 0xFF) {
      // The vectors go on recording the halted core's idle cycles after the 3-cycle instruction.
      EXPECT_EQ(cycles, 3u);
      EXPECT_EQ(spc.halted, 1);
      while (cycles < c.cycles) cycles += spc_step_flat_ram(&spc, ram);
    }

    std::string diff;
    // Each mismatch is appended as " field=got want expected"; an empty diff means the case
    // passed.
    auto check = [&](const std::string& field, int got, int want) {
      if (got != want) diff += " " + field + "=" + std::to_string(got) + " want " + std::to_string(want);
    };
    check("a", spc.a, c.final.a);
    check("x", spc.x, c.final.x);
    check("y", spc.y, c.final.y);
    check("sp", spc.sp, c.final.sp);
    check("pc", spc.pc, c.final.pc);
    check("psw", spc_get_psw(&spc), c.final.psw);
    check("cycles", (int)cycles, (int)c.cycles);
    // The boolean turns into 1 when the log did not overflow, so the comparison against 1 fails
    // only on overflow.
    check("accesses", accesses <= 16, 1);
    for (uint32_t k = 0; k < accesses && k < 16; ++k) {
      const SpcBusAccess& access = log[k];
      const std::string at = "access" + std::to_string(k);
      // Cycle numbers must rise strictly from one access to the next.
      if (k > 0) check(at + ".cycle after previous", access.cycle > log[k - 1].cycle, 1);
      // An access past the recorded cycles is reported against the last valid index and not
      // compared further.
      if (access.cycle >= c.bus.size()) {
        check(at + ".cycle", access.cycle, (int)c.bus.size() - 1);
        continue;
      }
      const VectorCycle& want = c.bus[access.cycle];
      // Kinds are compared as characters, so a core access that lands on a cycle the vector
      // records as a wait ('i') always fails.
      check(at + ".kind", access.write ? 'w' : 'r', want.kind);
      check(at + ".address", access.address, want.address);
      if (want.value >= 0) check(at + ".value", access.value, want.value);
    }
    for (const auto& [address, value] : c.final.ram) check("ram[" + std::to_string(address) + "]", ram[address & 0xFFFF], value);
    // Every failing case is counted, but only the first three per opcode produce a message.
    if (!diff.empty() && ++failures <= 3) ADD_FAILURE() << c.name << ":" << diff;

    for (const auto& [address, value] : c.initial.ram) ram[address & 0xFFFF] = 0;
    for (const auto& [address, value] : c.final.ram) ram[address & 0xFFFF] = 0;
  }
  return failures;
}

// One test per high nibble: sixteen opcodes each.
class Spc700Vectors : public ::testing::TestWithParam<int> {};

// Each parameter is a high nibble, so one test runs the sixteen files for opcodes n0 through nF.
TEST_P(Spc700Vectors, MatchHardware) {
  TW_REQUIRE_TESTDATA("spc700-steps/v1", folder);
  for (int low = 0; low < 16; ++low) {
    int opcode = GetParam() << 4 | low;
    char file[16];
    // "/%02x.json.gz" is 11 characters plus the terminator, which fits the 16-byte buffer.
    std::snprintf(file, sizeof file, "/%02x.json.gz", opcode);
    std::vector<uint8_t> text = tw_test::read_file(folder + file);
    ASSERT_FALSE(text.empty()) << folder + file;
    // file + 1 drops the leading slash from the reported name.
    EXPECT_EQ(run_opcode_file(opcode, text), 0) << "cases failing for opcode " << file + 1;
  }
}

// Test names come out as op0x through opFx from the hexadecimal nibble.
INSTANTIATE_TEST_SUITE_P(OpcodeRows, Spc700Vectors, ::testing::Range(0, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                           char text[8];
                           std::snprintf(text, sizeof text, "op%Xx", info.param);
                           return std::string(text);
                         });

}  // namespace
