// The result list's model on its own: what the views are told of, and the
// reasons that export and copy take from its rows.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QtGlobal>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/failure_reasons.h"
#include "app/seen_values.h"
#include "app/verification_run.h"
#include "app/window/result_model.h"
#include "tests/memory_workbook.h"
#include "workbook/unicode.h"

namespace {

// Hands a run's list to the model as the window does, making what came so
// far visible every `batch` rows and at the end; after each row the views
// must still count only the rows made visible.
struct TModelFeed : TRunListener {
  TResultModel& model;
  int batch;
  int sinceBatch = 0;
  std::vector<int> announced;  // rows made visible per group
  std::vector<int> added;      // rows the run listed per group
  TModelFeed(TResultModel& m, int b) : model(m), batch(b) {}
  void ResetList(const std::array<WideString, rcCount>& captions) override { model.Reset(captions); }
  void AddGroup(const TRunGroup& group) override { model.AddGroup(group.Name); }
  void AddRow(const TListedRow& row) override {
    model.AddRow(row);
    added.resize(std::max(added.size(), size_t(row.Group) + 1));
    ++added[size_t(row.Group)];
    Check();
    if (++sinceBatch == batch) Publish();
  }
  void RowsDone(bool) override { Publish(); }
  void ShowMessage(const WideString&) override {}
  void Publish() {
    model.Publish();
    sinceBatch = 0;
    announced.assign(size_t(model.rowCount()), 0);
    for (int g = 0; g < model.rowCount(); ++g) announced[size_t(g)] = model.rowCount(model.index(g, 0));
    Check();
  }
  void Check() const {
    ASSERT_EQ(model.rowCount(), int(announced.size()));
    for (int g = 0; g < int(announced.size()); ++g) {
      ASSERT_EQ(model.rowCount(model.index(g, 0)), announced[size_t(g)]) << g;
      ASSERT_EQ(model.RowCountOfGroup(g), announced[size_t(g)]) << g;
    }
    EXPECT_FALSE(model.index(int(announced.size()), 0).isValid());
  }
};

// Model problems the tester reports as warnings, collected.
QStringList* g_modelWarnings = nullptr;
void CollectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_modelWarnings && type != QtDebugMsg && type != QtInfoMsg) g_modelWarnings->append(message);
}

// A book of people whose every third row fails; names repeat its IDs.
TMemoryBook Book(int rows, int salt) {
  TMemoryBook::Rows cells = {{"姓名", "身份证", "手机"}};
  for (int i = 0; i < rows; ++i)
    cells.push_back({i % 3 ? "张三" : "王", "123456199001011233", std::to_string(13800000000ll + i * 7 + salt)});
  return TMemoryBook(cells);
}

}  // namespace

// A run lists rows in several files while the model publishes them in
// batches: the views, and the model's tester, only ever see rows they were
// told of.
TEST(ResultModel, CountsOnlyRowsAnnouncedToTheViews) {
  std::map<std::string, TMemoryBook> books;
  books["/a.xls"] = Book(40, 0);
  books["/b.xls"] = Book(5, 1);
  books["/c.xls"] = Book(61, 2);
  QStringList warnings;
  g_modelWarnings = &warnings;
  const QtMessageHandler old = qInstallMessageHandler(CollectWarnings);
  for (int batch : {1, 7, 1000}) {
    SCOPED_TRACE(batch);
    TVerificationRun run([&](const std::string& p) { return books.at(p).Open(); });
    TResultModel model(&run);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    TModelFeed feed(model, batch);
    const TCheckOptions options{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};
    run.Run({"/a.xls", "/b.xls", "/c.xls"}, options, feed);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(feed.announced, feed.added);
    EXPECT_EQ(feed.added, (std::vector<int>{40, 5, 61}));  // every row repeats the first one's ID
  }
  qInstallMessageHandler(old);
  g_modelWarnings = nullptr;
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The reason of a repeated value names the row of its first occurrence, as
// export and copy take it from the model's row, also when the examiner did
// not keep that row and the run looked it up.
TEST(ResultModel, ReasonOfARepeatNamesTheFirstRow) {
  std::map<std::string, TMemoryBook> books;
  books["/a.xls"] = TMemoryBook({
      {"姓名", "身份证", "手机"},
      {"张三", "11010519491231002X", "13800000000"},  // row 2
      {"李四", "123456199001011233", "13900000000"},  // row 3
      {"王五", "11010519491231002X", "13800000000"},  // row 4: both repeat row 2
      {"赵六", "123456199001011233", "13700000000"},  // row 5: the ID repeats row 3
  });
  for (size_t kept : {TSeenValues::MaxSlotsWithRows, size_t{0}}) {
    SCOPED_TRACE(kept);
    const size_t old = TSeenValues::MaxSlotsWithRows;
    TSeenValues::MaxSlotsWithRows = kept;
    TVerificationRun run([&](const std::string& p) { return books.at(p).Open(); });
    TResultModel model(&run);
    TModelFeed feed(model, 1000);
    const TCheckOptions options{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};
    run.Run({"/a.xls"}, options, feed);
    TSeenValues::MaxSlotsWithRows = old;
    ASSERT_EQ(model.RowCountOfGroup(0), 2);
    EXPECT_EQ(WideToUtf8(RowFailureReason(model.ReasonRow(0, 0))), "身份证号码与第2行重复；手机号码与第2行重复");
    EXPECT_EQ(WideToUtf8(RowFailureReason(model.ReasonRow(0, 1))), "身份证号码与第3行重复");
  }
}
