#include "app/window_program.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "app/cli.h"
#include "platform/platform.h"
#include "platform/windows_text.h"

namespace {

const wchar_t kBlanks[] = L" \t";

// The command line after its first two words (the program and the command),
// as it was given: the window program then parses the workbooks' names
// exactly as this one did, quotes and backslashes included.
std::wstring_view AfterCommandWord(std::wstring_view line) {
  // The program's name ends at the closing quote, or unquoted at a blank.
  size_t end = line.empty() ? 0
               : line[0] == L'"' ? line.find(L'"', 1)
                                 : line.find_first_of(kBlanks);
  if (end == std::wstring_view::npos) return {};
  if (line[0] == L'"') ++end;
  line.remove_prefix(end);
  const size_t word = line.find_first_not_of(kBlanks);
  if (word == std::wstring_view::npos) return {};
  line.remove_prefix(word);
  for (std::wstring_view w : {std::wstring_view(L"window"), std::wstring_view(L"\"window\"")}) {
    if (line.substr(0, w.size()) == w && (line.size() == w.size() || line[w.size()] == L' ' || line[w.size()] == L'\t'))
      return line.substr(w.size());
  }
  return {};
}

}  // namespace

int StartWindowProgram() {
  const std::string exe = platform::ExecutablePath();
  const std::wstring program = platform::Wide(exe.substr(0, platform::FolderLength(exe)) + "personnel-checker.exe");
  std::wstring command = L"\"" + program + L"\"" + std::wstring(AfterCommandWord(GetCommandLineW()));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    PrintErrorLine(ErrorReportText("Cannot start \"" + platform::Utf8(program) + "\". " +
                                   platform::ErrorText(platform::LastSystemError())));
    return 2;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}
