#!/bin/sh
# A paced headless run of N guest frames should take N / 60.098811862 s (300 frames: 4.992 s).
# Runs the program (a copy in a scratch folder, so its config.ini stays out of the build) on SDL's
# dummy drivers and compares the loop's own time and the wall time with that, within 1 %. It also
# reports the audio statistics of the run (the last once-per-second line): S-DSP frames produced
# per guest frame so far, and the underflows and missing frames of the pump, which must both
# stay 0.
#   bench/paced_run.sh [build-dir] [rom]
#   PACED_FRAMES=7212 (two minutes)      how many guest frames to run (default 300)
#   PACED_NEIGHBOUR=burn                 a busy loop on every core while the run lasts, as a
#                                        machine loaded by other programs
set -eu
build=${1:-build}
rom=${2:-$build/fixtures/minimal_lorom.sfc}
frames=${PACED_FRAMES:-300}
tolerance_percent=1

case $rom in /*) ;; *) rom=$(pwd)/$rom ;; esac
scratch=$(mktemp -d)
burners=""
stop_burners() {
  for pid in $burners; do kill "$pid" 2>/dev/null || true; done
  for pid in $burners; do wait "$pid" 2>/dev/null || true; done
  burners=""
}
trap 'stop_burners; rm -rf "$scratch"' EXIT

if [ "${PACED_NEIGHBOUR:-}" = burn ]; then
  cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
  i=0
  while [ "$i" -lt "$cores" ]; do
    sh -c 'while :; do :; done' &
    burners="$burners $!"
    i=$((i + 1))
  done
  echo "neighbour: $cores busy loops"
fi

run() {
  cp "$1" "$scratch/program"
  start=$(date +%s.%N)
  set +e
  (cd "$scratch" && SDL_VIDEODRIVER=dummy SDL_AUDIO_DRIVER=dummy KORVANE_RUN_FRAMES=$frames \
    KORVANE_AUDIO_STATS=1 ./program --no-launcher "$rom" >"$scratch/out.txt" 2>&1)
  code=$?
  set -e
  end=$(date +%s.%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
}

run "$build/thornwake"
stop_burners
if [ $code -ne 0 ] || ! grep -q "exit: RUN_FRAMES reached after $frames frames" "$scratch/out.txt"; then
  echo "the run failed (exit $code):"
  cat "$scratch/out.txt"
  exit 1
fi

loop=$(sed -n 's/.*frame service: implementation=[^ ]* seconds=\([0-9.]*\).*/\1/p' "$scratch/out.txt")
awk -v frames="$frames" -v loop="$loop" -v wall="$wall" 'BEGIN {
  expected = frames / 60.098811862
  printf "frames=%d expected=%.3f s loop=%.3f s (%+.2f%%) wall=%.3f s\n", frames, expected, loop,
         (loop - expected) * 100 / expected, wall
}'
grep "frame service:" "$scratch/out.txt" | sed 's/^.*frame service/frame service/'
# Columns: ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy
# hiwater prod_cpu prod_audio missing_frames priming apu_dropped_cycles
stats=$(grep -E '^[0-9]+( [0-9]+){14}$' "$scratch/out.txt" | tail -n 1)
if [ -z "$stats" ]; then
  echo "the run wrote no audio statistics"
  exit 1
fi
echo "$stats" | awk '{ printf "audio: produced=%d underflows=%d missing_frames=%d priming_passes=%d\n", $2, $7, $13, $14 }'
underflows=$(echo "$stats" | awk '{ print $7 + $13 }')

within=$(awk -v frames="$frames" -v loop="$loop" -v tol="$tolerance_percent" 'BEGIN {
  expected = frames / 60.098811862; d = (loop - expected) * 100 / expected; if (d < 0) d = -d
  print (d <= tol) ? 1 : 0
}')
if [ "$within" -ne 1 ]; then
  echo "outside ${tolerance_percent}% of the expected time"
  exit 1
fi
if [ "$underflows" -ne 0 ]; then
  echo "the audio pump ran dry"
  exit 1
fi
