#!/usr/bin/env bash
# Paging through a folder of 10 generated images in natural order: PgDn, PgUp,
# Home, End, Space (wrap-around), the wheel; the canvas shows each file's
# colour; a file removed by another program leaves the list at the next
# listing and the next file takes its place; Esc closes with exit code 0.
source "$(dirname "${BASH_SOURCE[0]}")/input_lib.bash"
e2e_init

dir="$E2E_TMP/ten"
mkdir -p "$dir"
colour() { echo "$((($1 * 23) % 256)),$(((255 - $1 * 20) % 256)),$((($1 * 71) % 256))"; }
for i in $(seq 1 10); do
  convert -size 400x300 "xc:rgb($(colour "$i"))" -quality 95 "$dir/img$i.jpg"
done

shows() {  # shows N: the title names imgN at position P of COUNT, and the canvas has its colour
  local n=$1 pos=$2 count=$3
  e2e_wait_title "^img$n\.jpg \($pos/$count\) – Kalinor" || return 1
  local shot="$E2E_TMP/shot.png" got i w h
  for i in $(seq 20); do  # the title changes at once, the picture when the decode is in
    # The 400 x 300 image is shown 1:1 in the middle of the view above the strip.
    e2e_canvas_shot "$shot" && read -r w h < <(e2e_size "$shot") &&
      got="$(e2e_pixel "$shot" $((w / 2)) $(((h - 22) / 2)))" && e2e_near "$got" "$(colour "$n")" && return 0
    sleep 0.1
  done
  echo "  canvas pixel ${got:-none}, expected $(colour "$n")" >&2
  return 1
}

e2e_start "$(winpath "$dir/img1.jpg")" || e2e_finish
check "opens img1, listed as 1 of 10" shows 1 1 10
e2e_key Next
check "PgDn: img2" shows 2 2 10
e2e_key End
check "End: img10 (natural order: after img9)" shows 10 10 10
# A key that must do nothing is followed by one that moves: keys are handled
# in order, so the second lands where it does only if the first stayed put
# (no fixed wait for "nothing happened").
e2e_key Next Prior
check "PgDn on the last file does nothing (PgUp after it: img9)" shows 9 9 10
e2e_key Next
check "PgDn: img10 again" shows 10 10 10
e2e_key space
check "Space after the last file: the first" shows 1 1 10
e2e_key Prior Next
check "PgUp on the first file does nothing (PgDn after it: img2)" shows 2 2 10
e2e_key End Prior
check "End, PgUp: img9" shows 9 9 10
e2e_key Home
check "Home: img1" shows 1 1 10

# The wheel over the canvas: toward the user (button 5) one file forward,
# away (button 4) one back, never wrapping.
e2e_point_at_window
xdotool click 5
check "wheel toward the user: img2" shows 2 2 10
xdotool click 5 click 5
check "two more notches: img4" shows 4 4 10
xdotool click 4
check "wheel away from the user: img3" shows 3 3 10
e2e_key Home
check "Home: img1 again" shows 1 1 10
xdotool click 4
e2e_key Next
check "wheel away on the first file does nothing (PgDn after it: img2)" shows 2 2 10

# Another program deletes the current file; at the next listing (the
# directory watcher's rescan, timer 1, posted here) the file that followed it
# becomes current at the same place.
e2e_key Next
check "at img3" shows 3 3 10
rm "$dir/img3.jpg"
e2e_post 0x0113 1 0  # WM_TIMER, Rescan
check "img3 gone: img4 is 3 of 9" shows 4 3 9
e2e_key End
check "the list has 9 files" shows 10 9 9

e2e_key Escape
e2e_wait_exit 10
check "Esc closes the window, exit code 0" test "$E2E_EXIT" = 0
e2e_finish
