#!/usr/bin/env bash
# The grid's inline rename (F2): a popup edit over the focused item's caption
# with the part before the extension selected (the whole name of a folder);
# Enter renames and the grid lists the folder again with the new name
# focused; Esc renames nothing; a click in the grid, moving the window and
# a click into the path box commit; scrolling cancels; a name that exists is
# refused with a message and both files stay as they were.
# e2e-dpi: 144
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

img="$E2E_WORK/img"
many="$E2E_WORK/many"
mkdir -p "$img/sub" "$E2E_WORK/orig" "$many"
for name in a b; do convert -size 64x48 "plasma:fractal" -quality 90 "$img/$name.jpg"; done
for i in $(seq 10 33); do convert -size 16x12 xc:gray "$many/m$i.jpg"; done  # taller than the grid
cp "$img/a.jpg" "$img/b.jpg" "$E2E_WORK/orig/"
: > "$E2E_INI"

box() { tool rename-box; }
wait_box() {  # present|gone
  local i
  for ((i = 0; i < 100; i++)); do
    if [[ "$1" == present ]]; then box | grep -q '^box=' && return 0; else box | grep -q '^box=' || return 0; fi
    sleep 0.1
  done
  return 1
}

kl_start "$(winpath "$img")"
wait_window && wait_status "^2 obrázky, 1 složka" || fail "no Browser on the folder: $(status)"

# --- The box over the caption of item 0 (the folder), then Esc. --------------------------
# Cells at 96 DPI with 160-pixel thumbnails: 176 wide, rows centred in the
# grid's width minus 2 x 8 padding and the 10-pixel scrollbar strip. The box
# runs from 2 pixels inside the cell's sides, from 2 pixels above the
# caption's top (8 + 8 + 160 below the cell's top), 24 pixels high.
read -r gw < <(tool info | sed -n 's/^canvas=\([0-9]*\)x.*/\1/p')
IFS=, read -r ox oy < <(tool info | sed -n 's/^canvas_origin=//p')
dpi=$(tool info | sed -n 's/^dpi=//p')
expect_dpi
expected=$(awk -v w="$gw" -v ox="$ox" -v oy="$oy" -v dpi="$dpi" 'BEGIN {
  s = dpi / 96; cell = 176 * s; usable = w - 26 * s; cols = int(usable / cell); if (cols < 1) cols = 1
  left = (usable - cols * cell) / 2; if (left < 0) left = 0; left += 8 * s
  printf "%d %d %d %d", ox + left + 2 * s, oy + 174 * s, cell - 4 * s, 24 * s }')
keys F2
if wait_box present; then
  IFS=, read -r bx by bw bh < <(box | sed -n 's/^box=//p')
  read -r ex ey ew eh <<< "$expected"
  near() { (($1 - $2 <= 1 && $2 - $1 <= 1)); }
  if near "$bx" "$ex" && near "$by" "$ey" && near "$bw" "$ew" && near "$bh" "$eh"; then
    pass "the box lies over the folder's caption ($bx,$by ${bw}x$bh)"
  else
    fail "the box is at $bx,$by ${bw}x$bh, expected about $ex,$ey ${ew}x$eh"
  fi
  expect_eq "the box's style" "$(box | sed -n 's/^style=//p')" "popup:1 center:1 autohscroll:1 toolwindow:1"
  expect_eq "the box's text, selection and focus" \
    "$(box | sed -n 's/^\(text\|sel\|focus\)=//p' | tr '\n' ' ')" "sub 0,3 1 "
  # The edit draws its border itself (WS_BORDER leaves its style): its edge
  # differs from the field inside (left of the centred text) and from the
  # grid outside.
  import -window root "$E2E_WORK/box.png"
  differ() {  # the largest channel difference of two "R,G,B" pixels
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, ","); split(b, y, ",")
      for (i = 1; i <= 3; i++) { d = x[i] - y[i]; if (d < 0) d = -d; if (d > m) m = d }; print m + 0 }'
  }
  edge=$(pixel "$E2E_WORK/box.png" "$bx" $((by + bh / 2)))
  field=$(pixel "$E2E_WORK/box.png" $((bx + 3)) $((by + bh / 2)))
  outside=$(pixel "$E2E_WORK/box.png" $((bx - 1)) $((by + bh / 2)))
  if (($(differ "$edge" "$field") > 40 && $(differ "$edge" "$outside") > 40)); then
    pass "the box has a border around its field"
  else
    fail "the box's edge is $edge, its field $field, outside $outside"
  fi
  keys Escape
  wait_box gone && pass "Esc closed the box" || fail "the box is still open after Esc"
  expect_eq "the folder after Esc" "$(listing "$img")" "a.jpg b.jpg sub "
  tool info | grep -q '^title=' && pass "Esc in the box left the window open" || fail "Esc closed the window"
else
  fail "F2 opened no rename box"
fi

# --- Enter renames a file; the new name is focused. ------------------------------------------
keys Right F2
if wait_box present; then
  expect_eq "the selection in a.jpg" "$(box | sed -n 's/^sel=//p')" "0,1"
  keys c Return
  wait_listing "$img" "b.jpg c.jpg sub " && cmp -s "$img/c.jpg" "$E2E_WORK/orig/a.jpg" &&
    pass "Enter renamed a.jpg to c.jpg" || fail "Enter did not rename a.jpg"
  wait_status "   c\.jpg   \|" && pass "c.jpg is focused in the grid" || fail "the grid does not focus c.jpg"
  wait_box gone || fail "the box stayed open after Enter"
else
  fail "F2 on a.jpg opened no rename box"
fi

# --- A name that exists: refused, told, nothing lost. --------------------------------------
keys F2
if wait_box present; then
  keys b Return
  told=$(itool box "$E2E_MATCH" 20000 ok | sed -n 's/^text=//p')
  # The rename was tried, and refused, before the message was shown.
  expect_eq "the message" "$told" "Položka s názvem „b.jpg“ už existuje."
  if [[ "$(listing "$img")" == "b.jpg c.jpg sub " ]] && cmp -s "$img/b.jpg" "$E2E_WORK/orig/b.jpg" &&
    cmp -s "$img/c.jpg" "$E2E_WORK/orig/a.jpg"; then
    pass "the refused rename kept both files"
  else
    fail "after the refused rename: $(listing "$img")"
  fi
else
  fail "F2 on c.jpg opened no rename box"
fi

# --- A click in the grid commits; a folder's whole name is replaced. -----------------------
wait_status "   c\.jpg   \|" || fail "c.jpg lost the focus after the refusal"
keys Home F2
if wait_box present; then
  keys n e w
  IFS=, read -r gx gy gwid gh < <(tool browser | sed -n 's/^grid=//p')
  xdotool mousemove $((gx + gwid / 2)) $((gy + gh - 40)) click 1  # empty space below the row
  wait_listing "$img" "b.jpg c.jpg new " && pass "a click in the grid renamed the folder" ||
    fail "the click did not rename the folder"
  wait_box gone || fail "the box stayed open after the click"
else
  fail "F2 on the folder opened no rename box"
fi

# --- Moving the main window commits. --------------------------------------------------------
keys End F2
if wait_box present; then
  keys d
  wine "$E2E_TOOL" move "$E2E_MATCH" 8 0 > /dev/null 2>&1
  wait_listing "$img" "b.jpg d.jpg new " && pass "moving the window renamed c.jpg to d.jpg" ||
    fail "the move did not rename c.jpg"
  wait_box gone || fail "the box stayed open after the move"
else
  fail "F2 on c.jpg opened no rename box"
fi

# --- Losing the focus to the path box commits; the focus stays there. -----------------------
keys Home F2
if wait_box present; then
  keys o l d
  IFS=, read -r tx ty tw th < <(tool browser | sed -n 's/^tree=//p')
  xdotool mousemove $((tx + 40)) $((ty - 15)) click 1  # the path box, in the bar above the tree
  wait_listing "$img" "b.jpg d.jpg old " && pass "a click into the path box renamed the folder" ||
    fail "the click into the path box did not rename the folder"
  [[ "$(tool browser | sed -n 's/^focus=//p')" == pathbox ]] && pass "the path box kept the focus" ||
    fail "the focus is on the $(tool browser | sed -n 's/^focus=//p')"
else
  fail "F2 on the folder opened no rename box"
fi

# --- Scrolling cancels (a folder taller than the grid, entered through the path box). -------
xdotool key --clearmodifiers ctrl+a && xdotool type --delay 20 "$(winpath "$many")" && xdotool key Return
if wait_status "^24 obrázků"; then
  keys F2
  if wait_box present; then
    keys z z
    xdotool click 5
    # Closing the box is where a rename would have been made.
    wait_box gone && pass "the wheel closed the box" || fail "the box stayed open while scrolling"
    [[ -f "$many/m10.jpg" && ! -e "$many/zz.jpg" ]] && pass "scrolling renamed nothing" ||
      fail "after scrolling the folder holds: $(cd "$many" && ls | tr '\n' ' ')"
  else
    fail "F2 in the tall folder opened no rename box"
  fi
else
  fail "the path box did not open the tall folder"
fi

kl_close "$E2E_LAST_PID"
e2e_finish
