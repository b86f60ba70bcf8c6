// libFuzzer target for the .xlsx path: the ZIP archive, the XML tokenizer and
// the element tree over every entry (and over the input itself as XML), then
// the whole workbook reader. Errors are expected; crashes, hangs, leaks and
// runaway memory are not.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "workbook/types.h"
#include "workbook/workbook.h"
#include "xlsx/xlsx_read_2007.h"
#include "xlsx/xml_tree.h"
#include "xlsx/zip_archive.h"
#include "xlsx/zip_entry_pipe.h"

namespace {

// Exercises the node accessors the part handlers use.
class TFuzzTree : public TXLSReadExcelXMLStream {
 public:
  TFuzzTree() { SetMaxLiveTags(100000); }

 protected:
  bool TagClosed(int id) override {
    TExXMLTag* t = CurrTag();
    (void)t->AsString();
    // Serialised once per element below the document element, as the part
    // handlers keep worksheet-level elements as text.
    if (t->Parent() && t->Parent()->Parent() == RootTag()) (void)t->NodesAsString();
    int32_t c1, r1, c2, r2;
    try {
      if (t->HasValue(xa_r)) t->ValReqRef(xa_r, c1, r1);
      if (t->HasValue(xa_ref)) t->ValReqRef(xa_ref, c1, r1, c2, r2);
    } catch (const EXLSError&) {
    }
    (void)t->ValDefFloat(xa_ht, 0);
    (void)t->GetValue(xa_rgb).AsHexInt();
    if (id == xt_fonts || id == xt_cellXfs) {
      TExXMLTag* c;
      t->BeginIterate();
      while (t->NextIterate(c)) (void)c->TagValDefString(xt_name, xa_val, "");
    }
    return id == xt_c || id == xt_row || id == xt_si;
  }
};

// What a source delivers in reads of an uneven size (its length and CRC),
// and the error that ended it.
template <class Source>
std::tuple<uint64_t, uint32_t, std::string> Drain(const TZipEntryData& d) {
  uint64_t n = 0;
  uint32_t crc = 0;
  try {
    Source s(d);
    uint8_t buf[7919];
    while (size_t k = s.Fill(buf, sizeof buf)) {
      n += k;
      crc = static_cast<uint32_t>(crc32(crc, buf, static_cast<uInt>(k)));
    }
  } catch (const EXLSError& e) {
    return {n, crc, e.what()};
  }
  return {n, crc, ""};
}

void ParseXml(TByteSource& src, const char* name) {
  TFuzzTree tree;
  try {
    tree.ProcessDoc(src, name);
  } catch (const EXLSError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  TXLSZipArchive zip;
  zip.LoadFromStream(bytes);
  std::vector<uint8_t> whole;
  for (int i = 0; i < zip.Count() && i < 32; ++i) {
    try {
      zip.ExtractToStream(i, whole);
      TSpanSource src(whole);
      ParseXml(src, "whole");
      TZipEntryStream stream(zip.Locate(i));
      ParseXml(stream, zip.GetName(i).c_str());
      // The inflating thread hands out the same bytes and the same error.
      TZipEntryData d = zip.Locate(i);
      if (d.Present() && d.Method == 8 && Drain<TZipEntryPipe>(d) != Drain<TZipEntryStream>(d)) __builtin_trap();
    } catch (const EXLSError&) {
    }
  }
  if (zip.Count() == 0) {
    TSpanSource src(bytes);
    ParseXml(src, "input");
  }
  // The whole reader, as the workbook component runs it; every other input
  // reads its shared strings on a second thread.
  TXLSRead2007XML::ConcurrentSSTLimit = size % 2 ? 0 : 1u << 20;
  RAZEDuveVavedAR4 book;
  book.TempFileMode = tfmInMemory;
  try {
    book.LoadFromStreamXML(bytes);
    TSheet* s = book.GetSheet(0);
    for (uint32_t r = 0; r <= s->LastRow() && r < 64; ++r)
      for (uint32_t c = 0; c <= s->LastCol() && c < 16; ++c) (void)s->GetAsString(c, r);
  } catch (const EXLSError&) {
  }
  return 0;
}
