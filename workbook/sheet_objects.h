// Sheet settings kept as plain values for a workbook writer: selection,
// panes, column information, print settings, merged cells. The tool itself
// never looks at them.
#pragma once

#include <cstdint>
#include <vector>

#include "workbook/types.h"

struct TSelectedArea {
  uint32_t Col1 = 0, Row1 = 0, Col2 = 0, Row2 = 0;
};

struct TSelection {
  uint32_t ActiveCol = 0, ActiveRow = 0;
  uint16_t ActiveArea = 0;
  std::vector<TSelectedArea> Areas;
  void Clear() { *this = TSelection(); }
};

enum TPaneType : uint8_t { ptNone, ptSplit, ptFrozen };

struct TPane {
  TPaneType PaneType = ptNone;
  uint16_t SplitColX = 0, SplitRowY = 0, TopRow = 0, LeftCol = 0;
  uint8_t ActivePane = 0;
  std::vector<std::vector<uint8_t>> Selections;  // bodies of the SELECTION records that follow the PANE
};

// A COLINFO record ([MS-XLS] 2.4.53).
struct TRecCOLINFO {
  uint16_t Col1 = 0, Col2 = 0, Width = 0, FormatIndex = 0, Options = 0, Reserved = 0;
};

struct TPageBreak {
  uint16_t Index = 0, First = 0, Last = 0;
};

struct TPrintSettings {
  WideString FHeader, FFooter;
  double FMarginLeft = 0.75, FMarginRight = 0.75, FMarginTop = 1, FMarginBottom = 1;
  std::vector<TPageBreak> FHorizPagebreaks, FVertPagebreaks;
};

struct TSheetObjects {
  TSelection FSelectedAreas;
  TPane FPane;
  std::vector<TRecCOLINFO> FColumns;
  TPrintSettings FPrintSettings;
  std::vector<TRec32CellArea> FMergedCells;
  void Clear() { *this = TSheetObjects(); }
};
