/*
 * Binds a window-owned shortcut to a modal box whose text is built at each press.
 */
#include "app/window/about_box.h"

#include <QMessageBox>
#include <QShortcut>
#include <QWidget>

QString AboutText(const std::string& settingsPath) {
  return QStringLiteral("人员信息校验程序 %1\n\n设置文件：%2")
      .arg(QStringLiteral(PC_VERSION), QString::fromStdString(settingsPath));
}

void InstallAboutBox(QWidget* window, const std::string& settingsPath) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
  // The path is captured by copy because the handler outlives this call's reference.
  QObject::connect(shortcut, &QShortcut::activated, window, [window, settingsPath] {
    QMessageBox::about(window, QStringLiteral("关于"), AboutText(settingsPath));
  });
}
