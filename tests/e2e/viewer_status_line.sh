#!/usr/bin/env bash
# The Viewer's status line, information panel, dialogs and Ctrl+O from outside, at 96 DPI
# and again at 144:
# - in a window too narrow for the whole line the zoom, format, byte size and
#   pixel size give way and the file name is shortened in its middle, while
#   "n/N" stays whole and the text ends inside the strip; in a wide window
#   the line is drawn whole;
# - the rotation question (Ctrl+S on a JPEG whose size is no multiple of the
#   block), the rename (F2) and the copy (Alt+C) dialogs open centred on the
#   window, not at its top-left corner over the toolbar;
# - Ctrl+O, when the open-with dialog cannot be shown (Wine's shell has
#   none), says so in the status line;
# - the information panel draws every label of a camera photo whole.
# A message too long for even a narrow window's strip is cut at its end, so
# the message is checked in the wide window.
# The status line is read from the canvas's window text, which carries the
# line as drawn.
# e2e-dpi: 144
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

img="$E2E_WORK/img"
printf '[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\nUmisteniOkna = Stred\r\n' > "$E2E_INI"
sep='   |   '
sep_re='   \|   '  # the same in an extended regular expression

# Pixels of a region that are light (text on the dark strip).
light_pixels() {  # png x y w h
  convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -threshold 55% -format '%[fx:int(mean*w*h+0.5)]' info:
}
info() { tool info > "$E2E_WORK/info.txt"; }
# window_tool's dialog commands take the dialog's caption, not our folder.
dtool() { wine "$E2E_TOOL" "$@" 2>/dev/null | tr -d '\r'; }
info_value() { value_of "$E2E_WORK/info.txt" "$1"; }
# A screenshot of the canvas that is the same twice in a row (the frame
# reaches the X screen a little after it is presented).
canvas_settled() {
  canvas_shot "$E2E_WORK/shot.png" || return 1
  local now
  now="$(convert "$E2E_WORK/shot.png" -format '%#' info:)"
  [[ "$now" == "${last_canvas:-}" ]] && return 0
  last_canvas=$now
  return 1
}
settled_shot() {
  last_canvas=""
  wait_for 10 canvas_settled || fail "the canvas never settled"
}
# The status strip of the last shot: light pixels inside the text's box and
# in the inset at its right end (must be none: nothing is cut off there).
strip_checks() {  # what
  local w h u strip inset
  read -r w h < <(picture_size "$E2E_WORK/shot.png")
  u="$(info_value dpi)"
  strip=$(((22 * u + 48) / 96))
  inset=$(((8 * u + 48) / 96))
  local text edge
  text="$(light_pixels "$E2E_WORK/shot.png" 0 $((h - strip)) "$w" "$strip")"
  edge="$(light_pixels "$E2E_WORK/shot.png" $((w - inset)) $((h - strip)) "$inset" "$strip")"
  ((text > 40)) && pass "$1: status text drawn ($text light pixels)" || fail "$1: status text: $text light pixels"
  expect_eq "$1: light pixels in the strip's right inset" "$edge" 0
}

# --- A narrow window: a small image with a long name, second of three. ----------------
long="prevedeno_z_fotoaparatu_dlouhy_nazev_souboru_$E2E_TOKEN.png"
convert -size 60x40 xc:'#3060a0' "$img/a_$E2E_TOKEN.png"
convert -size 60x40 xc:'#3060a0' "$img/$long"
convert -size 900x300 xc:'#306030' "$img/zz_siroky_$E2E_TOKEN.png"
kl_open "$(winpath "$img/$long")"
pid=$E2E_LAST_PID
expect_dpi
wait_title "\(2/3\)" || fail "the listing never came"
wait_status "2/3" || fail "no 2/3 in the status line"
line="$(status)"
echo "  narrow: $line"
check "narrow: the name is shortened in its middle" grep -q "^prev.*…" <<< "$line"
check "narrow: the name keeps its end" grep -qE "…[^|]*\.png$sep_re" <<< "$line"
check "narrow: 2/3 whole, after the name" grep -qE "\.png${sep_re}(.*${sep_re})?2/3(${sep_re}|$)" <<< "$line"
check "narrow: the zoom left out" bash -c '! grep -q "%" <<< "$1"' _ "$line"
check "narrow: the format left out" bash -c '! grep -q "PNG" <<< "$1"' _ "$line"
info
settled_shot
strip_checks narrow

# --- A wide window: the whole line, as it is. -------------------------------------
keys End
wait_title "zz_siroky_$E2E_TOKEN\.png \(3/3\)" || fail "End did not reach the wide image"
wait_status "^zz_siroky_$E2E_TOKEN\.png${sep_re}900 × 300${sep_re}.*%$" || fail "the wide image's status never came"
line="$(status)"
echo "  wide: $line"
info
settled_shot
strip_checks wide
expect_eq "wide: the whole line" "$line" "zz_siroky_$E2E_TOKEN.png${sep}900 × 300${sep}$(sed -n 's/.*300   |   \([0-9,]* kB\).*/\1/p' <<< "$line")${sep}PNG${sep}3/3${sep}100 %"

# Ctrl+O: Wine's shell shows no open-with dialog; the status line says so.
keys ctrl+o
# At 144 DPI the line with the message no longer fits 900 px: the zoom goes.
if wait_status "${sep_re}3/3(${sep_re}[0-9,]+ %)?${sep_re}Dialog pro výběr programu se nepodařilo otevřít\.$" 10; then
  pass "Ctrl+O: the message after the position"
  info
  settled_shot
  strip_checks "Ctrl+O"
elif dtool dialog-rect "" >/dev/null; then
  fail "Ctrl+O: a dialog opened (this Wine has one; the check needs its caption)"
else
  fail "Ctrl+O: no message and no dialog"
fi

kl_close "$pid"

# --- The information panel's labels, whole. ------------------------------------------
# A camera photo's rows; the Viewer reports in "Kalinor.Panel" whether the
# panel of the last frame drew each label as wide as it measured it.
photo="$img/foto_$E2E_TOKEN.jpg"
convert -size 800x500 xc:'#808080' -quality 90 "$photo"
exiftool -q -overwrite_original -Make=NIKON -Model="NIKON COOLPIX P6000" -ExposureTime=0.0133 -FNumber=5.9 \
  -ISO=64 -FocalLength=24 -Flash=0 -DateTimeOriginal="2008:10:22 16:28:39" "$photo" ||
  fail "exiftool could not write the photo's EXIF"
panel_is() { [[ "$(tool counts | sed -n 's/^panel=//p')" == "$1" ]]; }
kl_open "$(winpath "$photo")"
pid=$E2E_LAST_PID
wait_status "800 × 500" || fail "the photo's status never came"
keys i
if wait_for 10 bash -c '[[ "$(wine "$1" counts "$2" 2>/dev/null | tr -d "\r" | sed -n "s/^panel=//p")" =~ ^[12]$ ]]' \
  _ "$E2E_TOOL" "$E2E_MATCH"; then
  check "panel: every label drawn whole" panel_is 1
  info
  settled_shot
  u="$(info_value dpi)"
  read -r w h < <(picture_size "$E2E_WORK/shot.png")
  # Inside the panel's padding at its top-right corner: black at 0.68 over grey 128.
  corner="$(pixel "$E2E_WORK/shot.png" $((w - (12 + 5) * u / 96)) $(((12 + 5) * u / 96)))"
  check "panel: drawn at the top right ($corner)" near "$corner" 41,41,41 12
  labels="$(light_pixels "$E2E_WORK/shot.png" $((w / 2)) $((12 * u / 96)) $((w / 2)) $((h / 2)))"
  ((labels > 200)) && pass "panel: rows drawn ($labels light pixels)" || fail "panel: $labels light pixels"
else
  fail "the information panel was never drawn"
fi
kl_close "$pid"

# --- Dialogs centred on the window. ---------------------------------------------------
# Within 2 px of the window's centre (odd sizes round).
expect_centred() {  # what dialog-title
  local rect l t r b wl wt wr wb
  rect="$(dtool dialog-rect "$2" | sed -n 's/^rect=//p')"
  if [[ -z "$rect" ]]; then
    fail "$1: no dialog \"$2\""
    return 1
  fi
  IFS=, read -r l t r b <<< "$rect"
  IFS=, read -r wl wt wr wb <<< "$(tool info | sed -n 's/^window=//p')"
  local dx=$(((l + r) - (wl + wr))) dy=$(((t + b) - (wt + wb)))
  if ((dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4)); then
    pass "$1: centred on the window"
  else
    fail "$1: dialog $rect, window $wl,$wt,$wr,$wb (centres differ by $((dx / 2)),$((dy / 2)))"
  fi
}

# 500 x 375 is no multiple of the 16 px blocks of 4:2:0: Ctrl+S asks.
odd="$img/otoc_$E2E_TOKEN.jpg"
convert -size 500x375 plasma:fractal -sampling-factor 2x2 -quality 85 "$odd"
before="$(md5sum < "$odd")"
kl_open "$(winpath "$odd")"
pid=$E2E_LAST_PID
wait_status "500 × 375" || fail "the odd JPEG's status never came"
keys ctrl+Right
# The rotation mark may give way in a narrow strip; the pixel size shows the turn.
wait_status "375 × 500" || fail "Ctrl+Right did not turn the view"
keys ctrl+s
expect_centred "rotation question" "uložit otočení"
dtool key-dialog "uložit otočení" 2 > /dev/null || fail "the rotation question could not be cancelled"
expect_eq "the cancelled rotation left the file alone" "$(md5sum < "$odd")" "$before"

keys F2
expect_centred "rename dialog" "Přejmenovat"
dtool key-dialog "Přejmenovat" 2 > /dev/null || fail "the rename dialog could not be cancelled"
keys alt+c
expect_centred "copy dialog" "Kopírovat do složky"
dtool key-dialog "Kopírovat do složky" 2 > /dev/null || fail "the copy dialog could not be cancelled"
kl_close "$pid"
e2e_finish
