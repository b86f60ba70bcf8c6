// What an Excel 2007 load keeps for a workbook writer without interpreting
// it: relationships, XML snippets in document order, defined names, row and
// column properties and merged areas. The checker reads none of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "workbook/types.h"

enum TXMLNamespace : uint8_t { xnsUnknown, xnsOpenXML, xnsMicrosoft };
enum TRelTargetMode : uint8_t { rtmNone, rtmInternal, rtmExternal };
enum TWorkbookRel : uint8_t {
  wrNone, wrAdditionalCharacteristics, wrBibliography, wrCalcChain, wrSheetMetadata, wrConnections,
  wrXmlMaps, wrCustomXml, wrSharedStrings, wrRevisionHeaders, wrUsernames, wrStyles, wrTheme,
  wrThumbnail, wrVolatileDependencies, wrChartsheet, wrDialogsheet, wrExternalLink,
  wrPivotCacheDefinition, wrWorksheet, wrVbaProject, wrAttachedToolbars, wrXlIntlMacrosheet,
};

// One package relationship; texts raw as written (UTF-8).
struct TXMLRelation {
  std::string FId;
  int FSubId = 0;
  std::string FRelType;
  TXMLNamespace FNamespace = xnsUnknown;
  TWorkbookRel FWorkbookRel = wrNone;
  std::string FTarget;
  TRelTargetMode FTargetMode = rtmNone;
};

// A relationship list. While updating, duplicates are accepted and the list
// is not sorted; Sort orders it by id (ordinal text comparison).
class TXMLRelations {
 public:
  void BeginUpdate() { ++updating_; }
  void EndUpdate() {
    if (updating_ > 0 && --updating_ == 0) Sort();
  }
  TXMLRelation& Add(const std::string& id) {
    if (!updating_) {
      for (const auto& r : items_)
        if (r.FId == id) throw EXLSError("Duplicate relation id");
    }
    items_.push_back({});
    items_.back().FId = id;
    if (!updating_) Sort();
    return *Find(id);
  }
  void Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TXMLRelation& a, const TXMLRelation& b) { return a.FId < b.FId; });
  }
  // First relationship of that id, or nullptr.
  TXMLRelation* Find(const std::string& id) {
    for (auto& r : items_)
      if (r.FId == id) return &r;
    return nullptr;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  const TXMLRelation& operator[](int i) const { return items_.at(i); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TXMLRelation> items_;
  int updating_ = 0;
};

// An XML snippet kept for a writer, with the id of its element.
struct TXLSSavedTag {
  int FId = 0;
  std::string FText;
};
using TXLSSavedTags = std::vector<TXLSSavedTag>;

// A defined name of an Excel 2007 workbook part.
struct TEx12DefinedName {
  WideString FName;
  std::string FComment, FCustomMenu, FDescription, FHelpTopic, FStatusBar, FShortcutKey;
  int32_t FSheetIndex = 0;
  int32_t FFuncGroupId = 0;
  uint16_t FNameOptions = 0;
  WideString FNameDefStr;
};

struct TXLSRow {
  uint16_t Height = 255;  // twentieths of a point
  bool Hidden = false;
  int32_t FormatIndex = -1;  // -1: none assigned
  bool FCustomFormat = false, CollapsedOutline = false, FCustomHeight = false, FPhonetic = false;
  bool FThickTop = false, FThickBottom = false;
  int32_t OutlineLevel = 0;
};

struct TXLSColumn {
  int32_t Width = 2500;  // 1/256 of a character width
  bool FCollapsedOutline = false, FHidden = false, FBestFit = false, FCustomWidth = false, FPhonetic = false;
  int32_t OutlineLevel = 0;
  int32_t FormatIndex = -1;
};

struct TEx12SheetKept {
  TXMLRelations FRelations;
  TXLSSavedTags FXMLCache;
  std::vector<TRec32CellArea> FMergedCells;
  std::map<uint32_t, TXLSRow> FRows;
  std::map<uint32_t, TXLSColumn> FColumns;
};

struct TEx12Kept {
  TXMLRelations FRelations;
  TXLSSavedTags FXMLCache;
  TXLSSavedTags FXMLContetTypes;
  std::vector<TEx12DefinedName> FNames;
  std::vector<std::string> FEx12ExtRels;  // ids of external-link relationships
  int32_t FEx2007CalcEngVer = 0;
  std::vector<TEx12SheetKept> FSheets;  // by sheet index

  TEx12SheetKept& Sheet(size_t index) {
    if (FSheets.size() <= index) FSheets.resize(index + 1);
    return FSheets[index];
  }
  void Clear() { *this = TEx12Kept(); }
};
