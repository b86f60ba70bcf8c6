// The password prompt of the window over real encrypted workbooks: it names
// the file and hides what is typed; the right password lists the rows, a
// wrong one asks again, Cancel ends the file with the missing-password error.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/window/main_form.h"
#include "app/window/password_prompt.h"

namespace fs = std::filesystem;

namespace {

// PC_TEST_DATA has to be a string literal supplied by the build, since it is joined to the next
// literal at compile time.
const QString kData = QString::fromUtf8(PC_TEST_DATA "/encrypted/");

// What one prompt showed.
struct TShown {
  QString message;
  bool wrongNote;
  bool hidden;
};

class PasswordPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / "pc_gui_password";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream((dir_ / "Config.ini").string())
        << "[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=100\nAreaCode=0a1\nSerialNum=1\n";
    form_ = std::make_unique<TMainForm>((dir_ / "Config.ini").string());
    form_->SetMessageSink([this](bool isError, const QString& text) { messages_ << (isError ? "ERROR: " : "") + text; });
    form_->show();
    // Answers each prompt that opens: types the next answer and presses OK,
    // or presses Cancel for an empty one.
    connect_ = QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* prompt = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
      // Ticks without a visible prompt do nothing. A prompt with no answer queued stays open and
      // holds up the test, so queue one entry for each expected prompt.
      if (!prompt || !prompt->isVisible() || answers_.empty()) return;
      // Recorded before answering, because accept and reject close the dialog.
      shown_.push_back({prompt->Message->text(), prompt->WrongNote->isVisible(),
                        prompt->Password->echoMode() == QLineEdit::Password});
      const std::optional<QString> answer = answers_.front();
      answers_.pop_front();
      // Only nullopt cancels. An empty string would be typed as nothing and accepted.
      if (answer) {
        QTest::keyClicks(prompt->Password, *answer);
        prompt->accept();
      } else {
        prompt->reject();
      }
    });
    timer_.start(10);
  }
  void TearDown() override {
    // Stopped first, so no tick can fire while the form is being taken down.
    timer_.stop();
    form_.reset();
    fs::remove_all(dir_);
  }

  void Check(const QStringList& files) {
    form_->SetSelection(files);
    QTest::mouseClick(form_->btnOk, Qt::LeftButton);
    form_->WaitForRun();
  }
  QAbstractItemModel* Model() { return form_->List->model(); }
  int Heading(int g) { return int(form_->Results().HeadingEntry(g)); }
  QStringList Row(int g, int r) {
    QStringList texts;
    for (int c = 0; c < 4; ++c) texts << Model()->index(Heading(g) + 1 + r, c).data().toString();
    return texts;
  }

  fs::path dir_;
  std::unique_ptr<TMainForm> form_;
  QStringList messages_;
  QTimer timer_;
  QMetaObject::Connection connect_;
  std::deque<std::optional<QString>> answers_;
  std::vector<TShown> shown_;
};

const QString kBad = QStringLiteral("发现错误！请改正后重新校验。");

}  // namespace

TEST_F(PasswordPromptTest, WrongPasswordAsksAgainAndTheRightOneListsRows) {
  answers_ = {QStringLiteral("wrong"), QStringLiteral("secret")};
  // The second file takes the password typed for the first without asking.
  Check({kData + "officecrypto_agile_secret.xlsx", kData + "officecrypto_standard_secret.xlsx"});
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_TRUE(shown_[0].message.contains("officecrypto_agile_secret.xlsx")) << shown_[0].message.toStdString();
  EXPECT_FALSE(shown_[0].wrongNote);
  EXPECT_TRUE(shown_[1].wrongNote);
  EXPECT_TRUE(shown_[0].hidden);
  EXPECT_EQ(messages_, QStringList{kBad});
  ASSERT_EQ(form_->Results().GroupCount(), 2);
  EXPECT_TRUE(Model()->index(0, 0).data().toString().startsWith(QStringLiteral("officecrypto_agile_secret.xlsx")));
  ASSERT_EQ(form_->Results().VisibleRows(0), 1);
  EXPECT_EQ(Row(0, 0), (QStringList{"3", "李四", "123456199001011234", "13900000000"}));
}

TEST_F(PasswordPromptTest, CancelEndsTheFileAsAMissingPassword) {
  answers_ = {std::nullopt};
  Check({kData + "officecrypto_agile_secret.xlsx"});
  ASSERT_EQ(shown_.size(), 1u);
  // The file gets its heading saying why, the reader's words in its tooltip,
  // and the final message counts it.
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(kBad)) << messages_[0].toStdString();
  ASSERT_EQ(Model()->rowCount(), 1);
  EXPECT_EQ(Model()->index(0, 0).data().toString(),
            QStringLiteral("officecrypto_agile_secret.xlsx　未校验：加密文件，未输入密码"));
  EXPECT_TRUE(Model()->index(0, 0).data(Qt::ToolTipRole).toString().contains("File is encrypted. Password required."))
      << Model()->index(0, 0).data(Qt::ToolTipRole).toString().toStdString();
}
