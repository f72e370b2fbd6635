#!/usr/bin/python3
"""A FUSE file system with one file, stalled.bmp: the header of a 24-bit
BMP of WIDTH x HEIGHT pixels and the first megabyte of its pixels come at
once; a read past that waits until the file system is unmounted, as a file
on a hung network share or a failing USB stick does.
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

SERVED = 1 << 20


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
        if path == "/stalled.bmp":
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=self.size)
        raise OSError(errno.ENOENT, "")

    def readdir(self, path, fh):
        return [".", "..", "stalled.bmp"]

    def read(self, path, size, offset, fh):
        if offset + size > SERVED:
            self.never.wait()
        data = (self.header + bytes(SERVED))[offset:offset + size]
        return data


if __name__ == "__main__":
    FUSE(Stalled(int(sys.argv[2]), int(sys.argv[3])), sys.argv[1], foreground=True, nothreads=False)
