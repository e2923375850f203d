#!/usr/bin/env bash
# Work per guest frame, counted by callgrind (instructions, stable across machines, unlike times):
# bench/frame_work.sh [build dir]. Each ROM runs FRAMES (200) and 10 guest frames under callgrind;
# the difference over FRAMES - 10 leaves out the machine creation and ROM loading. The rows of
# ../shared/testdata (TW_SHARED) are skipped, with a line, where that folder is absent.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
FRAMES=${FRAMES:-200}
runner="$BUILD_DIR/bench/snes_frames"
data="${TW_SHARED:-../shared}/testdata/roms"
[ -x "$runner" ] || { echo "frame_work.sh: build $runner first (cmake --build $BUILD_DIR --target snes_frames)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "frame_work.sh: valgrind is needed (scripts/setup-deps.sh installs it)" >&2; exit 2; }
roms=(
  "HelloWorld|$data/ppu/HelloWorld/HelloWorld.sfc"
  "8bpp 64x64 BG map|$data/ppu/BGMAP/8x8/8BPP/64x64/8x8BGMap8BPP64x64.sfc"
  "WaveHDMA|$data/ppu/HDMA/WaveHDMA/WaveHDMA.sfc"
  "spc_smp|$data/apu/spc_smp.sfc"
  "GSU plot loop|$BUILD_DIR/fixtures/gsu_plot_loop.sfc"
  "GSU plot + DMA|$BUILD_DIR/fixtures/gsu_plot_dma.sfc"
  "GSU + upper WRAM|$BUILD_DIR/fixtures/gsu_upper_wram.sfc"
  "Mode7 RotZoom|$data/ppu/Mode7/RotZoom/RotZoom.sfc"
  "Mode7 Perspective|$data/ppu/Mode7/Perspective/Perspective.sfc"
  "Mode7 EXTBG sprites|$BUILD_DIR/fixtures/mode7_extbg.sfc"
  "Mode7 window math|$BUILD_DIR/fixtures/mode7_window_math.sfc"
  "Mode7 outside|$BUILD_DIR/fixtures/mode7_outside.sfc"
  "Mode7 HDMA matrix|$BUILD_DIR/fixtures/mode7_perspective_hdma.sfc"
  "sa1_both_cpus|$BUILD_DIR/fixtures/sa1_both_cpus.sfc"
  "mode4_scene|$BUILD_DIR/fixtures/mode4_scene.sfc"
  "mode5_scene|$BUILD_DIR/fixtures/mode5_scene.sfc"
  "mode6_scene|$BUILD_DIR/fixtures/mode6_scene.sfc"
)
count() {  # instructions callgrind collected for one run of $2 frames of ROM $1
  local out
  out=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$runner" "$1" "$2" 2>&1 >/dev/null)
  echo "$out" | sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | tail -1
}
[ -d "$data" ] || echo "frame_work.sh: no $data (a clone without ../shared; TW_SHARED names another): its rows are skipped"
printf '%-20s %16s\n' "ROM" "instr/frame"
for entry in "${roms[@]}"; do
  name=${entry%%|*}
  rom=${entry#*|}
  [ -d "$data" ] || [ "${rom#"$data"/}" = "$rom" ] || continue
  [ -f "$rom" ] || { printf '%-20s %16s\n' "$name" "(missing)"; continue; }
  long=$(count "$rom" "$FRAMES")
  short=$(count "$rom" 10)
  printf '%-20s %16d\n' "$name" $(( (long - short) / (FRAMES - 10) ))
done
# General DMA: instructions per byte over 24 transfers of 32 KiB (WRAM and ROM to VRAM).
dma_runner="$BUILD_DIR/bench/dma_bytes"
dma_rom="$BUILD_DIR/fixtures/minimal_lorom.sfc"
if [ -x "$dma_runner" ] && [ -f "$dma_rom" ]; then
  dma_count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$dma_runner" "$dma_rom" "$1" 2>&1 >/dev/null |
                sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | tail -1; }
  long=$(dma_count 26)
  short=$(dma_count 2)
  printf '%-20s %16d\n' "general DMA instr/byte" $(( (long - short) / (24 * 32768) ))
fi
