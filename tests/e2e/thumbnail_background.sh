#!/usr/bin/env bash
# The Browser makes the thumbnails of a whole folder in the background: a
# folder several pages long, opened and never scrolled, ends up with every
# file name in its cache file, each exactly once. The window is resized while
# they are made: every resize asks the grid's rows again, also the files that
# workers have in hand, which used to be made and stored twice.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

dir="$E2E_WORK/img"
n=200
# Progressive photos of 5 MP: each takes a worker long enough to be asked for again.
for i in 0 1 2 3; do
  convert -seed $((i + 1)) -size 650x500 "plasma:fractal" -resize 2600x2000\! -interlace JPEG -quality 85 \
    "$E2E_WORK/base$i.jpg"
done
for ((i = 0; i < n; i++)); do cp "$E2E_WORK/base$((i % 4)).jpg" "$dir/p$(printf %03d "$i").jpg"; done
: > "$E2E_INI"

# Prints "names records" of the cache file: distinct names and all records.
cache_records() {
  local files=("$E2E_WORK"/app/Nahledy/*.klth)
  [[ -f "${files[0]}" ]] || { echo "0 0"; return; }
  python3 - "${files[0]}" <<'PY'
import collections, struct, sys
b = open(sys.argv[1], 'rb').read()
names = collections.Counter()
at = 8
while at + 6 <= len(b):
    (length,) = struct.unpack_from('<I', b, at)
    (units,) = struct.unpack_from('<H', b, at + 4)
    if at + 4 + length > len(b):
        break  # a record being appended
    names[b[at + 6:at + 6 + 2 * units].decode('utf-16-le')] += 1
    at += 4 + length
print(len(names), sum(names.values()))
PY
}
all_names_stored() { [[ "$(cache_records | cut -d' ' -f1)" == "$n" ]]; }

kl_start "$(winpath "$dir")"
pid=$E2E_LAST_PID
if ! wait_window; then
  fail "no window"
  e2e_finish
fi
wait_status "$n" || fail "the grid did not list the folder"
for size in 900x650 1000x720 900x650 1000x720 900x650 1000x720; do tool size "${size%x*}" "${size#*x}"; done
# Two pages are the most the grid asks for at the top of a folder (the
# visible rows and as many below); cells are at least 160 px square.
browser_info
IFS=, read -r _ _ gw gh <<< "$(browser_value grid)"
page=$(((gw / 160 + 1) * (gh / 160 + 2)))
check "the folder is longer than the grid's own requests ($n > 2 x $page)" test "$n" -gt $((2 * page))
check "every file gets a record without scrolling" wait_for 90 all_names_stored
read -r names records <<< "$(cache_records)"
expect_eq "records in the cache file" "$records" "$n"
kl_close "$pid"
e2e_finish
