#!/usr/bin/python3
"""Builds the starting corpus of fuzz_xls from the test fixtures and any
further .xls files named: every .xls as it is, and the Workbook or Book stream
of each compound file as a bare record stream (the target wraps bare streams
into a compound file itself).

Usage: fuzz/make_xls_corpus.py OUTDIR [MORE.xls ...]
"""
import glob
import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def streams(data):
    if data[:8] != b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
        return {}
    ssz = 1 << struct.unpack_from("<H", data, 30)[0]
    nfat, dir_start = struct.unpack_from("<II", data, 44)
    minifat_start = struct.unpack_from("<I", data, 60)[0]
    difat = struct.unpack_from("<109I", data, 76)[:nfat]
    fat = []
    for s in difat:
        fat += struct.unpack_from("<%dI" % (ssz // 4), data, (s + 1) * ssz)

    def chain(start):
        out, seen = b"", set()
        while start < len(fat) and start not in seen:
            seen.add(start)
            out += data[(start + 1) * ssz:(start + 2) * ssz]
            start = fat[start]
        return out

    dirs = chain(dir_start)
    entries = []
    for off in range(0, len(dirs), 128):
        e = dirs[off:off + 128]
        n = struct.unpack_from("<H", e, 64)[0]
        name = e[:max(n - 2, 0)].decode("utf-16-le", "replace")
        start, size = struct.unpack_from("<II", e, 116)
        entries.append((name, e[66], start, size))
    mini = chain(entries[0][2]) if entries else b""
    minifat_bytes = chain(minifat_start)
    minifat = struct.unpack("<%dI" % (len(minifat_bytes) // 4), minifat_bytes)
    out = {}
    for name, kind, start, size in entries:
        if kind != 2:
            continue
        if size >= 4096:
            out[name] = chain(start)[:size]
        else:
            b, seen = b"", set()
            while start < len(minifat) and start not in seen and len(b) < size:
                seen.add(start)
                b += mini[start * 64:(start + 1) * 64]
                start = minifat[start]
            out[name] = b[:size]
    return out


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    files = glob.glob(os.path.join(ROOT, "tests/data/*.xls")) + glob.glob(os.path.join(ROOT, "tests/data/*/*.xls"))
    files += sys.argv[2:]
    for path in files:
        base = os.path.basename(path)
        shutil.copy(path, os.path.join(outdir, base))
        data = open(path, "rb").read()
        try:
            found = streams(data)
        except (struct.error, IndexError):  # a damaged compound file: kept whole only
            found = {}
        for name, body in found.items():
            if name.lower() in ("workbook", "book"):
                with open(os.path.join(outdir, base + ".stream"), "wb") as f:
                    f.write(body)


if __name__ == "__main__":
    main()
