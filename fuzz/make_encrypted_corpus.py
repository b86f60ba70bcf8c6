#!/usr/bin/python3
"""Starting inputs for fuzz_encrypted: the EncryptionInfo stream and the
first 16 KB of the EncryptedPackage stream of each encrypted .xlsx named, in
the target's input layout (16-bit length, EncryptionInfo, EncryptedPackage).

Usage: make_encrypted_corpus.py OUT_DIR FILE...
"""
import os
import struct
import sys


def streams(data):
    """The root storage's streams of a compound file, by name (a small reader,
    enough for well-formed sample files)."""
    ss = 1 << struct.unpack_from("<H", data, 30)[0]
    nfat, dir_start = struct.unpack_from("<II", data, 44)
    mini_start = struct.unpack_from("<I", data, 60)[0]
    difat = list(struct.unpack_from("<109I", data, 76))[:nfat]
    fat = []
    for s in difat:
        fat += struct.unpack_from("<%dI" % (ss // 4), data, (s + 1) * ss)

    def chain(s, table):
        out = []
        while s < 0xFFFFFFFA and len(out) < len(table):
            out.append(s)
            s = table[s]
        return out

    def read(s):
        return b"".join(data[(x + 1) * ss:(x + 2) * ss] for x in chain(s, fat))

    directory = read(dir_start)
    minifat = list(struct.unpack("<%dI" % (len(read(mini_start)) // 4), read(mini_start))) if mini_start < 0xFFFFFFFA else []
    entries = []
    for i in range(len(directory) // 128):
        e = directory[i * 128:(i + 1) * 128]
        n = struct.unpack_from("<H", e, 64)[0]
        start, size = struct.unpack_from("<IQ", e, 116)
        entries.append((e[:max(n - 2, 0)].decode("utf-16le", "replace"), start, size))
    ministream = read(entries[0][1])
    out = {}
    for name, start, size in entries[1:]:
        if size >= 4096:
            out[name] = read(start)[:size]
        else:
            out[name] = b"".join(ministream[x * 64:(x + 1) * 64] for x in chain(start, minifat))[:size]
    return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for path in sys.argv[2:]:
        try:
            s = streams(open(path, "rb").read())
            info, package = s["EncryptionInfo"], s["EncryptedPackage"][:16384]
        except Exception:
            continue
        with open(os.path.join(out_dir, os.path.basename(path) + ".in"), "wb") as f:
            f.write(struct.pack("<H", len(info)) + info + package)


main()
