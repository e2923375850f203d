// Per-frame presentation cost: composition into the staging buffer, blending, and the copy into the
// backend's buffer (a plain memory backend, so only the host's own work is measured).
#include <benchmark/benchmark.h>

#include <vector>

#include "host/video/output.h"
#include "host/video/present.h"

static std::vector<uint32_t> g_backend_pixels;

static void MemoryBegin(int w, int h, uint32_t** pixels, int* pitch) {
  // The buffer is resized to whatever size the presenter asks for, and the pitch below is in
  // bytes.
  g_backend_pixels.resize(size_t(w) * h);
  *pixels = g_backend_pixels.data();
  *pitch = w * 4;
}
static void MemoryEnd() {}
// The backend always reports a 1280 × 720 output.
static void MemorySize(int* w, int* h) { *w = 1280, *h = 720; }

static void BM_PresentFrame(benchmark::State& state) {
  g_output_ops = OutputBackendOps{nullptr, nullptr, MemorySize, MemoryBegin, MemoryEnd, nullptr};
  g_video_title.width = int32_t(state.range(0));
  g_video_title.widescreen_capable = 1;
  g_video_settings.frame_blend = uint8_t(state.range(1));
  // Called after frame_blend is set, so the presenter uses the setting under test.
  UpdateFrameBlend();
  std::vector<uint32_t> frame(size_t(state.range(0)) * 224, 0x00336699);
  uint32_t host_frame = 1;
  for (auto _ : state) {
    // The frame counter advances each iteration, so every call presents a new frame.
    PresentSource source = {frame.data(), frame.size(), int32_t(state.range(0)), host_frame, host_frame};
    PresentFrame(&source);
    ++host_frame;
    benchmark::DoNotOptimize(g_backend_pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}
// Arguments are width and frame blend: 256 without blend, 256 with blend, and the 384-wide
// widescreen frame with blend.
BENCHMARK(BM_PresentFrame)->Args({256, 0})->Args({256, 1})->Args({384, 1});

static void BM_FrameBlendApply(benchmark::State& state) {
  FrameBlend* history = FrameBlendCreate();
  std::vector<uint32_t> frame(256 * 224, 0x00336699);
  for (auto _ : state) {
    // The stride is in bytes: 256 pixels × 4.
    FrameBlendApply(history, frame.data(), 256, 224, 256 * 4);
    benchmark::DoNotOptimize(frame.data());
  }
  FrameBlendDestroy(history);
  state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 224 * 4);
}
BENCHMARK(BM_FrameBlendApply);

BENCHMARK_MAIN();
