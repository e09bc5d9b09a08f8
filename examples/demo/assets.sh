#!/usr/bin/env bash
# Synthesises the demo's sounds and its movie into the game folder given as $1:
# music (stream/), effects (data/), a voice line (voice/) and the movie (movie/).
# Everything comes from sox, espeak-ng and ffmpeg; nothing is downloaded.
set -euo pipefail
game=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$game/stream" "$game/data" "$game/voice" "$game/movie"
rate=22050

# A melody of plucked notes over a soft sine drone; the loop is seamless because every
# note ends before its slot does.
melody() {  # out.ogg seconds-per-note drone-note notes...
  local out=$1 len=$2 drone=$3
  shift 3
  local parts=() k=0
  for n in "$@"; do
    sox -n -r $rate -c 2 "$tmp/n$k.wav" synth "$len" pluck "$n" fade 0 "$len" 0.05 vol 0.6
    parts+=("$tmp/n$k.wav")
    k=$((k + 1))
  done
  sox "${parts[@]}" "$tmp/line.wav"
  local total
  total=$(soxi -D "$tmp/line.wav")
  sox -n -r $rate -c 2 "$tmp/drone.wav" synth "$total" sine "$drone" vol 0.15 fade 0.05 "$total" 0.05
  sox -m "$tmp/line.wav" "$tmp/drone.wav" -C 3 "$out"
}
melody "$game/stream/bgm_day.ogg" 0.25 C3 C4 E4 G4 C5 G4 E4 D4 G4 A4 C5 E5 C5 A4 G4 E4 D4
melody "$game/stream/bgm_evening.ogg" 0.5 A2 A3 C4 E4 A4 G4 E4 D4 C4

sox -n -r $rate -c 1 "$game/data/se_click.wav" synth 0.06 sine 1500 fade 0 0.06 0.04 vol 0.5
sox -n -r $rate -c 1 "$game/data/se_chime.wav" synth 0.5 pluck E6 fade 0 0.5 0.3 vol 0.7
sox -n -r $rate -c 1 "$tmp/b1.wav" synth 0.6 sine G5 fade 0 0.6 0.4 vol 0.5
sox -n -r $rate -c 1 "$tmp/b2.wav" synth 0.6 sine E5 fade 0 0.6 0.4 vol 0.5
sox "$tmp/b1.wav" "$tmp/b2.wav" "$tmp/b1.wav" "$tmp/b2.wav" "$game/data/se_bell.wav"

# The voice line: espeak-ng's Japanese voice, pitched up a little.
espeak-ng -v ja -s 150 -p 70 -w "$tmp/voice.wav" "おはよう、そうくん。きょうもはやいね。"
sox "$tmp/voice.wav" -r $rate -c 1 -C 3 "$game/voice/hina_ohayou.ogg"

# Three seconds of test picture with a tone, as MPEG-1.
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=320x240:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=22050" \
  -t 3 -c:v mpeg1video -b:v 600k -c:a mp2 -b:a 64k "$game/movie/opening.mpg"
