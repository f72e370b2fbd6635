#!/usr/bin/python3
"""A FUSE file system with two 24-bit BMP files of WIDTH x HEIGHT pixels
whose reads stall, as a file on a hung network share or a failing USB
stick does: a read of pixels.bmp past its first megabyte (the header and
the first pixels), and any read of header.bmp, waits until the file system
is unmounted.
    stalled_fs.py MOUNTPOINT WIDTH HEIGHT
"""
import errno
import stat
import struct
import sys
import threading

try:
    from fusepy import FUSE, Operations  # Debian's python3-fusepy
except ImportError:
    from fuse import FUSE, Operations

SERVED = {"/pixels.bmp": 1 << 20, "/header.bmp": 0}


class Stalled(Operations):
    def __init__(self, width, height):
        stride = (width * 3 + 3) & ~3
        self.size = 54 + stride * height
        self.header = b"BM" + struct.pack("<IHHI", self.size, 0, 0, 54) + struct.pack(
            "<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0)
        self.never = threading.Event()

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path in SERVED:
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=self.size)
        raise OSError(errno.ENOENT, "")

    def readdir(self, path, fh):
        return [".", ".."] + [name[1:] for name in SERVED]

    def read(self, path, size, offset, fh):
        if offset + size > SERVED[path]:
            self.never.wait(600)  # bounded, should the test fail to end it
        return (self.header + bytes(SERVED[path]))[offset:offset + size]


if __name__ == "__main__":
    FUSE(Stalled(int(sys.argv[2]), int(sys.argv[3])), sys.argv[1], foreground=True, nothreads=False)
