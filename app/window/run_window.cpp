#include "app/window/run_window.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "app/settings.h"
#include "app/window/about_box.h"
#include "app/window/main_form.h"
#include "app/window/path_bytes.h"
#include "app/window/qt_translations.h"
#include "app/window/single_window.h"

namespace {

// Qt ends the process when the platform it is told to use cannot start, so
// look for a display first.
bool HaveDisplay() {
  // A platform named explicitly is accepted without a display, since some, such as offscreen, need
  // none.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

QStringList WindowFileArguments(const QStringList& arguments) {
  QStringList files;
  if (arguments.size() < 2 || arguments[1] != QStringLiteral("window")) return files;
  for (qsizetype i = 2; i < arguments.size(); ++i) files << AbsolutePath(arguments[i]);
  return files;
}

int RunWindow(int argc, char** argv) {
  if (!HaveDisplay()) {
    std::fputs("No display to open the window on; check workbooks with: personnel-checker check FILE...\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  InstallChineseTranslations(app);
  QApplication::setFont(TMainForm::FormFont(16));
  QGuiApplication::setDesktopFileName(QStringLiteral("personnel-checker"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("personnel-checker")));
  // The arguments by their bytes (Qt has taken its own options out of argv):
  // a name that is no UTF-8 still opens.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << PathFromBytes(argv[i]);
  const QStringList files = WindowFileArguments(arguments);
  // A window of this user runs already: it takes the files and shows itself.
  const QString name = TSingleWindow::DefaultName();
  if (TSingleWindow::HandOver(name, files)) return 0;
  const std::string settingsPath = ConfigFilePath();
  TMainForm form(settingsPath);
  InstallAboutBox(&form, settingsPath);
  if (!files.isEmpty()) form.TakePaths(files);
  TSingleWindow single;
  single.Listen(name);
  QObject::connect(&single, &TSingleWindow::FilesHandedOver, &form, [&form](const QStringList& handed) {
    form.TakePaths(handed);
    if (form.isMinimized()) form.showNormal();
    form.raise();
    form.activateWindow();
  });
  form.show();
  return app.exec();
}
