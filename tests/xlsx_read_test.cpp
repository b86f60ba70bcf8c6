/*
 * Builds small xlsx packages in memory, loads them into a book and compares the cells, strings,
 * fonts, kept properties or error text with what is expected. Helpers write the XML of a sheet and
 * of the workbook part with its relationships; a test adds further parts by name, and the zip
 * builder turns them into the bytes of one load. Several tests load the same bytes again under
 * other settings and demand the same outcome. Those settings are static members of the reader,
 * shared by the whole process, so a test that changes one has to set it back. The sheet accessors
 * take the column first, then the row, both counted from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/package_load.h"
#include "tests/zip_builder.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"
#include "xlsx/xlsx_read_2007.h"

namespace {

// Ends in a slash because the kind of part ("worksheet", "styles") is appended to it. It is a
// plain pointer, so a concatenation that uses it needs a std::string on one side.
const char* kRelPrefix = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Both arguments go in as raw XML, so the caller escapes text and can pass broken markup on
// purpose. What is in "before" lands ahead of sheetData, the place where the tests put a dimension
// element.
std::string Sheet(const std::string& data, const std::string& before = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/"
         "spreadsheetml/2006/main\">" +
         before + "<sheetData>" + data + "</sheetData></worksheet>";
}

// A workbook part naming sheets (name, relationship target; "chart:" marks a
// chart sheet) and the matching relationships.
void AddWorkbook(TTestZip& zip, const std::vector<std::pair<std::string, std::string>>& sheets,
                 const std::string& extra_rels = "") {
  // The id is built from i before the increment and sheetId from i after it: the first sheet gets
  // r:id "rId1" and sheetId "2". Only r:id ties a sheet to its relationship. Names are inserted
  // unescaped, so a caller writes "A&amp;B" for A&B, and relationships passed in extra_rels must
  // use ids beyond the ones counted here.
  std::string wb = "<workbook xmlns:r=\"x\"><sheets>", rels = "<Relationships>";
  int i = 1;
  for (const auto& [name, target] : sheets) {
    std::string id = "rId" + std::to_string(i++);
    wb += "<sheet name=\"" + name + "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"" + id + "\"/>";
    // rfind with position 0 can match only at the start, so this is a prefix test. The marker is 6
    // characters long and is cut off again below: "chart:charts/chart1.xml" gives the target
    // "charts/chart1.xml".
    bool chart = target.rfind("chart:", 0) == 0;
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRelPrefix + (chart ? "chartsheet" : "worksheet") +
            "\" Target=\"" + (chart ? target.substr(6) : target) + "\"/>";
  }
  wb += "</sheets></workbook>";
  rels += extra_rels + "</Relationships>";
  // The workbook part and its relationships become entries 0 and 1 when the zip was empty, so the
  // first part a test adds afterwards is entry 2. Tests that alter entries by index rely on this
  // order.
  zip.Add("xl/workbook.xml", wb).Add("xl/_rels/workbook.xml.rels", rels);
}

std::vector<uint8_t> Bytes(const TTestZip& z) { return z.Build(); }

// Loads a package; the error message, or "" on success.
std::string Load(RAZEDuveVavedAR4& book, const std::vector<uint8_t>& bytes) { return LoadPackage(book, bytes); }

// Sheet text as rows of TAB-separated cells, rows separated by "|".
std::string Grid(const RAZEDuveVavedAR4& book, int sheet) {
  // LastRow and LastCol are inclusive. An empty cell adds no text but keeps its TAB, so each row
  // has as many TABs as the last column's index. The limits of 200 rows and 50 columns keep the
  // text short when a sheet has a cell far out.
  TSheet* s = book.GetSheet(sheet);
  std::string out;
  for (uint32_t r = 0; r <= s->LastRow() && r < 200; ++r) {
    if (r) out += "|";
    for (uint32_t c = 0; c <= s->LastCol() && c < 50; ++c) {
      if (c) out += "\t";
      out += WideToUtf8(s->GetAsString(c, r));
    }
  }
  return out;
}

// Tests name these strings by position: 0 is "zero", 1 is empty, 2 is " two " with its blanks kept
// by xml:space, and 3 is "abcd", joined from a plain and a bold run. Error texts that say "4
// strings" count this list, so an item added here changes them.
const std::string kSST =
    "<sst count=\"4\"><si><t>zero</t></si><si><t/></si><si><t xml:space=\"preserve\"> two </t></si>"
    "<si><r><t>ab</t></r><r><rPr><b/><sz val=\"11\"/><rFont val=\"Calibri\"/></rPr><t>cd</t></r></si></sst>";

// Font 1 is the bold Calibri 11 that the second run of string 3 in kSST asks for, so that run can
// be matched without a new font. The second xf makes s="1" a valid cell style. The empty fill and
// the extLst among the fills have to be read without an error.
const std::string kStyles =
    "<styleSheet><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill/><extLst/></fills>"
    "<borders><border/></borders><cellStyleXfs><xf/></cellStyleXfs>"
    "<cellXfs><xf/><xf numFmtId=\"14\" fontId=\"1\" fillId=\"1\"/></cellXfs></styleSheet>";

}  // namespace

// One sheet holds a cell of each type, with and without a formula, so that types which influence
// each other are read in one pass. The shared strings and styles have no relationship here and are
// still read, which shows that their usual part names are enough.
TEST(XlsxRead, CellsOfEveryKind) {
  TTestZip zip;
  AddWorkbook(zip, {{"Data", "worksheets/sheet1.xml"}});
  zip.Add("xl/sharedStrings.xml", kSST).Add("xl/styles.xml", kStyles);
  // The last row gives a reference only to its third cell. The row follows row 4 and so is row 5;
  // its cells count on from the one before: 7 in A5, 8 in B5, 9 in E5 as stated, then 10 in F5. In
  // row 2, B2 has a style with a number format but is expected as the stored 44000, and "1,5" is
  // expected to read as 0, not to fail the load.
  zip.Add("xl/worksheets/sheet1.xml",
          Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c>"
                "<c r=\"G1\" t=\"s\"><v></v></c></row>"
                "<row r=\"2\"><c r=\"A2\"><v>1.5E-3</v></c><c r=\"B2\" s=\"1\"><v>44000</v></c>"
                "<c r=\"C2\" t=\"b\"><v>1</v></c><c r=\"D2\" t=\"b\"><v>true</v></c><c r=\"E2\" t=\"e\"><v>#N/A</v></c>"
                "<c r=\"F2\" s=\"1\"/><c r=\"G2\"><v>1,5</v></c></row>"
                "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>in&amp;line</t></is></c>"
                "<c r=\"B3\" t=\"inlineStr\"><is><r><t>ru</t></r><r><t>ns</t></r></is></c>"
                "<c r=\"C3\" t=\"str\"><v>plain</v></c><c r=\"D3\" t=\"d\"><v>2024-01-31T00:00:00</v></c></row>"
                "<row r=\"4\"><c r=\"A4\"><f>SUM(A2:A3)</f><v>3</v></c><c r=\"B4\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
                "<c r=\"C4\" t=\"b\"><f>TRUE()</f><v>1</v></c><c r=\"D4\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                "<c r=\"E4\"><f>NOW()</f></c><c r=\"F4\" t=\"s\"><f>A1</f><v>0</v></c></row>"
                "<row><c><v>7</v></c><c><v>8</v></c><c r=\"E5\"><v>9</v></c><c><v>10</v></c></row>",
                "<dimension ref=\"A1:G5\"/>"));
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(Load(book, Bytes(zip)), "");
  EXPECT_EQ(WideToUtf8(book.GetSheet(0)->Name()), "Data");
  // Column G is the last one used, so each of the five rows carries six TABs, also where its
  // trailing cells are empty.
  EXPECT_EQ(Grid(book, 0),
            "zero\t\t two \tabcd\t\t\t|"
            "0.0015\t44000\tTRUE\tFALSE\t#N/A\t\t0|"
            "in&line\truns\tplain\t2024-01-31T00:00:00\t\t\t|"
            "3\tab\tTRUE\t#DIV/0!\t\tzero\t|"
            "7\t8\t\t\t9\t10\t");
  // F2 has a style and no value; it must still exist as a blank cell, because the style would be
  // lost with it.
  EXPECT_EQ(book.GetSheet(0)->GetCellType(5, 1), ctBlank);
  EXPECT_EQ(book.GetSheet(0)->GetCellType(6, 0), ctBlank);  // empty <v>: no shared string 0
  // E4 has a formula but no "v" and no type, and such a cell is expected to count as a string
  // formula.
  EXPECT_EQ(book.GetSheet(0)->GetCellType(4, 3), ctStringFormula);
}

TEST(XlsxRead, SheetsFollowTheRelationships) {
  // The targets come in two forms, from the package root ("/xl/worksheets/sheet2.xml") and
  // relative to the workbook part ("worksheets/sheet1.xml"), and both have to resolve. The chart
  // part is never added to the zip, and the load must succeed all the same.
  TTestZip zip;
  // Tabs reordered: the first tab's cells are in sheet2.xml; a chart sheet
  // comes first and takes no sheet index.
  AddWorkbook(zip, {{"Chart", "chart:charts/chart1.xml"}, {"Second", "/xl/worksheets/sheet2.xml"},
                    {"First", "worksheets/sheet1.xml"}, {"Empty", "worksheets/missing.xml"}});
  zip.Add("xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  zip.Add("xl/worksheets/sheet2.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"));
  // This part exists in spite of its name and holds no rows: a sheet without cells keeps its tab
  // and its index.
  zip.Add("xl/worksheets/missing.xml", Sheet(""));
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(Load(book, Bytes(zip)), "");
  // Four sheets are named and three counted, as the chart sheet is left out. The tabs after it
  // move up by one, so "Second" is sheet 0.
  ASSERT_EQ(book.Sheets().Count(), 3);
  EXPECT_EQ(WideToUtf8(book.GetSheet(0)->Name()), "Second");
  EXPECT_EQ(Grid(book, 0), "2");
  EXPECT_EQ(WideToUtf8(book.GetSheet(1)->Name()), "First");
  EXPECT_EQ(Grid(book, 1), "1");
  EXPECT_EQ(WideToUtf8(book.GetSheet(2)->Name()), "Empty");
  EXPECT_TRUE(book.GetSheet(2)->IsEmpty());
}

// Without a workbook part, a package counts as a workbook only if it has numbered sheets; shared
// strings alone do not suffice. In the first case sheet2 is absent, so the numbering ends after
// sheet1 and the 3 of sheet3 is not looked for. Two sheets in sequence end in the list error with
// index 1, the position of the second.
TEST(XlsxRead, MissingParts) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> parts;
    std::string error;
    std::string grid0;
  } cases[] = {
      {"no workbook part: numbered sheets, up to the first gap",
       {{"xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
        {"xl/worksheets/sheet3.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>")}},
       "",
       "1"},
      {"no workbook part, two numbered sheets",
       {{"xl/worksheets/sheet1.xml", Sheet("")}, {"xl/worksheets/sheet2.xml", Sheet("")}},
       "List index out of bounds (1)",
       ""},
      {"only a shared-strings part: no workbook", {{"xl/sharedStrings.xml", kSST}}, "The file is not an Excel workbook", ""},
      {"an OpenDocument file", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}},
       "The file is not an Excel workbook", ""},
      {"an empty archive", {}, "The file is not an Excel workbook", ""},
      {"a package whose relationships name no workbook part",
       {{"_rels/.rels", "<Relationships/>"}, {"book/workbook.xml", "<workbook/>"}},
       "The file is not an Excel workbook", ""},
  };
  for (const auto& c : cases) {
    TTestZip zip;
    for (const auto& [n, d] : c.parts) zip.Add(n, d);
    RAZEDuveVavedAR4 book;
    EXPECT_EQ(Load(book, Bytes(zip)), c.error) << c.what;
    // The grid is compared only for a load that should succeed; after an error the cells are of no
    // interest here.
    if (c.error.empty()) EXPECT_EQ(Grid(book, 0), c.grid0) << c.what;
  }
  // Bytes that form no zip archive give the same message as an archive that holds something else,
  // and the failed load leaves the book with one sheet.
  RAZEDuveVavedAR4 book;
  std::vector<uint8_t> junk(500, 'x');
  EXPECT_EQ(Load(book, junk), "The file is not an Excel workbook");
  EXPECT_EQ(book.Sheets().Count(), 1);
}

// A package whose needed parts do not extract whole, or are named but
// absent, fails with an error naming the part; so does one cut short, whose
// entries come from the local-header scan. Small parts are inflated at once,
// large ones in chunks, the shared strings on their own thread.
TEST(XlsxRead, DamagedPackages) {
  std::string rows;
  // Only the string positions 0 and 1 are used, which exist in the short and in the long list
  // alike, so no case fails for a position past the table.
  for (int r = 1; r <= 40000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
            std::to_string(r % 2) + "</v></c></row>";
  const std::string big_sheet = Sheet(rows);
  std::string big_sst = "<sst>";
  for (int i = 0; i < 40000; ++i) big_sst += "<si><t>string " + std::to_string(i) + "</t></si>";
  big_sst += "</sst>";
  // Keeps the large cases honest: if the rows became shorter and the part fell to 1 MiB or less,
  // the test would no longer exercise the reading in chunks and could pass without notice.
  ASSERT_GT(big_sheet.size(), size_t{1} << 20);
  const std::string sheet1 = "xl/worksheets/sheet1.xml";
  struct Case {
    const char* what;
    std::string sheet, sst;
    // Runs after the parts are added and before the bytes are built. The entries are then 0
    // workbook, 1 relationships, 2 sheet, 3 shared strings and 4 styles, and the lambdas below use
    // these numbers.
    std::function<void(TTestZip&)> damage;
    std::string error;
  } cases[] = {
      {"whole", Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), kSST, [](TTestZip&) {}, ""},
      {"sheet with a wrong CRC-32", Sheet(""), kSST, [](TTestZip& z) { z.entries[2].crc_xor = 1; },
       "The file is damaged: xl/worksheets/sheet1.xml fails its CRC-32 check."},
      {"large sheet with a wrong CRC-32", big_sheet, kSST, [](TTestZip& z) { z.entries[2].crc_xor = 1; },
       "The file is damaged: xl/worksheets/sheet1.xml fails its CRC-32 check."},
      {"large sheet shorter than declared", big_sheet, kSST,
       [&](TTestZip& z) { z.entries[2].declared_size = int64_t(big_sheet.size()) + 10; },
       "The file is damaged: xl/worksheets/sheet1.xml is incomplete."},
      {"large stored sheet with a wrong CRC-32", big_sheet, kSST,
       [](TTestZip& z) { z.entries[2].method = 0; z.entries[2].crc_xor = 8; },
       "The file is damaged: xl/worksheets/sheet1.xml fails its CRC-32 check."},
      {"large shared strings with a wrong CRC-32", Sheet(""), big_sst, [](TTestZip& z) { z.entries[3].crc_xor = 1; },
       "The file is damaged: xl/sharedStrings.xml fails its CRC-32 check."},
      {"workbook part shorter than declared", Sheet(""), kSST, [](TTestZip& z) { z.entries[0].declared_size = 1000; },
       "The file is damaged: xl/workbook.xml is incomplete."},
      {"styles with a wrong CRC-32", Sheet(""), kSST, [](TTestZip& z) { z.entries[4].crc_xor = 1; },
       "The file is damaged: xl/styles.xml fails its CRC-32 check."},
      {"named sheet absent", Sheet(""), kSST, [](TTestZip& z) { z.entries[2].name = "xl/worksheets/other.xml"; },
       "The file is damaged: xl/worksheets/sheet1.xml is missing."},
      {"named shared strings absent", Sheet(""), kSST, [](TTestZip& z) { z.entries.erase(z.entries.begin() + 3); },
       "The file is damaged: xl/sharedStrings.xml is missing."},
      {"no central directory, all there", Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), kSST,
       [](TTestZip& z) { z.write_central = false; }, ""},
      {"no central directory, workbook part lost", Sheet(""), kSST,
       [](TTestZip& z) {
         z.write_central = false;
         // Rotating by two puts the sheet, strings and styles first and the workbook part and its
         // relationships last; the two pop_back calls then remove those two. What remains is an
         // archive that lost its end. The error is needed because a sheet1.xml without a workbook
         // part is otherwise read as a numbered sheet, as in MissingParts, and a cut file would
         // pass for a whole one.
         std::rotate(z.entries.begin(), z.entries.begin() + 2, z.entries.end());
         z.entries.pop_back();
         z.entries.pop_back();
       },
       "The file is damaged: xl/workbook.xml is missing."},
      {"no central directory, sheet with a wrong CRC-32", Sheet(""), kSST,
       [](TTestZip& z) { z.write_central = false; z.entries[2].crc_xor = 1; },
       "The file is damaged: xl/worksheets/sheet1.xml fails its CRC-32 check."},
  };
  uint32_t old = TXLSRead2007XML::ConcurrentSSTLimit;
  // 65536 bytes is far above the few hundred of kSST and far below the more than 900,000
  // characters of big_sst, so the cases cover both ways of reading the strings.
  TXLSRead2007XML::ConcurrentSSTLimit = 1 << 16;
  for (const auto& c : cases) {
    TTestZip zip;
    // The strings and styles are named by relationships here, unlike in most tests. Only a part
    // that is named can be reported as missing; the case that removes entry 3 depends on it.
    AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}},
                std::string("<Relationship Id=\"rId8\" Type=\"") + kRelPrefix +
                    "sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId9\" Type=\"" + kRelPrefix +
                    "styles\" Target=\"styles.xml\"/>");
    zip.Add(sheet1, c.sheet).Add("xl/sharedStrings.xml", c.sst).Add("xl/styles.xml", kStyles);
    c.damage(zip);
    RAZEDuveVavedAR4 book;
    EXPECT_EQ(Load(book, Bytes(zip)), c.error) << c.what;
  }
  // The loop above uses EXPECT and not ASSERT: a failed ASSERT returns from the test at once and
  // would leave the lowered limit to the tests that follow.
  TXLSRead2007XML::ConcurrentSSTLimit = old;
}

TEST(XlsxRead, RichTextRunsAndFonts) {
  TTestZip zip;
  AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
  zip.Add("xl/styles.xml", kStyles);
  // The first string has a run without properties and a run whose font is in kStyles. The second
  // has a run with a font found nowhere and a run that states nothing but an underline.
  zip.Add("xl/sharedStrings.xml",
          "<sst><si><r><t>ab</t></r><r><rPr><b/><sz val=\"11\"/><rFont val=\"Calibri\"/></rPr><t>cd</t></r></si>"
          "<si><r><rPr><i/><sz val=\"30\"/><rFont val=\"Unknown Font\"/></rPr><t>new</t></r>"
          "<r><rPr><u/></rPr><t xml:space=\"preserve\"> font</t></r></si></sst>");
  zip.Add("xl/worksheets/sheet1.xml",
          Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"));
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(Load(book, Bytes(zip)), "");
  EXPECT_EQ(Grid(book, 0), "abcd\tnew font");
  TSST2& sst = book.SST();
  PXLSString s = book.GetSheet(0)->GetCell(0, 0)->V.Ref;
  ASSERT_EQ(sst.FormatCount(s), 2);
  EXPECT_EQ(sst.GetFont(s, 0).FontIndex, 0u);
  // Index is the character at which the run starts: "ab" has two characters, so "cd" begins at 2.
  // FontIndex then points into the book's font table.
  EXPECT_EQ(sst.GetFont(s, 1).Index, 2u);
  EXPECT_EQ(sst.GetFont(s, 1).FontIndex, 1u);  // the bold font of the styles part
  // Fonts found nowhere in the styles part are added to the font table.
  PXLSString t = book.GetSheet(0)->GetCell(1, 0)->V.Ref;
  ASSERT_EQ(sst.FormatCount(t), 2);
  TXFont* added = book.Fonts().GetFont(static_cast<int>(sst.GetFont(t, 0).FontIndex));
  EXPECT_EQ(WideToUtf8(added->FName), "Unknown Font");
  // Font sizes are kept in twentieths of a point: sz 30 becomes 30 * 20 = 600.
  EXPECT_EQ(int32_t{added->FD.FSize}, 600);
  EXPECT_EQ(int{added->FD.FStyle}, int{xfsItalic});
  // This run gives neither name nor size, yet its font is expected to be Calibri with a single
  // underline: what a run leaves out is filled in and not left empty.
  TXFont* no_name = book.Fonts().GetFont(static_cast<int>(sst.GetFont(t, 1).FontIndex));
  EXPECT_EQ(WideToUtf8(no_name->FName), "Calibri");
  EXPECT_EQ(int{no_name->FD.FUnderline}, int{xulSingle});
}

TEST(XlsxRead, SharedFormulaMasters) {
  TTestZip zip;
  AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
  // Two masters carry a range in "ref", under the numbers 0 and 3. A2 is a dependent cell: it has
  // the number 0, no range and no formula text, only its own result.
  zip.Add("xl/worksheets/sheet1.xml",
          Sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">B1*2</f><v>2</v></c>"
                "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C2\" si=\"3\">D1*2</f><v>4</v></c></row>"
                "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row>"));
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(Load(book, Bytes(zip)), "");
  TSheet* s = book.GetSheet(0);
  // The list is indexed by "si" itself and not by order of arrival, so number 3 makes it 4 long,
  // although only entries 0 and 3 have a master. Closing the gap would break the lookup through
  // SharedIndex.
  ASSERT_EQ(s->FSharedFormulas.size(), 4u);
  EXPECT_EQ(WideToUtf8(s->FSharedFormulas[0]), "A1:A2");
  EXPECT_EQ(WideToUtf8(s->FSharedFormulas[3]), "C1:C2");
  const TFormulaData* dep = s->GetFormula(0, 1);
  ASSERT_NE(dep, nullptr);
  EXPECT_EQ(dep->SharedIndex, 0);
  // The text comes from the "v" stored in A2, not from the master's result, which is 2.
  EXPECT_EQ(WideToUtf8(s->GetAsString(0, 1)), "6");
}

// A formula without "v", or with an empty "v" of a non-text result, holds
// no result: it reads as empty and is marked. An empty "v" of a text result
// ("str") is the text "", as is an inline text result.
TEST(XlsxRead, FormulasWithoutResult) {
  TTestZip zip;
  AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
  zip.Add("xl/worksheets/sheet1.xml",
          Sheet("<row r=\"1\"><c r=\"A1\"><f>D1</f></c><c r=\"B1\"><f>D1</f><v></v></c>"
                "<c r=\"C1\" t=\"str\"><f>D1</f></c><c r=\"D1\" t=\"str\"><f>\"\"</f><v></v></c>"
                "<c r=\"E1\" t=\"str\"><f>D1</f><v>x</v></c><c r=\"F1\"><f>1+1</f><v>2</v></c>"
                "<c r=\"G1\" t=\"e\"><f>1/0</f><v/></c><c r=\"H1\" t=\"inlineStr\"><f>D1</f><is><t></t></is></c>"
                "<c r=\"I1\" t=\"inlineStr\"><f>D1</f><is><r><t>a</t></r><r><t>b</t></r></is></c></row>"));
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(Load(book, Bytes(zip)), "");
  TSheet* s = book.GetSheet(0);
  // One entry for each column from A to I. C1 and D1 are both of type "str" and differ only in the
  // empty "v": without it there is no result, with it the result is the text "". For G1, an error
  // type, the empty "v" counts as no result.
  const bool noResult[] = {true, true, true, false, false, false, true, false, false};
  for (int c = 0; c < 9; ++c) {
    SCOPED_TRACE(c);
    ASSERT_NE(s->GetFormula(c, 0), nullptr);
    EXPECT_EQ(s->GetFormula(c, 0)->NoResult, noResult[c]);
  }
  // The grid alone cannot tell a formula without a result from one whose result is "": A1 and D1
  // both read as empty. That is why the mark is checked cell by cell as well.
  EXPECT_EQ(Grid(book, 0), "\t\t\t\tx\t2\t\t\tab");
  // For the first row the positions equal the column numbers, so A1, B1, C1 and G1 are listed as
  // 0, 1, 2 and 6.
  EXPECT_EQ(s->FormulasWithoutResult(), (std::vector<uint64_t>{0, 1, 2, 6}));
}

// Each case breaks one thing and expects the full message. The first two share the type "x" and
// differ in the "f" element, which decides whether the cell type or the formula type is reported.
// For the reference "B" nothing is left after the letters, hence the empty quotes in the message.
// In the styles case an xf names fill 1 before any fill has been read, so the index is out of
// bounds although the part defines two fills further down.
TEST(XlsxRead, Errors) {
  struct Case {
    const char* what;
    std::string sheet;
    std::string styles;
    std::string error;
  } cases[] = {
      {"unknown cell type", Sheet("<row r=\"1\"><c r=\"A1\" t=\"x\"><v>1</v></c></row>"), "",
       "Unknown Excel XML cell type"},
      {"unknown formula type", Sheet("<row r=\"1\"><c r=\"A1\" t=\"x\"><f>1</f><v>1</v></c></row>"), "",
       "Unknown Excel XML formula type"},
      {"reference without row", Sheet("<row r=\"1\"><c r=\"B\"><v>1</v></c></row>"), "",
       "'' is not a valid integer value"},
      {"dimension without ref", Sheet("", "<dimension/>"), "", "Required value missing: ref"},
      {"styles in the wrong order", Sheet(""),
       "<styleSheet><fonts><font/></fonts><borders><border/></borders><cellXfs><xf fillId=\"1\"/></cellXfs>"
       "<fills><fill/><fill/></fills></styleSheet>",
       "List index out of bounds (1)"},
  };
  for (const auto& c : cases) {
    TTestZip zip;
    AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
    zip.Add("xl/worksheets/sheet1.xml", c.sheet);
    // An empty entry means that the package has no styles part at all, which is no error.
    if (!c.styles.empty()) zip.Add("xl/styles.xml", c.styles);
    RAZEDuveVavedAR4 book;
    EXPECT_EQ(Load(book, Bytes(zip)), c.error) << c.what;
  }
}

TEST(XlsxRead, DimensionAndRelationships) {
  TTestZip zip;
  // The second name is given as UTF-8 bytes and checked below as two UTF-16 units; the first has
  // to come back with its entity resolved. The extra relationships use rId9 and rId10, clear of
  // the ids given to the two sheets.
  AddWorkbook(zip, {{"A&amp;B", "worksheets/sheet1.xml"}, {"\xE5\xA7\x93\xE5\x90\x8D", "worksheets/sheet2.xml"}},
              "<Relationship Id=\"rId9\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/theme\" "
              "Target=\"theme/theme1.xml\"/><Relationship Id=\"rId10\" "
              "Type=\"http://schemas.microsoft.com/office/2017/10/relationships/person\" Target=\"persons/p.xml\"/>");
  zip.Add("xl/worksheets/sheet1.xml",
          Sheet("<row r=\"100\"><c r=\"B100\"><v>1</v></c></row>", "<dimension ref=\"A1\"/>"));
  zip.Add("xl/worksheets/sheet2.xml", Sheet(""));
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(Load(book, Bytes(zip)), "");
  EXPECT_EQ(WideToUtf8(book.GetSheet(0)->Name()), "A&B");
  EXPECT_EQ(book.GetSheet(1)->Name(), u"\u59d3\u540d");
  // A dimension smaller than the cells reports the last stored row.
  EXPECT_EQ(book.GetSheet(0)->LastRow(), 99u);
  // Four relationships were written and the two that are not worksheets are kept. rId10 comes
  // first although rId9 was written before it, which is also their order when compared as text.
  // The person type is not one the reader knows and is marked wrNone, but it is kept and not
  // dropped. The theme is recognised although its type uses the other namespace.
  const auto& rels = book.FEx12Kept.FRelations;
  ASSERT_EQ(rels.Count(), 2);  // the worksheets are left to a writer
  EXPECT_EQ(rels[0].FId, "rId10");
  EXPECT_EQ(rels[0].FWorkbookRel, wrNone);
  EXPECT_EQ(rels[1].FWorkbookRel, wrTheme);
  EXPECT_EQ(rels[1].FNamespace, xnsOpenXML);
}

namespace {

// Everything a load leaves that the shared strings feed: the error, every
// cell's text and its string's reference count, the table's size and the
// number of fonts.
std::string LoadOutcome(const std::vector<uint8_t>& bytes) {
  // The first line is the error, empty on success; then comes a line for each sheet with entries
  // such as "0,1=zero#2;", meaning column 0, row 1, its text and 2 references to that string. The
  // reference counts reveal strings that were released too often or too seldom, which the text
  // would not show. At most 2000 rows and 10 columns of a sheet are written.
  RAZEDuveVavedAR4 book;
  std::string out = Load(book, bytes) + "\n";
  for (int i = 0; i < book.Sheets().Count(); ++i) {
    TSheet* s = book.GetSheet(i);
    for (uint32_t r = 0; r <= s->LastRow() && r < 2000; ++r)
      for (uint32_t c = 0; c <= s->LastCol() && c < 10; ++c) {
        const TCellRec* cell = s->GetCell(c, r);
        if (!cell) continue;
        out += std::to_string(c) + "," + std::to_string(r) + "=" + WideToUtf8(s->GetAsString(c, r));
        // Only a cell of kind ctString is asked for its string's count; for the other kinds V.Ref
        // must not be used as a string.
        if (cell->Kind == ctString) out += "#" + std::to_string(book.SST().RefCount(cell->V.Ref));
        out += ";";
      }
    out += "\n";
  }
  return out + std::to_string(book.SST().Count()) + " strings, " + std::to_string(book.Fonts().Count()) + " fonts";
}

}  // namespace

// The shared-strings part read on its own thread while the sheets are read
// gives what reading it first gives, and the same error.
TEST(XlsxRead, ConcurrentSharedStringsMatchSequential) {
  std::string sst = "<sst>";
  // Items 7500 to 7999 repeat s0 to s499, so equal strings must end up shared while the positions
  // used by the cells stay valid.
  for (int i = 0; i < 8000; ++i) sst += "<si><t>s" + std::to_string(i % 7500) + "</t></si>";  // some twice
  // Appended as item 8000, which no cell refers to. It matters through its font: a bold run of
  // size 9 matches no font in kStyles, and the font count is part of the outcome.
  std::string rich = "<si><r><t>r</t></r><r><rPr><b/><sz val=\"9\"/></rPr><t>ich</t></r></si>";
  auto sheet = [](int first, int rows, const std::string& extra) {
    std::string d;
    // A fixed start value makes the positions jump about and yet be the same on each run; the
    // multiplication wraps at 32 bits, which is well defined for an unsigned type.
    uint32_t x = 7;
    for (int r = first; r < first + rows; ++r) {
      x = x * 1103515245 + 12345;
      d += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
           std::to_string(x % 8000) + "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" +
           std::to_string(r * 37 % 8000) + "</v></c>";
      // Puts the extra cells into the row halfway down, row 201 for 400 rows from 1, so that they
      // turn up when many plain string cells have already been read and many are still to come.
      if (r == first + rows / 2) d += extra;
      d += "</row>";
    }
    return Sheet(d);
  };
  // Both cells are A1, so the sheet that takes them starts at row 2: otherwise its own A1 would be
  // part of the repeat.
  const std::string twice = "<c r=\"A1\" t=\"s\"><v>5</v></c><c r=\"A1\" t=\"s\"><v>6</v></c>";
  struct Case {
    const char* what;
    std::string sst, sheet1, sheet2;
  } cases[] = {
      {"positions only", sst + "</sst>", sheet(1, 400, ""), sheet(1, 300, "")},
      {"a cell written twice", sst + "</sst>", sheet(2, 400, twice), sheet(1, 300, "")},
      {"inline string halfway", sst + "</sst>",
       sheet(1, 400, "<c r=\"C9\" t=\"inlineStr\"><is><t>s3</t></is></c>"), sheet(1, 300, "")},
      {"string formula halfway", sst + "</sst>", sheet(1, 400, "<c r=\"C9\" t=\"s\"><f>X</f><v>4</v></c>"),
       sheet(1, 300, "")},
      {"rich text", sst + rich + "</sst>", sheet(1, 400, ""), sheet(1, 300, "")},
      {"second list", sst + "</sst><sst><si><t>again</t></si></sst>", sheet(1, 400, ""), sheet(1, 300, "")},
      {"index past the list", sst + "</sst>", sheet(1, 400, "<c r=\"C9\" t=\"s\"><v>8000</v></c>"),
       sheet(1, 300, "")},
      {"negative index", sst + "</sst>", sheet(1, 400, "<c r=\"C9\" t=\"s\"><v>-1</v></c>"), sheet(1, 300, "")},
      {"broken list, broken sheet", sst + "</sst></x>", sheet(1, 400, "") + "</y>", sheet(1, 300, "")},
      {"broken list", sst + "<si></t></si></sst>", sheet(1, 400, ""), sheet(1, 300, "")},
      {"broken sheet", sst + "</sst>", sheet(1, 400, "<c r=\"C9\" t=\"q\"><v>1</v></c>"), sheet(1, 300, "")},
  };
  // A list long enough to be merged at its end, with sheets read long before
  // it is: a sheet's end (or its failure, or a cell written twice) must leave
  // the list's strings to the thread reading them.
  std::string large = "<sst count=\"70000\" uniqueCount=\"70000\">";
  // 70000 items with 69000 different texts: L0 to L999 occur twice. The small sheet asks for
  // position 69999, the last one, which holds L999 and is not known before the list has been read
  // to its end.
  for (int i = 0; i < 70000; ++i) large += "<si><t>L" + std::to_string(i % 69000) + "</t></si>";
  large += "</sst>";
  const std::string small = Sheet("<row r=\"2\"><c r=\"A2\" t=\"s\"><v>69999</v></c></row>");
  const std::string smallTwice = Sheet("<row r=\"2\"><c r=\"B2\" t=\"s\"><v>7</v></c>" + twice + "</row>");
  const Case more[] = {
      {"large list, small sheets", large, small, small},
      {"large list, a cell written twice", large, smallTwice, small},
      {"large list, broken sheet", large, small, Sheet("<row r=\"1\"><c r=\"A1\" t=\"q\"><v>1</v></c></row>")},
      {"large list, inline string", large, Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>L5</t></is></c>"
                                                  "<c r=\"A1\" t=\"s\"><v>3</v></c></row>"), small},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(more), std::end(more));
  for (const auto& c : all) {
    TTestZip zip;
    AddWorkbook(zip, {{"S1", "worksheets/sheet1.xml"}, {"S2", "worksheets/sheet2.xml"}});
    zip.Add("xl/sharedStrings.xml", c.sst);
    zip.Add("xl/worksheets/sheet1.xml", c.sheet1);
    zip.Add("xl/worksheets/sheet2.xml", c.sheet2);
    zip.Add("xl/styles.xml", kStyles);
    auto bytes = Bytes(zip);
    uint32_t old = TXLSRead2007XML::ConcurrentSSTLimit;
    // The highest limit makes the strings be read first, and that result is the reference. The
    // limit 0 then gives them their own thread. The threads can interleave differently each time,
    // so the second way is run twice.
    TXLSRead2007XML::ConcurrentSSTLimit = UINT32_MAX;
    std::string want = LoadOutcome(bytes);
    TXLSRead2007XML::ConcurrentSSTLimit = 0;
    for (int run = 0; run < 2; ++run) {
      // LoadOutcome walks the cells also after a failed load, so a cell left pointing to a string
      // that is gone would show up here even though only the error line is compared. When list and
      // sheet are both broken, the error must be the one of the sequential read, whichever thread
      // fails first.
      std::string got = LoadOutcome(bytes);
      // After a failed load only the error counts (the model is dropped);
      // its cells must still be readable.
      if (want[0] != '\n') EXPECT_EQ(got.substr(0, got.find('\n')), want.substr(0, want.find('\n'))) << c.what;
      else EXPECT_EQ(got, want) << c.what;
    }
    TXLSRead2007XML::ConcurrentSSTLimit = old;
  }
}

namespace {

// Writes every element name of xml with the prefix p ("<c>" as "<p:c>").
std::string Prefixed(const std::string& xml, const std::string& p) {
  // The letter after "<" or "</" is required, so the XML declaration is left as it is, and
  // attributes are not touched. For "</c>" the groups are "/" and "c", which gives "</p:c>".
  static const std::regex tag("<(/?)([A-Za-z])");
  return std::regex_replace(xml, tag, "<$1" + p + ":$2");
}

// Adds the declaration xmlns:p="ns" to the first element of xml.
std::string Declared(std::string xml, const std::string& p, const std::string& ns) {
  // Starts the search at "?>" if there is a declaration, so that its own "<" is not taken for an
  // element. The insertion point is the first blank, slash or ">" after the element's name:
  // "<x:sst count=..." becomes "<x:sst xmlns:x=... count=...". The text has to contain an element,
  // since insert throws for a position that was not found.
  size_t at = xml.find('<', xml.find("?>") == std::string::npos ? 0 : xml.find("?>"));
  at = xml.find_first_of(" />", at);
  return xml.insert(at, " xmlns:" + p + "=\"" + ns + "\"");
}

}  // namespace

// Packages whose parts carry a prefix on every element, in the transitional
// and the strict namespaces, read like the unprefixed ones.
TEST(XlsxRead, PrefixedPackages) {
  struct Case {
    const char *what, *main, *rel, *type;
  } cases[] = {
      {"transitional", "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
       "http://schemas.openxmlformats.org/officeDocument/2006/relationships", kRelPrefix},
      {"strict", "http://purl.oclc.org/ooxml/spreadsheetml/main",
       "http://purl.oclc.org/ooxml/officeDocument/relationships",
       "http://purl.oclc.org/ooxml/officeDocument/relationships/"},
  };
  // Most cells and two rows carry no reference, so position counting is tested together with the
  // prefixes: the third cell of row 1 lands in C1, and the formula in the second row is D2.
  const std::string sheet =
      "<worksheet><dimension ref=\"A1:D3\"/><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>3</v></c><c t=\"s\"><v>2</v></c></row>"
      "<row><c><v>1.5</v></c><c t=\"b\"><v>1</v></c><c t=\"inlineStr\"><is><t>in</t></is></c>"
      "<c s=\"1\"><f>A2*2</f><v>3</v></c></row>"
      "<row><c t=\"str\"><v>text</v></c></row></sheetData></worksheet>";
  for (const auto& c : cases) {
    TTestZip zip;
    zip.Add("[Content_Types].xml",
            "<ct:Types xmlns:ct=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<ct:Default Extension=\"xml\" ContentType=\"application/xml\"/></ct:Types>");
    // The relationship ids, not the part names, say which sheet is which.
    zip.Add("xl/workbook.xml", Declared(Declared(Prefixed("<workbook><sheets><sheet name=\"Data\" sheetId=\"1\" "
                                                          "rel:id=\"rId1\"/><sheet name=\"Other\" sheetId=\"2\" "
                                                          "rel:id=\"rId2\"/></sheets></workbook>",
                                                          "x"),
                                                 "x", c.main),
                                        "rel", c.rel));
    // Sheet "Data" has rId1, which points to sheet2.xml, and "Other" points to sheet1.xml. A
    // reader that matched tabs to part numbers would show the 9 in the first sheet.
    zip.Add("xl/_rels/workbook.xml.rels",
            "<pr:Relationships xmlns:pr=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<pr:Relationship Id=\"rId1\" Type=\"" + std::string(c.type) + "worksheet\" Target=\"worksheets/sheet2.xml\"/>"
            "<pr:Relationship Id=\"rId2\" Type=\"" + std::string(c.type) + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
            "</pr:Relationships>");
    zip.Add("xl/sharedStrings.xml", Declared(Prefixed(kSST, "x"), "x", c.main));
    zip.Add("xl/styles.xml", Declared(Prefixed(kStyles, "x"), "x", c.main));
    zip.Add("xl/worksheets/sheet2.xml", Declared(Prefixed(sheet, "x"), "x", c.main));
    // This sheet comes from the helper and starts with an XML declaration, the case for which
    // Declared looks past "?>".
    zip.Add("xl/worksheets/sheet1.xml", Declared(Prefixed(Sheet("<row r=\"1\"><c r=\"A1\"><v>9</v></c></row>"), "x"), "x", c.main));
    RAZEDuveVavedAR4 book;
    ASSERT_EQ(Load(book, Bytes(zip)), "") << c.what;
    EXPECT_EQ(WideToUtf8(book.GetSheet(0)->Name()), "Data") << c.what;
    EXPECT_EQ(Grid(book, 0), "zero\tabcd\t two \t|1.5\tTRUE\tin\t3|text\t\t\t") << c.what;
    EXPECT_EQ(book.GetSheet(0)->GetCellType(3, 1), ctNumberFormula) << c.what;
    EXPECT_EQ(Grid(book, 1), "9") << c.what;
    EXPECT_EQ(book.FEx12Kept.FXMLContetTypes.size(), 1u) << c.what;
    EXPECT_EQ(book.Fonts().Count(), 2) << c.what;  // the bold run found its font
  }
}

// Characters XML cannot carry, written as "_xHHHH_", and line ends.
TEST(XlsxRead, EscapesAndLineEnds) {
  TTestZip zip;
  AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
  // An escape is resolved once: "_x005F_" yields "_", and the "_x000D_" that then stands there
  // stays text. Lower-case digits count, but "_x00_" has too few and the last "_x000D" lacks its
  // closing underscore, so both stay as written. A raw CR or CR LF becomes LF, whereas the
  // reference &#13; remains a CR.
  zip.Add("xl/sharedStrings.xml",
          "<sst><si><t>11010519491231002X_x000D_</t></si><si><t>_x005F_x000D_</t></si>"
          "<si><t>a\r\nb\rc&#13;</t></si><si><r><t>x_x0041_</t></r><r><t>_x0042_y</t></r></si>"
          "<si><t>_x000d__x00_ _x000D</t></si></sst>");
  // The second row takes the same escapes through the other routes a text can come by: an inline
  // string, an inline run, a "str" value and a formula's result.
  zip.Add("xl/worksheets/sheet1.xml",
          Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c></row>"
                "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>i_x000A_n</t></is></c>"
                "<c r=\"B2\" t=\"inlineStr\"><is><r><t>r_x0031_</t></r></is></c>"
                "<c r=\"C2\" t=\"str\"><v>s_x0009_t</v></c><c r=\"D2\" t=\"str\"><f>\"_x0041_\"</f><v>f_x0041_</v></c>"
                "<c r=\"E2\"><v>7</v></c></row>"));
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(Load(book, Bytes(zip)), "");
  TSheet* s = book.GetSheet(0);
  const std::u16string want[2][5] = {
      {u"11010519491231002X\r", u"_x000D_", u"a\nb\nc\r", u"xABy", u"\r_x00_ _x000D"},
      {u"i\nn", u"r1", u"s\tt", u"fA", u"7"},
  };
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 5; ++c) EXPECT_EQ(s->GetAsString(c, r), want[r][c]) << r << "," << c;
}

// Nesting deeper than any real part fails naming the part; nested elements
// of the content types are kept once, inside their entry's text.
TEST(XlsxRead, DeepNesting) {
  auto nested = [](int depth) {
    std::string x = "<Types>";
    for (int i = 0; i < depth; ++i) x += "<Default>";
    for (int i = 0; i < depth; ++i) x += "</Default>";
    return x + "</Types>";
  };
  {
    TTestZip zip;
    AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
    zip.Add("xl/worksheets/sheet1.xml", Sheet(""));
    // 200 levels inside Types stay below the limit of 256, so the load must succeed.
    zip.Add("[Content_Types].xml", nested(200));
    RAZEDuveVavedAR4 book;
    ASSERT_EQ(Load(book, Bytes(zip)), "");
    const auto& kept = book.FEx12Kept.FXMLContetTypes;
    ASSERT_EQ(kept.size(), 1u);
    // One level adds "<Default></Default>", 19 characters, so text kept once is about 3800 long,
    // under the bound of 6000. If each level were also stored again by the levels around it, the
    // length would grow with the square of the depth and pass the bound by far.
    EXPECT_LT(kept[0].FText.size(), 200u * 30);
  }
  TTestZip zip;
  AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
  zip.Add("xl/worksheets/sheet1.xml", Sheet(""));
  // A million levels must end in the error once the limit is passed. Only the start of the message
  // is compared.
  zip.Add("[Content_Types].xml", nested(1000000));
  RAZEDuveVavedAR4 book;
  EXPECT_NE(Load(book, Bytes(zip)).find("XML part [Content_Types].xml nests elements deeper than 256 levels"),
            std::string::npos);
}

// Cells and shared strings read straight from the bytes of their parts give
// what the element tree gives: the same cells, strings and errors, also for
// the shapes left to the tree, for elements that straddle the reader's
// window and at the nesting limit.
TEST(XlsxRead, CellsFromTheBytesMatchTheTree) {
  auto row = [](int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; };
  std::string many;  // about 600 KB of cells: the window ends inside some
  for (int r = 1; r <= 2000; ++r) {
    std::string cells;
    for (int c = 0; c < 10; ++c) {
      std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
      cells += c % 3 == 0   ? "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string((r + c) % 4) + "</v></c>"
               : c % 3 == 1 ? "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(r * 7 + c) + "</v></c>"
                            : "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>t" + std::to_string(r % 50) + "</t></is></c>";
    }
    many += row(r, cells);
  }
  // A cell whose "v" (or inline "t") lies at the deepest level a part may
  // reach, and one level deeper: the worksheet is level 1, sheetData 2, row 3.
  auto deep = [&](int levels_above_cell, const std::string& cell) {
    std::string open, close;
    for (int i = 0; i < levels_above_cell; ++i) open += "<x>", close += "</x>";
    return row(1, open + cell + close);
  };
  // Trace for the limit of 256: worksheet, sheetData and row are levels 1 to 3, and 251 wrappers
  // reach 254. The cell is then 255 and its "v" 256, just allowed; with 252 wrappers "v" would be
  // 257. The inline text has "is" in between, so its last allowed count is 250.
  const std::string v_cell = "<c r=\"A1\"><v>1</v></c>", is_cell = "<c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>";
  std::string strings = "<sst>", string_cells;  // about 300 KB of strings
  for (int i = 0; i < 12000; ++i) strings += "<si><t>string number " + std::to_string(i) + "</t></si>";
  strings += "</sst>";
  // The highest position is 999 * 12 + 7 = 11995, still within the 12000 strings. The step of 12
  // spreads the cells over the entire list, so strings from all parts of the window's path are
  // checked.
  for (int i = 0; i < 1000; ++i) string_cells += row(i + 1, "<c t=\"s\"><v>" + std::to_string(i * 12 + 7) + "</v></c>");
  struct Case {
    const char* what;
    std::string sheet_data;
    // Cases that give no list of their own get the four strings of kSST.
    std::string sst = kSST;
  } cases[] = {
      {"usual shapes",
       row(1, "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v> 1.5 </v></c><c r=\"C1\"/><c r=\"D1\" s=\"1\"></c>"
              "<c r=\"E1\" t=\"inlineStr\"><is><t> a&amp;b </t></is></c>"
              "<c r=\"F1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> x </t></is></c>"
              "<c r=\"G1\" t=\"b\">\n <v>1</v>\n</c><c t=\"s\"><v>3</v></c><c t=\"s\" r=\"J1\"><v></v></c>"
              "<c r=\"K1\" t=\"inlineStr\"><is><t>p_x0041_q</t></is></c>"
              "<c r=\"L1\" t=\"inlineStr\"><is><t>a&#13;b\r\nc\rd</t></is></c>"
              "<c r=\"M1\" t=\"inlineStr\"><is><t>\xE5\x90\x8Dx</t></is></c>") +
           row(2, "<c><v>7</v></c><c r=\"B2\" t=\"inlineStr\"><is>\n<t>y</t>\r\n</is></c><c r=\"C2\" t=\"e\"><v>#N/A</v></c>"
                  "<c r=\"D2\" t=\"str\"><v>_x0041_&lt;</v></c><c r=\"E2\" t=\"d\"><v>2024-01-31</v></c>"
                  "<c r=\"F2\" t=\"inlineStr\"><is><t></t></is></c><c r=\"G2\" t=\"inlineStr\"><v>v</v></c><c/>"
                  "<c r=\"I2\" t=\"inlineStr\"></c><c r=\"J2\"\ts=\"1\"\n/>")},
      {"shapes left to the tree",
       row(1, "<c r=\"A1\" t=\"s\" cm=\"1\"><v>1</v></c><c r='B1'><v>2</v></c><c r = \"C1\"><v>3</v></c>"
              "<c r=\"D1\"><v><!-- n -->4</v></c><c r=\"E1\"><v><![CDATA[5]]></v></c><c r=\"F1\"><v>6</v><v>7</v></c>"
              "<c r=\"G1\" t=\"s\"><v/></c><c r=\"H1\" t=\"inlineStr\"><is><t>a</t><t>b</t></is></c>"
              "<c r=\"I1\" t=\"inlineStr\"><is><r><t>r</t></r></is></c><c r=\"J1\" x14ac:dyDescent=\"1\"><v>8</v></c>") +
           row(2, "<c r=\"A2\"><f>1+1</f><v>2</v></c><c r=\"B2\">x<v>9</v></c><c r=\"C2\" t=\"inlineStr\"><is><t/></is></c>"
                  "<c r=\"D2\"><v xml:space=\"preserve\"> 4 </v></c><x:c r=\"E2\" xmlns:x=\"http://schemas.openxmlformats.org/"
                  "spreadsheetml/2006/main\"><x:v>5</x:v></x:c>")},
      {"cells across the window", many},
      {"shared strings",
       row(1, [] {
         // Thirteen cells for the thirteen items of the list below, so that each shape of item is
         // read back through a cell.
         std::string cells;
         for (int i = 0; i < 13; ++i) cells += "<c t=\"s\"><v>" + std::to_string(i) + "</v></c>";
         return cells;
       }()),
       "<sst><si><t>a</t></si><si>\n<t xml:space=\"preserve\"> b </t>\n</si><si><t> c </t></si><si><t></t></si>"
       "<si><t/></si><si/><si></si><si><t>c&amp;d_x0041_</t></si><si><t>x</t><rPh sb=\"0\" eb=\"1\"><t>y</t></rPh></si>"
       "<si><r><t>r</t></r></si><si><t>e</t><t>f</t></si><si x=\"1\"><t>g</t></si><si><t><!--c-->h</t></si></sst>"},
      {"shared strings across the window", string_cells, strings},
      {"shared string of a duplicate attribute", "", "<sst><si><t xml:space=\"preserve\" xml:space=\"preserve\">a</t></si></sst>"},
      {"duplicate attribute", row(1, "<c r=\"A1\" t=\"s\" r=\"B1\"><v>1</v></c>")},
      {"unknown type", row(1, "<c r=\"A1\" t=\"x\"><v>1</v></c>")},
      {"reference without row", row(1, "<c r=\"B\"><v>1</v></c>")},
      {"number that is none", row(1, "<c r=\"A1\"><v>1x</v></c>")},
      {"shared string out of range", row(1, "<c r=\"A1\" t=\"s\"><v>99</v></c>")},
      {"value at the deepest level", deep(251, v_cell)},
      {"value below the deepest level", deep(252, v_cell)},
      {"inline text at the deepest level", deep(250, is_cell)},
      {"inline text below the deepest level", deep(251, is_cell)},
  };
  for (const auto& c : cases) {
    TTestZip zip;
    AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
    zip.Add("xl/sharedStrings.xml", c.sst).Add("xl/styles.xml", kStyles);
    zip.Add("xl/worksheets/sheet1.xml", Sheet(c.sheet_data));
    auto bytes = Bytes(zip);
    // The outcome from the element tree is the reference, so it is taken first; the same bytes are
    // then read directly. Unlike in the concurrency test, the whole outcome is compared even if
    // the load fails, so the cells left behind must agree too. RawElements ends each round as
    // true, the value the other tests return it to.
    TXLSRead2007XML::RawElements = false;
    std::string want = LoadOutcome(bytes);
    TXLSRead2007XML::RawElements = true;
    EXPECT_EQ(LoadOutcome(bytes), want) << c.what;
    // Also with the shared strings read on their own thread.
    uint32_t old = TXLSRead2007XML::ConcurrentSSTLimit;
    TXLSRead2007XML::ConcurrentSSTLimit = 0;
    EXPECT_EQ(LoadOutcome(bytes), want) << c.what << ", strings on their own thread";
    TXLSRead2007XML::ConcurrentSSTLimit = old;
  }
}

// Row properties are kept for the rows that have any; a row with only its
// number and span (nearly every row) keeps nothing.
TEST(XlsxRead, RowPropertiesKept) {
  // The rows without a number are the fourth and the seventh and take theirs from the row before.
  // Row 5 has only a dyDescent attribute, which is not enough for it to be kept.
  std::string data = "<row r=\"1\" spans=\"1:2\"><c r=\"A1\"><v>1</v></c></row>"
                     "<row r=\"2\" spans=\"1:2\" ht=\"30\" customHeight=\"1\"><c r=\"A2\"><v>2</v></c></row>"
                     "<row r=\"3\" hidden=\"1\"/><row spans=\"1:1\" s=\"1\" customFormat=\"1\"/>"
                     "<row r=\"5\" x14ac:dyDescent=\"0.25\"/><row r=\"6\" spans=\"1:2\" outlineLevel=\"2\"/><row/>";
  TTestZip zip;
  AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
  zip.Add("xl/styles.xml", kStyles);
  zip.Add("xl/worksheets/sheet1.xml", Sheet(data));
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(Load(book, Bytes(zip)), "");
  const auto& rows = book.FEx12Kept.Sheet(0).FRows;
  std::string kept;
  for (const auto& [r, row] : rows) kept += std::to_string(r) + " ";
  // The keys count from 0, so these are rows 2, 3, 4 and 6 of the sheet.
  EXPECT_EQ(kept, "1 2 3 5 ");
  // Heights are kept in twentieths of a point: ht="30" becomes 600.
  EXPECT_EQ(rows.at(1).Height, 600);
  EXPECT_TRUE(rows.at(2).Hidden);
  EXPECT_TRUE(rows.at(3).FCustomFormat);
  EXPECT_EQ(rows.at(5).OutlineLevel, 2);
}

// Text cells are merged with equal strings at the end of the sheet: cells
// out of order (merged from there on as they come) leave every string with
// the references of the cells holding it.
TEST(XlsxRead, TextCellsMergedAtTheEnd) {
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  // Row 3 gives C3 before A3, the step back after which texts are merged as they come. A3 holds
  // "x" like A1 and C1, so the strings merged earlier and later have to meet in one entry.
  std::string data = "<row r=\"1\">" + text("A1", "x") + text("B1", "y") + text("C1", "x") + "</row>" +
                     "<row r=\"2\"><c r=\"A2\"><v>5</v></c>" + text("B2", "y") + "</row><row r=\"3\">" + text("C3", "y") +
                     text("A3", "x") + "</row>";
  // The text depends on the row number modulo 5, so row 4 holds n4, row 5 n0, and row 9 n4 again.
  // All of these rows come after the step back in row 3.
  for (int r = 4; r <= 80; ++r) data += "<row r=\"" + std::to_string(r) + "\">" + text("A" + std::to_string(r), "n" + std::to_string(r % 5)) + "</row>";
  TTestZip zip;
  AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
  zip.Add("xl/worksheets/sheet1.xml", Sheet(data));
  RAZEDuveVavedAR4 book;
  ASSERT_EQ(Load(book, Bytes(zip)), "");
  TSheet* s = book.GetSheet(0);
  // 18 characters cover the first three rows and the "n4" of row 4.
  EXPECT_EQ(Grid(book, 0).substr(0, 18), "x\ty\tx|5\ty\t|x\t\ty|n4");
  auto refs = [&](uint32_t col, uint32_t row) { return book.SST().RefCount(s->GetCell(col, row)->V.Ref); };
  EXPECT_EQ(refs(0, 0), 3);  // A1, C1, A3
  EXPECT_EQ(refs(1, 0), 3);  // B1, B2, C3
  // The same reference, not just the same text: equal strings must be stored once.
  EXPECT_EQ(s->GetCell(0, 0)->V.Ref, s->GetCell(0, 2)->V.Ref);
  // Rows 4..80 hold n(row % 5): n0 and n4 in 16 of them, the others in 15.
  for (uint32_t r = 3; r < 8; ++r) EXPECT_EQ(refs(0, r), (r + 1) % 5 == 0 || (r + 1) % 5 == 4 ? 16 : 15) << r;
  // (r - 3) % 5 + 3 finds the first row with the same text: r = 10 gives 7 % 5 + 3 = 5, and the
  // sheet's rows 11 and 6 both hold n1.
  for (uint32_t r = 3; r < 80; ++r) EXPECT_EQ(s->GetCell(0, r)->V.Ref, s->GetCell(0, (r - 3) % 5 + 3)->V.Ref) << r;
}

// A cell no sheet can hold, or a cell or row given twice, is an error naming
// it: dropping the one or keeping the last of the two would show other data
// than spreadsheet programs show (they call such parts damaged). Cells and
// rows out of order but each given once are read, from the bytes as from
// the tree.
TEST(XlsxRead, CellsOutsideTheSheetOrGivenTwice) {
  const std::string part = "The file is damaged: xl/worksheets/sheet1.xml ";
  // A repeat counts even if one of the two cells is empty, as the second C5 is, and the cell's own
  // reference decides, not the row it stands in, as with A2 inside row 3. A row element without
  // cells is no repeat: row 2 is first empty and then given with A2, and that is read. Where
  // references are left out, the counted position has to pass the same limits, so the row after
  // 1048576 is refused.
  struct Case {
    const char* what;
    std::string rows;
    std::string error;
  } cases[] = {
      {"row 0", "<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>", part + "holds the cell A0, which lies outside the sheet."},
      {"past the last row", "<row r=\"1048577\"><c r=\"B1048577\" t=\"inlineStr\"><is><t>x</t></is></c></row>",
       part + "holds the cell B1048577, which lies outside the sheet."},
      {"past column XFD", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
       part + "holds the cell XFE1, which lies outside the sheet."},
      {"no column", "<row r=\"1\"><c r=\"7\"><v>1</v></c></row>", part + "holds the cell 7, which lies outside the sheet."},
      {"rows without r past the last row",
       "<row r=\"1048576\"><c r=\"A1048576\"><v>1</v></c></row><row><c><v>2</v></c></row>",
       part + "holds the cell A1048577, which lies outside the sheet."},
      {"cells without r past column XFD", "<row r=\"3\"><c r=\"XFD3\"><v>1</v></c><c><v>2</v></c></row>",
       part + "holds the cell XFE3, which lies outside the sheet."},
      {"a cell twice", "<row r=\"5\"><c r=\"C5\" t=\"inlineStr\"><is><t>bad</t></is></c><c r=\"C5\"/></row>",
       part + "gives the cell C5 twice."},
      {"a cell twice, others between",
       "<row r=\"5\"><c r=\"C5\"><v>1</v></c><c r=\"D5\"><v>2</v></c><c r=\"C5\"><v>3</v></c></row>",
       part + "gives the cell C5 twice."},
      {"a cell twice from a later row", "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"3\"><c r=\"A2\"><v>2</v></c></row>",
       part + "gives the cell A2 twice."},
      {"a row twice", "<row r=\"5\"><c r=\"A5\"><v>1</v></c></row><row r=\"5\"><c r=\"B5\"><v>2</v></c></row>",
       part + "gives row 5 twice."},
      {"a row twice, without r", "<row><c><v>1</v></c></row><row r=\"1\"><c r=\"B1\"><v>2</v></c></row>",
       part + "gives row 1 twice."},
      {"cells and rows out of order, each once",
       "<row r=\"3\"><c r=\"C3\"><v>3</v></c><c r=\"A3\"><v>1</v></c></row><row r=\"1\"><c r=\"B1\"><v>2</v></c></row>"
       "<row r=\"2\"/><row r=\"2\"><c r=\"A2\"><v>4</v></c></row>",
       ""},
      {"the last cell of the sheet", "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>", ""},
  };
  for (const auto& c : cases)
    for (bool raw : {true, false}) {
      TTestZip zip;
      AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
      zip.Add("xl/worksheets/sheet1.xml", Sheet(c.rows));
      TXLSRead2007XML::RawElements = raw;
      RAZEDuveVavedAR4 book;
      EXPECT_EQ(Load(book, Bytes(zip)), c.error) << c.what << (raw ? "" : ", from the tree");
      TXLSRead2007XML::RawElements = true;
      // Picks out the case with cells out of order, the only one without an error that contains
      // "C3". The other, the last cell of the sheet, is checked for the load alone.
      if (c.error.empty() && c.rows.find("C3") != std::string::npos)
        EXPECT_EQ(Grid(book, 0), "\t2\t|4\t\t|1\t\t3") << c.what;
    }
}

// A shared-string cell names its string by a whole number within the table;
// anything else is a damaged sheet, told with the cell, on every read path
// (cells from the bytes or from the tree, the table read first or on its own
// thread). Read as 0 or as a number it would show another cell's string.
TEST(XlsxRead, SharedStringPositions) {
  const std::string part = "The file is damaged: xl/worksheets/sheet1.xml: cell B2 holds the shared-string position ";
  // The message has two forms. Text that is no plain whole number, or one too large for a
  // position, is quoted as written: 4294967296 is one more than 32 bits can hold. A proper number
  // that is too high is given without quotes and with the size of the table; the table has
  // positions 0 to 3, so 4 is the first to fail.
  struct Case {
    const char* what;
    std::string cell;
    std::string error;  // "" when read
    std::string text;   // B2's text when read
  } cases[] = {
      {"letters", "<v>abc</v>", part + "\"abc\".", ""},
      {"exponent", "<v>1e0</v>", part + "\"1e0\".", ""},
      {"fraction", "<v>3.0</v>", part + "\"3.0\".", ""},
      {"sign", "<v>+3</v>", part + "\"+3\".", ""},
      {"negative", "<v>-1</v>", part + "\"-1\".", ""},
      {"too large for a position", "<v>4294967296</v>", part + "\"4294967296\".", ""},
      {"past the table", "<v>999</v>", part + "999, past the end of the shared strings (4 strings).", ""},
      {"just past the table", "<v>4</v>", part + "4, past the end of the shared strings (4 strings).", ""},
      {"string formula, letters", "<f>X</f><v>abc</v>", part + "\"abc\".", ""},
      {"string formula, past the table", "<f>X</f><v>4</v>", part + "4, past the end of the shared strings (4 strings).",
       ""},
      {"blanks around the digits", "<v> 3\n</v>", "", "abcd"},
      {"leading zeros", "<v>0002</v>", "", " two "},
      {"string formula", "<f>X</f><v>2</v>", "", " two "},
      // An empty "v" holds no value: a blank cell, no string at all.
      {"no value", "", "", ""},
      {"empty", "<v></v>", "", ""},
      {"empty element", "<v/>", "", ""},
      {"blanks only (white space alone is no text)", "<v> </v>", "", ""},
  };
  const uint32_t old = TXLSRead2007XML::ConcurrentSSTLimit;
  for (const auto& c : cases)
    for (bool raw : {true, false})
      for (uint32_t limit : {UINT32_MAX, 0u}) {
        TTestZip zip;
        AddWorkbook(zip, {{"S", "worksheets/sheet1.xml"}});
        zip.Add("xl/sharedStrings.xml", kSST);
        // A1 holds a valid position beside the tested B2, so a successful load can also be checked
        // for leaving its neighbour alone.
        zip.Add("xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row r=\"2\">"
                                                  "<c r=\"B2\" t=\"s\">" + c.cell + "</c></row>"));
        TXLSRead2007XML::RawElements = raw;
        TXLSRead2007XML::ConcurrentSSTLimit = limit;
        RAZEDuveVavedAR4 book;
        // The error is stored first and both settings are put back before anything is compared, so
        // a failed check cannot pass them on to the next round.
        const std::string error = Load(book, Bytes(zip));
        TXLSRead2007XML::RawElements = true;
        TXLSRead2007XML::ConcurrentSSTLimit = old;
        const std::string how = std::string(c.what) + (raw ? "" : ", from the tree") + (limit ? "" : ", table on its thread");
        EXPECT_EQ(error, c.error) << how;
        if (c.error.empty() && error.empty()) {
          EXPECT_EQ(WideToUtf8(book.GetSheet(0)->GetAsString(1, 1)), c.text) << how;
          // The text alone would not do: position 1 of the table is an empty string, so a cell
          // wrongly tied to it would also read as "". The type tells the two apart.
          if (c.text.empty()) EXPECT_NE(book.GetSheet(0)->GetCellType(1, 1), ctString) << how;
          EXPECT_EQ(WideToUtf8(book.GetSheet(0)->GetAsString(0, 0)), "zero") << how;
        }
      }
}
