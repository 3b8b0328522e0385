#!/usr/bin/env bash
# Zooming beyond the decoded scale asks for a full-resolution decode: a
# 4000 x 3000 JPEG of one-pixel stripes opens fitted to the screen from a
# reduced decode (the stripes average to grey); Num/ (1:1) then shows every
# stripe once the full decode is in.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"
: > "$E2E_INI"

mkdir -p "$E2E_WORK/big"
convert -size 2x1 xc:black -fill white -draw 'point 1,0' "$E2E_WORK/stripe.png"
convert -size 4000x3000 "tile:$E2E_WORK/stripe.png" -colorspace Gray -quality 98 "$E2E_WORK/big/stripes.jpg"

# Grey levels of 8 neighbouring pixels in the middle row of the view.
middle_row() {
  local shot=$1 w h
  read -r w h < <(picture_size "$shot")
  local y=$(((h - 22) / 2)) x=$((w / 2)) i out=""
  for i in 0 1 2 3 4 5 6 7; do out+="$(pixel "$shot" $((x + i)) $y | cut -d, -f1) "; done
  echo "$out"
}
# Neighbours differ by more than 100: the stripes are resolved.
striped() {
  local prev="" v
  for v in $1; do
    if [[ -n "$prev" ]]; then
      local d=$((v - prev))
      ((d < 0)) && d=$((-d))
      ((d > 100)) || return 1
    fi
    prev=$v
  done
}
# Every value within 40 of mid-grey.
grey() {
  local v
  for v in $1; do ((v > 88 && v < 168)) || return 1; done
}
wait_row() {  # wait_row SECONDS PREDICATE
  local i
  for i in $(seq $(($1 * 5))); do
    canvas_shot "$E2E_WORK/z.png" && ROW="$(middle_row "$E2E_WORK/z.png")" && "$2" "$ROW" && return 0
    sleep 0.2
  done
  echo "  middle row: $ROW" >&2
  return 1
}

kl_open "$(winpath "$E2E_WORK/big/stripes.jpg")" || e2e_finish
pid=$E2E_LAST_PID
wait_title '^stripes\.jpg' || fail "title"
check "fitted to the screen, the stripes average to grey" wait_row 10 grey
keys KP_Divide
check "at 1:1 the full-resolution decode shows every stripe" wait_row 15 striped
kl_close "$pid"
e2e_finish
