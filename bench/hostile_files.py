#!/usr/bin/env python3
"""Writes a folder of forged and damaged image files for bench/hostile_folder.sh.

    hostile_files.py OUT_DIR [CORPUS_DIR]

Every file is made here from bytes written by hand (decompression bombs,
forged dimensions in every format the detector knows, TIFF directory loops
and long page chains, GIFs of tens of thousands of frames, deep SVG nesting,
entity floods). With CORPUS_DIR, truncated and bit-flipped copies of a few
corpus files of every kind are added (made at run time, never kept). Prints
one line per file: its name and what it is.
"""
import os
import random
import struct
import sys
import zlib

OUT = sys.argv[1]
CORPUS = sys.argv[2] if len(sys.argv) > 2 else ""
os.makedirs(OUT, exist_ok=True)


def put(name, data, what):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
    print("%s\t%s" % (name, what))


# PNG ---------------------------------------------------------------------------

def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width, height, idat, depth=8, colour=0):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b"")


def zeros_deflated(total, chunk=1 << 24):
    z = zlib.compressobj(9)
    out = []
    block = bytes(chunk)
    while total > 0:
        n = min(total, chunk)
        out.append(z.compress(block[:n]))
        total -= n
    out.append(z.flush())
    return b"".join(out)


def make_png():
    # A valid bomb: 16384 x 16384 grey (268 MB of rows) in about 260 kB.
    side = 16384
    put("bomb_png_16384.png", png(side, side, zeros_deflated(side * (side + 1))), "PNG bomb 16384^2, valid")
    put("bomb_png_60000.png", png(60000, 60000, zeros_deflated(60001 * 100)), "PNG 60000^2, rows cut short")
    put("forged_png_dims.png", png(16000, 16000, zlib.compress(bytes(1000))), "PNG 16000^2 with 1000 bytes")
    put("forged_png_max.png", png(0x7FFFFFFF, 0x7FFFFFFF, zlib.compress(bytes(10))), "PNG 2^31-1 sides")
    # An iCCP chunk that inflates to 256 MB.
    ihdr = struct.pack(">IIBBBBB", 8, 8, 8, 0, 0, 0, 0)
    iccp = b"bomb\x00\x00" + zeros_deflated(256 << 20)
    rows = zlib.compress(bytes(9 * 8))
    put("bomb_png_iccp.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"iCCP", iccp) +
        png_chunk(b"IDAT", rows) + png_chunk(b"IEND", b""), "PNG with a 256 MB iCCP bomb")
    # Thousands of tiny IDAT chunks.
    body = zlib.compress(bytes(2049 * 2048))
    chunks = b"".join(png_chunk(b"IDAT", body[i:i + 1]) for i in range(len(body)))
    put("png_idat_split.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 2048, 2048, 8, 0, 0, 0, 0))
        + chunks + png_chunk(b"IEND", b""), "PNG with one IDAT chunk per byte")


# JPEG --------------------------------------------------------------------------

def jpeg_header(width, height, progressive=False):
    # SOI, a DQT of ones, SOF (one grey component), a DHT with one code, SOS.
    dqt = b"\xFF\xDB" + struct.pack(">H", 67) + b"\x00" + bytes([1] * 64)
    sof_marker = b"\xFF\xC2" if progressive else b"\xFF\xC0"
    sof = sof_marker + struct.pack(">HBHHB", 11, 8, height, width, 1) + b"\x01\x11\x00"
    dht_dc = b"\xFF\xC4" + struct.pack(">H", 3 + 16 + 1) + b"\x00" + bytes([1] + [0] * 15) + b"\x00"
    dht_ac = b"\xFF\xC4" + struct.pack(">H", 3 + 16 + 1) + b"\x10" + bytes([1] + [0] * 15) + b"\x00"
    if progressive:
        sos = b"\xFF\xDA" + struct.pack(">HB", 8, 1) + b"\x01\x00" + b"\x00\x00\x00"
    else:
        sos = b"\xFF\xDA" + struct.pack(">HB", 8, 1) + b"\x01\x00" + b"\x00\x3F\x00"
    return b"\xFF\xD8" + dqt + sof + dht_dc + dht_ac + sos


def make_jpeg():
    # All-zero scan data: every block is "DC 0, end of block" in two bits.
    put("forged_jpeg_65500.jpg", jpeg_header(65500, 65500) + bytes(4096) + b"\xFF\xD9",
        "JPEG 65500^2 with 4 kB of scan")
    blocks = (30000 // 8) ** 2
    put("bomb_jpeg_30000.jpg", jpeg_header(30000, 30000) + bytes(blocks // 4 + 16) + b"\xFF\xD9",
        "JPEG 30000^2, complete zero scan")
    # Progressive: many scans of the same (empty) data.
    scans = b"".join(b"\xFF\xDA" + struct.pack(">HB", 8, 1) + b"\x01\x00" + b"\x00\x00\x00" + bytes(64)
                     for _ in range(20000))
    put("jpeg_20000_scans.jpg", jpeg_header(8000, 8000, True) + bytes(64) + scans + b"\xFF\xD9",
        "progressive JPEG 8000^2 with 20000 scans")
    # Thousands of APP segments (EXIF parsers walk every one).
    app = b"".join(b"\xFF\xE1" + struct.pack(">H", 2 + 6 + 8) + b"Exif\x00\x00II*\x00\x08\x00\x00\x00"
                   for _ in range(30000))
    put("jpeg_30000_app1.jpg", b"\xFF\xD8" + app + jpeg_header(64, 64)[2:] + bytes(64) + b"\xFF\xD9",
        "JPEG with 30000 APP1 segments")
    # An EXIF IFD that points to itself, inside a small good-looking JPEG.
    ifd = b"II*\x00\x08\x00\x00\x00" + struct.pack("<H", 1) + struct.pack("<HHII", 0x8769, 4, 1, 8) + \
        struct.pack("<I", 8)
    put("jpeg_exif_loop.jpg", b"\xFF\xD8\xFF\xE1" + struct.pack(">H", 2 + 6 + len(ifd)) + b"Exif\x00\x00" + ifd +
        jpeg_header(64, 64)[2:] + bytes(64) + b"\xFF\xD9", "JPEG whose EXIF IFDs loop")


# GIF ---------------------------------------------------------------------------

def gif(width, height, frames):
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF0, 0, 0) + b"\x00\x00\x00\xFF\xFF\xFF"
    head += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    return head + frames + b"\x3B"


def gif_frame(width=1, height=1, delay=0, lzw=b"\x02\x02\x44\x01\x00"):
    gce = b"\x21\xF9\x04\x00" + struct.pack("<H", delay) + b"\x00\x00"
    return gce + b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0) + lzw


def make_gif():
    put("gif_40000_frames.gif", gif(1, 1, gif_frame() * 40000), "GIF of 40000 frames, no delays")
    put("forged_gif_screen.gif", gif(65535, 65535, gif_frame()), "GIF screen 65535^2, 1x1 frame")
    put("forged_gif_frame.gif", gif(65535, 65535, gif_frame(65535, 65535)), "GIF frame 65535^2, 1 pixel of data")
    # 60000 frames of 256 x 256 each with a tiny LZW stream (cut short).
    put("gif_frames_big.gif", gif(4096, 4096, gif_frame(4096, 4096) * 20000), "GIF 20000 frames of 4096^2")
    # Sub-blocks of 255 bytes for 8 MB in one frame.
    lzw = b"\x08" + (b"\xFF" + bytes(255)) * 32000 + b"\x00"
    put("gif_long_lzw.gif", gif(8000, 8000, gif_frame(8000, 8000, lzw=lzw)), "GIF frame of 8 MB LZW zeros")
    # Extension blocks without end.
    put("gif_endless_ext.gif", gif(16, 16, b"\x21\xFE" + (b"\xFF" + b"x" * 255) * 20000), "GIF comment of 5 MB, no end")


# BMP ---------------------------------------------------------------------------

def bmp(width, height, bpp, compression, pixels, colours=b""):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, len(pixels), 2835, 2835,
                       len(colours) // 4, 0)
    offset = 14 + 40 + len(colours)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + colours + pixels


def make_bmp():
    palette = b"".join(struct.pack("<BBBB", i, i, i, 0) for i in range(256))
    put("forged_bmp_dims.bmp", bmp(50000, 50000, 24, 0, bytes(3000)), "BMP 50000^2 with 3000 bytes")
    put("forged_bmp_negative.bmp", bmp(30000, -30000, 32, 0, bytes(100)), "BMP top-down 30000^2, 100 bytes")
    # RLE8: end of bitmap at once; the rest is background.
    put("bomb_bmp_rle.bmp", bmp(16000, 16000, 8, 1, b"\x00\x01", palette), "BMP RLE8 16000^2 in 2 bytes")
    # RLE8 with 'delta' jumps far beyond the image.
    put("bmp_rle_delta.bmp", bmp(1000, 1000, 8, 1, b"\x00\x02\xFF\xFF" * 1000 + b"\x00\x01", palette),
        "BMP RLE8 with deltas past the edge")


# TIFF --------------------------------------------------------------------------

def tiff_ifd(entries, next_offset):
    body = struct.pack("<H", len(entries))
    for tag, kind, count, value in sorted(entries):
        body += struct.pack("<HHII", tag, kind, count, value)
    return body + struct.pack("<I", next_offset)


def tiff_page_entries(width, height, strip_offset, strip_bytes, compression=1):
    return [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, compression),
            (262, 3, 1, 1), (273, 4, 1, strip_offset), (277, 3, 1, 1), (278, 4, 1, height),
            (279, 4, 1, strip_bytes)]


def tiff_chain(pages, width=1, height=1):
    # Header, one shared strip of pixels, then the IFDs one after another.
    strip = 8
    pixels = bytes(max(width * height, 4))
    first = strip + len(pixels)
    ifd_size = 2 + 9 * 12 + 4
    out = [b"II*\x00" + struct.pack("<I", first), pixels]
    for p in range(pages):
        here = first + p * ifd_size
        nxt = here + ifd_size if p + 1 < pages else 0
        out.append(tiff_ifd(tiff_page_entries(width, height, strip, width * height), nxt))
    return b"".join(out)


def make_tiff():
    put("tiff_50000_pages.tif", tiff_chain(50000), "TIFF of 50000 pages of 1x1")
    put("tiff_5000_pages_256.tif", tiff_chain(5000, 256, 256), "TIFF of 5000 pages of 256^2")
    # IFD 0 names itself as the next one.
    one = bytearray(tiff_chain(1))
    first = struct.unpack("<I", one[4:8])[0]
    one[first + 2 + 9 * 12:first + 2 + 9 * 12 + 4] = struct.pack("<I", first)
    put("tiff_loop_self.tif", bytes(one), "TIFF whose IFD is its own next")
    two = bytearray(tiff_chain(2))
    second = first + 2 + 9 * 12 + 4
    two[second + 2 + 9 * 12:second + 2 + 9 * 12 + 4] = struct.pack("<I", first)
    put("tiff_loop_two.tif", bytes(two), "TIFF of two IFDs pointing at each other")
    # Forged sides with a 4-byte strip, and a deflate bomb of 30000^2.
    head = b"II*\x00" + struct.pack("<I", 16) + bytes(8)
    put("forged_tiff_dims.tif", head + tiff_ifd(tiff_page_entries(100000, 100000, 8, 4), 0),
        "TIFF 100000^2 with 4 bytes")
    side = 30000
    rows = zeros_deflated(side * side)
    entries = tiff_page_entries(side, side, 8, len(rows), compression=8)
    put("bomb_tiff_deflate.tif", b"II*\x00" + struct.pack("<I", 8 + len(rows)) + rows + tiff_ifd(entries, 0),
        "TIFF deflate bomb 30000^2 (900 MB)")
    # SubIFDs and EXIF IFDs that loop.
    entries = tiff_page_entries(1, 1, 8, 1) + [(330, 4, 1, 16), (34665, 4, 1, 16)]
    put("tiff_subifd_loop.tif", b"II*\x00" + struct.pack("<I", 16) + bytes(8) + tiff_ifd(entries, 0),
        "TIFF whose SubIFD and EXIF IFD are itself")


def make_raw():
    # A TIFF that names a camera maker: the RAW decoder gets it.
    make = b"NIKON CORPORATION\x00"
    ifd_at = 8 + len(make)
    entries = tiff_page_entries(60000, 40000, 8, 16) + [(271, 2, len(make), 8)]
    entries = [e for e in entries if e[0] != 273] + [(273, 4, 1, ifd_at + 2 + 10 * 12 + 4)]
    put("forged_raw_nikon.nef", b"II*\x00" + struct.pack("<I", ifd_at) + make +
        tiff_ifd(entries, 0) + bytes(16), "NIKON TIFF 60000x40000 with 16 bytes")
    entries = tiff_page_entries(8, 8, 8, 64) + [(271, 2, len(make), 8), (330, 4, 1, ifd_at)]
    put("raw_subifd_loop.nef", b"II*\x00" + struct.pack("<I", ifd_at) + make + tiff_ifd(entries, ifd_at) + bytes(64),
        "NIKON TIFF whose IFDs loop")


# WebP --------------------------------------------------------------------------

def riff(chunks):
    body = b"WEBP" + chunks
    return b"RIFF" + struct.pack("<I", len(body)) + body


def webp_chunk(kind, body):
    return kind + struct.pack("<I", len(body)) + body + (b"\x00" if len(body) % 2 else b"")


def make_webp():
    vp8x = webp_chunk(b"VP8X", bytes([0x10, 0, 0, 0]) + (16383).to_bytes(3, "little") * 2)
    # VP8L: signature, 14-bit sides minus one, then junk.
    vp8l = webp_chunk(b"VP8L", b"\x2F" + ((16383) | (16383 << 14)).to_bytes(4, "little") + bytes(64))
    put("forged_webp_vp8l.webp", riff(vp8l), "WebP lossless 16384^2, 64 bytes of data")
    put("forged_webp_vp8x.webp", riff(vp8x + vp8l), "WebP canvas 16384^2")
    # An animation of 30000 frames of 1x1.
    anim = webp_chunk(b"VP8X", bytes([0x02, 0, 0, 0]) + (0).to_bytes(3, "little") * 2)
    anim += webp_chunk(b"ANIM", bytes(6))
    tiny = webp_chunk(b"VP8L", b"\x2F" + (0).to_bytes(4, "little") + b"\x00\x00\x00\x00")
    frame = webp_chunk(b"ANMF", bytes(6) + bytes(6) + bytes(4) + tiny)
    put("webp_30000_frames.webp", riff(anim + frame * 30000), "WebP animation of 30000 frames")
    put("webp_chunk_flood.webp", riff(webp_chunk(b"VP8X", bytes(10)) + webp_chunk(b"XYZW", b"") * 200000),
        "WebP of 200000 empty unknown chunks")


# ISO media (HEIF, AVIF) --------------------------------------------------------

def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


def full_box(kind, version, flags, body):
    return box(kind, bytes([version]) + flags.to_bytes(3, "big") + body)


def iso_image(brand, codec, width, height, data, extra_items=0):
    ftyp = box(b"ftyp", brand + b"\x00\x00\x00\x00" + b"mif1" + brand)
    hdlr = full_box(b"hdlr", 0, 0, bytes(4) + b"pict" + bytes(12) + b"\x00")
    pitm = full_box(b"pitm", 0, 0, struct.pack(">H", 1))
    items = [full_box(b"infe", 2, 0, struct.pack(">HH", 1, 0) + codec + b"\x00")]
    items += [full_box(b"infe", 2, 0, struct.pack(">HH", 2 + i, 0) + b"Exif\x00") for i in range(extra_items)]
    iinf = full_box(b"iinf", 0, 0, struct.pack(">H", len(items)) + b"".join(items))
    ispe = full_box(b"ispe", 0, 0, struct.pack(">II", width, height))
    iprp = box(b"iprp", box(b"ipco", ispe) + full_box(b"ipma", 0, 0, struct.pack(">IHBB", 1, 1, 1, 0x81)))
    mdat_offset_placeholder = 0
    iloc_body = bytes([0x44, 0x00]) + struct.pack(">H", 1) + struct.pack(">HHH", 1, 0, 1) + \
        struct.pack(">II", mdat_offset_placeholder, len(data))
    iloc = full_box(b"iloc", 0, 0, iloc_body)
    meta = full_box(b"meta", 0, 0, hdlr + pitm + iloc + iinf + iprp)
    head = ftyp + meta
    offset = len(head) + 8
    iloc_body = bytes([0x44, 0x00]) + struct.pack(">H", 1) + struct.pack(">HHH", 1, 0, 1) + \
        struct.pack(">II", offset, len(data))
    meta = full_box(b"meta", 0, 0, hdlr + pitm + full_box(b"iloc", 0, 0, iloc_body) + iinf + iprp)
    return ftyp + meta + box(b"mdat", data)


def make_iso():
    put("forged_heif_dims.heic", iso_image(b"heic", b"hvc1", 65535, 65535, bytes(200)), "HEIF 65535^2, no codec data")
    put("forged_avif_dims.avif", iso_image(b"avif", b"av01", 65535, 65535, bytes(200)), "AVIF 65535^2, no codec data")
    put("heif_50000_items.heic", iso_image(b"heic", b"hvc1", 64, 64, bytes(200), 50000), "HEIF of 50000 items")
    # A box whose size says 4 GB, and boxes nested 100000 deep.
    put("iso_huge_box.avif", box(b"ftyp", b"avif\x00\x00\x00\x00avifmif1") + b"\xFF\xFF\xFF\xFFmeta" + bytes(64),
        "AVIF with a 4 GB meta box")
    nest = b""
    for _ in range(20000):
        nest = box(b"meta", bytes(4) + nest)
    put("iso_deep_nesting.heic", box(b"ftyp", b"heic\x00\x00\x00\x00mif1heic") + nest, "HEIF with boxes 20000 deep")


# JPEG XL -----------------------------------------------------------------------

class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, n):
        self.value |= (value & ((1 << n) - 1)) << self.count
        self.count += n

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def make_jxl():
    # SizeHeader: not div8, height selector 3 (30 bits), ratio 0, width selector 3.
    b = Bits()
    b.put(0, 1)
    b.put(3, 2)
    b.put((1 << 30) - 1, 30)
    b.put(0, 3)
    b.put(3, 2)
    b.put((1 << 30) - 1, 30)
    put("forged_jxl_dims.jxl", b"\xFF\x0A" + b.bytes() + bytes(256), "JPEG XL codestream 2^30 sides")
    b = Bits()
    b.put(1, 1)
    b.put(31, 5)
    b.put(1, 3)  # ratio 1: square
    put("forged_jxl_garbage.jxl", b"\xFF\x0A" + b.bytes() + os.urandom(0) + bytes([0x55]) * 100000,
        "JPEG XL 256^2 with 100 kB of pattern")


# PSD, TGA, DDS, ICO ------------------------------------------------------------

def make_psd():
    head = b"8BPS" + struct.pack(">H6sHIIHH", 1, bytes(6), 3, 30000, 30000, 8, 3)
    sections = struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", 0)
    # RLE: byte counts claim 65535 bytes per row; the data is tiny.
    counts = struct.pack(">H", 1) + struct.pack(">H", 65535) * (30000 * 3)
    put("forged_psd_rle.psd", head + sections + counts + bytes(100), "PSD 30000^2 RLE, forged counts")
    put("forged_psd_raw.psd", head + sections + struct.pack(">H", 0) + bytes(1000), "PSD 30000^2 raw, 1000 bytes")
    psb = b"8BPS" + struct.pack(">H6sHIIHH", 2, bytes(6), 3, 300000, 300000, 8, 3)
    put("forged_psb_dims.psb", psb + sections[:4] + sections[4:8] + struct.pack(">Q", 0) + struct.pack(">H", 0) +
        bytes(100), "PSB 300000^2")
    # Composite RLE that repeats one byte for every row: a small bomb of 8000^2.
    rows = 8000 * 3
    line = (b"\x81\x00" * (8000 // 128)) + b"\xC1\x00"  # 62 runs of 128, one of 64
    counts = struct.pack(">H", 1) + struct.pack(">H", len(line)) * rows
    head = b"8BPS" + struct.pack(">H6sHIIHH", 1, bytes(6), 3, 8000, 8000, 8, 3)
    put("bomb_psd_rle.psd", head + sections + counts + line * rows, "PSD RLE 8000^2, valid")


def tga(width, height, kind, depth, data, descriptor=0x20):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, kind, 0, 0, 0, 0, 0, width, height, depth, descriptor) + data + \
        bytes(8) + b"TRUEVISION-XFILE.\x00"


def make_tga():
    put("forged_tga_dims.tga", tga(65535, 65535, 10, 24, b"\xFF\x00\x00\xFF" * 16), "TGA RLE 65535^2, 64 bytes")
    run = b"\xFF\x00\x00\x00"  # 128 pixels per 4 bytes
    put("bomb_tga_rle.tga", tga(16000, 16000, 10, 24, run * (16000 * 16000 // 128)), "TGA RLE 16000^2, valid")
    put("forged_tga_raw.tga", tga(40000, 40000, 2, 32, bytes(4000)), "TGA 40000^2 raw, 4000 bytes")


def make_dds():
    def dds(width, height, fourcc, data, mips=1):
        header = struct.pack("<4sIIIIIII", b"DDS ", 124, 0x1007 | 0x20000, height, width, 0, 0, mips)
        header += bytes(44) + struct.pack("<II4sIIIII", 32, 4, fourcc, 0, 0, 0, 0, 0)
        header += struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
        return header + data
    put("forged_dds_dxt1.dds", dds(65535, 65535, b"DXT1", bytes(1000)), "DDS DXT1 65535^2, 1000 bytes")
    put("forged_dds_mips.dds", dds(16384, 16384, b"DXT5", bytes(1000), 0xFFFFFFFF), "DDS with 2^32-1 mip levels")
    put("forged_dds_dx10.dds", dds(30000, 30000, b"DX10", struct.pack("<IIIII", 98, 3, 0, 1, 0) + bytes(100)),
        "DDS DX10 BC7 30000^2")


def make_ico():
    inner = png(60000, 60000, zlib.compress(bytes(100)))
    entries = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(inner), 6 + 16)
    put("forged_ico_png.ico", b"\x00\x00\x01\x00" + struct.pack("<H", 1) + entries + inner, "ICO with a 60000^2 PNG")
    count = 65535
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, 40 + 1024, 6 + 16 * count)
    bmp_head = struct.pack("<IiiHHIIiiII", 40, 256, 512, 1, 32, 0, 0, 0, 0, 0, 0)
    put("ico_65535_entries.ico", b"\x00\x00\x01\x00" + struct.pack("<H", count) + entry * count + bmp_head + bytes(1024),
        "ICO of 65535 entries")


# SVG ---------------------------------------------------------------------------

def make_svg():
    depth = 200000
    put("svg_deep_nesting.svg", (b'<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">' +
                                 b"<g>" * depth + b'<rect width="10" height="10"/>' + b"</g>" * depth + b"</svg>"),
        "SVG nested 200000 deep")
    ents = [b'<!ENTITY a0 "lol">'] + [b'<!ENTITY a%d "%s">' % (i, (b"&a%d;" % (i - 1)) * 10) for i in range(1, 10)]
    put("svg_entity_flood.svg", b'<?xml version="1.0"?><!DOCTYPE svg [' + b"".join(ents) +
        b']><svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><text>&a9;</text></svg>',
        "SVG with a billion-laughs entity flood")
    put("svg_huge_canvas.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="1000000" height="1000000">'
        b'<rect width="1000000" height="1000000" fill="red"/></svg>', "SVG of 10^6 x 10^6 units")
    circles = b"".join(b'<circle cx="%d" cy="%d" r="40" stroke="black" stroke-width="3" fill="none"/>' %
                       (i % 1000, i // 1000) for i in range(150000))
    put("svg_150000_shapes.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="150">' + circles +
        b"</svg>", "SVG of 150000 stroked circles")
    d = b"M0 0" + b"".join(b" L%d %d" % (i % 997, (i * 7) % 991) for i in range(400000))
    put("svg_long_path.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000"><path d="' + d +
        b'" stroke="blue" stroke-width="50"/></svg>', "SVG path of 400000 segments, wide stroke")
    put("svg_gradient_stops.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><defs>'
        b'<linearGradient id="g">' + b'<stop offset="0.5" stop-color="red"/>' * 100000 +
        b'</linearGradient></defs><rect width="100" height="100" fill="url(#g)"/></svg>', "SVG gradient of 100000 stops")
    put("svg_unclosed.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><path d="' +
        b"1" * 3000000, "SVG of an unterminated 3 MB attribute")


# Damaged copies of corpus files ------------------------------------------------

def corpus_files():
    manifest = os.path.join(CORPUS, "MANIFEST.tsv")
    if not CORPUS or not os.path.exists(manifest):
        return []
    by_kind = {}
    with open(manifest, encoding="utf-8") as f:
        next(f)
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 6:
                continue
            path, size, kind = fields[0], int(fields[3] or 0), fields[5]
            if 200 <= size <= 3_000_000:
                by_kind.setdefault(kind, []).append(path)
    chosen = []
    for kind in sorted(by_kind):
        chosen += sorted(by_kind[kind])[:2]
    return chosen


def make_damaged():
    rng = random.Random(19)
    for path in corpus_files():
        data = open(os.path.join(CORPUS, path), "rb").read()
        base, ext = os.path.splitext(os.path.basename(path))
        stem = "dmg_" + base[:40]
        for share in (0.1, 0.5, 0.9):
            put("%s_cut%d%s" % (stem, share * 100, ext), data[:max(16, int(len(data) * share))],
                "%s cut to %d %%" % (path, share * 100))
        for n in range(2):
            flipped = bytearray(data)
            # Headers are where the sizes live: half the flips in the first 1 kB.
            for i in range(24):
                at = rng.randrange(min(len(data), 1024)) if i % 2 == 0 else rng.randrange(len(data))
                flipped[at] ^= 1 << rng.randrange(8)
            put("%s_flip%d%s" % (stem, n, ext), bytes(flipped), "%s with 24 flipped bits" % path)


for make in (make_png, make_jpeg, make_gif, make_bmp, make_tiff, make_raw, make_webp, make_iso, make_jxl, make_psd,
             make_tga, make_dds, make_ico, make_svg, make_damaged):
    make()
