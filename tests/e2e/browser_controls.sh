#!/usr/bin/env bash
# The Browser's controls on the screen, whatever the DPI: the key-settings
# toolbar button (and its entry in the overflow menu of a narrow window)
# opens the keys page; the folder tree of a deep folder opens scrolled fully
# left; the path box has a visible frame; a missing folder typed into it
# stays as typed and is named in a transient message; the rename box holds
# the whole of a long name; cut items are dimmed until the clipboard holds
# something else.
#
# Screenshots are read with lib/solid_pictures.py (one colour per picture)
# and ImageMagick; every size is scaled with the dpi that window_tool reports.
# e2e-dpi: 144
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

pictures="$E2E_ROOT/tests/e2e/lib/solid_pictures.py"
deep="$E2E_WORK/a_rather_long_folder_name_for_the_tree/another_long_folder_name_inside_it"
img="$deep/third_level_folder_with_a_long_name"
mkdir -p "$img"
python3 "$pictures" make "$img" 6
long="a_name_much_longer_than_its_cell_in_the_grid_2027.png"
cp "$img/p005.png" "$img/$long"
sep='   \|   '
# Wide enough for the whole toolbar at 144 DPI too (screen pixels).
printf '%s\r\n' '[Okno]' 'Prohlizeni = 5,5,1275,705,0' > "$E2E_INI"
sheet() { itool sheet "$E2E_MATCH" "$@"; }
shot() { import -window root "$E2E_WORK/$1.png" 2>/dev/null; }
# Pixels of a region of shot $1 ("x y w h" on the screen) lighter than $2 % grey.
light_pixels() {  # shot x y w h threshold
  convert "$E2E_WORK/$1.png" -crop "$4x$5+$2+$3" +repage -colorspace gray -threshold "$6%" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Pixels of that region darker than $6 % grey.
dark_pixels() {  # shot x y w h threshold
  convert "$E2E_WORK/$1.png" -crop "$4x$5+$2+$3" +repage -colorspace gray -negate -threshold "$((100 - $6))%" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
rect_of() { browser_info; browser_value "$1" | tr , ' '; }
# The keys page is the one with the key list (control 361); the sheet is closed after.
keys_page_opened() {
  sheet wait 20000 > /dev/null || return 1
  local found=1
  sheet text 361 > /dev/null && found=0
  # Keys go to the window under the pointer: Esc on the sheet closes it.
  local l t r b
  IFS=, read -r l t r b <<< "$(sheet rect | sed -n 's/^window=//p')"
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) key Escape
  sheet gone 10000 > /dev/null || { fail "the settings sheet did not close"; return 1; }
  point_at_window
  return "$found"
}

kl_open "$(winpath "$img")"
pid=$E2E_LAST_PID
if ! wait_status "^7 obrázků"; then
  fail "the Browser did not list the folder"
  e2e_finish
fi
expect_dpi
dpi="$(tool info | sed -n 's/^dpi=//p')"
s() { echo $(($1 * dpi / 96)); }

# --- The key-settings button. ------------------------------------------------------------------
# It stands at the right end of the toolbar (with its label where there is
# room): a click near that end.
IFS=, read -r wl wt wr wb <<< "$(tool info | sed -n 's/^window=//p')"
frame_right="$(tool info | sed -n 's/^frame=//p' | cut -d, -f3)"
read -r tx ty tw th < <(rect_of tree)
bar_h="$(tool info | sed -n 's/^toolbar=//p' | cut -dx -f2)"
toolbar_y=$((ty - $(s 30) - bar_h / 2))
xdotool mousemove $((wr - frame_right - $(s 4) - bar_h / 2)) "$toolbar_y" click 1
check "the key-settings button opens the keys page in the Browser" keys_page_opened
point_at_window

# --- The tree opens scrolled fully left. ---------------------------------------------------------
# Scrolled sideways, every name is cut at the tree's left edge: light text
# pixels in its first 3 (scaled) columns. Scrolled left, only lines and
# icons start there.
tree_left() {
  shot tree
  cut_text="$(light_pixels tree "$tx" "$ty" "$(s 3)" $((th - $(s 20))) 55)"
  [[ -n "$cut_text" ]] && ((cut_text < $(s 20)))
}
# (Until the screen shows the tree again after the sheet.)
if wait_for 10 tree_left; then
  pass "the tree is scrolled fully left ($cut_text light pixels at its left edge)"
else
  fail "names are cut at the tree's left edge ($cut_text light pixels in its first columns)"
fi

# --- The path box's frame. -------------------------------------------------------------------
# One (scaled) pixel round the box is lighter than the bar (30,30,30) on every side.
read -r px py pw ph < <(rect_of pathbox_rect)
shot bar
b=$(s 1)
sides=""
for side in "$((px - b)) $((py + ph / 4)) $b $((ph / 2))" "$((px + pw)) $((py + ph / 4)) $b $((ph / 2))" \
  "$((px + pw / 4)) $((py - b)) $((pw / 2)) $b" "$((px + pw / 4)) $((py + ph)) $((pw / 2)) $b"; do
  read -r x y w h <<< "$side"
  n="$(light_pixels bar "$x" "$y" "$w" "$h" 30)"
  ((n * 10 >= w * h * 9)) && sides+=1 || sides+=0
done
expect_eq "sides of the path box with a frame (left right top bottom)" "$sides" "1111"

# --- A missing folder typed into the path box. -------------------------------------------------------
missing="$(winpath "$E2E_WORK/no_such_folder")"
keys Tab Tab
wait_for 10 browser_focus_is pathbox || fail "Tab Tab does not reach the path box"
shot before_message
xdotool type --delay 20 "$missing"
keys Return
check "the message names the missing folder" wait_status "^Složka „${missing//\\/\\\\}“ neexistuje\.$" 10
expect_eq "the path box keeps the text as typed" "$(browser_value pathbox)" "$missing"
# The message is drawn in the status strip at the canvas's bottom in place
# of the counts and the focused item.
read -r gx gy gw gh < <(rect_of grid)
strip=$(s 22)
shot message
for f in before_message message; do
  convert "$E2E_WORK/$f.png" -crop "${gw}x${strip}+${gx}+$((gy + gh - strip))" +repage "$E2E_WORK/$f-strip.png"
done
changed="$(compare -metric AE -fuzz 10% "$E2E_WORK/before_message-strip.png" "$E2E_WORK/message-strip.png" null: 2>&1)"
text_now="$(light_pixels message "$gx" $((gy + gh - strip)) "$gw" "$strip" 50)"
((changed > 0 && text_now > 0)) && pass "the status strip shows the message ($changed pixels changed)" ||
  fail "the status strip does not show the message ($changed pixels changed, $text_now text pixels)"
keys Escape
wait_for 10 browser_focus_is grid || fail "Esc does not take the focus back to the grid"

# --- The rename box holds the whole name. ---------------------------------------------------------
keys Home
check "Home focuses the long name" wait_status "${sep}${long//./\\.}${sep}"
keys F2
box_line() { tool rename-box | sed -n 's/^box=//p'; }
wait_for 10 test -n "$(box_line)" || fail "F2 does not open the rename box"
read -r rx ry rw rh <<< "$(box_line | tr , ' ')"
shot rename
# Dark text or its selection on the box's light ground, 2 (scaled) pixels
# from each side within the border: a name cut by the box touches those columns.
inner_left="$(dark_pixels rename $((rx + b + 1)) $((ry + b + 1)) "$(s 2)" $((rh - 2 * b - 2)) 50)"
inner_right="$(dark_pixels rename $((rx + rw - b - 1 - $(s 2))) $((ry + b + 1)) "$(s 2)" $((rh - 2 * b - 2)) 50)"
text_pixels="$(dark_pixels rename "$rx" "$ry" "$rw" "$rh" 50)"
if ((text_pixels > 0 && inner_left == 0 && inner_right == 0)); then
  pass "the rename box's edges are clear of the name (width $rw)"
else
  fail "the name touches the rename box's edges (width $rw; text pixels at its left $inner_left, right $inner_right)"
fi
# The edit's own account: its first and last characters lie inside it, not scrolled away.
IFS=, read -r first_x last_x <<< "$(tool rename-box | sed -n 's/^chars=//p')"
client_w="$(tool rename-box | sed -n 's/^client_width=//p')"
if ((first_x >= 0 && last_x > first_x && last_x + $(s 4) <= client_w)); then
  pass "the whole name is in the rename box (characters at $first_x..$last_x of $client_w)"
else
  fail "the rename box cuts the name (characters at $first_x..$last_x of $client_w)"
fi
keys Escape
wait_for 10 test -z "$(box_line)" || fail "Esc does not close the rename box"

# --- Cut items are dimmed until the clipboard holds something else. ----------------------------------
# Picture 1's colour is on the canvas while it is drawn plainly.
canvas_ppm() { canvas_shot "$E2E_WORK/canvas.png" && convert "$E2E_WORK/canvas.png" ppm:"$E2E_WORK/canvas.ppm"; }
p1_pixels() { canvas_ppm && python3 "$pictures" boxes "$E2E_WORK/canvas.ppm" | awk '$1 == 1 {print $6}'; }
p1_plain() { [[ "$(p1_pixels)" -gt 0 ]]; }
# Dimmed: picture 1's colour is gone from a canvas that is still there.
p1_dimmed() { canvas_ppm && [[ -z "$(python3 "$pictures" boxes "$E2E_WORK/canvas.ppm" | awk '$1 == 1')" ]]; }
keys Right Right
check "Right Right focuses p001" wait_status "${sep}p001\.png${sep}"
wait_for 20 p1_plain || fail "p001's thumbnail is not drawn"
keys ctrl+x
check "Ctrl+X dims the cut picture" wait_for 10 p1_dimmed
keys Right
wait_status "${sep}p002\.png${sep}"
keys ctrl+c
check "a copy of another item ends the dimming" wait_for 10 p1_plain
keys Left ctrl+x
wait_for 10 p1_dimmed || fail "a second Ctrl+X does not dim p001"
tool clipboard-set 1 "$(winpath "$img/p003.png")" > /dev/null
check "a clipboard change by another program ends the dimming" wait_for 10 p1_plain
keys ctrl+x
wait_for 10 p1_dimmed || fail "a third Ctrl+X does not dim p001"
keys BackSpace
check "Backspace goes up" wait_status "${sep}third_level_folder_with_a_long_name${sep}"
keys ctrl+v
check "the paste moves p001 up" wait_listing "$deep" "p001.png third_level_folder_with_a_long_name "
mv "$deep/p001.png" "$img/"
keys Return
check "back in the folder, where p001 is again" wait_status "^7 obrázků"
keys Right Right
wait_status "${sep}p001\.png${sep}"
check "p001 at its old path is drawn plainly after the paste" wait_for 20 p1_plain
kl_close "$pid"

# --- The overflow menu's entry, in a window too narrow for the whole toolbar. -------------------------
printf '%s\r\n' '[Okno]' "Prohlizeni = 40,40,$((40 + $(s 420))),$((40 + $(s 400))),0" > "$E2E_INI"
kl_open "$(winpath "$img")"
pid=$E2E_LAST_PID
wait_status "^7 obrázků" || fail "the narrow Browser did not list the folder"
IFS=, read -r wl wt wr wb <<< "$(tool info | sed -n 's/^window=//p')"
read -r tx ty tw th < <(rect_of tree)
bar_h="$(tool info | sed -n 's/^toolbar=//p' | cut -dx -f2)"
# The overflow button is the last one, at the right end; the key settings are its last entry.
shot before_menu
xdotool mousemove $((wr - $(s 4) - bar_h / 2)) $((ty - $(s 30) - bar_h / 2)) click 1
# The menu drops below the button: the canvas's top right corner changes.
read -r gx gy gw gh < <(rect_of grid)
menu_shown() {
  shot menu
  local f geometry="$(s 120)x$(s 120)+$((gx + gw - $(s 130)))+$gy"
  for f in before_menu menu; do convert "$E2E_WORK/$f.png" -crop "$geometry" +repage "$E2E_WORK/$f-corner.png"; done
  (($(compare -metric AE -fuzz 10% "$E2E_WORK/before_menu-corner.png" "$E2E_WORK/menu-corner.png" null: 2>&1) > $(s 200)))
}
wait_for 10 menu_shown || fail "the overflow menu did not appear"
xdotool key Up Return
check "the overflow menu's key-settings entry opens the keys page" keys_page_opened
kl_close "$pid"
e2e_finish
