#include "workbook/workbook.h"

#include <algorithm>
#include <cstring>

#include "biff/compound_file.h"
#include "biff/xls_reader.h"
#include "platform/deflate.h"
#include "platform/platform.h"
#include "workbook/password_trial.h"
#include "workbook/mapped_file.h"
#include "workbook/model_settings.h"
#include "workbook/palette.h"
#include "workbook/unicode.h"
#include "xlsx/encrypted_package.h"
#include "xlsx/xlsx_reader.h"

namespace {

constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool StartsWith(std::span<const uint8_t> d, const void* sig, size_t n) {
  return d.size() >= n && std::memcmp(d.data(), sig, n) == 0;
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

void RAZEDuveVavedAR4::SetFilename(const std::string& utf8_name) {
  FFilename = Utf8ToWide(utf8_name);
  FPath = utf8_name;
}

void RAZEDuveVavedAR4::SetFilename(const WideString& name) {
  FFilename = name;
  FPath = WideToUtf8(name);
}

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
  FNoSheetInFile = false;
}

int RAZEDuveVavedAR4::FirstVisibleWorksheet() const {
  // The sheets are in tab order.
  if (FNoSheetInFile) return -1;
  for (int i = 0; i < FSheets.Count(); ++i)
    if (FSheets[i]->IsVisibleWorksheet()) return i;
  return -1;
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
    FNoSheetInFile = true;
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

// The reader follows the first bytes, whatever the extension: a compound
// file or a plain BIFF stream (its first record a BOF, 0809h and the like)
// to the Excel 97-2003 reader, a ZIP archive (a local header, or the end
// record of an empty one) to the Excel 2007 reader; anything else is no
// workbook.
TWorkbookReaderKind ChooseReader(std::span<const uint8_t> data) {
  if (StartsWith(data, kCompoundSignature, 8)) return wrkExcel97;
  if (StartsWith(data, "PK\x03\x04", 4) || StartsWith(data, "PK\x05\x06", 4)) return wrkExcel2007;
  if (data.size() >= 4 && data[0] == 0x09 && (data[1] == 0x00 || data[1] == 0x02 || data[1] == 0x04 || data[1] == 0x08))
    return wrkExcel97;
  return wrkNone;
}

// An encrypted Excel 2007 workbook is a compound file holding the encrypted
// package; it is decrypted in memory and read like any other package.
bool RAZEDuveVavedAR4::ReadEncryptedPackage(std::span<const uint8_t> data) {
  if (!TCompoundFile::IsCompoundFile(data)) return false;
  TCompoundFile cfb(data);
  if (!IsEncryptedPackage(cfb) || cfb.FindStream(u"Workbook") || cfb.FindStream(u"Book")) return false;
  // A password given beforehand is hashed on a second thread while the
  // ciphers are looked up and memory for the package is made ready, and is
  // tried before the default one: hashing a password takes as long as
  // reading a mid-sized workbook, and a wrong one cannot pass the check.
  // Meanwhile the inflating libraries are loaded too.
  TPackageDecryptor decryptor(cfb.ReadStream(*cfb.FindStream(u"EncryptionInfo")).bytes(), Password);
  const uint32_t entry = *cfb.FindStream(u"EncryptedPackage");
  if (!Password.empty()) {
    platform::WarmHeap(std::min<uint64_t>(cfb.Entries()[entry].Size, data.size()));
    PrepareInflate();
  }
  UnlockWithPassword(*this, [&](std::u16string_view pw) { return decryptor.SetPassword(pw); }, true);
  const uint64_t needed = decryptor.StreamBytesNeeded(cfb.ReadStream(entry, 8).bytes());
  const TCompoundStream stream = cfb.ReadStream(entry, needed);
  TBytes package;
  struct TWipe {
    TBytes& b;
    ~TWipe() { WipeBytes(b.data(), b.size()); }
  } wipe{package};
  // The writer's copy of a decrypted package never goes to disk.
  const TTempFileMode mode = TempFileMode;
  TempFileMode = tfmInMemory;
  try {
    // The package's integrity check goes on while the package is read; a
    // failed check is the error, whatever the read made of the package.
    package = decryptor.DecryptCheckingLater(stream.bytes());
    LoadFromStreamXML(package);
  } catch (...) {
    TempFileMode = mode;
    decryptor.FinishIntegrityCheck();
    throw;
  }
  TempFileMode = mode;
  decryptor.FinishIntegrityCheck();
  SetVersion(xvExcel2007);
  return true;
}

namespace {
[[noreturn]] void NotAWorkbook() { throw EXLSError("The file is not an Excel workbook"); }
constexpr const char* kFileChanged = "The file changed while it was read.";
}  // namespace

void RAZEDuveVavedAR4::Read() {
  const std::string& path = FPath;
  // A folder, a FIFO or a device is refused before it is opened.
  if (TMappedFile::IsSpecialFile(path)) NotAWorkbook();
  TMappedFile file(path, [](std::span<const uint8_t> head) {
    if (ChooseReader(head) == wrkNone) NotAWorkbook();
  });
  std::span<const uint8_t> data = file.bytes();
  // The model, the inflated parts and the scratch data of a load take up to
  // some sixteen times the file's size (an .xlsx inflates tenfold).
  platform::ReserveHeap(uint64_t(data.size()) * 16);
  // A file changed while it is read (another program saving it) gives bytes
  // of no one version: whatever the read made of them, that is the error.
  try {
    if (ReadEncryptedPackage(data)) {
      // read above
    } else if (ChooseReader(data) == wrkExcel2007) {
      LoadFromStreamXML(data);
      SetVersion(xvExcel2007);
    } else {
      LoadFromStream(data);
    }
  } catch (...) {
    if (file.Changed()) throw EXLSError(kFileChanged);
    throw;
  }
  if (file.Changed()) throw EXLSError(kFileChanged);
  FOrigVersion = FVersion;
}
