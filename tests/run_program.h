// Starts the built program (PC_EXE) with arguments, collects its standard
// output and exit status. On Windows the program is started directly (under
// Wine when the tests run there), elsewhere through the shell.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef _WIN32
inline long TestProcessId() { return long(GetCurrentProcessId()); }
#else
inline long TestProcessId() { return long(getpid()); }
#endif

// Where the program's standard error goes: to the caller's own, into TProgramRun::out together
// with standard output, or nowhere.
enum TStderrMode { seKeep, seMerge, seDrop };

struct TProgramRun {
  // Stays -1 until an exit status has been obtained, for instance when the program could not be
  // started.
  int status = -1;
  std::string out;
};

#ifdef _WIN32
inline std::wstring TestWide(const std::string& s) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted,
  // and an empty string gives an empty result.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

// Quoting that CommandLineToArgvW and the C runtime undo.
inline std::wstring QuoteArgument(const std::wstring& a) {
  // An empty argument still needs its quotes, or it would vanish from the command line.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
    } else {
      // Backslashes count as escapes only before a quote. The run is already in q, so slashes + 1
      // more double it and escape the quote: one backslash and a quote become three backslashes
      // and a quote.
      if (c == L'"') q.append(slashes + 1, L'\\');
      slashes = 0;
    }
    q.push_back(c);
  }
  // A run at the end is doubled, or its last backslash would escape the closing quote.
  q.append(slashes, L'\\');
  return q + L"\"";
}

inline TProgramRun RunProgram(const std::vector<std::string>& args, TStderrMode err = seKeep) {
  TProgramRun r;
  std::wstring exe = TestWide(PC_EXE);
  std::wstring cmd = QuoteArgument(exe);
  for (const std::string& a : args) cmd += L" " + QuoteArgument(TestWide(a));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return r;
  // Both ends were created inheritable through sa; only the write end is meant for the child.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // STARTF_USESTDHANDLES replaces all three handles, so those not redirected have to be passed on
  // explicitly.
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = err == seMerge ? writeEnd : err == seDrop ? nul : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to the command line, hence the mutable buffer. Handle inheritance
  // must be on for the pipe to reach the child.
  BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // Must happen before the read loop: the pipe reports its end only when the last write handle is
  // closed, so keeping this one open would block forever.
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (started) {
    char buf[4096];
    DWORD n;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) r.out.append(buf, n);
    // Waiting comes after reading to the end, since a child facing a full pipe would never exit.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code)) r.status = int(code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(readEnd);
  return r;
}
#else
inline std::string QuoteArgument(const std::string& a) {
  std::string q = "'";
  // Nothing is special inside single quotes except the quote itself, which closes the string, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command line.
inline TProgramRun RunShell(const std::string& cmd) {
  TProgramRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline TProgramRun RunProgram(const std::vector<std::string>& args, TStderrMode err = seKeep) {
  std::string cmd = QuoteArgument(PC_EXE);
  for (const std::string& a : args) cmd += " " + QuoteArgument(a);
  // The redirections are added unquoted so that the shell acts on them; popen itself collects
  // standard output only.
  if (err == seMerge) cmd += " 2>&1";
  if (err == seDrop) cmd += " 2>/dev/null";
  return RunShell(cmd);
}
#endif
