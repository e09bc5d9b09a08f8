#!/usr/bin/env bash
# vlrun_cli.sh VLASM VLRUN: assembles a start object into a scratch folder, runs it
# headless and checks the printed globals.
set -euo pipefail
vlasm=$1; vlrun=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/start.vlasm" <<'SRC'
.function $main
.entry $main
  ALLOC_LOCALS int
loop:
  PUSH_VAR _i:int/0
  PUSH_INT 10
  LT_INT
  JUMP_IF_FALSE done
  PUSH_INT 1
  ADD_ASSIGN_INT_POP _i:int/0
  JUMP loop
done:
  PUSH_VAR _i:int/0
  ASSIGN_INT_POP @result:int
  PUSH_STRING "こんにちは"
  ASSIGN_STRING_POP @greet:string
  RETURN
SRC
"$vlasm" -x -o "$dir/start.vlo" "$dir/start.vlasm"
out=$("$vlrun" "$dir" --print @result --print @greet 2>&1)
expected='@result = int 10
@greet = string "こんにちは"'
if [ "$out" != "$expected" ]; then
  echo "unexpected output:"; echo "$out"; exit 1
fi
# A folder without a start object is refused.
if "$vlrun" "$dir/none" >/dev/null 2>&1; then echo "missing folder accepted"; exit 1; fi
echo ok
