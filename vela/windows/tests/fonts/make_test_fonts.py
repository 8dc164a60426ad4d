"""Writes the text system's test fonts: one font, copied under several family names.

1000 units per em, ascender 900, descender -200; glyphs .notdef, "A" (a box from
(50, 0) to (450, 700), advance 500), an empty space, and at U+263A a colour glyph
(advance 800) of two layers, red (0, 0)-(400, 800) and blue (400, 0)-(800, 800), over a
base outline (0, 0)-(800, 800).

usage: make_test_fonts.py OUTPUT_DIR
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.colorLib.builder import buildCOLR, buildCPAL

FAMILIES = {
    "vela-test.ttf": "Vela Test",
    "dejavu-sans-mono-copy.ttf": "DejaVu Sans Mono",
    "consolas-copy.ttf": "Consolas",
}


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    if x1 > x0:
        pen.moveTo((x0, y0))
        pen.lineTo((x0, y1))
        pen.lineTo((x1, y1))
        pen.lineTo((x1, y0))
        pen.closePath()
    return pen.glyph()


def build(family):
    order = [".notdef", "A", "space", "smiley", "smiley.red", "smiley.blue"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x20: "space", 0x263A: "smiley"})
    glyphs = {
        ".notdef": box(0, 0, 0, 0),
        "A": box(50, 0, 450, 700),
        "space": box(0, 0, 0, 0),
        "smiley": box(0, 0, 800, 800),
        "smiley.red": box(0, 0, 400, 800),
        "smiley.blue": box(400, 0, 800, 800),
    }
    fb.setupGlyf(glyphs)
    metrics = {
        ".notdef": (500, 0),
        "A": (500, 50),
        "space": (250, 0),
        "smiley": (800, 0),
        "smiley.red": (800, 0),
        "smiley.blue": (800, 400),
    }
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=900, descent=-200, lineGap=0)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-200, sTypoLineGap=0, usWinAscent=900, usWinDescent=200,
                usWeightClass=400, fsSelection=0x40)
    fb.setupPost()
    fb.font["CPAL"] = buildCPAL([[(1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 1.0)]])
    fb.font["COLR"] = buildCOLR({"smiley": [("smiley.red", 0), ("smiley.blue", 1)]}, version=0)
    return fb.font


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for file_name, family in FAMILIES.items():
        build(family).save(os.path.join(out, file_name))


if __name__ == "__main__":
    main()
