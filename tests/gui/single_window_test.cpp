// A second start of the program hands its files to the window already
// running and ends without opening one.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/window/main_form.h"
#include "app/window/single_window.h"

TEST(SingleWindow, SecondStartHandsOverItsFiles) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  const QString name = TSingleWindow::DefaultName();
  EXPECT_TRUE(name.startsWith(runtime.path())) << name.toStdString();
  // Nobody listens yet.
  EXPECT_FALSE(TSingleWindow::HandOver(name, {"/in/a.xls"}, 500));

  const QString config = QDir(runtime.path()).filePath("Config.ini");
  std::ofstream(config.toStdString()) << "[Settings]\nMaxRow=100\n";
  TMainForm form(config.toStdString());
  form.SetMessageSink([](bool, const QString&) {});
  form.SetSelection({"/in/first.xls"});
  // A socket left behind by a window that ended abruptly is taken over.
  std::ofstream(name.toStdString()) << "";
  TSingleWindow single;
  ASSERT_TRUE(single.Listen(name));
  QObject::connect(&single, &TSingleWindow::FilesHandedOver, &form, &TMainForm::TakePaths);
  // A second window of the same user cannot take the name.
  TSingleWindow second;
  EXPECT_FALSE(second.Listen(name));

  const QString units = QDir(runtime.path()).filePath(QStringLiteral("各单位"));
  QDir().mkpath(units);
  std::ofstream((units + QStringLiteral("/一科.xls")).toStdString()) << "x";
  std::ofstream((units + QStringLiteral("/二科.xlsx")).toStdString()) << "x";

  // The program itself, started as "Open with" starts it: a file and a folder.
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.setWorkingDirectory(units);
  program.start(QStringLiteral(PC_EXE), {"window", QStringLiteral("二科.xlsx"), units});
  ASSERT_TRUE(program.waitForStarted(10000));
  // The window answers while the program waits for it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  EXPECT_EQ(form.Selection(), (QStringList{"/in/first.xls", units + QStringLiteral("/二科.xlsx"),
                                           units + QStringLiteral("/一科.xls")}));
  EXPECT_EQ(form.lbFileList->count(), 3);

  if (before.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", before);
}

// Each display has its own socket: a start on another X display, Wayland
// session or offscreen never reaches a window it cannot see; and a name
// given in the environment is used as it stands.
TEST(SingleWindow, NameIsPerDisplay) {
  const QByteArray x = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY"), given = qgetenv(TSingleWindow::kNameVariable);
  qunsetenv(TSingleWindow::kNameVariable);
  qputenv("DISPLAY", ":57");
  qputenv("WAYLAND_DISPLAY", "wayland-1");
  const QString on57 = TSingleWindow::DefaultName("xcb");
  const QString onWayland = TSingleWindow::DefaultName("wayland");
  const QString offscreen = TSingleWindow::DefaultName("offscreen");
  qputenv("DISPLAY", "remote/host:10.0");
  const QString remote = TSingleWindow::DefaultName("xcb");
  EXPECT_EQ(TSingleWindow::DisplayName("xcb"), "xcb-remote_host_10.0");
  qputenv("DISPLAY", ":57");
  EXPECT_EQ(TSingleWindow::DefaultName("xcb"), on57);
  const QStringList names{on57, onWayland, offscreen, remote};
  for (qsizetype i = 0; i < names.size(); ++i)
    for (qsizetype j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
  EXPECT_TRUE(on57.endsWith("xcb-_57.window") || on57.endsWith("xcb-_57")) << on57.toStdString();
  EXPECT_TRUE(offscreen.contains("offscreen")) << offscreen.toStdString();
  // The running test application's own platform is the default.
  EXPECT_EQ(TSingleWindow::DefaultName(), TSingleWindow::DefaultName(QGuiApplication::platformName()));

  qputenv(TSingleWindow::kNameVariable, "/tmp/private.window");
  EXPECT_EQ(TSingleWindow::DefaultName("xcb"), "/tmp/private.window");

  const auto restore = [](const char* name, const QByteArray& value) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  };
  restore("DISPLAY", x);
  restore("WAYLAND_DISPLAY", wayland);
  restore(TSingleWindow::kNameVariable, given);
}
