#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite.
#   ./test.sh                 normal build in build/
#   BUILD_DIR=build-asan TW_SANITIZE=1 ./test.sh   AddressSanitizer + UBSan build (clang),
#                                                 with the fuzz targets run briefly
set -euo pipefail
cd "$(dirname "$0")"
if [ "$(id -u)" = 0 ]; then
  bash scripts/setup-deps.sh
else
  sudo -n bash scripts/setup-deps.sh || echo "test.sh: could not run scripts/setup-deps.sh as root; using what is installed" >&2
fi
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake_args=(-G Ninja -S . -B "$BUILD_DIR")
if [ "${TW_SANITIZE:-0}" = 1 ]; then
  # clang, so that the same build also carries the libFuzzer targets
  cmake_args+=(-DTW_SANITIZE=ON -DTW_FUZZ=ON -DTW_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
               -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
fi
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
export SDL_AUDIO_DRIVER=${SDL_AUDIO_DRIVER:-dummy}
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" ${CTEST_ARGS:-}
