#!/usr/bin/env bash
# Paging through a folder of 10 generated images in natural order: PgDn, PgUp,
# Home, End, Space (wrap-around), the wheel; the canvas shows each file's
# colour; a file removed by another program leaves the list at the next
# listing and the next file takes its place; Esc closes with exit code 0.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"
: > "$E2E_INI"

dir="$E2E_WORK/ten"
mkdir -p "$dir"
colour() { echo "$((($1 * 23) % 256)),$(((255 - $1 * 20) % 256)),$((($1 * 71) % 256))"; }
for i in $(seq 1 10); do
  convert -size 400x300 "xc:rgb($(colour "$i"))" -quality 95 "$dir/img$i.jpg"
done

shows() {  # shows N: the title names imgN at position P of COUNT, and the canvas has its colour
  local n=$1 pos=$2 count=$3
  wait_title "^img$n\.jpg \($pos/$count\) – Kalinor" || return 1
  local shot="$E2E_WORK/shot.png" got i w h
  for i in $(seq 20); do  # the title changes at once, the picture when the decode is in
    # The 400 x 300 image is shown 1:1 in the middle of the view above the strip.
    canvas_shot "$shot" && read -r w h < <(picture_size "$shot") &&
      got="$(pixel "$shot" $((w / 2)) $(((h - 22) / 2)))" && near "$got" "$(colour "$n")" && return 0
    sleep 0.1
  done
  echo "  canvas pixel ${got:-none}, expected $(colour "$n")" >&2
  return 1
}

kl_open "$(winpath "$dir/img1.jpg")" || e2e_finish
pid=$E2E_LAST_PID
check "opens img1, listed as 1 of 10" shows 1 1 10
keys Next
check "PgDn: img2" shows 2 2 10
keys End
check "End: img10 (natural order: after img9)" shows 10 10 10
# A key that must do nothing is followed by one that moves: keys are handled
# in order, so the second lands where it does only if the first stayed put
# (no fixed wait for "nothing happened").
keys Next Prior
check "PgDn on the last file does nothing (PgUp after it: img9)" shows 9 9 10
keys Next
check "PgDn: img10 again" shows 10 10 10
keys space
check "Space after the last file: the first" shows 1 1 10
keys Prior Next
check "PgUp on the first file does nothing (PgDn after it: img2)" shows 2 2 10
keys End Prior
check "End, PgUp: img9" shows 9 9 10
keys Home
check "Home: img1" shows 1 1 10

# The wheel over the canvas: toward the user (button 5) one file forward,
# away (button 4) one back, never wrapping.
point_at_window
xdotool click 5
check "wheel toward the user: img2" shows 2 2 10
xdotool click 5 click 5
check "two more notches: img4" shows 4 4 10
xdotool click 4
check "wheel away from the user: img3" shows 3 3 10
keys Home
check "Home: img1 again" shows 1 1 10
xdotool click 4
keys Next
check "wheel away on the first file does nothing (PgDn after it: img2)" shows 2 2 10

# Another program deletes the current file; at the next listing (the
# directory watcher's rescan, timer 1, posted here) the file that followed it
# becomes current at the same place.
keys Next
check "at img3" shows 3 3 10
rm "$dir/img3.jpg"
tool post 0x0113 1 0 > /dev/null  # WM_TIMER, Rescan
check "img3 gone: img4 is 3 of 9" shows 4 3 9
keys End
check "the list has 9 files" shows 10 9 9

keys Escape
check "Esc closes the window, exit code 0" kl_wait "$pid" 0 10
e2e_finish
