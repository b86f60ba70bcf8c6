// libFuzzer target for the .xlsx path: the ZIP archive, the XML tokenizer and
// the element tree over every entry (and over the input itself as XML), then
// the whole workbook reader. Errors are expected; crashes, hangs, leaks and
// runaway memory are not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/types.h"
#include "workbook/workbook.h"
#include "xlsx/xml_tree.h"
#include "xlsx/zip_archive.h"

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
    } catch (const EXLSError&) {
    }
  }
  if (zip.Count() == 0) {
    TSpanSource src(bytes);
    ParseXml(src, "input");
  }
  // The whole reader, as the workbook component runs it.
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
