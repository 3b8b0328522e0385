# Sourced by the scripts that run Windows programs: sets up the Wine prefix the
# project owns (created once, cached outside the clone) and, on request, a
# virtual X display.
#
#   source tools/wine-env.sh            # WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES
#   kl_start_xvfb                       # DISPLAY on a fresh Xvfb (stopped by kl_stop_xvfb)

KL_CACHE="${KALINOR_CACHE:-$HOME/.cache/kalinor}"
_kl_wine_key="$( { cat "${BASH_SOURCE[0]}"; wine --version 2>/dev/null; } | sha256sum | cut -c1-12)"
export WINEPREFIX="${KL_WINEPREFIX:-$KL_CACHE/wine-$_kl_wine_key}"
# KL_E2E_DPI=N runs the programs at N dots per inch. The system DPI is read
# once per Wine server, so it gets a prefix of its own beside the usual one.
KL_DPI="${KL_E2E_DPI:-96}"
if [[ ! "$KL_DPI" =~ ^[0-9]+$ ]]; then
  echo "[wine] KL_E2E_DPI must be a number" >&2
  KL_DPI=96
fi
if [[ "$KL_DPI" != 96 ]]; then
  export WINEPREFIX="$WINEPREFIX-dpi$KL_DPI"
fi
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs in a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# Wine 8's OpenGL path never shows Direct3D output of a child window (the
# canvas) on the X screen, so screenshots came out black. With the Vulkan
# renderer (Mesa's lavapipe) a child window falls back to a GDI present that
# does show, and device creation is 3-5x faster.
export WINE_D3D_CONFIG="${WINE_D3D_CONFIG:-renderer=vulkan}"

kl_ensure_wine_prefix() {
  [[ -f "$WINEPREFIX/.kalinor-ready" ]] && return 0
  local lock="$KL_CACHE/wine-prefix.lock"
  mkdir -p "$KL_CACHE"
  (
    flock 9
    [[ -f "$WINEPREFIX/.kalinor-ready" ]] && exit 0
    echo "[wine] creating prefix $WINEPREFIX" >&2
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    # DirectWrite has no Segoe UI here; a missing family draws nothing while
    # every call succeeds, so the UI font is mapped to one fontconfig has.
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'Noto Sans' /f >/dev/null 2>&1
    # A crashed program ends at once instead of waiting behind the debugger's
    # dialog until a time limit kills it. It then exits with code 0: the tests
    # read Wine's "wine: Unhandled ..." line on its stderr instead.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    if [[ "$KL_DPI" != 96 ]]; then
      wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$KL_DPI" /f >/dev/null 2>&1
    fi
    wineserver -w
    [[ -d "$WINEPREFIX/drive_c/windows" ]] || { echo "[wine] prefix creation failed" >&2; exit 1; }
    touch "$WINEPREFIX/.kalinor-ready"
  ) 9>"$lock"
}

KL_XVFB_PID=""
kl_start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    KL_XVFB_PID=$!
    local i
    for i in $(seq 50); do
      [[ -e "/tmp/.X11-unix/X$n" ]] && { export DISPLAY=":$n"; return 0; }
      kill -0 "$KL_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
  done
  echo "[wine] could not start Xvfb" >&2
  return 1
}

kl_stop_xvfb() {
  [[ -n "$KL_XVFB_PID" ]] && kill "$KL_XVFB_PID" 2>/dev/null
  KL_XVFB_PID=""
}
