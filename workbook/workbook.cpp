#include "workbook/workbook.h"

#include <cstring>

#include "biff/xls_reader.h"
#include "workbook/mapped_file.h"
#include "workbook/model_settings.h"
#include "workbook/palette.h"
#include "workbook/unicode.h"
#include "xlsx/xlsx_reader.h"

namespace {

constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool StartsWith(std::span<const uint8_t> d, const void* sig, size_t n) {
  return d.size() >= n && std::memcmp(d.data(), sig, n) == 0;
}

// Lower-cased extension of a path: from the last '.' after the last
// separator, dot included; empty when there is none.
WideString LowerExtension(const WideString& name) {
  size_t sep = name.find_last_of(u"/\\");
  size_t dot = name.find_last_of(u'.');
  if (dot == WideString::npos || (sep != WideString::npos && dot < sep)) return {};
  WideString ext = name.substr(dot);
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ext;
}

}  // namespace

RAZEDuveVavedAR4::RAZEDuveVavedAR4()
    : FFormats(&FFonts, true), FStyleFormats(&FFonts, false), FSST(&FFonts), FSheets(this) {
  ResetPalette();
  FFonts.SetDefault();
  FFormats.SetDefault();
  FDefaultFormat = FFormats[15];
  SetStrTRUE(u"TRUE");
  SetStrFALSE(u"FALSE");
  FSheets.Add(wtSheet);
  CopyCalcOptions();
  SetVersion(xvExcel97);
}

RAZEDuveVavedAR4::~RAZEDuveVavedAR4() = default;

void RAZEDuveVavedAR4::SetFilename(const std::string& utf8_name) { FFilename = Utf8ToWide(utf8_name); }

const WideString& RAZEDuveVavedAR4::StrTRUE() { return GetStrTRUE(); }
const WideString& RAZEDuveVavedAR4::StrFALSE() { return GetStrFALSE(); }
void RAZEDuveVavedAR4::SetStrTRUE(const WideString& s) { ::SetStrTRUE(s); }
void RAZEDuveVavedAR4::SetStrFALSE(const WideString& s) { ::SetStrFALSE(s); }

uint32_t RAZEDuveVavedAR4::MaxRowCount() const { return GetMaxRowIndex(); }

void RAZEDuveVavedAR4::SetVersion(TExcelVersion v) {
  FVersion = v;
  FMaxBuffsize = v < xvExcel97 ? 2080 : 8224;
  SetMaxIndexesForVersion(v);
}

void RAZEDuveVavedAR4::ClearTables() {
  FFormats.Clear();
  FStyleFormats.Clear();
  FFonts.Clear();
  FStylesList.Clear();
  FCellStyles.Clear();
  FDefaultFormat = nullptr;
}

void RAZEDuveVavedAR4::Clear() {
  FSST.Clear();
  FRecords.SetDefaultData();
  FRecordsEx2007.Clear();
  FFormulaHandler.Clear();
  FFILESHARING.clear();
  FWriteDefaultData = true;
  FSheets.Clear();
  ClearTables();
  FFormats.SetDefault();
  FFonts.SetDefault();
  FDefaultFormat = FFormats[15];
  FEx12Colors.clear();
  FEx12StyleDXF.clear();
  FEx12TableStyles.clear();
  FEx12Kept.Clear();
  FTempStream.reset();
  FAborted = false;
  FOrigVersion = xvNone;
}

void RAZEDuveVavedAR4::CopyCalcOptions() {
  if (FSheets.Count() == 0) return;
  const TRecordStorageSheet& r = FSheets[0]->FRecords;
  switch (r.CALCMODE()) {
    case 0: FOptionsDialog.FCalcMode = cmManual; break;
    case 1: FOptionsDialog.FCalcMode = cmAutomatic; break;
    case -1: FOptionsDialog.FCalcMode = cmAutoExTables; break;
    default: break;
  }
  FOptionsDialog.FCalcCount = r.CALCCOUNT();
  FOptionsDialog.FDelta = r.DELTA();
  FOptionsDialog.FIteration = r.ITERATION();
  FOptionsDialog.FSaveRecalc = r.SAVERECALC();
  FOptionsDialog.FR1C1Mode = r.REFMODE() == 0;
}

void RAZEDuveVavedAR4::AfterLoad() {
  FFormats.UpdateDeleteIndex();
  FFonts.UpdateDeleteIndex();
  FDefaultFormat = FFormats.Count() >= 16 ? FFormats[15] : (FFormats.Count() > 0 ? FFormats[0] : nullptr);
  CopyCalcOptions();
  FRecords.PostCheck();
  for (int i = 0; i < FSheets.Count(); ++i) FSheets[i]->AfterFileRead();
}

void RAZEDuveVavedAR4::LoadFromStream(std::span<const uint8_t> data) {
  Clear();
  FSheets.ClearAll();
  FFonts.Clear();
  FFormats.Clear();
  FFormats.FNumberFormats.SetDefault();
  FStyleFormats.Clear();
  FDefaultFormat = nullptr;
  try {
    ReadXLSWorkbook(*this, data);
    if (OnAfterLoad) OnAfterLoad();
  } catch (...) {
    EnsureSheet();
    throw;
  }
  EnsureSheet();
  AfterLoad();
}

// A reader that stopped before adding a sheet leaves one empty sheet behind,
// so a workbook always has sheet 0.
void RAZEDuveVavedAR4::EnsureSheet() {
  if (FSheets.Count() == 0) {
    Clear();
    FSheets.Clear();
  }
}

void RAZEDuveVavedAR4::LoadFromStreamXML(std::span<const uint8_t> data) {
  Clear();
  FFonts.Clear();
  FFormats.Clear();
  FFormats.SetDefaultXc2007();
  FStyleFormats.Clear();
  FDefaultFormat = nullptr;
  FTempStream.reset();
  if (KeepPackageCopy) FTempStream = TTempStream::Create(TempFileMode);
  try {
    ReadXLSXWorkbook(*this, data);
    if (OnAfterLoad) OnAfterLoad();
  } catch (...) {
    EnsureSheet();
    throw;
  }
  EnsureSheet();
  AfterLoad();
}

TWorkbookReaderKind ChooseReader(std::span<const uint8_t> data, const WideString& filename) {
  if (StartsWith(data, kCompoundSignature, 8)) return wrkExcel97;
  if (StartsWith(data, "PK\x03\x04", 4) || StartsWith(data, "PK\x05\x06", 4)) return wrkExcel2007;
  WideString ext = LowerExtension(filename);
  return (ext == u".xlsx" || ext == u".xlsm" || ext == u".zip") ? wrkExcel2007 : wrkExcel97;
}

void RAZEDuveVavedAR4::Read() {
  TMappedFile file(WideToUtf8(FFilename));
  std::span<const uint8_t> data = file.bytes();
  if (ChooseReader(data, FFilename) == wrkExcel2007) {
    LoadFromStreamXML(data);
    SetVersion(xvExcel2007);
  } else {
    LoadFromStream(data);
  }
  FOrigVersion = FVersion;
}
