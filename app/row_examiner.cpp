#include "app/row_examiner.h"

namespace {

const char16_t kDuplicateSuffix[] = u"(重复)";

}  // namespace

bool TRowExaminer::ExamineRow(TRowOutcome& v) {
  v.MobileOk = IsMobileValid(v.Mobile);
  v.IdOk = IsIdCardValid(v.IdCard);
  v.NameOk = IsNameValid(v.Name);
  if (ids_.CheckAndAdd(v.IdCard)) {
    v.IdCard += kDuplicateSuffix;
    v.IdOk = false;
  }
  if (mobiles_.CheckAndAdd(v.Mobile)) {
    v.Mobile += kDuplicateSuffix;
    v.MobileOk = false;
  }
  return !(v.MobileOk && v.IdOk && v.NameOk);
}
