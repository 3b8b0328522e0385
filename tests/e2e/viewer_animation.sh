#!/usr/bin/env bash
# Playback in the window: an animated GIF with disposals 2 and 3 plays with
# its delays, stops on its last frame after its two loops, and steps back and
# forth by frames; a 3-page TIFF steps pages with Ctrl+PgDn / Ctrl+PgUp and
# stops at the last page.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"
: > "$E2E_INI"

RED=255,0,0 LIME=0,255,0 BLUE=0,0,255 BACKGROUND=0,0,0

# The image's top-left corner in a canvas screenshot: a 200 x 200 image is
# shown 1:1, centred in the view above the 22 px status strip.
origin() {
  local cw ch
  read -r cw ch < <(picture_size "$1")
  OX=$(((${cw:-0} - 200) / 2))
  OY=$(((${ch:-0} - 22 - 200) / 2))
}

# frame_is SHOT A B C: the colours at the image points (50,50), (150,150) and (175,25).
frame_is() {
  local shot=$1
  origin "$shot"
  near "$(pixel "$shot" $((OX + 50)) $((OY + 50)))" "$2" &&
    near "$(pixel "$shot" $((OX + 150)) $((OY + 150)))" "$3" &&
    near "$(pixel "$shot" $((OX + 175)) $((OY + 25)))" "$4"
}

# wait_frame SECONDS A B C: polls screenshots until the frame shows.
wait_frame() {
  local limit=$1 i
  shift
  for i in $(seq $((limit * 5))); do
    canvas_shot "$E2E_WORK/f.png" && frame_is "$E2E_WORK/f.png" "$@" && return 0
    sleep 0.2
  done
  return 1
}

# wait_moves SECONDS: polls until the point (50,50) is no longer red.
wait_moves() {
  local i
  for i in $(seq $(($1 * 5))); do
    canvas_shot "$E2E_WORK/f.png" && origin "$E2E_WORK/f.png" &&
      ! near "$(pixel "$E2E_WORK/f.png" $((OX + 50)) $((OY + 50)))" $RED && return 0
    sleep 0.2
  done
  return 1
}

# Frame 0: red, 3 s. Frame 1: lime top-left quarter, 1 s, then cleared to
# the background (disposal 2). Frame 2: blue bottom-right quarter, 1 s, then
# undone (disposal 3). Frame 3: a lime corner top-right, 1 s. Each lasts long
# enough for a screenshot taken late on a busy machine to fall inside it.
# NETSCAPE 1: two runs, then it stays on frame 3.
mkdir -p "$E2E_WORK/gif"
gif="$E2E_WORK/gif/disposals.gif"
python3 "$E2E_ROOT/tests/e2e/make_gif.py" "$gif" 200 200 1 \
  0,0,200,200,red,300,1 0,0,100,100,lime,100,2 100,100,100,100,blue,100,3 150,0,50,50,lime,100,1

# Seconds since the epoch, with a fraction.
now() { date +%s.%N; }
at_least() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { exit !(b - a >= d) }'; }

kl_open "$(winpath "$gif")" || e2e_finish
pid=$E2E_LAST_PID
wait_title '^disposals\.gif' || fail "title"
check "frame 0 is shown first" wait_frame 5 $RED $RED $RED
first_seen=$(now)
check "then the animation moves on" wait_moves 8
# Frame 0 was on the screen before it was first seen, so the time seen is a
# little shorter than its 3 s; a delay that was not honoured (0.1 s or the
# next frame's 1 s) is far shorter.
at_least "$first_seen" "$(now)" 2 && pass "frame 0 stayed for its 3 s" ||
  fail "frame 0 was left after $(awk -v a="$first_seen" -v b="$(now)" 'BEGIN { print b - a }') s"
# The second run starts with frame 0 again; after it, frame 3 stays.
check "the second run starts again at frame 0" wait_frame 8 $RED $RED $RED
check "and moves on again" wait_moves 8
check "after two runs it stays on frame 3 (disposal 3 undid the blue)" wait_frame 5 "$BACKGROUND" $RED $LIME
# Had it run a third time, frame 0 would replace frame 3 after 1 s: screen
# shots for 2.5 s afterwards still show frame 3.
still=1 since=$(now)
while ! at_least "$since" "$(now)" 2.5; do
  canvas_shot "$E2E_WORK/later.png" && frame_is "$E2E_WORK/later.png" "$BACKGROUND" $RED $LIME || { still=0; break; }
done
((still)) && pass "and does not move any more" || fail "the animation moved after its last run"

keys ctrl+Prior
check "Ctrl+PgUp: frame 3 of 4, paused" wait_title 'pozastaveno, snímek 3/4'
check "frame 2: the lime quarter cleared (disposal 2), blue on red" wait_frame 3 "$BACKGROUND" $BLUE $RED
keys ctrl+Prior
check "Ctrl+PgUp: frame 2 of 4" wait_title 'pozastaveno, snímek 2/4'
check "frame 1: lime on red" wait_frame 3 $LIME $RED $RED
keys ctrl+Prior ctrl+Prior
check "Ctrl+PgUp twice from frame 1: wraps to the last frame" wait_title 'pozastaveno, snímek 4/4'
kl_close "$pid"

# Pages: red, lime, blue.
mkdir -p "$E2E_WORK/tiff"
tiff="$E2E_WORK/tiff/pages.tiff"
convert -size 200x200 xc:red xc:lime xc:blue -compress none "$tiff"
kl_open "$(winpath "$tiff")" || e2e_finish
pid=$E2E_LAST_PID
check "a 3-page TIFF opens on page 1" wait_title 'pages\.tiff.* – strana 1/3 – Kalinor'
check "page 1 is red" wait_frame 5 $RED $RED $RED
keys ctrl+Next
check "Ctrl+PgDn: page 2" wait_title 'strana 2/3'
check "page 2 is lime" wait_frame 3 $LIME $LIME $LIME
keys ctrl+Next
check "Ctrl+PgDn: page 3" wait_title 'strana 3/3'
check "page 3 is blue" wait_frame 3 $BLUE $BLUE $BLUE
# Ctrl+PgUp after it shows page 2 only if Ctrl+PgDn stayed on page 3 (from a
# wrap to page 1, Ctrl+PgUp would do nothing).
keys ctrl+Next ctrl+Prior
check "Ctrl+PgDn on the last page does nothing; Ctrl+PgUp: page 2 again" wait_title 'strana 2/3'
check "page 2 is lime again" wait_frame 3 $LIME $LIME $LIME
kl_close "$pid"

# Keys while a fast animation plays: paging onto a WebP whose 12 frames come
# every 12 ms (larger than the window, so each frame is scaled when drawn) and
# paging on again. Frames posted faster than the window draws them used to
# keep keys unread for seconds on a loaded machine; the key must be handled
# while the animation goes on (the state waited for is the next file's title).
mkdir -p "$E2E_WORK/fast"
convert -size 400x300 xc:navy "$E2E_WORK/fast/a.png"
for i in $(seq 0 11); do convert -size 1600x1200 "xc:rgb($((i * 20)),90,60)" "$E2E_WORK/fast/f$i.png"; done
img2webp -loop 0 -d 12 -lossy "$E2E_WORK"/fast/f{0,1,2,3,4,5,6,7,8,9,10,11}.png -o "$E2E_WORK/fast/b.webp" >/dev/null 2>&1 ||
  fail "img2webp (tools/setup.sh installs it) made no animation"
rm -f "$E2E_WORK"/fast/f*.png
convert -size 400x300 xc:olive "$E2E_WORK/fast/c.png"
kl_open "$(winpath "$E2E_WORK/fast/a.png")" || e2e_finish
pid=$E2E_LAST_PID
check "the folder is listed" wait_title '^a\.png \(1/3\)' 20
keys Next
check "PgDn onto the animation" wait_title '^b\.webp \(2/3\)'
keys Next
check "PgDn while it plays: the next file" wait_title '^c\.png \(3/3\)'
keys Prior Prior
check "and back over it" wait_title '^a\.png \(1/3\)'
kl_close "$pid"
e2e_finish
