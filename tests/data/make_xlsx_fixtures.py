#!/usr/bin/python3
"""Writes the .xlsx fixtures of tests/data/xlsx with independent writers,
all holding the same personnel grid, and expected.tsv with the cell texts
the checker must read from sheet 0 of each:

  openpyxl.xlsx          python3-openpyxl
  xlsxwriter.xlsx        python3-xlsxwriter
  xlsxwriter_cm.xlsx     python3-xlsxwriter, constant-memory mode (inline strings)
  libreoffice.xlsx       LibreOffice Calc re-saving openpyxl.xlsx
  gnumeric.xlsx          Gnumeric's ssconvert re-saving openpyxl.xlsx
  sheetjs.xlsx           the npm "xlsx" package (installed in a scratch folder)
  libreoffice.xls        LibreOffice Calc saving openpyxl.xlsx as Excel 97-2003, for
                         comparing the check results of both formats
  prefixed.xlsx          xlsxwriter.xlsx rewritten with a prefix on every element
                         ("x:c", "x:si", "pr:Relationship", "rel:id"), as some writers do
  prefixed_strict.xlsx   openpyxl.xlsx rewritten so, in the namespaces of the strict variant
  escapes.xlsx           python3-xlsxwriter: a CR written as "_x000D_" after an ID, a
                         literal "_x000D_" (written "_x005F_x000D_"), and a shared
                         string holding a literal CR LF

Run with /usr/bin/python3 (Debian's modules) from the repository root.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
import xlsxwriter

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xlsx")

# (value, expected text); str values are written as text, numbers and
# Booleans as such.
GRID = [
    [("姓名", "姓名"), ("身份证号", "身份证号"), ("手机号", "手机号"), ("数值", "数值"), ("布尔", "布尔")],
    [("张三", "张三"), ("11010519491231002X", "11010519491231002X"), ("13800138000", "13800138000"),
     (1.5, "1.5"), (True, "TRUE")],
    [("李四 & <x>", "李四 & <x>"), ("110105194912310029", "110105194912310029"), (13912345678, "13912345678"),
     (-0.001, "-0.001"), (False, "FALSE")],
    [("O'Brien \"Jr\"", "O'Brien \"Jr\""), ("", ""), (12345678901, "12345678901"), (1e20, "1E20"),
     (0.1 + 0.2, "0.3")],
    [("王五", "王五"), ("440301199001011234", "440301199001011234"), ("15000000000", "15000000000"),
     (123456789012345678, "1.23456789012346E17"), (42, "42")],
]


def openpyxl_file(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "人员"
    for r, row in enumerate(GRID, 1):
        for c, (v, _) in enumerate(row, 1):
            if v != "":
                ws.cell(row=r, column=c, value=v)
    wb.create_sheet("Other")["A1"] = "not the first sheet"
    wb.save(path)


def xlsxwriter_file(path, constant_memory):
    wb = xlsxwriter.Workbook(path, {"constant_memory": constant_memory})
    ws = wb.add_worksheet("人员")
    for r, row in enumerate(GRID):
        for c, (v, _) in enumerate(row):
            if isinstance(v, bool):
                ws.write_boolean(r, c, v)
            elif isinstance(v, str):
                if v:
                    ws.write_string(r, c, v)
            else:
                ws.write_number(r, c, v)
    wb.add_worksheet("Other").write_string(0, 0, "not the first sheet")
    wb.close()


def resave(tool, src, path):
    tmp = tempfile.mkdtemp()
    try:
        if tool == "libreoffice":
            fmt = "xls:MS Excel 97" if path.endswith(".xls") else "xlsx:Calc MS Excel 2007 XML"
            subprocess.run(["libreoffice", "--headless", "--convert-to", fmt, "--outdir", tmp, src], check=True,
                           capture_output=True, timeout=300)
            out = os.path.splitext(os.path.basename(src))[0] + os.path.splitext(path)[1]
            shutil.move(os.path.join(tmp, out), path)
        else:
            subprocess.run(["ssconvert", src, path], check=True, capture_output=True, timeout=300)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def sheetjs_file(path):
    scratch = os.path.join(tempfile.gettempdir(), "pc-npm-xlsx")
    os.makedirs(scratch, exist_ok=True)
    if not os.path.isdir(os.path.join(scratch, "node_modules", "xlsx")):
        subprocess.run(["npm", "install", "--prefix", scratch, "xlsx"], check=True, capture_output=True,
                       timeout=600)
    rows = [[v for v, _ in row] for row in GRID]
    script = """
const XLSX = require(%s);
const rows = %s;
const ws = XLSX.utils.aoa_to_sheet(rows.map(r => r.map(v => v === "" ? null : v)));
const wb = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(wb, ws, "人员");
XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([["not the first sheet"]]), "Other");
XLSX.writeFile(wb, %s, {bookType: "xlsx"});
""" % (json.dumps(os.path.join(scratch, "node_modules", "xlsx")), json.dumps(rows), json.dumps(path))
    subprocess.run(["node", "-e", script], check=True, timeout=120)


MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
STRICT = {
    MAIN: "http://purl.oclc.org/ooxml/spreadsheetml/main",
    REL: "http://purl.oclc.org/ooxml/officeDocument/relationships",
}
PREFIXES = {
    "x": MAIN,
    "rel": REL,
    "pr": "http://schemas.openxmlformats.org/package/2006/relationships",
    "ct": "http://schemas.openxmlformats.org/package/2006/content-types",
    "mc": "http://schemas.openxmlformats.org/markup-compatibility/2006",
    "x14ac": "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac",
}


def prefixed_file(src, path, strict):
    """Rewrites every XML part of src with the prefixes above (all elements
    prefixed, no default namespace); strict=True moves the SpreadsheetML and
    relationship namespaces and relationship types to the strict variant."""
    def convert(data):
        text = data.decode("utf-8")
        if strict:
            for old, new in STRICT.items():
                text = text.replace(old, new)
        return text

    for p, ns in PREFIXES.items():
        ET.register_namespace(p, STRICT.get(ns, ns) if strict else ns)
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info.filename)
            if info.filename.endswith((".xml", ".rels")) and not info.filename.startswith("docProps/"):
                root = ET.fromstring(convert(data))
                data = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n' + ET.tostring(root)
            zout.writestr(info.filename, data)


ESCAPE_ROWS = [
    ("姓名", "身份证号", "手机号"),
    ("张三", "11010519491231002X\r", "13800138000"),  # xlsxwriter writes the CR as _x000D_
    ("李四", "_x000D_", "13912345678"),  # written as _x005F_x000D_
    ("王五", "LINE1|LINE2", "15000000000"),  # "|" becomes a literal CR LF below
]


def escapes_file(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("人员")
    for r, row in enumerate(ESCAPE_ROWS):
        for c, v in enumerate(row):
            ws.write_string(r, c, v)
    wb.close()
    tmp = path + ".tmp"
    with zipfile.ZipFile(path) as zin, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info.filename)
            if info.filename == "xl/sharedStrings.xml":
                assert b"_x000D_</t>" in data and b"_x005F_x000D_" in data, data
                data = data.replace(b"LINE1|LINE2", b"LINE1\r\nLINE2")
            zout.writestr(info, data)
    os.replace(tmp, path)


def main():
    os.makedirs(OUT, exist_ok=True)
    base = os.path.join(OUT, "openpyxl.xlsx")
    openpyxl_file(base)
    xlsxwriter_file(os.path.join(OUT, "xlsxwriter.xlsx"), False)
    xlsxwriter_file(os.path.join(OUT, "xlsxwriter_cm.xlsx"), True)
    for tool, name in (("libreoffice", "libreoffice.xlsx"), ("ssconvert", "gnumeric.xlsx"),
                       ("libreoffice", "libreoffice.xls")):
        try:
            resave(tool, base, os.path.join(OUT, name))
        except (OSError, subprocess.SubprocessError) as e:
            print("skipped %s: %s" % (name, e), file=sys.stderr)
    prefixed_file(os.path.join(OUT, "xlsxwriter.xlsx"), os.path.join(OUT, "prefixed.xlsx"), False)
    prefixed_file(base, os.path.join(OUT, "prefixed_strict.xlsx"), True)
    escapes_file(os.path.join(OUT, "escapes.xlsx"))
    try:
        sheetjs_file(os.path.join(OUT, "sheetjs.xlsx"))
    except (OSError, subprocess.SubprocessError) as e:
        print("skipped sheetjs.xlsx: %s" % e, file=sys.stderr)
    with open(os.path.join(OUT, "expected.tsv"), "w", encoding="utf-8") as f:
        for row in GRID:
            f.write("\t".join(t for _, t in row) + "\n")


if __name__ == "__main__":
    main()
