#!/usr/bin/env python3
"""Writes a reproducible zip: make_zip.py OUT.zip EPOCH NAME=PATH...

The same inputs give the same bytes: entries sorted by name, every entry
dated EPOCH (seconds, taken as UTC), no extra fields, fixed attributes, and
deflate at level 9. Names that are not ASCII are stored in UTF-8 with the
general-purpose flag 0x800 set, which Windows' Explorer reads.
"""
import sys
import time
import zipfile


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    out, epoch = argv[1], int(argv[2])
    # DOS dates start in 1980; a zip cannot say anything earlier.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    entries = sorted(a.split("=", 1) for a in argv[3:])
    with zipfile.ZipFile(out, "w") as archive:
        for name, path in entries:
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS attributes, as Windows' own zips have
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
