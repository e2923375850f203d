// The public self-checking CPU test cartridges (roms/cputest/CPU) run on the core over a minimal
// LoROM console: WRAM, VRAM through its data port, general DMA to the B bus, and a frame timer for
// NMI, $4210 and $4212. Each cartridge prints a result per case to the BG1 tilemap (VRAM byte
// address $F800); any "FAIL" there is a fault of the core. The cartridges run in native mode, so
// the core's emulation-mode departures do not show here.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu65816.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kCpuCyclesPerFrame = 357368 / 6;
constexpr uint32_t kVblankStart = kCpuCyclesPerFrame * 225 / 262;

struct MiniConsole {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000, 0);
  std::vector<uint8_t> vram = std::vector<uint8_t>(0x10000, 0);
  uint8_t io[0x10000 - 0x2000] = {};  // last values written to $2000-$FFFF of the system banks
  uint16_t vram_address = 0;          // word address
  uint8_t vmain = 0;
  uint64_t cycles = 0;  // CPU cycles since power-on
  uint8_t nmi_flag = 0;
  uint32_t wram_port = 0;
  uint8_t open_bus = 0;  // last byte on the data bus: $4210 shows its bits 4-6
  Cpu65816* cpu = nullptr;

  uint32_t frame_position() const { return (uint32_t)(cycles % kCpuCyclesPerFrame); }

  void vram_write(bool high, uint8_t value) {
    vram[((uint32_t)vram_address * 2 + high) & 0xFFFF] = value;
    if (high == ((vmain & 0x80) != 0)) {
      static const uint16_t steps[4] = {1, 32, 128, 128};
      vram_address = (uint16_t)(vram_address + steps[vmain & 3]);
    }
  }

  void b_bus_write(uint8_t reg, uint8_t value) {
    switch (reg) {
      case 0x15: vmain = value; break;
      case 0x16: vram_address = (uint16_t)((vram_address & 0xFF00) | value); break;
      case 0x17: vram_address = (uint16_t)((vram_address & 0x00FF) | value << 8); break;
      case 0x18: vram_write(false, value); break;
      case 0x19: vram_write(true, value); break;
      case 0x80: wram[wram_port++ & 0x1FFFF] = value; break;
      case 0x81: wram_port = (wram_port & 0x1FF00) | value; break;
      case 0x82: wram_port = (wram_port & 0x100FF) | (uint32_t)value << 8; break;
      case 0x83: wram_port = (wram_port & 0x0FFFF) | (uint32_t)(value & 1) << 16; break;
      default: break;
    }
  }

  void run_dma(uint8_t channels) {
    for (int ch = 0; ch < 8; ch++) {
      if (!(channels & (1 << ch))) continue;
      uint8_t* r = &io[0x4300 + ch * 16 - 0x2000];
      uint8_t mode = r[0];
      uint32_t a = (uint32_t)r[4] << 16 | r[3] << 8 | r[2];
      uint32_t count = (uint32_t)(r[5] | r[6] << 8);
      if (count == 0) count = 0x10000;
      static const uint8_t pattern[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                            {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};
      if (mode & 0x80) continue;  // B to A: these cartridges never use it
      for (uint32_t i = 0; i < count; i++) {
        uint8_t reg = (uint8_t)(r[1] + pattern[mode & 7][i & 3]);
        b_bus_write(reg, read(a));
        if (!(mode & 0x08)) a = (a & 0xFF0000) | ((a + ((mode & 0x10) ? -1 : 1)) & 0xFFFF);
      }
      r[5] = r[6] = 0;
    }
  }

  uint8_t read(uint32_t address) { return open_bus = read_uncached(address); }

  uint8_t read_uncached(uint32_t address) {
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t low = (uint16_t)address;
    if (bank == 0x7E || bank == 0x7F) return wram[address & 0x1FFFF];
    if ((bank & 0x7F) < 0x40 && low < 0x2000) return wram[low];
    if (low >= 0x8000 || (bank & 0x7F) >= 0x40) {
      uint32_t offset = ((uint32_t)(bank & 0x7F) << 15) | (low & 0x7FFF);
      return rom[offset % rom.size()];
    }
    if (low == 0x4210) {
      uint8_t v = (uint8_t)(nmi_flag << 7 | (open_bus & 0x70) | 0x02);
      nmi_flag = 0;
      return v;
    }
    if (low == 0x4212) return frame_position() >= kVblankStart ? 0x80 : 0x00;
    if (low == 0x2180) return wram[wram_port++ & 0x1FFFF];
    return io[low - 0x2000];
  }

  void write(uint32_t address, uint8_t value) {
    open_bus = value;
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t low = (uint16_t)address;
    if (bank == 0x7E || bank == 0x7F) {
      wram[address & 0x1FFFF] = value;
      return;
    }
    if ((bank & 0x7F) >= 0x40 || low >= 0x8000) return;
    if (low < 0x2000) {
      wram[low] = value;
      return;
    }
    io[low - 0x2000] = value;
    if (low >= 0x2100 && low < 0x2200) b_bus_write((uint8_t)low, value);
    if (low == 0x420B) run_dma(value);
  }

  // Runs whole frames (the NMI fires at the start of vblank when $4200 enables it) until the
  // tilemap has not changed for `settle` frames or `limit` frames have run; returns frames run.
  int run_until_settled(int limit, int settle) {
    std::string last = tilemap_text();
    int unchanged = 0, frames = 0;
    while (frames < limit && unchanged < settle && !cpu->stopped) {
      uint64_t frame_end = (cycles / kCpuCyclesPerFrame + 1) * kCpuCyclesPerFrame;
      bool nmi_sent = false;
      while (cycles < frame_end && !cpu->stopped) {
        if (!nmi_sent && frame_position() >= kVblankStart) {
          nmi_sent = true;
          nmi_flag = 1;
          if (io[0x4200 - 0x2000] & 0x80) cpu->nmi_wanted = 1;
        }
        cycles += cpu_step(cpu);
      }
      frames++;
      std::string now = tilemap_text();
      unchanged = now == last ? unchanged + 1 : 0;
      last = now;
    }
    return frames;
  }

  std::string tilemap_text() const {
    std::string text;
    for (uint32_t a = 0xF800; a < 0x10000; a += 2)
      text.push_back(vram[a] >= 0x20 && vram[a] < 0x7F ? (char)vram[a] : ' ');
    return text;
  }
};

uint8_t console_read(void* ctx, uint32_t address) { return static_cast<MiniConsole*>(ctx)->read(address); }
void console_write(void* ctx, uint32_t address, uint8_t value) {
  static_cast<MiniConsole*>(ctx)->write(address, value);
}

std::vector<std::string> cartridges() {
  std::vector<std::string> names;
  std::string dir = tw_test::testdata_path("roms/cputest/CPU");
  if (dir.empty()) return names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
    if (entry.path().extension() == ".sfc") names.push_back(entry.path().parent_path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The text a cartridge's last page must show: the last "Opcode: $xx" header in its ROM, or, for
// the single-page cartridges, the number of times "PASS" shows (MSC also asks for a reset "to PASS
// STP", which leaves STP's own line empty).
std::string last_opcode_header(const std::vector<uint8_t>& rom) {
  const std::string text(rom.begin(), rom.end());
  size_t at = text.rfind("Opcode: $");
  return at == std::string::npos ? std::string() : text.substr(at, 11);
}

size_t count_of(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
  return n;
}

struct SinglePage {
  const char* name;
  size_t passes;
};
const SinglePage kSinglePages[] = {{"BRA", 10}, {"JMP", 8}, {"MSC", 6}, {"PSR", 9}, {"RET", 3}};

class Cpu65816Cartridges : public ::testing::TestWithParam<std::string> {};

TEST_P(Cpu65816Cartridges, ReachTheLastPageWithoutFail) {
  TW_REQUIRE_TESTDATA("roms/cputest/CPU", dir);
  const std::string name = GetParam();
  auto console = std::make_unique<MiniConsole>();
  console->rom = tw_test::read_file(dir + "/" + name + "/CPU" + name + ".sfc");
  ASSERT_FALSE(console->rom.empty());
  console->cpu = cpu_create(console.get(), console_read, console_write);
  cpu_set_brk_report(console->cpu, 0);
  cpu_reset(console->cpu);
  // The longest cartridge settles after about 80 frames; 30 quiet frames mark its last page.
  console->run_until_settled(600, 30);
  std::free(console->cpu);
  const std::string screen = console->tilemap_text();

  EXPECT_EQ(screen.find("FAIL"), std::string::npos) << screen;
  const std::string header = last_opcode_header(console->rom);
  if (!header.empty()) {
    EXPECT_NE(screen.find(header), std::string::npos) << "did not reach the page of " << header << ": " << screen;
    EXPECT_GT(count_of(screen, "PASS"), 0u) << screen;
  }
  for (const SinglePage& page : kSinglePages) {
    if (name == page.name) {
      EXPECT_EQ(count_of(screen, "PASS"), page.passes) << screen;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cpu, Cpu65816Cartridges, ::testing::ValuesIn(cartridges()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Cpu65816Cartridges);

// Keeps a visible skip (or a CI failure) when the data folder is absent and the table is empty.
TEST(Cpu65816CartridgesData, Present) {
  TW_REQUIRE_TESTDATA("roms/cputest/CPU", dir);
  EXPECT_FALSE(cartridges().empty());
}

}  // namespace
