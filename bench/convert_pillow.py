#!/usr/bin/env python3
"""The baseline for bench/run.sh: the same conversion in plain Python + Pillow.

    convert_pillow.py PICTURE.bmp > text
"""
import sys

from PIL import Image

image = Image.open(sys.argv[1]).convert("RGB")
width, height = image.size
out = sys.stdout
out.write(f"// Image {width}px * {height}px.\n// \nstatic unsigned int [] PROGMEM = \n{{\n")
line = []
for red, green, blue in image.getdata():
    line.append("0x%04X, " % ((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3))
    if len(line) == 14:
        out.write("".join(line) + "\n")
        line = []
if line:
    out.write("".join(line) + "\n")
out.write("};\n")
