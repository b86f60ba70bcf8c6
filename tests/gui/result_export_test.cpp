// The export's cells of very long text: cut to the 32,767 UTF-16 units a
// cell holds, never inside a surrogate pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/result_export.h"
#include "app/workbook_access.h"
#include "workbook/unicode.h"

namespace fs = std::filesystem;

TEST(ResultExport, LongTextIsCutBetweenCharacters) {
  // Counted as size() counts, so a character outside the BMP uses two of these units.
  constexpr size_t kMax = 32767;
  const std::u16string pair = u"\U0001F600";  // outside the BMP: a surrogate pair
  struct Case {
    const char* what;
    std::u16string text;
    // In the first case 32,766 letters leave room for one unit, half a pair, so the whole pair
    // goes and the text ends one unit short.
    std::u16string want;
  } cases[] = {
      {"a pair across the limit", std::u16string(kMax - 1, u'a') + pair + u"b",
       std::u16string(kMax - 1, u'a')},
      {"a pair ending at the limit", std::u16string(kMax - 2, u'a') + pair + u"b",
       std::u16string(kMax - 2, u'a') + pair},
      {"pairs only", [&] {
         std::u16string s;
         while (s.size() < kMax + 10) s += pair;
         return s;
       }(),
       [&] {
         // Stops at 16,383 pairs, 32,766 units: the limit is odd, so its last unit stays unused.
         std::u16string s;
         while (s.size() + 2 <= kMax) s += pair;
         return s;
       }()},
      {"exactly the limit", std::u16string(kMax - 2, u'a') + pair, std::u16string(kMax - 2, u'a') + pair},
      {"one unit over", std::u16string(kMax + 1, u'张'), std::u16string(kMax, u'张')},
  };
  // The process id keeps test processes running at once from writing the same file.
  const fs::path out = fs::temp_directory_path() / ("pc_export_long_" + std::to_string(::getpid()) + ".xlsx");
  std::vector<TExportRow> rows;
  for (const Case& c : cases) {
    TExportRow row;
    row.File = u"甲.xls";
    row.Texts[rcRow] = u"2";
    row.Texts[rcName] = c.text;
    // The same text goes into two columns, so the cut is checked in both.
    row.Reason = c.text;
    rows.push_back(row);
  }
  ExportResultWorkbook(out.string(), rows);
  std::unique_ptr<TWorkbookAccess> book = OpenWorkbookFile(out.string());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    for (int col : {3, 6}) {  // name and reason
      // Row 0 holds the headings, so case i is read from row i + 1.
      const WideString got = book->GetAsString(col, int32_t(i + 1));
      EXPECT_EQ(got.size(), cases[i].want.size());
      // Compared inside EXPECT_TRUE so that a failure does not print two huge texts.
      EXPECT_TRUE(got == cases[i].want);
    }
  }
  fs::remove(out);
}
