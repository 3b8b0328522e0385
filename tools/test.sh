#!/usr/bin/env bash
# Sets up everything a fresh Debian 12 machine needs, builds Kalinor and runs
# every test: the unit tests and end-to-end tests under Wine on a virtual X
# display, the portable code's tests natively under ASan + UBSan and, when no
# ctest arguments pick tests, a short run of every fuzz target.
#   tools/test.sh [ctest arguments...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/tools/setup.sh" --native

source "$ROOT/tools/wine-env.sh"
kl_ensure_wine_prefix
kl_start_xvfb

# A tiny tmpfs mapped as drive T: lets the file tests fill a disk for real.
FULL_DIR=""
cleanup() {
  set +e
  wineserver -k 2>/dev/null
  local dpi_prefix
  for dpi_prefix in "$WINEPREFIX"-dpi*; do
    [[ -d "$dpi_prefix" ]] && WINEPREFIX="$dpi_prefix" wineserver -k 2>/dev/null
  done
  kl_stop_xvfb
  if [[ -n "$FULL_DIR" ]]; then
    rm -f "$WINEPREFIX/dosdevices/t:"
    umount "$FULL_DIR" 2>/dev/null
    rmdir "$FULL_DIR" 2>/dev/null
  fi
}
trap cleanup EXIT
T_LINK="$WINEPREFIX/dosdevices/t:"
# A link left by a run that was killed points nowhere; one that points at a
# tmpfs (another run on this prefix) serves this run too.
[[ -L "$T_LINK" && ! -e "$T_LINK" ]] && rm -f "$T_LINK"
if [[ -e "$T_LINK" ]] && findmnt -n -t tmpfs -T "$(readlink -f "$T_LINK")" >/dev/null 2>&1; then
  export KL_FULL_DRIVE='T:'
elif [[ ! -e "$T_LINK" ]]; then
  FULL_DIR="$(mktemp -d /tmp/kl-full.XXXXXX)"
  if mount -t tmpfs -o size=256k tmpfs "$FULL_DIR" 2>/dev/null; then
    ln -s "$FULL_DIR" "$WINEPREFIX/dosdevices/t:"
    export KL_FULL_DRIVE='T:'
  else
    echo "[test] no tmpfs (not root?): the disk-full test will skip" >&2
    rmdir "$FULL_DIR"; FULL_DIR=""
  fi
fi

# Keep one wineserver warm for the whole run: each start then costs ~50 ms.
# The first program also starts Wine's own services (services.exe, explorer);
# they inherit the starter's output, and CTest would wait for a pipe they
# hold open, so they are started here with nothing attached.
wineserver -p 2>/dev/null || true  # already running is fine
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
status=0
echo "[test] Windows build under Wine" >&2
ctest --test-dir "$ROOT/build/win" --output-on-failure "$@" || status=1
echo "[test] native build with sanitizers" >&2
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$ROOT/build/native" --output-on-failure "$@" || status=1
# Each fuzz target over its seeds and 3 s of mutation: they stay buildable and
# no seed fails (about 70 s of build and 30 s of runs on 2 cores).
if (( $# == 0 )); then
  echo "[test] fuzz targets over their seeds" >&2
  "$ROOT/tools/fuzz.sh" --regress -j 2 || status=1
fi
exit $status
