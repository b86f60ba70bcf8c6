#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "workbook/unicode.h"
#include "workbook/number_text.h"
#include "workbook/workbook.h"

namespace {

// Random writes, overwrites and deletes against a plain map: the store must
// hold the same cells in the same order, and the string table exactly the
// references the cells hold.
TEST(CellStore, RandomOperationsMatchAPlainMap) {
  RAZEDuveVavedAR4 book;
  TSheet* s = book.GetSheet(0);
  std::map<std::pair<uint32_t, uint32_t>, std::string> want;  // (row, col) -> text
  std::mt19937 rng(12345);
  auto pick_col = [&]() -> uint32_t {
    uint32_t r = rng() % 100;
    return r < 90 ? rng() % 40 : rng() % 16384;  // mostly short rows, some wide ones
  };
  auto pick_row = [&]() -> uint32_t { return rng() % 10 ? rng() % 200 : 1048575 - rng() % 3; };
  for (int step = 0; step < 60000; ++step) {
    uint32_t row = pick_row(), col = pick_col();
    int op = static_cast<int>(rng() % 10);
    if (op < 4) {
      std::string t = "s" + std::to_string(rng() % 500);
      s->IntWriteSSTString(col, row, 15, Utf8ToWide(t));
      want[{row, col}] = t;
    } else if (op < 7) {
      double v = static_cast<double>(rng() % 1000);
      s->IntWriteNumber(col, row, 15, v);
      want[{row, col}] = WideToUtf8(FloatToGeneralText(v));
    } else if (op < 8) {
      s->IntWriteBlank(col, row, 15);
      want[{row, col}] = "";
    } else {
      s->DeleteCell(col, row);
      want.erase({row, col});
    }
  }
  ASSERT_EQ(s->FCells.Count(), want.size());
  auto it = want.begin();
  int64_t refs = 0;
  s->FCells.ForEach([&](uint32_t row, const TCellRec& c) {
    EXPECT_EQ(it->first.first, row);
    EXPECT_EQ(it->first.second, c.Col);
    EXPECT_EQ(WideToUtf8(s->GetAsString(c.Col, row)), it->second);
    if (c.Kind == ctString) ++refs;
    ++it;
    return true;
  });
  EXPECT_EQ(it, want.end());
  // Every string still held is referenced by cells only.
  int64_t counted = 0;
  std::map<PXLSString, int> seen;
  s->FCells.ForEach([&](uint32_t, const TCellRec& c) {
    if (c.Kind == ctString && seen[c.V.Ref]++ == 0) counted += book.SST().RefCount(c.V.Ref);
    return true;
  });
  EXPECT_EQ(counted, refs);
  EXPECT_EQ(book.SST().Count(), seen.size());

  s->ClearCells();
  EXPECT_EQ(book.SST().Count(), 0u);
  EXPECT_TRUE(s->IsEmpty());
}

}  // namespace
