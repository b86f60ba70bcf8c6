// The window with 100,000 failing rows: how long the check takes to list
// them, and how long the window takes to handle scrolling and resizing once
// they are listed. Run under any Qt platform (offscreen in the benchmark
// script); the figures are per event, wall clock.
//
//   bench_window [ROWS]
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/window/main_form.h"
#include "tests/memory_workbook.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pc_bench_window";
  std::filesystem::create_directories(dir);
  const std::string config = (dir / "Config.ini").string();
  std::ofstream(config) << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=-1\n";

  // Every row fails: a one-character name, a bad ID check character, a 110 number.
  TMemoryBook::Rows data{{"姓名", "身份证号码", "手机号码"}};
  for (int i = 0; i < rows; ++i)
    data.push_back({"张", "11010519491231" + std::to_string(1000 + i % 9000), std::to_string(11000000000LL + i)});
  TMemoryBook book(data);

  TMainForm form(config);
  form.SetMessageSink([](bool, const QString&) {});
  form.SetWorkbookOpener([&](const std::string&) { return book.Open(); });
  form.SetSelection({"/in/roster.xls"});
  form.show();
  QApplication::processEvents();

  auto start = TClock::now();
  form.btnOk->click();
  QApplication::processEvents();
  const double listMs = MsSince(start);

  QScrollBar* bar = form.List->verticalScrollBar();
  const int scrolls = 200;
  start = TClock::now();
  for (int i = 0; i < scrolls; ++i) {
    bar->setValue(int(int64_t(bar->maximum()) * i / scrolls));
    form.List->viewport()->repaint();
    QApplication::processEvents();
  }
  const double scrollMs = MsSince(start) / scrolls;

  const int resizes = 40;
  start = TClock::now();
  for (int i = 0; i < resizes; ++i) {
    form.resize(800 + (i % 2) * 400, 500 + (i % 3) * 150);
    form.repaint();
    QApplication::processEvents();
  }
  const double resizeMs = MsSince(start) / resizes;

  std::printf("window with %d failing rows: listed in %.0f ms; scroll %.2f ms per step; resize %.2f ms per step\n",
              rows, listMs, scrollMs, resizeMs);
  std::filesystem::remove_all(dir);
  return 0;
}
