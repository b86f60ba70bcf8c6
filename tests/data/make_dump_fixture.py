#!/usr/bin/python3
"""Writes dump_escapes.xls (BIFF8, python3-xlwt): cells holding TAB, LF, CR and
backslash, an 18-digit number, Chinese text, a boolean, a fraction, and a
second sheet. Used by the dump output tests. Run: /usr/bin/python3 make_dump_fixture.py"""
import os
import xlwt

wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('Data')
ws.write(0, 0, 'a\tb')
ws.write(0, 2, 'line1\nline2\r\\end')
ws.write(1, 1, 123456789012345678)
ws.write(1, 3, '张三')
ws.write(2, 0, True)
ws.write(3, 3, 0.05)
wb.add_sheet('Second').write(0, 0, 'x')
wb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'dump_escapes.xls'))
