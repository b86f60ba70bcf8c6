#include "biff/sst_fill.h"

#include <algorithm>
#include <climits>
#include <system_error>
#include <utility>

#include "biff/sst_reader.h"
#include "workbook/fonts.h"

namespace {

// The runs of a string as the table keeps them: a run whose font the file
// never defined is dropped (fonts: how many it defined); the text stays.
void ReadRuns(std::span<const uint8_t> runs, int fonts, std::vector<TFormatRun>& out) {
  for (size_t i = 0; i + 4 <= runs.size(); i += 4) {
    TFormatRun run;
    run.Index = static_cast<uint16_t>(runs[i] | runs[i + 1] << 8);
    run.FontIndex = static_cast<uint16_t>(runs[i + 2] | runs[i + 3] << 8);
    if (run.FontIndex < fonts) out.push_back(run);
  }
}

int FontCount(const TSST2& sst) { return sst.FFonts ? sst.FFonts->Count() : INT32_MAX; }

// Room for the strings at once: the index is not rebuilt as it fills. The
// stream's bytes_left bound how many strings can follow (three bytes each at
// least).
void PrepareTable(TSST2& sst, int32_t total, uint32_t strings, size_t bytes_left) {
  sst.SetTotalCount(total);
  sst.ReservePositions(std::min<size_t>(strings, bytes_left / 3));
}

// Adds each string of the record to the table as it is read.
class TSSTFill : public TSSTSink {
 public:
  TSSTFill(TSST2& sst, size_t bytes_left) : sst_(sst), bytes_left_(bytes_left), fonts_(FontCount(sst)) {}
  void SetTotalCount(int32_t total, uint32_t strings) override { PrepareTable(sst_, total, strings, bytes_left_); }
  void AddString(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const uint8_t> runs,
                 std::span<const uint8_t> phonetic) override {
    runs_.clear();
    ReadRuns(runs, fonts_, runs_);
    sst_.AddReadBatched(chars, len, wide, runs_, phonetic);
  }

 private:
  TSST2& sst_;
  size_t bytes_left_;
  int fonts_;
  std::vector<TFormatRun> runs_;
};

}  // namespace

void FillSST(TXLSStream& stream, uint16_t rec_size, TSST2& sst) {
  TSSTFill fill(sst, stream.Size() - stream.Pos());
  ReadSSTRecords(stream, rec_size, fill);
}

// Notes each string of the record for the thread.
class TSSTFillJob::TRecorder : public TSSTSink {
 public:
  TRecorder(TSSTFillJob& job, std::span<const uint8_t> stream, size_t bytes_left)
      : job_(job), stream_(stream), bytes_left_(bytes_left), fonts_(FontCount(job.sst_)) {}
  void SetTotalCount(int32_t total, uint32_t strings) override {
    PrepareTable(job_.sst_, total, strings, bytes_left_);
    // A count of strings is only a claim: beyond a million, room grows as
    // they come.
    job_.strings_.reserve(std::min<size_t>({strings, bytes_left_ / 3, size_t(1) << 20}));
  }
  void AddString(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const uint8_t> runs,
                 std::span<const uint8_t> phonetic) override {
    TString s;
    s.Len = len;
    s.Wide = wide;
    s.Chars = Place(chars, s.CharsOwned);
    s.CharsLen = static_cast<uint32_t>(chars.size());
    s.Phonetic = Place(phonetic, s.PhoneticOwned);
    s.PhoneticLen = static_cast<uint32_t>(phonetic.size());
    s.RunsAt = static_cast<uint32_t>(job_.runs_.size());
    ReadRuns(runs, fonts_, job_.runs_);
    s.RunCount = static_cast<uint32_t>(job_.runs_.size() - s.RunsAt);
    job_.strings_.push_back(s);
  }

 private:
  // Where bytes are kept: their offset in the stream, or of a copy in
  // owned_ (bytes the reader put together from several records).
  size_t Place(std::span<const uint8_t> bytes, bool& owned) {
    const uint8_t* const end = stream_.data() + stream_.size();
    owned = !bytes.empty() && (bytes.data() < stream_.data() || bytes.data() + bytes.size() > end);
    if (!owned) return bytes.empty() ? 0 : size_t(bytes.data() - stream_.data());
    const size_t at = job_.owned_.size();
    job_.owned_.insert(job_.owned_.end(), bytes.begin(), bytes.end());
    return at;
  }

  TSSTFillJob& job_;
  std::span<const uint8_t> stream_;
  size_t bytes_left_;
  int fonts_;
};

TSSTFillJob::TSSTFillJob(TXLSStream& stream, uint16_t rec_size, TSST2& sst)
    : sst_(sst), stream_bytes_(stream.Bytes().data()) {
  const size_t before = sst.PositionCount();
  TRecorder recorder(*this, stream.Bytes(), stream.Size() - stream.Pos());
  try {
    ReadSSTRecords(stream, rec_size, recorder);
  } catch (...) {
    AddAll(0, strings_.size());  // the table as FillSST leaves it
    throw;
  }
  positions_ = before + strings_.size();
  if (strings_.size() < MinStrings) {
    AddAll(0, strings_.size());
    return;
  }
  try {
    thread_ = std::thread([this] {
      try {
        AddAll(0, strings_.size());
        sst_.FlushXML();
      } catch (...) {
        error_ = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    AddAll(0, strings_.size());  // no thread to be had
  }
}

TSSTFillJob::~TSSTFillJob() {
  if (thread_.joinable()) thread_.join();
}

void TSSTFillJob::Wait() {
  if (thread_.joinable()) thread_.join();
  if (std::exception_ptr e = std::exchange(error_, nullptr)) std::rethrow_exception(e);
}

void TSSTFillJob::AddAll(size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const TString& s = strings_[i];
    const uint8_t* chars = s.CharsLen ? (s.CharsOwned ? owned_.data() : stream_bytes_) + s.Chars : nullptr;
    const uint8_t* phonetic =
        s.PhoneticLen ? (s.PhoneticOwned ? owned_.data() : stream_bytes_) + s.Phonetic : nullptr;
    sst_.AddReadBatched({chars, s.CharsLen}, s.Len, s.Wide, {runs_.data() + s.RunsAt, s.RunCount},
                        {phonetic, s.PhoneticLen});
  }
}
