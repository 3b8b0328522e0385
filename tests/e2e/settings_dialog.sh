#!/usr/bin/env bash
# The settings sheet driven by the keyboard (xdotool): the cache field takes
# 5 and stores the clamped 64; on the keys page an unreadable key list is
# refused with a warning, a list that takes Left from another action is
# reported; confirming saves the settings with the new values while the
# hand-written comment, the unknown key and the unknown section stay; the
# running Viewer pages with the new keys at once; a key bound to
# NastaveniKlaves by hand opens the sheet on the keys page. The "Přípony"
# page shows the registration state after "--registrovat", after
# "--odregistrovat", for another copy's registration, and after its own
# register and unregister buttons.
#
# Pages are chosen as a user does with the keyboard: a click on the first tab
# gives the tabs the focus (Wine's sheet ignores Ctrl+Tab), Right moves to
# the next page, Tab enters it. integration_tool reports the focused control,
# reads texts and answers the message boxes.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib/settings_sheet.bash"

img="$E2E_WORK/img"
for c in a:red b:blue c:green; do convert -size 320x200 "xc:${c#*:}" "$img/${c%%:*}.png"; done
printf '%s\r\n' '; Moje poznámka: nechat' '[Pamet]' 'Cache = 1024' 'NeznamyKlic = 42' '' \
  '[Klavesy]' 'NastaveniKlaves = F9' '' '[Vlastni]' 'Cokoli = ano' > "$E2E_INI"

# Checks that wait (up to 3 s) for the state, since Wine handles the keys
# after xdotool has sent them.
expect_focus() {  # what id
  wait_focus "$2"
  expect_eq "$1" "$(focus)" "$2"
}
expect_text() {  # what id text
  local i
  for ((i = 0; i < 30; i++)); do
    [[ "$(sheet text "$2")" == "$3" ]] && break
    sleep 0.1
  done
  expect_eq "$1" "$(sheet text "$2")" "$3"
}
clean_registration() {
  kl_run --odregistrovat & local p=$!
  box_text > /dev/null
  wait "$p"
}
e2e_on_exit clean_registration
clean_registration

# The whole run drives one Viewer for a few minutes: a longer limit than kl_start's.
kl_start --limit 400 "$(winpath "$img/a.png")"
pid=$E2E_LAST_PID
wait_window 60000 || fail "no main window"
wait_title '^a\.png \(1/3\)' || fail "folder listed: $(title)"

# --- Memory page: 5 MB is clamped to 64 on confirmation. -----------------------------------
pointer_on_viewer  # the pointer is wherever the previous script left it
xdotool key F12
sheet wait 20000 > /dev/null || fail "F12 opens the sheet"
show_page 1
expect_focus "cache field focused" 321
xdotool type 5

# --- Keys page: DalsiObrazek gets N and Left. -------------------------------------------------
show_page 3
expect_focus "key list focused" 361
xdotool key Home
expect_text "selected action" 366 "Další obrázek (na konci složky se zastaví)"
xdotool key Tab
expect_focus "key text focused" 362
expect_text "key text" 362 "PgDn"
xdotool type "Left, Blbost"
xdotool key Tab space
expect_eq "unreadable keys" "$(box_text)" "Některou z kláves se nepodařilo rozpoznat. Zkontrolujte zápis (např. „Ctrl+Right, Num+“)."
expect_text "key text after refusal" 362 "Left, Blbost"
expect_focus "focus back on Nastavit" 363
xdotool key shift+Tab
expect_focus "key text focused again" 362
xdotool type "N, Left"
xdotool key Tab space
expect_eq "taken from another action" "$(box_text)" 'Klávesa patří jen jedné akci. Odebrána byla akcím:\n• Posun zvětšeného obrázku vlevo'
expect_text "key text applied" 362 "N, Left"

# --- Confirm: saved at once, applied at once. ---------------------------------------------------
tab_to 1 || fail "OK button reachable"
xdotool key space
sheet gone 10000 || fail "sheet closed"
pointer_on_viewer
ini() { tr -d '\r' < "$E2E_INI"; }
# The file is written right after the sheet has gone.
for ((i = 0; i < 100; i++)); do ini | grep -qx 'Cache = 64' && break; sleep 0.1; done
for line in 'Cache = 64' 'DalsiObrazek = N, Left' 'PosunVlevo = ' 'NastaveniKlaves = F9' \
  '; Moje poznámka: nechat' 'NeznamyKlic = 42' '[Vlastni]' 'Cokoli = ano' 'Prizpusobeni = Zmensit' 'PrednacitatVpred = 3'; do
  if ini | grep -qxF -- "$line"; then pass "ini has '$line'"; else fail "ini lacks '$line'"; fi
done
expect_eq "one Cache line" "$(ini | grep -c '^Cache =')" 1
xdotool key n
wait_title '^b\.png \(2/3\)' && pass "N pages at once" || fail "N does not page: $(title)"
xdotool key Left
wait_title '^c\.png \(3/3\)' && pass "Left pages at once" || fail "Left does not page: $(title)"

# --- A key bound by hand opens the keys page; cancelling keeps the settings. ---------------------
xdotool key F9
sheet wait 20000 > /dev/null || fail "F9 opens the sheet"
[[ -n "$(sheet text 361 2> /dev/null; echo x)" ]] && itool sheet "$E2E_MATCH" text 361 > /dev/null &&
  pass "F9 shows the keys page" || fail "F9 does not show the keys page"
ini_before="$(ini)"
xdotool key Escape
sheet gone 10000 || fail "Escape closes the sheet"
pointer_on_viewer
[[ "$(ini)" == "$ini_before" ]] && pass "cancel leaves the file" || fail "cancel changed the file"

# --- The "Přípony" page and the registration state. ------------------------------------------
status_after() {  # opens the sheet's file-type page and prints its status line, then cancels
  xdotool key F12
  sheet wait 20000 > /dev/null
  show_page 4
  local i text=""
  for ((i = 0; i < 30; i++)); do  # the page is shown once the keys are processed
    text="$(sheet text 385)"
    [[ -n "$text" ]] && break
    sleep 0.1
  done
  echo "$text"
}
close_sheet() { xdotool key Escape; sheet gone 10000 > /dev/null; pointer_on_viewer; }
here="$(winpath "$E2E_EXE")"
expect_eq "status, nothing registered" "$(status_after)" "Stav: přípony nejsou zaregistrované."
close_sheet
# Wine's HKEY_CLASSES_ROOT does not show per-user classes, so the
# default-program step after the registration reports failure: exit code 1.
kl_run --expect 1 --registrovat & p=$!
box_text > /dev/null
wait "$p"
expect_eq "status after --registrovat" "$(status_after)" "Stav: přípony jsou zaregistrované pro tento kalinor.exe."
close_sheet
mkdir -p "$E2E_WORK/jinde"
cp "$E2E_EXE" "$E2E_WORK/jinde/kalinor.exe"
kl_run --exe "$E2E_WORK/jinde/kalinor.exe" --expect 1 --registrovat & p=$!
itool box jinde 20000 ok > /dev/null
wait "$p"
expect_eq "status, another copy" "$(status_after)" "Stav: zaregistrovaný je jiný kalinor.exe: $(winpath "$E2E_WORK/jinde/kalinor.exe")"
close_sheet
kl_run --odregistrovat & p=$!
box_text > /dev/null
wait "$p"
expect_eq "status after --odregistrovat" "$(status_after)" "Stav: přípony nejsou zaregistrované."
# The page's own buttons: register (then the default-program step's box), unregister (a question).
expect_focus "register button focused" 382
xdotool key space
box_text > /dev/null
expect_text "status after the register button" 385 "Stav: přípony jsou zaregistrované pro tento kalinor.exe."
xdotool key Tab
expect_focus "unregister button focused" 383
xdotool key space
expect_eq "unregister question" "$(box_text yes)" "Odebrat registraci přípon Kalinor?"
expect_text "status after the unregister button" 385 "Stav: přípony nejsou zaregistrované."
close_sheet
[[ "$here" == *kalinor.exe ]] || fail "path"

kl_close "$pid"
expect_eq "exit code" "$?" 0
e2e_finish
