/*
 * Tells from a row's cells whether its name, ID and mobile number pass the record rules, and turns
 * the ID and mobile number into codes. ReadCellText makes a text view of one cell; ReadPlainRow
 * calls it for the three cells in turn and gives up at the first one that is unknown or fails. The
 * out record counts only on true, since its ID part may be filled before the mobile number fails.
 */
#include "app/plain_row.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/record_rules.h"
#include "app/row_examiner.h"
#include "app/seen_values.h"
#include "workbook/sheet.h"
#include "workbook/sst.h"

bool ReadCellText(const TSheet& sheet, int32_t col, int32_t row, char16_t (&buf)[kCellTextUnits],
                  std::u16string_view& text) {
  const TCellRec* c = sheet.FCells.FindShared(col, row);
  text = {};
  if (!c) return true;
  uint64_t n;
  switch (c->Kind) {
    case ctNone:
    case ctBlank:
    case ctNotUsed: return true;
    case ctString: {
      if (c->Small == kStringPosition) return false;
      uint32_t count;
      bool wide;
      const uint8_t* raw = sheet.SST().RawTextShared(c->V.Ref, count, wide);
      if (!raw || count > kCellTextUnits) return false;
      if (wide)
        std::memcpy(buf, raw, size_t{count} * 2);
      else
        std::copy_n(raw, count, buf);
      text = std::u16string_view(buf, count);
      return true;
    }
    case ctFloat: {
      const double v = c->V.Num;
      // The negated range test also turns away NaN, which fails both comparisons. The cast back
      // then rejects fractions: 12.5 becomes 12 and differs.
      if (!(v >= 0 && v < 1e15) || v != double(uint64_t(v))) return false;
      n = uint64_t(v);
      break;
    }
    case ctInteger:
      if (c->V.Int < 0) return false;
      n = uint64_t(c->V.Int);
      break;
    default: return false;
  }
  char16_t* const end = buf + kCellTextUnits;
  char16_t* p = end;
  // Digits fill buf from its end backwards; testing n only afterwards gives a zero its one digit.
  do {
    *--p = char16_t(u'0' + n % 10);
    n /= 10;
  } while (n);
  text = std::u16string_view(p, size_t(end - p));
  return true;
}

bool ReadPlainRow(const TSheet& sheet, const TCheckColumns& columns, int32_t row, TPlainRow& out) {
  // The stricter checks need the texts.
  if (columns.Strict) return false;
  // The three reads share buf, so each view is lost at the next read.
  char16_t buf[kCellTextUnits];
  std::u16string_view text;
  // The name: more than one character once trimmed.
  if (!ReadCellText(sheet, columns.UserNameCol, row, buf, text) || !IsNameValid(text)) return false;
  // The ID, trimmed and upper-cased as the examiner does: only its last
  // character may be a letter, an X.
  if (!ReadCellText(sheet, columns.IdCardCol, row, buf, text)) return false;
  text = TrimmedView(text);
  if (text.size() != 18) return false;
  char16_t id[18];
  for (size_t i = 0; i < 18; ++i) id[i] = text[i] >= u'a' && text[i] <= u'z' ? char16_t(text[i] - 32) : text[i];
  const std::u16string_view idText(id, 18);
  if (!IsIdCardValid(idText) || !TSeenValues::CodeOf(idText, out.IdCode)) return false;
  out.IdLen = 18;
  // The mobile number, trimmed: empty, or a valid number.
  if (!ReadCellText(sheet, columns.MobileCol, row, buf, text)) return false;
  text = TrimmedView(text);
  if (!IsMobileValid(text)) return false;
  out.MobileLen = uint8_t(text.size());
  out.MobileCode = 0;
  // An empty number keeps code 0 and never reaches CodeOf.
  return text.empty() || TSeenValues::CodeOf(text, out.MobileCode);
}
