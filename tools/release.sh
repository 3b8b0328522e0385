#!/usr/bin/env bash
# Makes a release of Kalinor: an optimised, stripped kalinor.exe with its
# version resource, built in a folder of its own, and from it
#   OUT/kalinor-VERSION-setup.exe and OUT/kalinor-VERSION-portable.zip
#
#   tools/release.sh [OUT]      (OUT defaults to build/release)
#
# The executable is linked without a time stamp and every file of the zip is
# dated from the commit, so two runs from the same commit in two fresh
# folders give the same zip, byte for byte.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(realpath -m "${1:-$ROOT/build/release}")"

"$ROOT/tools/setup.sh" --no-build
prefix_line="$("$ROOT/tools/build-deps.sh" --no-apt | tail -1)"
KL_DEPS_PREFIX="${prefix_line#KL_DEPS_PREFIX=}"

echo "[release] building $OUT/win" >&2
cmake -S "$ROOT" -B "$OUT/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/tools/mingw-toolchain.cmake" -DKL_DEPS_PREFIX="$KL_DEPS_PREFIX" \
  -DBUILD_TESTING=OFF -DCMAKE_EXE_LINKER_FLAGS="-s -Wl,--no-insert-timestamp" >/dev/null
cmake --build "$OUT/win" --target kalinor
VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$OUT/win/CMakeCache.txt")"
[[ -n "$VERSION" ]] || { echo "[release] no project version in $OUT/win" >&2; exit 1; }

"$ROOT/tools/package.sh" "$OUT/win/kalinor.exe" "$OUT/win/resources/icons/app.ico" "$VERSION" "$OUT"
sha256sum "$OUT/kalinor-$VERSION-setup.exe" "$OUT/kalinor-$VERSION-portable.zip"
