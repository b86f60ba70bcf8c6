// Every fixture workbook, cut short or with bytes flipped inside a worksheet
// part, either fails with an error or gives exactly the check result of the
// whole file: a damaged file never gives another answer without an error.
#include <gtest/gtest.h>
#include "tests/run_program.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/check_result.h"
#include "xlsx/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Where the packed data of a package's first worksheet part lies.
std::pair<size_t, size_t> SheetData(const std::string& bytes) {
  TXLSZipArchive z;
  std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  z.LoadFromStream(data);
  for (int i = 0; i < z.Count(); ++i)
    if (z.GetName(i).rfind("xl/worksheets/sheet", 0) == 0) {
      TZipEntryData d = z.Locate(i);
      return {static_cast<size_t>(d.Packed.data() - data.data()), d.Packed.size()};
    }
  return {0, 0};
}

}  // namespace

TEST(DamagedFiles, CutOrFlippedFixturesFailOrCheckTheSame) {
  std::vector<fs::path> files;
  for (const char* dir : {PC_TEST_DATA, PC_TEST_DATA "/xlsx"})
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      if (ext == ".xls" || ext == ".xlsx") files.push_back(e.path());
    }
  ASSERT_GE(files.size(), 15u);
  const fs::path tmp = fs::temp_directory_path() / ("pc_damaged_" + std::to_string(TestProcessId()));
  fs::create_directories(tmp);
  int refused = 0, same = 0;
  for (const fs::path& f : files) {
    const std::string whole = ReadAll(f), name = f.filename().string();
    const std::string want = CheckResult(f.string());
    ASSERT_EQ(want.rfind("ERROR", 0), std::string::npos) << name << ": " << want;
    std::vector<std::pair<std::string, std::string>> variants;  // what, bytes
    const size_t n = whole.size();
    for (size_t cut : {size_t{4}, size_t{30}, n / 8, n / 4, n * 3 / 8, n / 2, n * 5 / 8, n * 3 / 4, n * 7 / 8,
                       n - 100, n - 22, n - 1})
      variants.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut)});
    // Worksheet parts of a package carry a CRC-32. The records of an .xls
    // carry no check: a flipped byte in a cell's text is other text there.
    if (f.extension() == ".xlsx") {
      auto [at, size] = SheetData(whole);
      ASSERT_GT(size, 16u) << name;
      for (size_t k = 0; k < 6; ++k) {
        std::string b = whole;
        size_t pos = at + size * (2 * k + 1) / 12;
        b[pos] = static_cast<char>(b[pos] ^ (1 << k));
        variants.push_back({"bit " + std::to_string(k) + " flipped at " + std::to_string(pos), b});
      }
    }
    for (const auto& [what, bytes] : variants) {
      const fs::path p = tmp / name;
      std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
      const std::string got = CheckResult(p.string());
      if (got.rfind("ERROR " + name + ": ", 0) == 0) {
        ++refused;
        continue;
      }
      ++same;
      EXPECT_EQ(got, want) << name << ", " << what;
    }
  }
  fs::remove_all(tmp);
  EXPECT_GT(refused, 0);
  RecordProperty("refused", refused);
  RecordProperty("same", same);
}
