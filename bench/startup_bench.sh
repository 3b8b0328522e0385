#!/usr/bin/env bash
# Start-up benchmark, as the user sees it: process start → the image's pixels
# on the X screen, sampled from the screen by bench/screen_probe_x11.c (not by
# any program's own clock), for a small JPEG, a 1080p JPEG, a 24 MP JPEG and a
# 12 MP PNG. In the same run, interleaved with Kalinor's runs:
#  - the floor: floor_present.exe, a bare D3D11 window that clears and
#    presents once (nothing a Direct3D program can do reaches the screen sooner);
#  - a native Linux viewer from Debian (feh), as context.
# Each image has a magenta square in its middle; a run ends when enough
# magenta pixels are on the screen. Prints medians and spreads of the screen
# times, Kalinor's excess over the floor and the ratio, Kalinor's own
# milestones (startup report) and the gap between its first_frame and the
# pixels on screen, and the bare decode time (decode_tool.exe).
#
#   bench/startup_bench.sh [BUILD_DIR (build/win)] [N (10)]
#
# FILES="a.jpg ..." picks some of the images; BASELINE=path/to/kalinor.exe runs
# an earlier build interleaved with this one, to measure a change in one run.
# LOAD=1 measures each image a second time on a busy machine: one `yes`
# process per core at normal priority, started here and ended after those
# runs; the floor runs interleaved under the same load.
#
# Needs Xvfb (started here when DISPLAY does not work), ImageMagick, gcc with
# libx11-dev; feh is used when installed.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/win}" && pwd)"
RUNS="${2:-10}"
EXE_BUILT="$BUILD/kalinor.exe"
DECODE_TOOL="$BUILD/bench/decode_tool.exe"
FLOOR="$BUILD/bench/floor_present.exe"
for f in "$EXE_BUILT" "$DECODE_TOOL" "$FLOOR"; do
  [[ -f "$f" ]] || { echo "build $(basename "$f") in $BUILD first" >&2; exit 1; }
done

source "$ROOT/tools/wine-env.sh"
kl_ensure_wine_prefix || exit 1
WORK="$(mktemp -d /tmp/kl-startup-bench.XXXXXX)"
cleanup() { busy_stop; kl_stop_xvfb; rm -rf "$WORK"; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then kl_start_xvfb || exit 1; fi
wineserver -p 2>/dev/null || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

PROBE="$WORK/screen_probe"
gcc -O2 -o "$PROBE" "$ROOT/bench/screen_probe_x11.c" -lX11 || { echo "screen_probe did not build" >&2; exit 1; }
HAVE_FEH=0; command -v feh >/dev/null && HAVE_FEH=1

# A portable copy with its own (default) settings, so the user's are not read.
mkdir -p "$WORK/app" "$WORK/img"
cp "$EXE_BUILT" "$WORK/app/kalinor.exe"
: > "$WORK/app/kalinor.ini"
if [[ -n "${BASELINE:-}" ]]; then
  mkdir -p "$WORK/base"
  cp "$BASELINE" "$WORK/base/kalinor.exe"
  : > "$WORK/base/kalinor.ini"
fi
winpath() { local p="$1"; echo "Z:${p//\//\\}"; }

echo "[bench] making the images" >&2
img="$WORK/img"
# Photo-like content with a magenta square of a third of the height in the middle.
marker() {  # in out WxH [extra convert options...]
  local in="$1" out="$2" size="$3"; shift 3
  local w="${size%x*}" h="${size#*x}" s
  s=$((h / 3))
  convert "$in" -resize "${size}!" -fill '#FF00FF' \
    -draw "rectangle $(((w - s) / 2)),$(((h - s) / 2)) $(((w + s) / 2)),$(((h + s) / 2))" "$@" "$out"
}
convert -size 1500x1000 plasma:fractal -blur 0x1 -resize 6000x4000\! -attenuate 0.4 +noise Gaussian "$img/base.png"
marker "$img/base.png" "$img/small.jpg" 800x533 -quality 90
marker "$img/base.png" "$img/photo_1080p.jpg" 1620x1080 -quality 90
marker "$img/base.png" "$img/photo_24mp.jpg" 6000x4000 -quality 90 -sampling-factor 2x2
marker "$img/base.png" "$img/image_12mp.png" 4000x3000
mv "$img/image_12mp.png" "$img/image_12mp.tmp" && convert "$img/image_12mp.tmp" "PNG24:$img/image_12mp.png"
rm -f "$img/base.png" "$img/image_12mp.tmp"
files=(${FILES:-small.jpg photo_1080p.jpg photo_24mp.jpg image_12mp.png})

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

# One screen-sampled run: name out-file [--wait-file F] -- command...
probe() {
  local out="$1"; shift
  "$PROBE" 255 0 255 60 200 20000 --linger 100 "$@" 2>/dev/null | sed -n 's/^screen_ms=\([0-9.]*\)$/\1/p' >> "$out"
}

milestones="${EXTRA_MARKS:-}wwinmain header_parsed decoded window_created window_shown device_ready swapchain_ready bitmap_uploaded first_frame"

# One file's runs and figures; $phase is "" on the quiet machine and
# "-loaded" while the busy processes run.
measure_file() {
  local file="$1" path size report screen i
  path="$img/$file"
  [[ -f "$path" ]] || return 0
  size=$(stat -c %s "$path")
  : > "$WORK/floor.ms"; : > "$WORK/kalinor.ms"; : > "$WORK/feh.ms"; : > "$WORK/gap.ms"; : > "$WORK/base.ms"
  # Warm the page cache and Wine's DLLs; not counted.
  probe "$WORK/warm.ms" -- wine "$FLOOR" --stay 200
  probe "$WORK/warm.ms" --wait-file "$WORK/warm.txt" -- wine "$WORK/app/kalinor.exe" \
    --startup-report "$(winpath "$WORK/warm.txt")" "$(winpath "$path")"
  for ((i = 1; i <= RUNS; i++)); do
    probe "$WORK/floor.ms" -- wine "$FLOOR" --stay 5000
    report="$WORK/$file$phase.$i.txt"
    probe "$WORK/kalinor.ms" --wait-file "$report" -- wine "$WORK/app/kalinor.exe" \
      --startup-report "$(winpath "$report")" "$(winpath "$path")"
    screen=$(tail -1 "$WORK/kalinor.ms")
    if [[ -n "$screen" && -f "$report" ]]; then
      awk -F= -v s="$screen" '$1 == "first_frame" { printf "%.1f\n", s - $2 }' "$report" >> "$WORK/gap.ms"
    fi
    if (( HAVE_FEH )); then probe "$WORK/feh.ms" -- feh "$path"; fi
    if [[ -n "${BASELINE:-}" ]]; then
      probe "$WORK/base.ms" --wait-file "$WORK/base$phase.$i.txt" -- wine "$WORK/base/kalinor.exe" \
        --startup-report "$(winpath "$WORK/base$phase.$i.txt")" "$(winpath "$path")"
    fi
  done
  echo
  local load_label=""
  [[ -n "$phase" ]] && load_label=", ${#busy_pids[@]} busy processes (one per core)"
  echo "== $file ($((size / 1024)) kB)$load_label, $RUNS runs, process start -> pixels on the X screen (ms)"
  echo "  load after the runs: $(uptime | sed 's/.*load average: //')"
  sed -n 's/^\(status\|format\|image_size\|decoded_size\|renderer\)=/  \1=/p' "$WORK/$file$phase.1.txt" 2>/dev/null | tr '\n' ' '
  echo
  read -r fm flo fhi < <(median_and_spread < "$WORK/floor.ms")
  read -r km klo khi < <(median_and_spread < "$WORK/kalinor.ms")
  read -r hm hlo hhi < <(median_and_spread < "$WORK/feh.ms")
  read -r gm glo ghi < <(median_and_spread < "$WORK/gap.ms")
  printf "  %-40s %9s %9s %9s %s\n" "" median min max samples
  printf "  %-40s %9s %9s %9s %s\n" "floor (D3D11 clear + present)" "$fm" "$flo" "$fhi" "$(wc -l < "$WORK/floor.ms")"
  printf "  %-40s %9s %9s %9s %s\n" "kalinor" "$km" "$klo" "$khi" "$(wc -l < "$WORK/kalinor.ms")"
  if [[ -n "${BASELINE:-}" ]]; then
    read -r bm blo bhi < <(median_and_spread < "$WORK/base.ms")
    printf "  %-40s %9s %9s %9s %s\n" "kalinor (baseline build)" "$bm" "$blo" "$bhi" "$(wc -l < "$WORK/base.ms")"
    read -r bfm bflo bfhi < <(cat "$WORK"/base$phase.*.txt 2>/dev/null | sed -n "s/^first_frame=//p" | median_and_spread)
    printf "  %-40s %9s %9s %9s\n" "baseline first_frame (report)" "$bfm" "$bflo" "$bfhi"
  fi
  (( HAVE_FEH )) && printf "  %-40s %9s %9s %9s %s\n" "feh (native, context)" "$hm" "$hlo" "$hhi" "$(wc -l < "$WORK/feh.ms")"
  awk -v k="$km" -v f="$fm" 'BEGIN { if (k != "-" && f != "-" && f > 0)
    printf "  kalinor - floor = %.1f ms, kalinor / floor = %.2f\n", k - f, k / f }'
  printf "  %-40s %9s %9s %9s\n" "screen - first_frame (report)" "$gm" "$glo" "$ghi"
  printf "  %-16s %9s %9s %9s\n" milestone median min max
  for mark in $milestones; do
    read -r m lo hi < <(cat "$WORK/$file$phase".*.txt 2>/dev/null | sed -n "s/^$mark=//p" | median_and_spread)
    printf "  %-16s %9s %9s %9s\n" "$mark" "$m" "$lo" "$hi"
  done
  # The same file through the decoders alone, one process per run.
  : > "$WORK/decode.txt"
  for ((i = 1; i <= RUNS; i++)); do
    wine "$DECODE_TOOL" --box "$BOX" "$(winpath "$path")" 2>/dev/null | tr -d '\r' |
      sed -n 's/.*read_ms=\([0-9.]*\) probe_ms=\([0-9.]*\) decode_ms=\([0-9.]*\).*/\1 \2 \3/p' >> "$WORK/decode.txt"
  done
  read -r rm rlo rhi < <(awk '{ print $1 }' "$WORK/decode.txt" | median_and_spread)
  read -r dm dlo dhi < <(awk '{ print $3 }' "$WORK/decode.txt" | median_and_spread)
  echo "  decode_tool --box $BOX (ms): read $rm ($rlo-$rhi), decode $dm ($dlo-$dhi)"
}

source "$ROOT/bench/lib/busy_load.bash"

for file in "${files[@]}"; do
  phase=""
  measure_file "$file"
  if [[ "${LOAD:-0}" == 1 ]]; then
    phase="-loaded"
    busy_start
    measure_file "$file"
    busy_stop
  fi
done
