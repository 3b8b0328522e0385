#!/usr/bin/env python3
"""Pictures of one colour each, and where those colours are on a screenshot.

  solid_pictures.py make FOLDER COUNT [PREFIX]
      writes FOLDER/p000.png ... (PREFIX000.png ...) as 320x240 pictures,
      each of its own colour (colour_of below)
  solid_pictures.py boxes SHOT.ppm
      prints "INDEX LEFT TOP WIDTH HEIGHT PIXELS" for every picture colour
      found on the screenshot (a binary PPM, `convert shot.png ppm:-`)
  solid_pictures.py offset SHOT.ppm FIRST FULL_HEIGHT COLUMNS REFERENCE
      the grid's scroll offset up to a constant when picture 0 is item FIRST
      of a grid of COLUMNS columns and a whole thumbnail is FULL_HEIGHT high: "offset=N"
      (row * row pitch - top, the same for every box; rows counted from
      picture REFERENCE's), or nothing when fewer
      than two rows are seen

The colours are made of the levels 60, 100, 140, 180 and 220 per channel
without the greys (the captions' antialiased text is grey), so a pixel is
assigned to a colour only when each channel is within 8 of a level: the
grid's background, frames and text never are.
"""
import struct
import sys
import zlib

LEVELS = [60, 100, 140, 180, 220]
TOLERANCE = 8
COLOURS = [(r, g, b) for r in LEVELS for g in LEVELS for b in LEVELS if not (r == g == b)]


def colour_of(index):
    return COLOURS[index % len(COLOURS)]


def png(width, height, rgb):
    row = b"\x00" + bytes(rgb) * width
    raw = zlib.compress(row * height, 9)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) + chunk(b"IEND", b"")


def make(folder, count, prefix="p", width=320, height=240):
    for i in range(count):
        with open("%s/%s%03d.png" % (folder, prefix, i), "wb") as f:
            f.write(png(width, height, colour_of(i)))


def read_ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit("not an 8-bit binary PPM: " + path)
    return int(fields[1]), int(fields[2]), data[at + 1:]


def find_boxes(path):
    width, height, pixels = read_ppm(path)
    table = bytearray([9] * 256)
    for i, level in enumerate(LEVELS):
        for v in range(level - TOLERANCE, level + TOLERANCE + 1):
            table[v] = i
    q = pixels.translate(bytes(table))
    index_of = {}
    for n, (r, g, b) in enumerate(COLOURS):
        index_of[LEVELS.index(r) * 25 + LEVELS.index(g) * 5 + LEVELS.index(b)] = n
    found = {}
    for y in range(height):
        row = q[y * width * 3:(y + 1) * width * 3]
        for x, (r, g, b) in enumerate(zip(row[0::3], row[1::3], row[2::3])):
            if r > 4 or g > 4 or b > 4:
                continue
            n = index_of.get(r * 25 + g * 5 + b)
            if n is None:
                continue
            box = found.get(n)
            if box is None:
                found[n] = [x, y, x, y, 1]
            else:
                box[0] = min(box[0], x)
                box[2] = max(box[2], x)
                box[3] = y
                box[4] += 1
    return {n: (b[0], b[1], b[2] - b[0] + 1, b[3] - b[1] + 1, b[4]) for n, b in found.items()}


def boxes(path):
    found = find_boxes(path)
    for n in sorted(found):
        print(n, *found[n])


def offset(path, first, full_height, columns, reference):
    # A box cut at the bottom still has its true top; one cut at the top has
    # its true bottom, a whole picture's height below that top.
    tops = {}
    found = find_boxes(path)
    for n, (left, top, width, height, count) in found.items():
        if height < 4:
            continue
        true_top = top if top > 0 else top + height - full_height
        # Rows counted from picture REFERENCE's, near those in view: the
        # pitch is a pixel off now and then (edges at fractional positions),
        # which then costs a pixel per row between, not one per grid row.
        tops.setdefault((first + n) // columns - (first + reference) // columns, true_top)
    if len(tops) < 2:
        return
    (r0, t0), (r1, t1) = min(tops.items()), max(tops.items())
    pitch = (t1 - t0) / (r1 - r0)
    print("offset=%d" % round(r0 * pitch - t0))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), *sys.argv[4:5])
    elif sys.argv[1] == "boxes":
        boxes(sys.argv[2])
    elif sys.argv[1] == "offset":
        offset(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
    else:
        raise SystemExit(__doc__)
