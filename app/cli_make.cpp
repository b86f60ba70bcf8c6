/*
 * Turns the command line of make into a TMakeRequest and leaves the writing of the submission
 * files to MakeSubmissionFiles. Options are parsed first, then the settings are read and their
 * code page set, and only then are workbooks opened, through a TRunPasswords that carries the
 * given password. Paths of written files go to standard output and messages to standard error; the
 * exit status is 0, 1 when MakeSubmissionFiles returns false, or 2 on an error.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/settings.h"
#include "platform/platform.h"
#include "app/submission_file.h"
#include "workbook/codepage.h"
#include "workbook/unicode.h"

int CmdMake(const std::vector<std::string>& args) {
  bool title = true, optionsDone = false;
  std::string config, area;
  bool haveArea = false;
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
    } else if (a == "--area" && i + 1 < args.size()) {
      area = args[++i];
      // Kept apart from the text so that an empty --area value still replaces the settings' area
      // code.
      haveArea = true;
    } else if (a == "--config" && i + 1 < args.size()) {
      config = args[++i];
    } else if (const int taken = TakePasswordOption(args, i, password)) {
      // When 1 comes back, i already stands on the option's value.
      if (taken < 0) return 2;
    } else {
      PrintErrorLine("make: unknown option \"" + a + "\"");
      PrintErrorLine("Usage: personnel-checker make [--no-title] [--area CODE] [--config FILE] [--password PW | --password-file FILE] FILE...");
      return 2;
    }
  }
  if (int err = config.empty() ? 0 : platform::CheckReadable(config)) {
    PrintErrorLine(ErrorReportText("Cannot open file \"" + config + "\". " + platform::ErrorText(err)));
    return 2;
  }
  const std::string settingsPath = config.empty() ? ConfigFilePath() : config;
  TSettings settings = ReadSettings(settingsPath);
  SetAnsiCodePage(settings.CodePage);

  TMakeRequest request;
  request.Files = files;
  request.AreaCode = Utf8ToWide(haveArea ? area : settings.AreaCode);
  request.HasTitle = title;
  TRunPasswords passwords(Utf8ToWide(password));
  try {
    // Standard output lists the files written, one a line, for a script to
    // pick up; messages go to standard error.
    const bool done = MakeSubmissionFiles(
        request, settings, settingsPath, [&](const std::string& path) { return passwords.Open(path); },
        [](const WideString& m) { PrintErrorLine(WideToUtf8(m)); },
        [](const std::string& path) {
          PrintLine(path);
          // Flushed per file, so a reader of a pipe gets each path at once and the paths keep
          // their place among the messages on standard error.
          std::fflush(stdout);
        });
    return FinishOutput(done ? 0 : 1);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    PrintErrorLine(ErrorReportText(e.what()));
    return 2;
  }
}
