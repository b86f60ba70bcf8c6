// The text of XML parts: parts cut short, parts in UTF-16 and in declared
// 8-bit encodings, bytes that are no valid text, and inputs built to make
// the reader hold or scan far more than a workbook needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/zip_builder.h"
#include "workbook/codepage.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"
#include "xlsx/xlsx_read_2007.h"
#include "xlsx/xml_tree.h"

namespace {

const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// The parts of a small workbook, by name, in the order they are written.
using TParts = std::vector<std::pair<std::string, std::string>>;

std::string SheetXml(const std::string& rows) {
  return kDecl + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
         "</sheetData></worksheet>";
}

TParts Workbook(const std::string& sheet_rows, const std::string& sst_items) {
  return {
      {"[Content_Types].xml",
       kDecl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {"xl/workbook.xml", kDecl + "<workbook xmlns:r=\"" + kRel.substr(0, kRel.size() - 1) +
                              "\"><sheets><sheet name=\"名单\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       kDecl + "<Relationships><Relationship Id=\"rId1\" Type=\"" + kRel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
               "<Relationship Id=\"rId2\" Type=\"" + kRel + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
               "<Relationship Id=\"rId3\" Type=\"" + kRel + "styles\" Target=\"styles.xml\"/></Relationships>"},
      {"xl/styles.xml",
       kDecl + "<styleSheet><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills><fill><patternFill patternType=\"none\"/></fill></fills><borders><border/></borders>"
               "<cellStyleXfs><xf/></cellStyleXfs><cellXfs><xf/></cellXfs></styleSheet>"},
      {"xl/sharedStrings.xml", kDecl + "<sst>" + sst_items + "</sst>"},
      {"xl/worksheets/sheet1.xml", SheetXml(sheet_rows)},
  };
}

std::vector<uint8_t> Build(const TParts& parts, const std::function<void(TTestZip&)>& edit = {}) {
  TTestZip zip;
  for (const auto& [name, data] : parts) zip.Add(name, data);
  if (edit) edit(zip);
  return zip.Build();
}

TTestZipEntry& Entry(TTestZip& zip, const std::string& name) {
  for (auto& e : zip.entries)
    if (e.name == name) return e;
  throw std::runtime_error("no entry " + name);
}

// Loads a package: "" and the first sheet as rows of TAB-separated cells,
// or the error.
std::string Load(const std::vector<uint8_t>& bytes, std::string* grid = nullptr) {
  RAZEDuveVavedAR4 book;
  book.TempFileMode = tfmInMemory;
  try {
    book.LoadFromStreamXML(bytes);
  } catch (const EXLSError& e) {
    return e.what();
  }
  if (grid) {
    grid->clear();
    TSheet* s = book.GetSheet(0);
    for (uint32_t r = 0; r <= s->LastRow() && r < 100000; ++r) {
      if (r) *grid += "|";
      for (uint32_t c = 0; c <= s->LastCol() && c < 10; ++c) *grid += (c ? "\t" : "") + WideToUtf8(s->GetAsString(c, r));
    }
  }
  return "";
}

std::string Rows(int from, int to) {
  std::string rows;
  for (int r = from; r <= to; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c><c r=\"B" + n +
            "\" t=\"inlineStr\"><is><t>张三" + n + "</t></is></c><c r=\"C" + n + "\"><v>1380013" + n + "</v></c></row>";
  }
  return rows;
}

const std::string kItems = "<si><t>李四</t></si><si><t>王五 &amp; Müller</t></si>";

// UTF-8 to UTF-16 bytes, with or without a byte-order mark.
std::string Utf16(const std::string& utf8, bool le, bool bom) {
  WideString w = Utf8ToWide(utf8);
  std::string out;
  if (bom) w.insert(w.begin(), u'\uFEFF');
  for (char16_t c : w) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += le ? lo : hi;
    out += le ? hi : lo;
  }
  return out;
}

// A part declared in another encoding: the declaration's name replaced, the
// text encoded in the code page.
std::string Encoded(const std::string& utf8, const std::string& name, int codepage) {
  std::string s = utf8;
  size_t at = s.find("encoding=\"UTF-8\"");
  if (at != std::string::npos) s.replace(at, 16, "encoding=\"" + name + "\"");
  else s = "<?xml version=\"1.0\" encoding=\"" + name + "\"?>" + s;
  return EncodeCodePage(Utf8ToWide(s), codepage);
}

const std::string kSheet = "xl/worksheets/sheet1.xml";

}  // namespace

// A part whose XML ends before its document element closes, while its
// entry's sizes and CRC-32 agree with the short bytes (an exporter that died
// mid-part but closed the archive), is damaged: on every read path, for
// every part the read needs.
TEST(XlsxPartText, PartsCutShortAreDamaged) {
  const TParts whole = Workbook(Rows(1, 3), kItems);
  const TParts big = Workbook(Rows(1, 12000), kItems);  // a sheet above 1 MiB: read in chunks
  std::string big_items;
  for (int i = 0; i < 40000; ++i) big_items += "<si><t>字符串 " + std::to_string(i) + "</t></si>";
  const TParts big_sst = Workbook(Rows(1, 3), big_items);  // read on a second thread and in chunks
  ASSERT_GT(big.back().second.size(), size_t{1} << 20);
  ASSERT_GT(big_sst[4].second.size(), size_t{1} << 20);
  std::string grid;
  ASSERT_EQ(Load(Build(whole), &grid), "");
  EXPECT_EQ(grid, "王五 & Müller\t张三1\t13800131|李四\t张三2\t13800132|王五 & Müller\t张三3\t13800133");
  // Where a part is cut: before its document element's end tag, inside that
  // end tag, after the first row, in the middle of a row, inside a start tag,
  // after "</sheetData>", nothing at all but the declaration, nothing.
  auto last_end = [](const std::string& s) { return s.rfind("</"); };
  const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> cuts = {
      {"before the last end tag", [&](const std::string& s) { return s.substr(0, last_end(s)); }},
      {"inside the last end tag", [&](const std::string& s) { return s.substr(0, last_end(s) + 3); }},
      {"after the first row", [](const std::string& s) { return s.substr(0, s.find("</row>") + 6); }},
      {"mid-row", [](const std::string& s) { return s.substr(0, s.find("<c r=\"B2\"")); }},
      {"mid-start-tag", [](const std::string& s) { return s.substr(0, s.find("<row r=\"2\"") + 7); }},
      {"</sheetData> without </worksheet>", [](const std::string& s) { return s.substr(0, s.find("</worksheet>")); }},
      {"declaration only", [](const std::string&) { return kDecl; }},
      {"empty", [](const std::string&) { return std::string(); }},
  };
  uint32_t old = TXLSRead2007XML::ConcurrentSSTLimit;
  TXLSRead2007XML::ConcurrentSSTLimit = 1 << 16;
  for (const auto& [what, parts] : {std::pair{"small", &whole}, {"large sheet", &big}, {"large shared strings", &big_sst}}) {
    for (const auto& [name, data] : *parts) {
      const bool sheet = name == kSheet;
      if (std::string(what) == "large sheet" && !sheet) continue;
      if (std::string(what) == "large shared strings" && name != "xl/sharedStrings.xml") continue;
      for (const auto& [where, cut] : cuts) {
        std::string part = cut(data);
        if (part.size() == data.size()) continue;  // this cut does not apply to the part
        const std::string want = "The file is damaged: " + name + " ends before its document does.";
        for (uint16_t method : {8, 0}) {
          TParts p = *parts;
          for (auto& [n, d] : p)
            if (n == name) d = part;
          EXPECT_EQ(Load(Build(p, [&](TTestZip& z) { Entry(z, name).method = method; })), want)
              << what << ", " << name << " cut " << where << ", method " << method;
        }
      }
    }
  }
  // A Deflate stream that ends before the entry's compressed size does, the
  // sizes and CRC-32 those of the short bytes.
  for (const TParts* parts : {&whole, &big}) {
    std::string part = parts->back().second;
    part.resize(part.find("<row r=\"3\""));
    TParts p = *parts;
    p.back().second = part;
    EXPECT_EQ(Load(Build(p, [](TTestZip& z) { Entry(z, kSheet).packed_tail = std::string(5000, '\x5A'); })),
              "The file is damaged: " + kSheet + " ends before its document does.");
  }
  TXLSRead2007XML::ConcurrentSSTLimit = old;
}

// UTF-16 parts (either byte order, with or without a byte-order mark) and
// parts declared in the 8-bit encodings exporters write read to the same
// cells as the UTF-8 parts, also when large parts are converted piece by
// piece.
TEST(XlsxPartText, EncodingsReadToTheSameCells) {
  struct TEncoding {
    const char* what;
    std::function<std::string(const std::string&)> encode;
  };
  const std::vector<TEncoding> encodings = {
      {"UTF-8 with a mark", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }},
      {"UTF-16LE with a mark", [](const std::string& s) { return Utf16(s, true, true); }},
      {"UTF-16BE with a mark", [](const std::string& s) { return Utf16(s, false, true); }},
      {"UTF-16LE", [](const std::string& s) { return Utf16(s, true, false); }},
      {"UTF-16BE", [](const std::string& s) { return Utf16(s, false, false); }},
      {"GBK", [](const std::string& s) { return Encoded(s, "GBK", 936); }},
      {"GB2312", [](const std::string& s) { return Encoded(s, "gb2312", 936); }},
      {"GB18030", [](const std::string& s) { return Encoded(s, "GB18030", 54936); }},
  };
  uint32_t old = TXLSRead2007XML::ConcurrentSSTLimit;
  TXLSRead2007XML::ConcurrentSSTLimit = 1 << 16;
  std::string big_items;
  for (int i = 0; i < 30000; ++i) big_items += "<si><t>字符串" + std::to_string(i) + "</t></si>";
  for (const TParts& parts : {Workbook(Rows(1, 3), kItems), Workbook(Rows(1, 15000), big_items)}) {
    std::string want;
    ASSERT_EQ(Load(Build(parts), &want), "");
    for (const TEncoding& e : encodings) {
      // Wine has no GB18030 converter (Windows has).
      WideString w;
      size_t bad = 0;
      const uint8_t a = 'a';
      if (std::string(e.what) == "GB18030" && !DecodeCodePageStrict(std::span<const uint8_t>(&a, 1), 54936, w, bad) &&
          bad == SIZE_MAX)
        continue;
      TParts p = parts;
      for (auto& [name, data] : p) data = e.encode(data);
      std::string got;
      EXPECT_EQ(Load(Build(p), &got), "") << e.what;
      EXPECT_TRUE(got == want) << e.what << ": " << got.substr(0, 200);
    }
  }
  TXLSRead2007XML::ConcurrentSSTLimit = old;
  // Latin text in ISO-8859-1 and Windows-1252 (which has the euro sign).
  const TParts latin = Workbook("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<si><t>Müller €5</t></si>");
  for (const auto& [name, cp, text] : {std::tuple{"ISO-8859-1", 28591, "Müller \xC2\x80" "5"},
                                       std::tuple{"windows-1252", 1252, "Müller €5"}}) {
    TParts p = latin;
    for (auto& [n, data] : p) {
      std::string s = data;
      // U+0080 is the byte 80 in ISO-8859-1.
      if (size_t at = s.find("€"); cp == 28591 && at != std::string::npos) s.replace(at, 3, "\xC2\x80");
      data = Encoded(s, name, cp);
    }
    std::string got;
    EXPECT_EQ(Load(Build(p), &got), "") << name;
    EXPECT_EQ(got, text) << name;
  }
}

// Bytes that are not valid in the part's encoding, and encodings this reader
// does not read, are refused naming the part and the offset.
TEST(XlsxPartText, InvalidTextAndUnknownEncodingsAreRefused) {
  const TParts parts = Workbook(Rows(1, 2), kItems);
  const std::string& sheet = parts.back().second;
  const size_t name_at = sheet.find("张三2");
  struct TCase {
    const char* what;
    std::string part;
    std::string error;
  } cases[] = {
      {"a Latin-1 byte in UTF-8", sheet.substr(0, name_at) + "\xE9" + sheet.substr(name_at + 3),
       "The file is damaged: " + kSheet + " holds bytes that are not valid UTF-8 at offset " + std::to_string(name_at) +
           "."},
      {"a character cut short", sheet.substr(0, name_at) + "\xE5\xBC" + sheet.substr(name_at + 3),
       "The file is damaged: " + kSheet + " holds bytes that are not valid UTF-8 at offset " + std::to_string(name_at) +
           "."},
      {"an encoded surrogate", sheet.substr(0, name_at) + "\xED\xA0\x80" + sheet.substr(name_at + 3),
       "The file is damaged: " + kSheet + " holds bytes that are not valid UTF-8 at offset " + std::to_string(name_at) +
           "."},
      {"a GBK lead byte without its trail byte",
       [&] {
         std::string s = Encoded(sheet, "GBK", 936);
         return s.insert(s.find("<row r=\"2\""), "\x81 ");
       }(),
       "The file is damaged: " + kSheet + " holds bytes that are not valid GBK at offset " +
           std::to_string(Encoded(sheet, "GBK", 936).find("<row r=\"2\"")) + "."},
      {"UTF-16 of an odd length", Utf16(sheet, true, true) + "x",
       "The file is damaged: " + kSheet + " holds bytes that are not valid UTF-16 at offset " +
           std::to_string(Utf16(sheet, true, true).size()) + "."},
      {"a lone UTF-16 surrogate",
       [&] {
         std::string s = Utf16(sheet, false, false);
         return s.insert(10, "\xDC\x00", 2);
       }(),
       "The file is damaged: " + kSheet + " holds bytes that are not valid UTF-16 at offset 10."},
      {"UTF-32", std::string("\xFF\xFE\0\0", 4) + "<\0\0\0",
       kSheet + " is written in UTF-32, which this reader does not read"},
      {"Shift_JIS declared", "<?xml version='1.0' encoding='Shift_JIS'?>" + sheet.substr(kDecl.size()),
       kSheet + " declares the encoding \"Shift_JIS\" at offset 30, which this reader does not read"},
  };
  for (const TCase& c : cases) {
    TParts p = parts;
    p.back().second = c.part;
    EXPECT_EQ(Load(Build(p)), c.error) << c.what;
  }
  // In a large part, checked by the inflating thread or (stored) by the
  // reader; at the end of the part, a character cut off by it.
  TParts big = Workbook(Rows(1, 12000), kItems);
  std::string& s = big.back().second;
  const size_t late = s.find("张三11000");
  for (const auto& [bytes, at] : {std::pair{std::string("\xE9"), late}, {std::string("\xE5\xBC"), s.size()}}) {
    TParts p = big;
    if (at == late) p.back().second.replace(at, 3, bytes);
    else p.back().second += bytes;
    for (uint16_t method : {8, 0})
      EXPECT_EQ(Load(Build(p, [&](TTestZip& z) { Entry(z, kSheet).method = method; })),
                "The file is damaged: " + kSheet + " holds bytes that are not valid UTF-8 at offset " +
                    std::to_string(at) + ".")
          << "method " << method << ", at " << at;
  }
}

namespace {

// A part of given bytes, then `count` times the byte `fill`, then the rest,
// made as it is read.
class TGeneratedSource : public TByteSource {
 public:
  TGeneratedSource(std::string head, char fill, uint64_t count, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)), fill_(fill), count_(count) {}
  size_t Fill(uint8_t* dst, size_t cap) override {
    size_t n = 0;
    while (n < cap) {
      if (pos_ < head_.size()) {
        size_t k = std::min(cap - n, head_.size() - pos_);
        std::memcpy(dst + n, head_.data() + pos_, k);
        n += k, pos_ += k;
      } else if (pos_ < head_.size() + count_) {
        size_t k = static_cast<size_t>(std::min<uint64_t>(cap - n, head_.size() + count_ - pos_));
        std::memset(dst + n, fill_, k);
        n += k, pos_ += k;
      } else if (pos_ < head_.size() + count_ + tail_.size()) {
        size_t at = static_cast<size_t>(pos_ - head_.size() - count_);
        size_t k = std::min(cap - n, tail_.size() - at);
        std::memcpy(dst + n, tail_.data() + at, k);
        n += k, pos_ += k;
      } else {
        break;
      }
    }
    return n;
  }
  uint64_t Read() const { return pos_; }

 private:
  std::string head_, tail_;
  char fill_;
  uint64_t count_;
  uint64_t pos_ = 0;
};

class TCountingTree : public TXLSReadExcelXMLStream {
 public:
  size_t most_live = 0, cells = 0;

 protected:
  bool TagClosed(int id) override {
    most_live = std::max(most_live, LiveTags());
    if (id == xt_c) ++cells;
    return id == xt_c || id == xt_row;
  }
};

}  // namespace

// Comments, processing instructions, document type declarations and the
// text of unknown elements are read past without being held, however long;
// unknown elements are not kept; a text or a tag longer than any workbook
// needs is an error as soon as it is seen, not after it has been read.
TEST(XlsxPartText, LongTokensTakeNoMemory) {
  const uint64_t kLong = uint64_t(64) << 20;  // above the longest tag the window may hold
  const std::string ws = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  const std::string end = "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row></sheetData></worksheet>";
  struct TCase {
    const char* what;
    std::string head;
    char fill;
    std::string tail, error;
  } cases[] = {
      {"a comment", ws + "<!--", 'x', "-->" + end, ""},
      {"a comment inside a text", ws + "<c r=\"B1\" t=\"str\"><v>a<!--", '-', "-->b</v></c>" + end, ""},
      {"a processing instruction", ws + "<?pi ", '?', "?>" + end, ""},
      {"a document type declaration", "<!DOCTYPE worksheet [", ' ', "]>" + ws + end, ""},
      {"the text of an unknown element", ws + "<x14:data>", 'x', "</x14:data>" + end, ""},
      {"an unknown element's CDATA section", ws + "<foo>a<![CDATA[", 'x', "]]></foo>" + end, ""},
      {"blanks between tags", ws + "</sheetData>", ' ', "<sheetData>" + end, ""},
      {"a cell's text", ws + "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>", 'x', "</t></is></c></row>" + end,
       "String too long: sheet.xml holds a text of more than 4 MB at offset " +
           std::to_string(ws.size() + 39) + ", longer than a cell can hold"},
      {"a value's CDATA section", ws + "<row r=\"3\"><c r=\"A3\"><v><![CDATA[", '1', "]]></v></c></row>" + end,
       "String too long: sheet.xml holds a text of more than 4 MB at offset " +
           std::to_string(ws.size() + 21) + ", longer than a cell can hold"},
      {"an attribute", ws + "<row r=\"3\" spans=\"", '1', "\"/>" + end,
       "sheet.xml holds an XML tag longer than 16 MB at offset " + std::to_string(ws.size()) +
           ", which no workbook needs"},
  };
  for (const TCase& c : cases) {
    TCountingTree tree;
    TGeneratedSource src(c.head, c.fill, kLong, c.tail);
    std::string error;
    try {
      tree.ProcessDoc(src, "sheet.xml");
    } catch (const EXLSError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.what;
    if (c.error.empty()) {
      size_t cells = 0;
      for (const std::string& s : {c.head, c.tail})
        for (size_t at = 0; (at = s.find("<c ", at)) != std::string::npos; ++at) ++cells;
      EXPECT_EQ(tree.cells, cells) << c.what;
      // The window holds a long text only until it is seen to be too long.
      EXPECT_LE(tree.WindowSize(), size_t{8} << 20) << c.what;
    } else {
      // Refused once the limit is passed, not at the end.
      EXPECT_LT(src.Read(), uint64_t{40} << 20) << c.what;
    }
  }
  // Millions of unknown elements, below the document element or among the
  // rows, are not kept.
  for (const char* where : {"<worksheet>", "<worksheet><sheetData>"}) {
    std::string unknown;
    for (int i = 0; i < 100000; ++i) unknown += "<x:a b=\"1\">t</x:a><y/>";
    TCountingTree tree;
    std::string part = where + unknown + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + unknown;
    part += std::string(where).size() > 11 ? "</sheetData></worksheet>" : "<sheetData/></worksheet>";
    TSpanSource src(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
    tree.ProcessDoc(src, "sheet.xml");
    EXPECT_LT(tree.most_live, 10u) << where;
  }
}
