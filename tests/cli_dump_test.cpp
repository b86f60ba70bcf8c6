#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/cli.h"
#include "tests/run_program.h"
#include "tests/zip_builder.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

using TRun = TProgramRun;

// Runs the built program with space-separated arguments; stderr is folded
// into the output.
TRun RunExe(const std::string& args) {
  std::vector<std::string> list;
  for (size_t at = 0; at <= args.size();) {
    size_t end = args.find(' ', at);
    if (end == std::string::npos) end = args.size();
    if (end > at) list.push_back(args.substr(at, end - at));
    at = end + 1;
  }
  return RunProgram(list, seMerge);
}

TEST(CliDump, ReadErrorGoesToStderrWithFullStop) {
  TRun r = RunExe("dump /nonexistent/book.xls");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "book.xls: Cannot open file \"/nonexistent/book.xls\". No such file or directory.\n");
}

// The dump output is a contract: rows 0..LastRow, columns 0..LastCol, TAB
// between cells, backslash, TAB, LF and CR escaped, UTF-8.
TEST(CliDump, ExactOutput) {
  const std::string file = std::string(PC_TEST_DATA) + "/dump_escapes.xls";
  TRun r = RunExe("dump " + file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "a\\tb\t\tline1\\nline2\\r\\\\end\t\n"
            "\t1.23456789012346E17\t\t张三\n"
            "TRUE\t\t\t\n"
            "\t\t\t0.05\n");
  r = RunExe("dump --sheet 1 " + file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "x\n");
  r = RunExe("dump --sheet 2 " + file);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Sheet 2 does not exist: the workbook has 2 sheet(s).\n");
}

// Sheets of cells of every kind, one of many more cells (657 rows of 5)
// than the program fetches at a time: the listing is each cell's text in
// row order.
TEST(CliDump, EveryCellInOrder) {
  for (const char* name : {"libreoffice_biff8.xls", "gnumeric_formulas.xls", "personnel_sample.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string file = std::string(PC_TEST_DATA) + "/" + name;
    RAZEDuveVavedAR4 book;
    book.SetFilename(file);
    book.Read();
    const TSheet* sheet = book.GetSheet(0);
    std::string want;
    for (uint32_t r = 0; r <= sheet->LastRow(); ++r) {
      for (uint32_t c = 0; c <= sheet->LastCol(); ++c)
        want += (c ? "\t" : "") + EscapeField(WideToUtf8(sheet->GetAsString(c, r)));
      want += "\n";
    }
    const TRun r = RunExe("dump " + file);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
  }
}

TEST(CliDump, BadArguments) {
  EXPECT_EQ(RunExe("dump").status, 2);
  EXPECT_EQ(RunExe("dump --sheet x a.xls").status, 2);
  EXPECT_EQ(RunExe("dump --sheet").status, 2);
  EXPECT_EQ(RunExe("dump a.xls b.xls").status, 2);
}

#ifndef _WIN32
// A dump that cannot be written stops at the first failed write and says
// why, also when the failure came in the middle of a long output.
TEST(CliDump, FullDiskStopsTheDumpWithItsReason) {
  // One cell in a stated area of 200,000 rows: 2 MB of empty cells.
  TTestZip zip;
  zip.Add("xl/workbook.xml", "<workbook xmlns:r=\"x\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
      .Add("xl/_rels/workbook.xml.rels",
           "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>")
      .Add("xl/styles.xml",
           "<styleSheet><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills><fill><patternFill patternType=\"none\"/></fill></fills><borders><border/></borders>"
           "<cellStyleXfs><xf/></cellStyleXfs><cellXfs><xf/></cellXfs></styleSheet>")
      .Add("xl/worksheets/sheet1.xml",
           "<worksheet><dimension ref=\"A1:J200000\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
           "</sheetData></worksheet>");
  const std::vector<uint8_t> bytes = zip.Build();
  const std::string path = "/tmp/pc_dump_full_" + std::to_string(TestProcessId()) + ".xlsx";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const std::string dump = QuoteArgument(PC_EXE) + " dump " + QuoteArgument(path);
  TRun whole = RunShell(dump + " | wc -l");
  TRun full = RunShell(dump + " 2>&1 >/dev/full");
  std::remove(path.c_str());
  EXPECT_EQ(whole.out, "200000\n");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.out, "Cannot write to standard output. No space left on device.\n");
}
#endif

}  // namespace
