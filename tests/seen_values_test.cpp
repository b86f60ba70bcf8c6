#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/record_rules.h"
#include "app/seen_values.h"
#include "app/workbook_access.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

TEST(SeenValues, DuplicatesAcrossTheNumberAndTextForms) {
  // Each case: a value added first, then a second value and whether it is a
  // duplicate of the first. Digit strings of up to 18 characters (an ID may
  // end in X) are kept as numbers, everything else as folded text.
  struct Case {
    std::u16string first, second;
    bool duplicate;
  } cases[] = {
      {u"11010519491231002X", u"11010519491231002x", true},
      {u"11010519491231002X", u"110105194912310020", false},
      {u"11010519491231002X", u"110105194912310030", false},  // X must not pack like a digit carry
      {u"11010519491231002x", u"110105194912310030", false},
      {u"110105194912310021", u"110105194912310012", false},
      {u"13800000000", u"13800000000", true},
      {u"0138", u"138", false},    // leading zeros and length both count
      {u"000", u"0000", false},
      {u"X", u"x", true},          // a lone check character
      {u"99999999999999999X", u"99999999999999999x", true},  // largest number form
      {u"1234567890123456789", u"1234567890123456789", true},  // too long for a number
      {u"1234567890123456789", u"1234567890123456788", false},
      {u"12X4", u"12x4", true},    // X inside: text form, still case-insensitive
      {u"ＡＢ张三", u"ａｂ张三", true},
      {u"１３８", u"138", false},  // full-width digits are other characters
      {u"", u"", false},           // empty values take no part
  };
  for (const Case& c : cases) {
    TSeenValues seen;
    EXPECT_FALSE(seen.CheckAndAdd(c.first));
    EXPECT_EQ(seen.CheckAndAdd(c.second), c.duplicate)
        << std::string(c.first.begin(), c.first.end()) << " / " << std::string(c.second.begin(), c.second.end());
  }
}

TEST(SeenValues, ManyValuesSurviveGrowth) {
  // Without a size hint, and with one (the first number set is sized for
  // the announced values once it fills, the others keep doubling); with the
  // first rows kept throughout, and given up once a table passes 4,096 slots.
  const size_t kept = TSeenValues::MaxSlotsWithRows;
  for (size_t limit : {kept, size_t(4096)}) {
    TSeenValues::MaxSlotsWithRows = limit;
    for (size_t expected : {size_t(0), size_t(20000)}) {
      TSeenValues seen(expected);
      for (int i = 0; i < 20000; ++i) {
        const std::string s = std::to_string(13800000000LL + i);
        ASSERT_FALSE(seen.CheckAndAdd(std::u16string(s.begin(), s.end()), uint32_t(2 * i + 1)));
        const std::string t = "n" + std::to_string(i);
        ASSERT_FALSE(seen.CheckAndAdd(std::u16string(t.begin(), t.end()), uint32_t(2 * i + 2)));
      }
      for (int i = 0; i < 20000; i += 997) {
        uint32_t first = 99;
        const std::string s = std::to_string(13800000000LL + i);
        EXPECT_TRUE(seen.CheckAndAdd(std::u16string(s.begin(), s.end()), 50000, &first));
        EXPECT_EQ(first, limit == kept ? uint32_t(2 * i + 1) : 0u);
        const std::string t = "N" + std::to_string(i);
        EXPECT_TRUE(seen.CheckAndAdd(std::u16string(t.begin(), t.end()), 50001, &first));
        EXPECT_EQ(first, limit == kept ? uint32_t(2 * i + 2) : 0u);
      }
    }
  }
  TSeenValues::MaxSlotsWithRows = kept;
}

// The number of a digit string is read several digits at a time: every
// length, with a non-digit at every place, agrees with reading it one
// character after the other.
TEST(SeenValues, CodeOfEveryLengthAndPlace) {
  auto slow = [](const std::u16string& s, uint64_t& code) {
    if (s.empty() || s.size() > 18) return false;
    uint64_t v = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] < u'0' || s[i] > u'9') return false;
      v = v * 10 + (s[i] - u'0');
    }
    const char16_t c = s.back();
    if (c >= u'0' && c <= u'9') code = v * 11 + (c - u'0');
    else if (c == u'X' || c == u'x') code = v * 11 + 10;
    else return false;
    return true;
  };
  const std::u16string digits = u"9876543210123456789";
  for (size_t n = 0; n <= 20; ++n) {
    std::vector<std::u16string> cases{digits.substr(0, std::min(n, digits.size())) + std::u16string(n > 19 ? 1 : 0, u'7'),
                                      std::u16string(n, u'9'), std::u16string(n, u'0')};
    for (size_t at = 0; at < n; ++at)
      for (char16_t bad : {u'/', u':', u'X', u'x', u' ', u'\uFF10', char16_t(0x0130), char16_t(0x3039), char16_t(0xFF39)}) {
        std::u16string t = cases[0];
        t[at] = bad;
        cases.push_back(t);
      }
    for (const std::u16string& c : cases) {
      uint64_t want = 0, got = 0;
      const bool ok = slow(c, want);
      EXPECT_EQ(TSeenValues::CodeOf(c, got), ok) << n;
      if (ok) EXPECT_EQ(got, want) << n;
    }
  }
}

// The code a workbook cell gives without its text being read is the code of
// its trimmed text, or the cell says that its text must be read: strings
// narrow and wide, with blanks and control characters around them, X and x,
// whole and other numbers, and cells of every other kind.
TEST(SeenValues, CellCodesAgreeWithTheirTexts) {
  auto book = std::make_unique<RAZEDuveVavedAR4>();
  TSheet* s = book->GetSheet(0);
  const std::vector<std::u16string> texts = {
      u"13800000000", u" 13800000000 ", u"\t110101199003070017\r\n", u"11010119900307001x", u"11010119900307001X",
      u"X", u"x1", u"0", u"", u"   ", u"1234567890123456789", u"123456789012345678", u"138 0000", u"１３８",
      u"张三", u"13800000000张", u"\u00A013800000000", u"-5", u"+5", u"5.0"};
  int32_t row = 0;
  for (const std::u16string& t : texts) {
    s->IntWriteSSTString(0, row, 15, t);
    // The text with a tab around it stored wide (UTF-16), as an Excel 97-2003
    // SST record may hold even plain digits.
    const std::u16string w = u"\t" + t + u"\t";
    std::vector<uint8_t> bytes;
    for (char16_t ch : w) bytes.insert(bytes.end(), {uint8_t(ch & 0xFF), uint8_t(ch >> 8)});
    const int64_t position = int64_t(book->SST().PositionCount());
    book->SST().AddRead(bytes, uint32_t(w.size()), true, {}, {});
    s->IntWriteSSTStringIndex(1, row, 15, position);
    ++row;
  }
  for (double v : {0.0, -0.0, 7.0, 13800000000.0, 999999999999999.0, 1e15, 1.5, -3.0, 1e-7, 123456789012345678.0})
    s->IntWriteNumber(0, row++, 15, v);
  for (int32_t v : {0, 42, -42, 2147483647}) s->IntWriteInteger(0, row++, 15, v);
  s->IntWriteBoolean(0, row++, 15, true);
  s->IntWriteError(0, row++, 15, errNA);
  s->IntWriteBlank(0, row++, 15);
  row++;  // no cell at all
  auto access = WrapWorkbook(std::move(book));
  int coded = 0;
  for (int32_t r = 0; r < row; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      WideString text;
      access->ReadAsString(c, r, text);
      TrimInPlace(text);
      uint64_t want = 0, got = 0;
      size_t length = 99;
      const bool ok = TSeenValues::CodeOf(text, want);
      const int known = access->ReadCodeShared(c, r, got, length);
      const std::string what = WideToUtf8(text) + " at " + std::to_string(c) + "," + std::to_string(r);
      if (known == 1) {
        ++coded;
        EXPECT_TRUE(ok) << what;
        EXPECT_EQ(got, want) << what;
        EXPECT_EQ(length, text.size()) << what;
      } else if (known == 0) {
        EXPECT_TRUE(text.empty()) << what;
      } else {
        EXPECT_EQ(known, -1) << what;
      }
      // The digit strings of the common shapes take the shortcut.
      if (ok && text.size() >= 11 && text.find(u'\u00A0') == std::u16string::npos) EXPECT_EQ(known, 1) << what;
    }
  EXPECT_GE(coded, 20);
}

}  // namespace
