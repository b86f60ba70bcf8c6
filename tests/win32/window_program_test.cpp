// The window program itself, as a clerk starts it: a portable copy with its
// Config.ini, started with a workbook to preselect.
#include <fstream>

#include "platform/windows_text.h"
#include "tests/win32/window_test_support.h"

namespace win32_test {
namespace {

using ProgramTest = WindowTest;

// The subsystem field of an executable's optional header.
int Subsystem(const fs::path& exe) {
  std::ifstream in(exe, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(head.data() + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem;
}

// Waits for a started program to end; its exit status.
DWORD Finish(PROCESS_INFORMATION& process) {
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

struct TFound {
  DWORD process;
  HWND window;
};

bool Start(const fs::path& exe, const std::string& file, const fs::path& dir, PROCESS_INFORMATION& process) {
  std::wstring command = L"\"" + exe.wstring() + L"\" \"" + platform::Wide(file) + L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  return CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.wstring().c_str(), &start,
                        &process);
}

TEST_F(ProgramTest, OpensItsWindowWithTheFileItWasGivenWithinTwoSecondsAndKeepsToOneWindow) {
  // No window of this process may take the program's files.
  form_.reset();
  const fs::path exe = dir_ / L"personnel-checker.exe";
  fs::copy_file(platform::Wide(PC_WINDOW_EXE), exe);
  std::ofstream(dir_ / "Config.ini") << kConfig;
  // No console comes up: the program is a window program.
  EXPECT_EQ(Subsystem(exe), IMAGE_SUBSYSTEM_WINDOWS_GUI);

  PROCESS_INFORMATION process{};
  const ULONGLONG begin = GetTickCount64();
  ASSERT_TRUE(Start(exe, TestData("personnel_sample.xls"), dir_, process));
  TFound found{process.dwProcessId, nullptr};
  while (!found.window && GetTickCount64() - begin < 10000) {
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* f = reinterpret_cast<TFound*>(p);
          DWORD owner = 0;
          GetWindowThreadProcessId(w, &owner);
          wchar_t cls[64] = {};
          GetClassNameW(w, cls, 64);
          if (owner != f->process || wcscmp(cls, L"PersonnelCheckerMain") != 0 || !IsWindowVisible(w)) return TRUE;
          f->window = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (!found.window) Sleep(20);
  }
  const ULONGLONG opened = GetTickCount64() - begin;
  ASSERT_TRUE(found.window);
  EXPECT_LT(opened, 2000u);
  wchar_t caption[64] = {};
  GetWindowTextW(found.window, caption, 64);
  EXPECT_STREQ(caption, L"人员信息校验程序");
  // The workbook is preselected in the file list.
  HWND files = nullptr;
  EnumChildWindows(
      found.window,
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[32] = {};
        GetClassNameW(w, cls, 32);
        if (_wcsicmp(cls, L"ListBox") != 0) return TRUE;
        *reinterpret_cast<HWND*>(p) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&files));
  ASSERT_TRUE(files);
  EXPECT_EQ(SendMessageW(files, LB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(files, LB_GETTEXTLEN, 0, 0), LRESULT(wcslen(L"personnel_sample.xls")));

  // A second start hands its workbook to this window and ends.
  PROCESS_INFORMATION second{};
  ASSERT_TRUE(Start(exe, TestData("personnel_sample.xlsx"), dir_, second));
  EXPECT_EQ(Finish(second), 0u);
  EXPECT_EQ(SendMessageW(files, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(files, LB_GETTEXTLEN, 1, 0), LRESULT(wcslen(L"personnel_sample.xlsx")));

  PostMessageW(found.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(Finish(process), 0u);
  // It kept its frame in the Config.ini beside it.
  EXPECT_TRUE(ReadSettings(U8(dir_ / "Config.ini")).Window.IsSet());
}

}  // namespace
}  // namespace win32_test
