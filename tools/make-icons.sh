#!/usr/bin/env bash
# Draws the application icon (a stylised photo frame) into OUT/app.ico and
# the file-type icons into OUT/type-NNN.ico.
set -euo pipefail
out="$1"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for s in 16 24 32 48 64 256; do
  r=$((s / 8)); w=$((s / 16 + 1))
  convert -size ${s}x${s} xc:none \
    -fill '#2b6cb0' -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $r,$r" \
    -fill '#e2e8f0' -draw "rectangle $((s/6)),$((s/5)) $((s-1-s/6)),$((s-1-s/5))" \
    -fill '#38a169' -draw "polygon $((s/6)),$((s-1-s/5)) $((s/2)),$((s/2)) $((s-1-s/6)),$((s-1-s/5))" \
    -fill '#ecc94b' -draw "circle $((s*2/3)),$((s*2/5)) $((s*2/3+w)),$((s*2/5))" \
    "$tmp/icon-$s.png"
done
convert "$tmp"/icon-16.png "$tmp"/icon-24.png "$tmp"/icon-32.png "$tmp"/icon-48.png "$tmp"/icon-64.png "$tmp"/icon-256.png "$out/app.ico"

# The file-type icons 201-239: a page with a folded corner, a band in the
# colour of the family (photos, vector and icons, Photoshop, camera RAW) and
# the extension written on it. Drawn at 256 px and scaled down for the
# smaller sizes of each icon file.
file_type_icon() {  # number label colour
  local number=$1 label=$2 colour=$3 point=$((150 - 14 * ${#2}))
  convert -size 256x256 xc:none \
    -fill '#f7fafc' -stroke '#4a5568' -strokewidth 6 \
    -draw "polygon 40,8 170,8 224,62 224,248 40,248" \
    -fill '#cbd5e0' -draw "polygon 170,8 170,62 224,62" \
    -stroke none -fill "$colour" -draw "rectangle 20,120 236,214" \
    -fill white -font DejaVu-Sans-Bold -pointsize "$point" -gravity center \
    -annotate +0+39 "$label" \
    -depth 8 -define icon:auto-resize=256,48,32,16 "$out/type-$number.ico"
}
photo='#2b6cb0' vector='#2f855a' design='#6b46c1' raw='#c05621'
n=201
for entry in JPG:$photo PNG:$photo GIF:$photo BMP:$photo TIFF:$photo WEBP:$photo HEIC:$photo HEIF:$photo \
  AVIF:$photo JXL:$photo PSD:$design PSB:$design TGA:$photo SVG:$vector ICO:$vector CUR:$vector \
  CR2:$raw CR3:$raw CRW:$raw NEF:$raw NRW:$raw ARW:$raw SRF:$raw SR2:$raw DNG:$raw ORF:$raw RW2:$raw \
  RAF:$raw PEF:$raw SRW:$raw 3FR:$raw IIQ:$raw ERF:$raw MEF:$raw MOS:$raw X3F:$raw RWL:$raw KDC:$raw DCR:$raw; do
  file_type_icon "$n" "${entry%%:*}" "${entry#*:}" &
  n=$((n + 1))
done
wait
((n == 240)) || { echo "make-icons: $((n - 201)) file-type icons, expected 39" >&2; exit 1; }
