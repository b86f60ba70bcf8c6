/*
 * Drives a real TMainForm with clicks, drops and direct calls, and checks its list, its messages
 * and its files. The fixture puts hooks in place of the message box, the file dialog and the
 * workbook reader, so paths such as /in/a.xls exist in books_ alone. A typical test fills books_,
 * calls Pick() and Check(), then reads the result list through Row(), Text() and Color(). Check()
 * waits for the run to end, so books_ and messages_ can be changed between checks. Config.ini is a
 * real file in a folder of the test's own, since the form reads its settings there and writes them
 * back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QCheckBox>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/submission_file.h"
#include "app/window/main_form.h"
#include "app/window/path_bytes.h"
#include "app/window/result_model.h"
#include "tests/memory_workbook.h"

namespace fs = std::filesystem;

namespace {

// The hooks belong to the form and not to the fixture, so a test that replaces form_ must set
// those it needs again.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the path keeps tests that run at the same time apart; what an aborted run
    // left there is removed first.
    dir_ = fs::temp_directory_path() /
           ("pc_gui_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The temporary stream is closed at the end of this statement, so the settings are on disk
    // before the form reads them.
    std::ofstream((dir_ / "Config.ini").string())
        << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=100\nAreaCode=0a1\nSerialNum=1\n";
    form_ = std::make_unique<TMainForm>((dir_ / "Config.ini").string());
    form_->SetMessageSink([this](bool isError, const QString& text) {
      messages_ << (isError ? "ERROR: " : "") + text;
    });
    form_->SetFilePicker([this](QWidget*) { return picked_; });
    form_->SetWorkbookOpener([this](const std::string& path) -> std::unique_ptr<TWorkbookAccess> {
      auto it = books_.find(path);
      // A path that books_ lacks fails like a missing file, with the system's text for it, which
      // the heading in the list turns into 文件不存在.
      if (it == books_.end()) throw EXLSError("Cannot open file \"" + path + "\". No such file or directory");
      return it->second.Open();
    });
    form_->show();
  }
  void TearDown() override {
    // The hooks hold this, and books_ and messages_ would be destroyed before form_, being
    // declared after it. The form therefore goes first, by hand.
    form_.reset();
    fs::remove_all(dir_);
  }

  void Pick(const QStringList& files) {
    picked_ = files;
    QTest::mouseClick(form_->btnSelectFile, Qt::LeftButton);
  }
  void Check() {
    QTest::mouseClick(form_->btnOk, Qt::LeftButton);
    form_->WaitForRun();
  }

  QAbstractItemModel* Model() { return form_->List->model(); }
  // The list draws the result list's entries: each file's heading, then its rows.
  int Groups() { return form_->Results().GroupCount(); }
  QModelIndex Group(int g) { return Model()->index(int(form_->Results().HeadingEntry(g)), 0); }
  QString GroupName(int g) { return QString::fromStdU16String(form_->Results().Group(g).Name); }
  int Rows(int g) { return form_->Results().VisibleRows(g); }
  // Headings and rows share one flat numbering. With two rows under the first file its heading is
  // entry 0, the rows 1 and 2, the second heading 3 and that file's first row 3 + 1 + 0 = 4.
  QModelIndex Index(int g, int r, int c) { return Model()->index(Group(g).row() + 1 + r, c); }
  QString Text(int g, int r, int c) { return Index(g, r, c).data().toString(); }
  QColor Color(int g, int r, int c) { return Index(g, r, c).data(Qt::ForegroundRole).value<QBrush>().color(); }
  QStringList Row(int g, int r) {
    QStringList texts;
    for (int c = 0; c < 4; ++c) texts << Text(g, r, c);
    return texts;
  }

  fs::path dir_;
  std::unique_ptr<TMainForm> form_;
  std::map<std::string, TMemoryBook> books_;
  std::optional<QStringList> picked_;
  QStringList messages_;
};

const QString kBad = QStringLiteral("发现错误！请改正后重新校验。");
const QString kOk = QStringLiteral("恭喜您！所有数据校验完成正确！");

}  // namespace

TEST_F(MainFormTest, StartsAsTheClerksKnowIt) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("人员信息校验程序"));
  EXPECT_EQ(form_->size(), QSize(1039, 643));
  EXPECT_TRUE(form_->isExistsTitle->isChecked());
  EXPECT_EQ(form_->isExistsTitle->text(), QStringLiteral("是否有标题行"));
  EXPECT_EQ(form_->btnOk->text(), QStringLiteral("开始校验(&S)"));
  EXPECT_EQ(form_->btnSelectFile->text(), QStringLiteral("选择要校验的文件(&O)"));  // Alt+O, as Ctrl+O
  // Hidden, so the tests of this button trigger it by invokeMethod() and not by a mouse click.
  EXPECT_FALSE(form_->btnMakeFile->isVisible());
  EXPECT_EQ(form_->edtAreaCode->text(), QStringLiteral("0a1"));
  EXPECT_EQ(form_->edtAreaCode->maxLength(), 3);
  EXPECT_EQ(form_->Panel3->width(), 241);
  EXPECT_EQ(form_->List->model()->columnCount(), 0);
  EXPECT_EQ(form_->List->geometry().top(), 105);
  // The caption font renders Chinese: 宋体 where present, else a CJK serif.
  const QFontInfo info(form_->font());
  EXPECT_TRUE(info.family().contains("CJK") || info.family().contains(QStringLiteral("宋体")) ||
              info.family().contains("SimSun"))
      << info.family().toStdString();
}

TEST_F(MainFormTest, CheckListsFailingRowsInRed) {
  // 123456199001011233 ends in the right check digit 3, so the 4 in the next row's number fails.
  // The third person fails in all three columns: a name of one character, no ID number and a
  // mobile number beginning with 110.
  books_["/in/甲.xls"] = TMemoryBook({
      {"姓名", "身份证", "手机"},
      {"张三", "123456199001011233", "13800000000"},
      {"李四", "123456199001011234", "13800000001"},  // ID alone fails
      {"王", "", "11000000000"},
  });
  books_["/in/乙.xlsx"] = TMemoryBook({{"姓名"}, {"赵六", "123456199001011233", "1380000000"}});
  Pick({"/in/甲.xls", "/in/乙.xlsx"});
  EXPECT_EQ(form_->lbFileList->count(), 2);
  EXPECT_EQ(form_->lbFileList->item(0)->text(), QStringLiteral("甲.xls"));
  Check();

  EXPECT_EQ(messages_, QStringList{kBad});
  ASSERT_EQ(Model()->columnCount(), 5);
  const QStringList captions = {"行号", "姓名", "身份证号码", "手机号码", "原因"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(Model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
  ASSERT_EQ(Groups(), 2);
  EXPECT_EQ(GroupName(0), QStringLiteral("甲.xls"));
  EXPECT_EQ(GroupName(1), QStringLiteral("乙.xlsx"));
  // Headings count their file's rows.
  EXPECT_TRUE(Group(0).data().toString().startsWith(QStringLiteral("甲.xls　2 行有误"))) << Group(0).data().toString().toStdString();
  ASSERT_EQ(Rows(0), 2);
  ASSERT_EQ(Rows(1), 1);
  EXPECT_EQ(Model()->rowCount(), 5);
  // Row numbers count from 1 and include the title, so 李四, in the third row of the sheet, shows 3.
  EXPECT_EQ(Row(0, 0), (QStringList{"3", "李四", "123456199001011234", "13800000001"}));
  EXPECT_EQ(Row(0, 1), (QStringList{"4", "王", "", "11000000000"}));
  EXPECT_EQ(Row(1, 0), (QStringList{"2", "赵六", "123456199001011233", "1380000000"}));

  const QColor red(255, 0, 0), black(0, 0, 0);
  const QColor idAlone[4] = {black, black, red, black};
  const QColor all[4] = {black, red, red, red};
  const QColor mobile[4] = {black, black, black, red};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Color(0, 0, c), idAlone[c]) << c;
    EXPECT_EQ(Color(0, 1, c), all[c]) << c;
    EXPECT_EQ(Color(1, 0, c), mobile[c]) << c;
  }
  EXPECT_TRUE(form_->List->isFirstColumnSpanned(0, {}));
  EXPECT_TRUE(form_->List->isFirstColumnSpanned(Group(1).row(), {}));
  EXPECT_FALSE(form_->List->isFirstColumnSpanned(1, {}));

  // A second run shows only its own rows; cancelling the dialog keeps the selection.
  books_["/in/甲.xls"] = TMemoryBook({{"姓名"}, {"张三", "123456199001011233", "13800000000"}});
  messages_.clear();
  picked_.reset();
  QTest::mouseClick(form_->btnSelectFile, Qt::LeftButton);
  EXPECT_EQ(form_->lbFileList->count(), 2);
  Check();
  EXPECT_EQ(messages_, QStringList{kBad});
  ASSERT_EQ(Groups(), 1);
  EXPECT_EQ(GroupName(0), QStringLiteral("乙.xlsx"));
  EXPECT_EQ(Row(0, 0), (QStringList{"2", "赵六", "123456199001011233", "1380000000"}));
  // In the first check this place held a red ID number; black shows that no colour is left over
  // from it.
  EXPECT_EQ(Color(0, 0, 2), black);
}

// A file that cannot be read gets its own heading saying why, and the run
// goes on with the next file.
TEST_F(MainFormTest, ReadErrorDoesNotEndTheRun) {
  books_["/in/a.xls"] = TMemoryBook({{"t"}, {"张", "123456199001011233", ""}});
  Pick({"/in/a.xls", "/in/gone.xls", "/in/b.xls"});
  // Added after the selection was made, which is early enough: the path is looked up when the
  // check opens it.
  books_["/in/b.xls"] = books_["/in/a.xls"];
  Check();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(kBad)) << messages_[0].toStdString();
  ASSERT_EQ(Groups(), 3);
  EXPECT_EQ(Rows(0), 1);
  EXPECT_EQ(Color(0, 0, 1), QColor(255, 0, 0));
  // The unread file keeps its place between the two others, with a heading and no rows.
  EXPECT_EQ(Rows(1), 0);
  EXPECT_TRUE(Group(1).data().toString().startsWith(QStringLiteral("gone.xls　未校验：文件不存在")))
      << Group(1).data().toString().toStdString();
  EXPECT_EQ(Group(1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
  EXPECT_EQ(Rows(2), 1);
  // The window stays usable.
  messages_.clear();
  Pick({"/in/a.xls"});
  Check();
  EXPECT_EQ(messages_, QStringList{kBad});
}

TEST_F(MainFormTest, RowLimitMessageThenOutcome) {
  TMemoryBook big({{"t"}, {"张三", "123456199001011233", ""}});
  // Claims a last row of 101 against MaxRow=100 without storing that many rows.
  big.SetLastRow(101);
  books_["/in/big.xls"] = big;
  books_["/in/ok.xls"] = TMemoryBook({{"t"}, {"张三", "123456199001011233", ""}});
  Pick({"/in/big.xls", "/in/ok.xls"});
  form_->isExistsTitle->setChecked(false);
  Check();
  // The limit message comes first and the outcome last. The file over the limit still gets a
  // heading, without rows, and the next file is checked as usual.
  ASSERT_EQ(messages_.size(), 2);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("/in/big.xls\r\n此文件数据超过规定行数，请改正后再校验。\r\n规定行数为：100")))
      << messages_[0].toStdString();
  EXPECT_TRUE(messages_[1].startsWith(kBad));
  // Without a title row, row 0 of ok.xls is checked and fails; no captions for the data columns.
  EXPECT_EQ(Model()->headerData(1, Qt::Horizontal).toString(), QString());
  ASSERT_EQ(Groups(), 2);
  EXPECT_EQ(Rows(0), 0);
  // Row 0 is listed as row 1; the single letter t is too short for a name and the ID number is
  // empty.
  EXPECT_EQ(Row(1, 0), (QStringList{"1", "t", "", ""}));
}

TEST_F(MainFormTest, NoSelectionAsksForFiles) {
  Check();
  EXPECT_EQ(messages_, QStringList{QStringLiteral("请先选择要校验的文件。")});
  EXPECT_EQ(Model()->rowCount(), 0);
}

TEST_F(MainFormTest, ListsManyFailingRows) {
  TMemoryBook::Rows rows{{"t"}};
  for (int i = 0; i < 100000; ++i) rows.push_back({"张", "", ""});
  books_["/in/many.xls"] = TMemoryBook(rows);
  std::ofstream((dir_ / "Config.ini").string()) << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nMaxRow=-1\n";
  // Settings are read when a form is made, so MaxRow=-1, which lets the 100,001 rows through,
  // needs a new one. It has no file picker, hence the selection goes in directly.
  form_ = std::make_unique<TMainForm>((dir_ / "Config.ini").string());
  form_->SetMessageSink([this](bool, const QString& text) { messages_ << text; });
  form_->SetWorkbookOpener([this](const std::string& path) { return books_.at(path).Open(); });
  form_->SetSelection({"/in/many.xls"});
  form_->show();
  Check();
  EXPECT_EQ(messages_, QStringList{kBad});
  ASSERT_EQ(Rows(0), 100000);
  // The last row has index 99,999 in the list; the title row and counting from 1 make it 99,999 +
  // 2 = 100,001.
  EXPECT_EQ(Text(0, 99999, 0), "100001");
  form_->List->scrollToBottom();
  // Lets the event loop run so that the scroll position settles. The assertion behind it matters:
  // a list that had not scrolled would pass the last check without proving anything.
  QTest::qWait(1);
  ASSERT_GT(form_->List->verticalScrollBar()->value(), 0);
  // A new check starts its list at the top.
  Check();
  EXPECT_EQ(form_->List->verticalScrollBar()->value(), 0);
}

TEST_F(MainFormTest, MakeRefusesBadAreaCodes) {
  books_["/in/a.xls"] = TMemoryBook({{"t"}});
  form_->SetSelection({"/in/a.xls"});
  const QString length = QStringLiteral("区县编码必须是三位"), path = QStringLiteral("区县编码不能包含路径字符");
  // Apart from the first, the codes have three characters, so the length test lets them through
  // and the path test has to stop them: separators, a leading dot and a control character are
  // refused.
  const std::pair<const char*, QString> cases[] = {
      {"01", length}, {"../", path}, {"a/b", path}, {"a\\b", path}, {".ab", path}, {"a\tb", path}};
  for (const auto& [code, want] : cases) {
    messages_.clear();
    form_->edtAreaCode->setText(QString::fromUtf8(code));
    QMetaObject::invokeMethod(form_->btnMakeFile, "click");
    EXPECT_EQ(messages_, QStringList{want}) << code;
  }
  // Submission files are written beside the workbook, here /in, a folder that exists in books_
  // alone; refusing must leave it uncreated.
  EXPECT_FALSE(fs::exists("/in"));
}

TEST_F(MainFormTest, MakeNamesTheFilesWritten) {
  const std::string a = (dir_ / "a.xls").string(), missing = (dir_ / "missing.xls").string();
  const QString written = QString::fromStdString((dir_ / SubmissionFileName(LocalDateText(), "0a1", 1)).string());
  books_[a] = TMemoryBook({{"t"}});
  form_->SetSelection({QString::fromStdString(a), QString::fromStdString(missing)});
  QMetaObject::invokeMethod(form_->btnMakeFile, "click");
  // a.xls is done before missing.xls fails, so the message names the file already written and then
  // the reason, to which a full stop is added.
  EXPECT_EQ(messages_, QStringList{QStringLiteral("ERROR: 已生成的文件：\n") + written +
                                   QStringLiteral("\n\nCannot open file \"") + QString::fromStdString(missing) +
                                   QStringLiteral("\". No such file or directory.")});
  messages_.clear();
  form_->SetSelection({QString::fromStdString(a)});
  QMetaObject::invokeMethod(form_->btnMakeFile, "click");
  // The first attempt used up serial number 1 although it ended in an error. chopped(5) takes off
  // 1.Txt, and 2.Txt takes its place.
  EXPECT_EQ(messages_, QStringList{QStringLiteral("报送数据生成完毕。\n") + written.chopped(5) + "2.Txt"});
}

TEST_F(MainFormTest, DroppedWorkbooksBecomeTheSelection) {
  const std::string a = (dir_ / "甲.xls").string(), note = (dir_ / "note.txt").string();
  // Both files hold the same single x, so the name alone tells the workbook from the note.
  std::ofstream(a) << "x";
  std::ofstream(note) << "x";
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(note))});
  // Qt hands a drop to the widget that accepted the drag before it, so the enter event has to be
  // sent first.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  EXPECT_EQ(form_->Selection(), QStringList{QString::fromStdString(a)});
  ASSERT_EQ(form_->lbFileList->count(), 1);
  EXPECT_EQ(form_->lbFileList->item(0)->text(), QStringLiteral("甲.xls"));
  // The events do not own the data, which has to live until both were handled.
  delete mime;
}

// The boxes of the stricter checks and of the test across files start as
// Config.ini says, are remembered there, and decide the next check: a row
// that passes the rules fails strictly, a value of the first file fails in
// the second, and the summary line says what was on.
TEST_F(MainFormTest, StrictAndAcrossFilesBoxes) {
  EXPECT_FALSE(form_->chkStrict->isChecked());
  EXPECT_FALSE(form_->chkAcrossFiles->isChecked());
  EXPECT_EQ(form_->chkStrict->text(), QStringLiteral("严格校验"));
  EXPECT_EQ(form_->chkAcrossFiles->text(), QStringLiteral("比对文件间重复"));
  // 12000000000 passes the rules; its second digit fails the stricter ones.
  books_["/in/甲.xls"] = TMemoryBook({{"t"}, {"张三", "11010519491231002X", "12000000000"}});
  books_["/in/乙.xls"] = TMemoryBook({{"t"}, {"李四", "11010519491231002X", "13800000005"}});
  Pick({"/in/甲.xls", "/in/乙.xls"});
  Check();
  EXPECT_EQ(Groups(), 0);
  EXPECT_EQ(messages_.back(), kOk);

  form_->chkStrict->setChecked(true);
  form_->chkAcrossFiles->setChecked(true);
  Check();
  ASSERT_EQ(Groups(), 2);
  // Two different reasons: the first file fails on its mobile number by the stricter rules, the
  // second on the ID number already seen in the first.
  EXPECT_EQ(Color(0, 0, rcMobile), QColor(255, 0, 0));
  EXPECT_EQ(Color(1, 0, rcIdCard), QColor(255, 0, 0));
  EXPECT_EQ(Text(1, 0, 4), QStringLiteral("身份证号码与另一个文件“甲.xls”第2行重复"));
  EXPECT_TRUE(form_->lblSummary->text().contains(QStringLiteral("严格校验，并比对各文件之间的重复")))
      << form_->lblSummary->text().toStdString();
  EXPECT_EQ(messages_.back(), kBad);

  // Remembered for the next start.
  const TSettings saved = ReadSettings((dir_ / "Config.ini").string());
  EXPECT_TRUE(saved.StrictCheck);
  EXPECT_TRUE(saved.DuplicatesAcrossFiles);
  TMainForm again((dir_ / "Config.ini").string());
  EXPECT_TRUE(again.chkStrict->isChecked());
  EXPECT_TRUE(again.chkAcrossFiles->isChecked());
}

// Workbooks whose names are GBK bytes (as archives made on Chinese Windows
// unpack): named on the command line, dropped or in an added folder, they
// are listed with their invalid bytes shown as U+FFFD and opened by their
// bytes.
TEST_F(MainFormTest, NamesThatAreNotUtf8OpenByTheirBytes) {
  const std::string folder = (dir_ / "gbk").string();
  fs::create_directories(folder);
  // Neither name is valid UTF-8, so a path that went through plain QString decoding would no
  // longer match its key in books_.
  const std::string list = folder + "/\xC8\xCB\xD4\xB1.xlsx", good = folder + "/\xBA\xC3.xls";
  std::ofstream(list) << "x";
  std::ofstream(good) << "x";
  books_[list] = TMemoryBook({{"t"}, {"张", "123456199001011233", ""}});
  books_[good] = books_[list];

  // Dropped: the URL carries the bytes percent-encoded.
  auto* mime = new QMimeData;
  // The slash is exempt from the encoding so that the path keeps its folders.
  mime->setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(list).toPercentEncoding("/"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  delete mime;
  ASSERT_EQ(form_->Selection().size(), 1);
  EXPECT_EQ(PathBytes(form_->Selection()[0]), list);
  // C8 and CB each lack the continuation byte that should follow and become U+FFFD; D4 B1 decodes
  // to U+0531.
  EXPECT_EQ(form_->lbFileList->item(0)->text(), QStringLiteral("\uFFFD\uFFFD\u0531.xlsx"));  // D4 B1 is valid UTF-8

  // The folder: both, the one already listed once.
  form_->TakePaths({QString::fromStdString(folder)});
  ASSERT_EQ(form_->Selection().size(), 2);
  EXPECT_EQ(PathBytes(form_->Selection()[1]), good);
  Check();
  ASSERT_EQ(Groups(), 2);
  for (int g = 0; g < 2; ++g) {
    // books_ is keyed by the original bytes, so a heading without a problem shows that these
    // reached the opener.
    EXPECT_EQ(form_->Results().Group(g).Problem, fpNone) << Group(g).data().toString().toStdString();
    EXPECT_EQ(Rows(g), 1);
  }
  EXPECT_TRUE(Group(1).data().toString().startsWith(QStringLiteral("\uFFFD\uFFFD.xls"))) << Group(1).data().toString().toStdString();
  // The file dialog would show the folder as empty: the two are counted for the message that says so.
  EXPECT_EQ(WorkbooksNamedInBytes(QString::fromStdString(folder)), 2);
  // dir_ itself holds Config.ini and the gbk folder; the workbooks inside that folder are not
  // counted for its parent.
  EXPECT_EQ(WorkbooksNamedInBytes(QString::fromStdString(dir_.string())), 0);
}

// A name whose bytes were lost before the window got it (decoded with U+FFFD
// elsewhere) is not called missing: the clerk is told why it cannot be opened.
TEST_F(MainFormTest, LostNameSaysItIsNotUtf8) {
  // The path is not in books_, so the opener reports a missing file; the U+FFFD in the name makes
  // the heading give the other reason.
  Pick({QStringLiteral("/in/\uFFFD\uFFFD.xls")});
  Check();
  ASSERT_EQ(Groups(), 1);
  EXPECT_TRUE(Group(0).data().toString().contains(QStringLiteral("未校验：文件名不是 UTF-8 编码，无法打开")))
      << Group(0).data().toString().toStdString();
}
