#!/usr/bin/env python3
"""Plants a fault in a header bmp565 wrote, to see a test catch it:
   plant.py HEADER NAME FAULT
rewrites the values of array NAME in place. FAULT:
  swap   each 16-bit value byte-swapped
  bits   each byte's bits in the other order
  shift  every value moved one place on (the stride of the rows off by one)
  one    one value, in the middle, changed in its lowest bit
  high   each byte's low nibble moved to the high one (a level 0-15 as 0-240)
  no-error  the header's #error lines gone
"""
import re
import sys

path, name, fault = sys.argv[1:4]
text = open(path).read()
if fault == "no-error":
    open(path, "w").write(re.sub(r"(?m)^#error.*$", "", text))
    sys.exit(0)
array = re.search(r"\b" + re.escape(name) + r"\s*\[[^\]]*\][^=;{]*=\s*\{(.*?)\};", text, re.S)
if not array:
    sys.exit(f"plant.py: no array {name} in {path}")
numbers = re.findall(r"0[xX][0-9a-fA-F]+|\d+", array.group(1))
values = [int(n, 0) for n in numbers]
if fault == "swap":
    values = [(v >> 8 | v << 8) & 0xFFFF for v in values]
elif fault == "bits":
    values = [int(f"{v:08b}"[::-1], 2) for v in values]
elif fault == "shift":
    values = values[-1:] + values[:-1]
elif fault == "one":
    values[len(values) // 2] ^= 1
elif fault == "high":
    values = [(v << 4) & 0xFF for v in values]
else:
    sys.exit(f"plant.py: unknown fault {fault}")
body = ",\n".join(", ".join(f"0x{v:X}" for v in values[i:i + 16]) for i in range(0, len(values), 16))
open(path, "w").write(text[:array.start(1)] + "\n" + body + "\n" + text[array.end(1):])
