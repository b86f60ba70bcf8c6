/*
 * Reads one personnel grid from workbook files of several writers and compares the cell texts with
 * a stored TSV file, which serves as the fixed reference. A second group of tests runs the
 * command-line program through CheckTsv and compares its printed output between file formats, or
 * looks for single ROW lines in it. The data directory and the program's path come from the macros
 * PC_TEST_DATA and PC_EXE, which the build has to define.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

// A file that cannot be opened gives no rows and no error, so the caller has to check for an empty
// result.
std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) row.push_back(cell);
    // getline yields no cell after a final TAB, so the empty last cell is added here: "a\t" splits
    // into "a" alone and becomes the two cells "a" and "".
    if (!line.empty() && line.back() == '\t') row.push_back("");
    rows.push_back(row);
  }
  return rows;
}

std::string ColName(uint32_t c) {
  std::string s;
  // The column is zero-based. For 27, c becomes 28, gives 'B' and leaves 1, which gives 'A', so
  // the name is "AB". Taking c - 1 in each step is what lets "AA" follow "Z", as these names have
  // no zero digit.
  for (++c; c; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

}  // namespace

// The same personnel grid written by independent programs (see
// tests/data/make_xlsx_fixtures.py) reads to the same cell texts.
TEST(XlsxFixtures, IndependentWritersReadToTheStoredTexts) {
  const std::string dir = std::string(PC_TEST_DATA) + "/xlsx/";
  auto expected = ReadTsv(dir + "expected.tsv");
  ASSERT_FALSE(expected.empty());
  for (const char* name : {"openpyxl.xlsx", "xlsxwriter.xlsx", "xlsxwriter_cm.xlsx", "libreoffice.xlsx",
                           "gnumeric.xlsx", "sheetjs.xlsx", "prefixed.xlsx", "prefixed_strict.xlsx"}) {
    RAZEDuveVavedAR4 book;
    book.TempFileMode = tfmInMemory;
    book.SetFilename(dir + name);
    ASSERT_NO_THROW(book.Read()) << name;
    TSheet* s = book.GetSheet(0);
    EXPECT_EQ(WideToUtf8(s->Name()), "人员") << name;
    EXPECT_EQ(s->LastRow() + 1, expected.size()) << name;
    std::string first_diff;
    for (uint32_t r = 0; r < expected.size() && first_diff.empty(); ++r)
      for (uint32_t c = 0; c < expected[r].size(); ++c) {
        std::string got = WideToUtf8(s->GetAsString(c, r));
        if (got != expected[r][c]) {
          first_diff = ColName(c) + std::to_string(r + 1) + ": got \"" + got + "\", want \"" + expected[r][c] + "\"";
          break;
        }
      }
    EXPECT_EQ(first_diff, "") << name;
    EXPECT_EQ(WideToUtf8(book.GetSheet(1)->GetAsString(0, 0)), "not the first sheet") << name;
  }
}

namespace {

std::string CheckTsv(const std::string& file) {
  std::string cmd = std::string(PC_EXE) + " check --tsv \"" + file + "\" 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  // The file name differs by its extension only.
  std::string name = file.substr(file.rfind('/') + 1);
  // The search restarts at the beginning each time and ends only because "FILE" does not contain
  // the name being replaced.
  for (size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), "FILE");
  return out;
}

}  // namespace

// The same personnel data saved as .xls and as .xlsx checks the same.
TEST(XlsxFixtures, CheckAgreesWithTheExcel97File) {
  const std::string dir = std::string(PC_TEST_DATA) + "/xlsx/";
  std::string xls = CheckTsv(dir + "libreoffice.xls");
  // Without this check, two runs that both printed nothing useful could compare equal below.
  EXPECT_NE(xls.find("ROW\tFILE\t3\t"), std::string::npos) << xls;
  for (const char* name : {"openpyxl.xlsx", "libreoffice.xlsx", "gnumeric.xlsx", "sheetjs.xlsx", "prefixed.xlsx",
                           "prefixed_strict.xlsx"})
    EXPECT_EQ(CheckTsv(dir + name), xls) << name;
}

// A CR written as "_x000D_" after an ID, a literal "_x000D_" and a literal
// CR LF in shared strings; the ID with the CR passes the check once trimmed.
TEST(XlsxFixtures, EscapesAndLineEnds) {
  const std::string file = std::string(PC_TEST_DATA) + "/xlsx/escapes.xlsx";
  RAZEDuveVavedAR4 book;
  book.TempFileMode = tfmInMemory;
  book.SetFilename(file);
  ASSERT_NO_THROW(book.Read());
  TSheet* s = book.GetSheet(0);
  EXPECT_EQ(s->GetAsString(1, 1), u"11010519491231002X\r");
  EXPECT_EQ(s->GetAsString(1, 2), u"_x000D_");
  EXPECT_EQ(s->GetAsString(1, 3), u"LINE1\nLINE2");
  std::string out = CheckTsv(file);
  // ROW numbers count from 1, so row 2 here is the one read with index 1 above.
  EXPECT_EQ(out.find("ROW\tFILE\t2\t"), std::string::npos) << out;
  EXPECT_NE(out.find("ROW\tFILE\t3\t"), std::string::npos) << out;
}
