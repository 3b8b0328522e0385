#!/usr/bin/env bash
# Start-up benchmark: kalinor.exe --startup-report R --exit-after-first-frame,
# N times per image on a warm wineserver, for a 24 MP photo-like JPEG, a 12 MP
# PNG, a HEIC and a small JPEG. Prints the median and the spread (minimum and
# maximum) of every milestone, the bare decode time of the same files from
# decode_tool.exe (read, probe, decode at the Viewer's target box), and where
# the time between "decoded" and "first_frame" goes.
#
#   bench/startup_bench.sh [BUILD_DIR (build/win)] [N (10)]
#
# Needs Xvfb (started here when DISPLAY does not work), ImageMagick and
# heif-enc. The images are made once per run in a temporary folder.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/win}" && pwd)"
RUNS="${2:-10}"
EXE_BUILT="$BUILD/kalinor.exe"
DECODE_TOOL="$BUILD/bench/decode_tool.exe"
[[ -f "$EXE_BUILT" && -f "$DECODE_TOOL" ]] || { echo "build kalinor and decode_tool in $BUILD first" >&2; exit 1; }

source "$ROOT/tools/wine-env.sh"
kl_ensure_wine_prefix || exit 1
WORK="$(mktemp -d /tmp/kl-startup-bench.XXXXXX)"
cleanup() { kl_stop_xvfb; rm -rf "$WORK"; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then kl_start_xvfb || exit 1; fi
wineserver -p 2>/dev/null || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# A portable copy with its own (default) settings, so the user's are not read.
mkdir -p "$WORK/app" "$WORK/img"
cp "$EXE_BUILT" "$WORK/app/kalinor.exe"
: > "$WORK/app/kalinor.ini"
winpath() { local p="$1"; echo "Z:${p//\//\\}"; }

echo "[bench] making the images" >&2
img="$WORK/img"
convert -size 1500x1000 plasma:fractal -blur 0x1 -resize 6000x4000\! -attenuate 0.4 +noise Gaussian \
  -quality 90 -sampling-factor 2x2 "$img/photo_24mp.jpg"
convert "$img/photo_24mp.jpg" -resize 4000x3000\! "PNG24:$img/image_12mp.png"
convert "$img/photo_24mp.jpg" -resize 4032x3024\! -quality 95 "$img/heic_source.jpg"
heif-enc -q 80 -o "$img/phone_12mp.heic" "$img/heic_source.jpg" >/dev/null 2>&1 || echo "[bench] heif-enc failed" >&2
convert "$img/photo_24mp.jpg" -resize 800x533\! -quality 90 "$img/small.jpg"
files=(photo_24mp.jpg image_12mp.png phone_12mp.heic small.jpg)

# The box the Viewer decodes for on this display: the work area less the
# window frame, the status strip and the toolbar (Xvfb 1280 x 800 at 96 DPI,
# Wine's frame 4/23/4/4): 1272 x 715. BOX=WxH overrides it.
BOX="${BOX:-1272x715}"

median_and_spread() {  # values on stdin -> "median min max"
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "- - -"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f\n", m, v[1], v[NR] }'
}

milestones="wwinmain header_parsed decoded window_created window_shown device_ready swapchain_ready bitmap_uploaded first_frame"

for file in "${files[@]}"; do
  path="$img/$file"
  [[ -f "$path" ]] || continue
  size=$(stat -c %s "$path")
  # One run to warm the page cache and Wine's DLLs; not counted.
  timeout 120 wine "$WORK/app/kalinor.exe" --startup-report "$(winpath "$WORK/warm.txt")" --exit-after-first-frame \
    "$(winpath "$path")" >/dev/null 2>&1
  for ((i = 1; i <= RUNS; i++)); do
    timeout 120 wine "$WORK/app/kalinor.exe" --startup-report "$(winpath "$WORK/$file.$i.txt")" \
      --exit-after-first-frame "$(winpath "$path")" >/dev/null 2>&1
  done
  echo
  echo "== $file ($((size / 1024)) kB), $RUNS runs"
  sed -n 's/^\(status\|format\|image_size\|decoded_size\|renderer\)=/  \1=/p' "$WORK/$file.1.txt" | tr '\n' ' '
  echo
  printf "  %-16s %9s %9s %9s\n" milestone median min max
  for mark in $milestones; do
    read -r m lo hi < <(cat "$WORK/$file".*.txt | sed -n "s/^$mark=//p" | median_and_spread)
    printf "  %-16s %9s %9s %9s\n" "$mark" "$m" "$lo" "$hi"
  done
  # Differences within each run, then their median and spread.
  diffs() {  # name expression-over-milestones
    local name="$1" expr="$2" f
    for f in "$WORK/$file".*.txt; do
      awk -F= -v e="$expr" '{ t[$1] = $2 } END {
        split(e, p, " "); a = t[p[1]]; b = t[p[2]]; if (p[3] != "" && t[p[3]] > b) b = t[p[3]]
        if (a != "" && b != "") printf "%.3f\n", a - b }' "$f"
    done | median_and_spread | awk -v n="$name" '{ printf "  %-40s %9s %9s %9s\n", n, $1, $2, $3 }'
  }
  echo "  where the time after \"decoded\" goes (ms):"
  diffs "first_frame - decoded" "first_frame decoded"
  diffs "device_ready - wwinmain (device thread)" "device_ready wwinmain"
  diffs "window_shown - wwinmain (windows)" "window_shown wwinmain"
  diffs "swapchain_ready - max(shown, device)" "swapchain_ready window_shown device_ready"
  diffs "bitmap_uploaded - swapchain_ready" "bitmap_uploaded swapchain_ready"
  diffs "first_frame - bitmap_uploaded (draw)" "first_frame bitmap_uploaded"
  diffs "decoded - header_parsed (decode)" "decoded header_parsed"
  # The same file through the decoders alone, one process per run as above.
  : > "$WORK/decode.txt"
  for ((i = 1; i <= RUNS; i++)); do
    wine "$DECODE_TOOL" --box "$BOX" "$(winpath "$path")" 2>/dev/null | tr -d '\r' |
      sed -n 's/.*read_ms=\([0-9.]*\) probe_ms=\([0-9.]*\) decode_ms=\([0-9.]*\).*/\1 \2 \3/p' >> "$WORK/decode.txt"
  done
  read -r rm rlo rhi < <(awk '{ print $1 }' "$WORK/decode.txt" | median_and_spread)
  read -r pm plo phi < <(awk '{ print $2 }' "$WORK/decode.txt" | median_and_spread)
  read -r dm dlo dhi < <(awk '{ print $3 }' "$WORK/decode.txt" | median_and_spread)
  echo "  decode_tool --box $BOX (ms):"
  printf "  %-40s %9s %9s %9s\n" "read" "$rm" "$rlo" "$rhi" "probe" "$pm" "$plo" "$phi" "decode" "$dm" "$dlo" "$dhi"
done
