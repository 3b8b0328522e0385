#!/usr/bin/env bash
# Sets up a Debian 12 machine for Kalinor and builds it: apt packages, the
# static dependency prefix (cached outside the clone), the cross build in
# build/win and, with --native, the sanitizer build in build/native;
# --no-build stops after the packages and the prefix (tools/release.sh).
#   tools/setup.sh [--native] [--no-apt] [--no-build]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NATIVE=0; NO_APT=""; BUILD=1
for a in "$@"; do
  case "$a" in
    --native) NATIVE=1 ;;
    --no-apt) NO_APT="--no-apt" ;;
    --no-build) BUILD=0 ;;
    *) echo "unknown option $a" >&2; exit 2 ;;
  esac
done

# Tools to run, test and package the program besides the compilers that
# build-deps.sh installs (nsis: the installer; python3: the zip; libtiff-dev,
# liblcms2-dev: the native fuzz target of the TIFF glue; libtiff-tools,
# python3-pil: references of the TIFF and DDS tests).
RUN_PACKAGES=(wine wine64 xvfb xdotool x11-utils imagemagick fonts-noto-core ghostscript mesa-vulkan-drivers
  webp libavif-bin libheif-examples libjxl-tools libimage-exiftool-perl libjpeg-turbo-progs libvips-tools
  g++ clang libclang-rt-14-dev libfmt-dev libgtest-dev util-linux nsis python3 libtiff-dev liblcms2-dev
  libtiff-tools python3-pil)
if [[ -z "$NO_APT" ]]; then
  missing=()
  for p in "${RUN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if (( ${#missing[@]} )); then
    echo "[setup] apt: ${missing[*]}" >&2
    SUDO=""; [[ "$(id -u)" != 0 ]] && SUDO=sudo
    $SUDO apt-get update -qq
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
fi

prefix_line="$("$ROOT/tools/build-deps.sh" $NO_APT | tail -1)"
KL_DEPS_PREFIX="${prefix_line#KL_DEPS_PREFIX=}"
[[ -d "$KL_DEPS_PREFIX" ]] || { echo "[setup] dependency build gave no prefix" >&2; exit 1; }
(( BUILD )) || exit 0

echo "[setup] building build/win" >&2
cmake -S "$ROOT" -B "$ROOT/build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/tools/mingw-toolchain.cmake" -DKL_DEPS_PREFIX="$KL_DEPS_PREFIX" \
  -DKL_WERROR=ON >/dev/null
cmake --build "$ROOT/build/win"

if (( NATIVE )); then
  echo "[setup] building build/native (ASan + UBSan)" >&2
  cmake -S "$ROOT" -B "$ROOT/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKL_NATIVE=ON \
    -DKL_WERROR=ON >/dev/null
  cmake --build "$ROOT/build/native"
fi
