// Model benchmark: fills one sheet as a reader of a 1,000,000-row personnel
// sheet would (three cells per row: two shared strings, one number; about
// 2.5 million distinct strings), then reads every cell's text the way a
// check does. Prints time, bytes per cell and per string, and peak RSS.
//
//   build/bench/model_store [ROWS]
#include <sys/resource.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "workbook/workbook.h"

namespace {

// Processor time of this process: on a shared machine wall time mostly
// measures the neighbours.
struct TClock {
  static TClock now() { return TClock{std::clock()}; }
  std::clock_t t;
};

double Seconds(TClock a, TClock b) { return static_cast<double>(b.t - a.t) / CLOCKS_PER_SEC; }

long PeakRssKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  RAZEDuveVavedAR4 book;
  TSheet* sheet = book.GetSheet(0);
  TSST2& sst = book.SST();
  long base_kb = PeakRssKb();

  // Names repeat (a few thousand distinct); IDs and mobile texts are unique.
  auto t0 = TClock::now();
  sst.BeginXML();
  char16_t name[3];
  std::u16string id(18, u'0');
  std::u16string mobile(11, u'0');
  uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (long r = 0; r < rows; ++r) {
    name[0] = static_cast<char16_t>(0x4E00 + next() % 100);
    name[1] = static_cast<char16_t>(0x4E00 + next() % 60);
    name[2] = static_cast<char16_t>(0x4E00 + next() % 30);
    sst.AddXML(std::u16string_view(name, 3));
    uint64_t v = next();
    for (int i = 0; i < 18; ++i, v /= 10) id[i] = static_cast<char16_t>(u'0' + v % 10);
    sst.AddXML(id);
    if (r % 2) {
      v = next();
      for (int i = 0; i < 11; ++i, v /= 10) mobile[i] = static_cast<char16_t>(u'0' + v % 10);
      sst.AddXML(mobile);
    }
  }
  auto t1 = TClock::now();
  size_t pos = 0;
  for (long r = 0; r < rows; ++r) {
    sheet->IntWriteSSTStringIndex(0, r, 21, static_cast<int64_t>(pos++));
    sheet->IntWriteSSTStringIndex(1, r, 21, static_cast<int64_t>(pos++));
    if (r % 2) sheet->IntWriteSSTStringIndex(2, r, 21, static_cast<int64_t>(pos++));
    else sheet->IntWriteNumber(2, r, 21, 13800000000.0 + static_cast<double>(r));
  }
  auto t2 = TClock::now();
  sheet->AfterFileRead();
  size_t store_bytes = sheet->FCells.MemoryBytes();
  size_t sst_bytes = sst.MemoryBytes();
  size_t strings = sst.Count();
  size_t cells = sheet->FCells.Count();

  auto t3 = TClock::now();
  size_t chars = 0;
  WideString cell;
  for (uint32_t r = 0; r <= sheet->LastRow(); ++r)
    for (int c = 0; c < 3; ++c) {
      cell.clear();
      sheet->AppendAsString(c, r, cell);
      chars += cell.size();
    }
  auto t4 = TClock::now();

  std::printf("rows %ld, cells %zu, distinct strings %zu, text chars read %zu\n", rows, cells, strings, chars);
  std::printf("CPU seconds:\n");
  std::printf("add strings   %.3f s\n", Seconds(t0, t1));
  std::printf("insert cells  %.3f s\n", Seconds(t1, t2));
  std::printf("read texts    %.3f s (%.1f ns per cell)\n", Seconds(t3, t4), Seconds(t3, t4) * 1e9 / (3.0 * rows));
  std::printf("cell store    %.1f MB, %.1f bytes per cell\n", store_bytes / 1e6,
              static_cast<double>(store_bytes) / static_cast<double>(cells));
  std::printf("string table  %.1f MB, %.1f bytes per string (text included)\n", sst_bytes / 1e6,
              static_cast<double>(sst_bytes) / static_cast<double>(strings));
  std::printf("peak RSS      %.1f MB (%.1f MB before filling)\n", PeakRssKb() / 1024.0, base_kb / 1024.0);
  return 0;
}
