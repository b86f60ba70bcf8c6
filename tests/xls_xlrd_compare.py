#!/usr/bin/python3
"""Compares `personnel-checker dump` of sheet 0 with python3-xlrd, cell by
cell, for every .xls of a folder.

Both sides are brought to the cell-text rules of the tool: numbers in the
15-significant-digit general form, booleans TRUE/FALSE, errors as their texts,
text as it is (with dump's escapes for TAB, CR, LF and backslash); empty cells
do not count. Sheet 0 of the tool is the first sheet substream that is no
chart; xlrd's matching sheet is found through its BOUNDSHEET list.

Run with Debian's python3 (it has xlrd):
  /usr/bin/python3 tests/xls_xlrd_compare.py EXE CORPUS_DIR [--verbose]

Fails when a file outside the KNOWN list below differs, or when xlrd reads a
file that the tool refuses; files both refuse agree.
"""
import os
import subprocess
import sys

import xlrd

# Files that still differ, and why. Each reason is checked by hand against the
# bytes of the file. None at present: every file of the corpus either agrees,
# is refused by both readers (encrypted with a password, damaged compound
# files, no workbook at all) or is read by the tool and refused by xlrd.
KNOWN = {
}


def general_text(value):
    """The tool's text of a number: 15 significant digits, general form."""
    if value != value:
        return "NAN"
    if value in (float("inf"), float("-inf")):
        return "INF" if value > 0 else "-INF"
    if value == 0:
        return "0"
    s = "%.17e" % abs(value)
    digits = list(s[0] + s[2:19])
    exp10 = int(s[20:]) + 1
    round_up = digits[15] >= "5"
    digits = digits[:15]
    if round_up:
        i = 14
        while i >= 0:
            if digits[i] == "9":
                digits[i] = "0"
                i -= 1
            else:
                digits[i] = chr(ord(digits[i]) + 1)
                break
        if i < 0:
            digits = ["1"] + ["0"] * 14
            exp10 += 1
    n = 15
    while n > 0 and digits[n - 1] == "0":
        n -= 1
    d = "".join(digits[:n])
    out = "-" if value < 0 else ""
    if -3 <= exp10 <= 15:
        if exp10 <= 0:
            out += "0"
            if n > 0:
                out += "." + "0" * (-exp10) + d
        else:
            out += "".join(d[i] if i < n else "0" for i in range(exp10))
            if n > exp10:
                out += "." + d[exp10:]
    else:
        out += d[0]
        if n > 1:
            out += "." + d[1:]
        out += "E" + str(exp10 - 1)
    return out


ERRORS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?", 0x24: "#NUM!",
          0x2A: "#N/A"}


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


_handle_boundsheet = xlrd.book.Book.handle_boundsheet


def _record_sheet_type(self, data):
    """Keeps the sheet type byte of every BOUNDSHEET, which xlrd drops."""
    if self.biff_version != 45 and len(data) > 5:
        self._pc_sheet_types = getattr(self, "_pc_sheet_types", []) + [data[5]]
    return _handle_boundsheet(self, data)


xlrd.book.Book.handle_boundsheet = _record_sheet_type


def xlrd_cells(path):
    """{(row, col): text} of the xlrd sheet that matches the tool's sheet 0,
    or (None, reason) when there is none."""
    book = xlrd.open_workbook(path, logfile=open(os.devnull, "w"), on_demand=True, ragged_rows=True)
    index = 0
    kinds = getattr(book, "_all_sheets_map", [])
    types = getattr(book, "_pc_sheet_types", [])
    if kinds and len(types) == len(kinds):
        # The tool's sheet 0: the first BOUNDSHEET entry whose substream is a
        # worksheet, macro sheet or module (charts take no sheet index).
        firsts = [i for i, t in enumerate(types) if t != 2]
        index = kinds[firsts[0]] if firsts else -2
    if index == -2:
        return None, "every sheet is a chart"
    if index < 0:
        return None, "sheet 0 is a macro or module sheet, which xlrd does not read"
    if book.nsheets == 0:
        return None, "xlrd finds no worksheet"
    sheet = book.sheet_by_index(index)
    cells = {}
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            t = cell.ctype
            if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            if t == xlrd.XL_CELL_TEXT:
                text = escape(cell.value)
            elif t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                text = general_text(float(cell.value))
            elif t == xlrd.XL_CELL_BOOLEAN:
                text = "TRUE" if cell.value else "FALSE"
            elif t == xlrd.XL_CELL_ERROR:
                text = ERRORS.get(cell.value, "[int] No error value")
            else:
                text = escape(str(cell.value))
            if text != "":
                cells[(r, c)] = text
    return cells, None


def tool_cells(exe, path):
    p = subprocess.run([exe, "dump", path], capture_output=True, timeout=120)
    if p.returncode != 0:
        return None, p.stderr.decode("utf-8", "replace").strip().replace("\r", " ")
    cells = {}
    for r, line in enumerate(p.stdout.decode("utf-8", "replace").split("\n")):
        if not line:
            continue
        for c, text in enumerate(line.split("\t")):
            if text != "":
                cells[(r, c)] = text
    return cells, None


def compare(exe, path):
    """(status, detail): status is 'agree', 'differ', 'both-refuse',
    'tool-refuses', 'xlrd-refuses'."""
    ours, our_error = tool_cells(exe, path)
    try:
        theirs, their_note = xlrd_cells(path)
        their_error = None
    except Exception as e:  # xlrd refuses the file
        theirs, their_note, their_error = None, None, "%s: %s" % (type(e).__name__, e)
    if ours is None and theirs is None:
        return "both-refuse", "tool: %s | xlrd: %s" % (our_error, their_error or their_note)
    if ours is None:
        return "tool-refuses", our_error
    if theirs is None:
        return "xlrd-refuses", their_error or their_note
    if ours == theirs:
        return "agree", "%d cells" % len(ours)
    diffs = []
    for key in sorted(set(ours) | set(theirs)):
        a, b = ours.get(key), theirs.get(key)
        if a != b:
            diffs.append("R%dC%d tool=%r xlrd=%r" % (key[0] + 1, key[1] + 1, a and a[:60], b and b[:60]))
    return "differ", "%d of %d cells differ; first: %s" % (len(diffs), len(set(ours) | set(theirs)),
                                                          "; ".join(diffs[:3]))


def main():
    exe, corpus = sys.argv[1], sys.argv[2]
    verbose = "--verbose" in sys.argv
    if not os.path.isdir(corpus):
        print("no corpus at %s, skipped" % corpus)
        return 0
    files = sorted(f for f in os.listdir(corpus) if f.lower().endswith(".xls"))
    counts = {}
    unexpected = []
    for name in files:
        status, detail = compare(exe, os.path.join(corpus, name))
        counts[status] = counts.get(status, 0) + 1
        known = name in KNOWN
        bad = status in ("differ", "tool-refuses")
        if bad and not known:
            unexpected.append(name)
        if verbose or (bad and not known):
            print("%-13s %s%s: %s" % (status, name, " (known)" if known else "", detail))
        elif known and not bad:
            print("now agrees: %s (%s), listed as known: %s" % (name, status, KNOWN[name]))
    print("files: %d; %s" % (len(files), ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    if unexpected:
        print("unexpected differences: %d" % len(unexpected))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
