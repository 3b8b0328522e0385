#!/usr/bin/env bash
# How long the window takes to answer while a folder of N files that the
# Browser shows is rewritten from outside (and, with ROTATE, while the Browser
# itself turns ROTATE of them losslessly), measured from outside by
# bench/window_probe.exe (WM_NULL every 20 ms; the longest reply, replies over
# 100 ms, percentiles). Each program given is measured in the same run, so a
# baseline build can stand beside this one:
#   bench/burst_bench.sh BUILD_DIR [N=12000] [ROTATE=0] [OTHER_KALINOR_EXE...]
# Phases per program: "open" (from the window's first answer until the folder
# is listed and the first thumbnails are in), "rewrite" (every file rewritten
# by one Linux process, until the Browser listed the folder again and made
# the new thumbnails), "rotate" (Ctrl+A, Ctrl+Right, until the summary shows
# and the thumbnails are in again).
set -uo pipefail
BUILD="$(cd "${1:?usage: burst_bench.sh BUILD_DIR [N] [ROTATE] [OTHER_KALINOR_EXE...]}" && pwd)"
N="${2:-12000}"
ROTATE="${3:-0}"
shift $(($# < 3 ? $# : 3))
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/bench/lib/bench_common.bash"
bench_setup kl-burst-bench "$BUILD/kalinor.exe" "$BUILD/bench/window_probe.exe" "$BUILD/tests/kl_window_tool.exe" \
  -- convert python3 xdotool

# Small photos whose sides are whole 16-pixel blocks (a lossless turn asks
# nothing), four different ones in turn.
for b in 0 1 2 3; do
  convert -seed $((b + 1)) -size 96x64 plasma:fractal -sampling-factor 4:2:0 -quality 85 "$WORK/base$b.jpg"
done

# Writes N files into $1 from the base photos; with "rewrite" an existing
# folder's files get new bytes (a different comment after the image, so the
# size and the time change), as a program that rewrites a folder does.
make_files() {  # folder mode
  python3 - "$1" "$2" "$N" "$WORK" <<'PY'
import os, sys, time
folder, mode, n, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
bases = [open(os.path.join(work, 'base%d.jpg' % b), 'rb').read() for b in range(4)]
os.makedirs(folder, exist_ok=True)
stamp = str(time.time()).encode()
start = time.time()
for i in range(n):
    data = bases[i % 4]
    if mode == 'rewrite':
        data = data + b'rewritten ' + stamp + b' ' * (i % 7)
    with open(os.path.join(folder, 'img%05d.jpg' % i), 'wb') as f:
        f.write(data)
print('%s_ms=%.0f' % (mode, (time.time() - start) * 1000))
PY
}

measure() {  # label exe
  local label=$1 exe=$2 app reads
  app="$(mktemp -d "$WORK/app.XXXXXX")"
  MATCH="$(basename "$app")"
  cp "$exe" "$app/kalinor.exe"
  : > "$app/kalinor.ini"
  rm -rf "$WORK/img"
  make_files "$WORK/img" create >/dev/null
  timeout --kill-after=5 900 wine "$app/kalinor.exe" "$(winpath "$WORK/img")" 2>"$WORK/$label.stderr" &
  LAUNCHER=$!
  start_probe "$WORK/open.txt" || { echo "$label: no window" >&2; return 1; }
  wait_status "^$N obrázků" 120 || echo "$label: the folder was not listed" >&2
  settle 120 0 || echo "$label: the first thumbnails did not settle" >&2
  stop_probe "$WORK/open.txt" "$label open"

  reads=$(count thumbnail_reads)
  start_probe "$WORK/rewrite.txt"
  echo "$label $(make_files "$WORK/img" rewrite)"
  settle 180 "$reads" || echo "$label: the thumbnails after the rewrite did not settle" >&2
  stop_probe "$WORK/rewrite.txt" "$label rewrite"

  if ((ROTATE > 0)); then
    reads=$(count thumbnail_reads)
    rm -f "$WORK/img"/img*.jpg
    N_ALL=$N
    N=$ROTATE make_files "$WORK/img" create >/dev/null
    wait_status "^$ROTATE obrázků" 120 || echo "$label: the rotation folder was not listed" >&2
    settle 120 "$reads" || echo "$label: the rotation folder's thumbnails did not settle" >&2
    reads=$(count thumbnail_reads)
    start_probe "$WORK/rotate.txt"
    local x y w h
    IFS=, read -r x y w h < <(tool browser | sed -n 's/^grid=//p')
    xdotool mousemove $((x + w / 2)) $((y + h / 2))
    xdotool click 1
    local tries
    for ((tries = 0; tries < 5; tries++)); do
      xdotool key --clearmodifiers ctrl+a
      wait_status "vybráno $ROTATE položek" 5 2>/dev/null && break
    done
    ((tries < 5)) || echo "$label: Ctrl+A did not select everything" >&2
    xdotool key --clearmodifiers ctrl+Right
    wait_status "^Otočení uloženo" 600 || echo "$label: no rotation summary" >&2
    settle 180 "$reads" || echo "$label: the thumbnails after the rotation did not settle" >&2
    stop_probe "$WORK/rotate.txt" "$label rotate"
    N=$N_ALL
  fi
  tool close >/dev/null
  wait "$LAUNCHER"
  echo "$label exit=$? crash=$(crashes "$WORK/$label.stderr")"
  LAUNCHER=""
}

echo "[bench] $N files of $(stat -c %s "$WORK/base0.jpg") bytes; rotation of $ROTATE" >&2
# The machine's load beside the figures: the software renderer draws on the
# same cores as everything else.
echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg)"
measure this "$BUILD/kalinor.exe"
i=0
for other in "$@"; do
  i=$((i + 1))
  measure "other$i" "$other"
done
echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg)"
