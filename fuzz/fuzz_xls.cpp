// libFuzzer target of the .xls path: compound file, record stream and record
// loop. An input that starts like a compound file or a plain BIFF2–4 file is
// read as a whole file;
// any other input is taken as a record stream and wrapped into a compound
// file first (as the Book stream of a BIFF5 workbook when it starts with a
// BIFF5 BOF, else as the Workbook stream of a BIFF8 one), so that mutations
// reach the record handlers without having to keep a compound file intact.
#include <cstddef>
#include <cstdint>
#include <climits>
#include <span>

#include "biff/compound_file.h"
#include "biff/sst_fill.h"
#include "tests/cfb_builder.h"
#include "workbook/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  // Inputs of odd length add an SST record's strings on a second thread
  // (whatever their number), the others at once.
  TSSTFillJob::MinStrings = size % 2 ? 0 : SIZE_MAX;
  try {
    RAZEDuveVavedAR4 book;
    const bool plain_biff = size >= 2 && data[0] == 0x09 && (data[1] == 0 || data[1] == 2 || data[1] == 4);
    if (TCompoundFile::IsCompoundFile(bytes) || plain_biff) {
      book.LoadFromStream(bytes);
    } else {
      const bool biff5 = size >= 6 && data[0] == 0x09 && data[1] == 0x08 && data[4] == 0x00 && data[5] == 0x05;
      const auto file = BuildCompoundFile({{biff5 ? u"Book" : u"Workbook", std::vector<uint8_t>(data, data + size)}});
      book.LoadFromStream(file.Bytes);
    }
    // Touch what was read, as the checker does.
    for (int i = 0; i < book.Sheets().Count(); ++i) {
      const TSheet* s = book.Sheets()[i];
      for (uint32_t r = 0; r <= s->LastRow() && r < 64; ++r)
        for (uint32_t c = 0; c <= s->LastCol() && c < 16; ++c) s->GetAsString(c, r);
    }
  } catch (const EXLSError&) {
  }
  return 0;
}
