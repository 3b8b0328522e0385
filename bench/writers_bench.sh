#!/usr/bin/env bash
# The image writers against their Debian peers, over the same files in the
# same run:
#  - lossless rotation of N 24-megapixel JPEGs (6000 x 4000, 4:2:0, EXIF with
#    a thumbnail): ms per file of bench/writer_tool.exe (read, transform with
#    the metadata rewritten, safe replace; under Wine) beside
#    `jpegtran -rotate 90 -copy all` (native, one process per file), and
#    jpegtran doing the same work as ours (-optimize, the file synced), and
#    jpegtran -optimize without the sync, so that the peer's split shows too;
#  - where a turn's time goes: writer_tool rotate-split over min(N, 10) more
#    copies, each step per file, with libjpeg's blocks kept between the files
#    (as the job does) and fresh for every file (as jpegtran has them);
#  - resize of N such photos to a 1920 px long side as JPEG quality 90: files
#    per second of the convert run (one worker thread) beside
#    `vipsthumbnail -s 1920` with VIPS_CONCURRENCY=1.
#   bench/writers_bench.sh BUILD_DIR [N=100]
set -euo pipefail
BUILD="$(cd "${1:?usage: writers_bench.sh BUILD_DIR [N]}" && pwd)"
N="${2:-100}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/tools/wine-env.sh"
kl_ensure_wine_prefix
TOOL="$BUILD/bench/writer_tool.exe"
for t in jpegtran vipsthumbnail exiftool convert; do command -v "$t" >/dev/null || { echo "missing $t" >&2; exit 1; }; done
WORK="$(mktemp -d /tmp/kl-writers-bench.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

echo "[bench] making the 24 MP photo" >&2
convert -size 3000x2000 xc: +noise Random -blur 0x1 -resize 6000x4000! \
  \( -size 6000x4000 gradient:'#203060-#f0d080' \) -compose overlay -composite \
  -sampling-factor 4:2:0 -quality 92 "$WORK/photo.jpg"
convert "$WORK/photo.jpg" -resize 160x120 "$WORK/thumb.jpg"
exiftool -q -overwrite_original -Make=Canon -Model='Canon EOS R5' -Orientation#=1 \
  -ExifImageWidth=6000 -ExifImageHeight=4000 "-ThumbnailImage<=$WORK/thumb.jpg" "$WORK/photo.jpg"
echo "[bench] photo: $(stat -c %s "$WORK/photo.jpg") bytes; $N copies per set" >&2
SPLIT_N=$((N < 10 ? N : 10))
for set in ours peer peer_same peer_optimize small peer_small split_reuse split_fresh; do
  mkdir -p "$WORK/$set"
  count=$N
  [[ $set == split_* ]] && count=$SPLIT_N
  for ((i = 0; i < count; i++)); do cp "$WORK/photo.jpg" "$WORK/$set/p$i.jpg"; done
done
sync

now() { date +%s.%N; }

# Rotation.
start=$(now)
for f in "$WORK"/peer/*.jpg; do jpegtran -rotate 90 -copy all -outfile "$f.out" "$f"; done
peer_rot=$(echo "($(now) - $start) * 1000 / $N" | bc -l)
# The same work as ours: optimised Huffman tables (TJXOPT_OPTIMIZE) and the
# file flushed to disk before it counts as written (FlushFileBuffers).
start=$(now)
for f in "$WORK"/peer_same/*.jpg; do
  jpegtran -optimize -rotate 90 -copy all -outfile "$f.out" "$f" && sync "$f.out"
done
peer_same_rot=$(echo "($(now) - $start) * 1000 / $N" | bc -l)
start=$(now)
for f in "$WORK"/peer_optimize/*.jpg; do jpegtran -optimize -rotate 90 -copy all -outfile "$f.out" "$f"; done
peer_optimize_rot=$(echo "($(now) - $start) * 1000 / $N" | bc -l)
ours_out="$(wine "$TOOL" rotate 1 trim "$WORK"/ours/*.jpg 2>/dev/null | tr -d '\r')"
ours_rot="$(sed -n 's/^ms_per_file=//p' <<<"$ours_out")"
grep -q "^rotated=$N$" <<<"$ours_out" || { echo "rotation failed: $ours_out" >&2; exit 1; }
split_out=""
for memory in reuse fresh; do
  out="$(wine "$TOOL" rotate-split "$memory" "$WORK"/split_$memory/*.jpg 2>/dev/null | tr -d '\r')" ||
    { echo "rotate-split failed: $out" >&2; exit 1; }
  split_out+="$(sed -n "s/^split_\(.*\)=/split_${memory}_\1=/p" <<<"$out")"$'\n'
done

# Resize to a 1920 px long side, JPEG quality 90, one thread each.
start=$(now)
VIPS_CONCURRENCY=1 vipsthumbnail -s 1920 -o '%s_v.jpg[Q=90]' "$WORK"/peer_small/*.jpg
peer_fps=$(echo "$N / ($(now) - $start)" | bc -l)
small_out="$(wine "$TOOL" convert 2 1920 1 90 0 new "$WORK"/small/*.jpg 2>/dev/null | tr -d '\r')"
ours_fps="$(sed -n 's/^files_per_s=//p' <<<"$small_out")"
grep -q "^saved=$N$" <<<"$small_out" || { echo "resize failed: $small_out" >&2; exit 1; }

# Ratios are Kalinor's time over the peer's (below 1 Kalinor is faster) and
# Kalinor's rate over the peer's (above 1 Kalinor is faster).
printf 'rotation_ms_per_file=%.1f\njpegtran_ms_per_file=%.1f\njpegtran_optimize_sync_ms_per_file=%.1f\n' \
  "$ours_rot" "$peer_rot" "$peer_same_rot"
printf 'jpegtran_optimize_ms_per_file=%.1f\n' "$peer_optimize_rot"
printf '%s' "$split_out"
printf 'rotation_time_ratio_to_jpegtran=%.2f\nrotation_time_ratio_to_jpegtran_optimize_sync=%.2f\n' \
  "$(echo "$ours_rot / $peer_rot" | bc -l)" "$(echo "$ours_rot / $peer_same_rot" | bc -l)"
printf 'resize_files_per_s=%.2f\nvipsthumbnail_files_per_s=%.2f\nresize_rate_ratio_to_vipsthumbnail=%.2f\n' \
  "$ours_fps" "$peer_fps" "$(echo "$ours_fps / $peer_fps" | bc -l)"
echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg)"
