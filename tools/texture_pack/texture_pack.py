#!/usr/bin/env python3
"""texture_pack.py DUMP.png FOLDER: writes a replacement for a dumped texture into FOLDER, under
the dump's own file name (its texture's key) and at its size: a checkerboard of magenta and
yellow squares of 8 pixels, opaque, which no texture of the game looks like. Only the dump's
header is read (its signature and size are checked). Exit code 0 when the file was written, 1
when the dump is not a PNG picture or the file could not be written, 2 on bad arguments."""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def dump_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    width, height = struct.unpack(">II", head[16:24])
    if not (1 <= width <= 8192 and 1 <= height <= 8192):
        return None
    return width, height


def checkerboard(width, height):
    rows = []
    for y in range(height):
        row = bytearray(b"\x00")  # filter: none
        for x in range(width):
            row += b"\xff\x00\xff\xff" if ((x // 8) + (y // 8)) % 2 == 0 else b"\xff\xff\x00\xff"
        rows.append(bytes(row))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"".join(rows)))
            + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 3:
        print("usage: texture_pack.py DUMP.png FOLDER", file=sys.stderr)
        return 2
    dump, folder = argv[1], argv[2]
    try:
        size = dump_size(dump)
    except OSError as e:
        print(f"{dump}: {e.strerror}", file=sys.stderr)
        return 1
    if size is None:
        print(f"{dump}: not a PNG picture", file=sys.stderr)
        return 1
    out = os.path.join(folder, os.path.basename(dump))
    try:
        os.makedirs(folder, exist_ok=True)
        with open(out + ".part", "wb") as f:
            f.write(checkerboard(*size))
        os.replace(out + ".part", out)
    except OSError as e:
        print(f"{out}: {e.strerror}", file=sys.stderr)
        return 1
    print(f"{out}: {size[0]}x{size[1]}, magenta and yellow squares")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
