#!/usr/bin/python3
"""Writes a PNG of one colour, of any size, without holding its pixels: each row is compressed as
it is made. A picture of 16384 x 16384 pixels comes to under 1 MB.

  blank_png.py WIDTH HEIGHT PATH
"""

import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    row = b"\x00" + b"\x20\x40\x60" * width  # filter type none, then RGB
    compressor = zlib.compressobj(9)
    parts = [compressor.compress(row) for _ in range(height)]
    parts.append(compressor.flush())
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"".join(parts))
                  + chunk(b"IEND", b""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
