// Behaviour fingerprint of a cartridge run: frame_hash ROM N [margin]. Runs N guest frames with the
// line renderer on and prints one line per frame with a hash of the picture, of the drained S-DSP
// output, of the whole machine as a save state (CPU, WRAM, VRAM, ARAM, DSP, DMA, coprocessors,
// clocks) and of the WRAM alone. Two builds that print the same lines behave the same; used to
// check that speed work changes nothing. A margin (0-272) widens the picture on both sides.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_machine.h"
#include "game/title_glue.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/audio/audio_ring.h"
#include "runtime/bridge/game_info.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/state/savestate.h"
#include "runtime/interp_state.h"
#include "machine/cpu/cpu65816.h"

namespace {

uint64_t hash_bytes(const void* data, size_t size, uint64_t h = 0x9E3779B97F4A7C15ull) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: frame_hash ROM N [margin]\n");
    return 2;
  }
  const long frames = std::strtol(argv[2], nullptr, 10);
  const int margin = argc == 4 ? std::atoi(argv[3]) : 0;
  if (frames < 1 || margin < 0 || margin > 272) {
    std::fprintf(stderr, "frame_hash: bad frame count or margin\n");
    return 2;
  }
  std::vector<uint8_t> rom;
  Snes* snes = bench_load_machine("frame_hash", argv[1], &rom);
  if (!snes) return 1;
  const int width = 256 + 2 * margin;
  std::vector<uint32_t> pixels((size_t)width * 224);
  if (snes->ppu) {
    ppu_set_output(snes->ppu, pixels.data(), width * 4, kPpuFlagLineRenderer);
    ppu_set_widescreen_margin(snes->ppu, (uint16_t)margin);
  }
  std::vector<uint8_t> state(kSaveStateMaxSize);
  std::vector<int16_t> audio;
  for (long i = 0; i < frames; ++i) {
    snes_run_frame((uint32_t)((i * 37) >> 4) & 0xFFF);
    g_thornwake_game_info.render_frame();
    audio.clear();
    if (const AudioRing* ring = snes_audio_ring()) {
      const uint32_t available = audio_ring_frames_available(ring);
      for (uint32_t k = 0; k < available; ++k) {
        int16_t l, r;
        audio_ring_peek_frame(ring, k, &l, &r);
        audio.push_back(l);
        audio.push_back(r);
      }
      audio_ring_consume_frames(ring, available);
    }
    const size_t state_size = savestate_save_memory(state.data(), state.size());
    std::printf("%ld pic %016llx audio %zu %016llx state %zu %016llx wram %016llx\n", i,
                (unsigned long long)hash_bytes(pixels.data(), pixels.size() * 4), audio.size(),
                (unsigned long long)hash_bytes(audio.data(), audio.size() * 2), state_size,
                (unsigned long long)hash_bytes(state.data(), state_size),
                (unsigned long long)(snes->wram ? hash_bytes(snes->wram, 131072) : 0));
    std::printf("  trace steps %llu %016llx edges %llu %016llx cpu %llu %llu\n",
                (unsigned long long)g_interp_step_count, (unsigned long long)hash_bytes(g_interp_steps, sizeof(InterpStep) * kInterpStepRing),
                (unsigned long long)g_interp_edge_count, (unsigned long long)hash_bytes(g_interp_edges, sizeof(InterpEdge) * kInterpEdgeRing),
                (unsigned long long)cpu_total_instructions(), (unsigned long long)cpu_total_cycles());
  }
  return 0;
}
