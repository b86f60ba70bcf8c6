/*
 * Picks the subcommand from the first word of the command line and gives the commands their shared
 * output, error and password helpers. RunCommandLine hands the words after the command to CmdDump,
 * CmdCheck or CmdMake and returns their exit status. WriteOutput remembers its first failure in
 * two file-level variables; FinishOutput reads them at the end and turns the status into 2, so a
 * command has to return through it for a lost listing to show in its status. TakePasswordOption
 * serves the option loops of the commands and calls ReadPasswordFile for a password kept in a
 * file.
 */
#include "app/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/settings_location.h"
#include "platform/platform.h"
#include "workbook/unicode.h"

namespace {

const char kHelp[] =
    "Usage: personnel-checker [COMMAND [OPTIONS] FILE...]\n"
#ifdef _WIN32
    "       personnel-checker-cli COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Without a command the main window opens; other words than a command are\n"
    "workbooks to select in it. personnel-checker-cli.exe is the console\n"
    "program: it runs the commands and shows this text without one.\n"
#else
    "\n"
    "Without a command the main window opens.\n"
#endif
    "\n"
    "Commands:\n"
    "  window [FILE...]\n"
    "      Open the main window with these workbooks already selected.\n"
    "  dump [--sheet N] [--password PW | --password-file FILE] FILE\n"
    "      Print the cell text of sheet N (default 0), one line per row from row 0\n"
    "      to the last row, cells of columns 0 to the last column separated by TAB.\n"
    "      Backslash, TAB, LF and CR in a cell are written as \\\\, \\t, \\n and \\r.\n"
    "  check [--no-title] [--strict] [--across-files] [--columns-from-settings] [--config FILE] [--tsv] [--password PW | --password-file FILE] FILE...\n"
    "      Verify the personnel records on the first visible worksheet of each\n"
    "      workbook, as the check button does (hidden sheets, chart, dialog and\n"
    "      macro sheets are passed over). The columns are those the title row\n"
    "      names (姓名, 身份证号码, 手机号码 and the like) unless\n"
    "      --columns-from-settings keeps the settings' columns. A file that cannot\n"
    "      be read gets an ERROR line and the run goes on. Exit status 0: all\n"
    "      correct; 1: errors found; 2: a file could not be read, or an error\n"
    "      ended the run. --strict adds the stricter checks (also StrictCheck=1 in\n"
    "      the settings): an ID's birth date and province code, a mobile number's\n"
    "      second digit and segment, names of blanks, digits or a wrong middle dot.\n"
    "      --across-files also fails an ID or mobile number that an earlier file\n"
    "      of the run holds (DuplicatesAcrossFiles=1 in the settings).\n"
    "  make [--no-title] [--area CODE] [--config FILE] [--password PW | --password-file FILE] FILE...\n"
    "      Write one fixed-width submission text file per workbook.\n"
    "\n"
    "Encrypted workbooks are tried with the default password first, then with\n"
    "the one given; --password-file reads it from the file's first line.\n"
    "  --help\n"
    "      Show this text.\n"
    "  --version\n"
    "      Print the version.\n"
    "\n"
    "Settings: Config.ini beside the executable when its folder is writable and\n"
    "the program is not installed; otherwise\n"
#ifdef _WIN32
    "%APPDATA%\\personnel-checker\\Config.ini, created from the installed default\n"
    "(..\\share\\personnel-checker\\Config.ini) on first use. --config FILE names\n"
    "another file.\n"
#else
    "$XDG_CONFIG_HOME/personnel-checker/Config.ini (~/.config when unset),\n"
    "created from the installed default on first use. --config FILE names\n"
    "another file.\n"
#endif
    "MaxRow in Config.ini limits the rows: a workbook whose sheet has more than\n"
    "MaxRow + 1 rows (its last row's number minus one is above MaxRow) is not\n"
    "checked; MaxRow=-1 admits every workbook.\n";

}  // namespace

std::string ErrorReportText(const std::string& message) {
  // The read errors of .xls records put a CR between the record and the
  // fault: on a terminal the fault would overwrite the line. Each CR ends a
  // line here.
  std::string text;
  text.reserve(message.size() + 1);
  for (size_t i = 0; i < message.size(); ++i) {
    // A CR before an LF is dropped and a lone CR becomes an LF: "a\r\nb" and "a\rb" both give
    // "a\nb".
    if (message[i] != '\r')
      text.push_back(message[i]);
    else if (i + 1 == message.size() || message[i + 1] != '\n')
      text.push_back('\n');
  }
  // A file name need not be UTF-8 (Linux takes any bytes): shown, its
  // invalid bytes are replaced.
  text = WideToUtf8(Utf8ToWide(text));
  if (!text.empty() && text.back() == '.') return text;
  return text + ".";
}

// The backslash is doubled too, which keeps the result unambiguous: a TAB gives \t, a backslash
// followed by the letter t gives \\t. No raw TAB or LF is left, so callers can separate fields and
// lines with them.
std::string EscapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// One leading '-' is enough, so a mistyped option counts as well and RunCommandLine answers it
// with an error.
bool IsCommandWord(const std::string& word) {
  return word == "dump" || word == "check" || word == "make" || word == "help" || (!word.empty() && word[0] == '-');
}

int RunCommandLine(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    // sizeof counts the terminating NUL, which must not reach the output.
    WriteOutput(kHelp, sizeof kHelp - 1);
    PrintLine("Settings in use: " + ConfigFilePath(false));
    return 0;
  }
  if (args[0] == "--version") {
    PrintLine("personnel-checker " PC_VERSION);
    return 0;
  }
  // args is not empty here, since the first test has returned otherwise; begin() + 1 is therefore
  // valid.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  const std::string& cmd = args[0];
  if (cmd == "dump") return CmdDump(rest);
  if (cmd == "check") return CmdCheck(rest);
  if (cmd == "make") return CmdMake(rest);
  PrintErrorLine("Unknown command \"" + cmd + "\". Try --help.");
  return 2;
}

namespace {
// Set by the first failed write and not reset: later writes are refused, so output_error keeps the
// first reason.
bool output_failed = false;
int output_error = 0;  // errno of the first failed WriteOutput
}  // namespace

bool WriteOutput(const void* data, size_t size) {
  if (output_failed || std::ferror(stdout)) return false;
  // Cleared so that a value left by an earlier call is not recorded as the reason of this failure.
  errno = 0;
  if (platform::WriteStream(stdout, data, size)) return true;
  output_failed = true;
  output_error = errno;
  return false;
}

void PrintLine(const std::string& line) {
  WriteOutput(line.data(), line.size());
  WriteOutput("\n", 1);
}

// Leaves the failure state of standard output alone, so FinishOutput can still report through it
// after a write has failed.
void PrintErrorLine(const std::string& line) {
  const std::string text = line + "\n";
  platform::WriteStream(stderr, text.data(), text.size());
}

int FinishOutput(int status) {
  errno = 0;
  // The flush stands first so that the short-circuit cannot skip it: bytes still in the buffer may
  // fail only now.
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) || output_failed;
  if (!failed) return status;
  // The flush's own errno wins; when it set none, the reason kept by WriteOutput is used. With
  // neither, the message goes out without a reason.
  const int err = errno ? errno : output_error;
  std::string message = "Cannot write to standard output";
  if (err) message += ". " + platform::ErrorText(err);
  PrintErrorLine(ErrorReportText(message));
  return 2;
}

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
  // The password is the file's first line, without its line end.
  FILE* in = platform::OpenFile(path, "rb");
  if (!in) {
    error = "Cannot open file \"" + path + "\". " + std::strerror(errno);
    return false;
  }
  // Editors mark UTF-8 with a byte-order mark, and save "Unicode" as UTF-16
  // after one: the mark is no part of the password.
  std::string bytes;
  char buf[4096];
  // Reads blocks until one brings an LF or the file ends, so bytes may hold more than the first
  // line, and a file without an LF is read whole.
  for (size_t n; bytes.find('\n') == std::string::npos && (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
    bytes.append(buf, n);
  password.clear();
  if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
    const bool big = bytes[0] == '\xFE';
    std::u16string units;
    // In UTF-16 a 0x0A byte may be half of another character, or the block may end between the two
    // bytes of the LF, so the loop above can stop too early. The rest is read here, up to 1 MiB in
    // all.
    for (int c; bytes.size() < 1 << 20 && (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<char>(c));
    // Starts after the two mark bytes and takes whole pairs; an odd last byte is ignored. FE FF 00
    // 41 00 0A gives 0x0041, then 0x000A ends the line: "A".
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
      const char16_t u = static_cast<char16_t>(big ? b0 << 8 | b1 : b1 << 8 | b0);
      if (u == u'\n') break;
      units.push_back(u);
    }
    password = WideToUtf8(units);
  } else {
    const size_t from = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Without an LF, find returns npos and the count is huge; substr cuts it to the end of the
    // text. With a mark, two letters and an LF, from is 3, the LF is at 5 and the count is 2.
    password = bytes.substr(from, bytes.find('\n', from) - from);
  }
  // The stream's error flag has to be read before fclose ends the stream. On failure password may
  // already hold a part of the line.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    error = "Cannot read file \"" + path + "\"";
    return false;
  }
  // The first line of a CRLF file still ends in CR in both branches, because the file is opened in
  // binary mode. An empty first line is no error: it gives an empty password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

// The result fits an else-if chain: 0 lets the caller try its next branch, while 1 and -1 both
// enter this one, where the caller must test for -1. When the option is given twice, the later
// value replaces the earlier.
int TakePasswordOption(const std::vector<std::string>& args, size_t& i, std::string& password) {
  const std::string& a = args[i];
  if (a != "--password" && a != "--password-file") return 0;
  if (i + 1 >= args.size()) {
    PrintErrorLine(a + " needs a value");
    return -1;
  }
  // Leaves i on the value, so the caller's own ++i moves on to the next option. The value is taken
  // as it is, even when it starts with '-'.
  const std::string& value = args[++i];
  if (a == "--password") {
    password = value;
    return 1;
  }
  std::string error;
  if (!ReadPasswordFile(value, password, error)) {
    PrintErrorLine(ErrorReportText(error));
    return -1;
  }
  return 1;
}
