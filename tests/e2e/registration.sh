#!/usr/bin/env bash
# The command-line registration modes of kalinor.exe: "--registrovat" writes
# exactly the per-user keys and values below (checked against a table of
# every key, value, type and data), "--vychozi=" with a list reports the
# types it could make default, a list that matches nothing fails with exit
# code 1, "--odregistrovat" removes the program's keys and values and leaves
# other programs' values under the same keys and other data under
# Software\Kalinor in place. No main window appears in any of these; the
# owner-less boxes are read and answered by integration_tool.
#
# Wine's HKEY_CLASSES_ROOT does not show the per-user classes and its
# association query reads only HKCR\.ext, so the default-program step would
# never find the registration. The script mirrors Kalinor's ProgIDs into
# HKLM\Software\Classes (what Wine's HKCR is) with Kalinor as the types'
# default, which is what Windows reports after the user confirmed the
# choice, and restores the previous state at the end.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

exe_win="$(winpath "$E2E_EXE")"
saved="$E2E_WORK/hkcr-saved.txt"

# ext icon description, in the order of the program's table.
types=(
  "jpg 201 Obrázek JPEG" "jpeg 201 Obrázek JPEG" "jpe 201 Obrázek JPEG" "jfif 201 Obrázek JPEG"
  "png 202 Obrázek PNG" "gif 203 Obrázek GIF" "bmp 204 Obrázek BMP" "dib 204 Obrázek BMP"
  "tif 205 Obrázek TIFF" "tiff 205 Obrázek TIFF" "webp 206 Obrázek WebP" "heic 207 Obrázek HEIC"
  "heif 208 Obrázek HEIF" "hif 208 Obrázek HEIF" "avif 209 Obrázek AVIF" "avifs 209 Animace AVIF"
  "jxl 210 Obrázek JPEG XL" "psd 211 Dokument Photoshopu" "psb 212 Velký dokument Photoshopu"
  "tga 213 Obrázek TGA" "svg 214 Vektorový obrázek SVG" "ico 215 Ikona" "cur 216 Kurzor"
  "cr2 217 Snímek RAW (Canon)" "cr3 218 Snímek RAW (Canon)" "crw 219 Snímek RAW (Canon)"
  "nef 220 Snímek RAW (Nikon)" "nrw 221 Snímek RAW (Nikon)" "arw 222 Snímek RAW (Sony)"
  "srf 223 Snímek RAW (Sony)" "sr2 224 Snímek RAW (Sony)" "dng 225 Snímek RAW (Adobe DNG)"
  "orf 226 Snímek RAW (Olympus)" "rw2 227 Snímek RAW (Panasonic)" "raf 228 Snímek RAW (Fujifilm)"
  "pef 229 Snímek RAW (Pentax)" "srw 230 Snímek RAW (Samsung)" "3fr 231 Snímek RAW (Hasselblad)"
  "iiq 232 Snímek RAW (Phase One)" "erf 233 Snímek RAW (Epson)" "mef 234 Snímek RAW (Mamiya)"
  "mos 235 Snímek RAW (Leaf)" "x3f 236 Snímek RAW (Sigma)" "rwl 237 Snímek RAW (Leica)"
  "kdc 238 Snímek RAW (Kodak)" "dcr 239 Snímek RAW (Kodak)"
)
exts=()
for t in "${types[@]}"; do exts+=("${t%% *}"); done
expect_eq "type count" "${#exts[@]}" 46

# Every key the registration touches, dumped as "KEY|NAME|TYPE|DATA".
dump_keys=('Software\Classes\Applications\kalinor.exe' 'Software\Kalinor' 'Software\RegisteredApplications')
for e in "${exts[@]}"; do dump_keys+=("Software\\Classes\\Kalinor.$e" "Software\\Classes\\.$e"); done
dump() { itool dump "${dump_keys[@]}" | LC_ALL=C sort; }

# A previous run in this prefix leaves nothing behind that would be counted.
kl_run --odregistrovat & rpid=$!
itool box "$E2E_MATCH" 30000 ok > /dev/null
wait "$rpid"

restore_hkcr() { [[ -f "$saved" ]] && itool restore "$(winpath "$saved")"; }
foreign_values() {
  wine reg delete 'HKCU\Software\Kalinor' /v Poznamka /f >/dev/null 2>&1
  wine reg delete 'HKCU\Software\Classes\.jpg\OpenWithProgids' /v Jiny.Prohlizec.jpg /f >/dev/null 2>&1
  wine reg delete 'HKCU\Software\RegisteredApplications' /v JinyProgram /f >/dev/null 2>&1
}
e2e_on_exit restore_hkcr
e2e_on_exit foreign_values

# Other programs' entries under the same keys, and other data of the program.
wine reg add 'HKCU\Software\Classes\.jpg\OpenWithProgids' /v Jiny.Prohlizec.jpg /t REG_NONE /f >/dev/null 2>&1
wine reg add 'HKCU\Software\RegisteredApplications' /v JinyProgram /t REG_SZ /d 'Software\Jiny\Capabilities' /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Kalinor' /v Poznamka /t REG_SZ /d zustane /f >/dev/null 2>&1
foreign="HKCU\\Software\\Classes\\.jpg\\OpenWithProgids|Jiny.Prohlizec.jpg|REG_NONE|
HKCU\\Software\\Kalinor|Poznamka|REG_SZ|zustane
HKCU\\Software\\RegisteredApplications|JinyProgram|REG_SZ|Software\\Jiny\\Capabilities"
expect_eq "before registering" "$(dump)" "$(LC_ALL=C sort <<< "$foreign")"

# --- --registrovat: the keys, then the default-program step with its box. ---------
itool mirror "$(winpath "$saved")" "${exts[@]}" || fail "mirror into HKCR"
kl_run --registrovat & rpid=$!
box="$(itool box "$E2E_MATCH" 30000 ok)"
check "--registrovat exit code 0" wait "$rpid"
expect_eq "--registrovat box" "$(value_of <(echo "$box") text)" \
  'Kalinor je výchozí program pro 46 přípon obrázků.\n\nPo přesunutí kalinor.exe jinam spusťte registraci znovu.'
expect_eq "--registrovat main windows" "$(value_of <(echo "$box") viewer)" 0

command="\"$exe_win\" \"%1\""
{
  echo "$foreign"
  app='HKCU\Software\Classes\Applications\kalinor.exe'
  caps='HKCU\Software\Kalinor\Capabilities'
  echo "$app|FriendlyAppName|REG_SZ|Kalinor"
  echo "$app\\DefaultIcon|@|REG_SZ|$exe_win,0"
  echo "$app\\shell\\open\\command|@|REG_SZ|$command"
  echo "$caps|ApplicationName|REG_SZ|Kalinor"
  echo "$caps|ApplicationDescription|REG_SZ|Rychlý prohlížeč obrázků"
  echo "$caps|ApplicationIcon|REG_SZ|$exe_win,0"
  echo 'HKCU\Software\RegisteredApplications|Kalinor|REG_SZ|Software\Kalinor\Capabilities'
  for t in "${types[@]}"; do
    read -r e icon description <<< "$t"
    echo "HKCU\\Software\\Classes\\Kalinor.$e|@|REG_SZ|$description"
    echo "HKCU\\Software\\Classes\\Kalinor.$e\\DefaultIcon|@|REG_SZ|$exe_win,-$icon"
    echo "HKCU\\Software\\Classes\\Kalinor.$e\\shell\\open\\command|@|REG_SZ|$command"
    echo "HKCU\\Software\\Classes\\.$e\\OpenWithProgids|Kalinor.$e|REG_NONE|"
    echo "$app\\SupportedTypes|.$e|REG_SZ|"
    echo "$caps\\FileAssociations|.$e|REG_SZ|Kalinor.$e"
  done
} | LC_ALL=C sort > "$E2E_WORK/expected.txt"
dump > "$E2E_WORK/actual.txt"
if diff "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt" > "$E2E_WORK/diff.txt"; then
  pass "registry after --registrovat: $(wc -l < "$E2E_WORK/actual.txt") values as expected"
else
  fail "registry after --registrovat differs (< expected, > actual):"; head -n 20 "$E2E_WORK/diff.txt" >&2
fi

# Every DefaultIcon names an icon that is in the executable.
mapfile -t icons < <(sed -n 's/^HKCU\\Software\\Classes\\Kalinor\.[a-z0-9]*\\DefaultIcon|@|REG_SZ|//p' "$E2E_WORK/actual.txt")
expect_eq "file-type icons present" "$(itool icon "${icons[@]}" | grep -c ' ok$')" 46

# --- --vychozi=LIST ------------------------------------------------------------------
# Another program is the default for PNG: JPG is Kalinor's, PNG fails and is listed.
wine reg add 'HKLM\Software\Classes\.png' /ve /d Jiny.png /f >/dev/null 2>&1
kl_run --expect 1 --vychozi=jpg,png & rpid=$!
box="$(itool box "$E2E_MATCH" 30000 ok)"
check "--vychozi=jpg,png with PNG elsewhere: exit code 1" wait "$rpid"
expect_eq "--vychozi=jpg,png with PNG elsewhere: box" "$(value_of <(echo "$box") text)" \
  'Kalinor je výchozí program pro 1 z 2 přípon.\n\nU zbylých (.png) Windows změnu nepřijaly. V Nastavení Windows, které se teď otevře, u nich Kalinor zvolte ručně.'
expect_eq "--vychozi main windows" "$(value_of <(echo "$box") viewer)" 0
# Both are Kalinor's: silent, exit code 0 (a box would keep the process waiting).
wine reg add 'HKLM\Software\Classes\.png' /ve /d Kalinor.png /f >/dev/null 2>&1
check "--vychozi=jpg,png exit code 0" kl_run --vychozi=jpg,png
check "--vychozi exit code 0" kl_run --vychozi
# Extensions are written without the dot; a list that matches nothing fails.
kl_run --expect 1 --vychozi=.jpg & rpid=$!
box="$(itool box "$E2E_MATCH" 30000 ok)"
check "--vychozi=.jpg exit code 1" wait "$rpid"
expect_eq "--vychozi=.jpg box" "$(value_of <(echo "$box") text)" "Kalinor není zaregistrovaný pro žádnou příponu."
# The registry is untouched by the default-program step.
dump > "$E2E_WORK/after-default.txt"
cmp -s "$E2E_WORK/actual.txt" "$E2E_WORK/after-default.txt" && pass "default-program step wrote nothing" ||
  fail "the default-program step changed the registry"

# --- --odregistrovat wins over --registrovat -------------------------------------------
kl_run --registrovat --odregistrovat & rpid=$!
box="$(itool box "$E2E_MATCH" 30000 ok)"
check "--odregistrovat exit code 0" wait "$rpid"
expect_eq "--odregistrovat box" "$(value_of <(echo "$box") text)" "Registrace Kalinor byla odebrána (46 přípon)."
expect_eq "--odregistrovat main windows" "$(value_of <(echo "$box") viewer)" 0
expect_eq "after --odregistrovat" "$(dump | grep -v '^HKCU\\Software\\Classes\\\.[a-z0-9]*\\OpenWithProgids|' )" \
  "$(LC_ALL=C sort <<< "$foreign" | grep -v 'OpenWithProgids')"
expect_eq "OpenWithProgids left" "$(dump | grep 'OpenWithProgids|')" \
  'HKCU\Software\Classes\.jpg\OpenWithProgids|Jiny.Prohlizec.jpg|REG_NONE|'
e2e_finish
