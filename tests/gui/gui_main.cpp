// Entry point of the window tests: one QApplication for every test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>

#include "app/window/qt_translations.h"

int main(int argc, char** argv) {
  // The offscreen platform's own screen is 800 pixels wide: give it the size
  // of a common desktop, unless the caller describes a screen itself.
  if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
    const QString config = QDir::temp().filePath(QStringLiteral("pc_gui_screen_1920x1080.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      file.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1080}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
  }
  QApplication app(argc, argv);
  InstallChineseTranslations(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
