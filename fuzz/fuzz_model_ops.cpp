// Drives the workbook model with operation sequences taken from the input:
// cell writes, overwrites and deletes over a few rows and columns (corners
// included), shared-string adds and releases, dimension setters and the
// after-read step, checked against a plain map after every run. Then the
// input's bytes as short texts go into two string tables, one merging each
// as it comes, the other at the end (as inline-string cells are read), and
// into two tables as a shared-strings part read both ways: each pair must
// end the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "workbook/byte_reader.h"
#include "workbook/fonts.h"
#include "workbook/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RAZEDuveVavedAR4* book = new RAZEDuveVavedAR4;
  book->Clear();
  TSheet* s = book->GetSheet(0);
  std::map<std::pair<uint32_t, uint32_t>, int> want;  // (row, col) -> kind
  static const uint32_t kRows[] = {0, 1, 2, 1023, 1024, 65535, 65536, 1048575, 1048576};
  static const uint32_t kCols[] = {0, 1, 2, 127, 128, 255, 256, 16383, 16384};
  TByteReader r(data, size);
  try {
    while (r.remaining() >= 3) {
      uint8_t op = r.u8();
      uint32_t row = kRows[r.u8() % 9] + (op >> 4);
      uint32_t col = kCols[r.u8() % 9];
      bool inside = row <= kMaxRowIndex && col <= kMaxColIndex;
      switch (op & 7) {
        case 0:
          if (s->IntWriteNumber(col, row, op, 1.5) != inside) abort();
          if (inside) want[{row, col}] = ctFloat;
          break;
        case 1:
          if (s->IntWriteSSTString(col, row, 15, std::u16string(op % 5, u'a' + op % 3)) != inside) abort();
          if (inside) want[{row, col}] = ctString;
          break;
        case 2:
          s->IntWriteBlank(col, row, 15);
          if (inside) want[{row, col}] = ctBlank;
          break;
        case 3:
          s->DeleteCell(col, row);
          want.erase({row, col});
          break;
        case 4:
          s->WriteRawStrFormula(col, row, 15, {}, 0, u"f");
          if (inside) want[{row, col}] = ctStringFormula;
          break;
        case 5: s->SetLastRow(row); break;
        case 6: s->SetLastCol(col); break;
        default: s->AfterFileRead(); break;
      }
    }
  } catch (const EXLSError&) {
    abort();  // none of these operations may fail
  }
  if (s->FCells.Count() != want.size()) abort();
  auto it = want.begin();
  s->FCells.ForEach([&](uint32_t row, const TCellRec& c) {
    if (it == want.end() || it->first != std::make_pair(row, static_cast<uint32_t>(c.Col)) ||
        it->second != c.Kind)
      abort();
    (void)s->GetAsString(c.Col, row);
    ++it;
    return true;
  });
  s->AfterFileRead();
  if (!want.empty() && (s->LastRow() < want.rbegin()->first.first)) abort();

  // Texts of 0-3 characters from a small alphabet (many repeats), some of
  // them held before; the table of deferred strings sized by the first byte.
  TSST2 now, later;
  for (TSST2* t : {&now, &later}) {
    t->AddString(u"a");
    t->AddString(u"\u4E00b");
  }
  std::vector<std::u16string> texts;
  for (size_t i = 1; i < size; i += 2) {
    std::u16string t;
    for (unsigned k = 0; k < (data[i] & 3u); ++k) t += (data[i] >> (2 + k)) & 1 ? u'\u4E00' : char16_t(u'a' + k);
    t += char16_t(u'a' + (i + 1 < size ? data[i + 1] % 4 : 0));
    texts.push_back(t);
  }
  std::vector<PXLSString> ids_now, ids_later;
  later.BeginDeferred(size ? size_t{data[0]} << 12 : 0);
  for (const std::u16string& t : texts) {
    ids_now.push_back(now.AddString(t));
    ids_later.push_back(later.AddDeferred(t));
  }
  later.ResolveDeferred();
  later.MarkForwarded();
  for (PXLSString& id : ids_later) id = later.Forwarded(id);
  later.EndDeferred();
  if (later.Count() != now.Count()) abort();
  std::map<PXLSString, PXLSString> same;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (later.GetItem(ids_later[i]) != texts[i]) abort();
    auto [at, fresh] = same.emplace(ids_now[i], ids_later[i]);
    if (at->second != ids_later[i]) abort();
    if (fresh && later.RefCount(ids_later[i]) != now.RefCount(ids_now[i])) abort();
  }
  for (size_t i = 0; i < texts.size(); ++i)
    if (later.AddString(texts[i]) != ids_later[i]) abort();

  // The same texts as a shared-strings part, merged string by string and
  // at the end; now and then one as rich text, which merges at once.
  TXFonts fonts;
  fonts.SetDefault();
  TSST2 xml_now(&fonts), xml_later(&fonts);
  for (TSST2* t : {&xml_now, &xml_later}) t->BeginXML();
  xml_later.BeginDeferredXML(size ? size_t{data[0]} << 12 : 0);
  const TXMLRun runs[] = {{1, 0}};
  for (size_t i = 0; i < texts.size(); ++i)
    for (TSST2* t : {&xml_now, &xml_later}) {
      if (i % 61 == 60)
        t->AddXMLRTF(texts[i], runs);
      else
        t->AddXML(texts[i]);
    }
  if (xml_later.PositionCount() != xml_now.PositionCount() || xml_later.Count() != xml_now.Count()) abort();
  same.clear();
  for (size_t p = 0; p < texts.size(); ++p) {
    const PXLSString w = xml_now.GetSST(int64_t(p)), g = xml_later.GetSST(int64_t(p));
    if (xml_later.GetItem(g) != texts[p]) abort();
    auto [at, fresh] = same.emplace(w, g);
    if (at->second != g) abort();
    if (fresh && (xml_later.RefCount(g) != xml_now.RefCount(w) || xml_later.Index(g) != xml_now.Index(w))) abort();
  }
  return 0;
}
