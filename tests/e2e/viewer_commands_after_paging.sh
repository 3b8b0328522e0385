#!/usr/bin/env bash
# The file commands act on the image on screen. With preloading off, a page
# turn onto a large JPEG makes the new file current at once while the old
# image stays drawn until the new decode is in; in that window Ctrl+S,
# Ctrl+P, Ctrl+R, Del, F2, Alt+C, Alt+M, Ctrl+E and Ctrl+O do nothing: no
# file changes, no dialog opens. A rotation saved just before the page turn
# still goes into the file it was made on, also when it asks its question
# while the next file is current.
#
# Each command is sent in one burst with the page turn before it and Ctrl+T
# after it. Keys are handled in order, so once the toolbar has flipped the
# command has been handled; a dialog it opened would have taken the Ctrl+T.
# A shot taken then must still show the old picture, or the check proves
# nothing (the new image was drawn before the command) and fails.
# e2e-dpi: 144
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

dir="$E2E_WORK/img"
export HOME="$E2E_WORK/home"  # a Del that got through would go to this trash
unset XDG_DATA_HOME
mkdir -p "$HOME/.local/share"
# Preloading off: the next file is decoded only once it is current.
printf '[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\nUmisteniOkna = Stred\r\n[Pamet]\r\nPrednacitatVpred = 0\r\nPrednacitatVzad = 0\r\n' > "$E2E_INI"

# The small picture: flat red with a blue square at its top-left corner,
# whole 16-pixel blocks, so that a turn needs no question.
small="$E2E_WORK/small.jpg"
convert -size 320x240 xc:red -fill blue -draw 'rectangle 0,0 79,79' -sampling-factor 2x2 -quality 95 "$small"
# The large one: an 8000 x 5328 noisy photo (whole blocks) whose decode
# takes long enough to send keys and look at the screen before it is drawn,
# made slower by 97 progressive scans (two AC coefficients per scan and component; the
# decoder takes up to 186 at this size): djpeg -scale 1/8 needs 1.4 s for it
# against 0.16 s for the same photo in one baseline scan (measured here).
big="$E2E_WORK/big.jpg"
convert -size 750x500 -seed 7 plasma:fractal -blur 0x1 -resize '8000x5328!' -attenuate 0.3 +noise Gaussian \
  -quality 90 "$E2E_WORK/big-plain.jpg"
{
  echo "0,1,2: 0-0, 0, 0;"
  for c in 0 1 2; do
    for ((k = 1; k < 64; k += 2)); do echo "$c: $k-$((k + 1 > 63 ? 63 : k + 1)), 0, 0;"; done
  done
} > "$E2E_WORK/scans.txt"
jpegtran -scans "$E2E_WORK/scans.txt" -outfile "$big" "$E2E_WORK/big-plain.jpg" || fail "jpegtran could not write the large JPEG"

# Rows: the key, what it would open or change. Each row has its own pair of
# files (NNa small, NNb large) so that no decode is in the cache.
rows=(
  "ctrl+s|saving the rotation"
  "ctrl+p|the print dialog"
  "ctrl+r|the resize dialog"
  "Delete|the delete"
  "F2|the rename dialog"
  "alt+c|the copy dialog"
  "alt+m|the move dialog"
  "ctrl+e|the shell window"
  "ctrl+o|the open-with dialog"
)
# 00q: the small picture 10 rows higher, which a turn cannot keep whole, so
# the rotation asks its question.
convert -size 320x250 xc:red -fill blue -draw 'rectangle 0,0 79,79' -sampling-factor 2x2 -quality 95 "$dir/00q.jpg"
files=(00a.jpg 00b.jpg 00q.jpg 00r.jpg)
cp "$small" "$dir/00a.jpg"
cp "$big" "$dir/00b.jpg"
cp "$big" "$dir/00r.jpg"
for ((r = 1; r <= ${#rows[@]}; r++)); do
  cp "$small" "$dir/$(printf %02d "$r")a.jpg"
  cp "$big" "$dir/$(printf %02d "$r")b.jpg"
  files+=("$(printf %02d "$r")a.jpg" "$(printf %02d "$r")b.jpg")
done
# 99a: a wide small picture, whose window has room for every toolbar button.
convert -size 960x240 xc:red -quality 95 "$dir/99a.jpg"
cp "$big" "$dir/99b.jpg"
files+=(99a.jpg 99b.jpg)
total=${#files[@]}
hash_of() { sha256sum < "$dir/$1" 2>/dev/null | cut -d' ' -f1; }
# name, hash: the file is there (a safe replace has it missing for a moment) with other bytes.
changed() {
  local now
  now="$(hash_of "$1")"
  [[ -n "$now" && "$now" != "$2" ]]
}
small_hash="$(sha256sum < "$small" | cut -d' ' -f1)"
big_hash="$(sha256sum < "$big" | cut -d' ' -f1)"

# The middle of the canvas: "flat" while the small picture's red is there,
# "picture" once anything else is drawn. The shot is scaled with the DPI.
centre_state() {
  local shot="$E2E_WORK/centre.png" w h dpi side
  canvas_shot "$shot" || return 1
  read -r w h < <(picture_size "$shot")
  dpi="$(tool info | sed -n 's/^dpi=//p')"
  side=$((40 * ${dpi:-96} / 96))
  # Above the status strip: the picture's middle is a little above the canvas's.
  convert "$shot" -crop "${side}x${side}+$(((w - side) / 2))+$(((h - side) / 2 - side))" +repage \
    -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*standard_deviation)]' info: 2>/dev/null |
    awk '{print ($1 > 200 && $2 < 50 && $3 < 15) ? "flat" : "picture"}'
}
centre_is() { [[ "$(centre_state)" == "$1" ]]; }
# The same test at once, on a square in the middle of the window measured
# before (window_geometry): no window_tool run between the keys and the shot.
# The square stays inside the small picture whether the toolbar is shown.
window_geometry() {
  local l t r b dpi
  IFS=, read -r l t r b <<< "$(tool info | sed -n 's/^window=//p')"
  dpi="$(tool info | sed -n 's/^dpi=//p')"
  side=$((30 * ${dpi:-96} / 96))
  middle="${side}x${side}+$(((l + r - side) / 2))+$(((t + b - side) / 2))"
}
window_middle_flat() {
  import -window root -crop "$middle" +repage "$E2E_WORK/middle.png" 2>/dev/null
  [[ "$(convert "$E2E_WORK/middle.png" -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*standard_deviation)]' info: 2>/dev/null |
    awk '{print ($1 > 200 && $2 < 50 && $3 < 15) ? "flat" : "picture"}')" == flat ]]
}
toolbar_height() { tool info | sed -n 's/^toolbar=[0-9]*x//p'; }
toolbar_shown() { [[ "$(toolbar_height)" != 0 ]]; }
toolbar_hidden() { [[ "$(toolbar_height)" == 0 ]]; }

# Waits for file N of the list to be current and drawn.
shows() {  # index kind(flat|picture)
  wait_title "^${files[$1]//./\\.} \($(($1 + 1))/$total\) – Kalinor" || return 1
  wait_for 60 centre_is "$2"
}

# Sends a burst of keys at once (the default key delay would let the decode
# catch up), pointer on the window.
burst() {
  point_at_window
  xdotool key --clearmodifiers --delay 15 "$@"
}

# Page turn, KEY, Ctrl+T: true once the toolbar flipped while the small
# picture was still drawn.
command_while_undrawn() {  # key
  local before
  if toolbar_shown; then before=shown; else before=hidden; fi
  window_geometry
  burst Next "$1" ctrl+t
  if [[ $before == shown ]]; then wait_for 20 toolbar_hidden; else wait_for 20 toolbar_shown; fi || {
    echo "  the toolbar did not flip after $1: a dialog took the keys?" >&2
    return 1
  }
  window_middle_flat || {
    echo "  the large picture was already drawn when $1 was handled: nothing was proven" >&2
    return 1
  }
}

kl_open --limit 500 "$(winpath "$dir/00a.jpg")" || e2e_finish
pid=$E2E_LAST_PID
expect_dpi
check "the first small picture is shown" shows 0 flat
check "the toolbar is shown" wait_for 10 toolbar_shown

# A rotation saved, then at once a page turn: the job turns the file the
# rotation was made on, and the next file stays as it was.
burst ctrl+Right ctrl+s Next
check "the large file becomes current and is drawn" shows 1 picture
check "the rotation went into the first file" wait_for 20 changed 00a.jpg "$small_hash"
expect_eq "its size after a quarter turn" "$(picture_size "$dir/00a.jpg")" "240 320"
check "its blue corner is now at the top right" near "$(pixel "$dir/00a.jpg" 200 40)" "0,0,255"
check "and the top left is red" near "$(pixel "$dir/00a.jpg" 40 40)" "255,0,0"
expect_eq "the large file after the save" "$(hash_of 00b.jpg)" "$big_hash"

# The same with the rotation's question, which comes while the next file is
# current (or takes the page turn itself, when it comes first): its answer
# goes to the file it asks about.
QUESTION="Kalinor – uložit otočení"
dlg() { wine "$E2E_BUILD/tests/kl_printer_tool.exe" "$1" "$E2E_MATCH" "${@:2}" 2>/dev/null | tr -d '\r'; }
question_hash="$(hash_of 00q.jpg)"
burst Next
check "the picture with a partial block is shown" shows 2 flat
burst ctrl+Right ctrl+s Next
if dlg wait "$QUESTION" 20000; then
  dlg click "$QUESTION" 100 > /dev/null  # trim
  check "the answer went into the file asked about" wait_for 20 changed 00q.jpg "$question_hash"
  expect_eq "its size after a trimmed quarter turn" "$(picture_size "$dir/00q.jpg")" "240 320"
  check "its blue corner is at the top right" near "$(pixel "$dir/00q.jpg" 200 40)" "0,0,255"
else
  fail "Ctrl+S on a partial-block JPEG asked nothing"
fi
title_matches '^00q\.jpg' && burst Next
check "the large file after it is drawn" shows 3 picture
expect_eq "the large file after the question" "$(hash_of 00r.jpg)" "$big_hash"

# Each command in the window between the page turn and the drawing.
for ((r = 1; r <= ${#rows[@]}; r++)); do
  IFS='|' read -r key what <<< "${rows[r - 1]}"
  a=$((2 * r + 2)) b=$((2 * r + 3))
  burst Next
  check "$key: its small picture is shown" shows "$a" flat || continue
  # Ctrl+S needs a rotated view: the old view's rotation is what must not go
  # into the next file.
  [[ $key == ctrl+s ]] && burst ctrl+Right
  # A dialog left open would take every key that follows: the rows stop.
  check "$key after a page turn is handled before the large picture is drawn" command_while_undrawn "$key" || break
  check "$key: the large file is then drawn" shows "$b" picture
  # A rotation job may still be writing: the Ctrl+S row's large file is
  # checked after the last save below, which only starts once it has ended.
  [[ $key == ctrl+s ]] || expect_eq "$key: ${files[b]} after $what" "$(hash_of "${files[b]}")" "$big_hash"
  expect_eq "$key: ${files[a]} after $what" "$(hash_of "${files[a]}")" "$small_hash"
  expect_eq "$key: the folder after $what" "$(listing "$dir" | wc -w)" "$total"
done

# The toolbar in that window: the buttons of the file commands (resizing,
# printing, deleting: the right part of the bar) are drawn disabled, and
# nothing else changes. The toolbar sits right above the canvas.
toolbar_shown || burst ctrl+t
check "the toolbar is shown again" wait_for 20 toolbar_shown
burst Next
check "the wide small picture is shown" shows $((total - 2)) flat
before="$E2E_WORK/toolbar-before.png" during="$E2E_WORK/toolbar-during.png"
IFS=x read -r tw th <<< "$(tool info | sed -n 's/^toolbar=//p')"
IFS=, read -r cx cy <<< "$(tool info | sed -n 's/^canvas_origin=//p')"
toolbar_at="${tw}x${th}+${cx}+$((cy - th))"
import -window root -crop "$toolbar_at" +repage "$before" 2>/dev/null
window_geometry
burst Next
wait_title "^99b\.jpg" || fail "the last page turn was not handled"
import -window root -crop "$toolbar_at" +repage "$during" 2>/dev/null
if window_middle_flat; then
  # The bounding box of the pixels that differ, as WxH+X+Y.
  box="$(compare -quiet -metric AE "$before" "$during" -compose Src -highlight-color black -lowlight-color white \
    png:- 2>/dev/null | convert - -trim -format '%w %h %X %Y' info: 2>/dev/null)"
  read -r bw bh bx by <<< "$box"
  echo "  the toolbar changed in ${bw}x${bh} at x=${bx#+} of $tw"
  changed_pixels="$(compare -quiet -metric AE "$before" "$during" null: 2>&1 | awk '{print int($1)}')"
  check "the toolbar changes during the window (${changed_pixels:-no} pixels)" test "${changed_pixels:-0}" -gt 0
  # The buttons' glyphs from the left, as columns with ink: the 13th to the
  # 15th are resizing, printing and deleting.
  glyphs="$(convert "$before" -crop "${tw}x$((th / 2))+0+$((th / 4))" +repage -threshold 50% -scale "${tw}x1!" \
    -depth 8 txt:- | awk -F'[ ,:()]+' -v gap=$((6 * th / 36)) 'NR > 1 && $3 > 0 {
      if (n == 0 || $1 - last > gap) { if (n) print first, last; first = $1; n++ } last = $1 } END { if (n) print first, last }')"
  read -r first _ <<< "$(sed -n 13p <<< "$glyphs")"
  read -r _ last <<< "$(sed -n 15p <<< "$glyphs")"
  expect_eq "the changed part of the toolbar (the 13th to the 15th button)" "${bx#+}-$((${bx#+} + bw - 1))" "$first-$last"
else
  fail "the large picture was drawn before the toolbar was seen: nothing was proven"
fi

# Drawn, the commands act again: Ctrl+S now turns the large file's own view.
check "the last large file is shown" shows $((total - 1)) picture
burst ctrl+Right ctrl+s
check "Ctrl+S on the drawn large file rotates it" wait_for 60 changed "${files[total - 1]}" "$big_hash"
# Only one rotation job runs at a time, so any job Ctrl+S had started in the
# window has ended by now.
expect_eq "ctrl+s: 01b.jpg in the end" "$(hash_of 01b.jpg)" "$big_hash"

kl_close "$pid"
e2e_finish
