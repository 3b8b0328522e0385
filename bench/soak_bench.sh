#!/usr/bin/env bash
# Soak: pages TURNS times (default 2000) through a mixed folder of 300 images
# (JPEG, PNG, WebP, GIF, BMP, TIFF, TGA, AVIF, JPEG XL; 0.3 to 24 MP; some
# animated) with Space, the next file with wrap-around, every INTERVAL ms
# (default 100), while files are added to and removed from the folder from
# outside, and prints what the process holds at turns 1, 100, 500, 1000 and
# 2000: from inside Wine (bench/resource_probe.exe, another Windows process,
# which also turns the pages) the handle count (GetProcessHandleCount, and
# the process's entries in the system handle list), the GDI and USER object
# counts, the working set, private bytes, threads, windows, the folder's file
# count in the title and the folder listings made so far; from Linux the
# resident size, threads and file descriptors of the Wine process. Samples are taken every 10 turns, and each
# printed turn shows the lowest value of the 50 turns up to it (a decode in
# flight lifts a single sample for a moment: its pixels, a decoder's thread
# pool). Then, as figures beside the expectations (nothing is asserted):
# counts between turn 100 and the last turn (flat expected), the working
# set's growth over that span and between the printed turns (< 5 % expected)
# and the last working set against the cache budget plus the working set at
# the first frame. In the same run, bench/floor_texture_memory.exe measures
# what textures alone, held within the budget, add to a process's working set
# on this platform (under Wine the GPU is software and its memory is the
# process's: 1.5 bytes per texture byte at 1024 MB), and the ceiling with
# that factor is printed beside the plain one.
#
#   bench/soak_bench.sh [path/to/kalinor.exe] [work folder]
#
# CACHE_MB (default 1024, the program's default) is written as [Pamet] Cache
# into the run's own "kalinor.ini" (portable mode: no other settings file is
# read or written). TURNS, INTERVAL, AT (the turns to print, comma-separated),
# CHURN_MS (default 700: one file added, and the oldest added one removed
# once more than 8 are there, per period) pick the rest. The images are made
# once with ImageMagick and kept in the work folder (default
# /tmp/kalinor-soak-bench); bench outputs stay there too.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exe="${1:-$here/../build/win/kalinor.exe}"
work="${2:-${TMPDIR:-/tmp}/kalinor-soak-bench}"
[[ -f "$exe" ]] || { echo "no program at $exe (give the path of kalinor.exe)" >&2; exit 1; }
probe="${PROBE:-$(dirname "$exe")/bench/resource_probe.exe}"
[[ -f "$probe" ]] || { echo "no probe at $probe (build resource_probe)" >&2; exit 1; }
floor="${FLOOR:-$(dirname "$exe")/bench/floor_texture_memory.exe}"
[[ -f "$floor" ]] || { echo "no floor program at $floor (build floor_texture_memory)" >&2; exit 1; }
cache_mb="${CACHE_MB:-1024}"
turns="${TURNS:-2000}"
interval="${INTERVAL:-100}"
at="${AT:-1,100,500,1000,2000}"
churn_ms="${CHURN_MS:-700}"
from=100
(( turns < from )) && from=1

# The folder: 300 files in a fixed mix; sizes from a cycle of six with every
# 25th file a 24 MP one. Photo-like content (plasma fractal, blurred,
# enlarged, with noise) for the photo formats; smooth content for the rest.
# Each file has its own seed. Spare files (the "add" pool) are made beside it.
make_image() {
  local n=$1 dir=$2 base=$3
  local kinds=(jpg jpg png webp jpg gif jpg png jpg webp jpg png bmp tif jpg webp tga gif avif jxl)
  local sizes=(640x480 1024x768 1600x1200 2048x1536 3000x2000 4000x3000)
  local kind=${kinds[$((n % 20))]} size=${sizes[$((n % 6))]}
  (( n % 25 == 0 )) && size=6000x4000
  local out="$dir/$base.$kind"
  [[ -s "$out" ]] && return 0
  local photo=(-size 750x500 -seed "$n" plasma:fractal -blur 0x1 -resize "$size!" -attenuate 0.3 +noise Gaussian
    -depth 8)
  local smooth=(-size 400x300 -seed "$n" plasma:fractal -blur 0x2 -resize "$size!" -depth 8)
  case "$kind" in
    jpg) convert "${photo[@]}" -quality 90 "JPEG:$out.part" ;;
    webp) convert "${photo[@]}" -quality 80 "WEBP:$out.part" ;;
    png) convert "${smooth[@]}" -quality 31 "PNG:$out.part" ;;  # zlib level 3: quick to make
    bmp) convert "${smooth[@]}" "BMP3:$out.part" ;;
    tif) convert "${smooth[@]}" -compress lzw "TIFF:$out.part" ;;
    tga) convert "${smooth[@]}" "TGA:$out.part" ;;
    avif) convert "${photo[@]}" -quality 60 "AVIF:$out.part" ;;
    jxl) convert "${photo[@]}" -quality 90 "PNG:$out.png" && cjxl -q 85 "$out.png" "$out.part" >/dev/null 2>&1
         rm -f "$out.png" ;;
    gif)  # every other GIF is a 12-frame animation (a turning pattern)
      if (( (n / 20) % 2 )); then
        convert -size 480x360 -seed "$n" plasma:fractal -duplicate 11 -distort SRT '%[fx:t*30]' \
          -set delay 8 -loop 0 "GIF:$out.part"
      else
        convert "${smooth[@]}" "GIF:$out.part"
      fi ;;
  esac
  mv "$out.part" "$out"
}
export -f make_image
mkdir -p "$work/folder" "$work/spare"
rm -f "$work/folder"/f???c*  # files a broken earlier run left behind
seq 1 300 | xargs -P 4 -I{} bash -c 'make_image {} "$0" "$(printf f%03d {})"' "$work/folder"
seq 301 320 | xargs -P 4 -I{} bash -c 'make_image {} "$0" "s{}"' "$work/spare"
echo "folder: $(ls "$work/folder" | wc -l) files, $(du -sm "$work/folder" | cut -f1) MB:" \
  "$(ls "$work/folder" | sed 's/.*\.//' | sort | uniq -c | awk '{ printf "%s %s, ", $1, $2 }')"

source "$here/../tools/wine-env.sh"
kl_ensure_wine_prefix
kl_start_xvfb
dir="$work/run"
churn_pid="" kalinor_pid=""
cleanup() {
  [[ -n "$churn_pid" ]] && kill "$churn_pid" 2>/dev/null
  [[ -n "$kalinor_pid" ]] && kill "$kalinor_pid" 2>/dev/null
  kl_stop_xvfb
}
trap cleanup EXIT
wineserver -p 2>/dev/null || true
rm -rf "$dir"
mkdir -p "$dir"
cp "$exe" "$dir/kalinor.exe"
printf '[Pamet]\r\nCache=%s\r\n' "$cache_mb" > "$dir/kalinor.ini"

# Linux view of a process: resident size, threads, file descriptors.
linux_counts() {
  local pid=$1 rss threads fds
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
  threads=$(awk '/^Threads/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
  fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
  echo "rss_kb=${rss:-0} linux_threads=${threads:-0} fds=$fds"
}

echo "load at start: $(uptime)"
# Textures alone, held within the budget as the cache holds them, in a
# process of their own.
texture_floor="$(wine "$floor" --mb "$cache_mb" 2>/dev/null | tr -d '\r')"
echo "$texture_floor"
first="$(winepath -w "$work/folder/f001.jpg")"
wine "$dir/kalinor.exe" --startup-report "$(winepath -w "$dir/report.txt")" "$first" \
  >/dev/null 2>"$dir/stderr.txt" &
kalinor_pid=$!  # wine execs its loader: this is the Windows process's Linux process
for _ in $(seq 600); do
  grep -q '^file=' "$dir/report.txt" 2>/dev/null && break
  kill -0 "$kalinor_pid" 2>/dev/null || break
  sleep 0.05
done
grep -q '^file=' "$dir/report.txt" 2>/dev/null || { echo "no startup report (first frame) within 30 s" >&2; exit 1; }
first_frame="$(linux_counts "$kalinor_pid")"
echo "first frame: $(grep -E '^(first_frame|status|format|renderer)=' "$dir/report.txt" | tr '\n' ' ')$first_frame"

# From outside: one spare file copied in per period under a name that sorts
# among the folder's files, and the oldest such file removed once more than
# eight are there.
churn() {
  local k=0 added=() spares=("$work"/spare/*)
  while :; do
    local src=${spares[$((k % ${#spares[@]}))]} name
    name="$(printf 'f%03d' $(( (k * 37) % 300 + 1 )))c$k.${src##*.}"
    cp "$src" "$dir/$name.part" && mv "$dir/$name.part" "$work/folder/$name"
    added+=("$name")
    if (( ${#added[@]} > 8 )); then rm -f "$work/folder/${added[0]}"; added=("${added[@]:1}"); fi
    k=$((k + 1))
    sleep "$(awk -v ms="$churn_ms" 'BEGIN { print ms / 1000 }')"
  done
}
churn &
churn_pid=$!

: > "$dir/samples.txt"
probe_status=0
# Each probe line is read as it comes (no filter in between that would
# buffer it), and the Linux counts are taken beside it.
wine "$probe" --turns "$turns" --interval "$interval" --at "$at" --from "$from" --close 2>"$dir/probe-stderr.txt" |
  while read -r line; do
    line=${line%$'\r'}
    case "$line" in
      turn=*) echo "$line $(linux_counts "$kalinor_pid")" >> "$dir/samples.txt" ;;
      *) echo "$line" >> "$dir/samples.txt" ;;
    esac
  done || probe_status=$?
kill "$churn_pid" 2>/dev/null; wait "$churn_pid" 2>/dev/null || true
churn_pid=""
rm -f "$work/folder"/f???c*
# The probe closed the window; the process must end on its own.
for _ in $(seq 300); do kill -0 "$kalinor_pid" 2>/dev/null || break; sleep 0.1; done
exit_code=0
if kill -0 "$kalinor_pid" 2>/dev/null; then
  echo "kalinor still running 30 s after its window was closed: killed" >&2
  kill "$kalinor_pid"
  exit_code=still-running
else
  wait "$kalinor_pid" || exit_code=$?
fi
kalinor_pid=""
crash=no
grep -qiE 'unhandled exception|page fault' "$dir/stderr.txt" && crash=yes
echo "probe exit=$probe_status kalinor exit=$exit_code crash=$crash (stderr: $dir/stderr.txt)"
echo "load at end: $(uptime)"

python3 - "$dir/samples.txt" "$first_frame" "$cache_mb" "$from" "$texture_floor" <<'EOF'
import sys
path, first_frame, cache_mb, start, floor = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
def fields(text):
    return {k: v for k, _, v in (p.partition("=") for p in text.split())}
rows, summary = [], {}
for line in open(path):
    f = fields(line)
    if "turn" in f:
        f["turn"] = int(f["turn"])
        f["seconds"] = f"{float(f.get('ms', 0)) / 1000:.1f}"
        rows.append(f)
    elif line.startswith("summary"):
        summary = f
ff, fl = fields(first_frame), fields(floor)
counts = ["handles", "listed_handles", "gdi", "user", "windows", "threads", "files", "linux_threads", "fds"]
memory = ["working_set_kb", "private_kb", "rss_kb"]
cols = ["turn", "seconds"] + counts[:7] + ["listings"] + memory + counts[7:]
names = ["turn", "seconds", "handles", "listed", "GDI", "USER", "windows", "threads", "files", "listings", "WS MB",
         "private MB", "RSS MB", "Linux thr", "fds"]
# A single sample can land on a decode in flight (its pixels, a decoder's
# thread pool: +15 threads, +50 fds for a moment): each printed turn shows
# the lowest value of each column over the samples of the 50 turns up to it.
WINDOW = 50
def resting(t):
    near = [r for r in rows if t - WINDOW < r["turn"] <= t] if t > 0 else [r for r in rows if r["turn"] == 0]
    row = next(r for r in rows if r["turn"] == t)
    out = {"turn": t, "seconds": row["seconds"], "listings": row.get("listings", "")}
    for c in counts + memory:
        values = [int(r[c]) for r in near if c in r]
        if values: out[c] = min(values)
    return out
def cell(f, c):
    v = f.get(c, "")
    return f"{v / 1024:.0f}" if c.endswith("_kb") and v != "" else str(v)
marked = [r["turn"] for r in rows if r.get("at") == "1"]
table = {t: resting(t) for t in marked}
print(f"\nlowest value over the {WINDOW} turns up to each turn (samples every 10 turns):")
print(" ".join(f"{n:>10}" for n in names))
first_row = {"turn": "1st frame", "rss_kb": int(ff.get("rss_kb", 0)), "linux_threads": ff.get("linux_threads", ""),
             "fds": ff.get("fds", "")}
print(" ".join(f"{cell(first_row, c):>10}" for c in cols))
for t in marked:
    print(" ".join(f"{cell(table[t], c):>10}" for c in cols))
late = [r for r in rows if r["turn"] >= start]
if late:
    print(f"range over all {len(late)} samples from turn {start} on: " + ", ".join(
        f"{c} {min(int(r[c]) for r in late)}..{max(int(r[c]) for r in late)}" for c in counts + memory
        if all(c in r for r in late)))
if rows and rows[-1].get("handles") == "0":
    print("(handles: GetProcessHandleCount gave 0 handles, which no live process has: not measured here; "
          "listed: the process's entries in the system handle list)")
if rows and "gdi_error" in rows[-1]:
    print(f"(GDI, USER: GetGuiResources returned 0 with error {rows[-1]['gdi_error']}: not measured here; "
          "windows: the process's top-level and child windows)")
if summary:
    print(f"probe: turns made {summary.get('turns_made')}, missed {summary.get('missed')}")
last = max(marked) if marked else 0
if start in table and last > start:
    a, b = table[start], table[last]
    print(f"\nexpectations, turn {start} -> turn {last} (figures, not asserted):")
    for c in (c for c in counts if c != "files"):
        print(f"  {c:<15} {a[c]:>6} -> {b[c]:>6}  {'flat' if a[c] == b[c] else 'changed'}")
    steps = [t for t in marked if t >= start]
    def growth(c, x, y):
        p, q = table[x][c], table[y][c]
        return 100.0 * (q - p) / p if p else float("nan")
    for c, label in [("working_set_kb", "working set"), ("rss_kb", "Linux RSS")]:
        by_step = ", ".join(f"{x}->{y} {growth(c, x, y):+.1f} %" for x, y in zip(steps, steps[1:]))
        print(f"  {label:<15} {a[c] / 1024:6.0f} -> {b[c] / 1024:6.0f} MB {growth(c, start, last):+.1f} %  "
              f"(by step: {by_step}; < 5 % expected)")
    # The trend of all samples from turn `start` on (least squares), and the
    # lowest value of each block of 200 turns: a leak shows as a steady rise
    # of both, a decode in flight as neither.
    points = [(r["turn"], int(r["rss_kb"]) / 1024) for r in late if "rss_kb" in r]
    if len(points) > 2:
        mt = sum(t for t, _ in points) / len(points)
        mv = sum(v for _, v in points) / len(points)
        slope = sum((t - mt) * (v - mv) for t, v in points) / max(1e-9, sum((t - mt) ** 2 for t, _ in points))
        blocks = {}
        for t, v in points:
            k = (t - start) // 200
            blocks[k] = min(v, blocks.get(k, v))
        print(f"  Linux RSS trend from turn {start}: {slope * 1000:+.0f} MB per 1000 turns; lowest per 200 turns: "
              + " ".join(f"{blocks[k]:.0f}" for k in sorted(blocks)) + " MB; the texture floor alone, once full, "
              f"moved between {fl.get('ws_full_low_mb', '?')} and {fl.get('ws_full_high_mb', '?')} MB")
    ff_mb = int(ff.get("rss_kb", 0)) / 1024
    plain = cache_mb + ff_mb
    floor_growth = float(fl.get("ws_end_mb", 0)) - float(fl.get("ws_before_mb", 0))
    platform = floor_growth * cache_mb / max(1.0, float(fl.get("held_mb", 0))) + ff_mb
    for c, label in [("working_set_kb", "working set"), ("rss_kb", "Linux RSS")]:
        y = b[c] / 1024
        print(f"  {label:<15} at turn {last}: {y:.0f} MB; cache budget {cache_mb} MB + first-frame RSS {ff_mb:.0f} MB"
              f" = {plain:.0f} MB ({'within' if y <= plain else 'above'}); with the texture floor's "
              f"{fl.get('growth_per_texture_byte', '?')} bytes per texture byte: {platform:.0f} MB "
              f"({'within' if y <= platform else 'above'})")
EOF
