#!/usr/bin/env bash
# The information panel of a file rewritten while it is described, from
# outside, at 96 DPI and again at 144: after Ctrl+S saves a turned view,
# after a convert overwrites the shown file, and after the Browser turns the
# file and Enter shows it in the Viewer again, the panel's region on the
# screen is the one a fresh Kalinor draws for the file as it now is (its new
# pixel size, byte size and date), never the old rows.
# The picture and the window's background are one flat grey, so the panel's
# region depends on nothing but the panel, wherever the window and the
# picture lie; the region is cut at the same offset from the canvas's
# top-right corner, where the panel is anchored.
# e2e-dpi: 144
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

for t in identify compare; do command -v "$t" > /dev/null || fail "$t is missing (tools/setup.sh installs it)"; done
img="$E2E_WORK/img"
printf '[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\nUmisteniOkna = Stred\r\nPozadi = #808080\r\n' > "$E2E_INI"
photo="$img/panel_$E2E_TOKEN.jpg"
convert -size 640x400 xc:'#808080' -sampling-factor 2x2 -quality 90 "$photo"
shots="$E2E_WORK/shots"
mkdir -p "$shots"

size_is() { [[ "$(identify -format '%wx%h' "$1" 2>/dev/null)" == "$2" ]]; }
panel_drawn() { [[ "$(tool counts | sed -n 's/^panel=//p')" =~ ^[12]$ ]]; }
DIALOG_TOOL="$E2E_BUILD/tests/kl_printer_tool.exe"
dlg() { wine "$DIALOG_TOOL" "$1" "$E2E_MATCH" "${@:2}" 2>/dev/null | tr -d '\r'; }

# The panel's region of canvas shot $1 into $2: the top-right corner, as wide
# as the widest panel (labels, 340 px of values, paddings and the margin, at
# most the canvas) and as high as eight rows, scaled by the window's dpi.
# Everything else in it is the flat background.
panel_region() {  # shot out
  local w h rw rh
  read -r w h < <(picture_size "$1")
  rw=$((520 * dpi / 96)) rh=$(((12 + 20 + 8 * 19 + 12) * dpi / 96))
  ((rw > w)) && rw=$w
  ((rh > h - 30 * dpi / 96)) && rh=$((h - 30 * dpi / 96))  # above the status strip
  convert "$1" -crop "${rw}x${rh}+$((w - rw))+0" +repage "$2"
}
# Pixels that differ between two regions (more than a JPEG's or a blend's
# rounding), both cut to the narrower one's width at their right edge, where
# the panel is.
differing() {  # a b
  local wa ha wb hb
  read -r wa ha < <(picture_size "$1")
  read -r wb hb < <(picture_size "$2")
  [[ -n "$ha" && "$ha" == "$hb" ]] || { echo "heights $ha / $hb"; return; }
  ((wb < wa)) && wa=$wb
  convert "$1" -gravity NorthEast -crop "${wa}x${ha}+0+0" +repage "$shots/cut_a.png"
  convert "$2" -gravity NorthEast -crop "${wa}x${ha}+0+0" +repage "$shots/cut_b.png"
  compare -metric AE -fuzz 3% "$shots/cut_a.png" "$shots/cut_b.png" null: 2>&1 | cut -d' ' -f1
}
# A panel region ($1) from a canvas shot that equals the ones of the two
# shots before it (the frame reaches the X screen a little after it is
# presented; a frame on the way, while the window changes its size, can stay
# a moment), with the panel drawn at its top-right corner, and, with $2,
# differing from that region.
region_settled() {  # out [unlike]
  canvas_shot "$shots/try.png" || return 1
  panel_region "$shots/try.png" "$shots/try_region.png" || return 1
  local now w corner
  now="$(identify -format '%#' "$shots/try_region.png")"  # of the pixels alone
  if [[ "$now" != "${last_region:-}" ]]; then
    last_region=$now same_shots=1
    return 1
  fi
  same_shots=$((same_shots + 1))
  ((same_shots >= 3)) || return 1
  # Inside the panel's padding: black at 0.68 over the grey 128.
  read -r w _ < <(picture_size "$shots/try_region.png")
  corner="$(pixel "$shots/try_region.png" $((w - (12 + 5) * dpi / 96)) $(((12 + 5) * dpi / 96)))"
  near "$corner" 41,41,41 12 || return 1
  [[ -z "${2:-}" || "$(differing "$shots/try_region.png" "$2")" != 0 ]] || return 1
  cp "$shots/try_region.png" "$1"
}
# Waits up to 15 s (a shot takes a good part of a second); on a timeout the
# last region is left in $1 for the comparison's message.
settled_region() {  # out [unlike]
  local end=$((SECONDS + 15))
  last_region=""
  until region_settled "$@"; do
    if ((SECONDS >= end)); then
      cp "$shots/try_region.png" "$1" 2> /dev/null
      return 1
    fi
    sleep 0.1
  done
}
# Opens a fresh Kalinor on file $1, shows the panel and leaves its settled
# region in $2: what the panel should show for the file as it is.
reference_region() {  # file out dimensions
  kl_open "$(winpath "$1")" || return 1
  local pid=$E2E_LAST_PID
  wait_status "$3" || fail "reference: the status never showed $3"
  keys i
  wait_for 15 panel_drawn || fail "reference: the panel was never drawn"
  settled_region "$2" || fail "reference: the panel never settled"
  kl_close "$pid"
}
# The region drawn after a rewrite ($3) against a fresh Kalinor's ($4), and
# the one before it ($2) against the fresh one, which must tell them apart.
expect_rewritten_rows() {  # what before after reference
  local d
  d="$(differing "$3" "$4")"
  [[ "$d" == 0 ]] && pass "$1: the panel shows the rewritten file's rows" ||
    fail "$1: the panel differs from a fresh Kalinor's in $d pixels"
  d="$(differing "$2" "$4")"
  [[ "$d" != 0 ]] && pass "$1: the old rows differ from the new ($d pixels)" ||
    fail "$1: the panel before the rewrite looks like the rewritten file's"
}

# --- Ctrl+S on a turned view. -------------------------------------------------------------
kl_open "$(winpath "$photo")"
pid=$E2E_LAST_PID
expect_dpi
dpi="$(tool info | sed -n 's/^dpi=//p')"
wait_status "640 × 400" || fail "the photo's status never came"
keys i
wait_for 15 panel_drawn || fail "the information panel was never drawn"
settled_region "$shots/saved_before.png" || fail "the panel never settled"
keys ctrl+Right
# The rotation mark may give way in a narrow strip; the pixel size shows the turn.
wait_status "400 × 640" || fail "Ctrl+Right did not turn the view"
keys ctrl+s
# 640 x 400 is made of whole 16 px blocks: nothing is asked.
wait_for 30 size_is "$photo" 400x640 || fail "Ctrl+S did not turn the file"
settled_region "$shots/saved_after.png" "$shots/saved_before.png" ||
  fail "Ctrl+S: the panel kept its rows after the file was turned"
check "Ctrl+S: the panel is still drawn" panel_drawn
kl_close "$pid"
reference_region "$photo" "$shots/saved_reference.png" "400 × 640"
expect_rewritten_rows "Ctrl+S" "$shots/saved_before.png" "$shots/saved_after.png" "$shots/saved_reference.png"

# --- A convert overwriting the shown file (to 320 px wide). -------------------------------
SETTINGS="Změnit velikost / převést#503"  # the convert settings dialog (its size field)
checked_is() { [[ "$(dlg checked "$1" "$2")" == "$3" ]]; }
# Ctrl+R needs the drawn image: pressed again until the dialog is there.
open_settings() {
  local attempt
  for attempt in $(seq 6); do
    keys ctrl+r
    dlg wait "$SETTINGS" 5000 && return 0
  done
  return 1
}
no_convert_window() { [[ -z "$(xdotool search --onlyvisible --name 'Změnit velikost / převést' 2>/dev/null)" ]]; }
kl_open "$(winpath "$photo")"
pid=$E2E_LAST_PID
wait_status "400 × 640" || fail "the turned photo's status never came"
keys i
wait_for 15 panel_drawn || fail "convert: the panel was never drawn"
settled_region "$shots/convert_before.png" || fail "convert: the panel never settled"
if open_settings; then
  dlg select "$SETTINGS" 502 3 > /dev/null  # by width
  dlg set "$SETTINGS" 503 320 > /dev/null
  dlg click "$SETTINGS" 514 > /dev/null     # "Přepsat původní soubory"
  wait_for 10 checked_is "$SETTINGS" 514 1 || fail "convert: the overwrite choice did not take"
  dlg command "$SETTINGS" 1 > /dev/null
  if dlg wait Kalinor 10000; then
    dlg command Kalinor 6 > /dev/null  # Ano: replace the original
    wait_for 30 size_is "$photo" 320x512 || fail "convert: the file was not replaced by its 320 px version"
    # The progress window shares the caption and outlives the write a little;
    # none may cover the panel.
    wait_for 20 no_convert_window || fail "convert: a window of the run stays on the screen"
    settled_region "$shots/convert_after.png" "$shots/convert_before.png" ||
      fail "convert: the panel kept its rows after the file was replaced"
  else
    fail "convert: no question before replacing the original"
  fi
else
  fail "Ctrl+R opened no convert dialog"
fi
kl_close "$pid"
reference_region "$photo" "$shots/convert_reference.png" "320 × 512"
expect_rewritten_rows "convert" "$shots/convert_before.png" "$shots/convert_after.png" "$shots/convert_reference.png"

# --- The Browser turns the file; Enter shows it in the Viewer again. ----------------------
kl_open "$(winpath "$photo")"
pid=$E2E_LAST_PID
wait_status "320 × 512" || fail "the converted photo's status never came"
keys i
wait_for 15 panel_drawn || fail "Browser: the panel was never drawn"
settled_region "$shots/browser_before.png" || fail "Browser: the panel never settled"
keys Return
wait_for 20 browser_focus_is grid || fail "Enter did not open the Browser"
keys ctrl+Right
wait_for 30 size_is "$photo" 512x320 || fail "Browser: Ctrl+Right did not turn the file"
keys Return
wait_status "512 × 320" || fail "Browser: Enter did not show the turned file in the Viewer"
settled_region "$shots/browser_after.png" "$shots/browser_before.png" ||
  fail "Browser: the panel kept its rows after the file was turned"
kl_close "$pid"
reference_region "$photo" "$shots/browser_reference.png" "512 × 320"
expect_rewritten_rows "Browser" "$shots/browser_before.png" "$shots/browser_after.png" "$shots/browser_reference.png"

e2e_finish
