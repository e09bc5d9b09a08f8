#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# test suites, then builds the libFuzzer targets with clang and runs each over its seed
# corpus and a short bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELARN_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
(cd build/fuzz && ctest --output-on-failure -j "$jobs")

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELARN_SANITIZE=ON -DVELARN_BENCH=OFF >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
(cd build/test && ctest --output-on-failure -j "$jobs" -E '^Gui')
# The window suite drives a real X server and window manager, whose timing is not the
# engine's: it runs on half the cores, and a test that fails is run once more.
(cd build/test && ctest --output-on-failure -j "$(( (jobs + 1) / 2 ))" -R '^Gui' --repeat until-pass:2)
