#include "app/column_titles.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct TTitle {
  const char16_t* text;  // normalised: half-width, no spaces
  int field;
};
// The titles offices use for the three fields.
const TTitle kTitles[] = {
    {u"姓名", rcName},           {u"名字", rcName},
    {u"身份证号码", rcIdCard},   {u"身份证号", rcIdCard},     {u"公民身份号码", rcIdCard}, {u"证件号码", rcIdCard},
    {u"手机号码", rcMobile},     {u"手机号", rcMobile},       {u"手机", rcMobile},
    {u"联系电话", rcMobile},     {u"移动电话", rcMobile},
};

const char16_t* FieldCaption(int field) {
  switch (field) {
    case rcName: return u"姓名";
    case rcIdCard: return u"身份证号码";
    default: return u"手机号码";
  }
}

int32_t ConfiguredColumn(const TCheckColumns& c, int field) {
  return field == rcName ? c.UserNameCol : field == rcIdCard ? c.IdCardCol : c.MobileCol;
}

// Full-width forms become half-width, spaces (also the ideographic space and
// control characters) go.
WideString Normalised(std::u16string_view s) {
  WideString out;
  out.reserve(s.size());
  for (char16_t c : s) {
    if (c <= 32 || c == 0x3000 || c == 0x00A0) continue;
    if (c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFF01 + 0x21);
    out += c;
  }
  return out;
}

WideString Quoted(std::u16string_view s) {
  WideString q;
  q.reserve(s.size() + 2);
  q += u'“';
  q.append(s);
  q += u'”';
  return q;
}

}  // namespace

WideString ColumnLetters(int32_t col) {
  if (col < 0) return u"?";
  WideString s;
  for (int64_t n = int64_t(col) + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), char16_t(u'A' + (n - 1) % 26));
  return s;
}

int TitleField(std::u16string_view title) {
  const WideString t = Normalised(title);
  if (t.empty()) return -1;
  for (const TTitle& k : kTitles)
    if (t == k.text) return k.field;
  return -1;
}

TTitleColumns ColumnsFromTitles(const TCheckColumns& configured,
                                const std::function<void(int32_t col, WideString& out)>& title,
                                int64_t columns) {
  struct TFound {
    int32_t col;
    int field;
    WideString text;  // as read
  };
  std::vector<TFound> found;
  WideString text;
  const int32_t looked = int32_t(std::min<int64_t>(std::max<int64_t>(columns, 0), kTitleColumns));
  for (int32_t col = 0; col < looked; ++col) {
    text.clear();
    title(col, text);
    const int field = TitleField(text);
    if (field >= 0) found.push_back({col, field, text});
  }
  TTitleColumns result;
  result.Columns = configured;
  if (found.empty()) return result;

  int count[rcCount] = {};
  int32_t at[rcCount] = {-1, -1, -1, -1};
  for (const TFound& f : found) {
    ++count[f.field];
    at[f.field] = f.col;
  }
  bool twice = false, elsewhere = false;
  for (int field = rcName; field < rcCount; ++field) {
    if (count[field] > 1) twice = true;
    if (count[field] == 1 && at[field] != ConfiguredColumn(configured, field)) elsewhere = true;
  }
  const bool all = count[rcName] == 1 && count[rcIdCard] == 1 && count[rcMobile] == 1;
  if (all && !twice) {
    result.Verdict = tvFound;
    result.Columns.UserNameCol = at[rcName];
    result.Columns.IdCardCol = at[rcIdCard];
    result.Columns.MobileCol = at[rcMobile];
    if (elsewhere)
      result.Text = u"按标题行找到的列：姓名 " + ColumnLetters(at[rcName]) + u" 列，身份证号码 " +
                    ColumnLetters(at[rcIdCard]) + u" 列，手机号码 " + ColumnLetters(at[rcMobile]) + u" 列";
    return result;
  }
  if (!twice && !elsewhere) {
    result.Verdict = tvConsistent;
    return result;
  }
  // The titles found, in sheet order, against the configured columns.
  result.Verdict = tvConflict;
  WideString names;
  for (const TFound& f : found) {
    if (!names.empty()) names += u"、";
    names += Quoted(f.text) + u"（" + ColumnLetters(f.col) + u" 列）";
  }
  result.Text = u"标题行的列与设置不符，此文件未校验。标题行中找到：" + names + u"。";
  for (int field = rcName; field < rcCount; ++field)
    if (count[field] > 1) {
      const std::string n = std::to_string(count[field]);
      result.Text += WideString(FieldCaption(field)) + u"的标题出现了 " + WideString(n.begin(), n.end()) + u" 次。";
    }
  result.Text += u"Config.ini 设置的列：姓名 " + ColumnLetters(configured.UserNameCol) + u" 列，身份证号码 " +
                 ColumnLetters(configured.IdCardCol) + u" 列，手机号码 " + ColumnLetters(configured.MobileCol) +
                 u" 列。请改正标题行，或写全三列的标题。";
  return result;
}
