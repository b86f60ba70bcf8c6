/*
 * Checks that a window command line becomes a list of absolute file paths, and that the about text
 * names the version and the settings file.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "app/window/about_box.h"
#include "app/window/path_bytes.h"
#include "app/window/run_window.h"

// Without the word window first, as in a bare start or the check command, the list must be empty.
TEST(WindowArguments, FilesAfterTheWindowCommand) {
  // Expected paths start from the directory the test runs in: from /home/u, ../b.xls must give
  // /home/b.xls.
  const QString cwd = QDir::currentPath();
  struct Case {
    QStringList args;
    QStringList files;
  } cases[] = {
      {{"personnel-checker"}, {}},
      {{"personnel-checker", "window"}, {}},
      {{"personnel-checker", "window", "/in/甲.xls", "/in/b c.xlsx"}, {"/in/甲.xls", "/in/b c.xlsx"}},
      {{"personnel-checker", "window", "a.xls", "../b.xls"},
       {QDir::cleanPath(cwd + "/a.xls"), QDir::cleanPath(cwd + "/../b.xls")}},
      {{"personnel-checker", "check", "a.xls"}, {}},
      // A GBK name (人员.xls) keeps its bytes, relative or not.
      {{"personnel-checker", "window", PathFromBytes("\xC8\xCB\xD4\xB1.xls"), PathFromBytes("/in/\xC8\xCB.xls")},
       {PathFromBytes(PathBytes(cwd) + "/\xC8\xCB\xD4\xB1.xls"), PathFromBytes("/in/\xC8\xCB.xls")}},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowFileArguments(c.args), c.files) << c.args.join(' ').toStdString();
}

// Looks for substrings only, so the wording around them may change.
TEST(WindowArguments, AboutNamesVersionAndSettings) {
  const QString text = AboutText("/home/u/.config/personnel-checker/Config.ini");
  EXPECT_TRUE(text.contains(QStringLiteral(PC_VERSION))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("/home/u/.config/personnel-checker/Config.ini"))) << text.toStdString();
}
