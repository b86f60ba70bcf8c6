// The colour palette: 65 entries indexed by TExcelColor, 0x00BBGGRR each,
// one table for the whole process.
#pragma once

#include <cstdint>

// Palette indexes; 8..63 are the indexed colours of [MS-XLS], 64 is "automatic".
using TExcelColor = uint8_t;
constexpr TExcelColor xcBlack = 8;
constexpr TExcelColor xcWhite = 9;
constexpr TExcelColor xcAutomatic = 64;
constexpr int kPaletteSize = 65;

// Restores the default palette (done whenever a workbook component is created).
void ResetPalette();
// Entry of an index; indexes 65 and above give the automatic entry.
uint32_t GetPaletteColor(unsigned index);
// A PALETTE record writes entries from index 8 on; indexes outside the table are ignored.
void SetPaletteColor(unsigned index, uint32_t bgr);
// The default value of an entry (0 outside the table).
uint32_t DefaultPaletteColor(unsigned index);
