#!/usr/bin/env bash
# The context menu's "Panel nástrojů" is checked where the toolbar is shown:
# in a window, not in full screen (which hides the toolbar), and again once
# full screen is left. Menus cannot be read from another process under Wine,
# so the check marks are read from a shot of the menu: the rows with ink in
# the check column. The menu's rows sit at the same places each time it
# opens, so the windowed menu's one mark (the toolbar's row) locates that row
# in the full-screen menu, whose one mark must be the row "Celá obrazovka"
# above it.
# e2e-dpi: 144
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

printf '[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\nUmisteniOkna = Stred\r\n' > "$E2E_INI"
convert -size 320x240 xc:'rgb(90,120,150)' -quality 95 "$E2E_WORK/img/a.jpg"

menu_rect() { tool menu | sed -n 's/^menu=//p'; }
menu_open() { [[ -n "$(menu_rect)" ]]; }
menu_closed() { [[ -z "$(menu_rect)" ]]; }
toolbar_height() { tool info | sed -n 's/^toolbar=[0-9]*x//p'; }

toolbar_shown() { [[ "$(toolbar_height)" != 0 ]]; }
toolbar_hidden() { [[ "$(toolbar_height)" == 0 ]]; }

# Opens the menu from the keyboard (the Menu key: at the canvas's top-left,
# no row highlighted), moves the pointer off it, and prints the spans of rows
# (top-bottom, menu pixels) that have ink in the check column.
marked_rows() {
  local l t r b dpi shot="$E2E_WORK/menu.png"
  keys Menu
  wait_for 10 menu_open || { echo "  no menu opened" >&2; return 1; }
  IFS=, read -r l t r b <<< "$(menu_rect)"
  dpi="$(tool info | sed -n 's/^dpi=//p')"
  xdotool mousemove "$((r + 20))" "$((b - 5))"
  sleep 0.3
  # Left of the item texts: the check marks' column (at 96 DPI, 2-14 px).
  import -window root -crop "$((12 * dpi / 96))x$((b - t))+$((l + 2 * dpi / 96))+$t" +repage "$shot" 2>/dev/null
  convert "$shot" -colorspace Gray -threshold 50% -scale "1x$((b - t))!" -depth 8 txt:- |
    awk -F'[ ,:()]+' 'NR > 1 { dark = $3 < 250 } dark && !inside { top = $2; inside = 1 }
      !dark && inside { print top "-" ($2 - 1); inside = 0 } END { if (inside) print top "-" $2 }'
  keys Escape
  wait_for 10 menu_closed || echo "  the menu stayed open" >&2
}

kl_open "$(winpath "$E2E_WORK/img/a.jpg")" || e2e_finish
pid=$E2E_LAST_PID
wait_title "^a\.jpg" || fail "the image was not opened"
expect_dpi
check "the toolbar is shown in a window" toolbar_shown

windowed="$(marked_rows)"
echo "  marked rows in a window: ${windowed//$'\n'/ }"
expect_eq "rows with a check mark in a window" "$(echo "$windowed" | grep -c .)" 1
toolbar_row="${windowed%%$'\n'*}"

keys F11
check "full screen hides the toolbar" wait_for 10 toolbar_hidden
fullscreen="$(marked_rows)"
echo "  marked rows in full screen: ${fullscreen//$'\n'/ }"
expect_eq "rows with a check mark in full screen" "$(echo "$fullscreen" | grep -c .)" 1
check "no check mark on the toolbar's row in full screen" test -z "$(echo "$fullscreen" | grep -Fx "$toolbar_row")"
mark="${fullscreen%%$'\n'*}"
check "the full-screen mark is above the toolbar's row (Celá obrazovka)" test "${mark%-*}" -lt "${toolbar_row%-*}"

keys F11
check "leaving full screen shows the toolbar" wait_for 10 toolbar_shown
expect_eq "the marked row after full screen" "$(marked_rows)" "$toolbar_row"

kl_close "$pid"
e2e_finish
