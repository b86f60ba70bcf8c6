// The toolkit-free core a window draws: a run on a worker thread through
// TRunDriver into a TResultList, files that cannot be checked, cancel, and
// the password hand-off to the window's thread.
#include "app/run_driver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "app/tsv_listener.h"
#include "tests/memory_workbook.h"
#include "tests/run_program.h"
#include "workbook/unicode.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const WideString& s) { return WideToUtf8(s); }

// The window's side: wakes counted, Pump called on this thread until the
// run is over, password questions answered from a list.
struct TWindow {
  TResultList list;
  std::mutex mu;
  std::condition_variable cv;
  int wakes = 0;
  TRunDriver driver{list, [this] {
                      std::lock_guard<std::mutex> lock(mu);
                      ++wakes;
                      cv.notify_all();
                    }};
  std::vector<std::optional<WideString>> answers;
  std::vector<std::string> asked;
  int batchesWithRows = 0;

  // Runs the message loop until the run is finished.
  void Loop() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return wakes > 0; });
        wakes = 0;
      }
      const TRunDriver::TPumpResult r = driver.Pump();
      if (r.ListChanged && list.TakeViewChange().Any) ++batchesWithRows;
      if (r.PasswordAsked) {
        asked.push_back(driver.PasswordPath());
        std::optional<WideString> answer;
        if (!answers.empty()) {
          answer = answers.front();
          answers.erase(answers.begin());
        }
        driver.AnswerPassword(answer);
      }
      if (r.Finished) return;
    }
  }
};

TCheckOptions SampleOptions() {
  TCheckOptions o;
  o.UserNameCol = 0;
  o.IdCardCol = 1;
  o.MobileCol = 2;
  o.MaxRow = 500;
  return o;
}

const char kSample[] = PC_TEST_DATA "/personnel_sample.xlsx";
const char kEncrypted[] = PC_TEST_DATA "/encrypted/officecrypto_agile_secret.xlsx";

}  // namespace

// A good, a damaged, a missing, an encrypted file whose prompt is cancelled
// and a good file: the run goes on, each bad file gets its group saying why,
// and the good files list exactly what a run on one thread lists.
TEST(RunDriver, BadFilesGetGroupsAndTheRunGoesOn) {
  const fs::path dir = fs::temp_directory_path() / ("pc_driver_" + std::to_string(TestProcessId()));
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  // The name as UTF-8 (a narrow literal would be read in the C library's
  // code page by the MinGW runtime's paths).
  const fs::path name(u8"人员.xlsx");
  fs::copy_file(kSample, dir / "a" / name, fs::copy_options::overwrite_existing);
  fs::copy_file(kSample, dir / "b" / name, fs::copy_options::overwrite_existing);
  {
    std::ifstream in(kSample, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "damaged.xlsx", std::ios::binary) << bytes.substr(0, 30);
  }
  const std::vector<std::string> files = {(dir / "a" / name).string(), (dir / "damaged.xlsx").string(),
                                          (dir / "missing.xlsx").string(), kEncrypted,
                                          (dir / "b" / name).string()};
  TWindow w;
  w.answers = {std::nullopt};  // the clerk cancels the prompt
  w.driver.Start(files, SampleOptions());
  EXPECT_TRUE(w.driver.Running());
  w.Loop();
  EXPECT_FALSE(w.driver.Running());
  ASSERT_EQ(w.asked, std::vector<std::string>{kEncrypted});

  const TResultList& l = w.list;
  ASSERT_EQ(l.GroupCount(), 5);
  const char* explanations[] = {"", "文件已损坏：无法按 Excel 工作簿读取", "文件不存在", "加密文件，未输入密码", ""};
  for (int g = 0; g < 5; ++g) {
    EXPECT_EQ(l.Group(g).Path, files[size_t(g)]);
    EXPECT_EQ(U8(l.Group(g).Explanation), explanations[g]) << g;
    EXPECT_EQ(l.Group(g).Problem == fpNone, explanations[g][0] == 0) << g;
    EXPECT_EQ(l.RowCount(g), l.Group(g).Problem == fpNone ? 7 : 0) << g;
  }
  EXPECT_EQ(U8(l.Group(3).Detail), "File is encrypted. Password required.");
  EXPECT_NE(U8(l.Group(2).Detail).find("Cannot open file"), std::string::npos);
  // Same-named files show their folders; the others do not.
  EXPECT_TRUE(l.FolderShown(0));
  EXPECT_TRUE(l.FolderShown(4));
  EXPECT_FALSE(l.FolderShown(1));
  EXPECT_EQ(U8(l.HeadingText(0)), "人员.xlsx（" + (dir / "a").string() + "）　7 行有误");
  EXPECT_EQ(U8(l.HeadingText(2)), "missing.xlsx　未校验：文件不存在");
  EXPECT_EQ(U8(l.HeadingToolTip(3)), std::string(kEncrypted) + "\nFile is encrypted. Password required.");

  const TRunStats& st = l.Stats();
  EXPECT_EQ(st.FilesChecked, 2);
  EXPECT_EQ(st.FilesUnreadable, 3);
  EXPECT_EQ(st.RowsListed, 14);
  EXPECT_EQ(U8(l.SummaryText()), "共校验 2 个文件，检查 18 行，列出 14 行；3 个文件读取失败，未校验。");
  EXPECT_EQ(U8(l.FinalMessage()), "发现错误！请改正后重新校验。\r\n有 3 个文件未能校验，原因见列表中该文件的说明。");

  // The rows are those of the run on one thread, in its order.
  std::vector<std::string> want;
  TTsvListener tsv([&](const std::string& line) {
    if (line.rfind("ROW\t", 0) == 0) want.push_back(line.substr(line.find('\t', 4)));
  });
  TVerificationRun sync([](const std::string& p) { return OpenWorkbookFile(p); });
  sync.Run({kSample}, SampleOptions(), tsv);
  for (int g : {0, 4})
    for (int r = 0; r < l.RowCount(g); ++r) {
      const TResultRow& row = l.Row(g, r);
      std::string flags;
      std::string line = "\t" + U8(row.Texts[rcRow]) + "\t" + U8(row.Texts[rcName]) + "\t" +
                         U8(row.Texts[rcIdCard]) + "\t" + U8(row.Texts[rcMobile]) + "\t";
      static const char* const kNames[rcCount] = {"", "name", "id", "mobile"};
      for (int c = rcName; c < rcCount; ++c)
        if (row.Failed[c]) flags += (flags.empty() ? "" : ",") + std::string(kNames[c]);
      EXPECT_EQ(line + flags, want[size_t(r)]) << g << " " << r;
    }
  // The view: five headings and the rows of the two good files.
  EXPECT_EQ(l.EntryCount(), 5u + 14u);
  EXPECT_TRUE(l.Entry(0).Heading);
  EXPECT_EQ(l.Entry(8).Group, 1);
  EXPECT_TRUE(l.CellFailed(8, 0));
  fs::remove_all(dir);
}

// Cancel stops after the current file; the list keeps what was found.
TEST(RunDriver, CancelStopsAfterTheCurrentFile) {
  std::map<std::string, TMemoryBook> books;
  books["a.xls"] = TMemoryBook({{"t"}, {"张", "123456199001011233", ""}});
  books["b.xls"] = books["a.xls"];
  books["c.xls"] = books["a.xls"];
  std::mutex mu;
  std::condition_variable cv;
  bool opened = false, release = false;
  TWindow w;
  w.driver.SetOpener([&](const std::string& path) {
    if (path == "a.xls") {
      std::unique_lock<std::mutex> lock(mu);
      opened = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    return books.at(path).Open();
  });
  TCheckOptions o = SampleOptions();
  o.MaxRow = -1;
  w.driver.Start({"a.xls", "b.xls", "c.xls"}, o);
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return opened; });
  }
  EXPECT_EQ(U8(w.driver.ProgressText()).rfind("正在校验第 1 个文件（共 3 个）：a.xls", 0), 0u)
      << U8(w.driver.ProgressText());
  w.driver.Cancel();
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  w.Loop();
  EXPECT_EQ(w.list.GroupCount(), 1);
  EXPECT_EQ(w.list.RowCount(0), 1);
  EXPECT_TRUE(w.list.Stats().Cancelled);
  EXPECT_EQ(w.list.Stats().FilesSkipped, 2);
  EXPECT_EQ(U8(w.list.SummaryText()), "共校验 1 个文件，检查 1 行，列出 1 行；已取消，其后 2 个文件未校验。");
  EXPECT_EQ(U8(w.list.FinalMessage()), "发现错误！请改正后重新校验。\r\n校验已取消，2 个文件未校验。");

  // A new run starts over.
  w.driver.Start({"b.xls"}, o);
  w.Loop();
  EXPECT_EQ(w.list.GroupCount(), 1);
  EXPECT_FALSE(w.list.Stats().Cancelled);
}

// Many rows come in batches, not one wake per row; the list ends complete.
TEST(RunDriver, RowsArriveInBatches) {
  TMemoryBook::Rows rows{{"t"}};
  for (int i = 0; i < 20000; ++i) rows.push_back({"张", "", ""});
  TMemoryBook book(rows);
  TWindow w;
  w.driver.SetOpener([&](const std::string&) { return book.Open(); });
  TCheckOptions o = SampleOptions();
  o.MaxRow = -1;
  w.driver.Start({"many.xls"}, o);
  w.Loop();
  EXPECT_EQ(w.list.RowCount(0), 20000);
  EXPECT_EQ(w.list.EntryCount(), 20001u);
  // A batch is handed over at 4,096 rows, or after 40 ms at a multiple of
  // 256 rows: never row by row, however slow the machine.
  EXPECT_LE(w.batchesWithRows, 20000 / 256 + 1);
}
