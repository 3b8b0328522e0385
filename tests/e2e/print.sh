#!/usr/bin/env bash
# Printing to a real printer driver: Wine's PostScript driver (wineps.drv)
# with Ghostscript's PPD (its default paper changed to A4), on a port that
# pipes each job into a file of this run; Ghostscript renders the job.
#  - Without any printer, Ctrl+P shows "Ve Windows není nainstalována žádná
#    tiskárna." and no print dialog; nothing is printed.
#  - Ctrl+P on a photo opens the print dialog (driven with xdotool); its
#    preview shows the page; Enter ("Tisk") prints: the photo's bounding box
#    on the rendered page matches the layout within 1 mm, the header text is
#    on the page, the preview matches the page scaled down, and the print
#    settings are saved; a stored printer that no longer exists gives the
#    default printer (saved as an empty name), and choosing a Letter printer
#    changes the paper line.
#  - A 12-image contact sheet (3 x 4, captions) plus a damaged and a missing
#    file, printed by print_tool.exe with the program's own job code: every
#    image lands in its cell within 1 mm, captions, header and footer are on
#    the page, the preview matches it, and the two bad files are reported
#    while the others print.
#  - the Browser's 12 selected images (Ctrl+A, Ctrl+P) print as a 3 x 4
#    contact sheet through the dialog, each image in its cell within 1 mm;
#  - "Automaticky" with a panorama previews and prints in landscape;
#  - 3 copies of 2 images on a driver without its own copies make 6 pages;
#    a cancelled job says "Tisk zrušen" and sends nothing to the port, both
#    before the first page and in the middle of a job (after its second page
#    of three).
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

PRINTER_TOOL="$E2E_BUILD/tests/kl_printer_tool.exe"
PRINT_TOOL="$E2E_BUILD/tests/kl_print_tool.exe"
for f in "$PRINTER_TOOL" "$PRINT_TOOL"; do
  [[ -f "$f" ]] || { echo "FAIL: $f is not built" >&2; exit 1; }
done
for t in gs xdotool convert compare; do
  command -v "$t" >/dev/null || { echo "FAIL: $t is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
ptool() { wine "$PRINTER_TOOL" "$@" 2>/dev/null | tr -d '\r'; }
PRINTER="Kalinor Test $E2E_TOKEN"
OUT="$E2E_WORK/job.ps"
img="$E2E_WORK/img"

print_cleanup() {
  wine "$PRINTER_TOOL" delete "$PRINTER" >/dev/null 2>&1
  wine "$PRINTER_TOOL" delete "$PRINTER Letter" >/dev/null 2>&1
}
e2e_on_exit print_cleanup

# Printers of earlier runs that ended without cleaning up.
while IFS= read -r name; do
  [[ "$name" == "Kalinor Test "* ]] && wine "$PRINTER_TOOL" delete "$name" >/dev/null 2>&1
done < <(ptool list)

# Millimetres of Ghostscript's picture at $RES dpi.
RES=100
px_to_mm() { awk -v p="$1" -v r=$RES 'BEGIN { printf "%.3f", p * 25.4 / r }'; }
render() {  # ps png [page]
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r$RES -dFirstPage="${3:-1}" -dLastPage="${3:-1}" \
    -sOutputFile="$2" "$1" 2>/dev/null
}
page_text() { gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- "$1" 2>/dev/null; }
# The bounding box "left top right bottom" in mm of what is not white inside
# the region (mm) of a rendered page.
bbox_mm() {  # png left top right bottom
  local x0 y0 w h box
  read -r x0 y0 w h < <(awk -v l="$2" -v t="$3" -v r="$4" -v b="$5" -v d=$RES 'BEGIN {
      k = d / 25.4; x = int(l * k + 0.5); y = int(t * k + 0.5)
      printf "%d %d %d %d\n", x, y, int(r * k + 0.5) - x, int(b * k + 0.5) - y }')
  box="$(convert "$1" -crop "${w}x${h}+${x0}+${y0}" +repage -fuzz 6% -format '%@' info: 2>/dev/null)"
  awk -v box="$box" -v x0="$x0" -v y0="$y0" -v d=$RES 'BEGIN {
      if (split(box, a, /[x+]/) < 4) exit 1
      k = 25.4 / d
      printf "%.3f %.3f %.3f %.3f\n", (x0 + a[3]) * k, (y0 + a[4]) * k, (x0 + a[3] + a[1]) * k, (y0 + a[4] + a[2]) * k }'
}
within_mm() {  # what "l t r b" "l t r b"
  if awk -v a="$2" -v b="$3" 'BEGIN { split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= 4; i++) { d = x[i] - y[i]; if (d < 0) d = -d; if (d > 1.0) exit 1 } }'; then
    pass "$1: $2 (expected $3)"
  else
    fail "$1: $2, expected $3 within 1 mm"
  fi
}
# Share of pixels that differ by more than 20 % between the page scaled to
# the preview's sheet and the preview's sheet.
preview_difference() {  # page.png preview.png "left,top,width,height"
  local l t w h total diff
  IFS=, read -r l t w h <<< "$3"
  convert "$1" -resize "${w}x${h}!" "$E2E_WORK/page_small.png"
  convert "$2" -crop "${w}x${h}+${l}+${t}" +repage "$E2E_WORK/sheet_crop.png"
  diff="$(compare -metric AE -fuzz 20% "$E2E_WORK/page_small.png" "$E2E_WORK/sheet_crop.png" null: 2>&1 | cut -d' ' -f1)"
  awk -v d="$diff" -v n=$((w * h)) 'BEGIN { printf "%.4f", d / n }'
}
wait_stable_file() {  # file seconds: exists, not empty, size unchanged for 0.5 s
  local i last=-1 size
  for ((i = 0; i < $2 * 10; i++)); do
    size="$(stat -c %s "$1" 2>/dev/null || echo -1)"
    if ((size > 0 && size == last && i % 5 == 0)); then return 0; fi
    ((i % 5 == 0)) && last=$size
    sleep 0.1
  done
  return 1
}
point_at() {  # x y: keys go to the window under the pointer (no window manager)
  xdotool mousemove "$1" "$2"
}

# Every image of a 3 x 4 contact sheet of 4:3 images lands in its cell: the
# cells from the layout's rules (3 mm gaps in the content of 10 mm margins
# with header and footer bands, a caption of 3.33375 mm 0.8 mm below each
# image area), each image fitted and centred, within 1 mm.
check_cells() {  # png what
  local n=0 al at ar ab el et er eb
  awk -v pw=$PAPER_W -v ph=$PAPER_H 'BEGIN {
      l = 10; t = 16.28625; r = pw - 10; b = ph - 16.28625
      cw = (r - l - 6) / 3; ch = (b - t - 9) / 4; ah = ch - 3.33375 - 0.8
      for (i = 0; i < 12; i++) {
        x = l + (i % 3) * (cw + 3); y = t + int(i / 3) * (ch + 3)
        w = cw; h = w * 3 / 4; if (h > ah) { h = ah; w = h * 4 / 3 }
        printf "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", x, y, x + cw, y + ah,
          x + (cw - w) / 2, y + (ah - h) / 2, x + (cw + w) / 2, y + (ah + h) / 2 }
    }' > "$E2E_WORK/cells.txt"
  while read -r al at ar ab el et er eb; do
    n=$((n + 1))
    within_mm "$2 cell $n" "$(bbox_mm "$1" "$al" "$at" "$ar" "$ab")" "$el $et $er $eb"
  done < "$E2E_WORK/cells.txt"
}

photo="$img/foto_$E2E_TOKEN.jpg"
convert -size 1600x1067 plasma:fractal -blur 0x2 -quality 90 "$photo"
start_photo() {
  local report="$E2E_WORK/report_$1.txt"
  kl_start --startup-report "$(winpath "$report")" "$(winpath "$photo")"
  PHOTO_PID=$E2E_LAST_PID
  wait_window && wait_file "$report" 60 || { fail "the viewer did not show the photo"; return 1; }
  local win x y
  win="$(xdotool search --name "foto_$E2E_TOKEN" 2>/dev/null | head -1)"
  eval "$(xdotool getwindowgeometry --shell "$win" 2>/dev/null)"
  point_at $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
}

# --- No printer: the information box, no dialog, nothing printed. ---------------
if [[ -z "$(ptool list)" ]]; then
  if start_photo none; then
    xdotool key ctrl+p
    if ptool wait "$E2E_MATCH" Kalinor 15000; then
      expect_eq "no-printer message" "$(ptool text "$E2E_MATCH" Kalinor 65535)" "Ve Windows není nainstalována žádná tiskárna."
      ptool command "$E2E_MATCH" Kalinor 1 >/dev/null
      ptool gone "$E2E_MATCH" Kalinor 10000 || fail "the information box stays"
    else
      fail "no information box without a printer"
    fi
    if ptool wait "$E2E_MATCH" Tisk 500; then fail "a print dialog opened without a printer"; else pass "no print dialog"; fi
    kl_close "$PHOTO_PID"
  fi
  grep -q '^\[Tisk\]' "$E2E_INI" 2>/dev/null && fail "print settings saved without printing" || pass "nothing saved"
else
  # The project's own prefix has no printer but the ones this script adds.
  fail "the prefix has printers this script did not add: $(ptool list | tr '\n' ' ')"
fi

# --- The test printer: A4 PostScript into $OUT. --------------------------------------
sed -E 's/^\*Default(PageSize|PageRegion|ImageableArea|PaperDimension): Letter/*Default\1: A4/' \
  "$(ls /usr/share/ghostscript/*/lib/ghostpdf.ppd | head -1)" > "$E2E_WORK/kalinor-a4.ppd"
if ! wine "$PRINTER_TOOL" add "$PRINTER" "$OUT" "$(winpath "$E2E_WORK/kalinor-a4.ppd")" >/dev/null 2>&1; then
  fail "the test printer could not be installed"
  e2e_finish
fi
wine "$PRINTER_TOOL" default "$PRINTER" >/dev/null 2>&1 || fail "the test printer could not be made the default"
# A second one with the PPD as it comes, on Letter paper.
wine "$PRINTER_TOOL" add "$PRINTER Letter" "$E2E_WORK/letter.ps" >/dev/null 2>&1 || fail "the Letter printer could not be installed"
# A4 from the PPD: 595 x 842 points.
PAPER_W=$(awk 'BEGIN { printf "%.4f", 595 / 72 * 25.4 }')
PAPER_H=$(awk 'BEGIN { printf "%.4f", 842 / 72 * 25.4 }')

# --- One photo through the dialog. --------------------------------------------------------
printf '[Tisk]\r\nTiskarna = Neexistujici\r\nOrientace = NaVysku\r\nVelikost = Prizpusobit\r\nUmisteni = 4\r\nOkraje = 10\r\nHlavicka = 1\r\nTextHlavicky = Tisk {nazev}\r\nPaticka = 0\r\n' > "$E2E_INI"
if start_photo dialog; then
  xdotool key ctrl+p
  if ptool wait "$E2E_MATCH" Tisk 20000; then
    pass "the print dialog opened"
    expect_eq "page text" "$(ptool text "$E2E_MATCH" Tisk 404)" "Strana 1 z 1"
    # The stored printer no longer exists: the default one is chosen.
    expect_eq "chosen printer" "$(ptool text "$E2E_MATCH" Tisk 405)" "$PRINTER"
    ptool choose "$E2E_MATCH" Tisk 405 "$PRINTER Letter" >/dev/null
    letter="$(ptool text "$E2E_MATCH" Tisk 407)"
    [[ "$letter" == *"Letter"*", 216 × 279 mm" ]] && pass "Letter printer: $letter" || fail "Letter printer paper line: $letter"
    ptool choose "$E2E_MATCH" Tisk 405 "$PRINTER" >/dev/null
    expect_eq "paper line" "$(ptool text "$E2E_MATCH" Tisk 407 | sed 's/^[^,]*, //')" "210 × 297 mm"
    # One image, no selection, header on, footer off, fitted.
    states=""
    for id in 410 411 412 416 420 421 423 424 426 428 440 406 1; do
      states+="$id:$(ptool enabled "$E2E_MATCH" Tisk $id) "
    done
    expect_eq "enabled controls" "$states" "410:0 411:0 412:0 416:0 420:1 421:0 423:1 424:0 426:1 428:0 440:1 406:1 1:1 "
    ptool select "$E2E_MATCH" Tisk 420 3 >/dev/null  # "Vlastní měřítko"
    expect_eq "custom scale" "$(ptool enabled "$E2E_MATCH" Tisk 421) $(ptool text "$E2E_MATCH" Tisk 421) $(ptool text "$E2E_MATCH" Tisk 422)" "1 100 %"
    ptool select "$E2E_MATCH" Tisk 420 4 >/dev/null  # "Vlastní šířka"
    expect_eq "custom width" "$(ptool text "$E2E_MATCH" Tisk 421) $(ptool text "$E2E_MATCH" Tisk 422)" "100 mm šířky"
    ptool select "$E2E_MATCH" Tisk 420 0 >/dev/null
    expect_eq "fit again" "$(ptool enabled "$E2E_MATCH" Tisk 421)|$(ptool text "$E2E_MATCH" Tisk 421)" "0|"
    read -r px py pw ph < <(ptool rect "$E2E_MATCH" Tisk 401)
    # The sheet inside the preview, as the preview lays it out.
    sheet="$(awk -v w="$pw" -v h="$ph" -v pw=$PAPER_W -v ph=$PAPER_H 'BEGIN {
        s = (w - 20) / pw; if ((h - 20) / ph < s) s = (h - 20) / ph
        sw = int(pw * s + 0.5); sh = int(ph * s + 0.5)
        printf "%d,%d,%d,%d\n", int((w - sw) / 2 + 0.5), int((h - sh) / 2 + 0.5), sw, sh }')"
    # Wait for the preview's photo: the middle of the sheet stops being plain white.
    loaded=0
    for ((i = 0; i < 100; i++)); do
      import -window root -crop "${pw}x${ph}+${px}+${py}" +repage "$E2E_WORK/preview.png" 2>/dev/null
      sd="$(convert "$E2E_WORK/preview.png" -gravity center -crop 40x40+0+0 -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null)"
      if awk -v s="${sd:-0}" 'BEGIN { exit !(s > 0.02) }'; then loaded=1; break; fi
      sleep 0.2
    done
    ((loaded)) && pass "the preview shows the photo" || fail "the preview never showed the photo"
    point_at $((px + pw / 2)) $((py + ph / 2))
    xdotool key Return
    ptool gone "$E2E_MATCH" Tisk 20000 && pass "Tisk closed the dialog" || fail "the dialog stays after Enter"
    # The settings are saved once the job has ended.
    for ((i = 0; i < 300; i++)); do grep -q '^TextPaticky' "$E2E_INI" 2>/dev/null && break; sleep 0.1; done
    grep -q '^TextPaticky' "$E2E_INI" && pass "print settings saved" || fail "print settings not saved"
    grep -q '^Orientace = NaVysku' "$E2E_INI" && pass "orientation kept" || fail "orientation not saved"
    grep -q $'^Tiskarna = \r$' "$E2E_INI" && pass "default printer saved as empty" ||
      fail "Tiskarna: $(grep '^Tiskarna' "$E2E_INI")"
  else
    fail "no print dialog"
  fi
  kl_close "$PHOTO_PID"
fi
if wait_stable_file "$OUT" 30; then
  render "$OUT" "$E2E_WORK/photo_page.png"
  # Content 10 mm from the edges, below the header band (4.28625 + 2 mm);
  # the 1600 x 1067 photo fitted into it and centred.
  expected="$(awk -v pw=$PAPER_W -v ph=$PAPER_H 'BEGIN {
      l = 10; t = 10 + 6.28625; r = pw - 10; b = ph - 10
      w = r - l; h = w * 1067 / 1600
      if (h > b - t) { h = b - t; w = h * 1600 / 1067 }
      cx = (l + r) / 2; cy = (t + b) / 2
      printf "%.3f %.3f %.3f %.3f\n", cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2 }')"
  within_mm "photo on A4" "$(bbox_mm "$E2E_WORK/photo_page.png" 0 15 $PAPER_W $PAPER_H)" "$expected"
  page_text "$OUT" | grep -q "Tisk foto_$E2E_TOKEN.jpg" && pass "header text on the page" ||
    fail "header text missing: $(page_text "$OUT" | head -3)"
  if [[ -n "${sheet:-}" && -f "$E2E_WORK/preview.png" ]]; then
    share="$(preview_difference "$E2E_WORK/photo_page.png" "$E2E_WORK/preview.png" "$sheet")"
    awk -v s="$share" 'BEGIN { exit !(s < 0.05) }' && pass "preview matches the page ($share differ)" ||
      fail "preview differs from the page in $share of its pixels"
  fi
else
  fail "nothing was printed from the dialog"
fi
rm -f "$OUT"

# --- A 12-image contact sheet with a damaged and a missing file. -----------------------
sheet_files=()
for i in $(seq -w 1 12); do
  convert -size 400x300 plasma:fractal -quality 85 "$img/s$i.jpg"
  sheet_files+=("$(winpath "$img/s$i.jpg")")
done
# A JPEG signature followed by noise: the header cannot be read.
{ printf '\xff\xd8\xff\xe0'; head -c 2000 /dev/urandom; } > "$img/broken.jpg"
sheet_files+=("$(winpath "$img/broken.jpg")" "$(winpath "$img/missing.jpg")")
kl_tool "$PRINT_TOOL" sheet "$PRINTER" "$(winpath "$E2E_WORK/sheet_preview.bmp")" "${sheet_files[@]}" > "$E2E_WORK/sheet.txt"
expect_eq "sheet summary" "$(value_of "$E2E_WORK/sheet.txt" summary)" "Odesláno na tiskárnu „$PRINTER“ (2 strany)"
failures="$(value_of "$E2E_WORK/sheet.txt" failures)"
[[ "$failures" == *"broken.jpg: "* && "$failures" == *"missing.jpg: Soubor nebyl nalezen."* ]] &&
  pass "bad files reported: $failures" || fail "bad files not reported: $failures"
if wait_stable_file "$OUT" 30; then
  render "$OUT" "$E2E_WORK/sheet_page.png" 1
  check_cells "$E2E_WORK/sheet_page.png" sheet
  text="$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -dFirstPage=1 -dLastPage=1 -sOutputFile=- "$OUT" 2>/dev/null)"
  [[ "$text" == *"Arch img"*"14 obrázků"* ]] && pass "sheet header" || fail "sheet header missing: $text"
  [[ "$text" == *"s01.jpg"* && "$text" == *"s12.jpg"* ]] && pass "captions" || fail "captions missing"
  [[ "$text" == *"strana 1/2"* ]] && pass "sheet footer" || fail "sheet footer missing"
  convert "$E2E_WORK/sheet_preview.bmp" "$E2E_WORK/sheet_preview.png"
  share="$(preview_difference "$E2E_WORK/sheet_page.png" "$E2E_WORK/sheet_preview.png" "$(value_of "$E2E_WORK/sheet.txt" sheet)")"
  awk -v s="$share" 'BEGIN { exit !(s < 0.05) }' && pass "sheet preview matches the page ($share differ)" ||
    fail "sheet preview differs from the page in $share of its pixels"
else
  fail "the contact sheet was not printed"
fi

# --- The Browser's selection: a contact sheet through the dialog. ----------------------
rm -f "$OUT"
mkdir -p "$E2E_WORK/arch"
for i in $(seq -w 1 12); do cp "$img/s$i.jpg" "$E2E_WORK/arch/b$i.jpg"; done
printf '[Tisk]\r\nOrientace = NaVysku\r\nOkraje = 10\r\nNahledyNaStranku = 1\r\nSloupce = 3\r\nRadky = 4\r\nPopisky = 1\r\nHlavicka = 1\r\nTextHlavicky = Arch {slozka} · {rozmery}\r\nPaticka = 1\r\nTextPaticky = strana {strana}/{stran}\r\n' > "$E2E_INI"
browser_status() { tool browser | sed -n 's/^status=//p'; }
wait_browser_status() {  # regex
  local i
  for ((i = 0; i < 150; i++)); do
    browser_status | grep -Eq -- "$1" && return 0
    sleep 0.1
  done
  echo "  status is: $(browser_status)" >&2
  return 1
}
kl_start "$(winpath "$E2E_WORK/arch")"
BROWSER_PID=$E2E_LAST_PID
if wait_window && wait_browser_status '^12 obrázků'; then
  IFS=, read -r wx wy ww wh < <(tool info | sed -n 's/^window=//p')
  point_at $(((wx + ww) / 2)) $(((wy + wh) / 2))
  xdotool key --clearmodifiers ctrl+a
  wait_browser_status 'vybráno 12' || fail "Ctrl+A did not select the 12 images"
  xdotool key --clearmodifiers ctrl+p
  if ptool wait "$E2E_MATCH" "Tisk – 12 obrázků" 20000; then
    pass "the dialog names the 12 images"
    title="Tisk – 12 obrázků"
    expect_eq "sheet page text" "$(ptool text "$E2E_MATCH" "$title" 404)" "Strana 1 z 1"
    states=""
    for id in 410 411 412 416 420 423 440 424; do states+="$id:$(ptool enabled "$E2E_MATCH" "$title" $id) "; done
    expect_eq "contact-sheet enabling" "$states" "410:1 411:1 412:1 416:1 420:0 423:0 440:0 424:0 "
    read -r px py pw ph < <(ptool rect "$E2E_MATCH" "$title" 401)
    point_at $((px + pw / 2)) $((py + ph / 2))
    xdotool key Return
    ptool gone "$E2E_MATCH" "$title" 20000 || fail "the dialog stays after Enter"
    for ((i = 0; i < 300; i++)); do grep -q '^TextPaticky' "$E2E_INI" 2>/dev/null && grep -q '^Sloupce' "$E2E_INI" && break; sleep 0.1; done
    grep -q '^NahledyNaStranku = 1' "$E2E_INI" && pass "contact-sheet choice saved" || fail "contact-sheet choice not saved"
  else
    fail "no print dialog from the Browser"
  fi
  kl_close "$BROWSER_PID"
else
  fail "the Browser did not list the 12 images"
fi
if wait_stable_file "$OUT" 30; then
  render "$OUT" "$E2E_WORK/browser_page.png"
  check_cells "$E2E_WORK/browser_page.png" "Browser sheet"
  page_text "$OUT" | grep -q "Arch arch · 12 obrázků" && pass "Browser sheet header" || fail "Browser sheet header missing"
else
  fail "nothing was printed from the Browser"
fi

# --- "Automaticky" with a panorama: previewed and printed in landscape. -----------------
rm -f "$OUT"
convert -size 1200x400 plasma:fractal -quality 85 "$img/pano.jpg"
kl_tool "$PRINT_TOOL" auto "$PRINTER" "$(winpath "$E2E_WORK/auto.bmp")" "$(winpath "$img/pano.jpg")" > "$E2E_WORK/auto.txt"
IFS=, read -r _ _ sw sh <<< "$(value_of "$E2E_WORK/auto.txt" sheet)"
((sw > sh)) && pass "panorama previewed on a landscape sheet (${sw}x$sh)" || fail "panorama preview sheet ${sw}x$sh"
if wait_stable_file "$OUT" 30; then
  render "$OUT" "$E2E_WORK/auto_page.png"
  # PostScript keeps the sheet portrait and turns a landscape page's content
  # a quarter turn: the 3:1 panorama, fitted to 277 mm of landscape width,
  # stands 277 mm high and 92.33 mm wide on the rendered sheet.
  read -r l t r b < <(bbox_mm "$E2E_WORK/auto_page.png" 20 0 $PAPER_W $PAPER_H)
  within_mm "panorama size" "$(awk -v l="$l" -v t="$t" -v r="$r" -v b="$b" 'BEGIN { printf "0 0 %.3f %.3f", r - l, b - t }')" \
    "$(awk -v pw=$PAPER_H 'BEGIN { w = pw - 20; printf "0 0 %.3f %.3f", w / 3, w }')"
else
  fail "the panorama was not printed"
fi

# --- Copies made by the job itself, and a cancelled job. -------------------------------
rm -f "$OUT"
kl_tool "$PRINT_TOOL" copies "$PRINTER" "$(winpath "$E2E_WORK/copies.bmp")" "$(winpath "$img/s01.jpg")" "$(winpath "$img/s02.jpg")" \
  > "$E2E_WORK/copies.txt"
expect_eq "3 copies of 2 images" "$(value_of "$E2E_WORK/copies.txt" summary)" "Odesláno na tiskárnu „$PRINTER“ (6 stran)"
if wait_stable_file "$OUT" 30; then
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r10 -sOutputFile="$E2E_WORK/copy-%d.png" "$OUT" 2>/dev/null
  expect_eq "pages in the job" "$(ls "$E2E_WORK"/copy-*.png 2>/dev/null | wc -l)" 6
else
  fail "the copies were not printed"
fi
rm -f "$OUT"
kl_tool "$PRINT_TOOL" cancel "$PRINTER" "$(winpath "$E2E_WORK/cancel.bmp")" "$(winpath "$img/s01.jpg")" > "$E2E_WORK/cancel.txt"
expect_eq "cancelled job" "$(value_of "$E2E_WORK/cancel.txt" summary)" "Tisk zrušen"
# Wine pipes a job into the port while the printing process ends its
# document, so once print_tool has exited there is nothing left to wait for.
[[ -s "$OUT" ]] && fail "a cancelled job printed $(stat -c %s "$OUT") bytes" || pass "a cancelled job prints nothing"
# Cancelled while the second of three images prints: that page is finished,
# the third image is never loaded, and the document is aborted.
rm -f "$OUT"
kl_tool "$PRINT_TOOL" cancel-second "$PRINTER" "$(winpath "$E2E_WORK/cancel2.bmp")" \
  "$(winpath "$img/s01.jpg")" "$(winpath "$img/s02.jpg")" "$(winpath "$img/s03.jpg")" > "$E2E_WORK/cancel2.txt"
expect_eq "job cancelled in the middle" "$(value_of "$E2E_WORK/cancel2.txt" summary)" "Tisk zrušen"
expect_eq "pages ended before the cancel took" "$(value_of "$E2E_WORK/cancel2.txt" pages)" 2
expect_eq "images the job reached" "$(value_of "$E2E_WORK/cancel2.txt" reported)" 2
[[ -s "$OUT" ]] && fail "a job cancelled in the middle printed $(stat -c %s "$OUT") bytes" ||
  pass "a job cancelled in the middle prints nothing"

e2e_finish
