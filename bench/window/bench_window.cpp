// The window with 100,000 failing rows: how long the check takes to list
// them, and how long the window takes to handle scrolling and resizing once
// they are listed. Then, with --during FILE (a workbook of a million rows
// such as bench/data/rows1m.xlsx), how the window answers while the check
// runs: every 20 ms it is repainted and resized, and the figures are the
// longest wait for such a tick and the longest repaint. --during N checks an
// in-memory sheet of N rows that all fail instead, so that the window takes
// N listed rows meanwhile. Run under any Qt platform (offscreen in the
// benchmark script); wall clock.
//
//   bench_window [ROWS] [--during FILE|N]...
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/window/main_form.h"
#include "tests/memory_workbook.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Every row fails: a one-character name, a bad ID check character, a 110 number.
TMemoryBook FailingRows(int rows) {
  TMemoryBook::Rows data{{"姓名", "身份证号码", "手机号码"}};
  for (int i = 0; i < rows; ++i)
    data.push_back({"张", "11010519491231" + std::to_string(1000 + i % 9000), std::to_string(11000000000LL + i)});
  return TMemoryBook(data);
}

// Checks the file (or N failing rows) in a fresh window and measures the
// window meanwhile.
void MeasureDuring(const std::string& config, const std::string& file) {
  TMainForm form(config);
  form.SetMessageSink([](bool, const QString&) {});
  std::unique_ptr<TMemoryBook> book;
  if (!file.empty() && std::all_of(file.begin(), file.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    book = std::make_unique<TMemoryBook>(FailingRows(std::atoi(file.c_str())));
    form.SetWorkbookOpener([&](const std::string&) { return book->Open(); });
  }
  form.SetSelection({QString::fromStdString(book ? "/in/" + file + "_rows.xls" : file)});
  form.show();
  QApplication::processEvents();

  std::vector<double> gaps, paints;  // of the ticks while the check runs
  double after = 0;                   // the tick that saw the check over: the list shown whole
  QElapsedTimer since;
  QTimer tick;
  tick.setInterval(20);
  int step = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const double gap = double(since.nsecsElapsed()) / 1e6;
    if (!form.IsRunning()) {
      after = std::max(after, gap);
      since.restart();
      return;
    }
    gaps.push_back(gap);
    form.resize(900 + (step % 2) * 200, 600 + (step % 3) * 50);
    ++step;
    QElapsedTimer paint;
    paint.start();
    form.repaint();
    paints.push_back(double(paint.nsecsElapsed()) / 1e6);
    since.restart();
  });
  const auto start = TClock::now();
  form.btnOk->click();
  since.start();
  tick.start();
  form.WaitForRun();
  for (QElapsedTimer wait; !wait.isValid() || wait.elapsed() < 50;) {  // the tick after the end
    if (!wait.isValid()) wait.start();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  tick.stop();
  const double runMs = MsSince(start);
  // A tick waits at most its interval plus whatever held the window's thread.
  double worst = 0;
  for (size_t i = 0; i < gaps.size(); ++i) worst = std::max(worst, gaps[i] + paints[i]);
  std::printf("window during a check of %s (%.1f s, %lld rows listed): %zu repaints, longest wait for a repaint "
              "%.0f ms (99th percentile %.0f ms; 20 ms ticks), longest repaint %.1f ms; the end (list sized and "
              "shown whole) %.0f ms\n",
              book ? (file + " failing rows").c_str() : std::filesystem::path(file).filename().string().c_str(),
              runMs / 1000, (long long)form.Results().TotalRows(), gaps.size(), worst, Percentile(gaps, 0.99),
              paints.empty() ? 0.0 : *std::max_element(paints.begin(), paints.end()), after);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int rows = 100000;
  std::vector<std::string> during;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--during") == 0 && i + 1 < argc)
      during.push_back(argv[++i]);
    else
      rows = std::atoi(argv[i]);
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pc_bench_window";
  std::filesystem::create_directories(dir);
  const std::string config = (dir / "Config.ini").string();
  std::ofstream(config) << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=-1\n";

  const TMemoryBook book = FailingRows(rows);

  {
    TMainForm form(config);
    form.SetMessageSink([](bool, const QString&) {});
    form.SetWorkbookOpener([&](const std::string&) { return book.Open(); });
    form.SetSelection({"/in/roster.xls"});
    form.show();
    QApplication::processEvents();

    auto start = TClock::now();
    form.btnOk->click();
    form.WaitForRun();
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
  }
  for (const std::string& d : during) MeasureDuring(config, d);
  std::filesystem::remove_all(dir);
  return 0;
}
