// The entry of personnel-checker.exe, the window program on Windows. It is a
// GUI-subsystem executable, so no console opens when a clerk double-clicks it.
// Words that are not commands are workbooks to preselect: "Open with" and a
// drop on the program's icon pass their full paths. A command (check, dump,
// make, --help, --version) runs as in personnel-checker-cli.exe, so that a
// script written for the command line keeps working with either program:
// output goes where the starter redirected it, else to the console of the
// program that started this one, and the exit status is the command's.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/window/win32/win32_window.h"
#include "platform/platform.h"

namespace {

bool HasHandle(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h && h != INVALID_HANDLE_VALUE;
}

// Points a standard stream without a handle at a file.
void Reopen(FILE* f, DWORD which, const char* name) {
  if (std::freopen(name, "w", f)) SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))));
}

// A window program gets no console. Streams its starter redirected (a file, a
// pipe) stay as they are; the others go to the starter's console, if it has
// one, else nowhere (a command started without any, from a scheduled task
// say, still runs and ends with its own exit status).
void UseStarterConsole() {
  const bool out = HasHandle(STD_OUTPUT_HANDLE), err = HasHandle(STD_ERROR_HANDLE);
  if (out && err) return;
  const char* target = AttachConsole(ATTACH_PARENT_PROCESS) ? "CONOUT$" : "NUL";
  if (!out) Reopen(stdout, STD_OUTPUT_HANDLE, target);
  if (!err) Reopen(stderr, STD_ERROR_HANDLE, target);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  platform::TuneHeap();
  std::vector<std::string> args = platform::Arguments(0, nullptr);
  if (!args.empty() && IsCommandWord(args[0])) {
    UseStarterConsole();
    platform::PrepareStandardStreams();
    return RunCommandLine(args);
  }
  if (!args.empty() && args[0] == "window") args.erase(args.begin());
  return RunWin32Window(args);
}
