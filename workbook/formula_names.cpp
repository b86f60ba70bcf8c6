#include "workbook/formula_names.h"

#include "workbook/fonts.h"

// The 8-bit form of a BIFF8 string holds the low bytes of UTF-16 characters.
WideString EncodedNameText(const TEncodedName& name) {
  if (name.empty()) return {};
  if (name[0] == 1) {
    WideString s((name.size() - 1) / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(name[1 + 2 * i] | name[2 + 2 * i] << 8);
    return s;
  }
  const size_t from = name[0] == 0 ? 1 : 0;
  return WideString(name.begin() + from, name.end());
}

TInternalName* TInternalNames::operator[](int i) const {
  if (i < 0 || i >= Count()) RaiseListIndexError(i);
  return items_[i].get();
}
