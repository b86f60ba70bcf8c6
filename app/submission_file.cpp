#include "app/submission_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app/column_titles.h"
#include "app/safe_file.h"
#include "platform/platform.h"
#include "workbook/codepage.h"
#include "workbook/unicode.h"

const char16_t kMsgAreaCodeLength[] = u"区县编码必须是三位";
const char16_t kMsgAreaCodePath[] = u"区县编码不能包含路径字符";
const char16_t kMsgFilesMade[] = u"报送数据生成完毕。";

namespace {

// Counted in ANSI bytes for an ANSI file but in UTF-16 units for a UTF-8 one; the two widths below
// are in UTF-16 units in both cases.
constexpr int32_t kNameWidth = 60;
constexpr size_t kIdWidth = 18;
constexpr size_t kMobileWidth = 11;

// Longer text is kept whole, here and in PadLeft, so an overlong field shifts the rest of its line
// instead of losing data.
WideString PadRight(const WideString& s, size_t width) {
  return s.size() >= width ? s : s + WideString(width - s.size(), u' ');
}
WideString PadLeft(const WideString& s, size_t width) {
  return s.size() >= width ? s : WideString(width - s.size(), u' ') + s;
}

// The file name without folder and extension.
std::string BaseName(const std::string& path) {
  std::string name = path.substr(platform::FolderLength(path));
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FolderOf(const std::string& path) {
  return path.substr(0, platform::FolderLength(path));
}

std::string EncodeLines(const std::vector<WideString>& lines, bool isAnsi) {
  std::string bytes;
  // UTF-8 output starts with a byte order mark; ANSI output has none.
  if (!isAnsi) bytes = "\xEF\xBB\xBF";
  for (const WideString& line : lines) {
    bytes += isAnsi ? EncodeAnsi(line) : WideToUtf8(line);
    bytes += "\r\n";
  }
  return bytes;
}

// The character at i and its code, for messages.
std::string CharacterText(const WideString& text, size_t i) {
  char32_t c = text[i];
  size_t units = 1;
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    units = 2;
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
  if (c >= 0xD800 && c < 0xE000) return code;  // a lone surrogate has no glyph
  return "\"" + WideToUtf8(text.substr(i, units)) + "\" (" + code + ")";
}

// An ANSI file must hold the text exactly: a character the code page lacks
// would be written as a substitute, changing the submitted data.
void CheckEncodable(const std::string& path, const WideString& text, int64_t row) {
  // The row is 0-based here and 1-based in the message; a negative row stands for the file name.
  const int codepage = GetAnsiCodePage();
  auto bad = FindUnencodable(text, codepage);
  if (!bad) return;
  throw EXLSError("Workbook \"" + path + "\", " + (row < 0 ? std::string("file name") : "row " + std::to_string(row + 1)) +
                  ": the character " + CharacterText(text, *bad) + " cannot be written in code page " +
                  std::to_string(codepage) + ". Write UTF-8 files (isAnsi=0) or use CodePage=54936 (GB18030).");
}

[[noreturn]] void RefuseSerial(const std::string& settingsPath) {
  throw EXLSError("SerialNum has reached " + std::to_string(INT32_MAX) +
                  ", the largest serial number: no further submission file can be named. Set a new SerialNum in \"" +
                  settingsPath + "\".");
}

}  // namespace

WideString AreaCodeProblem(const WideString& areaCode) {
  // The length is in UTF-16 units, so a character stored as a surrogate pair counts as two.
  if (areaCode.size() != 3) return kMsgAreaCodeLength;
  // The area code becomes part of a file path.
  if (areaCode[0] == u'.') return kMsgAreaCodePath;
  for (char16_t c : areaCode)
    if (c == u'/' || c == u'\\' || c < 32 || c == 0x7F) return kMsgAreaCodePath;
  return {};
}

// Padding is counted on the encoded bytes: where a Chinese character takes two, a name of three
// fills 6 bytes and gets 54 spaces for width 60. The result is decoded again because EncodeLines
// encodes whole lines later.
WideString PadAnsi(const WideString& text, int32_t width) {
  std::string bytes = EncodeAnsi(text);
  // The sign is tested first, as a negative width would turn into a huge size_t.
  if (width > 0 && bytes.size() < size_t(width)) bytes.append(size_t(width) - bytes.size(), ' ');
  return DecodeAnsi(bytes);
}

std::vector<WideString> SubmissionLines(const std::string& path, const TWorkbookAccess& book, bool hasTitle,
                                        bool isAnsi) {
  std::vector<WideString> lines;
  lines.push_back(Utf8ToWide(BaseName(path)));
  if (isAnsi) CheckEncodable(path, lines[0], -1);
  const uint32_t lastRow = book.LastRow();
  const uint32_t lastCol = book.LastCol();
  // The fields come from columns A to C, unless the title row names the
  // name, the ID and the mobile number elsewhere (序号 first, 性别 between):
  // then from the columns it names, as the check reads them. A title row
  // that names them in a way that does not fit together makes no file.
  int32_t from[3] = {0, 1, 2};
  int32_t fields = lastCol >= 2 ? 3 : int32_t(lastCol) + 1;
  // The title row is found as the check finds it (a banner above it, a
  // record in row 1): the lines start with the row after it.
  int64_t first = hasTitle ? 1 : 0;
  if (hasTitle) {
    const TTitleColumns titles = FindTitleRow(
        TCheckColumns{0, 1, 2}, [&](int32_t col, int32_t row, WideString& out) { book.ReadAsString(col, row, out); },
        int64_t(lastCol) + 1, int64_t(lastRow) + 1);
    first = int64_t(titles.TitleRow) + 1;
    if (titles.Verdict == tvConflict) {
      WideString text = titles.Text;
      const std::u16string_view unchecked = u"此文件未校验";
      if (const size_t at = text.find(unchecked); at != WideString::npos) text.replace(at, unchecked.size(), u"未生成报送文件");
      throw EXLSError(path.substr(platform::FolderLength(path)) + ": " + WideToUtf8(text));
    }
    if (titles.Verdict == tvFound) {
      from[0] = titles.Columns.UserNameCol;
      from[1] = titles.Columns.IdCardCol;
      from[2] = titles.Columns.MobileCol;
      fields = 3;
    }
  }
  // A formula whose result the file does not hold would be written as an
  // empty field.
  if (int32_t col = 0, row = 0;
      book.FirstFormulaWithoutResult(TCheckColumns{from[0], from[1], from[2]}, first, col, row))
    throw EXLSError("Workbook \"" + path + "\", cell " + WideToUtf8(ColumnLetters(col)) + std::to_string(row + 1) +
                    ": a formula whose result the file does not hold. Open the file in a spreadsheet program, save "
                    "it, and make the submission file again.");
  for (int64_t r = first; r <= int64_t(lastRow); ++r) {
    const int32_t row = int32_t(r);
    WideString text[3];
    for (int32_t c = 0; c < fields; ++c) {
      text[c] = book.GetAsString(from[c], row);
      if (isAnsi) CheckEncodable(path, text[c], r);
    }
    WideString line = isAnsi ? PadAnsi(text[0], kNameWidth) : PadRight(text[0], kNameWidth);
    if (fields >= 2) line += PadLeft(text[1], kIdWidth);
    if (fields >= 3) line += PadLeft(text[2], kMobileWidth);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string LocalDateText() {
  const std::tm tm = platform::LocalTime(std::time(nullptr));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Five digits are a minimum: 7 becomes "00007", while 123456 keeps all six.
std::string SubmissionFileName(const std::string& date, const std::string& areaCode, int32_t serial) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.5d", serial);
  return date + areaCode + digits + ".Txt";
}

std::string NextSubmissionFile(const std::string& folder, const std::string& bytes, TSettings& settings,
                               const WideString& areaCode, const std::string& date,
                               const std::string& settingsPath) {
  const std::string area = WideToUtf8(areaCode);
  TSettingsLock lock(settingsPath);
  // Another run may have taken serial numbers since the settings were loaded.
  const TSettings stored = ReadSettings(settingsPath);
  // A serial number that cannot be read is never taken as 0: the names it
  // gave before would be given again.
  if (stored.UnreadableSerialNum)
    throw EXLSError("SerialNum in \"" + settingsPath + "\" is not a whole number: \"" + *stored.UnreadableSerialNum +
                    "\". Set the serial number of the next submission file there.");
  int32_t serial = std::max(settings.SerialNum, stored.SerialNum);
  if (serial == INT32_MAX) RefuseSerial(settingsPath);
  std::string out = folder + SubmissionFileName(date, area, serial);
  std::unique_ptr<TNewFile> file;
  try {
    file = std::make_unique<TNewFile>(folder, bytes);
  } catch (const EFileError& e) {
    throw EXLSError((e.Creating() ? "Cannot create file \"" : "Cannot write file \"") + out + "\". " + e.Reason());
  }
  try {
    // A name already taken, by a file or a link, is never touched. A file
    // not named by the end leaves nothing behind.
    while (!file->Name(out)) {
      if (++serial == INT32_MAX) RefuseSerial(settingsPath);
      out = folder + SubmissionFileName(date, area, serial);
    }
  } catch (const EFileError& e) {
    throw EXLSError("Cannot create file \"" + out + "\". " + e.Reason());
  }
  file.reset();
  SyncFolder(folder);
  TSettings next = settings;
  next.AreaCode = area;
  next.SerialNum = serial + 1;
  try {
    WriteSettings(settingsPath, next);
  } catch (...) {
    // The serial number could not be recorded: the file is withdrawn so that
    // no later run can be refused its name or count it twice.
    RemoveFileQuietly(out);
    throw;
  }
  settings.AreaCode = next.AreaCode;
  settings.SerialNum = next.SerialNum;
  return out;
}

bool MakeSubmissionFiles(const TMakeRequest& request, TSettings& settings, const std::string& settingsPath,
                         const TWorkbookOpener& opener,
                         const std::function<void(const WideString&)>& showMessage,
                         const std::function<void(const std::string&)>& fileWritten) {
  if (WideString problem = AreaCodeProblem(request.AreaCode); !problem.empty()) {
    showMessage(problem);
    return false;
  }
  // Fixed once for the whole run, so files made across midnight carry the same date.
  const std::string date = request.Date.empty() ? LocalDateText() : request.Date;
  for (const std::string& path : request.Files) {
    std::string bytes;
    {
      // The workbook lives only in this block and is released before the output file is written.
      std::unique_ptr<TWorkbookAccess> book = opener(path);
      bytes = EncodeLines(SubmissionLines(path, *book, request.HasTitle, settings.isAnsi), settings.isAnsi);
    }
    const std::string out =
        NextSubmissionFile(FolderOf(path), bytes, settings, request.AreaCode, date, settingsPath);
    if (fileWritten) fileWritten(out);
  }
  showMessage(kMsgFilesMade);
  return true;
}
