#include "workbook/password_trial.h"

#include "workbook/workbook.h"

namespace {

// Excel encrypts workbooks protected without an open password with this
// password ([MS-OFFCRYPTO] 2.3.6.4, [MS-XLS] 2.2.10).
constexpr char16_t kDefaultPassword[] = u"VelvetSweatshop";

}  // namespace

const char kMsgPasswordRequired[] = "File is encrypted. Password required.";
const char kMsgInvalidPassword[] = "Invalid password";

void UnlockWithPassword(RAZEDuveVavedAR4& book, const std::function<bool(std::u16string_view)>& fits,
                        bool given_first) {
  const bool given = !book.Password.empty();
  if (given && given_first) {
    if (fits(book.Password) || fits(kDefaultPassword)) return;
  } else {
    if (fits(kDefaultPassword)) return;
    if (given && fits(book.Password)) return;
  }
  const bool wrong = given;
  if (!book.OnPassword) throw EXLSError(wrong ? kMsgInvalidPassword : kMsgPasswordRequired);
  // The prompt is told whether its previous answer was wrong; a password
  // carried over from another file that does not fit is no answer of its.
  bool answered_wrong = false;
  for (;;) {
    std::optional<WideString> answer = book.OnPassword(book.Filename(), answered_wrong);
    if (!answer || answer->empty()) throw EXLSError(kMsgPasswordRequired);
    if (fits(*answer)) {
      book.Password = std::move(*answer);
      return;
    }
    answered_wrong = true;
  }
}
