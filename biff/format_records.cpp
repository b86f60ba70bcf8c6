// Records of the format tables ([MS-XLS] 2.4.126 FORMAT, 2.4.353 XF,
// 2.4.188 PALETTE, 2.4.269 STYLE): number formats, cell formats, colours and
// styles. Fonts are read with the other globals in xls_read.cpp.
#include <algorithm>
#include <cstring>

#include "biff/xls_read.h"
#include "workbook/byte_reader.h"
#include "workbook/palette.h"
#include "workbook/workbook.h"

namespace {

constexpr uint16_t kXF3 = 0x0243;
constexpr uint16_t kXF4 = 0x0443;
constexpr int kPaletteFirst = 8;
constexpr int kPaletteColors = 57;  // entries 8 to 64

// BIFF5 XF (16 bytes) in the BIFF8 layout.
TRecXF8 FromXF7(std::span<const uint8_t> body) {
  TByteReader r(body);
  TRecXF8 x;
  x.FontIndex = r.u16le();
  x.NumFmtIndex = r.u16le();
  x.Data1 = r.u16le();
  const uint16_t a = r.u16le();
  static constexpr uint8_t kRotation[4] = {0, 255, 90, 180};
  x.Data2 = static_cast<uint16_t>((a & 0xFF) | kRotation[(a >> 8) & 3] << 8);
  x.Data3 = a & 0xFC00;
  const uint16_t f = r.u16le();
  x.Data7 = static_cast<uint16_t>((f & 0x1FFF) | ((f >> 13) & 1) << 14);
  const uint16_t g = r.u16le();
  const uint16_t h = r.u16le();
  const uint16_t k = r.u16le();
  x.Data4 = static_cast<uint16_t>(((g >> 6) & 7) << 12 | (h & 7) << 8 | ((h >> 3) & 7) | ((h >> 6) & 7) << 4);
  x.Data5 = k & 0x3FFF;
  x.Data6 = static_cast<uint32_t>(g & 0x3F) << 26 | static_cast<uint32_t>((g >> 9) & 0x7F) << 7 | ((h >> 9) & 0x7F);
  return x;
}

}  // namespace

void TXLSReadII::RecFORMAT(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t id = r.u16le();
  WideString text;
  if (FVersion >= xvExcel97) {
    const uint16_t count = r.u16le();
    const uint8_t flags = r.remaining() ? r.u8() : 0;
    if (flags & 1) {
      const size_t n = std::min<size_t>(count, r.remaining() / 2);
      auto b = r.bytes(2 * n);
      text.resize(n);
      for (size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
    } else {
      auto b = r.bytes(std::min<size_t>(count, r.remaining()));
      text.assign(b.begin(), b.end());
    }
  } else {
    const uint8_t count = r.u8();
    text = Text8(r.bytes(std::min<size_t>(count, r.remaining())));
  }
  // A FORMAT counts one use of its number format (a built-in one no cell
  // format used yet starts from 1).
  TNumberFormat* f = FXLS.Formats().FNumberFormats.AddSorted(text, id);
  f->FUsageCount = f->FUsageCount < 0 ? 1 : f->FUsageCount + 1;
}

void TXLSReadII::RecXF(const TBIFFHeader& h, std::span<const uint8_t> body) {
  TCellFormats& formats = FXLS.Formats();
  if (FVersion >= xvExcel97 || FVersion == xvExcel50) {
    if (h.RecID != 0x00E0) return;
    TRecXF8 x;
    if (FVersion >= xvExcel97) {
      if (body.size() < sizeof x) throw EXLSError("Unexpected end of data");
      std::memcpy(&x, body.data(), sizeof x);
    } else {
      x = FromXF7(body);
    }
    // A number format id that no FORMAT record defined uses General:
    // writers exist that leave such references, and spreadsheet programs
    // open their files.
    TNumberFormats& nf = formats.FNumberFormats;
    if (x.NumFmtIndex >= TNumberFormats::kBuiltInCount && !nf.FindId(x.NumFmtIndex)) x.NumFmtIndex = 0;
    TCellFormat* f = formats.Add();
    f->FXF = x;
    if (x.NumFmtIndex >= TNumberFormats::kBuiltInCount) nf.AddUsage(x.NumFmtIndex);
  } else if (FVersion == xvExcel30 || FVersion == xvExcel40) {
    if (h.RecID == kXF3 || h.RecID == kXF4) formats.Add();
  }
}

void TXLSReadII::RecPALETTE(std::span<const uint8_t> body) {
  TByteReader r(body);
  const int count = std::min<int>(r.u16le(), kPaletteColors);
  for (int i = 0; i < count && r.remaining() >= 4; ++i) SetPaletteColor(kPaletteFirst + i, r.u32le());
}

void TXLSReadII::RecSTYLE(std::span<const uint8_t> body) {
  size_t n = 4;
  if (body.size() >= 2 && (body[1] & 0xF0) == 0 && body.size() >= 4) {
    // A user-defined style: its name in the BIFF8 form.
    const size_t chars = body[2] | body[3] << 8;
    if (chars != 0) {
      const uint8_t flags = body.size() > 4 ? body[4] : 0;
      n = flags == 0 ? 5 + chars : flags == 1 ? 5 + 2 * chars : 4 + chars;
    }
  }
  n = std::min(n, body.size());
  FXLS.Styles().Add(std::vector<uint8_t>(body.begin(), body.begin() + n));
}
