// Defined names and external references of a workbook: the tables formula
// tokens refer to by index (NAME order, SUPBOOK order, EXTERNSHEET entry
// order). Filled by the readers; used by a workbook writer and by formula
// decoding, neither of which this tool has.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workbook/types.h"

// Names are kept in the file's form: an option byte, then the characters
// (one byte each when the option byte is 0, UTF-16LE otherwise).
using TEncodedName = std::vector<uint8_t>;
// The text of an encoded name: option byte 1 gives UTF-16, anything else
// one character per byte.
WideString EncodedNameText(const TEncodedName& name);

enum TNameOption : uint16_t {
  noBuiltIn = 1 << 0, noHidden = 1 << 1, noFunction = 1 << 2, noVBProcedure = 1 << 3, noMacro = 1 << 4,
  noXLM = 1 << 5, noPublishToServer = 1 << 6, noWorkbookParameter = 1 << 7, noComplex = 1 << 8, noBig = 1 << 9,
};

enum TBuiltInName : uint8_t {
  bnConsolidateArea, bnAutoOpen, bnAutoClose, bnExtract, bnDatabase, bnCriteria, bnPrintArea, bnPrintTitles,
  bnRecorder, bnDataForm, bnAutoActivate, bnAutoDeactivate, bnSheetTitle, bnFilterDatabase, bnNone,
};

class TInternalName {
 public:
  uint8_t FKeyShortcut = 0;
  uint16_t FUnused = 0;
  uint16_t FSheetIndex = 0;  // 0: the whole workbook; n: local to sheet n - 1
  TEncodedName FName;
  std::vector<uint8_t> FNameDef;  // token bytes, then the array-constant data
  WideString FNameDefStr;
  WideString FCustomMenu, FDescription, FHelpTopic, FStatusBar;
  uint32_t FFormulaSize = 0;
  bool FLoadedFormFile = false;
  WideString FComment;
  uint16_t FNameOptions = 0;  // TNameOption bits
  uint32_t FFuncGroupId = 0;

  TBuiltInName BuiltInName() const {
    return FName.size() == 2 && FName[1] < bnNone ? static_cast<TBuiltInName>(FName[1]) : bnNone;
  }
  // Empty for a built-in name.
  WideString Name() const { return BuiltInName() != bnNone ? WideString() : EncodedNameText(FName); }
  bool NameIsCell() const { return FNameDef.size() == 7 && FNameDef[0] == 0x3A; }
  bool NameIsArea() const {
    return FNameDef.size() == 11 && (FNameDef[0] == 0x3B || FNameDef[0] == 0x5B || FNameDef[0] == 0x7B);
  }
};

class TInternalNames {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TInternalName* operator[](int i) const;
  TInternalName* Add() {
    items_.push_back(std::make_unique<TInternalName>());
    return items_.back().get();
  }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TInternalName>> items_;
};

enum TExtNameType : uint8_t { entName, entDDE, entOLE };

struct TExtName {
  TExtNameType FType = entName;
  uint16_t FOptions = 0;
  TEncodedName FName;
  std::vector<uint8_t> FNameDef;  // entName only
};

// One cached value row of an external sheet (a CRN record).
struct TCRN {
  uint8_t FCol1 = 0, FCol2 = 0;
  uint16_t FRow = 0;
  std::vector<uint8_t> FValues;
};

struct TSupBookSheet {
  TEncodedName FName;
  std::vector<TCRN> FCRN;
  bool FNegXCT = false;
};

struct TSupBook {
  uint16_t FTabCount = 0;
  uint16_t FEncoded = 0;  // 0401h this workbook, 3A01h add-in functions, 0 another workbook
  TEncodedName FFilename;
  std::vector<TSupBookSheet> FSheets;
  std::vector<TExtName> FExtNames;
  int Count() const { return static_cast<int>(FSheets.size()); }
};

struct TExtSheet {
  int32_t SupBook = 0;
  uint16_t FirstSheet = 0, LastSheet = 0;
};

class TExternalNames {
 public:
  std::vector<TExtSheet> FExtSheets;
  std::vector<TSupBook> FSupBooks;
  std::string FFilePath;
  void Clear() {
    FExtSheets.clear();
    FSupBooks.clear();
  }
};

class TFormulaHandler {
 public:
  TInternalNames FInternalNames;
  TExternalNames FExternalNames;
  TInternalNames& InternalNames() { return FInternalNames; }
  TExternalNames& ExternalNames() { return FExternalNames; }
  void Clear() {
    FInternalNames.Clear();
    FExternalNames.Clear();
  }
};
