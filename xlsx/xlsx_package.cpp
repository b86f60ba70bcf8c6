// Driver of the Excel 2007 reader and the handlers of the parts that
// describe the workbook as a whole: content types, relationships, the
// workbook part and the shared strings.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "workbook/unicode.h"
#include "xlsx/part_path.h"
#include "xlsx/raw_elements.h"
#include "xlsx/xlsx_read_2007.h"
#include "xlsx/xstring.h"
#include "xlsx/zip_entry_pipe.h"

namespace {

// Relationship-type prefixes: ECMA-376 transitional, its strict variant
// (read like the transitional one) and Microsoft's Office 2006 one.
constexpr std::string_view kPrefixOpenXML = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kPrefixStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
constexpr std::string_view kPrefixMicrosoft = "http://schemas.microsoft.com/office/2006/relationships/";

constexpr std::string_view kWorkbookRelNames[] = {
    "",          "additionalCharacteristics", "bibliography",      "calcChain",
    "sheetMetadata", "connections",           "xmlMaps",           "customXml",
    "sharedStrings", "revisionHeaders",       "usernames",         "styles",
    "theme",     "thumbnail",                 "volatileDependencies", "chartsheet",
    "dialogsheet", "externalLink",            "pivotCacheDefinition", "worksheet",
    "vbaProject", "attachedToolbars",         "xlIntlMacrosheet",
};

// Parts at most this large are inflated whole (and read as empty when their
// data falls short of the declared size); larger ones stream through the
// tokenizer's window.
constexpr uint32_t kWholePartLimit = 1 << 20;

// Most strings the shared-strings index is sized for in advance.
constexpr size_t kMaxStringReserve = size_t(1) << 22;
// From how many announced strings a shared-strings part is merged at its end.
constexpr size_t kDeferredSharedStrings = size_t(1) << 16;

std::string_view TypeName(std::string_view type) {
  size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// The relationship kinds a "sheet" element of the workbook part may name.
bool IsSheetKind(std::string_view n) {
  return n == "worksheet" || n == "chartsheet" || n == "dialogsheet" || n == "xlMacrosheet" ||
         n == "xlIntlMacrosheet";
}

std::string Str(std::string_view s) { return std::string(s); }

// Whether a raw text holds a reference, a CR or an escape (which starts
// with "_"); other texts are plain UTF-8.
bool NeedsDecoding(std::string_view raw) {
  const void* p = raw.data();
  const size_t n = raw.size();
  return std::memchr(p, '&', n) || std::memchr(p, '_', n) || std::memchr(p, '\r', n);
}

}  // namespace

TXLSRead2007XML::TXLSRead2007XML(RAZEDuveVavedAR4& xls) : FXLS(xls) {}

// The thread reading the shared-strings part, and how far it has got. It
// alone touches the shared string table (and the font table, for the fonts
// of rich text) until it is joined; string cells meanwhile keep their list
// positions, which the join turns into strings.
struct TXLSRead2007XML::TSSTJob {
  std::unique_ptr<TXLSRead2007XML> reader;
  std::thread thread;
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<uint64_t> published{0};  // list positions below this exist
  std::atomic<bool> done{false};
  std::exception_ptr error;

  void Publish(uint64_t n) {
    {
      std::lock_guard<std::mutex> lock(mu);
      published.store(n, std::memory_order_release);
    }
    cv.notify_all();
  }
};

TXLSRead2007XML::~TXLSRead2007XML() {
  if (FSSTJob && FSSTJob->thread.joinable()) FSSTJob->thread.join();
}

void TXLSRead2007XML::StartSST(std::span<const uint8_t> package) {
  int i = FZip.Find(FSSTPart);
  if (i < 0 || FZip.GetSize(i) <= ConcurrentSSTLimit) return ReadSubStream(xxssSST);
  auto job = std::make_unique<TSSTJob>();
  job->reader = std::make_unique<TXLSRead2007XML>(FXLS);
  job->reader->FPublishTo = job.get();
  job->reader->FSSTPart = FSSTPart;
  job->reader->FZip.LoadFromStream(package);
  TSSTJob* j = job.get();
  job->thread = std::thread([j] {
    try {
      j->reader->ReadSubStream(xxssSST);
    } catch (...) {
      j->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(j->mu);
      j->done.store(true, std::memory_order_release);
    }
    j->cv.notify_all();
  });
  FSSTJob = std::move(job);
}

void TXLSRead2007XML::WaitSST() {
  if (!FSSTJob) return;
  std::unique_ptr<TSSTJob> job = std::move(FSSTJob);
  job->thread.join();
  // The positions kept all lie below what the part had published, so they
  // resolve also when the part failed later on.
  for (TSheet* s : FPositionSheets) s->ResolveSSTPositions();
  FPositionSheets.clear();
  if (job->error) std::rethrow_exception(job->error);
}

bool TXLSRead2007XML::KeepSSTPosition(int64_t p) {
  TSSTJob* j = FSSTJob.get();
  // Once the part is read, the cells so far are resolved and the rest are
  // written directly.
  if (!j || p < 0 || j->done.load(std::memory_order_acquire)) {
    WaitSST();
    return false;
  }
  uint64_t want = static_cast<uint64_t>(p);
  if (want < j->published.load(std::memory_order_acquire)) return true;
  {
    std::unique_lock<std::mutex> lock(j->mu);
    j->cv.wait(lock, [&] {
      return j->done.load(std::memory_order_relaxed) || want < j->published.load(std::memory_order_relaxed);
    });
    if (!j->done.load(std::memory_order_relaxed)) return true;
  }
  WaitSST();
  return false;
}

void TXLSRead2007XML::LoadFromStream(std::span<const uint8_t> package) {
  FSheetCount = 0;
  auto& rels = FXLS.FEx12Kept.FRelations;
  rels.BeginUpdate();
  struct TEnd {
    TXMLRelations& r;
    ~TEnd() { r.EndUpdate(); }
  } end{rels};
  FZip.LoadFromStream(package);
  CheckPackage(package);
  ReadSubStream(xxssPackageRels);
  CheckWorkbookPart();
  ReadSubStream(xxssContentTypes);
  ReadSubStream(xxssWorkbookRels);
  ReadSubStream(xxssStyles);
  FXLS.Fonts().BuildHashList();
  StartSST(package);
  try {
    ReadSubStream(xxssWorkbook);
    CheckNamedParts();
    ReadSubStream(xxssSheetRels);
    ReadSubStream(xxssSheet);
  } catch (...) {
    // The shared strings come first: their error is the one raised.
    WaitSST();
    throw;
  }
  WaitSST();
  ReadSubStream(xxssDrawing);
  FZip.Close();
  // The copy of the package for a writer, when one asked for it; a failed
  // load leaves none.
  if (TTempStream* copy = FXLS.TempStream()) copy->Write(package);
}

// Rows up to the one just closed are final unless a later cell goes back to
// one of them. Shared-string cells may still hold list positions while the
// shared-strings thread runs, so nothing is handed over before it is joined.
void TXLSRead2007XML::SealRows() {
  if (FSSTJob || FRowNo < 0) return;
  uint32_t below = static_cast<uint32_t>(std::min<int64_t>(FRowNo + 1, int64_t{kMaxRowIndex} + 1));
  if (below == 0) return;
  // A row band that does not exist yet may be created by a later row of it:
  // its rows are handed over once it exists.
  TCellStorage& cells = FCurrSheet->FCells;
  if (!cells.BandExists(below - 1)) below -= (below - 1) % TCellStorage::kRowsPerBand + 1;
  if (below <= FSealed) return;
  if (!FFeedLocked) {
    FCurrSheet->FCells.SetGrowLock(&FFeed->GrowLock);
    FXLS.SST().SetGrowLock(&FFeed->GrowLock);
    FFeedLocked = true;
  }
  FSealed = below;
  FFeed->Sealed(below);
}

void TXLSRead2007XML::BreakFeed() {
  TRowFeed* feed = FFeed;
  FFeed = nullptr;
  feed->Broken();
  if (FFeedLocked) {
    FCurrSheet->FCells.SetGrowLock(nullptr);
    FXLS.SST().SetGrowLock(nullptr);
    FFeedLocked = false;
  }
}

void TXLSRead2007XML::EndFeed() {
  if (FFeed) {
    TRowFeed* feed = FFeed;
    FFeed = nullptr;
    feed->End();
  }
  if (FFeedLocked) {
    FFeedSheet->FCells.SetGrowLock(nullptr);
    FXLS.SST().SetGrowLock(nullptr);
    FFeedLocked = false;
  }
}

// An archive that holds no workbook is refused rather than read as an empty
// one, and so is one that can be read in more than one way.
void TXLSRead2007XML::CheckPackage(std::span<const uint8_t> package) {
  static constexpr uint8_t kLocalSig[4] = {'P', 'K', 3, 4};
  const bool local_first = package.size() >= 4 && std::equal(kLocalSig, kLocalSig + 4, package.begin());
  if (FZip.Count() == 0) {
    if (local_first) throw EXLSError("The file is damaged: the ZIP archive holds no readable entry.");
    throw EXLSError("The file is not an Excel workbook");
  }
  FZip.CheckUnambiguous();
}

// The workbook part, once the package relationships have named it, and its
// relationships must be there. Entries recovered by scanning the local
// headers (no readable central directory) may be a cut archive's first
// part: the parts that tell what the workbook holds must then all be there.
void TXLSRead2007XML::CheckWorkbookPart() {
  const bool workbook = FZip.Find(FWorkbookPart) >= 0;
  if (!workbook && (FWorkbookNamed || !FZip.HasCentralDir())) RaiseDamaged(FWorkbookPart, "is missing");
  if (workbook) {
    std::string rels = RelsPartOf(FWorkbookPart);
    if (FZip.Find(rels) < 0) RaiseDamaged(rels, "is missing");
  } else if (FZip.Find("xl/worksheets/sheet1.xml") < 0) {
    throw EXLSError("The file is not an Excel workbook");
  }
}

const TXLSRead2007XML::TRelTarget* TXLSRead2007XML::OnlyRelation(const std::vector<TRelTarget>& list,
                                                                   std::string_view kind,
                                                                   const std::string& rels_part,
                                                                   const char* what) const {
  const TRelTarget* found = nullptr;
  for (const TRelTarget& r : list) {
    if (TypeName(r.type) != kind) continue;
    if (found) RaiseDamaged(rels_part, std::string("names two ") + what);
    found = &r;
  }
  return found;
}

void TXLSRead2007XML::FindWorkbookPart() {
  if (const TRelTarget* r = OnlyRelation(FPackageTargets, "officeDocument", "_rels/.rels", "workbook parts")) {
    FWorkbookPart = ResolvePartTarget("", r->target);
    FWorkbookNamed = true;
  }
}

void TXLSRead2007XML::FindWorkbookParts() {
  const std::string rels = RelsPartOf(FWorkbookPart);
  const std::string_view folder = PartFolder(FWorkbookPart);
  if (const TRelTarget* r = OnlyRelation(FWorkbookTargets, "styles", rels, "styles parts"))
    FStylesPart = ResolvePartTarget(folder, r->target);
  if (const TRelTarget* r = OnlyRelation(FWorkbookTargets, "sharedStrings", rels, "shared-strings parts"))
    FSSTPart = ResolvePartTarget(folder, r->target);
}

void TXLSRead2007XML::NoteRelationId(std::string_view id) {
  if (id.empty()) return;  // a relationship without an Id fails where the Id is needed
  if (!FRelIds.emplace(id).second) RaiseDamaged(DocName(), "holds two relationships with the Id " + Str(id));
}

// The worksheets, shared strings and styles the workbook's relationships
// name must all be there: without them the cells read would not be the
// workbook's.
void TXLSRead2007XML::CheckNamedParts() {
  if (!FHaveWorkbookRels) return;
  for (const TRelTarget& r : FWorkbookTargets) {
    std::string_view n = TypeName(r.type);
    if (n != "worksheet" && n != "sharedStrings" && n != "styles") continue;
    std::string part = ResolvePartTarget(PartFolder(FWorkbookPart), r.target);
    if (FZip.Find(part) < 0) RaiseDamaged(part, "is missing");
  }
}

void TXLSRead2007XML::ReadSubStream(TXLSXMLSubStream s) {
  FCurrStream = s;
  switch (s) {
    case xxssNone: throw EXLSError("No stream defined");
    case xxssContentTypes: ReadPart("[Content_Types].xml"); break;
    case xxssPackageRels:
      FRelIds.clear();
      ReadPart("_rels/.rels");
      FindWorkbookPart();
      break;
    case xxssStyles: ReadPart(FStylesPart); break;
    case xxssSST:
      raw_elements_ = RawElements;
      try {
        ReadPart(FSSTPart);
      } catch (...) {
        raw_elements_ = false;
        throw;
      }
      raw_elements_ = false;
      SST().ReleaseIndex();
      break;
    case xxssWorkbookRels:
      FRelIds.clear();
      FHaveWorkbookRels = ReadPart(RelsPartOf(FWorkbookPart));
      FXLS.FEx12Kept.FRelations.Sort();
      FindWorkbookParts();
      break;
    case xxssWorkbook:
      FHaveWorkbook = ReadPart(FWorkbookPart);
      // Another kind of document (a word-processing one renamed) is no
      // workbook without sheets.
      if (FHaveWorkbook && !FWorkbookRoot) throw EXLSError("The file is not an Excel workbook");
      // Without any sheet the model keeps the empty sheet every workbook
      // has, which stands for nothing in the file.
      if (FHaveWorkbook && FSheetCount == 0) FXLS.FNoSheetInFile = true;
      break;
    case xxssSheetRels: ReadSheetParts(true); break;
    case xxssSheet: ReadSheetParts(false); break;
    default: break;  // parts this reader does not read
  }
  FCurrStream = xxssNone;
}

bool TXLSRead2007XML::ReadPart(const std::string& name) {
  int i = FZip.Find(name);
  if (i < 0) return false;
  TZipEntryData d = FZip.Locate(i);
  FPartSize = d.UncompressedSize;
  if (d.UncompressedSize <= kWholePartLimit) {
    FZip.ExtractToStream(i, FWhole);
    TSpanSource src(FWhole);
    ProcessDoc(src, name);
  } else if (d.Method == 8 && d.Present()) {
    TZipEntryPipe src(d);
    ProcessStreamed(src, name);
  } else {
    TZipEntryStream src(d);
    ProcessStreamed(src, name);
  }
  return true;
}

// A part read in chunks is checked whole after its last byte. When damaged
// bytes make the part fail as XML first, the damage is the error reported.
void TXLSRead2007XML::ProcessStreamed(TByteSource& src, const std::string& name) {
  try {
    ProcessDoc(src, name);
  } catch (const EXLSError&) {
    src.Finish();
    throw;
  }
  src.Finish();
}

// Worksheets (or their relationship parts) in sheet order. Without the
// workbook part or its relationships, part n of the numbered names fills
// sheet n-1, up to the first missing number.
void TXLSRead2007XML::ReadSheetParts(bool rels) {
  FCurrSheet = nullptr;
  FCurrKept = nullptr;
  // The sheet a check reads is the one whose rows go to the feed.
  const int feed_sheet = rels || !FXLS.RowFeed ? -1 : FXLS.FirstVisibleWorksheet();
  auto read = [&](int sheet, const std::string& part) {
    if (FZip.Find(part) < 0) {
      // A worksheet the relationships name must be there.
      if (!rels && FHaveWorkbook && FHaveWorkbookRels) RaiseDamaged(part, "is missing");
      return false;
    }
    FCurrSheet = FXLS.GetSheet(sheet);
    FCurrKept = &FXLS.FEx12Kept.Sheet(sheet);
    if (rels) FCurrKept->FRelations.BeginUpdate();
    FRelIds.clear();
    FRowNo = FColNo = -1;
    FLastRow = FLastCol = -1;
    FLastRowElement = -1;
    FDeferTexts = true;
    // The smallest inline-string cell, <c t="inlineStr"><is><t/></is></c>,
    // takes 35 bytes.
    FInlineRoom = rels ? 0 : FZip.GetSize(FZip.Find(part)) / 35;
    raw_elements_ = !rels && RawElements;
    struct TRawOff {
      TXLSRead2007XML* r;
      ~TRawOff() {
        r->raw_elements_ = false;
        // A part given up keeps its strings unmerged (texts it deferred;
        // while the shared-strings thread runs there are none).
        if (!r->FSSTJob) r->FXLS.SST().EndDeferred();
      }
    } raw_off{this};
    if (sheet != feed_sheet) {
      ReadPart(part);
      MergeTexts();
      return true;
    }
    // The checked sheet: its finished rows go to the feed while the rest is
    // read.
    FFeed = FXLS.RowFeed;
    FFeedSheet = FCurrSheet;
    FSealed = 0;
    struct TEnd {
      TXLSRead2007XML* r;
      ~TEnd() { r->EndFeed(); }
    } end{this};
    FFeed->Begin(*FCurrSheet, FCurrSheet->LastRow());
    ReadPart(part);
    if (FFeed) SealRows();
    MergeTexts();
    return true;
  };
  if (FHaveWorkbook && FHaveWorkbookRels) {
    for (const auto& sp : FSheetParts) read(sp.sheet, rels ? RelsPartOf(sp.part) : sp.part);
  } else if (rels) {
    int n = FXLS.Sheets().Count();
    for (int k = 1; k <= n; ++k) read(k - 1, "xl/worksheets/_rels/sheet" + std::to_string(k) + ".xml.rels");
  } else {
    for (int k = 1;; ++k)
      if (!read(k - 1, "xl/worksheets/sheet" + std::to_string(k) + ".xml")) break;
  }
  FCurrSheet = nullptr;
  FCurrKept = nullptr;
}

void TXLSRead2007XML::TagOpened(int tag_id) {
  if (tag_id == xt_workbook && FCurrStream == xxssWorkbook) {
    FWorkbookRoot = true;
  } else if (tag_id == xt_sst) {
    SST().BeginXML();
    // Room for the announced number of strings, as far as the part can
    // hold them ("<si/>" takes five bytes).
    int32_t unique = 0;
    TExXMLTag* t = CurrTag();
    if (t->HasValue(xa_uniqueCount) && TryXMLInt(t->ValDefString(xa_uniqueCount, ""), unique) && unique > 0) {
      const size_t room = std::min<size_t>({static_cast<size_t>(unique), FPartSize / 5, kMaxStringReserve});
      // Many strings are merged together at the end of the part, in tables
      // that stay in cache, rather than each at a random place of an index
      // as large as they are.
      if (room >= kDeferredSharedStrings) SST().BeginDeferredXML(room);
      SST().ReservePositions(room);
    }
  } else if (tag_id == xt_row && FCurrStream == xxssSheet && FCurrSheet) {
    // Cells without "r" continue from the row's position.
    TExXMLTag* r = CurrTag();
    int32_t n;
    if (r->HasValue(xa_r) && TryXMLInt(r->ValDefString(xa_r, ""), n))
      FRowNo = static_cast<int64_t>(n) - 1;
    else
      ++FRowNo;
    FColNo = -1;
    // Rows come in order; only one that goes back needs a look.
    if (FRowNo <= FLastRowElement) [[unlikely]]
      RowWentBack();
    else
      FLastRowElement = FRowNo;
  }
}

// A row element that goes back to a row holding cells gives that row twice:
// readers would differ in which of the two they keep.
void TXLSRead2007XML::RowWentBack() {
  if (FRowNo < 0 || FRowNo > kMaxRowIndex) return;
  bool any = false;
  FCurrSheet->FCells.ForEach([&](uint32_t, const TCellRec&) { return !(any = true); }, uint32_t(FRowNo),
                             uint32_t(FRowNo));
  if (any) RaiseDamaged(DocName(), "gives row " + std::to_string(FRowNo + 1) + " twice");
}

bool TXLSRead2007XML::PackageRelationClosed(int tag_id, TExXMLTag* t) {
  if (tag_id != xt_Relationship) return false;
  NoteRelationId(t->ValDefString(xa_Id, ""));
  FPackageTargets.push_back(
      {Str(t->ValDefString(xa_Id, "")), Str(t->ValDefString(xa_Type, "")), Str(t->ValDefString(xa_Target, ""))});
  return true;
}

bool TXLSRead2007XML::TagClosed(int tag_id) {
  TExXMLTag* t = CurrTag();
  switch (FCurrStream) {
    case xxssContentTypes: return ContentTypesClosed(tag_id, t);
    case xxssPackageRels: return PackageRelationClosed(tag_id, t);
    case xxssWorkbookRels: return RelationClosed(tag_id, t, FXLS.FEx12Kept.FRelations, true);
    case xxssSheetRels: return FCurrKept ? RelationClosed(tag_id, t, FCurrKept->FRelations, false) : false;
    case xxssWorkbook: return WorkbookClosed(tag_id, t);
    case xxssSST: return SSTClosed(tag_id, t);
    case xxssSheet: return FCurrSheet ? SheetClosed(tag_id, t) : false;
    case xxssStyles: return StylesClosed(tag_id, t);
    default: return false;
  }
}

bool TXLSRead2007XML::ContentTypesClosed(int id, TExXMLTag* t) {
  // The entries below the document element; what lies deeper goes with
  // their text (keeping every nested element's text would take memory
  // growing with the square of the depth).
  if (id == xt_Types || PartDepth() > 2) return false;
  FXLS.FEx12Kept.FXMLContetTypes.push_back({id, t->NodesAsString()});
  return false;
}

bool TXLSRead2007XML::RelationClosed(int id, TExXMLTag* t, TXMLRelations& list, bool workbook) {
  if (id != xt_Relationship) return false;
  NoteRelationId(t->ValDefString(xa_Id, ""));
  std::string_view type = t->ValReqString(xa_Type);
  if (workbook) {
    // Every workbook relationship is remembered for finding the sheets,
    // also the kinds the stored list leaves to the writer.
    FWorkbookTargets.push_back({Str(t->ValDefString(xa_Id, "")), Str(type), Str(t->ValDefString(xa_Target, ""))});
    size_t slash = type.rfind('/');
    if (slash == std::string_view::npos) return true;
    std::string_view n = type.substr(slash + 1);
    if (n == "worksheet" || n == "sharedStrings" || n == "styles" || n == "calcChain") return true;
  }
  std::string rid = Str(t->ValReqString(xa_Id));
  TXMLRelation& r = list.Add(rid);
  int32_t sub = 0;
  r.FSubId = rid.size() > 3 && TryXMLInt(std::string_view(rid).substr(3), sub) ? sub : 0;
  size_t slash = type.rfind('/');
  r.FRelType = Str(type);
  if (slash != std::string_view::npos && slash >= 1) {
    std::string_view prefix = type.substr(0, slash + 1);
    if (prefix == kPrefixOpenXML || prefix == kPrefixStrict) r.FNamespace = xnsOpenXML;
    else if (prefix == kPrefixMicrosoft) r.FNamespace = xnsMicrosoft;
    if (r.FNamespace != xnsUnknown) r.FRelType = Str(type.substr(slash + 1));
  }
  if (workbook) {
    // A type this reader does not know is kept without a kind.
    r.FWorkbookRel = wrNone;
    for (size_t i = 0; i < std::size(kWorkbookRelNames); ++i)
      if (kWorkbookRelNames[i] == r.FRelType) r.FWorkbookRel = static_cast<TWorkbookRel>(i);
  }
  r.FTarget = Str(t->ValReqString(xa_Target));
  std::string_view mode = t->ValDefString(xa_TargetMode, "");
  if (mode.empty()) r.FTargetMode = rtmNone;
  else if (mode == "Internal") r.FTargetMode = rtmInternal;
  else if (mode == "External") r.FTargetMode = rtmExternal;
  else throw EXLSError("Unknown Relation TargetMode");
  return true;
}

bool TXLSRead2007XML::WorkbookClosed(int id, TExXMLTag* t) {
  auto& kept = FXLS.FEx12Kept;
  switch (id) {
    case xt_sheet: {
      WideString name = DecodeXMLText(t->ValReqString(xa_name));
      const int tab = FTabCount++;
      const TRelTarget& rel = SheetRelation(t, name);
      const std::string_view kind = TypeName(rel.type);
      // Chart sheets and dialog sheets hold no cells: they take no sheet
      // index, so sheet 0 is the first sheet of cells.
      if (kind == "chartsheet" || kind == "dialogsheet") return true;
      const TWorksheetType type = kind == "worksheet" ? wtSheet : wtExcel4Macro;
      TSheet* s = FSheetCount > 0 ? FXLS.Sheets().Add(type) : FXLS.GetSheet(0);
      s->FWorksheetType = type;
      int index = FXLS.Sheets().IndexOf(s);
      s->FSheetIndex = index;
      s->FTabIndex = tab;
      s->SetName(name);
      const std::string_view state = t->ValDefString(xa_state, "");
      s->FVisibility = state == "hidden" ? 1 : state == "veryHidden" ? 2 : 0;
      s->FHidden = s->FVisibility != 0;
      FSheetParts.push_back({index, ResolvePartTarget(PartFolder(FWorkbookPart), rel.target)});
      ++FSheetCount;
      return true;
    }
    case xt_calcPr:
      kept.FEx2007CalcEngVer = t->ValDefInteger(xa_calcId, 0);
      return false;
    case xt_definedName: {
      TEx12DefinedName n;
      n.FName = DecodeXMLText(t->ValReqString(xa_name));
      n.FComment = Str(t->ValDefString(xa_comment, ""));
      n.FCustomMenu = Str(t->ValDefString(xa_customMenu, ""));
      n.FDescription = Str(t->ValDefString(xa_description, ""));
      n.FHelpTopic = Str(t->ValDefString(xa_help, ""));
      n.FStatusBar = Str(t->ValDefString(xa_statusbar, ""));
      n.FSheetIndex = t->ValDefInteger(xa_localSheetId, 0);
      n.FFuncGroupId = t->ValDefInteger(xa_functionGroupId, 0);
      n.FShortcutKey = Str(t->ValDefString(xa_shortcutKey, ""));
      if (t->ValDefBoolean(xa_hidden, false)) n.FNameOptions |= 0x02;
      if (t->ValDefBoolean(xa_function, false)) n.FNameOptions |= 0x04;
      if (t->ValDefBoolean(xa_vbProcedure, false)) n.FNameOptions |= 0x08;
      if (t->ValDefBoolean(xa_xlm, false)) n.FNameOptions |= 0x20;
      if (t->ValDefBoolean(xa_publishToServer, false)) n.FNameOptions |= 0x40;
      if (t->ValDefBoolean(xa_workbookParameter, false)) n.FNameOptions |= 0x80;
      n.FNameDefStr = t->AsString();
      kept.FNames.push_back(std::move(n));
      return false;
    }
    case xt_externalReference: {
      std::string rid = Str(t->ValReqString(xa_r_id));
      if (!kept.FRelations.Find(rid)) throw EXLSError("Required relationship missing: " + rid);
      kept.FEx12ExtRels.push_back(rid);
      return false;
    }
    case xt_bookViews: case xt_customWorkbookViews: case xt_fileRecoveryPr: case xt_fileSharing:
    case xt_fileVersion: case xt_functionGroups: case xt_oleSize: case xt_pivotCaches: case xt_smartTagPr:
    case xt_smartTagTypes: case xt_webPublishing: case xt_webPublishObjects: case xt_workbookPr:
    case xt_workbookProtection:
      // Elements of the workbook itself; nested ones go with their text.
      if (PartDepth() == 2) kept.FXMLCache.push_back({id, t->NodesAsString()});
      return false;
    case xt_definedNames: case xt_externalReferences: case xt_sheets:
      kept.FXMLCache.push_back({id, "<" + std::string(t->Name()) + "  />"});
      return false;
    default:
      return false;
  }
}

// A sheet's relationship, found by its "r:id" exactly as written (ids are
// case-sensitive). A sheet without one has no cells anybody could read: the
// package is damaged.
const TXLSRead2007XML::TRelTarget& TXLSRead2007XML::SheetRelation(TExXMLTag* t, const WideString& name) const {
  const std::string sheet = "the sheet \"" + WideToUtf8(name) + "\"";
  if (!t->HasValue(xa_r_id))
    throw EXLSError("The file is damaged: " + sheet + " of " + FWorkbookPart + " names no part (it has no r:id).");
  const std::string_view rid = t->ValDefString(xa_r_id, "");
  for (const TRelTarget& r : FWorkbookTargets) {
    if (r.id != rid) continue;
    if (!IsSheetKind(TypeName(r.type)))
      throw EXLSError("The file is damaged: " + sheet + " names the relationship " + Str(rid) +
                      ", which is not one of a sheet.");
    return r;
  }
  throw EXLSError("The file is damaged: " + sheet + " names the relationship " + Str(rid) + ", which " +
                  RelsPartOf(FWorkbookPart) + " does not hold.");
}

// The font of a rich-text run: looked up among the fonts of the styles part,
// and added to the font table when none is equal.
uint32_t TXLSRead2007XML::RunFont(TExXMLTag* rpr) {
  TXFontEx12 f;
  ReadFont(rpr, f, true);
  TXFonts& fonts = FXLS.Fonts();
  if (TXFont* found = fonts.HashFind(f)) return static_cast<uint32_t>(found->FIndex);
  return static_cast<uint32_t>(fonts.Add(f)->FIndex);
}

bool TXLSRead2007XML::SSTClosed(int id, TExXMLTag* t) {
  if (id != xt_si) return false;
  TSST2& sst = SST();
  if (t->FindTag(xt_r)) {
    FText.clear();
    FRuns.clear();
    for (TExXMLTag* r : t->Tags()) {
      if (r->Id() != xt_r) continue;
      uint32_t font = 0;
      if (TExXMLTag* rpr = r->FindTag(xt_rPr)) font = RunFont(rpr);
      TExXMLTag* tt = r->FindTag(xt_t);
      if (!tt) throw EXLSError("Excepcted tag missing: \"T\"");
      size_t before = FText.size();
      AppendXMLText(FText, tt->Text());
      DecodeXStringEscapes(FText, before);
      FRuns.push_back({static_cast<uint32_t>(FText.size() - before), font});
    }
    sst.AddXMLRTF(FText, FRuns);
  } else if (TExXMLTag* tt = t->FindTag(xt_t)) {
    AddSharedText(tt->Text());
  } else {
    sst.AddXML(u"");
  }
  SharedStringAdded();
  return true;
}

void TXLSRead2007XML::AddSharedText(std::string_view raw) {
  TSST2& sst = SST();
  if (!NeedsDecoding(raw)) {
    sst.AddXMLUtf8(raw);
  } else {
    FText.clear();
    AppendXMLText(FText, raw);
    DecodeXStringEscapes(FText);
    sst.AddXML(FText);
  }
}

// The cell reader on the other thread may take positions below the count.
void TXLSRead2007XML::SharedStringAdded() {
  if (FPublishTo && (FXLS.SST().PositionCount() & 255) == 0) FPublishTo->Publish(FXLS.SST().PositionCount());
}

// A shared string of plain text taken straight from the bytes of the part.
size_t TXLSRead2007XML::RawSharedString(const char* p, const char* e) {
  std::string_view text;
  const char* end = ScanRawSharedString(p, e, text);
  if (!end || !RawElementFits(2)) return 0;
  AddSharedText(text);
  SharedStringAdded();
  RawElementConsumed();
  return static_cast<size_t>(end - p);
}

size_t TXLSRead2007XML::RawElement(const char* p, const char* e) {
  if (FCurrStream == xxssSheet) return p[1] == 'c' && FCurrSheet ? RawCell(p, e) : 0;
  if (FCurrStream == xxssSST) return p[1] == 's' ? RawSharedString(p, e) : 0;
  return 0;
}
