"""Peer: reads every cell of sheet 0 of an .xls file with xlrd."""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
sh = book.sheet_by_index(0)
cells = text = 0
for r in range(sh.nrows):
    for v in sh.row_values(r):
        if v == "":
            continue
        cells += 1
        if isinstance(v, str):
            text += len(v)
print("cells %d text %d" % (cells, text))
