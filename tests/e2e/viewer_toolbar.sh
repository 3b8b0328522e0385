#!/usr/bin/env bash
# The toolbar on the screen: after the first frame every one of its 17
# buttons shows a glyph (the program's own where the icon font is missing, as
# under Wine), the key-settings button its label when there is room, pointing
# at a button shows its tooltip, and clicking "Další obrázek" shows the next
# file and the previous-image button goes back.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

img="$E2E_WORK/img"
printf '[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\nUmisteniOkna = Stred\r\n' > "$E2E_INI"
convert -size 1000x500 xc:'#203040' "$img/a.png"
convert -size 1000x500 xc:'#402030' "$img/b.png"

kl_start "$(winpath "$img/a.png")"
pid=$E2E_LAST_PID
if ! wait_window || ! wait_title '^a\.png \(1/2\)' 30; then
  fail "no window with its listing: '$(title)'"
  e2e_finish
fi
tool info > "$E2E_WORK/info.txt"
IFS=, read -r cx cy <<< "$(value_of "$E2E_WORK/info.txt" canvas_origin)"
width="$(value_of "$E2E_WORK/info.txt" toolbar | cut -dx -f1)"
expect_eq "toolbar height" "$(value_of "$E2E_WORK/info.txt" toolbar | cut -dx -f2)" 36
ty=$((cy - 36))

# Pixels of a square that are not the background (glyph strokes, enabled or greyed).
marked() {  # x y size
  convert "$E2E_WORK/toolbar.png" -crop "$3x$3+$1+$2" +repage -fuzz 8% -fill black -opaque '#252525' \
    -colorspace gray -threshold 20% -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Left edges at 96 DPI: groups start at rows 3, 7, 9, 12, 15.
lefts=(4 36 68 109 141 173 205 246 278 319 351 383 424 456 488 529)
# A screenshot of the toolbar; "blank" counts the buttons without a glyph.
toolbar_shot() {
  local i n
  import -window root "$E2E_WORK/shot.png"
  convert "$E2E_WORK/shot.png" -crop "${width}x36+$cx+$ty" +repage "$E2E_WORK/toolbar.png"
  blank=0
  for i in "${!lefts[@]}"; do
    n="$(marked "${lefts[$i]}" 1 32)"
    ((n >= 12)) || blank=$((blank + 1))
  done
  # The key-settings button at the right end, with its label (wide).
  label_pixels="$(marked $((width - 4 - 200)) 1 32)"
  key_glyph="$(marked $((width - 4 - 212)) 1 32)"
  ((key_glyph >= 12)) || blank=$((blank + 1))
  ((blank == 0 && label_pixels >= 20))
}
# The toolbar reaches the screen a little after the window: shots until it is drawn.
wait_for 10 toolbar_shot
expect_eq "buttons without a glyph" "$blank" 0
if ((label_pixels >= 20)); then pass "the key-settings button shows its label"; else fail "no label beside the key-settings glyph ($label_pixels)"; fi

# The tooltip of "Další obrázek" after pointing at it.
xdotool mousemove $((cx + 36 + 16)) $((ty + 17))
sleep 0.3
xdotool mousemove $((cx + 36 + 18)) $((ty + 18))
tip=0
for ((i = 0; i < 30; i++)); do
  sleep 0.3
  import -window root "$E2E_WORK/tip.png"
  tip="$(convert "$E2E_WORK/tip.png" -crop "300x80+$((cx + 36))+$((ty + 36))" +repage -colorspace gray -threshold 70% -format '%[fx:int(mean*w*h+0.5)]' info:)"
  ((tip > 2000)) && break
done
if ((tip > 2000)); then pass "a tooltip appeared under the button"; else fail "no tooltip under the button ($tip light pixels)"; fi

# Clicking "Další obrázek" shows the next file; "Předchozí" at the start of
# the list is enabled (two files) and goes back.
xdotool mousemove $((cx + 36 + 16)) $((ty + 17)) click 1
wait_title '^b\.png \(2/2\)' && pass "the button showed the next file" || fail "after the click the title is '$(title)'"
xdotool mousemove $((cx + 4 + 16)) $((ty + 17)) click 1
wait_title '^a\.png \(1/2\)' && pass "the previous-image button went back" || fail "after the second click the title is '$(title)'"

kl_close "$pid"
expect_eq "exit code" "$?" 0
e2e_finish
