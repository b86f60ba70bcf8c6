#!/usr/bin/python3
"""Writes the sample personnel workbooks of tests/data: the same rows saved as
.xls (xlwt, BIFF8) and as .xlsx (xlsxwriter). Run with Debian's python3."""
import os
import sys

import xlsxwriter
import xlwt

ROWS = [
    ["姓名", "身份证号码", "手机号码"],
    ["张三", "123456199001011233", "13800000000"],
    ["李四", "11010519491231002x", 13900000000.0],    # lower-case x; mobile stored as a number
    ["王五", "123456199001011234", "13700000000"],    # wrong check character
    ["赵", "000000000000000001", "13600000000"],      # one-character name
    ["钱七", 123456789012345678.0, "11000000000"],    # ID stored as a number; 110 mobile
    ["孙八", "1234561990010112A3", "10000000000"],    # letter among the first 17
    ["周九", "123456199001011233", "13800000000"],    # duplicates of row 2
    [None, None, None],                               # empty row
    ["吴十", " 000000000000000001 ", "1380000000"],    # ten-digit mobile
]


def main(folder):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("人员")
    for r, row in enumerate(ROWS):
        for c, value in enumerate(row):
            if value is not None:
                sheet.write(r, c, value)
    book.save(os.path.join(folder, "personnel_sample.xls"))

    wb = xlsxwriter.Workbook(os.path.join(folder, "personnel_sample.xlsx"))
    ws = wb.add_worksheet("人员")
    for r, row in enumerate(ROWS):
        for c, value in enumerate(row):
            if value is not None:
                ws.write(r, c, value)
    wb.close()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests", "data"))
