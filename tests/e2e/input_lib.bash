# Shared by the end-to-end scripts of paging, animation and the navigation
# benchmark (sourced, not run: CTest runs only the *.sh files). Each script
# gets the build folder as its argument, starts kalinor.exe under Wine on a
# virtual X display of its own and drives it with xdotool (XTEST keys and
# wheel), reading the window title with xdotool and the canvas through
# screenshots.
#
# The program runs as a private copy with an empty "kalinor.ini" beside it
# (portable mode), so every run starts from the default settings and no other
# settings file is touched. Only the processes a script started are ended
# (by their ids; never the shared wineserver).

E2E_BUILD="${1:?usage: bash script.sh BUILD_FOLDER}"
E2E_EXE="$E2E_BUILD/kalinor.exe"
E2E_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$E2E_HERE/../../tools/wine-env.sh"
export KL_XVFB_PID

E2E_PID=""
E2E_WIN=""
E2E_FAILED=0

fail() {
  echo "FAIL: $*" >&2
  E2E_FAILED=1
}

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

e2e_init() {
  [[ -f "$E2E_EXE" ]] || { echo "SKIP: no $E2E_EXE" >&2; exit 0; }
  for tool in xdotool import convert Xvfb xwininfo; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing" >&2; exit 0; }
  done
  kl_ensure_wine_prefix || exit 1
  kl_start_xvfb || exit 1
  wineserver -p 2>/dev/null || true
  E2E_TMP="$(mktemp -d)"
  mkdir -p "$E2E_TMP/app"
  cp "$E2E_EXE" "$E2E_TMP/app/kalinor.exe"
  : > "$E2E_TMP/app/kalinor.ini"
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  e2e_kill
  kl_stop_xvfb
  [[ -n "${E2E_TMP:-}" ]] && rm -rf "$E2E_TMP"
}

winpath() { winepath -w "$1" 2>/dev/null; }

# Starts the program with the given arguments and waits (20 s at most) for its
# window, whose X id goes to E2E_WIN.
e2e_start() {
  E2E_WIN=""
  wine "$E2E_TMP/app/kalinor.exe" "$@" >"$E2E_TMP/wine.log" 2>&1 &
  E2E_PID=$!
  local i
  for i in $(seq 200); do
    E2E_WIN="$(xdotool search --name 'Kalinor 1\.4\.19$' 2>/dev/null | head -1)"
    [[ -n "$E2E_WIN" ]] && return 0
    kill -0 "$E2E_PID" 2>/dev/null || break
    sleep 0.1
  done
  fail "no Kalinor window appeared"
  return 1
}

# Waits for the process started by e2e_start to end (at most $1 seconds); its
# exit code goes to E2E_EXIT (124 on time-out).
e2e_wait_exit() {
  local limit=$1 i
  E2E_EXIT=124
  for i in $(seq $((limit * 10))); do
    if ! kill -0 "$E2E_PID" 2>/dev/null; then
      wait "$E2E_PID"
      E2E_EXIT=$?
      E2E_PID=""
      return 0
    fi
    sleep 0.1
  done
  return 1
}

e2e_kill() {
  [[ -z "$E2E_PID" ]] && return 0
  if kill -0 "$E2E_PID" 2>/dev/null; then
    e2e_key Escape 2>/dev/null
    e2e_wait_exit 5 || { kill "$E2E_PID" 2>/dev/null; wait "$E2E_PID" 2>/dev/null; }
  fi
  E2E_PID=""
}

e2e_title() { xdotool getwindowname "$E2E_WIN" 2>/dev/null; }

# Waits until the title matches the extended regular expression (5 s by default).
e2e_wait_title() {
  local pattern=$1 limit=${2:-5} i
  for i in $(seq $((limit * 20))); do
    e2e_title | grep -Eq -- "$pattern" && return 0
    sleep 0.05
  done
  echo "  title is: $(e2e_title)" >&2
  return 1
}

# Without a window manager the X input focus is PointerRoot: keys go to the
# window under the pointer. The pointer goes to the middle of the window
# first (it may have moved or changed its size).
e2e_point_at_window() {
  local x y w h
  read -r x y w h < <(xdotool getwindowgeometry --shell "$E2E_WIN" 2>/dev/null |
    awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2}END{print x, y, w, h}')
  [[ -n "$h" ]] && xdotool mousemove $((x + w / 2)) $((y + h / 2))
}

e2e_key() {
  e2e_point_at_window
  xdotool key --clearmodifiers "$@"
}

# Where the canvas's pixels can be read depends on Wine's Direct3D renderer:
# with Vulkan (tools/wine-env.sh) the canvas is drawn inside the top-level X
# window and a screenshot of the screen shows it; with OpenGL it is drawn into
# an X window of its own that is never composited into the top-level window
# (the largest unnamed X window at the absolute position (-1, -1)). The X id
# of the latter, when there is one.
e2e_canvas_window() {
  xwininfo -root -tree 2>/dev/null | awk '
    /has no name/ && $NF == "+-1+-1" {
      split($(NF-1), g, /[x+]/)
      if (g[1] * g[2] > best) { best = g[1] * g[2]; id = $1 }
    }
    END { if (best >= 10000) print id }'
}

# The canvas's rectangle on the screen, "x y width height": from window_tool
# when it is built, else the window less the 36 px toolbar.
e2e_canvas_rect() {
  local tool="$E2E_BUILD/tests/kl_window_tool.exe"
  if [[ -f "$tool" ]]; then
    wine "$tool" info "$(basename "$E2E_TMP")" 2>/dev/null | tr -d '\r' | awk -F'[=x,]' '
      /^canvas=/{w=$2; h=$3} /^canvas_origin=/{x=$2; y=$3} END{if (h) print x, y, w, h}'
    return
  fi
  xdotool getwindowgeometry --shell "$E2E_WIN" 2>/dev/null |
    awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2}END{print x, y + 36, w, h - 36}'
}

# A screenshot of the canvas into the file $1.
e2e_canvas_shot() {
  local id x y w h
  id="$(e2e_canvas_window)"
  if [[ -n "$id" ]]; then
    import -window "$id" "$1" 2>/dev/null
    return
  fi
  read -r x y w h < <(e2e_canvas_rect)
  [[ -n "$h" ]] && import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1" 2>/dev/null
}

# "width height" of a picture.
e2e_size() { identify -format '%w %h\n' "$1" 2>/dev/null; }

# "r,g,b" of the pixel (x, y) of a picture, 0-255 each.
e2e_pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info: 2>/dev/null
}

# Whether "r,g,b" is within 40 of the expected "r,g,b" per channel (JPEG and
# resampling move colours a little).
e2e_near() {
  local IFS=,
  local a=($1) b=($2) i
  [[ ${#a[@]} -eq 3 ]] || return 1
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    ((d < 0)) && d=$((-d))
    ((d <= 40)) || return 1
  done
}

# Posts a window message to this script's Kalinor window from a second
# Windows process (made once with the cross compiler): e2e_post MESSAGE
# WPARAM LPARAM. The window is the one whose program runs from this script's
# folder: the wineserver is shared with other Kalinor runs.
e2e_post() {
  local tool="$E2E_TMP/post_message.exe"
  if [[ ! -f "$tool" ]]; then
    cat >"$E2E_TMP/post_message.c" <<'EOF'
#include <windows.h>
#include <stdlib.h>
#include <wchar.h>
static const wchar_t* g_match;
static HWND g_found;
static BOOL CALLBACK Visit(HWND w, LPARAM unused) {
  wchar_t name[64] = {0}, path[1024] = {0};
  DWORD pid = 0, size = 1024;
  (void)unused;
  GetClassNameW(w, name, 64);
  if (wcscmp(name, L"Kalinor.Viewer") != 0) return TRUE;
  GetWindowThreadProcessId(w, &pid);
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (p && QueryFullProcessImageNameW(p, 0, path, &size) && wcsstr(path, g_match)) g_found = w;
  if (p) CloseHandle(p);
  return g_found == NULL;
}
int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  g_match = argv[1];
  EnumWindows(Visit, 0);
  if (!g_found) return 3;
  return PostMessageW(g_found, (UINT)wcstoul(argv[2], 0, 0), (WPARAM)wcstoull(argv[3], 0, 0),
                      (LPARAM)wcstoll(argv[4], 0, 0)) ? 0 : 1;
}
EOF
    x86_64-w64-mingw32-gcc -O1 -municode -o "$tool" "$E2E_TMP/post_message.c" || return 1
  fi
  wine "$tool" "$(basename "$E2E_TMP")" "$@" >/dev/null 2>&1
}

e2e_finish() {
  e2e_kill
  if ((E2E_FAILED)); then
    echo "FAILED"
    exit 1
  fi
  echo "PASSED"
  exit 0
}
