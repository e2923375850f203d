// The SPC700 core against the public per-instruction vectors: 256 opcodes x 1,000 cases on a flat
// 64 KiB RAM, comparing registers, PSW, memory and the instruction's cycle count.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/apu/spc700.h"
#include "tests/support/test_support.h"

namespace {

class Spc700Vectors : public ::testing::TestWithParam<int> {};

TEST_P(Spc700Vectors, MatchesHardware) {
  int opcode = GetParam();
  char name[32];
  std::snprintf(name, sizeof name, "spc700-steps/v1/%02x.json.gz", opcode);
  TW_REQUIRE_TESTDATA(name, path);
  std::vector<uint8_t> text = tw_test::read_file(path);
  ASSERT_FALSE(text.empty()) << path;
  nlohmann::json cases = nlohmann::json::parse(text.begin(), text.end());

  static uint8_t ram[65536];
  int failures = 0;
  for (const auto& c : cases) {
    const auto& in = c["initial"];
    const auto& out = c["final"];
    Spc700 spc{};
    spc.a = in["a"];
    spc.x = in["x"];
    spc.y = in["y"];
    spc.sp = in["sp"];
    spc.pc = in["pc"];
    spc_set_psw(&spc, in["psw"]);
    for (const auto& pair : in["ram"]) ram[pair[0].get<int>()] = pair[1];

    unsigned cycles = spc_step_flat_ram(&spc, ram);
    size_t expected_cycles = c["cycles"].size();
    if (opcode == 0xEF || opcode == 0xFF) {
      // The vectors go on recording the halted core's idle cycles after the 3-cycle instruction.
      EXPECT_EQ(cycles, 3u);
      EXPECT_EQ(spc.halted, 1);
      while (cycles < expected_cycles) cycles += spc_step_flat_ram(&spc, ram);
    }

    std::string diff;
    auto check = [&](const char* field, int got, int want) {
      if (got != want) diff += std::string(" ") + field + "=" + std::to_string(got) + " want " + std::to_string(want);
    };
    check("a", spc.a, out["a"]);
    check("x", spc.x, out["x"]);
    check("y", spc.y, out["y"]);
    check("sp", spc.sp, out["sp"]);
    check("pc", spc.pc, out["pc"]);
    check("psw", spc_get_psw(&spc), out["psw"]);
    check("cycles", (int)cycles, (int)expected_cycles);
    for (const auto& pair : out["ram"]) {
      int address = pair[0];
      check(("ram[" + std::to_string(address) + "]").c_str(), ram[address], pair[1]);
    }
    if (!diff.empty() && ++failures <= 5) ADD_FAILURE() << c["name"].get<std::string>() << ":" << diff;

    for (const auto& pair : in["ram"]) ram[pair[0].get<int>()] = 0;
    for (const auto& pair : out["ram"]) ram[pair[0].get<int>()] = 0;
  }
  EXPECT_EQ(failures, 0) << "cases failing for opcode " << name;
}

INSTANTIATE_TEST_SUITE_P(AllOpcodes, Spc700Vectors, ::testing::Range(0, 256),
                         [](const ::testing::TestParamInfo<int>& info) {
                           char text[8];
                           std::snprintf(text, sizeof text, "op%02X", info.param);
                           return std::string(text);
                         });

}  // namespace
