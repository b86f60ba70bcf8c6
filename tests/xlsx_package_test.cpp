// Packages whose parts lie elsewhere than the usual names, and packages that
// can be read in more than one way: the reader follows the relationships,
// and refuses what it would have to guess.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/package_load.h"
#include "tests/zip_builder.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"
#include "xlsx/xlsx_read_2007.h"

namespace {

const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRel + type + "\" Target=\"" + target + "\"/>";
}

std::string Rels(const std::string& body) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
         "</Relationships>";
}

std::string Workbook(const std::string& sheets) {
  return "<workbook xmlns:r=\"" + kRel.substr(0, kRel.size() - 1) + "\"><sheets>" + sheets + "</sheets></workbook>";
}

std::string SheetPart(const std::string& rows) { return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"; }

const std::string kStyles =
    "<styleSheet><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills><fill/></fills><borders><border/></borders><cellStyleXfs><xf/></cellStyleXfs>"
    "<cellXfs><xf/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";

// A styles part whose font has another name.
std::string Named(std::string styles, const std::string& font) {
  const size_t at = styles.find("Calibri");
  return styles.replace(at, 7, font);
}

// The usual package: workbook, one sheet "S" in xl/worksheets/sheet1.xml,
// shared strings and styles, named by the relationships.
TTestZip Usual(const std::string& rows, const std::string& sst = "<sst><si><t>s0</t></si></sst>") {
  TTestZip zip;
  zip.Add("_rels/.rels", Rels(Rel("rId1", "officeDocument", "xl/workbook.xml")));
  zip.Add("xl/workbook.xml", Workbook("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"));
  zip.Add("xl/_rels/workbook.xml.rels",
          Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "sharedStrings", "sharedStrings.xml") +
               Rel("rId3", "styles", "styles.xml")));
  zip.Add("xl/worksheets/sheet1.xml", SheetPart(rows));
  zip.Add("xl/sharedStrings.xml", sst);
  zip.Add("xl/styles.xml", kStyles);
  return zip;
}

TTestZipEntry* Entry(TTestZip& zip, const std::string& name) {
  for (auto& e : zip.entries)
    if (e.name == name) return &e;
  return nullptr;
}

std::string Load(RAZEDuveVavedAR4& book, const std::vector<uint8_t>& bytes) { return LoadPackage(book, bytes); }

std::string Load(const std::vector<uint8_t>& bytes) {
  RAZEDuveVavedAR4 book;
  return LoadPackage(book, bytes);
}

std::string Text(const RAZEDuveVavedAR4& book, int sheet, int col, int row) {
  return WideToUtf8(book.GetSheet(sheet)->GetAsString(col, row));
}

// Two archives one after the other. With `shift` the second one's offsets
// count from the start of the file (as an archiver appending to a file
// writes them), else from its own start.
std::vector<uint8_t> Concatenated(const std::vector<uint8_t>& a, std::vector<uint8_t> b, bool shift) {
  if (shift) {
    auto u16 = [&](size_t p) { return uint32_t(b[p] | b[p + 1] << 8); };
    auto u32 = [&](size_t p) { return u16(p) | u16(p + 2) << 16; };
    auto put32 = [&](size_t p, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[p + i] = uint8_t(v >> (8 * i));
    };
    const size_t eocd = b.size() - 22;
    const uint32_t count = u16(eocd + 8), dir = u32(eocd + 16);
    size_t p = dir;
    for (uint32_t i = 0; i < count; ++i) {
      put32(p + 42, u32(p + 42) + uint32_t(a.size()));
      p += 46 + u16(p + 28) + u16(p + 30) + u16(p + 32);
    }
    put32(eocd + 16, dir + uint32_t(a.size()));
  }
  std::vector<uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

// The workbook part is found through the package relationships, the styles,
// shared strings and worksheets through the workbook's, wherever they lie
// and however their targets are written; parts at the usual names that no
// relationship names are not read.
TEST(XlsxPackage, PartsFoundThroughTheRelationships) {
  std::string big_sst = "<sst>";
  for (int i = 0; i < 3000; ++i) big_sst += "<si><t>moved " + std::to_string(i) + "</t></si>";
  big_sst += "</sst>";
  for (bool threaded : {false, true}) {
    TTestZip zip;
    zip.Add("_rels/.rels", Rels(Rel("rId7", "officeDocument", "/book/main.xml") +
                                "<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/package/2006/"
                                "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"));
    zip.Add("book/main.xml", Workbook("<sheet name=\"Moved\" sheetId=\"1\" r:id=\"rId3\"/>"));
    zip.Add("book/_rels/main.xml.rels",
            Rels(Rel("rId1", "styles", "../look/s.xml") + Rel("rId2", "sharedStrings", "/text/strings.xml") +
                 Rel("rId3", "worksheet", "./data/one.xml")));
    zip.Add("look/s.xml", Named(kStyles, "Moved Font"));
    zip.Add("xl/styles.xml", Named(kStyles, "Decoy Font"));
    zip.Add("text/strings.xml", big_sst);
    zip.Add("book/data/one.xml",
            SheetPart("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2999</v></c><c r=\"B1\" s=\"1\"><v>45000</v></c></row>"));
    // Parts at the usual names, named by nothing.
    zip.Add("xl/workbook.xml", Workbook("<sheet name=\"Decoy\" sheetId=\"1\" r:id=\"rId1\"/>"));
    zip.Add("xl/_rels/workbook.xml.rels", Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml")));
    zip.Add("xl/worksheets/sheet1.xml", SheetPart("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    zip.Add("xl/sharedStrings.xml", "<sst><si><t>decoy</t></si></sst>");
    const uint32_t old = TXLSRead2007XML::ConcurrentSSTLimit;
    TXLSRead2007XML::ConcurrentSSTLimit = threaded ? 0 : UINT32_MAX;
    RAZEDuveVavedAR4 book;
    EXPECT_EQ(Load(book, zip.Build()), "") << threaded;
    TXLSRead2007XML::ConcurrentSSTLimit = old;
    ASSERT_EQ(book.Sheets().Count(), 1);
    EXPECT_EQ(WideToUtf8(book.GetSheet(0)->Name()), "Moved");
    EXPECT_EQ(Text(book, 0, 0, 0), "moved 2999") << threaded;
    EXPECT_EQ(WideToUtf8(book.Fonts().GetFont(0)->FName), "Moved Font");
  }
  // Without package relationships, or with none naming the workbook, the
  // workbook part is the usual one.
  for (const std::string& package_rels : {std::string(), Rels("")}) {
    TTestZip zip = Usual("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
    if (package_rels.empty()) zip.entries.erase(zip.entries.begin());
    else Entry(zip, "_rels/.rels")->data = package_rels;
    RAZEDuveVavedAR4 book;
    EXPECT_EQ(Load(book, zip.Build()), "");
    EXPECT_EQ(Text(book, 0, 0, 0), "s0");
  }
}

// A sheet whose "r:id" names no relationship of the workbook part (another
// id, another letter case, none, none in the relationships' namespace) has
// no cells anyone can read: the file is damaged, not an empty sheet.
TEST(XlsxPackage, SheetsNamingNoRelationship) {
  struct Case {
    const char* what;
    std::string sheet;
    std::string error;
  } cases[] = {
      {"unknown id", "<sheet name=\"名单\" sheetId=\"1\" r:id=\"rId9\"/>",
       "The file is damaged: the sheet \"名单\" names the relationship rId9, which xl/_rels/workbook.xml.rels does "
       "not hold."},
      {"other letter case", "<sheet name=\"S\" sheetId=\"1\" r:id=\"RID1\"/>",
       "The file is damaged: the sheet \"S\" names the relationship RID1, which xl/_rels/workbook.xml.rels does not "
       "hold."},
      {"no r:id", "<sheet name=\"S\" sheetId=\"1\"/>",
       "The file is damaged: the sheet \"S\" of xl/workbook.xml names no part (it has no r:id)."},
      {"unprefixed id", "<sheet name=\"S\" sheetId=\"1\" id=\"rId1\"/>",
       "The file is damaged: the sheet \"S\" of xl/workbook.xml names no part (it has no r:id)."},
      {"the styles' relationship", "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId3\"/>",
       "The file is damaged: the sheet \"S\" names the relationship rId3, which is not one of a sheet."},
      {"a second sheet naming none",
       "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"T\" sheetId=\"2\" r:id=\"rId4\"/>",
       "The file is damaged: the sheet \"T\" names the relationship rId4, which xl/_rels/workbook.xml.rels does not "
       "hold."},
      {"named properly", "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>", ""},
  };
  for (const auto& c : cases) {
    TTestZip zip = Usual("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    Entry(zip, "xl/workbook.xml")->data = Workbook(c.sheet);
    EXPECT_EQ(Load(zip.Build()), c.error) << c.what;
  }
  // A workbook part without its relationships names no sheet's part.
  TTestZip zip = Usual("");
  zip.entries.erase(zip.entries.begin() + 2);
  EXPECT_EQ(Load(zip.Build()), "The file is damaged: xl/_rels/workbook.xml.rels is missing.");
  // So does one named by the package relationships that is not there.
  zip = Usual("");
  Entry(zip, "_rels/.rels")->data = Rels(Rel("rId1", "officeDocument", "xl/book.xml"));
  EXPECT_EQ(Load(zip.Build()), "The file is damaged: xl/book.xml is missing.");
  // A word-processing document renamed is no workbook.
  zip = TTestZip();
  zip.Add("_rels/.rels", Rels(Rel("rId1", "officeDocument", "word/document.xml")));
  zip.Add("word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
  zip.Add("word/_rels/document.xml.rels", Rels(""));
  EXPECT_EQ(Load(zip.Build()), "The file is not an Excel workbook");
}

// A package that other readers read differently (they take the other entry
// of a name, the other relationship of an Id, the other archive) is refused
// as damaged; the copy that would pass is never the one guessed.
TEST(XlsxPackage, AmbiguousPackagesAreDamaged) {
  const std::string failing = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  const std::string passing = "<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>";
  const auto whole = Usual(failing).Build();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  std::vector<Case> cases;
  {
    TTestZip zip = Usual(failing);
    zip.Add("xl/worksheets/sheet1.xml", SheetPart(passing));
    cases.push_back({"two entries of one name", zip.Build(),
                     "The file is damaged: it holds two entries named xl/worksheets/sheet1.xml."});
  }
  {
    TTestZip zip = Usual(failing);
    zip.Add("XL\\SharedStrings.xml", "<sst/>");
    cases.push_back({"two entries named alike", zip.Build(),
                     "The file is damaged: it holds two entries named xl/sharedStrings.xml."});
  }
  {
    TTestZip zip = Usual(failing);
    zip.Add("xl/", "", 0);
    zip.Add("xl/", "", 0);
    cases.push_back({"a folder twice", zip.Build(), ""});
  }
  {
    TTestZip zip = Usual(failing);
    zip.Add("xl/worksheets/sheet2.xml", SheetPart(passing));
    Entry(zip, "xl/_rels/workbook.xml.rels")->data =
        Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId1", "worksheet", "worksheets/sheet2.xml"));
    cases.push_back({"two workbook relationships of one Id", zip.Build(),
                     "The file is damaged: xl/_rels/workbook.xml.rels holds two relationships with the Id rId1."});
  }
  {
    TTestZip zip = Usual(failing);
    Entry(zip, "_rels/.rels")->data =
        Rels(Rel("rId1", "officeDocument", "xl/workbook.xml") + Rel("rId1", "extended-properties", "docProps/app.xml"));
    cases.push_back({"two package relationships of one Id", zip.Build(),
                     "The file is damaged: _rels/.rels holds two relationships with the Id rId1."});
  }
  {
    TTestZip zip = Usual(failing);
    zip.Add("xl/worksheets/_rels/sheet1.xml.rels",
            Rels(Rel("rId1", "hyperlink", "a.xml") + Rel("rId1", "hyperlink", "b.xml")));
    cases.push_back({"two sheet relationships of one Id", zip.Build(),
                     "The file is damaged: xl/worksheets/_rels/sheet1.xml.rels holds two relationships with the Id "
                     "rId1."});
  }
  {
    TTestZip zip = Usual(failing);
    zip.Add("xl/book2.xml", Workbook(""));
    Entry(zip, "_rels/.rels")->data =
        Rels(Rel("rId1", "officeDocument", "xl/workbook.xml") + Rel("rId2", "officeDocument", "xl/book2.xml"));
    cases.push_back({"two workbook parts", zip.Build(), "The file is damaged: _rels/.rels names two workbook parts."});
  }
  {
    TTestZip zip = Usual(failing);
    zip.Add("xl/strings2.xml", "<sst/>");
    Entry(zip, "xl/_rels/workbook.xml.rels")->data =
        Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "sharedStrings", "sharedStrings.xml") +
             Rel("rId3", "sharedStrings", "strings2.xml"));
    cases.push_back({"two shared-strings parts", zip.Build(),
                     "The file is damaged: xl/_rels/workbook.xml.rels names two shared-strings parts."});
  }
  const auto second = Usual(passing).Build();
  const char* kTwo = "The file is damaged: it holds more than one ZIP archive.";
  // Its directory read at its own offsets: the first archive's directory
  // (both are alike), or no directory, so that the local headers are scanned.
  cases.push_back({"a second package appended", Concatenated(whole, second, false), kTwo});
  cases.push_back({"a longer second package appended",
                   Concatenated(whole, Usual(passing + "<row r=\"2\"><c r=\"A2\"><v>3</v></c></row>").Build(), false),
                   kTwo});
  cases.push_back({"a second package appended, offsets from the file's start", Concatenated(whole, second, true), kTwo});
  cases.push_back({"a package appended to the second", Concatenated(second, whole, true), kTwo});
  {
    // The end record nearest the file's end lies in the comment of another.
    TTestZip zip = Usual(failing);
    zip.comment = std::string(whole.end() - 22, whole.end());
    cases.push_back({"an end record inside the comment of another", zip.Build(), kTwo});
  }
  {
    // Data before the first entry that holds no archive, as some tools leave.
    cases.push_back({"plain bytes before the archive", Concatenated(std::vector<uint8_t>(64, 'x'), whole, true), ""});
  }
  {
    // An embedded workbook stored uncompressed is an entry's data, no second archive.
    TTestZip zip = Usual(failing);
    zip.Add("xl/embeddings/Book1.xlsx", std::string(second.begin(), second.end()), 0);
    zip.comment = "a comment";
    cases.push_back({"a stored package inside an entry", zip.Build(), ""});
  }
  {
    // Bytes of one entry changed: that entry is damaged, the file holds one
    // archive all the same.
    auto at = [&](const std::string& name) {
      const std::string text(whole.begin(), whole.end());
      return text.find(name) - 30;  // its local header, before the directory's
    };
    auto header = whole;
    const size_t h = at("xl/sharedStrings.xml");
    header[h + 26] ^= 0x40;  // name and extra field now run past the file
    header[h + 29] ^= 0x55;
    cases.push_back({"a local header whose name runs past the file", header,
                     "The file is damaged: xl/sharedStrings.xml has no valid local header."});
    auto packed = whole;
    packed[at("xl/worksheets/sheet1.xml") + 30 + 24 + 20] ^= 0x5A;
    cases.push_back({"flipped bytes inside a deflated entry", packed,
                     "The file is damaged: xl/worksheets/sheet1.xml holds invalid compressed data."});
  }
  for (const auto& c : cases) {
    RAZEDuveVavedAR4 book;
    EXPECT_EQ(Load(book, c.bytes), c.error) << c.what;
    if (c.error.empty()) EXPECT_EQ(Text(book, 0, 0, 0), "1") << c.what;
  }
}
