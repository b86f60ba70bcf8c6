/* Peer: reads every cell of sheet 0 of an .xls file with libfreexl and
 * prints the number of non-empty cells and of text bytes seen. */
#include <freexl.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  const void* h = NULL;
  if (argc != 2 || freexl_open(argv[1], &h) != FREEXL_OK) {
    fprintf(stderr, "read_freexl: cannot open\n");
    return 2;
  }
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_select_active_worksheet(h, 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) {
    fprintf(stderr, "read_freexl: no sheet 0\n");
    return 2;
  }
  unsigned long cells = 0, text = 0;
  double sum = 0;
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
      switch (v.type) {
        case FREEXL_CELL_NULL: continue;
        case FREEXL_CELL_INT: sum += v.value.int_value; break;
        case FREEXL_CELL_DOUBLE: sum += v.value.double_value; break;
        default: text += strlen(v.value.text_value); break;
      }
      ++cells;
    }
  }
  printf("cells %lu text %lu sum %.0f\n", cells, text, sum);
  freexl_close(h);
  return 0;
}
