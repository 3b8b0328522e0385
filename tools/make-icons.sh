#!/usr/bin/env bash
# Draws the application icon (a stylised photo frame) into OUT/app.ico.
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
