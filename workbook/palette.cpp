/*
 * Builds the default colours once at start-up and copies them into a working table that the
 * getter, the setter and the reset share. The defaults themselves never change, so a reset is a
 * plain copy. The working table has no lock.
 */
#include "workbook/palette.h"

#include <array>

namespace {

// Default palette of the Excel 97-2003 format, written as 0xRRGGBB for indexes 8..63.
constexpr uint32_t kDefaultRGB[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// Swaps the red and blue bytes and leaves green in place: 0xFF6600 becomes 0x0066FF.
constexpr uint32_t ToBGR(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

std::array<uint32_t, kPaletteSize> MakeDefault() {
  // Starts with zeros, which is what entries 0 to 7 keep, since the table above begins at index 8.
  std::array<uint32_t, kPaletteSize> p{};
  for (int i = 0; i < 56; ++i) p[8 + i] = ToBGR(kDefaultRGB[i]);
  p[64] = 0x0F000000;
  return p;
}

const std::array<uint32_t, kPaletteSize> kDefault = MakeDefault();
// Must stay below kDefault: within a source file such variables are initialised in the order they
// are defined.
std::array<uint32_t, kPaletteSize> g_palette = kDefault;

}  // namespace

void ResetPalette() { g_palette = kDefault; }

uint32_t GetPaletteColor(unsigned index) { return index < kPaletteSize ? g_palette[index] : g_palette[64]; }

void SetPaletteColor(unsigned index, uint32_t bgr) {
  if (index < kPaletteSize) g_palette[index] = bgr;
}

uint32_t DefaultPaletteColor(unsigned index) { return index < kPaletteSize ? kDefault[index] : 0; }
