// Rows of the sheet a check reads handed to a consumer on another thread
// while a reader is still filling the sheet (the verification run examines
// them meanwhile).
// The reader calls these on its own thread, in this order: Begin once, Sealed
// with rising marks, then End; Broken when it is about to change a row below
// a mark it gave. Between Begin and End the sheet's cell store and the
// shared string table move storage only under GrowLock, which the consumer
// holds while it reads.
#pragma once

#include <cstdint>

#include "workbook/grow_lock.h"

class TSheet;

class TRowFeed {
 public:
  virtual ~TRowFeed() = default;
  // The sheet is about to be filled; last_row_hint is its stated last row
  // (a size hint only).
  virtual void Begin(const TSheet& sheet, uint32_t last_row_hint) = 0;
  // Rows below this index are final until End.
  virtual void Sealed(uint32_t below) = 0;
  // A row below the last mark is about to change: whatever was read early is
  // void. Returns once the consumer no longer reads the sheet.
  virtual void Broken() = 0;
  // The reader is done with the sheet (or failed). Returns once the consumer
  // no longer reads the sheet.
  virtual void End() = 0;
  TGrowLock GrowLock;
};
