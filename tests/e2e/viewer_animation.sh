#!/usr/bin/env bash
# Playback in the window: an animated GIF with disposals 2 and 3 plays with
# its delays, stops on its last frame after its two loops, and steps back and
# forth by frames; a 3-page TIFF steps pages with Ctrl+PgDn / Ctrl+PgUp and
# stops at the last page.
source "$(dirname "${BASH_SOURCE[0]}")/input_lib.bash"
e2e_init

RED=255,0,0 LIME=0,255,0 BLUE=0,0,255 BACKGROUND=0,0,0

# The image's top-left corner in a canvas screenshot: a 200 x 200 image is
# shown 1:1, centred in the view above the 22 px status strip.
origin() {
  local cw ch
  read -r cw ch < <(e2e_size "$1")
  OX=$(((${cw:-0} - 200) / 2))
  OY=$(((${ch:-0} - 22 - 200) / 2))
}

# frame_is SHOT A B C: the colours at the image points (50,50), (150,150) and (175,25).
frame_is() {
  local shot=$1
  origin "$shot"
  e2e_near "$(e2e_pixel "$shot" $((OX + 50)) $((OY + 50)))" "$2" &&
    e2e_near "$(e2e_pixel "$shot" $((OX + 150)) $((OY + 150)))" "$3" &&
    e2e_near "$(e2e_pixel "$shot" $((OX + 175)) $((OY + 25)))" "$4"
}

# wait_frame SECONDS A B C: polls screenshots until the frame shows.
wait_frame() {
  local limit=$1 i
  shift
  for i in $(seq $((limit * 5))); do
    e2e_canvas_shot "$E2E_TMP/f.png" && frame_is "$E2E_TMP/f.png" "$@" && return 0
    sleep 0.2
  done
  return 1
}

# wait_moves SECONDS: polls until the point (50,50) is no longer red.
wait_moves() {
  local i
  for i in $(seq $(($1 * 5))); do
    e2e_canvas_shot "$E2E_TMP/f.png" && origin "$E2E_TMP/f.png" &&
      ! e2e_near "$(e2e_pixel "$E2E_TMP/f.png" $((OX + 50)) $((OY + 50)))" $RED && return 0
    sleep 0.2
  done
  return 1
}

# Frame 0: red, 3 s (long, so that a screenshot taken late on a busy
# machine still falls inside it). Frame 1: lime top-left quarter, 0.3 s, then cleared
# to the background (disposal 2). Frame 2: blue bottom-right quarter, 0.3 s,
# then undone (disposal 3). Frame 3: a lime corner top-right, 0.3 s.
# NETSCAPE 1: two runs, then it stays on frame 3.
mkdir -p "$E2E_TMP/gif"
gif="$E2E_TMP/gif/disposals.gif"
python3 "$E2E_HERE/make_gif.py" "$gif" 200 200 1 \
  0,0,200,200,red,300,1 0,0,100,100,lime,30,2 100,100,100,100,blue,30,3 150,0,50,50,lime,30,1

e2e_start "$(winpath "$gif")" || e2e_finish
e2e_wait_title '^disposals\.gif' || fail "title"
check "frame 0 is shown first" wait_frame 5 $RED $RED $RED
t0=$(date +%s.%N)
sleep 0.8
e2e_canvas_shot "$E2E_TMP/early.png"
check "frame 0 stays for its 3 s" frame_is "$E2E_TMP/early.png" $RED $RED $RED
check "then the animation moves on" wait_moves 6
sleep "$(python3 -c "import time; print(max(0.0, 10.5 - (time.time() - $t0)))")"
e2e_canvas_shot "$E2E_TMP/last.png"
check "after two runs it stays on frame 3 (disposal 3 undid the blue)" \
  frame_is "$E2E_TMP/last.png" "$BACKGROUND" $RED $LIME
sleep 1
e2e_canvas_shot "$E2E_TMP/later.png"
check "and does not move any more" frame_is "$E2E_TMP/later.png" "$BACKGROUND" $RED $LIME

e2e_key ctrl+Prior
check "Ctrl+PgUp: frame 3 of 4, paused" e2e_wait_title 'pozastaveno, snímek 3/4'
check "frame 2: the lime quarter cleared (disposal 2), blue on red" wait_frame 3 "$BACKGROUND" $BLUE $RED
e2e_key ctrl+Prior
check "Ctrl+PgUp: frame 2 of 4" e2e_wait_title 'pozastaveno, snímek 2/4'
check "frame 1: lime on red" wait_frame 3 $LIME $RED $RED
e2e_key ctrl+Prior ctrl+Prior
check "Ctrl+PgUp twice from frame 1: wraps to the last frame" e2e_wait_title 'pozastaveno, snímek 4/4'
e2e_kill

# Pages: red, lime, blue.
mkdir -p "$E2E_TMP/tiff"
tiff="$E2E_TMP/tiff/pages.tiff"
convert -size 200x200 xc:red xc:lime xc:blue -compress none "$tiff"
e2e_start "$(winpath "$tiff")" || e2e_finish
check "a 3-page TIFF opens on page 1" e2e_wait_title 'pages\.tiff.* – strana 1/3 – Kalinor'
check "page 1 is red" wait_frame 5 $RED $RED $RED
e2e_key ctrl+Next
check "Ctrl+PgDn: page 2" e2e_wait_title 'strana 2/3'
check "page 2 is lime" wait_frame 3 $LIME $LIME $LIME
e2e_key ctrl+Next
check "Ctrl+PgDn: page 3" e2e_wait_title 'strana 3/3'
check "page 3 is blue" wait_frame 3 $BLUE $BLUE $BLUE
# Ctrl+PgUp after it shows page 2 only if Ctrl+PgDn stayed on page 3 (from a
# wrap to page 1, Ctrl+PgUp would do nothing).
e2e_key ctrl+Next ctrl+Prior
check "Ctrl+PgDn on the last page does nothing; Ctrl+PgUp: page 2 again" e2e_wait_title 'strana 2/3'
check "page 2 is lime again" wait_frame 3 $LIME $LIME $LIME
e2e_kill

# Keys while a fast animation plays: paging onto a WebP whose 12 frames come
# every 12 ms (larger than the window, so each frame is scaled when drawn) and
# paging on again. Frames posted faster than the window draws them used to
# keep keys unread for seconds on a loaded machine; the key must be handled
# while the animation goes on (the state waited for is the next file's title).
if command -v img2webp >/dev/null; then
  mkdir -p "$E2E_TMP/fast"
  convert -size 400x300 xc:navy "$E2E_TMP/fast/a.png"
  for i in $(seq 0 11); do convert -size 1600x1200 "xc:rgb($((i * 20)),90,60)" "$E2E_TMP/fast/f$i.png"; done
  img2webp -loop 0 -d 12 -lossy "$E2E_TMP"/fast/f{0,1,2,3,4,5,6,7,8,9,10,11}.png -o "$E2E_TMP/fast/b.webp" >/dev/null 2>&1
  rm -f "$E2E_TMP"/fast/f*.png
  convert -size 400x300 xc:olive "$E2E_TMP/fast/c.png"
  e2e_start "$(winpath "$E2E_TMP/fast/a.png")" || e2e_finish
  check "the folder is listed" e2e_wait_title '^a\.png \(1/3\)' 20
  e2e_key Next
  check "PgDn onto the animation" e2e_wait_title '^b\.webp \(2/3\)'
  e2e_key Next
  check "PgDn while it plays: the next file" e2e_wait_title '^c\.png \(3/3\)'
  e2e_key Prior Prior
  check "and back over it" e2e_wait_title '^a\.png \(1/3\)'
else
  echo "note: img2webp is missing; the fast-animation keys are not checked"
fi
e2e_finish
