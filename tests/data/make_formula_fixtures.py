#!/usr/bin/python3
"""Writes the .xls fixtures of formula cells, fonts, number formats and
8-bit Chinese text with independent writers.

A source .xlsx (xlsxwriter, with the cached result of every formula) holds
shared formulas (a column of one relative formula), array formulas, formulas
with text, boolean, error and empty-text results, seven fonts and custom
number formats. LibreOffice (set to recalculate on loading) and Gnumeric
convert it to BIFF8. A second source
with Chinese text goes through Gnumeric's BIFF7 (Excel 95) export running in a
zh_CN.GBK locale, which writes CODEPAGE 936 and GBK bytes.

The expected text of each cell, as `dump` shows it, goes to
formula_fixtures_expected.tsv: file, cell, text.

Usage: /usr/bin/python3 tests/data/make_formula_fixtures.py
Needs libreoffice, ssconvert (gnumeric) and localedef (locales).
"""
import os
import shutil
import subprocess
import tempfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def cell_name(r, c):
    return "%s%d" % (chr(65 + c), r + 1)


def write_formula_source(path):
    """Returns {cell: expected text}."""
    expected = {}
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Formulas")
    fonts = [
        wb.add_format({"bold": True}),
        wb.add_format({"italic": True, "font_name": "Courier New"}),
        wb.add_format({"font_size": 14, "underline": 1}),
        wb.add_format({"font_strikeout": True, "font_color": "red"}),
        wb.add_format({"font_name": "SimSun", "font_size": 12}),
        wb.add_format({"bold": True, "italic": True, "font_name": "Times New Roman"}),
        wb.add_format({"font_script": 1}),
    ]
    numfmts = [wb.add_format({"num_format": f}) for f in ("0.000", '#,##0.00" yuan"', "yyyy-mm-dd", "0.0%")]

    def put(r, c, text):
        expected[cell_name(r, c)] = text

    # A: numbers 1..12; B: one relative formula down the column (shared).
    for r in range(12):
        ws.write_number(r, 0, r + 1, fonts[r % len(fonts)])
        put(r, 0, str(r + 1))
        ws.write_formula(r, 1, "=A%d*2+0.5" % (r + 1), numfmts[r % len(numfmts)], (r + 1) * 2 + 0.5)
        put(r, 1, "%g" % ((r + 1) * 2 + 0.5))
    # C: results of every kind.
    results = [
        ('="ab"&"c"', "abc", "abc"),
        ("=1>0", True, "TRUE"),
        ("=1<0", False, "FALSE"),
        ("=1/0", "#DIV/0!", "#DIV/0!"),
        ("=NA()", "#N/A", "#N/A"),
        ('=""', "", ""),
        ('="张"&"伟"', "张伟", "张伟"),
        ("=A2/4", 0.5, "0.5"),
        ('=REPT("x",300)', "x" * 300, "x" * 300),
    ]
    for r, (f, value, text) in enumerate(results):
        ws.write_formula(r, 2, f, fonts[r % len(fonts)], value)
        if text:
            put(r, 2, text)
    # D1:D3: a numeric array formula; E1:E2: a text array formula.
    ws.write_array_formula("D1:D3", "{=A1:A3*10}", None, 10)
    for r in range(3):
        put(r, 3, str((r + 1) * 10))
    # Both writers keep a number (0) as the cached result of the text array's
    # second cell, and LibreOffice of its first cell too (see main).
    ws.write_array_formula("E1:E2", '{=IF(A1:A2>1,"big","small")}', None, "small")
    put(0, 4, "small")
    put(1, 4, "0")
    wb.close()
    return expected


CHINESE = [("张伟", "110101199003071234", "13800138000"), ("王芳", "11010119900307123X", "13912345678"),
           ("欧阳娜娜", "440301198001011234", "15000000000")]


def write_chinese_source(path):
    expected = {}
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("人员")
    for c, h in enumerate(("姓名", "身份证号", "手机")):
        ws.write_string(0, c, h)
        expected[cell_name(0, c)] = h
    for r, row in enumerate(CHINESE, start=1):
        for c, v in enumerate(row):
            ws.write_string(r, c, v)
            expected[cell_name(r, c)] = v
        ws.write_formula(r, 3, '=A%d&"先生"' % (r + 1), None, row[0] + "先生")
        expected[cell_name(r, 3)] = row[0] + "先生"
    wb.close()
    return expected


RECALC_ALWAYS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse">
<value>0</value></prop></item>
</oor:items>
"""


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def main():
    tmp = tempfile.mkdtemp()
    try:
        env = dict(os.environ, HOME=tmp)
        lines = []
        src = os.path.join(tmp, "formulas.xlsx")
        expected = write_formula_source(src)

        # LibreOffice drops the cached text results of an xlsxwriter file
        # unless it recalculates the file on loading.
        profile = os.path.join(tmp, ".config", "libreoffice", "4", "user")
        os.makedirs(profile)
        with open(os.path.join(profile, "registrymodifications.xcu"), "w") as f:
            f.write(RECALC_ALWAYS)
        run(["libreoffice", "--headless", "--convert-to", "xls:MS Excel 97", "--outdir", tmp, src], env=env)
        shutil.copy(os.path.join(tmp, "formulas.xls"), os.path.join(HERE, "libreoffice_formulas.xls"))
        run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff8", src, os.path.join(HERE, "gnumeric_formulas.xls")],
            env=env)
        for name in ("libreoffice_formulas.xls", "gnumeric_formulas.xls"):
            exp = dict(expected)
            if name.startswith("libreoffice"):
                exp["E1"] = "0"
            else:  # Gnumeric keeps 0 for the other cells of an array
                exp["D2"] = exp["D3"] = "0"
            lines += ["%s\t%s\t%s" % (name, k, v) for k, v in sorted(exp.items())]

        src_zh = os.path.join(tmp, "chinese.xlsx")
        expected_zh = write_chinese_source(src_zh)
        loc = os.path.join(tmp, "locale")
        os.mkdir(loc)
        run(["localedef", "-i", "zh_CN", "-f", "GBK", os.path.join(loc, "zh_CN.GBK")])
        env_zh = dict(env, LOCPATH=loc, LC_ALL="zh_CN.GBK", LANG="zh_CN.GBK")
        run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff7", src_zh,
             os.path.join(HERE, "gnumeric_biff7_cp936.xls")], env=env_zh)
        lines += ["gnumeric_biff7_cp936.xls\t%s\t%s" % (k, v) for k, v in sorted(expected_zh.items())]

        with open(os.path.join(HERE, "formula_fixtures_expected.tsv"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
