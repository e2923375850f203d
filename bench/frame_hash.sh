#!/usr/bin/env bash
# Behaviour fingerprints of many cartridges: bench/frame_hash.sh OUT_DIR [build dir]. Writes one
# file per ROM (and per widescreen margin) with frame_hash's per-frame lines; compare two builds'
# folders with diff -r. FRAMES (300) guest frames each.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: bench/frame_hash.sh OUT_DIR [build dir]}
BUILD_DIR=${2:-${BUILD_DIR:-build}}
FRAMES=${FRAMES:-300}
runner="$BUILD_DIR/bench/frame_hash"
[ -x "$runner" ] || { echo "frame_hash.sh: build $runner first" >&2; exit 2; }
mkdir -p "$out"
roms=()
while IFS= read -r f; do roms+=("$f"); done < <(find "${TW_SHARED:-../shared}/testdata/roms" "$BUILD_DIR/fixtures" -name '*.sfc' 2>/dev/null | sort)
run_one() {  # rom margin
  local name
  name=$(basename "$1")
  "$runner" "$1" "$FRAMES" "$2" > "$out/$name.m$2" 2>/dev/null || echo "exit $?" >> "$out/$name.m$2"
}
export -f run_one
export runner out FRAMES
for rom in "${roms[@]}"; do
  printf '%s\0%s\0' "$rom" 0
  case "$rom" in *Mode7*|*mode7_*|*HelloWorld*|*Window*|*widescreen*|*mode4_scene*) printf '%s\0%s\0' "$rom" 40 ;; esac
done | xargs -0 -n2 -P "${JOBS:-3}" bash -c 'run_one "$0" "$1"'
echo "frame_hash.sh: $(ls "$out" | wc -l) runs in $out"
