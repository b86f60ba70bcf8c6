// Defined names and external references of BIFF8 workbooks: NAME ([MS-XLS]
// 2.4.150), SUPBOOK (2.4.271), EXTERNNAME (2.4.106), EXTERNSHEET (2.4.107)
// and the cached values of external sheets, XCT (2.4.352) with its CRN
// records (2.4.65). Counts in these records are trusted only as far as the
// record body reaches.
#include <algorithm>

#include "biff/ptg_size.h"
#include "biff/record_ids.h"
#include "biff/xls_read.h"
#include "workbook/byte_reader.h"
#include "workbook/fonts.h"
#include "workbook/workbook.h"

namespace {

// An option byte and count characters, as far as the body holds them. With
// normalise the option byte is stored as 0 or 1.
TEncodedName ReadEncoded(TByteReader& r, size_t count, bool normalise) {
  TEncodedName name;
  if (r.empty()) return name;
  uint8_t flags = r.u8();
  const size_t width = flags == 0 ? 1 : 2;
  if (normalise) flags = flags == 0 ? 0 : 1;
  const size_t n = std::min(count * width, r.remaining() / width * width);
  auto chars = r.bytes(n);
  name.reserve(1 + n);
  name.push_back(flags);
  name.insert(name.end(), chars.begin(), chars.end());
  return name;
}

// Option byte 1: UTF-16LE characters; any other: one byte per character.
WideString ReadText(TByteReader& r, size_t count) {
  if (r.empty()) return {};
  const uint8_t flags = r.u8();
  const size_t width = flags == 1 ? 2 : 1;
  const size_t n = std::min(count, r.remaining() / width);
  auto chars = r.bytes(n * width);
  WideString s(n, u'\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = width == 2 ? static_cast<char16_t>(chars[2 * i] | chars[2 * i + 1] << 8) : chars[i];
  return s;
}

TSupBook& LastSupBook(TExternalNames& ext) {
  if (ext.FSupBooks.empty()) RaiseListIndexError(-1);
  return ext.FSupBooks.back();
}

}  // namespace

void TXLSReadII::MarkNames() { FXLS.Records().UpdateInternal(recid::MarkNames); }

void TXLSReadII::RecNAME(std::span<const uint8_t> body) {
  TByteReader r(body);
  TInternalName* name = FXLS.FormulaHandler().InternalNames().Add();
  const uint16_t options = r.u16le();
  uint16_t set = 0;
  if (options & 0x0001) set |= noHidden;
  if (options & 0x0002) set |= noFunction;
  if (options & 0x0004) set |= noVBProcedure;
  if (options & 0x0008) set |= noMacro;
  if (options & 0x0010) set |= noComplex;
  if (options & 0x0020) set |= noBuiltIn;
  if (options & 0x1000) set |= noBig;
  name->FNameOptions = set;
  name->FFuncGroupId = (options & 0x0FC0) >> 5;
  name->FKeyShortcut = r.u8();
  const uint8_t name_len = r.u8();
  const uint16_t cce = r.u16le();
  name->FFormulaSize = cce;
  name->FUnused = r.u16le();
  name->FSheetIndex = r.u16le();
  uint8_t text_len[4];
  for (uint8_t& n : text_len) n = r.u8();
  name->FName = ReadEncoded(r, name_len, false);
  // The definition: cce token bytes and the constants of its Array tokens.
  const std::span<const uint8_t> rest(r.cur(), r.remaining());
  const size_t def = std::min(rest.size(), size_t(cce) + ArrayConstantsSize(rest, cce));
  auto def_bytes = r.bytes(def);
  name->FNameDef.assign(def_bytes.begin(), def_bytes.end());
  WideString* texts[4] = {&name->FCustomMenu, &name->FDescription, &name->FHelpTopic, &name->FStatusBar};
  for (int i = 0; i < 4; ++i)
    if (text_len[i] != 0) *texts[i] = ReadText(r, text_len[i]);
  name->FLoadedFormFile = true;
}

void TXLSReadII::RecSUPBOOK(std::span<const uint8_t> body) {
  TByteReader r(body);
  TSupBook book;
  book.FTabCount = r.u16le();
  const uint16_t chars = r.u16le();
  if (chars == 0x0401 || chars == 0x3A01) {
    book.FEncoded = chars;
  } else {
    book.FFilename = ReadEncoded(r, chars, true);
    for (uint32_t i = 0; i < book.FTabCount && r.remaining() >= 2; ++i) {
      const uint16_t n = r.u16le();
      TSupBookSheet sheet;
      sheet.FName = ReadEncoded(r, n, true);
      book.FSheets.push_back(std::move(sheet));
    }
  }
  FXLS.FormulaHandler().ExternalNames().FSupBooks.push_back(std::move(book));
}

void TXLSReadII::RecEXTERNNAME(std::span<const uint8_t> body) {
  TSupBook& book = LastSupBook(FXLS.FormulaHandler().ExternalNames());
  TByteReader r(body);
  TExtName name;
  name.FOptions = r.u16le();
  name.FType = name.FOptions <= 1 ? entName : (name.FOptions & 0x0010) ? entOLE : entDDE;
  r.seek(6);
  const uint8_t n = r.u8();
  name.FName = ReadEncoded(r, n, true);
  if (name.FType == entName && r.remaining() >= 2) {
    const uint16_t cce = r.u16le();
    auto tokens = r.bytes(std::min<size_t>(cce, r.remaining()));
    name.FNameDef.assign(tokens.begin(), tokens.end());
  }
  book.FExtNames.push_back(std::move(name));
}

void TXLSReadII::RecEXTERNSHEET(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t count = r.u16le();
  auto& sheets = FXLS.FormulaHandler().ExternalNames().FExtSheets;
  for (uint32_t i = 0; i < count && r.remaining() >= 6; ++i) {
    TExtSheet e;
    e.SupBook = r.u16le();
    e.FirstSheet = r.u16le();
    e.LastSheet = r.u16le();
    sheets.push_back(e);
  }
}

// XCT: the number of CRN records that follow (a negative count n stands for
// -n) and the sheet of the last SUPBOOK they belong to.
void TXLSReadII::RecXCT(std::span<const uint8_t> body) {
  TByteReader r(body);
  const int16_t signed_count = static_cast<int16_t>(r.u16le());
  const uint16_t sheet = r.u16le();
  const int count = signed_count < 0 ? -int(signed_count) : signed_count;
  auto& books = FXLS.FormulaHandler().ExternalNames().FSupBooks;
  for (int i = 0; i < count; ++i) {
    if (FXLSStream.PeekHeader() != rid::CRN) throw EXLSError("CRN record missing");
    std::span<const uint8_t> crn;
    if (!ReadNextRecord(crn)) throw EXLSError("CRN record missing");
    if (books.empty()) throw EXLSError("No SUPBOOK for CRN");
    TSupBook& book = books.back();
    if (sheet >= book.Count()) throw EXLSError("Invalid SUPBOOK Sheet Index");
    TByteReader c(crn);
    TCRN item;
    item.FCol2 = c.u8();
    item.FCol1 = c.u8();
    item.FRow = c.u16le();
    item.FValues.assign(crn.begin() + 4, crn.end());
    book.FSheets[sheet].FCRN.push_back(std::move(item));
  }
}
