#!/usr/bin/env bash
# Runs every libFuzzer target of a TW_FUZZ build for a longer time than CI does, each from its
# seed corpus with its dictionary, at low priority and a few at a time, then prints the executions
# and the outcome of each. Not part of CI.
#   scripts/fuzz-long.sh [seconds per target, default 600] [target names...]
#   BUILD_DIR=build-asan JOBS=3 scripts/fuzz-long.sh 600
# Logs and new corpus entries go to $BUILD_DIR/fuzz/<target>/long.log and long-corpus/; a finding
# leaves its input as crash-*, leak-*, timeout-* or oom-* in the same folder.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-asan}
JOBS=${JOBS:-3}
SECONDS_EACH=${1:-600}
shift || true
if [ ! -d "$BUILD_DIR/fuzz" ]; then
  echo "fuzz-long: no fuzz targets in $BUILD_DIR (configure with -DTW_FUZZ=ON and build first)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for home in "$BUILD_DIR"/fuzz/*/; do targets+=("$(basename "$home")"); done
fi

run_one() {
  local name=$1 home="$BUILD_DIR/fuzz/$1"
  mkdir -p "$home/long-corpus"
  local args=()
  while IFS= read -r line; do [ -n "$line" ] && args+=("$line"); done < "$home/run.args"
  # From the target's own folder, so the relative corpus path is what the fuzzer is given.
  (cd "$home" && nice -n 19 "./$name" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=60 \
     -print_final_stats=1 long-corpus "${args[@]}" > long.log 2>&1)
  echo $? > "$home/long.rc"
}

running=0
for name in "${targets[@]}"; do
  if [ ! -x "$BUILD_DIR/fuzz/$name/$name" ]; then
    echo "fuzz-long: no target $name" >&2
    continue
  fi
  rm -f "$BUILD_DIR/fuzz/$name"/{crash,leak,timeout,oom}-* "$BUILD_DIR/fuzz/$name/long.rc"
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-22s %12s %10s  %s\n' target executions seconds outcome
for name in "${targets[@]}"; do
  home="$BUILD_DIR/fuzz/$name"
  [ -f "$home/long.log" ] || continue
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$home/long.log" | tail -1 | awk '{print $2}')
  took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$home/long.log" | tail -1 | awk '{print $5}')
  rc=$(cat "$home/long.rc" 2>/dev/null || echo "?")
  findings=$(ls "$home" | grep -E '^(crash|leak|timeout|oom)-' | tr '\n' ' ')
  outcome="no finding"
  if [ "$rc" != 0 ] || [ -n "$findings" ]; then
    outcome="FINDING (exit $rc) $findings"
    status=1
  fi
  printf '%-22s %12s %10s  %s\n' "$name" "${execs:-?}" "${took:-?}" "$outcome"
done
exit $status
