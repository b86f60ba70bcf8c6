// Throughput of the .xlsx hot path on a generated worksheet of 1,000,000
// rows x 3 cells: inflation alone, inflation + tokenizer, inflation +
// element tree (cells and rows consumed as the worksheet handler does), and
// the tokenizer alone over the inflated bytes. Figures are MB/s of XML per
// second of CPU time.
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/zip_builder.h"
#include "xlsx/xml_tree.h"
#include "xlsx/zip_archive.h"

namespace {

// With `prefixed`, every element carries the prefix "x:" bound to the
// SpreadsheetML namespace, as some writers do.
std::string MakeSheet(int rows, bool prefixed) {
  const char* x = prefixed ? "x:" : "";
  std::string s;
  s.reserve(static_cast<size_t>(rows) * 140 + 1024);
  s += std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<") + x +
       "worksheet xmlns" + (prefixed ? ":x" : "") + "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><" + x +
       "dimension ref=\"A1:C" + std::to_string(rows) + "\"/><" + x + "sheetData>";
  char buf[320];
  for (int r = 1; r <= rows; ++r) {
    int n = std::snprintf(buf, sizeof buf,
                          "<%srow r=\"%d\" spans=\"1:3\"><%sc r=\"A%d\" t=\"s\"><%sv>%d</%sv></%sc>"
                          "<%sc r=\"B%d\"><%sv>11010519%08d</%sv></%sc><%sc r=\"C%d\" s=\"1\"><%sv>1%010d</%sv></%sc></%srow>",
                          x, r, x, r, x, r % 5000, x, x, x, r, x, r * 7 % 100000000, x, x, x, r, x, r * 13, x, x, x);
    s.append(buf, n);
  }
  s += std::string("</") + x + "sheetData></" + x + "worksheet>";
  return s;
}

class TTokensOnly : public TXLSReadXML {
 public:
  size_t tags = 0;

 protected:
  void AddValue(std::string_view, std::string_view) override {}
  void BeginTag(std::string_view, std::string_view, bool) override { ++tags; }
};

class TTreeOnly : public TXLSReadExcelXMLStream {
 public:
  size_t cells = 0;

 protected:
  bool TagClosed(int id) override {
    if (id == xt_c) {
      ++cells;
      return true;
    }
    return id == xt_row;
  }
};

// CPU time of this thread: the build machine is shared, and wall time
// would mostly measure the other jobs.
double CpuNow() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

template <class F>
double Seconds(F&& f) {
  double t0 = CpuNow();
  f();
  return CpuNow() - t0;
}

}  // namespace

// bench_xml [ROWS] [--prefixed] [--tree-once]: --tree-once reads the sheet
// once through the element tree and nothing else, for counting instructions
// (valgrind --tool=callgrind) on a busy machine.
int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  bool prefixed = false, once = false;
  for (int i = 2; i < argc; ++i) {
    prefixed |= std::string(argv[i]) == "--prefixed";
    once |= std::string(argv[i]) == "--tree-once";
  }
  std::string xml = MakeSheet(rows, prefixed);
  if (once) {
    TSpanSource s(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    TTreeOnly t;
    t.ProcessDoc(s, "xl/worksheets/sheet1.xml");
    std::printf("%zu cells\n", t.cells);
    return 0;
  }
  TTestZip zip;
  zip.Add("xl/worksheets/sheet1.xml", xml);
  std::vector<uint8_t> package = zip.Build();
  TXLSZipArchive z;
  z.LoadFromStream(package);
  const TZipEntryData entry = z.Locate(z.Find("xl/worksheets/sheet1.xml"));
  const double mb = xml.size() / 1e6;
  std::printf("worksheet: %d rows x 3 cells, %.1f MB of XML, %.1f MB deflated\n", rows, mb,
              entry.Packed.size() / 1e6);

  std::vector<uint8_t> window(256 * 1024);
  auto best = [](auto&& f) {
    double b = 1e9;
    for (int i = 0; i < 3; ++i) b = std::min(b, Seconds(f));
    return b;
  };
  double t_inflate = best([&] {
    TZipEntryStream s(entry);
    while (s.Fill(window.data(), window.size())) {
    }
  });
  size_t tags = 0;
  double t_tokens = best([&] {
    TZipEntryStream s(entry);
    TTokensOnly t;
    t.Read(s);
    while (t.GetTagNext()) {
    }
    tags = t.tags;
  });
  size_t cells = 0;
  double t_tree = best([&] {
    TZipEntryStream s(entry);
    TTreeOnly t;
    t.ProcessDoc(s, "xl/worksheets/sheet1.xml");
    cells = t.cells;
  });
  double t_tok_mem = best([&] {
    TSpanSource s(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    TTokensOnly t;
    t.Read(s);
    while (t.GetTagNext()) {
    }
  });
  double t_tree_mem = best([&] {
    TSpanSource s(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
    TTreeOnly t;
    t.ProcessDoc(s, "xl/worksheets/sheet1.xml");
  });
  std::printf("inflate only            %8.1f MB/s  (%.3f s)\n", mb / t_inflate, t_inflate);
  std::printf("inflate + tokenize      %8.1f MB/s  (%.3f s, %zu start tags)\n", mb / t_tokens, t_tokens, tags);
  std::printf("inflate + tree          %8.1f MB/s  (%.3f s, %zu cells)\n", mb / t_tree, t_tree, cells);
  std::printf("tokenize alone (memory) %8.1f MB/s  (%.3f s)\n", mb / t_tok_mem, t_tok_mem);
  std::printf("tree alone (memory)     %8.1f MB/s  (%.3f s)\n", mb / t_tree_mem, t_tree_mem);
  return 0;
}
