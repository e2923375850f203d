#!/usr/bin/env bash
# Sets up the machine, builds the game and runs it: ./run.sh [rom] [options]
set -euo pipefail
cd "$(dirname "$0")"
if [ "$(id -u)" = 0 ]; then
  bash scripts/setup-deps.sh >&2
else
  sudo -n bash scripts/setup-deps.sh >&2 || echo "run.sh: could not run scripts/setup-deps.sh as root; using what is installed" >&2
fi
cmake -G Ninja -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target thornwake >&2
exec build/thornwake "$@"
