#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/record_rules.h"
#include "app/row_examiner.h"
#include "app/seen_values.h"
#include "tests/id_numbers.h"
#include "workbook/unicode.h"

namespace {

using TGrid = std::vector<std::vector<WideString>>;

// Rows of every kind the examiner tells apart: passing rows, rows failing a
// rule, IDs and mobiles repeating earlier ones (as digit strings, with an X
// in either case, and as other text), empty fields, blanks around values.
TGrid People(int count) {
  TGrid g;
  g.push_back({u"姓名", u"身份证号", u"手机号码"});
  for (int i = 0; i < count; ++i) {
    std::string name = i % 13 == 5 ? "王" : "张三" + std::to_string(i % 7);
    std::string id = Id(uint64_t(i) * 7919 + 1);
    std::string mobile = std::to_string(13800000000ull + uint64_t(i % 150));
    if (i % 17 == 3) id = Id(uint64_t(i - 2) * 7919 + 1);  // repeats two rows up
    if (i % 19 == 4 && id.back() == 'X') id.back() = 'x';
    if (i % 23 == 7) id = i % 2 ? "ab12" : "AB12";           // text, repeated case-blind
    if (i % 29 == 8) mobile = " " + mobile + " ";
    if (i % 31 == 9) id.clear();
    if (i % 37 == 10) mobile.clear();
    if (i % 41 == 11) mobile = "tel";
    g.push_back({Utf8ToWide(name), Utf8ToWide(id), Utf8ToWide(mobile)});
  }
  return g;
}

struct TRun {
  std::vector<TRowOutcome> listed;
  int64_t next = 0;
  std::string error;
};

// Plain rows told without their texts, as a workbook would tell them,
// except every third row, which is left to its texts.
bool PlainRow(const TGrid& g, int32_t row, TPlainRow& p) {
  if (row % 3 == 0) return false;
  const std::vector<WideString>& cells = g[size_t(row)];
  WideString id = TrimText(cells[1]), mobile = TrimText(cells[2]);
  UpperAsciiInPlace(id);
  if (!IsNameValid(cells[0]) || !IsIdCardValid(id) || !IsMobileValid(mobile)) return false;
  if (!TSeenValues::CodeOf(id, p.IdCode)) return false;
  p.IdLen = uint8_t(id.size());
  p.MobileLen = uint8_t(mobile.size());
  p.MobileCode = 0;
  return mobile.empty() || TSeenValues::CodeOf(mobile, p.MobileCode);
}

// failAt: the row whose ID cell cannot be read (-1: none), on the helper's
// reads, the other thread's, or both. plain: rows are told plain where they
// can be.
TRun Examine(const TGrid& g, int64_t chunk, int64_t failAt = -1, bool helperFails = true, bool mainFails = true,
             bool plain = false) {
  const TCheckColumns columns{0, 1, 2};
  TRowExaminer examiner(columns, 1, g.size());
  if (plain) examiner.SetPlainRead([&g](int32_t row, TPlainRow& p) { return PlainRow(g, row, p); });
  TRun run;
  auto cell = [&g, failAt](int32_t col, int32_t row, WideString& out, bool fails) {
    if (fails && row == failAt && col == 1) throw std::runtime_error("unreadable");
    if (size_t(row) < g.size() && size_t(col) < g[size_t(row)].size()) out += g[size_t(row)][size_t(col)];
  };
  auto read = [&](int32_t col, int32_t row, WideString& out) { cell(col, row, out, mainFails); };
  auto shared = [&](int32_t col, int32_t row, WideString& out) { cell(col, row, out, helperFails); };
  auto emit = [&](TRowOutcome& v) { run.listed.push_back(v); };
  try {
    if (chunk == 0)
      examiner.Examine(int64_t(g.size()), read, emit);
    else
      examiner.ExamineWithHelper(int64_t(g.size()), chunk, read, shared, emit);
  } catch (const std::exception& e) {
    run.error = e.what();
  }
  run.next = examiner.Next();
  return run;
}

void ExpectSame(const TRun& a, const TRun& b, const std::string& what) {
  EXPECT_EQ(a.error, b.error) << what;
  EXPECT_EQ(a.next, b.next) << what;
  ASSERT_EQ(a.listed.size(), b.listed.size()) << what;
  for (size_t i = 0; i < a.listed.size(); ++i) {
    const TRowOutcome &x = a.listed[i], &y = b.listed[i];
    EXPECT_EQ(x.Row, y.Row) << what;
    EXPECT_EQ(x.Name, y.Name) << what << " row " << x.Row;
    EXPECT_EQ(x.IdCard, y.IdCard) << what << " row " << x.Row;
    EXPECT_EQ(x.Mobile, y.Mobile) << what << " row " << x.Row;
    EXPECT_EQ(std::vector<bool>({x.NameOk, x.IdOk, x.MobileOk, x.IdRepeated, x.MobileRepeated}),
              std::vector<bool>({y.NameOk, y.IdOk, y.MobileOk, y.IdRepeated, y.MobileRepeated}))
        << what << " row " << x.Row;
    EXPECT_EQ(x.IdFirstRow, y.IdFirstRow) << what << " row " << x.Row;
    EXPECT_EQ(x.MobileFirstRow, y.MobileFirstRow) << what << " row " << x.Row;
  }
}

}  // namespace

// With a second thread reading every other chunk, the same rows are listed
// with the same texts, failures and first occurrences, in the same order.
TEST(RowExaminer, HelperThreadListsWhatOneThreadLists) {
  const TGrid g = People(2000);
  const TRun alone = Examine(g, 0);
  ASSERT_GT(alone.listed.size(), 300u);
  for (int64_t chunk : {1, 32, 33, 64, 96, 1000, 5000}) ExpectSame(alone, Examine(g, chunk), "chunk " + std::to_string(chunk));
}

// Rows told plain without their texts read: the same rows are listed, a
// repeat of a plain row with its texts, alone and with the second thread.
TEST(RowExaminer, PlainRowsListWhatTheirTextsList) {
  const TGrid g = People(2000);
  const TRun alone = Examine(g, 0);
  for (int64_t chunk : {0, 32, 1000})
    ExpectSame(alone, Examine(g, chunk, -1, true, true, true), "plain, chunk " + std::to_string(chunk));
}

// A cell that cannot be read stops the examination at its row, whichever
// thread met it first; the rows before it are listed as usual.
TEST(RowExaminer, HelperThreadErrorComesAtItsRow) {
  const TGrid g = People(2000);
  for (int64_t failAt : {1, 700, 1999}) {
    const TRun alone = Examine(g, 0, failAt);
    ASSERT_EQ(alone.error, "unreadable");
    ASSERT_LE(alone.next, failAt);  // the batch holding it is not done
    for (int64_t chunk : {1, 32, 64, 96, 1000}) {
      const std::string what = "row " + std::to_string(failAt) + " chunk " + std::to_string(chunk);
      ExpectSame(alone, Examine(g, chunk, failAt), what);
    }
  }
  // A failure only the helper meets (a read that fails once): this thread
  // reads those rows again itself, and the outcome is unchanged.
  const TRun alone = Examine(g, 0);
  for (int64_t chunk : {32, 64}) ExpectSame(alone, Examine(g, chunk, 700, true, false), "helper only");
}

// On a large sheet the cells of the rows ahead are prefetched: the outcome is
// unchanged, and no prefetch reaches a row at or past the end of the range
// being examined (during the read, the rows after it are still being
// written).
TEST(RowExaminer, PrefetchStaysWithinTheRangeExamined) {
  const TGrid g = People(2000);
  const TRun plain = Examine(g, 0);
  const size_t old = TRowExaminer::PrefetchRows;
  TRowExaminer::PrefetchRows = 0;
  const TCheckColumns columns{0, 1, 2};
  for (int64_t chunk : {0, 100, 1000}) {
    for (int64_t stop : {int64_t(1), int64_t(33), int64_t(1000), int64_t(g.size())}) {
      TRowExaminer examiner(columns, 1, g.size());
      TRun run;
      int64_t highest = -1, asked = 0;
      auto read = [&](int32_t col, int32_t row, WideString& out) { out += g[size_t(row)][size_t(col)]; };
      auto emit = [&](TRowOutcome& v) { run.listed.push_back(v); };
      std::mutex mu;
      auto prefetch = [&](int32_t col, int32_t row, int step) {
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_TRUE(col >= 0 && col <= 2 && (step == 0 || step == 1));
        highest = std::max<int64_t>(highest, row);
        ++asked;
      };
      // In steps, as the check during the read does, then to the end.
      examiner.Examine(stop, read, emit, prefetch);
      EXPECT_LT(highest, stop) << "chunk " << chunk << " stop " << stop;
      if (chunk == 0)
        examiner.Examine(int64_t(g.size()), read, emit, prefetch);
      else
        examiner.ExamineWithHelper(int64_t(g.size()), chunk, read, read, emit, prefetch);
      EXPECT_LT(highest, int64_t(g.size()));
      EXPECT_GT(asked, int64_t(g.size())) << "chunk " << chunk << " stop " << stop;
      run.next = examiner.Next();
      ExpectSame(plain, run, "prefetch, chunk " + std::to_string(chunk) + " stop " + std::to_string(stop));
    }
  }
  TRowExaminer::PrefetchRows = old;
}
