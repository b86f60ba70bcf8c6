/*
 * Applies the three rules to one row, then the duplicate tests, whose repeats fail it too.
 */
#include "app/row_examiner.h"

bool TRowExaminer::ExamineRow(TRowOutcome& v) {
  // Tested before any suffix is appended, which would make a valid value fail.
  v.MobileOk = IsMobileValid(v.Mobile);
  v.IdOk = IsIdCardValid(v.IdCard);
  v.NameOk = IsNameValid(v.Name);
  v.IdRepeated = v.MobileRepeated = false;
  const uint32_t row = uint32_t(v.Row + 1);
  if (ids_.CheckAndAdd(v.IdCard, row, &v.IdFirstRow)) {
    v.IdRepeated = true;
    v.IdCard += kDuplicateSuffix;
    v.IdOk = false;
  }
  if (mobiles_.CheckAndAdd(v.Mobile, row, &v.MobileFirstRow)) {
    v.MobileRepeated = true;
    v.Mobile += kDuplicateSuffix;
    v.MobileOk = false;
  }
  return !(v.MobileOk && v.IdOk && v.NameOk);
}
