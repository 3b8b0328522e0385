#!/usr/bin/env bash
# A folder of forged and damaged files beside good photos (bench/hostile_files.py:
# decompression bombs, forged sides in every format the detector knows, TIFF
# directory loops and page chains, GIFs of tens of thousands of frames, deep
# SVG nesting, entity floods, and truncated and bit-flipped copies of corpus
# files of every kind), and what Kalinor makes of it:
#  1. how long each file holds a thumbnail worker: bench/decode_tool.exe
#     --thumbnail 160 per file (ReadWholeFile + DecodeThumbnail, the work of a
#     thumbnail worker; one process per file, so a crash names its file);
#     every file above 2 s is listed, then the slowest;
#  2. the Browser on the folder, paged from the first row to the last (each
#     page waits until the thumbnail reads stop), with bench/window_probe.exe
#     timing the window's answers for the whole run; then whether the good
#     photos got thumbnails (their records in the disk cache), the process's
#     exit code and any crash Wine reported on stderr.
#   bench/hostile_folder.sh BUILD_DIR [CORPUS_DIR=../shared/corpus]
set -uo pipefail
BUILD="$(cd "${1:?usage: hostile_folder.sh BUILD_DIR [CORPUS_DIR]}" && pwd)"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CORPUS="${2:-$ROOT/../shared/corpus}"
[[ -d "$CORPUS" ]] || CORPUS=""
DECODE="$BUILD/bench/decode_tool.exe"
source "$ROOT/bench/lib/bench_common.bash"
bench_setup kl-hostile "$BUILD/kalinor.exe" "$BUILD/bench/window_probe.exe" "$DECODE" "$BUILD/tests/kl_window_tool.exe" \
  -- convert cwebp python3 xdotool

DIR="$WORK/hostile"
mkdir -p "$DIR"
# Good photos first in the name order, so that they are on the first page.
convert -seed 1 -size 800x600 plasma:fractal -resize 1600x1200 -quality 88 "$DIR/0good_photo.jpg"
convert -seed 2 -size 640x480 plasma:fractal "$DIR/0good_plasma.png"
convert -seed 3 -size 640x480 plasma:fractal "$WORK/w.png" && cwebp -quiet -q 80 "$WORK/w.png" -o "$DIR/0good_web.webp"
convert -seed 4 -size 600x400 plasma:fractal -compress lzw "$DIR/0good_scan.tif"
GOOD=(0good_photo.jpg 0good_plasma.png 0good_web.webp 0good_scan.tif)
python3 "$ROOT/bench/hostile_files.py" "$DIR" $CORPUS > "$WORK/made.tsv"
total=$(ls "$DIR" | wc -l)
echo "[bench] $total files ($(du -sm "$DIR" | cut -f1) MB): ${#GOOD[@]} good, $((total - ${#GOOD[@]})) forged or damaged" >&2

echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg)"

# 1. Worker time per file. ---------------------------------------------------------
: > "$WORK/per_file.txt"
crashed=0
for f in "$DIR"/*; do
  name=$(basename "$f")
  start=$(date +%s%N)
  timeout --kill-after=5 120 wine "$DECODE" --thumbnail 160 "$(winpath "$f")" > "$WORK/one.txt" 2> "$WORK/one.err"
  code=$?
  wall=$((($(date +%s%N) - start) / 1000000))
  ms=$(tr -d '\r' < "$WORK/one.txt" | sed -n 's/.* read_ms=\([0-9.]*\) .* decode_ms=\([0-9.]*\).*/\1 \2/p' | head -n 1)
  status=$(tr -d '\r' < "$WORK/one.txt" | sed -n 's/.* decode=\([a-z_]*\).*/\1/p' | head -n 1)
  read -r read_ms decode_ms <<< "${ms:-0 0}"
  if ((code != 0)) || (($(crashes "$WORK/one.err") > 0)) || [[ -z "$status" ]]; then
    crashed=$((crashed + 1))
    echo "CRASH or no result: $name (exit $code, ${wall} ms)"
    grep -m 2 -E 'Unhandled exception|page fault' "$WORK/one.err"
  fi
  held=$(awk -v a="$read_ms" -v b="$decode_ms" 'BEGIN { printf "%.1f", a + b }')
  printf '%s\t%s\t%s\t%s\n' "$held" "${status:-none}" "$wall" "$name" >> "$WORK/per_file.txt"
done
sort -t$'\t' -k1,1gr "$WORK/per_file.txt" > "$WORK/sorted.txt"
over=$(awk -F'\t' '$1 > 2000' "$WORK/sorted.txt" | wc -l)
echo "worker_files=$total worker_crashes=$crashed worker_over_2s=$over"
echo "worker_longest_ms=$(head -n 1 "$WORK/sorted.txt" | cut -f1) ($(head -n 1 "$WORK/sorted.txt" | cut -f4))"
echo "files above 2 s, then the slowest (held ms, status, process ms, file):"
awk -F'\t' '$1 > 2000' "$WORK/sorted.txt" | sed 's/^/  /'
head -n 15 "$WORK/sorted.txt" | awk -F'\t' '$1 <= 2000' | sed 's/^/  /'
echo "statuses: $(cut -f2 "$WORK/per_file.txt" | sort | uniq -c | awk '{printf "%s=%s ", $2, $1}')"

# 2. The Browser on the folder. --------------------------------------------------------
APP="$WORK/app"
mkdir -p "$APP"
cp "$BUILD/kalinor.exe" "$APP/kalinor.exe"
: > "$APP/kalinor.ini"
MATCH="$(basename "$WORK")"
started=$(date +%s%N)
timeout --kill-after=5 1200 wine "$APP/kalinor.exe" "$(winpath "$DIR")" 2> "$WORK/kalinor.err" &
LAUNCHER=$!
start_probe "$WORK/probe.txt" || echo "no window" >&2
wait_status "obráz" 60 || echo "the folder was not listed" >&2
settle 120 || echo "the first page did not settle" >&2
IFS=, read -r x y w h < <(tool browser | sed -n 's/^grid=//p')
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
# Page down until two presses in a row leave the focus where it was (the
# last page; a press that got lost is pressed again), then End.
pages=0 same=0
for ((p = 0; p < 120 && same < 2; p++)); do
  before=$(status)
  xdotool key --clearmodifiers Next
  settle 120 || echo "page $p did not settle" >&2
  if [[ "$(status)" == "$before" ]]; then
    same=$((same + 1))
  else
    same=0
    pages=$((pages + 1))
  fi
done
xdotool key --clearmodifiers End
settle 120 || echo "the last page did not settle" >&2
reads=$(count thumbnail_reads)
made=$(count thumbnails_made)
stop_probe "$WORK/probe.txt" browser_answers > "$WORK/answers.txt"
tool close >/dev/null
wait "$LAUNCHER"
exit_code=$?
LAUNCHER=""
echo "browser_pages=$pages browser_seconds=$((($(date +%s%N) - started) / 1000000000)) thumbnail_reads=$reads thumbnails_made=$made"
cat "$WORK/answers.txt"
echo "browser_exit=$exit_code browser_crashes=$(crashes "$WORK/kalinor.err")"
echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg)"

# The good photos' records in the disk cache: a JPEG, not failed.
python3 - "$APP/Nahledy" "${GOOD[@]}" <<'PY'
import glob, struct, sys
folder, good = sys.argv[1], sys.argv[2:]
records = {}
for path in glob.glob(folder + '/*.klth'):
    b = open(path, 'rb').read()
    at = 8
    while at + 6 <= len(b):
        (length,) = struct.unpack_from('<I', b, at)
        (n,) = struct.unpack_from('<H', b, at + 4)
        name = b[at + 6:at + 6 + 2 * n].decode('utf-16-le')
        if at + 6 + 2 * n + 31 > len(b):
            break
        size, mtime, stored, w, h, flags, m = struct.unpack_from('<QQHIIBI', b, at + 6 + 2 * n)
        records[name] = (flags, m)
        at += 4 + length
ok = [g for g in good if g.lower() in records and records[g.lower()][0] == 0 and records[g.lower()][1] > 0]
print('good_thumbnails=%d/%d%s' % (len(ok), len(good), '' if len(ok) == len(good) else
                                   ' missing: ' + ' '.join(sorted(set(good) - set(ok)))))
print('cache_records=%d failed_records=%d' % (len(records), sum(1 for f, m in records.values() if f & 1)))
PY
