#!/usr/bin/python3
"""Compares sheet 0 of every .xls in a folder, as `personnel-checker dump`
shows it, with what python3-xlrd reads, cell by cell, once both are brought
to the cell-text rules (numbers in the 15-digit general form, booleans
TRUE/FALSE, errors as their texts).

Usage: xls_xlrd_compare.py EXE FOLDER [KNOWN_DIFFERENCES.tsv]
Exits 1 when a file differs that the known-differences list does not name,
or when a listed file no longer differs (so the list stays true).
"""
import decimal
import glob
import os
import subprocess
import sys

import xlrd

ERRORS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?",
          0x24: "#NUM!", 0x2A: "#N/A"}


def general(v):
    if v != v:
        return "NAN"
    if v in (float("inf"), float("-inf")):
        return "-INF" if v < 0 else "INF"
    if v == 0:
        return "0"
    sign = "-" if v < 0 else ""
    d = decimal.Decimal(abs(v))
    # 18 digits first, then 15, as the model rounds.
    with decimal.localcontext() as ctx:
        ctx.rounding = decimal.ROUND_HALF_EVEN
        ctx.prec = 18
        d18 = +d
        ctx.prec = 15
        ctx.rounding = decimal.ROUND_HALF_UP
        d15 = +d18
    t = d15.as_tuple()
    digits = "".join(map(str, t.digits)).rstrip("0") or "0"
    e = len(t.digits) + t.exponent  # value = 0.D x 10^e
    if -3 <= e <= 15:
        if e <= 0:
            return sign + "0." + "0" * (-e) + digits
        if len(digits) <= e:
            return sign + digits + "0" * (e - len(digits))
        return sign + digits[:e] + "." + digits[e:]
    s = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return sign + s + "E" + str(e - 1)


def xlrd_grid(path):
    book = xlrd.open_workbook(path, logfile=open(os.devnull, "w"))
    if book.codepage is None and book.biff_version < 80:
        # Without a CODEPAGE record 8-bit text is read in the ANSI code page.
        book = xlrd.open_workbook(path, encoding_override="cp936", logfile=open(os.devnull, "w"))
    sh = book.sheet_by_index(0)
    grid = []
    for r in range(sh.nrows):
        row = []
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                row.append(general(cell.value))
            elif cell.ctype == xlrd.XL_CELL_TEXT:
                row.append(cell.value)
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append("TRUE" if cell.value else "FALSE")
            elif cell.ctype == xlrd.XL_CELL_ERROR:
                row.append(ERRORS.get(cell.value, "#ERROR"))
            else:
                row.append("")
        grid.append(row)
    return grid


def unescape(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            out.append({"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}.get(s[i + 1], s[i + 1]))
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


class Crash(Exception):
    """`dump` failed without its message, or with an exit code of its own."""


def dump_grid(exe, path):
    # `dump` refuses a workbook with exit code 2 and a message. A run that
    # fails without printing anything (seen once under Wine, and not again
    # in many runs) is tried once more; the second such exit is a crash.
    for attempt in (1, 2):
        p = subprocess.run([exe, "dump", path], capture_output=True, timeout=60)
        err = p.stderr.decode("utf-8", "replace").strip().replace("\r", " ")
        # Under Wine a crash ends the program with a small exit code (5 for an
        # access violation), which is no refusal: Wine says so on stderr.
        if "wine: Unhandled" in err:
            raise Crash("exit code %d, %s" % (p.returncode, err[:200]))
        if p.returncode == 0:
            break
        if err and p.returncode == 2:
            raise RuntimeError(err)
        what = "exit code %d, %s" % (p.returncode, err[:200] or "nothing printed")
        if err or attempt == 2:
            raise Crash(what)
        print("RETRIED\t%s\tfirst run: %s" % (os.path.basename(path), what))
    text = p.stdout.decode("utf-8", "replace")
    return [[unescape(c) for c in line.split("\t")] for line in text.split("\n")[:-1]]


def cell_name(r, c):
    s, c = "", c + 1
    while c:
        c, m = divmod(c - 1, 26)
        s = chr(65 + m) + s
    return "%s%d" % (s, r + 1)


def compare(a, b):
    """(number of differing cells, first difference) between two grids."""
    rows = max(len(a), len(b))
    diffs, first = 0, None
    for r in range(rows):
        ra = a[r] if r < len(a) else []
        rb = b[r] if r < len(b) else []
        for c in range(max(len(ra), len(rb))):
            va = ra[c] if c < len(ra) else ""
            vb = rb[c] if c < len(rb) else ""
            if va != vb:
                diffs += 1
                if first is None:
                    first = "%s: ours %r, xlrd %r" % (cell_name(r, c), va[:40], vb[:40])
    return diffs, first


def main():
    exe, folder = sys.argv[1], sys.argv[2]
    if not os.path.isdir(folder):
        print("no corpus at %s, skipped" % folder)
        return 0
    known = {}
    if len(sys.argv) > 3 and os.path.exists(sys.argv[3]):
        for line in open(sys.argv[3], encoding="utf-8"):
            if line.strip() and not line.startswith("#"):
                name, _, why = line.rstrip("\n").partition("\t")
                known[name] = why
    files = sorted(glob.glob(os.path.join(folder, "*.xls")) + glob.glob(os.path.join(folder, "*.XLS")))
    same = 0
    bad = []
    for path in files:
        name = os.path.basename(path)
        try:
            theirs = xlrd_grid(path)
        except Exception as e:  # xlrd cannot read it either: nothing to compare
            theirs = None
            their_err = str(e).splitlines()[0][:80] if str(e) else type(e).__name__
        try:
            ours = dump_grid(exe, path)
        except Crash as e:
            print("%s\tCRASH: %s" % (name, e))
            bad.append((name, "crash: %s" % e))
            continue
        except Exception as e:
            ours = None
            our_err = str(e)[:120]
        if ours is None and theirs is None:
            same += 1
            if name in known:  # listed because we read it: a regression
                bad.append((name, "listed but no longer read by ours: " + our_err))
            continue
        if ours is None:
            result = "only xlrd reads it; ours: " + our_err
        elif theirs is None:
            result = "only ours reads it; xlrd: " + their_err
        else:
            n, first = compare(ours, theirs)
            if n == 0:
                same += 1
                if name in known:
                    bad.append((name, "listed as differing but agrees now"))
                continue
            result = "%d cell(s) differ, first %s" % (n, first)
        print("%s\t%s%s" % (name, result, "\t[known: %s]" % known[name] if name in known else ""))
        if name not in known:
            bad.append((name, result))
    print("agree: %d of %d" % (same, len(files)))
    for name, why in bad:
        print("UNEXPECTED %s: %s" % (name, why))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
