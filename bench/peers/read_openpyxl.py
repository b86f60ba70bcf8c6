"""Peer: reads every cell of sheet 0 with openpyxl in read-only mode."""
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
ws = wb.worksheets[0]
cells = text = 0
for row in ws.iter_rows(values_only=True):
    for v in row:
        if v is None:
            continue
        cells += 1
        if isinstance(v, str):
            text += len(v)
wb.close()
print("cells %d text %d" % (cells, text))
