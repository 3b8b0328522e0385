#!/usr/bin/env bash
# The grid's file commands: Ctrl+C and Ctrl+V copy the selected files into
# another folder (the clipboard holds them with "Preferred DropEffect" 5) and
# into their own folder under new names; Ctrl+X pastes once (a second Ctrl+V
# does nothing); a clipboard with a damaged file list pastes nothing; Del
# sends the selection to the trash. Two Kalinor windows in Browser mode, one
# on the source and one on the target folder, share the clipboard.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

export HOME="$E2E_WORK/home"  # Wine's trash folder follows HOME
unset XDG_DATA_HOME
mkdir -p "$HOME/.local/share"
src="$E2E_WORK/src" dst="$E2E_WORK/dst" cut="$E2E_WORK/cut" junk="$E2E_WORK/junk"
mkdir -p "$src" "$dst" "$cut" "$junk"
for name in a b; do convert -size 64x48 "plasma:fractal" -quality 90 "$src/$name.jpg"; done
: > "$E2E_INI"

clipboard() { wine "$E2E_TOOL" clipboard-files - 2>/dev/null | tr -d '\r'; }
# The clipboard holds $2 files with the drop effect $1.
clipboard_holds() {
  local now
  now="$(clipboard)"
  grep -q "^effect=$1\$" <<< "$now" && [[ "$(grep -c '^file=' <<< "$now")" == "$2" ]]
}
# Opens the Browser on folder $1; the window is ours when its status names its items.
open_browser() {
  kl_start "$(winpath "$1")"
  pid=$E2E_LAST_PID
  wait_window && wait_status "$2"
}
close_browser() {
  kl_close "$pid"
}

# --- Copy two files, paste into another folder and into their own. --------------------
if open_browser "$src" "^2 obrázky"; then
  keys ctrl+a ctrl+c
  if wait_for 10 clipboard_holds 5 2; then
    pass "Ctrl+C put both files on the clipboard with effect 5"
  else
    fail "clipboard after Ctrl+C: $(clipboard | tr '\n' ' ')"
  fi
  keys ctrl+v
  if wait_listing "$src" "a - kopie.jpg a.jpg b - kopie.jpg b.jpg "; then
    pass "pasting into their own folder made copies under new names"
  else
    fail "the source folder holds: $(listing "$src")"
  fi
  close_browser
else
  fail "no Browser on the source folder"
fi
rm -f "$src/a - kopie.jpg" "$src/b - kopie.jpg"
if open_browser "$dst" "^0 obrázků|[Pp]rázdn|nejsou"; then
  keys ctrl+v
  wait_listing "$dst" "a.jpg b.jpg " && pass "Ctrl+V copied both files into another folder" ||
    fail "the target folder holds: $(listing "$dst")"
  cmp -s "$dst/a.jpg" "$src/a.jpg" && pass "the copy is byte for byte" || fail "the copy differs"
  close_browser
else
  fail "no Browser on the target folder: $(status)"
fi

# --- Cut one file, paste it twice: it moves once. -----------------------------------------
if open_browser "$src" "^2 obrázky"; then
  keys Home ctrl+x
  wait_for 10 clipboard_holds 2 1 && pass "Ctrl+X marks the files as cut" || fail "clipboard after Ctrl+X: $(clipboard | tr '\n' ' ')"
  close_browser
fi
if open_browser "$cut" "^0 obrázků|[Pp]rázdn|nejsou"; then
  keys ctrl+v
  wait_listing "$cut" "a.jpg " && [[ ! -e "$src/a.jpg" ]] && pass "Ctrl+V moved the cut file" ||
    fail "after pasting the cut: $(listing "$cut") / $(listing "$src")"
  [[ -z "$(clipboard | grep '^file=')" ]] && pass "the clipboard is empty after a cut was pasted" ||
    fail "the clipboard still holds: $(clipboard | tr '\n' ' ')"
  keys ctrl+v
  browser_keys_handled || fail "the Browser does not answer keys after the second paste"
  expect_eq "a second paste" "$(listing "$cut")" "a.jpg "
  # --- Damaged file lists paste nothing. ---------------------------------------------------
  close_browser
fi
if open_browser "$junk" "^0 obrázků|[Pp]rázdn|nejsou"; then
  for kind in empty long offset relative; do
    wine "$E2E_TOOL" clipboard-garbage "$kind" >/dev/null 2>&1
    keys ctrl+v
    browser_keys_handled || fail "the Browser does not answer keys after pasting a '$kind' list"
    expect_eq "paste of a '$kind' file list" "$(listing "$junk")" ""
  done
  [[ -f "$E2E_INI" ]] && pass "the program's own folder kept kalinor.ini" || fail "kalinor.ini is gone"
  close_browser
fi

# --- Delete the selection from the grid. ---------------------------------------------------
if open_browser "$dst" "^2 obrázky"; then
  keys ctrl+a Delete
  wine "$E2E_TOOL" key-dialog Kalinor 6 >/dev/null 2>&1  # "Přesunout 2 položky do koše?" - Yes
  if wait_listing "$dst" "" && [[ -f "$HOME/.local/share/Trash/files/a.jpg" && -f "$HOME/.local/share/Trash/info/b.jpg.trashinfo" ]]; then
    pass "Del sent the selection to the trash"
  else
    fail "after Del: $(listing "$dst"), trash: $(find "$HOME/.local/share/Trash" -type f | tr '\n' ' ')"
  fi
  wait_status "^0 obrázků|[Pp]rázdn|nejsou" && pass "the grid lists the folder again" || fail "the grid still shows: $(status)"
  close_browser
fi
e2e_finish
