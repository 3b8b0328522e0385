#!/usr/bin/env bash
# Sets up and builds Kalinor, then opens an image in it under Wine.
#   tools/run.sh [image]     (default: a generated sample photo)
# On a machine with an X display the window opens there; without one the
# program runs on a virtual display and a screenshot is saved to build/screenshot.png.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/tools/setup.sh"

image="${1:-}"
if [[ -z "$image" ]]; then
  image="$ROOT/build/sample.jpg"
  if [[ ! -f "$image" ]]; then
    convert -size 1600x1067 plasma:fractal -blur 0x2 -quality 90 "$image"
  fi
fi
image="$(realpath "$image")"

source "$ROOT/tools/wine-env.sh"
kl_ensure_wine_prefix
exe="$ROOT/build/win/kalinor.exe"
if [[ ! -f "$exe" ]]; then
  # Until the viewer window lands, show what the decoders make of the image.
  KL_RUN_TIMEOUT=120 "$ROOT/tools/wine-run.sh" "$ROOT/build/win/bench/decode_tool.exe" "Z:$image"
  exit
fi
if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
  exec wine "$exe" "Z:$image"
fi
kl_start_xvfb
trap 'wineserver -k 2>/dev/null; kl_stop_xvfb' EXIT
wine "$exe" "Z:$image" &
disown  # ended by wineserver -k on exit; no job report for it
sleep 8
import -window root "$ROOT/build/screenshot.png"
echo "No X display: Kalinor ran on a virtual display; screenshot saved to $ROOT/build/screenshot.png"
