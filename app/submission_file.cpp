#include "app/submission_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "workbook/codepage.h"
#include "workbook/unicode.h"

const char16_t kMsgAreaCodeLength[] = u"区县编码必须是三位";
const char16_t kMsgAreaCodePath[] = u"区县编码不能包含路径字符";
const char16_t kMsgFilesMade[] = u"报送数据生成完毕。";

namespace {

constexpr int32_t kNameWidth = 60;
constexpr size_t kIdWidth = 18;
constexpr size_t kMobileWidth = 11;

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

void WriteLines(const std::string& path, const std::vector<WideString>& lines, bool isAnsi) {
  std::string bytes;
  if (!isAnsi) bytes = "\xEF\xBB\xBF";
  for (const WideString& line : lines) {
    bytes += isAnsi ? EncodeAnsi(line) : WideToUtf8(line);
    bytes += "\r\n";
  }
  FILE* f = platform::OpenFile(path, "wb");
  if (!f) throw EXLSError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int err = errno;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw EXLSError("Cannot write file \"" + path + "\". " + std::strerror(err ? err : errno));
}

}  // namespace

WideString AreaCodeProblem(const WideString& areaCode) {
  if (areaCode.size() != 3) return kMsgAreaCodeLength;
  // The area code becomes part of a file path.
  if (areaCode[0] == u'.') return kMsgAreaCodePath;
  for (char16_t c : areaCode)
    if (c == u'/' || c == u'\\' || c < 32 || c == 0x7F) return kMsgAreaCodePath;
  return {};
}

WideString PadAnsi(const WideString& text, int32_t width) {
  std::string bytes = EncodeAnsi(text);
  if (width > 0 && bytes.size() < size_t(width)) bytes.append(size_t(width) - bytes.size(), ' ');
  return DecodeAnsi(bytes);
}

std::vector<WideString> SubmissionLines(const std::string& path, const TWorkbookAccess& book, bool hasTitle,
                                        bool isAnsi) {
  std::vector<WideString> lines;
  lines.push_back(Utf8ToWide(BaseName(path)));
  const uint32_t lastRow = book.LastRow();
  const uint32_t lastCol = book.LastCol();
  for (int64_t r = hasTitle ? 1 : 0; r <= int64_t(lastRow); ++r) {
    const int32_t row = int32_t(r);
    WideString line = isAnsi ? PadAnsi(book.GetAsString(0, row), kNameWidth)
                             : PadRight(book.GetAsString(0, row), kNameWidth);
    if (lastCol >= 1) line += PadLeft(book.GetAsString(1, row), kIdWidth);
    if (lastCol >= 2) line += PadLeft(book.GetAsString(2, row), kMobileWidth);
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

std::string NextFileName(TSettings& settings, const WideString& areaCode, const std::string& date,
                         const std::string& settingsPath) {
  settings.AreaCode = WideToUtf8(areaCode);
  char serial[16];
  std::snprintf(serial, sizeof serial, "%.5d", settings.SerialNum);
  std::string name = date + settings.AreaCode + serial + ".Txt";
  settings.SerialNum = int32_t(uint32_t(settings.SerialNum) + 1u);
  WriteSettings(settingsPath, settings);
  return name;
}

bool MakeSubmissionFiles(const TMakeRequest& request, TSettings& settings, const std::string& settingsPath,
                         const TWorkbookOpener& opener,
                         const std::function<void(const WideString&)>& showMessage) {
  if (WideString problem = AreaCodeProblem(request.AreaCode); !problem.empty()) {
    showMessage(problem);
    return false;
  }
  const std::string date = request.Date.empty() ? LocalDateText() : request.Date;
  for (const std::string& path : request.Files) {
    std::vector<WideString> lines;
    {
      std::unique_ptr<TWorkbookAccess> book = opener(path);
      lines = SubmissionLines(path, *book, request.HasTitle, settings.isAnsi);
    }
    const std::string out = FolderOf(path) + NextFileName(settings, request.AreaCode, date, settingsPath);
    WriteLines(out, lines, settings.isAnsi);
  }
  showMessage(kMsgFilesMade);
  return true;
}
