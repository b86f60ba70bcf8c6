// Records of a BIFF file the model does not turn into objects, kept byte for
// byte in file order, merged with a template of default records so that
// settings read back through typed accessors and a writer could emit them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "workbook/types.h"

// One stored record.
struct TRecordData {
  uint16_t RecId = 0;
  std::vector<uint8_t> Data;
  uint16_t Length() const { return static_cast<uint16_t>(Data.size()); }
};

// Record identifiers the storages know.
namespace recid {
constexpr uint16_t BOF = 0x0809, EOF_ = 0x000A, WRITEACCESS = 0x005C, CODEPAGE = 0x0042, DSF = 0x0161,
                   TABID = 0x013D, FNGROUPCOUNT = 0x009C, WINDOWPROTECT = 0x0019, PROTECT = 0x0012,
                   PASSWORD = 0x0013, PROT4REV = 0x01AF, WINDOW1 = 0x003D, BACKUP = 0x0040, HIDEOBJ = 0x008D,
                   DATEMODE = 0x0022, PRECISION = 0x000E, REFRESHALL = 0x01B7, BOOKBOOL = 0x00DA,
                   COUNTRY = 0x008C, RECALCID = 0x01C1, CALCMODE = 0x000D, CALCCOUNT = 0x000C, REFMODE = 0x000F,
                   ITERATION = 0x0011, DELTA = 0x0010, SAVERECALC = 0x005F, PRINTGRIDLINES = 0x002B,
                   PRINTHEADERS = 0x002A, GRIDSET = 0x0082, GUTS = 0x0080, DEFAULTROWHEIGHT = 0x0225,
                   WSBOOL = 0x0081, HCENTER = 0x0083, VCENTER = 0x0084, SETUP = 0x00A1, DEFCOLWIDTH = 0x0055,
                   DIMENSIONS = 0x0200, WINDOW2 = 0x023E;
// Internal markers: where a writer emits what it regenerates from the model.
constexpr uint16_t MarkFormats = 0x8001, MarkBoundsheets = 0x8002, MarkNames = 0x8003, MarkDrawingGroup = 0x8004,
                   MarkSST = 0x8005;
constexpr uint16_t MarkPageBreaks = 0x8101, MarkHeaderFooter = 0x8102, MarkMargins = 0x8103,
                   MarkColInfo = 0x8104, MarkCells = 0x8105, MarkObjects = 0x8106;
}  // namespace recid

// A plain list of records; owns them.
class TBaseRecordStorage {
 public:
  virtual ~TBaseRecordStorage() = default;
  int Count() const { return static_cast<int>(items_.size()); }
  const TRecordData& Items(int index) const;
  void AddRec(const TBIFFHeader& header, const uint8_t* data);
  void AddRec(uint16_t id, std::span<const uint8_t> data);
  int FindRecord(uint16_t id) const;
  virtual void Clear() { items_.clear(); }

 protected:
  std::vector<std::unique_ptr<TRecordData>> items_;
};

// A storage that starts from a template of default records.
class TRecordStorageDefault : public TBaseRecordStorage {
 public:
  // Clears both lists and builds the template.
  virtual void SetDefaultData() = 0;
  virtual void PostCheck() {}
  // Merges a record that has a template entry; other records are ignored.
  virtual void UpdateDefault(const TBIFFHeader& header, const uint8_t* data) = 0;
  // Puts one of this storage's own markers in place; other ids are ignored.
  virtual void UpdateInternal(uint16_t id) = 0;
  // Replaces the stored list by copies of the whole template.
  void MoveAllDefault();
  void Clear() override;
  int DefaultCount() const;

 protected:
  // Step 1/2 of merging a template record (see UpdateDefault).
  // slot_id names the template entry; header gives the stored identifier.
  void UpdateRec(uint16_t slot_id, const TBIFFHeader& header, const uint8_t* data);
  void AddDefault(uint16_t id, std::vector<uint8_t> body);
  // The current block of a template record: the stored one once merged, else the template's.
  const TRecordData* Slot(uint16_t id) const;
  TRecordData* Slot(uint16_t id);
  uint16_t U16(uint16_t id, uint16_t fallback = 0) const;
  void SetU16(uint16_t id, uint16_t v);
  bool Flag(uint16_t id) const { return U16(id) == 1; }
  void SetFlag(uint16_t id, bool v) { SetU16(id, v ? 1 : 0); }

  std::vector<std::unique_ptr<TRecordData>> default_;  // template, entries emptied once moved
  std::vector<std::pair<uint16_t, TRecordData*>> moved_;  // slot id -> its block in the stored list
};

class TRecordStorageGlobals : public TRecordStorageDefault {
 public:
  TRecordStorageGlobals() { SetDefaultData(); }
  void SetDefaultData() override;
  void UpdateDefault(const TBIFFHeader& header, const uint8_t* data) override;
  void UpdateInternal(uint16_t id) override;

  std::span<const uint8_t> BOF() const;
  std::span<const uint8_t> WINDOW1() const;
  std::span<const uint8_t> COUNTRY() const;
  std::span<const uint8_t> RECALCID() const;
  uint16_t CODEPAGE() const { return U16(recid::CODEPAGE); }
  void SetCODEPAGE(uint16_t v) { SetU16(recid::CODEPAGE, v); }
  uint16_t HIDEOBJ() const { return U16(recid::HIDEOBJ); }
  void SetHIDEOBJ(uint16_t v) { SetU16(recid::HIDEOBJ, v); }
  bool BACKUP() const { return Flag(recid::BACKUP); }
  void SetBACKUP(bool v) { SetFlag(recid::BACKUP, v); }
  bool BOOKBOOL() const { return Flag(recid::BOOKBOOL); }
  void SetBOOKBOOL(bool v) { SetFlag(recid::BOOKBOOL, v); }
  bool PRECISION() const { return Flag(recid::PRECISION); }
  void SetPRECISION(bool v) { SetFlag(recid::PRECISION, v); }
  bool REFRESHALL() const { return Flag(recid::REFRESHALL); }
  void SetREFRESHALL(bool v) { SetFlag(recid::REFRESHALL, v); }
  bool WINDOWPROTECT() const { return Flag(recid::WINDOWPROTECT); }
  void SetWINDOWPROTECT(bool v) { SetFlag(recid::WINDOWPROTECT, v); }
  bool DATE1904() const { return Flag(recid::DATEMODE); }
  uint16_t PASSWORD() const;
  // The user name of WRITEACCESS, trimmed. 8-bit names are decoded with the
  // given code page (1200: each byte is the character of the same code).
  WideString WRITEACCESS(int codepage8 = 1200) const;
  void SetWRITEACCESS(const WideString& name);
};

class TRecordStorageSheet : public TRecordStorageDefault {
 public:
  TRecordStorageSheet() { SetDefaultData(); }
  void SetDefaultData() override;
  void UpdateDefault(const TBIFFHeader& header, const uint8_t* data) override;
  void UpdateInternal(uint16_t id) override;

  std::span<const uint8_t> BOF() const;
  std::span<const uint8_t> GUTS() const;
  std::span<const uint8_t> DEFAULTROWHEIGHT() const;
  std::span<const uint8_t> SETUP() const;
  std::span<const uint8_t> DIMENSIONS() const;
  std::span<uint8_t> DIMENSIONSMutable();
  std::span<const uint8_t> WINDOW2() const;
  int16_t CALCMODE() const { return static_cast<int16_t>(U16(recid::CALCMODE)); }
  void SetCALCMODE(int16_t v) { SetU16(recid::CALCMODE, static_cast<uint16_t>(v)); }
  uint16_t CALCCOUNT() const { return U16(recid::CALCCOUNT); }
  void SetCALCCOUNT(uint16_t v) { SetU16(recid::CALCCOUNT, v); }
  uint16_t REFMODE() const { return U16(recid::REFMODE); }
  void SetREFMODE(uint16_t v) { SetU16(recid::REFMODE, v); }
  uint16_t GRIDSET() const { return U16(recid::GRIDSET); }
  void SetGRIDSET(uint16_t v) { SetU16(recid::GRIDSET, v); }
  uint16_t WSBOOL() const { return U16(recid::WSBOOL); }
  void SetWSBOOL(uint16_t v) { SetU16(recid::WSBOOL, v); }
  uint16_t DEFCOLWIDTH() const { return U16(recid::DEFCOLWIDTH); }
  void SetDEFCOLWIDTH(uint16_t v) { SetU16(recid::DEFCOLWIDTH, v); }
  uint16_t PROTECT() const { return U16(recid::PROTECT); }
  void SetPROTECT(uint16_t v) { SetU16(recid::PROTECT, v); }
  double DELTA() const;
  void SetDELTA(double v);
  bool ITERATION() const { return Flag(recid::ITERATION); }
  void SetITERATION(bool v) { SetFlag(recid::ITERATION, v); }
  bool SAVERECALC() const { return Flag(recid::SAVERECALC); }
  void SetSAVERECALC(bool v) { SetFlag(recid::SAVERECALC, v); }
  bool PRINTGRIDLINES() const { return Flag(recid::PRINTGRIDLINES); }
  void SetPRINTGRIDLINES(bool v) { SetFlag(recid::PRINTGRIDLINES, v); }
  bool PRINTHEADERS() const { return Flag(recid::PRINTHEADERS); }
  void SetPRINTHEADERS(bool v) { SetFlag(recid::PRINTHEADERS, v); }
  bool HCENTER() const { return Flag(recid::HCENTER); }
  void SetHCENTER(bool v) { SetFlag(recid::HCENTER, v); }
  bool VCENTER() const { return Flag(recid::VCENTER); }
  void SetVCENTER(bool v) { SetFlag(recid::VCENTER, v); }
};

// Excel 2007 extension records found in BIFF8 files: a plain list.
class TRecordStorageEx2007Unknown : public TBaseRecordStorage {};
