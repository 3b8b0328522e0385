#!/usr/bin/env bash
# The thumbnail disk cache end to end: a folder opened in the Browser gets its
# thumbnails made from the image files and written to one cache file in
# "Nahledy" beside the portable kalinor.exe, which a reader written here from
# the byte layout understands; a second visit (a new process) shows every
# thumbnail again without reading any image file (the pool's counts, read
# from the window's count properties).
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

dir="$E2E_WORK/img"
for i in 1 2 3 4 5; do
  convert -size 640x480 "plasma:fractal" -quality 88 "$dir/p$i.jpg"
done
convert -size 300x200 xc:none -fill red -draw "circle 150,100 150,20" "$dir/clear.png"
: > "$E2E_INI"

count() { tool counts | sed -n "s/^$1=//p"; }
counts_are() {  # made from_store reads
  [[ "$(count thumbnails_made)" == "$1" && "$(count thumbnails_from_store)" == "$2" &&
     "$(count thumbnail_reads)" == "$3" ]]
}
wait_counts() {
  local i
  for ((i = 0; i < 300; i++)); do
    counts_are "$@" && return 0
    sleep 0.1
  done
  tool counts >&2
  return 1
}
quit() {
  local x y w h
  IFS=, read -r x y w h < <(tool info | sed -n 's/^window=//p')
  [[ -n "$h" ]] && xdotool mousemove $(((x + w) / 2)) $(((y + h) / 2))
  xdotool key --clearmodifiers Escape
  kl_wait "$1"
}

kl_start "$(winpath "$dir")"
pid=$E2E_LAST_PID
if ! wait_window; then
  fail "no window"
  e2e_finish
fi
check "first visit: six thumbnails made from the six files" wait_counts 6 0 6
quit "$pid"

cache_files=("$E2E_WORK"/app/Nahledy/*.klth)
expect_eq "cache files" "${#cache_files[@]}" 1
python3 - "${cache_files[0]}" <<'PY' > "$E2E_WORK/records.txt" || fail "the cache file does not follow the layout"
import struct, sys
b = open(sys.argv[1], 'rb').read()
assert b[:4] == b'KLTH' and struct.unpack_from('<I', b, 4)[0] == 1
at = 8
while at < len(b):
    (length,) = struct.unpack_from('<I', b, at)
    (n,) = struct.unpack_from('<H', b, at + 4)
    name = b[at + 6:at + 6 + 2 * n].decode('utf-16-le')
    size, mtime, stored, w, h, flags, m = struct.unpack_from('<QQHIIBI', b, at + 6 + 2 * n)
    jpeg = b[at + 6 + 2 * n + 31:at + 6 + 2 * n + 31 + m]
    assert length == 33 + 2 * n + m and len(jpeg) == m
    print(name, size, stored, w, h, flags, jpeg[:2].hex())
    at += 4 + length
assert at == len(b)
PY
check "six records in the cache file" test "$(wc -l < "$E2E_WORK/records.txt")" = 6
check "p1.jpg: its size, box 160, 640 x 480, a JPEG" \
  grep -q "^p1.jpg $(stat -c %s "$dir/p1.jpg") 160 640 480 0 ffd8$" "$E2E_WORK/records.txt"
check "clear.png: 300 x 200" grep -q "^clear.png $(stat -c %s "$dir/clear.png") 160 300 200 0 ffd8$" "$E2E_WORK/records.txt"

kl_start "$(winpath "$dir")"
pid=$E2E_LAST_PID
wait_window || fail "no window on the second visit"
check "second visit: six thumbnails from the cache, no image file read" wait_counts 6 6 0
quit "$pid"
e2e_finish
