/*
 * Words the explanation of a failing cell by repeating the checks in order and stopping at the
 * first rule that objects. RowFailureReason joins the texts of a row's failed cells;
 * CellFailureReason builds each from the field's rule, the stricter check and the repeats.
 * Throughout, an empty string means no objection, and callers test for it before going on or
 * adding a separator.
 */
#include "app/failure_reasons.h"

#include <string>

#include "app/message_text.h"
#include "app/record_rules.h"
#include "app/strict_rules.h"
#include "app/value_cleaning.h"

namespace {


bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The text a number gets when the cell holds a number with more than 15
// significant digits: "1.23456789012346E17". Digits beyond the 15th are gone.
bool IsRoundedNumberText(std::u16string_view s) {
  const size_t e = s.find(u'E');
  if (e == std::u16string_view::npos || e == 0 || e + 1 >= s.size()) return false;
  std::u16string_view mantissa = s.substr(0, e), exponent = s.substr(e + 1);
  if (exponent[0] == u'+') exponent.remove_prefix(1);
  if (exponent.empty()) return false;
  for (char16_t c : exponent)
    if (!IsDigit(c)) return false;
  if (!IsDigit(mantissa[0])) return false;
  // The mantissa is one digit, or a digit, a point and at least one more digit: "1E17" and
  // "1.2E17" match, "12E17" and "1.E17" do not.
  if (mantissa.size() > 1 && (mantissa[1] != u'.' || mantissa.size() == 2)) return false;
  for (size_t i = 2; i < mantissa.size(); ++i)
    if (!IsDigit(mantissa[i])) return false;
  return true;
}

// The first character outside '0'-'9' in the first n characters, or npos.
size_t FirstNonDigit(std::u16string_view s, size_t n) {
  for (size_t i = 0; i < n && i < s.size(); ++i)
    if (!IsDigit(s[i])) return i;
  return std::u16string_view::npos;
}

const char16_t* FieldName(int column) {
  switch (column) {
    case rcName: return u"姓名";
    case rcIdCard: return u"身份证号码";
    case rcMobile: return u"手机号码";
    default: return u"";
  }
}

}  // namespace

WideString NameFailureReason(std::u16string_view name) {
  const std::u16string_view t = TrimmedView(name);
  if (t.empty()) return u"姓名为空";
  if (t.size() == 1) return u"姓名只有一个字，至少应有两个字";
  return {};
}

namespace {

// What the rule tripped over, then what the screen does not show: invisible
// or look-alike characters, and the value that would pass once they and the
// spaces and dashes are gone.
WideString Explained(WideString reason, std::u16string_view text, const WideString& cleaned, bool cleanPasses) {
  // The hint about the cleaned value is left out when cleaning changed nothing, as it would only
  // repeat the refused text.
  if (const WideString dirt = DescribeDirt(text); !dirt.empty()) reason += u"，其中" + dirt;
  if (cleanPasses && cleaned != text) reason += u"，清理后为" + Quoted(cleaned) + u"，可以通过";
  return reason;
}

WideString IdRuleReason(std::u16string_view id) {
  // Tested before the length: "1.23456789012346E17" has 19 characters and would otherwise be
  // reported as a mere wrong length.
  if (IsRoundedNumberText(id))
    return u"身份证号码被存成了数字，超过15位的部分已被四舍五入（显示为" + Quoted(id) +
           u"）：请把这一列设为文本格式，再重新录入身份证号码";
  if (id.size() != 18) {
    WideString reason = u"身份证号码应为18位，这里是" + DecimalText(int64_t(id.size())) + u"位";
    if (const WideString upgraded = UpgradeOldIdCard(id); !upgraded.empty())
      reason += u"，这是15位旧身份证号码，对应的18位号码为" + Quoted(upgraded);
    return reason;
  }
  // The index counts from 0 and the text from 1: a letter at index 6 is reported as 第7位. Only
  // after this test are the 17 characters that decide the check character known to be digits.
  if (size_t i = FirstNonDigit(id, 17); i != std::u16string_view::npos)
    return u"身份证号码第" + DecimalText(int64_t(i) + 1) + u"位" + Quoted(id.substr(i, 1)) + u"不是数字，前17位都应是数字";
  const char16_t want = IdCheckChar(id);
  if (id[17] == want) return {};
  return u"身份证号码校验位错误：按前17位，第18位应为" + Quoted(std::u16string_view(&want, 1)) + u"，这里是" +
         Quoted(id.substr(17, 1));
}

WideString MobileRuleReason(std::u16string_view s) {
  if (s.size() != 11) return u"手机号码应为11位，这里是" + DecimalText(int64_t(s.size())) + u"位";
  if (size_t i = FirstNonDigit(s, s.size()); i != std::u16string_view::npos)
    return u"手机号码第" + DecimalText(int64_t(i) + 1) + u"位" + Quoted(s.substr(i, 1)) + u"不是半角数字";
  if (s[0] != u'1') return u"手机号码应以1开头，这里以" + Quoted(s.substr(0, 1)) + u"开头";
  // By now the text is 11 digits starting with 1, so a refusal is put down to the prefix. Any new
  // rule in IsMobileValid needs its own text before the last return.
  if (IsMobileValid(s)) return {};
  return u"手机号码不能以110、111或112开头";
}

}  // namespace

WideString IdCardFailureReason(std::u16string_view id) {
  if (id.empty()) return u"身份证号码为空";
  WideString reason = IdRuleReason(id);
  if (reason.empty()) return reason;
  const WideString cleaned = CleanIdCard(id);
  return Explained(std::move(reason), id, cleaned, IsIdCardValid(cleaned));
}

WideString MobileFailureReason(std::u16string_view mobile) {
  const std::u16string_view s = TrimmedView(mobile);
  // An empty mobile gives no reason, unlike an empty name or ID.
  if (s.empty()) return {};
  WideString reason = MobileRuleReason(s);
  if (reason.empty()) return reason;
  const WideString cleaned = CleanMobile(s);
  // A value that cleans to nothing is not offered as one that would pass.
  return Explained(std::move(reason), s, cleaned, !cleaned.empty() && IsMobileValid(cleaned));
}

WideString ElsewhereText(const WideString& fileName, int32_t row) { return Quoted(fileName) + u"第" + DecimalText(row) + u"行"; }

WideString CellFailureReason(int column, std::u16string_view text, int32_t firstRow, int32_t strictToday,
                             std::u16string_view elsewhere) {
  // The suffix belongs to the list, not to the value, and would spoil the length tests. Without a
  // first row the text is judged as it stands.
  if (firstRow > 0 && text.ends_with(kDuplicateSuffix)) text.remove_suffix(kDuplicateSuffixLength);
  WideString reason;
  switch (column) {
    case rcName: reason = NameFailureReason(text); break;
    case rcIdCard: reason = IdCardFailureReason(text); break;
    case rcMobile: reason = MobileFailureReason(text); break;
    default: return {};
  }
  // The stricter checks speak only when the basic rule is satisfied, so a cell gets at most one of
  // the two reasons. The repeats below are added to either.
  if (reason.empty() && strictToday) {
    switch (column) {
      case rcName: reason = StrictNameReason(text); break;
      case rcIdCard: reason = StrictIdCardReason(text, strictToday); break;
      case rcMobile: reason = StrictMobileReason(text); break;
    }
  }
  if (firstRow > 0) {
    if (!reason.empty()) reason += u"；";
    reason += FieldName(column) + WideString(u"与第") + DecimalText(firstRow) + u"行重复";
  }
  if (!elsewhere.empty()) {
    if (!reason.empty()) reason += u"；";
    // One operand must be a WideString, since two literals cannot be added. Mobile with “乙.xls”第5行
    // gives 手机号码与另一个文件“乙.xls”第5行重复.
    reason += FieldName(column) + WideString(u"与另一个文件") + WideString(elsewhere) + u"重复";
  }
  return reason;
}

WideString RowFailureReason(const TReasonRow& row) {
  WideString all;
  for (int c = rcName; c < rcCount; ++c) {
    if (!row.Failed[c]) continue;
    const WideString reason = CellFailureReason(c, row.Texts[c], row.FirstRow[c], row.StrictToday, row.Elsewhere[c]);
    // Skipped before the separator is added, so a cell without a reason leaves no stray ；.
    if (reason.empty()) continue;
    if (!all.empty()) all += u"；";
    all += reason;
  }
  return all;
}
