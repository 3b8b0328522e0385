#!/usr/bin/env bash
# Navigation benchmark: pages through 30 photo-like 24 MP JPEGs (6000 x 4000,
# about 7 MB each) with "--nav-benchmark" at 400 ms and at 100 ms, once with
# the default preloading and once with [Pamet] PrednacitatVpred=0 (no files
# decoded ahead), and prints for each run the share of samples whose target
# was already cached when it was asked for, and the median and 95th
# percentile of the shown samples (request to GPU-finished frame, ms).
# In the same run, the paging floor (bench/floor_d2d_paging.exe: Direct2D
# alone turning pages of preloaded 1500 x 1000 bitmaps, the size the Viewer
# shows these photos at) is measured at the same intervals, and every run's
# median and p95 are printed beside the floor's with their ratios. The
# working set of each Kalinor run is sampled too (peak, from /proc).
#
#   bench/nav_bench.sh [path/to/kalinor.exe] [work folder]
#
# RUNS="preload-400ms preload-100ms" picks some of the four Kalinor runs
# (preload-400ms preload-100ms no-preload-400ms no-preload-100ms); the floor
# runs at each interval that a picked run uses.
#
# LOAD=1 measures everything a second time on a busy machine: one `yes`
# process per core at normal priority, started here before those runs and
# ended after them, so the floor and Kalinor compete with the same load; the
# loaded rows are printed beside the loaded floor.
# REPEAT=N runs the floor and each picked run N times, alternating, and pools
# their turns, so a load that drifts on a shared machine reaches both sides
# alike; BASELINE=path/to/kalinor.exe runs an earlier build interleaved too.
#
# Runs under Wine on a virtual X display of its own. Each run uses a copy of
# the program in a folder of its own with its own "kalinor.ini" (portable
# mode), so no other settings file is read or written. The photos are made
# once with ImageMagick and kept in the work folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exe="${1:-$here/../build/win/kalinor.exe}"
work="${2:-${TMPDIR:-/tmp}/kalinor-nav-bench}"
[[ -f "$exe" ]] || { echo "no program at $exe (give the path of kalinor.exe)" >&2; exit 1; }
floor="${FLOOR:-$(dirname "$exe")/bench/floor_d2d_paging.exe}"
[[ -f "$floor" ]] || { echo "no floor program at $floor (build floor_d2d_paging)" >&2; exit 1; }
mkdir -p "$work/photos"

# Photo-like content: a plasma fractal, blurred, enlarged to 24 MP, with
# Gaussian noise (JPEG sizes like a camera's); each file has its own seed.
make_photo() {
  local n=$1 out="$work/photos/photo$1.jpg"
  [[ -s "$out" ]] && return 0
  convert -size 750x500 -seed "$n" plasma:fractal -blur 0x1 -resize '6000x4000!' \
    -attenuate 0.3 +noise Gaussian -quality 90 "JPEG:$out.part" && mv "$out.part" "$out"
}
export -f make_photo
export work
seq 1 30 | xargs -P "$(nproc)" -I{} bash -c 'make_photo {}'

source "$here/../tools/wine-env.sh"
kl_ensure_wine_prefix
kl_start_xvfb
source "$here/lib/busy_load.bash"
trap 'busy_stop; kl_stop_xvfb' EXIT
wineserver -p 2>/dev/null || true

first="$(winepath -w "$work/photos/photo1.jpg")"

# One run: name, interval, preload-ahead setting (empty = default), program.
run() {
  local name=$1$phase interval=$2 ahead=$3 program=${4:-$exe} dir="$work/run-$1$phase"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$program" "$dir/kalinor.exe"
  if [[ -n "$ahead" ]]; then
    printf '[Pamet]\r\nPrednacitatVpred=%s\r\n' "$ahead" > "$dir/kalinor.ini"
  else
    : > "$dir/kalinor.ini"  # portable mode with the defaults
  fi
  local out="$dir/nav.txt"
  timeout --kill-after=10 300 wine "$dir/kalinor.exe" --nav-benchmark "$(winepath -w "$out")" \
    --nav-interval "$interval" "$first" >/dev/null 2>&1 &
  local runner=$! peak=0 rss
  # The working set: the resident size of the Windows process, sampled.
  while kill -0 "$runner" 2>/dev/null; do
    for pid in $(pgrep -f "run-$name.kalinor\.exe --nav-benchmark" || true); do
      rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
      (( rss > peak )) && peak=$rss
    done
    sleep 0.2
  done
  wait "$runner" || true
  echo "$name peak_rss_mb=$((peak / 1024))" >> "$work/rss.txt"
  [[ -s "$out" ]] || { echo "$name: no benchmark file" >&2; return 1; }
  python3 - "$name" "$out" "$work/pool-$name.ms" <<'EOF'
import math, statistics, sys
name, path = sys.argv[1], sys.argv[2]
head, samples = {}, []
for line in open(path):
    key, _, value = line.strip().partition("=")
    if key == "sample":
        ms, cached, shown = value.split(",")
        samples.append((float(ms), int(cached), int(shown)))
    else:
        head[key] = value
shown = sorted(s[0] for s in samples if s[2])
def pct(p):
    if not shown: return float("nan")
    return shown[max(0, math.ceil(p / 100 * len(shown)) - 1)]  # nearest rank
cached = sum(s[1] for s in samples)
with open(sys.argv[3], "a") as pool:
    pool.writelines(f"{ms}\n" for ms in shown)
print(f"{name:<22} interval={head.get('interval')} threads={head.get('threads')} renderer={head.get('renderer')} "
      f"samples={len(samples)} cached={cached}/{len(samples)} ({100 * cached / max(1, len(samples)):.0f} %) "
      f"shown={len(shown)} median={statistics.median(shown) if shown else float('nan'):.1f} ms "
      f"p95={pct(95):.1f} ms")
EOF
}

: > "$work/rss.txt"
rm -f "$work"/pool-*.ms
echo "load at start: $(uptime)"
floor_run() {  # interval
  local out="$work/floor-$1$phase.txt"
  wine "$floor" --interval "$1" --count 30 2>/dev/null | tr -d '\r' > "$out"
  # Every turn but the first (pipeline creation), pooled like Kalinor's samples.
  sed -n 's/^turn=//p' "$out" | tail -n +2 >> "$work/pool-floor-$1ms$phase.ms"
  sed -n 's/^floor_d2d .*median=\([0-9.]*\) p95=\([0-9.]*\).*/floor-d2d-'"$1ms$phase"'      median=\1 ms p95=\2 ms/p' "$out"
}

picked=" ${RUNS:-preload-400ms preload-100ms no-preload-400ms no-preload-100ms} "
wanted() { [[ "$picked" == *" $1 "* ]]; }
both() {  # name interval ahead: this build, then the baseline build
  run "$@"
  if [[ -n "${BASELINE:-}" ]]; then run "baseline-$1" "$2" "$3" "$BASELINE"; fi
}
all_runs() {
  local i
  for ((i = 0; i < ${REPEAT:-1}; i++)); do
    if wanted preload-400ms || wanted no-preload-400ms; then floor_run 400; fi
    if wanted preload-400ms; then both preload-400ms 400 ""; fi
    if wanted preload-100ms || wanted no-preload-100ms; then floor_run 100; fi
    if wanted preload-100ms; then both preload-100ms 100 ""; fi
    if wanted no-preload-400ms; then both no-preload-400ms 400 0; fi
    if wanted no-preload-100ms; then both no-preload-100ms 100 0; fi
  done
}
phases=("")
phase=""
all_runs
if [[ "${LOAD:-0}" == 1 ]]; then
  phases+=("-loaded")
  phase="-loaded"
  busy_start
  echo "busy processes: ${#busy_pids[@]} (one per core), load: $(uptime | sed 's/.*load average: //')"
  all_runs
  echo "load before the busy processes end: $(uptime | sed 's/.*load average: //')"
  busy_stop
fi

echo
echo "beside the floor, all runs pooled (ratio = kalinor / floor at the same interval and load):"
python3 - "$work" "${phases[@]}" <<'EOF'
import math, os, statistics, sys
work, phases = sys.argv[1], sys.argv[2:]
def stats(name):
    path = os.path.join(work, f"pool-{name}.ms")
    if not os.path.exists(path): return None
    values = sorted(float(v) for v in open(path) if v.strip())
    if not values: return None
    return statistics.median(values), values[max(0, math.ceil(0.95 * len(values)) - 1)], len(values)
for phase in phases:
    for run, interval in (("preload-400ms", 400), ("preload-100ms", 100), ("no-preload-400ms", 400),
                          ("no-preload-100ms", 100)):
        floor = stats(f"floor-{interval}ms{phase}")
        for name in (run + phase, "baseline-" + run + phase):
            k = stats(name)
            if not k or not floor: continue
            print(f"  {name:<36} median {k[0]:.1f} / {floor[0]:.1f} = {k[0] / floor[0]:.2f}   "
                  f"p95 {k[1]:.1f} / {floor[1]:.1f} = {k[1] / floor[1]:.2f}   turns {k[2]} / {floor[2]}")
EOF
cat "$work/rss.txt"
echo "load at end: $(uptime)"
