// Frame replay and the register-write ring, driven the way the frame driver and render pass do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "machine/ppu/replay.h"
#include "tests/machine/ppu/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::rgb;
using ppu_test::Scene;

struct Machine {
  uint16_t v = 225;
  int32_t frame = 0;
  uint8_t hdmaen = 0;
};

// The beam is always reported at dot 0 of line v.
void beam_of(void* ctx, uint16_t* h, uint16_t* v) {
  *h = 0;
  *v = static_cast<Machine*>(ctx)->v;
}
int32_t frame_of(void* ctx) { return static_cast<Machine*>(ctx)->frame; }
uint8_t hdmaen_of(void* ctx) { return static_cast<Machine*>(ctx)->hdmaen; }

class PpuReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Disarming first keeps an armed state left over from another test from carrying in.
    ppu_replay_disarm();
    PpuMachineHooks hooks{};
    hooks.ctx = &machine;
    hooks.beam_position = beam_of;
    hooks.frame_counter = frame_of;
    hooks.hdmaen_latch = hdmaen_of;
    ppu_set_machine_hooks(&hooks);
    // BG1: red everywhere, shown once TM enables it.
    s.reg(0x05, 0x01);
    s.reg(0x07, 0x04);
    s.reg(0x0B, 0x02);
    s.solid_tile(4, 0x2000, 1, 1);
    s.fill_map(0, 1);
    s.colour(0, bgr(0, 0, 9));
    s.colour(1, bgr(31, 0, 0));
    // INIDISP 0x80 starts in forced blank, so each test's own INIDISP write decides where BG1
    // appears.
    s.reg(0x00, 0x80);
  }
  void TearDown() override {
    ppu_replay_disarm();
    ppu_set_machine_hooks(nullptr);
  }

  // The beam returns to 225, overscan is latched and OAM reloaded, and then replay is armed to
  // record the frame's writes.
  void frame_start() {
    machine.v = 225;
    ppu_latch_overscan(s.ppu);
    ppu_vblank_oam_reload(s.ppu);
    ppu_replay_arm(s.ppu);
  }
  void write_at(int line, uint8_t reg, uint8_t value) {
    // The beam line is set before the write so that the write is logged at that line.
    machine.v = (uint16_t)line;
    ppu_write(s.ppu, reg, value);
  }
  void hdmaen_at(int line, uint8_t value) {
    machine.hdmaen = value;
    // HDMAEN changes are logged directly with their line, while machine.hdmaen follows them as the
    // live latch.
    ppu_replay_log(kPpuRegHdmaen, (uint16_t)line, value);
  }
  void frame_end() {
    machine.v = 225;
    ppu_replay_snapshot();
  }
  // The render pass; returns the (display line, value) of each HDMAEN hand-off.
  std::vector<std::pair<int, uint8_t>> render_pass() {
    std::vector<std::pair<int, uint8_t>> handed;
    ppu_replay_begin(s.ppu);
    for (int line = 1; line <= 224; ++line) {
      ppu_replay_to_line(s.ppu, line - 1);
      uint8_t value;
      if (ppu_replay_take_hdmaen(&value)) handed.emplace_back(line, value);
      if (line == 1) ppu_run_line(s.ppu, 0);
      ppu_run_line(s.ppu, line);
    }
    ppu_replay_end(s.ppu);
    machine.frame++;
    return handed;
  }

  Machine machine;
  Scene s;
};

constexpr uint32_t kRedFull = 0xFF0000;
// 7 of 15 brightness puts 7 * 255 / 15 = 119 in the red byte.
constexpr uint32_t kRedLevel7 = (7 * 255 / 15) << 16;

TEST_F(PpuReplay, WritesLandOnTheirLinesAndSurviveThePass) {
  frame_start();
  write_at(230, 0x00, 0x0F);  // vblank: before every line
  write_at(0, 0x2C, 0x01);    // line 0: from display line 1
  write_at(100, 0x00, 0x07);  // from display line 101
  write_at(224, 0x00, 0x0F);  // after the last line: only the live block
  write_at(224, 0x2C, 0x00);
  write_at(224, 0x0D, 0x21);
  // Live registers and latches are captured before the pass. Replay must restore them exactly,
  // including the line-224 writes that no display line saw.
  PpuRegisters live = s.ppu->regs;
  uint8_t latches[3] = {s.ppu->scroll_latch, s.ppu->hscroll_latch, s.ppu->mode7_latch};
  frame_end();
  render_pass();

  EXPECT_EQ(s.px(1, 10), kRedFull);
  EXPECT_EQ(s.px(100, 10), kRedFull);
  EXPECT_EQ(s.px(101, 10), kRedLevel7);
  EXPECT_EQ(s.px(224, 10), kRedLevel7);
  EXPECT_EQ(0, memcmp(&live, &s.ppu->regs, sizeof live));
  EXPECT_EQ(s.ppu->regs.inidisp, 0x0F);
  EXPECT_EQ(s.ppu->regs.tm, 0x00);
  EXPECT_EQ(s.ppu->scroll_latch, latches[0]);
  EXPECT_EQ(s.ppu->hscroll_latch, latches[1]);
  EXPECT_EQ(s.ppu->mode7_latch, latches[2]);

  // Next frame starts from what the guest left: backdrop at full brightness, then dimmed.
  frame_start();
  write_at(50, 0x00, 0x03);
  frame_end();
  render_pass();
  EXPECT_EQ(s.px(50, 10), rgb(bgr(0, 0, 9)));
  EXPECT_EQ(s.px(51, 10), (uint32_t)(3 * ((9 << 3) | (9 >> 2)) / 15));
}

TEST_F(PpuReplay, OverflowedWritesStillReachTheLiveBlock) {
  frame_start();
  write_at(240, 0x00, 0x0F);
  for (int i = 0; i < 5000; ++i) write_at(10, 0x2C, (uint8_t)(i & 0x1F));
  EXPECT_EQ(ppu_replay_overflow_count(), 5000 + 1 - kPpuReplayCapacity);
  write_at(20, 0x0F, 0x44);
  PpuRegisters live = s.ppu->regs;
  frame_end();
  render_pass();
  EXPECT_EQ(0, memcmp(&live, &s.ppu->regs, sizeof live));
  // 4999 & 0x1F is 7: the last write still reaches the live block despite the overflow.
  EXPECT_EQ(s.ppu->regs.tm, 4999 & 0x1F);
}

TEST_F(PpuReplay, HdmaenHandOff) {
  machine.hdmaen = 0x01;
  frame_start();
  write_at(230, 0x00, 0x0F);
  hdmaen_at(10, 0x03);
  hdmaen_at(10, 0x07);
  hdmaen_at(120, 0x00);
  frame_end();
  ppu_replay_begin(s.ppu);
  uint8_t start = 0xFF;
  // The frame-start value is available only between begin and end.
  ASSERT_EQ(ppu_replay_frame_start_hdmaen(&start), 1);
  EXPECT_EQ(start, 0x01);  // the frame's start, not the live latch (0x00)
  ppu_replay_end(s.ppu);
  EXPECT_EQ(ppu_replay_frame_start_hdmaen(&start), 0);

  std::vector<std::pair<int, uint8_t>> handed = render_pass();
  std::vector<std::pair<int, uint8_t>> expect = {{11, 0x07}, {121, 0x00}};
  EXPECT_EQ(handed, expect);
  uint8_t value;
  EXPECT_EQ(ppu_replay_take_hdmaen(&value), 0);
}

TEST_F(PpuReplay, BeforeTheFirstVblankTheArmingBufferIsReplayed) {
  // With no frame_end there is no snapshot, so the pass replays the buffer that is still being
  // armed.
  frame_start();
  write_at(5, 0x00, 0x0F);
  write_at(5, 0x2C, 0x01);
  render_pass();
  EXPECT_EQ(s.px(5, 0), 0u);  // forced blank up to line 5
  EXPECT_EQ(s.px(6, 0), kRedFull);
  EXPECT_EQ(s.ppu->regs.tm, 0x01);
}

struct PassLog {
  Scene* scene;
  std::vector<std::string> events;
};

TEST_F(PpuReplay, RenderFrameHandsHdmaTheFrameStartAndLetsItWinOverVblankWrites) {
  machine.hdmaen = 0x01;
  frame_start();
  write_at(230, 0x00, 0x0F);
  write_at(240, 0x2C, 0x00);  // vblank write to a register HDMA also feeds
  hdmaen_at(240, 0x03);
  write_at(50, 0x2C, 0x00);
  frame_end();

  PassLog log{&s, {}};
  PpuRenderPassHooks hooks{};
  hooks.ctx = &log;
  hooks.hdma_write_enable = [](void* ctx, uint8_t value) {
    static_cast<PassLog*>(ctx)->events.push_back("enable " + std::to_string(value));
  };
  hooks.hdma_init_frame = [](void* ctx) { static_cast<PassLog*>(ctx)->events.push_back("init"); };
  // The first call after init writes TM 0x01 as HDMA; later calls log a single "line" entry
  // instead of one per line.
  hooks.hdma_run_line = [](void* ctx) {
    PassLog* log = static_cast<PassLog*>(ctx);
    if (log->events.back() == "init") {
      log->events.push_back("line 0");
      g_ppu_write_source = kPpuWriteSourceHdma;
      ppu_write(log->scene->ppu, 0x2C, 0x01);
      g_ppu_write_source = kPpuWriteSourceCpu;
    } else if (log->events.back() != "line") {
      log->events.push_back("line");
    }
  };
  ppu_render_frame(s.ppu, &hooks);

  std::vector<std::string> expect = {"enable 1", "enable 3", "init", "line 0", "line"};
  EXPECT_EQ(log.events, expect);
  EXPECT_EQ(s.px(1, 0), kRedFull);   // HDMA's TM, not the vblank write
  EXPECT_EQ(s.px(50, 0), kRedFull);
  EXPECT_EQ(s.px(51, 0), rgb(bgr(0, 0, 9)));
  EXPECT_EQ(s.ppu->regs.tm, 0x00);   // the guest's last write, not HDMA's
}

// The console's first HDMA transfer happens in line 0's H-blank: line 1 shows it, and the transfer
// made after line 1 shows from line 2 on (a one-line table entry lasts one line).
TEST_F(PpuReplay, RenderFrameRunsLineZerosHdmaBeforeLineOne) {
  frame_start();
  write_at(230, 0x00, 0x0F);
  frame_end();
  PassLog log{&s, {}};
  PpuRenderPassHooks hooks{};
  hooks.ctx = &log;
  hooks.hdma_run_line = [](void* ctx) {
    PassLog* log = static_cast<PassLog*>(ctx);
    g_ppu_write_source = kPpuWriteSourceHdma;
    ppu_write(log->scene->ppu, 0x2C, log->events.empty() ? 0x01 : 0x00);
    g_ppu_write_source = kPpuWriteSourceCpu;
    log->events.push_back("line");
  };
  ppu_render_frame(s.ppu, &hooks);
  EXPECT_EQ(log.events.size(), 225u);  // line 0 and lines 1-224
  EXPECT_EQ(s.px(1, 0), kRedFull);
  EXPECT_EQ(s.px(2, 0), rgb(bgr(0, 0, 9)));
}

TEST_F(PpuReplay, LineKeysOrderVblankFirst) {
  EXPECT_EQ(ppu_replay_line_key(230), 5);
  EXPECT_EQ(ppu_replay_line_key(0), 37);
  EXPECT_EQ(ppu_replay_line_key(224), 261);
  EXPECT_EQ(ppu_replay_line_key(261), 36);
}

TEST_F(PpuReplay, MemoryPortsAreNotReplayed) {
  frame_start();
  write_at(230, 0x00, 0x0F);
  write_at(230, 0x2C, 0x01);
  // Port 0x21 selects CGRAM entry 1, and the two 0x22 writes store 0x03E0, the green bgr(0, 31,
  // 0).
  write_at(100, 0x21, 1);  // CGRAM colour 1 becomes green mid-frame: every line sees it
  write_at(100, 0x22, 0xE0);
  write_at(100, 0x22, 0x03);
  frame_end();
  render_pass();
  EXPECT_EQ(s.px(1, 0), rgb(bgr(0, 31, 0)));
  EXPECT_EQ(s.px(224, 0), rgb(bgr(0, 31, 0)));
}

TEST_F(PpuReplay, DisarmedReplayRendersTheLiveBlock) {
  s.reg(0x00, 0x0F);
  s.reg(0x2C, 0x01);
  render_pass();
  EXPECT_EQ(s.px(1, 0), kRedFull);
}

TEST_F(PpuReplay, RingQueryCarriesLateWritesIntoTheNextFrame) {
  machine.frame = 1007;
  // Frame 1007 has run its last display line, so the write with the beam at 240 is recorded in
  // frame 1008 as line -1.
  ppu_run_line(s.ppu, 224);
  write_at(240, 0x2C, 0x11);  // after the last display line of frame 1007
  write_at(240, 0x18, 0x99);  // data port: not in the ring
  machine.frame = 1008;
  write_at(10, 0x2D, 0x22);
  ppu_run_line(s.ppu, 0);
  ppu_run_line(s.ppu, 1);
  write_at(20, 0x2E, 0x33);

  PpuWriteRecord out[8];
  int32_t wrapped = -1;
  int32_t n = ppu_reg_log_query(1008, out, 8, &wrapped);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(wrapped, 0);
  // Register numbers are recorded with 0x2100 added.
  EXPECT_EQ(out[0].reg, 0x212C);
  EXPECT_EQ(out[0].frame, 1008u);
  EXPECT_EQ(out[0].line, -1);
  EXPECT_EQ(out[1].reg, 0x212D);
  EXPECT_EQ(out[1].line, 0);
  EXPECT_EQ(out[2].reg, 0x212E);
  EXPECT_EQ(out[2].line, 2);
  EXPECT_EQ(out[2].source, kPpuWriteSourceCpu);
  // A one-record buffer returns one record, and the wrapped pointer may be null.
  EXPECT_EQ(ppu_reg_log_query(1008, out, 1, nullptr), 1);
}

}  // namespace
