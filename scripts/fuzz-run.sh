#!/usr/bin/env bash
# fuzz-run.sh BINARY SEED_DIR SECONDS: replays the seeds, then fuzzes for SECONDS
# with new inputs kept in a scratch corpus beside the binary.
set -euo pipefail
bin=$1; seeds=$2; secs=$3
work="$(dirname "$bin")/corpus-$(basename "$bin")"
mkdir -p "$work"
exec "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work" "$seeds"
