// Takes the README's screenshots: the whole screen with the window after a
// check of a sample workbook and a red cell's tooltip shown, then with the
// file dialog open, then a check of three files of the same name from three
// units, one of them damaged, with its final message. Runs only when
// PC_SCREENSHOT_DIR names the output folder (scripts/screenshot.sh sets it
// and runs this under Xvfb with a window manager, once per scale);
// PC_SCREENSHOT_SUFFIX tells the scales' files apart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/window/main_form.h"

namespace fs = std::filesystem;

namespace {

bool SaveScreen(const QString& path) {
  return QGuiApplication::primaryScreen()->grabWindow(0).save(path, "PNG");
}

fs::path Utf8Path(const QString& s) {
  const QByteArray u = s.toUtf8();
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(u.constData()), size_t(u.size())));
}

}  // namespace

TEST(Screenshot, WindowAfterCheck) {
  const char* out = std::getenv("PC_SCREENSHOT_DIR");
  const char* sample = std::getenv("PC_SAMPLE");
  if (!out || !sample) GTEST_SKIP() << "PC_SCREENSHOT_DIR and PC_SAMPLE not set";
  const QString suffix = QString::fromLocal8Bit(std::getenv("PC_SCREENSHOT_SUFFIX"));
  const QDir dir(QString::fromLocal8Bit(out));
  const fs::path work = fs::temp_directory_path() / "pc_screenshot";
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path config = work / "Config.ini";
  std::ofstream(config) << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=500\nAreaCode=001\n";
  QApplication::setFont(TMainForm::FormFont(16));
  TMainForm form(config.string());
  QStringList messages;
  form.SetMessageSink([&](bool, const QString& text) { messages << text; });
  form.SetSelection({QString::fromLocal8Bit(sample)});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(500);
  QTest::mouseClick(form.btnOk, Qt::LeftButton);
  form.WaitForRun();
  ASSERT_EQ(messages, QStringList{QStringLiteral("发现错误！请改正后重新校验。")});

  // The tooltip of the first red ID cell, as hovering shows it.
  QAbstractItemModel* model = form.List->model();
  QModelIndex cell;
  for (int r = 0; r < model->rowCount() && !cell.isValid(); ++r)
    if (!model->index(r, 2).data(Qt::ToolTipRole).toString().isEmpty() && !form.Results().Entry(size_t(r)).Heading)
      cell = model->index(r, 2);
  ASSERT_TRUE(cell.isValid());
  form.List->selectionModel()->select(cell, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QPoint at = form.List->visualRect(cell).center();
  QCursor::setPos(form.List->viewport()->mapToGlobal(at));
  QHelpEvent help(QEvent::ToolTip, at, form.List->viewport()->mapToGlobal(at));
  QApplication::sendEvent(form.List->viewport(), &help);
  QTest::qWait(600);
  ASSERT_TRUE(SaveScreen(dir.filePath("window" + suffix + ".png")));

  // The file dialog, in Chinese.
  {
    QFileDialog dialog(&form);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("Excel 文件 (*.xls *.xlsx)"));
    dialog.setDirectory(QFileInfo(QString::fromLocal8Bit(sample)).absolutePath());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(800);
    ASSERT_TRUE(SaveScreen(dir.filePath("file-dialog" + suffix + ".png")));
    dialog.reject();
  }

  // Three units send 人员信息表: two good copies and one cut short in transit.
  QStringList files;
  for (const QString unit : {QStringLiteral("城区分局"), QStringLiteral("开发区分局"), QStringLiteral("郊县分局")}) {
    const fs::path folder = work / Utf8Path(unit);
    fs::create_directories(folder);
    const bool damaged = unit == QStringLiteral("城区分局");
    const fs::path file = folder / Utf8Path(QStringLiteral("人员信息表.xls"));
    fs::copy_file(fs::path(sample), file);
    if (damaged) fs::resize_file(file, 1536);
    files << QString::fromStdString(file.string());
  }
  form.SetSelection(files);
  // The final message shows over the window as the clerk sees it.
  form.SetMessageSink([&](bool isError, const QString& text) {
    QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::NoIcon, TMainForm::AppCaption(), text,
                    QMessageBox::Ok, &form);
    QTimer::singleShot(800, &box, [&] {
      EXPECT_TRUE(SaveScreen(dir.filePath("window-damaged" + suffix + ".png")));
      box.accept();
    });
    box.exec();
  });
  QTest::mouseClick(form.btnOk, Qt::LeftButton);
  form.WaitForRun();
  fs::remove_all(work);
}
