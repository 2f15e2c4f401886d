#!/usr/bin/env python3
"""Finishes the demo's form: draws its two pictures and embeds them in the form text.

The form description (demo/unit1.fmx) holds two pictures as binary PNG data: the
terrain's height map and the terrain material's surface texture, 512 x 512 RGBA each.
They are drawn here rather than kept in the repository; the form keeps a marker where
each goes ("{@HEIGHT_MAP@}", "{@TERRAIN_TEXTURE@}"). The finished form text is written
as a C++ source that registers it for the form class, so the program carries its form.

  height map  rolling ground around a flat middle (where the character and the sphere
              start), rising to hills at the rim
  texture     grass of a few greens with patches of bare earth

Usage: make_demo_form.py pictures PICTURE_FOLDER
       make_demo_form.py form FORM_TEMPLATE PICTURE_FOLDER OUTPUT_CPP
"""
import math
import os
import struct
import sys
import zlib

SIZE = 512


def png(pixels, size):
    """An 8-bit RGBA PNG of rows of (r, g, b, a) tuples, each row Paeth-filtered."""
    raw = bytearray()
    stride = size * 4
    previous = bytes(stride)
    for row in pixels:
        line = bytes(c for px in row for c in px)
        raw.append(4)
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            raw.append((line[i] - pred) & 0xFF)
        previous = line

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


class ValueNoise:
    """Smooth value noise on a lattice that wraps every `period` cells (seeded, stable)."""

    def __init__(self, seed, period=64):
        self.period = period
        state = seed & 0xFFFFFFFF
        self.values = []
        for _ in range(period * period):
            state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
            self.values.append(state / 4294967295.0)

    def at(self, x, y):
        x0, y0 = math.floor(x), math.floor(y)
        fx, fy = x - x0, y - y0
        sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        p = self.period
        v = self.values
        a = v[(y0 % p) * p + x0 % p]
        b = v[(y0 % p) * p + (x0 + 1) % p]
        c = v[((y0 + 1) % p) * p + x0 % p]
        d = v[((y0 + 1) % p) * p + (x0 + 1) % p]
        return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy

    def fbm(self, x, y, octaves):
        total, amplitude, norm = 0.0, 1.0, 0.0
        for _ in range(octaves):
            total += amplitude * self.at(x, y)
            norm += amplitude
            x, y, amplitude = x * 2.03, y * 2.03, amplitude * 0.5
        return total / norm


def smoothstep(e0, e1, x):
    t = min(max((x - e0) / (e1 - e0), 0.0), 1.0)
    return t * t * (3 - 2 * t)


def height_map():
    noise = ValueNoise(20261212)
    rows = []
    half = (SIZE - 1) / 2
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            u, v = (x - half) / half, (y - half) / half
            r = math.hypot(u, v)
            rolling = 0.09 * (noise.fbm(x / 48.0, y / 48.0, 3) - 0.5)
            rim = 0.6 * smoothstep(0.45, 0.95, r) * (0.6 + 0.4 * noise.fbm(x / 24.0 + 7, y / 24.0, 2))
            # The middle, where the scene starts, stays nearly level.
            h = 0.2 + rolling * smoothstep(0.06, 0.3, r) + rim
            g = max(0, min(255, int(round(h * 255))))
            row.append((g, g, g, 255))
        rows.append(row)
    return png(rows, SIZE)


def terrain_texture():
    noise = ValueNoise(777)
    speckle = ValueNoise(4242, period=256)
    grass_dark, grass_light, earth = (52, 92, 34), (104, 150, 58), (128, 104, 70)
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            g = noise.fbm(x / 40.0, y / 40.0, 3)
            patch = smoothstep(0.6, 0.7, noise.fbm(x / 70.0 + 13, y / 70.0 + 5, 2))
            fine = speckle.at(x / 1.5, y / 1.5) - 0.5
            colour = []
            for i in range(3):
                grass = grass_dark[i] + (grass_light[i] - grass_dark[i]) * g
                c = grass + (earth[i] - grass) * patch + 36 * fine
                colour.append(max(0, min(255, int(c))))
            row.append((colour[0], colour[1], colour[2], 255))
        rows.append(row)
    return png(rows, SIZE)


def hex_lines(data, indent, width=64):
    """The form format's binary value: hex digits in lines under the property."""
    text = data.hex().upper()
    return "\n".join(indent + text[i:i + width] for i in range(0, len(text), width))


PICTURES = (("HEIGHT_MAP", "height_map.png", height_map),
            ("TERRAIN_TEXTURE", "terrain_texture.png", terrain_texture))


def write_pictures(folder):
    os.makedirs(folder, exist_ok=True)
    for _, name, make in PICTURES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make())


def write_form(template, pictures, output):
    with open(template, encoding="utf-8") as f:
        form = f.read()
    for marker, name, _ in PICTURES:
        with open(os.path.join(pictures, name), "rb") as f:
            data = f.read()
        token = "{@" + marker + "@}"
        at = form.index(token)
        line = form[form.rindex("\n", 0, at) + 1:at]
        indent = " " * (len(line) - len(line.lstrip()) + 2)
        form = form.replace(token, "{\n" + hex_lines(data, indent) + "}")
    # Raw string pieces below the compilers' literal limits, joined when asked for.
    pieces = [form[i:i + 60000] for i in range(0, len(form), 60000)]
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write("// Generated by tools/make_demo_form.py from demo/unit1.fmx: do not edit.\n")
        f.write("#include <string>\n\nnamespace vantrel::demo {\n\n")
        f.write("std::string Unit1FormText() {\n  static const char* const LPieces[] = {\n")
        for piece in pieces:
            f.write('      R"VFORM(' + piece + ')VFORM",\n')
        f.write("  };\n  std::string LText;\n")
        f.write("  for (const char* LPiece : LPieces) LText += LPiece;\n  return LText;\n}\n\n")
        f.write("}  // namespace vantrel::demo\n")
    os.replace(output + ".tmp", output)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "pictures":
        write_pictures(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "form":
        write_form(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
