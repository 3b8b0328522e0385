#!/usr/bin/env bash
# Runs a Windows program under the project's Wine prefix with a watchdog, so a
# modal box or a hang can never stall a test run. Used as CTest's emulator.
#   KL_RUN_TIMEOUT  seconds before the program is killed (default 600)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
kl_ensure_wine_prefix || exit 1
timeout --kill-after=10 "${KL_RUN_TIMEOUT:-600}" wine "$@"
rc=$?
[[ $rc == 124 || $rc == 137 ]] && echo "[wine] watchdog: $1 killed after ${KL_RUN_TIMEOUT:-600} s" >&2
exit $rc
