#!/usr/bin/env python3
"""Writes the small hand-made seeds in fuzz/corpus/ (the BMP suite in
tests/data/bmpsuite/ is the rest of the seed corpus)."""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def bmp(width, height, bits=24, compression=0, header=40, gap=0, pixels=None, top_down=False):
    stride = (width * bits + 31) // 32 * 4
    if pixels is None:
        pixels = bytes((x * 37 + y * 101) & 0xFF for y in range(height) for x in range(stride))
    offset = 14 + header + gap
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHI", header, width, -height if top_down else height, 1, bits, compression)
        info += bytes(header - len(info))
    body = info + bytes(gap) + pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body


seeds = {
    "red-1x1.bmp": bmp(1, 1, pixels=b"\x00\x00\xff\x00"),
    "rows-10x3.bmp": bmp(10, 3),
    "top-down-7x5.bmp": bmp(7, 5, top_down=True),
    "os2-5x4.bmp": bmp(5, 4, header=12),
    "v5-3x3-gap.bmp": bmp(3, 3, header=124, gap=64),
    "rle8-2x2.bmp": bmp(2, 2, bits=8, compression=1, pixels=b"\x02\x05\x00\x00\x02\x07\x00\x01"),
    "pal8-4x4.bmp": bmp(4, 4, bits=8, gap=1024),
}
for name, data in seeds.items():
    (HERE / "corpus" / name).write_bytes(data)
    print(name, len(data))
