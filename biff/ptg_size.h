// Sizes of the tokens of a parsed formula ([MS-XLS] 2.5.198, Ptg), as far
// as the reader needs them: to walk the tokens of a shared formula and to
// find the constant data behind the tokens of a defined name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Size in bytes of the token at pos (its first byte the token id), with the
// BIFF8 or the BIFF5 layout. Raises "Unknown ptg[%.2X] in Shared Formula" for
// an id without a known size. Values read from the token's own bytes (string
// lengths, sub-expression sizes) count as 0 where they lie past the end.
size_t PtgSize(std::span<const uint8_t> tokens, size_t pos, bool biff8);

// Size of the array-constant data that follows cce token bytes of a BIFF8
// formula: one constant block per Array token (0x20, 0x40, 0x60), in token
// order. Stops at the end of data; the result never exceeds the bytes after
// the tokens.
size_t ArrayConstantsSize(std::span<const uint8_t> data, size_t cce);

// Rewrites the relative references (RefN, AreaN) of a shared formula's
// tokens into references for the cell at (col, row), in place.
void FixupSharedFormula(bool biff8, std::span<uint8_t> tokens, uint16_t col, uint16_t row);
