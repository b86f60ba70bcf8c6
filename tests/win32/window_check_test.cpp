// Checks run from the window: the lines it lists, their red cells and
// reasons, a password prompt, files that cannot be checked, cancel, export.
#include <fstream>

#include "app/workbook_access.h"
#include "platform/windows_text.h"
#include "tests/win32/window_test_support.h"

namespace win32_test {
namespace {

// The sample workbooks' failing rows as the command line lists them:
// row, name, ID, mobile, and which of name, ID, mobile failed.
struct TExpectedRow {
  const wchar_t* row;
  const wchar_t* name;
  const wchar_t* id;
  const wchar_t* mobile;
  bool nameFailed, idFailed, mobileFailed;
};
const TExpectedRow kSampleRows[] = {
    {L"4", L"王五", L"123456199001011234", L"13700000000", false, true, false},
    {L"5", L"赵", L"000000000000000001", L"13600000000", true, false, false},
    {L"6", L"钱七", L"1.23456789012346E17", L"11000000000", false, true, true},
    {L"7", L"孙八", L"1234561990010112A3", L"10000000000", false, true, false},
    {L"8", L"周九", L"123456199001011233(重复)", L"13800000000(重复)", false, true, true},
    {L"9", L"", L"", L"", true, true, false},
    {L"10", L"吴十", L"000000000000000001(重复)", L"1380000000", false, true, true},
};

using CheckTest = WindowTest;

TEST_F(CheckTest, ListsTheSampleWorkbooksUnderTheirHeadingsWithRedCells) {
  Check({TestData("personnel_sample.xls"), TestData("personnel_sample.xlsx")});
  EXPECT_EQ(messages_.back(), L"发现错误！请改正后重新校验。");
  const TResultList& list = form_->Results();
  ASSERT_EQ(Lines(), 2 * (1 + int(std::size(kSampleRows))));
  ASSERT_EQ(size_t(Lines()), list.EntryCount());
  int line = 0;
  for (const char* file : {"personnel_sample.xls", "personnel_sample.xlsx"}) {
    // The heading: drawn by the window across the line, the file named first.
    ASSERT_TRUE(list.Entry(size_t(line)).Heading);
    EXPECT_EQ(LineText(line, 0), W(list.HeadingText(list.Entry(size_t(line)).Group)));
    EXPECT_EQ(LineText(line, 0).rfind(platform::Wide(file), 0), 0u) << line;
    EXPECT_EQ(RedPixels(size_t(line), 0), 0);
    ++line;
    for (const TExpectedRow& row : kSampleRows) {
      SCOPED_TRACE(std::string(file) + " row " + platform::Utf8(row.row));
      EXPECT_EQ(LineText(line, rcRow), row.row);
      EXPECT_EQ(LineText(line, rcName), row.name);
      EXPECT_EQ(LineText(line, rcIdCard), row.id);
      EXPECT_EQ(LineText(line, rcMobile), row.mobile);
      const bool failed[rcCount] = {false, row.nameFailed, row.idFailed, row.mobileFailed};
      for (int c = 0; c < rcCount; ++c) {
        const bool empty = LineText(line, c).empty();
        // Red text in exactly the failing cells; an empty failing cell shows
        // its red tint.
        if (failed[c] && !empty) EXPECT_GT(RedPixels(size_t(line), c), 3) << c;
        if (!failed[c]) EXPECT_EQ(RedPixels(size_t(line), c), 0) << c;
        if (failed[c]) EXPECT_GT(TintPixels(size_t(line), c), 20) << c;
        if (!failed[c]) EXPECT_EQ(TintPixels(size_t(line), c), 0) << c;
      }
      // The reasons: their column, and the tooltip of each failing cell.
      EXPECT_FALSE(LineText(line, rcReason).empty());
      EXPECT_EQ(LineText(line, rcReason), W(list.CellText(size_t(line), rcReason)));
      for (int c = rcName; c < rcCount; ++c) {
        const RECT cell = form_->ListView().CellRect(size_t(line), c);
        const std::wstring tip =
            form_->ListView().ToolTipAt({(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
        EXPECT_EQ(!tip.empty(), failed[c]) << c;
        EXPECT_EQ(tip, W(list.CellToolTip(size_t(line), c))) << c;
      }
      ++line;
    }
  }
  EXPECT_EQ(W(list.SummaryText()), [this] {
    wchar_t text[512] = {};
    GetWindowTextW(form_->lblSummary, text, 512);
    return std::wstring(text);
  }());
  EXPECT_TRUE(IsWindowEnabled(form_->btnExport));
  // Columns fit their widest text.
  for (int c = 0; c < kViewColumns; ++c) EXPECT_GT(ListView_GetColumnWidth(form_->List, c), 0);
  const int idWidth = form_->Metrics().TextWidth(L"123456199001011233(重复)");
  EXPECT_GE(ListView_GetColumnWidth(form_->List, rcIdCard), idWidth);
}

TEST_F(CheckTest, EncryptedWorkbookAsksForItsPassword) {
  // A wrong password first: the prompt comes again, saying so.
  passwords_ = {L"wrong", L"secret"};
  Check({TestData("encrypted/libreoffice_secret.xlsx")});
  ASSERT_EQ(promptTexts_.size(), 2u);
  EXPECT_NE(promptTexts_[0].find(L"libreoffice_secret.xlsx"), std::wstring::npos);
  EXPECT_EQ(promptTexts_[0].find(L"|wrong"), std::wstring::npos);
  EXPECT_NE(promptTexts_[1].find(L"|wrong"), std::wstring::npos);
  ASSERT_EQ(Lines(), 2);
  EXPECT_EQ(LineText(1, rcName), L"李四");
  EXPECT_GT(RedPixels(1, rcIdCard), 10);

  // Cancelled: the file is headed by why it was not checked, the run goes on.
  passwords_.clear();
  promptTexts_.clear();
  Check({TestData("encrypted/libreoffice_secret.xlsx"), TestData("encrypted/plain.xlsx")});
  EXPECT_EQ(promptTexts_.size(), 1u);
  ASSERT_EQ(Lines(), 3);
  EXPECT_NE(LineText(0, 0).find(L"加密文件，未输入密码"), std::wstring::npos) << platform::Utf8(LineText(0, 0));
  EXPECT_GT(RedPixels(0, 0), 10);
  EXPECT_NE(LineText(1, 0).find(L"plain.xlsx"), std::wstring::npos);
  EXPECT_EQ(messages_.back().find(L"恭喜"), std::wstring::npos);
}

TEST_F(CheckTest, DamagedAndMissingFilesGetTheirOwnHeadings) {
  // A ZIP package whose first entry breaks off.
  std::ifstream in(TestData("personnel_sample.xlsx"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string damaged = U8(dir_ / L"损坏.xlsx");
  std::ofstream(dir_ / L"损坏.xlsx", std::ios::binary) << bytes.substr(0, 200);
  const std::string missing = U8(dir_ / L"没有.xls");
  Check({damaged, missing, TestData("encrypted/plain.xlsx")});
  const TResultList& list = form_->Results();
  ASSERT_EQ(Lines(), 4);
  EXPECT_NE(LineText(0, 0).find(L"损坏.xlsx"), std::wstring::npos);
  EXPECT_NE(LineText(0, 0).find(L"文件已损坏"), std::wstring::npos) << platform::Utf8(LineText(0, 0));
  EXPECT_NE(LineText(1, 0).find(L"文件不存在"), std::wstring::npos) << platform::Utf8(LineText(1, 0));
  // The heading's tooltip carries the original text.
  const RECT heading = form_->ListView().CellRect(0, 0);
  EXPECT_EQ(form_->ListView().ToolTipAt({heading.left + 40, (heading.top + heading.bottom) / 2}),
            W(list.HeadingToolTip(0)));
  EXPECT_EQ(LineText(3, rcName), L"李四");
  EXPECT_EQ(list.Stats().FilesUnreadable, 2);
  EXPECT_EQ(messages_.back().find(L"恭喜"), std::wstring::npos);
  EXPECT_NE(messages_.back().find(L"发现错误"), std::wstring::npos);
}

TEST_F(CheckTest, CancelStopsAfterTheCurrentFileAndKeepsWhatWasFound) {
  // Each file takes a while to open, so that the run is still going when
  // the first rows come in.
  seams_.Opener = [](const std::string& path, TRowFeed* feed) {
    Sleep(40);
    return OpenWorkbookFile(path, u"", feed);
  };
  MakeForm();
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    const fs::path copy = dir_ / (L"名单" + std::to_wstring(i) + L".xlsx");
    fs::copy_file(TestData("encrypted/plain.xlsx"), copy);
    files.push_back(U8(copy));
  }
  picked_ = files;
  Click(form_->btnSelectFile);
  Click(form_->btnOk);
  EXPECT_TRUE(form_->Running());
  EXPECT_TRUE(IsWindowVisible(form_->btnCancel));
  EXPECT_TRUE(IsWindowVisible(form_->pbProgress));
  EXPECT_FALSE(IsWindowEnabled(form_->btnOk));
  // Wait for the first group, repainting meanwhile, then cancel.
  const ULONGLONG end = GetTickCount64() + 20000;
  while (form_->Results().GroupCount() == 0 && GetTickCount64() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
  wchar_t progress[256] = {};
  GetWindowTextW(form_->lblSummary, progress, 256);
  EXPECT_NE(std::wstring(progress).find(L"正在校验"), std::wstring::npos) << platform::Utf8(progress);
  Click(form_->btnCancel);
  ASSERT_TRUE(form_->WaitForCheck(20000));
  const TRunStats& stats = form_->Results().Stats();
  EXPECT_TRUE(stats.Cancelled);
  EXPECT_GT(stats.FilesSkipped, 0);
  EXPECT_GT(form_->Results().GroupCount(), 0);
  EXPECT_LT(form_->Results().GroupCount(), 40);
  EXPECT_EQ(size_t(Lines()), form_->Results().EntryCount());
  EXPECT_FALSE(IsWindowVisible(form_->btnCancel));
  EXPECT_TRUE(IsWindowEnabled(form_->btnOk));
}

// Another start of the program hands its workbooks over (WM_COPYDATA, as
// HandFilesToRunningWindow sends them); during a check they wait for its end.
TEST_F(CheckTest, FilesHandedOverDuringACheckWaitForItsEnd) {
  seams_.Opener = [](const std::string& path, TRowFeed* feed) {
    Sleep(100);
    return OpenWorkbookFile(path, u"", feed);
  };
  MakeForm();
  picked_ = std::vector<std::string>{TestData("encrypted/plain.xlsx")};
  Click(form_->btnSelectFile);
  Click(form_->btnOk);
  ASSERT_TRUE(form_->Running());
  const std::string handed = TestData("personnel_sample.xls") + '\0';
  COPYDATASTRUCT data{};
  data.dwData = 0x50434631;
  data.cbData = DWORD(handed.size());
  data.lpData = const_cast<char*>(handed.data());
  EXPECT_EQ(SendMessageW(form_->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE);
  EXPECT_EQ(form_->Selection().size(), 1u);
  ASSERT_TRUE(form_->WaitForCheck(20000));
  ASSERT_EQ(form_->Selection().size(), 2u);
  EXPECT_EQ(form_->Selection()[1], TestData("personnel_sample.xls"));
}

TEST_F(CheckTest, NothingChosenAsksForFiles) {
  Click(form_->btnOk);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], L"请先选择要校验的文件。");
  EXPECT_FALSE(form_->Running());
}

TEST_F(CheckTest, ExportIsReadBackByOurReader) {
  Check({TestData("personnel_sample.xls")});
  exportPath_ = U8(dir_ / L"结果.xlsx");
  Click(form_->btnExport);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().rfind(L"已导出 7 行", 0), 0u) << platform::Utf8(messages_.back());
  const std::unique_ptr<TWorkbookAccess> book = OpenWorkbookFile(*exportPath_);
  ASSERT_EQ(book->LastRow(), 7u);
  EXPECT_EQ(book->GetAsString(0, 0), u"文件名");
  EXPECT_EQ(book->GetAsString(0, 1), u"personnel_sample.xls");
  EXPECT_EQ(book->GetAsString(3, 2), u"赵");
  EXPECT_EQ(book->GetAsString(4, 3), u"1.23456789012346E17");
  EXPECT_EQ(book->GetAsString(6, 1), form_->Results().RowReason(0, 0));
  // Saved again over the same file, as the save dialog allows.
  messages_.clear();
  Click(form_->btnExport);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind(L"已导出 7 行", 0), 0u) << platform::Utf8(messages_[0]);
  // The folder of the export is remembered for the next one.
  EXPECT_EQ(ReadSettings(U8(dir_ / "Config.ini")).LastExportFolder, U8(dir_));
}

}  // namespace
}  // namespace win32_test

namespace win32_test {
namespace {

// The boxes of the optional checks start as Config.ini says, are kept there,
// and decide the next check: with 比对文件间重复 a second copy of a workbook
// repeats every ID of the first, its reasons naming the first file; the
// summary line says what was on.
TEST_F(CheckTest, StrictAndAcrossFilesBoxesDecideTheNextCheck) {
  EXPECT_EQ(Button_GetCheck(form_->chkStrict), BST_UNCHECKED);
  EXPECT_EQ(Button_GetCheck(form_->chkAcrossFiles), BST_UNCHECKED);
  std::ifstream in(TestData("personnel_sample.xlsx"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(dir_ / L"甲.xlsx", std::ios::binary) << bytes;
  std::ofstream(dir_ / L"乙.xlsx", std::ios::binary) << bytes;
  const std::vector<std::string> files = {U8(dir_ / L"甲.xlsx"), U8(dir_ / L"乙.xlsx")};
  Check(files);
  const TResultList& list = form_->Results();
  ASSERT_EQ(list.GroupCount(), 2);
  const int alone = list.RowCount(1);

  Click(form_->chkStrict);
  Click(form_->chkAcrossFiles);
  EXPECT_EQ(Button_GetCheck(form_->chkStrict), BST_CHECKED);
  Check(files);
  ASSERT_EQ(list.GroupCount(), 2);
  EXPECT_GT(list.RowCount(1), alone);
  bool named = false;
  for (int r = 0; r < list.RowCount(1); ++r)
    named = named || list.RowReason(1, r).find(u"另一个文件“甲.xlsx”") != std::u16string::npos;
  EXPECT_TRUE(named);
  EXPECT_NE(list.SummaryText().find(u"严格校验，并比对各文件之间的重复"), std::u16string::npos);
  const TSettings saved = ReadSettings(U8(dir_ / L"Config.ini"));
  EXPECT_TRUE(saved.StrictCheck);
  EXPECT_TRUE(saved.DuplicatesAcrossFiles);
}

}  // namespace
}  // namespace win32_test
