#!/bin/sh
# Launcher start to first frame: the time from the boot-timing mark "qel:platform_open:begin" to
# "qel:first_swap" of a qel_run_window start, in fresh processes under Xvfb with Mesa's software GL. The goal is 300 ms at
# most (the median of the runs).
#   bench/launcher_start.sh [build-dir] [runs]
set -eu
build=${1:-build}
runs=${2:-10}
program=$(cd "$build" && pwd)/bench/launcher_start
[ -x "$program" ] || { echo "build $program first (cmake -DTW_BENCH=ON, ninja launcher_start)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
i=0
while [ "$i" -lt "$runs" ]; do
  (cd "$scratch" && QVT_BOOT_TIMING=1 SDL_AUDIO_DRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a "$program") \
    2>&1 | awk '/qel:platform_open:begin$/ { begin = $(NF - 2) }
                /qel:first_swap$/ { print $(NF - 2) - begin }' >>"$scratch/times"
  i=$((i + 1))
done
count=$(wc -l <"$scratch/times")
[ "$count" -eq "$runs" ] || { echo "only $count of $runs runs reached the first swap" >&2; exit 1; }
sort -n "$scratch/times" | awk -v goal=300 '
  { t[NR] = $1 }
  END {
    median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "launcher start to first swap over %d runs: min %.1f ms, median %.1f ms, max %.1f ms (goal %d ms): %s\n",
           NR, t[1], median, t[NR], goal, (median <= goal) ? "ok" : "TOO SLOW"
    exit (median <= goal) ? 0 : 1
  }'
