#!/usr/bin/env bash
# The end-to-end helpers cannot pass a program that ended badly. Each case
# below is a small script that runs crash_tool.exe (a stand-in for
# kalinor.exe that fails on purpose) through the same kl_start, kl_run,
# kl_wait and kl_close every other script uses; the case must end as the
# table says: failed with the named reason, or passed for the one program
# that behaves. The crashes are real page faults under Wine, reported with
# the WINEDEBUG=-all that tools/wine-env.sh sets.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

crash_tool="$E2E_BUILD/tests/kl_crash_tool.exe"
[[ -f "$crash_tool" ]] || { fail "kl_crash_tool.exe is not built"; e2e_finish; }
[[ "$WINEDEBUG" == -all ]] || fail "the helpers are proven with WINEDEBUG=-all, not '$WINEDEBUG'"

# name | expected exit code of the case | text its output must hold | the case's body
cases=(
  "behaves|0|all checks passed|kl_start --exe \"\$tool\" ok; wait_window 30000 || fail 'no window'; kl_close \$E2E_LAST_PID"
  "crash at start|1|crashed|kl_run --exe \"\$tool\" crash"
  "crash while closing|1|crashed|kl_start --exe \"\$tool\" crash-on-close; wait_window 30000 || fail 'no window'; kl_close \$E2E_LAST_PID"
  "crash of another thread|1|crashed|kl_start --exe \"\$tool\" crash-thread; kl_wait \$E2E_LAST_PID 0 30"
  "crash in a subshell|1|crashed|kl_run --exe \"\$tool\" crash & p=\$!; wait \$p"
  "crash never waited for|1|crashed|kl_start --exe \"\$tool\" crash; wait_for 20 grep -q Unhandled \$E2E_WORK/logs/kl_crash_tool.*"
  "alive after its close|1|still running|kl_start --exe \"\$tool\" ignore-close; wait_window 30000 || fail 'no window'; kl_close \$E2E_LAST_PID"
  "left running|1|still running at the end|kl_start --exe \"\$tool\" ignore-close; wait_window 30000 || fail 'no window'"
  "wrong exit code|1|exit code 3, expected 0|kl_run --exe \"\$tool\" exit 3"
  "expected exit code|0|all checks passed|kl_run --exe \"\$tool\" --expect 3 exit 3"
  "skip|77|SKIP: no corpus|e2e_skip 'no corpus'"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name expected text body <<< "$entry"
  script="$E2E_WORK/case.sh"
  {
    echo "source '$E2E_ROOT/tests/e2e/lib/e2e_common.bash' '$E2E_BUILD'"
    echo "cp '$crash_tool' \"\$E2E_WORK/app/\"; tool=\"\$E2E_WORK/app/kl_crash_tool.exe\""
    echo "$body"
    echo "e2e_finish"
  } > "$script"
  output="$(bash "$script" 2>&1)"
  rc=$?
  if [[ "$rc" == "$expected" ]] && grep -qF -- "$text" <<< "$output"; then
    pass "$name: exit code $rc, \"$text\""
  else
    fail "$name: exit code $rc (expected $expected), output:"
    sed 's/^/    /' <<< "$output" >&2
  fi
done
e2e_finish
