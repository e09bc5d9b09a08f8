#!/usr/bin/env bash
# Builds the engine and runs it on the bundled demo game. With no display the
# headless backend runs it (and prints what the game shows); otherwise a window opens.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELARN_BENCH=OFF -DVELARN_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target velarn demo_game
args=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then args+=(--headless); fi
exec build/release/src/shell/velarn "${args[@]}" build/release/examples/demo/game "$@"
