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
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

# The Start-menu shortcut would make Wine's menu builder write .desktop files
# outside the prefix.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
WORK="$E2E_WORK"
SHOTS="$E2E_BUILD/screenshots"
mkdir -p "$SHOTS"
touch "$WORK/start"

# window_tool COMMAND for the window of the program whose path contains MATCH.
wtool() { wine "$E2E_TOOL" "$@" 2>/dev/null | tr -d '\r'; }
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

STOPPED_PID=""  # a Kalinor held stopped
installer_cleanup() {
  [[ -n "$STOPPED_PID" ]] && kill -CONT "$STOPPED_PID" 2>/dev/null
  [[ -d "$WORK/prefix2" ]] && WINEPREFIX="$WORK/prefix2" wineserver -k 2>/dev/null
  wine reg delete 'HKCU\Software\Classes\.jpg\OpenWithProgids' /v Jiny.Prohlizec.jpg /f >/dev/null 2>&1
  wine reg delete 'HKCU\Software\RegisteredApplications' /v JinyProgram /f >/dev/null 2>&1
  rm -rf "$(dirname "$FOTO")"
}
e2e_on_exit installer_cleanup

# A photo to open: from the corpus when there is one, else drawn.
corpus="${KL_CORPUS:-}"
for candidate in "$E2E_ROOT/../shared/corpus" "$E2E_ROOT/../../shared/corpus"; do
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
VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$E2E_BUILD/CMakeCache.txt")"
package() {
  KL_HOST_BUILD="$E2E_BUILD/package-host" "$E2E_ROOT/tools/package.sh" "$E2E_BUILD/kalinor.exe" \
    "$E2E_BUILD/resources/icons/app.ico" "$VERSION" "$1" > "$WORK/package.log" 2>&1
}
if ! package "$WORK/a" || ! package "$WORK/b"; then
  fail "tools/package.sh failed:"; tail -n 20 "$WORK/package.log" >&2
  e2e_finish
fi
SETUP="$WORK/a/kalinor-$VERSION-setup.exe"
ZIP="$WORK/a/kalinor-$VERSION-portable.zip"
expect_eq "zip of two packagings" "$(sha256sum < "$ZIP")" "$(sha256sum < "$WORK/b/kalinor-$VERSION-portable.zip")"
expect_eq "setup of two packagings" "$(sha256sum < "$SETUP")" "$(sha256sum < "$WORK/b/kalinor-$VERSION-setup.exe")"
EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$E2E_ROOT" log -1 --format=%ct)}"  # as tools/package.sh dates the files
zip_report="$(python3 - "$ZIP" "$EPOCH" "$E2E_BUILD/kalinor.exe" <<'EOF'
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
expect_eq "zip entries" "$zip_report" "kalinor.exe ascii dated no-extra
kalinor.ini ascii dated no-extra
ČTI MĚ.txt utf8 dated no-extra
exe same
ini ; Nastavení prohlížeče Kalinor (UTF-8). Změny se projeví při dalším spuštění.
text bom crlf"

# --- A prefix without any earlier installation --------------------------------------------
if [[ -f "$INSTDIR/uninstall.exe" ]]; then  # a run that died half-way; runs in place and waits
  kl_run --exe "$INSTDIR/uninstall.exe" /S "_?=$INSTDIR_WIN"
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
expect_eq "nothing of Kalinor before installing" "$(grep -ci kalinor "$WORK/before.txt")" 0

# --- Silent install -------------------------------------------------------------------------
# setup.exe EXPECTED_EXIT: runs setup /S and checks how it ended.
setup() { kl_run --exe "$SETUP" --limit 120 --expect "$2" /S && pass "$1: setup /S ended with $2"; }
setup "silent install" 0
cmp -s "$INSTDIR/kalinor.exe" "$E2E_BUILD/kalinor.exe" && pass "kalinor.exe installed" || fail "no kalinor.exe in $INSTDIR"
[[ -f "$INSTDIR/uninstall.exe" ]] && pass "uninstaller beside it" || fail "no uninstall.exe"
[[ -f "$SHORTCUT" ]] && pass "Start-menu shortcut" || fail "no shortcut $SHORTCUT"
expect_eq "desktop files outside the prefix" \
  "$(find "$HOME/.local/share/applications" "$HOME/.config/menus" -newer "$WORK/start" -iname '*kalinor*' 2>/dev/null)" ""
dump > "$WORK/installed.txt"
entry="$(grep -F "HKCU\\$UNINSTALL|" "$WORK/installed.txt")"
size_kb="$(sed -n 's/.*|EstimatedSize|REG_DWORD|//p' <<< "$entry")"
files_kb=$(( $(cat "$INSTDIR"/* | wc -c) / 1024 ))
(( size_kb >= files_kb - 1 && size_kb <= files_kb + 1 )) && pass "EstimatedSize $size_kb kB" ||
  fail "EstimatedSize $size_kb kB for $files_kb kB of files"
k="HKCU\\$UNINSTALL"
expect_eq "uninstall entry" "$(sed 's/|EstimatedSize|REG_DWORD|.*/|EstimatedSize|REG_DWORD|n/' <<< "$entry")" "$k|DisplayIcon|REG_SZ|$INSTDIR_WIN\\kalinor.exe,0
$k|DisplayName|REG_SZ|Kalinor
$k|DisplayVersion|REG_SZ|$VERSION
$k|EstimatedSize|REG_DWORD|n
$k|InstallLocation|REG_SZ|$INSTDIR_WIN
$k|NoModify|REG_DWORD|1
$k|NoRepair|REG_DWORD|1
$k|Publisher|REG_SZ|Kalinor
$k|QuietUninstallString|REG_SZ|\"$INSTDIR_WIN\\uninstall.exe\" /S
$k|UninstallString|REG_SZ|\"$INSTDIR_WIN\\uninstall.exe\""
expect_eq "installer's own value" "$(grep -F 'HKCU\Software\Kalinor|' "$WORK/installed.txt")" \
  "HKCU\\Software\\Kalinor|InstallDir|REG_SZ|$INSTDIR_WIN"

# --- The same file types as "--registrovat" of the installed executable, in a fresh prefix --
LC_ALL=C comm -13 "$WORK/before.txt" "$WORK/installed.txt" | grep -vF -e "HKCU\\$UNINSTALL|" \
  -e 'HKCU\Software\Kalinor|InstallDir|' > "$WORK/by-setup.txt"
P2="$WORK/prefix2"
p2() { WINEPREFIX="$P2" "$@"; }  # also for the library's functions: bash passes the variable on
p2 wineboot -i >/dev/null 2>&1
p2 wineserver -p 2>/dev/null
exe2="$(p2 winepath -u "$INSTDIR_WIN" 2>/dev/null | sed 's:/$::')"
mkdir -p "$exe2"
cp "$INSTDIR/kalinor.exe" "$exe2/kalinor.exe"
p2_dump() { p2 itool dump 'Software\Classes' 'Software\Kalinor' 'Software\RegisteredApplications' | LC_ALL=C sort; }
p2_dump > "$WORK/p2-before.txt"
p2 kl_start --exe "$exe2/kalinor.exe" --registrovat
# Wine's classes root has no per-user ProgIDs, so the default-program step
# finds no candidates, says so and fails (exit code 1); the registration is
# written before it.
p2 itool box "$INSTALLED_MATCH" 30000 ok >/dev/null
kl_wait "$E2E_LAST_PID" 1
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
  kl_start --exe "$INSTDIR/kalinor.exe" "$@"
  KPID=$E2E_LAST_PID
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
wait_for 20 title_starts "$INSTALLED_MATCH" "fotka1.jpg (1/" && pass "installed copy shows the photo" ||
  fail "installed copy's title: $(title_of "$INSTALLED_MATCH")"
screenshot "$INSTALLED_MATCH" "$SHOTS/viewer.png"

sheet() { itool sheet "$INSTALLED_MATCH" "$@"; }
sheet_text() { [[ -n "$(sheet text "$1")" ]]; }
pointer_on "$INSTALLED_MATCH"
xdotool key F12
sheet wait 20000 > /dev/null || fail "F12 opens the settings"
sheet page 4
wait_for 5 sheet_text 381
expect_eq "file-type page of the installed copy" "$(sheet text 381)" \
  "Nainstalovaná verze: přípony registruje instalátor (lze je změnit jeho opětovným spuštěním). Tlačítkem níže nastavíte Kalinor jako výchozí program pro všechny zaregistrované přípony najednou."
expect_eq "its status" "$(sheet text 385)" "Stav: přípony jsou zaregistrované pro tento kalinor.exe."
expect_eq "no register button" "$(sheet text 382; echo "exit $?")" "exit 2"
xdotool key Escape
sheet gone 10000 || fail "the settings sheet closes"
wtool close "$INSTALLED_MATCH" >/dev/null
kl_wait "$KPID" 0 30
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
setup "upgrade" 0
expect_eq "settings after the upgrade" "$(sha256sum < "$SETTINGS/kalinor.ini")" "$settings_sum"
[[ -f "$THUMBS/0123456789abcdef.klth" ]] && pass "thumbnails kept" || fail "thumbnail cache lost"
dump > "$WORK/upgraded.txt"
expect_eq "version after the upgrade" "$(sed -n "s/^HKCU.*Uninstall.Kalinor|DisplayVersion|REG_SZ|//p" "$WORK/upgraded.txt")" "$VERSION"
expect_eq "values of the unticked .png" "$(grep -ci -e 'Kalinor\.png' -e '|\.png|' "$WORK/upgraded.txt")" 0
key_exists 'HKCU\Software\Classes\Kalinor.png' && fail "Kalinor.png left" || pass "Kalinor.png removed"
expect_eq "types still registered" "$(grep -c 'Capabilities\\FileAssociations|' "$WORK/upgraded.txt")" 45

# --- A running installed Kalinor -----------------------------------------------------------
start_installed "$PHOTO_WIN"
setup "over a running Kalinor" 0
kl_wait "$KPID" 0 10 && pass "setup closed the running Kalinor"
start_installed "$PHOTO_WIN"
STOPPED_PID="$KALINOR_PID"
kill -STOP "$STOPPED_PID"  # a Kalinor that cannot answer
rm -f "$SHORTCUT"
setup "over a Kalinor that does not close" 2
absent "$SHORTCUT" && pass "that setup changed nothing (no shortcut made)" || fail "that setup made the shortcut"
cmp -s "$INSTDIR/kalinor.exe" "$E2E_BUILD/kalinor.exe" && pass "installed kalinor.exe untouched" || fail "kalinor.exe changed"
kill -CONT "$STOPPED_PID"
STOPPED_PID=""
wtool close "$INSTALLED_MATCH" >/dev/null  # besides the WM_CLOSE that setup left in its queue
kl_wait "$KPID" 0 30
setup "once Kalinor has ended" 0

# --- Silent uninstall ----------------------------------------------------------------------
quiet="$(dump | sed -n 's/^HKCU.*Uninstall.Kalinor|QuietUninstallString|REG_SZ|//p')"
expect_eq "quiet uninstall command" "$quiet" "\"$INSTDIR_WIN\\uninstall.exe\" /S"
# It copies itself to %TEMP% and returns at once; the copy does the work.
kl_run --exe "$INSTDIR/uninstall.exe" /S
uninstalled() { absent "$INSTDIR" && ! key_exists "HKCU\\$UNINSTALL"; }
wait_for 30 uninstalled && pass "silent uninstall done" || fail "still installed after 30 s"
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
expect_eq "ProgID keys left" "$(wine reg query 'HKCU\Software\Classes' 2>/dev/null | grep -ci 'Classes\\Kalinor\.')" 0
# The uninstaller's copy cannot delete itself: it stays in %TEMP% and asks
# Windows to delete it at the next restart. Nothing else is left there.
expect_eq "new files in %TEMP% besides the uninstaller's copy" \
  "$(find "$TEMP_DIR" -type f -newer "$WORK/start" ! -path '*/~nsu*.tmp/Un.exe' 2>/dev/null)" ""
copies="$(find "$TEMP_DIR" -type f -newer "$WORK/start" -path '*/~nsu*.tmp/Un.exe' -printf '%P\n' | tr / '\\')"
pending="$(wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null)"
for copy in $copies; do
  [[ "$pending" == *"\\$copy"* ]] && pass "$copy is deleted at the next restart" || fail "$copy stays in %TEMP% for good"
done
[[ -f "$SETTINGS/kalinor.ini" && -f "$THUMBS/0123456789abcdef.klth" ]] && pass "settings and thumbnails kept" ||
  fail "settings or thumbnails removed without being asked"

# --- Uninstalling with the box ticked ------------------------------------------------------
setup "reinstall" 0
kl_run --exe "$INSTDIR/uninstall.exe"  # returns at once, its copy shows the pages
page="Odinstalace programu Kalinor"
itool click "$page" 30000 "Odstranit i moje nastavení a náhledy" || fail "no box to remove the settings"
itool click "$page" 10000 "Odinstalovat" || fail "no Odinstalovat button"
itool click "$page" 30000 "Zavřít" || fail "no Zavřít button at the end"
wait_for 30 uninstalled && pass "uninstalled from its pages" || fail "still installed after its pages"
absent "$SETTINGS" && absent "$LOCAL/Kalinor" && pass "settings and thumbnails removed with the box" ||
  fail "settings or thumbnails left although the box was ticked"

# --- The portable zip ----------------------------------------------------------------------
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$ZIP" "$WORK/portable"
expect_eq "unpacked" "$(cd "$WORK/portable" && ls | LC_ALL=C sort | tr '\n' ' ')" "kalinor.exe kalinor.ini ČTI MĚ.txt "
kl_open --exe "$WORK/portable/kalinor.exe" "$PHOTO_WIN"
KPID=$E2E_LAST_PID
toolbar() { tool info | sed -n 's/^toolbar=//p'; }
toolbar_hidden() { [[ "$(toolbar)" == 0x0 ]]; }
keys ctrl+t
wait_for 10 toolbar_hidden && pass "Ctrl+T hides the toolbar" || fail "toolbar still $(toolbar)"
kl_close "$KPID"
ini="$(tr -d '\r' < "$WORK/portable/kalinor.ini")"
grep -qx 'PanelNastroju = 0' <<< "$ini" && pass "the change is in the portable kalinor.ini" ||
  fail "PanelNastroju = 0 not in the portable kalinor.ini"
expect_eq "its first line" "$(head -n 1 <<< "$ini")" "; Nastavení prohlížeče Kalinor (UTF-8). Změny se projeví při dalším spuštění."
absent "$SETTINGS" && absent "$LOCAL/Kalinor" && pass "nothing in AppData" || fail "the portable copy wrote into AppData"

# The Browser of the portable copy, for the README.
kl_open --exe "$WORK/portable/kalinor.exe" "$FOTO_WIN"
KPID=$E2E_LAST_PID
thumbnails_made() { (( $(tool counts | sed -n 's/^thumbnails_made=//p') >= ${#photos[@]} )); }
wait_for 30 thumbnails_made || fail "the Browser made no thumbnails"
[[ -d "$WORK/portable/Nahledy" ]] && pass "portable thumbnails beside kalinor.exe" || fail "no Nahledy beside kalinor.exe"
screenshot "$E2E_MATCH" "$SHOTS/browser.png"
kl_close "$KPID"
absent "$LOCAL/Kalinor" && pass "no thumbnails in AppData" || fail "the portable Browser wrote into AppData"
e2e_finish
