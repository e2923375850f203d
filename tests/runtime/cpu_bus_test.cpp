// The CPU bus over byte-built LoROM and HiROM images: values, open bus, battery RAM aliasing,
// word reads at mapping seams and image ends, I/O routing, MEMSEL and the empty machine.
#include "runtime/cpu_bus.h"

#include <gtest/gtest.h>

#include <cstring>

#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"
#include "tests/runtime/runtime_machine.h"

namespace {

using runtime_test::build_image;
using runtime_test::load_machine;

class CpuBusTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_audio_pump_hooks = AudioPumpHooks{};
    g_memsel = 0;
    runtime_test::drop_machine();
  }
  std::vector<uint8_t> rom_;
  bool load(uint32_t size, uint8_t map_mode, uint8_t sram_code) {
    rom_ = build_image(size, map_mode, sram_code);
    return load_machine(rom_);
  }
};

struct RomCase {
  uint32_t address;
  uint32_t offset;
};

TEST_F(CpuBusTest, LoRomValuesAndMirrors) {
  ASSERT_TRUE(load(0x10000, 0x20, 3));
  const RomCase cases[] = {{0x008000, 0x0000}, {0x00FFFF, 0x7FFF}, {0x018000, 0x8000}, {0x808123, 0x0123},
                           {0x818000, 0x8000}, {0x028000, 0x0000}, {0xC08000, 0x0000}};
  for (const RomCase& c : cases) {
    EXPECT_EQ(cpu_bus_read8(&g_cpu, c.address >> 16, c.address & 0xFFFF), rom_[c.offset]) << std::hex << c.address;
    EXPECT_EQ(g_cpu.open_bus, rom_[c.offset]);
  }
}

TEST_F(CpuBusTest, HiRomValues) {
  ASSERT_TRUE(load(0x20000, 0x21, 3));
  const RomCase cases[] = {{0xC00000, 0x00000}, {0xC0FFFF, 0x0FFFF}, {0xC10000, 0x10000},
                           {0x008000, 0x08000}, {0x018000, 0x18000}, {0x40ABCD, 0x0ABCD}};
  for (const RomCase& c : cases)
    EXPECT_EQ(cpu_bus_read8(&g_cpu, c.address >> 16, c.address & 0xFFFF), rom_[c.offset]) << std::hex << c.address;
}

TEST_F(CpuBusTest, WordReadsResolveEachByteAtSeamsAndImageEnds) {
  ASSERT_TRUE(load(0x20000, 0x21, 0));
  // $C0:FFFF: the next byte wraps to $C0:0000, not the first byte of bank $C1.
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0xC0, 0xFFFF), rom_[0xFFFF] | rom_[0x0000] << 8);
  // The last byte of the image: no read past the buffer.
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0xC1, 0xFFFF), rom_[0x1FFFF] | rom_[0x10000] << 8);
  EXPECT_EQ(g_cpu.open_bus, rom_[0x10000]);
  // Inside a page both bytes come from one mapping.
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0xC1, 0x1234), rom_[0x11234] | rom_[0x11235] << 8);

  ASSERT_TRUE(load(0x10000, 0x20, 0));
  // LoROM $01:FFFF: the high byte is WRAM $0000 (same bank, low mirror), not ROM.
  g_ram[0] = 0x5A;
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0x81, 0xFFFF), rom_[0xFFFF] | 0x5A << 8);
  // $00:7FFF sits in the LoROM open-bus hole, $00:8000 in ROM.
  cpu_bus_read8(&g_cpu, 0x00, 0x8001);
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0x00, 0x7FFF), rom_[1] | rom_[0] << 8);
}

TEST_F(CpuBusTest, WramWordsWrapInsideTheirBank) {
  ASSERT_TRUE(load(0x8000, 0x20, 0));
  g_ram[0xFFFF] = 0x11;
  g_ram[0x0000] = 0x22;
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0x7E, 0xFFFF), 0x2211);
  cpu_bus_write16(&g_cpu, 0x7F, 0xFFFF, 0xBBAA);
  EXPECT_EQ(g_ram[0x1FFFF], 0xAA);
  EXPECT_EQ(g_ram[0x10000], 0xBB);
  EXPECT_EQ(g_cpu.open_bus, 0xBB);
  // $00:1FFF: the high byte comes through the I/O path at $2000 (unmapped: the open bus, which is
  // the low byte just read).
  g_ram[0x1FFF] = 0x77;
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0x00, 0x1FFF), 0x7777);
}

TEST_F(CpuBusTest, LoRomOpenBusHoleAndUnmappedIo) {
  ASSERT_TRUE(load(0x8000, 0x20, 0));
  const uint8_t seen = cpu_bus_read8(&g_cpu, 0x00, 0x8005);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x6000), seen);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x2000), seen);  // MSU-1 window without an MSU-1
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x4000), seen);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x5000), seen);
  cpu_bus_write8(&g_cpu, 0x00, 0x9000, 0x42);  // ROM writes are dropped
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x9000), rom_[0x1000]);
}

TEST_F(CpuBusTest, LoRomBatteryRamIsMaskedBySize) {
  ASSERT_TRUE(load(0x10000, 0x20, 3));  // 8 KiB
  ASSERT_EQ(machine_sram_size(), 0x2000u);
  cpu_bus_write8(&g_cpu, 0x70, 0x0000, 0x9C);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x70, 0x0000), 0x9C);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x70, 0x2000), 0x9C);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0xF0, 0x4000), 0x9C);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x70, 0x8000), rom_[(0x70 * 0x8000) % 0x10000]);
  cpu_bus_write16(&g_cpu, 0x70, 0x1FFF, 0x1234);  // the high byte wraps to battery byte 0
  EXPECT_EQ(machine_sram()[0x1FFF], 0x34);
  EXPECT_EQ(machine_sram()[0x0000], 0x12);
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0x70, 0x1FFF), 0x1234);
}

TEST_F(CpuBusTest, HiRomBatteryRam) {
  ASSERT_TRUE(load(0x10000, 0x21, 3));
  cpu_bus_write8(&g_cpu, 0x20, 0x6001, 0x5E);
  EXPECT_EQ(machine_sram()[0x0001], 0x5E);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0xA0, 0x6001), 0x5E);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x21, 0x6001), 0x5E);  // 8 KiB: bank bits are masked away
}

TEST_F(CpuBusTest, MemselWriteSetsFastRomTiming) {
  ASSERT_TRUE(load(0x8000, 0x20, 0));
  cpu_bus_write8(&g_cpu, 0x00, 0x420D, 0xFF);
  EXPECT_EQ(g_memsel, 1);
  EXPECT_EQ(cpu_bus_access_cycles(0x808000), 6u);
  EXPECT_EQ(cpu_bus_access_cycles(0x008000), 8u);
  cpu_bus_write8(&g_cpu, 0x80, 0x420D, 0x00);
  EXPECT_EQ(g_memsel, 0);
  EXPECT_EQ(cpu_bus_access_cycles(0x808000), 8u);
}

TEST_F(CpuBusTest, IoAccessCountersAndCpuRegisters) {
  ASSERT_TRUE(load(0x8000, 0x20, 0));
  const uint64_t main_before = g_main_cycles;
  const uint64_t apu_before = g_apu_port_cycles;
  cpu_bus_write8(&g_cpu, 0x00, 0x4202, 12);
  cpu_bus_write8(&g_cpu, 0x00, 0x4203, 10);
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0x00, 0x4216), 120);
  EXPECT_EQ(g_main_cycles, main_before + 3 * 256);
  EXPECT_EQ(g_apu_port_cycles, apu_before);
  cpu_bus_read8(&g_cpu, 0x00, 0x2140);
  EXPECT_EQ(g_apu_port_cycles, apu_before + 256);
}

TEST_F(CpuBusTest, UndrivenStatusBitsReadAsOpenBus) {
  ASSERT_TRUE(load(0x8000, 0x20, 0));
  g_cpu.open_bus = 0x42;  // the high byte of the operand of BIT $4210
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x4210), 0x42);  // no NMI flag, CPU version 2, bit 6 floats
  g_cpu.open_bus = 0x7F;
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x4211), 0x7F);
  g_cpu.open_bus = 0x3E;
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x4212) & 0x3E, 0x3E);
  g_cpu.open_bus = 0xFF;
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x4214), 0x01);  // a fully driven register: the quotient
}

struct PortWrite {
  uint8_t port;
  uint8_t value;
};
std::vector<PortWrite> g_port_writes;
void capture_port_write(uint8_t port, uint8_t value) { g_port_writes.push_back({port, value}); }

TEST_F(CpuBusTest, WordWriteToApuPortsWritesPortOneFirst) {
  ASSERT_TRUE(load(0x8000, 0x20, 0));
  g_port_writes.clear();
  g_audio_pump_hooks.port_write = capture_port_write;
  cpu_bus_write16(&g_cpu, 0x00, 0x2140, 0xBBAA);
  ASSERT_EQ(g_port_writes.size(), 2u);
  EXPECT_EQ(g_port_writes[0].port, 1);
  EXPECT_EQ(g_port_writes[0].value, 0xBB);
  EXPECT_EQ(g_port_writes[1].port, 0);
  EXPECT_EQ(g_port_writes[1].value, 0xAA);
}

TEST_F(CpuBusTest, VramWordPathOnlyWithoutRemapAndWithHighByteIncrement) {
  EXPECT_TRUE(cpu_bus_vram_word_path_ok(0, 1));
  EXPECT_FALSE(cpu_bus_vram_word_path_ok(0, 0));
  EXPECT_FALSE(cpu_bus_vram_word_path_ok(1, 1));
  EXPECT_FALSE(cpu_bus_vram_word_path_ok(3, 1));

  ASSERT_TRUE(load(0x8000, 0x20, 0));
  Ppu* ppu = machine_snes()->ppu;
  ASSERT_NE(ppu, nullptr);
  struct Case {
    uint8_t vmain;
    uint16_t word_at_1000;
    uint16_t word_at_1001;
    uint16_t address_after;
  };
  // $80: one word, one increment. $00: advance after the low byte, so the high byte lands in the
  // next word. $81: advance by 32 after the high byte.
  const Case cases[] = {{0x80, 0xABCD, 0x0000, 0x1001}, {0x00, 0x00CD, 0xAB00, 0x1001}, {0x81, 0xABCD, 0x0000, 0x1020}};
  for (const Case& c : cases) {
    std::memset(ppu->vram, 0, sizeof ppu->vram);
    cpu_bus_write8(&g_cpu, 0x00, 0x2115, c.vmain);
    cpu_bus_write16(&g_cpu, 0x00, 0x2116, 0x1000);
    cpu_bus_write16(&g_cpu, 0x00, 0x2118, 0xABCD);
    EXPECT_EQ(ppu->vram[0x1000], c.word_at_1000) << std::hex << int(c.vmain);
    EXPECT_EQ(ppu->vram[0x1001], c.word_at_1001) << std::hex << int(c.vmain);
    EXPECT_EQ(ppu->vram_address, c.address_after) << std::hex << int(c.vmain);
  }
  // With remapping the bytes go through the byte path to the remapped address.
  std::memset(ppu->vram, 0, sizeof ppu->vram);
  cpu_bus_write8(&g_cpu, 0x00, 0x2115, 0x84);
  cpu_bus_write16(&g_cpu, 0x00, 0x2116, 0x1001);
  cpu_bus_write16(&g_cpu, 0x00, 0x2118, 0xABCD);
  EXPECT_EQ(ppu->vram[0x1001], 0x0000);
  EXPECT_EQ(ppu->vram[ppu_vram_remap(1, 0x1001) & 0x7FFF], 0xABCD);
}

TEST_F(CpuBusTest, EmptyMachineReadsOpenBusNeverNull) {
  runtime_test::load_empty_machine();
  g_cpu.open_bus = 0x3C;
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x8000), 0x3C);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0xC0, 0x0000), 0x3C);
  EXPECT_EQ(cpu_bus_read16(&g_cpu, 0x80, 0xFFFF) & 0xFF, 0x3C);
  EXPECT_NE(snes_rom_pointer(0x008000), nullptr);
  runtime_test::drop_machine();
  g_cpu.open_bus = 0x4D;
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x8000), 0x4D);
  EXPECT_EQ(cpu_bus_read8(&g_cpu, 0x00, 0x2137), 0x4D);
  cpu_bus_write8(&g_cpu, 0x00, 0x2100, 0x80);
  cpu_bus_write8(&g_cpu, 0x7E, 0x0010, 0x99);
  EXPECT_EQ(g_ram[0x10], 0x99);
}

TEST_F(CpuBusTest, PeekNeverTouchesIoOrTheOpenBus) {
  ASSERT_TRUE(load(0x8000, 0x20, 3));
  g_cpu.open_bus = 0x21;
  g_ram[0x1234] = 0x56;
  const uint64_t main_before = g_main_cycles;
  EXPECT_EQ(cpu_bus_peek8(0x00, 0x1234), 0x56);
  EXPECT_EQ(cpu_bus_peek8(0x00, 0x8003), rom_[3]);
  EXPECT_EQ(cpu_bus_peek8(0x00, 0x4210), 0x21);  // RDNMI would clear its flag on a real read
  EXPECT_EQ(cpu_bus_peek8(0x00, 0x2180), 0x21);  // WMDATA would advance its address
  EXPECT_EQ(g_cpu.open_bus, 0x21);
  EXPECT_EQ(g_main_cycles, main_before);
}

}  // namespace
