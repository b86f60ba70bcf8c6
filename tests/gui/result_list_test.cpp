// The result list beyond drawing it: reasons, summary, export, copy, opening
// a workbook, the file list, the remembered folder and the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/window/main_form.h"
#include "app/window/result_model.h"
#include "tests/memory_workbook.h"
#include "workbook/unicode.h"

namespace fs = std::filesystem;

namespace {

// LastFolderKeptAcrossRestarts compares the file byte for byte with this text, so the comment line
// and the final line break matter.
const char kConfig[] = "; roster layout\n[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=100\n";

class ResultListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pc_list_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream((dir_ / "Config.ini").string()) << kConfig;
    // The form may come before the books, because its opener searches books_ only when a check
    // opens a file.
    form_ = MakeForm();
    // Rows 3 and 5 fail in several ways; row 4 repeats row 2's mobile.
    books_["/in/甲.xls"] = TMemoryBook({
        {"姓名", "身份证", "手机"},
        {"张三", "123456199001011233", "13800000000"},
        {"王", "123456199001011234", "11000000000"},
        {"李四", "11010519491231002X", "13800000000"},
        {"赵六", 123456789012345678.0, "1380000000"},
    });
    // The name is empty but the ID is valid: seventeen zeros give a weighted sum of 0, for which
    // the check digit is 1.
    books_["/in/乙.xls"] = TMemoryBook({{"t"}, {"", "000000000000000001", ""}});
  }
  void TearDown() override {
    // The form holds callbacks into this fixture, so it goes before the members they use.
    form_.reset();
    fs::remove_all(dir_);
  }

  // Tests call this again after changing Config.ini, to get a form that reads the new settings
  // with the same callbacks in place.
  std::unique_ptr<TMainForm> MakeForm() {
    auto form = std::make_unique<TMainForm>((dir_ / "Config.ini").string());
    form->SetMessageSink([this](bool isError, const QString& text) { messages_ << (isError ? "ERROR: " : "") + text; });
    form->SetFilePicker([this](QWidget*) { return picked_; });
    form->SetWorkbookOpener([this](const std::string& path) -> std::unique_ptr<TWorkbookAccess> {
      auto it = books_.find(path);
      if (it == books_.end()) throw EXLSError("Cannot open file \"" + path + "\". No such file or directory");
      return it->second.Open();
    });
    // Records the path instead of starting a program for it.
    form->SetFileOpener([this](const QString& path) { opened_ << path; });
    form->show();
    return form;
  }

  void CheckFiles(const QStringList& files) {
    form_->SetSelection(files);
    messages_.clear();
    QTest::mouseClick(form_->btnOk, Qt::LeftButton);
    form_->WaitForRun();
  }
  QAbstractItemModel* Model() { return form_->List->model(); }
  // The list draws the result list's entries: each file's heading, then its shown rows.
  QModelIndex Heading(int g) { return Model()->index(int(form_->Results().HeadingEntry(g)), 0); }
  QModelIndex Cell(int g, int r, int c) { return Model()->index(Heading(g).row() + 1 + r, c); }
  int Rows(int g) { return form_->Results().VisibleRows(g); }
  QString Tip(int g, int r, int c) { return Cell(g, r, c).data(Qt::ToolTipRole).toString(); }
  void SelectRows(std::initializer_list<std::pair<int, int>> rows) {
    form_->List->selectionModel()->clearSelection();
    for (auto [g, r] : rows)
      form_->List->selectionModel()->select(Cell(g, r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::unique_ptr<TMainForm> form_;
  std::map<std::string, TMemoryBook> books_;
  // Empty stands for a cancelled dialog.
  std::optional<QStringList> picked_;
  QStringList messages_, opened_;
};

// A spreadsheet number keeps about 15 significant digits, so the 18-digit ID stored as a number in
// row 5 has lost its tail and shows as 1.23456789012346E17.
const QString kRoundedId = QStringLiteral(
    "身份证号码被存成了数字，超过15位的部分已被四舍五入（显示为“1.23456789012346E17”）：请把这一列设为文本格式，"
    "再重新录入身份证号码");

// Pixels of pure-looking red in a widget's rectangle.
int RedPixels(QWidget* w, const QRect& r) {
  const QImage image = w->grab(r).toImage();
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
    }
  return red;
}

}  // namespace

TEST_F(ResultListTest, RedCellsExplainThemselves) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  ASSERT_EQ(Rows(0), 3);
  EXPECT_EQ(Tip(0, 0, 1), QStringLiteral("姓名只有一个字，至少应有两个字"));
  EXPECT_EQ(Tip(0, 0, 2), QStringLiteral("身份证号码校验位错误：按前17位，第18位应为“3”，这里是“4”"));
  EXPECT_EQ(Tip(0, 0, 3), QStringLiteral("手机号码不能以110、111或112开头"));
  EXPECT_EQ(Tip(0, 1, 3), QStringLiteral("手机号码与第2行重复"));
  EXPECT_EQ(Tip(0, 2, 2), kRoundedId);
  EXPECT_EQ(Tip(0, 2, 3), QStringLiteral("手机号码应为11位，这里是10位"));
  EXPECT_EQ(Tip(1, 0, 1), QStringLiteral("姓名为空"));
  // Black cells have nothing to explain.
  for (int c : {0, 1, 2}) EXPECT_TRUE(Tip(0, 1, c).isEmpty()) << c;
  EXPECT_TRUE(Tip(1, 0, 2).isEmpty());

  // Hovering shows the tip.
  form_->List->scrollTo(Cell(0, 0, 2));
  const QRect rect = form_->List->visualRect(Cell(0, 0, 2));
  QHelpEvent help(QEvent::ToolTip, rect.center(), form_->List->viewport()->mapToGlobal(rect.center()));
  QApplication::sendEvent(form_->List->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), Tip(0, 0, 2));
  QToolTip::hideText();

  // The summary under the list.
  EXPECT_EQ(form_->lblSummary->text(), QStringLiteral("共校验 2 个文件，检查 5 行，列出 4 行。"));
  EXPECT_TRUE(form_->btnExport->isEnabled());
}

TEST_F(ResultListTest, SummaryCountsRefusedAndFailedFiles) {
  TMemoryBook big({{"t"}});
  big.SetLastRow(101);
  books_["/in/big.xls"] = big;
  CheckFiles({"/in/big.xls", "/in/乙.xls", "/in/gone.xls", "/in/甲.xls", "/in/甲.xls"});
  EXPECT_EQ(form_->lblSummary->text(),
            QStringLiteral("共校验 3 个文件，检查 9 行，列出 7 行；1 个文件超过规定行数，未校验；1 个文件读取失败，未校验。"));
  ASSERT_EQ(messages_.size(), 2);
  EXPECT_EQ(messages_[1], QStringLiteral("发现错误！请改正后重新校验。\r\n有 2 个文件未能校验，原因见列表中该文件的说明。"));

  // A file refused alone: nothing was checked, so nothing is correct, and its
  // heading can be exported with its reason.
  CheckFiles({"/in/big.xls"});
  EXPECT_EQ(form_->lblSummary->text(), QStringLiteral("共校验 0 个文件，检查 0 行，列出 0 行；1 个文件超过规定行数，未校验。"));
  EXPECT_FALSE(messages_.last().contains(QStringLiteral("恭喜您")));
  EXPECT_TRUE(form_->btnExport->isEnabled());
}

// Widths come from every listed row, not the first screenful; a wide
// window gives the room left to the data columns.
TEST_F(ResultListTest, ColumnsFitEveryRowAndUseTheRoom) {
  TMemoryBook::Rows rows{{"t"}};
  std::string longest = "欧阳";
  for (int i = 0; i < 28; ++i) longest += "名";
  for (int i = 0; i < 20000; ++i) rows.push_back({i < 19999 ? "名" : longest, "1", ""});
  books_["/in/many.xls"] = TMemoryBook(rows);
  std::ofstream((dir_ / "Config.ini").string()) << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nMaxRow=-1\n";
  form_ = MakeForm();
  form_->resize(900, 600);
  CheckFiles({"/in/many.xls"});
  ASSERT_EQ(Rows(0), 20000);

  // Each text laid out as the style does, with the style's margins around
  // it: what each column must give.
  const QFontMetrics fm(form_->List->font());
  const int margins = 2 * (form_->List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, form_->List) + 1);
  int needed[4] = {};
  for (int r = 0; r < 20000; ++r)
    for (int c = 0; c < 4; ++c)
      needed[c] = std::max(needed[c], fm.horizontalAdvance(Cell(0, r, c).data().toString()) + margins);
  QHeaderView* header = form_->List->header();
  for (int c = 0; c < 4; ++c) {
    EXPECT_GE(header->sectionSize(c), needed[c]) << c;
    EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
  }
  EXPECT_LT(header->sectionSize(1), needed[1] + 40);

  form_->resize(1800, 700);
  QTest::qWait(20);
  int total = 0;
  for (int c = 0; c < 5; ++c) total += header->sectionSize(c);
  EXPECT_EQ(total, form_->List->viewport()->width());
  EXPECT_GE(header->sectionSize(1), needed[1]);
}

TEST_F(ResultListTest, ExportReadsBackThroughBothReaders) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  const fs::path out = dir_ / "结果.xlsx";
  QString suggested;
  form_->SetSavePicker([&](QWidget*, const QString& s) -> std::optional<QString> {
    suggested = s;
    return QString::fromStdString(out.string());
  });
  messages_.clear();
  QTest::mouseClick(form_->btnExport, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("已导出 4 行到："))) << messages_[0].toStdString();
  EXPECT_TRUE(suggested.endsWith(QStringLiteral("校验结果.xlsx")));

  const std::vector<std::vector<std::string>> want = {
      {"文件名", "文件夹", "行号", "姓名", "身份证号码", "手机号码", "原因"},
      {"甲.xls", "/in", "3", "王", "123456199001011234", "11000000000",
       "姓名只有一个字，至少应有两个字；身份证号码校验位错误：按前17位，第18位应为“3”，这里是“4”；手机号码不能以110、111或112开头"},
      {"甲.xls", "/in", "4", "李四", "11010519491231002X", "13800000000(重复)", "手机号码与第2行重复"},
      {"甲.xls", "/in", "5", "赵六", "1.23456789012346E17", "1380000000",
       kRoundedId.toStdString() + "；手机号码应为11位，这里是10位"},
      {"乙.xls", "/in", "2", "", "000000000000000001", "", "姓名为空"},
  };
  // Our own reader.
  std::unique_ptr<TWorkbookAccess> book = OpenWorkbookFile(out.string());
  ASSERT_EQ(book->LastRow(), want.size() - 1);
  for (size_t r = 0; r < want.size(); ++r)
    for (size_t c = 0; c < 7; ++c)
      EXPECT_EQ(WideToUtf8(book->GetAsString(int32_t(c), int32_t(r))), want[r][c]) << r << "," << c;

  // openpyxl: the same texts, and red exactly on the failing cells.
  const char* script = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in ws.iter_rows():
    cells = ['' if c.value is None else str(c.value) for c in row]
    red = ''.join('r' if c.font.color is not None and str(c.font.color.rgb).endswith('FF0000') else '-' for c in row)
    print('\t'.join(cells + [red]))
)";
  QProcess python;
  python.start("/usr/bin/python3", {"-c", script, QString::fromStdString(out.string())});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  const char* red[] = {"-------", "---rrr-", "-----r-", "----rr-", "---r---"};
  ASSERT_EQ(lines.size(), int(want.size()));
  for (size_t r = 0; r < want.size(); ++r) {
    QStringList expected;
    for (const std::string& s : want[r]) expected << QString::fromStdString(s);
    expected << red[r];
    EXPECT_EQ(lines[int(r)].split('\t'), expected) << r;
  }

  // A folder that cannot be written: the error names the file.
  form_->SetSavePicker([](QWidget*, const QString&) { return std::optional<QString>("/nonexistent/结果.xlsx"); });
  messages_.clear();
  QTest::mouseClick(form_->btnExport, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("ERROR: 无法写入文件“/nonexistent/结果.xlsx”"))) << messages_[0].toStdString();
}

TEST_F(ResultListTest, CtrlCCopiesSelectedRows) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  SelectRows({{0, 1}, {1, 0}});
  form_->List->setFocus();
  QTest::keyClick(form_->List, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("文件名\t行号\t姓名\t身份证号码\t手机号码\t原因\n"
                           "甲.xls\t4\t李四\t11010519491231002X\t13800000000(重复)\t手机号码与第2行重复\n"
                           "乙.xls\t2\t\t000000000000000001\t\t姓名为空\n"));
  // A selected group stands for all its rows.
  form_->List->selectionModel()->select(Heading(1),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(form_->SelectedRowsText().count('\n'), 2);
}

TEST_F(ResultListTest, SelectedFailingCellsStayRed) {
  CheckFiles({"/in/甲.xls"});
  const QRect idCell = form_->List->visualRect(Cell(0, 0, 2));
  const QRect rowCell = form_->List->visualRect(Cell(0, 0, 0));
  SelectRows({{0, 0}});
  QApplication::processEvents();
  // Selection must not paint over the failure colour: the ID cell still shows red text while
  // highlighted.
  EXPECT_GT(RedPixels(form_->List->viewport(), idCell), 10);
  // The row number of the same selected row is the counter-check: neither its text nor the
  // highlight counts as red.
  EXPECT_EQ(RedPixels(form_->List->viewport(), rowCell), 0);
  // The warning above the list is red too.
  EXPECT_GT(RedPixels(form_->Label1, form_->Label1->rect()), 10);
}

// An empty failing cell (a blank name) shows a red background; so does a
// failing cell with text, selected or not; a passing cell has none.
TEST_F(ResultListTest, FailingCellsHaveARedBackground) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  auto tinted = [&](int g, int r, int c) {
    form_->List->scrollTo(Cell(g, r, c));
    QApplication::processEvents();
    const QRect rect = form_->List->visualRect(Cell(g, r, c)).adjusted(2, 2, -2, -2);
    const QImage image = form_->List->viewport()->grab(rect).toImage();
    int pink = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor p = image.pixelColor(x, y);
        pink += p.red() > 235 && p.green() < 235 && p.green() > 190 && p.blue() < 240 && p.red() - p.green() > 15;
      }
    return pink > image.width() * image.height() / 3;
  };
  ASSERT_EQ(Cell(1, 0, 1).data().toString(), QString());
  EXPECT_TRUE(tinted(1, 0, 1));   // 乙.xls row 2: the name is empty
  EXPECT_FALSE(tinted(1, 0, 2));  // its ID passes
  EXPECT_TRUE(tinted(0, 0, 2));
  EXPECT_FALSE(tinted(0, 0, 0));
  SelectRows({{0, 0}});
  EXPECT_TRUE(tinted(0, 0, 2));
  EXPECT_FALSE(tinted(0, 0, 0));
}

TEST_F(ResultListTest, DoubleClickOpensTheRowsWorkbook) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  const QRect rect = form_->List->visualRect(Cell(1, 0, 1));
  // Press, release, then the second press as the double click it is.
  QWidget* viewport = form_->List->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  // Built by hand, so that the viewport receives a genuine double-click event after the first
  // click.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(rect.center()), viewport->mapToGlobal(QPointF(rect.center())),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &dbl);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  // One entry, so the single click before it opened nothing. The list shows only "乙.xls", yet the
  // full path is what gets opened.
  EXPECT_EQ(opened_, QStringList{"/in/乙.xls"});
}

TEST_F(ResultListTest, FileListTakesDeleteAndDrops) {
  const std::string a = (dir_ / "a.xls").string(), b = (dir_ / "b.xlsx").string();
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  form_->SetSelection({"/in/甲.xls", "/in/乙.xls", "/in/丙.xls"});
  // Picks the first and last entries, so removing one must not shift the other's position before
  // it is removed too.
  form_->lbFileList->item(0)->setSelected(true);
  form_->lbFileList->item(2)->setSelected(true);
  QTest::keyClick(form_->lbFileList, Qt::Key_Delete);
  EXPECT_EQ(form_->Selection(), QStringList{"/in/乙.xls"});
  ASSERT_EQ(form_->lbFileList->count(), 1);
  EXPECT_EQ(form_->lbFileList->item(0)->text(), QStringLiteral("乙.xls"));

  // Lives on the stack and outlasts both events, which do not own it.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b)),
                QUrl::fromLocalFile(QString::fromStdString(a))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  // A drop adds to the files already selected, in order, and the second a.xls is skipped as a
  // duplicate.
  EXPECT_EQ(form_->Selection(), (QStringList{"/in/乙.xls", QString::fromStdString(a), QString::fromStdString(b)}));
  EXPECT_EQ(form_->lbFileList->count(), 3);
}

TEST_F(ResultListTest, LastFolderKeptAcrossRestarts) {
  const fs::path folder = dir_ / "花名册";
  fs::create_directories(folder);
  EXPECT_EQ(form_->LastFolder(), QDir::homePath());
  // The picked workbook need not exist; its folder was created above, and the folder is what gets
  // remembered.
  picked_ = QStringList{QString::fromStdString((folder / "一.xls").string())};
  QTest::mouseClick(form_->btnSelectFile, Qt::LeftButton);
  // Read while the form is still open, so the folder is saved on picking, not on closing. The key
  // is appended and the rest of the file stays as it was.
  EXPECT_EQ(ReadFile(dir_ / "Config.ini"), std::string(kConfig) + "LastFolder=" + folder.string() + "\n");
  form_ = MakeForm();
  EXPECT_EQ(form_->LastFolder(), QString::fromStdString(folder.string()));
  // A folder that is gone is not offered.
  fs::remove_all(folder);
  // Config.ini still names the deleted folder, so the form has to look on disk before falling back
  // to the home folder.
  form_ = MakeForm();
  EXPECT_EQ(form_->LastFolder(), QDir::homePath());
}

TEST_F(ResultListTest, EnterPressesTheFocusedButton) {
  books_["/in/ok.xls"] = TMemoryBook({{"t"}, {"张三", "123456199001011233", ""}});
  form_->SetSelection({"/in/ok.xls"});
  form_->btnOk->setFocus();
  QTest::keyClick(form_->btnOk, Qt::Key_Return);
  form_->WaitForRun();
  EXPECT_EQ(messages_, QStringList{QStringLiteral("恭喜您！所有数据校验完成正确！")});
  QTest::keyClick(form_->btnExport, Qt::Key_Enter);  // disabled: nothing to export
  EXPECT_EQ(messages_.size(), 1);
}

// The real message box: the window's title and the toolkit's Chinese buttons.
TEST_F(ResultListTest, MessageBoxSpeaksChinese) {
  // Made without MakeForm, so no sink is set and messages open a real box.
  auto form = std::make_unique<TMainForm>((dir_ / "Config.ini").string());
  form->show();
  QString title, button;
  // Has to be armed before the click, which does not return while the box is open. The timer fires
  // inside the box's own event loop, and the captured locals are still alive then.
  QTimer::singleShot(50, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      button = box->button(QMessageBox::Ok)->text();
      // Closes the box, which lets the click below return.
      box->accept();
    }
  });
  // Nothing is selected in this form, so the button brings up the request to choose files.
  QTest::mouseClick(form->btnOk, Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("人员信息校验程序"));
  EXPECT_EQ(button, QStringLiteral("确定"));
  // Takes its captions from the translations that main installs on the application before the
  // tests run.
  QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

// A folder adds its workbooks (its subfolders' too when asked); 清空列表
// empties the list; any change of the list clears the results it no longer
// matches.
TEST_F(ResultListTest, FoldersAddTheirWorkbooks) {
  const fs::path units = dir_ / "各单位";
  fs::create_directories(units / "二科");
  for (const char* name : {"一科.xls", "说明.docx", "二科/人员.xlsx"}) std::ofstream(units / name) << "x";
  const QString one = QString::fromStdString((units / "一科.xls").string());
  const QString two = QString::fromStdString((units / "二科/人员.xlsx").string());

  CheckFiles({"/in/甲.xls"});
  ASSERT_EQ(form_->Results().GroupCount(), 1);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(units.string()))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  EXPECT_EQ(form_->Selection(), (QStringList{"/in/甲.xls", one}));
  EXPECT_EQ(form_->lbFileList->item(1)->toolTip(), one);
  // The dropped folder is where the file dialog opens next.
  EXPECT_EQ(form_->LastFolder(), QString::fromStdString(units.string()));
  // The results of the earlier list are gone, and nothing can be exported.
  EXPECT_EQ(Model()->rowCount(), 0);
  EXPECT_FALSE(form_->btnExport->isEnabled());
  EXPECT_EQ(form_->lblSummary->text(), QStringLiteral("文件列表已改变，请重新校验。"));

  form_->chkSubfolders->setChecked(true);
  form_->SetFolderPicker([&](QWidget*) { return std::optional<QString>(QString::fromStdString(units.string())); });
  messages_.clear();
  QTest::mouseClick(form_->btnAddFolder, Qt::LeftButton);
  EXPECT_EQ(form_->Selection(), (QStringList{"/in/甲.xls", one, two}));
  EXPECT_TRUE(messages_.isEmpty());
  // Nothing new in it: the clerk is told.
  QTest::mouseClick(form_->btnAddFolder, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("此文件夹中没有尚未加入的 Excel 工作簿"))) << messages_[0].toStdString();

  QTest::mouseClick(form_->btnClearList, Qt::LeftButton);
  EXPECT_TRUE(form_->Selection().isEmpty());
  EXPECT_EQ(form_->lbFileList->count(), 0);
}

// The title-row box, the window's place and the export folder are kept in
// Config.ini for the next start.
TEST_F(ResultListTest, WindowKeepsItsSettings) {
  form_->isExistsTitle->setChecked(false);
  form_->setGeometry(40, 60, 1100, 700);
  QTest::qWait(10);
  const QRect place = form_->geometry();
  CheckFiles({"/in/甲.xls"});
  const fs::path out = dir_ / "导出" / "结果.xlsx";
  fs::create_directories(out.parent_path());
  form_->SetSavePicker([&](QWidget*, const QString&) { return std::optional<QString>(QString::fromStdString(out.string())); });
  QTest::mouseClick(form_->btnExport, Qt::LeftButton);
  form_->close();
  const std::string ini = ReadFile(dir_ / "Config.ini");
  EXPECT_NE(ini.find("HasTitleRow=0\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("LastExportFolder=" + out.parent_path().string() + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowWidth=" + std::to_string(place.width()) + "\n"), std::string::npos) << ini;

  form_ = MakeForm();
  EXPECT_FALSE(form_->isExistsTitle->isChecked());
  EXPECT_EQ(form_->geometry(), place);
  EXPECT_EQ(form_->LastExportFolder(), QString::fromStdString(out.parent_path().string()));
  // The export's folder is not the file dialog's.
  EXPECT_EQ(form_->LastFolder(), QDir::homePath());
  // A place off today's screens is not taken: the window opens centred.
  std::ofstream((dir_ / "Config.ini").string())
      << kConfig << "WindowLeft=5000\nWindowTop=5000\nWindowWidth=900\nWindowHeight=600\n";
  form_ = MakeForm();
  EXPECT_EQ(form_->size(), TMainForm::DefaultSize());
}

// Ctrl+O, F5 and Ctrl+E do what their buttons do; Alt+O presses
// 选择要校验的文件; Enter on a result row opens its workbook.
TEST_F(ResultListTest, KeysOfTheWindow) {
  int picks = 0;
  form_->SetFilePicker([&](QWidget*) {
    ++picks;
    return std::optional<QStringList>(QStringList{"/in/甲.xls"});
  });
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  form_->List->setFocus();
  QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(picks, 1);
  QTest::keyClick(form_.get(), Qt::Key_O, Qt::AltModifier);
  // A mnemonic presses its button as a click shown on screen does, a moment later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return picks == 2; }, 2000));
  QTest::keyClick(form_.get(), Qt::Key_F5);
  form_->WaitForRun();
  ASSERT_EQ(messages_, QStringList{QStringLiteral("发现错误！请改正后重新校验。")});
  int saves = 0;
  form_->SetSavePicker([&](QWidget*, const QString&) {
    ++saves;
    return std::optional<QString>();
  });
  QTest::keyClick(form_.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(saves, 1);
  form_->List->setFocus();
  form_->List->setCurrentIndex(Cell(0, 1, 2));
  QTest::keyClick(form_->List, Qt::Key_Return);
  EXPECT_EQ(opened_, QStringList{"/in/甲.xls"});
}

// The 原因 column beside the four: the reasons of the row's failing cells.
TEST_F(ResultListTest, ReasonColumn) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  ASSERT_EQ(Model()->columnCount(), 5);
  EXPECT_EQ(Model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("原因"));
  EXPECT_EQ(Cell(0, 1, 4).data().toString(), QStringLiteral("手机号码与第2行重复"));
  EXPECT_EQ(Cell(1, 0, 4).data().toString(), QStringLiteral("姓名为空"));
  EXPECT_TRUE(Cell(0, 0, 4).data().toString().startsWith(QStringLiteral("姓名只有一个字，至少应有两个字；")));
  // The reason is black: red marks the failing cells only.
  EXPECT_EQ(Cell(0, 0, 4).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));
  EXPECT_GT(form_->List->header()->sectionSize(4), 100);
}

// A click on a heading sorts every file's rows by that column, a second
// click the other way, a third goes back to the sheet's order.
TEST_F(ResultListTest, HeadingsSortTheRows) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  auto names = [&] {
    QStringList texts;
    for (int r = 0; r < 3; ++r) texts << Cell(0, r, 1).data().toString();
    return texts;
  };
  EXPECT_EQ(names(), (QStringList{"王", "李四", "赵六"}));
  QHeaderView* header = form_->List->header();
  const QPoint mobile(header->sectionViewportPosition(3) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, mobile);
  EXPECT_EQ(form_->Results().SortColumn(), 3);
  EXPECT_EQ(names(), (QStringList{"王", "赵六", "李四"}));  // 11000000000 < 1380000000 < 13800000000(重复), as text
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, mobile);
  EXPECT_TRUE(form_->Results().SortDescending());
  EXPECT_EQ(names().first(), QStringLiteral("李四"));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, mobile);
  EXPECT_EQ(form_->Results().SortColumn(), -1);
  EXPECT_EQ(names(), (QStringList{"王", "李四", "赵六"}));
  // Headings stay where they were and keep spanning the row.
  EXPECT_TRUE(form_->List->isFirstColumnSpanned(int(form_->Results().HeadingEntry(1)), {}));
}

// The filter row: reason kinds and a text search (Ctrl+F); headings count
// the rows shown.
TEST_F(ResultListTest, FilterByReasonAndText) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  const int all = Model()->rowCount();
  EXPECT_EQ(all, 2 + 4);
  form_->chkRepeated->setChecked(true);
  // 甲.xls row 4 repeats a mobile number; 乙.xls has no such row.
  ASSERT_EQ(form_->Results().VisibleRows(0), 1);
  EXPECT_EQ(Cell(0, 0, 1).data().toString(), QStringLiteral("李四"));
  EXPECT_TRUE(Model()->index(int(form_->Results().HeadingEntry(0)), 0).data().toString().contains(QStringLiteral("显示 1 行")));
  form_->chkRepeated->setChecked(false);
  form_->chkName->setChecked(true);
  EXPECT_EQ(form_->Results().VisibleRows(0), 1);  // 王
  EXPECT_EQ(form_->Results().VisibleRows(1), 1);  // the blank name
  form_->chkName->setChecked(false);
  EXPECT_EQ(Model()->rowCount(), all);

  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  form_->List->setFocus();
  QTest::keyClick(form_.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(form_->edtSearch->hasFocus());
  // Letters match in either case: the X of 李四's ID.
  QTest::keyClicks(form_->edtSearch, QStringLiteral("x"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Model()->rowCount() < all; }, 2000));
  ASSERT_EQ(form_->Results().VisibleRows(0), 1);
  EXPECT_EQ(Cell(0, 0, 1).data().toString(), QStringLiteral("李四"));
  QTest::keyClick(form_->edtSearch, Qt::Key_Escape);
  EXPECT_EQ(Model()->rowCount(), all);
}

// Ctrl+C puts plain text and an HTML table whose cells are text on the
// clipboard, so a spreadsheet keeps an ID as typed.
TEST_F(ResultListTest, CopyOffersAnHtmlTableOfText) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  SelectRows({{1, 0}});
  form_->List->setFocus();
  QTest::keyClick(form_->List, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime->hasHtml());
  const QString html = mime->html();
  EXPECT_TRUE(html.contains(QStringLiteral("000000000000000001"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("mso-number-format:\"\\@\""))) << html.toStdString();
  EXPECT_TRUE(mime->text().contains(QStringLiteral("\t000000000000000001\t")));
}

// The list's context menu: 复制, 打开所在文件, 导出 (the selected rows).
TEST_F(ResultListTest, ContextMenu) {
  CheckFiles({"/in/甲.xls", "/in/乙.xls"});
  const QRect rect = form_->List->visualRect(Cell(1, 0, 1));
  QStringList seen;
  int exported = 0;
  form_->SetSavePicker([&](QWidget*, const QString&) {
    ++exported;
    return std::optional<QString>();
  });
  auto choose = [&](const QString& caption) {
    QTimer::singleShot(100, [&, caption] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions()) seen << a->text();
      for (QAction* a : menu->actions())
        if (a->text() == caption) {
          menu->setActiveAction(a);
          QTest::keyClick(menu, Qt::Key_Return);
          return;
        }
      menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), form_->List->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(form_->List->viewport(), &event);
  };
  choose(QStringLiteral("打开所在文件"));
  EXPECT_EQ(seen.filter(QRegularExpression(".+")), (QStringList{"复制", "打开所在文件", "导出"}));
  EXPECT_EQ(opened_, QStringList{"/in/乙.xls"});
  choose(QStringLiteral("复制"));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("姓名为空")));
  choose(QStringLiteral("导出"));
  EXPECT_EQ(exported, 1);
}

// Two files of the same name from two folders: the headings and the file
// list name the folders, the tooltips give the full path.
TEST_F(ResultListTest, SameNamedFilesToldApart) {
  books_["/in/城区/人员信息表.xls"] = books_["/in/乙.xls"];
  books_["/in/郊县/人员信息表.xls"] = books_["/in/乙.xls"];
  CheckFiles({"/in/城区/人员信息表.xls", "/in/郊县/人员信息表.xls", "/in/甲.xls"});
  EXPECT_EQ(form_->lbFileList->item(0)->text(), QStringLiteral("人员信息表.xls（城区）"));
  EXPECT_EQ(form_->lbFileList->item(2)->text(), QStringLiteral("甲.xls"));
  EXPECT_EQ(form_->lbFileList->item(1)->toolTip(), QStringLiteral("/in/郊县/人员信息表.xls"));
  const QModelIndex second = Model()->index(int(form_->Results().HeadingEntry(1)), 0);
  EXPECT_TRUE(second.data().toString().startsWith(QStringLiteral("人员信息表.xls（/in/郊县）"))) << second.data().toString().toStdString();
  EXPECT_TRUE(second.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("/in/郊县/人员信息表.xls")));
  EXPECT_TRUE(Model()->index(int(form_->Results().HeadingEntry(2)), 0).data().toString().startsWith(QStringLiteral("甲.xls　")));
}

// A key the clerk presses as the final message comes up does not close it
// unseen; a moment later the same key does.
TEST_F(ResultListTest, FinalMessageOutlastsAKeyPressedAsItOpens) {
  books_["/in/ok.xls"] = TMemoryBook({{"t"}, {"张三", "123456199001011233", ""}});
  auto form = std::make_unique<TMainForm>((dir_ / "Config.ini").string());
  form->SetWorkbookOpener([this](const std::string& path) { return books_.at(path).Open(); });
  form->SetSelection({"/in/ok.xls"});
  form->show();
  bool openAfterEarlyKey = false, closedByLaterKey = false;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    watch.stop();
    QTest::keyClick(box, Qt::Key_Return);
    openAfterEarlyKey = box->isVisible();
    QTimer::singleShot(600, [&, box] {
      QTest::keyClick(box, Qt::Key_Return);
      closedByLaterKey = !box->isVisible();
      if (!closedByLaterKey) static_cast<QDialog*>(box)->reject();
    });
  });
  watch.start();
  QTest::mouseClick(form->btnOk, Qt::LeftButton);
  form->WaitForRun();
  EXPECT_TRUE(openAfterEarlyKey);
  EXPECT_TRUE(closedByLaterKey);
}
