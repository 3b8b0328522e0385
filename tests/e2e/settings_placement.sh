#!/usr/bin/env bash
# The settings sheet opens wholly inside the work area, whatever the size of
# the Viewer window it belongs to: a picture taller than the screen puts the
# Viewer at the top edge, where the sheet once grew past the screen's top and
# hid its title bar and tabs; a small picture leaves the Viewer in the middle.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

sheet() { itool sheet "$E2E_MATCH" "$@"; }

convert -size 400x3000 xc:navy "$E2E_WORK/img/tall.png"
convert -size 200x150 xc:olive "$E2E_WORK/img/small.png"

inside() {  # "L,T,R,B" "L,T,R,B": the first lies within the second
  local l t r b wl wt wr wb
  IFS=, read -r l t r b <<< "$1"
  IFS=, read -r wl wt wr wb <<< "$2"
  ((l >= wl && t >= wt && r <= wr && b <= wb))
}

for name in tall small; do
  kl_start "$(winpath "$E2E_WORK/img/$name.png")"
  pid=$E2E_LAST_PID
  wait_window 60000 || fail "$name: no main window"
  # Keys go to the window under the pointer (no window manager gives the
  # focus), and the pointer is wherever the previous script left it.
  IFS=, read -r x y <<< "$(tool info | sed -n 's/^canvas_origin=//p')"
  xdotool mousemove $((x + 20)) $((y + 20))
  xdotool key F12
  if sheet wait 20000 > /dev/null; then
    rect="$(sheet rect)"
    window="$(sed -n 's/^window=//p' <<< "$rect")"
    work="$(sed -n 's/^work=//p' <<< "$rect")"
    if inside "$window" "$work"; then
      pass "$name: sheet $window inside the work area $work"
    else
      fail "$name: sheet $window reaches outside the work area $work"
    fi
    xdotool key Escape
    sheet gone 10000 || fail "$name: Esc closes the sheet"
  else
    fail "$name: F12 opens the sheet"
  fi
  kl_close "$pid" || fail "$name: Kalinor ended with $?"
done

e2e_finish
