// Where the window opens and how it shrinks. Scaling is fixed when the
// toolkit starts, so each scale runs the checks in a child process of this
// test program on a 1366x768 screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/window/main_form.h"

namespace {

// Every shown control of the check area lies inside it, and no two overlap.
void ExpectCheckAreaWhole(const TMainForm& form, const char* when) {
  const QRect area = form.Panel1->rect();
  const QWidget* controls[] = {form.Label1,        form.Label2,    form.edtAreaCode,    form.isExistsTitle,
                               form.chkStrict,     form.chkAcrossFiles, form.btnOk};
  for (size_t i = 0; i < std::size(controls); ++i) {
    const QRect r = controls[i]->geometry();
    EXPECT_TRUE(area.contains(r)) << when << ": " << controls[i]->metaObject()->className() << " at " << r.x()
                                  << "," << r.y() << " " << r.width() << "x" << r.height() << " outside "
                                  << area.width() << "x" << area.height();
    for (size_t j = i + 1; j < std::size(controls); ++j)
      EXPECT_FALSE(r.intersects(controls[j]->geometry())) << when << ": controls " << i << " and " << j << " overlap";
  }
  // The rest of the window: the file list, the result list and its bottom row.
  for (const QWidget* w : {static_cast<const QWidget*>(form.btnSelectFile), static_cast<const QWidget*>(form.lbFileList),
                           static_cast<const QWidget*>(form.List), static_cast<const QWidget*>(form.btnExport)}) {
    const QRect r(w->mapTo(&form, QPoint(0, 0)), w->size());
    EXPECT_TRUE(form.rect().contains(r)) << when << ": " << w->metaObject()->className();
    EXPECT_GT(r.height(), 20) << when;
  }
}

}  // namespace

TEST(Placement, InsideTheAvailableAreaAtEveryScale) {
  const QString config = QDir::temp().filePath(QStringLiteral("pc_gui_screen_1366x768.json"));
  {
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768}]})");
  }
  for (const char* scale : {"1", "1.25", "1.5"}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    env.insert("QT_SCALE_FACTOR", scale);
    env.insert("PC_PLACEMENT_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Placement.Child"});
    ASSERT_TRUE(child.waitForFinished(120000)) << scale;
    EXPECT_EQ(child.exitCode(), 0) << "scale " << scale << ":\n" << child.readAll().toStdString();
  }
}

TEST(Placement, Child) {
  if (!std::getenv("PC_PLACEMENT_CHILD")) GTEST_SKIP() << "run by InsideTheAvailableAreaAtEveryScale";
  const std::filesystem::path config = std::filesystem::temp_directory_path() / "pc_placement_Config.ini";
  std::ofstream(config) << "[Settings]\nAreaCode=001\n";
  QScreen* screen = QGuiApplication::primaryScreen();
  const double scale = std::atof(std::getenv("QT_SCALE_FACTOR") ? std::getenv("QT_SCALE_FACTOR") : "1");
  ASSERT_NEAR(screen->devicePixelRatio(), scale, 0.01);
  const QRect area = screen->availableGeometry();

  TMainForm form(config.string());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(20);
  EXPECT_TRUE(area.contains(form.frameGeometry()))
      << "frame " << form.frameGeometry().x() << "," << form.frameGeometry().y() << " "
      << form.frameGeometry().width() << "x" << form.frameGeometry().height() << " area " << area.width() << "x"
      << area.height();
  // As large as the clerks know it where it fits.
  if (area.width() >= 1100 && area.height() >= 700) EXPECT_EQ(form.size(), TMainForm::DefaultSize());
  ExpectCheckAreaWhole(form, "opened");

  // Shrunk as far as it goes, every control still shows.
  form.resize(600, 400);
  QTest::qWait(20);
  EXPECT_GT(form.width(), 600);
  EXPECT_LT(form.width(), area.width());
  EXPECT_LT(form.height(), area.height());
  ExpectCheckAreaWhole(form, "smallest");

  // With room, the check area keeps its places.
  form.resize(1100, 640);
  QTest::qWait(20);
  EXPECT_EQ(form.btnOk->geometry(), QRect(516, 40, 157, 51));
  EXPECT_EQ(form.edtAreaCode->geometry(), QRect(222, 61, 67, 24));
  EXPECT_EQ(form.Label2->x(), 60);
  ExpectCheckAreaWhole(form, "default");
  std::filesystem::remove(config);
}
