#!/usr/bin/env bash
# The release files as a user meets them, under Wine: tools/package.sh makes
# the installer and the portable zip from this build's kalinor.exe (twice:
# the zip must come out the same, byte for byte), then
#  - setup /S installs into %LOCALAPPDATA%\Programs\Kalinor with its
#    shortcut, its uninstall entry and the file types, which are exactly what
#    "--registrovat" of the same executable writes in a second, fresh prefix;
#  - the installed copy opens a photo, keeps its settings in %APPDATA% and
#    its file-type page speaks of an installed copy;
#  - setup over an older version keeps the settings, the thumbnails and the
#    ticked types (a type taken out stays out, with all its values gone);
#  - a running installed Kalinor is closed by setup; one that cannot answer
#    makes setup end with exit code 2 and change nothing;
#  - the silent uninstaller leaves no file, key or shortcut of the program,
#    keeps other programs' values under the same keys and the user's
#    settings and thumbnails; the uninstaller's box removes those too;
#  - the zip unpacked into a new folder runs portable: a changed setting
#    lands in its kalinor.ini and nothing in the user's profile.
# It also leaves a screenshot of the Viewer and one of the Browser in
# BUILD/screenshots for the README.
#
# Self-contained on purpose: of the e2e library it uses pass, fail and
# e2e_finish only.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

BUILD="$(cd "$1" && pwd)"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/tools/wine-env.sh"
# The Start-menu shortcut would make Wine's menu builder write .desktop files
# outside the prefix.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
WORK="$(mktemp -d /tmp/kl-installer.XXXXXX)"
MATCH="$(basename "$WORK")"
SHOTS="$BUILD/screenshots"
mkdir -p "$SHOTS"
touch "$WORK/start"

check() {  # what actual expected
  if [[ "$2" == "$3" ]]; then pass "$1"; else fail "$1: got '$2', expected '$3'"; fi
}
itool() { wine "$BUILD/tests/kl_integration_tool.exe" "$@" 2>/dev/null | tr -d '\r'; }
wtool() { wine "$BUILD/tests/kl_window_tool.exe" "$@" 2>/dev/null | tr -d '\r'; }
poll() {  # seconds command...: until the command succeeds
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    "${@:2}" && return 0
    sleep 0.1
  done
  return 1
}
absent() { [[ ! -e "$1" ]]; }
win_env() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null | sed 's:/$::'; }
key_exists() { wine reg query "$1" >/dev/null 2>&1; }

LOCAL_WIN="$(win_env LOCALAPPDATA)"
ROAMING="$(unix_path "$(win_env APPDATA)")"
LOCAL="$(unix_path "$LOCAL_WIN")"
TEMP_DIR="$(unix_path "$(win_env TEMP)")"
INSTDIR_WIN="$LOCAL_WIN\\Programs\\Kalinor"
INSTDIR="$LOCAL/Programs/Kalinor"
SHORTCUT="$ROAMING/Microsoft/Windows/Start Menu/Programs/Kalinor.lnk"
SETTINGS="$ROAMING/Kalinor"
THUMBS="$LOCAL/Kalinor/Nahledy"
UNINSTALL='Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalinor'
INSTALLED_MATCH='Programs\Kalinor'
DRIVE_C="$(unix_path 'C:\')"
[[ -n "$LOCAL" && -n "$ROAMING" && -n "$DRIVE_C" ]] || { fail "no profile folders in the prefix"; e2e_finish; }
# The photos lie in a folder of the prefix's drive C:, so that the Browser's
# screenshot shows a Windows folder tree (the profile's Pictures folder is a
# link out of the prefix).
FOTO_WIN='C:\Fotky\Dovolená'
FOTO="$DRIVE_C/Fotky/Dovolená"
rm -rf "$(dirname "$FOTO")"
mkdir -p "$FOTO"

KPIDS=()        # the time limits of the programs started here (they pass a kill on)
STOPPED_PID=""  # a Kalinor held stopped
cleanup() {
  local pid
  [[ -n "$STOPPED_PID" ]] && kill -CONT "$STOPPED_PID" 2>/dev/null
  for pid in "${KPIDS[@]}"; do kill "$pid" 2>/dev/null; done
  [[ -d "$WORK/prefix2" ]] && WINEPREFIX="$WORK/prefix2" wineserver -k 2>/dev/null
  wine reg delete 'HKCU\Software\Classes\.jpg\OpenWithProgids' /v Jiny.Prohlizec.jpg /f >/dev/null 2>&1
  wine reg delete 'HKCU\Software\RegisteredApplications' /v JinyProgram /f >/dev/null 2>&1
  rm -rf "$WORK" "$(dirname "$FOTO")"
  if declare -F e2e_cleanup >/dev/null; then e2e_cleanup; fi
}
trap cleanup EXIT

# A photo to open: from the corpus when there is one, else drawn.
corpus="${KL_CORPUS:-}"
for candidate in "$ROOT/../shared/corpus" "$ROOT/../../shared/corpus"; do
  [[ -z "$corpus" && -d "$candidate/jpeg" ]] && corpus="$candidate"
done
photos=(av1-avif_kimono.jpg exif-samples_DSCN0010.jpg exif-samples_nikon-e950.jpg exif-samples_jolla.jpg
  exif-samples_Canon_40D.jpg exif-samples_fujifilm-dx10.jpg)
n=1
for p in "${photos[@]}"; do
  if [[ -n "$corpus" && -f "$corpus/jpeg/$p" ]]; then
    cp "$corpus/jpeg/$p" "$FOTO/fotka$n.jpg"
  else
    convert -size 640x400 -seed "$n" plasma:fractal "$FOTO/fotka$n.jpg"
  fi
  n=$((n + 1))
done
PHOTO_WIN="$FOTO_WIN\\fotka1.jpg"

# --- The release files ---------------------------------------------------------------------
VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
package() {
  KL_HOST_BUILD="$BUILD/package-host" "$ROOT/tools/package.sh" "$BUILD/kalinor.exe" \
    "$BUILD/resources/icons/app.ico" "$VERSION" "$1" > "$WORK/package.log" 2>&1
}
if ! package "$WORK/a" || ! package "$WORK/b"; then
  fail "tools/package.sh failed:"; tail -n 20 "$WORK/package.log" >&2
  e2e_finish
fi
SETUP="$WORK/a/kalinor-$VERSION-setup.exe"
ZIP="$WORK/a/kalinor-$VERSION-portable.zip"
check "zip of two packagings" "$(sha256sum < "$ZIP")" "$(sha256sum < "$WORK/b/kalinor-$VERSION-portable.zip")"
check "setup of two packagings" "$(sha256sum < "$SETUP")" "$(sha256sum < "$WORK/b/kalinor-$VERSION-setup.exe")"
EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}"  # as tools/package.sh dates the files
zip_report="$(python3 - "$ZIP" "$EPOCH" "$BUILD/kalinor.exe" <<'EOF'
import sys, time, zipfile
z = zipfile.ZipFile(sys.argv[1])
t = time.gmtime(int(sys.argv[2]))
dos = t[:5] + (t[5] - t[5] % 2,)
for i in z.infolist():
    print(i.filename, "utf8" if i.flag_bits & 0x800 else "ascii", "dated" if i.date_time == dos else i.date_time,
          "no-extra" if not i.extra else "extra")
print("exe", "same" if z.read("kalinor.exe") == open(sys.argv[3], "rb").read() else "differs")
ini = z.read("kalinor.ini").decode("utf-8").split("\r\n")
print("ini", ini[0])
text = z.read("ČTI MĚ.txt")
print("text", "bom" if text.startswith(b"\xef\xbb\xbf") else "no-bom",
      "crlf" if b"\n" not in text.replace(b"\r\n", b"") else "bare-lf")
EOF
)"
check "zip entries" "$zip_report" "kalinor.exe ascii dated no-extra
kalinor.ini ascii dated no-extra
ČTI MĚ.txt utf8 dated no-extra
exe same
ini ; Nastavení prohlížeče Kalinor (UTF-8). Změny se projeví při dalším spuštění.
text bom crlf"

# --- A prefix without any earlier installation --------------------------------------------
if [[ -f "$INSTDIR/uninstall.exe" ]]; then  # a run that died half-way; runs in place and waits
  timeout 60 wine "$INSTDIR/uninstall.exe" /S "_?=$INSTDIR_WIN" >/dev/null 2>&1
fi
rm -rf "$INSTDIR" "$SETTINGS" "$LOCAL/Kalinor" "$SHORTCUT"
wine reg delete "HKCU\\$UNINSTALL" /f >/dev/null 2>&1
# Other programs' values under the keys the registration shares.
wine reg add 'HKCU\Software\Classes\.jpg\OpenWithProgids' /v Jiny.Prohlizec.jpg /t REG_NONE /f >/dev/null 2>&1
wine reg add 'HKCU\Software\RegisteredApplications' /v JinyProgram /t REG_SZ /d 'Software\Jiny\Capabilities' /f >/dev/null 2>&1
dump() {
  itool dump 'Software\Classes' 'Software\Kalinor' 'Software\RegisteredApplications' \
    'Software\Microsoft\Windows\CurrentVersion\Uninstall' | LC_ALL=C sort
}
dump > "$WORK/before.txt"
check "nothing of Kalinor before installing" "$(grep -ci kalinor "$WORK/before.txt")" 0

# --- Silent install -------------------------------------------------------------------------
timeout 120 wine "$SETUP" /S >/dev/null 2>&1
check "setup /S exit code" "$?" 0
cmp -s "$INSTDIR/kalinor.exe" "$BUILD/kalinor.exe" && pass "kalinor.exe installed" || fail "no kalinor.exe in $INSTDIR"
[[ -f "$INSTDIR/uninstall.exe" ]] && pass "uninstaller beside it" || fail "no uninstall.exe"
[[ -f "$SHORTCUT" ]] && pass "Start-menu shortcut" || fail "no shortcut $SHORTCUT"
check "desktop files outside the prefix" \
  "$(find "$HOME/.local/share/applications" "$HOME/.config/menus" -newer "$WORK/start" -iname '*kalinor*' 2>/dev/null)" ""
dump > "$WORK/installed.txt"
entry="$(grep -F "HKCU\\$UNINSTALL|" "$WORK/installed.txt")"
size_kb="$(sed -n 's/.*|EstimatedSize|REG_DWORD|//p' <<< "$entry")"
files_kb=$(( $(cat "$INSTDIR"/* | wc -c) / 1024 ))
(( size_kb >= files_kb - 1 && size_kb <= files_kb + 1 )) && pass "EstimatedSize $size_kb kB" ||
  fail "EstimatedSize $size_kb kB for $files_kb kB of files"
k="HKCU\\$UNINSTALL"
check "uninstall entry" "$(sed 's/|EstimatedSize|REG_DWORD|.*/|EstimatedSize|REG_DWORD|n/' <<< "$entry")" "$k|DisplayIcon|REG_SZ|$INSTDIR_WIN\\kalinor.exe,0
$k|DisplayName|REG_SZ|Kalinor
$k|DisplayVersion|REG_SZ|$VERSION
$k|EstimatedSize|REG_DWORD|n
$k|InstallLocation|REG_SZ|$INSTDIR_WIN
$k|NoModify|REG_DWORD|1
$k|NoRepair|REG_DWORD|1
$k|Publisher|REG_SZ|Kalinor
$k|QuietUninstallString|REG_SZ|\"$INSTDIR_WIN\\uninstall.exe\" /S
$k|UninstallString|REG_SZ|\"$INSTDIR_WIN\\uninstall.exe\""
check "installer's own value" "$(grep -F 'HKCU\Software\Kalinor|' "$WORK/installed.txt")" \
  "HKCU\\Software\\Kalinor|InstallDir|REG_SZ|$INSTDIR_WIN"

# --- The same file types as "--registrovat" of the installed executable, in a fresh prefix --
LC_ALL=C comm -13 "$WORK/before.txt" "$WORK/installed.txt" | grep -vF -e "HKCU\\$UNINSTALL|" \
  -e 'HKCU\Software\Kalinor|InstallDir|' > "$WORK/by-setup.txt"
P2="$WORK/prefix2"
p2() { WINEPREFIX="$P2" "$@"; }
p2 wineboot -i >/dev/null 2>&1
p2 wineserver -p 2>/dev/null
exe2="$(p2 winepath -u "$INSTDIR_WIN" 2>/dev/null | sed 's:/$::')"
mkdir -p "$exe2"
cp "$INSTDIR/kalinor.exe" "$exe2/kalinor.exe"
p2_dump() { p2 wine "$BUILD/tests/kl_integration_tool.exe" dump 'Software\Classes' 'Software\Kalinor' \
  'Software\RegisteredApplications' 2>/dev/null | tr -d '\r' | LC_ALL=C sort; }
p2_dump > "$WORK/p2-before.txt"
p2 timeout 90 wine "$exe2/kalinor.exe" --registrovat >/dev/null 2>&1 & rpid=$!
# Wine's classes root has no per-user ProgIDs, so the default-program step
# finds no candidates and says so; the registration is written before it.
p2 wine "$BUILD/tests/kl_integration_tool.exe" box "$INSTALLED_MATCH" 30000 ok >/dev/null 2>&1
wait "$rpid"
p2_dump | LC_ALL=C comm -13 "$WORK/p2-before.txt" - > "$WORK/by-registrovat.txt"
p2 wineserver -k 2>/dev/null
rm -rf "$P2"
if [[ -s "$WORK/by-setup.txt" ]] && diff "$WORK/by-registrovat.txt" "$WORK/by-setup.txt" > "$WORK/diff.txt"; then
  pass "setup's file types = --registrovat's: $(wc -l < "$WORK/by-setup.txt") values"
else
  fail "setup's file types differ from --registrovat's (< --registrovat, > setup):"; head -n 20 "$WORK/diff.txt" >&2
fi

# --- The installed copy opens a photo --------------------------------------------------------
# FILE: starts the installed copy and waits for its window; the pid of the
# time limit in KPID, the program's own (wine execs into it) in KALINOR_PID.
start_installed() {
  timeout --kill-after=5 120 wine "$INSTDIR/kalinor.exe" "$@" >/dev/null 2>&1 &
  KPID=$!
  KPIDS+=("$KPID")
  wtool wait "$INSTALLED_MATCH" 30000 >/dev/null || fail "the installed copy shows no window"
  KALINOR_PID="$(ps -o pid= --ppid "$KPID" | tr -d ' ')"
}
title_of() { wtool info "$1" | sed -n 's/^title=//p'; }
title_starts() { [[ "$(title_of "$1")" == "$2"* ]]; }
pointer_on() {  # MATCH: without a window manager X gives the keys to the window under the pointer
  local x y
  IFS=, read -r x y <<< "$(wtool info "$1" | sed -n 's/^canvas_origin=//p')"
  xdotool mousemove $((x + 40)) $((y + 40))
}
# MATCH FILE: the window's rectangle of the screen, once two shots in a row
# are the same (the canvas is presented after the state a test can read).
screenshot() {
  local l t r b i
  IFS=, read -r l t r b <<< "$(wtool info "$1" | sed -n 's/^window=//p')"
  for ((i = 0; i < 25; i++)); do
    import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$WORK/shot.png"
    cmp -s "$WORK/shot.png" "$2" && return 0
    mv "$WORK/shot.png" "$2"
    sleep 0.2
  done
}
start_installed "$PHOTO_WIN"
poll 20 title_starts "$INSTALLED_MATCH" "fotka1.jpg (1/" && pass "installed copy shows the photo" ||
  fail "installed copy's title: $(title_of "$INSTALLED_MATCH")"
screenshot "$INSTALLED_MATCH" "$SHOTS/viewer.png"

sheet() { itool sheet "$INSTALLED_MATCH" "$@"; }
sheet_text() { [[ -n "$(sheet text "$1")" ]]; }
pointer_on "$INSTALLED_MATCH"
xdotool key F12
sheet wait 20000 > /dev/null || fail "F12 opens the settings"
sheet page 4
poll 5 sheet_text 381
check "file-type page of the installed copy" "$(sheet text 381)" \
  "Nainstalovaná verze: přípony registruje instalátor (lze je změnit jeho opětovným spuštěním). Tlačítkem níže nastavíte Kalinor jako výchozí program pro všechny zaregistrované přípony najednou."
check "its status" "$(sheet text 385)" "Stav: přípony jsou zaregistrované pro tento kalinor.exe."
check "no register button" "$(sheet text 382; echo "exit $?")" "exit 2"
xdotool key Escape
sheet gone 10000 || fail "the settings sheet closes"
wtool close "$INSTALLED_MATCH" >/dev/null
wait "$KPID"
[[ -f "$SETTINGS/kalinor.ini" ]] && pass "settings saved in %APPDATA%\\Kalinor" || fail "no $SETTINGS/kalinor.ini"
absent "$INSTDIR/kalinor.ini" && pass "no kalinor.ini beside the installed copy" || fail "kalinor.ini in $INSTDIR"

# --- Installing over an older version ------------------------------------------------------
printf '%s\r\n' '[Vlastni]' 'Poznamka = zustane' >> "$SETTINGS/kalinor.ini"
settings_sum="$(sha256sum < "$SETTINGS/kalinor.ini")"
mkdir -p "$THUMBS"
echo nahled > "$THUMBS/0123456789abcdef.klth"
# .png taken out of the registration as a previous run of setup without its tick leaves it.
wine reg delete 'HKCU\Software\Kalinor\Capabilities\FileAssociations' /v .png /f >/dev/null 2>&1
wine reg add "HKCU\\$UNINSTALL" /v DisplayVersion /t REG_SZ /d 1.0.0 /f >/dev/null 2>&1
timeout 120 wine "$SETUP" /S >/dev/null 2>&1
check "upgrade exit code" "$?" 0
check "settings after the upgrade" "$(sha256sum < "$SETTINGS/kalinor.ini")" "$settings_sum"
[[ -f "$THUMBS/0123456789abcdef.klth" ]] && pass "thumbnails kept" || fail "thumbnail cache lost"
dump > "$WORK/upgraded.txt"
check "version after the upgrade" "$(sed -n "s/^HKCU.*Uninstall.Kalinor|DisplayVersion|REG_SZ|//p" "$WORK/upgraded.txt")" "$VERSION"
check "values of the unticked .png" "$(grep -ci -e 'Kalinor\.png' -e '|\.png|' "$WORK/upgraded.txt")" 0
key_exists 'HKCU\Software\Classes\Kalinor.png' && fail "Kalinor.png left" || pass "Kalinor.png removed"
check "types still registered" "$(grep -c 'Capabilities\\FileAssociations|' "$WORK/upgraded.txt")" 45

# --- A running installed Kalinor -----------------------------------------------------------
start_installed "$PHOTO_WIN"
timeout 120 wine "$SETUP" /S >/dev/null 2>&1
check "setup over a running Kalinor: exit code" "$?" 0
wait "$KPID"
check "the running Kalinor was closed (its exit code)" "$?" 0
start_installed "$PHOTO_WIN"
STOPPED_PID="$KALINOR_PID"
kill -STOP "$STOPPED_PID"  # a Kalinor that cannot answer
rm -f "$SHORTCUT"
timeout 120 wine "$SETUP" /S >/dev/null 2>&1
check "setup over a Kalinor that does not close: exit code" "$?" 2
absent "$SHORTCUT" && pass "that setup changed nothing (no shortcut made)" || fail "that setup made the shortcut"
cmp -s "$INSTDIR/kalinor.exe" "$BUILD/kalinor.exe" && pass "installed kalinor.exe untouched" || fail "kalinor.exe changed"
kill -CONT "$STOPPED_PID"
STOPPED_PID=""
wtool close "$INSTALLED_MATCH" >/dev/null  # besides the WM_CLOSE that setup left in its queue
wait "$KPID"
timeout 120 wine "$SETUP" /S >/dev/null 2>&1
check "setup once Kalinor has ended: exit code" "$?" 0

# --- Silent uninstall ----------------------------------------------------------------------
quiet="$(dump | sed -n 's/^HKCU.*Uninstall.Kalinor|QuietUninstallString|REG_SZ|//p')"
check "quiet uninstall command" "$quiet" "\"$INSTDIR_WIN\\uninstall.exe\" /S"
# It copies itself to %TEMP% and returns at once; the copy does the work.
timeout 60 wine "$INSTDIR/uninstall.exe" /S >/dev/null 2>&1
uninstalled() { absent "$INSTDIR" && ! key_exists "HKCU\\$UNINSTALL"; }
poll 30 uninstalled && pass "silent uninstall done" || fail "still installed after 30 s"
absent "$SHORTCUT" && pass "shortcut removed" || fail "shortcut left"
dump > "$WORK/uninstalled.txt"
if diff "$WORK/before.txt" "$WORK/uninstalled.txt" > "$WORK/diff.txt"; then
  pass "registry as before installing, other programs' values kept"
else
  fail "registry after uninstalling differs (< before, > after):"; head -n 20 "$WORK/diff.txt" >&2
fi
for key in 'HKCU\Software\Kalinor' 'HKCU\Software\Classes\Applications\kalinor.exe' 'HKCU\Software\Classes\Kalinor.jpg'; do
  key_exists "$key" && fail "$key left" || pass "$key removed"
done
check "ProgID keys left" "$(wine reg query 'HKCU\Software\Classes' 2>/dev/null | grep -ci 'Classes\\Kalinor\.')" 0
# The uninstaller's copy cannot delete itself: it stays in %TEMP% and asks
# Windows to delete it at the next restart. Nothing else is left there.
check "new files in %TEMP% besides the uninstaller's copy" \
  "$(find "$TEMP_DIR" -type f -newer "$WORK/start" ! -path '*/~nsu*.tmp/Un.exe' 2>/dev/null)" ""
copies="$(find "$TEMP_DIR" -type f -newer "$WORK/start" -path '*/~nsu*.tmp/Un.exe' -printf '%P\n' | tr / '\\')"
pending="$(wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null)"
for copy in $copies; do
  [[ "$pending" == *"\\$copy"* ]] && pass "$copy is deleted at the next restart" || fail "$copy stays in %TEMP% for good"
done
[[ -f "$SETTINGS/kalinor.ini" && -f "$THUMBS/0123456789abcdef.klth" ]] && pass "settings and thumbnails kept" ||
  fail "settings or thumbnails removed without being asked"

# --- Uninstalling with the box ticked ------------------------------------------------------
timeout 120 wine "$SETUP" /S >/dev/null 2>&1
check "reinstall exit code" "$?" 0
timeout 120 wine "$INSTDIR/uninstall.exe" >/dev/null 2>&1 &
KPIDS+=("$!")
page="Odinstalace programu Kalinor"
itool click "$page" 30000 "Odstranit i moje nastavení a náhledy" || fail "no box to remove the settings"
itool click "$page" 10000 "Odinstalovat" || fail "no Odinstalovat button"
itool click "$page" 30000 "Zavřít" || fail "no Zavřít button at the end"
poll 30 uninstalled && pass "uninstalled from its pages" || fail "still installed after its pages"
absent "$SETTINGS" && absent "$LOCAL/Kalinor" && pass "settings and thumbnails removed with the box" ||
  fail "settings or thumbnails left although the box was ticked"

# --- The portable zip ----------------------------------------------------------------------
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$ZIP" "$WORK/portable"
check "unpacked" "$(cd "$WORK/portable" && ls | LC_ALL=C sort | tr '\n' ' ')" "kalinor.exe kalinor.ini ČTI MĚ.txt "
timeout --kill-after=5 120 wine "$WORK/portable/kalinor.exe" "$PHOTO_WIN" >/dev/null 2>&1 &
KPID=$!; KPIDS+=("$KPID")
wtool wait "$MATCH" 30000 >/dev/null || fail "the portable copy shows no window"
toolbar() { wtool info "$MATCH" | sed -n 's/^toolbar=//p'; }
toolbar_hidden() { [[ "$(toolbar)" == 0x0 ]]; }
pointer_on "$MATCH"
xdotool key ctrl+t
poll 10 toolbar_hidden && pass "Ctrl+T hides the toolbar" || fail "toolbar still $(toolbar)"
wtool close "$MATCH" >/dev/null
wait "$KPID"
ini="$(tr -d '\r' < "$WORK/portable/kalinor.ini")"
grep -qx 'PanelNastroju = 0' <<< "$ini" && pass "the change is in the portable kalinor.ini" ||
  fail "PanelNastroju = 0 not in the portable kalinor.ini"
check "its first line" "$(head -n 1 <<< "$ini")" "; Nastavení prohlížeče Kalinor (UTF-8). Změny se projeví při dalším spuštění."
absent "$SETTINGS" && absent "$LOCAL/Kalinor" && pass "nothing in AppData" || fail "the portable copy wrote into AppData"

# The Browser of the portable copy, for the README.
timeout --kill-after=5 120 wine "$WORK/portable/kalinor.exe" "$FOTO_WIN" >/dev/null 2>&1 &
KPID=$!; KPIDS+=("$KPID")
wtool wait "$MATCH" 30000 >/dev/null || fail "the portable copy shows no Browser"
thumbnails_made() { (( $(wtool counts "$MATCH" | sed -n 's/^thumbnails_made=//p') >= ${#photos[@]} )); }
poll 30 thumbnails_made || fail "the Browser made no thumbnails"
[[ -d "$WORK/portable/Nahledy" ]] && pass "portable thumbnails beside kalinor.exe" || fail "no Nahledy beside kalinor.exe"
screenshot "$MATCH" "$SHOTS/browser.png"
wtool close "$MATCH" >/dev/null
wait "$KPID"
absent "$LOCAL/Kalinor" && pass "no thumbnails in AppData" || fail "the portable Browser wrote into AppData"
e2e_finish
