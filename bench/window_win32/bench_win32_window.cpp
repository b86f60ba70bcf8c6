// The Windows window with 100,000 failing rows: how long the check takes to
// list them (from the click to the list filled, columns fitted and the
// final message shown), and how long the window then takes per scroll step
// and per resize; then, during a check of a million rows, the longest time
// the window's thread was busy between two looks at its messages (what a
// clerk waits for a repaint). Under Wine with the null graphics driver
// (bench/window_win32/run.sh); wall clock, milliseconds.
//
//   bench_win32_window [ROWS [LONG_ROWS]]
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/window/win32/main_window.h"
#include "platform/windows_text.h"
#include "tests/memory_workbook.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Every row fails: a one-character name, a bad ID check character, a 110 number.
TMemoryBook::Rows FailingRows(int rows) {
  TMemoryBook::Rows data{{"姓名", "身份证号码", "手机号码"}};
  for (int i = 0; i < rows; ++i)
    data.push_back({"张", "11010519491231" + std::to_string(1000 + i % 9000), std::to_string(11000000000LL + i)});
  return data;
}

// Handles the waiting messages; the longest any one of them took (a repaint
// waits at most that long behind it).
double Pump() {
  double longest = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    const auto start = TClock::now();
    DispatchMessageW(&msg);
    longest = std::max(longest, MsSince(start));
  }
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pc_bench_win32_window";
  std::filesystem::create_directories(dir);
  const std::string config = platform::Utf8((dir / "Config.ini").wstring());
  std::ofstream(dir / "Config.ini") << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=-1\n";

    const int longRows = argc > 2 ? std::atoi(argv[2]) : 1000000;
  TMemoryBook book(FailingRows(rows));

  TWindowSeams seams;
  seams.Message = [](bool, const std::wstring&) {};
  seams.Opener = [&](const std::string&, TRowFeed*) { return book.Open(); };
  TWin32MainForm form(config, seams);
  if (!form.Create(SW_SHOWNORMAL)) return 2;
  form.SetSelection({"C:\\in\\roster.xls"});
  Pump();

  auto start = TClock::now();
  SendMessageW(form.btnOk, BM_CLICK, 0, 0);
  if (!form.WaitForCheck(600000)) return 2;
  UpdateWindow(form.List);
  const double listMs = MsSince(start);
  const size_t lines = size_t(ListView_GetItemCount(form.List));

  const int scrolls = 200;
  start = TClock::now();
  for (int i = 0; i < scrolls; ++i) {
    ListView_Scroll(form.List, 0, (i % 2 ? -1 : 1) * 4000);
    UpdateWindow(form.List);
  }
  const double scrollMs = MsSince(start) / scrolls;

  const int resizes = 50;
  start = TClock::now();
  for (int i = 0; i < resizes; ++i) {
    SetWindowPos(form.Handle(), nullptr, 0, 0, 1000 + (i % 2) * 200, 700, SWP_NOZORDER | SWP_NOMOVE);
    UpdateWindow(form.Handle());
  }
  const double resizeMs = MsSince(start) / resizes;

  std::printf("rows %d  lines %zu  listed in %.0f ms  scroll %.2f ms/step  resize %.2f ms\n", rows, lines, listMs,
              scrollMs, resizeMs);

  // The long check: the window's thread waits for its messages and handles
  // them; the longest one message kept it busy is the stall.
  if (longRows > 0) {
    TMemoryBook big(FailingRows(longRows));
    book = std::move(big);
    SendMessageW(form.btnOk, BM_CLICK, 0, 0);
    double stall = 0;
    int looks = 0;
    start = TClock::now();
    while (form.Running()) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      stall = std::max(stall, Pump());
      ++looks;
    }
    std::printf("rows %d  checked in %.0f ms  longest message %.0f ms in %d looks\n", longRows, MsSince(start),
                stall, looks);
  }
  CoUninitialize();
  return lines == size_t(rows) + 1 ? 0 : 1;
}
