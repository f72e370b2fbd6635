#!/usr/bin/python3
"""Writes the PNG and JPEG fixtures of formats_test into tests/data/formats/,
each with the 24-bit BMP it must convert like (NAME.png or NAME.jpg beside
NAME.bmp).

PNG files are written by the small encoder below, so that every colour type,
bit depth, tRNS and interlacing can be made; the BMP holds the picture as
8-bit RGB: low-depth grey scaled to 0..255, 16-bit samples reduced to their
high byte (libspng's reduction), pixels that are not opaque composited over
BACKGROUND, rounded. Pillow decodes each PNG again as a check on the encoder.

JPEG files are written by Pillow; their BMP holds Pillow's own decoding of
them (converted to RGB by Pillow, CMYK included): values from a decoder the
tests do not use.

Run it (with /usr/bin/python3, which has Debian's python3-pil) again after changing it; the files are committed, and make test does
not need Pillow.
"""
import io
import os
import struct
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "formats")
W, H = 13, 11  # odd sizes: partial bytes at low depths, partial Adam7 passes and JPEG blocks
BACKGROUND = (0x1F, 0x8F, 0xE3)  # formats_test passes --background 1F8FE3


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = acc << depth | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def encode_png(pixels, colour_type, depth, palette=None, trns=None, interlace=False):
    """pixels[y][x] is a tuple of samples for the colour type."""
    h, w = len(pixels), len(pixels[0])
    raw = bytearray()
    if interlace:
        for x0, y0, dx, dy in ADAM7:
            xs = range(x0, w, dx)
            if not xs:
                continue
            for y in range(y0, h, dy):
                raw += b"\0" + pack_row([s for x in xs for s in pixels[y][x]], depth)
    else:
        for row in pixels:
            raw += b"\0" + pack_row([s for px in row for s in px], depth)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 1 if interlace else 0))
    # An ancillary chunk the decoder must pass over.
    data += chunk(b"tEXt", b"Comment\0made by make_formats.py")
    if palette is not None:
        data += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    compressed = zlib.compress(bytes(raw), 9)
    half = len(compressed) // 2  # two IDAT chunks
    data += chunk(b"IDAT", compressed[:half]) + chunk(b"IDAT", compressed[half:])
    return data + chunk(b"IEND", b"")


def over_background(rgb, alpha, opaque=255):
    return tuple((c * alpha + b * (opaque - alpha) + opaque // 2) // opaque for c, b in zip(rgb, BACKGROUND))


def over_background16(rgb16, alpha16):
    """Composited exactly, then rounded to 8 bits: a x257 picture gives what
    its 8-bit twin gives."""
    scale = 65535 * 257
    return tuple((2 * (c * alpha16 + b * 257 * (65535 - alpha16)) + scale) // (2 * scale)
                 for c, b in zip(rgb16, BACKGROUND))


def write_bmp(path, rgb_rows):
    img = Image.new("RGB", (len(rgb_rows[0]), len(rgb_rows)))
    img.putdata([px for row in rgb_rows for px in row])
    img.save(path, "BMP")


def colour(x, y):
    return ((x * 37 + y * 11) % 256, (x * 5 + y * 29 + 100) % 256, (x * y * 7 + 31) % 256)


def alpha_at(x, y):
    # Opaque, clear and in-between values, with the first non-opaque pixel at (3, 0).
    return 255 if (x + 2 * y) % 4 != 3 else (x * 23 + y * 41) % 255


def grid(fn):
    return [[fn(x, y) for x in range(W)] for y in range(H)]


def png_cases():
    """(name, png bytes, expected 8-bit RGB rows, expected RGBA8 for the Pillow check or None)."""
    cases = []
    for depth in (1, 2, 4, 8):
        top = (1 << depth) - 1
        samples = grid(lambda x, y: ((x * 3 + y * 5) % (top + 1),))
        rgb = [[(s[0] * 255 // top,) * 3 for s in row] for row in samples]
        cases.append((f"grey{depth}", encode_png(samples, 0, depth), rgb, rgb))
        if depth == 2:  # samples packed four to a byte, in passes of 2 to 13 pixels
            cases.append(("grey2_interlaced", encode_png(samples, 0, depth, interlace=True), rgb, rgb))
    g16 = grid(lambda x, y: ((x * 4999 + y * 7919) % 65536,))
    cases.append(("grey16", encode_png(g16, 0, 16), [[(s[0] >> 8,) * 3 for s in row] for row in g16], None))

    rgb8 = grid(colour)
    cases.append(("rgb8", encode_png(rgb8, 2, 8), rgb8, rgb8))
    rgb16 = grid(lambda x, y: tuple((c * 257 + x * 131 + y * 17) % 65536 for c in colour(x, y)))
    cases.append(("rgb16", encode_png(rgb16, 2, 16), [[tuple(c >> 8 for c in px) for px in row] for row in rgb16],
                  [[tuple(c >> 8 for c in px) for px in row] for row in rgb16]))
    cases.append(("rgb8_interlaced", encode_png(rgb8, 2, 8, interlace=True), rgb8, rgb8))

    for depth in (1, 4, 8):
        count = 1 << depth
        palette = [colour(i * 3, i) for i in range(count)]
        idx = grid(lambda x, y: ((x + y * 3) % count,))
        rgb = [[palette[i[0]] for i in row] for row in idx]
        cases.append((f"palette{depth}", encode_png(idx, 3, depth, palette=palette), rgb, rgb))

    # Palette with tRNS: entries 0..3 carry alpha 0, 128, 255, 200; the rest are opaque.
    palette = [colour(i * 3, i) for i in range(16)]
    alphas = [0, 128, 255, 200]
    idx = grid(lambda x, y: ((x * 7 + y) % 16,))
    rgba = [[palette[i[0]] + ((alphas[i[0]] if i[0] < 4 else 255),) for i in row] for row in idx]
    cases.append(("palette8_trns", encode_png(idx, 3, 8, palette=palette, trns=bytes(alphas)),
                  [[over_background(px[:3], px[3]) for px in row] for row in rgba], rgba))

    # Grey and RGB with a tRNS colour key.
    grey = grid(lambda x, y: ((x * 20 + y * 3) % 256,))
    key = grey[0][2][0]
    rgba = [[(g[0],) * 3 + ((0 if g[0] == key else 255),) for g in row] for row in grey]
    cases.append(("grey8_trns", encode_png(grey, 0, 8, trns=struct.pack(">H", key)),
                  [[over_background(px[:3], px[3]) for px in row] for row in rgba], rgba))
    keyc = rgb8[1][4]
    rgba = [[px + ((0 if px == keyc else 255),) for px in row] for row in rgb8]
    cases.append(("rgb8_trns", encode_png(rgb8, 2, 8, trns=struct.pack(">HHH", *keyc)),
                  [[over_background(px[:3], px[3]) for px in row] for row in rgba], rgba))

    ga = grid(lambda x, y: ((x * 19 + y * 7) % 256, alpha_at(x, y)))
    rgba = [[(p[0],) * 3 + (p[1],) for p in row] for row in ga]
    cases.append(("grey_alpha8", encode_png(ga, 4, 8), [[over_background(px[:3], px[3]) for px in row] for row in rgba],
                  rgba))

    opaque = grid(lambda x, y: colour(x, y) + (255,))
    cases.append(("rgba8_opaque", encode_png(opaque, 6, 8), rgb8, opaque))
    rgba = grid(lambda x, y: colour(x, y) + (alpha_at(x, y),))
    cases.append(("rgba8", encode_png(rgba, 6, 8), [[over_background(px[:3], px[3]) for px in row] for row in rgba],
                  rgba))
    cases.append(("rgba8_interlaced", encode_png(rgba, 6, 8, interlace=True),
                  [[over_background(px[:3], px[3]) for px in row] for row in rgba], rgba))
    # 16-bit alpha: 65534 is not opaque, though its high byte is 255.
    rgba16 = grid(lambda x, y: tuple(min(c * 257 + x, 65535) for c in colour(x, y)) +
                  ((65535 if (x + y) % 3 else (65534 if x < 5 else x * 3000)),))
    cases.append(("rgba16", encode_png(rgba16, 6, 16),
                  [[over_background16(px[:3], px[3]) if px[3] != 65535 else tuple(c >> 8 for c in px[:3])
                    for px in row] for row in rgba16],
                  [[tuple(c >> 8 for c in px) for px in row] for row in rgba16]))
    return cases


def jpeg_picture():
    img = Image.new("RGB", (W, H))
    img.putdata([((x * 19) % 256, (y * 23) % 256, ((x + y) * 9) % 256) if (x // 4 + y // 4) % 2
                 else (200, 40 + x * 10, 90) for y in range(H) for x in range(W)])
    return img


def cmyk_picture():
    # Black ink too: Pillow's RGB to CMYK conversion would leave K at 0.
    img = Image.new("CMYK", (W, H))
    img.putdata([((x * 19) % 256, (y * 23) % 256, 40 + x * 5, (x * 7 + y * 13) % 200) for y in range(H) for x in range(W)])
    return img


def jpeg_cases():
    base = jpeg_picture()
    return [
        ("jpeg_420", base, dict(quality=90, subsampling=2)),
        ("jpeg_444", base, dict(quality=95, subsampling=0)),
        ("jpeg_progressive", base, dict(quality=85, progressive=True)),
        ("jpeg_grey", base.convert("L"), dict(quality=90)),
        ("jpeg_cmyk", cmyk_picture(), dict(quality=90)),
    ]


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data, rgb, rgba in png_cases():
        path = os.path.join(OUT, name + ".png")
        with open(path, "wb") as f:
            f.write(data)
        if rgba is not None:  # our encoder against Pillow's decoder
            got = Image.open(path).convert("RGBA" if len(rgba[0][0]) == 4 else "RGB")
            want = [px for row in rgba for px in row]
            assert list(got.getdata()) == want, name
        write_bmp(os.path.join(OUT, name + ".bmp"), rgb)

    for name, img, options in jpeg_cases():
        path = os.path.join(OUT, name + ".jpg")
        img.save(path, "JPEG", **options)
        decoded = Image.open(path)
        decoded.load()
        decoded.convert("RGB").save(os.path.join(OUT, name + ".bmp"), "BMP")

    # Headers that claim more pixels than the default limit, without the data for them.
    with open(os.path.join(OUT, "huge.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)) +
                chunk(b"IEND", b""))
    buffer = io.BytesIO()
    jpeg_picture().save(buffer, "JPEG", quality=90)
    data = bytearray(buffer.getvalue())
    sof = data.index(b"\xff\xc0")
    struct.pack_into(">HH", data, sof + 5, 65000, 65000)  # height, width
    with open(os.path.join(OUT, "huge.jpg"), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
