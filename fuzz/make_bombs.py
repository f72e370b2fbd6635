#!/usr/bin/env python3
"""Writes small valid pictures that cost a decoder far more than their size,
for the memory and time figures in the README and for fuzzing by hand:

  wide.png          50,000,000 x 1 RGB, white (about 150 KB)
  interlaced16.png  16000 x 16000 RGBA, 16 bits, Adam7, white (about 2 MB)
  scans500.jpg      16384 x 16384 grey, progressive, 506 scans (about 600 KB)
  scans500_fits.jpg 11000 x 11000 grey, progressive, 506 scans (under the
                    default --max-memory, so the scan limit is what stops it)
  scans10000.jpg    11000 x 11000 grey, progressive, a DC scan and the same
                    AC scan 10,000 times (libjpeg accepts each repeat)

usage: make_bombs.py FOLDER [NAME...]
       make_bombs.py --corpus FOLDER   (the small forms below)
The committed fuzz corpus (image_corpus/bomb_*) holds small forms of them:
the PNG headers alone, the start of the 16384^2 JPEG, and a 64 x 64 one of
150 repeated scans; tests build their own. The full files are made when
needed, never committed.
"""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(path, width, height, bit_depth, colour_type, interlace, pixel_bytes):
    """A picture of one colour (all bytes 0xFF): each row filtered with Sub,
    so that after its first pixel it is zeros and compresses 1000 to 1."""
    out = open(path, "wb")
    out.write(b"\x89PNG\r\n\x1a\n")
    out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace)))
    compressor = zlib.compressobj(9)
    block = bytes(1 << 20)
    pending = bytearray()

    def put(data):
        pending.extend(compressor.compress(data))
        if len(pending) > 1 << 20:
            out.write(chunk(b"IDAT", bytes(pending)))
            pending.clear()

    def rows(count, row_width):
        for _ in range(count):
            put(b"\x01" + b"\xff" * pixel_bytes)
            left = (row_width - 1) * pixel_bytes
            while left > 0:
                n = min(left, len(block))
                put(block[:n])
                left -= n

    if interlace:
        for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                               (0, 1, 1, 2)):
            pw = (width - x0 + dx - 1) // dx
            ph = (height - y0 + dy - 1) // dy
            if pw > 0 and ph > 0:
                rows(ph, pw)
    else:
        rows(height, width)
    pending.extend(compressor.flush())
    out.write(chunk(b"IDAT", bytes(pending)))
    out.write(chunk(b"IEND", b""))
    out.close()


class Bits:
    def __init__(self):
        self.data = bytearray()
        self.value = 0
        self.count = 0

    def put(self, value, length):
        self.value = (self.value << length) | value
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.value >> self.count) & 0xFF
            self.data.append(byte)
            if byte == 0xFF:
                self.data.append(0)  # stuffing
        self.value &= (1 << self.count) - 1

    def flush(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.data)


def segment(marker, data):
    return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data


def progressive_grey(path, size, scans):
    """`scans`: (Ss, Se, Ah, Al) after the first DC scan. Every coefficient is
    zero: the DC scan is one 1-bit code a block, each AC scan a few EOB runs
    (symbol r codes a run of 2^r plus r bits), whatever the picture's size."""
    blocks = ((size + 7) // 8) ** 2
    out = bytearray(b"\xff\xd8")
    out += segment(0xDB, b"\x00" + bytes([1] * 64))
    out += segment(0xC2, struct.pack(">BHHB", 8, size, size, 1) + b"\x01\x11\x00")
    out += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")  # DC: category 0 is "0"
    out += segment(0xC4, b"\x10" + bytes([0, 0, 0, 15] + [0] * 12) + bytes(r << 4 for r in range(15)))
    # The DC scan: every difference 0.
    out += segment(0xDA, b"\x01\x01\x00\x00\x00\x00")
    bits = Bits()
    for _ in range(blocks // 8):
        bits.data.append(0)
    bits.put(0, blocks % 8)
    out += bits.flush()
    ac = None
    for ss, se, ah, al in scans:
        if ac is None:
            bits = Bits()
            left = blocks
            while left:
                run = min(left, 32767)
                r = run.bit_length() - 1
                bits.put(r, 4)
                bits.put(run - (1 << r), r)
                left -= run
            ac = bits.flush()
        out += segment(0xDA, b"\x01\x01\x00" + bytes([ss, se, ah << 4 | al]))
        out += ac
    out += b"\xff\xd9"
    with open(path, "wb") as f:
        f.write(out)


def scan_script_500():
    scans = []
    for k in range(1, 37):  # 36 coefficients in 14 scans each
        scans.append((k, k, 0, 13))
        scans += [(k, k, a + 1, a) for a in range(12, -1, -1)]
    scans.append((37, 63, 0, 0))
    return scans


BOMBS = {
    "wide.png": lambda p: png(p, 50_000_000, 1, 8, 2, 0, 3),
    "interlaced16.png": lambda p: png(p, 16000, 16000, 16, 6, 1, 8),
    "scans500.jpg": lambda p: progressive_grey(p, 16384, scan_script_500()),
    "scans500_fits.jpg": lambda p: progressive_grey(p, 11000, scan_script_500()),
    "scans10000.jpg": lambda p: progressive_grey(p, 11000, [(1, 1, 0, 0)] * 10000),
}


def png_header(path, width, height, bit_depth, colour_type, interlace):
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace)) +
                chunk(b"IEND", b""))


def corpus(folder):
    png_header(os.path.join(folder, "bomb_wide_header.png"), 50_000_000, 1, 8, 2, 0)
    png_header(os.path.join(folder, "bomb_interlaced16_header.png"), 16000, 16000, 16, 6, 1)
    full = os.path.join(folder, "bomb_scans500_start.jpg")
    progressive_grey(full, 16384, scan_script_500())
    with open(full, "r+b") as f:
        f.truncate(4096)
    progressive_grey(os.path.join(folder, "bomb_scans150_64x64.jpg"), 64, [(1, 1, 0, 0)] * 150)


def main():
    if sys.argv[1] == "--corpus":
        corpus(sys.argv[2])
        return
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name in sys.argv[2:] or BOMBS:
        BOMBS[name](os.path.join(folder, name))
        print("%s: %d bytes" % (name, os.path.getsize(os.path.join(folder, name))))


if __name__ == "__main__":
    main()
