# Shared by the end-to-end scripts (sourced with the build folder as $1):
# the Wine environment, a virtual display when none is given, a portable copy
# of kalinor.exe in a scratch folder (so the settings file it reads and
# writes is the one beside it), the only way to start and end programs, and
# small helpers.
#
# Every program a script starts goes through kl_start / kl_run, which keep
# its stdout and stderr in a log of its own, and every end through kl_wait /
# kl_close, which compare the exit code. A run fails when:
#   - Wine printed "wine: Unhandled ..." (a page fault, an exception, a stack
#     overflow) or "starting debugger" to the program's stderr. Wine prints
#     that line even with WINEDEBUG=-all, and it is the only sure sign: with
#     the crash dialog turned off (the prefix does, tools/wine-env.sh) the
#     crashed process ends with exit code 0, with the dialog on it stays
#     alive until it is killed;
#   - the program is still alive when it should have ended, or at the end of
#     the script;
#   - its exit code differs from the expected one.
# Failures are counted in a file, so checks made in a subshell (a program run
# in the background while the script answers its message box) count too.
#
# Exit codes: 0 passed, 1 failed, 77 skipped (CTest's SKIP_RETURN_CODE). Only
# the environment may skip (the corpus beside the clone, a tmpfs); anything
# tools/setup.sh installs or builds is required.
#
# Wine's own processes and the warm wineserver are shared with every other
# Wine program of the prefix, so the scripts end only the processes they
# started, by their ids, and never the wineserver.

set -uo pipefail

E2E_BUILD="$(cd "${1:?usage: script BUILD_DIR}" && pwd)"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
E2E_EXE_BUILT="$E2E_BUILD/kalinor.exe"
E2E_TOOL="$E2E_BUILD/tests/kl_window_tool.exe"
E2E_ITOOL="$E2E_BUILD/tests/kl_integration_tool.exe"
E2E_EXIT_HOOKS=()

for built in "$E2E_EXE_BUILT" "$E2E_TOOL" "$E2E_ITOOL"; do
  if [[ ! -f "$built" ]]; then
    echo "FAIL: $built is not built (tools/setup.sh builds it)" >&2
    exit 1
  fi
done
for t in wine xdotool xdpyinfo xwininfo convert import identify Xvfb; do
  command -v "$t" >/dev/null || { echo "FAIL: $t is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

source "$E2E_ROOT/tools/wine-env.sh"
kl_ensure_wine_prefix || exit 1
# A run at another DPI (KL_E2E_DPI, see wine-env.sh) has a Wine server of its
# own, which tools/test.sh has not started. Start it here with nothing
# attached and keep it a minute past its last program: Wine's services start
# with the server and would otherwise hold a pipe of whoever started it.
if [[ "$KL_DPI" != 96 ]]; then
  wineserver -p60 </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi

E2E_WORK="$(mktemp -d /tmp/kl-e2e.XXXXXX)"
# The window tool finds our windows by this folder name in their program's
# path, never the window of another Kalinor running on the same Wine server.
E2E_MATCH="$(basename "$E2E_WORK")"
# A random part for file names.
E2E_TOKEN="$(echo "$E2E_MATCH" | tr -dc 'A-Za-z0-9' | tail -c 7)"
mkdir -p "$E2E_WORK/app" "$E2E_WORK/img" "$E2E_WORK/logs"
cp "$E2E_EXE_BUILT" "$E2E_WORK/app/kalinor.exe"
E2E_EXE="$E2E_WORK/app/kalinor.exe"
E2E_INI="$E2E_WORK/app/kalinor.ini"
E2E_FAILED_FILE="$E2E_WORK/failures"
: > "$E2E_FAILED_FILE"

fail() {
  echo "FAIL: $*" >&2
  echo "$*" >> "$E2E_FAILED_FILE"
}
pass() { echo "ok: $*"; }
# check DESCRIPTION COMMAND...: passes when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
expect_eq() {  # what, actual, expected
  if [[ "$2" == "$3" ]]; then pass "$1 = $3"; else fail "$1: got '$2', expected '$3'"; fi
}
e2e_failures() { wc -l < "$E2E_FAILED_FILE"; }

# Only for what the environment lacks; never for a part the setup provides.
e2e_skip() {
  echo "SKIP: $*"
  exit 77
}

# The corpus of real images beside the clone (or KL_CORPUS) in E2E_CORPUS;
# without it the script skips.
e2e_corpus() {
  local c
  for c in "${KL_CORPUS:-}" "$E2E_ROOT/../shared/corpus" "$E2E_ROOT/../../shared/corpus"; do
    [[ -n "$c" && -d "$c/jpeg" ]] && { E2E_CORPUS="$(cd "$c" && pwd)"; return 0; }
  done
  e2e_skip "no corpus beside the clone (set KL_CORPUS)"
}

# A command to run when the script ends, before the scratch folder goes.
e2e_on_exit() { E2E_EXIT_HOOKS+=("$1"); }

# --- Programs -----------------------------------------------------------------------------

# kl_start [--exe EXE] [--limit SECONDS] ARGS...: starts a program (by default
# the scratch copy of kalinor.exe) in the background with its output in a log
# of its own. Its id is in E2E_LAST_PID; a time limit (120 s by default) ends
# it if nothing else does. Until kl_wait has seen it end, logs/pid-ID names
# its log, so the end of the script finds every program nobody waited for,
# also those started in a subshell.
kl_start() {
  local exe="$E2E_EXE" limit=120
  while (($#)); do
    case "$1" in
      --exe) exe=$2; shift 2 ;;
      --limit) limit=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local log
  log="$(mktemp "$E2E_WORK/logs/$(basename "$exe" .exe).XXXX")"
  timeout --kill-after=5 "$limit" wine "$exe" "$@" > "$log" 2>&1 &
  E2E_LAST_PID=$!
  echo "$log" > "$E2E_WORK/logs/pid-$E2E_LAST_PID"
}

# The crash sign in a log, if there is one.
kl_crash_line() { grep -m1 -aE 'wine: Unhandled|starting debugger' "$1"; }

# kl_wait PID [EXPECTED_EXIT=0] [SECONDS=60]: waits for a program started by
# kl_start to end and checks how it ended. Returns 0 when it ended in time,
# with the expected code and without a crash; otherwise it records a failure
# (and ends the program if it is still there) and returns 1.
kl_wait() {
  local pid=$1 expected=${2:-0} limit=${3:-60} i rc log name crash
  log="$(cat "$E2E_WORK/logs/pid-$pid" 2>/dev/null)"
  name="$(basename "${log%.*}")"
  for ((i = 0; i < limit * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rc=still
  else
    wait "$pid"
    rc=$?
  fi
  rm -f "$E2E_WORK/logs/pid-$pid"
  if [[ -n "$log" ]] && crash="$(kl_crash_line "$log")"; then
    fail "$name crashed (exit code $rc): $crash"
  elif [[ "$rc" == still ]]; then
    fail "$name (process $pid) was still running ${limit} s after it should have ended"
  elif ((rc == 124 || rc == 137)); then
    fail "$name was ended by its time limit (exit code $rc)"
  elif [[ "$rc" != "$expected" ]]; then
    fail "$name ended with exit code $rc, expected $expected"
  else
    return 0
  fi
  return 1
}

# kl_run [--exe EXE] [--limit SECONDS] [--expect CODE] ARGS...: runs a program
# to its end and checks it as kl_wait does: 0 when it ended as expected, else
# 1 with a failure recorded. Safe in a subshell (`kl_run ... & pid=$!`, then
# `wait $pid`), since failures are counted in a file.
kl_run() {
  local expect=0 exe="$E2E_EXE" limit=90
  while (($#)); do
    case "$1" in
      --expect) expect=$2; shift 2 ;;
      --exe) exe=$2; shift 2 ;;
      --limit) limit=$2; shift 2 ;;
      *) break ;;
    esac
  done
  kl_start --exe "$exe" --limit "$limit" "$@"
  kl_wait "$E2E_LAST_PID" "$expect" $((limit + 10))
}

# kl_tool EXE ARGS...: runs a helper program that runs the product's code
# (info_tool, print_tool) and prints its stdout; a crash fails the script.
kl_tool() {
  local exe=$1 log rc crash
  shift
  log="$(mktemp "$E2E_WORK/logs/$(basename "$exe" .exe).XXXX")"
  timeout --kill-after=5 300 wine "$exe" "$@" 2> "$log" | tr -d '\r'
  rc=${PIPESTATUS[0]}
  if crash="$(kl_crash_line "$log")"; then fail "$(basename "$exe") $* crashed: $crash"; fi
  return "$rc"
}

# kl_open ARGS...: kl_start, then waits (60 s at most) for our window.
kl_open() {
  kl_start "$@"
  wait_window 60000 && return 0
  fail "no Kalinor window appeared"
  return 1
}

# kl_close PID [EXPECTED_EXIT=0]: asks our main window to close (WM_CLOSE)
# and waits for the program to end as kl_wait does.
kl_close() {
  local pid=$1 expected=${2:-0}
  if kill -0 "$pid" 2>/dev/null; then
    tool close > /dev/null || echo "  (no window of process $pid to close)" >&2
  fi
  kl_wait "$pid" "$expected" 30
}

# --- Windows and state --------------------------------------------------------------------

# window_tool COMMAND for our window.
tool() { wine "$E2E_TOOL" "$1" "$E2E_MATCH" "${@:2}" 2>/dev/null | tr -d '\r'; }
# integration_tool COMMAND with our folder as its match.
itool() { wine "$E2E_ITOOL" "$@" 2>/dev/null | tr -d '\r'; }

# The window runs at the DPI this run asked for (96, or KL_E2E_DPI): a run
# registered with "# e2e-dpi: N" that silently ran at 96 would prove nothing.
expect_dpi() { expect_eq "DPI" "$(tool info | sed -n 's/^dpi=//p')" "$KL_DPI"; }

# Waits for our window (up to $1 ms).
wait_window() { wine "$E2E_TOOL" wait "$E2E_MATCH" "${1:-30000}" >/dev/null 2>&1; }

# wait_for SECONDS COMMAND...: polls the command every 0.1 s until it succeeds.
wait_for() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# Our window's title, and waiting until it matches the extended regular
# expression $1 (20 s by default).
title() { tool info | sed -n 's/^title=//p'; }
title_matches() { title | grep -Eq -- "$1"; }
wait_title() {
  wait_for "${2:-20}" title_matches "$1" && return 0
  echo "  title is: $(title)" >&2
  return 1
}

# The status line as drawn (the canvas's window text, in both modes), and
# waiting ($2 s, 20 by default) until it matches the extended regular
# expression $1.
# The whole of window_tool "browser" is kept in browser.txt for browser_value.
browser_info() { tool browser > "$E2E_WORK/browser.txt"; }
browser_value() { value_of "$E2E_WORK/browser.txt" "$1"; }
status() { browser_info; browser_value status; }
status_matches() { status | grep -Eq -- "$1"; }
wait_status() {
  wait_for "${2:-20}" status_matches "$1" && return 0
  echo "  status is: $(status)" >&2
  return 1
}

# The names in folder $1 as one line, and waiting (15 s at most) until folder
# $1 holds exactly the names $2.
listing() { (cd "$1" && ls | tr '\n' ' '); }
listing_is() { [[ "$(listing "$1")" == "$2" ]]; }
wait_listing() {
  wait_for 15 listing_is "$1" "$2" && return 0
  echo "  the folder holds: $(listing "$1")" >&2
  return 1
}

# Waits until a file exists and is not empty (up to $2 seconds).
wait_file() { wait_for "${2:-30}" test -s "$1"; }

# Without a window manager the X input focus is PointerRoot: keys go to the
# window under the pointer. These put the pointer in the middle of our
# window first (it may have moved or changed its size).
point_at_window() {
  local l t r b
  IFS=, read -r l t r b <<< "$(tool info | sed -n 's/^window=//p')"
  [[ -n "$b" ]] && xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2))
}
keys() {
  point_at_window
  xdotool key --clearmodifiers --delay 60 "$@"
}

# Keys are handled in the order they were sent. After a key that must change
# nothing in the Browser, Tab and Shift+Tab (the focus goes to the folder
# tree and back to the grid) prove that it was handled.
browser_focus_is() { browser_info; [[ "$(browser_value focus)" == "$1" ]]; }
browser_keys_handled() {
  keys Tab
  wait_for 10 browser_focus_is tree || return 1
  keys shift+Tab
  wait_for 10 browser_focus_is grid
}

# The Windows path of a Unix path (drive Z: is the Unix root).
winpath() { local p="$1"; echo "Z:${p//\//\\}"; }

# A value from "key=value" lines.
value_of() {  # file key
  sed -n "s/^$2=//p" "$1" | head -n 1
}

# --- Pictures -----------------------------------------------------------------------------

# One pixel of a picture as "R,G,B" (txt: starts "0,0: (R,G,B..." or "0,0: (V...").
pixel() {  # png x y
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2,$p' |
    sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p;s/^0,0: *(\([0-9]*\)).*/\1,\1,\1/p' | head -n 1
}
# "width height" of a picture.
picture_size() { identify -format '%w %h\n' "$1" 2>/dev/null; }
# Whether "r,g,b" is within $3 (40 by default) of the expected "r,g,b" per
# channel (JPEG and resampling move colours a little).
near() {
  local IFS=,
  local a=($1) b=($2) i tolerance=${3:-40}
  [[ ${#a[@]} -eq 3 ]] || return 1
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    ((d < 0)) && d=$((-d))
    ((d <= tolerance)) || return 1
  done
}
# The canvas's rectangle on the screen, "x y width height".
canvas_rect() {
  tool info | awk -F'[=x,]' '/^canvas=/{w=$2; h=$3} /^canvas_origin=/{x=$2; y=$3} END{if (h) print x, y, w, h}'
}
# A screenshot of the canvas into the file $1. With Wine's Vulkan renderer
# (tools/wine-env.sh) the canvas is drawn inside the top-level X window, so a
# shot of the screen shows it.
canvas_shot() {
  local x y w h
  read -r x y w h < <(canvas_rect)
  [[ -n "${h:-}" ]] && import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1" 2>/dev/null
}

# --- The end ------------------------------------------------------------------------------

e2e_cleanup() {
  local status=$? hook file pid log crash
  for hook in "${E2E_EXIT_HOOKS[@]}"; do eval "$hook"; done
  # Programs nobody waited for: still running is a failure, and so is a crash.
  for file in "$E2E_WORK"/logs/pid-*; do
    [[ -f "$file" ]] || continue
    pid="${file##*pid-}"
    log="$(cat "$file")"
    if kill -0 "$pid" 2>/dev/null; then
      fail "$(basename "${log%.*}") (process $pid) was still running at the end of the script"
      kill "$pid" 2>/dev/null
    fi
    if crash="$(kl_crash_line "$log")"; then fail "$(basename "${log%.*}") crashed: $crash"; fi
  done
  kl_stop_xvfb
  local failures
  failures="$(e2e_failures)"
  rm -rf "$E2E_WORK"
  # A failure found only now turns a script that claimed success into a failure.
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  ((status == 0)) && echo "all checks passed"
  exit "$status"
}
trap e2e_cleanup EXIT

if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then
  kl_start_xvfb || exit 1
fi
# The scripts of one run share the display. A button or a modifier an earlier
# script left down would be pressed again after every `xdotool key
# --clearmodifiers` (it restores what it cleared, mouse buttons included), so
# each script starts with all of them up.
xdotool mouseup 1 mouseup 2 mouseup 3 keyup Control_L Control_R Shift_L Shift_R Alt_L Alt_R >/dev/null 2>&1 || true
wineserver -p 2>/dev/null || true

# Ends the script: failed when any check failed (the exit trap above also
# looks for programs left running or crashed).
e2e_finish() {
  (($(e2e_failures) == 0)) || exit 1
  exit 0
}
