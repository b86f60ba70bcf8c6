// The result list's model on its own: what the views are told of, and the
// reasons that export and copy take from its rows.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QtGlobal>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/failure_reasons.h"
#include "app/result_list.h"
#include "app/seen_values.h"
#include "app/verification_run.h"
#include "app/window/result_model.h"
#include "tests/memory_workbook.h"
#include "tests/repeats_book.h"
#include "workbook/unicode.h"

namespace {

// What a view knows of the model: the rows and texts the model's signals
// told it of (inserted, removed, changed, reset), and nothing else.
class TViewMirror {
 public:
  explicit TViewMirror(QAbstractItemModel& m) : m_(m) {
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      for (int r = first; r <= last; ++r) rows_.insert(rows_.begin() + r, Drawn(r));
    });
    QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    });
    QObject::connect(&m, &QAbstractItemModel::dataChanged, [this](const QModelIndex& tl, const QModelIndex& br) {
      for (int r = tl.row(); r <= br.row(); ++r) rows_[size_t(r)] = Drawn(r);
    });
    QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { rows_ = DrawnAll(); });
    rows_ = DrawnAll();
  }
  // The view shows what the model holds.
  void Check() const { ASSERT_EQ(rows_, DrawnAll()); }

 private:
  std::string Drawn(int row) const {
    std::string s;
    for (int c = 0; c < m_.columnCount(); ++c)
      s += m_.index(row, c).data().toString().toStdString() + "|" +
           m_.index(row, c).data(Qt::ForegroundRole).value<QBrush>().color().name().toStdString() + "|";
    return s;
  }
  std::vector<std::string> DrawnAll() const {
    std::vector<std::string> out;
    for (int r = 0; r < m_.rowCount(); ++r) out.push_back(Drawn(r));
    return out;
  }
  QAbstractItemModel& m_;
  std::vector<std::string> rows_;
};

// Hands a run's events to a result list and brings the model up to the
// list every `batch` events, as the window does with the batches its worker
// publishes; between, the views only know the rows they were told of.
struct TModelFeed : TRunListener {
  TResultList& list;
  TResultModel& model;
  TResultListListener inner;
  int batch;
  int sinceBatch = 0;
  int known = 0;  // entries the views were told of
  TViewMirror view;
  TModelFeed(TResultList& l, TResultModel& m, std::vector<std::string> files, int b)
      : list(l), model(m), inner(l, std::move(files)), batch(b), view(m) {}
  void ResetList(const std::array<WideString, rcCount>& captions) override {
    inner.ResetList(captions);
    model.Reset();
    known = model.rowCount();
  }
  void AddGroup(const TRunGroup& group) override {
    inner.AddGroup(group);
    Tick();
  }
  void AddRow(const TListedRow& row) override {
    inner.AddRow(row);
    Tick();
  }
  void SetFirstOccurrence(int group, int row, int column, int32_t firstRow) override {
    inner.SetFirstOccurrence(group, row, column, firstRow);
    Tick();
  }
  void RowsDone(bool anyRows) override { inner.RowsDone(anyRows); }
  void ShowMessage(const WideString& text) override { inner.ShowMessage(text); }
  void Tick() {
    EXPECT_EQ(model.rowCount(), known);
    if (++sinceBatch < batch) return;
    sinceBatch = 0;
    Refresh();
  }
  void Refresh() {
    model.Refresh();
    known = model.rowCount();
    EXPECT_EQ(known, int(list.EntryCount()));
    EXPECT_FALSE(model.index(known, 0).isValid());
    view.Check();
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
  const std::vector<std::string> files = {"/a.xls", "/b.xls", "/c.xls"};
  QStringList warnings;
  g_modelWarnings = &warnings;
  const QtMessageHandler old = qInstallMessageHandler(CollectWarnings);
  for (int batch : {1, 7, 1000}) {
    SCOPED_TRACE(batch);
    TVerificationRun run([&](const std::string& p) { return books.at(p).Open(); });
    TResultList list;
    TResultModel model(&list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    TModelFeed feed(list, model, files, batch);
    const TCheckOptions options{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};
    run.Run(files, options, feed);
    feed.inner.Finish(run.Stats());
    feed.Refresh();
    // Every row repeats the first one's ID: 40, 5 and 61 rows under three headings.
    ASSERT_EQ(model.rowCount(), 3 + 40 + 5 + 61);
    ASSERT_EQ(model.columnCount(), 5);
    // A sort and a filter reorder and shrink the entries in place.
    list.SetSort(rcName, true);
    feed.Refresh();
    list.SetFilter(rkName, {});
    feed.Refresh();
    EXPECT_EQ(model.rowCount(), 3 + 14 + 2 + 21);  // the one-character names, every third row
    list.SetFilter(0, {});
    feed.Refresh();
    EXPECT_EQ(model.rowCount(), 109);
  }
  qInstallMessageHandler(old);
  g_modelWarnings = nullptr;
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The reason of a repeated value names the row of its first occurrence in
// the 原因 column, also when the examiner did not keep that row and the run
// looked it up.
TEST(ResultModel, ReasonOfARepeatNamesTheFirstRow) {
  std::map<std::string, TMemoryBook> books;
  books["/a.xls"] = RepeatsBook();
  for (size_t kept : {TSeenValues::MaxSlotsWithRows, size_t{0}}) {
    SCOPED_TRACE(kept);
    const size_t old = TSeenValues::MaxSlotsWithRows;
    TSeenValues::MaxSlotsWithRows = kept;
    TVerificationRun run([&](const std::string& p) { return books.at(p).Open(); });
    TResultList list;
    TResultModel model(&list);
    TModelFeed feed(list, model, {"/a.xls"}, 1000);
    const TCheckOptions options{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = true};
    run.Run({"/a.xls"}, options, feed);
    feed.inner.Finish(run.Stats());
    feed.Refresh();
    TSeenValues::MaxSlotsWithRows = old;
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(1, rcReason).data().toString().toStdString(), "身份证号码与第2行重复；手机号码与第2行重复");
    EXPECT_EQ(model.index(2, rcReason).data().toString().toStdString(), "身份证号码与第3行重复");
  }
}
