#!/usr/bin/env bash
# The main window of kalinor.exe from outside: its client size follows the
# first image's header (also turned by EXIF orientation 6), it is centred on
# the work area, the title names the file, the toolbar strip is 36 px high;
# a header that takes longer than 2000 ms opens an 800 x 600 client area
# that is re-sized to the image once it is shown; closing while a decode
# runs ends cleanly with exit code 0; a folder or no argument opens Browser
# mode on 3/4 of the work area; a normal close saves the window's corner.
# Screenshots: an orientation-6 JPEG is drawn upright, a small image centred
# at 1:1, a large one fitted whole, the status line and the centre message of
# a missing file are drawn.
#
# The canvas is a Direct3D child window: Wine 8 shows its pixels on the X
# screen only with its Vulkan renderer, which tools/wine-env.sh sets.
# tests/viewer/viewer_win32_test.cpp checks the same pixels in the back buffer.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

img="$E2E_WORK/img"
printf '[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\nUmisteniOkna = Stred\r\n' > "$E2E_INI"

# "key=value" lines of the window tool for the window titled with $1.
info() { tool info > "$E2E_WORK/info.txt"; }
info_value() { value_of "$E2E_WORK/info.txt" "$1"; }
info_is() { info && [[ "$(info_value "$1")" == "$2" ]]; }
# The window is placed and sized once its image is shown, which may be after
# the first frame: waits (10 s at most) for the tool's value $2 to be $3.
expect_info() {  # what key value
  wait_for 10 info_is "$2" "$3"
  expect_eq "$1" "$(info_value "$2")" "$3"
}

# The client size the first window gets for a displayed image of $1 x $2 in fit
# mode Zmensit (at most 1:1), from the frame, work area and DPI the tool saw.
expected_client() {
  awk -v w="$1" -v h="$2" -v frame="$(info_value frame)" -v work="$(info_value work)" -v dpi="$(info_value dpi)" '
    function ceil(x) { return (x == int(x)) ? x : (x > 0 ? int(x) + 1 : int(x)) }
    function muldiv(v) { return int((v * dpi + 48) / 96) }
    BEGIN {
      split(frame, f, ","); split(work, a, ",")
      availw = a[3] - a[1] - f[1] - f[3]; availh = a[4] - a[2] - f[2] - f[4]
      chrome = muldiv(22) + muldiv(36)
      areah = availh - chrome; if (areah < 1) areah = 1
      fit = availw / w; if (areah / h < fit) fit = areah / h
      if (fit < 0.05) fit = 0.05; if (fit > 16) fit = 16
      zoom = fit < 1 ? fit : 1
      minw = muldiv(273) > 320 ? muldiv(273) : 320
      cw = ceil(w * zoom - 1e-6); if (cw > availw) cw = availw; if (cw < minw) cw = minw
      ch = ceil(h * zoom - 1e-6) + chrome; if (ch > availh) ch = availh; if (ch < 240) ch = 240
      printf "%dx%d\n", cw, ch
    }'
}

# --- A photo: header-sized, centred, titled; the toolbar strip on screen. ----------
photo="$img/foto_$E2E_TOKEN.jpg"
convert -size 1600x1067 plasma:fractal -blur 0x2 -quality 90 "$photo"
report="$E2E_WORK/photo.txt"
kl_start --startup-report "$(winpath "$report")" "$(winpath "$photo")"
pid=$E2E_LAST_PID
if wait_window && wait_file "$report" 60; then
  info
  expect_info "photo client" client "$(expected_client 1600 1067)"
  # The folder listing may have arrived by now and added the position.
  title="$(info_value title)"
  if [[ "$title" == "foto_$E2E_TOKEN.jpg (1/1) – Kalinor 1.4.19" ]]; then
    pass "photo title = $title"
  else
    expect_eq "photo title" "$title" "foto_$E2E_TOKEN.jpg – Kalinor 1.4.19"
  fi
  client_w="$(info_value client | cut -dx -f1)"
  client_h="$(info_value client | cut -dx -f2)"
  expect_eq "toolbar" "$(info_value toolbar)" "${client_w}x36"
  expect_eq "canvas" "$(info_value canvas)" "${client_w}x$((client_h - 36))"
  IFS=, read -r wl wt wr wb <<< "$(info_value window)"
  IFS=, read -r al at ar ab <<< "$(info_value work)"
  expect_eq "centred left" "$wl" "$((al + (ar - al - (wr - wl)) / 2))"
  expect_eq "centred top" "$wt" "$((at + (ab - at - (wb - wt)) / 2))"
  IFS=, read -r cx cy <<< "$(info_value canvas_origin)"
  import -window root "$E2E_WORK/shot.png"
  expect_eq "toolbar colour" "$(pixel "$E2E_WORK/shot.png" $((cx + 10)) $((cy - 18)))" "37,37,37"
  expect_eq "toolbar bottom line" "$(pixel "$E2E_WORK/shot.png" $((cx + 10)) $((cy - 1)))" "58,58,58"
  kl_close "$pid"
  # A normal close remembers the window's top-left corner.
  if grep -q "^Vlevo = $wl"$'\r'"$" "$E2E_INI" && grep -q "^Nahore = $wt"$'\r'"$" "$E2E_INI"; then
    pass "corner ($wl, $wt) saved"
  else
    fail "the window's corner ($wl, $wt) was not saved: $(tr -d '\r' < "$E2E_INI" | tr '\n' ' ')"
  fi
else
  fail "the photo's window or first frame did not appear"
fi
printf '[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\nUmisteniOkna = Stred\r\n' > "$E2E_INI"

# --- Pixels on the screen. --------------------------------------------------------------

# Pixels of a region that are light (text: the status line, the centre message).
light_pixels() {  # png x y w h
  convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -threshold 55% -format '%[fx:int(mean*w*h+0.5)]' info:
}

# A screenshot whose canvas is drawn: not one plain colour, and the same in
# two shots in a row (the first frame reaches the X screen a little after
# it is presented).
canvas_settled() {
  local x y w h now
  IFS=, read -r x y <<< "$(info_value canvas_origin)"
  IFS=x read -r w h <<< "$(info_value canvas)"
  import -window root "$E2E_WORK/shot.png"
  now="$(convert "$E2E_WORK/shot.png" -crop "${w}x${h}+${x}+${y}" +repage -format '%k %#' info:)"
  [[ "${now%% *}" != 1 && "$now" == "${last_canvas:-}" ]] && return 0
  last_canvas=$now
  return 1
}
# Shows $1 until its first frame and status line are out, then takes a
# screenshot into $E2E_WORK/shot.png and the window's facts into info.txt.
shot_of() {
  local report="$E2E_WORK/shot-report.txt"
  rm -f "$report"
  kl_start --startup-report "$(winpath "$report")" "$(winpath "$1")"
  local pid=$E2E_LAST_PID
  if ! wait_window || ! wait_file "$report" 60; then
    fail "no first frame for $(basename "$1")"
    return 1
  fi
  info
  last_canvas=""
  wait_for 10 canvas_settled || fail "the canvas of $(basename "$1") never settled"
  kl_close "$pid"
  IFS=, read -r cx cy <<< "$(info_value canvas_origin)"
  canvas_w="$(info_value canvas | cut -dx -f1)"
  canvas_h="$(info_value canvas | cut -dx -f2)"
  view_h=$((canvas_h - 22))
}

# Within 60 of each channel: JPEG colours are close, not exact.
expect_colour() {  # what x y r,g,b
  local got
  got="$(pixel "$E2E_WORK/shot.png" "$2" "$3")"
  IFS=, read -r r g b <<< "$got"
  IFS=, read -r er eg eb <<< "$4"
  if [[ -n "$got" ]] && ((${r#-} - er < 61 && er - r < 61 && g - eg < 61 && eg - g < 61 && b - eb < 61 && eb - b < 61)); then
    pass "$1 = $got"
  else
    fail "$1: got '$got', expected about $4"
  fi
}

# Stored 240 x 120: red, green over blue, yellow; turned clockwise it is
# 120 x 240 with blue, red over yellow, green, at 1:1 in a 320 x 240 view.
quad="$img/ctvrtiny_$E2E_TOKEN.jpg"
convert \( -size 120x60 xc:'#dc0000' xc:'#00c800' +append \) \( -size 120x60 xc:'#0000dc' xc:'#e6e600' +append \) \
  -append -quality 95 -sampling-factor 1x1 "$quad"
exiftool -q -overwrite_original -n -Orientation=6 "$quad"
if shot_of "$quad"; then
  expect_eq "orientation 6 view" "$canvas_w"x"$view_h" 320x240
  x0=$((cx + 100))
  expect_colour "upright top-left" $((x0 + 30)) $((cy + 60)) 0,0,220
  expect_colour "upright top-right" $((x0 + 90)) $((cy + 60)) 220,0,0
  expect_colour "upright bottom-left" $((x0 + 30)) $((cy + 180)) 230,230,0
  expect_colour "upright bottom-right" $((x0 + 90)) $((cy + 180)) 0,200,0
  expect_colour "beside the image" $((x0 - 30)) $((cy + 120)) 0,0,0
fi

# 100 x 80 in a 320 x 182 view: at (110, 51), exactly 100 x 80 pixels.
small="$img/maly_$E2E_TOKEN.png"
convert -size 100x80 xc:'#c828a0' "$small"
if shot_of "$small"; then
  expect_eq "small image view" "$canvas_w"x"$view_h" 320x182
  expect_eq "small image first pixel" "$(pixel "$E2E_WORK/shot.png" $((cx + 110)) $((cy + 51)))" 200,40,160
  expect_eq "small image last pixel" "$(pixel "$E2E_WORK/shot.png" $((cx + 209)) $((cy + 130)))" 200,40,160
  expect_eq "left of the small image" "$(pixel "$E2E_WORK/shot.png" $((cx + 109)) $((cy + 51)))" 0,0,0
  expect_eq "below the small image" "$(pixel "$E2E_WORK/shot.png" $((cx + 209)) $((cy + 131)))" 0,0,0
  # The strip (0.13 grey) with the status line's text.
  expect_eq "status strip" "$(pixel "$E2E_WORK/shot.png" $((cx + 3)) $((cy + view_h + 11)))" 33,33,33
  text="$(light_pixels "$E2E_WORK/shot.png" "$cx" $((cy + view_h)) "$canvas_w" 22)"
  ((text > 40)) && pass "status line drawn ($text light pixels)" || fail "status line: $text light pixels"
fi

# 2400 x 1600 with a red frame 40 px wide: fitted, the frame shows at every edge.
large="$img/velky_$E2E_TOKEN.png"
convert -size 2320x1520 xc:'#00b400' -bordercolor '#e60000' -border 40 "$large"
if shot_of "$large"; then
  expect_eq "large image client" "$(info_value client)" "$(expected_client 2400 1600)"
  expect_colour "large image top-left" $((cx + 2)) $((cy + 2)) 230,0,0
  expect_colour "large image bottom-right" $((cx + canvas_w - 3)) $((cy + view_h - 3)) 230,0,0
  expect_colour "large image centre" $((cx + canvas_w / 2)) $((cy + view_h / 2)) 0,180,0
fi

# A missing file: its name and the status message in the centre. It lives in
# a folder of its own, so the listing has no other image to move on to.
mkdir -p "$E2E_WORK/prazdna"
if shot_of "$E2E_WORK/prazdna/chybi_$E2E_TOKEN.jpg"; then
  expect_eq "missing file client" "$(info_value client)" 800x600
  text="$(light_pixels "$E2E_WORK/shot.png" "$cx" $((cy + view_h / 2 - 60)) "$canvas_w" 120)"
  ((text > 100)) && pass "centre message drawn ($text light pixels)" || fail "centre message: $text light pixels"
fi

# --- EXIF orientation 6: the window takes the turned (portrait) size. -------------
turned="$img/otoceny_$E2E_TOKEN.jpg"
convert -size 1200x800 gradient:red-blue -quality 90 "$turned"
exiftool -q -overwrite_original -n -Orientation=6 "$turned"
kl_start "$(winpath "$turned")"
pid=$E2E_LAST_PID
if wait_window; then
  info
  expect_info "orientation 6 client" client "$(expected_client 800 1200)"
  kl_close "$pid"
else
  fail "the turned photo's window did not appear"
fi

# --- A header later than 2000 ms: 800 x 600 first, then the image's size. -----------
# A 640 x 480 PNG followed by zeros up to 2 GiB, sparse on disk: reading it
# whole takes seconds (6.6 s measured under Wine on a 15-core machine, more
# on a small one), and its header is only known after the read.
slow="$img/pomaly_$E2E_TOKEN.png"
convert -size 640x480 xc:'#3080c0' "$slow"
truncate -s 2147483648 "$slow"
report="$E2E_WORK/slow.txt"
kl_start --startup-report "$(winpath "$report")" "$(winpath "$slow")"
pid=$E2E_LAST_PID
if wait_window; then
  info
  [[ ! -s "$report" ]] || fail "the 2 GiB read was over before the window could be looked at"
  expect_eq "slow header: first client" "$(info_value client)" 800x600
  if wait_file "$report" 90; then
    header="$(value_of "$report" header_parsed)"
    shown="$(value_of "$report" window_shown)"
    awk -v h="$header" -v s="$shown" 'BEGIN { exit !(h > s) }' && pass "header ($header ms) after the window ($shown ms)" ||
      fail "the header came at $header ms, before the window ($shown ms)"
    expect_info "slow header: client after display" client "$(expected_client 640 480)"
  else
    fail "the slow image was never shown"
  fi
  kl_close "$pid"
else
  fail "the slow image's window did not appear"
fi

# --- Closing while the decode runs: the worker posts nothing, the scheduler is joined.
kl_start "$(winpath "$slow")"
pid=$E2E_LAST_PID
if wait_window; then
  # kl_close allows 30 s for the end: the decode is not waited for.
  kl_close "$pid"
else
  fail "the window for the close test did not appear"
fi

# --- A folder, and no argument at all: Browser mode. ----------------------------------
folder="$img/slozka_$E2E_TOKEN"
mkdir -p "$folder"
report="$E2E_WORK/browser.txt"
kl_start --startup-report "$(winpath "$report")" "$(winpath "$folder")"
pid=$E2E_LAST_PID
if wait_window && wait_file "$report" 60; then
  info
  IFS=, read -r al at ar ab <<< "$(info_value work)"
  bw=$(((ar - al) * 3 / 4))
  bh=$(((ab - at) * 3 / 4))
  expect_info "browser window" window "$((al + (ar - al - bw) / 2)),$((at + (ab - at - bh) / 2)),$((al + (ar - al - bw) / 2 + bw)),$((at + (ab - at - bh) / 2 + bh))"
  expect_eq "browser report status" "$(value_of "$report" status)" ok
  expect_eq "browser report file" "$(value_of "$report" file)" ""
  kl_close "$pid"
else
  fail "the Browser window for a folder did not appear"
fi

report="$E2E_WORK/home.txt"
kl_run --startup-report "$(winpath "$report")" --exit-after-first-frame
expect_eq "no argument report format" "$(value_of "$report" format)" '?'

e2e_finish
