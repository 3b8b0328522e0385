#!/usr/bin/env bash
# The grid follows what the user did, whatever the DPI: a click on a cell cut
# off at the bottom scrolls it into view; back from the Viewer in the same
# (large) folder the Viewer's file is focused at once, not when the new
# listing arrives; bursts of PgDn and PgUp (as a held key sends them) and of
# wheel notches end, once the grid has settled, on the sum of every press.
#
# The pictures are of one colour each (lib/solid_pictures.py), so their
# thumbnails are found on screenshots of the canvas at any DPI. The times
# printed are information; the checks wait for the state.
# e2e-dpi: 144
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

pictures="$E2E_ROOT/tests/e2e/lib/solid_pictures.py"
img="$E2E_WORK/img"
mkdir -p "$img"
# 9996 grey fillers a00000... (hard links of one file), then 60 coloured z000...
python3 "$pictures" make "$E2E_WORK" 1 filler
python3 - "$img" "$E2E_WORK/filler000.png" <<'PY'
import os, sys
for i in range(9996):
    os.link(sys.argv[2], os.path.join(sys.argv[1], "a%05d.png" % i))
PY
python3 "$pictures" make "$img" 60 z
count=10056
sep='   \|   '
: > "$E2E_INI"

# A screenshot of the canvas as PPM in $E2E_WORK/$1.ppm.
shot() {
  canvas_shot "$E2E_WORK/$1.png" && convert "$E2E_WORK/$1.png" ppm:"$E2E_WORK/$1.ppm"
}
# "left top width height" of coloured picture $1's thumbnail on shot $2.
box_of() { python3 "$pictures" boxes "$E2E_WORK/$2.ppm" | awk -v n="$1" '$1 == n {print $2, $3, $4, $5}'; }
# The grid's scroll offset (up to a constant) on shot $1.
offset_of() { python3 "$pictures" offset "$E2E_WORK/$1.ppm" 9996 "$full_height" "$columns" "$reference" | sed -n 's/^offset=//p'; }
reference=0
# Waits until two shots in a row give the same value of function $1 (name
# of the shot $2), at most 20 s; the value is in $settled.
settle() {
  local before="" i
  settled=""
  for ((i = 0; i < 40; i++)); do
    shot "$2"
    settled="$("$1" "$2")"
    [[ -n "$settled" && "$settled" == "$before" ]] && return 0
    before=$settled
    sleep 0.25
  done
  return 1
}
focused_name() { status | awk -F'   [|]   ' '{print $2}'; }
now_ms() { date +%s%3N; }

kl_open "$(winpath "$img/z059.png")"
pid=$E2E_LAST_PID
if ! wait_title "^z059\.png \($count/$count\)"; then
  fail "the Viewer did not open z059.png in its folder"
  e2e_finish
fi
keys Return
check "Enter shows the Browser on z059" wait_status "^$count obrázků${sep}z059\.png"
expect_dpi
dpi="$(tool info | sed -n 's/^dpi=//p')"
# A 4:3 picture fills the width of the 160-pixel thumbnail square (at 96 DPI).
full_width=$((160 * dpi / 96))
full_height=$((120 * dpi / 96))

# --- A click on a cell cut off at the bottom brings it into view. ----------------------------
# The last row in view is cut (the window is not a whole number of rows
# high): the lowest box whose height is short of a whole thumbnail's.
whole_shot() { shot "$1" && python3 "$pictures" boxes "$E2E_WORK/$1.ppm" | awk -v w="$full_width" '$4 >= w - 2' | wc -l; }
settle whole_shot grid > /dev/null
cut="$(python3 "$pictures" boxes "$E2E_WORK/grid.ppm" | awk -v w="$full_width" -v h="$full_height" \
  '$4 >= w - 2 && $5 < h - 2 && $5 > 4 {print $1, $2, $3, $4, $5}' | sort -k3,3n | tail -n 1)"
if [[ -z "$cut" ]]; then
  fail "no thumbnail is cut off at the bottom of the grid (boxes: $(python3 "$pictures" boxes "$E2E_WORK/grid.ppm" | tr '\n' ';'))"
else
  read -r n left top width height <<< "$cut"
  read -r cx cy _ _ < <(canvas_rect)
  xdotool mousemove $((cx + left + width / 2)) $((cy + top + height / 2)) click 1
  check "the click selects z$(printf %03d "$n")" wait_status "${sep}z$(printf %03d "$n")\.png${sep}"
  cut_height() { box_of "$n" "$1" | awk '{print $4}'; }
  settle cut_height grid
  expect_eq "height of the clicked thumbnail on the screen" "$settled" "$full_height"
fi

# --- Back from the Viewer in the same folder: its file is focused at once. ---------------------
keys Home
check "Home focuses the first filler" wait_status "${sep}a00000\.png${sep}"
keys Return
check "Enter shows a00000 in the Viewer" wait_title "^a00000\.png \(1/$count\)"
keys End
check "End in the Viewer: z059" wait_title "^z059\.png \($count/$count\)"
# Every state of the Browser from Enter on, until it shows z059 (window_tool
# watch-browser): shown with another focus even once is the old position.
watch="$E2E_WORK/watch.txt"
wine "$E2E_TOOL" watch-browser "$E2E_MATCH" z059.png 20000 > "$watch.raw" 2>/dev/null &
watcher=$!
wait_for 20 grep -q '^watching' "$watch.raw"
start=$(now_ms)
keys Return
wait "$watcher"
echo "  watcher rc=$?"
tr -d '\r' < "$watch.raw" > "$watch"
first="$(grep -m1 '^shown=1' "$watch" | sed 's/^shown=1 status=//')"
if [[ "$first" == *"|   z059.png   |"* ]]; then
  pass "the Browser came back with z059 focused in its first state"
else
  fail "the Browser came back showing '${first:-nothing}' before z059 (states seen: $(tr '\n' ';' < "$watch"))"
fi
echo "  the Browser showed z059.png $(($(now_ms) - start)) ms after Enter; states: $(grep -c . "$watch")"
z_height() { box_of 59 "$1" | awk '{print $4}'; }
settle z_height back
expect_eq "z059's thumbnail is whole in view" "$settled" "$full_height"

# --- Bursts of PgDn and PgUp: the final focus is the sum of every press. --------------------------
index_of() { local name; name="$(focused_name)"; name=${name%.png}; echo $((10#${name#a})); }
keys Home
wait_status "${sep}a00000\.png${sep}"
# Down moves by a row: the number of columns.
keys Down
wait_for 10 status_matches "${sep}a0*[1-9][0-9]*\.png${sep}"
columns=$(index_of)
keys Home
wait_status "${sep}a00000\.png${sep}"
keys Next
wait_for 10 status_matches "${sep}a0*[1-9][0-9]*\.png${sep}"
page=$(index_of)
echo "  one PgDn moves the focus by $page items"
((page > 0)) || fail "PgDn did not move the focus"
burst() {  # key presses
  point_at_window
  local keys=() i
  for ((i = 0; i < $2; i++)); do keys+=("$1"); done
  # 30 presses a second, as a held key repeats.
  xdotool key --delay 33 "${keys[@]}"
}
expect_focus_index() {  # what index
  local want
  want="$(printf 'a%05d.png' "$2")"
  start=$(now_ms)
  wait_for 30 status_matches "${sep}${want//./\\.}${sep}"
  echo "  $1: the focus reached $want $(($(now_ms) - start)) ms after the last press"
  expect_eq "$1" "$(focused_name)" "$want"
}
burst Next 60
expect_focus_index "focus after 1 + 60 PgDn" $((61 * page))
burst Prior 25
expect_focus_index "focus after 25 PgUp more" $((36 * page))
burst Next 15
expect_focus_index "focus after 15 PgDn more" $((51 * page))

# --- A burst of wheel notches scrolls by the sum. -----------------------------------------------
# From two notches above the end of the grid, so that the tops of two rows are in view.
keys End
wait_status "${sep}z059\.png${sep}"
read -r cx cy cw ch < <(canvas_rect)
xdotool mousemove $((cx + cw / 2)) $((cy + ch / 2)) click --repeat 2 --delay 100 4
settle offset_of wheel0
# Rows are counted from the first picture in view (see solid_pictures.py).
reference="$(python3 "$pictures" boxes "$E2E_WORK/wheel0.ppm" | head -n 1 | cut -d' ' -f1)"
o0="$(offset_of wheel0)"
xdotool click 4
settle offset_of wheel1
step=$((o0 - settled))
echo "  one wheel notch up scrolls by $step pixels"
((step > 0)) || fail "a wheel notch did not scroll (offset $o0, then $settled)"
xdotool click --repeat 12 --delay 20 4
start=$(now_ms)
settle offset_of wheel2
echo "  the grid settled $(($(now_ms) - start)) ms after 12 notches"
# A notch is a fraction of a pixel more or less than the whole pixels seen
# (148.5 at 144 DPI), and the offset read from a row cut at the top is a
# pixel off when the thumbnail's height is: within 2 pixels per notch. A lost
# notch is a whole step.
moved=$((o0 - settled))
diff=$((moved - 13 * step))
if ((diff >= -26 && diff <= 26)); then
  pass "13 notches scrolled by $moved pixels (13 x $step)"
else
  fail "13 notches scrolled by $moved pixels, not 13 x $step"
fi

kl_close "$pid"
e2e_finish
