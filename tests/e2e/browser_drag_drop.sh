#!/usr/bin/env bash
# Dragging thumbnails out of the grid onto the Browser's own folder tree: the
# node under the pointer is drawn as the drop target while the drag hovers;
# a plain drop on a folder of the same drive moves the file there, Ctrl+drop
# copies it, a drop on the files' own folder does nothing (and that node is
# not highlighted), and the grid lists the folder again.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

src="$E2E_WORK/src" dst="$E2E_WORK/dst"
mkdir -p "$src" "$dst" "$E2E_WORK/orig"
for name in a b; do convert -size 64x48 "plasma:fractal" -quality 90 "$src/$name.jpg"; done
cp "$src"/*.jpg "$E2E_WORK/orig/"
: > "$E2E_INI"

node_point() { wine "$E2E_TOOL" tree-item "$E2E_MATCH" "$1" 2>/dev/null | tr -d '\r' | sed -n 's/^point=//p'; }
drop_hilite() { wine "$E2E_TOOL" tree-item "$E2E_MATCH" "$1" 2>/dev/null | tr -d '\r' | sed -n 's/^drophilite=//p'; }
wait_hilite() {  # node expected
  local i
  for ((i = 0; i < 50; i++)); do
    [[ "$(drop_hilite "$1")" == "$2" ]] && return 0
    sleep 0.1
  done
  return 1
}

# The middle of item 0's thumbnail square: cells of 176 at 96 DPI, centred
# in the grid's width minus 2 x 8 padding and the 10-pixel scrollbar strip.
first_thumbnail() {
  local w ox oy
  read -r w < <(tool info | sed -n 's/^canvas=\([0-9]*\)x.*/\1/p')
  IFS=, read -r ox oy < <(tool info | sed -n 's/^canvas_origin=//p')
  awk -v w="$w" -v ox="$ox" -v oy="$oy" 'BEGIN { usable = w - 26; cols = int(usable / 176); if (cols < 1) cols = 1
    left = (usable - cols * 176) / 2; if (left < 0) left = 0; printf "%d %d", ox + left + 8 + 8 + 80, oy + 8 + 8 + 80 }'
}

# Presses on the first thumbnail and moves to the node in steps (the drag
# starts after a few pixels); the caller releases the button.
drag_to_node() {  # node
  local fx fy tx ty i
  read -r fx fy < <(first_thumbnail)
  IFS=, read -r tx ty < <(node_point "$1")
  [[ -n "$ty" ]] || { echo "  no tree node '$1' in view" >&2; return 1; }
  xdotool mousemove "$fx" "$fy" mousedown 1
  for ((i = 1; i <= 12; i++)); do
    xdotool mousemove $((fx + (tx - fx) * i / 12)) $((fy + (ty - fy) * i / 12))
    sleep 0.05
  done
  xdotool mousemove "$tx" "$ty"
}

kl_start "$(winpath "$src")"
wait_window && wait_status "^2 obrázky" || fail "no Browser on the source folder: $(status)"
expect_eq "the dst node before a drag" "$(drop_hilite dst)" ""

# --- A plain drop on a folder of the same drive moves. --------------------------------------
if drag_to_node dst; then
  wait_hilite dst dst && pass "the dst node is the drop target while hovering" ||
    fail "the highlighted node is '$(drop_hilite dst)'"
  xdotool mouseup 1
  wait_listing "$dst" "a.jpg " && [[ ! -e "$src/a.jpg" ]] && cmp -s "$dst/a.jpg" "$E2E_WORK/orig/a.jpg" &&
    pass "the drop moved a.jpg into dst" || fail "after the drop: src $(listing "$src"), dst $(listing "$dst")"
  wait_hilite dst "" && pass "the highlight went with the drop" || fail "still highlighted: $(drop_hilite dst)"
  wait_status "^1 obrázek" && pass "the grid lists its folder again" || fail "the grid shows: $(status)"
else
  xdotool mouseup 1
  fail "no drag to the dst node"
fi

# --- Ctrl+drop copies. --------------------------------------------------------------------
if drag_to_node dst; then
  xdotool keydown ctrl
  wait_hilite dst dst || fail "not highlighted with Ctrl: '$(drop_hilite dst)'"
  xdotool mouseup 1 keyup ctrl
  wait_listing "$dst" "a.jpg b.jpg " && cmp -s "$src/b.jpg" "$E2E_WORK/orig/b.jpg" &&
    cmp -s "$dst/b.jpg" "$E2E_WORK/orig/b.jpg" && pass "Ctrl+drop copied b.jpg" ||
    fail "after Ctrl+drop: src $(listing "$src"), dst $(listing "$dst")"
else
  xdotool mouseup 1
  fail "no drag to the dst node with Ctrl"
fi

# --- A drop on the files' own folder: no effect, no highlight. -----------------------------
# Over dst first, so that the highlight's removal over src is seen inside the drag.
if drag_to_node dst && wait_hilite dst dst; then
  IFS=, read -r tx ty < <(node_point src)
  xdotool mousemove "$tx" "$((ty + 1))" sleep 0.1 mousemove "$tx" "$ty"
  wait_hilite src "" && pass "no node is highlighted over the files' own folder" ||
    fail "the highlight over src is '$(drop_hilite src)'"
  xdotool mouseup 1
  # The drop is handled before the keys that follow it.
  browser_keys_handled || fail "the Browser does not answer keys after the drop"
  expect_eq "src after a drop on itself" "$(listing "$src")" "b.jpg "
else
  xdotool mouseup 1
  fail "no drag to the src node"
fi

kl_close "$E2E_LAST_PID"
e2e_finish
