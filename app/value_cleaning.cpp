/*
 * Recognises, describes and removes the characters that spoil a pasted ID or mobile number.
 * InvisibleKind and LookAlikeOf classify single UTF-16 units; DescribeDirt reports where such
 * units stand, while Clean drops or folds them, so a change to either classifier alters both the
 * reason and the cleaned value. The date test also guards the conversion of 15-digit IDs.
 */
#include "app/value_cleaning.h"

#include <string>
#include <vector>

#include "app/message_text.h"
#include "app/record_rules.h"

namespace {

WideString CodePoint(char16_t c) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  WideString s = u"U+";
  for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(c >> shift) & 0xF];
  return s;
}

bool IsDash(char16_t c) { return c == u'-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE63; }

// A space of any width, or a control character.
bool IsSpace(char16_t c) { return c <= 32 || c == 0x00A0 || c == 0x3000; }

// The text with the dirt gone and letters upper-cased.
WideString Clean(std::u16string_view text) {
  WideString out;
  out.reserve(text.size());
  for (char16_t c : text) {
    // Folding must precede the tests below: a full-width hyphen becomes '-' and is then dropped,
    // and a full-width ａ becomes a and is then upper-cased.
    if (const char16_t plain = LookAlikeOf(c)) c = plain;
    if (IsSpace(c) || IsDash(c) || InvisibleKind(c)) continue;
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    out += c;
  }
  return out;
}

}  // namespace

// The returned text also serves as the identity of the kind: DescribeDirt compares it to tell
// whether all finds are alike.
const char16_t* InvisibleKind(char16_t c) {
  if (c == 0x00A0) return u"不可见的空格";
  if (c == 0x3000) return u"全角空格";
  if ((c >= 0x200B && c <= 0x200D) || c == 0x2060) return u"不可见的零宽字符";
  if (c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)) return u"不可见的方向控制符";
  if (c == 0xFEFF) return u"不可见的字节顺序标记";
  if (c >= 0xFE00 && c <= 0xFE0F) return u"不可见的变体选择符";
  return nullptr;
}

// For ３ the sum is 0xFF13 - 0xFF01 + 0x21 = 0x33, the digit 3. No look-alike folds to 0, which
// leaves 0 free to mean none.
char16_t LookAlikeOf(char16_t c) {
  // Full-width ASCII: digits, letters and the signs between them.
  if (c >= 0xFF01 && c <= 0xFF5E) return char16_t(c - 0xFF01 + 0x21);
  if (c == 0x00D7 || c == 0x2169) return u'X';
  return 0;
}

WideString DescribeDirt(std::u16string_view text) {
  struct TDirt {
    size_t pos;
    char16_t c;
    const char16_t* invisible;  // null for a look-alike
  };
  std::vector<TDirt> dirt;
  for (size_t i = 0; i < text.size(); ++i) {
    if (const char16_t* kind = InvisibleKind(text[i]))
      dirt.push_back({i, text[i], kind});
    else if (LookAlikeOf(text[i]))
      dirt.push_back({i, text[i], nullptr});
  }
  if (dirt.empty()) return {};

  // Several invisible characters of one kind that only lead and trail the
  // value (a number copied from a phone's contacts): say so in one phrase.
  if (dirt.size() > 1) {
    bool oneKind = true;
    // A look-alike has a null kind and ends the match before a view is built from it. Views
    // compare the wording, not the pointers.
    for (const TDirt& d : dirt) oneKind = oneKind && d.invisible && std::u16string_view(d.invisible) == dirt[0].invisible;
    // Trail stops where lead ended, so a text of three invisible characters gives lead 3 and trail
    // 0, not six finds.
    size_t lead = 0, trail = 0;
    while (lead < text.size() && InvisibleKind(text[lead])) ++lead;
    while (trail < text.size() - lead && InvisibleKind(text[text.size() - 1 - trail])) ++trail;
    // Equal counts mean that no find lies between ordinary characters; otherwise the positions are
    // listed below.
    if (oneKind && lead + trail == dirt.size()) {
      WideString where = lead && trail ? u"开头和结尾" : lead ? u"开头" : u"结尾";
      WideString codes;
      for (const TDirt& d : dirt) {
        const WideString code = CodePoint(d.c);
        // Each code is named once, however often it occurs.
        if (codes.find(code) != WideString::npos) continue;
        if (!codes.empty()) codes += u"、";
        codes += code;
      }
      return where + u"有" + dirt[0].invisible + u"（" + codes + u"）";
    }
  }

  // With five finds, three are described and the closing phrase counts the other 2.
  constexpr size_t kNamed = 3;
  WideString out;
  for (size_t i = 0; i < dirt.size() && i < kNamed; ++i) {
    const TDirt& d = dirt[i];
    if (!out.empty()) out += u"，";
    out += u"第" + DecimalText(int64_t(d.pos) + 1) + u"位是";
    if (d.invisible) {
      out += WideString(d.invisible) + u"（" + CodePoint(d.c) + u"）";
    } else if (d.c == 0x00D7) {
      out += u"乘号“×”，应为字母“X”";
    } else if (d.c == 0x2169) {
      out += u"罗马数字“Ⅹ”，应为字母“X”";
    } else {
      out += u"全角" + Quoted(WideString(1, d.c)) + u"，应为半角" + Quoted(WideString(1, LookAlikeOf(d.c)));
    }
  }
  if (dirt.size() > kNamed) out += u"，另有" + DecimalText(int64_t(dirt.size() - kNamed)) + u"处";
  return out;
}

WideString CleanIdCard(std::u16string_view text) { return Clean(text); }

WideString CleanMobile(std::u16string_view text) {
  WideString s = Clean(text);
  auto allDigits = [](std::u16string_view v) {
    for (char16_t c : v)
      if (c < u'0' || c > u'9') return false;
    return true;
  };
  // Clean keeps '+' but has removed spaces and dashes, so "+86 139-1234-5678" arrives as
  // +8613912345678 and leaves as 13912345678. A bare 86 is dropped only from 13 digits, since
  // without a plus or zeros it could be part of the value itself.
  if (s.starts_with(u"+86"))
    s.erase(0, 3);
  else if (s.starts_with(u"0086"))
    s.erase(0, 4);
  else if (s.size() == 13 && s.starts_with(u"86") && allDigits(s))
    s.erase(0, 2);
  return s;
}

bool IsCalendarDate(int year, int month, int day) {
  // The month is checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

WideString UpgradeOldIdCard(std::u16string_view text) {
  if (text.size() != 15) return {};
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return {};
  auto two = [&](size_t at) { return (text[at] - u'0') * 10 + (text[at + 1] - u'0'); };
  if (!IsCalendarDate(1900 + two(6), two(8), two(10))) return {};
  // Six area digits, 19 and the remaining nine digits make 17 characters, from which IdCheckChar
  // gives the eighteenth.
  WideString id = WideString(text.substr(0, 6)) + u"19" + WideString(text.substr(6));
  id += IdCheckChar(id);
  return id;
}
