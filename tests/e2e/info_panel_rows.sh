#!/usr/bin/env bash
# The information panel's rows for real camera JPEGs of the corpus (the rows
# the metadata worker builds, printed by info_tool.exe): camera, exposure and
# GPS position agree with what exiftool reads from the same files, formatted
# as the panel formats them.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"

e2e_corpus
corpus=$E2E_CORPUS
info_tool="$E2E_BUILD/tests/kl_info_tool.exe"
command -v exiftool >/dev/null || { fail "exiftool is missing (tools/setup.sh installs it)"; e2e_finish; }
[[ -f "$info_tool" ]] || { fail "kl_info_tool.exe is not built"; e2e_finish; }

files=(exif-samples_DSCN0010.jpg exif-samples_Kodak_CX7530.jpg exiftool_Apple.jpg exiftool_GPS.jpg
       exif-samples_Canon_40D.jpg exif-samples_Nikon_D70.jpg exif-samples_Olympus_C8080WZ.jpg exiftool_Canon.jpg)

# The panel's texts from exiftool's numbers: camera (model alone when it
# begins with the make), exposure ("1/N s" below half a second), GPS with
# five decimals, a decimal comma and the hemispheres.
expected_rows() {  # file
  exiftool -s3 -n -Make -Model -ExposureTime -GPSLatitude -GPSLatitudeRef -GPSLongitude -GPSLongitudeRef \
    -f "$1" | python3 -c '
import sys
make, model, t, lat, latref, lon, lonref = [l.rstrip("\n").strip() for l in sys.stdin.readlines()][:7]
make = "" if make == "-" else make
model = "" if model == "-" else model
if model and make and model.lower().startswith(make.lower()): camera = model
else: camera = " ".join(x for x in (make, model) if x)
if camera: print("Fotoaparát\t" + camera)
def trimmed(v, d):
    s = ("%.*f" % (d, v))
    if "." in s: s = s.rstrip("0").rstrip(".")
    return s.replace(".", ",")
if t not in ("-", "") and float(t) > 0:
    t = float(t)
    print("Expozice\t" + ("1/%d s" % int(1 / t + 0.5) if t < 0.5 else trimmed(t, 1) + " s"))
if lat not in ("-", "") and lon not in ("-", ""):
    la, lo = abs(float(lat)), abs(float(lon))
    south = latref.upper().startswith("S") or float(lat) < 0
    west = lonref.upper().startswith("W") or float(lon) < 0
    if la <= 90 and lo <= 180 and not (la == 0 and lo == 0):
        print("GPS\t%s° %s, %s° %s" % (trimmed(la, 5), "j. š." if south else "s. š.", trimmed(lo, 5), "z. d." if west else "v. d."))
'
}

checked=0
for name in "${files[@]}"; do
  f="$corpus/jpeg/$name"
  [[ -f "$f" ]] || continue
  rows="$(kl_tool "$info_tool" "$(winpath "$f")")"
  while IFS=$'\t' read -r label value; do
    [[ -n "$label" ]] || continue
    got="$(grep -P "^\Q$label\E\t" <<< "$rows" | head -n 1 | cut -f2-)"
    expect_eq "$name $label" "$got" "$value"
    checked=$((checked + 1))
  done < <(expected_rows "$f")
  # Every row the panel has for a camera file starts with the file's own facts.
  grep -q "^Soubor	$name$" <<< "$rows" || fail "$name: no Soubor row"
  grep -q "^Rozměry	" <<< "$rows" || fail "$name: no Rozměry row"
done
((checked >= 15)) || fail "only $checked rows were compared"
e2e_finish
