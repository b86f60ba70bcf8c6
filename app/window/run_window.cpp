#include "app/window/run_window.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/settings.h"
#include "app/window/main_form.h"
#include "app/window/qt_translations.h"

namespace {

// Qt ends the process when the platform it is told to use cannot start, so
// look for a display first.
bool HaveDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

int RunWindow(int argc, char** argv) {
  if (!HaveDisplay()) {
    std::fputs("No display to open the window on; check workbooks with: personnel-checker check FILE...\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  InstallChineseTranslations(app);
  QApplication::setFont(TMainForm::FormFont(16));
  TMainForm form(ConfigFilePath());
  form.show();
  return app.exec();
}
