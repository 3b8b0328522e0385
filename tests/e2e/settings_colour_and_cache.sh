#!/usr/bin/env bash
# Two buttons of the settings sheet that act at once. "Změnit…" on the page
# "Zobrazení" opens the colour chooser at the current background; the
# chosen colour paints the sample, is saved as [Zobrazeni] Pozadi on
# confirmation and fills the Viewer's canvas around the image. "Vymazat
# cache náhledů" on the page "Paměť" asks first: No keeps every file, Yes
# deletes the *.klth files directly in the thumbnail folder (not other files,
# not those in subfolders) and updates the usage text, and cancelling the
# sheet does not bring them back.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib/settings_sheet.bash"

# The colour of a screen point as "R,G,B".
screen_pixel() {
  import -window root "$E2E_WORK/shot.png"
  pixel "$E2E_WORK/shot.png" "$1" "$2"
}
wait_screen_pixel() {  # x y expected
  local i
  for ((i = 0; i < 50; i++)); do
    [[ "$(screen_pixel "$1" "$2")" == "$3" ]] && return 0
    sleep 0.1
  done
  return 1
}

img="$E2E_WORK/img"
convert -size 40x30 xc:white "$img/small.png"
thumbs="$E2E_WORK/app/Nahledy"  # the portable copy keeps its thumbnails beside it
mkdir -p "$thumbs/older"
head -c 1048576 /dev/zero > "$thumbs/a.klth"
head -c 524288 /dev/zero > "$thumbs/b.klth"
echo keep > "$thumbs/notes.txt"
echo keep > "$thumbs/older/c.klth"
printf '%s\r\n' '[Zobrazeni]' 'Pozadi = #0A141E' > "$E2E_INI"

kl_start --limit 300 "$(winpath "$img/small.png")"
pid=$E2E_LAST_PID
wait_window 60000 || fail "no main window"
IFS=, read -r cx cy <<< "$(tool info | sed -n 's/^canvas_origin=//p')"
pointer_on_viewer

# --- The colour chooser. ---------------------------------------------------------------------
xdotool key F12
sheet wait 20000 > /dev/null || fail "F12 opens the sheet"
show_page 0
if tab_to 306; then
  xdotool key space
  # The chooser's red, green and blue fields (706-708) start at the current
  # background; OK takes what they are set to.
  start=$(for id in 706 707 708; do wine "$E2E_TOOL" dialog-get Color "$id" 2>/dev/null | tr -d '\r'; done | tr '\n' ' ')
  expect_eq "the chooser's first colour" "$start" "10 20 30 "
  for field in 706:200 707:100 708:50; do
    wine "$E2E_TOOL" dialog-set Color "${field%%:*}" "${field#*:}" > /dev/null 2>&1 || fail "no field ${field%%:*} in the chooser"
  done
  wine "$E2E_TOOL" key-dialog Color 1 > /dev/null 2>&1
  read -r sx sy sw sh <<< "$(sheet control-rect 305)"
  wait_screen_pixel $((sx + sw / 2)) $((sy + sh / 2)) "200,100,50" && pass "the sample shows the chosen colour" ||
    fail "the sample is $(screen_pixel $((sx + sw / 2)) $((sy + sh / 2)))"
  tab_to 1 || fail "OK button reachable"
  xdotool key space
  sheet gone 10000 || fail "the sheet did not close"
  pointer_on_viewer
  ini() { tr -d '\r' < "$E2E_INI"; }
  for ((i = 0; i < 100; i++)); do ini | grep -qx 'Pozadi = #C86432' && break; sleep 0.1; done
  ini | grep -qx 'Pozadi = #C86432' && pass "the colour is saved as Pozadi = #C86432" ||
    fail "the file has $(ini | grep '^Pozadi')"
  wait_screen_pixel $((cx + 5)) $((cy + 5)) "200,100,50" && pass "the canvas around the image has the new colour" ||
    fail "the canvas is $(screen_pixel $((cx + 5)) $((cy + 5)))"
else
  fail "no way to the \"Změnit…\" button"
fi

# --- Clearing the thumbnail cache. --------------------------------------------------------------
usage() { sheet text 330; }
xdotool key F12
sheet wait 20000 > /dev/null || fail "F12 opens the sheet again"
show_page 1
expect_eq "the usage before" "$(usage)" "Nyní zabírá 1,5 MB ($(winpath "$thumbs"))"
question="Smazat všechny uložené náhledy? Při dalším procházení se vytvoří znovu."
files() { (cd "$thumbs" && find . -type f | sort | tr '\n' ' '); }
# The page answers the text query only after its button handler has returned.
for answer in no yes; do
  tab_to 329 || fail "no way to the clear button"
  xdotool key space
  expect_eq "the question" "$(box_text "$answer")" "$question"
  wait_focus 329 || fail "the focus did not come back to the button"
  case $answer in
    no)
      expect_eq "the usage after No" "$(usage)" "Nyní zabírá 1,5 MB ($(winpath "$thumbs"))"
      expect_eq "the thumbnail folder after No" "$(files)" "./a.klth ./b.klth ./notes.txt ./older/c.klth " ;;
    yes)
      expect_eq "the usage after Yes" "$(usage)" "Nyní zabírá 0,0 MB ($(winpath "$thumbs"))"
      expect_eq "the thumbnail folder after Yes" "$(files)" "./notes.txt ./older/c.klth " ;;
  esac
done
xdotool key Escape
sheet gone 10000 || fail "Escape closes the sheet"
[[ ! -e "$thumbs/a.klth" && ! -e "$thumbs/b.klth" ]] && pass "cancelling the sheet brings nothing back" ||
  fail "the thumbnails are back"

kl_close "$pid"
e2e_finish
