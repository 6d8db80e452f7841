#!/usr/bin/env python3
"""Draws the launcher's own pictures: the 640 x 360 window background (PNG) and the program's
icon (ICO with 16, 32 and 48 pixel images). Made at build time, so that no binary picture is
kept in the sources. Usage: make_launcher_art.py BACKGROUND.png ICON.ico"""
import math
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


def background(width=640, height=360):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            # A night-blue sky over a dark road, with red and amber light trails across it.
            t = y / height
            r, g, b = 10 + 20 * t, 14 + 18 * t, 30 + 30 * (1 - t)
            for k, (tilt, colour) in enumerate(((0.18, (200, 30, 30)), (0.11, (230, 150, 40)), (0.26, (160, 20, 20)))):
                centre = height * (0.55 + 0.12 * k) - tilt * (x - width / 2)
                d = abs(y - centre)
                glow = math.exp(-d * d / (2.0 * (2.5 + k) ** 2))
                r += colour[0] * glow
                g += colour[1] * glow
                b += colour[2] * glow
            row += bytes((min(255, int(r)), min(255, int(g)), min(255, int(b))))
        rows.append(row)
    return png(width, height, rows)


def icon_image(size):
    # A red disc with a white diagonal stripe, as 32-bit BGRA rows bottom to top, and its mask.
    pixels = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            cx, cy = x + 0.5 - size / 2, y + 0.5 - size / 2
            inside = cx * cx + cy * cy <= (size / 2 - 0.5) ** 2
            stripe = abs(cx + cy) < size / 8
            if not inside:
                pixels += bytes((0, 0, 0, 0))
            elif stripe:
                pixels += bytes((240, 240, 240, 255))
            else:
                pixels += bytes((30, 30, 200, 255))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask_row * size)


def icon(sizes=(16, 32, 48)):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(background())
    with open(sys.argv[2], "wb") as f:
        f.write(icon())
