#!/usr/bin/env bash
# kalinor.exe --startup-report R --exit-after-first-frame FILE, for a JPEG
# (with a Czech name), a PNG with alpha, an animated GIF, a missing file, a
# file of no known format and a file another program holds open without
# sharing: exit code 0, every milestone and the six facts in the report, and
# the settings file beside the program left untouched.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

img="$E2E_WORK/img"
convert -size 1200x800 plasma:fractal -blur 0x2 -quality 90 "$img/fotka_č_$E2E_TOKEN.jpg"
convert -size 300x200 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'circle 150,100 150,20' "PNG32:$img/alfa_$E2E_TOKEN.png"
convert -delay 10 -size 64x48 xc:red xc:green xc:blue -loop 0 "$img/anim_$E2E_TOKEN.gif"
for i in $(seq 200); do echo "Toto není obrázek, jen text ($i)."; done > "$img/smeti_$E2E_TOKEN.bin"
convert -size 80x60 xc:'#208040' "$img/zamceny_$E2E_TOKEN.png"

# A settings file beside the program: its bytes and time must survive the runs.
printf '; ručně psaný soubor\r\n[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\n' > "$E2E_INI"
ini_before="$(sha256sum < "$E2E_INI") $(stat -c %Y "$E2E_INI")"

common_marks="wwinmain device_ready header_parsed window_created window_shown decoded swapchain_ready first_frame"

check_report() {  # name, report, status, format, image_size, decoded_size, file, extra marks
  local name="$1" report="$2"
  if [[ ! -s "$report" ]]; then
    fail "$name: no report"
    return
  fi
  local mark
  for mark in $common_marks ${8:-}; do
    grep -Eq "^$mark=[0-9]+\.[0-9]{3}$" "$report" || fail "$name: milestone $mark missing"
  done
  local marks
  marks=$(grep -cE '^[a-z_]+=[0-9]+\.[0-9]{3}$' "$report")
  ((marks <= 32)) || fail "$name: $marks milestone lines"
  expect_eq "$name status" "$(value_of "$report" status)" "$3"
  expect_eq "$name format" "$(value_of "$report" format)" "$4"
  expect_eq "$name image_size" "$(value_of "$report" image_size)" "$5"
  [[ -n "$6" ]] && expect_eq "$name decoded_size" "$(value_of "$report" decoded_size)" "$6"
  expect_eq "$name file" "$(value_of "$report" file)" "$7"
  local renderer
  renderer="$(value_of "$report" renderer)"
  [[ "$renderer" == hardware || "$renderer" == warp ]] || fail "$name renderer: '$renderer'"
  # The six facts follow the milestones, in this order.
  expect_eq "$name keys" "$(grep -vE '=[0-9]+\.[0-9]{3}$' "$report" | cut -d= -f1 | tr '\n' ' ')" \
    "status format image_size decoded_size renderer file "
}

report_run() {  # name file [extra kalinor arguments...] -> report path in $report
  local name="$1" file="$2"
  shift 2
  report="$E2E_WORK/$name.txt"
  kl_run --startup-report "$(winpath "$report")" --exit-after-first-frame "$@" "$(winpath "$file")"
  expect_eq "$name exit code" "$?" 0
}

jpeg="$img/fotka_č_$E2E_TOKEN.jpg"
report_run jpeg "$jpeg"
check_report jpeg "$report" ok JPEG 1200x800 "" "$(winpath "$jpeg")" bitmap_uploaded
decoded="$(value_of "$report" decoded_size)"
[[ "$decoded" =~ ^([0-9]+)x([0-9]+)$ ]] && ((BASH_REMATCH[1] > 0 && BASH_REMATCH[1] <= 1200)) ||
  fail "jpeg decoded_size '$decoded'"

png="$img/alfa_$E2E_TOKEN.png"
report_run png "$png"
check_report png "$report" ok PNG 300x200 300x200 "$(winpath "$png")" bitmap_uploaded

gif="$img/anim_$E2E_TOKEN.gif"
report_run gif "$gif"
check_report gif "$report" ok GIF 64x48 64x48 "$(winpath "$gif")" bitmap_uploaded

missing="$img/chybi_$E2E_TOKEN.jpg"
report_run missing "$missing"
check_report missing "$report" file_not_found '?' 0x0 0x0 "$(winpath "$missing")"
grep -q '^bitmap_uploaded=' "$report" && fail "missing: an error has no upload"

junk="$img/smeti_$E2E_TOKEN.bin"
report_run junk "$junk"
check_report junk "$report" unknown_format '?' 0x0 0x0 "$(winpath "$junk")"

# Held open without sharing by another program: it cannot be read.
locked="$img/zamceny_$E2E_TOKEN.png"
wine "$E2E_TOOL" hold "$(winpath "$locked")" 30000 > "$E2E_WORK/hold.out" 2>/dev/null &
hold_pid=$!
e2e_on_exit "kill $hold_pid 2>/dev/null"
if wait_file "$E2E_WORK/hold.out" 20; then
  report_run locked "$locked"
  status="$(value_of "$report" status)"
  if [[ "$status" == access_denied || "$status" == read_error ]]; then
    pass "locked status = $status"
  else
    fail "locked status: '$status'"
  fi
  expect_eq "locked format" "$(value_of "$report" format)" '?'
  expect_eq "locked decoded_size" "$(value_of "$report" decoded_size)" 0x0
else
  fail "the file could not be held open"
fi
kill "$hold_pid" 2>/dev/null

# "--nav-count" as the last item is the file argument, made absolute: missing.
report="$E2E_WORK/navcount.txt"
(cd "$img" && kl_run --startup-report "$(winpath "$report")" --exit-after-first-frame --nav-count)
expect_eq "--nav-count exit code" "$?" 0
expect_eq "--nav-count status" "$(value_of "$report" status)" file_not_found
expect_eq "--nav-count file" "$(value_of "$report" file)" "$(winpath "$img/--nav-count")"

# Measurement runs write no settings.
expect_eq "settings file" "$(sha256sum < "$E2E_INI") $(stat -c %Y "$E2E_INI")" "$ini_before"

e2e_finish
