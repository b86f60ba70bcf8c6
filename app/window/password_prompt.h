// The modal prompt for the password of an encrypted workbook: it names the
// file, hides what is typed and, after a wrong password, says so and asks
// again. The password is handed back and never kept by the dialog.
#pragma once

#include <QDialog>
#include <optional>

#include "workbook/types.h"

class QLabel;
class QLineEdit;

class TPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  TPasswordDialog(const QString& fileName, bool wrong, QWidget* parent = nullptr);

  // Shows the prompt for the file at path; nothing when it is cancelled.
  static std::optional<WideString> Ask(QWidget* parent, const std::string& path, bool wrong);

  QLabel* Message = nullptr;
  QLabel* WrongNote = nullptr;  // shown after a wrong password
  QLineEdit* Password = nullptr;
};
