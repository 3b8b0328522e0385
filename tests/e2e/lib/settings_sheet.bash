# The settings sheet driven from outside, for the scripts that open it
# (sourced after e2e_common.bash): integration_tool reads the sheet's texts
# and focus and answers its message boxes; pages are chosen as a user does
# with the keyboard.

sheet() { itool sheet "$E2E_MATCH" "$@"; }
box_text() { itool box "$E2E_MATCH" 20000 "${1:-ok}" | sed -n 's/^text=//p'; }
focus() { sheet focus; }
# Waits (up to 3 s) until control $1 has the focus.
wait_focus() {
  local i
  for ((i = 0; i < 30; i++)); do
    [[ "$(focus)" == "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}
# Waits (up to 3 s) until control $1 no longer has the focus.
wait_focus_leaves() {
  local i
  for ((i = 0; i < 30; i++)); do
    [[ "$(focus)" != "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}
# Focuses the tabs with a click on the first one (the tab control is 12320;
# Wine's sheet ignores Ctrl+Tab), then moves to page $1 with Right and enters
# it with Tab.
show_page() {
  local x y i
  read -r x y <<< "$(sheet tab)"
  for ((i = 0; i < 3; i++)); do
    # A click where the pointer already is may be dropped: move it there.
    xdotool mousemove 0 0 mousemove "$x" "$y" click 1
    wait_focus 12320 && break
  done
  for ((i = 0; i < $1; i++)); do xdotool key Right; done
  xdotool key Tab
  wait_focus_leaves 12320
}
# Presses Tab until control $1 has the focus (at most 15 times). Each Tab is
# followed by a wait for the focus to move: a Tab still queued when the focus
# is read would carry it past the control.
tab_to() {
  local i now
  for ((i = 0; i < 15; i++)); do
    now="$(focus)"
    [[ "$now" == "$1" ]] && return 0
    xdotool key Tab
    wait_focus_leaves "$now"
  done
  [[ "$(focus)" == "$1" ]]
}
# Without a window manager X gives the keys to the window under the pointer:
# after clicks on the sheet, the pointer goes back onto the Viewer's canvas.
pointer_on_viewer() {
  local x y
  IFS=, read -r x y <<< "$(tool info | sed -n 's/^canvas_origin=//p')"
  xdotool mousemove $((x + 20)) $((y + 20))
}
