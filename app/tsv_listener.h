// Writes the events of a verification run as tab-separated lines, UTF-8:
//   ROW <group> <caption> <name> <id> <mobile> <flags>
//   MSG <text>
//   ERROR <file name>: <reader's error>.   (a file that could not be read; the run goes on)
// flags names the failing fields among name, id, mobile, joined by ','.
// Fields are escaped with EscapeField.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/verification_run.h"

// The text of the error line of a file that could not be read: its name and
// the reader's error, as both listings of `check` print it.
std::string ReadErrorLineText(const TRunGroup& group);

class TTsvListener : public TRunListener {
 public:
  // sink receives each line without its line end.
  explicit TTsvListener(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}

  void ResetList(const std::array<WideString, rcCount>&) override {}
  void AddGroup(const TRunGroup& group) override;
  void AddRow(const TListedRow& row) override;
  void RowsDone(bool) override {}
  void ShowMessage(const WideString& text) override;

  // The line of an error (a file that could not be read, a bad option).
  static std::string ErrorLine(const std::string& message);

 private:
  std::function<void(const std::string&)> sink_;
  std::vector<std::string> groups_;
};
