/*
 * Stores the cells of a sheet, reads them back as text, numbers or flags, and keeps the list of
 * sheets in a workbook. Every insert ends in Put, which makes or reuses the cell record; the
 * caller then fills in the value. The meaning of a record's V.Ref depends on its Kind: a string
 * table entry (or a kept position), or an index into the store's formulas. String references and
 * format usage counts live in tables the sheet reaches through its owner, so a cell has to go
 * through ReleaseValue or ClearCells for them to be given back. A reader that stored string
 * positions must call ResolveSSTPositions before any text is read, and AfterFileRead comes after
 * the cells.
 */
#include "workbook/sheet.h"

#include <cmath>
#include <cstring>

#include "workbook/cell_formats.h"
#include "workbook/fonts.h"
#include "workbook/model_settings.h"
#include "workbook/number_text.h"
#include "workbook/rounding.h"
#include "workbook/text_case.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

WideString Upper(const WideString& s) { return UpperText(s); }

// Copies four bytes in the machine's own order, without a bounds check; callers test the record's
// size first. The 16-bit helpers below spell out low byte first, so the two kinds agree on a
// little-endian machine.
uint32_t GetU32(std::span<const uint8_t> d, size_t at) {
  uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
uint16_t GetU16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }
void PutU32(std::span<uint8_t> d, size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); }
void PutU16(std::span<uint8_t> d, size_t at, uint16_t v) {
  d[at] = v & 0xFF;
  d[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

TCellError ErrorFromBiffCode(uint8_t code) {
  switch (code) {
    case 0x00: return errNull;
    case 0x07: return errDiv0;
    case 0x0F: return errValue;
    case 0x17: return errRef;
    case 0x1D: return errName;
    case 0x24: return errNum;
    case 0x2A: return errNA;
    default: return errError;
  }
}

// The enum value is the index into the table, so the texts must stay in the order of TCellError.
// Any value above errNA gets the first text.
const char16_t* ErrorText(TCellError e) {
  static const char16_t* const kTexts[] = {u"[int] No error value", u"#NULL!", u"#DIV/0!", u"#VALUE!",
                                           u"#REF!",                u"#NAME?", u"#NUM!",   u"#N/A"};
  return e <= errNA ? kTexts[e] : kTexts[0];
}

// ---------------------------------------------------------------- TSheet

TSheet::TSheet(RAZEDuveVavedAR4* owner, TSheets* sheets, TWorksheetType type)
    : FWorksheetType(type),
      FOwner(owner),
      FSheets(sheets),
      FFormats(&owner->Formats()),
      FSST(&owner->SST()) {}

// Gives back no string references or format counts by itself; TSheets::Delete calls ClearCells
// first for that reason.
TSheet::~TSheet() = default;

// The place in the collection now, found by a search, or -1 when the sheet is not in it.
// FSheetIndex is a separate, stored number.
int TSheet::Index() const { return FSheets->IndexOf(this); }

// Both checks run before anything is changed, so a refused name leaves the sheet and the name list
// as they were.
void TSheet::SetName(const WideString& value) {
  WideString up = Upper(value);
  if (Upper(FName) == up) return;
  for (int i = 0; i < FSheets->Count(); ++i) {
    TSheet* s = FSheets->GetSheet(i);
    if (s != this && Upper(s->FName) == up)
      throw EXLSError("Sheet name \"" + WideToUtf8(value) + "\" allready exists");
  }
  FName = value;
  // Mirrors the name into the collection's list. With FSheetIndex 4 and two names there, the list
  // grows to five, entries 2 and 3 staying empty. An index of 65536 or more does not grow the
  // list, so a wild index cannot make it huge.
  if (FSheetIndex >= 0) {
    auto& names = FSheets->FSheetNames;
    if (static_cast<size_t>(FSheetIndex) >= names.size() && static_cast<size_t>(FSheetIndex) < 65536)
      names.resize(static_cast<size_t>(FSheetIndex) + 1);
    if (static_cast<size_t>(FSheetIndex) < names.size()) names[FSheetIndex] = value;
  }
}

// With 20 formats, index 40 becomes 15; with 10 formats it becomes 0.
uint32_t TSheet::MapFormat(uint32_t format_index) const {
  uint32_t n = static_cast<uint32_t>(FFormats->Count());
  if (format_index < n) return format_index;
  // Unknown formats fall back to the default cell format (15), or the first
  // format of a table too short to hold it.
  return n > 15 ? 15 : 0;
}

// Gives back what the cell holds outside its own record. The record itself and the usage count of
// its format are left to the caller.
void TSheet::ReleaseValue(const TCellRec& c, uint32_t row) {
  if (c.Kind == ctString) {
    // A kept position holds no reference yet.
    if (c.Small != kStringPosition) FSST->Delete(c.V.Ref);
  } else if (IsFormulaKind(c.Kind)) {
    // f refers into the store's formula table, so the shared index is read and reported before
    // FreeFormula. The index 0xFFFF means that the formula is not shared.
    const TFormulaData& f = FCells.Formula(c.V.Ref);
    if (f.SharedIndex != 0xFFFF && OnDeleteSharedFormula) OnDeleteSharedFormula(c.Col, row, f.SharedIndex);
    FCells.FreeFormula(c.V.Ref);
  }
}

// Gives the record a kind and a format; the caller sets the value afterwards. On an overwritten
// cell format_index is ignored and no usage is added, so a stored cell counts once for its format
// however often it is rewritten.
TCellRec* TSheet::Put(int64_t col, int64_t row, uint32_t format_index, TCellType kind) {
  bool existed;
  TCellRec* r = FCells.Insert(col, row, existed);
  if (!r) return nullptr;
  if (existed) {
    // The old cell's format wins; its value is released.
    ReleaseValue(*r, static_cast<uint32_t>(row));
    // Releasing may not move cells: only string and formula side tables change.
    r->Kind = kind;
    // Small means different things by kind: the boolean, the error or the kStringPosition mark. A
    // mark left from the old cell would make a new string cell look unresolved.
    r->Small = 0;
    r->V.Num = 0;
    return r;
  }
  // Counted for a new cell only; DeleteCell and ClearCells take this usage back.
  uint32_t f = MapFormat(format_index);
  FFormats->AddUsage(f);
  r->Kind = kind;
  r->Format = f;
  return r;
}

bool TSheet::IntWriteBlank(int64_t col, int64_t row, uint32_t format_index) {
  return Put(col, row, format_index, ctBlank) != nullptr;
}

bool TSheet::IntWriteBoolean(int64_t col, int64_t row, uint32_t format_index, bool value) {
  TCellRec* r = Put(col, row, format_index, ctBoolean);
  if (r) r->Small = value ? 1 : 0;
  return r != nullptr;
}

bool TSheet::IntWriteError(int64_t col, int64_t row, uint32_t format_index, TCellError value) {
  TCellRec* r = Put(col, row, format_index, ctError);
  if (r) r->Small = value;
  return r != nullptr;
}

bool TSheet::IntWriteNumber(int64_t col, int64_t row, uint32_t format_index, double value) {
  TCellRec* r = Put(col, row, format_index, ctFloat);
  if (r) r->V.Num = value;
  return r != nullptr;
}

bool TSheet::IntWriteInteger(int64_t col, int64_t row, uint32_t format_index, int32_t value) {
  TCellRec* r = Put(col, row, format_index, ctInteger);
  if (r) r->V.Int = value;
  return r != nullptr;
}

// The position is looked up before the cell is touched, so a bad one raises while the old cell is
// still whole.
bool TSheet::IntWriteSSTStringIndex(int64_t col, int64_t row, uint32_t format_index, int64_t position) {
  PXLSString s = FSST->GetSST(position);
  if (!TCellStorage::InRange(col, row)) return false;
  TCellRec* r = Put(col, row, format_index, ctString);
  r->V.Ref = s;
  // The cell's own reference, which ReleaseValue later gives back with Delete.
  FSST->AddRefSoon(s);
  return true;
}

// V.Ref holds a bare table position here, not an entry, and Small says so. No reference is
// counted, which is why ReleaseValue skips such cells.
bool TSheet::IntWriteSSTPosition(int64_t col, int64_t row, uint32_t format_index, uint32_t position) {
  if (!TCellStorage::InRange(col, row)) return false;
  TCellRec* r = Put(col, row, format_index, ctString);
  r->V.Ref = position;
  r->Small = kStringPosition;
  return true;
}

// Clearing Small makes the cell an ordinary string cell, so a second call passes over it and does
// not count its reference twice.
void TSheet::ResolveSSTPositions() {
  FCells.ForEachMutable([this](TCellRec& c) {
    if (c.Kind != ctString || c.Small != kStringPosition) return;
    PXLSString s = FSST->GetSST(c.V.Ref);
    c.V.Ref = s;
    c.Small = 0;
    FSST->AddRefSoon(s);
  });
}

// The range is tested before AddString, so that a cell that cannot be stored adds nothing to the
// string table. No AddRefSoon follows, unlike in IntWriteSSTStringIndex, where the entry is only
// looked up.
bool TSheet::IntWriteSSTString(int64_t col, int64_t row, uint32_t format_index, std::u16string_view value) {
  if (!TCellStorage::InRange(col, row)) return false;
  PXLSString s = FSST->AddString(value);
  TCellRec* r = Put(col, row, format_index, ctString);
  r->V.Ref = s;
  return true;
}

// Adds no reference, as the entry comes already counted. When the result is false that count is
// still the caller's to settle.
bool TSheet::IntWriteSSTEntry(int64_t col, int64_t row, uint32_t format_index, PXLSString s) {
  TCellRec* r = Put(col, row, format_index, ctString);
  if (!r) return false;
  r->V.Ref = s;
  return true;
}

// Only V.Ref changes here; no reference is added or given back. Cells that still keep a position
// are passed over, since their number is not an entry. The first test saves a walk over all cells
// when nothing was forwarded.
void TSheet::ForwardSSTEntries() {
  if (!FSST->AnyForwarded()) return;
  FCells.ForEachMutable([this](TCellRec& c) {
    if (c.Kind == ctString && c.Small != kStringPosition) c.V.Ref = FSST->Forwarded(c.V.Ref);
  });
}

bool TSheet::IntWriteSSTRichString(int64_t col, int64_t row, uint32_t format_index, std::u16string_view value,
                                   std::span<const TFormatRun> runs) {
  if (!TCellStorage::InRange(col, row)) return false;
  PXLSString s = FSST->AddRichString(value, runs);
  TCellRec* r = Put(col, row, format_index, ctString);
  r->V.Ref = s;
  return true;
}

// The range is tested first so that a refused cell leaves no orphan in the formula table. The
// record pointer is used after AddFormula, which relies on formulas being kept apart from the
// cells: adding one must not move a record.
bool TSheet::PutFormula(int64_t col, int64_t row, uint32_t format_index, TCellType kind, TFormulaData data) {
  if (!TCellStorage::InRange(col, row)) return false;
  TCellRec* r = Put(col, row, format_index, kind);
  r->V.Ref = FCells.AddFormula(std::move(data));
  return true;
}

// Copies the token bytes, so the caller's buffer may go away afterwards. DataSize is the length of
// all bytes given, while FmlaSize is the caller's figure and is not compared with it.
static TFormulaData BiffFormula(std::span<const uint8_t> data, uint32_t fmla_size) {
  TFormulaData f;
  f.PTGS.assign(data.begin(), data.end());
  f.DataSize = static_cast<uint32_t>(data.size());
  f.FmlaSize = fmla_size;
  return f;
}

// IsEx12 marks the formula as text, which is what lets AppendCellText show it. A shared index
// other than 0xFFFF is reported through OnDeleteSharedFormula when ReleaseValue frees the cell.
static TFormulaData Ex12Formula(std::u16string_view fmla, uint8_t opts, uint16_t shared) {
  TFormulaData f;
  f.Ex12Formula.assign(fmla);
  f.IsEx12 = true;
  f.Options = opts;
  f.SharedIndex = shared;
  return f;
}

// In this and the following writers the cell kind must match the result field that was set,
// because the readers choose the field by the kind alone.
bool TSheet::WriteRawNumFormula(int64_t col, int64_t row, uint32_t fi, std::span<const uint8_t> data,
                                uint32_t fmla_size, double value) {
  TFormulaData f = BiffFormula(data, fmla_size);
  f.NumberValue = value;
  return PutFormula(col, row, fi, ctNumberFormula, std::move(f));
}

bool TSheet::WriteRawStrFormula(int64_t col, int64_t row, uint32_t fi, std::span<const uint8_t> data,
                                uint32_t fmla_size, std::u16string_view value) {
  TFormulaData f = BiffFormula(data, fmla_size);
  f.StringValue.assign(value);
  return PutFormula(col, row, fi, ctStringFormula, std::move(f));
}

bool TSheet::WriteRawBoolFormula(int64_t col, int64_t row, uint32_t fi, std::span<const uint8_t> data,
                                 uint32_t fmla_size, bool value) {
  TFormulaData f = BiffFormula(data, fmla_size);
  f.BooleanValue = value;
  return PutFormula(col, row, fi, ctBooleanFormula, std::move(f));
}

// Takes the raw BIFF byte: 0x07 is stored as errDiv0 and later read back as "#DIV/0!".
// WriteRawEx7ErrFormula takes a TCellError instead.
bool TSheet::WriteRawErrFormula(int64_t col, int64_t row, uint32_t fi, std::span<const uint8_t> data,
                                uint32_t fmla_size, uint8_t error_code) {
  TFormulaData f = BiffFormula(data, fmla_size);
  f.ErrorValue = ErrorFromBiffCode(error_code);
  return PutFormula(col, row, fi, ctErrorFormula, std::move(f));
}

// arr is kept beside the formula's own tokens, and is_child is stored as given. The array kinds
// differ from the plain ones in Kind, but their results are read from the same fields.
bool TSheet::WriteRawNumArrayFormula(int64_t col, int64_t row, uint32_t fi, std::span<const uint8_t> data,
                                     uint32_t fmla_size, double value, std::span<const uint8_t> arr, bool is_child) {
  TFormulaData f = BiffFormula(data, fmla_size);
  f.NumberValue = value;
  f.Array.assign(arr.begin(), arr.end());
  f.IsChild = is_child;
  return PutFormula(col, row, fi, ctNumberArrayFormula, std::move(f));
}

bool TSheet::WriteRawStrArrayFormula(int64_t col, int64_t row, uint32_t fi, std::span<const uint8_t> data,
                                     uint32_t fmla_size, std::u16string_view value, std::span<const uint8_t> arr,
                                     bool is_child) {
  TFormulaData f = BiffFormula(data, fmla_size);
  f.StringValue.assign(value);
  f.Array.assign(arr.begin(), arr.end());
  f.IsChild = is_child;
  return PutFormula(col, row, fi, ctStringArrayFormula, std::move(f));
}

bool TSheet::WriteRawEx7NumFormula(int64_t col, int64_t row, uint32_t fi, std::u16string_view fmla, double value,
                                   uint8_t opts, uint16_t shared) {
  TFormulaData f = Ex12Formula(fmla, opts, shared);
  f.NumberValue = value;
  return PutFormula(col, row, fi, ctNumberFormula, std::move(f));
}

bool TSheet::WriteRawEx7StrFormula(int64_t col, int64_t row, uint32_t fi, std::u16string_view fmla,
                                   std::u16string_view value, uint8_t opts, uint16_t shared) {
  TFormulaData f = Ex12Formula(fmla, opts, shared);
  f.StringValue.assign(value);
  return PutFormula(col, row, fi, ctStringFormula, std::move(f));
}

bool TSheet::WriteRawEx7BoolFormula(int64_t col, int64_t row, uint32_t fi, std::u16string_view fmla, bool value,
                                    uint8_t opts, uint16_t shared) {
  TFormulaData f = Ex12Formula(fmla, opts, shared);
  f.BooleanValue = value;
  return PutFormula(col, row, fi, ctBooleanFormula, std::move(f));
}

bool TSheet::WriteRawEx7ErrFormula(int64_t col, int64_t row, uint32_t fi, std::u16string_view fmla,
                                   TCellError value, uint8_t opts, uint16_t shared) {
  TFormulaData f = Ex12Formula(fmla, opts, shared);
  f.ErrorValue = value;
  return PutFormula(col, row, fi, ctErrorFormula, std::move(f));
}

TCellType TSheet::GetCellType(int64_t col, int64_t row) const {
  const TCellRec* c = GetCell(col, row);
  return c ? c->Kind : ctNone;
}

// The pointer leads into the store and is not a copy; do not keep it past a rewrite or removal of
// the cell.
const TFormulaData* TSheet::GetFormula(int64_t col, int64_t row) const {
  const TCellRec* c = GetCell(col, row);
  return c && IsFormulaKind(c->Kind) ? &FCells.Formula(c->V.Ref) : nullptr;
}

// The position is appended without a search, so marking a cell twice lists it twice. DeleteCell
// leaves the list alone; ClearCells empties it.
bool TSheet::MarkNoResult(int64_t col, int64_t row) {
  TCellRec* c = FCells.Find(col, row);
  if (!c || !IsFormulaKind(c->Kind)) return false;
  FCells.Formula(c->V.Ref).NoResult = true;
  // Row 2, column 3 becomes 0x200000003.
  FNoResultCells.push_back(uint64_t(row) << 32 | uint64_t(col));
  return true;
}

void TSheet::AppendAsString(int64_t col, int64_t row, WideString& out) const {
  AppendCellText(GetCell(col, row), false, out);
}

void TSheet::AppendAsStringShared(int64_t col, int64_t row, WideString& out) const {
  AppendCellText(FCells.FindShared(col, row), true, out);
}

// A kept position is not an entry, so fetching memory by it would be meaningless.
void TSheet::PrefetchCellShared(int64_t col, int64_t row, int step) const {
  const TCellRec* c = FCells.FindShared(col, row);
  if (c && c->Kind == ctString && c->Small != kStringPosition) FSST->PrefetchShared(c->V.Ref, step);
}

// Does not test for kept positions as PrefetchCellShared does, so ResolveSSTPositions must have
// run. Any step other than 0 fetches the characters.
void TSheet::PrefetchCellText(const TCellRec* c, int step) const {
  if (!c || c->Kind != ctString) return;
  if (step == 0)
    FSST->PrefetchEntry(c->V.Ref);
  else
    FSST->PrefetchText(c->V.Ref);
}

// Appends to out and does not clear it, so one buffer can serve many cells. shared selects the
// string table call meant for a reader on another thread.
void TSheet::AppendCellText(const TCellRec* c, bool shared, WideString& out) const {
  if (!c) return;
  // In this mode a formula cell does not fall back to its cached result: a formula held as tokens
  // gives no text at all.
  if (IsFormulaKind(c->Kind) && FOwner->ShowFormulas) {
    // Only formulas kept as text can be shown; token decoding is not built.
    const TFormulaData& f = FCells.Formula(c->V.Ref);
    if (f.IsEx12) out += f.Ex12Formula;
    return;
  }
  switch (c->Kind) {
    case ctNone:
    case ctBlank:
    case ctNotUsed: return;
    case ctInteger: {
      std::string s = std::to_string(c->V.Int);
      // Digits and the minus sign are plain ASCII, so each char widens to one UTF-16 unit.
      out.append(s.begin(), s.end());
      return;
    }
    case ctFloat: AppendGeneralText(c->V.Num, out); return;
    case ctString:
      if (shared) FSST->AppendItemShared(c->V.Ref, out);
      else FSST->AppendItem(c->V.Ref, out);
      return;
    case ctBoolean: out += c->Small ? GetStrTRUE() : GetStrFALSE(); return;
    case ctError: out += ErrorText(static_cast<TCellError>(c->Small)); return;
    case ctNumberFormula:
    case ctNumberArrayFormula: AppendGeneralText(FCells.Formula(c->V.Ref).NumberValue, out); return;
    case ctStringFormula:
    case ctStringArrayFormula: out += FCells.Formula(c->V.Ref).StringValue; return;
    case ctBooleanFormula: out += FCells.Formula(c->V.Ref).BooleanValue ? GetStrTRUE() : GetStrFALSE(); return;
    case ctErrorFormula: out += ErrorText(FCells.Formula(c->V.Ref).ErrorValue); return;
  }
}

WideString TSheet::GetAsString(int64_t col, int64_t row) const {
  WideString s;
  AppendAsString(col, row, s);
  return s;
}

// Missing cells, text, booleans, errors and the formulas with such results all give 0, which
// cannot be told from a stored zero; use GetCellType where that matters.
double TSheet::GetAsFloat(int64_t col, int64_t row) const {
  const TCellRec* c = GetCell(col, row);
  if (!c) return 0;
  switch (c->Kind) {
    case ctFloat: return c->V.Num;
    case ctInteger: return c->V.Int;
    case ctNumberFormula:
    case ctNumberArrayFormula: return FCells.Formula(c->V.Ref).NumberValue;
    default: return 0;
  }
}

int64_t TSheet::GetAsInteger(int64_t col, int64_t row) const {
  const TCellRec* c = GetCell(col, row);
  if (!c) return 0;
  if (c->Kind == ctInteger) return c->V.Int;
  if (c->Kind == ctFloat) {
    double r = NearestEven(c->V.Num);
    // Written as a negated range test so that a NaN, which fails both comparisons, also gives 0.
    // The limits lie just inside the int64_t range (about 9.22e18), beyond which the cast would be
    // undefined.
    if (!(r >= -9.2e18 && r <= 9.2e18)) return 0;
    return static_cast<int64_t>(r);
  }
  return 0;
}

// Only a plain boolean cell will do; a formula with a boolean result raises as well, as does a
// missing cell. GetAsError keeps the same rule for errors.
bool TSheet::GetAsBoolean(int64_t col, int64_t row) const {
  const TCellRec* c = GetCell(col, row);
  if (!c || c->Kind != ctBoolean) throw EXLSError("Cell is missing/is of wrong type");
  return c->Small != 0;
}

TCellError TSheet::GetAsError(int64_t col, int64_t row) const {
  const TCellRec* c = GetCell(col, row);
  if (!c || c->Kind != ctError) throw EXLSError("Cell is missing/is of wrong type");
  return static_cast<TCellError>(c->Small);
}

// Text of plain string cells only. A string formula gives an empty result here; GetAsString
// returns its cached text.
WideString TSheet::GetAsWideString(int64_t col, int64_t row) const {
  const TCellRec* c = GetCell(col, row);
  if (!c || c->Kind != ctString) return {};
  return FSST->GetItem(c->V.Ref);
}

void TSheet::DeleteCell(int64_t col, int64_t row) {
  try {
    TCellRec* c = FCells.Find(col, row);
    if (!c) return;
    // Works on a copy, so the format is still at hand after ReleaseValue, which may call out
    // through OnDeleteSharedFormula. The record goes last.
    TCellRec copy = *c;
    ReleaseValue(copy, static_cast<uint32_t>(row));
    FFormats->ReleaseUsage(copy.Format);
    FCells.Remove(col, row);
  } catch (const EXLSError&) {
    throw EXLSError("Error on deleting cell " + std::to_string(col) + ":" + std::to_string(row));
  }
}

// Formulas go with the store as a whole, so OnDeleteSharedFormula is not called for them, unlike
// in DeleteCell.
void TSheet::ClearCells() {
  std::vector<PXLSString> strings;
  FCells.ForEach([&](uint32_t, const TCellRec& c) {
    if (c.Kind == ctString) strings.push_back(c.V.Ref);
    FFormats->ReleaseUsage(c.Format);
    return true;
  });
  for (PXLSString s : strings) FSST->Delete(s);
  FCells.Clear();
  FNoResultCells.clear();
}

// Resets contents and settings, while the name, the sheet's position and its visibility stay.
void TSheet::ClearData() {
  FTabColor = 64;
  FSheetProtections = 0x7FFF;
  FObjects.Clear();
  FRecords.SetDefaultData();
  FHasDefaultRecords = false;
  ClearCells();
  FSharedFormulas.clear();
  FDimension = TRec32CellArea();
}

// FDimension keeps the full value and the record a capped one: row 70000 is written as 65535. In
// the record the first and last row take four bytes each at 0 and 4, the first and last column two
// bytes each at 8 and 10. A record shorter than 14 bytes is left alone.
void TSheet::SetFirstRow(uint32_t v) {
  FDimension.Row1 = v;
  auto d = FRecords.DIMENSIONSMutable();
  if (d.size() >= 14) PutU32(d, 0, v > 65535 ? 65535 : v);
}

// The record holds one past the last row: a last row of 9 is written as 10. SetLastCol does the
// same for columns, and AfterFileRead takes the one off again.
void TSheet::SetLastRow(uint32_t v) {
  FDimension.Row2 = v;
  auto d = FRecords.DIMENSIONSMutable();
  if (d.size() >= 14) PutU32(d, 4, FDimension.Row1 > 65534 ? 65535 : v + 1);
}

void TSheet::SetFirstCol(uint32_t v) {
  FDimension.Col1 = v;
  auto d = FRecords.DIMENSIONSMutable();
  if (d.size() >= 14) PutU16(d, 8, static_cast<uint16_t>(v > 255 ? 255 : v));
}

void TSheet::SetLastCol(uint32_t v) {
  FDimension.Col2 = v;
  auto d = FRecords.DIMENSIONSMutable();
  if (d.size() >= 14) PutU16(d, 10, static_cast<uint16_t>(FDimension.Col1 > 254 ? 255 : v + 1));
}

// Widens the area passed in, so the caller must start Row1 and Col1 high enough for any cell to
// lower them. Cells at row 3, column 2 and row 7, column 1 give rows 3 to 7 and columns 1 to 2.
// With no matching cell, out is unchanged and any is false.
void TSheet::CalcRaw(bool skip_blank, TRec32CellArea& out, bool& any) const {
  any = false;
  FCells.ForEach([&](uint32_t row, const TCellRec& c) {
    if (skip_blank && c.Kind == ctBlank) return true;
    any = true;
    out.Row1 = std::min(out.Row1, row);
    out.Row2 = std::max(out.Row2, row);
    out.Col1 = std::min<uint32_t>(out.Col1, c.Col);
    out.Col2 = std::max<uint32_t>(out.Col2, c.Col);
    return true;
  });
}

void TSheet::CalcDimensions() {
  TRec32CellArea a;
  a.Col1 = GetMaxColIndex();
  a.Row1 = GetMaxRowIndex();
  bool any;
  CalcRaw(false, a, any);
  // Without this, a store with nothing in it would keep the highest row and column as its first
  // ones.
  if (!FCells.AnyBand()) {
    a.Col1 = 0;
    a.Row1 = 0;
  }
  // The first row and column are set before the last ones, because SetLastRow and SetLastCol look
  // at Row1 and Col1.
  SetFirstRow(a.Row1);
  SetFirstCol(a.Col1);
  SetLastRow(a.Row2);
  SetLastCol(a.Col2);
}

bool TSheet::HoldsValues() const {
  bool any = false;
  FCells.ForEach([&](uint32_t, const TCellRec& c) {
    any = c.Kind != ctBlank;
    // Returning false ends the walk, so it stops at the first cell that is not blank.
    return !any;
  });
  return any;
}

// When no cell but blank ones exists, the first row and column stay at 0x7FFFFFFF.
TRec32CellArea TSheet::CalcDimensionsEx() const {
  TRec32CellArea a;
  a.Col1 = 0x7FFFFFFF;
  a.Row1 = 0x7FFFFFFF;
  bool any;
  CalcRaw(true, a, any);
  return a;
}

void TSheet::AfterFileRead() {
  FSST->AfterFileRead();
  // Only files up to this version take their extent from the record; for newer ones FDimension
  // stays as it was set before the limits below are applied.
  if (FOwner->Version() <= xvExcel97) {
    auto d = FRecords.DIMENSIONS();
    if (d.size() >= 14) {
      FDimension.Col1 = GetU16(d, 8);
      FDimension.Row1 = GetU32(d, 0);
      uint16_t c2 = GetU16(d, 10);
      FDimension.Col2 = c2 > 0 ? c2 - 1u : 0;
      // Read as signed, so a value with the top bit set counts as no rows: 0xFFFFFFFF is -1 and
      // gives 0. A stored 10 gives last row 9.
      int32_t r2 = static_cast<int32_t>(GetU32(d, 4));
      FDimension.Row2 = r2 > 0 ? static_cast<uint32_t>(r2 - 1) : 0;
    }
  }
  // A missing or stale extent must not hide cells from a check: the last row
  // and column cover every stored cell.
  uint32_t max_row, max_col;
  if (FCells.MaxRowCol(max_row, max_col)) {
    FDimension.Row2 = std::max(FDimension.Row2, max_row);
    FDimension.Col2 = std::max(FDimension.Col2, max_col);
  }
  // No cell can lie beyond the store's last row and column; a larger stated
  // extent would only make row loops run over billions of empty rows.
  FDimension.Row2 = std::min(FDimension.Row2, kMaxRowIndex);
  FDimension.Col2 = std::min(FDimension.Col2, kMaxColIndex);
}

// --------------------------------------------------------------- TSheets

TSheet* TSheets::GetSheet(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[index].get();
}

// Compares addresses, not names, and gives -1 for a sheet that is not in the collection.
int TSheets::IndexOf(const TSheet* s) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].get() == s) return i;
  return -1;
}

TSheet* TSheets::Insert(int index, TWorksheetType type) {
  // An index equal to Count is allowed and appends.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  // The name list can be shorter than the list of sheets, so the place is held to its end:
  // inserting at 5 with two names puts the empty name at 2.
  FSheetNames.insert(FSheetNames.begin() + std::min<size_t>(index, FSheetNames.size()), WideString());
  auto s = std::make_unique<TSheet>(FOwner, this, type);
  TSheet* p = s.get();
  items_.insert(items_.begin() + index, std::move(s));
  p->FName = u"Sheet";
  // Counts sheets created, not sheets present, so a number is not reused after a Delete; only
  // ClearAll starts again from 1. The name is set directly, so the entry in FSheetNames stays
  // empty until SetName.
  std::string n = std::to_string(++created_);
  p->FName.append(n.begin(), n.end());
  p->FSheetIndex = index;
  return p;
}

TSheet* TSheets::Add(TWorksheetType type) { return Insert(Count(), type); }

void TSheets::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  // Must come before the erase, as destroying the sheet would not give back its strings and format
  // counts.
  items_[index]->ClearCells();
  items_.erase(items_.begin() + index);
  if (static_cast<size_t>(index) < FSheetNames.size()) FSheetNames.erase(FSheetNames.begin() + index);
  // The replacement takes the next number: deleting a lone "Sheet1" leaves "Sheet2".
  if (items_.empty()) Add(wtSheet);
}

void TSheets::ClearAll() {
  // The strings need no Delete one by one, because the whole table is cleared below.
  for (auto& s : items_) s->FCells.Clear();
  items_.clear();
  FOwner->SST().Clear();
  FSheetNames.clear();
  created_ = 0;
}

void TSheets::Clear() {
  ClearAll();
  Add(wtSheet);
}

// Compares upper-case forms as SetName does, so "data" finds "DATA"; null when no sheet matches.
TSheet* TSheets::SheetByName(const WideString& name) const {
  WideString up = Upper(name);
  for (auto& s : items_)
    if (Upper(s->FName) == up) return s.get();
  return nullptr;
}
