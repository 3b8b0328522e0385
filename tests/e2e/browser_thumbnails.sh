#!/usr/bin/env bash
# Thumbnails in the Browser's grid for a folder of real photographs from the
# corpus: every cell's thumbnail square turns from the flat placeholder into a
# picture (screenshot), the status line of the focused file gains the image's
# size once its thumbnail is in, and a transparent PNG shows its transparent
# part in the grid's background RGB(30, 30, 30).
#
# The canvas is a Direct3D child window whose pixels reach the X screen only
# with Wine's Vulkan renderer, which tools/wine-env.sh sets.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

e2e_corpus
corpus=$E2E_CORPUS

img="$E2E_WORK/img"
n=1
for name in exif-samples_DSCN0010.jpg exif-samples_nikon-e950.jpg exif-samples_portrait_1.jpg \
  exif-samples_fujifilm-dx10.jpg exif-orientation-examples_Landscape_6.jpg; do
  cp "$corpus/jpeg/$name" "$img/t$n.jpg"
  n=$((n + 1))
done
# Opaque red on the left half, fully transparent on the right; first by name.
convert -size 200x100 xc:none -fill red -draw "rectangle 0,0 99,99" "$img/a.png"
: > "$E2E_INI"


kl_start "$(winpath "$img")"
pid=$E2E_LAST_PID
if ! wait_window; then
  fail "no window"
  e2e_finish
fi

# Cells of 160 px thumbnails at 96 DPI: 176 x 198 px, centred rows after 8 px
# padding, 10 px kept for the scrollbar; the thumbnail square starts 8 px
# inside the cell.
square_of() {  # index -> "x y" of the square's top-left corner in the screenshot
  echo "$((gx + left + ($1 % columns) * 176 + 8)) $((gy + 8 + ($1 / columns) * 198 + 8))"
}
# Standard deviation of the grey levels of a region: 0 for the flat placeholder.
spread() {  # png x y w h
  convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -format '%[fx:int(standard_deviation*1000)]' info:
}

shot="$E2E_WORK/shot.png"
pictures=0
for ((attempt = 0; attempt < 120; attempt++)); do
  browser_info
  IFS=, read -r gx gy gw gh <<< "$(browser_value grid)"
  if [[ -n "$gh" && "$gw" -gt 200 ]]; then
    columns=$(((gw - 26) / 176))
    left=$(((gw - 26 - columns * 176) / 2 + 8))
    import -window root "$shot"
    pictures=0
    for i in 0 1 2 3 4 5; do
      read -r x y <<< "$(square_of "$i")"
      (($(spread "$shot" "$x" "$y" 160 160) > 20)) && pictures=$((pictures + 1))
    done
    ((pictures == 6)) && break
  fi
  sleep 0.5
done
expect_eq "cells that show a picture instead of the placeholder" "$pictures" 6

# The first file is focused; its size is known once its thumbnail is made.
browser_info
if browser_value status | grep -q '^6 obrázků   |   a\.png   |   200 × 100   |   '; then
  pass "the focused file's status names its size"
else
  fail "status: $(browser_value status)"
fi

# The PNG (index 0): its thumbnail is 160 x 80, centred in the square; the
# left half red, the right half the background.
read -r x y <<< "$(square_of 0)"
# Within 12 per channel: the disk store keeps thumbnails as JPEG.
near() {  # what, "r,g,b", "r,g,b"
  local IFS=,
  local a=($2) b=($3) i d
  for i in 0 1 2; do
    d=$((a[i] - b[i]))
    ((d < 0)) && d=$((-d))
    ((d <= 12)) || { fail "$1: got '$2', expected about '$3'"; return; }
  done
  pass "$1 = $2"
}
near "opaque half of the PNG" "$(pixel "$shot" $((x + 40)) $((y + 80)))" "255,0,0"
near "transparent half of the PNG" "$(pixel "$shot" $((x + 120)) $((y + 80)))" "30,30,30"

kl_close "$pid"
expect_eq "exit code" "$?" 0
e2e_finish
