#!/usr/bin/env python3
"""Plants a fault in a header or .bin file bmp565 --for lvgl8/lvgl9 --alpha
wrote, to see the LVGL tests catch it (run.sh runs BMP565_LVGL_PLANT in its
work folder, e.g. BMP565_LVGL_PLANT="$PWD/plant.py icon_gray8.h drop"):
   plant.py FILE FAULT
rewrites the bytes of the picture (NAME_map in a header, what follows the
4- or 12-byte header in a .bin) or its colour format. FAULT:
  planes     RGB565A8: the alpha plane ahead of the colours
  drop       the first opacity from the middle on that is neither 0 nor 255
             made 0 (one alpha byte's value dropped)
  truncated  every opacity 1-127 one less, 128-254 one more: what taking
             the top byte of icon16's 16-bit samples gives
  bytes      TRUE_COLOR_ALPHA: the two bytes of each colour exchanged
  hidden     RGB565A8, ARGB8888, TRUE_COLOR_ALPHA: the colour of every
             hidden pixel (alpha 0) white rather than black
  keyed565   RGB565A8, TRUE_COLOR_ALPHA: every pixel whose 5-6-5 value is
             magenta's (0xF81F) hidden, as a key compared after the
             reduction would
  nibbles    each byte's two nibbles exchanged (A4 pixels in the other order)
  bits       each byte's bits in the other order (A1 pixels)
  cf=NAME    the colour format NAME (e.g. LV_COLOR_FORMAT_L8) instead
"""
import re
import struct
import sys

# The colour formats the faults know, by the numbers LVGL gives them.
FORMATS = {
    "LV_COLOR_FORMAT_L8": 0x06,
    "LV_COLOR_FORMAT_A1": 0x0B,
    "LV_COLOR_FORMAT_A4": 0x0D,
    "LV_COLOR_FORMAT_A8": 0x0E,
    "LV_COLOR_FORMAT_ARGB8888": 0x10,
    "LV_COLOR_FORMAT_RGB565": 0x12,
    "LV_COLOR_FORMAT_RGB565A8": 0x14,
    "LV_IMG_CF_TRUE_COLOR": 4,
    "LV_IMG_CF_TRUE_COLOR_ALPHA": 5,
    "LV_IMG_CF_ALPHA_1BIT": 11,
    "LV_IMG_CF_ALPHA_4BIT": 13,
    "LV_IMG_CF_ALPHA_8BIT": 14,
}

path, fault = sys.argv[1:3]
binary = path.endswith(".bin")
if binary:
    data = bytearray(open(path, "rb").read())
    lvgl9 = data[0] == 0x19
    head = 12 if lvgl9 else 4
    cf_number = data[1] if lvgl9 else data[0] & 0x1F
    cf = next(n for n, v in FORMATS.items() if v == cf_number and n.startswith("LV_COLOR" if lvgl9 else "LV_IMG"))
    values = list(data[head:])
else:
    text = open(path).read()
    cf = re.search(r"\.cf = (\w+)", text).group(1)
    array = re.search(r"\b\w+_map\s*\[[^\]]*\][^=;{]*=\s*\{(.*?)\};", text, re.S)
    values = [int(n, 0) for n in re.findall(r"0[xX][0-9a-fA-F]+|\d+", array.group(1))]

# Where the opacities are: the whole array for alpha-only formats.
if cf == "LV_COLOR_FORMAT_RGB565A8":
    alphas = range(len(values) * 2 // 3, len(values))
elif cf == "LV_COLOR_FORMAT_ARGB8888":
    alphas = range(3, len(values), 4)
elif cf == "LV_IMG_CF_TRUE_COLOR_ALPHA":
    alphas = range(2, len(values), 3)
else:
    alphas = range(len(values))

if fault == "planes":
    third = len(values) // 3
    values = values[2 * third:] + values[:2 * third]
elif fault == "drop":
    middle = [i for i in alphas if i >= len(values) // 2 and 0 < values[i] < 255]
    values[middle[0]] = 0
elif fault == "truncated":
    for i in alphas:
        if 0 < values[i] < 128:
            values[i] -= 1
        elif 128 <= values[i] < 255:
            values[i] += 1
elif fault == "hidden":
    if cf == "LV_COLOR_FORMAT_RGB565A8":
        count = len(values) // 3
        for i in range(count):
            if values[2 * count + i] == 0:
                values[2 * i] = values[2 * i + 1] = 0xFF
    else:
        size = 4 if cf == "LV_COLOR_FORMAT_ARGB8888" else 3
        for i in range(0, len(values), size):
            if values[i + size - 1] == 0:
                values[i:i + size - 1] = [0xFF] * (size - 1)
elif fault == "keyed565":
    rgb565a8 = cf == "LV_COLOR_FORMAT_RGB565A8"
    count = len(values) // 3
    for i in range(count):
        if rgb565a8:
            colour, alpha = values[2 * i] | values[2 * i + 1] << 8, 2 * count + i
        else:
            colour, alpha = values[3 * i] | values[3 * i + 1] << 8, 3 * i + 2
        if colour in (0xF81F, 0x1FF8):  # either byte order
            values[alpha] = 0
elif fault == "bytes":
    for i in range(0, len(values), 3):
        values[i], values[i + 1] = values[i + 1], values[i]
elif fault == "nibbles":
    values = [(v >> 4 | v << 4) & 0xFF for v in values]
elif fault == "bits":
    values = [int(f"{v:08b}"[::-1], 2) for v in values]
elif fault.startswith("cf="):
    cf = fault[3:]
    if not binary:
        open(path, "w").write(re.sub(r"\.cf = \w+", ".cf = " + cf, text))
        sys.exit(0)
    if lvgl9:
        data[1] = FORMATS[cf]
    else:
        data[0] = (data[0] & 0xE0) | FORMATS[cf]
else:
    sys.exit(f"plant.py: unknown fault {fault}")

if binary:
    open(path, "wb").write(bytes(data[:head]) + bytes(values))
else:
    body = ",\n".join(", ".join(f"0x{v:02X}" for v in values[i:i + 16]) for i in range(0, len(values), 16))
    open(path, "w").write(text[:array.start(1)] + "\n" + body + "\n" + text[array.end(1):])
