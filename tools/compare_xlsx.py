#!/usr/bin/python3
"""Compares `personnel-checker dump` of sheet 0 of .xlsx workbooks with the
first worksheet as Debian's python3-openpyxl reads it, both brought to the
checker's cell-text rules: numbers in the general form with 15 significant
digits, TRUE/FALSE, error texts, dates back to serial numbers, "_xHHHH_"
escapes of text decoded.

Usage: compare_xlsx.py --exe PATH [--known FILE] FILE_OR_FOLDER...

A file agrees when both give the same grid (trailing empty rows and columns
ignored), or when both refuse it. Files listed in the known-differences file
may differ; any other difference, a crash, a sanitizer report or a hang fails
the run (a run that fails without printing anything is tried once more and
fails the run only the second time). Prints one line per file.
"""
import argparse
import datetime
import math
import os
import subprocess
import sys
import warnings

warnings.simplefilter("ignore")
import openpyxl  # noqa: E402
from openpyxl.utils.datetime import to_excel  # noqa: E402
from openpyxl.utils.escape import unescape as unescape_xstring  # noqa: E402


def general_text(v):
    """The checker's number text: 15 significant digits, fixed notation for
    decimal exponents -3..15 (value = 0.D x 10^E), else d.dddE[-]x."""
    if math.isnan(v):
        return "NAN"
    if math.isinf(v):
        return "-INF" if v < 0 else "INF"
    if v == 0:
        return "0"
    s = "%.17e" % abs(v)
    digits = s[0] + s[2:19]
    exp10 = int(s[20:]) + 1
    d = [int(c) for c in digits[:15]]
    if int(digits[15]) >= 5:
        i = 14
        while i >= 0:
            if d[i] == 9:
                d[i] = 0
                i -= 1
            else:
                d[i] += 1
                break
        if i < 0:
            d = [1] + [0] * 14
            exp10 += 1
    n = 15
    while n > 0 and d[n - 1] == 0:
        n -= 1
    ds = "".join(str(x) for x in d[:n])
    out = "-" if v < 0 else ""
    if -3 <= exp10 <= 15:
        if exp10 <= 0:
            out += "0"
            if n:
                out += "." + "0" * (-exp10) + ds
        else:
            out += "".join(ds[i] if i < n else "0" for i in range(exp10))
            if n > exp10:
                out += "." + ds[exp10:]
    else:
        out += ds[0]
        if n > 1:
            out += "." + ds[1:]
        out += "E" + str(exp10 - 1)
    return out


def serial(value, epoch):
    """Dates and times back to the serial numbers the file holds."""
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return to_excel(value, epoch)
    return None


def cell_text(v, epoch):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, (int, float)):
        return general_text(float(v))
    s = serial(v, epoch)
    if s is not None:
        return general_text(s)
    # openpyxl leaves the "_xHHHH_" escapes of cell text as written.
    return unescape_xstring(v) if isinstance(v, str) else str(v)


def unescape(field):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            out.append({"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def trim(grid):
    grid = [list(r) for r in grid]
    for r in grid:
        while r and r[-1] == "":
            r.pop()
    while grid and not grid[-1]:
        grid.pop()
    return grid


def col_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


MAX_DUMP = 256 << 20


class SilentExit(RuntimeError):
    """The program failed without printing anything."""


def ours(exe, path):
    """(grid, None) or (None, message); raises RuntimeError on a crash, a
    hang or an output too large to compare."""
    import tempfile
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([exe, "dump", path], stdout=out, stderr=err)
        waited = 0.0
        while p.poll() is None:
            try:
                p.wait(timeout=0.5)
            except subprocess.TimeoutExpired:
                waited += 0.5
                if os.fstat(out.fileno()).st_size > MAX_DUMP:
                    p.kill()
                    p.wait()
                    raise RuntimeError("too large: dump output above %d MB" % (MAX_DUMP >> 20))
                if waited > 300:
                    # The sheet is read before anything is printed: a dump
                    # still printing is slow output, not a hang.
                    size = os.fstat(out.fileno()).st_size
                    p.kill()
                    p.wait()
                    if size > 0:
                        raise RuntimeError("too large: dump still printing after 300 s (%d MB)" % (size >> 20))
                    raise RuntimeError("hang (no result within 300 s)")
        out.seek(0)
        err.seek(0)
        data, e = out.read(), err.read().decode("utf-8", "replace")
    # `dump` refuses a workbook with exit code 2 and a message; any other
    # code, or a failure that printed nothing, is a crash (under Wine an
    # unhandled exception ends the process with a positive code).
    if p.returncode != 0 and not e.strip():
        raise SilentExit("crash: exit code %d, nothing printed" % p.returncode)
    # Under Wine a crash ends the program with the exception code's low byte
    # (5 for an access violation) and Wine says so on stderr.
    if p.returncode not in (0, 2) or "Sanitizer" in e or "runtime error" in e or "wine: Unhandled" in e:
        raise RuntimeError("crash: rc=%d %s" % (p.returncode, e.strip()[:300]))
    if p.returncode != 0:
        return None, e.strip()
    lines = data.decode("utf-8", "replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return trim([[unescape(f) for f in line.split("\t")] for line in lines]), None


def theirs(path):
    try:
        wb = openpyxl.load_workbook(path, data_only=True)
    except Exception as e:  # noqa: BLE001 - any refusal counts
        return None, "%s: %s" % (type(e).__name__, e)
    if not wb.worksheets:
        return [], None
    ws = wb.worksheets[0]
    epoch = wb.epoch
    grid = []
    for row in ws.iter_rows():
        for c in row:
            if not hasattr(c, "row"):
                continue
            r, k = c.row - 1, c.column - 1
            while len(grid) <= r:
                grid.append([])
            while len(grid[r]) <= k:
                grid[r].append("")
            grid[r][k] = cell_text(c.value, epoch)
    return trim(grid), None


def first_difference(a, b):
    for r in range(max(len(a), len(b))):
        ra = a[r] if r < len(a) else []
        rb = b[r] if r < len(b) else []
        for c in range(max(len(ra), len(rb))):
            x = ra[c] if c < len(ra) else ""
            y = rb[c] if c < len(rb) else ""
            if x != y:
                return "%s%d: ours %r, openpyxl %r" % (col_name(c), r + 1, x[:60], y[:60])
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--known", help="file of 'name  reason' lines that may differ")
    ap.add_argument("paths", nargs="+")
    a = ap.parse_args()
    known = {}
    if a.known:
        for line in open(a.known, encoding="utf-8"):
            line = line.strip()
            if line and not line.startswith("#"):
                name, _, why = line.partition(" ")
                known[name] = why.strip()
    files = []
    for p in a.paths:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, f) for f in os.listdir(p) if f.lower().endswith((".xlsx", ".xlsm")))
        else:
            files.append(p)
    bad = 0
    counts = {"agree": 0, "both refuse": 0, "known": 0, "DIFFER": 0, "CRASH": 0, "retried": 0}
    for f in files:
        name = os.path.basename(f)
        try:
            try:
                g1, e1 = ours(a.exe, f)
            except SilentExit as e:
                # A run that ended without a word (seen once under Wine, and
                # not again in many runs) is tried once more; the first exit
                # stays in the output, and a second one fails the file.
                print("RETRIED     %s  first run: %s" % (name, e))
                counts["retried"] += 1
                g1, e1 = ours(a.exe, f)
        except RuntimeError as e:
            if str(e).startswith("too large") and name in known:
                counts["known"] += 1
                print("%-11s %s  %s  [%s]" % ("known", name, e, known[name]))
                continue
            print("CRASH       %s: %s" % (name, e))
            counts["CRASH"] += 1
            bad += 1
            continue
        g2, e2 = theirs(f)
        if e1 is not None or e2 is not None:
            if e1 is not None and e2 is not None:
                status, detail = "both refuse", "ours: %s | openpyxl: %s" % (e1, e2[:120])
            else:
                status = "DIFFER"
                detail = "ours: %s | openpyxl: %s" % (e1 or "read", (e2 or "read")[:120])
        else:
            d = first_difference(g1, g2)
            status, detail = ("agree", "") if d is None else ("DIFFER", d)
        if status == "DIFFER" and name in known:
            status = "known"
            detail += "  [" + known[name] + "]"
        elif status != "DIFFER" and name in known:
            detail += "  [listed as known, but agrees now]"
        counts[status] += 1
        if status == "DIFFER":
            bad += 1
        print("%-11s %s%s" % (status, name, ("  " + detail) if detail else ""))
    print("summary: " + ", ".join("%s %d" % (k, v) for k, v in counts.items()))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
