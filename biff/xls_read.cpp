#include "biff/xls_read.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "biff/rc4_decryptor.h"
#include "biff/record_ids.h"
#include "biff/rk_value.h"
#include "biff/sst_reader.h"
#include "biff/xor_decryptor.h"
#include "workbook/fonts.h"
#include "workbook/byte_reader.h"
#include "workbook/codepage.h"
#include "workbook/password_trial.h"
#include "workbook/workbook.h"

namespace {

constexpr uint16_t kSubstreamGlobals = 0x0005;
constexpr uint16_t kSubstreamModule = 0x0006;
constexpr uint16_t kSubstreamSheet = 0x0010;
constexpr uint16_t kSubstreamChart = 0x0020;
constexpr uint16_t kSubstreamMacro = 0x0040;
constexpr uint16_t kSubstreamBIFF4Book = 0x0100;

constexpr size_t kMaxGlobalsBOF = 256;
constexpr uint32_t kBIFF2CellFormat = 15;

std::string Format(const char* fmt, auto... args) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

WideString Latin1(std::span<const uint8_t> bytes) {
  WideString s(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) s[i] = bytes[i];
  return s;
}

WideString Utf16LE(std::span<const uint8_t> bytes) {
  WideString s(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

}  // namespace

TXLSReadII::TXLSReadII(RAZEDuveVavedAR4& book) : FXLS(book) {}

TSheet& TXLSReadII::CurrSheet() { return *FXLS.Sheets()[FCurrSheet]; }

// 8-bit text of BIFF2–BIFF5 is in the code page the CODEPAGE record names,
// or in the ANSI code page of the system that wrote it when there is none.
// The 8-bit form of BIFF8 strings holds the low bytes of UTF-16 characters.
WideString TXLSReadII::Text8(std::span<const uint8_t> bytes) const {
  if (FVersion >= xvExcel97) return Latin1(bytes);
  bool ascii = true;
  for (uint8_t b : bytes) ascii &= b < 0x80;
  if (ascii) return Latin1(bytes);
  return DecodeCodePage(bytes, FCodePage ? FCodePage : GetAnsiCodePage());
}

namespace {
// A stream that ends before the EOF of its last sheet was cut short: what it
// holds is not the whole workbook.
constexpr const char* kStreamEndsEarly = "The file is damaged: the workbook stream ends early.";
}  // namespace

void TXLSReadII::LoadFromStream(std::span<const uint8_t> file) {
  FCurrSheet = -1;
  FBoundsheets.clear();
  FBoundsheetIndex = -1;
  FXLS.FWriteDefaultData = false;
  FFormulaBytesKept = 0;
  FFormulaByteBudget = (size_t(64) << 20) + 8 * file.size();
  FVersion = FXLSStream.OpenStorageRead(file);
  if (FVersion == xvNone) throw EXLSError("The file is not an Excel workbook");
  FXLS.SetVersion(FVersion);
  CurrRecs = &FXLS.Records();
  // BIFF2 cells carry no format index; they use format 15 of these.
  if (FVersion <= xvExcel21)
    for (int i = 0; i < 16; ++i) FXLS.Formats().Add();
  try {
    Loop();
    WaitSST();
  } catch (...) {
    // An error of the strings' thread came earlier in the stream: it is the
    // one raised.
    if (FSSTJob) {
      try {
        WaitSST();
      } catch (...) {
        FXLSStream.CloseStorage();
        throw;
      }
    }
    FXLSStream.CloseStorage();
    throw;
  }
  FXLSStream.CloseStorage();
}

namespace {
// Raised by WaitSST with the SST record's own place: the loop passes it on
// as it is.
class ESSTError : public EXLSError {
 public:
  using EXLSError::EXLSError;
};
}  // namespace

void TXLSReadII::WaitSST() {
  if (!FSSTJob) return;
  const std::unique_ptr<TSSTFillJob> job = std::move(FSSTJob);
  try {
    job->Wait();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw ESSTError(Format("Error on reading record # %d, %.4X Offs: %.8X\r", FSSTRecordNo, rid::SST,
                           static_cast<unsigned>(FSSTEnd)) +
                    e.what());
  }
  // The cells kept positions below the count the job gave; the table must
  // hold them all before they become strings.
  if (FXLS.SST().PositionCount() < job->Positions())
    throw ESSTError(Format("Error on reading record # %d, %.4X Offs: %.8X\rRead error at %.8u", FSSTRecordNo,
                           rid::SST, static_cast<unsigned>(FSSTEnd), static_cast<unsigned>(FSSTEnd)));
  for (int32_t sheet : FPositionSheets) FXLS.Sheets()[sheet]->ResolveSSTPositions();
  FPositionSheets.clear();
}

// Records that may be read while the SST record's strings are being added:
// their handlers touch neither the string table nor the font table (cells
// without text, string cells by position, row and sheet settings, the
// records that bound substreams).
bool TXLSReadII::PassesSSTJob(uint16_t id) {
  switch (id) {
    case rid::BLANK: case rid::NUMBER: case rid::RK: case rid::BOOLERR: case rid::MULRK: case rid::MULBLANK:
    case rid::LABELSST: case rid::ROW: case rid::DBCELL: case rid::INDEX: case rid::DIMENSIONS: case rid::EXTSST:
    case rid::EOF_: case rid::CONTINUE:
    case rid::CALCMODE: case rid::CALCCOUNT: case rid::REFMODE: case rid::DELTA: case rid::ITERATION:
    case rid::SAVERECALC: case rid::PRINTHEADERS: case rid::PRINTGRIDLINES: case rid::GUTS: case rid::GRIDSET:
    case rid::HCENTER: case rid::VCENTER: case rid::SETUP: case rid::DEFAULTROWHEIGHT: case rid::WSBOOL:
    case rid::DEFCOLWIDTH: case rid::WINDOW2: case rid::HEADER: case rid::FOOTER: case rid::LEFTMARGIN:
    case rid::RIGHTMARGIN: case rid::TOPMARGIN: case rid::BOTTOMMARGIN: case rid::VERTICALPAGEBREAKS:
    case rid::HORIZONTALPAGEBREAKS: case rid::PROTECT: case rid::WINDOWPROTECT: case rid::PASSWORD:
    case rid::SCENPROTECT: case rid::OBJPROTECT: case rid::COLINFO: case rid::SELECTION:
      return true;
    default: return IsBOF(id);
  }
}

void TXLSReadII::Loop() {
  bool in_custom_view = false;
  bool cut = false;     // the stream ends inside a record
  int open = 0;         // substreams begun and not yet ended
  int substreams = 0;   // BOF records met
  while (FXLSStream.ReadHeader(Header)) {
    if (FXLS.FAborted) return;
    try {
      if (Header.RecID >= 0x8000) throw EXLSError("Bad record in file");
      // SST reads its own body together with the CONTINUE records after it.
      std::span<const uint8_t> body;
      if (Header.RecID != rid::SST) {
        body = FXLSStream.Read(Header.Length);
        if (body.size() < Header.Length) {
          cut = true;
          break;
        }
      }
      if (FSSTJob && !PassesSSTJob(Header.RecID)) WaitSST();
      // Custom views are neither dispatched nor stored nor counted.
      if (in_custom_view) {
        if (Header.RecID == rid::USERSVIEWEND) in_custom_view = false;
        continue;
      }
      if (Header.RecID == rid::USERSVIEWBEGIN) {
        in_custom_view = true;
        continue;
      }
      InsertRecord = true;
      if (IsBOF(Header.RecID)) {
        InsertRecord = false;
        ++substreams;
        // A chart substream is skipped up to its own EOF.
        if (body.size() < 4 || (body[2] | body[3] << 8) != kSubstreamChart) ++open;
        RecBOF(Header, body);
        if (FDone) return;
      } else if (Header.RecID == rid::EOF_) {
        InsertRecord = false;
        if (open > 0) --open;
        if (RecEOF(Header, body)) return;
      } else {
        Dispatch(Header, body);
      }
      if (InsertRecord) CurrRecs->AddRec(Header.RecID, body);
      ++FRecordCount;
    } catch (const ESSTError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;  // memory ran out: no fault of the record
    } catch (const std::exception& e) {
      throw EXLSError(Format("Error on reading record # %d, %.4X Offs: %.8X\r", FRecordCount, Header.RecID,
                             static_cast<unsigned>(FXLSStream.Pos())) +
                      e.what());
    }
  }
  // The stream ended before the EOF of the last sheet the BOUNDSHEET list
  // names. Ending between substreams keeps what was read (some writers list
  // sheets whose substreams they leave out); ending inside a record or a
  // substream, or before any sheet's substream, means the file was cut short.
  if (cut || open > 0 || (!FBoundsheets.empty() && substreams < 2)) throw EXLSError(kStreamEndsEarly);
}

void TXLSReadII::Dispatch(const TBIFFHeader& h, std::span<const uint8_t> body) {
  const bool plain = FVersion <= xvExcel40;
  switch (h.RecID) {
    case rid::FILEPASS: InsertRecord = false; RecFILEPASS(body); break;
    case rid::INDEX:
      InsertRecord = false;
      if (FVersion <= xvExcel40 && FCurrSheet >= 0) CurrRecs = &CurrSheet().FRecords;
      break;
    case rid::USERBVIEW:
    case rid::DBCELL:
    case rid::MSODRAWINGSELECTION:
    case rid::EXTSST:
    case rid::DIMENSIONS2:
      InsertRecord = false;
      break;
    case rid::BOUNDSHEET: InsertRecord = false; RecBOUNDSHEET(body); break;
    case rid::CODEPAGE:
      InsertRecord = false;
      RecCODEPAGE(body);
      if (FVersion >= xvExcel50) Default(h, body);
      break;
    case rid::SST: InsertRecord = false; RecSST(h); break;
    case rid::FONT:
    case rid::FONT2: InsertRecord = false; RecFONT(h, body); break;
    case rid::FORMAT: InsertRecord = false; RecFORMAT(body); break;
    case rid::XF:
    case rid::XF3:
    case rid::XF4: InsertRecord = false; RecXF(h, body); break;
    case rid::PALETTE: RecPALETTE(body); break;  // also kept raw
    case rid::STYLE: InsertRecord = false; RecSTYLE(body); break;

    case rid::BLANK: InsertRecord = false; RecBLANK(body); break;
    case rid::NUMBER: InsertRecord = false; RecNUMBER(body); break;
    case rid::RK:
    case rid::RK2: InsertRecord = false; RecRK(body); break;
    case rid::BOOLERR: InsertRecord = false; RecBOOLERR(body); break;
    case rid::LABEL: InsertRecord = false; RecLABEL(body); break;
    case rid::RSTRING: InsertRecord = false; RecRSTRING(body); break;
    case rid::LABELSST: InsertRecord = false; RecLABELSST(body); break;
    case rid::MULRK: InsertRecord = false; RecMULRK(body); break;
    case rid::MULBLANK: InsertRecord = false; RecMULBLANK(body); break;
    // BIFF2 cell records; in BIFF5/BIFF8 streams these ids belong to chart
    // records of embedded charts and are kept raw.
    case rid::INTEGER2:
      if (plain) { InsertRecord = false; RecINTEGER2(body); }
      break;
    case rid::NUMBER2:
      if (plain) { InsertRecord = false; RecNUMBER2(body); }
      break;
    case rid::LABEL2:
      if (plain) { InsertRecord = false; RecLABEL2(body); }
      break;
    case rid::BLANK2:
      if (plain) { InsertRecord = false; RecBLANK2(body); }
      break;
    case rid::BOOLERR2:
      if (plain) { InsertRecord = false; RecBOOLERR2(body); }
      break;
    case rid::ROW: InsertRecord = false; break;  // row attributes belong to the writer's row list
    case rid::DIMENSIONS: InsertRecord = false; RecDIMENSIONS(h, body); break;

    case rid::FORMULA:
    case rid::FORMULA3:
    case rid::FORMULA4: InsertRecord = false; RecFORMULA(h, body); break;

    case rid::NAME2:
    case rid::NAME:
      if (FVersion >= xvExcel97) { InsertRecord = false; MarkNames(); RecNAME(body); }
      break;
    case rid::SUPBOOK:
      if (FVersion >= xvExcel97) { InsertRecord = false; MarkNames(); RecSUPBOOK(body); }
      break;
    case rid::EXTERNNAME2:
    case rid::EXTERNNAME:
      if (FVersion >= xvExcel97) { InsertRecord = false; MarkNames(); RecEXTERNNAME(body); }
      break;
    case rid::EXTERNSHEET:
      if (FVersion >= xvExcel97) {
        InsertRecord = false;
        if (!FIsXLS137) { MarkNames(); RecEXTERNSHEET(body); }
      }
      break;
    // Older workbooks keep their external references raw (no SUPBOOK is
    // read there), and so the cached values of XCT and CRN.
    case rid::XCT:
      if (FVersion >= xvExcel97) { InsertRecord = false; RecXCT(body); }
      break;

    default:
      if (DispatchSettings(h, body)) InsertRecord = false;
      break;
  }
}

// --- Substreams -------------------------------------------------------------

void TXLSReadII::RecBOF(const TBIFFHeader& h, std::span<const uint8_t> body) {
  ClearSharedFormulas();
  uint16_t type = 0;
  if (body.size() >= 4) type = static_cast<uint16_t>(body[2] | body[3] << 8);
  TByteReader r(body);
  switch (type) {
    case kSubstreamGlobals: {
      if (body.size() > kMaxGlobalsBOF) throw EXLSError("Invalid BOF size");
      uint8_t buf[kMaxGlobalsBOF];
      std::memcpy(buf, body.data(), body.size());
      if (body.size() >= 6) {  // the writer's build identifier
        buf[4] = 0xAF;
        buf[5] = 0x18;
      }
      CurrRecs = &FXLS.Records();
      CurrRecs->UpdateDefault(TBIFFHeader{h.RecID, static_cast<uint16_t>(body.size())}, buf);
      if (body.size() >= 12) FXLS.FIsMac = FVersion >= xvExcel97 && (body[8] & 0x10);
      if (body.size() >= 16) {
        r.seek(6);
        const uint16_t build_year = r.u16le();
        const uint32_t history = r.u32le();
        const uint32_t low_biff = r.u32le();
        FIsXLS137 = build_year == 1998 && history == 0 && low_biff == 6;
      }
      break;
    }
    case kSubstreamModule:
    case kSubstreamSheet:
    case kSubstreamMacro: {
      ++FBoundsheetIndex;
      ++FCurrSheet;
      FInSheetSubstream = true;
      const TWorksheetType wt =
          type == kSubstreamModule ? wtVBModule : type == kSubstreamMacro ? wtExcel4Macro : wtSheet;
      TSheet* sheet = FXLS.Sheets().Add(wt);
      sheet->FHasDefaultRecords = true;
      WideString name;
      if (FVersion >= xvExcel50) {
        if (FBoundsheetIndex >= static_cast<int32_t>(FBoundsheets.size()))
          throw EXLSError(Format("List index out of bounds (%d)", FBoundsheetIndex));
        const TBoundsheet& b = FBoundsheets[FBoundsheetIndex];
        sheet->FSheetIndex = FBoundsheetIndex;
        sheet->FTabIndex = FBoundsheetIndex;
        sheet->SetName(b.Name);
        sheet->FHidden = b.Visibility != 0;
        sheet->FVisibility = b.Visibility;
        name = b.Name;
        CurrRecs = &sheet->FRecords;
        CurrRecs->UpdateDefault(TBIFFHeader{h.RecID, static_cast<uint16_t>(body.size())}, body.data());
      } else {
        sheet->SetName(u"Sheet1");
      }
      if (body.size() >= 16) {
        r.seek(12);
        FBIFFVer = r.u32le();
      }
      auto& names = FXLS.Sheets().FSheetNames;
      if (names.size() <= static_cast<size_t>(FBoundsheetIndex)) names.resize(FBoundsheetIndex + 1);
      names[FBoundsheetIndex] = name;
      break;
    }
    case kSubstreamChart:
      if (!FInSheetSubstream) {
        // A chart sheet takes its BOUNDSHEET entry but no sheet index.
        ++FBoundsheetIndex;
        auto& names = FXLS.Sheets().FSheetNames;
        names.push_back(FBoundsheetIndex >= 0 && FBoundsheetIndex < static_cast<int32_t>(FBoundsheets.size())
                            ? FBoundsheets[FBoundsheetIndex].Name
                            : WideString());
      }
      SkipChartSubstream();
      // Reading ends with the last substream the BOUNDSHEET list names, or
      // with a chart that comes without workbook globals.
      if (!FInSheetSubstream &&
          (FBoundsheets.empty() || FBoundsheetIndex >= static_cast<int32_t>(FBoundsheets.size()) - 1))
        FDone = true;
      break;
    case kSubstreamBIFF4Book:
      throw EXLSError("BIFF4 Workbook unhandled");
    default:
      break;
  }
}

// Chart substreams (chart sheets and charts embedded in a sheet) carry
// records of their own and nested substreams; skip them up to their EOF.
void TXLSReadII::SkipChartSubstream() {
  int depth = 1;
  TBIFFHeader h;
  while (depth > 0) {
    if (!FXLSStream.ReadHeader(h) || FXLSStream.Read(h.Length).size() < h.Length) throw EXLSError(kStreamEndsEarly);
    if (IsBOF(h.RecID))
      ++depth;
    else if (h.RecID == rid::EOF_)
      --depth;
  }
}

bool TXLSReadII::RecEOF(const TBIFFHeader& h, std::span<const uint8_t> body) {
  ClearSharedFormulas();
  CurrRecs->UpdateDefault(TBIFFHeader{h.RecID, static_cast<uint16_t>(body.size())}, body.data());
  FInSheetSubstream = false;
  return FBoundsheets.empty() || FBoundsheetIndex >= static_cast<int32_t>(FBoundsheets.size()) - 1;
}

void TXLSReadII::RecFILEPASS(std::span<const uint8_t> body) {
  if (FXLSStream.IsEncrypted()) return;  // a second FILEPASS: the bodies are already clear
  TByteReader r(body);
  // BIFF5 knows only XOR obfuscation and has no type field.
  const bool biff5 = FVersion < xvExcel97;
  const uint16_t type = biff5 ? 0 : body.size() >= 2 ? r.u16le() : 0xFFFF;
  std::unique_ptr<TRecordDecryptor> decryptor;
  if (type == 0) {
    if (r.remaining() < 4) throw EXLSError("Can not read file, unknown type of encryption.");
    const uint16_t key = r.u16le();
    const uint16_t verifier = r.u16le();
    UnlockWithPassword(FXLS, [&](std::u16string_view pw) {
      decryptor = TXORDecryptor::Create(key, verifier, pw);
      return decryptor != nullptr;
    });
  } else if (type == 1) {
    UnlockWithPassword(FXLS, [&](std::u16string_view pw) {
      decryptor = TRC4Decryptor::Create(body, pw);
      return decryptor != nullptr;
    });
  } else {
    throw EXLSError("Can not read file, unknown type of encryption.");
  }
  FXLSStream.SetReadDecrypt(*decryptor);
}

void TXLSReadII::RecBOUNDSHEET(std::span<const uint8_t> body) {
  if (!FBoundsheetMarked) {
    FXLS.Records().UpdateInternal(0x8002);
    FBoundsheetMarked = true;
  }
  TByteReader r(body);
  r.skip(4);  // stream position of the sheet's BOF, not used
  TBoundsheet b;
  b.Visibility = r.u8() & 0x03;
  r.skip(1);  // sheet type
  const uint8_t count = r.u8();
  if (FVersion >= xvExcel97) {
    if (count > 0) {
      const uint8_t flags = r.u8();
      const size_t n = std::min<size_t>(count, r.remaining() / ((flags & 1) ? 2 : 1));
      b.Name = (flags & 1) ? Utf16LE(r.bytes(2 * n)) : Latin1(r.bytes(n));
    }
  } else {
    b.Name = Text8(r.bytes(std::min<size_t>(count, r.remaining())));
  }
  FBoundsheets.push_back(std::move(b));
}

void TXLSReadII::RecCODEPAGE(std::span<const uint8_t> body) {
  if (body.size() >= 2) FCodePage = body[0] | body[1] << 8;
}

// FONT ([MS-XLS] 2.4.122). BIFF2 and BIFF3/4 fonts are shorter: size,
// options, (BIFF3/4: colour), then the name.
void TXLSReadII::RecFONT(const TBIFFHeader& h, std::span<const uint8_t> body) {
  TByteReader r(body);
  TXFont* font = FXLS.Fonts().Add();
  font->FD.FSize = r.u16le();
  const uint16_t options = r.u16le();
  uint8_t style = 0;
  if (options & 0x02) style |= xfsItalic;
  if (options & 0x08) style |= xfsStrikeOut;
  if (FVersion <= xvExcel40) {
    if (options & 0x01) style |= xfsBold;
    if (options & 0x04) font->FD.FUnderline = xulSingle;
    font->FD.FStyle = style;
    if (h.RecID == rid::FONT2) r.skip(2);  // colour
    const uint8_t count = r.u8();
    font->FName = Text8(r.bytes(std::min<size_t>(count, r.remaining())));
  } else {
    const uint16_t color = r.u16le();
    font->FD.FColorIndex = static_cast<TExcelColor>(color < 256 ? color : 0);
    if (r.u16le() >= 700) style |= xfsBold;
    font->FD.FStyle = style;
    const uint16_t escapement = r.u16le();
    font->FD.FSubSuperScript = escapement == 1 ? xssSuperscript : escapement == 2 ? xssSubscript : xssNone;
    switch (r.u8()) {
      case 0x01: font->FD.FUnderline = xulSingle; break;
      case 0x02: font->FD.FUnderline = xulDouble; break;
      case 0x21: font->FD.FUnderline = xulSingleAccount; break;
      case 0x22: font->FD.FUnderline = xulDoubleAccount; break;
      default: font->FD.FUnderline = xulNone; break;
    }
    font->FD.FFamily = r.u8();
    font->FD.FCharset = r.u8();
    r.skip(1);
    const uint8_t count = r.u8();
    if (FVersion >= xvExcel97) {
      const uint8_t flags = count ? r.u8() : 0;
      const size_t width = (flags & 1) ? 2 : 1;
      const size_t n = std::min<size_t>(count, r.remaining() / width);
      font->FName = width == 2 ? Utf16LE(r.bytes(2 * n)) : Latin1(r.bytes(n));
    } else {
      font->FName = Text8(r.bytes(std::min<size_t>(count, r.remaining())));
    }
  }
  // The file format never stores a font with index 4.
  if (FXLS.Fonts().Count() == 4) FXLS.Fonts().Add();
}

void TXLSReadII::RecSST(const TBIFFHeader& h) {
  WaitSST();  // a second SST record
  FXLS.Records().UpdateInternal(0x8005);
  // Only before the first sheet: then every string cell read meanwhile is
  // a new one, of a sheet begun meanwhile.
  if (FCurrSheet >= 0) return FillSST(FXLSStream, h.Length, FXLS.SST());
  FSSTRecordNo = FRecordCount;
  auto job = std::make_unique<TSSTFillJob>(FXLSStream, h.Length, FXLS.SST());
  FSSTEnd = FXLSStream.Pos();
  if (job->Running()) FSSTJob = std::move(job);
}

// --- Cells ------------------------------------------------------------------

namespace {
struct TCellHead {
  uint16_t Row, Col, XF;
};
TCellHead CellHead(TByteReader& r) {
  TCellHead c;
  c.Row = r.u16le();
  c.Col = r.u16le();
  c.XF = r.u16le();
  return c;
}
}  // namespace

void TXLSReadII::RecBLANK(std::span<const uint8_t> body) {
  TByteReader r(body);
  const auto c = CellHead(r);
  CurrSheet().IntWriteBlank(c.Col, c.Row, c.XF);
}

void TXLSReadII::RecNUMBER(std::span<const uint8_t> body) {
  TByteReader r(body);
  const auto c = CellHead(r);
  CurrSheet().IntWriteNumber(c.Col, c.Row, c.XF, r.f64le());
}

void TXLSReadII::RecRK(std::span<const uint8_t> body) {
  TByteReader r(body);
  const auto c = CellHead(r);
  CurrSheet().IntWriteNumber(c.Col, c.Row, c.XF, DecodeRK(r.u32le()));
}

void TXLSReadII::RecBOOLERR(std::span<const uint8_t> body) {
  TByteReader r(body);
  const auto c = CellHead(r);
  const uint8_t value = r.u8();
  const uint8_t is_error = r.u8();
  if (is_error == 0)
    CurrSheet().IntWriteBoolean(c.Col, c.Row, c.XF, value != 0);
  else
    CurrSheet().IntWriteError(c.Col, c.Row, c.XF, ErrorFromBiffCode(value));
}

void TXLSReadII::RecLABEL(std::span<const uint8_t> body) {
  TByteReader r(body);
  const auto c = CellHead(r);
  const uint16_t count = r.u16le();
  WideString text;
  if (count > 0) {
    // BIFF8 strings carry a flags byte; BIFF3–5 strings start with the text.
    // An older file's text whose first character is 00h or 01h reads as the
    // flags form only when that form fits the record.
    const uint8_t first = r.remaining() ? r.cur()[0] : 0xFF;
    bool flags_form = first == 0x00 || first == 0x01;
    if (flags_form && FVersion < xvExcel97 && 1 + size_t(count) * (first + 1) > r.remaining() &&
        count <= r.remaining())
      flags_form = false;
    ReadCharacters(r, count, flags_form, text);
  }
  CurrSheet().IntWriteSSTString(c.Col, c.Row, c.XF, text);
}

// Rich text of BIFF5 and BIFF8: the text as LABEL stores it, then the runs.
void TXLSReadII::RecRSTRING(std::span<const uint8_t> body) { RecLABEL(body); }

void TXLSReadII::RecLABELSST(std::span<const uint8_t> body) {
  try {
    TByteReader r(body);
    const auto c = CellHead(r);
    const uint32_t position = r.u32le();
    TSheet& sheet = CurrSheet();
    // A position the table does not hold (beyond its strings, or beyond the
    // count its record states) is a damaged cell: its text is unknown, and
    // read as empty it could pass any check.
    if (FSSTJob) {
      // The table is being filled: the cell keeps its position for now. The
      // job knows already how many positions the table will hold.
      if (position >= FSSTJob->Positions()) throw EXLSError("position outside the string table");
      if (sheet.IntWriteSSTPosition(c.Col, c.Row, c.XF, position) &&
          (FPositionSheets.empty() || FPositionSheets.back() != FCurrSheet))
        FPositionSheets.push_back(FCurrSheet);
      return;
    }
    if (position >= FXLS.SST().PositionCount()) throw EXLSError("position outside the string table");
    sheet.IntWriteSSTStringIndex(c.Col, c.Row, c.XF, position);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw EXLSError(Format("Read error at %.8u", static_cast<unsigned>(FXLSStream.Pos())));
  }
}

void TXLSReadII::RecMULRK(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint16_t col = r.u16le();
  const int n = (static_cast<int>(body.size()) - 6) / 6;
  TSheet& sheet = CurrSheet();
  for (int i = 0; i < n; ++i) {
    const uint16_t xf = r.u16le();
    sheet.IntWriteNumber(col + i, row, xf, DecodeRK(r.u32le()));
  }
}

void TXLSReadII::RecMULBLANK(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint16_t col = r.u16le();
  const int n = (static_cast<int>(body.size()) - 6) / 2;
  TSheet& sheet = CurrSheet();
  for (int i = 0; i < n; ++i) sheet.IntWriteBlank(col + i, row, r.u16le());
}

// BIFF2 cells: row (2), column (1), three attribute bytes, then the value.
void TXLSReadII::RecINTEGER2(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint8_t col = r.u8();
  r.skip(4);
  CurrSheet().IntWriteNumber(col, row, kBIFF2CellFormat, r.u16le());
}

void TXLSReadII::RecNUMBER2(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint8_t col = r.u8();
  r.skip(4);
  CurrSheet().IntWriteNumber(col, row, kBIFF2CellFormat, r.f64le());
}

void TXLSReadII::RecLABEL2(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint8_t col = r.u8();
  r.skip(4);
  const uint8_t count = r.u8();
  CurrSheet().IntWriteSSTString(col, row, kBIFF2CellFormat, Text8(r.bytes(count)));
}

void TXLSReadII::RecBLANK2(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint8_t col = r.u8();
  CurrSheet().IntWriteBlank(col, row, kBIFF2CellFormat);
}

void TXLSReadII::RecBOOLERR2(std::span<const uint8_t> body) {
  TByteReader r(body);
  const uint16_t row = r.u16le();
  const uint8_t col = r.u8();
  r.skip(4);
  const uint8_t value = r.u8();
  const uint8_t is_error = r.u8();
  if (is_error == 0)
    CurrSheet().IntWriteBoolean(col, row, kBIFF2CellFormat, value != 0);
  else
    CurrSheet().IntWriteError(col, row, kBIFF2CellFormat, ErrorFromBiffCode(value));
}

void TXLSReadII::RecDIMENSIONS(const TBIFFHeader& h, std::span<const uint8_t> body) {
  if (FVersion >= xvExcel97) {
    CurrSheet().FRecords.UpdateDefault(TBIFFHeader{h.RecID, static_cast<uint16_t>(body.size())}, body.data());
  } else if (FVersion == xvExcel50) {
    // BIFF5 keeps rows in 16 bits: widen to the 14-byte BIFF8 layout.
    TByteReader r(body);
    const uint16_t row1 = r.u16le(), row2 = r.u16le(), col1 = r.u16le(), col2 = r.u16le();
    const uint8_t out[14] = {uint8_t(row1), uint8_t(row1 >> 8), 0, 0, uint8_t(row2), uint8_t(row2 >> 8), 0, 0,
                             uint8_t(col1), uint8_t(col1 >> 8), uint8_t(col2), uint8_t(col2 >> 8), 0, 0};
    CurrSheet().FRecords.UpdateDefault(TBIFFHeader{h.RecID, 14}, out);
  }
}
