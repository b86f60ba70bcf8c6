// dump: the cell text of one sheet, a line per row, TAB between cells.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/cli.h"
#include "app/verification_run.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

int Usage() {
  PrintErrorLine("Usage: personnel-checker dump [--sheet N] [--password PW | --password-file FILE] FILE");
  return 2;
}

// Accepts digits only, so a sign is refused and the index cannot be negative. Nine digits at most
// keep the value within a 32-bit long (999999999). out is left unchanged on failure.
bool ParseIndex(const std::string& s, long& out) {
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

int CmdDump(const std::vector<std::string>& args) {
  long sheet_index = 0;
  std::string password;
  bool have_password = false;
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--sheet") {
      if (++i >= args.size() || !ParseIndex(args[i], sheet_index)) {
        PrintErrorLine("dump: --sheet needs a sheet number (0 is the first sheet)");
        return 2;
      }
    } else if (const int taken = TakePasswordOption(args, i, password)) {
      if (taken < 0) return 2;
      have_password = true;
    } else if (a == "--help" || a == "-h") {
      return Usage();
    } else if (!file.empty() || (a.size() > 1 && a[0] == '-' && a != "-")) {
      // A second file name and an unknown option both end here; a lone "-" passes as a file name.
      return Usage();
    } else {
      file = a;
    }
  }
  if (file.empty()) return Usage();

  std::string out;
  try {
    RAZEDuveVavedAR4 book;
    book.SetFilename(file);
    if (have_password) book.Password = Utf8ToWide(password);
    try {
      book.Read();
    } catch (const std::exception& e) {
      // Only faults of reading are rethrown with the file name; the outer handler prints them and
      // returns 2.
      throw EWorkbookFileError::Of(FileNameOnly(file), e);
    }
    // Indexes start at 0: with 3 sheets, 3 is refused. Past this test the index is below the sheet
    // count, which the cast to int relies on.
    if (sheet_index >= book.Sheets().Count()) {
      PrintErrorLine(ErrorReportText("Sheet " + std::to_string(sheet_index) + " does not exist: the workbook has " +
                                     std::to_string(book.Sheets().Count()) + " sheet(s)"));
      return 2;
    }
    const TSheet* sheet = book.GetSheet(static_cast<int>(sheet_index));
    uint32_t last_row = sheet->LastRow();
    uint32_t last_col = sheet->LastCol();
    WideString cell;
    out.reserve(1 << 20);
    // Cells go in batches: each batch's strings are fetched from memory
    // together (they lie anywhere in the string table) before their texts
    // are written.
    constexpr size_t kBatch = 64;
    const TCellRec* batch[kBatch];
    // Computed in 64 bits: 1048576 rows of 16384 columns make 2^34 cells, too many for 32. Width
    // is at least 1, so the divisions below cannot divide by zero.
    const uint64_t width = uint64_t{last_col} + 1;
    const uint64_t total = (uint64_t{last_row} + 1) * width;
    // Cells are numbered row by row and a batch may run across row ends: with width 3, cell 7 is
    // row 2, column 1.
    for (uint64_t first = 0; first < total; first += kBatch) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBatch, total - first));
      for (size_t i = 0; i < n; ++i) {
        const uint64_t at = first + i;
        batch[i] = sheet->GetCell(static_cast<int64_t>(at % width), static_cast<int64_t>(at / width));
        sheet->PrefetchCellText(batch[i], 0);
      }
      for (size_t i = 0; i < n; ++i) sheet->PrefetchCellText(batch[i], 1);
      for (size_t i = 0; i < n; ++i) {
        const uint64_t c = (first + i) % width;
        // The TAB goes before each cell but the first of its row, so three columns give two TABs
        // and one LF.
        if (c) out.push_back('\t');
        cell.clear();
        sheet->AppendCellText(batch[i], cell);
        AppendUtf8(cell, out, true);
        if (c + 1 < width) continue;
        out.push_back('\n');
        // Tested only after a complete row, so a block written here ends in an LF; out can outgrow
        // 1 MiB by the length of a row.
        if (out.size() >= (1 << 20)) {
          // Output that cannot be written ends the dump: nothing more would
          // reach its destination either.
          if (!WriteOutput(out.data(), out.size())) return FinishOutput(0);
          out.clear();
        }
      }
    }
  } catch (const std::exception& e) {
    // Text converted before the fault is still delivered, and flushed ahead of the error line.
    WriteOutput(out.data(), out.size());
    std::fflush(stdout);
    PrintErrorLine(ErrorReportText(e.what()));
    return 2;
  }
  WriteOutput(out.data(), out.size());
  return FinishOutput(0);
}
