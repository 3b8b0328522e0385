# What the benches that drive kalinor.exe under Wine share: the prefix, a
# scratch folder, an X server, and reading the window from outside through
# kl_window_tool.exe and bench/window_probe.exe. Sourced after BUILD and ROOT
# are set:
#   bench_setup NAME FILE... -- TOOL...
#       checks that each FILE exists and each TOOL is on the PATH, makes the
#       prefix and WORK=/tmp/NAME.XXXXXX, and starts an Xvfb unless a display
#       answers; at exit LAUNCHER (a background program's pid) is killed, the
#       Xvfb stopped and WORK removed
#   winpath PATH         the Wine path of a Linux path
#   crashes LOG          the lines of LOG where Wine reported a crash
#   tool COMMAND         kl_window_tool.exe COMMAND on the window whose title has MATCH
#   count NAME           one of the window's counters (tool counts)
#   status               the Browser's status line
#   wait_status ERE [S]  waits up to S s (60) until the status line matches
#   settle S [ABOVE]     waits up to S s until the thumbnail reads exceed
#                        ABOVE (any value without it) and stay unchanged for 2 s
#   start_probe FILE     window_probe.exe on the window until the stop file
#                        $WORK/stop appears; returns when it got the first answer
#   stop_probe FILE LABEL  creates the stop file, waits for the probe and
#                        prints its figures on one line after "LABEL: " (not
#                        in a $(...): the probe is a child of this shell)

bench_setup() {  # name file... -- tool...
  local name="$1" f
  shift
  while (($#)) && [[ "$1" != "--" ]]; do
    [[ -f "$1" ]] || { echo "missing $1" >&2; exit 1; }
    shift
  done
  (($#)) && shift
  for f in "$@"; do command -v "$f" >/dev/null || { echo "missing $f" >&2; exit 1; }; done
  source "$ROOT/tools/wine-env.sh"
  kl_ensure_wine_prefix || exit 1
  WORK="$(mktemp -d "/tmp/$name.XXXXXX")"
  LAUNCHER=""
  trap bench_cleanup EXIT
  if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then kl_start_xvfb || exit 1; fi
  wineserver -p 2>/dev/null || true
  # A button or modifier left down by an earlier run would come back with every
  # `xdotool key --clearmodifiers`.
  xdotool mouseup 1 mouseup 2 mouseup 3 keyup Control_L Control_R Shift_L Shift_R Alt_L Alt_R >/dev/null 2>&1 || true
}

bench_cleanup() {
  [[ -n "$LAUNCHER" ]] && kill "$LAUNCHER" 2>/dev/null
  kl_stop_xvfb 2>/dev/null
  rm -rf "$WORK"
}

winpath() { local p="$1"; echo "Z:${p//\//\\}"; }
crashes() { grep -c -E 'Unhandled exception|page fault' "$1"; }

tool() { wine "$BUILD/tests/kl_window_tool.exe" "$1" "$MATCH" 2>/dev/null | tr -d '\r'; }
count() { tool counts | sed -n "s/^$1=//p"; }
status() { tool browser | sed -n 's/^status=//p'; }

wait_status() {  # extended regex, seconds
  local i
  for ((i = 0; i < ${2:-60} * 10; i++)); do
    status | grep -Eq -- "$1" && return 0
    sleep 0.1
  done
  echo "  status is: $(status)" >&2
  return 1
}

settle() {  # seconds [above]
  local limit=$(($1 * 10)) above="${2:--1}" last="" same=0 i now
  for ((i = 0; i < limit; i++)); do
    now=$(count thumbnail_reads)
    if [[ -n "$now" && "$now" -gt "$above" && "$now" == "$last" ]]; then
      same=$((same + 1))
      ((same >= 20)) && return 0
    else
      same=0
    fi
    last=$now
    sleep 0.1
  done
  return 1
}

start_probe() {  # output file
  rm -f "$WORK/stop"
  # Straight into the file: a pipe through tr would hold the first line back.
  wine "$BUILD/bench/window_probe.exe" answers "$MATCH" --stop-file "$(winpath "$WORK/stop")" > "$1" 2>/dev/null &
  PROBE_PID=$!
  local i
  for ((i = 0; i < 600; i++)); do
    grep -q first_answer_ms "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

stop_probe() {  # output file, label
  touch "$WORK/stop"
  wait "$PROBE_PID"
  tr -d '\r' < "$1" | grep -E '^(samples|longest_ms|longest_at_ms|over_100ms|p50_ms|p99_ms|p999_ms|timeouts)=' |
    tr '\n' ' ' | sed "s/^/$2: /"
  echo
}
