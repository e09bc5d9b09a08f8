#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the
# sdl backend need. Quick when everything is already there.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libogg-dev libvorbis-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev fonts-ipafont fonts-ipafont-gothic fonts-ipafont-mincho
  libimgui-dev libstb-dev
  xvfb xauth imagemagick sox vorbis-tools espeak-ng ffmpeg
  openbox xdotool x11-utils libx11-dev libxfixes-dev
  liblua5.4-dev libpixman-1-dev strace
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
