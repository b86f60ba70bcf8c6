/*
 * Settles one row whose texts are already read: the field rules come first, then the ID and mobile
 * number are tested against earlier rows, and a repeat fails its field.
 */
#include "app/row_examiner.h"

#include "app/strict_rules.h"

bool TRowExaminer::ExamineRow(TRowOutcome& v) {
  if (columns_.Strict) return ExamineRowStrictly(v);
  v.MobileOk = IsMobileValid(v.Mobile);
  v.IdOk = IsIdCardValid(v.IdCard);
  v.NameOk = IsNameValid(v.Name);
  v.IdRepeated = v.MobileRepeated = false;
  // Rows count from 0 here but are recorded from 1, so row 4 is kept as 5.
  const uint32_t row = uint32_t(v.Row + 1);
  // Runs even when the rule failed, and before the suffix is appended, which would otherwise
  // become part of the remembered value.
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

bool TRowExaminer::ExamineRowStrictly(TRowOutcome& v) {
  // The strict reason is sought only once the basic rule passes.
  v.MobileOk = IsMobileValid(v.Mobile) && StrictMobileReason(v.Mobile).empty();
  v.IdOk = IsIdCardValid(v.IdCard) && StrictIdCardReason(v.IdCard, columns_.Today).empty();
  v.NameOk = IsNameValid(v.Name) && StrictNameReason(v.Name).empty();
  v.IdRepeated = v.MobileRepeated = false;
  const uint32_t row = uint32_t(v.Row + 1);
  // Values that differ only by case, width, blanks or invisible characters
  // are the same person's.
  if (ids_.CheckAndAdd(StrictDuplicateKey(v.IdCard, false), row, &v.IdFirstRow)) {
    v.IdRepeated = true;
    v.IdCard += kDuplicateSuffix;
    v.IdOk = false;
  }
  // The key serves only the comparison; the listed text stays as read.
  if (mobiles_.CheckAndAdd(StrictDuplicateKey(v.Mobile, true), row, &v.MobileFirstRow)) {
    v.MobileRepeated = true;
    v.Mobile += kDuplicateSuffix;
    v.MobileOk = false;
  }
  return !(v.MobileOk && v.IdOk && v.NameOk);
}
