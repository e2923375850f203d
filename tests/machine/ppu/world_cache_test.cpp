// Widescreen world cache: the per-frame copy of the visible tilemap, VRAM writes placed by the
// camera, lookups beyond the screen edges, clearing, and positions outside the 4096 x 512 world.
#include <gtest/gtest.h>

#include "machine/ppu/ppu.h"
#include "machine/ppu/world_cache.h"

namespace {

constexpr uint16_t kMapBase = 0x0400;
constexpr uint16_t kMiss = 0xBEEF;  // the VRAM entry a lookup falls back to

class WorldCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ppu = ppu_create();
    ASSERT_NE(ppu, nullptr);
    ppu->regs.bgmode = 0x01;
    ppu->regs.bgsc[0] = (uint8_t)(kMapBase >> 8);
    fill_map(0);
    ws_world_clear();
  }
  void TearDown() override {
    ws_world_clear();
    ppu_destroy(ppu);
  }
  // Each map entry names its tilemap column and row, plus a generation tag.
  void fill_map(int tag) {
    for (int c = 0; c < 64; ++c)
      for (int r = 0; r < 32; ++r) ppu->vram[map_address(c, r)] = entry(c, r, tag);
  }
  static uint16_t entry(int c, int r, int tag) { return (uint16_t)(tag << 12 | r << 6 | c); }
  static uint16_t map_address(int c, int r) { return (uint16_t)(kMapBase + (c >= 32 ? 0x400 : 0) + r * 32 + (c & 31)); }
  // One frame of the title glue: camera, the BG1 scroll equal to it, the update.
  void frame(int32_t camera_x, int32_t camera_y) {
    ws_world_enable_layer(0, camera_x, camera_y);
    ws_world_set_scroll(0, camera_x & 0x3FF, camera_y & 0x3FF);
    ws_world_update(ppu);
  }
  // The entry drawn at screen x on screen line 0 (camera Y as the scroll).
  uint16_t at(int32_t screen_x) { return ws_world_lookup_tile(0, screen_x, ws_world_scroll_y(0), 0, 0, kMiss); }

  Ppu* ppu = nullptr;
};

TEST_F(WorldCacheTest, CameraAt256FillsWorldColumns32To63) {
  frame(256, 0);
  EXPECT_TRUE(ws_world_layer_active(0));
  EXPECT_FALSE(ws_world_layer_active(1));
  EXPECT_EQ(at(-8), kMiss);  // world column 31 was never on screen
  fill_map(1);
  frame(512, 0);
  // Columns 32-63 keep what the map showed while the camera stood at 256.
  EXPECT_EQ(at(-256), entry(0, 0, 0));
  EXPECT_EQ(at(-8), entry(31, 0, 0));
  EXPECT_EQ(at(-264), kMiss);
  EXPECT_EQ(at(256), kMiss);
}

TEST_F(WorldCacheTest, TilesOnScreenAlwaysComeFromVram) {
  frame(256, 0);
  fill_map(1);
  frame(256, 0);
  for (int x : {0, 8, 120, 248}) EXPECT_EQ(at(x), kMiss) << x;
  // A tile reaching past the right edge is looked up (world column 32 + 31 at camera 256).
  EXPECT_EQ(at(250), entry(31, 0, 1));
}

TEST_F(WorldCacheTest, ClearForgetsEverythingAndTurnsLayersOff) {
  frame(256, 0);
  frame(512, 0);
  ASSERT_EQ(at(-8), entry(31, 0, 0));
  ws_world_clear();
  EXPECT_FALSE(ws_world_layer_active(0));
  EXPECT_EQ(at(-8), kMiss);
  frame(512, 0);
  EXPECT_EQ(at(-8), kMiss);
  EXPECT_EQ(at(-256), kMiss);
}

TEST_F(WorldCacheTest, VramWritesLandByCameraAndOnlyInsideTheLayersMap) {
  ppu->regs.bgsc[0] = (uint8_t)((kMapBase >> 8) | 1);  // 64 tiles wide
  frame(0, 0);
  frame(8, 0);  // moving right: a write to the other half belongs to the next page
  // Tilemap column 33 (right half), row 2 is world column 33, just past the right edge.
  ws_world_store_tile(map_address(33, 2), 0x1234);
  EXPECT_EQ(ws_world_lookup_tile(0, 256, 16, 0, 0, kMiss), 0x1234);
  // Writes past either end of the map are not the layer's: had they been taken, they would
  // have landed on world (row 0, column 0) and (row 31, column 63).
  ws_world_store_tile((uint16_t)(kMapBase + 0x800), 0x5555);
  ws_world_store_tile((uint16_t)(kMapBase - 1), 0x6666);
  EXPECT_EQ(ws_world_lookup_tile(0, -8, 0, 0, 0, kMiss), entry(0, 0, 0));
  EXPECT_EQ(ws_world_lookup_tile(0, 63 * 8 - 8, 31 * 8, 0, 0, kMiss), kMiss);
}

// A wide map with the camera moving left at column 0: a write to the other half belongs to page
// -1, a negative world column. It must be dropped, not stored one row up or before the cells.
TEST_F(WorldCacheTest, NegativeWorldColumnsAreDropped) {
  ppu->regs.bgsc[0] = (uint8_t)((kMapBase >> 8) | 1);
  frame(8, 8);
  frame(0, 8);
  ws_world_store_tile(map_address(32, 1), 0x4321);  // world (row 1, column -32)
  frame(8, 0);
  frame(0, 0);
  ws_world_store_tile(map_address(32, 0), 0x4321);  // world (row 0, column -32): before the cells
  // Row 1 column -32 would have been row 0 column 4064 in the linear cell index.
  frame(4065 * 8, 0);
  EXPECT_EQ(at(-8), kMiss);
}

TEST_F(WorldCacheTest, PositionsBeyondTheWorldAreDropped) {
  frame(4088 * 8, 0);  // columns 4088-4119: the last 24 do not exist
  EXPECT_EQ(at(-8), kMiss);
  frame(4090 * 8, 0);
  EXPECT_EQ(at(-16), entry(4088 & 31, 0, 0));
  EXPECT_EQ(at(64), kMiss);  // on screen
  EXPECT_EQ(at(6 * 8 + 256), kMiss);  // column 4096 + 32: outside
  frame(0, 500 * 8);  // rows 500-528: the last 17 do not exist
  ws_world_store_tile(map_address(3, 0), 0x7777);  // world row 512
  frame(-64, -64);  // a negative camera puts every copied tile outside
  EXPECT_EQ(at(-8), kMiss);
}

}  // namespace
