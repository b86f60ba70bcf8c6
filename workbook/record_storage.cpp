/*
 * Holds the records of a workbook's globals or of a sheet on top of a template of default records.
 * SetDefaultData must fill the template first; the update methods then put a record read from the
 * file in place of its default, and UpdateRec moves the defaults standing before it along, so the
 * list keeps the template's order. A record therefore lives either in the template or in the list,
 * and Slot finds it in both places for the getters and setters.
 */
#include "workbook/record_storage.h"

#include <cstdio>
#include <cstring>

#include "workbook/codepage.h"

namespace {

// Assembles a record body, low byte first, through chained calls; take() ends the chain by moving
// the bytes out.
class TBody {
 public:
  TBody& u8(uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  TBody& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  TBody& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Splits the bits of the double into two 32-bit halves, so it is written low half first like the
  // integers.
  TBody& f64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
  }
  std::vector<uint8_t> take() { return std::move(b_); }

 private:
  std::vector<uint8_t> b_;
};

std::vector<uint8_t> U16Body(uint16_t v) { return TBody().u16(v).take(); }

// The body is 16 bytes long; the template of the globals passes substream 0x0005, that of a sheet
// 0x0010.
std::vector<uint8_t> BofBody(uint16_t substream) {
  return TBody().u16(0x0600).u16(substream).u16(0x18AF).u16(0x07CD).u32(0x000080C9).u32(0x00000106).take();
}

std::string Hex4(uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.4X", id);
  return buf;
}

// Accepts 0x0009, 0x0209, 0x0409 and 0x0809, the BOF ids of the successive BIFF versions: the low
// byte is the same and the high byte is at most 8.
bool IsBof(uint16_t id) { return (id & 0xFF) == 0x09 && id <= 0x0809; }

}  // namespace

const TRecordData& TBaseRecordStorage::Items(int index) const {
  if (index < 0 || index >= Count()) throw EXLSError("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[index];
}

void TBaseRecordStorage::AddRec(const TBIFFHeader& header, const uint8_t* data) {
  auto r = std::make_unique<TRecordData>();
  r->RecId = header.RecID;
  if (header.Length) {
    // Null data with a length gives a body of that many zero bytes.
    if (data) r->Data.assign(data, data + header.Length);
    else r->Data.assign(header.Length, 0);
  }
  items_.push_back(std::move(r));
}

void TBaseRecordStorage::AddRec(uint16_t id, std::span<const uint8_t> data) {
  // The header's length has 16 bits, so data must be at most 65,535 bytes long.
  TBIFFHeader h{id, static_cast<uint16_t>(data.size())};
  AddRec(h, data.data());
}

int TBaseRecordStorage::FindRecord(uint16_t id) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i]->RecId == id) return i;
  return -1;
}

// moved_ holds plain pointers to records that the base list owns, so it must be emptied together
// with that list.
void TRecordStorageDefault::Clear() {
  TBaseRecordStorage::Clear();
  default_.clear();
  moved_.clear();
}

int TRecordStorageDefault::DefaultCount() const {
  int n = 0;
  // A record moved to the list leaves a null entry behind, which is not counted.
  for (auto& d : default_) n += d != nullptr;
  return n;
}

void TRecordStorageDefault::AddDefault(uint16_t id, std::vector<uint8_t> body) {
  auto r = std::make_unique<TRecordData>();
  r->RecId = id;
  r->Data = std::move(body);
  default_.push_back(std::move(r));
}

const TRecordData* TRecordStorageDefault::Slot(uint16_t id) const {
  // Shares the search of the other overload; the cast does no harm, as the search changes nothing
  // and the result is const again.
  return const_cast<TRecordStorageDefault*>(this)->Slot(id);
}

TRecordData* TRecordStorageDefault::Slot(uint16_t id) {
  // A template record still in the template is its own slot; once moved the
  // slot is the block moved for it (the template order keeps ids unique).
  for (auto& d : default_)
    if (d && d->RecId == id) return d.get();
  for (auto& [slot_id, rec] : moved_)
    if (slot_id == id) return rec;
  return nullptr;
}

// Stores a record under the template slot slot_id. If CODEPAGE is the first record to come, the
// default BOF and WRITEACCESS are moved to the list before it and CODEPAGE follows with the file's
// body. Records that come in another order thus still end up in template order.
void TRecordStorageDefault::UpdateRec(uint16_t slot_id, const TBIFFHeader& header, const uint8_t* data) {
  int at = FindRecord(header.RecID);
  if (at >= 0) {
    TRecordData& r = *items_[at];
    // The length must match even when the record in the list is a default that was moved along
    // earlier: a CODEPAGE that comes after a later record must have 2 bytes, like its default.
    if (r.Length() != header.Length) throw EXLSError("Size missmatch on default record " + Hex4(header.RecID));
    if (data && header.Length) std::memcpy(r.Data.data(), data, header.Length);
    return;
  }
  size_t k = 0;
  while (k < default_.size() && !(default_[k] && default_[k]->RecId == slot_id)) ++k;
  // Reached when the template has no such slot or the slot has already been moved.
  if (k == default_.size()) throw EXLSError("Excpected default record " + Hex4(header.RecID) + " not found.");
  for (size_t i = 0; i <= k; ++i) {
    if (!default_[i]) continue;
    std::unique_ptr<TRecordData> block = std::move(default_[i]);
    // Taken before RecId may be overwritten below, so that Slot still finds the block by its
    // template id when the file's record has another id.
    uint16_t template_id = block->RecId;
    if (i == k) {
      block->RecId = header.RecID;
      if (data) block->Data.assign(data, data + header.Length);
      else block->Data.assign(header.Length, 0);
    }
    // The pointer must be taken before the block is moved into the list; it stays valid there, as
    // the record itself does not change its address.
    moved_.emplace_back(template_id, block.get());
    items_.push_back(std::move(block));
  }
}

void TRecordStorageDefault::MoveAllDefault() {
  // Copies, in template order, of the current slots.
  std::vector<std::unique_ptr<TRecordData>> fresh;
  for (auto& d : default_)
    if (d) fresh.push_back(std::make_unique<TRecordData>(*d));
  items_.clear();
  moved_.clear();
  for (auto& r : fresh) {
    moved_.emplace_back(r->RecId, r.get());
    items_.push_back(std::move(r));
  }
  default_.clear();
}

uint16_t TRecordStorageDefault::U16(uint16_t id, uint16_t fallback) const {
  const TRecordData* r = Slot(id);
  // A missing record and one too short for 16 bits both give the fallback.
  if (!r || r->Data.size() < 2) return fallback;
  return static_cast<uint16_t>(r->Data[0] | (r->Data[1] << 8));
}

void TRecordStorageDefault::SetU16(uint16_t id, uint16_t v) {
  TRecordData* r = Slot(id);
  // Without a slot the value is dropped; no record is created for it.
  if (!r) return;
  if (r->Data.size() < 2) r->Data.resize(2);
  r->Data[0] = v & 0xFF;
  r->Data[1] = v >> 8;
}

// The order of these calls is the order of the records in the list, and UpdateRec relies on it
// when it moves defaults along. An id may appear once only, since Slot stops at the first match.
// The Mark entries have empty bodies and hold the places of whole blocks of records.
void TRecordStorageGlobals::SetDefaultData() {
  Clear();
  AddDefault(recid::BOF, BofBody(0x0005));
  {
    // A count of 0 and the flag 1 for 16-bit characters, then spaces; WRITEACCESS() gives an empty
    // text until a name is set. The five bytes at 107 end exactly at the body's end.
    std::vector<uint8_t> wa(112, ' ');
    wa[0] = 0;
    wa[1] = 0;
    wa[2] = 1;
    std::memcpy(wa.data() + 107, "40062", 5);
    AddDefault(recid::WRITEACCESS, std::move(wa));
  }
  AddDefault(recid::CODEPAGE, U16Body(1200));
  AddDefault(recid::DSF, U16Body(0));
  AddDefault(recid::TABID, {});
  AddDefault(recid::FNGROUPCOUNT, U16Body(14));
  AddDefault(recid::WINDOWPROTECT, U16Body(0));
  AddDefault(recid::PROTECT, U16Body(0));
  AddDefault(recid::PASSWORD, U16Body(0));
  AddDefault(recid::PROT4REV, U16Body(0));
  AddDefault(recid::WINDOW1,
             TBody().u16(100).u16(100).u16(10000).u16(7000).u16(0x0038).u16(0).u16(0).u16(1).u16(600).take());
  AddDefault(recid::BACKUP, U16Body(0));
  AddDefault(recid::HIDEOBJ, U16Body(0));
  AddDefault(recid::DATEMODE, U16Body(0));
  AddDefault(recid::PRECISION, U16Body(1));
  AddDefault(recid::REFRESHALL, U16Body(0));
  AddDefault(recid::BOOKBOOL, U16Body(0));
  AddDefault(recid::MarkFormats, {});
  AddDefault(recid::MarkBoundsheets, {});
  AddDefault(recid::COUNTRY, TBody().u16(1).u16(46).take());
  AddDefault(recid::RECALCID, TBody().u16(0x01C1).u16(0).u32(0x00FFFFFF).take());
  AddDefault(recid::MarkNames, {});
  AddDefault(recid::MarkDrawingGroup, {});
  AddDefault(recid::MarkSST, {});
  AddDefault(recid::EOF_, {});
}

void TRecordStorageGlobals::UpdateDefault(const TBIFFHeader& header, const uint8_t* data) {
  // The file's own BOF id is passed on, so the stored record keeps it while its slot remains
  // recid::BOF.
  if (IsBof(header.RecID)) return UpdateRec(recid::BOF, header, data);
  if (header.RecID >= 0x8000) return;
  // An id that the template never held is ignored here, whereas UpdateRec would raise an error for
  // it.
  for (auto& d : default_)
    if (d && d->RecId == header.RecID) return UpdateRec(header.RecID, header, data);
  // The default has already been moved, so UpdateRec overwrites it in the list, where the length
  // must be the same.
  for (auto& [id, rec] : moved_)
    if (id == header.RecID) return UpdateRec(header.RecID, header, data);
}

void TRecordStorageGlobals::UpdateInternal(uint16_t id) {
  // The range test needs the Mark ids to be consecutive. Moving a marker brings all defaults
  // before it into the list; a second call finds the empty record there and changes nothing.
  if (id >= recid::MarkFormats && id <= recid::MarkSST) UpdateRec(id, TBIFFHeader{id, 0}, nullptr);
}

// The span points into the record, so it must not be used after the record is resized or the
// storage cleared. An absent record gives an empty span.
static std::span<const uint8_t> BodyOf(const TRecordData* r) {
  return r ? std::span<const uint8_t>(r->Data) : std::span<const uint8_t>();
}

std::span<const uint8_t> TRecordStorageGlobals::BOF() const { return BodyOf(Slot(recid::BOF)); }
std::span<const uint8_t> TRecordStorageGlobals::WINDOW1() const { return BodyOf(Slot(recid::WINDOW1)); }
std::span<const uint8_t> TRecordStorageGlobals::COUNTRY() const { return BodyOf(Slot(recid::COUNTRY)); }
std::span<const uint8_t> TRecordStorageGlobals::RECALCID() const { return BodyOf(Slot(recid::RECALCID)); }

uint16_t TRecordStorageGlobals::PASSWORD() const { return U16(recid::PASSWORD, 0); }

WideString TRecordStorageGlobals::WRITEACCESS(int codepage8) const {
  const TRecordData* r = Slot(recid::WRITEACCESS);
  if (!r || r->Data.size() < 3) return {};
  const auto& d = r->Data;
  size_t count = d[0] | (d[1] << 8);
  if (count == 0) return {};
  // 109 is what a 112-byte body leaves after the count and the flag.
  if (count > 109) count = 109;
  WideString s;
  if (d[2] == 0) {
    size_t n = std::min(count, d.size() - 3);
    s = DecodeCodePage(std::span<const uint8_t>(d.data() + 3, n), codepage8);
  } else if (d[2] == 1) {
    // The body's size limits the count as well: 112 bytes have room for (112 - 3) / 2 = 54
    // characters, whatever the count says.
    size_t n = std::min(count, (d.size() - 3) / 2);
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(d[3 + 2 * i] | (d[4 + 2 * i] << 8)));
  } else {
    return {};
  }
  // Cuts control characters as well as spaces from both ends; a text of nothing else becomes
  // empty.
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= 0x20) ++b;
  while (e > b && s[e - 1] <= 0x20) --e;
  return s.substr(b, e - b);
}

void TRecordStorageGlobals::SetWRITEACCESS(const WideString& name) {
  TRecordData* r = Slot(recid::WRITEACCESS);
  if (!r) return;
  size_t n = std::min<size_t>(name.size(), 54);  // 3 + 2 x 54 bytes fit the 112-byte body
  // Starts from spaces instead of the old body, so that no end of a longer former name remains
  // behind the new one.
  std::vector<uint8_t> d(std::max<size_t>(r->Data.size(), 112), ' ');
  d[0] = n & 0xFF;
  d[1] = static_cast<uint8_t>(n >> 8);
  d[2] = 1;
  for (size_t i = 0; i < n; ++i) {
    d[3 + 2 * i] = name[i] & 0xFF;
    d[4 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
  }
  d.resize(r->Data.size() < 112 ? 112 : r->Data.size());
  r->Data = std::move(d);
}

// Follows the same rules as the template of the globals, with the order of a sheet's records. The
// markers stand where page breaks, header and footer, margins, column data, cells and objects
// belong.
void TRecordStorageSheet::SetDefaultData() {
  Clear();
  AddDefault(recid::BOF, BofBody(0x0010));
  AddDefault(recid::CALCMODE, U16Body(1));
  AddDefault(recid::CALCCOUNT, U16Body(100));
  AddDefault(recid::REFMODE, U16Body(1));
  AddDefault(recid::ITERATION, U16Body(0));
  AddDefault(recid::DELTA, TBody().f64(0.001).take());
  AddDefault(recid::SAVERECALC, U16Body(1));
  AddDefault(recid::PRINTGRIDLINES, U16Body(0));
  AddDefault(recid::PRINTHEADERS, U16Body(0));
  AddDefault(recid::GRIDSET, U16Body(1));
  AddDefault(recid::GUTS, std::vector<uint8_t>(8, 0));
  AddDefault(recid::DEFAULTROWHEIGHT, TBody().u16(0).u16(255).take());
  AddDefault(recid::WSBOOL, U16Body(0x04C1));
  AddDefault(recid::MarkPageBreaks, {});
  AddDefault(recid::MarkHeaderFooter, {});
  AddDefault(recid::MarkMargins, {});
  AddDefault(recid::HCENTER, U16Body(0));
  AddDefault(recid::VCENTER, U16Body(0));
  // Eight 16-bit values, two doubles and one more 16-bit value make 34 bytes, the length a SETUP
  // record must have if it comes after this default was moved.
  AddDefault(recid::SETUP, TBody()
                        .u16(0)
                        .u16(100)
                        .u16(1)
                        .u16(1)
                        .u16(1)
                        .u16(0x06B6)
                        .u16(600)
                        .u16(600)
                        .f64(0.5)
                        .f64(0.5)
                        .u16(0)
                        .take());
  AddDefault(recid::PROTECT, U16Body(0));
  AddDefault(recid::DEFCOLWIDTH, U16Body(8));
  AddDefault(recid::DIMENSIONS, std::vector<uint8_t>(14, 0));
  AddDefault(recid::MarkColInfo, {});
  AddDefault(recid::MarkCells, {});
  AddDefault(recid::WINDOW2, TBody().u16(0x04B6).u16(0).u16(0).u32(64).u16(0).u16(0).u32(0).take());
  AddDefault(recid::MarkObjects, {});
  AddDefault(recid::EOF_, {});
}

void TRecordStorageSheet::UpdateDefault(const TBIFFHeader& header, const uint8_t* data) {
  // Unlike in the globals, the id is replaced by recid::BOF, so a further BOF finds the stored one
  // and must have its length.
  if (IsBof(header.RecID)) return UpdateRec(recid::BOF, TBIFFHeader{recid::BOF, header.Length}, data);
  if (header.RecID >= 0x8000) return;
  for (auto& d : default_)
    if (d && d->RecId == header.RecID) return UpdateRec(header.RecID, header, data);
  for (auto& [id, rec] : moved_)
    if (id == header.RecID) return UpdateRec(header.RecID, header, data);
}

void TRecordStorageSheet::UpdateInternal(uint16_t id) {
  // The bounds are the first and the last marker of the sheet's template, so a marker added to it
  // must have an id between them.
  if (id >= recid::MarkPageBreaks && id <= recid::MarkObjects) UpdateRec(id, TBIFFHeader{id, 0}, nullptr);
}

std::span<const uint8_t> TRecordStorageSheet::BOF() const { return BodyOf(Slot(recid::BOF)); }
std::span<const uint8_t> TRecordStorageSheet::GUTS() const { return BodyOf(Slot(recid::GUTS)); }
std::span<const uint8_t> TRecordStorageSheet::DEFAULTROWHEIGHT() const {
  return BodyOf(Slot(recid::DEFAULTROWHEIGHT));
}
std::span<const uint8_t> TRecordStorageSheet::SETUP() const { return BodyOf(Slot(recid::SETUP)); }
std::span<const uint8_t> TRecordStorageSheet::DIMENSIONS() const { return BodyOf(Slot(recid::DIMENSIONS)); }
// Writes through this span change the stored record directly; its length cannot be changed this
// way.
std::span<uint8_t> TRecordStorageSheet::DIMENSIONSMutable() {
  TRecordData* r = Slot(recid::DIMENSIONS);
  return r ? std::span<uint8_t>(r->Data) : std::span<uint8_t>();
}
std::span<const uint8_t> TRecordStorageSheet::WINDOW2() const { return BodyOf(Slot(recid::WINDOW2)); }

double TRecordStorageSheet::DELTA() const {
  const TRecordData* r = Slot(recid::DELTA);
  // A missing or short record gives 0, not the template's 0.001.
  if (!r || r->Data.size() < 8) return 0;
  double d;
  // Copied because the body may not be aligned for a double; the stored bytes are taken in the
  // machine's own order, so this expects a little-endian one.
  std::memcpy(&d, r->Data.data(), 8);
  return d;
}

void TRecordStorageSheet::SetDELTA(double v) {
  TRecordData* r = Slot(recid::DELTA);
  if (!r) return;
  // Grows a short body to 8 bytes and keeps whatever a longer one has behind them.
  r->Data.resize(std::max<size_t>(r->Data.size(), 8));
  std::memcpy(r->Data.data(), &v, 8);
}
