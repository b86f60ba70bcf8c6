// Fonts of a workbook: the table of [MS-XLS] FONT records or of the fonts of
// an Excel 2007 styles part.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/hash_trie.h"
#include "workbook/palette.h"
#include "workbook/types.h"

enum TXFontStyle : uint8_t { xfsBold = 1, xfsItalic = 2, xfsStrikeOut = 4 };  // bit set
enum TXSubSuperscript : uint8_t { xssNone, xssSuperscript, xssSubscript };
enum TXUnderline : uint8_t { xulNone, xulSingle, xulDouble, xulSingleAccount, xulDoubleAccount };

// The 10 packed bytes that, with the name, identify a font.
#pragma pack(push, 1)
struct TXFontData {
  uint8_t FCharset = 0;
  uint8_t FFamily = 2;
  TExcelColor FColorIndex = xcBlack;
  int32_t FSize = 200;  // twentieths of a point
  uint8_t FStyle = 0;   // TXFontStyle bits
  TXSubSuperscript FSubSuperScript = xssNone;
  TXUnderline FUnderline = xulNone;
};
#pragma pack(pop)
static_assert(sizeof(TXFontData) == 10);

enum TEx12ColorType : uint8_t { exctAuto, exctIndexed, exctRgb, exctTheme, exctUnassigned };
enum TEx12ClrSchemeColor : uint8_t {
  cscDk1, cscLt1, cscDk2, cscLt2, cscAccent1, cscAccent2, cscAccent3, cscAccent4,
  cscAccent5, cscAccent6, cscHLink, cscFolHLink, cscExtList,
};

// A colour of an Excel 2007 styles part.
struct TEx12Color {
  uint32_t ARGB = 0;
  double Tint = 0;
  TEx12ColorType ColorType = exctUnassigned;
  // One slot read by ColorType: Auto/Indexed (a TExcelColor), OrigRGB, or Theme.
  uint32_t Value = 0;

  // The colour as 0x00BBGGRR (indexed) / 0xRRGGBB (rgb, theme) per ColorType.
  uint32_t Resolve() const;
  bool operator==(const TEx12Color&) const = default;
};

enum TEx12FontScheme : uint8_t { efsNone, efsMinor, efsMajor };

struct TEx12FontData {
  TEx12Color ColorEx12;
  bool Condense = false;
  bool Extend = false;
  bool FontOutline = false;
  TEx12FontScheme Scheme = efsNone;
  bool Shadow = false;
  bool operator==(const TEx12FontData&) const = default;
};

class TXFont {
 public:
  TXFont() = default;
  virtual ~TXFont() = default;

  WideString FName = u"Arial";
  TXFontData FD;
  int FIndex = 0;
  int FUsageCount = 0;
  bool FUnique = false;

  virtual bool IsEx12() const { return false; }
  // Hash key: the 10 data bytes then the name's UTF-16 bytes (Ex12 fonts add their data).
  virtual uint32_t HashKey() const;
  // Exact equality for de-duplication: data bytes and name, case counting.
  virtual bool HashEqual(const TXFont& other) const;
  // Equal: never for a unique font; else names equal ignoring case and data equal.
  bool Equal(const TXFont& other) const;
  virtual void Clear();
  virtual void Assign(const TXFont& src);
  virtual uint32_t GetColorRGB() const { return GetPaletteColor(FD.FColorIndex); }
  virtual void SetColorRGB(uint32_t) {}

  int Size() const { return FD.FSize / 20; }
  void SetSize(int points) {
    if (points > 0) FD.FSize = points * 20;
  }
};

// A font of an Excel 2007 workbook.
class TXFontEx12 : public TXFont {
 public:
  TXFontEx12() { Clear(); }
  TEx12FontData FDEx12;

  bool IsEx12() const override { return true; }
  uint32_t HashKey() const override;
  bool HashEqual(const TXFont& other) const override;
  void Clear() override;
  void Assign(const TXFont& src) override;
  uint32_t GetColorRGB() const override { return FDEx12.ColorEx12.Resolve(); }
  void SetColorRGB(uint32_t rgb) override {
    FDEx12.ColorEx12.ColorType = exctRgb;
    FDEx12.ColorEx12.Value = rgb;
    FDEx12.ColorEx12.ARGB = rgb & 0xFFFFFF;
  }
};

// The font table. Owns its fonts; a font's FIndex is its position.
class TXFonts {
 public:
  TXFonts();
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises the list's index error for an index outside the table.
  TXFont* GetFont(int index) const;
  TXFont* operator[](int index) const { return GetFont(index); }

  TXFont* Add();                     // a new default font at the end
  TXFontEx12* AddEx12();             // a new Excel 2007 font at the end
  TXFont* Add(const TXFont& font);   // a copy at the end
  TXFont* AddFind(const TXFont& font);  // the first Equal font, else a copy at the end
  // A copy inserted at a position (the FONT record handler puts the default font at 4).
  TXFont* Insert(int index, const TXFont& font);
  TXFont* Find(const TXFont& font) const;
  int FindIndex(const TXFont& font) const;
  void Delete(int index);
  void Clear();
  void SetDefault();
  void UpdateDeleteIndex() { FDeleteIndex = Count(); }

  // Hash look-up of fonts by HashEqual (the shared-strings part looks run fonts up).
  void BuildHashList();
  TXFont* HashFind(const TXFont& font);

  int FDeleteIndex = 0;

 private:
  void Renumber(int from);
  std::vector<std::unique_ptr<TXFont>> items_;
  THashTrie<TXFont> hash_list_;
  bool hash_built_ = false;
};

[[noreturn]] void RaiseListIndexError(long long index);
