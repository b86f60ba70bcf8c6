/*
 * Finds which columns of a sheet hold the name, ID and mobile number by comparing title cells with
 * a fixed table. FindTitleRow tries the first rows in turn and passes each to ColumnsFromTitles,
 * which reads the cells through a callback, matches them with TitleField and weighs the hits
 * against the configured columns. The first row that names a field decides, even if its verdict is
 * a conflict. If none does, row 0 is tested for looking like a record, so that a list without
 * titles does not lose its first person.
 */
#include "app/column_titles.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/message_text.h"

namespace {

// text is compared for equality with the output of Normalised, so an entry holding a space, a
// bracket, a colon or a full-width sign could not match.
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
// control characters, so line breaks) go. So do what templates handed down
// by offices put around a title: the mark of a required field (* or ※), a
// note in brackets ("身份证号码(18位)", "手机号码【必填】") and a colon.
WideString Normalised(std::u16string_view s) {
  // Traced on "※身份证号码（18位）：": the mark is dropped, the bracket folds to '(' and opens a note, 18位
  // is skipped, the folded ')' closes it and the colon is dropped, which leaves 身份证号码.
  WideString out;
  out.reserve(s.size());
  char16_t closing = 0;  // inside a note: its closing bracket
  for (char16_t c : s) {
    if (c <= 32 || c == 0x3000 || c == 0x00A0) continue;
    // Has to come before the bracket tests, which know round and square brackets in half-width
    // form only: 0xFF08 - 0xFF01 + 0x21 = 0x28, '('.
    if (c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFF01 + 0x21);
    // Inside a note only its own closing bracket counts. If that is missing, the rest of the title
    // is dropped: "姓名(必填" still gives 姓名.
    if (closing) {
      if (c == closing) closing = 0;
      continue;
    }
    switch (c) {
      case u'(': closing = u')'; continue;
      case u'[': closing = u']'; continue;
      case u'【': closing = u'】'; continue;
      case u'*':
      case u'※':
      case u':': continue;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

WideString ColumnLetters(int32_t col) {
  if (col < 0) return u"?";
  WideString s;
  // Letters have no zero digit, hence the n - 1 in both places. Column 27: n = 28 gives B, then n
  // = 27 / 26 = 1 gives A, so "AB". In 64 bits the + 1 cannot overflow.
  for (int64_t n = int64_t(col) + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), char16_t(u'A' + (n - 1) % 26));
  return s;
}

int TitleField(std::u16string_view title) {
  const WideString t = Normalised(title);
  if (t.empty()) return -1;
  // The whole title must match; a longer one that merely contains 姓名 names no field.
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
  // Clamped while still 64 bits wide, so the narrowing loses nothing; zero or negative columns
  // look at no cell and give tvNoTitles.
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
  // For a field named twice this keeps the last column, so at is used only where the count is 1.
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
  // With all three named once, the titles win over the settings. Text stays empty when both agree.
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
  // Some titles are missing, but those present agree with the settings. With A, B and C
  // configured, 姓名 alone in A ends here; 姓名 alone in D is a conflict.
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

namespace {

WideString RowNumberText(int64_t row) {
  const std::string n = std::to_string(row + 1);
  return WideString(n.begin(), n.end());
}

// An ID typed into the list: 15 or 18 characters, all but two at most digits.
bool IdShaped(std::u16string_view s) {
  while (!s.empty() && (s.front() <= 32 || s.front() == 0x3000)) s.remove_prefix(1);
  while (!s.empty() && (s.back() <= 32 || s.back() == 0x3000)) s.remove_suffix(1);
  // Counted after trimming. An 18-character value needs at least 16 digits, so one ending in X
  // with one more mistyped character still counts as a record, not as a title.
  if (s.size() != 15 && s.size() != 18) return false;
  const auto digits = std::count_if(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  return size_t(digits) + 2 >= s.size();
}

// A mobile number: 11 digits.
bool MobileShaped(std::u16string_view s) {
  while (!s.empty() && (s.front() <= 32 || s.front() == 0x3000)) s.remove_prefix(1);
  while (!s.empty() && (s.back() <= 32 || s.back() == 0x3000)) s.remove_suffix(1);
  // Blanks inside the number count: eleven digits written with two spaces between them have length
  // 13 and do not match.
  return s.size() == 11 && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

TTitleColumns FindTitleRow(const TCheckColumns& configured,
                           const std::function<void(int32_t col, int32_t row, WideString& out)>& cell,
                           int64_t columns, int64_t rows) {
  // Row 0 is looked at even when rows is 0.
  const int32_t looked = int32_t(std::min<int64_t>(std::max<int64_t>(rows, 1), kTitleSearchRows));
  for (int32_t row = 0; row < looked; ++row) {
    TTitleColumns t = ColumnsFromTitles(
        configured, [&](int32_t col, WideString& out) { cell(col, row, out); }, columns);
    if (t.Verdict == tvNoTitles) continue;
    // With titles in row 2, the note names sheet row 3 as the title row and row 4 as the first one
    // checked.
    t.TitleRow = row;
    if (row > 0) {
      // The rows above the titles (a banner, the list's heading) are not data.
      const WideString where = u"标题行是第" + RowNumberText(row) + u"行，从第" + RowNumberText(row + 1) + u"行开始校验";
      // A conflict text already ends in a full stop, so the note follows as a sentence of its own;
      // a heading note is joined with a semicolon or stands alone.
      if (t.Verdict == tvConflict) t.Text += where + u"。";
      else t.Text = t.Text.empty() ? where : t.Text + u"；" + where;
    }
    return t;
  }
  TTitleColumns result;
  result.Columns = configured;
  WideString text;
  cell(configured.IdCardCol, 0, text);
  bool record = IdShaped(text);
  if (!record) {
    text.clear();
    cell(configured.MobileCol, 0, text);
    record = MobileShaped(text);
  }
  if (record) {
    // Data start after the title row, so -1 makes row 0 the first data row. The verdict stays
    // tvNoTitles and the configured columns apply.
    result.TitleRow = -1;
    result.Text = u"第1行没有姓名、身份证号码、手机号码的标题，像是一条记录，已作为数据行校验";
  }
  return result;
}
