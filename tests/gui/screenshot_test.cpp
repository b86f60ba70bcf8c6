// Takes the README's screenshot: the window after a check of a sample
// workbook, saved as PNG. Runs only when PC_SCREENSHOT names the output file
// (scripts/screenshot.sh sets it and runs this under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/window/main_form.h"

TEST(Screenshot, WindowAfterCheck) {
  const char* out = std::getenv("PC_SCREENSHOT");
  const char* sample = std::getenv("PC_SAMPLE");
  if (!out || !sample) GTEST_SKIP() << "PC_SCREENSHOT and PC_SAMPLE not set";
  const std::filesystem::path config = std::filesystem::temp_directory_path() / "pc_screenshot_Config.ini";
  std::ofstream(config) << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=500\nAreaCode=001\n";
  QApplication::setFont(TMainForm::FormFont(16));
  TMainForm form(config.string());
  QStringList messages;
  form.SetMessageSink([&](bool, const QString& text) { messages << text; });
  form.SetSelection({QString::fromLocal8Bit(sample)});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.btnOk, Qt::LeftButton);
  ASSERT_EQ(messages, QStringList{QStringLiteral("发现错误！请改正后重新校验。")});
  QTest::qWait(200);
  ASSERT_TRUE(form.grab().save(QString::fromLocal8Bit(out), "PNG"));
  std::filesystem::remove(config);
}
