// Verification run over workbooks built in memory through the workbook
// model: 125,000 to 1,000,000 data rows. The duplicate tests use hash sets,
// so the time per row stays flat as the row count grows.
//
//   bench_run [ROWS...]
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/verification_run.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
constexpr char kCheck[] = "10X98765432";

// A valid ID for each n: a 17-digit body from n and its check character.
std::u16string IdFor(uint64_t n) {
  char body[18];
  std::snprintf(body, sizeof body, "1101051990%07llu", static_cast<unsigned long long>(n % 10000000));
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += (body[i] - '0') * kWeights[i];
  std::string id = std::string(body) + kCheck[sum % 11];
  return std::u16string(id.begin(), id.end());
}

// Row r of the sample: every 50th row repeats an earlier ID, every 97th has a
// 110 mobile number, every 1000th an empty name; the rest pass.
std::unique_ptr<RAZEDuveVavedAR4> MakeBook(uint32_t rows) {
  auto book = std::make_unique<RAZEDuveVavedAR4>();
  TSheet* sheet = book->Sheet(0);
  sheet->IntWriteSSTString(0, 0, 15, u"姓名");
  sheet->IntWriteSSTString(1, 0, 15, u"身份证号码");
  sheet->IntWriteSSTString(2, 0, 15, u"手机号码");
  for (uint32_t r = 1; r <= rows; ++r) {
    if (r % 1000 != 0) sheet->IntWriteSSTString(0, r, 15, u"张三" + Utf8ToWide(std::to_string(r % 500)));
    sheet->IntWriteSSTString(1, r, 15, IdFor(r % 50 == 0 ? r / 2 : r));
    const double mobile = (r % 97 == 0 ? 11000000000.0 : 13000000000.0) + r;
    sheet->IntWriteNumber(2, r, 15, mobile);
  }
  sheet->SetLastCol(2);
  sheet->SetLastRow(rows);
  return book;
}

struct TCountingListener : TRunListener {
  size_t rows = 0;
  void ResetList(const std::array<WideString, rcCount>&) override {}
  void AddGroup(const TRunGroup&) override {}
  void AddRow(const TListedRow&) override { ++rows; }
  void RowsDone(bool) override {}
  void ShowMessage(const WideString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {125000, 250000, 500000, 1000000};
  // CPU time as well as wall time: on a shared machine the wall clock mostly
  // measures the neighbours.
  std::printf("%10s %10s %10s %10s %14s\n", "rows", "listed", "wall ms", "cpu ms", "cpu ns per row");
  for (uint32_t n : sizes) {
    std::unique_ptr<RAZEDuveVavedAR4> book = MakeBook(n);
    TVerificationRun run([&](const std::string&) { return WrapWorkbook(std::move(book)); });
    TCheckOptions options{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};
    TCountingListener listener;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    run.Run({"bench.xls"}, options, listener);
    const double cpu = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%10u %10zu %10.1f %10.1f %14.1f\n", n, listener.rows, ms, cpu, cpu * 1e6 / n);
  }
  return 0;
}
