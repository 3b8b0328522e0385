# Shared by the end-to-end scripts (sourced with the build folder as $1):
# the Wine environment, a virtual display when none is given, a portable copy
# of kalinor.exe in a scratch folder (so the settings file it reads and
# writes is the one beside it), and small helpers.
#
# Wine's own processes and the warm wineserver are shared with every other
# Wine program of the prefix, so the scripts end only the processes they
# started, by their ids, and never the wineserver.

set -uo pipefail

E2E_BUILD="$(cd "${1:?usage: script BUILD_DIR}" && pwd)"
E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
E2E_EXE_BUILT="$E2E_BUILD/kalinor.exe"
E2E_TOOL="$E2E_BUILD/tests/kl_window_tool.exe"
E2E_FAILURES=0
E2E_PIDS=()

if [[ ! -f "$E2E_EXE_BUILT" || ! -f "$E2E_TOOL" ]]; then
  echo "kalinor.exe or kl_window_tool.exe is not built in $E2E_BUILD" >&2
  exit 1
fi

source "$E2E_ROOT/tools/wine-env.sh"
kl_ensure_wine_prefix || exit 1

E2E_WORK="$(mktemp -d /tmp/kl-e2e.XXXXXX)"
# The window tool finds our windows by this folder name in their program's
# path, never the window of another Kalinor running on the same Wine server.
E2E_MATCH="$(basename "$E2E_WORK")"
# A random part for file names.
E2E_TOKEN="$(echo "$E2E_MATCH" | tr -dc 'A-Za-z0-9' | tail -c 7)"
mkdir -p "$E2E_WORK/app" "$E2E_WORK/img"
cp "$E2E_EXE_BUILT" "$E2E_WORK/app/kalinor.exe"
E2E_EXE="$E2E_WORK/app/kalinor.exe"
E2E_INI="$E2E_WORK/app/kalinor.ini"

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  kl_stop_xvfb
  rm -rf "$E2E_WORK"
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

# The Windows path of a Unix path (drive Z: is the Unix root).
winpath() { local p="$1"; echo "Z:${p//\//\\}"; }

fail() {
  echo "FAIL: $*" >&2
  E2E_FAILURES=$((E2E_FAILURES + 1))
}
pass() { echo "ok: $*"; }

expect_eq() {  # what, actual, expected
  if [[ "$2" == "$3" ]]; then pass "$1 = $3"; else fail "$1: got '$2', expected '$3'"; fi
}

# A value from "key=value" lines.
value_of() {  # file key
  sed -n "s/^$2=//p" "$1" | head -n 1
}

# Runs Kalinor to its end; prints nothing, returns its exit code.
run_kalinor() {
  timeout --kill-after=5 90 wine "$E2E_EXE" "$@" >/dev/null 2>&1
}

# Starts Kalinor in the background; its launcher's id is in E2E_LAST_PID.
start_kalinor() {
  timeout --kill-after=5 120 wine "$E2E_EXE" "$@" >/dev/null 2>&1 &
  E2E_LAST_PID=$!
  E2E_PIDS+=("$E2E_LAST_PID")
}

# window_tool COMMAND for our window.
tool() { wine "$E2E_TOOL" "$1" "$E2E_MATCH" 2>/dev/null | tr -d '\r'; }

# The Browser's status line, and waiting (10 s at most) until it matches the
# extended regular expression $1.
status() { tool browser | sed -n 's/^status=//p'; }
wait_status() {
  local i
  for ((i = 0; i < 100; i++)); do
    status | grep -Eq -- "$1" && return 0
    sleep 0.1
  done
  echo "  status is: $(status)" >&2
  return 1
}

# The names in folder $1 as one line, and waiting (15 s at most) until folder
# $1 holds exactly the names $2.
listing() { (cd "$1" && ls | tr '\n' ' '); }
wait_listing() {
  local i
  for ((i = 0; i < 150; i++)); do
    [[ "$(listing "$1")" == "$2" ]] && return 0
    sleep 0.1
  done
  echo "  the folder holds: $(listing "$1")" >&2
  return 1
}

# Waits for our window (up to $1 ms).
wait_window() { wine "$E2E_TOOL" wait "$E2E_MATCH" "${1:-30000}" >/dev/null 2>&1; }

# Waits until a file exists (up to $2 seconds).
wait_file() {
  local i
  for ((i = 0; i < ${2:-30} * 10; i++)); do
    [[ -s "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

# Waits for a background Kalinor to end; returns its exit code (124: killed).
wait_kalinor() {
  wait "$1"
}

# One pixel of a screenshot as "R,G,B" (txt: starts "0,0: (R,G,B..." or "0,0: (V...").
pixel() {  # png x y
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2,$p' |
    sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p;s/^0,0: *(\([0-9]*\)).*/\1,\1,\1/p' | head -n 1
}

e2e_finish() {
  if ((E2E_FAILURES > 0)); then
    echo "$E2E_FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
