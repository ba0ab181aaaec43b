# SPDX-License-Identifier: MIT
"""A window's picture as xwd takes it, read into rows of (r, g, b), and written as PNG."""

import struct
import subprocess
import zlib


def grab(window, display_env=None):
    data = subprocess.run(["xwd", "-id", str(window), "-silent"], check=True,
                          stdout=subprocess.PIPE, env=display_env).stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, colours = header[11], header[12], header[19]
    byte_order = header[7]  # 0: least significant byte first
    if bits_per_pixel != 32:
        raise RuntimeError(f"xwd gave {bits_per_pixel} bits a pixel, 32 expected")
    start = header_size + 12 * colours
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        row = []
        for x in range(width):
            b0, b1, b2, b3 = line[4 * x:4 * x + 4]
            row.append((b2, b1, b0) if byte_order == 0 else (b1, b2, b3))
        rows.append(row)
    return rows


def save_png(rows, path):
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))
