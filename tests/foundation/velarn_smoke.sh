#!/usr/bin/env bash
# velarn_smoke.sh VELARN VLARC: the headless start-up on a game folder whose environment
# file lies in an archive, and on a folder without one.
set -euo pipefail
velarn=$1; vlarc=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Settings and the one-instance lock of its own: another run of a game with the same title
# (a parallel test, a second checkout's suite) must not answer "already running".
mkdir -p "$work/home/config" "$work/home/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/runtime"

mkdir -p "$work/empty" "$work/game/src"
set +e
"$velarn" --headless "$work/empty" 2>"$work/empty.err"
code=$?
set -e
[ "$code" = 255 ] || { echo "missing environment file: exit $code, expected 255"; exit 1; }
grep -q "起動に必要なファイルが不足しています" "$work/empty.err" || { cat "$work/empty.err"; exit 1; }

printf 'TITLEBAR \x83\x65\x83\x58\x83\x67|\x83\x51\x81\x5b\x83\x80\nCLIENT_WIDTH 800\nCLIENT_HEIGHT 600\n' >"$work/game/src/velarn.env"
"$vlarc" -1 "$work/game/src" "$work/game/update.arc" >/dev/null
rm -rf "$work/game/src"
"$velarn" --headless "$work/game" 2>"$work/game.err" &
pid=$!
# A sanitised build on a loaded machine may take a while to get there.
for _ in $(seq 1 900); do
  grep -q 'created' "$work/game.err" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
# The engine may already have ended by itself.
kill -TERM "$pid" 2>/dev/null || true
set +e
wait "$pid"
code=$?
set -e
grep -q 'created 800x600 title "テスト ゲーム"' "$work/game.err" || { cat "$work/game.err"; exit 1; }
[ "$code" = 0 ] || { echo "closing the window: exit $code"; cat "$work/game.err"; exit 1; }
echo ok
