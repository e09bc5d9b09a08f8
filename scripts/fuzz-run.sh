#!/usr/bin/env bash
# fuzz-run.sh BINARY SEED_DIR SECONDS: replays the seeds, then fuzzes for at most SECONDS
# with new inputs kept in a scratch corpus beside the binary. The fuzzer's own seed is
# fixed, so a run repeats the same inputs (a shorter run only stops earlier).
set -euo pipefail
bin=$1; seeds=$2; secs=$3
work="$(dirname "$bin")/corpus-$(basename "$bin")"
rm -rf "$work"
mkdir -p "$work"
exec "$bin" -seed=1 -runs=300000 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work" "$seeds"
