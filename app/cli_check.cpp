#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/settings.h"
#include "platform/platform.h"
#include "app/tsv_listener.h"
#include "app/verification_run.h"
#include "workbook/codepage.h"
#include "workbook/unicode.h"

namespace {

const char16_t kReasonAbove[] = u"原因见上面（标准错误输出中）该文件的出错说明";

// Rows grouped under their file name, failing fields marked: in red on a
// terminal, between asterisks otherwise.
class THumanListener : public TRunListener {
 public:
  explicit THumanListener(bool color) : color_(color) {}
  void ResetList(const std::array<WideString, rcCount>&) override {}
  void AddGroup(const TRunGroup& group) override {
    if (group.Problem == fpNone) {
      // How the file was read (the title row, sheets left), as the window's heading says.
      PrintLine(WideToUtf8(group.Note.empty() ? GroupTitle(group) : GroupTitle(group) + u"　" + group.Note));
    } else if (group.Problem == fpUnreadable) {
      // On standard error, after the rows listed so far.
      std::fflush(stdout);
      PrintErrorLine(ErrorReportText(ReadErrorLineText(group)));
    }
  }
  void AddRow(const TListedRow& row) override {
    std::string line = "  " + WideToUtf8(row.Caption);
    const WideString* texts[rcCount] = {nullptr, &row.Name, &row.IdCard, &row.Mobile};
    for (int c = rcName; c < rcCount; ++c) {
      std::string text = EscapeField(WideToUtf8(*texts[c]));
      line += '\t';
      if (!row.Failed[c])
        line += text;
      else if (color_)
        line += "\x1b[31m" + text + "\x1b[0m";
      else
        line += "*" + text + "*";
    }
    PrintLine(line);
  }
  void RowsDone(bool) override {}
  void ShowMessage(const WideString& text) override {
    // A terminal has no list: the reason of a file not checked is its
    // error line, written above on standard error.
    WideString shown = text;
    if (const size_t at = shown.find(kMsgReasonInList); at != WideString::npos)
      shown.replace(at, std::char_traits<char16_t>::length(kMsgReasonInList), kReasonAbove);
    std::string s = WideToUtf8(shown), out;
    for (size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    PrintLine(out);
  }

 private:
  bool color_;
};

int Usage() {
  PrintErrorLine("Usage: personnel-checker check [--no-title] [--strict] [--across-files] [--columns-from-settings] [--config FILE] [--tsv] [--password PW | --password-file FILE] FILE...");
  return 2;
}

}  // namespace

int CmdCheck(const std::vector<std::string>& args) {
  bool title = true, tsv = false, strict = false, acrossFiles = false, optionsDone = false, titleColumns = true;
  std::string config;
  std::string password;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsDone || a.size() < 2 || a[0] != '-') {
      files.push_back(a);
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--no-title") {
      title = false;
    } else if (a == "--columns-from-settings") {
      titleColumns = false;
    } else if (a == "--tsv") {
      tsv = true;
    } else if (a == "--strict") {
      strict = true;
    } else if (a == "--across-files") {
      acrossFiles = true;
    } else if (a == "--config" && i + 1 < args.size()) {
      config = args[++i];
    } else if (const int taken = TakePasswordOption(args, i, password)) {
      if (taken < 0) return 2;
    } else {
      PrintErrorLine("check: unknown option \"" + a + "\"");
      return Usage();
    }
  }

  if (files.empty()) return Usage();

  auto fail = [&](const std::string& message) {
    if (tsv)
      PrintLine(TTsvListener::ErrorLine(message));
    else
      PrintErrorLine(ErrorReportText(message));
    return 2;
  };
  // A settings file named on the command line must exist; the one beside the
  // executable may be missing (every key then takes its default).
  if (int err = config.empty() ? 0 : platform::CheckReadable(config))
    return fail("Cannot open file \"" + config + "\". " + platform::ErrorText(err));
  const TSettings settings = ReadSettings(config.empty() ? ConfigFilePath() : config);
  TCheckOptions options;
  options.UserNameCol = settings.UserNameCol;
  options.IdCardCol = settings.IdCardCol;
  options.MobileCol = settings.MobileCol;
  options.MaxRow = settings.MaxRow;
  options.HasTitle = title;
  options.StrictCheck = strict || settings.StrictCheck;
  options.DuplicatesAcrossFiles = acrossFiles || settings.DuplicatesAcrossFiles;
  options.ColumnsFromTitles = titleColumns;

  SetAnsiCodePage(settings.CodePage);

  TRunPasswords passwords(Utf8ToWide(password));
  TVerificationRun run(
      TFeedingOpener([&](const std::string& path, TRowFeed* feed) { return passwords.Open(path, feed); }));
  TTsvListener tsvListener([](const std::string& line) { PrintLine(line); });
  THumanListener humanListener(platform::ShowsColors(stdout));
  TRunListener& listener = tsv ? static_cast<TRunListener&>(tsvListener) : humanListener;
  try {
    const TRunOutcome outcome = run.Run(files, options, listener);
    // A file that could not be read: 2, as an error; the others were checked all the same.
    if (run.Stats().FilesUnreadable > 0) return FinishOutput(2);
    return FinishOutput(outcome == roAllCorrect ? 0 : 1);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    return FinishOutput(fail(e.what()));
  }
}
