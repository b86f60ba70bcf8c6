/*
 * Keeps number formats in one list that is searched by id or by text. SetDefault fills ids 0 to
 * 58; formats from a file then replace or join them, and Add gives new texts the ids after the
 * largest one seen. FCurrentId carries that largest id between the methods, and usage counts tell
 * used formats from untouched built-in ones.
 */
#include "workbook/number_formats.h"

#include <algorithm>

#include "workbook/fonts.h"

namespace {

struct TBuiltIn {
  int id;
  const char16_t* text;
};

constexpr TBuiltIn kBuiltIns[] = {
    {1, u"0"},
    {2, u"0.00"},
    {3, u"#,##0"},
    {4, u"#,##0.00"},
    {5, u"_($#,##0_);($#,##0)"},
    {6, u"_($#,##0_);[Red]($#,##0)"},
    {7, u"_($#,##0.00_);($#,##0.00)"},
    {8, u"_($#,##0.00_);[Red]($#,##0.00)"},
    {9, u"0%"},
    {10, u"0.00%"},
    {11, u"0.00E+00"},
    {12, u"# ?/?"},
    {13, u"# ?\?/??"},
    {14, u"m/d/yy"},
    {15, u"d-mmm-y"},
    {16, u"d-mmm"},
    {17, u"mmmm-yy"},
    {18, u"h:mm AM/PM"},
    {19, u"h:mm:ss AM/PM"},
    {20, u"h:mm"},
    {21, u"h:mm:SS"},
    {22, u"m/d/yy h:mm"},
    {37, u"_(#,##0_);(#,##0)"},
    {38, u"_(#,##0_);[Red](#,##0)"},
    {39, u"_(#,##0.00_);(#,##0.00)"},
    {40, u"_(#,##0.00_);[Red](#,##0.00)"},
    {41, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {42, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {43, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {44, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
    {45, u"mm:ss"},
    {46, u"[h]:mm:ss"},
    {47, u"mm:ss.0"},
    {48, u"# #0.0E+0"},
    {49, u"@"},
};

// Ids 5 to 8 and 41 to 44 have a text in the table but are left out here, so a file may supply its
// own.
bool KeepsBuiltInText(int id) {
  return (id >= 0 && id <= 4) || (id >= 9 && id <= 22) || (id >= 37 && id <= 40) || (id >= 45 && id <= 49);
}

}  // namespace

uint16_t NumberFormatHash(std::u16string_view text) {
  uint16_t h = 0;
  for (char16_t c : text) {
    for (uint8_t b : {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)}) {
      // The top five bits wrap round to the bottom. For u"0" the low byte gives 0x0030, then the
      // zero high byte only rotates it, giving 0x0600.
      h = static_cast<uint16_t>((h << 5) | (h >> 11));
      h ^= b;
    }
  }
  return h;
}

TNumberFormat* TNumberFormats::FindId(int id) const {
  // The binary search is a shortcut: when it misses, the scan of the whole list below still
  // decides.
  if (FSorted) {
    auto it = std::lower_bound(items_.begin(), items_.end(), id,
                               [](const std::unique_ptr<TNumberFormat>& f, int v) { return f->FIndexId < v; });
    if (it != items_.end() && (*it)->FIndexId == id) return it->get();
    // Entries appended by AddSortedEx12 may stand after the sorted run.
  }
  for (auto& f : items_)
    if (f->FIndexId == id) return f.get();
  return nullptr;
}

TNumberFormat* TNumberFormats::GetItems(int id) const {
  TNumberFormat* f = FindId(id);
  if (!f) RaiseListIndexError(id);
  return f;
}

int TNumberFormats::Add(const WideString& text) {
  // An empty text maps to id 0 and counts no use.
  if (text.empty()) return 0;
  uint16_t h = NumberFormatHash(text);
  // The hash is compared first to spare most text comparisons; the text itself decides, since
  // different texts can share a hash.
  for (auto& f : items_)
    if (f->FHash == h && f->FValue == text) {
      // A count of -1 marks an unused built-in format, so its first use must set 1; adding one
      // would give 0.
      f->FUsageCount = f->FUsageCount < 0 ? 1 : f->FUsageCount + 1;
      return f->FIndexId;
    }
  auto f = std::make_unique<TNumberFormat>();
  f->FValue = text;
  f->FHash = h;
  // New ids start at 59 even after Clear has set FCurrentId to 0, so they stay out of the built-in
  // range.
  f->FIndexId = std::max(FCurrentId + 1, kBuiltInCount);
  f->FUsageCount = 1;
  FCurrentId = f->FIndexId;
  items_.push_back(std::move(f));
  return FCurrentId;
}

TNumberFormat* TNumberFormats::AddSorted(const WideString& text, int id) {
  // Replacing the text keeps the id and the usage count; the hash must follow the text or Add
  // would no longer find it.
  if (TNumberFormat* f = FindId(id)) {
    f->FValue = text;
    f->FHash = NumberFormatHash(text);
    return f;
  }
  auto f = std::make_unique<TNumberFormat>();
  f->FValue = text;
  f->FHash = NumberFormatHash(text);
  f->FIndexId = id;
  f->FUsageCount = 0;
  TNumberFormat* p = f.get();
  auto it = std::lower_bound(items_.begin(), items_.end(), id,
                             [](const std::unique_ptr<TNumberFormat>& x, int v) { return x->FIndexId < v; });
  items_.insert(it, std::move(f));
  // Keeps the counter at the largest id, so that Add cannot hand out one read from a file.
  FCurrentId = std::max(FCurrentId, id);
  return p;
}

void TNumberFormats::AddSortedEx12(const WideString& text, int id) {
  if (KeepsBuiltInText(id)) return;
  auto f = std::make_unique<TNumberFormat>();
  f->FValue = text;
  f->FHash = NumberFormatHash(text);
  f->FIndexId = id;
  f->FUsageCount = 1;
  items_.push_back(std::move(f));
  FCurrentId = std::max(FCurrentId, id);
}

void TNumberFormats::AddUsage(int id) {
  TNumberFormat* f = FindId(id);
  if (!f) {
    // A missing id below 59 is passed over without an error.
    if (id >= kBuiltInCount) throw EXLSError("Can not find number format# " + std::to_string(id));
    return;
  }
  f->FUsageCount = f->FUsageCount < 0 ? 1 : f->FUsageCount + 1;
}

void TNumberFormats::ReleaseUsage(int id) {
  TNumberFormat* f = FindId(id);
  // Stops at 0 and leaves the -1 mark of an unused built-in format as it is.
  if (f && f->FUsageCount > 0) --f->FUsageCount;
}

void TNumberFormats::SetDefault() {
  items_.clear();
  items_.reserve(kBuiltInCount);
  size_t b = 0;
  for (int id = 0; id < kBuiltInCount; ++id) {
    auto f = std::make_unique<TNumberFormat>();
    f->FIndexId = id;
    f->FUsageCount = -1;
    // The table position advances only on a match, so ids without a row, such as 0 and 23 to 36,
    // get an empty text.
    if (b < std::size(kBuiltIns) && kBuiltIns[b].id == id) f->FValue = kBuiltIns[b++].text;
    f->FHash = NumberFormatHash(f->FValue);
    items_.push_back(std::move(f));
  }
  FCurrentId = kBuiltInCount - 1;
  FSorted = true;
}

void TNumberFormats::Clear() {
  items_.clear();
  FCurrentId = 0;
  FSorted = true;
}
