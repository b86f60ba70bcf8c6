// The run's view of one workbook file: the last row and column of the sheet
// it checks (the first visible worksheet) and the text of its cells.
// Production code reads files through the workbook model; tests hand in
// workbooks built in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workbook/types.h"

struct TCheckColumns;
struct TPlainRow;

class TWorkbookAccess {
 public:
  virtual ~TWorkbookAccess() = default;
  // Last row and column index of the checked sheet (0-based, inclusive).
  virtual uint32_t LastRow() const = 0;
  virtual uint32_t LastCol() const = 0;
  // The name of the checked sheet when it is not the workbook's first tab
  // (a hidden or chart sheet comes first), for the result to say which sheet
  // was read; empty when it is the first tab.
  virtual WideString CheckedSheetName() const { return {}; }
  // The checked sheet's name (also when it is the first tab).
  virtual WideString SheetName() const { return CheckedSheetName(); }
  // The other visible worksheets that hold a value, in tab order: rows a
  // check of this file does not examine.
  virtual std::vector<WideString> OtherFilledSheets() const { return {}; }
  // Text of a cell of the checked sheet; empty for a missing cell or a
  // position outside the cell store (negative columns included).
  virtual WideString GetAsString(int32_t col, int32_t row) const = 0;
  // The same text written into out, whose buffer is reused: a run over a
  // million rows then allocates no text per cell.
  virtual void ReadAsString(int32_t col, int32_t row, WideString& out) const { out = GetAsString(col, row); }
  // True when ReadAsStringShared may be called from several threads at once
  // (nothing else touching the workbook meanwhile).
  virtual bool ConcurrentReads() const { return false; }
  virtual void ReadAsStringShared(int32_t col, int32_t row, WideString& out) const { ReadAsString(col, row, out); }
  // A hint that the cell's text will be read soon: step 0 asks for the
  // memory that says where the text is, step 1 (a while later) for the text.
  // Safe wherever ReadAsStringShared is.
  virtual void PrefetchCell(int32_t, int32_t, int) const {}
  // The cell's text, trimmed, as a digit string for the duplicate test
  // (TSeenValues::CodeOf): 1 with its code and length, 0 when the trimmed
  // text is empty, -1 when the text must be read instead (anything else,
  // or a cell this shortcut does not know). Safe wherever
  // ReadAsStringShared is.
  virtual int ReadCodeShared(int32_t, int32_t, uint64_t&, size_t&) const { return -1; }
  // Tells whether row `row` is plain (TPlainRow) from its cells alone, as
  // the examiner would find it from their texts: true with the row's codes,
  // false when it is not plain or when its texts must be read to tell (any
  // cell this shortcut does not know). Safe wherever ReadAsStringShared is.
  virtual bool ReadPlainRowShared(const TCheckColumns&, int32_t, TPlainRow&) const { return false; }
  // The first cell (by row, then column) of the checked columns in rows from
  // `first` on that holds a formula whose result the file does not hold:
  // its text reads as empty, though a program calculating it would show a
  // value. False when there is none.
  virtual bool FirstFormulaWithoutResult(const TCheckColumns&, int64_t /*first*/, int32_t& /*col*/,
                                         int32_t& /*row*/) const {
    return false;
  }
};

// A read error with the name of its file in front, as the result list's
// group shows it: "<file name>: <reason>".
class EWorkbookFileError : public EXLSError {
 public:
  EWorkbookFileError(const std::string& file_name, const std::string& reason)
      : EXLSError(file_name + ": " + reason), reason_(reason) {}
  // The error of a failed read: e's text after the name, or, when memory ran
  // out, "Not enough memory to read <file name>."
  static EWorkbookFileError Of(const std::string& file_name, const std::exception& e);
  const std::string& Reason() const { return reason_; }

 private:
  EWorkbookFileError(const std::string& text, const std::string& reason, bool)
      : EXLSError(text), reason_(reason) {}
  std::string reason_;
};

// Creates a workbook for the path and reads it. Raises EXLSError on failure.
using TWorkbookOpener = std::function<std::unique_ptr<TWorkbookAccess>(const std::string& path)>;

class RAZEDuveVavedAR4;
class TRowFeed;

// The same, handing the rows of the checked sheet to feed while the file is read.
using TFeedingOpener = std::function<std::unique_ptr<TWorkbookAccess>(const std::string& path, TRowFeed* feed)>;

// The opener that reads files through the workbook model. Its errors are
// EWorkbookFileError.
std::unique_ptr<TWorkbookAccess> OpenWorkbookFile(const std::string& path);
// The same, trying a password on encrypted workbooks, and handing the rows
// of the checked sheet to feed (may be null) while the file is read.
std::unique_ptr<TWorkbookAccess> OpenWorkbookFile(const std::string& path, const WideString& password,
                                                  TRowFeed* feed = nullptr);

// Asks for the password of an encrypted file: its path and whether the
// previous answer was wrong. No answer gives up on the file.
using TPasswordPrompt = std::function<std::optional<WideString>(const std::string& path, bool wrong)>;

// The passwords of one run over several files, shared by the command line and
// the window: a password given up front, a prompt asked when no known
// password fits, and the password that last opened a file, tried first on
// the following files. Passwords live only in memory.
class TRunPasswords {
 public:
  TRunPasswords() = default;
  explicit TRunPasswords(WideString given, TPasswordPrompt prompt = {})
      : given_(std::move(given)), prompt_(std::move(prompt)) {}
  // Forgets the remembered password: a new run starts with the given one.
  void NewRun() { last_ = given_; }
  // feed (may be null) is handed the rows of the checked sheet while the file is read.
  std::unique_ptr<TWorkbookAccess> Open(const std::string& path, TRowFeed* feed = nullptr);

 private:
  WideString given_;
  TPasswordPrompt prompt_;
  WideString last_ = given_;
};
// The checked sheet of a workbook component built or read elsewhere: its
// first visible worksheet in tab order. A workbook without one raises
// EXLSError ("The workbook holds no worksheet.").
std::unique_ptr<TWorkbookAccess> WrapWorkbook(std::unique_ptr<RAZEDuveVavedAR4> book);
