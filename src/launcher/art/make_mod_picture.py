#!/usr/bin/env python3
"""Draws the default picture of a mod or texture folder: a 156 x 156 RGB PNG (three stacked
layers over a dark ground, a folder laid over the game's own). Usage: make_mod_picture.py OUT.png"""
import struct
import sys
import zlib


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def picture(side=156):
    layers = [(100, (60, 70, 90)), (72, (200, 120, 40)), (44, (230, 60, 50))]
    rows = []
    for y in range(side):
        row = bytearray()
        for x in range(side):
            colour = (22, 26, 38)
            for top, c in layers:
                # A flat diamond (a layer seen from above) with its top corner at `top`.
                dx, dy = abs(x - side / 2), abs(y - top)
                if dx / 60 + dy / 22 <= 1:
                    colour = c
            row += bytes(colour)
        rows.append(row)
    return png(side, side, rows)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(picture())
