// Number formats, cell formats, palette and styles: FORMAT ([MS-XLS]
// 2.4.126), XF (2.4.353), PALETTE (2.4.188) and STYLE (2.4.269). Fonts are
// read in xls_read.cpp.
#include <algorithm>
#include <cstring>

#include "biff/xls_read.h"
#include "workbook/byte_reader.h"
#include "workbook/palette.h"
#include "workbook/workbook.h"

namespace {

WideString Utf16LE(std::span<const uint8_t> bytes) {
  WideString s(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

}  // namespace

void TXLSReadII::RecFORMAT(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t id = r.u16le();
  WideString text;
  if (FVersion >= xvExcel97) {
    const uint16_t count = r.u16le();
    const uint8_t flags = r.u8();
    if (flags == 1)
      text = Utf16LE(r.bytes(std::min<size_t>(size_t(count) * 2, r.remaining() & ~size_t(1))));
    else {
      auto bytes = r.bytes(std::min<size_t>(count, r.remaining()));
      text.assign(bytes.begin(), bytes.end());
    }
  } else {
    const uint8_t count = r.u8();
    text = Text8(r.bytes(std::min<size_t>(count, r.remaining())));
  }
  TNumberFormats& formats = FXLS.Formats().FNumberFormats;
  const TNumberFormat* existing = formats.FindId(id);
  const int usage = existing ? (existing->FUsageCount < 0 ? 1 : existing->FUsageCount + 1) : 1;
  formats.AddSorted(text, id)->FUsageCount = usage;
  formats.FSorted = false;
}

// Number formats an XF refers to: ids 0-58 are built in and not counted; a
// higher id no FORMAT record defined is read as General (id 0), as
// spreadsheet programs do: some writers leave such references, and the
// number format never changes the text of a cell here.
static uint16_t UseNumberFormat(TNumberFormats& formats, uint16_t id) {
  if (id < TNumberFormats::kBuiltInCount) return id;
  if (!formats.FindId(id)) return 0;
  formats.AddUsage(id);
  return id;
}

void TXLSReadII::RecXF(std::span<const uint8_t> body) {
  TCellFormats& formats = FXLS.Formats();
  formats.FNumberFormats.FSorted = true;  // AddSorted keeps the ids in order
  if (FVersion >= xvExcel97) {
    TCellFormat* f = formats.Add();
    uint8_t raw[sizeof(TRecXF8)] = {};
    std::copy_n(body.begin(), std::min(body.size(), sizeof raw), raw);
    std::memcpy(&f->FXF, raw, sizeof raw);
    f->FXF.NumFmtIndex = UseNumberFormat(formats.FNumberFormats, f->FXF.NumFmtIndex);
  } else if (FVersion == xvExcel50) {
    // The 16-byte BIFF5 XF, converted into the BIFF8 layout.
    TByteReader r(body);
    TCellFormat* f = formats.Add();
    TRecXF8 x{0, 0, 0, 0, 0, 0, 0, 0, 0};
    x.FontIndex = r.u16le();
    x.NumFmtIndex = UseNumberFormat(formats.FNumberFormats, r.u16le());
    x.Data1 = r.u16le();
    const uint16_t a = r.u16le();
    static constexpr uint8_t kRotation[4] = {0, 255, 90, 180};
    x.Data2 = static_cast<uint16_t>((a & 0xFF) | kRotation[(a >> 8) & 3] << 8);
    x.Data3 = a & 0xFC00;
    const uint16_t fw = r.u16le();  // pattern colours
    x.Data7 = static_cast<uint16_t>((fw & 0x1FFF) | ((fw >> 13) & 1) << 14);
    const uint16_t g = r.u16le();  // fill pattern, bottom line
    x.Data6 = uint32_t(g & 0x3F) << 26 | uint32_t((g >> 9) & 0x7F) << 7;
    x.Data4 = static_cast<uint16_t>(((g >> 6) & 7) << 12);
    const uint16_t hw = r.u16le();  // top, left and right lines, top colour
    x.Data4 |= static_cast<uint16_t>((hw & 7) << 8 | ((hw >> 3) & 7) | ((hw >> 6) & 7) << 4);
    x.Data6 |= (hw >> 9) & 0x7F;
    x.Data5 = r.u16le() & 0x3FFF;  // left and right colours
    f->FXF = x;
  } else if (FVersion >= xvExcel30) {
    formats.Add();
  }
}

// Colours from entry 8 on; the table has 57 entries there (8 to 64).
void TXLSReadII::RecPALETTE(std::span<const uint8_t> body) {
  TByteReader r(body);
  const size_t count = std::min<size_t>(r.u16le(), 57);
  for (size_t i = 0; i < count && r.remaining() >= 4; ++i) SetPaletteColor(8 + unsigned(i), r.u32le());
}

// The leading part of the record: 4 bytes for a built-in style, else the
// style's name in the BIFF8 form. Never beyond the body.
void TXLSReadII::RecSTYLE(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t ixfe = r.u16le();
  size_t n = 4;
  if ((ixfe & 0xF000) == 0 && body.size() >= 4) {
    r.seek(2);
    const size_t chars = r.u16le();
    if (chars != 0) {
      const uint8_t flags = body.size() > 4 ? body[4] : 0;
      n = flags == 0 ? 5 + chars : flags == 1 ? 5 + 2 * chars : 4 + chars;
    }
  }
  n = std::min(n, body.size());
  FXLS.Styles().Add(std::vector<uint8_t>(body.begin(), body.begin() + n));
}
