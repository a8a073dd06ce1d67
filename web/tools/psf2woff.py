#!/usr/bin/env python3
"""Turns a Linux console font (PSF 1 or 2, gzipped or not) into a web font (WOFF).

Each set pixel of a glyph becomes part of a square outline, so that the browser draws the
bitmap as it is at any whole multiple of its size. Runs of pixels in a row are one rectangle,
and a rectangle that repeats the one above it in the next row grows downwards, which keeps the
outlines few. The characters a glyph stands for come from the font's Unicode table.

usage: psf2woff.py FONT.psf[.gz] OUT.woff FAMILY
"""
import gzip
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampSinceEpoch
from fontTools.pens.ttGlyphPen import TTGlyphPen

UNITS_PER_PIXEL = 64
MAX_GLYPHS = 4096
MAX_CODEPOINT = 0x10FFFF


class FontError(Exception):
    pass


def read_psf(data):
    """Returns (width, height, glyph bitmaps, {codepoint: glyph index})."""
    if data[:2] == b"\x36\x04":
        if len(data) < 4:
            raise FontError("short PSF1 header")
        mode, height = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        width, header, row_bytes = 8, 4, 1
        glyph_size = height
        has_table = bool(mode & 0x06)
    elif data[:4] == b"\x72\xb5\x4a\x86":
        if len(data) < 32:
            raise FontError("short PSF2 header")
        _, header, flags, count, glyph_size, height, width = struct.unpack_from("<7I", data, 4)
        row_bytes = (width + 7) // 8
        has_table = bool(flags & 0x01)
        if count > MAX_GLYPHS or glyph_size != row_bytes * height:
            raise FontError("PSF2 header out of bounds")
    else:
        raise FontError("not a PSF font")
    if not (1 <= width <= 64 and 1 <= height <= 64):
        raise FontError("glyph size out of bounds")
    end = header + count * glyph_size
    if len(data) < end:
        raise FontError("glyphs cut short")
    glyphs = []
    for index in range(count):
        start = header + index * glyph_size
        rows = []
        for y in range(height):
            row = data[start + y * row_bytes:start + (y + 1) * row_bytes]
            bits = int.from_bytes(row, "big")
            rows.append([(bits >> (row_bytes * 8 - 1 - x)) & 1 for x in range(width)])
        glyphs.append(rows)
    cmap = {}
    if has_table:
        table = data[end:]
        if data[:2] == b"\x36\x04":
            read_unicode_table_psf1(table, count, cmap)
        else:
            read_unicode_table_psf2(table, count, cmap)
    return width, height, glyphs, cmap


def read_unicode_table_psf1(table, count, cmap):
    # For each glyph: 16-bit codepoints, 0xFFFE then sequences (skipped), 0xFFFF at its end.
    position = 0
    for index in range(count):
        in_sequence = False
        while position + 2 <= len(table):
            (unit,) = struct.unpack_from("<H", table, position)
            position += 2
            if unit == 0xFFFF:
                break
            if unit == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                cmap.setdefault(unit, index)


def read_unicode_table_psf2(table, count, cmap):
    # For each glyph: UTF-8 characters, 0xFE then sequences (skipped), 0xFF at its end.
    position = 0
    for index in range(count):
        end = table.find(b"\xff", position)
        if end < 0:
            end = len(table)
        entry = table[position:end].split(b"\xfe")[0]
        position = end + 1
        for char in entry.decode("utf-8", errors="ignore"):
            cmap.setdefault(ord(char), index)


def rectangles(rows):
    """The set pixels as rectangles (x, y, width, height), y counted from the top."""
    done = []
    open_runs = {}
    for y, row in enumerate(rows):
        runs = []
        x = 0
        while x < len(row):
            if row[x]:
                start = x
                while x < len(row) and row[x]:
                    x += 1
                runs.append((start, x - start))
            else:
                x += 1
        next_open = {}
        for run in runs:
            if run in open_runs:
                rx, ry, rw, rh = open_runs.pop(run)
                next_open[run] = (rx, ry, rw, rh + 1)
            else:
                next_open[run] = (run[0], y, run[1], 1)
        done.extend(open_runs.values())
        open_runs = next_open
    done.extend(open_runs.values())
    return sorted(done, key=lambda r: (r[1], r[0]))


def outline(rows, height, baseline):
    pen = TTGlyphPen(None)
    for x, y, w, h in rectangles(rows):
        left, right = x * UNITS_PER_PIXEL, (x + w) * UNITS_PER_PIXEL
        top = (baseline - y) * UNITS_PER_PIXEL
        bottom = (baseline - y - h) * UNITS_PER_PIXEL
        # Clockwise: the outer contour of TrueType.
        pen.moveTo((left, bottom))
        pen.lineTo((left, top))
        pen.lineTo((right, top))
        pen.lineTo((right, bottom))
        pen.closePath()
    return pen.glyph()


def build(psf_bytes, family):
    if psf_bytes[:2] == b"\x1f\x8b":
        psf_bytes = gzip.decompress(psf_bytes)
    width, height, glyphs, cmap = read_psf(psf_bytes)
    if not cmap:
        raise FontError("the font has no Unicode table")
    # The baseline three quarters down the cell, as on the VGA's 8x16 glyphs.
    baseline = height * 3 // 4
    advance = width * UNITS_PER_PIXEL
    names = [".notdef"] + ["g%d" % i for i in range(len(glyphs))]
    outlines = {".notdef": TTGlyphPen(None).glyph()}
    for index, rows in enumerate(glyphs):
        outlines["g%d" % index] = outline(rows, height, baseline)
    builder = FontBuilder(height * UNITS_PER_PIXEL, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({cp: "g%d" % i for cp, i in cmap.items() if cp <= MAX_CODEPOINT})
    builder.setupGlyf(outlines)
    builder.setupHorizontalMetrics({name: (advance, 0) for name in names})
    ascent = baseline * UNITS_PER_PIXEL
    descent = (height - baseline) * UNITS_PER_PIXEL
    builder.setupHorizontalHeader(ascent=ascent, descent=-descent)
    builder.setupNameTable({"familyName": family, "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=ascent, sTypoDescender=-descent, sTypoLineGap=0,
                     usWinAscent=ascent, usWinDescent=descent, fsType=0)
    builder.setupPost(isFixedPitch=1)
    # A fixed date (1970), so that the same source makes the same file.
    builder.font["head"].created = builder.font["head"].modified = timestampSinceEpoch(0)
    builder.font.recalcTimestamp = False
    builder.font.flavor = "woff"
    return builder.font


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as source:
            font = build(source.read(), argv[3])
    except (OSError, FontError) as error:
        print("psf2woff: %s: %s" % (argv[1], error), file=sys.stderr)
        return 1
    font.save(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
