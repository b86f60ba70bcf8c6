// Reader of an Excel 2007 package (a ZIP archive of SpreadsheetML parts)
// into the workbook model. Parts are read in a fixed order: package
// relationships, content types, workbook relationships, styles, shared
// strings, workbook, worksheet relationships, worksheets. Every part is
// found through the relationships: the workbook part through the package's
// ("_rels/.rels"), the styles, shared strings and sheets through the
// workbook's. Only where no relationship names a part are the usual names
// taken ("xl/workbook.xml", "xl/styles.xml", "xl/sharedStrings.xml"; without
// a workbook part the numbered "xl/worksheets/sheet%d.xml"). Each part is
// parsed into the element tree; the handlers run as elements close and
// consume what they have stored.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "workbook/workbook.h"
#include "xlsx/raw_elements.h"
#include "xlsx/xml_tree.h"
#include "xlsx/zip_archive.h"

enum TXLSXMLSubStream : uint8_t {
  xxssNone, xxssContentTypes, xxssWorkbook, xxssWorkbookRels, xxssTheme, xxssStyles, xxssSheet,
  xxssSheetRels, xxssSST, xxssDrawing, xxssCore, xxssComments, xxssCalcChain, xxssApp, xxssExternalLink,
  xxssPackageRels,
};

class TXLSRead2007XML : public TXLSReadExcelXMLStream {
 public:
  explicit TXLSRead2007XML(RAZEDuveVavedAR4& xls);
  ~TXLSRead2007XML() override;
  void LoadFromStream(std::span<const uint8_t> package);

  // A shared-strings part larger than this is read on a second thread
  // while the workbook and worksheet parts are read (tests lower it).
  static inline uint32_t ConcurrentSSTLimit = 1 << 20;

  // The workbook part when the package relationships name none.
  static constexpr const char* kWorkbookPart = "xl/workbook.xml";

  // Worksheet cells and shared strings of the usual shapes are read
  // straight from the part's bytes rather than through the element tree
  // (tests compare both ways).
  static inline bool RawElements = true;

 protected:
  void TagOpened(int tag_id) override;
  bool TagClosed(int tag_id) override;
  size_t RawElement(const char* p, const char* e) override;

 private:
  // A worksheet part and the model sheet it fills.
  struct TSheetPart {
    int sheet;
    std::string part;
  };
  // Every relationship of the package or the workbook part, wanted by the
  // stored list or not.
  struct TRelTarget {
    std::string id, type, target;
  };
  // The one relationship of a kind ("officeDocument", "styles") in a list,
  // or null; two raise an error naming the relationship part.
  const TRelTarget* OnlyRelation(const std::vector<TRelTarget>& list, std::string_view kind,
                                 const std::string& rels_part, const char* what) const;
  // Where the package and workbook relationships put the workbook, styles
  // and shared-strings parts.
  void FindWorkbookPart();
  void FindWorkbookParts();
  // The part a "sheet" element of the workbook part names, and its kind.
  const TRelTarget& SheetRelation(TExXMLTag* sheet, const WideString& name) const;
  // Raises the error of a relationship part holding two relationships of one Id.
  void NoteRelationId(std::string_view id);

  // The shared-strings part on its own thread, with its own reader.
  struct TSSTJob;
  void StartSST(std::span<const uint8_t> package);
  // Waits for that thread (nothing when there is none), resolves the string
  // positions kept meanwhile and raises the part's error.
  void WaitSST();
  // True when a string cell may keep list position p for later: the part is
  // still being read and has got past p. Otherwise waits for the whole part.
  bool KeepSSTPosition(int64_t p);
  // Any other use of the shared string table waits for the whole part.
  TSST2& SST() {
    WaitSST();
    return FXLS.SST();
  }

  // Rows of sheet 0 handed to the workbook's row feed while it is read.
  void SealRows();
  void BreakFeed();
  void EndFeed();

  void CheckPackage(std::span<const uint8_t> package);
  void CheckWorkbookPart();
  void CheckNamedParts();
  void ReadSubStream(TXLSXMLSubStream s);
  bool ReadPart(const std::string& name);
  void ProcessStreamed(TByteSource& src, const std::string& name);
  void ReadSheetParts(bool rels);

  bool ContentTypesClosed(int id, TExXMLTag* t);
  bool RelationClosed(int id, TExXMLTag* t, TXMLRelations& list, bool workbook);
  [[gnu::noinline]] bool PackageRelationClosed(int id, TExXMLTag* t);
  [[gnu::noinline]] void RowWentBack();
  bool WorkbookClosed(int id, TExXMLTag* t);
  bool SSTClosed(int id, TExXMLTag* t);
  bool SheetClosed(int id, TExXMLTag* t);
  bool StylesClosed(int id, TExXMLTag* t);

  // What a cell element holds: from the bytes (the scanner's fields), or
  // from the tree, which may add the first "f" and "is" elements.
  struct TCellParts : TRawCell {
    TExXMLTag* f = nullptr;
    TExXMLTag* is = nullptr;
  };
  void WriteText(TSheet& sheet, int64_t col, int64_t row, uint32_t fmt, bool fresh, std::u16string_view text);
  // True when the text cell's string is merged at the end (deferral begun).
  bool DeferText(const TSheet& sheet, int64_t col, int64_t row, bool fresh);
  // Merges the text cells' strings written so far (see WriteText).
  void MergeTexts();
  void ReadCell(TExXMLTag* c);
  size_t RawCell(const char* p, const char* e);
  void StoreCell(const TCellParts& c);
  // The shared-string position of a cell's "v"; a damaged part when it is
  // no whole number (RaisePositionPastTable: past the table).
  uint32_t StringPosition(std::string_view v, int64_t col, int64_t row) {
    uint32_t p;
    if (!TryXMLPosition(v, p)) [[unlikely]]
      RaiseNoPosition(v, col, row);
    return p;
  }
  [[noreturn]] void RaiseNoPosition(std::string_view v, int64_t col, int64_t row);
  [[noreturn]] void RaisePositionPastTable(uint32_t p, int64_t col, int64_t row);
  size_t RawSharedString(const char* p, const char* e);
  // A shared string of plain text: the raw text of its "t".
  void AddSharedText(std::string_view raw);
  void SharedStringAdded();
  void ReadRow(TExXMLTag* r);
  void ReadCol(TExXMLTag* c);
  void ReadFont(TExXMLTag* font, TXFontEx12& f, bool rich_text);
  void ReadColor(TExXMLTag* parent, int tag_id, TEx12Color& c);
  void ReadXf(TExXMLTag* xf, TCellFormatEx12& f, bool cell_xfs, std::vector<int32_t>* links);
  void AppendInlineText(TExXMLTag* is, WideString& out);
  uint32_t RunFont(TExXMLTag* rpr);

  RAZEDuveVavedAR4& FXLS;
  TXLSZipArchive FZip;
  TXLSXMLSubStream FCurrStream = xxssNone;
  TSheet* FCurrSheet = nullptr;
  TEx12SheetKept* FCurrKept = nullptr;
  int FSheetCount = 0;         // "sheet" elements of the workbook part so far that took a sheet
  int FTabCount = 0;           // all "sheet" elements so far (tab positions)
  bool FHaveWorkbook = false;  // the workbook part and its relationships were read
  bool FHaveWorkbookRels = false;
  bool FWorkbookNamed = false;  // the package relationships name the workbook part
  bool FWorkbookRoot = false;   // the workbook part's document element is "workbook"
  std::vector<TRelTarget> FWorkbookTargets;
  std::vector<TRelTarget> FPackageTargets;
  // Ids of the relationship part being read, for telling two of one Id.
  std::unordered_set<std::string> FRelIds;
  std::string FWorkbookPart = kWorkbookPart;
  std::string FStylesPart = "xl/styles.xml";
  std::string FSSTPart = "xl/sharedStrings.xml";
  std::vector<TSheetPart> FSheetParts;
  std::vector<uint8_t> FWhole;  // reused buffer for small parts
  uint32_t FPartSize = 0;       // declared size of the part being read
  std::vector<TXMLRun> FRuns;
  WideString FText, FText2;
  std::unique_ptr<TSSTJob> FSSTJob;
  TSSTJob* FPublishTo = nullptr;  // the job this reader reads the strings of
  std::vector<TSheet*> FPositionSheets;  // sheets holding kept positions
  // Position of the last row and cell read, for rows and cells without "r".
  int64_t FRowNo = -1, FColNo = -1;
  // The furthest cell written in the part (rows, then columns).
  int64_t FLastRow = -1, FLastCol = -1;
  // The furthest "row" element read in the part.
  int64_t FLastRowElement = -1;
  // Inline strings the worksheet part can hold at most (by its size).
  size_t FInlineRoom = 0;
  // Text cells' strings are merged at the end of the part (until a cell
  // comes that may replace one written before).
  bool FDeferTexts = true;
  TRowFeed* FFeed = nullptr;   // set while the checked sheet is read for a feed
  TSheet* FFeedSheet = nullptr;  // that sheet
  bool FFeedLocked = false;    // the grow locks are set
  uint32_t FSealed = 0;        // rows below this were handed to the feed
};
