/*
 * Holds further tests for values the record rules accept: each reason function first returns empty
 * for a value its own rule rejects, then tries its facts in order and words the first that fails.
 * Characters are judged with the helpers of value_cleaning, whose cleaning also gives the key for
 * comparing duplicates. Nothing is kept between calls, and the ID test is handed its date rather
 * than reading the clock.
 */
#include "app/strict_rules.h"

#include <ctime>
#include <string>

#include "app/message_text.h"
#include "app/mobile_segments.h"
#include "app/record_rules.h"
#include "app/value_cleaning.h"

namespace {

// Tests neither the range nor the characters, so callers run the record rule first.
// Digits(u"3101", 0, 2) gives 31.
int Digits(std::u16string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - u'0');
  return v;
}

bool IsProvinceCode(int code) {
  return (code >= 11 && code <= 15) || (code >= 21 && code <= 23) || (code >= 31 && code <= 37) ||
         (code >= 41 && code <= 46) || (code >= 50 && code <= 54) || (code >= 61 && code <= 65) || code == 71 ||
         code == 81 || code == 82 || code == 83;
}

bool IsHan(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

bool IsBlank(char16_t c) { return c <= 32 || c == 0x00A0 || c == 0x3000 || InvisibleKind(c) != nullptr; }

// Folding comes first, so a full-width letter counts, and so do × and Ⅹ, which fold to X.
bool IsDigitOrLatin(char16_t c) {
  if (const char16_t plain = LookAlikeOf(c)) c = plain;
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsWrongMiddleDot(char16_t c) { return c == 0x2022 || c == 0x30FB || c == u'.' || c == 0xFF0E; }

}  // namespace

int32_t TodayYmd() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return int32_t((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
}

WideString StrictIdCardReason(std::u16string_view id, int32_t today) {
  if (!IsIdCardValid(id)) return {};
  if (id[0] != u'9' && !IsProvinceCode(Digits(id, 0, 2)))
    return u"身份证号码前两位" + Quoted(id.substr(0, 2)) + u"不是省级行政区代码";
  const int year = Digits(id, 6, 4), month = Digits(id, 10, 2), day = Digits(id, 12, 2);
  const std::u16string_view date = id.substr(6, 8);
  if (!IsCalendarDate(year, month, day)) return u"身份证号码第7到14位的出生日期" + Quoted(date) + u"不是有效日期";
  // Packed the same way as today, so comparing integers compares dates: 1990, 3, 7 becomes
  // 19900307. A birth date equal to today passes.
  const int32_t ymd = year * 10000 + month * 100 + day;
  if (ymd > today) return u"身份证号码的出生日期" + Quoted(date) + u"晚于今天";
  if (year < 1880) return u"身份证号码的出生日期" + Quoted(date) + u"早于1880年";
  return {};
}

WideString StrictMobileReason(std::u16string_view mobile) {
  const std::u16string_view s = TrimmedView(mobile);
  if (s.empty() || !IsMobileValid(s)) return {};
  if (s[1] < u'3') return u"手机号码第2位应为3到9，这里是" + Quoted(s.substr(1, 1));
  // For 13912345678 this is 1391, and dividing by 10 gives 139: the table is asked with both the
  // three-digit and the four-digit prefix.
  const int first4 = Digits(s, 0, 4);
  if (!IsAllocatedMobileSegment(first4 / 10, first4)) return u"手机号码的号段" + Quoted(s.substr(0, 3)) + u"不是已分配的手机号段";
  return {};
}

WideString StrictNameReason(std::u16string_view name) {
  if (!IsNameValid(name)) return {};
  // Characters as a reader counts them: a surrogate pair is one, and blanks
  // of any width and invisible characters are none.
  size_t count = 0;
  bool han = false;
  char16_t latin = 0, dot = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      // D840 DC00 becomes 0x20000, which IsHan accepts; the low half is then skipped so that the
      // pair counts once.
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    } else if (IsBlank(char16_t(c))) {
      continue;
    }
    ++count;
    if (IsHan(c)) han = true;
    // The first offender is kept as typed, before folding, so the message quotes what the clerk
    // sees.
    if (c < 0x10000 && !latin && IsDigitOrLatin(char16_t(c))) latin = char16_t(c);
    if (c < 0x10000 && !dot && IsWrongMiddleDot(char16_t(c))) dot = char16_t(c);
  }
  if (count == 0) return u"姓名只有空白字符";
  if (count == 1) return u"姓名只有一个字，至少应有两个字";
  // Digits, letters and dots are faults only beside a Han character; a name wholly in Latin
  // letters passes.
  if (han && latin) return u"姓名中混有数字或字母" + Quoted(std::u16string_view(&latin, 1));
  if (han && dot) return u"姓名中的间隔号应为“·”（U+00B7），这里是" + Quoted(std::u16string_view(&dot, 1));
  return {};
}

WideString StrictDuplicateKey(std::u16string_view value, bool mobile) {
  return mobile ? CleanMobile(value) : CleanIdCard(value);
}
