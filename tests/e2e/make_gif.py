# Writes a small animated GIF for the end-to-end tests, byte by byte, so that
# every frame's graphic control extension stands right before its image (no
# application block between them, which Wine's GIF decoder would trip on).
#
#   python3 make_gif.py OUT WIDTH HEIGHT LOOPS FRAME...
#
# LOOPS is the NETSCAPE value (0 = forever, n = n + 1 runs). Each FRAME is
# "left,top,width,height,colour,delay_cs,disposal" with colour one of red,
# lime, blue, white.
import struct
import sys

PALETTE = {"red": (255, 0, 0), "lime": (0, 255, 0), "blue": (0, 0, 255), "white": (255, 255, 255)}
INDEX = {name: i for i, name in enumerate(PALETTE)}


def lzw(indices):
    """GIF LZW with a 2-bit minimum code size (clear 4, end 5)."""
    out, acc, count = bytearray(), 0, 0

    def put(code, bits):
        nonlocal acc, count
        acc |= code << count
        count += bits
        while count >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            count -= 8

    table, nxt, width, prefix = {}, 6, 3, None
    put(4, width)
    for c in indices:
        if prefix is None:
            prefix = c
        elif (prefix, c) in table:
            prefix = table[(prefix, c)]
        else:
            put(prefix, width)
            if nxt < 4096:
                table[(prefix, c)] = nxt
                nxt += 1
                if nxt > (1 << width) and width < 12:
                    width += 1
            else:  # table full: start over
                put(4, width)
                table, nxt, width = {}, 6, 3
            prefix = c
    if prefix is not None:
        put(prefix, width)
    put(5, width)
    if count:
        out.append(acc & 0xFF)
    return bytes(out)


def main():
    out, w, h, loops = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    gif = bytearray(b"GIF89a" + struct.pack("<HH", w, h) + bytes([0x91, 0, 0]))
    for rgb in PALETTE.values():
        gif += bytes(rgb)
    gif += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loops) + b"\x00"
    for spec in sys.argv[5:]:
        left, top, fw, fh, colour, delay, disposal = spec.split(",")
        left, top, fw, fh, delay, disposal = map(int, (left, top, fw, fh, delay, disposal))
        gif += b"\x21\xf9\x04" + bytes([disposal << 2]) + struct.pack("<H", delay) + b"\x00\x00"
        gif += b"\x2c" + struct.pack("<HHHH", left, top, fw, fh) + b"\x00\x02"
        data = lzw([INDEX[colour]] * (fw * fh))
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            gif += bytes([len(chunk)]) + chunk
        gif += b"\x00"
    gif += b"\x3b"
    with open(out, "wb") as f:
        f.write(gif)


main()
