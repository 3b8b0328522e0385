#!/usr/bin/env bash
# The image writers on real files, read back with the Debian tools:
#  - lossless rotation of JPEGs whose sizes are and are not whole numbers of
#    blocks, with and without an EXIF thumbnail and with MPF secondary images
#    (made with ImageMagick, exiftool and a few bytes of MPF index): decoded
#    pixels equal jpegtran's turn of the same file, EXIF orientation,
#    dimensions and thumbnail as exiftool reads them, the other metadata
#    unchanged; "EXIF only" keeps the length; a PNG is counted and untouched;
#  - convert: the rebuilt EXIF block and ICC profiles as exiftool reads them;
#  - the Viewer: Ctrl+Right then Ctrl+S saves the turn into the shown JPEG,
#    Ctrl+R and Enter run the convert dialog with its stored settings;
#    the Browser: Ctrl+A, Ctrl+Right saves it into the selected files;
#  - the dialogs answered otherwise than with Enter: the rotation question
#    ("EXIF only", skip, its box for the rest unticked and ticked, Storno),
#    the convert dialog's range warning, its overwrite box (No, then Yes), its
#    Storno, the question about a taken name (overwrite, skip for the rest,
#    Storno), and Storno in the progress dialog in the middle of a run.
# bench/writer_tool.exe runs the rotation and convert work with fixed answers.
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e_common.bash" "$1"
: > "$E2E_INI"
for t in exiftool jpegtran identify compare python3; do
  command -v "$t" >/dev/null || { fail "$t is missing (tools/setup.sh installs it)"; e2e_finish; }
done
WRITER="$E2E_BUILD/bench/writer_tool.exe"
[[ -f "$WRITER" ]] || { fail "$WRITER is not built"; e2e_finish; }
W="$E2E_WORK/w"
mkdir -p "$W"

writer() { timeout 300 wine "$WRITER" "$@" 2>/dev/null | tr -d '\r'; }
size_of() { identify -format '%wx%h' "$1" 2>/dev/null; }
tag() { exiftool -s3 -n "-$2" "$1" 2>/dev/null; }
# Decoded pixels of two JPEGs differ in this many samples.
pixel_diff() { compare -quiet -metric AE "$1" "$2" null: 2>&1 | awk '{print $1}'; }

# A photo-like picture with camera metadata.
make_photo() {  # file width height [thumbnail]
  convert -size "${2}x${3}" gradient:'#204080-#e0c040' \( -size "${2}x${3}" xc: +noise Random -blur 0x2 \) \
    -compose overlay -composite -sampling-factor 4:2:0 -quality 92 "$1"
  exiftool -q -overwrite_original -Make=Canon -Model='Canon EOS R5' -DateTimeOriginal='2024:03:05 14:07:09' \
    -Artist='Jana Nováková' -GPSLatitude=50.0833 -GPSLatitudeRef=N -GPSLongitude=14.4167 -GPSLongitudeRef=E \
    -ExifImageWidth="$2" -ExifImageHeight="$3" -Orientation#=1 -XMP-dc:Creator='Jana' "$1"
  if [[ "${4:-}" == thumb ]]; then
    convert "$1" -resize 160x120! -quality 80 "$W/thumb.jpg"
    exiftool -q -overwrite_original "-ThumbnailImage<=$W/thumb.jpg" "$1"
  fi
}

# Appends two secondary images and an MPF index (APP2) to a JPEG.
make_mpf() {  # out main second third
  python3 - "$@" <<'PY'
import struct, sys
out, main, *others = sys.argv[1:]
m = open(main, 'rb').read(); secs = [open(p, 'rb').read() for p in others]
n = 1 + len(secs)
def index(sizes, offsets):
    ifd = struct.pack('<H', 3)
    ifd += struct.pack('<HHI4s', 0xB000, 7, 4, b'0100')
    ifd += struct.pack('<HHII', 0xB001, 4, 1, n)
    ifd += struct.pack('<HHII', 0xB002, 7, 16 * n, 8 + 2 + 36 + 4)
    ifd += struct.pack('<I', 0)
    entries = b''.join(struct.pack('<IIIHH', 0x030000 if k == 0 else 0x010000, sizes[k], offsets[k], 0, 0) for k in range(n))
    tiff = b'II*\x00' + struct.pack('<I', 8) + ifd + entries
    payload = b'MPF\x00' + tiff
    return b'\xff\xe2' + struct.pack('>H', len(payload) + 2) + payload
seg = index([0] * n, [0] * n)
main_len = len(m) + len(seg)
pos = main_len; offsets = [0]; sizes = [main_len]
for s in secs:
    offsets.append(pos - (2 + 8)); sizes.append(len(s)); pos += len(s)
seg = index(sizes, offsets)
open(out, 'wb').write(m[:2] + seg + m[2:] + b''.join(secs))
PY
}

same_metadata() {  # before after
  local t
  for t in Make Model DateTimeOriginal Artist GPSLatitude GPSLongitude XMP-dc:Creator; do
    [[ "$(tag "$1" "$t")" == "$(tag "$2" "$t")" ]] || { echo "  $t: '$(tag "$1" "$t")' -> '$(tag "$2" "$t")'" >&2; return 1; }
  done
}

# Rotation --------------------------------------------------------------------------------

make_photo "$W/whole.jpg" 640 480 thumb
make_photo "$W/partial.jpg" 643 481 thumb
make_photo "$W/plain.jpg" 640 480
convert -size 320x240 gradient:red-blue -quality 90 "$W/sec1.jpg"
convert -size 160x120 gradient:green-yellow -quality 90 "$W/sec2.jpg"
make_mpf "$W/multi.jpg" "$W/plain.jpg" "$W/sec1.jpg" "$W/sec2.jpg"
convert -size 40x30 xc:orange "$W/picture.png"
for f in whole partial plain multi picture; do
  ext=jpg; [[ $f == picture ]] && ext=png
  cp "$W/$f.$ext" "$W/$f.orig.$ext"
done
check "the MPF fixture lists two secondary images" test "$(exiftool -s3 -NumberOfImages "$W/multi.jpg")" = 3

out="$(writer rotate 1 trim "$W/whole.jpg" "$W/partial.jpg" "$W/plain.jpg" "$W/multi.jpg" "$W/picture.png")"
check "four JPEGs rotated, the PNG skipped and counted" grep -q '^rotated=4$' <<<"$out"
check "skipped count" grep -q '^skipped_non_jpeg=1$' <<<"$out"
check "the partial-block file was asked about" grep -q '^questions=1$' <<<"$out"
check "the PNG is byte-identical" cmp -s "$W/picture.png" "$W/picture.orig.png"
check "no temporary left" test -z "$(ls "$W" | grep kalinor-tmp)"

for f in whole partial plain multi; do
  jpegtran -rotate 90 -trim -copy all -outfile "$W/$f.ref.jpg" "$W/$f.orig.jpg"
  check "$f: size as jpegtran's ($(size_of "$W/$f.ref.jpg"))" test "$(size_of "$W/$f.jpg")" = "$(size_of "$W/$f.ref.jpg")"
  check "$f: decoded pixels equal jpegtran's turn" test "$(pixel_diff "$W/$f.jpg" "$W/$f.ref.jpg")" = 0
  check "$f: orientation 1" test "$(tag "$W/$f.jpg" Orientation)" = 1
  check "$f: other metadata unchanged" same_metadata "$W/$f.orig.jpg" "$W/$f.jpg"
done
check "whole: EXIF dimensions swapped" test "$(tag "$W/whole.jpg" ExifImageWidth)x$(tag "$W/whole.jpg" ExifImageHeight)" = 480x640
check "partial: turned 643 x 480 after trimming one row" test "$(size_of "$W/partial.jpg")" = 480x643
for f in whole partial; do
  exiftool -b -ThumbnailImage "$W/$f.jpg" > "$W/$f.thumb.jpg"
  exiftool -b -ThumbnailImage "$W/$f.orig.jpg" > "$W/$f.thumb.orig.jpg"
  jpegtran -rotate 90 -trim -outfile "$W/$f.thumb.ref.jpg" "$W/$f.thumb.orig.jpg"
  # 160 x 120 in 16 x 16 blocks: the turn trims the 8-row remainder, as jpegtran -trim does.
  check "$f: EXIF thumbnail turned ($(size_of "$W/$f.thumb.jpg"))" test "$(size_of "$W/$f.thumb.jpg")" = 112x160
  check "$f: thumbnail pixels equal jpegtran's" test "$(pixel_diff "$W/$f.thumb.jpg" "$W/$f.thumb.ref.jpg")" = 0
done
check "plain: still no thumbnail" test -z "$(tag "$W/plain.jpg" ThumbnailLength)"
check "multi: still two secondary images" test "$(exiftool -s3 -NumberOfImages "$W/multi.jpg")" = 3
for k in 2 3; do
  # exiftool names the second image of the index a preview image.
  name="MPImage$k"; ((k == 2)) && name="MPImage2:PreviewImage"
  exiftool -b "-$name" "$W/multi.jpg" > "$W/mp$k.jpg"
  src=$W/sec$((k - 1)).jpg
  jpegtran -rotate 90 -trim -outfile "$W/mp$k.ref.jpg" "$src"
  check "multi: image $k turned ($(size_of "$W/mp$k.jpg"))" test "$(size_of "$W/mp$k.jpg")" = "$(size_of "$W/mp$k.ref.jpg")"
  check "multi: image $k pixels equal jpegtran's" test "$(pixel_diff "$W/mp$k.jpg" "$W/mp$k.ref.jpg")" = 0
done

# EXIF only: the length stays, the tag says the turn.
cp "$W/partial.orig.jpg" "$W/exif.jpg"
out="$(writer rotate 1 exif "$W/exif.jpg")"
check "EXIF only: rotated" grep -q '^rotated=1$' <<<"$out"
check "EXIF only: same length" test "$(stat -c %s "$W/exif.jpg")" = "$(stat -c %s "$W/partial.orig.jpg")"
check "EXIF only: orientation 6" test "$(tag "$W/exif.jpg" Orientation)" = 6
check "EXIF only: pixels untouched" test "$(pixel_diff "$W/exif.jpg" "$W/partial.orig.jpg")" = 0

# Motion photos: a video after the end marker, listed in the XMP container
# with its length, once alone and once behind an MPF gain map. The turn keeps
# the video byte for byte at the end, and the container's lengths true.
make_motion() {  # out main video [gain map]
  python3 - "$@" <<'PY'
import struct, sys
out, main, video, *gain = sys.argv[1:]
m = open(main, 'rb').read(); v = open(video, 'rb').read(); secs = [open(p, 'rb').read() for p in gain]
# The photo's own XMP packet gives way to the container's.
xmp_sig = b'http://ns.adobe.com/xap/1.0/\x00'
pos, kept = 2, m[:2]
while m[pos] == 0xFF and m[pos + 1] != 0xDA:
    n = struct.unpack('>H', m[pos + 2:pos + 4])[0]
    if not (m[pos + 1] == 0xE1 and m[pos + 4:pos + 4 + len(xmp_sig)] == xmp_sig):
        kept += m[pos:pos + 2 + n]
    pos += 2 + n
m = kept + m[pos:]
items = '<rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic="Primary" Item:Mime="image/jpeg"/></rdf:li>'
for s in secs:
    items += '<rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic="GainMap" Item:Mime="image/jpeg" Item:Length="%d"/></rdf:li>' % len(s)
items += '<rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic="MotionPhoto" Item:Mime="video/mp4" Item:Length="%d"/></rdf:li>' % len(v)
xmp = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       '<rdf:Description rdf:about="" xmlns:Container="http://ns.google.com/photos/1.0/container/"'
       ' xmlns:Item="http://ns.google.com/photos/1.0/container/item/" xmlns:tiff="http://ns.adobe.com/tiff/1.0/"'
       ' tiff:Orientation="1"><Container:Directory><rdf:Seq>' + items +
       '</rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>').encode()
payload = b'http://ns.adobe.com/xap/1.0/\x00' + xmp
app1 = b'\xff\xe1' + struct.pack('>H', len(payload) + 2) + payload
def mpf(sizes, offsets):
    n = len(sizes)
    ifd = struct.pack('<H', 3) + struct.pack('<HHI4s', 0xB000, 7, 4, b'0100') + struct.pack('<HHII', 0xB001, 4, 1, n)
    ifd += struct.pack('<HHII', 0xB002, 7, 16 * n, 8 + 2 + 36 + 4) + struct.pack('<I', 0)
    entries = b''.join(struct.pack('<IIIHH', 0x030000 if k == 0 else 0x010000, sizes[k], offsets[k], 0, 0) for k in range(n))
    p = b'MPF\x00' + b'II*\x00' + struct.pack('<I', 8) + ifd + entries
    return b'\xff\xe2' + struct.pack('>H', len(p) + 2) + p
seg = mpf([0] * (1 + len(secs)), [0] * (1 + len(secs))) if secs else b''
head = m[:2] + app1
main_len = len(head) + len(seg) + len(m) - 2
if secs:
    tiff_at = len(head) + 8
    sizes, offsets, pos = [main_len], [0], main_len
    for s in secs:
        sizes.append(len(s)); offsets.append(pos - tiff_at); pos += len(s)
    seg = mpf(sizes, offsets)
open(out, 'wb').write(head + seg + m[2:] + b''.join(secs) + v)
PY
}
# The container's Item:Length values in file order.
item_lengths() { exiftool -b -XMP "$1" | grep -o 'Item:Length="[0-9]*"' | grep -o '[0-9]*' | tr '\n' ' '; }
tail_is() { cmp -s <(tail -c "$(stat -c %s "$2")" "$1") "$2"; }
{ printf '\0\0\0\030ftypmp42\0\0\0\0mp42isom'; head -c 30000 /dev/urandom; } > "$W/video.mp4"
make_motion "$W/motion.jpg" "$W/plain.orig.jpg" "$W/video.mp4"
make_motion "$W/motion_cut.jpg" "$W/partial.orig.jpg" "$W/video.mp4"
make_motion "$W/gainmap.jpg" "$W/plain.orig.jpg" "$W/video.mp4" "$W/sec1.jpg"
for f in motion motion_cut gainmap; do cp "$W/$f.jpg" "$W/$f.orig.jpg"; done
video_length=$(stat -c %s "$W/video.mp4")
check "the gain-map fixture lists the gain map" test "$(exiftool -s3 -NumberOfImages "$W/gainmap.jpg")" = 2
expect_eq "the gain-map fixture's container lengths" "$(item_lengths "$W/gainmap.jpg")" "$(stat -c %s "$W/sec1.jpg") $video_length "
out="$(writer rotate 1 trim "$W/motion.jpg" "$W/motion_cut.jpg" "$W/gainmap.jpg")"
check "three motion photos rotated" grep -q '^rotated=3$' <<<"$out"
jpegtran -rotate 90 -perfect -copy all -outfile "$W/motion.ref.jpg" "$W/motion.orig.jpg"
jpegtran -rotate 90 -trim -copy all -outfile "$W/motion_cut.ref.jpg" "$W/motion_cut.orig.jpg"
jpegtran -rotate 90 -perfect -copy all -outfile "$W/gainmap.ref.jpg" "$W/gainmap.orig.jpg"
for f in motion motion_cut gainmap; do
  check "$f: pixels equal jpegtran's turn" test "$(pixel_diff "$W/$f.jpg" "$W/$f.ref.jpg")" = 0
  check "$f: the video follows the image byte for byte" tail_is "$W/$f.jpg" "$W/video.mp4"
done
expect_eq "motion: the video's length in the container" "$(item_lengths "$W/motion.jpg")" "$video_length "
exiftool -b -MPImage2:PreviewImage "$W/gainmap.jpg" > "$W/gain.turned.jpg"
jpegtran -rotate 90 -perfect -outfile "$W/gain.ref.jpg" "$W/sec1.jpg"
check "gainmap: the gain map turned" test "$(pixel_diff "$W/gain.turned.jpg" "$W/gain.ref.jpg")" = 0
expect_eq "gainmap: the container lengths (the new gain map, the same video)" "$(item_lengths "$W/gainmap.jpg")" \
  "$(stat -c %s "$W/gain.turned.jpg") $video_length "
cp "$W/motion_cut.orig.jpg" "$W/motion_exif.jpg"
writer rotate 1 exif "$W/motion_exif.jpg" >/dev/null
check "EXIF only: the motion photo keeps its video" tail_is "$W/motion_exif.jpg" "$W/video.mp4"
cp "$W/partial.orig.jpg" "$W/skip.jpg"
writer rotate 1 skip "$W/skip.jpg" >/dev/null
check "skip: the file is byte-identical" cmp -s "$W/skip.jpg" "$W/partial.orig.jpg"

# Convert ------------------------------------------------------------------------------------

cp "$W/whole.orig.jpg" "$W/c.jpg"
exiftool -q -overwrite_original -Orientation#=6 -MakerNote= -XMP-tiff:Orientation#=6 -IPTC:Keywords=Praha \
  -IPTC:By-line='Jana Nováková' "$W/c.jpg"
icc=/usr/share/color/icc/ghostscript/a98.icc
[[ -f "$icc" ]] && exiftool -q -overwrite_original "-ICC_Profile<=$icc" "$W/c.jpg"
out="$(writer convert 2 320 0 90 0 new "$W/c.jpg")"
r="$W/c_resized.jpg"
check "convert: created c_resized.jpg" test -f "$r"
check "convert: upright 240 x 320" test "$(size_of "$r")" = 240x320
check "convert: EXIF orientation 1" test "$(tag "$r" Orientation)" = 1
check "convert: EXIF states the new size" test "$(tag "$r" ExifImageWidth)x$(tag "$r" ExifImageHeight)" = 240x320
check "convert: camera and GPS kept" test "$(tag "$r" Make)/$(tag "$r" GPSLatitude)" = "Canon/$(tag "$W/c.jpg" GPSLatitude)"
check "convert: no EXIF thumbnail" test -z "$(tag "$r" ThumbnailLength)"
check "convert: the XMP packet kept" test "$(tag "$r" XMP-dc:Creator)" = Jana
check "convert: XMP orientation 1" test "$(tag "$r" XMP-tiff:Orientation)" = 1
check "convert: IPTC kept as it was" test "$(tag "$r" IPTC:Keywords)/$(tag "$r" IPTC:By-line)" = "Praha/Jana Nováková"
# The gain map and the video of a motion photo are not in the converted file:
# nor are the container's items that described them.
writer convert 2 320 0 90 0 new "$W/gainmap.orig.jpg" >/dev/null
g="$W/gainmap.orig_resized.jpg"
check "convert of a motion photo: no MP images" test -z "$(tag "$g" NumberOfImages)"
check "convert of a motion photo: no container items in the XMP" test -z "$(exiftool -b -XMP "$g" | grep -o 'Item:Length')"
check "convert of a motion photo: its other XMP kept" test "$(exiftool -b -XMP "$g" | grep -c 'tiff:Orientation')" = 1
if [[ -f "$icc" ]]; then
  check "convert: the Adobe RGB profile carried into the JPEG" \
    test "$(tag "$r" ProfileDescription)" = "$(tag "$W/c.jpg" ProfileDescription)"
  writer convert 2 320 2 90 0 new "$W/c.jpg" >/dev/null
  p="$W/c_resized.png"
  check "convert to PNG: no profile (pixels converted to sRGB)" test -z "$(tag "$p" ProfileDescription)"
  check "convert to PNG: eXIf carries the camera" test "$(tag "$p" Make)" = Canon
  check "convert to PNG: the XMP packet in iTXt" test "$(tag "$p" XMP-dc:Creator)" = Jana
fi
writer convert 2 320 0 90 1 new "$W/c.jpg" >/dev/null
check "strip: no EXIF" test -z "$(tag "$W/c_resized (2).jpg" Make)"
check "strip: no profile" test -z "$(tag "$W/c_resized (2).jpg" ProfileDescription)"
check "strip: no XMP, no IPTC" test -z "$(tag "$W/c_resized (2).jpg" XMP-dc:Creator)$(tag "$W/c_resized (2).jpg" IPTC:Keywords)"

# The Viewer: turn the view, save the turn ------------------------------------------------------

cp "$W/whole.orig.jpg" "$W/view.jpg"
before="$(md5sum < "$W/view.jpg")"
kl_open "$(winpath "$W/view.jpg")"
pid=$E2E_LAST_PID
wait_title 'view\.jpg' 20 || fail "the Viewer did not show view.jpg"
keys ctrl+Right
keys ctrl+s
saved=no
for i in $(seq 200); do
  [[ "$(md5sum < "$W/view.jpg")" != "$before" ]] && { saved=yes; break; }
  sleep 0.1
done
check "Viewer: Ctrl+S wrote the turn into the file" test "$saved" = yes
jpegtran -rotate 90 -trim -copy all -outfile "$W/view.ref.jpg" "$W/whole.orig.jpg"
check "Viewer: pixels equal jpegtran's turn" test "$(pixel_diff "$W/view.jpg" "$W/view.ref.jpg")" = 0

# Ctrl+R opens the convert dialog; Enter runs it with the stored settings
# (longer side 1920, do not enlarge): a same-size copy with the suffix.
# The saved file is decoded again first and Ctrl+R needs the shown image:
# on a busy machine the first press can come before it is back, so the key
# is pressed again until the dialog is there.
dialog=""
for attempt in $(seq 6); do
  keys ctrl+r
  for i in $(seq 50); do
    dialog="$(xdotool search --name 'Změnit velikost / převést' 2>/dev/null | head -1)"
    [[ -n "$dialog" ]] && break
    sleep 0.1
  done
  [[ -n "$dialog" ]] && break
done
check "Viewer: Ctrl+R opened the convert dialog" test -n "$dialog"
if [[ -n "$dialog" ]]; then
  read -r dx dy dw dh < <(xdotool getwindowgeometry --shell "$dialog" 2>/dev/null |
    awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2}END{print x, y, w, h}')
  xdotool mousemove $((dx + dw / 2)) $((dy + dh / 2)) key Return
  for i in $(seq 300); do [[ -s "$W/view_resized.jpg" ]] && break; sleep 0.1; done
  check "convert dialog: view_resized.jpg written" test -s "$W/view_resized.jpg"
  check "convert dialog: same size, not enlarged" test "$(size_of "$W/view_resized.jpg")" = 480x640
  # Saved once the run is over and the dialogs are closed.
  for i in $(seq 100); do grep -q '^Velikost *= *DelsiStrana' "$E2E_INI" && break; sleep 0.1; done
  check "convert dialog: [Prevod] saved" grep -q '^Velikost *= *DelsiStrana' "$E2E_INI"
fi
kl_close "$pid"

# The Browser: Ctrl+A, Ctrl+Right saves the turn into every selected JPEG;
# the PNG among them is counted and left alone.
B="$E2E_WORK/browse"
mkdir -p "$B"
cp "$W/whole.orig.jpg" "$B/a.jpg"
cp "$W/plain.orig.jpg" "$B/b.jpg"
cp "$W/picture.orig.png" "$B/c.png"
kl_open "$(winpath "$B")"
pid=$E2E_LAST_PID
wait_title 'browse' 20 || fail "the Browser did not open the folder"
before_a="$(md5sum < "$B/a.jpg")"
before_b="$(md5sum < "$B/b.jpg")"
turned=no
for attempt in 1 2 3; do
  keys ctrl+a
  keys ctrl+Right
  for i in $(seq 100); do
    if [[ "$(md5sum < "$B/a.jpg")" != "$before_a" && "$(md5sum < "$B/b.jpg")" != "$before_b" ]]; then
      turned=yes
      break 2
    fi
    sleep 0.1
  done
done
check "Browser: both JPEGs turned" test "$turned" = yes
check "Browser: a.jpg is 480 x 640" test "$(size_of "$B/a.jpg")" = 480x640
check "Browser: the PNG is byte-identical" cmp -s "$B/c.png" "$W/picture.orig.png"
check "Browser: no temporary left" test -z "$(ls "$B" | grep kalinor-tmp)"
kl_close "$pid"

# The dialogs answered otherwise than with Enter ---------------------------------------------
# printer_tool drives the dialogs of our program by caption; "CAPTION#ID" is
# the one of several dialogs with that caption that has control ID.
DIALOG_TOOL="$E2E_BUILD/tests/kl_printer_tool.exe"
dlg() { wine "$DIALOG_TOOL" "$1" "$E2E_MATCH" "${@:2}" 2>/dev/null | tr -d '\r'; }
QUESTION="Kalinor – uložit otočení"
CONVERT="Změnit velikost / převést"
SETTINGS="$CONVERT#503"  # the settings dialog (its size field)
CONFLICT="$CONVERT#101"  # the question about a taken name
PROGRESS="$CONVERT#461"
md5() { md5sum < "$1"; }
same_file() { [[ "$(md5 "$1")" == "$2" ]]; }
changed_file() { [[ "$(md5 "$1")" != "$2" ]]; }
checked_is() { [[ "$(dlg checked "$1" "$2")" == "$3" ]]; }  # dialog button 0|1
text_is() { [[ "$(dlg text "$1" "$2")" == "$3" ]]; }        # dialog control text

# The rotation question in the Viewer, answered "Jen změnit orientaci v EXIF".
A="$E2E_WORK/ask"
mkdir -p "$A"
cp "$W/partial.orig.jpg" "$A/ask.jpg"
before="$(md5 "$A/ask.jpg")"
kl_open "$(winpath "$A/ask.jpg")"
pid=$E2E_LAST_PID
wait_title 'ask\.jpg' 20 || fail "the Viewer did not show ask.jpg"
keys ctrl+Right
keys ctrl+s
if dlg wait "$QUESTION" 20000; then
  check "Viewer question: no check box for the rest with one file" test "$(dlg checked "$QUESTION" "Stejně naložit")" = ""
  dlg click "$QUESTION" 101 > /dev/null
  wait_for 20 changed_file "$A/ask.jpg" "$before"
  check "EXIF only from the question: orientation 6" test "$(tag "$A/ask.jpg" Orientation)" = 6
  check "EXIF only from the question: same length" test "$(stat -c %s "$A/ask.jpg")" = "$(stat -c %s "$W/partial.orig.jpg")"
  check "EXIF only from the question: pixels untouched" test "$(pixel_diff "$A/ask.jpg" "$W/partial.orig.jpg")" = 0
else
  fail "Ctrl+S on a partial-block JPEG asked nothing"
fi
kl_close "$pid"

# The question in the Browser for three such files: the check box "for the
# rest" is ticked at first; unticked, the first answer (skip) is for r1 only
# and the second file asks again; "EXIF only" with the box ticked then goes
# for r2 and r3. A second turn is cancelled at its first question.
R="$E2E_WORK/rot"
mkdir -p "$R"
for f in r1 r2 r3; do cp "$W/partial.orig.jpg" "$R/$f.jpg"; done
r1="$(md5 "$R/r1.jpg")"
kl_open "$(winpath "$R")"
pid=$E2E_LAST_PID
wait_title 'rot' 20 || fail "the Browser did not open rot"
wait_status '3 obrázk' 20 || fail "the Browser did not list the three files"
keys ctrl+a
wait_status 'vybráno 3' 20 || fail "Ctrl+A did not select the three files"
keys ctrl+Right
if dlg wait "$QUESTION" 20000; then
  check "first question: the box for the rest is ticked" test "$(dlg checked "$QUESTION" "Stejně naložit")" = 1
  dlg click "$QUESTION" "Stejně naložit" > /dev/null
  wait_for 10 checked_is "$QUESTION" "Stejně naložit" 0 || fail "the box did not untick"
  dlg click "$QUESTION" 102 > /dev/null
  dlg gone "$QUESTION" 10000 || fail "the first question stays"
  if dlg wait "$QUESTION" 20000; then
    pass "unticked: the second file is asked about"
    check "second question: the box is ticked again" test "$(dlg checked "$QUESTION" "Stejně naložit")" = 1
    dlg click "$QUESTION" 101 > /dev/null
  else
    fail "no question for the second file"
  fi
  wait_status 'Otočení uloženo \(2 souborů\)' 30 || fail "no summary of two turned files"
  check "no third question" dlg gone "$QUESTION" 0
  check "skipped: r1 byte-identical" same_file "$R/r1.jpg" "$r1"
  for f in r2 r3; do
    check "EXIF only for the rest: $f orientation 6" test "$(tag "$R/$f.jpg" Orientation)" = 6
    check "EXIF only for the rest: $f same length" test "$(stat -c %s "$R/$f.jpg")" = "$(stat -c %s "$W/partial.orig.jpg")"
  done
else
  fail "Ctrl+Right on three partial-block JPEGs asked nothing"
fi
sums="$(cat "$R"/*.jpg | md5sum)"
keys ctrl+a
keys ctrl+Right
if dlg wait "$QUESTION" 20000; then
  dlg click "$QUESTION" 2 > /dev/null  # Storno
  wait_status 'zrušeno' 30 || fail "no summary of the cancelled turn"
  check "cancelled at the first question: no further question" dlg gone "$QUESTION" 0
  check "cancelled at the first question: all three files unchanged" test "$(cat "$R"/*.jpg | md5sum)" = "$sums"
else
  fail "the second turn asked nothing"
fi
kl_close "$pid"

# The convert dialogs in the Viewer on one file whose name with the suffix is
# taken: the range warning, the overwrite box answered No and then Yes, the
# settings dialog cancelled, and the taken name overwritten.
V="$E2E_WORK/conv"
mkdir -p "$V"
cp "$W/whole.orig.jpg" "$V/v.jpg"
convert -size 40x30 xc:orange "$V/v_resized.jpg"
v_before="$(md5 "$V/v.jpg")"
taken="$(md5 "$V/v_resized.jpg")"
ini_before="$(md5 "$E2E_INI")"
kl_open "$(winpath "$V/v.jpg")"
pid=$E2E_LAST_PID
wait_title 'v\.jpg' 20 || fail "the Viewer did not show v.jpg"
open_settings() {  # Ctrl+R needs the shown image: pressed again until the dialog is there
  local attempt
  for attempt in $(seq 6); do
    keys ctrl+r
    dlg wait "$SETTINGS" 5000 && return 0
  done
  return 1
}
# The settings dialog is still there once it has handled a message sent
# after the box closed, so an OK that went on to close it would be seen.
# On a loaded 2-core machine the dialog was once not found in the instant
# the box went away, so it is first looked for a while.
settings_stayed() {
  dlg wait "$SETTINGS" 5000 && dlg text "$SETTINGS" 503 > /dev/null && dlg wait "$SETTINGS" 0
}
width_of() { dlg select "$SETTINGS" 502 3 > /dev/null; dlg set "$SETTINGS" 503 "$1" > /dev/null; }
if open_settings; then
  for bad in 0 70000; do
    width_of "$bad"
    dlg command "$SETTINGS" 1 > /dev/null
    if dlg wait Kalinor 10000; then
      expect_eq "range warning for $bad" "$(dlg text Kalinor 65535)" "Zadejte velikost v rozsahu 1–65535 px."
      dlg command Kalinor 1 > /dev/null
      dlg gone Kalinor 10000 || fail "the range warning stays"
      check "after the warning for $bad the settings dialog stays" settings_stayed
    else
      fail "no range warning for width $bad"
    fi
  done
  dlg command "$SETTINGS" 2 > /dev/null  # Storno
  check "Storno closes the settings dialog" dlg gone "$SETTINGS" 10000
  check "Storno: nothing written" test "$(listing "$V")" = "v.jpg v_resized.jpg "
  check "Storno: the settings file untouched" test "$(md5 "$E2E_INI")" = "$ini_before"
else
  fail "Ctrl+R opened no convert dialog"
fi
if open_settings; then
  width_of 320
  dlg click "$SETTINGS" 514 > /dev/null  # "Přepsat původní soubory"
  wait_for 10 checked_is "$SETTINGS" 514 1 || fail "the overwrite choice did not take"
  dlg command "$SETTINGS" 1 > /dev/null
  if dlg wait Kalinor 10000; then
    text="$(dlg text Kalinor 65535 | head -1)"
    [[ "$text" == "Původní soubor „v.jpg“ bude nahrazen"* ]] && pass "overwrite box: $text" || fail "overwrite box says: $text"
    dlg command Kalinor 7 > /dev/null  # Ne
    dlg gone Kalinor 10000 || fail "the overwrite box stays"
    check "No: the settings dialog stays" settings_stayed
    check "No: v.jpg untouched" same_file "$V/v.jpg" "$v_before"
  else
    fail "no overwrite box"
  fi
  # As a new file after all: its name is taken, and the question is
  # answered "Přepsat existující soubor".
  dlg click "$SETTINGS" 513 > /dev/null
  dlg command "$SETTINGS" 1 > /dev/null
  if dlg wait "$CONFLICT" 20000; then
    dlg click "$CONFLICT" 100 > /dev/null
    wait_for 30 changed_file "$V/v_resized.jpg" "$taken"
    check "Přepsat: v_resized.jpg is the 320 x 240 result" test "$(size_of "$V/v_resized.jpg")" = 320x240
    check "Přepsat: no numbered copy" test "$(listing "$V")" = "v.jpg v_resized.jpg "
    check "Přepsat: v.jpg untouched" same_file "$V/v.jpg" "$v_before"
  else
    fail "a taken name asked nothing"
  fi
else
  fail "Ctrl+R opened no convert dialog the second time"
fi
if open_settings; then
  width_of 320
  dlg click "$SETTINGS" 514 > /dev/null
  dlg command "$SETTINGS" 1 > /dev/null
  if dlg wait Kalinor 10000; then
    dlg command Kalinor 6 > /dev/null  # Ano
    wait_for 30 changed_file "$V/v.jpg" "$v_before"
    check "Yes: v.jpg replaced by its 320 x 240 version" test "$(size_of "$V/v.jpg")" = 320x240
    check "Yes: no other file" test "$(listing "$V")" = "v.jpg v_resized.jpg "
  else
    fail "no overwrite box the second time"
  fi
else
  fail "Ctrl+R opened no convert dialog the third time"
fi
kl_close "$pid"

# The question about taken names in the Browser for three files (the taken
# names are folders, so Ctrl+A selects only the images): "Přeskočit" with the
# box ticked goes for all three; "Storno" in the question ends the run at
# once. Nothing is written in either.
K="$E2E_WORK/taken"
mkdir -p "$K"
for f in k1 k2 k3; do
  convert -size 64x48 gradient:red-blue -quality 90 "$K/$f.jpg"
  mkdir "$K/${f}_resized.jpg"
done
k_listing="$(listing "$K")"
kl_open "$(winpath "$K")"
pid=$E2E_LAST_PID
wait_title 'taken' 20 || fail "the Browser did not open taken"
wait_status '3 obrázk' 20 || fail "the Browser did not list the three images"
convert_all() {  # to a width of 32 px: the settings dialog confirmed, then the first question
  keys ctrl+a
  wait_status 'vybráno' 20 || return 1
  keys ctrl+r
  dlg wait "$SETTINGS" 20000 || return 1
  width_of 32
  dlg command "$SETTINGS" 1 > /dev/null
  dlg wait "$CONFLICT" 20000
}
if convert_all; then
  check "conflict: the box for the rest starts unticked" test "$(dlg checked "$CONFLICT" "Stejně naložit")" = 0
  dlg click "$CONFLICT" "Stejně naložit" > /dev/null
  wait_for 10 checked_is "$CONFLICT" "Stejně naložit" 1 || fail "the box did not tick"
  dlg click "$CONFLICT" 102 > /dev/null
  wait_status 'přeskočeno: 3' 30 || fail "no summary of three skipped files"
  check "skip for the rest: one question only" dlg gone "$CONFLICT" 0
  check "skip for the rest: nothing written" test "$(listing "$K")" = "$k_listing"
else
  fail "the Browser's convert run asked nothing"
fi
if convert_all; then
  dlg click "$CONFLICT" 2 > /dev/null  # Storno in the question
  wait_status '^zrušeno' 30 || fail "no summary of the cancelled run"
  check "Storno in the question: no further question" dlg gone "$CONFLICT" 0
  check "Storno in the question: nothing written" test "$(listing "$K")" = "$k_listing"
else
  fail "the third convert run asked nothing"
fi
kl_close "$pid"

# "Storno" in the progress dialog in the middle of a run: six large noisy
# pictures to PNG take a while each; the run stops before it writes the next
# file, whole files only.
L="$E2E_WORK/long"
mkdir -p "$L"
convert -size 3000x2000 xc:gray +noise Random -quality 95 "$L/l1.jpg"
for f in l2 l3 l4 l5 l6; do cp "$L/l1.jpg" "$L/$f.jpg"; done
kl_open "$(winpath "$L")"
pid=$E2E_LAST_PID
wait_title 'long' 20 || fail "the Browser did not open long"
wait_status '6 obrázk' 20 || fail "the Browser did not list the six images"
keys ctrl+a
wait_status 'vybráno 6' 20 || fail "Ctrl+A did not select the six images"
keys ctrl+r
if dlg wait "$SETTINGS" 20000; then
  dlg select "$SETTINGS" 502 0 > /dev/null  # "Beze změny"
  dlg select "$SETTINGS" 508 2 > /dev/null  # PNG
  dlg command "$SETTINGS" 1 > /dev/null
  if dlg wait "$PROGRESS" 20000; then
    dlg command "$PROGRESS" 2 > /dev/null
    wait_for 10 text_is "$PROGRESS" 461 "Ruším…" || fail "the progress dialog did not take the Storno"
    wait_status 'zrušeno' 60 || fail "no summary of the cancelled run"
    made="$(ls "$L" | grep -c '\.png$')"
    ((made < 6)) && pass "Storno in the middle: $made of 6 written" || fail "Storno in the middle: all 6 written"
    for png in "$L"/*.png; do
      [[ -f "$png" ]] && check "$(basename "$png") is whole" test "$(size_of "$png")" = 3000x2000
    done
    check "Storno in the middle: no temporary left" test -z "$(ls "$L" | grep kalinor-tmp)"
  else
    fail "no progress dialog for six large files"
  fi
else
  fail "Ctrl+R opened no convert dialog for six files"
fi
kl_close "$pid"
e2e_finish
