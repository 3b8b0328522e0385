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
#    the Browser: Ctrl+A, Ctrl+Right saves it into the selected files.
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
e2e_finish
