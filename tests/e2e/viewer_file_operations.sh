#!/usr/bin/env bash
# The Viewer's file commands on the current file, driven by keys and by a
# second process that fills in and presses the dialogs' controls:
#  - Del sends the file to the recycle bin (Wine's is the freedesktop trash of
#    HOME, so the run has a HOME of its own): the file leaves the folder and
#    the list, the trash holds it with its .trashinfo, the next file is shown;
#  - Alt+C copies into a new folder (created after the question), a copy into
#    the file's own folder gets a new name, Alt+M moves and the next file is
#    shown, F2 renames; the targets are remembered as [Soubory] Cil1, Cil2;
#  - refused operations lose nothing: a rename onto an existing name, and a
#    delete of a file another program holds open;
#  - Ctrl+C puts the shown image, upright, on the clipboard (an orientation-6
#    JPEG), and a Shift+drag selection copies just the selected pixels.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

img="$E2E_WORK/img"
export HOME="$E2E_WORK/home"  # Wine's trash folder follows HOME
unset XDG_DATA_HOME
mkdir -p "$HOME/.local/share"  # as on a desktop; without it Wine has no trash and offers to delete for good
trash="$HOME/.local/share/Trash"
printf '[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\nUmisteniOkna = Stred\r\n' > "$E2E_INI"

for name in a b c d; do
  convert -size 64x48 "plasma:fractal" -quality 92 "$img/$name.jpg"
done
cp "$img/d.jpg" "$E2E_WORK/d.jpg"
wait_gone() {  # path [seconds]
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    [[ ! -e "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}
dialog() { wine "$E2E_TOOL" "$@" >/dev/null 2>&1; }
# Keys go to the window that has the X focus: no window manager gives it one.
key() {
  local window
  window="$(xdotool search --name 'Kalinor 1\.4\.19$' 2>/dev/null | head -1)"
  [[ -n "$window" ]] && xdotool windowfocus "$window" 2>/dev/null
  xdotool key --clearmodifiers "$@"
}

kl_start "$(winpath "$img/a.jpg")"
pid=$E2E_LAST_PID
if ! wait_window || ! wait_title '^a\.jpg \(1/4\)' 30; then
  fail "the first window with its listing did not appear: '$(title)'"
  e2e_finish
fi
# --- Delete to the recycle bin. ----------------------------------------------------------
key Delete
dialog key-dialog Kalinor 6  # "Přesunout soubor „a.jpg“ do koše?" - Yes
if wait_gone "$img/a.jpg"; then pass "a.jpg left its folder"; else fail "a.jpg is still in its folder"; fi
if wait_file "$trash/files/a.jpg" 10 && grep -q "^Path=.*/img/a.jpg$" "$trash/info/a.jpg.trashinfo" 2>/dev/null; then
  pass "a.jpg is in the trash with its .trashinfo"
else
  fail "a.jpg is not in $trash: $(find "$trash" 2>/dev/null | tr '\n' ' ')"
fi
wait_title '^b\.jpg \(1/3\)' || fail "after the delete the title is '$(title)', expected b.jpg (1/3)"

# --- Copy to a new folder, copy into its own folder, move, rename. ------------------------
key alt+c
dialog dialog-set "do složky" 202 "$(winpath "$E2E_WORK/copies")"
dialog key-dialog "do složky" 1
dialog key-dialog Kalinor 6  # "Složka … neexistuje. Vytvořit ji?" - Yes
if wait_file "$E2E_WORK/copies/b.jpg" && cmp -s "$E2E_WORK/copies/b.jpg" "$img/b.jpg"; then
  pass "b.jpg copied into a new folder"
else
  fail "no copy of b.jpg in $E2E_WORK/copies"
fi

key alt+c
dialog dialog-set "do složky" 202 "$(winpath "$img")"
dialog key-dialog "do složky" 1
if wait_file "$img/b - kopie.jpg" && cmp -s "$img/b - kopie.jpg" "$img/b.jpg"; then
  pass "a copy into the same folder got a new name"
else
  fail "no 'b - kopie.jpg' beside b.jpg: $(ls "$img" | tr '\n' ' ')"
fi

key alt+m
dialog dialog-set "do složky" 202 "$(winpath "$E2E_WORK/moved")"
dialog key-dialog "do složky" 1
dialog key-dialog Kalinor 6
if wait_file "$E2E_WORK/moved/b.jpg" && wait_gone "$img/b.jpg"; then pass "b.jpg moved"; else fail "b.jpg was not moved"; fi
# The move shows the next file of the list: the copy made above when the
# folder was listed again meanwhile, else c.jpg.
if wait_title '^(b - kopie|c)\.jpg'; then
  pass "after the move the next file is shown: $(title)"
else
  fail "after the move the title is '$(title)'"
fi
current="$(title)"
current="${current%% (*}"

key F2
dialog dialog-set "Přejmenovat" 212 "renamed.jpg"
dialog key-dialog "Přejmenovat" 1
if wait_file "$img/renamed.jpg" && wait_gone "$img/$current"; then pass "$current renamed"; else fail "the rename did not happen"; fi
wait_title '^renamed\.jpg' || fail "after the rename the title is '$(title)'"

# --- Refused: a rename onto an existing name, a delete of a file held open. --------------
key F2
dialog dialog-set "Přejmenovat" 212 "d.jpg"
dialog key-dialog "Přejmenovat" 1
dialog key-dialog Kalinor 1  # "Položka s názvem „d.jpg“ už existuje." - OK
if [[ -f "$img/renamed.jpg" && -f "$img/d.jpg" ]] && cmp -s "$img/d.jpg" "$E2E_WORK/d.jpg" && wait_title '^renamed\.jpg'; then
  pass "a refused rename keeps both files and the title"
else
  fail "a refused rename lost something: $(ls "$img" | tr '\n' ' '), title '$(title)'"
fi

wine "$E2E_TOOL" hold "$(winpath "$img/renamed.jpg")" 8000 > "$E2E_WORK/held.txt" 2>/dev/null &
holder=$!
wait_file "$E2E_WORK/held.txt" 10
key Delete
dialog key-dialog Kalinor 6
# The shell either moves the file, or, since a held file cannot go to the
# trash, asks whether to delete it for good (Wine's "Confirm file deletion":
# No keeps it), or refuses with the program's error box (OK).
held_outcome() {
  [[ ! -e "$img/renamed.jpg" ]] && return 0
  if xdotool search --name 'Confirm file deletion' > /dev/null 2>&1; then
    dialog key-dialog "Confirm file deletion" 7 && return 0
  fi
  itool box "$E2E_MATCH" 0 ok > /dev/null
}
wait_for 20 held_outcome || fail "the delete of a held file neither moved it nor said why not"
wait "$holder" 2>/dev/null
if [[ -f "$img/renamed.jpg" ]]; then
  wait_title '^renamed\.jpg' && pass "a refused delete keeps the file and its place" ||
    fail "the held file still exists but the title is '$(title)'"
elif [[ -f "$trash/files/renamed.jpg" ]]; then
  # Wine moves a file into the trash even while another process holds it.
  title_lacks() { ! title_matches "$1"; }
  wait_for 20 title_lacks '^renamed\.jpg' && pass "the held file went to the trash and left the list" ||
    fail "the held file is in the trash but the title is '$(title)'"
else
  fail "renamed.jpg is neither in its folder nor in the trash"
fi

kl_close "$pid"
expect_eq "exit code" "$?" 0
if grep -q "^Cil1 = .*moved"$'\r'"$" "$E2E_INI" && grep -q "^Cil2 = .*img"$'\r'"$" "$E2E_INI" &&
   grep -q "^Cil3 = .*copies"$'\r'"$" "$E2E_INI"; then
  pass "recent targets saved newest first"
else
  fail "recent targets: $(grep '^Cil' "$E2E_INI" | tr -d '\r' | tr '\n' ' ')"
fi

# --- The clipboard image: upright, whole or the selection. ---------------------------------
# A 90 x 60 picture stored turned left, tagged orientation 6: shown 60 x 90.
convert -size 60x90 "plasma:fractal" -blur 0x1 "$E2E_WORK/upright.png"
convert "$E2E_WORK/upright.png" -rotate -90 -quality 100 -sampling-factor 1x1 "$img/o6.jpg"
exiftool -q -overwrite_original -Orientation#=6 "$img/o6.jpg"
convert "$img/o6.jpg" -auto-orient "$E2E_WORK/expected.png"  # ImageMagick's own decode, turned
kl_start "$(winpath "$img/o6.jpg")"
pid=$E2E_LAST_PID
clip="$E2E_WORK/clip.bmp"
# Ctrl+C until the clipboard holds a picture (the first press may come before the image is shown).
copy_image() {
  local i
  rm -f "$clip"
  for ((i = 0; i < 40; i++)); do
    key ctrl+c
    sleep 0.5
    wine "$E2E_TOOL" clipboard-dib "$(winpath "$clip")" >/dev/null 2>&1 && return 0
  done
  return 1
}
if wait_window && wait_title '^o6\.jpg' && copy_image; then
  expect_eq "clipboard size" "$(identify -format '%wx%h' "$clip")" "60x90"
  diff="$(compare -metric AE -fuzz 6% "$clip" "$E2E_WORK/expected.png" null: 2>&1)"
  if [[ "$diff" =~ ^[0-9]+$ ]] && ((diff <= 54)); then
    pass "clipboard pixels equal the upright image ($diff of 5400 differ by more than 6 %)"
  else
    fail "clipboard pixels differ from the upright image: $diff"
  fi
  # Shift+drag 30 x 40 screen pixels at 1:1 selects a 30 x 40 part of the shown image.
  IFS=, read -r cx cy <<< "$(tool info | sed -n 's/^canvas_origin=//p')"
  canvas_w="$(tool info | sed -n 's/^canvas=//p' | cut -dx -f1)"
  canvas_h="$(tool info | sed -n 's/^canvas=//p' | cut -dx -f2)"
  left=$((cx + (canvas_w - 60) / 2 + 10)) top=$((cy + (canvas_h - 22 - 90) / 2 + 20))
  xdotool mousemove "$left" "$top" keydown shift mousedown 1 mousemove $((left + 15)) $((top + 20)) \
    mousemove $((left + 30)) $((top + 40)) mouseup 1 keyup shift
  # Copy again; wait until the clipboard holds the smaller picture.
  for ((i = 0; i < 20; i++)); do
    copy_image && [[ "$(identify -format '%wx%h' "$clip")" != "60x90" ]] && break
  done
  size="$(identify -format '%wx%h' "$clip")"
  w="${size%x*}" h="${size#*x}"
  if ((w >= 29 && w <= 31 && h >= 39 && h <= 41)); then
    pass "selection copied as $size"
    # It is the part of the upright image at the selection's place (within a pixel of rounding).
    found="$(compare -metric RMSE -subimage-search "$E2E_WORK/expected.png" "$clip" null: 2>&1 | sed -n 's/.*@ \([0-9]*\),\([0-9]*\).*/\1,\2/p')"
    IFS=, read -r fx fy <<< "$found"
    if [[ -n "$fx" ]] && ((fx >= 9 && fx <= 11 && fy >= 19 && fy <= 21)); then
      pass "the selection's pixels come from ($fx, $fy) of the upright image"
    else
      fail "the selection's pixels were found at '$found', expected about (10, 20)"
    fi
  else
    fail "selection copied as $size, expected about 30x40"
  fi
else
  fail "no clipboard picture from Ctrl+C"
fi
kl_close "$pid"
expect_eq "exit code after copying" "$?" 0

e2e_finish
