#!/usr/bin/env bash
# How far the Browser's grid falls behind bursts of input over a folder of N
# photos (links to the corpus's JPEGs, their thumbnails made as the grid
# moves): 60 PgDn and 30 PgUp sent 30 a second (as a held key repeats), and
# 20 wheel notches followed by one Right. Each figure is the time from the
# end of the burst until the status line shows the final focus, beside the
# same time for a single press (the peer: the window tool's own start-up and
# one key), with the ratio. Each program given is measured in the same run,
# so a baseline build can stand beside this one:
#   bench/browser_input_bench.sh BUILD_DIR [N=600] [OTHER_KALINOR_EXE...]
set -uo pipefail
BUILD="$(cd "${1:?usage: browser_input_bench.sh BUILD_DIR [N] [OTHER_KALINOR_EXE...]}" && pwd)"
N="${2:-600}"
shift $(($# < 2 ? $# : 2))
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="$BUILD/tests/kl_window_tool.exe"
CORPUS="${KL_CORPUS:-$ROOT/../shared/corpus}"
for f in "$BUILD/kalinor.exe" "$TOOL"; do [[ -f "$f" ]] || { echo "missing $f" >&2; exit 1; }; done
[[ -d "$CORPUS/jpeg" ]] || { echo "no corpus (set KL_CORPUS)" >&2; exit 1; }
source "$ROOT/tools/wine-env.sh"
kl_ensure_wine_prefix || exit 1
WORK="$(mktemp -d /tmp/kl-input-bench.XXXXXX)"
LAUNCHER=""
cleanup() {
  [[ -n "$LAUNCHER" ]] && kill "$LAUNCHER" 2>/dev/null
  kl_stop_xvfb 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then kl_start_xvfb || exit 1; fi
wineserver -p 2>/dev/null || true
xdotool mouseup 1 mouseup 2 mouseup 3 keyup Control_L Control_R Shift_L Shift_R Alt_L Alt_R >/dev/null 2>&1 || true
winpath() { local p="$1"; echo "Z:${p//\//\\}"; }

mkdir -p "$WORK/img"
mapfile -t photos < <(ls "$CORPUS"/jpeg/*.jpg)
for ((i = 0; i < N; i++)); do ln -s "${photos[i % ${#photos[@]}]}" "$(printf '%s/img/img%05d.jpg' "$WORK" "$i")"; done

tool() { wine "$TOOL" "$1" "$MATCH" "${@:2}" 2>/dev/null | tr -d '\r'; }
status() { tool browser | sed -n 's/^status=//p'; }
wait_name() {  # name
  local i
  for ((i = 0; i < 300; i++)); do
    status | grep -q -- "   |   $1   |" && return 0
    sleep 0.1
  done
  echo "  status is: $(status)" >&2
  return 1
}
focus_index() { local n; n="$(status | awk -F'   [|]   ' '{print $2}')"; n=${n%.jpg}; echo $((10#${n#img})); }
point() {
  local l t r b
  IFS=, read -r l t r b <<< "$(tool info | sed -n 's/^window=//p')"
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2))
}
now_ms() { date +%s%3N; }
# Milliseconds from now until the status names $1 (the watcher polls every 2 ms).
until_shown() {
  local start
  start=$(now_ms)
  wine "$TOOL" watch-browser "$MATCH" "$1" 60000 > /dev/null 2>&1 || echo "  ($1 never came)" >&2
  echo $(($(now_ms) - start))
}
presses() {  # key count
  local keys=() i
  for ((i = 0; i < $2; i++)); do keys+=("$1"); done
  xdotool key --delay 33 "${keys[@]}"
}
name_of() { printf 'img%05d.jpg' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}'; }

measure() {  # label exe
  local label=$1 exe=$2 app page single burst focus
  app="$(mktemp -d "$WORK/app.XXXXXX")"
  MATCH="$(basename "$app")"
  cp "$exe" "$app/kalinor.exe"
  : > "$app/kalinor.ini"
  timeout --kill-after=5 600 wine "$app/kalinor.exe" "$(winpath "$WORK/img")" 2>"$WORK/$label.stderr" &
  LAUNCHER=$!
  wine "$TOOL" wait "$MATCH" 60000 >/dev/null 2>&1 || { echo "$label: no window" >&2; return 1; }
  wait_name img00000.jpg || return 1
  point
  xdotool key Next
  until_shown "img0000" > /dev/null
  sleep 1
  page=$(focus_index)
  # A single press, from a settled grid.
  xdotool key Next
  single=$(until_shown "$(name_of $((2 * page)))")
  focus=$((2 * page))
  sleep 2
  presses Next 60
  focus=$((focus + 60 * page))
  burst=$(until_shown "$(name_of "$focus")")
  echo "$label: 60 PgDn: ${burst} ms after the last press; one PgDn: ${single} ms; ratio $(ratio "$burst" "$single")"
  sleep 2
  presses Prior 30
  focus=$((focus - 30 * page))
  burst=$(until_shown "$(name_of "$focus")")
  echo "$label: 30 PgUp: ${burst} ms after the last press; one PgDn: ${single} ms; ratio $(ratio "$burst" "$single")"
  sleep 2
  xdotool key Right
  focus=$((focus + 1))
  single=$(until_shown "$(name_of "$focus")")
  sleep 2
  xdotool click --repeat 20 --delay 30 5 key Right
  focus=$((focus + 1))
  burst=$(until_shown "$(name_of "$focus")")
  echo "$label: 20 wheel notches + Right: ${burst} ms after the last notch; one Right: ${single} ms; ratio $(ratio "$burst" "$single")"
  tool close >/dev/null
  wait "$LAUNCHER"
  LAUNCHER=""
}

measure this "$BUILD/kalinor.exe"
n=1
for other in "$@"; do
  measure "other$n" "$other"
  n=$((n + 1))
done
