#include "app/row_examiner.h"

bool TRowExaminer::ExamineRow(TRowOutcome& v) {
  v.MobileOk = IsMobileValid(v.Mobile);
  v.IdOk = IsIdCardValid(v.IdCard);
  v.NameOk = IsNameValid(v.Name);
  v.IdRepeated = v.MobileRepeated = false;
  if (ids_.CheckAndAdd(v.IdCard)) {
    v.IdRepeated = true;
    v.IdCard += kDuplicateSuffix;
    v.IdOk = false;
  }
  if (mobiles_.CheckAndAdd(v.Mobile)) {
    v.MobileRepeated = true;
    v.Mobile += kDuplicateSuffix;
    v.MobileOk = false;
  }
  return !(v.MobileOk && v.IdOk && v.NameOk);
}
