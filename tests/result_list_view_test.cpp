// The result list as a window follows it: the entries it draws change only
// by what TakeViewChange announces, and the reasons of repeats name the row
// of their first occurrence in the list, its export and its clipboard text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/result_list.h"
#include "app/seen_values.h"
#include "tests/memory_workbook.h"
#include "tests/repeats_book.h"
#include "workbook/unicode.h"

namespace {

// An entry as a window draws it: every cell and whether it is red.
std::string Drawn(const TResultList& list, size_t entry) {
  std::string s = list.Entry(entry).Heading ? "# " : "";
  for (int c = 0; c < kViewColumns; ++c)
    s += WideToUtf8(list.CellText(entry, c)) + (list.CellFailed(entry, c) ? "!" : "") + "|";
  return s;
}

std::vector<std::string> DrawnAll(const TResultList& list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list.EntryCount(); ++i) out.push_back(Drawn(list, i));
  return out;
}

// A window over the list: it keeps the entries it drew and redraws only
// what a view change names, every `batch` events of the run and at its end;
// what it shows must then be the list's view.
class TWindowFeed : public TResultListListener {
 public:
  TWindowFeed(TResultList& list, std::vector<std::string> files, int batch)
      : TResultListListener(list, std::move(files)), list_(list), batch_(batch) {}
  void ResetList(const std::array<WideString, rcCount>& captions) override {
    TResultListListener::ResetList(captions);
    Event();
  }
  void AddGroup(const TRunGroup& group) override {
    TResultListListener::AddGroup(group);
    Event();
  }
  void AddRow(const TListedRow& row) override {
    TResultListListener::AddRow(row);
    Event();
  }
  void SetFirstOccurrence(int group, int row, int column, int32_t firstRow) override {
    TResultListListener::SetFirstOccurrence(group, row, column, firstRow);
    Event();
  }
  // Applies the view change to the entries drawn.
  void Redraw() {
    const TViewChange c = list_.TakeViewChange();
    if (c.Any) {
      ASSERT_LE(c.From, shown_.size());
      ASSERT_LE(c.OldCount, shown_.size());
      ASSERT_LE(c.From, c.OldCount);
      shown_.erase(shown_.begin() + long(c.From), shown_.begin() + long(c.OldCount));
      for (size_t i = c.From; i < list_.EntryCount(); ++i) shown_.insert(shown_.begin() + long(i), Drawn(list_, i));
    }
    const std::vector<std::string> want = DrawnAll(list_);
    ASSERT_EQ(shown_.size(), want.size()) << "after " << events_ << " events";
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(shown_[i], want[i]) << "entry " << i << " after " << events_ << " events";
  }
  int redraws = 0;

 private:
  void Event() {
    if (++events_ % batch_ == 0) {
      Redraw();
      ++redraws;
    }
  }
  TResultList& list_;
  int batch_;
  int events_ = 0;
  std::vector<std::string> shown_;
};

// People whose every third name is one character, every row's ID the first
// one's, and mobiles repeating every fourth row.
TMemoryBook Book(int rows, int salt) {
  TMemoryBook::Rows cells = {{"姓名", "身份证", "手机"}};
  for (int i = 0; i < rows; ++i)
    cells.push_back({i % 3 ? "张三" : "王", i % 2 ? "123456199001011233" : "11010519491231002X",
                     std::to_string(13800000000ll + (i % 4 ? i : 0) + salt)});
  return TMemoryBook(cells);
}

const TCheckOptions kOptions{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};

}  // namespace

// Rows, first occurrences looked up after a file, a sort and a filter set
// before the run, redrawn every event or every few: what the window shows is
// always the list's view, so it counts only rows it was told of.
TEST(ResultListView, WindowShowsOnlyWhatItWasTold) {
  std::map<std::string, TMemoryBook> books;
  books["/in/a.xls"] = Book(40, 0);
  books["/in/b.xls"] = Book(3, 1);
  books["/other/a.xls"] = Book(25, 2);  // the same name: headings name folders
  const std::vector<std::string> files = {"/in/a.xls", "/in/b.xls", "/other/a.xls"};
  struct Case {
    const char* what;
    int sort;  // view column, -1: none
    unsigned kinds;
    const char* search;
  } cases[] = {
      {"run order", -1, 0, ""},
      {"sorted by mobile, descending", rcMobile, 0, ""},
      {"sorted by reason", rcReason, 0, ""},
      {"repeats only", -1, rkRepeated, ""},
      {"search in the reasons", -1, 0, "第2行"},
  };
  const size_t kept = TSeenValues::MaxSlotsWithRows;
  for (const Case& c : cases)
    for (size_t slots : {kept, size_t{0}})
      for (int batch : {1, 3, 17}) {
        SCOPED_TRACE(std::string(c.what) + ", batch " + std::to_string(batch) + (slots ? "" : ", rows looked up"));
        TSeenValues::MaxSlotsWithRows = slots;
        TResultList list;
        if (c.sort >= 0) list.SetSort(c.sort, c.sort == rcMobile);
        list.SetFilter(c.kinds, Utf8ToWide(c.search));
        TWindowFeed window(list, files, batch);
        TVerificationRun run([&](const std::string& p) { return books.at(p).Open(); });
        run.Run(files, kOptions, window);
        window.Finish(run.Stats());
        window.Redraw();
        EXPECT_GT(window.redraws, 2);
        EXPECT_GT(list.EntryCount(), 3u);
        if (HasFatalFailure()) break;
      }
  TSeenValues::MaxSlotsWithRows = kept;
}

// The reason of a repeated value names the row where it first appeared, in
// the list, its export and its clipboard text, also when the run looked that
// row up after the file and the window had drawn the row before.
TEST(ResultListView, ReasonsOfRepeatsKeepTheFirstRow) {
  std::map<std::string, TMemoryBook> books;
  books["/in/a.xls"] = RepeatsBook();
  const std::string four = "身份证号码与第2行重复；手机号码与第2行重复", five = "身份证号码与第3行重复";
  const size_t kept = TSeenValues::MaxSlotsWithRows;
  for (size_t slots : {kept, size_t{0}}) {
    SCOPED_TRACE(slots ? "rows kept by the examiner" : "rows looked up after the file");
    TSeenValues::MaxSlotsWithRows = slots;
    TResultList list;
    TWindowFeed window(list, {"/in/a.xls"}, 1);  // drawn at every event, reasons included
    TVerificationRun run([&](const std::string& p) { return books.at(p).Open(); });
    run.Run({"/in/a.xls"}, kOptions, window);
    window.Finish(run.Stats());
    window.Redraw();
    TSeenValues::MaxSlotsWithRows = kept;
    ASSERT_EQ(list.RowCount(0), 2);
    EXPECT_EQ(WideToUtf8(list.RowReason(0, 0)), four);
    EXPECT_EQ(WideToUtf8(list.RowReason(0, 1)), five);
    const std::vector<TExportRow> rows = list.ExportRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(WideToUtf8(rows[0].Reason), four);
    EXPECT_EQ(WideToUtf8(rows[1].Reason), five);
    const std::string copied = WideToUtf8(list.ClipboardText({list.HeadingEntry(0)}));
    EXPECT_NE(copied.find("\t" + four + "\n"), std::string::npos) << copied;
    EXPECT_NE(copied.find("\t" + five + "\n"), std::string::npos) << copied;
    EXPECT_NE(list.ClipboardHtml({list.HeadingEntry(0)}).find(five), std::string::npos);
  }
}
