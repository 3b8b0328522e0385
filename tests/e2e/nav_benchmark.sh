#!/usr/bin/env bash
# The navigation benchmark ("--nav-benchmark"): over a folder of 10 files with
# a count of 30 it stops after the last file with 9 samples, writes its file
# and closes (exit code 0) without saving the settings; with an interval
# shorter than the decoding of 24 MP photos, targets not shown in time are
# samples (0.000, cached flag, 0). That second run turns preloading ahead off:
# with eight workers decoding ahead, a fast machine can have every neighbour
# ready before the slow software draw of the previous one ends, and then no
# target is ever late.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"
: > "$E2E_INI"

mkdir -p "$E2E_WORK/small" "$E2E_WORK/photos"
for i in $(seq 1 10); do
  convert -size 400x300 "xc:rgb($((i * 20)),90,$((250 - i * 20)))" -quality 90 "$E2E_WORK/small/img$i.jpg"
done
make_photo() {
  convert -size 750x500 -seed "$2" plasma:fractal -blur 0x1 -resize '6000x4000!' -attenuate 0.3 +noise Gaussian \
    -quality 90 "$1/photo$2.jpg"
}
export -f make_photo
seq 1 10 | xargs -P "$(nproc)" -I{} bash -c "make_photo '$E2E_WORK/photos' {}"

samples() { grep -cE '^sample=[0-9]+\.[0-9]{3},[01],[01]$' "$1"; }

out="$E2E_WORK/small.txt"
kl_start --nav-benchmark "$(winpath "$out")" --nav-count 30 "$(winpath "$E2E_WORK/small/img1.jpg")"
check "the benchmark closes the window by itself with exit code 0" kl_wait "$E2E_LAST_PID" 0 60
check "the file names interval, files, threads and renderer" \
  grep -Pzq '^interval=400\nfiles=10\nthreads=[2-8]\nrenderer=(warp|hardware)\n(sample=.*\n){9}$' "$out"
check "10 files, count 30: 9 samples" test "$(samples "$out")" = 9
# Whether a target is drawn before the next tick depends on the machine (a
# loaded 2-core one may miss some); what must hold everywhere: samples are
# taken (at least one target was drawn), a drawn one has its time and a
# missed one is (0.000, flag, 0).
check "small images: samples are taken" grep -qE '^sample=[0-9.]+,[01],1$' "$out"
check "small images: a drawn sample has its time, a missed one 0.000" \
  awk -F'[=,]' '/^sample=/ { if (($4 == 1) != ($2 > 0)) bad = 1 } END { exit bad }' "$out"
check "no settings saved" test ! -s "$E2E_INI"

out="$E2E_WORK/photos.txt"
printf '[Pamet]\r\nPrednacitatVpred=0\r\n' > "$E2E_INI"
cp "$E2E_INI" "$E2E_WORK/ini.before"
kl_start --nav-benchmark "$(winpath "$out")" --nav-interval 5 "$(winpath "$E2E_WORK/photos/photo1.jpg")"
check "the fast benchmark closes too" kl_wait "$E2E_LAST_PID" 0 60
check "9 samples" test "$(samples "$out")" = 9
check "the settings file is left as it was" cmp -s "$E2E_WORK/ini.before" "$E2E_INI"
check "targets not shown within 5 ms are (0.000, flag, 0)" grep -qE '^sample=0\.000,[01],0$' "$out"
check "only unshown samples are 0.000" bash -c "! grep -E '^sample=0\\.000,[01],1$|^sample=[0-9.]*[1-9][0-9.]*,[01],0$' '$out'"
echo "--- $out"; cat "$out"
e2e_finish
