#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/plain_row.h"
#include "app/record_rules.h"
#include "app/row_examiner.h"
#include "app/seen_values.h"
#include "tests/id_numbers.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

// What the examiner finds from a row's texts: plain, and with which codes.
bool PlainFromTexts(WideString name, WideString id, WideString mobile, TPlainRow& p) {
  TrimInPlace(id);
  UpperAsciiInPlace(id);
  TrimInPlace(mobile);
  if (!IsNameValid(name) || !IsIdCardValid(id) || !IsMobileValid(mobile)) return false;
  if (!TSeenValues::CodeOf(id, p.IdCode)) return false;
  p.IdLen = uint8_t(id.size());
  p.MobileLen = uint8_t(mobile.size());
  p.MobileCode = 0;
  return mobile.empty() || TSeenValues::CodeOf(mobile, p.MobileCode);
}

// One way of writing a cell: a string (narrow, or wide as an Excel 97-2003
// SST record may hold it), a number, or nothing.
struct TCell {
  enum { kText, kWide, kNumber, kInteger, kBlank, kNone, kBoolean } kind;
  std::u16string text;
  double number = 0;
};

void Write(RAZEDuveVavedAR4& book, TSheet& s, int32_t col, int32_t row, const TCell& c) {
  switch (c.kind) {
    case TCell::kText: s.IntWriteSSTString(col, row, 15, c.text); break;
    case TCell::kWide: {
      std::vector<uint8_t> bytes;
      for (char16_t ch : c.text) bytes.insert(bytes.end(), {uint8_t(ch & 0xFF), uint8_t(ch >> 8)});
      const int64_t position = int64_t(book.SST().PositionCount());
      book.SST().AddRead(bytes, uint32_t(c.text.size()), true, {}, {});
      s.IntWriteSSTStringIndex(col, row, 15, position);
      break;
    }
    case TCell::kNumber: s.IntWriteNumber(col, row, 15, c.number); break;
    case TCell::kInteger: s.IntWriteInteger(col, row, 15, int32_t(c.number)); break;
    case TCell::kBlank: s.IntWriteBlank(col, row, 15); break;
    case TCell::kNone: break;
    case TCell::kBoolean: s.IntWriteBoolean(col, row, 15, true); break;
  }
}

}  // namespace

// Every combination of names, IDs and mobile numbers as clerks' workbooks
// hold them (blanks around values, an x in either case, numbers for mobile
// numbers, wrong check characters, long texts, empty and missing cells):
// the row is plain from its cells exactly when its texts make it plain, with
// the same codes, or the cells leave it to the texts; the common rows take
// the shortcut.
TEST(PlainRow, AgreesWithTheRowsTexts) {
  const std::u16string id = Utf8ToWide(Id(4711));
  uint64_t withX = 0;
  while (Id(withX).back() != 'X') ++withX;
  const std::u16string idX = Utf8ToWide(Id(withX));
  std::u16string idLowerX = idX, badId = id;
  idLowerX.back() = u'x';
  badId.back() = badId.back() == u'1' ? u'2' : u'1';
  const std::vector<TCell> names = {{TCell::kText, u"张三"},   {TCell::kWide, u" 王五 "},  {TCell::kText, u"王"},
                                    {TCell::kText, u" 王 "},   {TCell::kBlank, u""},      {TCell::kNone, u""},
                                    {TCell::kNumber, u"", 12}, {TCell::kText, std::u16string(70, u'李')},
                                    {TCell::kBoolean, u""}};
  const std::vector<TCell> ids = {{TCell::kText, id},
                                  {TCell::kWide, u"\t" + id + u" "},
                                  {TCell::kText, idX},
                                  {TCell::kText, idLowerX},
                                  {TCell::kWide, idLowerX},
                                  {TCell::kText, badId},
                                  {TCell::kText, id.substr(1)},
                                  {TCell::kText, u"１" + id.substr(1)},
                                  {TCell::kNumber, u"", 110105195001010001.0},
                                  {TCell::kBlank, u""},
                                  {TCell::kNone, u""},
                                  // A clerk's typo: one or two characters too many after a valid ID.
                                  {TCell::kText, id + u"1"},
                                  {TCell::kWide, idX + u"12"}};
  const std::vector<TCell> mobiles = {{TCell::kText, u"13812345678"},  {TCell::kWide, u" 13812345678\r\n"},
                                      {TCell::kNumber, u"", 13812345678}, {TCell::kNumber, u"", 13812345678.5},
                                      {TCell::kNumber, u"", -13812345678}, {TCell::kInteger, u"", 1381234},
                                      {TCell::kText, u"10812345678"},  {TCell::kText, u"1381234567"},
                                      {TCell::kText, u"   "},          {TCell::kBlank, u""},
                                      {TCell::kNone, u""},             {TCell::kBoolean, u""}};
  auto book = std::make_unique<RAZEDuveVavedAR4>();
  TSheet& s = *book->GetSheet(0);
  int32_t row = 0;
  for (const TCell& n : names)
    for (const TCell& i : ids)
      for (const TCell& m : mobiles) {
        Write(*book, s, 0, row, n);
        Write(*book, s, 1, row, i);
        Write(*book, s, 2, row, m);
        ++row;
      }
  const TCheckColumns columns{0, 1, 2};
  int shortcut = 0;
  for (int32_t r = 0; r < row; ++r) {
    TPlainRow want, got;
    const bool plain = PlainFromTexts(s.GetAsString(0, r), s.GetAsString(1, r), s.GetAsString(2, r), want);
    const bool told = ReadPlainRow(s, columns, r, got);
    const std::string what = WideToUtf8(s.GetAsString(0, r) + u"|" + s.GetAsString(1, r) + u"|" + s.GetAsString(2, r));
    if (told) {
      ++shortcut;
      EXPECT_TRUE(plain) << what;
      EXPECT_EQ(got.IdCode, want.IdCode) << what;
      EXPECT_EQ(got.IdLen, want.IdLen) << what;
      EXPECT_EQ(got.MobileCode, want.MobileCode) << what;
      EXPECT_EQ(got.MobileLen, want.MobileLen) << what;
    }
    // Strings and whole numbers are told from the cells.
    const bool known = r / int32_t(ids.size() * mobiles.size()) < 4;
    if (plain && known) EXPECT_TRUE(told) << what;
  }
  EXPECT_GE(shortcut, 100);
}

// A string cell may still hold its shared-string position while the shared
// strings are read on their thread. The shortcut never takes that number for
// a string of the table (here it names another valid ID): the row is left to
// its texts, and once the positions are resolved it reads the string at its
// position.
TEST(PlainRow, CellHoldingAPositionIsNotReadAsAnotherString) {
  auto book = std::make_unique<RAZEDuveVavedAR4>();
  TSheet& s = *book->GetSheet(0);
  const std::u16string other = Utf8ToWide(Id(1)), mine = Utf8ToWide(Id(2));
  s.IntWriteSSTString(5, 5, 15, other);
  s.IntWriteSSTString(0, 0, 15, u"张三");
  const std::string ascii = WideToUtf8(mine);
  book->SST().AddRead(std::vector<uint8_t>(ascii.begin(), ascii.end()), uint32_t(ascii.size()), false, {}, {});
  ASSERT_EQ(book->SST().PositionCount(), 1u);
  ASSERT_NE(book->SST().GetSST(0), 0u);
  ASSERT_EQ(book->SST().GetItem(0), other);  // the reference the position's number names
  s.IntWriteSSTPosition(1, 0, 15, 0);
  const TCheckColumns columns{0, 1, 2};
  uint64_t mineCode = 0;
  ASSERT_TRUE(TSeenValues::CodeOf(mine, mineCode));
  TPlainRow got;
  if (ReadPlainRow(s, columns, 0, got)) EXPECT_EQ(got.IdCode, mineCode);
  s.ResolveSSTPositions();
  ASSERT_TRUE(ReadPlainRow(s, columns, 0, got));
  EXPECT_EQ(got.IdCode, mineCode);
  EXPECT_EQ(got.IdLen, 18);
}
