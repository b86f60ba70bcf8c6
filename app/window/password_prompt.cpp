/*
 * Builds a small modal password dialog and runs it for one question at a time. Ask creates the
 * dialog on the stack, waits in exec(), copies the typed text out and clears the field before it
 * returns. An answer without a value means the prompt was cancelled.
 */
#include "app/window/password_prompt.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TPasswordDialog::TPasswordDialog(const QString& fileName, bool wrong, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("输入密码"));
  setModal(true);
  Message = new QLabel(QStringLiteral("文件“%1”已加密，请输入打开密码：").arg(fileName), this);
  Message->setWordWrap(true);
  WrongNote = new QLabel(QStringLiteral("密码错误，请重新输入。"), this);
  {
    QPalette p = WrongNote->palette();
    p.setColor(QPalette::WindowText, QColor(255, 0, 0));
    WrongNote->setPalette(p);
  }
  WrongNote->setVisible(wrong);
  Password = new QLineEdit(this);
  Password->setEchoMode(QLineEdit::Password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  auto* ok = buttons->button(QDialogButtonBox::Ok);
  // textChanged fires only on a change and the field starts empty, so the button has to begin
  // disabled here; the connection below then keeps it in step.
  ok->setEnabled(false);
  connect(Password, &QLineEdit::textChanged, this, [ok](const QString& t) { ok->setEnabled(!t.isEmpty()); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Message);
  layout->addWidget(WrongNote);
  layout->addWidget(Password);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

std::optional<WideString> TPasswordDialog::Ask(QWidget* parent, const std::string& path, bool wrong) {
  // No wait cursor over the prompt.
  const bool waiting = QApplication::overrideCursor() != nullptr;
  // This takes one cursor off Qt's override stack, so exactly one is pushed back after the prompt
  // to keep the stack level.
  if (waiting) QApplication::restoreOverrideCursor();
  TPasswordDialog prompt(QFileInfo(QString::fromStdString(path)).fileName(), wrong, parent);
  std::optional<WideString> answer;
  if (prompt.exec() == QDialog::Accepted && !prompt.Password->text().isEmpty()) {
    const QString text = prompt.Password->text();
    // QString holds UTF-16, so the size counts code units: a character outside the basic plane
    // counts as two.
    answer = WideString(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
  }
  prompt.Password->clear();
  if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
  return answer;
}
