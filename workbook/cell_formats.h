// Cell formats (the XF table of [MS-XLS], the cellXfs of ECMA-376 styles)
// with their fills, borders, number formats and the style formats.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/fonts.h"
#include "workbook/number_formats.h"
#include "workbook/types.h"

// The 20-byte body of a BIFF8 XF record.
#pragma pack(push, 1)
struct TRecXF8 {
  uint16_t FontIndex = 0;
  uint16_t NumFmtIndex = 0;
  // The low two bits hold the TCellProtection flags, so the default 1 means locked and not hidden.
  uint16_t Data1 = 0x0001;
  // Bits 0 to 2 hold the horizontal alignment, bit 3 wrap, bits 4 to 6 the vertical alignment and
  // the high byte the rotation. The default 0x0020 is general, bottom, unrotated.
  uint16_t Data2 = 0x0020;
  // Bits 0 to 3 hold the indent, 0x10 shrink to fit and 0x20 merged. 0x1000, 0x2000 and 0x4000
  // flag alignment, border and fill as used; the setters in the .cpp file derive them.
  uint16_t Data3 = 0;
  // One 4-bit border style per side, from the low end: left, right, top, bottom.
  uint16_t Data4 = 0;
  // Left colour in bits 0 to 6, right colour in bits 7 to 13, diagonal lines in the top two.
  // 0x2040 is 64 + 64 * 128, so both colours start at 64.
  uint16_t Data5 = 0x2040;
  // Top, bottom and diagonal colours take 7 bits each, then come the diagonal style from bit 21
  // and the fill pattern from bit 26. The default sets the three colours to 64, with no style and
  // no pattern.
  uint32_t Data6 = 0x00102040;
  // Fill foreground in bits 0 to 6 and background in bits 7 to 13; 0x20C0 holds 64 and 65.
  uint16_t Data7 = 0x20C0;
};
#pragma pack(pop)
// Without the packing, Data6 would move from offset 14 to 16 and the size would grow to 24. The
// padding bytes would then take part in the memcmp of TCellFormat::Equal.
static_assert(sizeof(TRecXF8) == 20);

// The values are stored as they stand in three bits, so their order must not change. The eight
// names use up the field.
enum TCellHorizAlignment : uint8_t {
  chaGeneral, chaLeft, chaCenter, chaRight, chaFill, chaJustify, chaCenterAcross, chaDistributed,
};
enum TCellVertAlignment : uint8_t { cvaTop, cvaCenter, cvaBottom, cvaJustify, cvaDistributed };
// Stored in four bits. The names end at 13, so a getter can return 14 or 15 from a record that
// holds them.
enum TCellBorderStyle : uint8_t {
  cbsNone, cbsThin, cbsMedium, cbsDashed, cbsDotted, cbsThick, cbsDouble, cbsHair, cbsMediumDashed,
  cbsDashDot, cbsMediumDashDot, cbsDashDotDot, cbsMediumDashDotDot, cbsSlantedDashDot,
};
// Stored in the top six bits of Data6. SetFillPatternForeColor writes efpSolid there as the
// literal 1.
enum TExcelFillPattern : uint8_t {
  efpNone, efpSolid, efpMediumGray, efpDarkGray, efpLightGray, efpDarkHorizontal, efpDarkVertical,
  efpDarkDown, efpDarkUp, efpDarkGrid, efpDarkTrellis, efpLightHorizontal, efpLightVertical,
  efpLightDown, efpLightUp, efpLightGrid, efpLightTrellis, efpGray125, efpGray0625,
};
// Works as two bits: dlBoth (3) is dlDown | dlUp.
enum TDiagLines : uint8_t { dlNone, dlDown, dlUp, dlBoth };
// Bits of FormatOptions and Protection.
enum TCellFormatOption : uint8_t { foWrapText = 1, foShrinkToFit = 2, foJustifyLastLine = 4 };
enum TCellProtection : uint8_t { cpLocked = 1, cpHidden = 2 };

// Base of the objects kept in the tables below. The virtual destructor is required because a
// TCellFormatEx12 is destroyed through a pointer to TCellFormat.
class TUsageObject {
 public:
  virtual ~TUsageObject() = default;
  int FUsageCount = 0;
  // Position in the owning table. It is a copy, so code that moves or erases entries must renumber
  // them.
  int FIndex = 0;
};

class TCellFormats;

// One cell format, a view over the packed record FXF. The virtual methods are those that
// TCellFormatEx12 answers from its own fields or with a fixed value.
class TCellFormat : public TUsageObject {
 public:
  explicit TCellFormat(TCellFormats* parent) : FParent(parent) {}
  virtual bool IsEx12() const { return false; }

  // Not owned and may be null. NumberFormat and XFont then return nothing, while SetNumberFormat
  // throws.
  TCellFormats* FParent;
  TRecXF8 FXF;

  uint8_t Protection() const { return FXF.Data1 & 3; }
  void SetProtection(uint8_t p) { FXF.Data1 = static_cast<uint16_t>((FXF.Data1 & ~3) | (p & 3)); }
  TCellHorizAlignment HorizAlignment() const { return static_cast<TCellHorizAlignment>(FXF.Data2 & 7); }
  void SetHorizAlignment(TCellHorizAlignment v);
  TCellVertAlignment VertAlignment() const { return static_cast<TCellVertAlignment>((FXF.Data2 >> 4) & 7); }
  void SetVertAlignment(TCellVertAlignment v);
  uint8_t FormatOptions() const;
  void SetFormatOptions(uint8_t options);
  int Rotation() const;
  void SetRotation(int degrees);
  int Indent() const { return FXF.Data3 & 0xF; }
  // The field has four bits, so pass 0 to 15; higher bits are cut off and 16 would be stored as 0.
  void SetIndent(int v) { FXF.Data3 = static_cast<uint16_t>((FXF.Data3 & ~0xF) | (v & 0xF)); }
  bool Merged() const { return FXF.Data3 & 0x20; }
  void SetMerged(bool v) { FXF.Data3 = static_cast<uint16_t>(v ? FXF.Data3 | 0x20 : FXF.Data3 & ~0x20); }

  TCellBorderStyle BorderLeftStyle() const { return static_cast<TCellBorderStyle>(FXF.Data4 & 0xF); }
  TCellBorderStyle BorderRightStyle() const { return static_cast<TCellBorderStyle>((FXF.Data4 >> 4) & 0xF); }
  TCellBorderStyle BorderTopStyle() const { return static_cast<TCellBorderStyle>((FXF.Data4 >> 8) & 0xF); }
  TCellBorderStyle BorderBottomStyle() const { return static_cast<TCellBorderStyle>((FXF.Data4 >> 12) & 0xF); }
  TCellBorderStyle BorderDiagStyle() const { return static_cast<TCellBorderStyle>((FXF.Data6 >> 21) & 0xF); }
  void SetBorderStyle(int which, TCellBorderStyle s);  // 0 left, 1 right, 2 top, 3 bottom, 4 diagonal
  TExcelColor BorderLeftColor() const { return FXF.Data5 & 0x7F; }
  TExcelColor BorderRightColor() const { return (FXF.Data5 >> 7) & 0x7F; }
  TExcelColor BorderTopColor() const { return FXF.Data6 & 0x7F; }
  TExcelColor BorderBottomColor() const { return (FXF.Data6 >> 7) & 0x7F; }
  TExcelColor BorderDiagColor() const { return (FXF.Data6 >> 14) & 0x7F; }
  // Data5 is 16 bits wide, so the shift leaves just its top two bits and needs no mask.
  TDiagLines BorderDiagLines() const { return static_cast<TDiagLines>(FXF.Data5 >> 14); }
  TExcelFillPattern FillPatternPattern() const { return static_cast<TExcelFillPattern>(FXF.Data6 >> 26); }
  void SetFillPatternPattern(TExcelFillPattern p);
  TExcelColor FillPatternForeColor() const { return FXF.Data7 & 0x7F; }
  TExcelColor FillPatternBackColor() const {
    TExcelColor c = (FXF.Data7 >> 7) & 0x7F;
    // Values above 64 read as 64. A new format holds 65 here and so reports 64.
    return c > 64 ? 64 : c;
  }
  void SetFillPatternForeColor(TExcelColor c);
  void SetFillPatternBackColor(TExcelColor c);

  virtual int NumberFormatIndex() const { return FXF.NumFmtIndex; }
  virtual void SetNumberFormatIndex(int id) { FXF.NumFmtIndex = static_cast<uint16_t>(id); }
  // Text of the format's number format; empty without a parent.
  WideString NumberFormat() const;
  // Adds the text to the number formats and stores its id.
  void SetNumberFormat(const WideString& text);
  virtual TXFont* XFont() const;

  virtual bool FormatIsDateTime() const { return FXF.NumFmtIndex == 14 || FXF.NumFmtIndex == 20; }
  virtual bool Equal(const TCellFormat& f) const;
  // Font indexes 0 to 5 count as not assigned.
  virtual bool FontAssigned() const { return FXF.FontIndex > 5; }
  virtual bool BorderAssigned() const;
  virtual bool PatternAssigned() const { return FillPatternPattern() != efpNone; }
  void Assign(const TCellFormat& src);

 private:
  void UpdateAlignmentUsed();
};

struct TGradientStop {
  TEx12Color FColor;
  double FPosition = 0;
};
enum TGradientFillType : uint8_t { gftLinear, gftPath };
enum TGradientFillCorners : uint8_t { gfcLeft = 1, gfcRight = 2, gfcTop = 4, gfcBottom = 8 };

struct TGradientFill {
  std::vector<TGradientStop> FStops;
  TGradientFillType FGradientType = gftLinear;
  double FDegree = 0, FLeft = 0, FRight = 0, FTop = 0, FBottom = 0;
  uint8_t FCorners = 0;
};

// A fill is either a pattern with two colours or a gradient; the presence of FGradientFill decides
// which.
class TFill : public TUsageObject {
 public:
  std::unique_ptr<TGradientFill> FGradientFill;
  TExcelFillPattern FPatternType = efpNone;
  TEx12Color FFgColor, FBgColor;
  bool IsGradientFill() const { return FGradientFill != nullptr; }
  void SetIsGradientFill(bool v) {
    // Setting true twice keeps the existing stops. Setting false destroys the gradient, and a
    // later true starts with an empty one.
    if (v && !FGradientFill) FGradientFill = std::make_unique<TGradientFill>();
    if (!v) FGradientFill.reset();
  }
};

enum TEx12CellBorderOption : uint8_t { ecboDiagonalDown = 1, ecboDiagonalUp = 2, ecboOutline = 4 };

struct TEx12Border {
  TEx12Color Color;
  TCellBorderStyle Style = cbsNone;
};

class TBorder : public TUsageObject {
 public:
  uint8_t FOptions = 0;
  TEx12Border FLeft, FTop, FRight, FBottom, FDiagonal, FHorizontal, FVertical;
};

// A list that owns its elements through unique_ptr, so pointers from Add and operator[] stay valid
// while the list grows, until Clear.
template <class T>
class TOwnedList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  T* operator[](int i) const {
    if (i < 0 || i >= Count()) RaiseListIndexError(i);
    return items_[i].get();
  }
  T* Add() {
    items_.push_back(std::make_unique<T>());
    items_.back()->FIndex = Count() - 1;
    return items_.back().get();
  }
  // Restores FIndex == position for each element.
  void Enumerate() {
    for (int i = 0; i < Count(); ++i) items_[i]->FIndex = i;
  }
  void Clear() { items_.clear(); }

 protected:
  std::vector<std::unique_ptr<T>> items_;
};

class TFills : public TOwnedList<TFill> {
 public:
  // Expects an empty list: the two fills must land at positions 0 and 1, and Add appends.
  void SetDefault() {
    Add()->FPatternType = efpNone;
    Add()->FPatternType = efpGray125;
  }
};

class TBorders : public TOwnedList<TBorder> {
 public:
  // One border whose sides are all cbsNone.
  void SetDefault() { Add(); }
};

enum TEx12ApplyFormat : uint8_t {
  eafNumberFormat = 1, eafFont = 2, eafFill = 4, eafBorder = 8, eafAlignment = 16, eafProtection = 32,
};

// A cell format of an Excel 2007 workbook.
class TCellFormatEx12 : public TCellFormat {
 public:
  using TCellFormat::TCellFormat;
  bool IsEx12() const override { return true; }

  // This and the three pointers below refer to objects owned elsewhere, which must outlive their
  // use here. Each is null until assigned.
  TCellFormatEx12* FStyleXF = nullptr;
  TFill* FFill = nullptr;
  TBorder* FBorder = nullptr;
  TXFont* FFont = nullptr;
  uint8_t FApply = 0;  // TEx12ApplyFormat bits
  // Used in place of FXF.NumFmtIndex: both number format accessors are overridden to work on this
  // field.
  int FNumFmtIndex = 0;
  int FRelativeIndent = 0;
  int32_t FReadingOrder = 0;
  bool FQuotePrefix = false;
  bool FPivotButton = false;

  int NumberFormatIndex() const override { return FNumFmtIndex; }
  void SetNumberFormatIndex(int id) override { FNumFmtIndex = id; }
  TXFont* XFont() const override { return FFont; }
  bool FormatIsDateTime() const override { return false; }
  // False even when compared with itself, so TCellFormats::Find cannot return one of these formats
  // and sharing has to be decided by other means.
  bool Equal(const TCellFormat&) const override { return false; }
  bool FontAssigned() const override { return false; }
  bool BorderAssigned() const override { return false; }
  bool PatternAssigned() const override { return false; }
};

// The table of cell formats; owns them. A format's FIndex is its position.
class TCellFormats {
 public:
  // The font table is not owned; a null pointer makes XFont return null.
  TCellFormats(TXFonts* fonts, bool is_master) : FFonts(fonts), FIsMaster(is_master) {}

  int Count() const { return static_cast<int>(items_.size()); }
  TCellFormat* GetItems(int index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return items_[index].get();
  }
  TCellFormat* operator[](int index) const { return GetItems(index); }

  TCellFormat* Add();
  TCellFormatEx12* AddEx12();
  TCellFormat* Find(const TCellFormat& f) const;
  int FindIndex(const TCellFormat& f) const;
  void Delete(int index);
  // Empties the formats, number formats, fills and borders; FDeleteIndex stays.
  void Clear();
  void SetDefault();
  void SetDefaultXc2007();
  // Marks all formats present now as lying below FDeleteIndex; formats added later lie at or above
  // it.
  void UpdateDeleteIndex() { FDeleteIndex = Count(); }

  // Usage counting of cells.
  void AddUsage(uint32_t index) {
    // An index past the end is ignored, unlike GetItems, which raises an error.
    if (index < items_.size()) ++items_[index]->FUsageCount;
  }
  void ReleaseUsage(uint32_t index) {
    if (index < items_.size()) --items_[index]->FUsageCount;
  }

  TXFonts* FFonts;
  TNumberFormats FNumberFormats;
  int FDeleteIndex = 0;
  TFills FFills;
  TBorders FBorders;
  bool FIsMaster;

 private:
  void AddDefaultFormats();
  // Holds both plain and Ex12 formats. Each is a separate heap object, so growth does not move it
  // and pointers from Add stay valid until Delete or Clear.
  std::vector<std::unique_ptr<TCellFormat>> items_;
};

// A cell style of an Excel 2007 workbook.
struct TEx12CellStyle {
  int FBuiltInId = -1;
  bool FCustomBuiltIn = false;
  bool FHidden = false;
  int FLevel = -1;
  WideString FName;
  int FXfId = 0;
};

class TEx12CellStyles {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TEx12CellStyle* Add() {
    items_.push_back(std::make_unique<TEx12CellStyle>());
    return items_.back().get();
  }
  TEx12CellStyle* GetItems(int i) const {
    if (i < 0 || i >= Count()) RaiseListIndexError(i);
    return items_[i].get();
  }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TEx12CellStyle>> items_;
};

// The raw STYLE record bodies of an Excel 97-2003 workbook.
class TStyles {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  void Add(std::vector<uint8_t> body) { items_.push_back(std::move(body)); }
  // at() throws std::out_of_range for a bad index; a negative one converts to a huge unsigned
  // value and throws too.
  const std::vector<uint8_t>& operator[](int i) const { return items_.at(i); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::vector<uint8_t>> items_;
};
