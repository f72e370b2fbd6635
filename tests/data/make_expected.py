#!/usr/bin/python3
"""Writes tests/data/expected/<folder>_<name>.txt for the suite's 24-bit files.

The pictures are decoded with Pillow, not with our reader, so the expected
text is an independent reference. Rerun after adding a file to FILES:
    /usr/bin/python3 tests/data/make_expected.py   (Debian python3-pil)
"""
import pathlib
from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
FILES = ["g/rgb24.bmp", "g/rgb24pal.bmp", "q/rgb24largepal.bmp", "q/rgb24lprof.bmp"]


def array_text(path):
    image = Image.open(path).convert("RGB")
    width, height = image.size
    lines = [f"// Image {width}px * {height}px.", "// ", "static unsigned int [] PROGMEM = ", "{"]
    values = []
    for red, green, blue in image.getdata():  # row by row from the top
        values.append("0x%04X, " % ((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3))
    lines += ["".join(values[i:i + 14]) for i in range(0, len(values), 14)]
    lines.append("};")
    return "".join(line + "\n" for line in lines)


for name in FILES:
    out = HERE / "expected" / (name.replace("/", "_").replace(".bmp", ".txt"))
    out.write_text(array_text(HERE / "bmpsuite" / name), encoding="ascii", newline="\n")
    print(out.relative_to(HERE))
