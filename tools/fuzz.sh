#!/usr/bin/env bash
# Builds every libFuzzer target natively with clang, ASan and UBSan in
# build/fuzz and runs each one, seeded from the shared corpus (KL_CORPUS, or
# ../shared/corpus beside the clone) and from its own seeds in
# tests/fuzz/seeds/TARGET:
#   tools/fuzz.sh [-t SECONDS] [-r RUNS] [-j PARALLEL] [--regress] [--build-only] [--summary] [TARGET...]
# -t  seconds per target (KL_FUZZ_SECONDS, default 60; 3 with --regress)
# -r  executions per target, the run ends at whichever limit comes first
#     (KL_FUZZ_RUNS, default none)
# -j  targets run at once (KL_FUZZ_JOBS, default 1)
# --regress  the short run of CI: each target runs over its seeds and then
#     mutates them for the few seconds in a scratch corpus that is thrown away
# --summary  only the table of the last runs, from their logs
# Without TARGET every target runs; KL_FUZZ_BUILD names another build folder.
# Each target keeps what it found in build/fuzz/corpus/TARGET for the next
# run. A crash, a leak, a time-out (10 s on one input) or an out-of-memory
# (2 GB) stops that target, leaves the input in build/fuzz/artifacts/TARGET
# and makes the script exit 1. The table at the end gives each target's
# executions, exec/s, coverage (libFuzzer's cov: and ft:) and corpus size;
# the full logs are in build/fuzz/logs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KL_FUZZ_BUILD:-$ROOT/build/fuzz}"
SECONDS_PER_TARGET="${KL_FUZZ_SECONDS:-}"
RUNS="${KL_FUZZ_RUNS:-}"
JOBS="${KL_FUZZ_JOBS:-1}"
REGRESS=0; BUILD_ONLY=0; SUMMARY=0; TARGETS=()
while (( $# )); do
  case "$1" in
    -t) SECONDS_PER_TARGET="$2"; shift ;;
    -r) RUNS="$2"; shift ;;
    -j) JOBS="$2"; shift ;;
    --regress) REGRESS=1 ;;
    --build-only) BUILD_ONLY=1 ;;
    --summary) SUMMARY=1 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) TARGETS+=("$1") ;;
  esac
  shift
done
(( REGRESS )) && SECONDS_PER_TARGET="${SECONDS_PER_TARGET:-3}"
SECONDS_PER_TARGET="${SECONDS_PER_TARGET:-60}"

# One line of the table from a target's log: the last status line libFuzzer printed.
summary_line() {
  local t="$1" rc="$2" log="$BUILD/logs/$1.log" line runs cov ft corp eps verdict
  if [[ ! -f "$log" ]]; then
    printf '%-22s %12s %9s %7s %8s %14s  %s\n' "$t" - - - - - "not run"
    return
  fi
  line="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  eps="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")"
  corp="$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$line")"
  # A run still going has only its status lines.
  [[ -n "$runs" ]] || runs="$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$line")"
  [[ -n "$eps" ]] || eps="$(sed -n 's/.* exec\/s: \([0-9]*\).*/\1/p' <<<"$line")"
  verdict=ok
  if [[ -z "$rc" ]]; then verdict=running
  elif (( rc != 0 )); then verdict="FAILED (rc $rc, see logs/$t.log)"; fi
  printf '%-22s %12s %9s %7s %8s %14s  %s\n' "$t" "${runs:-?}" "${eps:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$verdict"
}

print_table() {
  local t rc status=0
  printf '%-22s %12s %9s %7s %8s %14s  %s\n' target executions exec/s cov ft corpus result
  for t in "$@"; do
    rc="$(cat "$BUILD/logs/$t.rc" 2>/dev/null || true)"
    [[ "$rc" == 0 ]] || status=1
    summary_line "$t" "$rc"
  done
  return $status
}

all_targets() { sed -n 's/^ *\([a-z_]*_fuzz\)=tests\/fuzz\/.*/\1/p' "$ROOT/cmake/Native.cmake"; }
if (( SUMMARY )); then
  (( ${#TARGETS[@]} )) || mapfile -t TARGETS < <(all_targets)
  print_table "${TARGETS[@]}"
  exit
fi

# --- packages and the build --------------------------------------------------
PACKAGES=(clang libclang-rt-14-dev cmake ninja-build pkg-config libfmt-dev libgtest-dev zlib1g-dev libtiff-dev liblcms2-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if (( ${#missing[@]} )); then
  echo "[fuzz] apt: ${missing[*]}" >&2
  SUDO=""; [[ "$(id -u)" != 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

echo "[fuzz] building build/fuzz (clang, libFuzzer, ASan + UBSan)" >&2
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKL_NATIVE=ON -DKL_FUZZ=ON \
  -DKL_SANITIZE=address,undefined -DBUILD_TESTING=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" -j "${KL_BUILD_JOBS:-8}"

# The targets are the *_fuzz programs the build lists (cmake/Native.cmake).
mapfile -t ALL < <(all_targets)
(( ${#TARGETS[@]} )) || TARGETS=("${ALL[@]}")
for t in "${TARGETS[@]}"; do
  [[ -x "$BUILD/$t" ]] || { echo "[fuzz] no target $t (have: ${ALL[*]})" >&2; exit 2; }
done
(( BUILD_ONLY )) && exit 0

# --- seeds -------------------------------------------------------------------
CORPUS="${KL_CORPUS:-$ROOT/../shared/corpus}"
if [[ -d "$CORPUS" ]]; then
  CORPUS="$(cd "$CORPUS" && pwd)"
else
  echo "[fuzz] no shared corpus at $CORPUS: the targets start from their own seeds" >&2
  CORPUS=""
fi

# The corpus folders whose files reach a target's parser.
corpus_folders() {
  case "$1" in
    detect_fuzz) echo . ;;
    exif_fuzz) echo jpeg tiff raw webp heif avif png jxl ;;
    exif_rewrite_fuzz) echo jpeg tiff raw ;;
    icc_fuzz) echo jpeg png tiff webp ;;
    psd_fuzz) echo psd ;;
    tga_fuzz) echo tga ;;
    dds_fuzz) echo dds ;;
    tiff_fuzz) echo tiff ;;
    gif_layout_fuzz) echo gif ;;
    jpeg_layout_fuzz) echo jpeg ;;
  esac
}

seed_dirs() {
  local t="$1" f
  [[ -d "$ROOT/tests/fuzz/seeds/${t%_fuzz}" ]] && echo "$ROOT/tests/fuzz/seeds/${t%_fuzz}"
  [[ -n "$CORPUS" ]] || return 0
  for f in $(corpus_folders "$t"); do
    [[ -d "$CORPUS/$f" ]] && echo "$CORPUS/$f"
  done
  return 0
}

# --- runs --------------------------------------------------------------------
mkdir -p "$BUILD/logs" "$BUILD/artifacts"
SCRATCH=""
if (( REGRESS )); then
  SCRATCH="$(mktemp -d /tmp/kl-fuzz.XXXXXX)"
  trap 'rm -rf "$SCRATCH"' EXIT
fi

run_target() {
  local t="$1" work="$BUILD/corpus/$1" dict="$ROOT/tests/fuzz/${1%_fuzz}.dict" args=()
  (( REGRESS )) && work="$SCRATCH/$t"
  mkdir -p "$work" "$BUILD/artifacts/$t"
  args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$BUILD/artifacts/$t/")
  [[ -n "$RUNS" ]] && args+=(-runs="$RUNS")
  [[ -f "$dict" ]] && args+=(-dict="$dict")
  mapfile -t seeds < <(seed_dirs "$t")
  # Inputs beyond 1 MB only slow the mutations down; the parsers' limits are
  # reached by the smaller files and by the mutator's growth. The rewrites
  # read a JPEG's first 64 KB segment: inputs cut to 128 KB ran at 1300 exec/s
  # against 500 with 1 MB.
  local max_len=1048576
  [[ "$t" == exif_rewrite_fuzz ]] && max_len=131072
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$BUILD/$t" "${args[@]}" -max_len="$max_len" "$work" "${seeds[@]}" >"$BUILD/logs/$t.log" 2>&1
}

status=0
for t in "${TARGETS[@]}"; do
  while (( $(jobs -rp | wc -l) >= JOBS )); do wait -n || true; done
  echo "[fuzz] $t: ${SECONDS_PER_TARGET} s${RUNS:+ or $RUNS runs}" >&2
  rm -f "$BUILD/logs/$t.rc"
  ( rc=0; run_target "$t" || rc=$?; echo "$rc" >"$BUILD/logs/$t.rc" ) &
done
wait
print_table "${TARGETS[@]}" || status=1
for t in "${TARGETS[@]}"; do
  [[ "$(cat "$BUILD/logs/$t.rc" 2>/dev/null)" == 0 ]] && continue
  echo "[fuzz] --- $t: the end of logs/$t.log ---" >&2
  tail -40 "$BUILD/logs/$t.log" >&2
done
exit $status
