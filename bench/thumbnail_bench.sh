#!/usr/bin/env bash
# Cold and warm thumbnails of a folder of photo-like JPEGs (12 to 24 MP, half
# of them with an EXIF thumbnail), in the same run:
#  - cold: thumbnails per second of bench/thumbnail_bench.exe (the Browser's
#    thumbnail pool: decode, JPEG into the disk cache, texture on the device;
#    under Wine) beside `vipsthumbnail -s 160` over the same files with the
#    same number of threads (that many processes, VIPS_CONCURRENCY=1, native);
#  - cold again on the photos with an Exif thumbnail alone and on those
#    without alone, each beside vipsthumbnail;
#  - warm: a second visit with the cache file read back: the first page of 40
#    and all files, and how many image files that visit read (0 expected);
#  - the working set of the cold run.
#   bench/thumbnail_bench.sh BUILD_DIR [N=500] [THREADS]
set -euo pipefail
BUILD="$(cd "${1:?usage: thumbnail_bench.sh BUILD_DIR [N] [THREADS]}" && pwd)"
N="${2:-500}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/tools/wine-env.sh"
kl_ensure_wine_prefix
TOOL="$BUILD/bench/thumbnail_bench.exe"
for t in vipsthumbnail exiftool convert; do command -v "$t" >/dev/null || { echo "missing $t" >&2; exit 1; }; done
WORK="$(mktemp -d /tmp/kl-thumb-bench.XXXXXX)"
trap 'kl_stop_xvfb 2>/dev/null; rm -rf "$WORK"' EXIT
# The Direct3D device needs a display.
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then kl_start_xvfb; fi
THREADS="${3:-$(($(nproc) / 2))}"
((THREADS < 1)) && THREADS=1
((THREADS > 6)) && THREADS=6

# Eight distinct photos, two of each size; the odd ones carry an EXIF
# thumbnail. The folder holds N copies of them in turn.
echo "[bench] making the photos" >&2
sizes=(4000x3000 4608x3456 5184x3888 6000x4000)
for ((b = 0; b < 8; b++)); do
  size=${sizes[$((b / 2))]}
  convert -seed $((b + 1)) -size 1000x750 plasma:fractal -resize "$size!" -attenuate 0.4 +noise Gaussian \
    -sampling-factor 4:2:0 -quality 90 "$WORK/base$b.jpg"
  if ((b % 2)); then
    convert "$WORK/base$b.jpg" -resize 160x120 "$WORK/thumb$b.jpg"
    exiftool -q -overwrite_original -Make=Canon -Orientation#=1 "-ThumbnailImage<=$WORK/thumb$b.jpg" "$WORK/base$b.jpg"
  fi
done
mkdir -p "$WORK/photos" "$WORK/vips" "$WORK/cache"
for ((i = 0; i < N; i++)); do cp "$WORK/base$((i % 8)).jpg" "$WORK/photos/p$(printf %04d "$i").jpg"; done
sync
echo "[bench] $N photos, $(du -sm "$WORK/photos" | cut -f1) MB; $THREADS threads" >&2

winpath() { local p="$1"; echo "Z:${p//\//\\}"; }
wine "$TOOL" "$(winpath "$WORK/photos")" "$(winpath "$WORK/cache")" "$THREADS" 2>/dev/null | tr -d '\r' > "$WORK/ours.txt"
cat "$WORK/ours.txt"

start=$(date +%s.%N)
(cd "$WORK/photos" && ls | VIPS_CONCURRENCY=1 xargs -P "$THREADS" -n 10 vipsthumbnail -s 160 -o "$WORK/vips/%s.jpg")
end=$(date +%s.%N)
ours=$(sed -n 's/^cold_per_second=//p' "$WORK/ours.txt")
# The ratio is Kalinor's rate over the peer's: above 1 Kalinor is faster.
# (The condition is in parentheses: a bare ">" in a printf's arguments is
# awk's output redirection, which wrote the figures to a file named "0".)
awk -v n="$N" -v s="$start" -v e="$end" -v ours="$ours" 'BEGIN {
  peer = n / (e - s)
  printf "vipsthumbnail_ms=%.1f\nvipsthumbnail_per_second=%.1f\ncold_ratio_to_vipsthumbnail=%.2f\n", (e - s) * 1000, peer,
    (peer > 0 ? ours / peer : 0) }'

# The same cold comparison on the photos with an Exif thumbnail and on those
# without, each kind alone (N/2 files, hard links): a fitting Exif thumbnail
# is read from the file's head, so only the second kind decodes photos.
for kind in exif plain; do
  odd=0
  [[ $kind == exif ]] && odd=1
  mkdir -p "$WORK/$kind" "$WORK/cache_$kind" "$WORK/vips_$kind"
  for ((i = 0; i < N / 2; i++)); do ln "$WORK/base$((2 * (i % 4) + odd)).jpg" "$WORK/$kind/p$(printf %04d "$i").jpg"; done
  ours=$(wine "$TOOL" "$(winpath "$WORK/$kind")" "$(winpath "$WORK/cache_$kind")" "$THREADS" 2>/dev/null | tr -d '\r' |
    sed -n 's/^cold_per_second=//p')
  start=$(date +%s.%N)
  (cd "$WORK/$kind" && ls | VIPS_CONCURRENCY=1 xargs -P "$THREADS" -n 10 vipsthumbnail -s 160 -o "$WORK/vips_$kind/%s.jpg")
  end=$(date +%s.%N)
  awk -v k="$kind" -v n="$((N / 2))" -v s="$start" -v e="$end" -v ours="$ours" 'BEGIN {
    peer = n / (e - s)
    printf "cold_%s_per_second=%.1f\nvipsthumbnail_%s_per_second=%.1f\ncold_%s_ratio_to_vipsthumbnail=%.2f\n", k, ours,
      k, peer, k, (peer > 0 ? ours / peer : 0) }'
done
echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg)"

# --- Whole folder in the background -------------------------------------------------------
# kalinor.exe's Browser opened on FOLDER_N photos (default 1500) and never
# scrolled, timed from its start until the folder's cache file holds every
# name (and how many records it holds: one per name expected), beside
# vipsthumbnail -s 160 over the same files with as many processes as the
# Browser has thumbnail workers. The photos are FOLDER_SIZE (default
# 3000x2000, so that 1500 of them stay near 1.5 GB), half with an EXIF
# thumbnail of their own shape (FOLDER_EXIF=0: none); FOLDER_N=0 leaves the
# section out. FOLDER_BASELINE=kalinor.exe
# times another build the same way (up to FOLDER_LIMIT seconds, default 180).
FOLDER_N="${FOLDER_N:-1500}"
if ((FOLDER_N > 0)); then
  FOLDER_SIZE="${FOLDER_SIZE:-3000x2000}"
  FOLDER_LIMIT="${FOLDER_LIMIT:-180}"
  WINDOW_TOOL="$BUILD/tests/kl_window_tool.exe"
  [[ -f "$WINDOW_TOOL" ]] || { echo "missing $WINDOW_TOOL" >&2; exit 1; }
  # The Browser's worker count: hardware threads / 2 within 1 to 6.
  WORKERS=$(($(nproc) / 2))
  ((WORKERS < 1)) && WORKERS=1
  ((WORKERS > 6)) && WORKERS=6
  echo "[bench] whole folder: $FOLDER_N photos of $FOLDER_SIZE, EXIF thumbnails: ${FOLDER_EXIF:-1}" >&2
  rm -rf "$WORK/photos" "$WORK/vips" "$WORK/cache"
  mkdir -p "$WORK/folder" "$WORK/folder_vips"
  for ((b = 0; b < 8; b++)); do
    convert "$WORK/base$b.jpg" -resize "$FOLDER_SIZE!" -sampling-factor 4:2:0 -quality 90 "$WORK/fbase$b.jpg"
    if ((b % 2)) && [[ "${FOLDER_EXIF:-1}" != 0 ]]; then
      convert "$WORK/fbase$b.jpg" -resize 160x160 "$WORK/fthumb$b.jpg"
      exiftool -q -overwrite_original -Make=Canon -Orientation#=1 "-ThumbnailImage<=$WORK/fthumb$b.jpg" "$WORK/fbase$b.jpg"
    fi
  done
  for ((i = 0; i < FOLDER_N; i++)); do cp "$WORK/fbase$((i % 8)).jpg" "$WORK/folder/f$(printf %04d "$i").jpg"; done
  sync
  # Prints "names records" of the one cache file in folder $1.
  cache_records() {
    local files=("$1"/*.klth)
    [[ -f "${files[0]}" ]] || { echo "0 0"; return; }
    python3 - "${files[0]}" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
names, records, at = set(), 0, 8
while at + 6 <= len(b):
    (length,) = struct.unpack_from('<I', b, at)
    (units,) = struct.unpack_from('<H', b, at + 4)
    if at + 4 + length > len(b):
        break  # a record being appended
    names.add(b[at + 6:at + 6 + 2 * units].decode('utf-16-le'))
    records += 1
    at += 4 + length
print(len(names), records)
PY
  }
  # Times one program: label exe -> label_folder_ms, _names, _records.
  time_folder() {
    local label="$1" app="$WORK/app_$1" start now names records pid
    rm -rf "$app" && mkdir -p "$app" && cp "$2" "$app/kalinor.exe" && : > "$app/kalinor.ini"
    start=$(date +%s.%N)
    timeout --kill-after=5 $((FOLDER_LIMIT + 30)) wine "$app/kalinor.exe" "$(winpath "$WORK/folder")" >/dev/null 2>&1 &
    pid=$!
    names=0 records=0 first=""
    while :; do
      read -r names records < <(cache_records "$app/Nahledy")
      now=$(date +%s.%N)
      # The first write (16 thumbnails) shows how much of the time start-up takes.
      [[ -z "$first" ]] && ((names > 0)) && first=$now
      ((names >= FOLDER_N)) && break
      awk -v s="$start" -v e="$now" -v l="$FOLDER_LIMIT" 'BEGIN { exit !(e - s > l) }' && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    wine "$WINDOW_TOOL" close "app_$label" >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
    read -r names records < <(cache_records "$app/Nahledy")
    awk -v s="$start" -v e="$now" -v f="${first:-$now}" -v l="$label" -v n="$names" -v r="$records" 'BEGIN {
      printf "%s_folder_ms=%.0f\n%s_folder_first_write_ms=%.0f\n", l, (e - s) * 1000, l, (f - s) * 1000
      printf "%s_folder_names=%d\n%s_folder_records=%d\n", l, n, l, r }'
  }
  time_folder kalinor "$BUILD/kalinor.exe" | tee "$WORK/folder_ours.txt"
  [[ -n "${FOLDER_BASELINE:-}" ]] && time_folder baseline "$FOLDER_BASELINE"
  start=$(date +%s.%N)
  (cd "$WORK/folder" && ls | VIPS_CONCURRENCY=1 xargs -P "$WORKERS" -n 10 vipsthumbnail -s 160 -o "$WORK/folder_vips/%s.jpg")
  end=$(date +%s.%N)
  ours_ms=$(sed -n 's/^kalinor_folder_ms=//p' "$WORK/folder_ours.txt")
  ours_names=$(sed -n 's/^kalinor_folder_names=//p' "$WORK/folder_ours.txt")
  # The ratio is Kalinor's time over the peer's: at or below 1.1 the goal is met.
  awk -v n="$FOLDER_N" -v s="$start" -v e="$end" -v ours="$ours_ms" -v got="$ours_names" -v w="$WORKERS" 'BEGIN {
    peer = (e - s) * 1000
    printf "folder_photos=%d\nfolder_workers=%d\nfolder_vipsthumbnail_ms=%.0f\nfolder_vipsthumbnail_per_second=%.1f\n", n, w, peer, n * 1000 / peer
    printf "kalinor_folder_per_second=%.1f\n", got * 1000 / ours
    if (got >= n) printf "folder_time_ratio_to_vipsthumbnail=%.2f\n", ours / peer
    else printf "folder_time_ratio_to_vipsthumbnail=unfinished (%d of %d names)\n", got, n }'
  echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg)"
fi
