#!/usr/bin/env python3
"""bmp565 --check against the real compiler.

Generates array texts for small random pictures: random layouts, comments,
line splices (some after blanks), every line-break convention, directives
(#if 0 groups, #warning with apostrophes, %:define), digraphs, trigraphs,
raw strings, namespaces, literals in hex and decimal, element types and
declared sizes, with some values, types and sizes mutated. Each text is
compiled as C (gcc) and C++ (g++), with trigraphs off and on when it holds
'??', and the values the compiled arrays hold are read from the object
file's symbols. The verdict the compilers give:
  - a language whose two trigraph modes give different arrays (or where
    only one mode compiles) makes the text depend on trigraphs: no match;
  - otherwise the arrays of every language that compiles it must be equal
    and hold exactly the picture's values for a match.
bmp565 --check must say "match" (status 0) exactly when the compilers do.

usage: check_vs_compiler.py BMP565 [--texts N] [--seed S] [--jobs J]
Prints the number of texts and agreements; status 1 on any disagreement,
with the text kept in a folder that is named.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

# (spelling, element size, signed); the picture always holds a value of
# 0x8000 or more, so that each narrower type changes it.
TYPES = [
    ("uint16_t", 2, False), ("unsigned short", 2, False), ("unsigned int", 4, False), ("unsigned", 4, False),
    ("int", 4, True), ("long", 8, True), ("uint32_t", 4, False), ("unsigned long long", 8, False),
    ("short", 2, True), ("int16_t", 2, True), ("uint8_t", 1, False), ("char", 1, True),
    ("signed char", 1, True), ("unsigned char", 1, False), ("bool", 1, False), ("int8_t", 1, True),
]
GOOD_TYPES = TYPES[:8]


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


def make_bmp(width, height, pixels):
    """24-bit bottom-up BMP; pixels[y][x] = (r, g, b), y = 0 the top row."""
    stride = (3 * width + 3) & ~3
    data = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for r, g, b in pixels[y]:
            row += bytes((b, g, r))
        data += row + bytes(stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


class Text:
    """A text being written: logical lines joined at the end with the
    chosen line breaks, some split by splices."""

    def __init__(self, rng, cpp_only_ok):
        self.rng = rng
        self.lines = []
        self.cpp = cpp_only_ok

    def line(self, text=""):
        self.lines.append(text)

    def literal(self, value):
        r = self.rng.random()
        if r < 0.55:
            text = "0x%04X" % value
        elif r < 0.8:
            text = "0x%04x" % value
        else:
            text = str(value)
        return text + self.rng.choice(["", "", "", "u", "U"])

    def splice_inside(self, token):
        """A splice in the middle of a token, now and then."""
        if len(token) > 2 and self.rng.random() < 0.08:
            at = self.rng.randrange(1, len(token))
            return token[:at] + "\\" + self.rng.choice(["", " ", "\t "]) + "\n" + token[at:]
        return token

    def render(self):
        kind = self.rng.choice(["\n", "\n", "\r\n", "\r", "mixed"])
        out = []
        for line in self.lines:
            parts = line.split("\n")  # splices put their own breaks in
            for i, part in enumerate(parts):
                out.append(part)
                brk = kind if kind != "mixed" else self.rng.choice(["\n", "\r\n", "\r"])
                out.append(brk)
        return "".join(out)


def decoy_array(rng, name, count):
    values = ", ".join("0x%04X" % rng.randrange(0, 0x10000) for _ in range(count))
    return "static const uint16_t %s[] = { %s };" % (name, values)


def generate(rng, values, width, height):
    """One text: returns (text, names of candidate arrays in text order)."""
    cpp_only = rng.random() < 0.25  # namespaces, a[]{...}, extern "C"
    t = Text(rng, cpp_only)
    t.wrong_size_line = False
    t.wrong_size = False
    names = []
    counter = [0]

    def new_name():
        name = "img%d" % counter[0]
        counter[0] += 1
        names.append(name)
        return name

    t.line("#include <stdint.h>")
    t.line("#include <stdbool.h>")
    if rng.random() < 0.5:
        t.line("#define PROGMEM")
    if rng.random() < 0.6:
        w, h = width, height
        if rng.random() < 0.1:
            w += rng.choice([-1, 1]) if w > 1 else 1
        if rng.random() < 0.1:
            h += 1
        t.line("// Image %dpx * %dpx." % (w, h))
        t.wrong_size_line = (w, h) != (width, height)

    def decoy():
        r = rng.randrange(13)
        name = new_name()
        count = rng.randrange(1, 4)
        if r == 0:
            t.line("// old: " + decoy_array(rng, name, count))
        elif r == 1:
            t.line("/* " + decoy_array(rng, name, count))
            t.line("   it's gone */")
        elif r == 2:
            t.line("#if 0")
            t.line(decoy_array(rng, name, count))
            t.line("#error don't build this")
            t.line("#endif")
        elif r == 3:
            t.line('static const char *note_%s = "%s";' % (name, decoy_array(rng, name, count).replace('"', "")))
        elif r == 4:
            delim = rng.choice(["", "x", "end"])
            t.line('static const char *raw_%s = R"%s(" ; %s ")%s";' % (name, delim, decoy_array(rng, name, count), delim))
        elif r == 5:
            t.line("static int f_%s(void) { static const int rows[] = {1, 2}; return rows[1]; }" % name)
        elif r == 6:
            t.line("struct p_%s { int x[2]; };" % name)
        elif r == 7:
            t.line("#define UNUSED_%s { 1, 2 }" % name)
        elif r == 8:
            t.line("#warning don't use %s" % name)
            t.line("#pragma %s isn't known" % name)
        elif r == 9:
            t.line("%%:define UNUSED_%s %s" % (name, decoy_array(rng, name, count)))
        elif r == 10:
            # A comment whose line is spliced onto the next: the next line
            # is comment too.
            t.line("// spliced \\" + rng.choice(["", " ", "\t", " \f "]) + "\n" + decoy_array(rng, name, count))
        elif r == 11:
            t.line("// what??! harmless??( trigraphs")
            t.line('static const char *q_%s = "??)";' % name)
        else:
            t.line("enum { E_%s = 3 };" % name)

    for _ in range(rng.randrange(0, 4)):
        decoy()

    # The live arrays: the values in one to three runs.
    cuts = sorted(rng.sample(range(1, len(values)), min(len(values) - 1, rng.randrange(0, 3)))) if len(values) > 1 else []
    runs = [values[a:b] for a, b in zip([0] + cuts, cuts + [len(values)])]
    wrapped = cpp_only and rng.random() < 0.5
    if wrapped:
        t.line(rng.choice(["namespace art {", "extern \"C\" {", "namespace a::b {"]))
    for run in runs:
        run = list(run)
        r = rng.random()
        if r < 0.06 and run:
            run[rng.randrange(len(run))] ^= 1 << rng.randrange(16)  # a wrong value
        elif r < 0.09:
            run.append(rng.randrange(0x10000))  # one value too many
        elif r < 0.11 and len(run) > 1:
            run.pop()
        typ = rng.choice(GOOD_TYPES) if rng.random() < 0.85 else rng.choice(TYPES)
        name = new_name()
        size = ""
        if rng.random() < 0.3:
            n = len(run) + (rng.choice([-1, 1]) if rng.random() < 0.3 else 0)
            size = str(max(n, 1))
            t.wrong_size = t.wrong_size or max(n, 1) != len(run)
        lb, rb = ("<:", ":>") if rng.random() < 0.1 else ("[", "]")
        lc, rc = ("<%", "%>") if rng.random() < 0.1 else ("{", "}")
        quals = rng.choice(["static const ", "const ", "static const ", ""])
        after = " PROGMEM" if rng.random() < 0.3 else ""
        if after:
            t.line("#ifndef PROGMEM")
            t.line("#define PROGMEM")
            t.line("#endif")
        equals = "" if cpp_only and rng.random() < 0.3 else " ="
        t.line("%s%s %s%s%s%s%s%s %s" % (quals, typ[0], name, lb, size, rb, after, equals, lc))
        line = []
        for i, v in enumerate(run):
            line.append(t.splice_inside(t.literal(v)) + ("," if i + 1 < len(run) or rng.random() < 0.3 else ""))
            if rng.random() < 0.3 or i + 1 == len(run):
                sep = rng.choice([" ", "", "\t", "  "])
                text = sep.join(line)
                c = rng.random()
                if c < 0.1:
                    text += " // row"
                elif c < 0.15:
                    text = "/* a */ " + text
                elif c < 0.2 and i + 1 < len(run):
                    # Blanks after the backslash: still a splice for gcc,
                    # so the next line is comment as well.
                    text += " // note \\" + rng.choice([" ", "\t", "  "]) + "\n  " + t.literal(rng.randrange(0x10000)) + ","
                elif c < 0.23:
                    text += " // ends ??/" if rng.random() < 0.5 else " // ends ??/ "
                t.line("  " + text)
                line = []
        t.line(rc + ";")
        if rng.random() < 0.3:
            decoy()
    if wrapped:
        t.line("}")
    for _ in range(rng.randrange(0, 2)):
        decoy()
    if rng.random() < 0.05:
        t.line("??=define UNUSED_LAST 1")
    return t.render(), t.wrong_size_line or t.wrong_size, cpp_only


def elf_symbols(data):
    """{name: bytes} of every defined object symbol of an ELF64 object."""
    (shoff,) = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, _ = struct.unpack_from("<HHH", data, 0x3A)
    sections = []
    for i in range(shnum):
        off = shoff + i * shentsize
        _, stype, _, _, offset, size, link, _, _, entsize = struct.unpack_from("<IIQQQQIIQQ", data, off)
        sections.append((stype, offset, size, link, entsize))
    out = {}
    for stype, offset, size, link, entsize in sections:
        if stype != 2:  # SHT_SYMTAB
            continue
        strtab = sections[link]
        for i in range(size // entsize):
            name_off, info, _, shndx, value, sym_size = struct.unpack_from("<IBBHQQ", data, offset + i * entsize)
            if info & 0xF != 1 or shndx == 0 or shndx >= len(sections):  # STT_OBJECT, defined
                continue
            end = data.index(b"\0", strtab[1] + name_off)
            name = data[strtab[1] + name_off:end].decode()
            sec = sections[shndx]
            if sec[0] == 8:  # SHT_NOBITS: .bss
                out[name] = bytes(sym_size)
            else:
                out[name] = data[sec[1] + value:sec[1] + value + sym_size]
    return out


NAME = re.compile(r"^(?:_Z.*?\d)?(img\d+)E?$")


def held_values(folder, source, compiler, flags, types):
    """The values the compiled arrays named img* hold, in name order, or
    None when the text does not compile."""
    obj = os.path.join(folder, "out.o")
    run = subprocess.run([compiler, "-c", "-O0", "-w", *flags, source, "-o", obj], capture_output=True)
    if run.returncode != 0:
        return None
    with open(obj, "rb") as f:
        symbols = elf_symbols(f.read())
    found = {}
    for name, data in symbols.items():
        m = NAME.match(name)
        if m:
            found[m.group(1)] = data
    result = []
    for name in sorted(found, key=lambda n: int(n[3:])):
        size, signed = types.get(name, (2, False))
        if size < 2 or (size == 2 and signed):
            result.append("narrow")  # a type that cannot hold every 16-bit value
        fmt = {1: "b", 2: "h", 4: "i", 8: "q"}[size]
        fmt = fmt if signed else fmt.upper()
        data = found[name]
        result += list(struct.unpack("<%d%s" % (len(data) // size, fmt), data[: len(data) // size * size]))
    return result


def element_types(text):
    """Element size and signedness of each img* array, from its declaration."""
    types = {}
    for m in re.finditer(r"(?:^|[\r\n;{])\s*(?:static )?(?:const )?([a-z_0-9 ]+?) (img\d+)\s*(?:\[|<:)", text):
        for spelling, size, signed in TYPES:
            if m.group(1).strip() == spelling:
                types[m.group(2)] = (size, signed)
    return types


def compilers_say(folder, text, cpp_only, expected):
    """(match, why) as the compilers see the text."""
    types = element_types(text)
    verdicts = {}
    for lang, compiler, suffix in (("C", "gcc", ".c"), ("C++", "g++", ".cpp")):
        source = os.path.join(folder, "text" + suffix)
        with open(source, "w", newline="") as f:
            f.write(text)
        plain = held_values(folder, source, compiler, [], types)
        if "??" in text:
            strict = held_values(folder, source, compiler, ["-trigraphs"], types)
            if plain != strict:
                return False, "%s: the array differs with trigraphs on" % lang
        if plain is not None:
            verdicts[lang] = plain
    if not verdicts:
        return False, "compiles in neither language"
    arrays = list(verdicts.values())
    if any(a != arrays[0] for a in arrays):
        return False, "C and C++ arrays differ"
    if "narrow" in arrays[0]:
        return False, "an array's type cannot hold every 16-bit value"
    if arrays[0] != expected:
        return False, "the array holds %s" % arrays[0][:8]
    return True, "the array holds the picture (%s)" % ", ".join(verdicts)


def one_case(args):
    tool, seed, keep_root = args
    rng = random.Random(seed)
    width, height = rng.randrange(1, 5), rng.randrange(1, 4)
    pixels = [[(rng.randrange(8, 256), rng.randrange(256), rng.randrange(256)) for _ in range(width)] for _ in range(height)]
    r, g, b = pixels[0][0]
    pixels[0][0] = (max(r, 128), g, b)  # one value of 0x8000 or more
    values = [rgb565(*p) for row in pixels for p in row]
    folder = tempfile.mkdtemp(prefix="check-vs-cc-")
    try:
        bmp = os.path.join(folder, "picture.bmp")
        with open(bmp, "wb") as f:
            f.write(make_bmp(width, height, pixels))
        text, wrong_size, cpp_only = generate(rng, values, width, height)
        match, why = compilers_say(folder, text, cpp_only, values)
        if match and wrong_size:
            # Not the compiler's business, but the text's own claim: its
            # "// Image" line, or an array's [N] against its values (C keeps
            # the first N and warns), names another size.
            match, why = False, "the text declares another size than it holds"
        with open(os.path.join(folder, "text.txt"), "w", newline="") as f:
            f.write(text)
        run = subprocess.run([tool, "--check", os.path.join(folder, "text.txt"), bmp], capture_output=True, text=True)
        if run.returncode not in (0, 3):
            return seed, False, "bmp565 exited %d: %s" % (run.returncode, run.stderr.strip()), None
        said = run.returncode == 0
        if said == match:
            return seed, True, "match" if match else "", None
        kept = os.path.join(keep_root, "seed-%d" % seed)
        shutil.copytree(folder, kept, dirs_exist_ok=True)
        message = "compilers: %s (%s); bmp565: %s" % ("match" if match else "no match", why,
                                                      (run.stdout + run.stderr).strip())
        return seed, False, message, kept
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--texts", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    keep_root = tempfile.mkdtemp(prefix="check-vs-cc-kept-")
    seeds = [args.seed * 1000003 + i for i in range(args.texts)]
    agreements, matches, failures = 0, 0, []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for seed, agreed, message, kept in pool.map(one_case, [(args.tool, s, keep_root) for s in seeds]):
            if agreed:
                agreements += 1
                matches += message == "match"
            else:
                failures.append((seed, message, kept))
    for seed, message, kept in failures[:10]:
        print("seed %d: %s%s" % (seed, message, " (text kept in %s)" % kept if kept else ""))
    print("%d texts, %d agreements (%d of them a match, %d not)" % (args.texts, agreements, matches, agreements - matches))
    if not failures:
        shutil.rmtree(keep_root, ignore_errors=True)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
