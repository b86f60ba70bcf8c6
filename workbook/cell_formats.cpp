/*
 * Packs cell formatting into the bit fields of a 20-byte XF record and keeps the table of such
 * formats. Setters such as those for border and fill rewrite their own bits in FXF and then
 * recompute a flag in Data3 that tells whether the group is in use, so writing FXF directly skips
 * that step. Number format text and fonts are reached through the parent table, which a format may
 * lack. The table finds equal formats by their record bytes, renumbers after a deletion and can
 * fill itself with default formats while empty.
 */
#include "workbook/cell_formats.h"

#include <cstring>

// Derives bit 0x1000 of Data3 from the wrap bit and both alignments in Data2, so it has to run
// after Data2 has changed.
void TCellFormat::UpdateAlignmentUsed() {
  bool used = (FXF.Data2 & 0x08) || HorizAlignment() != chaGeneral || VertAlignment() != cvaTop;
  FXF.Data3 = static_cast<uint16_t>(used ? FXF.Data3 | 0x1000 : FXF.Data3 & ~0x1000);
}

void TCellFormat::SetHorizAlignment(TCellHorizAlignment v) {
  FXF.Data2 = static_cast<uint16_t>((FXF.Data2 & ~7) | (v & 7));
  UpdateAlignmentUsed();
}

void TCellFormat::SetVertAlignment(TCellVertAlignment v) {
  // cvaBottom (2) is stored as 0x20; the mask ~0x70 leaves the wrap bit and the rotation byte
  // alone.
  FXF.Data2 = static_cast<uint16_t>((FXF.Data2 & ~0x70) | ((v & 7) << 4));
  UpdateAlignmentUsed();
}

uint8_t TCellFormat::FormatOptions() const {
  uint8_t o = 0;
  if (FXF.Data2 & 0x08) o |= foWrapText;
  if (FXF.Data3 & 0x10) o |= foShrinkToFit;
  return o;
}

void TCellFormat::SetFormatOptions(uint8_t options) {
  FXF.Data2 = static_cast<uint16_t>(FXF.Data2 & ~(0x08 | 0x80));
  if (options & foWrapText) FXF.Data2 |= 0x08;
  if (options & foShrinkToFit) FXF.Data3 |= 0x10;
  bool used = (FXF.Data2 & 0x08) || HorizAlignment() != chaGeneral;
  FXF.Data3 = static_cast<uint16_t>(used ? FXF.Data3 | 0x1000 : FXF.Data3 & ~0x1000);
}

int TCellFormat::Rotation() const {
  int r = FXF.Data2 >> 8;
  // Stored values 91 to 180 stand for negative angles: 135 reads as 90 - 135 = -45. 255 is a
  // special value and passes through unchanged.
  return (r <= 90 || r == 255) ? r : 90 - r;
}

void TCellFormat::SetRotation(int v) {
  int r;
  // Angles out of range are clamped: 91 to 254 become 90, and anything below -90 becomes 180,
  // which Rotation reads as -90. An angle of -45 is stored as 90 + 45 = 135.
  if (v >= 255) r = 255;
  else if (v > 90) r = 90;
  else if (v >= 0) r = v;
  else if (v >= -90) r = 90 - v;
  else r = 180;
  FXF.Data2 = static_cast<uint16_t>((FXF.Data2 & 0xFF) | (r << 8));
}

void TCellFormat::SetBorderStyle(int which, TCellBorderStyle s) {
  unsigned v = s & 0xF;
  switch (which) {
    case 0: FXF.Data4 = static_cast<uint16_t>((FXF.Data4 & ~0x000F) | v); break;
    case 1: FXF.Data4 = static_cast<uint16_t>((FXF.Data4 & ~0x00F0) | (v << 4)); break;
    case 2: FXF.Data4 = static_cast<uint16_t>((FXF.Data4 & ~0x0F00) | (v << 8)); break;
    case 3: FXF.Data4 = static_cast<uint16_t>((FXF.Data4 & ~0xF000) | (v << 12)); break;
    // Any index other than 0 to 3 means the diagonal. Its style lies in Data6 because the four
    // sides use up Data4.
    default: FXF.Data6 = (FXF.Data6 & ~(0xFu << 21)) | (v << 21); break;
  }
  bool any = FXF.Data4 != 0 || BorderDiagStyle() != cbsNone;
  FXF.Data3 = static_cast<uint16_t>(any ? FXF.Data3 | 0x2000 : FXF.Data3 & ~0x2000);
}

bool TCellFormat::BorderAssigned() const { return FXF.Data4 != 0 || BorderDiagStyle() != cbsNone; }

void TCellFormat::SetFillPatternPattern(TExcelFillPattern p) {
  FXF.Data6 = (FXF.Data6 & 0x03FFFFFF) | (static_cast<uint32_t>(p & 0x3F) << 26);
  FXF.Data3 = static_cast<uint16_t>(p ? FXF.Data3 | 0x4000 : FXF.Data3 & ~0x4000);
}

void TCellFormat::SetFillPatternForeColor(TExcelColor c) {
  FXF.Data7 = static_cast<uint16_t>((FXF.Data7 & ~0x7F) | (c & 0x7F));
  // A colour other than automatic also forces pattern 1 (efpSolid) and a white background over
  // whatever was set. Callers wanting another pattern or background must set it after the
  // foreground.
  if (c != xcAutomatic) {
    FXF.Data6 = (FXF.Data6 & 0x03FFFFFF) | (1u << 26);
    FXF.Data7 = static_cast<uint16_t>((FXF.Data7 & ~(0x7F << 7)) | (xcWhite << 7));
  }
  bool both_auto = FillPatternForeColor() == 64 && ((FXF.Data7 >> 7) & 0x7F) == 64;
  FXF.Data3 = static_cast<uint16_t>(both_auto ? FXF.Data3 & ~0x4000 : FXF.Data3 | 0x4000);
}

void TCellFormat::SetFillPatternBackColor(TExcelColor c) {
  FXF.Data7 = static_cast<uint16_t>((FXF.Data7 & ~(0x7F << 7)) | ((c & 0x7F) << 7));
  bool both_auto = FillPatternForeColor() == 64 && ((FXF.Data7 >> 7) & 0x7F) == 64;
  FXF.Data3 = static_cast<uint16_t>(both_auto ? FXF.Data3 & ~0x4000 : FXF.Data3 | 0x4000);
}

WideString TCellFormat::NumberFormat() const {
  if (!FParent) return {};
  TNumberFormat* f = FParent->FNumberFormats.FindId(NumberFormatIndex());
  return f ? f->FValue : WideString();
}

void TCellFormat::SetNumberFormat(const WideString& text) {
  if (!FParent) throw EXLSError("CellFormat has no parent");
  // Empty text maps to id 0 without adding an entry. The id goes through the virtual setter, so a
  // TCellFormatEx12 keeps it in its own field.
  SetNumberFormatIndex(text.empty() ? 0 : FParent->FNumberFormats.Add(text));
}

TXFont* TCellFormat::XFont() const {
  if (!FParent || !FParent->FFonts) return nullptr;
  return FParent->FFonts->GetFont(FXF.FontIndex);
}

// Comparing bytes works because TRecXF8 is packed without padding. Fonts and number formats match
// by index, not by content; FIndex, parent and usage count play no part.
bool TCellFormat::Equal(const TCellFormat& f) const { return std::memcmp(&FXF, &f.FXF, sizeof FXF) == 0; }

void TCellFormat::Assign(const TCellFormat& src) {
  FXF = src.FXF;
  // The copied id gains a user in this format's own table. It is not translated, so it must mean
  // the same number format there.
  if (FParent) FParent->FNumberFormats.AddUsage(FXF.NumFmtIndex);
}

TCellFormat* TCellFormats::Add() {
  items_.push_back(std::make_unique<TCellFormat>(this));
  items_.back()->FIndex = Count() - 1;
  return items_.back().get();
}

TCellFormatEx12* TCellFormats::AddEx12() {
  auto f = std::make_unique<TCellFormatEx12>(this);
  // Taken before the move, which leaves f empty.
  TCellFormatEx12* p = f.get();
  items_.push_back(std::move(f));
  p->FIndex = Count() - 1;
  return p;
}

TCellFormat* TCellFormats::Find(const TCellFormat& f) const {
  int i = FindIndex(f);
  return i < 0 ? nullptr : items_[i].get();
}

int TCellFormats::FindIndex(const TCellFormat& f) const {
  // The first of several equal formats wins. Equal runs on the stored entry, so a TCellFormatEx12
  // in the table never matches.
  for (int i = 0; i < Count(); ++i)
    if (items_[i]->Equal(f)) return i;
  return -1;
}

void TCellFormats::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  // The id must be read before the erase, which destroys the format.
  int id = items_[index]->NumberFormatIndex();
  if (id >= TNumberFormats::kBuiltInCount) FNumberFormats.ReleaseUsage(id);
  items_.erase(items_.begin() + index);
  // Later formats move down by one, so their FIndex must follow. Format indexes stored in cells
  // are not adjusted here.
  for (int i = index; i < Count(); ++i) items_[i]->FIndex = i;
}

void TCellFormats::Clear() {
  items_.clear();
  FNumberFormats.Clear();
  FFills.Clear();
  FBorders.Clear();
}

void TCellFormats::AddDefaultFormats() {
  for (int i = 0; i < 21; ++i) {
    TCellFormat* f = Add();
    TRecXF8& x = f->FXF;
    x = TRecXF8();
    x.Data2 = 0x0020;
    x.Data4 = 0;
    x.Data5 = 0;
    x.Data6 = 0;
    x.Data7 = 0x20C0;
    x.Data1 = 0xFFF5;
    x.Data3 = 0xF400;
    // Formats 1 to 14 keep 0xF400, while 0 and 15 to 20 get 0.
    if (i == 0 || i >= 15) x.Data3 = 0;
    if (i == 15) x.Data1 = 0x0001;
    if (i == 1 || i == 2) x.FontIndex = 1;
    if (i == 3 || i == 4) x.FontIndex = 2;
    static const uint16_t kNumFmt[] = {42, 43, 44, 45, 9};
    // i = 18 takes kNumFmt[2], which is 44.
    if (i >= 16) x.NumFmtIndex = kNumFmt[i - 16];
    if (x.NumFmtIndex != 0) FNumberFormats.AddUsage(x.NumFmtIndex);
  }
}

void TCellFormats::SetDefault() {
  if (Count() > 0) throw EXLSError("Add default formats when not empty.");
  // Tested after the throw: a filled table raises even when it is not the master, and an empty one
  // that is not the master stays empty.
  if (!FIsMaster) return;
  FNumberFormats.SetDefault();
  FFills.SetDefault();
  FBorders.SetDefault();
  AddDefaultFormats();
  // One format with plain constructor values follows the 21 defaults, so FDeleteIndex becomes 22.
  Add();
  FDeleteIndex = Count();
}

void TCellFormats::SetDefaultXc2007() {
  if (Count() > 0) throw EXLSError("Add default formats when not empty.");
  FNumberFormats.SetDefault();
  AddDefaultFormats();
  // 21 here, as no extra format is added.
  FDeleteIndex = Count();
}
