#!/usr/bin/env bash
# Browser mode from outside: Enter in the Viewer shows the Browser with the
# current file focused and selected; the arrows, Home and type-ahead move the
# focus; Enter on a folder opens it and Backspace goes back up with the folder
# just left focused; the folder tree and the path box change the folder; a
# click and a Ctrl+click select; Enter and a double click on an image bring
# the Viewer back on that image, and the Viewer's keys page again; a folder
# argument starts in Browser mode and Esc there ends the program.
#
# The grid's state is read from its status line, which the canvas also
# carries as its window text (window_tool "browser").
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

img="$E2E_WORK/img"
mkdir -p "$img/sub" "$E2E_WORK/other"
for i in 1 2 3 4 5; do
  convert -size 320x240 "xc:rgb($((i * 40)),90,$((250 - i * 40)))" -quality 90 "$img/a$i.jpg"
done
convert -size 64x64 xc:white "$img/sub/inner.png"
: > "$E2E_INI"

# Waits (10 s at most) until the browser value $2 is $3, then checks it ($1 names the check).
expect_browser() {
  local i
  for ((i = 0; i < 100; i++)); do
    browser_info
    [[ "$(browser_value "$2")" == "$3" ]] && break
    sleep 0.1
  done
  expect_eq "$1" "$(browser_value "$2")" "$3"
}

sep='   \|   '
pid=""
kl_start "$(winpath "$img/a3.jpg")"
pid=$E2E_LAST_PID
if ! wait_window || ! wait_title '^a3\.jpg \(3/5\) – Kalinor 1\.4\.19$'; then
  fail "the Viewer did not open a3.jpg with its folder listed"
  e2e_finish
fi

keys Return
check "Enter shows the Browser on the folder" wait_title '^img – Kalinor 1\.4\.19$'
check "the current file is focused and selected" wait_status "^5 obrázků, 1 složka${sep}a3\.jpg${sep}"
expect_browser "path box" pathbox "$(winpath "$img")"
[[ "$(browser_value tree)" != "0,0,0,0" ]] && pass "the tree is shown" || fail "the tree is hidden"
expect_browser "keyboard focus" focus "grid"

keys Right
check "Right: a4" wait_status "${sep}a4\.jpg${sep}"
keys Left Left
check "Left Left: a2" wait_status "${sep}a2\.jpg${sep}"
keys Home
check "Home: the folder first" wait_status "${sep}sub${sep}"
keys a
check "type-ahead a: the first name after the focus starting with a" wait_status "${sep}a1\.jpg${sep}"
keys s
check "type-ahead s (the slideshow key) wraps round to sub" wait_status "${sep}sub${sep}"
keys shift+End
check "Shift+End selects from the anchor to the end" wait_status "${sep}vybráno 6 položek \("

keys Home Return
check "Enter on a folder opens it" wait_title '^sub – Kalinor 1\.4\.19$'
check "its one image" wait_status "^1 obrázek${sep}inner\.png${sep}"
keys BackSpace
check "Backspace goes up" wait_title '^img – Kalinor 1\.4\.19$'
check "with the folder just left focused" wait_status "${sep}sub${sep}"

# The tree: Tab moves the focus there; Up selects the folder above (its
# sibling "app" under the same parent); Down comes back; Enter returns to the grid.
keys Tab
expect_browser "Tab: focus in the tree" focus "tree"
keys Up
check "Up in the tree opens the folder above" wait_title '^app – Kalinor 1\.4\.19$'
check "a folder without images" wait_status "^0 obrázků"
keys Down
check "Down in the tree opens img again" wait_title '^img – Kalinor 1\.4\.19$'
keys Return
expect_browser "Enter in the tree: focus on the grid" focus "grid"

# The path box: Shift+Tab from the grid; a typed folder in quotes opens.
keys shift+Tab
expect_browser "Shift+Tab: focus in the path box" focus "pathbox"
point_at_window
xdotool type --delay 20 "  \"$(winpath "$img/sub")\" "
keys Return
check "the typed folder opens" wait_title '^sub – Kalinor 1\.4\.19$'
keys shift+Tab
expect_browser "Shift+Tab again: focus in the path box" focus "pathbox"
point_at_window
xdotool type --delay 20 "$(winpath "$img/a5.jpg")"
keys Return
check "a typed file opens its folder" wait_title '^img – Kalinor 1\.4\.19$'
check "with that file focused" wait_status "${sep}a5\.jpg${sep}"
# A path that does not exist only beeps and leaves the text as typed; Esc puts
# the folder back and returns to the grid.
keys shift+Tab
expect_browser "Shift+Tab from the grid: focus in the path box" focus "pathbox"
point_at_window
xdotool type --delay 20 'Z:\no such folder'
keys Return
expect_browser "a missing path stays typed" pathbox 'Z:\no such folder'
expect_eq "and the folder stays" "$(title)" "img – Kalinor 1.4.19"
keys Escape
expect_browser "Esc in the path box restores the folder" pathbox "$(winpath "$img")"
expect_browser "and focuses the grid" focus "grid"
check "with the file focused before" wait_status "${sep}a5\.jpg${sep}"

# Mouse: the cells of 160 px thumbnails at 96 DPI are 176 x 198 px, centred
# rows after 8 px padding; the scrollbar keeps 10 px free.
browser_info
IFS=, read -r gx gy gw gh <<< "$(browser_value grid)"
columns=$(((gw - 26) / 176))
((columns < 1)) && columns=1
left=$(((gw - 26 - columns * 176) / 2 + 8))
cell_centre() {  # index -> "x y" on the screen
  echo "$((gx + left + ($1 % columns) * 176 + 88)) $((gy + 8 + ($1 / columns) * 198 + 90))"
}
read -r x y <<< "$(cell_centre 2)"
xdotool mousemove "$x" "$y" click 1
check "a click selects a2" wait_status "${sep}a2\.jpg${sep}"
read -r x y <<< "$(cell_centre 4)"
xdotool mousemove "$x" "$y" keydown ctrl click 1 keyup ctrl
check "Ctrl+click adds a4" wait_status "${sep}vybráno 2 položky \("

# A rubber band from the empty third row up into the second one selects the
# two cells it crosses (items 3 and 4) and nothing else.
read -r x y <<< "$(cell_centre 3)"
xdotool mousemove "$((x - 60))" "$((y + 198))" mousedown 1 mousemove "$((x - 40))" "$((y + 150))" \
  mousemove "$((x + 176))" "$((y + 20))" mouseup 1
check "the rubber band selects the cells it crosses" wait_status "${sep}vybráno 2 položky \("

# Ctrl + wheel away from the user makes the thumbnails 16 px larger (saved on close).
read -r x y <<< "$(cell_centre 0)"
# (Separate xdotool runs: within one, Wine may see the wheel before the Ctrl key.)
xdotool mousemove "$x" "$y"
xdotool keydown ctrl
xdotool click 4
xdotool keyup ctrl
# The splitter right of the tree, dragged far to the left, stops at 100 px.
browser_info
IFS=, read -r tx ty tw th <<< "$(browser_value tree)"
xdotool mousemove "$((tx + tw + 2))" "$((ty + 100))" mousedown 1 mousemove "$((tx + tw - 60))" "$((ty + 100))" \
  mousemove "$((tx + 10))" "$((ty + 100))" mouseup 1
for ((i = 0; i < 100; i++)); do
  browser_info
  [[ "$(browser_value tree | cut -d, -f3)" == 100 ]] && break
  sleep 0.1
done
expect_eq "tree width after the splitter drag" "$(browser_value tree | cut -d, -f3)" 100
IFS=, read -r gx gy gw gh <<< "$(browser_value grid)"
columns=$(((gw - 26) / 192))
((columns < 1)) && columns=1
left=$(((gw - 26 - columns * 192) / 2 + 8))
cell_centre() {  # 176 px thumbnails now: cells of 192 x 214 px
  echo "$((gx + left + ($1 % columns) * 192 + 96)) $((gy + 8 + ($1 / columns) * 214 + 100))"
}
read -r x y <<< "$(cell_centre 5)"
xdotool mousemove "$x" "$y" click 1
check "a click in the relaid grid selects a5" wait_status "${sep}a5\.jpg${sep}"

keys Home Right Right Return
check "Enter on an image shows it in the Viewer" wait_title '^a2\.jpg \(2/5\) – Kalinor 1\.4\.19$'
keys Next
check "PgDn in the Viewer pages again" wait_title '^a3\.jpg \(3/5\) – Kalinor 1\.4\.19$'
keys End
check "End: the last image" wait_title '^a5\.jpg \(5/5\) – Kalinor 1\.4\.19$'

keys Return
check "back in the Browser on a5" wait_status "${sep}a5\.jpg${sep}"
read -r x y <<< "$(cell_centre 1)"
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
check "a double click on a1 opens it" wait_title '^a1\.jpg \(1/5\) – Kalinor 1\.4\.19$'
keys space
check "Space in the Viewer: a2" wait_title '^a2\.jpg \(2/5\) – Kalinor 1\.4\.19$'
keys Escape
kl_wait "$pid"
expect_eq "Esc in the Viewer: exit code" "$?" 0
grep -q "^VelikostNahledu = 176"$'\r'"$" "$E2E_INI" && pass "the thumbnail size is saved" ||
  fail "VelikostNahledu: $(grep -a VelikostNahledu "$E2E_INI" | tr -d '\r')"
grep -q "^SirkaStromu = 100"$'\r'"$" "$E2E_INI" && pass "the tree width is saved" ||
  fail "SirkaStromu: $(grep -a SirkaStromu "$E2E_INI" | tr -d '\r')"
grep -q "^PosledniSlozka = $(winpath "$img" | sed 's/\\/\\\\/g')"$'\r'"$" "$E2E_INI" &&
  pass "the last folder is remembered" || fail "PosledniSlozka: $(grep -a PosledniSlozka "$E2E_INI" | tr -d '\r')"

# A folder argument starts in Browser mode with the first item focused.
kl_start "$(winpath "$img")"
pid=$E2E_LAST_PID
if wait_window && wait_title '^img – Kalinor 1\.4\.19$'; then
  check "started on the folder, first item focused" wait_status "^5 obrázků, 1 složka${sep}sub${sep}"
  keys Escape
  kl_wait "$pid"
  expect_eq "Esc in the grid: exit code" "$?" 0
else
  fail "a folder argument did not open the Browser"
fi
e2e_finish
