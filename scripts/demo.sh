#!/usr/bin/env bash
# Builds the engine, its tools and the bundled demo game, and runs the demo. With a
# display a window opens and the demo plays with sound; without one the headless backend
# plays it from the title to the end with the scripted input of
# examples/demo/playthrough.txt on the virtual clock, then prints the game's log.
# Extra arguments go to velarn.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELARN_BENCH=OFF -DVELARN_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target velarn vlasm vlarc demo_game
demo=build/release/examples/demo
velarn=$PWD/build/release/src/shell/velarn
rm -f "$demo/game/debugout.log"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The checkpoint frames of the input script land beside the game folder.
  (cd "$demo" && "$velarn" --headless --input "$OLDPWD/examples/demo/playthrough.txt" game "$@")
  echo "--- what the demo showed (its debug log) ---"
  iconv -f CP932 -t UTF-8 "$demo/game/debugout.log" | cut -c13-
else
  exec "$velarn" "$demo/game" "$@"
fi
