// The check runs off the window's thread: progress, 取消, a window that
// answers meanwhile, and a run that goes on past a file it cannot read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/window/main_form.h"
#include "app/window/result_model.h"
#include "tests/memory_workbook.h"

namespace fs = std::filesystem;

namespace {

class RunProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pc_run_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream((dir_ / "Config.ini").string())
        << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=-1\n";
    form_ = std::make_unique<TMainForm>((dir_ / "Config.ini").string());
    form_->SetMessageSink([this](bool isError, const QString& text) { messages_ << (isError ? "ERROR: " : "") + text; });
    form_->show();
  }
  void TearDown() override {
    release_ = true;
    form_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::unique_ptr<TMainForm> form_;
  QStringList messages_;
  std::atomic<bool> release_{false};
};

}  // namespace

// While the first of three large files is read the window shows where the
// run is, repaints, resizes and takes keys without acting on them; 取消
// stops the run after that file, which stays listed.
TEST_F(RunProgressTest, ProgressAndCancel) {
  TMemoryBook::Rows rows{{"姓名", "身份证号码", "手机号码"}};
  for (int i = 0; i < 100000; ++i) rows.push_back({i % 2 ? "张" : "张三", "123456199001011233", std::to_string(13800000000LL + i)});
  const TMemoryBook big(rows);
  std::atomic<int> opened{0};
  form_->SetWorkbookOpener([&](const std::string&) {
    // The first file is read only once the test has looked at the window.
    if (opened++ == 0)
      while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return big.Open();
  });
  form_->SetSelection({"/in/一.xls", "/in/二.xls", "/in/三.xls"});
  QTest::mouseClick(form_->btnOk, Qt::LeftButton);

  ASSERT_TRUE(form_->IsRunning());
  EXPECT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 10000));
  QTest::qWait(150);  // a tick of the progress timer
  EXPECT_TRUE(form_->Progress->isVisible());
  EXPECT_TRUE(form_->btnCancel->isVisible());
  EXPECT_EQ(form_->Progress->maximum(), 3);
  EXPECT_TRUE(form_->lblSummary->text().startsWith(QStringLiteral("正在校验第 1 个文件（共 3 个）：一.xls")))
      << form_->lblSummary->text().toStdString();
  // The window answers: it repaints, resizes, and a key for the check button
  // or F5 starts nothing while the check runs.
  EXPECT_FALSE(form_->btnOk->isEnabled());
  form_->resize(900, 600);
  QTest::qWait(20);
  EXPECT_EQ(form_->size(), QSize(900, 600));
  form_->repaint();
  QTest::keyClick(form_.get(), Qt::Key_F5);
  QTest::keyClick(form_->btnOk, Qt::Key_Return);
  EXPECT_TRUE(messages_.isEmpty());

  QTest::mouseClick(form_->btnCancel, Qt::LeftButton);
  release_ = true;
  form_->WaitForRun();
  EXPECT_FALSE(form_->IsRunning());
  EXPECT_FALSE(form_->Progress->isVisible());
  EXPECT_EQ(opened, 1);
  const TRunStats& stats = form_->Results().Stats();
  EXPECT_TRUE(stats.Cancelled);
  EXPECT_EQ(stats.FilesChecked, 1);
  EXPECT_EQ(stats.FilesSkipped, 2);
  // What the first file holds is listed: every row after the first repeats its ID.
  ASSERT_EQ(form_->Results().GroupCount(), 1);
  EXPECT_EQ(form_->Results().RowCount(0), 99999);
  EXPECT_EQ(form_->List->model()->rowCount(), 100000);
  EXPECT_TRUE(form_->lblSummary->text().contains(QStringLiteral("已取消"))) << form_->lblSummary->text().toStdString();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("发现错误！"))) << messages_[0].toStdString();
  EXPECT_TRUE(form_->btnOk->isEnabled());
  EXPECT_TRUE(form_->btnExport->isEnabled());
  // The list starts at the top.
  EXPECT_EQ(form_->List->indexAt(QPoint(5, 5)).row(), 0);
}

// Files handed over during a check join the list once it is over.
TEST_F(RunProgressTest, FilesHandedOverDuringACheckWait) {
  const TMemoryBook book({{"t"}, {"张", "", ""}});
  std::atomic<bool> reading{false};
  form_->SetWorkbookOpener([&](const std::string&) {
    reading = true;
    while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return book.Open();
  });
  const fs::path later = dir_ / "后来.xls";
  std::ofstream(later) << "x";
  form_->SetSelection({"/in/一.xls"});
  QTest::mouseClick(form_->btnOk, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }, 10000));
  form_->TakePaths({QString::fromStdString(later.string())});
  EXPECT_EQ(form_->Selection(), QStringList{"/in/一.xls"});
  release_ = true;
  form_->WaitForRun();
  EXPECT_EQ(form_->Selection(), (QStringList{"/in/一.xls", QString::fromStdString(later.string())}));
}

// A damaged, a missing and a good workbook: the run goes on past the two it
// cannot read, each gets its own red heading saying why, and the final
// message counts them.
TEST_F(RunProgressTest, RunGoesOnPastFilesItCannotRead) {
  const fs::path sample = fs::path(PC_TEST_DATA) / "personnel_sample.xls";
  const fs::path damaged = dir_ / "损坏.xls", good = dir_ / "完好.xls";
  fs::copy_file(sample, good);
  fs::copy_file(sample, damaged);
  fs::resize_file(damaged, 1536);
  const QString missing = QString::fromStdString((dir_ / "不存在.xls").string());
  form_->SetSelection({QString::fromStdString(damaged.string()), missing, QString::fromStdString(good.string())});
  QTest::mouseClick(form_->btnOk, Qt::LeftButton);
  form_->WaitForRun();

  TResultList& list = form_->Results();
  ASSERT_EQ(list.GroupCount(), 3);
  EXPECT_EQ(list.Group(0).Problem, fpUnreadable);
  EXPECT_EQ(list.Group(1).Problem, fpUnreadable);
  EXPECT_EQ(list.Group(2).Problem, fpNone);
  QAbstractItemModel* model = form_->List->model();
  const QModelIndex damagedHeading = model->index(int(list.HeadingEntry(0)), 0);
  EXPECT_TRUE(damagedHeading.data().toString().startsWith(QStringLiteral("损坏.xls　未校验：文件已损坏")))
      << damagedHeading.data().toString().toStdString();
  EXPECT_EQ(damagedHeading.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
  // The tooltip holds the path and the reader's own words.
  EXPECT_TRUE(damagedHeading.data(Qt::ToolTipRole).toString().startsWith(QString::fromStdString(damaged.string())));
  EXPECT_TRUE(model->index(int(list.HeadingEntry(1)), 0).data().toString().contains(QStringLiteral("文件不存在")));
  EXPECT_TRUE(form_->List->isFirstColumnSpanned(int(list.HeadingEntry(0)), {}));
  // The good file's rows follow its heading.
  EXPECT_GT(list.RowCount(2), 0);
  EXPECT_EQ(model->rowCount(), 3 + list.RowCount(2));
  EXPECT_TRUE(form_->lblSummary->text().contains(QStringLiteral("2 个文件读取失败"))) << form_->lblSummary->text().toStdString();
  ASSERT_FALSE(messages_.isEmpty());
  EXPECT_FALSE(messages_.last().contains(QStringLiteral("恭喜您")));
  EXPECT_TRUE(messages_.last().contains(QStringLiteral("2"))) << messages_.last().toStdString();
}
