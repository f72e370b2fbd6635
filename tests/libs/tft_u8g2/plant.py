#!/usr/bin/env python3
"""Plants a fault in a header of bmp565 --for tft-espi with a key colour
(--alpha, --transparent), to see the key rows catch it:
   plant.py HEADER FAULT
as BMP565_LIBS_PLANT='python3 tests/libs/tft_u8g2/plant.py "$1" FAULT'.
FAULT:
  key         pic_TRANSPARENT one off in its lowest bit
  swap-key    pic_TRANSPARENT byte-swapped (the key in the array's order)
  shown-key   the first pixel shown made the key (in the array's order)
  hidden      the first hidden pixel (the key) one off in its lowest bit
  swap-flag   pic_SWAP_BYTES the other way
"""
import re
import sys

path, fault = sys.argv[1:3]
text = open(path).read()


def define(name):
    found = re.search(r"(?m)^#define pic_" + name + r" (\w+)$", text)
    if not found:
        sys.exit(f"plant.py: no pic_{name} in {path}")
    return found


def swap(v):
    return (v >> 8 | v << 8) & 0xFFFF


key_define, swap_define = define("TRANSPARENT"), define("SWAP_BYTES")
key = int(key_define.group(1), 0)
# With pic_SWAP_BYTES 0 the values are stored swapped, and so is the key.
stored_key = key if int(swap_define.group(1), 0) else swap(key)

if fault in ("key", "swap-key", "swap-flag"):
    target = swap_define if fault == "swap-flag" else key_define
    value = {"key": f"0x{key ^ 1:04X}", "swap-key": f"0x{swap(key):04X}",
             "swap-flag": str(1 - int(swap_define.group(1), 0))}[fault]
    text = text[:target.start(1)] + value + text[target.end(1):]
elif fault in ("shown-key", "hidden"):
    array = re.search(r"\bpic\s*\[[^\]]*\][^=;{]*=\s*\{(.*?)\};", text, re.S)
    if not array:
        sys.exit(f"plant.py: no array pic in {path}")
    numbers = list(re.finditer(r"0[xX][0-9a-fA-F]+|\d+", array.group(1)))
    if fault == "shown-key":
        which, value = next(n for n in numbers if int(n.group(), 0) != stored_key), stored_key
    else:
        which, value = next(n for n in numbers if int(n.group(), 0) == stored_key), stored_key ^ 1
    at = array.start(1)
    text = text[:at + which.start()] + f"0x{value:04X}" + text[at + which.end():]
else:
    sys.exit(f"plant.py: unknown fault {fault}")
open(path, "w").write(text)
