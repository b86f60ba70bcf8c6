#include <gtest/gtest.h>

#include "biff/record_ids.h"
#include "biff/sst_reader.h"
#include "tests/biff_builder.h"

namespace {

struct TStr {
  std::u16string text;
  bool wide;
  std::vector<uint8_t> runs, phonetic;
};

struct TCollect : TSSTSink {
  int32_t total = -1;
  std::vector<TStr> got;
  void SetTotalCount(int32_t t, uint32_t) override { total = t; }
  void AddString(std::span<const uint8_t> chars, uint32_t len, bool wide, std::span<const uint8_t> runs,
                 std::span<const uint8_t> phonetic) override {
    TStr s;
    s.wide = wide;
    for (uint32_t i = 0; i < len; ++i)
      s.text.push_back(wide ? char16_t(chars[2 * i] | chars[2 * i + 1] << 8) : char16_t(chars[i]));
    s.runs.assign(runs.begin(), runs.end());
    s.phonetic.assign(phonetic.begin(), phonetic.end());
    got.push_back(std::move(s));
  }
};

// Reads an SST record followed by its CONTINUE records; returns the strings
// and where the stream was left.
TCollect ReadAll(const TRecords& r, size_t* end_pos = nullptr) {
  TXLSStream s;
  s.OpenRecordStream(r.bytes, xvExcel97);
  TBIFFHeader h;
  EXPECT_TRUE(s.ReadHeader(h));
  TCollect c;
  ReadSSTRecords(s, h.Length, c);
  if (end_pos) *end_pos = s.Pos();
  return c;
}

std::string ErrorOf(const TRecords& r) {
  try {
    ReadAll(r);
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(SSTReader, SplitsAcrossContinue) {
  // 1: a string ending exactly at the end of the SST record; the next string
  //    starts a CONTINUE without a flags byte.
  // 2: an 8-bit string whose second fragment is 16-bit.
  // 3: a 16-bit string whose second fragment is 8-bit.
  // 4: a rich string whose runs start in the next CONTINUE.
  // 5: a string with a phonetic block split across records.
  TRecords r;
  r.add(rid::SST, TBody().u32(9).u32(6).u16(2).u8(0).bytes("ab"));
  r.add(rid::CONTINUE, TBody().u16(4).u8(0).bytes("cd"));
  r.add(rid::CONTINUE, TBody().u8(1).wide(u"é€").u16(3).u8(1).wide(u"Ж"));
  r.add(rid::CONTINUE, TBody().u8(0).bytes("yz").u16(2).u8(8).u16(2).bytes("rt"));
  r.add(rid::CONTINUE, TBody().u16(0).u16(5).u16(1).u16(6).u16(2).u8(4).u32(6).bytes("ph").bytes("PHO"));
  r.add(rid::CONTINUE, TBody().bytes("NET").u16(1).u8(0).bytes("z"));
  r.add(rid::EOF_, TBody());
  size_t end = 0;
  const TCollect c = ReadAll(r, &end);
  EXPECT_EQ(c.total, 9);
  ASSERT_EQ(c.got.size(), 6u);
  EXPECT_EQ(c.got[0].text, u"ab");
  EXPECT_EQ(c.got[1].text, u"cdé€");
  EXPECT_TRUE(c.got[1].wide);
  EXPECT_EQ(c.got[2].text, u"Жyz");
  EXPECT_TRUE(c.got[2].wide);
  EXPECT_EQ(c.got[3].text, u"rt");
  EXPECT_EQ(c.got[3].runs, (std::vector<uint8_t>{0, 0, 5, 0, 1, 0, 6, 0}));
  EXPECT_EQ(c.got[4].text, u"ph");
  EXPECT_EQ(c.got[4].phonetic, (std::vector<uint8_t>{'P', 'H', 'O', 'N', 'E', 'T'}));
  EXPECT_EQ(c.got[5].text, u"z");
  EXPECT_FALSE(c.got[5].wide);
  EXPECT_EQ(end, r.bytes.size() - 4);  // at the EOF
}

TEST(SSTReader, CountBeyondTheDataEndsTheTable) {
  TRecords r;
  r.add(rid::SST, TBody().u32(9).u32(5).u16(1).u8(0).bytes("a"));
  r.add(rid::CONTINUE, TBody().u16(1).u8(0).bytes("b"));
  r.add(rid::EOF_, TBody());
  size_t end = 0;
  const TCollect c = ReadAll(r, &end);
  ASSERT_EQ(c.got.size(), 2u);
  EXPECT_EQ(end, r.bytes.size() - 4);
}

TEST(SSTReader, LeavesTheRecordWhenTheCountIsShort) {
  TRecords r;
  r.add(rid::SST, TBody().u32(2).u32(1).u16(1).u8(0).bytes("a").u16(1).u8(0).bytes("b"));
  r.add(rid::EOF_, TBody());
  size_t end = 0;
  const TCollect c = ReadAll(r, &end);
  ASSERT_EQ(c.got.size(), 1u);
  EXPECT_EQ(end, r.bytes.size() - 4);
}

TEST(SSTReader, Errors) {
  struct Case {
    TRecords recs;
    const char* message;
  } cases[] = {
      {TRecords().add(rid::SST, TBody().u32(1).u32(1).u16(1).u8(2).bytes("a")),
       "STT: Unhandled string type in Read (02)"},
      {TRecords().add(rid::SST, TBody().u32(1).u32(1).u16(3).u8(0).bytes("a")).add(rid::LABEL, TBody().u8(0).bytes("bc")),
       "CONTINUE record is missing in SST"},
      {TRecords().add(rid::SST, TBody().u32(1).u32(1).u16(3).u8(0).bytes("a")).add(rid::CONTINUE, TBody().u8(3).bytes("bc")),
       "SST split error: unicode part in compressed string."},
      {TRecords().add(rid::SST, TBody().u32(1).u32(1).u16(1).u8(4).u32(100000).bytes("a")).add(rid::CONTINUE, TBody().zeros(10)),
       "CONTINUE record is missing in SST"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.recs), c.message);
}
