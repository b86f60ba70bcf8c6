#!/usr/bin/python3
"""Writes the .xls fixtures of the reader tests with independent writers.

One grid of cells is written to a source .xlsx (xlsxwriter) and converted by
LibreOffice (BIFF8; its BIFF5 export is gone), Gnumeric (BIFF8,
BIFF7) and the npm xlsx package
(BIFF2); python3-xlwt writes the same grid as BIFF8 directly. The expected
cells go to xls_fixtures_expected.tsv: fixture group and sheet, cell, kind
(s, n, b), value.

Usage: /usr/bin/python3 tests/data/make_xls_fixtures.py [NPM_XLSX_DIR]
NPM_XLSX_DIR is a scratch folder outside the repository where
`npm install xlsx` was run (default /tmp/npmxlsx).
"""
import os
import shutil
import subprocess
import sys
import tempfile

import xlsxwriter
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
NPM_DIR = sys.argv[1] if len(sys.argv) > 1 else "/tmp/npmxlsx"


def col_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


# Latin-1 grid every writer can store (BIFF2 included).
BASE = [
    ["Name", "ID number", "Mobile", "Score", "Active"],
    ["Zhang Wei", "110101199003071234", "13800138000", 1, True],
    ["Li Na", "11010119900307123X", "13912345678", 0.01, False],
    ["José Müller", "440301198001011234", "15000000000", 8.02, True],
    ["", "", "", -1, None],
    ["Émile", "x", "y", 802, None],
    [None, None, None, 3.14159265358979, None],
    ["tab\there", None, None, -123456789, None],
    ["a", None, None, 1e100, None],
    [None, None, None, 2.5e-10, None],
    [None, None, None, 1234567.89, None],
    [None, None, None, 536870911, None],
    [None, None, None, -536870912, None],
    [None, None, None, 536870912, None],
]
for i in range(40):
    BASE.append(["row %d" % i, None, None, i * 1.5, None])

# Unicode text, a second sheet and strings long enough for SST CONTINUE
# splits: BIFF8 writers only.
LONG8 = "".join(chr(65 + i % 26) for i in range(10000))
LONG16 = "".join(chr(0x4E00 + i % 500) for i in range(6000))
MIXED = "x" * 8000 + "张三" * 300
UNICODE_ROWS = [
    ["张伟", "110101199003071234", "13800138000", 5, None],
    ["王芳", "Ωμέγα", "Привет", 6, None],
    [LONG8, LONG16, MIXED, 7, None],
]
for i in range(600):
    UNICODE_ROWS.append(["姓名%d" % i, "name %d" % i, None, None, None])
SHEET2 = [["second", 2], [None, "last"]]


def grid_cells(rows):
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if v is None:
                continue
            yield r, c, v


def write_source_xlsx(path, rows, sheet2):
    wb = xlsxwriter.Workbook(path, {"strings_to_numbers": False})
    for name, data in (("Personnel", rows), ("Second", sheet2)):
        if data is None:
            continue
        ws = wb.add_worksheet(name)
        for r, c, v in grid_cells(data):
            if isinstance(v, bool):
                ws.write_boolean(r, c, v)
            elif isinstance(v, str):
                ws.write_string(r, c, v)
            else:
                ws.write_number(r, c, v)
    wb.close()


def write_xlwt(path, rows, sheet2):
    wb = xlwt.Workbook(encoding="utf-8")
    for name, data in (("Personnel", rows), ("Second", sheet2)):
        ws = wb.add_sheet(name)
        for r, c, v in grid_cells(data):
            ws.write(r, c, v)
    wb.save(path)


def expected_lines(tag, rows):
    out = []
    for r, c, v in grid_cells(rows):
        cell = "%s%d" % (col_name(c), r + 1)
        if isinstance(v, bool):
            out.append("%s\t%s\tb\t%d" % (tag, cell, int(v)))
        elif isinstance(v, str):
            if v == "":
                continue  # writers drop empty strings or keep them as blanks
            esc = v.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            out.append("%s\t%s\ts\t%s" % (tag, cell, esc))
        else:
            out.append("%s\t%s\tn\t%r" % (tag, cell, float(v)))
    return out


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def main():
    tmp = tempfile.mkdtemp()
    try:
        full = BASE + UNICODE_ROWS
        src_full = os.path.join(tmp, "full.xlsx")
        src_base = os.path.join(tmp, "base.xlsx")
        write_source_xlsx(src_full, full, SHEET2)
        write_source_xlsx(src_base, BASE, None)

        # LibreOffice
        run(["libreoffice", "--headless", "--convert-to", "xls:MS Excel 97", "--outdir", tmp, src_full],
            env=dict(os.environ, HOME=tmp))
        shutil.copy(os.path.join(tmp, "full.xls"), os.path.join(HERE, "libreoffice_biff8.xls"))

        # Gnumeric
        run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff8", src_full,
             os.path.join(HERE, "gnumeric_biff8.xls")], env=dict(os.environ, HOME=tmp))
        run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff7", src_base,
             os.path.join(HERE, "gnumeric_biff7.xls")], env=dict(os.environ, HOME=tmp))

        # python3-xlwt
        write_xlwt(os.path.join(HERE, "xlwt_biff8.xls"), full, SHEET2)

        # npm xlsx: BIFF2, one sheet
        js = ("const X=require('xlsx');const wb=X.readFile(process.argv[1]);"
              "X.writeFile(wb,process.argv[2],{bookType:'biff2'});")
        run(["node", "-e", js, src_base, os.path.join(HERE, "sheetjs_biff2.xls")],
            env=dict(os.environ, NODE_PATH=os.path.join(NPM_DIR, "node_modules")))

        # The npm package writes BIFF2 text as ASCII, other characters as "_".
        ascii_base = [[("".join(ch if ord(ch) < 128 else "_" for ch in v) if isinstance(v, str) else v)
                       for v in row] for row in BASE]
        lines = (expected_lines("biff8:Personnel", full) + expected_lines("biff8:Second", SHEET2) +
                 expected_lines("base:Personnel", BASE) + expected_lines("biff2:Personnel", ascii_base))
        with open(os.path.join(HERE, "xls_fixtures_expected.tsv"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
