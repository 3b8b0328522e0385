#!/usr/bin/env bash
# Changes made from Linux in the shown folder reach Kalinor without a key
# press: a file created, renamed and removed updates the Viewer's folder list
# (its title counts the files) and the Browser's grid (its status line);
# a long copy is listed while it goes on; a flood of new files that
# overflows the notification buffer ends in a few listings, not thousands,
# with at most one cache clear, and every list true. The counts come from the
# window's count properties (window_tool counts).
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

dir="$E2E_WORK/img"
for i in 1 2 3; do
  convert -size 120x90 "xc:rgb($((i * 60)),80,140)" -quality 90 "$dir/a$i.jpg"
done
convert -size 120x90 xc:orange -quality 90 "$E2E_WORK/template.jpg"
: > "$E2E_INI"

count() { tool counts | sed -n "s/^$1=//p"; }
# Puts a finished file in place at once, as a copy by another program ends.
add_image() { cp "$E2E_WORK/template.jpg" "$dir/.$1.part" && mv "$dir/.$1.part" "$dir/$1"; }

kl_start "$(winpath "$dir/a1.jpg")"
pid=$E2E_LAST_PID
if ! wait_window || ! wait_title '^a1\.jpg \(1/3\) – Kalinor 1\.4\.19$'; then
  fail "the Viewer did not open a1.jpg with its folder listed"
  e2e_finish
fi

add_image b.jpg
check "a new file joins the Viewer's list" wait_title '^a1\.jpg \(1/4\) – Kalinor 1\.4\.19$'
listed_since() { [[ "$(count listings)" -gt "$1" ]]; }
listings=$(count listings)
mv "$dir/a2.jpg" "$dir/z.jpg"
check "a rename lists the folder again" wait_for 20 listed_since "$listings"
keys End
check "the renamed file is the last one" wait_title '^z\.jpg \(4/4\) – Kalinor 1\.4\.19$'
rm "$dir/z.jpg"
check "removing the current file shows the one now last" wait_title '^b\.jpg \(3/3\) – Kalinor 1\.4\.19$'

# The grid follows the same folder.
keys Return
sep='   \|   '
check "the Browser shows the three images" wait_status "^3 obrázky${sep}"
add_image c.jpg
check "a new file appears in the grid" wait_status "^4 obrázky${sep}"
mv "$dir/c.jpg" "$dir/zz.jpg"
keys End
check "renamed in the grid" wait_status "${sep}zz\.jpg${sep}"
rm "$dir/zz.jpg"
check "and gone from it" wait_status "^3 obrázky${sep}"

# A long copy, one file every 150 ms for 4.5 s (each batch comes sooner than
# the quiet period): the grid counts the files that have arrived while the
# copy still goes on, not only after its end.
(
  for i in $(seq -w 1 30); do
    add_image "slow$i.jpg"
    sleep 0.15
  done
  touch "$E2E_WORK/copy.done"
) &
copier=$!
during=""
while [[ ! -e "$E2E_WORK/copy.done" ]]; do
  n=$(status | sed -n 's/^\([0-9]*\) obráz.*/\1/p')
  [[ -e "$E2E_WORK/copy.done" ]] && break
  [[ -n "$n" ]] && ((n > 3 && n < 33)) && during="$during $n"
done
wait "$copier"
echo "  image counts seen during the copy:$during"
check "the grid is listed again while a long copy goes on" test -n "$during"
check "and holds every file after it" wait_status "^33 obrázků${sep}"
rm "$dir"/slow*.jpg
check "the copied files are gone again" wait_status "^3 obrázky${sep}"

# A flood: 3000 files in one go, in the Viewer.
keys Home
check "the first image has the focus" wait_status "${sep}a1\.jpg${sep}"
keys Return
check "back in the Viewer" wait_title '^a1\.jpg \(1/3\) – Kalinor 1\.4\.19$'
before=$(count listings)
python3 - "$dir" "$E2E_WORK/template.jpg" <<'PY'
import os, sys
folder, template = sys.argv[1], open(sys.argv[2], 'rb').read()
for i in range(3000):
    with open(os.path.join(folder, 'f%04d' % i + 'x' * 120 + '.jpg'), 'wb') as f:
        f.write(template)
PY
check "the flood ends with every file listed" wait_title '^a1\.jpg \(1/3003\) – Kalinor 1\.4\.19$' 20
# A rescan of the flood may still be due. One more file after it is listed
# only after every earlier change: once it shows, the count is complete
# (with one listing more for that file).
add_image zzz.jpg
check "one more file after the flood is listed" wait_title '^a1\.jpg \(1/3004\) – Kalinor 1\.4\.19$' 20
after=$(($(count listings) - 1))
clears=$(count cache_clears)
echo "  flood: $((after - before)) listing(s), $clears cache clear(s)"
((after - before >= 1 && after - before <= 10)) && pass "a few listings for 3000 new files" ||
  fail "$((after - before)) listings for the flood"
((clears <= 1)) && pass "at most one cache clear" || fail "$clears cache clears"

keys Escape
kl_wait "$pid"
e2e_finish
