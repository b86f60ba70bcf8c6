/*
 * Holds the font table of a workbook and works out font colours. The table owns its fonts and
 * keeps each FIndex equal to the position, renumbering after an insertion or removal. It has two
 * searches: a linear one by Equal, which ignores the case of names, and a hashed one by HashEqual,
 * which is exact. Changes to the table only mark the hash list as stale, and the next HashFind
 * rebuilds it. Theme colours are tinted by way of hue, lightness and saturation.
 */
#include "workbook/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "workbook/crc32.h"
#include "workbook/rounding.h"
#include "workbook/text_case.h"

void RaiseListIndexError(long long index) {
  throw EXLSError("List index out of bounds (" + std::to_string(index) + ")");
}

namespace {

// Indexed by the Value of a theme colour, as 0xRRGGBB.
constexpr uint32_t kThemeColors[13] = {
    0x000000, 0xFFFFFF, 0x1F497D, 0xEEECE1, 0x4F81BD, 0xC0504D, 0x9BBB59,
    0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080, 0x7F7F7F,
};

// RGB <-> hue/lightness/saturation on a 0..255 scale.
struct THLS {
  double h, l, s;
};

// Lightness is the mean of the largest and smallest channel. 4F81BD has 189 and 79, so its
// lightness is 134. Greys keep hue and saturation 0, which avoids dividing by a zero difference.
THLS ToHLS(uint32_t rgb) {
  double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double l = (mx + mn) / 2, h = 0, s = 0;
  if (mx != mn) {
    double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // Adding 6 keeps the hue from going negative when blue exceeds green.
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  return {h * 255, l * 255, s * 255};
}

// One channel as a function of hue: it climbs from p to q in the first sixth of the circle, stays
// at q up to one half, falls back to p by two thirds and then stays there. t may lie up to a third
// outside 0..1 and is wrapped first.
double HueToRGB(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

uint32_t FromHLS(THLS c) {
  double h = c.h / 255, l = c.l / 255, s = c.s / 255;
  double r, g, b;
  if (s == 0) {
    r = g = b = l;
  } else {
    // q is the largest channel and p the smallest, with l as their mean. Lightness 0.5 at full
    // saturation gives q = 1 and p = 0.
    double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    double p = 2 * l - q;
    r = HueToRGB(p, q, h + 1.0 / 3);
    g = HueToRGB(p, q, h);
    b = HueToRGB(p, q, h - 1.0 / 3);
  }
  auto byte = [](double v) -> uint32_t {
    const double r = RoundHalfAway(v * 255);
    // As a conversion to long gives it: out of its range (or no number) the
    // lowest value, which the clamp makes 0.
    if (!(r < 9223372036854775808.0) || r <= 0) return 0;
    return r >= 255 ? 255 : static_cast<uint32_t>(r);
  };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

}  // namespace

uint32_t TEx12Color::Resolve() const {
  switch (ColorType) {
    case exctAuto: return 0x0F000000;
    case exctIndexed: return GetPaletteColor(Value);
    case exctRgb: return Value & 0xFFFFFF;
    case exctUnassigned: return 0;
    case exctTheme: {
      // A theme number past the table gives black.
      uint32_t rgb = Value < 13 ? kThemeColors[Value] : 0;
      if (Tint == 0) return rgb;
      THLS c = ToHLS(rgb);
      // A positive tint moves lightness towards 255, a negative one towards 0. Lightness 134 with
      // tint 0.4 gives 80.4 + 102 = 182.4, rounded to 182.
      c.l = Tint > 0 ? c.l * (1 - Tint) + 255 * Tint : c.l * (1 + Tint);
      c.l = RoundHalfAway(c.l);
      return FromHLS(c);
    }
  }
  return 0;
}

// FD can be hashed as raw bytes because it is packed and has no padding.
uint32_t TXFont::HashKey() const {
  uint32_t h = HashBytes(&FD, sizeof FD);
  return HashUpdate(h, FName.data(), FName.size() * 2);
}

// The IsEx12 comparison also protects the cast in TXFontEx12::HashEqual.
bool TXFont::HashEqual(const TXFont& other) const {
  return other.IsEx12() == IsEx12() && std::memcmp(&FD, &other.FD, sizeof FD) == 0 && FName == other.FName;
}

// Only this font's FUnique is tested, not the other's.
bool TXFont::Equal(const TXFont& other) const {
  if (FUnique) return false;
  return SameTextIgnoreCase(FName, other.FName) && std::memcmp(&FD, &other.FD, sizeof FD) == 0;
}

void TXFont::Clear() {
  FName = u"Arial";
  FD = TXFontData();
}

// FIndex, FUsageCount and FUnique belong to the target and stay as they are.
void TXFont::Assign(const TXFont& src) {
  FD = src.FD;
  FName = src.FName;
}

// Hashed field by field, since the structures have padding bytes whose content is undefined. rest
// packs the colour type, the 4 bytes of Value and four flags.
uint32_t TXFontEx12::HashKey() const {
  uint32_t h = TXFont::HashKey();
  const TEx12Color& c = FDEx12.ColorEx12;
  h = HashUpdate(h, &c.ARGB, 4);
  h = HashUpdate(h, &c.Tint, 8);
  uint8_t rest[9] = {c.ColorType, 0, 0, 0, 0, FDEx12.Condense, FDEx12.Extend, FDEx12.FontOutline, FDEx12.Shadow};
  std::memcpy(rest + 1, &c.Value, 4);
  h = HashUpdate(h, rest, sizeof rest);
  return HashUpdate(h, &FDEx12.Scheme, 1);
}

bool TXFontEx12::HashEqual(const TXFont& other) const {
  if (!TXFont::HashEqual(other)) return false;
  // The base check has already established that other is an Excel 2007 font too.
  const auto& o = static_cast<const TXFontEx12&>(other).FDEx12;
  return o == FDEx12;
}

void TXFontEx12::Clear() {
  TXFont::Clear();
  FDEx12 = TEx12FontData();
}

void TXFontEx12::Assign(const TXFont& src) {
  TXFont::Assign(src);
  if (src.IsEx12()) {
    FDEx12 = static_cast<const TXFontEx12&>(src).FDEx12;
  } else {
    // A plain font has only a palette index, so it is carried over as an indexed colour and
    // GetColorRGB still goes through the palette.
    FDEx12 = TEx12FontData();
    FDEx12.ColorEx12.ColorType = exctIndexed;
    FDEx12.ColorEx12.Value = src.FD.FColorIndex;
  }
}

TXFonts::TXFonts()
    : hash_list_([](const TXFont* f) { return f->HashKey(); },
                 [](const TXFont* a, const TXFont* b) { return a->HashEqual(*b); }) {}

TXFont* TXFonts::GetFont(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[index].get();
}

TXFont* TXFonts::Add() {
  items_.push_back(std::make_unique<TXFont>());
  items_.back()->FIndex = Count() - 1;
  hash_built_ = false;
  return items_.back().get();
}

TXFontEx12* TXFonts::AddEx12() {
  auto f = std::make_unique<TXFontEx12>();
  // Taken before the move, which leaves f null. Fonts live on the heap, so pointers to them
  // survive growth of the vector.
  TXFontEx12* p = f.get();
  items_.push_back(std::move(f));
  p->FIndex = Count() - 1;
  hash_built_ = false;
  return p;
}

TXFont* TXFonts::Add(const TXFont& font) {
  TXFont* f = font.IsEx12() ? AddEx12() : Add();
  f->Assign(font);
  return f;
}

TXFont* TXFonts::AddFind(const TXFont& font) {
  if (TXFont* f = Find(font)) return f;
  return Add(font);
}

TXFont* TXFonts::Insert(int index, const TXFont& font) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  std::unique_ptr<TXFont> f = font.IsEx12() ? std::unique_ptr<TXFont>(new TXFontEx12) : std::make_unique<TXFont>();
  f->Assign(font);
  TXFont* p = f.get();
  items_.insert(items_.begin() + index, std::move(f));
  // With an insertion at 4, the new font gets FIndex 4 and the old number 4 becomes 5.
  Renumber(index);
  hash_built_ = false;
  return p;
}

TXFont* TXFonts::Find(const TXFont& font) const {
  int i = FindIndex(font);
  return i < 0 ? nullptr : items_[i].get();
}

int TXFonts::FindIndex(const TXFont& font) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i]->Equal(font)) return i;
  return -1;
}

void TXFonts::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_.erase(items_.begin() + index);
  Renumber(index);
  // The hash list still points to the destroyed font, so it must be rebuilt before the next
  // look-up.
  hash_built_ = false;
}

void TXFonts::Clear() {
  items_.clear();
  FDeleteIndex = 0;
  hash_list_.Clear();
  hash_built_ = false;
}

// Adds to whatever the table holds; it does not clear it first.
void TXFonts::SetDefault() {
  for (int i = 0; i < 5; ++i) Add();
  FDeleteIndex = Count();
}

void TXFonts::BuildHashList() {
  hash_list_.Clear();
  for (auto& f : items_) hash_list_.Add(f.get());
  hash_built_ = true;
}

// Editing a stored font directly does not mark the list as stale; call BuildHashList after such a
// change.
TXFont* TXFonts::HashFind(const TXFont& font) {
  if (!hash_built_) BuildHashList();
  return hash_list_.Find(&font);
}

void TXFonts::Renumber(int from) {
  for (int i = from; i < Count(); ++i) items_[i]->FIndex = i;
}
